// The augmented system of a structure built on an N.G.F. file, solved
// through the Schur complement of its new part: X = A^-1 B with the old
// factors, D' = E - Z A^-1 B (stored transposed like D) factored once per
// fill, and for each right-hand side one solve with A, one with D' and two
// matrix-vector products.  Keeping X spares the second solve with A.
#include <initializer_list>

#include "solver/ngf.h"
#include "solver/solver.h"

namespace kov {

namespace {

// Columns (or rows) in block b of the N.G.F. column blocks.
int32_t ngf_cols(const StoragePlan& pl, int32_t b) {
  return b < pl.ngf_blk_count ? pl.ngf_blk_rc : pl.ngf_blk_last_rc;
}

// The storage plan's block words standing for those of one symmetric cell
// while the out-of-core routines work on D' (one cell of order NEQ2).
struct CellWords {
  int32_t store_case, count, cols, last;
};

CellWords switch_to_d(StoragePlan& pl) {
  const CellWords kept{pl.store_case, pl.cell_blk_count, pl.cell_blk_cols, pl.cell_blk_last_cols};
  pl.cell_blk_count = pl.ngf_blk_count;
  pl.cell_blk_cols = pl.ngf_blk_rc;
  pl.cell_blk_last_cols = pl.ngf_blk_last_rc;
  pl.store_case = 3;
  return kept;
}

void restore(StoragePlan& pl, const CellWords& w) {
  pl.store_case = w.store_case;
  pl.cell_blk_count = w.count;
  pl.cell_blk_cols = w.cols;
  pl.cell_blk_last_cols = w.last;
}

// Restores the block words however the call in between ends.
struct SwitchedWords {
  StoragePlan& pl;
  CellWords kept;
  explicit SwitchedWords(StoragePlan& p) : pl(p), kept(switch_to_d(p)) {}
  ~SwitchedWords() { restore(pl, kept); }
  SwitchedWords(const SwitchedWords&) = delete;
  SwitchedWords& operator=(const SwitchedWords&) = delete;
};

void rewind(RunContext& ctx, std::initializer_list<int> units) {
  for (int u : units) scratch_unit(ctx, u).rewind();
}

int64_t h2(int64_t values) { return 2 * values; }

}  // namespace

void reblk(RunContext& ctx, Span<cplx> B, Span<cplx> work, int32_t neq, int32_t brow, int32_t neq2) {
  const StoragePlan& pl = ctx.plan;
  scratch_unit(ctx, 16).rewind();
  for (int32_t cb = 1; cb <= pl.ngf_blk_count; ++cb) {
    const int32_t c = ngf_cols(pl, cb);
    const long long o = static_cast<long long>(cb - 1) * pl.ngf_blk_rc;
    scratch_unit(ctx, 14).rewind();
    for (int32_t rb = 1; rb <= pl.brow_blk_count; ++rb) {
      const int32_t rows = rb < pl.brow_blk_count ? brow : pl.brow_blk_last_rows;
      const long long e = static_cast<long long>(rb - 1) * brow;
      // The record holds its rows column after column.
      blck_read(ctx, work, 14, 1, h2(static_cast<int64_t>(rows) * neq2), 1, -1);
      for (int32_t l = 1; l <= c; ++l)
        for (int32_t k = 1; k <= rows; ++k)
          B(e + k + static_cast<long long>(l - 1) * neq) = work(k + (o + l - 1) * rows);
    }
    blckot(ctx, B, 16, 1, h2(static_cast<int64_t>(neq) * c), 1, 0);
  }
  rewind(ctx, {14, 16});
}

void facgf(RunContext& ctx, Span<cplx> A, Span<cplx> B, Span<cplx> C, Span<cplx> D, Span<cplx> W,
           Span<int32_t> piv, Span<int32_t> elim, int32_t csc, int32_t n1, int32_t cpc, int32_t m1,
           int32_t neq, int32_t neq2) {
  if (neq2 == 0) return;
  StoragePlan& pl = ctx.plan;
  const int32_t icasx = pl.ICASX;
  const int32_t rc = pl.ngf_blk_rc;
  const long long n = neq, n2 = neq2;

  // X = A^-1 B, one column block at a time; in memory W is B itself.
  int bfile = 14;
  if (icasx >= 3) {
    reblk(ctx, B, C, neq, pl.brow_blk_rows, neq2);
    bfile = 16;
  }
  if (icasx == 2) scratch_unit(ctx, 14).rewind();
  for (int32_t cb = 1; cb <= pl.ngf_blk_count; ++cb) {
    const int32_t c = ngf_cols(pl, cb);
    if (icasx > 1) blck_read(ctx, W, bfile, 1, h2(n * c), 1, -1);
    solves(ctx, A, piv, W, neq, c, csc, n1, cpc, m1, 13, 13);
    if (icasx == 2) scratch_unit(ctx, 14).rewind();
    if (icasx > 1) blckot(ctx, W, 14, 1, h2(n * c), 1, 0);
  }
  if (icasx != 1) rewind(ctx, {11, 12, 15, bfile});

  // D' = D - C^T X, by row blocks of the new equations.
  for (int32_t rb = 1; rb <= pl.ngf_blk_count; ++rb) {
    const int32_t r = ngf_cols(pl, rb);
    if (icasx != 1) {
      blck_read(ctx, C, 15, 1, h2(n * r), 1, -1);
      blck_read(ctx, D, 12, 1, h2(n2 * r), 1, -1);
      scratch_unit(ctx, 14).rewind();
    }
    for (int32_t cb = 1; cb <= pl.ngf_blk_count; ++cb) {
      const int32_t c = ngf_cols(pl, cb);
      const long long o = static_cast<long long>(cb - 1) * rc;
      if (icasx > 1) blck_read(ctx, B, 14, 1, h2(n * c), 1, -1);
      for (int32_t j = 1; j <= c; ++j)
        for (int32_t k = 1; k <= r; ++k) {
          const cplx* cl = C.ptr(1 + (k - 1) * n);
          const cplx* xl = B.ptr(1 + (j - 1) * n);
          (void)C(k * n);
          (void)B(j * n);
          cplx s(0.0, 0.0);
          for (long long l = 0; l < n; ++l) s += cl[l] * xl[l];
          D(o + j + (k - 1) * n2) -= s;
        }
    }
    if (icasx > 1) blckot(ctx, D, 11, 1, h2(n2 * rc), 1, 0);
  }
  if (icasx != 1) rewind(ctx, {11, 12, 14, 15});

  Span<int32_t> dpiv = piv.from(n + 1);
  (void)dpiv(n2);
  if (icasx == 1) {
    (void)D(n2 * n2);
    factr(ctx, neq2, D.ptr(1), dpiv.ptr(1), neq2);
  } else if (icasx <= 3) {
    // The row blocks of D' make one array of order NEQ2 (the first r
    // columns of each record).
    for (int32_t rb = 1; rb <= pl.ngf_blk_count; ++rb) {
      const int32_t r = ngf_cols(pl, rb);
      blck_read(ctx, B.from(static_cast<long long>(rb - 1) * rc * n2 + 1), 11, 1, h2(n2 * r), 1, -1);
    }
    scratch_unit(ctx, 11).rewind();
    (void)B(n2 * n2);
    factr(ctx, neq2, B.ptr(1), dpiv.ptr(1), neq2);
    blckot(ctx, B, 11, 1, h2(n2 * n2), 1, 0);
    scratch_unit(ctx, 11).rewind();
  } else {
    // D' is a primary matrix of one cell as far as the blocked
    // elimination is concerned.
    SwitchedWords words(pl);
    Span<int32_t> delim = elim.from(n + 1);
    facio(ctx, B, neq2, 1, delim, 11, 12, 16, 11);
    lunscr(ctx, B, neq2, 1, dpiv, delim, 12, 11, 16);
  }
}

void solgf_augmented(RunContext& ctx, Span<cplx> x) {
  StoragePlan& pl = ctx.plan;
  const GeometryTable& g = ctx.geo;
  MatrixStore& ms = ctx.mat;
  const int32_t icasx = pl.ICASX;
  const long long n = pl.NEQ, n2 = pl.NEQ2;
  const int32_t n1 = g.ngf_seg_count, m1 = g.ngf_patch_count;
  const int32_t nall = g.seg_count;
  const int32_t f = g.ngf_seglist_count + 2 * g.ngf_patlist_count;
  Span<cplx> core = span(ms.core_matrix);
  Span<cplx> B = core.from(pl.ngf_b_off), C = core.from(pl.ngf_c_off), D = core.from(pl.ngf_d_off);
  Span<int32_t> piv = span(ms.pivots);
  Span<cplx> w = span(ms.cwork);
  (void)x(n + n2);

  // Natural order (old segments, new segments, old patches, new patches)
  // to [old part; new part].
  const bool reorder = n1 != nall && m1 != 0;
  const int32_t news = nall - n1;
  if (reorder) {
    for (int32_t i = 1; i <= news; ++i) w(i) = x(n1 + i);
    for (int32_t i = 1; i <= 2 * m1; ++i) x(n1 + i) = x(nall + i);
    for (int32_t i = 1; i <= news; ++i) x(n1 + 2 * m1 + i) = w(i);
  }
  for (long long i = n + n2 - f + 1; i <= n + n2; ++i) x(i) = cplx(0.0, 0.0);

  // y1 = A^-1 x_old.
  solves(ctx, core, piv, x, pl.NEQ, 1, g.cell_seg_count, n1, g.cell_patch_count, m1, 13, 13);

  // x_new -= Z y1.
  if (icasx > 1) scratch_unit(ctx, 15).rewind();
  for (int32_t rb = 1; rb <= pl.ngf_blk_count; ++rb) {
    const int32_t r = ngf_cols(pl, rb);
    const long long e = static_cast<long long>(rb - 1) * pl.ngf_blk_rc;
    if (icasx > 1) blck_read(ctx, C, 15, 1, h2(n * r), 1, -1);
    for (int32_t k = 1; k <= r; ++k) {
      const cplx* cl = C.ptr(1 + (k - 1) * n);
      (void)C(k * n);
      cplx s(0.0, 0.0);
      for (long long l = 0; l < n; ++l) s += cl[l] * x(l + 1);
      x(n + e + k) -= s;
    }
  }
  if (icasx > 1) scratch_unit(ctx, 15).rewind();

  // y2 = D'^-1 x_new.
  Span<cplx> xn = x.from(n + 1);
  Span<int32_t> dpiv = piv.from(n + 1);
  (void)dpiv(n2);
  if (icasx == 1) {
    (void)D(n2 * n2);
    solve(ctx, pl.NEQ2, D.ptr(1), dpiv.ptr(1), xn.ptr(1), pl.NEQ2);
  } else if (icasx <= 3) {
    scratch_unit(ctx, 11).rewind();
    blck_read(ctx, B, 11, 1, h2(n2 * n2), 1, -1);
    scratch_unit(ctx, 11).rewind();
    solve(ctx, pl.NEQ2, B.ptr(1), dpiv.ptr(1), xn.ptr(1), pl.NEQ2);
  } else {
    SwitchedWords words(pl);
    rewind(ctx, {11, 16});
    lu_file_solve(ctx, B, pl.NEQ2, dpiv, xn, pl.NEQ2, 1, 11, 16);
    rewind(ctx, {11, 16});
  }

  // x_old = y1 - X y2.
  if (icasx > 1) scratch_unit(ctx, 14).rewind();
  for (int32_t cb = 1; cb <= pl.ngf_blk_count; ++cb) {
    const int32_t c = ngf_cols(pl, cb);
    const long long o = static_cast<long long>(cb - 1) * pl.ngf_blk_rc;
    if (icasx > 1) blck_read(ctx, B, 14, 1, h2(n * c), 1, -1);
    (void)B(n * c);
    for (int32_t l = 1; l <= c; ++l) {
      const cplx y = x(n + o + l);
      const cplx* bl = B.ptr(1 + (l - 1) * n);
      for (long long j = 1; j <= n; ++j) x(j) -= bl[j - 1] * y;
    }
  }
  if (icasx > 1) scratch_unit(ctx, 14).rewind();

  if (reorder) {
    for (int32_t i = 1; i <= news; ++i) w(i) = x(n1 + 2 * m1 + i);
    for (int32_t i = 2 * m1; i >= 1; --i) x(nall + i) = x(n1 + i);
    for (int32_t i = 1; i <= news; ++i) x(n1 + i) = w(i);
  }
  // A touched old segment's current is the amplitude of its new basis
  // function, the extra unknown; the old one is held at zero.
  for (int32_t I = 1; I <= g.ngf_seglist_count; ++I)
    x(g.ngf_seglist(I)) = x(n + n2 - f + I);
}

}  // namespace kov
