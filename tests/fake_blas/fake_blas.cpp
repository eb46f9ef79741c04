// A stand-in for the BLAS library, for the tests of its loading: it does no
// arithmetic, it only remembers what OPENBLAS_NUM_THREADS said while it was
// being loaded (the moment the real library sizes its thread pool).  Built
// whole, and without ZGETRS (FAKE_BLAS_PARTIAL) as a library that lacks a
// routine.
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

char g_pool_at_load[64] = "(not set)";

__attribute__((constructor)) void remember_pool_variable() {
  if (const char* v = std::getenv("OPENBLAS_NUM_THREADS")) {
    std::strncpy(g_pool_at_load, v, sizeof g_pool_at_load - 1);
    g_pool_at_load[sizeof g_pool_at_load - 1] = '\0';
  }
}

int g_threads = 1;

}  // namespace

extern "C" {

const char* fake_blas_pool_at_load() { return g_pool_at_load; }

void zgetrf_(const int*, const int*, std::complex<double>*, const int*, int*, int* info) { *info = 0; }

#ifndef FAKE_BLAS_PARTIAL
void zgetrs_(const char*, const int*, const int*, const std::complex<double>*, const int*, const int*,
             std::complex<double>*, const int*, int* info, std::size_t) {
  *info = 0;
}
#endif

void openblas_set_num_threads(int n) { g_threads = n; }
int openblas_get_num_threads() { return g_threads; }
}
