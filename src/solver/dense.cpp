// Dense complex kernels of the out-of-core factorisation.  The matrix
// product packs its operands into panels with the real and imaginary parts
// apart and runs a register-blocked inner kernel chosen once for the
// machine (SSE2, AVX2 or AVX-512 vectors; the same operations on each, so
// the same bits).  Work is shared out by output tile, every tile computed
// whole by one thread, on the program's pool of threads kept for the run.
#include "solver/dense.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "common/threads.h"

namespace kov::dense {

namespace {

// Work (in complex multiply-adds) below which waking the pool costs more
// than it saves.
constexpr double kParallelWork = 2.0e5;

// Runs fn(t) for t = 0 .. tasks - 1, on the pool when the work pays for it.
void parallel(int threads, long tasks, double work, const std::function<void(long)>& fn) {
  if (threads <= 1 || tasks <= 1 || work < kParallelWork) {
    for (long t = 0; t < tasks; ++t) fn(t);
    return;
  }
  run_on_pool(threads, tasks, [&fn](long long t) { fn(static_cast<long>(t)); });
}

// ---------------------------------------------------------------------------
// Inner kernel: an MR x NR tile of C (held in ct as, per column, MR real
// parts then MR imaginary parts) minus kc products of a packed A panel
// (per step MR real then MR imaginary parts) and a packed B panel (per
// step NR real then NR imaginary parts).

typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

template <class VD, int V, int R, int NR>
[[gnu::always_inline]] inline void micro_body(long kc, const double* __restrict a,
                                              const double* __restrict b, double* __restrict ct) {
  constexpr int MR = V * R;
  VD cr[NR][R], ci[NR][R];
  for (int j = 0; j < NR; ++j)
    for (int r = 0; r < R; ++r) {
      std::memcpy(&cr[j][r], ct + j * 2 * MR + r * V, sizeof(VD));
      std::memcpy(&ci[j][r], ct + j * 2 * MR + MR + r * V, sizeof(VD));
    }
  for (long p = 0; p < kc; ++p) {
    VD ar[R], ai[R];
    for (int r = 0; r < R; ++r) {
      std::memcpy(&ar[r], a + r * V, sizeof(VD));
      std::memcpy(&ai[r], a + MR + r * V, sizeof(VD));
    }
    for (int j = 0; j < NR; ++j) {
      const double br = b[j], bi = b[NR + j];
      for (int r = 0; r < R; ++r) {
        const VD tr = ar[r] * br - ai[r] * bi;
        const VD ti = ar[r] * bi + ai[r] * br;
        cr[j][r] -= tr;
        ci[j][r] -= ti;
      }
    }
    a += 2 * MR;
    b += 2 * NR;
  }
  for (int j = 0; j < NR; ++j)
    for (int r = 0; r < R; ++r) {
      std::memcpy(ct + j * 2 * MR + r * V, &cr[j][r], sizeof(VD));
      std::memcpy(ct + j * 2 * MR + MR + r * V, &ci[j][r], sizeof(VD));
    }
}

// The same on a full tile standing in C itself (column j at C + j ldc),
// split into real and imaginary parts on loading and joined on storing.
template <class VD, class VI, int V, int R, int NR>
[[gnu::always_inline]] inline void micro_direct_body(long kc, const double* __restrict a,
                                                     const double* __restrict b, cplx* C, long ldc,
                                                     const VI& even, const VI& odd, const VI& lo,
                                                     const VI& hi) {
  constexpr int MR = V * R;
  alignas(64) double ct[2 * MR * NR];
  for (int j = 0; j < NR; ++j) {
    const double* col = reinterpret_cast<const double*>(C + j * ldc);
    for (int r = 0; r < R; ++r) {
      VD x, y;
      std::memcpy(&x, col + 2 * r * V, sizeof(VD));
      std::memcpy(&y, col + 2 * r * V + V, sizeof(VD));
      const VD re = __builtin_shuffle(x, y, even), im = __builtin_shuffle(x, y, odd);
      std::memcpy(ct + j * 2 * MR + r * V, &re, sizeof(VD));
      std::memcpy(ct + j * 2 * MR + MR + r * V, &im, sizeof(VD));
    }
  }
  micro_body<VD, V, R, NR>(kc, a, b, ct);
  for (int j = 0; j < NR; ++j) {
    double* col = reinterpret_cast<double*>(C + j * ldc);
    for (int r = 0; r < R; ++r) {
      VD re, im;
      std::memcpy(&re, ct + j * 2 * MR + r * V, sizeof(VD));
      std::memcpy(&im, ct + j * 2 * MR + MR + r * V, sizeof(VD));
      const VD x = __builtin_shuffle(re, im, lo), y = __builtin_shuffle(re, im, hi);
      std::memcpy(col + 2 * r * V, &x, sizeof(VD));
      std::memcpy(col + 2 * r * V + V, &y, sizeof(VD));
    }
  }
}

typedef long long v2i __attribute__((vector_size(16)));
typedef long long v4i __attribute__((vector_size(32)));
typedef long long v8i __attribute__((vector_size(64)));

void micro_sse2(long kc, const double* a, const double* b, double* ct) {
  micro_body<v2d, 2, 1, 4>(kc, a, b, ct);
}
void direct_sse2(long kc, const double* a, const double* b, cplx* C, long ldc) {
  micro_direct_body<v2d, v2i, 2, 1, 4>(kc, a, b, C, ldc, v2i{0, 2}, v2i{1, 3}, v2i{0, 2}, v2i{1, 3});
}
__attribute__((target("avx2"))) void micro_avx2(long kc, const double* a, const double* b,
                                                double* ct) {
  micro_body<v4d, 4, 1, 4>(kc, a, b, ct);
}
__attribute__((target("avx2"))) void direct_avx2(long kc, const double* a, const double* b, cplx* C,
                                                 long ldc) {
  micro_direct_body<v4d, v4i, 4, 1, 4>(kc, a, b, C, ldc, v4i{0, 2, 4, 6}, v4i{1, 3, 5, 7},
                                       v4i{0, 4, 1, 5}, v4i{2, 6, 3, 7});
}
__attribute__((target("avx512f"))) void micro_avx512(long kc, const double* a, const double* b,
                                                     double* ct) {
  micro_body<v8d, 8, 2, 4>(kc, a, b, ct);
}
__attribute__((target("avx512f"))) void direct_avx512(long kc, const double* a, const double* b,
                                                      cplx* C, long ldc) {
  micro_direct_body<v8d, v8i, 8, 2, 4>(kc, a, b, C, ldc, v8i{0, 2, 4, 6, 8, 10, 12, 14},
                                       v8i{1, 3, 5, 7, 9, 11, 13, 15}, v8i{0, 8, 1, 9, 2, 10, 3, 11},
                                       v8i{4, 12, 5, 13, 6, 14, 7, 15});
}

struct Micro {
  void (*fn)(long, const double*, const double*, double*);
  void (*direct)(long, const double*, const double*, cplx*, long);
  int mr, nr;
};

Micro pick_micro() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return {micro_avx512, direct_avx512, 16, 4};
  if (__builtin_cpu_supports("avx2")) return {micro_avx2, direct_avx2, 4, 4};
  return {micro_sse2, direct_sse2, 2, 4};
}

const Micro& micro() {
  static const Micro m = pick_micro();
  return m;
}

constexpr long kKc = 256;  // inner dimension of one packed pair of panels
constexpr long kMb = 128;  // rows of an output tile
constexpr long kNb = 256;  // columns of an output tile

// Rows i0 .. i0 + mb - 1 of columns p0 .. p0 + kc - 1 of A into MR-row panels.
void pack_a(long mb, long kc, const cplx* A, long lda, int mr, double* dst) {
  for (long i0 = 0; i0 < mb; i0 += mr) {
    const long rows = std::min<long>(mr, mb - i0);
    for (long p = 0; p < kc; ++p) {
      const cplx* col = A + i0 + p * lda;
      double* re = dst;
      double* im = dst + mr;
      long r = 0;
      for (; r < rows; ++r) {
        re[r] = col[r].real();
        im[r] = col[r].imag();
      }
      for (; r < mr; ++r) re[r] = im[r] = 0.0;
      dst += 2 * mr;
    }
  }
}

// Rows p0 .. p0 + kc - 1 of columns j0 .. j0 + nb - 1 of B into NR-column panels.
void pack_b(long kc, long nb, const cplx* B, long ldb, int nr, double* dst) {
  for (long j0 = 0; j0 < nb; j0 += nr) {
    const long cols = std::min<long>(nr, nb - j0);
    for (long p = 0; p < kc; ++p) {
      double* re = dst;
      double* im = dst + nr;
      long j = 0;
      for (; j < cols; ++j) {
        const cplx v = B[p + (j0 + j) * ldb];
        re[j] = v.real();
        im[j] = v.imag();
      }
      for (; j < nr; ++j) re[j] = im[j] = 0.0;
      dst += 2 * nr;
    }
  }
}

// One output tile, all of its inner dimension.
void gemm_tile(long mb, long nb, long k, const cplx* A, long lda, const cplx* B, long ldb, cplx* C,
               long ldc) {
  const Micro& mk = micro();
  const int mr = mk.mr, nr = mk.nr;
  const long mpan = (mb + mr - 1) / mr, npan = (nb + nr - 1) / nr;
  thread_local std::vector<double> abuf, bbuf;
  const size_t asz = static_cast<size_t>(mpan * mr * kKc * 2), bsz = static_cast<size_t>(npan * nr * kKc * 2);
  if (abuf.size() < asz) abuf.resize(asz);
  if (bbuf.size() < bsz) bbuf.resize(bsz);
  alignas(64) double ct[2 * 16 * 4];
  for (long p0 = 0; p0 < k; p0 += kKc) {
    const long kc = std::min(kKc, k - p0);
    pack_b(kc, nb, B + p0, ldb, nr, bbuf.data());
    pack_a(mb, kc, A + p0 * lda, lda, mr, abuf.data());
    for (long jp = 0; jp < npan; ++jp) {
      const long j0 = jp * nr, cols = std::min<long>(nr, nb - j0);
      const double* bp = bbuf.data() + jp * nr * kc * 2;
      for (long ip = 0; ip < mpan; ++ip) {
        const long i0 = ip * mr, rows = std::min<long>(mr, mb - i0);
        const double* ap = abuf.data() + ip * mr * kc * 2;
        if (rows == mr && cols == nr) {
          mk.direct(kc, ap, bp, C + i0 + j0 * ldc, ldc);
          continue;
        }
        for (long j = 0; j < nr; ++j) {
          double* re = ct + j * 2 * mr;
          double* im = re + mr;
          if (j < cols) {
            const cplx* c = C + i0 + (j0 + j) * ldc;
            long r = 0;
            for (; r < rows; ++r) {
              re[r] = c[r].real();
              im[r] = c[r].imag();
            }
            for (; r < mr; ++r) re[r] = im[r] = 0.0;
          } else {
            for (long r = 0; r < mr; ++r) re[r] = im[r] = 0.0;
          }
        }
        mk.fn(kc, ap, bp, ct);
        for (long j = 0; j < cols; ++j) {
          const double* re = ct + j * 2 * mr;
          const double* im = re + mr;
          cplx* c = C + i0 + (j0 + j) * ldc;
          for (long r = 0; r < rows; ++r) c[r] = cplx(re[r], im[r]);
        }
      }
    }
  }
}

// Unit lower triangular solve of a few rows, column by column.
void trsm_small(long m, long n, const cplx* L, long ldl, cplx* B, long ldb) {
  for (long j = 0; j < n; ++j) {
    cplx* b = B + j * ldb;
    for (long k = 0; k < m; ++k) {
      const cplx t = b[k];
      const cplx* l = L + k * ldl;
      for (long i = k + 1; i < m; ++i) b[i] -= l[i] * t;
    }
  }
}

// Columns of an n-column operation are shared out in runs of kColRun.
constexpr long kColRun = 32;

long col_tasks(long n) { return (n + kColRun - 1) / kColRun; }

inline double mag2(const cplx& v) { return v.real() * v.real() + v.imag() * v.imag(); }

// Unblocked LU of a narrow panel, right-looking; steps are numbered from step0.
void lu_unblocked(long m, long w, cplx* A, long lda, int32_t* piv, std::vector<SmallPivot>& small,
                  long step0) {
  for (long j = 0; j < w; ++j) {
    cplx* cj = A + j * lda;
    long p = j;
    double best = mag2(cj[j]);
    for (long k = j + 1; k < m; ++k) {
      const double v = mag2(cj[k]);
      if (v >= best) {  // on equal values the later row wins
        best = v;
        p = k;
      }
    }
    piv[j] = static_cast<int32_t>(p);
    if (p != j)
      for (long jj = 0; jj < w; ++jj) std::swap(A[j + jj * lda], A[p + jj * lda]);
    if (j < m - 1) {
      const cplx v = cplx(1.0, 0.0) / cj[j];
      for (long k = j + 1; k < m; ++k) cj[k] = cj[k] * v;
    }
    if (best < kSmallPivot) small.push_back({step0 + j, best});
    for (long jj = j + 1; jj < w; ++jj) {
      cplx* c = A + jj * lda;
      const cplx t = c[j];
      for (long k = j + 1; k < m; ++k) c[k] -= cj[k] * t;
    }
  }
}

// Width of the panels of the lazy factorisation.
constexpr long kPanel = 64;

// Recursive LU in the standard form; steps are numbered from step0 and
// piv is local to the m rows.
void lu_rec(long m, long w, cplx* A, long lda, int32_t* piv, std::vector<SmallPivot>& small,
            int threads, long step0) {
  if (w <= 8) {
    lu_unblocked(m, w, A, lda, piv, small, step0);
    return;
  }
  const long w1 = w / 2, w2 = w - w1;
  lu_rec(m, w1, A, lda, piv, small, threads, step0);
  cplx* right = A + w1 * lda;
  swap_rows(w2, right, lda, piv, 0, w1, threads);
  trsm_lower_unit(w1, w2, A, lda, right, lda, threads);
  gemm_sub(m - w1, w2, w1, A + w1, lda, right, lda, right + w1, lda, threads);
  lu_rec(m - w1, w2, right + w1, lda, piv + w1, small, threads, step0 + w1);
  for (long j = w1; j < w; ++j) piv[j] += static_cast<int32_t>(w1);
  swap_rows(w1, A, lda, piv, w1, w, threads);
}

}  // namespace

void for_each_task(int threads, long tasks, double work, const std::function<void(long)>& fn) {
  parallel(threads, tasks, work, fn);
}

void gemm_sub(long m, long n, long k, const cplx* A, long lda, const cplx* B, long ldb, cplx* C,
              long ldc, int threads) {
  if (m <= 0 || n <= 0 || k <= 0) return;
  // Smaller tiles when there would be too few to keep every thread busy
  // (the tiling does not change any result).
  const double work = static_cast<double>(m) * n * k;
  long mb = kMb, nb = kNb;
  if (threads > 1 && work >= kParallelWork) {
    auto tiles = [&] { return ((m + mb - 1) / mb) * ((n + nb - 1) / nb); };
    while (tiles() < 3L * threads && (mb > 32 || nb > 32)) {
      if (nb > 32 && (nb >= 2 * mb || mb <= 32))
        nb /= 2;
      else
        mb /= 2;
    }
  }
  const long mt = (m + mb - 1) / mb, nt = (n + nb - 1) / nb;
  parallel(threads, mt * nt, work, [&](long t) {
    const long ti = t % mt, tj = t / mt;
    const long i0 = ti * mb, j0 = tj * nb;
    gemm_tile(std::min(mb, m - i0), std::min(nb, n - j0), k, A + i0, lda, B + j0 * ldb, ldb,
              C + i0 + j0 * ldc, ldc);
  });
}

void trsm_lower_unit(long m, long n, const cplx* L, long ldl, cplx* B, long ldb, int threads) {
  if (m <= 0 || n <= 0) return;
  if (m <= 16) {
    parallel(threads, col_tasks(n), 0.5 * static_cast<double>(m) * m * n, [&](long t) {
      const long j0 = t * kColRun;
      trsm_small(m, std::min(kColRun, n - j0), L, ldl, B + j0 * ldb, ldb);
    });
    return;
  }
  const long m1 = m / 2;
  trsm_lower_unit(m1, n, L, ldl, B, ldb, threads);
  gemm_sub(m - m1, n, m1, L + m1, ldl, B, ldb, B + m1, ldb, threads);
  trsm_lower_unit(m - m1, n, L + m1 + m1 * ldl, ldl, B + m1, ldb, threads);
}

void swap_rows(long n, cplx* A, long lda, const int32_t* piv, long q0, long q1, int threads) {
  if (n <= 0 || q1 <= q0) return;
  parallel(threads, col_tasks(n), 0.1 * static_cast<double>(n) * (q1 - q0), [&](long t) {
    const long j1 = std::min(n, (t + 1) * kColRun);
    for (long j = t * kColRun; j < j1; ++j) {
      cplx* c = A + j * lda;
      for (long q = q0; q < q1; ++q)
        if (piv[q] != q) std::swap(c[q], c[piv[q]]);
    }
  });
}

void lazy_to_standard(long w, cplx* A, long lda, const int32_t* piv, int threads) {
  parallel(threads, col_tasks(w), 0.05 * static_cast<double>(w) * w, [&](long t) {
    const long j1 = std::min(w, (t + 1) * kColRun);
    for (long j = t * kColRun; j < j1; ++j) {
      cplx* c = A + j * lda;
      for (long q = j + 1; q < w; ++q)
        if (piv[q] != q) std::swap(c[q], c[piv[q]]);
    }
  });
}

void standard_to_lazy(long w, cplx* A, long lda, const int32_t* piv, int threads) {
  parallel(threads, col_tasks(w), 0.05 * static_cast<double>(w) * w, [&](long t) {
    const long j1 = std::min(w, (t + 1) * kColRun);
    for (long j = t * kColRun; j < j1; ++j) {
      cplx* c = A + j * lda;
      for (long q = w - 1; q > j; --q)
        if (piv[q] != q) std::swap(c[q], c[piv[q]]);
    }
  });
}

void lu_lazy(long m, long w, cplx* A, long lda, int32_t* piv, std::vector<SmallPivot>& small,
             int threads) {
  if (m <= 0 || w <= 0) return;
  w = std::min(m, w);
  // Right-looking by panels of kPanel columns: each panel factored on its
  // own (in the standard form, then back to the lazy one), its steps
  // applied to the columns on its right by a triangular solve and one
  // product.  The columns on its left never see its interchanges.
  for (long j0 = 0; j0 < w; j0 += kPanel) {
    const long jb = std::min(kPanel, w - j0), rest = w - j0 - jb;
    cplx* P = A + j0 + j0 * lda;
    lu_rec(m - j0, jb, P, lda, piv + j0, small, threads, j0);
    if (rest > 0) {
      cplx* R = P + jb * lda;
      swap_rows(rest, R, lda, piv + j0, 0, jb, threads);
      trsm_lower_unit(jb, rest, P, lda, R, lda, threads);
      gemm_sub(m - j0 - jb, rest, jb, P + jb, lda, R, lda, R + jb, lda, threads);
    }
    standard_to_lazy(jb, P, lda, piv + j0, 1);
    for (long j = j0; j < j0 + jb; ++j) piv[j] += static_cast<int32_t>(j0);
  }
}

}  // namespace kov::dense
