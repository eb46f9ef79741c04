// Faults of the files around a run: outputs that cannot be written (a full
// device, a file-size limit), names in the dialogue that would destroy the
// program's own files, long names, the N.G.F. file replaced whole while
// other runs use it, damaged N.G.F. and Sommerfeld files, and the reasons
// the dialogue gives when a name does not open.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "deck_runner.h"
#include "test_som_grid.h"

namespace {

namespace fs = std::filesystem;
using kovtest::has_line;
using kovtest::last_line;
using kovtest::read_file;
using kovtest::tail;
using kovtest::write_file;

const std::string kSuccess = " Execution completed successfully.";

// A directory of its own in which the program runs as kovtest::run_program
// runs it, for cases that need more than plain files laid out first
// (links, sub-directories) or several runs in one directory.
class Bench {
 public:
  struct Run {
    int status = -1;
    std::string out, err;
  };

  const fs::path& dir() const { return scratch_.path(); }
  fs::path operator/(const std::string& name) const { return dir() / name; }
  void file(const std::string& name, const std::string& text) { write_file(dir() / name, text); }

  // The program with `console` as the whole of standard input.
  Run run(const std::string& console) {
    const std::string n = std::to_string(++serial_);
    write_file(dir() / ("console" + n + ".in"), console);
    const std::string cmd = "cd '" + dir().string() + "' && OPENBLAS_NUM_THREADS=1 timeout 30 '" KOV2D_EXE
                            "' <console" + n + ".in >console" + n + ".out 2>console" + n + ".err";
    const int w = std::system(cmd.c_str());
    Run r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = read_file(dir() / ("console" + n + ".out"));
    r.err = read_file(dir() / ("console" + n + ".err"));
    return r;
  }

  // Names in the directory that a new N.G.F. file had before it took its
  // name: none may be left once the runs are over.
  std::vector<std::string> ngf_leftovers() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir()))
      if (e.path().filename().string().rfind("NGF2D.KOV.", 0) == 0) v.push_back(e.path().filename());
    return v;
  }

 private:
  kovtest::ScratchDir scratch_;
  int serial_ = 0;
};

// Files of this process and its children may not grow past `bytes` while
// the object lives; a write past it fails (EFBIG) as on a full disk, since
// the signal that would end the writer is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_sig_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r = old_;
    r.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &r) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_sig_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*old_sig_)(int) = SIG_DFL;
  bool ok_ = false;
};

bool have_dev_full() { return access("/dev/full", W_OK) == 0; }

const std::string kDipole = kovtest::deck({"CM A DIPOLE", "CE", "SZ 10 0", "GW 1 5 0 0 -.25 0 0 .25 .001", "GE 0",
                                           "EX 0 1 3 0 1", "XQ", "EN"});

// ---------------------------------------------------------------------------
// Outputs that cannot be written

TEST(WriteFailure, ListingOnAFullDeviceEndsTheRunWithoutSuccess) {
  if (!have_dev_full()) GTEST_SKIP() << "no /dev/full";
  const auto r = kovtest::run_program({{"deck.kov", kDipole}}, "deck.kov\n/dev/full\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(has_line(r.out, kSuccess)) << r.out;
  // The listing itself failed: nothing to point to.
  EXPECT_EQ(r.err, std::string("kov2d: /dev/full: output error: ") + std::strerror(ENOSPC) + "\n");
}

TEST(WriteFailure, PlotFileOnAFullDeviceIsToldInTheListing) {
  if (!have_dev_full()) GTEST_SKIP() << "no /dev/full";
  Bench b;
  b.file("deck.kov", kovtest::fixture_deck("pat_plot.kov"));
  fs::create_symlink("/dev/full", b / "PLTDAT.KOV");
  const auto r = b.run("deck.kov\nout.lst\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(has_line(r.out, kSuccess));
  EXPECT_EQ(tail(read_file(b / "out.lst"), 2),
            (std::vector<std::string>{" ERROR WRITING PLOT FILE - PLTDAT.KOV", " NO SPACE LEFT ON DEVICE"}));
  EXPECT_EQ(r.err, std::string("kov2d: PLTDAT.KOV: output error: ") + std::strerror(ENOSPC) + " (see out.lst)\n");
}

TEST(WriteFailure, PlotFileThatCannotBeOpenedGivesTheReason) {
  // A directory stands where the file would be: opened by a PL card, or
  // by a GE card asking for the geometry lines.
  for (const char* cards : {"GE 0\nPL 1 0 0 1\nEN\n", "GE 0 1\nEN\n"}) {
    SCOPED_TRACE(cards);
    Bench b;
    b.file("deck.kov", kovtest::deck({"CM", "CE", "SZ 10 0", "GW 1 5 0 0 -.25 0 0 .25 .001"}) + cards);
    fs::create_directory(b / "PLTDAT.KOV");
    const auto r = b.run("deck.kov\nout.lst\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(has_line(r.out, kSuccess));
    std::string reason = std::strerror(EISDIR);
    for (char& c : reason) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(tail(read_file(b / "out.lst"), 2),
              (std::vector<std::string>{" ERROR OPENING PLOT FILE - PLTDAT.KOV", " " + reason}));
    EXPECT_EQ(r.err, std::string("kov2d: PLTDAT.KOV: output error: ") + std::strerror(EISDIR) + " (see out.lst)\n");
  }
}

TEST(WriteFailure, ListingCutShortByAFullDiskEndsTheRunWithoutSuccess) {
  // The listing of this deck is some 30 KB; 8 KB of it can be written.
  const std::string d = kovtest::deck({"CM", "CE", "SZ 10 0", "GW 1 5 0 0 -.25 0 0 .25 .001", "GE 0",
                                       "EX 0 1 3 0 1", "RP 0 37 1 1000 0 0 5 0", "EN"});
  const kovtest::DeckRun r = [&] {
    FileSizeLimit limit(8192);
    EXPECT_TRUE(limit.ok());
    return kovtest::run_program({{"deck.kov", d}}, "deck.kov\nout.lst\n\n");
  }();
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(has_line(r.out, kSuccess));
  EXPECT_LE(r.listing.size(), 8192u);
  EXPECT_EQ(r.err, std::string("kov2d: out.lst: output error: ") + std::strerror(EFBIG) + "\n");
}

TEST(WriteFailure, NgfFileThatCannotBeWrittenLeavesTheOldOne) {
  Bench b;
  b.file("deck.kov", kovtest::fixture_deck("faults_ngf_wide.kov"));
  b.file("NGF2D.KOV", "AN OLDER FILE");
  const Bench::Run r = [&] {
    // The listing (some 9 KB) fits; the file (63 KB) does not.
    FileSizeLimit limit(40000);
    EXPECT_TRUE(limit.ok());
    return b.run("deck.kov\nout.lst\n\n");
  }();
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(has_line(r.out, kSuccess));
  EXPECT_EQ(tail(read_file(b / "out.lst"), 2),
            (std::vector<std::string>{" ERROR - N.G.F. FILE NGF2D.KOV CANNOT BE WRITTEN", " FILE TOO LARGE"}));
  EXPECT_EQ(r.err, std::string("kov2d: NGF2D.KOV: output error: ") + std::strerror(EFBIG) + " (see out.lst)\n");
  EXPECT_EQ(read_file(b / "NGF2D.KOV"), "AN OLDER FILE");
  EXPECT_EQ(b.ngf_leftovers(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// The dialogue

const std::string kOutError = " ERROR opening output file";
const std::string kInError = " ERROR opening input file";

// The console line after the first error line of the dialogue.
std::string reason_after(const std::string& out, const std::string& error) {
  const size_t p = out.find(error + "\n");
  if (p == std::string::npos) return "<no error line>";
  const size_t a = p + error.size() + 1;
  return out.substr(a, out.find('\n', a) - a);
}

TEST(Dialogue, ListingMayNotNameTheDeckOrAFileOfTheProgram) {
  const std::string grid = "A SOMMERFELD GRID", ngf = "A STORED MATRIX";
  struct Case {
    const char* name;
    std::function<void(Bench&)> prepare;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"./deck.kov", nullptr, "NAME OF AN INPUT FILE OF THIS RUN"},
      {"SOM2D.KOV", nullptr, "NAME OF THE SOMMERFELD GROUND FILE SOM2D.KOV"},
      {"./NGF2D.KOV", nullptr, "NAME OF THE N.G.F. FILE NGF2D.KOV"},
      {"PLTDAT.KOV", nullptr, "NAME OF THE PLOT FILE PLTDAT.KOV"},  // not there yet
      {"sub/../PLTDAT.KOV", [](Bench& b) { fs::create_directory(b / "sub"); }, "NAME OF THE PLOT FILE PLTDAT.KOV"},
      {"link.lst", [](Bench& b) { fs::create_symlink("NGF2D.KOV", b / "link.lst"); },
       "NAME OF THE N.G.F. FILE NGF2D.KOV"},
      {"ahead.lst", [](Bench& b) { fs::create_symlink("PLTDAT.KOV", b / "ahead.lst"); },
       "NAME OF THE PLOT FILE PLTDAT.KOV"},  // a link to a file not made yet
      {"hard.lst", [](Bench& b) { fs::create_hard_link(b / "SOM2D.KOV", b / "hard.lst"); },
       "NAME OF THE SOMMERFELD GROUND FILE SOM2D.KOV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.file("deck.kov", kDipole);
    b.file("SOM2D.KOV", grid);
    b.file("NGF2D.KOV", ngf);
    if (c.prepare) c.prepare(b);
    const auto r = b.run("deck.kov\n" + std::string(c.name) + "\nout.lst\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(reason_after(r.out, kOutError), std::string(" ") + c.reason) << r.out;
    EXPECT_TRUE(has_line(r.out, kSuccess));
    // Asked again, the run went on into out.lst; nothing else was touched.
    EXPECT_EQ(last_line(read_file(b / "out.lst")).substr(0, 11), " RUN TIME =");
    EXPECT_EQ(read_file(b / "deck.kov"), kDipole);
    EXPECT_EQ(read_file(b / "SOM2D.KOV"), grid);
    EXPECT_EQ(read_file(b / "NGF2D.KOV"), ngf);
    EXPECT_FALSE(fs::exists(b / "PLTDAT.KOV"));
  }
}

TEST(Dialogue, DeckMayNotBeAFileTheRunReplaces) {
  // A deck kept as PLTDAT.KOV would be overwritten by plot lines, one kept
  // as NGF2D.KOV by a WG card.
  for (const char* name : {"PLTDAT.KOV", "NGF2D.KOV"}) {
    SCOPED_TRACE(name);
    const auto r = kovtest::run_program({{name, kDipole}, {"deck.kov", kDipole}},
                                        std::string(name) + "\ndeck.kov\nout.lst\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(reason_after(r.out, kInError), std::string(" NAME OF THE ") +
                                                 (name[0] == 'P' ? "PLOT FILE " : "N.G.F. FILE ") + name);
    EXPECT_EQ(read_file(r.dir / name), kDipole);
  }
}

TEST(Dialogue, ANameThatDoesNotOpenIsAskedAgainWithTheReason) {
  struct Case {
    const char* console;  // the names up to the first that fails
    std::string error;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"nosuch.kov\n", kInError, std::strerror(ENOENT)},
      {".\n", kInError, std::strerror(EISDIR)},
      {"deck.kov\n.\n", kOutError, std::strerror(EISDIR)},
      {"deck.kov\nno/such/dir/out.lst\n", kOutError, std::strerror(ENOENT)},
  };
  // A directory without write permission refuses only a user who is not
  // the superuser.
  if (geteuid() != 0) cases.push_back({"deck.kov\nlocked/out.lst\n", kOutError, std::strerror(EACCES)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    Bench b;
    b.file("deck.kov", kDipole);
    fs::create_directory(b / "locked");
    fs::permissions(b / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::string console = c.console;
    console += c.error == kInError ? "deck.kov\nout.lst\n\n" : "out.lst\n\n";
    const auto r = b.run(console);
    fs::permissions(b / "locked", fs::perms::owner_all);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(reason_after(r.out, c.error), " " + c.reason) << r.out;
    EXPECT_TRUE(has_line(r.out, kSuccess));
  }
}

TEST(Dialogue, EndOfConsoleInputEndsTheRunWithAMessage) {
  for (const auto& [console, error] : {std::pair<std::string, std::string>{"", kInError}, {"deck.kov\n", kOutError}}) {
    SCOPED_TRACE(error);
    const auto r = kovtest::run_program({{"deck.kov", kDipole}}, console);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(reason_after(r.out, error), " END OF THE CONSOLE INPUT") << r.out;
    EXPECT_EQ(kovtest::count_of(r.out, error), 1u);  // not asked again
    EXPECT_NE(r.err.find("end of standard input"), std::string::npos);
    EXPECT_FALSE(has_line(r.out, kSuccess));
  }
}

TEST(Dialogue, LongNamesAreTakenWhole) {
  // Two names alike in their first 40 characters are two files.
  const std::string lst1 = "results_of_the_long_dipole_study_number_1.lst";
  const std::string lst2 = "results_of_the_long_dipole_study_number_2.lst";
  const std::string deck1 = "a_deck_whose_name_runs_past_forty_columns_first.kov";
  const std::string deck2 = "a_deck_whose_name_runs_past_forty_columns_second.kov";
  Bench b;
  b.file(deck1, kovtest::deck({"CM THE FIRST DECK", "CE", "SZ 10 0", "GW 1 5 0 0 -.25 0 0 .25 .001", "GE 0", "EN"}));
  b.file(deck2, kovtest::deck({"CM THE SECOND DECK", "CE", "SZ 10 0", "GW 1 5 0 0 -.25 0 0 .25 .001", "GE 0", "EN"}));
  fs::create_directories(b / "a_directory_of_results_with_a_long_name");
  EXPECT_EQ(b.run(deck1 + "\n" + lst1 + "\n\n").status, 0);
  EXPECT_EQ(b.run(deck2 + "  \n" + lst2 + "  \n\n").status, 0);  // trailing blanks are dropped
  EXPECT_TRUE(has_line(read_file(b / lst1), std::string(25, ' ') + " THE FIRST DECK"));
  EXPECT_TRUE(has_line(read_file(b / lst2), std::string(25, ' ') + " THE SECOND DECK"));
  EXPECT_FALSE(fs::exists(b / lst1.substr(0, 40)));
  // A path of 70 characters.
  const std::string path = "a_directory_of_results_with_a_long_name/" + lst1;
  ASSERT_GT(path.size(), 51u);
  EXPECT_EQ(b.run(deck2 + "\n" + path + "\n\n").status, 0);
  EXPECT_TRUE(has_line(read_file(b / path), std::string(25, ' ') + " THE SECOND DECK"));
}

// ---------------------------------------------------------------------------
// The N.G.F. file replaced whole

TEST(NgfReplace, AReaderOfTheOldFileKeepsItWholeAndNothingIsLeftBeside) {
  Bench b;
  b.file("old.kov", kovtest::fixture_deck("faults_ngf_wide.kov"));
  b.file("new.kov", kovtest::fixture_deck("faults_ngf_write.kov"));
  ASSERT_EQ(b.run("old.kov\nold.lst\n\n").status, 0);
  const std::string old_file = read_file(b / "NGF2D.KOV");
  // A hard link stands for a run that has the old file open: the new
  // file takes the name, the old one is not written over.
  fs::create_hard_link(b / "NGF2D.KOV", b / "held.kov");
  ASSERT_EQ(b.run("new.kov\nnew.lst\n\n").status, 0);
  EXPECT_EQ(read_file(b / "held.kov"), old_file);
  EXPECT_NE(read_file(b / "NGF2D.KOV"), old_file);
  EXPECT_EQ(b.ngf_leftovers(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// A damaged N.G.F. file

// The records of a file of count-framed records, and the file they make.
std::vector<std::string> records_of(const std::string& f) {
  std::vector<std::string> r;
  size_t p = 0;
  while (p + 4 <= f.size()) {
    uint32_t n = 0;
    std::memcpy(&n, f.data() + p, 4);
    if (p + 8 + n > f.size()) break;
    r.push_back(f.substr(p + 4, n));
    p += 8 + n;
  }
  return r;
}

std::string file_of(const std::vector<std::string>& records) {
  std::string f;
  for (const std::string& d : records) {
    const uint32_t n = static_cast<uint32_t>(d.size());
    const std::string c(reinterpret_cast<const char*>(&n), 4);
    f += c + d + c;
  }
  return f;
}

template <class T>
void poke(std::string& rec, size_t off, T v) {
  ASSERT_LE(off + sizeof v, rec.size());
  std::memcpy(rec.data() + off, &v, sizeof v);
}

const std::string kUnusable = " ERROR - N.G.F. FILE NGF2D.KOV CANNOT BE USED - ";

std::string written_by(const std::string& deck_text) {
  const auto r = kovtest::run_program({{"deck.kov", deck_text}}, "deck.kov\nout.lst\n\n");
  EXPECT_EQ(r.status, 0) << last_line(r.listing);
  return read_file(r.dir / "NGF2D.KOV");
}

TEST(NgfDamage, EveryFieldIsCheckedBeforeItIsUsed) {
  // Nine segments: in memory (SZ 15) or in three blocks on file (SZ 9);
  // records R1, R2 to R6, R13, R16, then the factors.
  const std::string writer = kovtest::fixture_deck("faults_ngf_write.kov");
  const std::vector<std::string> in_core = records_of(written_by(writer));
  std::string on_file_deck = writer;
  on_file_deck.replace(on_file_deck.find("SZ 15 0"), 7, "SZ 9 0");
  const std::vector<std::string> on_file = records_of(written_by(on_file_deck));
  ASSERT_EQ(in_core.size(), 9u);
  ASSERT_EQ(on_file.size(), 14u);
  const std::string reader = kovtest::fixture_deck("faults_ngf_read.kov");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  enum { R1, R2, R3, R4, R5, R6, R13, R16, F1 };
  struct Case {
    const char* what;
    bool file_storage;
    std::function<void(std::vector<std::string>&)> damage;
    std::string message;  // after kUnusable, or the whole line when it opens with a blank
  };
  const std::vector<Case> cases = {
      {"pivot far out", false, [](auto& r) { poke<int32_t>(r[R16], 0, 1000000); },
       "RECORD R16 PIVOT(1) = 1000000 IS NOT WITHIN 1 TO 9"},
      {"pivot zero", false, [](auto& r) { poke<int32_t>(r[R16], 0, 0); }, "RECORD R16 PIVOT(1) = 0 IS NOT WITHIN 1 TO 9"},
      {"pivot negative", false, [](auto& r) { poke<int32_t>(r[R16], 4 * 4, -5); },
       "RECORD R16 PIVOT(5) = -5 IS NOT WITHIN 5 TO 9"},
      {"pivot NEQ + 1", false, [](auto& r) { poke<int32_t>(r[R16], 4 * 8, 10); },
       "RECORD R16 PIVOT(9) = 10 IS NOT WITHIN 9 TO 9"},
      {"pivot twice on file", true,
       [](auto& r) {
         int32_t second;
         std::memcpy(&second, r[R16].data() + 4, 4);
         poke<int32_t>(r[R16], 0, second);
       },
       "RECORD R16 PIVOT(2) = "},  // the row that stands twice
      {"frequency zero", false, [](auto& r) { poke(r[R1], 24, 0.0); }, "RECORD R1 FREQUENCY = 0 IS NOT POSITIVE AND FINITE"},
      {"frequency negative", false, [](auto& r) { poke(r[R1], 24, -299.8); },
       "RECORD R1 FREQUENCY = -299.8 IS NOT POSITIVE AND FINITE"},
      {"frequency not a number", false, [nan](auto& r) { poke(r[R1], 24, nan); },
       "RECORD R1 FREQUENCY = NAN IS NOT POSITIVE AND FINITE"},
      {"frequency infinite", false, [inf](auto& r) { poke(r[R1], 24, inf); },
       "RECORD R1 FREQUENCY = INF IS NOT POSITIVE AND FINITE"},
      {"frequency of another wavelength", false, [](auto& r) { poke(r[R1], 24, 100.0); },
       "RECORD R1 WAVELENGTH = 1 DOES NOT BELONG TO THE FREQUENCY 100"},
      {"image passes", false, [](auto& r) { poke<int32_t>(r[R1], 36, 7); }, "RECORD R1 IMAGE PASSES = 7 IS NOT WITHIN 1 TO 2"},
      {"ground type", false, [](auto& r) { poke<int32_t>(r[R1], 40, 3); }, "RECORD R1 GROUND TYPE = 3 IS NOT WITHIN 0 TO 2"},
      {"cell count", false, [](auto& r) { poke<int32_t>(r[R1], 4, 10); },
       "RECORD R1 SEGMENTS OF A SYMMETRIC CELL = 10 IS NOT WITHIN 0 TO 9"},
      {"comment count", false, [](auto& r) { poke<int32_t>(r[R1], 84, 6); }, "RECORD R1 COMMENT COUNT = 6 IS NOT WITHIN 0 TO 5"},
      {"segment length", false, [nan](auto& r) { poke(r[R3], 8, nan); },
       "RECORD R3 SEGMENT LENGTH(2) = NAN IS NOT POSITIVE AND FINITE"},
      {"segment radius", false, [](auto& r) { poke(r[R3], 72 + 16, 0.0); },
       "RECORD R3 SEGMENT RADIUS(3) = 0 IS NOT POSITIVE AND FINITE"},
      {"direction", false, [](auto& r) { poke(r[R4], 0, 0.5); },
       "RECORD R3 AND R4 DIRECTION(1) = (0,0.5,1) IS NOT A UNIT VECTOR"},
      {"connection", false, [](auto& r) { poke<int32_t>(r[R5], 36 + 4, 77); },
       "RECORD R5 CONNECTION OF END 2(2) = 77 NAMES NO SEGMENT OR PATCH OF THE FILE"},
      {"storage case", false, [](auto& r) { poke<int32_t>(r[R13], 0, 9); },
       "RECORD R13 STORAGE CASE = 9 IS NOT 1 OR 3 WITHOUT SYMMETRIC CELLS"},
      {"block count on file", true, [](auto& r) { poke<int32_t>(r[R13], 16, 4); },
       "RECORD R13 FACTOR NO. BLOCKS = 4 DOES NOT MAKE UP THE 9 COLUMNS OF A CELL"},
      {"factor not a number", false, [nan](auto& r) { poke(r[F1], 16 * 40, nan); },
       "A VALUE OF ITS FACTORED MATRIX IS NOT FINITE"},
      {"record longer than its items", false, [](auto& r) { r[R6] += "XXXX"; },
       " ERROR - N.G.F. FILE NGF2D.KOV - ITS RECORD R6 HOLDS 40 BYTES, 36 EXPECTED"},
      {"records after the factors", false, [](auto& r) { r.push_back(r[F1]); }, "IT HOLDS MORE RECORDS THAN ITS FACTORS"},
  };
  // The undamaged files are read and used.
  for (const auto* f : {&in_core, &on_file}) {
    const auto r = kovtest::run_program({{"deck.kov", reader}, {"NGF2D.KOV", file_of(*f)}}, "deck.kov\nout.lst\n\n");
    ASSERT_EQ(r.status, 0) << last_line(r.listing) << r.err;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> recs = c.file_storage ? on_file : in_core;
    c.damage(recs);
    const auto r =
        kovtest::run_program({{"deck.kov", reader}, {"NGF2D.KOV", file_of(recs)}}, "deck.kov\nout.lst\n\n");
    EXPECT_EQ(r.status, 1);  // neither a crash nor a hang
    const std::string want = c.message[0] == ' ' ? c.message : kUnusable + c.message;
    EXPECT_EQ(last_line(r.listing).substr(0, want.size()), want);
    EXPECT_EQ(r.err.rfind("kov2d: NGF2D.KOV: input error: ", 0), 0u) << r.err;
    EXPECT_EQ(kovtest::count_of(r.err, "\n"), 1u) << r.err;
    EXPECT_FALSE(has_line(r.out, kSuccess));
  }
}

// ---------------------------------------------------------------------------
// A damaged Sommerfeld file

TEST(SomDamage, ARecordShorterThanItsCountIsToldInTheListing) {
  const std::string grid = somtest::som_file(
      somtest::make_tables([](int, int, double, double) { return kov::cplx(0.0, 0.0); }, kov::cplx(10.0, -0.5996)));
  const std::string d = kovtest::deck({"CM", "CE", "SZ 11 0", "GW 1 11 -0.25 0 0.3 0.25 0 0.3 0.001", "GE 1",
                                       "FR 0 1 0 0 299.8", "GN 2 0 0 0 10 0.01", "EX 0 1 6 0 1", "XQ", "EN"});
  const auto r = kovtest::run_program({{"deck.kov", d}, {"SOM2D.KOV", grid.substr(0, 1000)}}, "deck.kov\nout.lst\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tail(r.listing, 2), (std::vector<std::string>{" ERROR - SOMMERFELD GROUND FILE SOM2D.KOV CANNOT BE READ",
                                                          " A RECORD OF 17224 BYTES IS SHORTER THAN ITS COUNT"}));
  EXPECT_EQ(r.err, "kov2d: SOM2D.KOV: input error: a record of 17224 bytes is shorter than its count (see out.lst)\n");
}

}  // namespace
