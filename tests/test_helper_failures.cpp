// A failure inside a helper thread ends the run as the same failure on the
// main thread does: an allocation that fails in a task of the matrix fill,
// the block kernels of the factorisation on file, the pattern or the near
// fields gives the listing's message, the files closed, the message on the
// error stream and exit status 1, never an abort.
//
// The failures are injected by this test program's own operator new: once
// armed, it fails every allocation of at least a given size made on any
// thread but the one that armed it.  Each run goes through the program's
// main routine in a fresh process (a death test in the "threadsafe" style,
// which starts the test program again), so that the pool's helpers and
// their work buffers are new, as in a run of kov2d.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/threads.h"
#include "deck/main_program.h"
#include "test_text.h"

namespace {

std::atomic<size_t> g_fail_from{0};  // 0: nothing fails
std::atomic<long> g_failed{0};       // allocations failed so far
std::thread::id g_armed_on;

void arm(size_t from) {
  g_armed_on = std::this_thread::get_id();
  g_failed.store(0);
  g_fail_from.store(from, std::memory_order_release);
}

void disarm() { g_fail_from.store(0); }

void* allocate(size_t n) {
  const size_t from = g_fail_from.load(std::memory_order_acquire);
  if (from != 0 && n >= from && std::this_thread::get_id() != g_armed_on) {
    g_failed.fetch_add(1);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The replaceable allocation functions (the aligned ones are left as they
// are: they come and go in pairs of their own).
void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

constexpr char kMessage[] = " ERROR - MEMORY FOR THE RUN CANNOT BE ALLOCATED";

// The start of the name of a child's directory.
std::string child_prefix(pid_t parent) { return "kovtest-helperfail-" + std::to_string(parent) + "-"; }

// Removes the directories that this process's children left behind.
void remove_children_dirs() {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return;
  const std::string prefix = child_prefix(getpid());
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(tmp, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) left.push_back(e.path());
  for (const fs::path& p : left) fs::remove_all(p, ec);
}

struct Injection {
  const char* stage;
  std::string deck;
  size_t fail_from;         // bytes
  const char* reached;      // the listing shows the stage had begun
  const char* not_reached;  // and did not end
};

// Runs the program's main routine on c.deck on four threads, as kov2d
// would run it: in a new directory, the two names answered from a file,
// the console to a file, the scratch files in a directory of their own.
// Exits with the program's status when the listing ends with the
// allocation message, the injection struck and nothing is left behind;
// with 2, and the reason on the error stream, otherwise.
[[noreturn]] void run_with_failures(const Injection& c) {
  // Made and removed here (exit() runs no destructor of this frame), and
  // named after the test process, which removes what a child that died
  // could not.
  std::error_code ec;
  std::string tmpl = (fs::temp_directory_path(ec) / (child_prefix(getppid()) + "XXXXXX")).string();
  const fs::path dir = !ec && mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
  std::string why;
  int status = -1;
  if (dir.empty()) {
    why = "no scratch directory";
  } else {
    fs::current_path(dir);
    kovtest::write_file("deck.kov", c.deck);
    kovtest::write_file("console.in", "deck.kov\nout.lst\n\n");
    fs::create_directory("tmp");
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    const int in = open("console.in", O_RDONLY);
    std::fflush(stdout);
    const int out = open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
      why = "console files";
    } else {
      close(in);
      close(out);
      kov::set_thread_budget(4);
      arm(c.fail_from);
      status = kov::main_program();
      disarm();
      const std::string lst = kovtest::read_file("out.lst");
      std::set<std::string> left;
      for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
      const std::set<std::string> ours = {"deck.kov", "console.in", "console.out", "out.lst", "tmp"};
      if (status != 1) why = "status " + std::to_string(status);
      else if (g_failed.load() == 0) why = "no allocation failed";
      else if (kovtest::last_line(lst) != kMessage) why = "listing ends with: " + kovtest::last_line(lst);
      else if (!kovtest::contains(lst, c.reached)) why = std::string("listing lacks ") + c.reached;
      else if (kovtest::contains(lst, c.not_reached)) why = std::string("listing holds ") + c.not_reached;
      else if (!fs::is_empty(dir / "tmp")) why = "scratch files left";
      for (const std::string& f : left)
        if (!ours.count(f)) why = "file left: " + f;
    }
    fs::current_path("/");
  }
  if (!why.empty()) std::fprintf(stderr, "\nchild (%s): %s\n", c.stage, why.c_str());
  std::fflush(stderr);
  if (!dir.empty()) fs::remove_all(dir, ec);
  std::exit(why.empty() ? status : 2);
}

TEST(HelperFailureDeathTest, AnAllocationFailingOnAHelperEndsTheRunWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A dipole of one segment fills its matrix on one thread, so that the
  // first work of the helpers is the pattern or the near field.
  const std::string one_segment = "CM ONE SEGMENT\nCE\nSZ 1 0\nGW 1 1 0 0 -0.05 0 0 0.05 0.001\nGE\n"
                                  "FR 0 1 0 0 299.8\nEX 0 1 1 0 1 0\n";
  const Injection cases[] = {
      {"fill",
       "CM A DIPOLE OF 600 SEGMENTS\nCE\nSZ 600 0\nGW 1 600 0 0 -5 0 0 5 0.001\nGE\n"
       "FR 0 1 0 0 29.98\nEX 0 1 300 0 1 0\nXQ\nEN\n",
       1, "- - - ANTENNA ENVIRONMENT - - -", "FILL="},
      {"pattern", one_segment + "RP 0 91 120 1000 0 0 2 3\nEN\n", 1, "- - - RADIATION PATTERNS - - -",
       "- - - - NORMALIZED GAIN - - - -"},
      {"near field", one_segment + "NE 0 20 20 20 -1 -1 -1 0.1 0.1 0.1\nEN\n", 1,
       "- - - NEAR ELECTRIC FIELDS - - -", "RUN TIME ="},
      {"block kernels", kovtest::fixture_deck("threads_out_of_core.kov"), 256 * 1024,
       " MATRIX FILE STORAGE", "FILL="},
  };
  for (const Injection& c : cases) {
    SCOPED_TRACE(c.stage);
    EXPECT_EXIT(run_with_failures(c), testing::ExitedWithCode(1),
                "kov2d: MEMORY FOR THE RUN CANNOT BE ALLOCATED \\(see out.lst\\)");
    remove_children_dirs();
  }
}

}  // namespace
