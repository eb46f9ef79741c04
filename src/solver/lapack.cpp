// Loading the BLAS library at run time, with its thread pool held to one
// thread while it starts (see lapack.h for why).
#include "solver/lapack.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "common/runend.h"
#include "common/threads.h"

namespace kov {

namespace {

// The variable OpenBLAS sizes its pool from when it is loaded; it takes
// precedence over GOTO_NUM_THREADS and OMP_NUM_THREADS.
constexpr char kPoolVariable[] = "OPENBLAS_NUM_THREADS";

template <class F>
bool look_up(void* lib, const char* symbol, F& f, BlasRoutines& r, const char* name) {
  dlerror();
  void* p = dlsym(lib, symbol);
  if (p == nullptr) {
    r.error = std::string("the BLAS library ") + name + " has no routine " + symbol;
    return false;
  }
  f = reinterpret_cast<F>(p);
  return true;
}

}  // namespace

BlasRoutines open_blas(const char* name) {
  BlasRoutines r;
  // The user's thread budget, read while the environment is still the
  // user's own.
  thread_budget();
  std::optional<std::string> saved;
  if (const char* v = std::getenv(kPoolVariable)) saved = v;
  // Should setenv fail (no memory), the pool starts as the environment
  // says: slower stages before the factorisation, the same results.
  const bool held = setenv(kPoolVariable, "1", 1) == 0;
  void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  const char* why = lib == nullptr ? dlerror() : nullptr;
  if (held) {
    if (saved)
      setenv(kPoolVariable, saved->c_str(), 1);
    else
      unsetenv(kPoolVariable);
  }
  if (lib == nullptr) {
    r.error = std::string("cannot load the BLAS library ") + name + " (" +
              (why != nullptr ? why : "no reason given") + ")";
    return r;
  }
  if (look_up(lib, "zgetrf_", r.zgetrf, r, name) && look_up(lib, "zgetrs_", r.zgetrs, r, name) &&
      look_up(lib, "openblas_set_num_threads", r.set_num_threads, r, name) &&
      look_up(lib, "openblas_get_num_threads", r.get_num_threads, r, name))
    return r;
  // A library without every routine is never used; it stays loaded, as
  // its own threads may be running.
  r.zgetrf = nullptr;
  r.zgetrs = nullptr;
  r.set_num_threads = nullptr;
  r.get_num_threads = nullptr;
  return r;
}

namespace {

std::once_flag g_blas_once;
BlasRoutines g_blas;

const BlasRoutines& blas() {
  std::call_once(g_blas_once, [] { g_blas = open_blas(kBlasLibrary); });
  return g_blas;
}

// The library is missing and no caller said so in its listing.
const BlasRoutines& usable() {
  const BlasRoutines& b = blas();
  if (!b.error.empty()) end_run(1, b.error, false);
  return b;
}

}  // namespace

const std::string& load_blas() { return blas().error; }

void zgetrf(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv,
            int* info) {
  usable().zgetrf(m, n, a, lda, ipiv, info);
}

void zgetrs(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a,
            const int* lda, const int* ipiv, std::complex<double>* b, const int* ldb, int* info) {
  usable().zgetrs(trans, n, nrhs, a, lda, ipiv, b, ldb, info, 1);
}

void set_blas_threads(int n) { usable().set_num_threads(n); }

int blas_threads() { return usable().get_num_threads(); }

}  // namespace kov
