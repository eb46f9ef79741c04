// The blocked kernels of the out-of-core factorisation against the plain
// loops they replace, on small odd shapes that cross every blocking edge:
// the product, the triangular solve and the LU factorisation must give the
// same bits, for one thread and for several.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "solver/dense.h"

namespace {

using kov::dense::cplx;

std::vector<cplx> random_array(long n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<cplx> v(static_cast<size_t>(n));
  for (auto& x : v) x = cplx(u(gen), u(gen));
  return v;
}

// Bit-for-bit equality of two arrays (NaNs included).
bool same_bits(const std::vector<cplx>& a, const std::vector<cplx>& b) {
  if (a.size() != b.size()) return false;
  return std::memcmp(a.data(), b.data(), a.size() * sizeof(cplx)) == 0;
}

TEST(SolverDense, ProductSubtractsLikeThePlainLoop) {
  struct Shape {
    long m, n, k;
  } shapes[] = {{1, 1, 1}, {3, 5, 7}, {17, 3, 2}, {5, 1, 300}, {33, 65, 257}, {130, 261, 9}, {150, 40, 70}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.m << " x " << s.n << " x " << s.k);
    // Leading dimensions larger than the rows, as for a block inside a buffer.
    const long lda = s.m + 3, ldb = s.k + 1, ldc = s.m + 2;
    const std::vector<cplx> A = random_array(lda * s.k, 1), B = random_array(ldb * s.n, 2);
    const std::vector<cplx> C0 = random_array(ldc * s.n, 3);
    std::vector<cplx> ref = C0;
    for (long j = 0; j < s.n; ++j)
      for (long p = 0; p < s.k; ++p)
        for (long i = 0; i < s.m; ++i) ref[i + j * ldc] -= A[i + p * lda] * B[p + j * ldb];
    for (int threads : {1, 4}) {
      std::vector<cplx> C = C0;
      kov::dense::gemm_sub(s.m, s.n, s.k, A.data(), lda, B.data(), ldb, C.data(), ldc, threads);
      EXPECT_TRUE(same_bits(C, ref)) << threads << " threads";
    }
  }
}

TEST(SolverDense, TriangularSolveLikeForwardSubstitution) {
  struct Shape {
    long m, n;
  } shapes[] = {{1, 3}, {2, 1}, {17, 5}, {40, 33}, {100, 7}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.m << " x " << s.n);
    const long ldl = s.m + 1, ldb = s.m + 2;
    const std::vector<cplx> L = random_array(ldl * s.m, 4);
    const std::vector<cplx> B0 = random_array(ldb * s.n, 5);
    std::vector<cplx> ref = B0;
    for (long j = 0; j < s.n; ++j)
      for (long i = 0; i < s.m; ++i)
        for (long k = 0; k < i; ++k) ref[i + j * ldb] -= L[i + k * ldl] * ref[k + j * ldb];
    for (int threads : {1, 3}) {
      std::vector<cplx> B = B0;
      kov::dense::trsm_lower_unit(s.m, s.n, L.data(), ldl, B.data(), ldb, threads);
      EXPECT_TRUE(same_bits(B, ref)) << threads << " threads";
    }
  }
}

// The column-by-column elimination with interchanges applied lazily: each
// column gets the interchanges and eliminations of the earlier steps, in
// order, then picks its own pivot.
void plain_lazy_lu(long m, long w, std::vector<cplx>& A, long lda, std::vector<int32_t>& piv,
                   std::vector<kov::dense::SmallPivot>& small) {
  std::vector<cplx> x(static_cast<size_t>(m));
  for (long J = 0; J < w; ++J) {
    for (long i = 0; i < m; ++i) x[i] = A[i + J * lda];
    for (long i = 0; i < J; ++i) {
      const long p = piv[i];
      const cplx T = x[p];
      x[p] = x[i];
      A[i + J * lda] = T;
      for (long k = i + 1; k < m; ++k) x[k] -= A[k + i * lda] * T;
    }
    long p = J;
    double best = x[J].real() * x[J].real() + x[J].imag() * x[J].imag();
    for (long k = J + 1; k < m; ++k) {
      const double v = x[k].real() * x[k].real() + x[k].imag() * x[k].imag();
      if (v >= best) {
        best = v;
        p = k;
      }
    }
    piv[J] = static_cast<int32_t>(p);
    A[J + J * lda] = x[p];
    x[p] = x[J];
    if (J < m - 1) {
      const cplx v = cplx(1.0, 0.0) / A[J + J * lda];
      for (long k = J + 1; k < m; ++k) A[k + J * lda] = x[k] * v;
    }
    if (best < kov::dense::kSmallPivot) small.push_back({J, best});
  }
}

TEST(SolverDense, FactorsAsTheColumnByColumnElimination) {
  struct Case {
    const char* what;
    long m, w;
    int kind;  // 0 random, 1 with ties and a small pivot, 2 a zero first column
  } cases[] = {
      {"one element", 1, 1, 0},       {"order 5", 5, 5, 0},          {"order 9", 9, 9, 0},
      {"past one panel", 70, 70, 0},  {"tall", 131, 67, 0},          {"three panels", 150, 150, 0},
      {"ties and a small pivot", 40, 40, 1}, {"zero first column", 20, 20, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long lda = c.m + 1;
    std::vector<cplx> A0 = random_array(lda * c.w, 7);
    if (c.kind == 1) {
      // Column 0: equal magnitudes in rows 2 and 30 (the later must win);
      // column 3 nearly a combination of the others below its pivot.
      for (long i = 0; i < c.m; ++i) A0[i] *= 0.1;
      A0[2] = cplx(3, 0);
      A0[30] = cplx(0, -3);
      for (long i = 0; i < c.m; ++i) A0[i + 3 * lda] = A0[i + 0 * lda] * 2.0 + cplx(1e-7, 0) * (i == 5 ? 1.0 : 0.0);
    }
    if (c.kind == 2)
      for (long i = 0; i < c.m; ++i) A0[i] = 0.0;
    std::vector<cplx> ref = A0;
    std::vector<int32_t> rpiv(static_cast<size_t>(c.w));
    std::vector<kov::dense::SmallPivot> rsmall;
    plain_lazy_lu(c.m, c.w, ref, lda, rpiv, rsmall);
    if (c.kind == 1) {
      EXPECT_EQ(rpiv[0], 30);
      EXPECT_FALSE(rsmall.empty());
    }
    if (c.kind == 2) {
      ASSERT_FALSE(rsmall.empty());
      EXPECT_EQ(rsmall[0].step, 0);
      EXPECT_FALSE(std::isfinite(ref[1 + lda].real()));
    }
    for (int threads : {1, 3}) {
      SCOPED_TRACE(threads);
      std::vector<cplx> A = A0;
      std::vector<int32_t> piv(static_cast<size_t>(c.w), -1);
      std::vector<kov::dense::SmallPivot> small;
      kov::dense::lu_lazy(c.m, c.w, A.data(), lda, piv.data(), small, threads);
      EXPECT_EQ(piv, rpiv);
      EXPECT_TRUE(same_bits(A, ref));
      ASSERT_EQ(small.size(), rsmall.size());
      for (size_t i = 0; i < small.size(); ++i) {
        EXPECT_EQ(small[i].step, rsmall[i].step);
        EXPECT_EQ(small[i].mag2, rsmall[i].mag2);
      }
    }
  }
}

}  // namespace
