// Dense complex kernels of the out-of-core factorisation: matrix product,
// unit lower triangular solve, row interchanges and an LU factorisation
// with partial pivoting, all on column-major arrays (element (i, j) of an
// array with leading dimension ld is p[i + j * ld], indices from 0).
//
// Every element is computed exactly as the plain column-by-column
// elimination computes it: the products of an update are subtracted one at
// a time, in increasing order of the inner index, each complex product
// rounded as (ar br - ai bi, ar bi + ai br).  The results are therefore the
// same bits whatever the blocking, the instruction set or the number of
// threads; the threads only share out whole output elements.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace kov::dense {

using cplx = std::complex<double>;

// Calls fn(t) once for each t = 0 .. tasks - 1, on up to `threads`
// threads when `work` (complex multiply-adds in all) pays for them.
void for_each_task(int threads, long tasks, double work, const std::function<void(long)>& fn);

// C (m x n) -= A (m x k) B (k x n).
void gemm_sub(long m, long n, long k, const cplx* A, long lda, const cplx* B, long ldb, cplx* C,
              long ldc, int threads);

// B (m x n) := L^-1 B with L the unit lower triangle of the m x m array at
// L (its diagonal and upper part are not read).
void trsm_lower_unit(long m, long n, const cplx* L, long ldl, cplx* B, long ldb, int threads);

// For q = q0 .. q1 - 1 in turn: exchange rows q and piv[q] in each of the
// n columns of A.
void swap_rows(long n, cplx* A, long lda, const int32_t* piv, long q0, long q1, int threads);

// The factors of w columns as the lazy elimination leaves them (column j
// has the interchanges of steps up to j only) to the standard form (every
// column has the interchanges of all w steps), and back.  piv[j] is the
// row chosen at step j, j = 0 .. w - 1 (a row from j on).
void lazy_to_standard(long w, cplx* A, long lda, const int32_t* piv, int threads);
void standard_to_lazy(long w, cplx* A, long lda, const int32_t* piv, int threads);

// A pivot whose squared magnitude fell below the warning limit: its step
// (from 0) and that squared magnitude.
struct SmallPivot {
  long step;
  double mag2;
};
constexpr double kSmallPivot = 1e-10;

// LU factorisation with partial pivoting of the m x w array A (m >= w), in
// place: step j takes as pivot the row among j .. m - 1 of column j with
// the largest squared magnitude re^2 + im^2, the later row on equal
// values; piv[j] is that row; the multipliers are the column below the
// pivot times the reciprocal of the pivot.  The factors are left in the
// lazy form, as the column-by-column elimination leaves them.  Pivots
// below kSmallPivot are appended to `small` in step order.
void lu_lazy(long m, long w, cplx* A, long lda, int32_t* piv, std::vector<SmallPivot>& small,
             int threads);

}  // namespace kov::dense
