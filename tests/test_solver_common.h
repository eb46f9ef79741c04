// Helpers of the solver tests: matrices with a known structure, and the block records the fill leaves on file 11.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/runend.h"
#include "solver/solver.h"
#include "test_capture.h"

namespace kov::soltest {

// A dense complex matrix, column-major, element (i, j) from 1.
struct Dense {
  int n = 0, m = 0;
  std::vector<cplx> a;
  Dense(int rows, int cols) : n(rows), m(cols), a(static_cast<size_t>(rows) * cols) {}
  cplx& operator()(int i, int j) { return a[static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * n]; }
  cplx operator()(int i, int j) const {
    return a[static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * n];
  }
};

// A random n x n matrix with a dominant diagonal (well conditioned, but
// with enough off-diagonal weight that pivoting matters).
inline Dense random_matrix(int n, unsigned seed, double diag = 2.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense z(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) z(i, j) = cplx(u(gen), u(gen));
  for (int i = 1; i <= n; ++i) z(i, i) += cplx(diag * std::sqrt(static_cast<double>(n)), 0.5);
  return z;
}

inline std::vector<cplx> random_vector(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<cplx> v(static_cast<size_t>(n));
  for (auto& x : v) x = cplx(u(gen), u(gen));
  return v;
}

// Backward error of a solution: |Z x - b| / (|Z| |x|), Frobenius and
// Euclidean norms.  Near the rounding unit for a sound solve, of order one
// for a wrong one.
inline double residual(const Dense& z, const std::vector<cplx>& x, const std::vector<cplx>& b) {
  double num = 0, zn = 0, xn = 0;
  for (int i = 1; i <= z.n; ++i) {
    cplx s = 0;
    for (int j = 1; j <= z.m; ++j) {
      s += z(i, j) * x[static_cast<size_t>(j - 1)];
      zn += std::norm(z(i, j));
    }
    num += std::norm(s - b[static_cast<size_t>(i - 1)]);
  }
  for (const cplx& v : x) xn += std::norm(v);
  return std::sqrt(num / (zn * xn));
}

inline double rel_diff(const std::vector<cplx>& a, const std::vector<cplx>& b) {
  double num = 0, den = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    num += std::norm(a[i] - b[i]);
    den += std::norm(b[i]);
  }
  return std::sqrt(num / den);
}

// Puts the filled array T (neq rows, cell_neq columns, the transposed
// rows of the first cell as the fill leaves them) where the plan wants
// it: in core_matrix, or as full-length column blocks on file 11.
inline void store_filled(RunContext& ctx, const Dense& T) {
  const StoragePlan& pl = ctx.plan;
  Arr<cplx>& core = ctx.mat.core_matrix;
  if (pl.store_case <= 2) {
    for (int j = 1; j <= T.m; ++j)
      for (int i = 1; i <= T.n; ++i) core(i + static_cast<long long>(j - 1) * T.n) = T(i, j);
    return;
  }
  scratch_unit(ctx, 11).rewind();
  for (int b = 1; b <= pl.blk_count; ++b) {
    const int cols = b < pl.blk_count ? pl.blk_cols : pl.blk_last_cols;
    for (int k = 1; k <= cols; ++k)
      for (int i = 1; i <= T.n; ++i)
        core(i + static_cast<long long>(k - 1) * T.n) = T(i, (b - 1) * pl.blk_cols + k);
    blckot(ctx, span(core), 11, 1, 2LL * T.n * pl.blk_cols, 1, 31);
  }
}

// Solves B (neq x nrhs, natural order) with the factored matrix of ctx.
inline void solve_all(RunContext& ctx, std::vector<cplx>& B, int neq, int nrhs) {
  const GeometryTable& g = ctx.geo;
  solves(ctx, span(ctx.mat.core_matrix), span(ctx.mat.pivots), Span<cplx>{B.data(), static_cast<long long>(B.size())},
         neq, nrhs, g.cell_seg_count, g.seg_count, g.cell_patch_count, g.patch_count, 13, 14);
}

}  // namespace kov::soltest
