// The main routine: the console banner and the file dialogue, then for
// each structure of the deck its comment cards, its SZ card, the
// allocation, the geometry section and the program-control cards, until
// EN.  Every fatal condition ends here as a RunEnd: the files are flushed
// and closed and the status handed back to the process.
#include "deck/main_program.h"
#include "common/constants.h"

#include <fenv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "common/context.h"
#include "common/runend.h"
#include "common/helpers.h"
#include "common/cards.h"
#include "deck/control.h"
#include "geometry/geometry.h"
#include "solver/solver.h"

namespace kov {

namespace {

constexpr size_t kCommentWidth = 76;

// One line from the console, without its line end (and without a carriage
// return before it).  False at the end of standard input.
bool console_line(std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::getchar()) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// A file name as typed: the whole line, trailing blanks dropped.
std::string file_name(const std::string& line) {
  std::string name = line;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The end of standard input in the middle of the dialogue: nobody is left
// to answer, so the run ends instead of asking again.
[[noreturn]] void console_gone(RunContext& ctx) {
  ctx.con.free({"END OF THE CONSOLE INPUT"});
  ctx.con.flush();
  end_run(1, "end of standard input before the file names were given", false);
}

namespace fs = std::filesystem;

// Where a name leads: its absolute path with every link followed, as far
// as the path exists (a link may lead to a file not made yet).
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path q = fs::absolute(p, ec);
  if (ec) return p;
  for (int hops = 0; hops < 40 && fs::is_symlink(q, ec); ++hops) {
    const fs::path t = fs::read_symlink(q, ec);
    if (ec) break;
    q = t.is_absolute() ? t : q.parent_path() / t;
  }
  const fs::path c = fs::weakly_canonical(q, ec);
  return ec ? q.lexically_normal() : c;
}

// True when two names lead to one file: by any path, link or hard link.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return resolved(a) == resolved(b);
}

// The files the program itself reads and writes in the working
// directory, which no name of the dialogue may stand for.
struct OwnFile {
  const char* name;
  const char* why;
  bool written;  // the run may replace it
};
constexpr OwnFile kOwnFiles[] = {
    {"SOM2D.KOV", "NAME OF THE SOMMERFELD GROUND FILE SOM2D.KOV", false},
    {"NGF2D.KOV", "NAME OF THE N.G.F. FILE NGF2D.KOV", true},
    {"PLTDAT.KOV", "NAME OF THE PLOT FILE PLTDAT.KOV", true},
};

// Why a name cannot be the deck: it names a file the run may replace.
std::string refused_deck(const std::string& name) {
  for (const OwnFile& f : kOwnFiles)
    if (f.written && same_file(name, f.name)) return f.why;
  return "";
}

// Why a name cannot be the listing, which is truncated when it opens: it
// names the deck or a file of the program.
std::string refused_listing(const std::string& name, const std::string& deck) {
  if (same_file(name, deck)) return "NAME OF AN INPUT FILE OF THIS RUN";
  for (const OwnFile& f : kOwnFiles)
    if (same_file(name, f.name)) return f.why;
  return "";
}

void banner(RunContext& ctx) {
  ctx.con.free({"Kovran, ", "double precision version (kov2d)"});
  ctx.con.free({"Revisions:"});
  ctx.con.free({"  2026-12-20  arrays sized at run time from the SZ card of the deck"});
  ctx.con.free({"  2026-12-22  matrix factored and solved by ZGETRF and ZGETRS of the"});
  ctx.con.free({"              vendor LAPACK library"});
  ctx.con.free({"  2026-12-26  built for Linux on x86-64"});
  ctx.con.layout("");
}

// Each name is asked again until its file opens; the line after the
// error tells why it did not.
void file_dialogue(RunContext& ctx) {
  std::string line;
  for (;;) {
    ctx.con.layout("' ENTER NAME OF INPUT FILE >'$");
    ctx.con.flush();
    const bool got = console_line(line);
    if (!got) {
      ctx.con.free({"ERROR opening input file"});
      console_gone(ctx);
    }
    ctx.st.deck_name = file_name(line);
    std::string why = refused_deck(ctx.st.deck_name);
    if (why.empty()) {
      if (ctx.deck.open(ctx.st.deck_name)) break;
      why = std::strerror(errno);
    }
    ctx.con.free({"ERROR opening input file"});
    ctx.con.free({why});
  }
  for (;;) {
    ctx.con.layout("");
    ctx.con.layout("' ENTER NAME OF OUTPUT FILE >'$");
    ctx.con.flush();
    const bool got = console_line(line);
    if (!got) {
      ctx.con.free({"ERROR opening output file"});
      console_gone(ctx);
    }
    ctx.st.listing_name = file_name(line);
    // Opening the listing truncates it: never let it be the deck or a
    // file of the program.
    std::string why = refused_listing(ctx.st.listing_name, ctx.st.deck_name);
    if (why.empty()) {
      if (ctx.lst.open_write(ctx.st.listing_name)) break;
      why = std::strerror(errno);
    }
    ctx.con.free({"ERROR opening output file"});
    ctx.con.free({why});
  }
  ctx.con.layout("/");
  ctx.con.flush();
}

[[noreturn]] void fatal_listing(RunContext& ctx, const char* layout) {
  ctx.lst.layout(layout);
  end_run(1);
}

// The deck ends among its comment cards or right after them (an empty
// deck, no CE card, line ends the deck does not have).
[[noreturn]] void deck_ended(RunContext& ctx) {
  fatal_listing(ctx, "/,' ERROR - END OF FILE ON THE INPUT DECK BEFORE THE GEOMETRY SECTION'");
}

// A missing (kind 1) or unreadable (kind 2) SZ card; console_ended adds
// that the console gave no answer.
[[noreturn]] void error1(RunContext& ctx, int kind, bool console_ended = false) {
  std::string first;
  if (kind == 1) {
    first = "ERROR: This version of KOV-2D requires an 'SZ' card following the 'CE' card";
    ctx.lst.free({first});
    ctx.lst.free({"THE FORMAT IS:  SZ   # SEGEMENTS,   # PATCHES,  "});
    ctx.lst.free({"EXAMPLE:   SZ  200,0,   (200 SEGEMENTS AND 0 PATCHES)"});
  } else if (kind == 2) {
    // The card's name may be in either case, as every card's: what can be
    // wrong is its counts, so the reminder is of their form.
    first = "SYTAX ERROR READING THE 'SZ' CARD";
    ctx.lst.free({first});
    ctx.lst.free({"THE FORMAT IS:  SZ   # SEGEMENTS,   # PATCHES,  "});
    ctx.lst.free({"EXAMPLE:   SZ  200,0,   (200 SEGEMENTS AND 0 PATCHES)"});
  }
  if (console_ended) {
    first = "END OF THE CONSOLE INPUT";
    ctx.lst.free({first});
  }
  ctx.deck.close();
  ctx.lst.close();
  end_run(1, first);
}

enum class ListRead { Ok, Bad, End };

// Reads the two SZ counts as a free-format list starting in `rec`: blanks
// or commas separate the values, nothing between two commas (or before a
// first comma) keeps the old value, "/" ends the list early, and a record
// that runs out before both counts are read continues with the next one.
ListRead read_counts(std::string rec, const std::function<bool(std::string&)>& next_record,
                     int32_t& first, int32_t& second) {
  int32_t* items[2] = {&first, &second};
  int item = 0;
  bool after_value = false;  // a value was read and no comma has followed it
  size_t p = 0;
  while (item < 2) {
    if (p >= rec.size()) {
      if (!next_record(rec)) return ListRead::End;
      p = 0;
      continue;
    }
    const char c = rec[p];
    if (c == ' ' || c == '\t') {
      ++p;
    } else if (c == ',') {
      if (!after_value) ++item;  // an empty value
      after_value = false;
      ++p;
    } else if (c == '/') {
      break;
    } else {
      size_t q = p;
      while (q < rec.size() && rec[q] != ' ' && rec[q] != '\t' && rec[q] != ',' && rec[q] != '/')
        ++q;
      int32_t v = 0;
      if (!convert_int(std::string_view(rec).substr(p, q - p), v)) return ListRead::Bad;
      *items[item++] = v;
      after_value = true;
      p = q;
    }
  }
  return ListRead::Ok;
}

void comment_cards(RunContext& ctx) {
  RunParams& run = ctx.run;
  run.comment_count = 0;
  for (;;) {
    // Only five rows are kept: later cards overwrite the fifth.
    run.comment_count = std::min(run.comment_count + 1, 5);
    std::string rec;
    if (!ctx.deck.read_line(rec)) deck_ended(ctx);
    rec.resize(2 + kCommentWidth, ' ');
    ctx.st.card_label = rec.substr(0, 2);
    fold_upper(ctx.st.card_label);
    run.comment_rows[run.comment_count - 1] = rec.substr(2, kCommentWidth);
    if (run.comment_count == 1) {  // the first card of the structure
      ctx.lst.layout("'1'");
      ctx.lst.layout(
          "/,/,/,33X,'*********************************************',/,/,36X,"
          "'KOVRAN (KOV-2D)',/,/,33X,'*********************************************'");
      ctx.lst.layout("/,/,/,/,37X,'- - - - COMMENTS - - - -',/,/");
    }
    ctx.lst.layout("25X,A", {run.comment_rows[run.comment_count - 1]});
    if (ctx.st.card_label == "CE") return;
    if (ctx.st.card_label != "CM")
      fatal_listing(ctx, "/,/,/,10X,'INCORRECT LABEL FOR A COMMENT CARD'");
  }
}

// True when a record opens with the SZ label, in either case as every
// other card label.
bool is_sz(const std::string& rec) {
  std::string label = rec.substr(0, 2);
  fold_upper(label);
  return label == "SZ";
}

// The SZ card, from the deck or, when the deck has none, from the console.
void sz_card(RunContext& ctx) {
  RunState& st = ctx.st;
  std::string rec;
  if (!ctx.deck.read_line(rec)) deck_ended(ctx);
  if (is_sz(rec)) {
    auto next = [&ctx](std::string& r) { return ctx.deck.read_line(r); };
    if (read_counts(rec.substr(2), next, st.sz_segs, st.sz_patches) != ListRead::Ok)
      error1(ctx, 2);
    return;
  }
  // No SZ card: that record is the first geometry card.
  ctx.deck.back();
  ctx.con.free({"THIS PROGRAM REQUIRES AN \"SZ\" CARD FOLLOWING THE \"CE\" CARD"});
  ctx.con.free({"ENTER THE \"SZ\" CARD FIELDS FROM THE KEYBOARD NOW "});
  ctx.con.free({"OR A BLANK LINE TO TERMINATE THE PROGRAM."});
  ctx.con.layout("'READY >'$");
  ctx.con.flush();
  std::string line;
  if (!console_line(line)) {
    // Nobody is left to answer: ended as at the file-name prompts.
    ctx.con.free({"END OF THE CONSOLE INPUT"});
    ctx.con.flush();
    error1(ctx, 1, true);
  }
  if (!is_sz(line)) error1(ctx, 1);
  auto next = [](std::string& r) { return console_line(r); };
  if (read_counts(line.substr(2), next, st.sz_segs, st.sz_patches) != ListRead::Ok)
    error1(ctx, 2);
}

// The counts of the primary system, once the structure is complete.
void system_counts(RunContext& ctx) {
  const GeometryTable& g = ctx.geo;
  StoragePlan& plan = ctx.plan;
  if (plan.IMAT == 0) {
    plan.NEQ = g.seg_count + 2 * g.patch_count;
    plan.ICASX = 0;
    plan.NEQ2 = 0;
    plan.ngf_b_off = plan.ngf_c_off = plan.ngf_d_off = plan.ngf_work_off = 1;
  } else {
    // An N.G.F. file supplied the first part of the structure and its
    // storage plan; the new sections are planned beside it.
    plan.NEQ2 = (g.seg_count - g.ngf_seg_count) + 2 * (g.patch_count - g.ngf_patch_count) +
                g.ngf_seglist_count + 2 * g.ngf_patlist_count;
    plan.NEQ = g.ngf_seg_count + 2 * g.ngf_patch_count;
    fbngf(ctx, plan.NEQ, plan.NEQ2, plan.IRESRV, plan.ngf_b_off, plan.ngf_c_off, plan.ngf_d_off,
          plan.ngf_work_off);
  }
  plan.cell_neq = g.cell_seg_count + 2 * g.cell_patch_count;
}

// The run state in force until a control card changes it.
void run_defaults(RunContext& ctx) {
  RunState& st = ctx.st;
  ctx.run.approx_range = 1.0;
  ctx.gnd.ground_zrat = cplx(1.0, 0.0);
  ctx.cp.cp_done = 0;
  ctx.cp.cp_count = 0;
  ctx.plan.core_reserve = 0;
  st.imp_norm_mode = 0;
  ctx.net.net_count = 0;
  ctx.lds.load_count = 0;
  ctx.exc.exc_type = 0;
  ctx.run.ek_flag = 0;
  ctx.plt.plot_mode = ctx.plt.plot_i2 = ctx.plt.plot_i3 = ctx.plt.plot_i4 = 0;
  st.run_stage = 1;
  st.freq_count = 1;
  ctx.rp.far_mode = -1;
  st.pq_flag = -1;
  ctx.nf.nf_coord = -1;
  st.pt_flag = -2;
  st.last_card = 1;
  if (ctx.plan.ICASX <= 0) {  // free space at the default frequency
    ctx.run.freq_mhz = kLightSpeed;
    ctx.gnd.image_passes = 1;
    ctx.gnd.ground_type = 0;
    ctx.gnd.radial_count = 0;
    ctx.lds.ngf_load_flag = 0;
  }
}

// Everything from the comment cards of a structure to its first control
// card.
void structure_start(RunContext& ctx) {
  ctx.st.seg_saved = 0;
  ctx.st.patch_saved = 0;
  comment_cards(ctx);
  sz_card(ctx);
  // Every array of the structure, shared or the main routine's own, with
  // seg_load_z zeroed.  The listing so far is on disk first: a run the
  // system stops for want of memory still shows what it was doing.
  ctx.lst.flush();
  allocates_main(ctx, ctx.st.sz_segs, ctx.st.sz_patches);
  ctx.plan.IMAT = 0;
  ctx.st.card_count = 0;
  datagn(ctx);
  ctx.lst.flush();
  system_counts(ctx);
  ctx.lst.layout("/,/,/,/,/");
  run_defaults(ctx);
}

// EN: the run time, then the files are closed and the console told.  A
// file whose data cannot be written to the end ends the run before the
// console hears of success.
void run_complete(RunContext& ctx) {
  ctx.plot.close();  // first, so that a failure can still be told in the listing
  ctx.lst.layout("/,' RUN TIME =',F11.4", {timer_sec() - ctx.st.run_start});
  ctx.deck.close();
  ctx.lst.close();
  ctx.con.free({"Execution completed successfully."});
  ctx.con.flush();
  std::string line;
  console_line(line);  // wait for Enter (or the end of standard input)
}

void run(RunContext& ctx) {
  // Floating-point exceptions stay masked: overflow and division by zero
  // give infinities and invalid operations NaNs, never a trap.
  fedisableexcept(FE_ALL_EXCEPT);
  ctx.con.attach(stdout);
  ctx.plot.report_to(&ctx.lst, "PLOT FILE - PLTDAT.KOV");
  ctx.som_file.report_to(&ctx.lst, "SOMMERFELD GROUND FILE SOM2D.KOV");
  banner(ctx);
  file_dialogue(ctx);
  ctx.st.run_start = timer_sec();
  ctx.som.som_r_count(1) = 0;
  for (;;) {
    structure_start(ctx);
    if (card_loop(ctx) == CardResult::End) break;
  }
  run_complete(ctx);
}

// After a run that ended early: what the files still hold is written out
// (the plot file first, while its failure can be told in the listing).
// A file that cannot be written makes the status nonzero; when the
// listing itself cannot be completed, that failure is the one to tell.
int close_files(RunContext& ctx, int status, RunEnd& end) {
  for (TextOut* f : {&ctx.plot, &ctx.lst}) {
    try {
      f->close();
    } catch (const RunEnd& e) {
      if (status == 0 || f == &ctx.lst) end = e;
      if (status == 0) status = e.status;
    }
  }
  ctx.deck.close();
  ctx.con.flush();
  return status;
}

// Blanks trimmed and runs of blanks made one, the word ERROR that opens
// most messages dropped, and a dash that leads on to the next line of the
// message: the message as one line of the console.
std::string console_text(const std::string& line) {
  std::string t;
  for (char c : line) {
    if (c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && (t.empty() || t.back() == ' ')) continue;
    t += c;
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.size() > 2 && t.ends_with(" -")) t.resize(t.size() - 2);
  for (const std::string lead : {"***** ", "ERROR - ", "ERROR: "})
    if (t.size() > lead.size() && t.compare(0, lead.size(), lead) == 0) t.erase(0, lead.size());
  return t;
}

// The one line of a run that ended on an error, once every file is
// closed: what went wrong and where the whole message stands.
void tell_error_stream(const RunContext& ctx, const RunEnd& end) {
  std::string text = console_text(end.text.empty() ? ctx.lst.last_message() : end.text);
  if (text.empty()) text = "the run ended on an error";
  if (end.listed && !ctx.st.listing_name.empty() && !ctx.lst.failed())
    text += " (see " + ctx.st.listing_name + ")";
  std::fprintf(stderr, "kov2d: %s\n", text.c_str());
  std::fflush(stderr);
}

// Memory that could not be had in the middle of a run: a work array of a
// stage, on the main thread or on a helper thread (whose failure the
// thread pool hands back here).  The structure's arrays go first, so that
// the message finds room, and the message goes to the listing and, once
// the files are closed, to the error stream as any fatal message does.
RunEnd out_of_memory(RunContext& ctx) {
  release_arrays(ctx);
  const char* line = " ERROR - MEMORY FOR THE RUN CANNOT BE ALLOCATED";
  bool listed = false;
  try {
    if (ctx.lst.is_open() && !ctx.lst.failed()) {
      ctx.lst.raw(std::string(line) + "\n");
      ctx.lst.flush();
      listed = !ctx.lst.failed();
    }
  } catch (const RunEnd&) {
    // the listing's own failure is told instead
  } catch (const std::bad_alloc&) {
  }
  return RunEnd{1, line, listed};
}

}  // namespace

int main_program() {
  auto ctx = std::make_unique<RunContext>();
  int status = 0;
  RunEnd end{0, {}, true};
  try {
    run(*ctx);
  } catch (const RunEnd& e) {
    status = e.status;
    end = e;
  } catch (const std::bad_alloc&) {
    end = out_of_memory(*ctx);
    status = end.status;
  } catch (const std::length_error&) {  // an array longer than any memory
    end = out_of_memory(*ctx);
    status = end.status;
  }
  status = close_files(*ctx, status, end);
  if (status != 0) tell_error_stream(*ctx, end);
  return status;
}

}  // namespace kov
