// How many threads the program uses, in one place.
//
// Every stage that shares its work out among threads (the matrix fill, the
// pattern and near-field loops) and the BLAS inside the factorisation draw
// on one budget: the number of cores this process may use.  That is the
// count of CPUs in its affinity mask, or the number the user gives in
// OPENBLAS_NUM_THREADS or, failing that, OMP_NUM_THREADS.  Work too small
// to gain from threads runs on the calling thread alone: the thresholds
// below were measured on the program's own kernels, and they keep many
// small runs started side by side (a parameter study) from fighting over
// the cores.
//
// Whatever the thread count, every result is the same to the last bit:
// the work is cut into fixed chunks, each output is written by the one
// thread that owns its chunk, and sums across chunks are formed afterwards
// in the serial order.
//
// The budget is process-wide state (the affinity mask and the BLAS thread
// pool are the process's own); set_thread_budget is the one way to change
// it, for the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace kov {

// The cores this process may use (at least 1): budget_from_environment()
// as read at the first call, unless set_thread_budget says otherwise.  The
// BLAS library's loader calls it before it changes the environment for the
// load, so that the budget is always the user's.
int thread_budget();

// OPENBLAS_NUM_THREADS when the user gave it a positive number, else
// OMP_NUM_THREADS when it does, else the CPUs of the affinity mask (else
// the hardware's count).  Read afresh at each call.
int budget_from_environment();

// Sets the budget to n threads and lets every stage use all of them on
// any work it can cut into that many chunks, however small (so that the
// tests can compare one thread with many on small structures).  n < 1
// returns to the budget of the environment and the affinity mask, with
// the thresholds for small work.
void set_thread_budget(int n);

// Threads for `work` units where one thread pays for itself from
// `per_thread` units on: work / per_thread, between 1 and the budget, and
// never more than `chunks`.
int threads_for(double work, double per_thread, long long chunks);

// Threads for the LU factorisation of an n x n complex matrix in BLAS:
// one below kFactorThreadsFrom, then one per kFactorOrderPerThread
// unknowns up to the budget, less one core when the budget is the
// affinity mask's rather than the user's (as read with the budget).
int factor_threads(int64_t n);

// Threads for one solution with those factors: two triangular sweeps bound
// by memory, which a second thread speeds up and more do not; the same
// two whatever the budget, since the library's sums follow its thread
// count.
int solve_threads(int64_t n);

// Work units per thread: a thread is started only for at least about half
// a millisecond to a millisecond of work (starting one costs some 50 to
// 100 microseconds on a busy machine).  Measured on one thread: a unit of
// the fill (one source segment against one equation) 0.18 microseconds,
// and the fill of 60 segments runs best on one thread, of 90 on two, of
// 180 on four; a unit of the far-field and ground-wave loops (one segment
// in one direction or at one point) about 80 nanoseconds;
// a unit of the near fields (one segment's field at one point) about 0.13
// microseconds away from the wires and several times that near them; a
// row of a table about 14 microseconds to format.
constexpr double kFillPairsPerThread = 4000.0;
constexpr double kFarTermsPerThread = 12000.0;
constexpr double kNearTermsPerThread = 4000.0;
constexpr double kRowsPerThread = 100.0;
// Below this order ZGETRF runs on one thread.  Alone on the machine,
// threads start to pay from about 300 unknowns, but they save only a few
// milliseconds there, while the BLAS threads of several runs started side
// by side spin waiting for each other: eight runs of 600 unknowns took
// 4.6 times one run with threads from 400 unknowns on, and 2 times with
// threads from 1000 on.  A single thread also makes the factors the same
// whatever the budget (the library's sums follow its thread count).
constexpr int64_t kFactorThreadsFrom = 1000;
// Order per BLAS thread above that: a thread for each this many
// unknowns, so that a middling matrix does not wake a thread per core.
constexpr int64_t kFactorOrderPerThread = 150;

// The outcome of run_chunks: the first chunk that threw (or the chunk
// count when none did) and its exception.
struct ChunkRun {
  long long failed = 0;
  std::exception_ptr error;
};

// Runs body(c) for the chunks c = 0 .. chunks - 1 on `threads` threads
// (the calling thread among them).  Chunks are taken in increasing order,
// so when chunk c throws, every chunk before it has run whole; chunks
// after the first one that threw may or may not have run.  The exception
// is not rethrown: it comes back in the ChunkRun, after every chunk that
// started has finished, for the caller to write the chunks before it and
// then rethrow.  The body must write only what belongs to its chunk.
ChunkRun run_chunks(int threads, long long chunks, const std::function<void(long long)>& body);

// Runs body(t) once for every task t = 0 .. tasks - 1 on up to `threads`
// threads (the calling thread among them), on helper threads kept for the
// run: starting a dozen threads costs a millisecond or more on a busy
// machine, as much as a tenth of a matrix fill.  Any task may run on any
// thread.  One job runs at a time; a call from within a task runs its
// tasks on the calling thread.
//
// body may throw (std::bad_alloc from a work array, RunEnd, anything):
// the exception of the lowest-numbered task that threw is rethrown here,
// on the calling thread, once every task that had started has finished,
// so that no helper still uses the caller's data when it arrives; tasks
// not yet started when one throws are skipped.  The run then ends as it
// would on the main thread.  The helpers stay ready for the next job.
void run_on_pool(int threads, long long tasks, const std::function<void(long long)>& body);

// The text of a table, formatted on threads: item(k, chunk) appends the
// listing text and the plot-file text of item k (k = 0 .. count - 1) to
// its chunk; the chunks come back in order, to be written one after the
// other.  item must only read shared data; an exception it throws is
// rethrown on the calling thread once no chunk runs any more.
struct TextChunk {
  std::string lst, plot;
};
std::vector<TextChunk> format_in_chunks(long long count,
                                        const std::function<void(long long, TextChunk&)>& item);

}  // namespace kov
