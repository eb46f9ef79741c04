// The thread policy, and the promise that goes with it: every listing is
// the same whatever the number of threads.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/threads.h"
#include "deck_runner.h"
#include "test_text.h"

namespace {

// Sets (or, with nullopt, removes) an environment variable for the life
// of the guard.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

int affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

TEST(ThreadPolicy, BudgetFromTheEnvironmentOrTheAffinityMask) {
  using V = std::optional<std::string>;
  struct Case {
    V openblas, omp;
    int want;  // 0: the CPUs of the affinity mask
  } cases[] = {
      {"3", std::nullopt, 3},
      {std::nullopt, "5", 5},
      {"2", "9", 2},             // the BLAS library's own variable first
      {"0", "4", 4},             // not a thread count: the next one
      {"many", std::nullopt, 0}, // nor this
      {"", "-3", 0},
      {std::nullopt, std::nullopt, 0},
  };
  const int cpus = affinity_cpus();
  ASSERT_GT(cpus, 0);
  for (const Case& c : cases) {
    EnvVar a("OPENBLAS_NUM_THREADS", c.openblas), b("OMP_NUM_THREADS", c.omp);
    SCOPED_TRACE(c.openblas.value_or("(unset)") + " / " + c.omp.value_or("(unset)"));
    EXPECT_EQ(kov::budget_from_environment(), c.want != 0 ? c.want : cpus);
  }
}

// No variable of the environment says that OPENBLAS_NUM_THREADS is not the
// user's: a copied environment or a wrapper may hold anything.
TEST(ThreadPolicy, TheUsersCountHoldsWhateverElseTheEnvironmentHolds) {
  EnvVar a("OPENBLAS_NUM_THREADS", "2"), b("OMP_NUM_THREADS", std::nullopt),
      c("KOV2D_BLAS_POOL_HELD", "1");
  EXPECT_EQ(kov::budget_from_environment(), 2);
}

TEST(ThreadPolicy, SmallWorkStaysOnOneThreadUnlessTheBudgetIsSet) {
  kov::set_thread_budget(0);
  EXPECT_EQ(kov::threads_for(10.0, kov::kFarTermsPerThread, 100), 1);
  EXPECT_EQ(kov::factor_threads(600), 1);
  EXPECT_EQ(kov::threads_for(1e12, kov::kFarTermsPerThread, 1000000), kov::thread_budget());
  EXPECT_LE(kov::threads_for(1e12, kov::kFarTermsPerThread, 3), 3);
  kov::set_thread_budget(6);
  EXPECT_EQ(kov::threads_for(10.0, kov::kFarTermsPerThread, 100), 6);
  EXPECT_EQ(kov::threads_for(10.0, kov::kFarTermsPerThread, 4), 4);
  EXPECT_EQ(kov::factor_threads(600), 6);
  kov::set_thread_budget(0);
}

TEST(ThreadPolicy, EveryChunkRunsOnceAndAFailureStopsAfterItsChunk) {
  const long long chunks = 500;
  std::vector<std::atomic<int>> runs(chunks);
  auto r = kov::run_chunks(8, chunks, [&](long long c) { ++runs[static_cast<size_t>(c)]; });
  EXPECT_EQ(r.failed, chunks);
  EXPECT_FALSE(r.error);
  for (auto& n : runs) EXPECT_EQ(n.load(), 1);

  // Chunks 200 and 300 throw: the first one is reported, and every chunk
  // before it has run.
  for (auto& n : runs) n = 0;
  r = kov::run_chunks(8, chunks, [&](long long c) {
    ++runs[static_cast<size_t>(c)];
    if (c == 200 || c == 300) throw std::runtime_error("chunk " + std::to_string(c));
  });
  EXPECT_EQ(r.failed, 200);
  ASSERT_TRUE(r.error);
  try {
    std::rethrow_exception(r.error);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "chunk 200");
  }
  for (long long c = 0; c <= 200; ++c) EXPECT_EQ(runs[static_cast<size_t>(c)].load(), 1) << c;
}

// The helper threads kept for the run: every task of every job runs once,
// whatever the thread count, from one job to the next (helpers left over
// from a larger job must not take a smaller one's tasks twice), and a job
// started from within a task runs on its thread.
TEST(ThreadPolicy, PoolRunsEveryTaskOnceInEveryJob) {
  for (int threads : {1, 2, 8, 3, 16}) {
    for (long long tasks : {1LL, 5LL, 64LL}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(tasks));
      std::atomic<int> nested{0};
      kov::run_on_pool(threads, tasks, [&](long long t) {
        ++runs[static_cast<size_t>(t)];
        if (t == 0) kov::run_on_pool(threads, 3, [&](long long) { ++nested; });
      });
      for (auto& n : runs) EXPECT_EQ(n.load(), 1) << threads << " threads, " << tasks << " tasks";
      EXPECT_EQ(nested.load(), 3);
    }
  }
}

// A task that throws, on a helper or on the calling thread, comes back as
// the caller's own exception, and only once no task of the job is still
// running: a task still at work on the caller's data when another throws
// finishes first.  Tasks not started by then are skipped, and the pool
// runs the next jobs as before.
TEST(ThreadPolicy, PoolHandsAFailedTaskBackToTheCaller) {
  constexpr int kThreads = 4;
  const std::thread::id caller = std::this_thread::get_id();
  for (const bool on_helper : {true, false}) {
    SCOPED_TRACE(on_helper ? "thrown on a helper" : "thrown on the caller");
    // The first kThreads tasks wait for each other, so that each runs on a
    // thread of its own; one of them throws, another finishes late.
    std::atomic<int> started{0}, ran{0};
    std::atomic<bool> thrown{false}, late_done{false};
    bool finished_in_frame = false;  // written by the late task, in this frame
    const long long tasks = 64;
    try {
      kov::run_on_pool(kThreads, tasks, [&](long long t) {
        ++ran;
        if (t >= kThreads) return;
        ++started;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started.load() < kThreads && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        const bool mine = (std::this_thread::get_id() == caller) != on_helper;
        if (mine && !thrown.exchange(true)) throw std::runtime_error("task " + std::to_string(t));
        if (!mine && !late_done.exchange(true)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          finished_in_frame = true;
        }
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("task ", 0), 0u) << e.what();
    }
    EXPECT_EQ(started.load(), kThreads);
    EXPECT_TRUE(thrown.load());
    EXPECT_TRUE(finished_in_frame);
    EXPECT_LE(ran.load(), tasks);

    // The next jobs run every task once, on the helpers too.
    for (long long n : {3LL, 100LL}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(n));
      kov::run_on_pool(kThreads, n, [&](long long t) { ++runs[static_cast<size_t>(t)]; });
      for (auto& r : runs) EXPECT_EQ(r.load(), 1);
    }
  }
  // The lowest-numbered task that threw is the one handed back.
  try {
    kov::run_on_pool(kThreads, 200, [&](long long t) {
      if (t == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (t == 0 || t == 1 || t == 2) throw std::runtime_error("task " + std::to_string(t));
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 0");
  }
}

// The listing (timing lines aside) and the plot file of a deck run with
// the given number of threads.
struct Output {
  int status = -1;
  std::string listing, plot;
};

// threads 0: neither variable set, the budget of the affinity mask.
Output run_on(const std::string& deck, int threads) {
  EnvVar a("OPENBLAS_NUM_THREADS",
           threads > 0 ? std::optional<std::string>(std::to_string(threads)) : std::nullopt),
      b("OMP_NUM_THREADS", std::nullopt);
  kovtest::DeckRun r = kovtest::run_deck(kovtest::fixture_deck(deck));
  Output o;
  o.status = r.status;
  for (const std::string& l : kovtest::lines_as_written(r.listing))
    if (l.find("FILL=") == std::string::npos && l.find("RUN TIME =") == std::string::npos) o.listing += l + "\n";
  if (std::filesystem::exists(r.dir / "PLTDAT.KOV")) o.plot = kovtest::read_file(r.dir / "PLTDAT.KOV");
  return o;
}

TEST(ThreadPolicy, ListingsTheSameOnOneThreadAndOnMany) {
  // Each deck has enough work in the stage it shows for that stage to be
  // shared out among the threads.
  struct Case {
    const char* deck;
    int status;
    const char* expect;  // a text the listing holds
  } cases[] = {
      {"threads_fields.kov", 0, "- - - RADIATED FIELDS NEAR GROUND - - -"},
      {"threads_pattern_free.kov", 0, "- - - - NORMALIZED GAIN - - - -"},
      {"threads_pattern_ground.kov", 0, "RADIAL WIRE GROUND SCREEN"},
      {"threads_field_warnings.kov", 0, " STEP SIZE LIMITED AT Z="},
      {"threads_field_error.kov", 1, " ERROR - NEAR FIELD POINT OUT OF RANGE"},
      {"threads_currents.kov", 0, "- - - CHARGE DENSITIES - - -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    const Output one = run_on(c.deck, 1);
    EXPECT_EQ(one.status, c.status);
    EXPECT_TRUE(kovtest::contains(one.listing, c.expect));
    for (int threads : {3, 8, 0}) {
      const Output many = run_on(c.deck, threads);
      EXPECT_EQ(many.status, one.status) << threads;
      EXPECT_EQ(many.listing, one.listing) << threads;
      EXPECT_EQ(many.plot, one.plot) << threads;
    }
  }
}

}  // namespace
