// In-memory factorisation and solution through LAPACK, and the solution of
// the primary system in any storage case: natural order to cell order, to
// symmetry modes, one solve per mode, and back.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "common/runend.h"
#include "common/threads.h"
#include "solver/lapack.h"
#include "solver/solver.h"

namespace kov {

namespace {

// A failed LAPACK call is reported on the console, which then waits for
// the user to acknowledge it before the run ends.  The listing ends with
// what went wrong, so that a run read later from its listing alone does
// not seem to stop without a reason.
[[noreturn]] void lapack_failure(RunContext& ctx, const char* text, const char* routine, int info) {
  if (info > 0) {
    ctx.lst.layout(R"~(/," ERROR - THE MATRIX IS SINGULAR AT UNKNOWN",I7,": ",A," FOUND A ZERO PIVOT")~",
                   {info, routine});
    ctx.lst.layout(
        R"~(" THE STRUCTURE IS ONE THE KERNELS CANNOT SOLVE, SUCH AS A WIRE OF ZERO RADIUS OR A FREQUENCY OUT OF RANGE")~");
  } else {
    ctx.lst.layout(R"~(/," ERROR - ARGUMENT",I3," HANDED TO ",A," IS ILLEGAL")~", {-info, routine});
  }
  ctx.lst.flush();
  ctx.con.free({text, info});
  ctx.con.flush();
  std::string line;
  std::getline(std::cin, line);
  end_run(1);
}

constexpr int kSymDim = 16;

// The BLAS library's thread count for its next calls, changed only when it
// differs (raising it starts threads).
void use_blas_threads(int n) {
  if (blas_threads() != n) set_blas_threads(n);
}

// A library that could not be loaded is told in the listing too, and ends
// the run.  Only a run without main gets here (the tests): the program
// itself stops at its start.
void need_blas(RunContext& ctx) {
  const std::string& why = load_blas();
  if (why.empty()) return;
  ctx.lst.layout(R"~(/," ERROR - THE LAPACK ROUTINES CANNOT BE USED: ",A)~", {why});
  ctx.lst.flush();
  end_run(1, why);
}

// Natural order (all segments, then all patch pairs) to cell order (each
// cell's segments followed by its patch pairs), and back.
void to_cell_order(Span<cplx> x, Span<cplx> w, int32_t cells, int32_t csc, int32_t cpc, int32_t segs) {
  const int32_t neq = cells * (csc + 2 * cpc);
  for (int32_t i = 1; i <= neq; ++i) w(i) = x(i);
  long long pos = 0;
  for (int32_t c = 1; c <= cells; ++c) {
    for (int32_t s = 1; s <= csc; ++s) x(++pos) = w(static_cast<long long>(c - 1) * csc + s);
    for (int32_t p = 1; p <= 2 * cpc; ++p)
      x(++pos) = w(segs + static_cast<long long>(c - 1) * 2 * cpc + p);
  }
}

void to_natural_order(Span<cplx> x, Span<cplx> w, int32_t cells, int32_t csc, int32_t cpc,
                      int32_t segs) {
  const int32_t neq = cells * (csc + 2 * cpc);
  for (int32_t i = 1; i <= neq; ++i) w(i) = x(i);
  long long pos = 0;
  for (int32_t c = 1; c <= cells; ++c) {
    for (int32_t s = 1; s <= csc; ++s) x(static_cast<long long>(c - 1) * csc + s) = w(++pos);
    for (int32_t p = 1; p <= 2 * cpc; ++p)
      x(segs + static_cast<long long>(c - 1) * 2 * cpc + p) = w(++pos);
  }
}

}  // namespace

// The INFO values of an illegal argument are found here, before the call:
// not every library reports them through INFO (OpenBLAS prints its message
// and leaves INFO as it was), and a failed call must never pass as a
// success.
void factr(RunContext& ctx, int32_t n, cplx* A, int32_t* ipiv, int32_t lda) {
  int info = 0;
  if (n < 0)
    info = -1;  // M (= N)
  else if (lda < std::max(1, n))
    info = -4;
  if (info == 0 && n > 0) {
    need_blas(ctx);
    use_blas_threads(factor_threads(n));
    zgetrf(&n, &n, A, &lda, ipiv, &info);
  }
  if (info != 0) lapack_failure(ctx, "INFO 'GETRF' = ", "ZGETRF", info);
}

void solve(RunContext& ctx, int32_t n, cplx* A, int32_t* ipiv, cplx* b, int32_t lda) {
  int info = 0;
  const int nrhs = 1;
  if (n < 0)
    info = -2;
  else if (lda < std::max(1, n))
    info = -5;
  if (info == 0 && n > 0) {
    need_blas(ctx);
    use_blas_threads(solve_threads(n));
    zgetrs("T", &n, &nrhs, A, &lda, ipiv, b, &n, &info);
  }
  if (info != 0) lapack_failure(ctx, "INFO 'GETRS' = ", "ZGETRS", info);
}

void solves(RunContext& ctx, Span<cplx> A, Span<int32_t> ipiv, Span<cplx> B, int32_t neq,
            int32_t nrhs, int32_t cell_segs, int32_t segs, int32_t cell_patches, int32_t patches,
            int ffwd, int frev) {
  const int32_t cn = cell_segs + 2 * cell_patches;
  if (cn <= 0 || neq <= 0 || nrhs <= 0) return;
  const int32_t cells = neq / cn;
  const int32_t sc = ctx.plan.store_case;
  const int32_t ld = sc > 3 ? cn : neq;
  Span<cplx> w = span(ctx.mat.cwork);
  const bool reorder = segs != 0 && patches != 0;
  auto factor = [&](int m, int l) { return ctx.mat.sym_factor(m + (l - 1) * kSymDim); };

  if (cells > 1) {
    const double inv = 1.0 / cells;
    for (int32_t t = 1; t <= nrhs; ++t) {
      Span<cplx> x = B.from(static_cast<long long>(t - 1) * neq + 1);
      if (reorder) to_cell_order(x, w, cells, cell_segs, cell_patches, segs);
      for (int32_t k = 1; k <= cn; ++k) {
        for (int32_t l = 1; l <= cells; ++l) w(l) = x(k + static_cast<long long>(l - 1) * cn);
        cplx s = w(1);
        for (int32_t l = 2; l <= cells; ++l) s += w(l);
        x(k) = s * inv;
        for (int32_t m = 2; m <= cells; ++m) {
          cplx s2 = w(1);
          for (int32_t l = 2; l <= cells; ++l) s2 += std::conj(factor(m, l)) * w(l);
          x(k + static_cast<long long>(m - 1) * cn) = s2 * inv;
        }
      }
    }
  }

  if (sc > 2) {
    scratch_unit(ctx, ffwd).rewind();
    scratch_unit(ctx, frev).rewind();
  }

  for (int32_t g = 1; g <= cells; ++g) {
    const long long o = static_cast<long long>(g - 1) * cn + 1;
    if (sc == 3 || sc == 5) {
      lu_file_solve(ctx, A, cn, ipiv.from(o), B.from(o), neq, nrhs, ffwd, frev);
      continue;
    }
    cplx* fac = nullptr;
    if (sc == 4) {
      // One record per mode: its factored cn x cn array.
      const int64_t vals = static_cast<int64_t>(cn) * cn;
      blck_read(ctx, A, ffwd, 1, 2 * vals, 1, -1);
      fac = A.ptr(1);
    } else {
      (void)A(o + cn - 1 + static_cast<long long>(cn - 1) * neq);  // the mode's block lies in A
      fac = A.ptr(o);
    }
    for (int32_t t = 1; t <= nrhs; ++t) {
      Span<cplx> x = B.from(static_cast<long long>(t - 1) * neq + o);
      (void)x(cn);  // the mode's values lie inside B
      solve(ctx, cn, fac, ipiv.ptr(o), x.ptr(1), ld);
    }
  }

  if (cells > 1) {
    for (int32_t t = 1; t <= nrhs; ++t) {
      Span<cplx> x = B.from(static_cast<long long>(t - 1) * neq + 1);
      for (int32_t k = 1; k <= cn; ++k) {
        for (int32_t l = 1; l <= cells; ++l) w(l) = x(k + static_cast<long long>(l - 1) * cn);
        cplx s = w(1);
        for (int32_t l = 2; l <= cells; ++l) s += w(l);
        x(k) = s;
        for (int32_t m = 2; m <= cells; ++m) {
          cplx s2 = w(1);
          for (int32_t l = 2; l <= cells; ++l) s2 += factor(m, l) * w(l);
          x(k + static_cast<long long>(m - 1) * cn) = s2;
        }
      }
      if (reorder) to_natural_order(x, w, cells, cell_segs, cell_patches, segs);
    }
  }
}

}  // namespace kov
