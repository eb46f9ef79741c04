// The program runs as the one process it was started as: through the
// dynamic loader and under valgrind as well as directly, under its own
// name, with the environment it was given, and with the user's thread
// count whatever else the environment holds.  The BLAS library is loaded
// at run time with its pool held to one thread; a library that is missing
// or lacks a routine ends the run with the reason.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launch.h"
#include "common/threads.h"
#include "solver/lapack.h"

namespace {

namespace fs = std::filesystem;

// Neither thread-count variable: the program chooses its own budget.
std::vector<std::string> free_environment() {
  return kovtest::environment_without({"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"});
}

const std::string kDipole = kovtest::deck({"CM A HALF-WAVE DIPOLE OF TEN SEGMENTS", "CE", "SZ 10 0",
                                           "GW 1 10 0 0 -0.25 0 0 0.25 0.001", "GE", "FR 0 1 0 0 299.8",
                                           "EX 0 1 5 0 1 0", "XQ", "EN"});

TEST(OneProcess, RunsThroughTheDynamicLoader) {
  const char* loader = "/lib64/ld-linux-x86-64.so.2";
  if (!fs::exists(loader)) GTEST_SKIP() << "no " << loader;
  kovtest::Launch how;
  how.env = free_environment();
  how.launcher = loader;
  const kovtest::DeckRun r = kovtest::launch_deck(kDipole, how);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(kovtest::contains(r.listing, " RUN TIME =")) << r.listing;
  EXPECT_EQ(r.err, "");
}

TEST(OneProcess, RunsUnderValgrind) {
  if (kovtest::kSanitized) GTEST_SKIP() << "the sanitizers and valgrind do not run together";
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0) GTEST_SKIP() << "valgrind is not installed";
  kovtest::Launch how;
  how.env = free_environment();
  how.launcher = "valgrind -q --error-exitcode=99";
  how.exe = KOV2D_VALGRIND_EXE;
  how.seconds = 300;
  const kovtest::DeckRun r = kovtest::launch_deck(kDipole, how);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(kovtest::contains(r.listing, " RUN TIME =")) << r.listing;
  EXPECT_EQ(r.err, "");
}

// While it waits at its first prompt, the process is the program itself,
// under its own name, with exactly the environment it was started with
// (nothing of its own added to it).
TEST(OneProcess, KeepsItsNameAndItsEnvironment) {
  std::vector<std::string> env = free_environment();
  env.push_back("KOVTEST_MARK=one process");
  kovtest::Running p(env);
  ASSERT_GT(p.pid(), 0);
  ASSERT_TRUE(p.wait_for_console(" ENTER NAME OF INPUT FILE >")) << p.console();
  const fs::path proc = "/proc/" + std::to_string(p.pid());
  EXPECT_EQ(kovtest::read_file(proc / "comm"), "kov2d\n");
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(fs::read_symlink(proc / "exe", ec), KOV2D_EXE, ec));
  std::vector<std::string> seen;
  const std::string block = kovtest::read_file(proc / "environ");
  for (size_t at = 0; at < block.size();) {
    const size_t end = block.find('\0', at);
    seen.push_back(block.substr(at, end - at));
    at = end == std::string::npos ? block.size() : end + 1;
  }
  EXPECT_EQ(seen, env);
  EXPECT_EQ(p.finish(""), 1);  // end of the console input at the prompt
}

// OPENBLAS_NUM_THREADS is the user's, whatever else the environment says:
// a 1200-segment run on a budget of 2 ends with the main thread, one
// helper and one BLAS thread at most.
TEST(OneProcess, TheUsersThreadCountHoldsWhateverElseTheEnvironmentSays) {
  std::vector<std::string> env = free_environment();
  env.push_back("OPENBLAS_NUM_THREADS=2");
  env.push_back("KOV2D_BLAS_POOL_HELD=1");
  const std::string wire = kovtest::deck({"CM A LONG WIRE", "CE", "SZ 1200 0", "GW 1 1200 0 0 -30 0 0 30 0.001",
                                          "GE", "FR 0 1 0 0 299.8", "EX 0 1 600 0 1 0", "XQ", "EN"});
  kovtest::Running p(env, {{"wire.kov", wire}});
  ASSERT_GT(p.pid(), 0);
  ASSERT_TRUE(p.type("wire.kov\nout.lst\n"));
  ASSERT_TRUE(p.wait_for_console("Execution completed", 120)) << p.console();
  std::error_code ec;
  long threads = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(p.pid()) + "/task", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++threads;
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, 3) << "threads at the end of the run";
  EXPECT_EQ(p.finish("\n"), 0);
  EXPECT_TRUE(kovtest::contains(kovtest::read_file(p.dir() / "out.lst"), " RUN TIME ="));
}

// A library that is no library, or one without a routine the program
// calls: the run ends at once with the reason, exit 1, no crash and no
// dialogue.
TEST(OneProcess, AMissingOrIncompleteLibraryEndsTheRunWithTheReason) {
  kovtest::ScratchDir junk;
  ASSERT_FALSE(junk.path().empty());
  kovtest::write_file(junk / "libopenblas.so.0", "not a library\n");
  struct Case {
    std::string dir;
    const char* why;
  } cases[] = {
      {junk.path().string(), "kov2d: cannot load the BLAS library libopenblas.so.0 ("},
      {std::string(KOV_FAKE_BLAS_DIR) + "/partial",
       "kov2d: the BLAS library libopenblas.so.0 has no routine zgetrs_\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    kovtest::Launch how;
    how.env = kovtest::environment_without({"LD_LIBRARY_PATH"});
    how.env.push_back("LD_LIBRARY_PATH=" + c.dir);
    const kovtest::DeckRun r = kovtest::launch_deck(kDipole, how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.why, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(r.dir / "out.lst"));
  }
}

// The loading itself, on a stand-in library that remembers what
// OPENBLAS_NUM_THREADS said while it was loaded: one thread, whatever the
// user set, and afterwards the environment exactly as before.
TEST(BlasLoading, ThePoolStartsOnOneThreadAndTheEnvironmentIsPutBack) {
  using V = std::optional<std::string>;
  struct Case {
    V openblas, omp;
  } cases[] = {{std::nullopt, std::nullopt}, {"3", std::nullopt}, {std::nullopt, "4"}, {"", "2"}};
  // The program's budget is read once, from the environment as it is
  // now, and not from the cases' variables.
  kov::thread_budget();
  const std::string lib = std::string(KOV_FAKE_BLAS_DIR) + "/whole/libopenblas.so.0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openblas.value_or("(unset)") + " / " + c.omp.value_or("(unset)"));
    const std::optional<std::string> old_blas = std::getenv("OPENBLAS_NUM_THREADS")
                                                    ? V(std::getenv("OPENBLAS_NUM_THREADS"))
                                                    : std::nullopt;
    const std::optional<std::string> old_omp =
        std::getenv("OMP_NUM_THREADS") ? V(std::getenv("OMP_NUM_THREADS")) : std::nullopt;
    auto put = [](const char* name, const V& v) {
      if (v)
        setenv(name, v->c_str(), 1);
      else
        unsetenv(name);
    };
    put("OPENBLAS_NUM_THREADS", c.openblas);
    put("OMP_NUM_THREADS", c.omp);
    // Each case is a fresh load of the stand-in.
    ASSERT_EQ(dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    const std::vector<std::string> before = kovtest::environment_without({});
    const kov::BlasRoutines r = kov::open_blas(lib.c_str());
    const std::vector<std::string> after = kovtest::environment_without({});
    put("OPENBLAS_NUM_THREADS", old_blas);
    put("OMP_NUM_THREADS", old_omp);
    EXPECT_EQ(r.error, "");
    EXPECT_NE(r.zgetrf, nullptr);
    EXPECT_NE(r.zgetrs, nullptr);
    EXPECT_NE(r.set_num_threads, nullptr);
    EXPECT_NE(r.get_num_threads, nullptr);
    EXPECT_EQ(after, before);
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto seen = reinterpret_cast<const char* (*)()>(dlsym(h, "fake_blas_pool_at_load"));
    ASSERT_NE(seen, nullptr);
    EXPECT_STREQ(seen(), "1");
    dlclose(h);
    dlclose(h);  // the loader's own reference
  }
}

TEST(BlasLoading, AnIncompleteOrMissingLibraryIsRefusedWithTheReason) {
  const kov::BlasRoutines partial =
      kov::open_blas((std::string(KOV_FAKE_BLAS_DIR) + "/partial/libopenblas.so.0").c_str());
  EXPECT_NE(partial.error.find(" has no routine zgetrs_"), std::string::npos) << partial.error;
  EXPECT_EQ(partial.zgetrf, nullptr);
  const kov::BlasRoutines none = kov::open_blas("/nonexistent/libopenblas.so.0");
  EXPECT_EQ(none.error.rfind("cannot load the BLAS library /nonexistent/libopenblas.so.0 (", 0), 0u)
      << none.error;
  EXPECT_EQ(none.zgetrf, nullptr);
}

}  // namespace
