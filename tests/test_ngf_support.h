// Runs for the N.G.F. tests: a structure whose first part is written to
// "NGF2D.KOV" by one run and whose second part is added through GF by a
// second run, next to the whole structure solved in one run.  Each run can
// go through the built program (the listing as a user reads it) or through
// the library in this process (the unknowns at full precision).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/runend.h"
#include "deck/control.h"
#include "deck_runner.h"
#include "geometry/geometry.h"
#include "solver/solver.h"

namespace ngftest {

namespace fs = std::filesystem;

// A fresh directory that is the working directory while the object lives
// (the N.G.F. file is written where the program runs).
class InDir {
 public:
  InDir() : old_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~InDir() {
    std::error_code ec;
    fs::current_path(old_, ec);
  }
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;
  const fs::path& path() const { return dir_.path(); }

 private:
  kovtest::ScratchDir dir_;
  fs::path old_;
};

// One run through the library: the geometry and control cards (no comment
// or SZ card) read as the main routine reads them, in the working
// directory.  The context stays for the checks.
struct LibRun {
  std::unique_ptr<kov::RunContext> ctx = std::make_unique<kov::RunContext>();
  std::string listing;
  bool ended = false;  // the run ended on a fatal condition
};

inline LibRun run_lib(const std::string& name, const std::string& cards, int segs, int patches) {
  LibRun r;
  kov::RunContext& ctx = *r.ctx;
  std::ofstream(name + ".kov") << cards;
  EXPECT_TRUE(ctx.deck.open(name + ".kov"));
  EXPECT_TRUE(ctx.lst.open_write(name + ".lst"));
  try {
    kov::allocates_main(ctx, segs, patches);
    ctx.plan.IMAT = 0;
    kov::datagn(ctx);
    kov::StoragePlan& pl = ctx.plan;
    const kov::GeometryTable& g = ctx.geo;
    if (pl.IMAT == 0) {
      pl.NEQ = g.seg_count + 2 * g.patch_count;
      pl.ICASX = 0;
      pl.NEQ2 = 0;
      ctx.run.freq_mhz = static_cast<double>(299.8f);
    } else {
      pl.NEQ2 = (g.seg_count - g.ngf_seg_count) + 2 * (g.patch_count - g.ngf_patch_count) +
                g.ngf_seglist_count + 2 * g.ngf_patlist_count;
      pl.NEQ = g.ngf_seg_count + 2 * g.ngf_patch_count;
      kov::fbngf(ctx, pl.NEQ, pl.NEQ2, pl.IRESRV, pl.ngf_b_off, pl.ngf_c_off, pl.ngf_d_off,
                 pl.ngf_work_off);
    }
    pl.cell_neq = g.cell_seg_count + 2 * g.cell_patch_count;
    kov::card_loop(ctx);
  } catch (const kov::RunEnd&) {
    r.ended = true;
  }
  ctx.lst.close();
  r.listing = kovtest::read_file(name + ".lst");
  return r;
}

// The same three decks as the user writes them.
struct Parts {
  std::vector<std::string> old_cards;  // geometry of the part written to the file
  std::vector<std::string> new_cards;  // geometry added after GF
  std::vector<std::string> env;        // cards of the environment, before WG (FR, GN, LD ...)
  std::vector<std::string> control;    // excitation and execution (the N.G.F. and whole runs)
  std::string ge = "GE 0";
};

inline std::string lines(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

// Without comment and SZ cards (library runs); with them for the program.
inline std::string wg_cards(const Parts& p) {
  return lines(p.old_cards) + p.ge + "\n" + lines(p.env) + "WG\nEN\n";
}
inline std::string gf_cards(const Parts& p) {
  return "GF\n" + lines(p.new_cards) + p.ge + "\n" + lines(p.control) + "EN\n";
}
inline std::string whole_cards(const Parts& p) {
  return lines(p.old_cards) + lines(p.new_cards) + p.ge + "\n" + lines(p.env) + lines(p.control) +
         "EN\n";
}
inline std::string with_sz(const std::string& sz, const std::string& cards) {
  return "CM N.G.F. TEST\nCE\n" + sz + "\n" + cards;
}

// The lines of a listing from the first line holding `from` up to (not
// including) the next line holding `to` after it.
inline std::string section(const std::string& lst, const std::string& from, const std::string& to) {
  const size_t a = lst.find(from);
  if (a == std::string::npos) return "";
  const size_t b = lst.find(to, a + from.size());
  return lst.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

}  // namespace ngftest
