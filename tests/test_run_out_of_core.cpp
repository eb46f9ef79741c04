// The matrix held in column blocks on scratch files (as when room is kept
// for an N.G.F. file) gives the same tables as the matrix held in memory.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/context.h"
#include "common/runend.h"
#include "deck/control.h"
#include "geometry/geometry.h"
#include "test_run_util.h"
#include "test_text.h"

namespace {

// Runs the geometry and control cards of `cards` (no comment or SZ card)
// with `keep` (a fraction) of the matrix storage kept free, and returns
// the listing from the first control card on.
std::string run_structure(const std::string& name, const std::string& cards, int segs,
                          int patches, double keep) {
  const std::string deck_path = kovtest::temp_path(name + ".kov");
  const std::string lst_path = kovtest::temp_path(name + ".lst");
  kovtest::write_file(deck_path, cards);
  kov::RunContext ctx;
  EXPECT_TRUE(ctx.deck.open(deck_path));
  EXPECT_TRUE(ctx.lst.open_write(lst_path));
  kov::allocates_main(ctx, segs, patches);
  try {
    kov::datagn(ctx);
    auto& plan = ctx.plan;
    const kov::GeometryTable& g = ctx.geo;
    plan.NEQ = g.seg_count + 2 * g.patch_count;
    plan.cell_neq = g.cell_seg_count + 2 * g.cell_patch_count;
    ctx.run.freq_mhz = static_cast<double>(299.8f);
    plan.core_reserve = static_cast<int64_t>(static_cast<double>(plan.IRESRV) * keep);
    kov::card_loop(ctx);
  } catch (const kov::RunEnd&) {
    ADD_FAILURE() << "run ended";
  }
  ctx.lst.close();
  std::ifstream in(lst_path);
  std::stringstream s;
  s << in.rdbuf();
  const std::string lst = s.str();
  return lst.substr(lst.find("***** DATA CARD NO.  1"));
}

// Drops the lines that differ by design: the timings, the storage lines
// and the empty lines around them.
std::string tables(const std::string& lst) {
  std::string out;
  for (const auto& l : kovtest::lines_as_written(lst))
    if (!l.empty() && l.find("FILL=") == std::string::npos &&
        l.find("MATRIX FILE STORAGE") == std::string::npos &&
        l.find("SUBMATRI") == std::string::npos && l.find("TIME") == std::string::npos)
      out += l + "\n";
  return out;
}

TEST(RunOutOfCore, SameTablesAsInMemory) {
  struct Case {
    const char* name;
    std::string cards;
    int segs, patches;
    double keep;
    const char* storage;
  } cases[] = {
      {"plain",
       "GW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 2 0 0 280 20\nLD 0 1 11 11 10 1E-8\n"
       "EX 0 1 11 1 1 0\nXQ\nEN\n",
       21, 0, 0.5, " MATRIX FILE STORAGE -  NO. BLOCKS=    3 COLUMNS PER BLOCK=   10 COLUMNS IN LAST BLOCK=    1"},
      {"many blocks",
       "GW 1 37 0 0 -0.3 0 0 0.3 0.001\nGW 2 10 0.05 0 -0.1 0.05 0 0.1 0.001\nGE 0\nEX 0 1 19 0 1 0\n"
       "XQ\nEN\n",
       47, 0, 0.9, " MATRIX FILE STORAGE -  NO. BLOCKS=   12 COLUMNS PER BLOCK=    4 COLUMNS IN LAST BLOCK=    3"},
      {"symmetric",
       "GW 1 10 0 0 0 0 0 0.25 0.001\nGX 1 001\nGE 0\nEX 0 1 1 0 1 0\nEX 0 2 1 0 -1 0\n"
       "XQ\nEN\n",
       20, 0, 0.75, " SUBMATRICIES FIT IN CORE"},
      {"symmetric cells on file",
       "GW 1 9 0.02 0 0.01 0 0 0.25 0.001\nGX 1 001\nGE 0\nEX 0 1 1 0 1 0\nEX 0 2 1 0 -1 0\n"
       "XQ\nEN\n",
       18, 0, 0.8, " SUBMATRIX PARTITIONING -  NO. BLOCKS=    2 COLUMNS PER BLOCK=    7 COLUMNS IN LAST BLOCK=    2"},
      {"plate",
       "SM 3 5 -0.15 -0.2 0 0.15 -0.2 0\nSC 0 0 0.15 0.2 0\nGE 0\nFR 0 1 0 0 149.9 0\n"
       "EX 1 1 1 0 0 0 0\nXQ\nEN\n",
       0, 15, 0.9, " MATRIX FILE STORAGE -  NO. BLOCKS=   10 COLUMNS PER BLOCK=    3 COLUMNS IN LAST BLOCK=    3"},
  };
  for (const auto& c : cases) {
    const std::string core = run_structure(std::string(c.name) + "_core", c.cards, c.segs, c.patches, 0);
    const std::string file =
        run_structure(std::string(c.name) + "_file", c.cards, c.segs, c.patches, c.keep);
    EXPECT_EQ(core.find("MATRIX FILE STORAGE"), std::string::npos) << c.name;
    EXPECT_NE(file.find(c.storage), std::string::npos) << c.name << "\n" << file.substr(0, 3000);
    const char* table = c.patches > 0 ? "- - - SURFACE PATCH CURRENTS - - -" : "- - - ANTENNA INPUT PARAMETERS - - -";
    EXPECT_NE(core.find(table), std::string::npos) << c.name;
    EXPECT_EQ(tables(core), tables(file)) << c.name;
  }
}

}  // namespace
