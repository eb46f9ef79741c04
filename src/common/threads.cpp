#include "common/threads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kov {

namespace {

constexpr int kMostThreads = 1024;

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

int budget_from_environment() {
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

// The budget read from the machine once, and whether the user gave it; an
// override (0: none).
struct MachineBudget {
  int threads = 1;
  bool user_set = false;
};
std::once_flag g_machine_once;
MachineBudget g_machine;
std::atomic<int> g_override{0};

const MachineBudget& machine() {
  std::call_once(g_machine_once, [] {
    g_machine.threads = budget_from_environment();
    g_machine.user_set = env_threads("OPENBLAS_NUM_THREADS") != 0 || env_threads("OMP_NUM_THREADS") != 0;
  });
  return g_machine;
}

}  // namespace

int thread_budget() {
  const int n = g_override.load();
  return n > 0 ? n : machine().threads;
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
  const int cap = !machine().user_set && budget >= 4 ? budget - 1 : budget;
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

  // Each worker takes chunks until none is left; the workers run on the
  // helper threads kept for the run, like the fill's.
  const long long workers = std::min<long long>(std::max(threads, 1), chunks);
  run_on_pool(static_cast<int>(workers), workers, [&](long long) { worker(); });
  return out;
}

namespace {

// The helpers of run_on_pool.  A job is a generation number and a task
// count; a claim names its job in the upper half of `claim_`, so a helper
// that wakes late can never take a task of a later job.
//
// A task that throws does not end its thread: the exception is kept for
// the caller (that of the lowest-numbered task when several throw), the
// tasks nobody has claimed yet are taken away at once, and the caller
// rethrows it once every task claimed has finished.  Until then the
// helpers may still be running the caller's function on the caller's
// data, so the caller cannot leave run() any earlier.
class HelperPool {
 public:
  ~HelperPool() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : th_) t.join();
  }

  void run(int threads, long long tasks, const std::function<void(long long)>& fn) {
    if (tasks <= 0) return;
    const long long helpers = std::min<long long>(std::max(threads, 1) - 1, tasks - 1);
    if (helpers <= 0 || in_worker_) {
      // On this thread alone: a task that throws ends the job here.
      for (long long t = 0; t < tasks; ++t) fn(t);
      return;
    }
    std::lock_guard<std::mutex> job(job_mu_);
    std::unique_lock<std::mutex> lk(mu_);
    while (static_cast<long long>(th_.size()) < helpers) {
      const int id = static_cast<int>(th_.size());
      try {
        th_.emplace_back([this, id] { worker(id); });
      } catch (const std::exception&) {
        break;  // fewer helpers than asked for: those there share the work
      }
    }
    const uint64_t gen = ++gen_;
    fn_ = &fn;
    tasks_ = tasks;
    done_count_.store(0);
    error_ = nullptr;
    error_task_ = tasks;
    want_ = static_cast<int>(std::min<long long>(helpers, static_cast<long long>(th_.size())));
    claim_.store(gen << 32);
    lk.unlock();
    cv_.notify_all();
    // A job started from one of this job's tasks on the calling thread runs
    // there too, as on a helper.
    in_worker_ = true;
    drain(gen, &fn, tasks);
    in_worker_ = false;
    // Only the tasks are waited for: a helper that wakes late finds
    // nothing left to claim for this job and sleeps again.
    lk.lock();
    done_.wait(lk, [&] { return done_count_.load() == tasks; });
    const std::exception_ptr error = std::move(error_);
    error_ = nullptr;
    lk.unlock();
    if (error) std::rethrow_exception(error);
  }

 private:
  // Runs tasks of job `gen` until none is left to claim.  Never throws.
  void drain(uint64_t gen, const std::function<void(long long)>* fn, long long tasks) {
    for (;;) {
      uint64_t v = claim_.load();
      long long t = 0;
      for (;;) {
        if ((v >> 32) != gen) return;
        t = static_cast<long long>(v & 0xffffffffu);
        if (t >= tasks) return;
        if (claim_.compare_exchange_weak(v, v + 1)) break;
      }
      long long finished = 1;
      try {
        (*fn)(t);
      } catch (...) {
        finished += fail(gen, t, tasks);
      }
      if (done_count_.fetch_add(finished) + finished == tasks) {
        std::lock_guard<std::mutex> lk(mu_);
        done_.notify_all();
      }
    }
  }

  // Called from the handler of task t's exception: keeps the exception
  // for the caller and claims every task of the job not yet claimed, so
  // that none of them starts.  Returns how many it took away.
  long long fail(uint64_t gen, long long t, long long tasks) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (t < error_task_) {
        error_task_ = t;
        error_ = std::current_exception();
      }
    }
    uint64_t v = claim_.load();
    for (;;) {
      if ((v >> 32) != gen) return 0;
      const long long next = static_cast<long long>(v & 0xffffffffu);
      if (next >= tasks) return 0;
      if (claim_.compare_exchange_weak(v, (gen << 32) | static_cast<uint64_t>(tasks))) return tasks - next;
    }
  }

  void worker(int id) {
    in_worker_ = true;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return stop_ || (gen_ != seen && id < want_); });
      if (stop_) return;
      seen = gen_;
      // The function is only called for a task claimed in this job, while
      // its caller waits for it.
      const std::function<void(long long)>* fn = fn_;
      const long long tasks = tasks_;
      lk.unlock();
      drain(seen, fn, tasks);
      lk.lock();
    }
  }

  std::mutex job_mu_, mu_;
  std::condition_variable cv_, done_;
  std::vector<std::thread> th_;
  const std::function<void(long long)>* fn_ = nullptr;
  long long tasks_ = 0;
  std::atomic<uint64_t> claim_{0};
  std::atomic<long long> done_count_{0};
  // The exception of the job's lowest-numbered task that threw, and that
  // task (tasks_ when none has).
  std::exception_ptr error_;
  long long error_task_ = 0;
  int want_ = 0;
  uint64_t gen_ = 0;
  bool stop_ = false;
  static thread_local bool in_worker_;
};

thread_local bool HelperPool::in_worker_ = false;

}  // namespace

void run_on_pool(int threads, long long tasks, const std::function<void(long long)>& body) {
  static HelperPool pool;
  pool.run(threads, tasks, body);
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
