// Solution of a system whose LU factors stand on scratch files as column
// blocks of the stored (transposed) array S, with P S = L U: the forward
// pass solves U^T v = b reading the blocks in order, the backward pass
// L^T y = v reading them in reverse order from the second file, and the
// permutation gives x = P^T y.  The right-hand sides of one block are
// shared out among threads, each solved whole by one of them.
#include "common/threads.h"
#include "solver/dense.h"
#include "solver/solver.h"

namespace kov {

void lu_file_solve(RunContext& ctx, Span<cplx> buf, int32_t n, Span<int32_t> piv, Span<cplx> B,
                   int32_t ldb, int32_t nrhs, int ffwd, int frev) {
  const StoragePlan& pl = ctx.plan;
  const int32_t c = pl.cell_blk_cols, nb = pl.cell_blk_count;
  const int64_t h2 = 2 * static_cast<int64_t>(c) * n;
  auto S = [&](long long i, long long l) -> cplx& { return buf(i + (l - 1) * n); };
  if (n <= 0 || nrhs <= 0) return;
  const int th = thread_budget();

  for (int32_t ib = 1; ib <= nb; ++ib) {
    blck_read(ctx, buf, ffwd, 1, h2, 1, 121);
    const int32_t cols = ib < nb ? c : pl.cell_blk_last_cols;
    const double work = static_cast<double>(nrhs) * cols * ((ib - 1) * static_cast<double>(c) + cols);
    dense::for_each_task(th, nrhs, work, [&](long task) {
      const int32_t t = static_cast<int32_t>(task) + 1;
      Span<cplx> x = B.from(static_cast<long long>(t - 1) * ldb + 1);
      for (int32_t l = 1; l <= cols; ++l) {
        const int32_t g = (ib - 1) * c + l;
        cplx sum(0.0, 0.0);
        for (int32_t w = 1; w <= g - 1; ++w) sum += S(w, l) * x(w);
        x(g) = (x(g) - sum) / S(g, l);
      }
    });
  }

  for (int32_t rb = 1; rb <= nb; ++rb) {
    blck_read(ctx, buf, frev, 1, h2, 1, 122);
    const int32_t ib = nb - rb + 1;
    const int32_t cols = rb == 1 ? pl.cell_blk_last_cols : c;
    const double work = static_cast<double>(nrhs) * cols * (n - (ib - 1) * static_cast<double>(c));
    dense::for_each_task(th, nrhs, work, [&](long task) {
      const int32_t t = static_cast<int32_t>(task) + 1;
      Span<cplx> x = B.from(static_cast<long long>(t - 1) * ldb + 1);
      for (int32_t l = cols; l >= 1; --l) {
        const int32_t g = (ib - 1) * c + l;
        cplx sum(0.0, 0.0);
        for (int32_t w = g + 1; w <= n; ++w) sum += S(w, l) * x(w);
        x(g) -= sum;
      }
    });
  }

  Span<cplx> w = span(ctx.mat.cwork);
  for (int32_t t = 1; t <= nrhs; ++t) {
    Span<cplx> x = B.from(static_cast<long long>(t - 1) * ldb + 1);
    for (int32_t k = 1; k <= n; ++k) w(k) = x(k);
    for (int32_t k = 1; k <= n; ++k) x(piv(k)) = w(k);
  }
}

}  // namespace kov
