// The two LAPACK routines the solver calls (ZGETRF and ZGETRS) and the
// thread controls of the BLAS library beneath them, OpenBLAS, which the
// program loads itself at run time instead of linking it.
//
// OpenBLAS starts its thread pool as it is loaded: a thread per core, or as
// many as OPENBLAS_NUM_THREADS says, each spinning a while for work.  Linked
// at build time it is loaded before main, and those threads spin through
// the program's first stages (and, with many runs started side by side,
// against each other).  Loaded here with OPENBLAS_NUM_THREADS at 1 for the
// load alone, the pool starts with no thread besides the caller's; each
// factorisation then sizes it from the program's thread budget
// (factor_threads, solve_threads), which holds the user's own variables:
// the budget is read before the load, and the environment is put back
// exactly as it was as soon as the library is in.
//
// The routines take their Fortran arguments (32-bit integers, by
// reference, 1-based pivots); ZGETRS's trailing length is the hidden length
// of its character argument that Fortran-compiled libraries expect.
#pragma once

#include <complex>
#include <cstddef>
#include <string>

namespace kov {

// The name the library is loaded by: Debian's libopenblas0 package.
inline constexpr char kBlasLibrary[] = "libopenblas.so.0";

// The library's entry points, or why it cannot be used (error not empty).
struct BlasRoutines {
  void (*zgetrf)(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv,
                 int* info) = nullptr;
  void (*zgetrs)(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a,
                 const int* lda, const int* ipiv, std::complex<double>* b, const int* ldb,
                 int* info, std::size_t trans_len) = nullptr;
  void (*set_num_threads)(int num_threads) = nullptr;
  int (*get_num_threads)() = nullptr;
  std::string error;
};

// Loads the library named `name` with its pool held to one thread, as
// described above, and looks up the four entry points.  The environment
// is the same afterwards, whatever the outcome.  The program loads its
// library once, through load_blas; this is the loading itself, for any
// name.
BlasRoutines open_blas(const char* name);

// Loads kBlasLibrary the first time it is called (from main, before any
// thread exists; the routines below call it too, for the tests and
// benchmarks that use them without main).  "" when the library is loaded
// with every entry point, else a sentence telling why it is not.
const std::string& load_blas();

// The routines of the library loaded by load_blas.  When it could not be
// loaded, they end the run with the reason for the error stream (RunEnd,
// status 1); a caller with a listing checks load_blas first to say it
// there too.
void zgetrf(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv,
            int* info);
void zgetrs(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a,
            const int* lda, const int* ipiv, std::complex<double>* b, const int* ldb, int* info);
// How many threads the library's next calls may use (raising it starts
// threads), and how many that is now.
void set_blas_threads(int n);
int blas_threads();

}  // namespace kov
