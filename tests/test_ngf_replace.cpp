// The N.G.F. file as WG replaces it: through a symbolic link (the file the
// link leads to is replaced and the link stays), a run killed while it
// writes (nothing is left behind), the names of new versions that killed
// runs left (removed once their run is gone) and a place where the file
// cannot be made (the card is refused before the fill).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "deck_runner.h"
#include "test_ngf_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kovtest::has_line;
using kovtest::last_line;
using kovtest::read_file;
using kovtest::write_file;

struct Outcome {
  int status = -1;
  std::string listing, out, err;
};

// The program in `dir` with `deck` as its deck and out.lst as its listing.
Outcome run_in(const fs::path& dir, const std::string& deck) {
  write_file(dir / "console.in", deck + "\nout.lst\n\n");
  const std::string cmd = "cd '" + dir.string() + "' && OPENBLAS_NUM_THREADS=1 timeout 30 '" KOV2D_EXE
                          "' <console.in >console.out 2>console.err";
  const int w = std::system(cmd.c_str());
  Outcome r;
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  r.out = read_file(dir / "console.out");
  r.err = read_file(dir / "console.err");
  if (fs::exists(dir / "out.lst")) r.listing = read_file(dir / "out.lst");
  for (const char* f : {"console.in", "console.out", "console.err", "out.lst"}) fs::remove(dir / f);
  return r;
}

// Names in `dir` that begin with `base` and a dot: new versions of the
// file `base` before they took its name.
std::vector<std::string> leftovers(const fs::path& dir, const std::string& base = "NGF2D.KOV") {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(base + ".", 0) == 0) v.push_back(e.path().filename());
  return v;
}

// The input parameters and currents of a listing.
std::string currents(const std::string& lst) {
  return ngftest::section(lst, "ANTENNA INPUT PARAMETERS", "POWER BUDGET");
}

const std::string kOlder = "AN OLDER FILE";

// What the writing deck stores and what the reading deck makes of it, in
// a directory of their own with nothing in the way.
struct Fresh {
  std::string file, currents;
};

const Fresh& fresh() {
  static const Fresh f = [] {
    kovtest::ScratchDir d;
    write_file(d / "w.kov", kovtest::fixture_deck("faults_ngf_write.kov"));
    write_file(d / "r.kov", kovtest::fixture_deck("faults_ngf_read.kov"));
    Fresh out;
    EXPECT_EQ(run_in(d.path(), "w.kov").status, 0);
    out.file = read_file(d / "NGF2D.KOV");
    const Outcome r = run_in(d.path(), "r.kov");
    EXPECT_EQ(r.status, 0) << last_line(r.listing);
    out.currents = currents(r.listing);
    return out;
  }();
  return f;
}

TEST(NgfThroughLink, TheLinkStaysAndLeadsToTheNewFile) {
  ASSERT_GT(fresh().file.size(), 1000u);
  ASSERT_NE(fresh().currents.find("CURRENTS AND LOCATION"), std::string::npos);
  struct Case {
    const char* what;
    const char* link;    // what NGF2D.KOV holds; @ stands for the other directory
    const char* target;  // the file it leads to, in the other directory
    bool exists;         // the target is there before the run
  };
  const std::vector<Case> cases = {
      {"relative, into another directory", "../other/matrix.bin", "matrix.bin", true},
      {"absolute, into another directory", "@/matrix.bin", "matrix.bin", true},
      {"a chain of two links", "../other/hop", "matrix.bin", true},  // hop -> sub/../matrix.bin
      {"a link that leads nowhere yet", "../other/new.bin", "new.bin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kovtest::ScratchDir root;
    const fs::path run = root / "run", other = root / "other";
    fs::create_directories(run);
    fs::create_directories(other / "sub");
    std::string link = c.link;
    if (link[0] == '@') link = other.string() + link.substr(1);
    fs::create_symlink(link, run / "NGF2D.KOV");
    fs::create_symlink("sub/../matrix.bin", other / "hop");
    if (c.exists) write_file(other / c.target, kOlder);
    write_file(run / "w.kov", kovtest::fixture_deck("faults_ngf_write.kov"));
    write_file(run / "r.kov", kovtest::fixture_deck("faults_ngf_read.kov"));

    const Outcome w = run_in(run, "w.kov");
    ASSERT_EQ(w.status, 0) << last_line(w.listing) << w.err;
    ASSERT_TRUE(fs::is_symlink(run / "NGF2D.KOV"));
    EXPECT_EQ(fs::read_symlink(run / "NGF2D.KOV").string(), link);
    EXPECT_TRUE(fs::is_symlink(other / "hop"));
    EXPECT_TRUE(read_file(other / c.target) == fresh().file);
    EXPECT_EQ(leftovers(run), std::vector<std::string>{});
    EXPECT_EQ(leftovers(other, c.target), std::vector<std::string>{});

    const Outcome r = run_in(run, "r.kov");
    ASSERT_EQ(r.status, 0) << last_line(r.listing) << r.err;
    EXPECT_EQ(currents(r.listing), fresh().currents);
  }
}

// ---------------------------------------------------------------------------
// A run killed while it writes the file

// The writer of a file being made in `dir` by process `pid` has begun: a
// descriptor of the process names a file in `dir` that is not the
// listing or the deck and holds data.
bool writing_in(pid_t pid, const fs::path& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    char buf[4096];
    const ssize_t n = readlink(it->path().c_str(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    const std::string to(buf, static_cast<size_t>(n));
    const std::string prefix = dir.string() + "/";
    if (to.rfind(prefix, 0) != 0) continue;
    const std::string name = to.substr(prefix.size());
    if (name == "out.lst" || name == "big.kov" || name.rfind("console", 0) == 0) continue;
    struct stat st;
    if (stat(it->path().c_str(), &st) == 0 && st.st_size > 0) return true;
  }
  return false;
}

TEST(NgfKilled, AKillDuringTheWriteLeavesNothingBehind) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc to watch the writer through";
  kovtest::ScratchDir d;
  const fs::path dir = fs::canonical(d.path());
  // 1500 segments: a matrix file of some 70 MB, written over a few tenths
  // of a second once the matrix is factored.
  write_file(dir / "big.kov", kovtest::deck({"CM", "CE", "SZ 1500 0", "GW 1 1500 0 0 -5 0 0 5 .001", "GE 0",
                                             "WG", "EN"}));
  write_file(dir / "console.in", "big.kov\nout.lst\n\n");
  write_file(dir / "NGF2D.KOV", kOlder);

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "OPENBLAS_NUM_THREADS=", 21) != 0) env_text.emplace_back(*e);
  env_text.emplace_back("OPENBLAS_NUM_THREADS=1");
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string in = (dir / "console.in").string(), out = (dir / "console.out").string(),
                    err = (dir / "console.err").string(), cwd = dir.string();
  char* const argv[] = {const_cast<char*>(KOV2D_EXE), nullptr};

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
              e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0 || chdir(cwd.c_str()) != 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
      _exit(127);
    execve(KOV2D_EXE, argv, envp.data());
    _exit(127);
  }
  bool killed = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (writing_in(pid, dir)) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;  // ended before it was caught writing
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (!killed) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the run was never seen writing its N.G.F. file";
  }
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Killed before the new file took the name: the old one is whole.
  ASSERT_EQ(read_file(dir / "NGF2D.KOV"), kOlder);
  // Where the file system cannot make a file without a name, the new
  // version had one; the next WG removes it, since its run is gone.
  const int probe = open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (probe >= 0) {
    close(probe);
  } else {
    write_file(dir / "w.kov", kovtest::fixture_deck("faults_ngf_write.kov"));
    EXPECT_EQ(run_in(dir, "w.kov").status, 0);
    fs::remove(dir / "w.kov");
    write_file(dir / "NGF2D.KOV", kOlder);
  }
  // Nothing else of the run is in the directory.
  EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
  const std::vector<std::string> known = {"NGF2D.KOV", "big.kov", "console.err", "console.in", "console.out",
                                          "out.lst"};
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(std::find(known.begin(), known.end(), e.path().filename().string()), known.end()) << e.path();
}

// ---------------------------------------------------------------------------
// New versions left by killed runs

// The number of a process that has ended.
pid_t gone_pid() {
  const pid_t p = fork();
  if (p == 0) _exit(0);
  int st;
  waitpid(p, &st, 0);
  return p;
}

TEST(NgfKilled, NamesLeftByRunsThatAreGoneAreRemovedAndOnlyThose) {
  const std::string gone = std::to_string(gone_pid()), live = std::to_string(getpid());
  ASSERT_NE(gone, live);
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "through a link" : "in the run's directory");
    kovtest::ScratchDir root;
    const fs::path run = root / "run", store = root / "store";
    fs::create_directories(run);
    fs::create_directories(store);
    const fs::path home = through_link ? store : run;
    const std::string base = through_link ? "m.bin" : "NGF2D.KOV";
    if (through_link) fs::create_symlink("../store/m.bin", run / "NGF2D.KOV");
    const std::vector<std::string> stale = {base + "." + gone + ".1", base + "." + gone + ".27"};
    const std::vector<std::string> kept = {base + "." + live + ".1",         // its run goes on
                                           base + "." + gone,                // not a name of a new version
                                           base + "." + gone + ".1.bak",     //
                                           base + ".0" + gone + ".1",        //
                                           base + "." + gone + ".x",         //
                                           "OTHER.KOV." + gone + ".1"};      // another file's
    for (const auto& n : stale) write_file(home / n, "STALE");
    for (const auto& n : kept) write_file(home / n, "KEPT");
    fs::create_directory(home / (base + "." + gone + ".2"));  // not a file
    write_file(run / "w.kov", kovtest::fixture_deck("faults_ngf_write.kov"));

    const Outcome w = run_in(run, "w.kov");
    ASSERT_EQ(w.status, 0) << last_line(w.listing) << w.err;
    EXPECT_TRUE(read_file(home / base) == fresh().file);
    for (const auto& n : stale) EXPECT_FALSE(fs::exists(home / n)) << n;
    for (const auto& n : kept) EXPECT_EQ(read_file(home / n), "KEPT") << n;
    EXPECT_TRUE(fs::is_directory(home / (base + "." + gone + ".2")));
  }
}

// ---------------------------------------------------------------------------
// A place where the file cannot be made

TEST(NgfCannotBeCreated, TheCardIsRefusedBeforeTheFill) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    int err;
  };
  std::vector<Case> cases = {
      {"a link into a directory that does not exist",
       [](const fs::path& d) { fs::create_symlink("nowhere/NGF2D.KOV", d / "NGF2D.KOV"); }, ENOENT},
      {"a link into a path through a file",
       [](const fs::path& d) {
         write_file(d / "plain", "A FILE");
         fs::create_symlink("plain/NGF2D.KOV", d / "NGF2D.KOV");
       },
       ENOTDIR},
      {"a directory of the name", [](const fs::path& d) { fs::create_directory(d / "NGF2D.KOV"); }, EISDIR},
      {"a link to a directory",
       [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_symlink("sub", d / "NGF2D.KOV");
       },
       EISDIR},
      {"a link that leads round in a circle",
       [](const fs::path& d) {
         fs::create_symlink("hop", d / "NGF2D.KOV");
         fs::create_symlink("NGF2D.KOV", d / "hop");
       },
       ELOOP},
      // A rename would destroy what is not a plain file (a pipe here, a
      // device elsewhere).
      {"a link to a pipe",
       [](const fs::path& d) {
         ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0600), 0);
         fs::create_symlink("pipe", d / "NGF2D.KOV");
       },
       ENOTSUP},
  };
  // Permission bits stop only a user who is not the superuser.
  if (geteuid() != 0)
    cases.push_back({"a link into a directory without write permission",
                     [](const fs::path& d) {
                       fs::create_directory(d / "locked");
                       fs::create_symlink("locked/NGF2D.KOV", d / "NGF2D.KOV");
                       fs::permissions(d / "locked", fs::perms::owner_read | fs::perms::owner_exec);
                     },
                     EACCES});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kovtest::ScratchDir d;
    c.prepare(d.path());
    write_file(d / "w.kov", kovtest::fixture_deck("faults_ngf_write.kov"));
    const Outcome r = run_in(d.path(), "w.kov");
    if (fs::exists(d / "locked")) fs::permissions(d / "locked", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line(r.listing, " ***** DATA CARD NO.  1   WG   0     0     0     0  0.00000E+00  0.00000E+00"
                                    "  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00"));
    std::string why = std::string(" ") + std::strerror(c.err);
    for (char& ch : why) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(kovtest::tail(r.listing, 2),
              (std::vector<std::string>{" ERROR - N.G.F. FILE NGF2D.KOV CANNOT BE CREATED", why}));
    EXPECT_EQ(r.listing.find("MATRIX TIMING"), std::string::npos);
    EXPECT_NE(r.err.find("NGF2D.KOV"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(c.err)), std::string::npos) << r.err;
    EXPECT_FALSE(has_line(r.out, " Execution completed successfully."));
    EXPECT_EQ(leftovers(d.path()), std::vector<std::string>{});
    if (fs::exists(d / "pipe")) {
      EXPECT_TRUE(fs::is_fifo(d / "pipe"));
    }
  }
}

TEST(NgfCannotBeCreated, AReadOnlyFileSystemIsRefusedBeforeTheFill) {
  // A read-only bind of a directory, in a private mount namespace (where
  // the system lets this user make one).
  kovtest::ScratchDir d;
  fs::create_directory(d / "ro");
  fs::create_symlink("ro/NGF2D.KOV", d / "NGF2D.KOV");
  write_file(d / "w.kov", kovtest::fixture_deck("faults_ngf_write.kov"));
  write_file(d / "console.in", "w.kov\nout.lst\n\n");
  const std::string cmd = "cd '" + d.path().string() +
                          "' && unshare -m sh -c 'mount --bind ro ro && mount -o remount,bind,ro ro || exit 99; "
                          "touch ro/probe 2>/dev/null && exit 99; OPENBLAS_NUM_THREADS=1 timeout 30 \"" KOV2D_EXE
                          "\" <console.in >console.out 2>console.err' 2>/dev/null";
  const int w = std::system(cmd.c_str());
  const int status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  if (status == 99 || !fs::exists(d / "console.err") || !fs::exists(d / "out.lst"))
    GTEST_SKIP() << "no read-only bind can be made here";
  const std::string listing = read_file(d / "out.lst"), err = read_file(d / "console.err");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(kovtest::tail(listing, 2),
            (std::vector<std::string>{" ERROR - N.G.F. FILE NGF2D.KOV CANNOT BE CREATED", " READ-ONLY FILE SYSTEM"}));
  EXPECT_EQ(listing.find("MATRIX TIMING"), std::string::npos);
  EXPECT_NE(err.find(std::strerror(EROFS)), std::string::npos) << err;
}

}  // namespace
