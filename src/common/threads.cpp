#include "common/threads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kov {

namespace {

constexpr int kMostThreads = 1024;

// Set in the environment of the restarted program: its
// OPENBLAS_NUM_THREADS is the program's, not the user's.
constexpr char kPoolHeld[] = "KOV2D_BLAS_POOL_HELD";

// A positive thread count from the environment variable, or 0.
int env_threads(const char* name) {
  const char* s = std::getenv(name);
  if (s == nullptr || *s == '\0') return 0;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || v < 1) return 0;
  return static_cast<int>(std::min<long>(v, kMostThreads));
}

}  // namespace

void restart_with_small_blas_pool(char** argv) {
  if (std::getenv(kPoolHeld) != nullptr || env_threads("OPENBLAS_NUM_THREADS") != 0) return;
  if (setenv(kPoolHeld, "1", 1) != 0) return;
  if (setenv("OPENBLAS_NUM_THREADS", "1", 1) == 0) execv("/proc/self/exe", argv);
  unsetenv("OPENBLAS_NUM_THREADS");
  unsetenv(kPoolHeld);
}

int budget_from_environment() {
  if (std::getenv(kPoolHeld) == nullptr)
    if (const int n = env_threads("OPENBLAS_NUM_THREADS")) return n;
  if (const int n = env_threads("OMP_NUM_THREADS")) return n;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned h = std::thread::hardware_concurrency();
  return h == 0 ? 1 : static_cast<int>(std::min<unsigned>(h, kMostThreads));
}

namespace {

// The budget read from the machine once; an override (0: none).
std::once_flag g_machine_once;
int g_machine = 1;
std::atomic<int> g_override{0};

int machine() {
  std::call_once(g_machine_once, [] { g_machine = budget_from_environment(); });
  return g_machine;
}

}  // namespace

int thread_budget() {
  const int n = g_override.load();
  return n > 0 ? n : machine();
}

void set_thread_budget(int n) { g_override.store(n < 1 ? 0 : std::min(n, kMostThreads)); }

int threads_for(double work, double per_thread, long long chunks) {
  const int budget = thread_budget();
  long long n = budget;
  if (g_override.load() == 0) {
    const double want = per_thread > 0.0 ? work / per_thread : static_cast<double>(budget);
    n = want < 1.0 ? 1 : want >= budget ? budget : static_cast<long long>(want);
  }
  n = std::min(n, chunks);
  return static_cast<int>(std::max(n, 1LL));
}

int factor_threads(int64_t n) {
  const int budget = thread_budget();
  if (g_override.load() != 0) return budget;
  if (n < kFactorThreadsFrom) return 1;
  // The BLAS threads wait for each other at every panel of the
  // factorisation, so one of them that loses its core to another process
  // holds up all the rest: a budget the user did not set leaves one core
  // to the rest of the machine.
  const bool user_set = (std::getenv(kPoolHeld) == nullptr && env_threads("OPENBLAS_NUM_THREADS") != 0) ||
                        env_threads("OMP_NUM_THREADS") != 0;
  const int cap = !user_set && budget >= 4 ? budget - 1 : budget;
  return static_cast<int>(std::clamp<int64_t>(n / kFactorOrderPerThread, 1, cap));
}

int solve_threads(int64_t n) {
  if (g_override.load() != 0) return std::min(thread_budget(), 2);
  return n >= kFactorThreadsFrom && thread_budget() >= 2 ? 2 : 1;
}

ChunkRun run_chunks(int threads, long long chunks, const std::function<void(long long)>& body) {
  ChunkRun out;
  out.failed = chunks;
  if (chunks <= 0) return out;
  std::atomic<long long> next{0};
  std::atomic<long long> failed{chunks};
  std::mutex mu;

  auto worker = [&]() {
    for (;;) {
      const long long c = next.fetch_add(1);
      if (c >= chunks || c > failed.load()) break;
      try {
        body(c);
      } catch (...) {
        std::lock_guard<std::mutex> lk(mu);
        if (c < out.failed) {
          out.failed = c;
          out.error = std::current_exception();
          failed.store(c);
        }
      }
    }
  };

  const int extra = static_cast<int>(std::min<long long>(std::max(threads, 1), chunks)) - 1;
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(std::max(extra, 0)));
  for (int t = 0; t < extra; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer threads than asked for: those started share the work
    }
  }
  worker();
  for (auto& th : pool) th.join();
  return out;
}

std::vector<TextChunk> format_in_chunks(long long count,
                                        const std::function<void(long long, TextChunk&)>& item) {
  constexpr long long kChunk = 64;
  const long long chunks = count > 0 ? (count + kChunk - 1) / kChunk : 0;
  std::vector<TextChunk> text(static_cast<size_t>(chunks));
  const int threads = threads_for(static_cast<double>(count), kRowsPerThread, chunks);
  const ChunkRun run = run_chunks(threads, chunks, [&](long long c) {
    TextChunk& t = text[static_cast<size_t>(c)];
    for (long long k = c * kChunk; k < std::min(count, (c + 1) * kChunk); ++k) item(k, t);
  });
  if (run.error) std::rethrow_exception(run.error);
  return text;
}

}  // namespace kov
