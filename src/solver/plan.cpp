// The storage plan of the primary matrix: whole in core_matrix, or in
// column blocks on scratch files, and the factor matrix that turns the rows
// of the first symmetric cell into symmetry modes.
#include <algorithm>
#include <cmath>

#include "common/runend.h"
#include "common/constants.h"
#include "solver/solver.h"

namespace kov {

namespace {

constexpr int kSymDim = 16;  // sym_factor is kSymDim x kSymDim

cplx& sf(RunContext& ctx, int i, int j) { return ctx.mat.sym_factor(i + (j - 1) * kSymDim); }

[[noreturn]] void storage_error(RunContext& ctx, int32_t nrow, int32_t ncol) {
  ctx.lst.layout("' ERROR - INSUFFICIENT STORAGE FOR MATRIX',2I5", {nrow, ncol});
  end_run(1);
}

[[noreturn]] void symmetry_error(RunContext& ctx, int32_t nrow, int32_t ncol) {
  ctx.lst.layout("' SYMMETRY ERROR - NROW,NCOL=',2I5", {nrow, ncol});
  end_run(1);
}

// A file record frames its byte count in a signed 32-bit word; a plan whose
// records would not fit is refused before the fill starts.
void check_record(RunContext& ctx, int64_t values) {
  const int64_t bytes = values * 16;
  if (bytes > kMaxRecordBytes) {
    ctx.lst.layout("' ERROR - MATRIX BLOCK OF',I12,' BYTES IS TOO LARGE FOR ONE FILE RECORD'",
                   {static_cast<long long>(bytes)});
    end_run(1);
  }
}

void file_storage_line(RunContext& ctx) {
  const StoragePlan& pl = ctx.plan;
  ctx.lst.layout(
      "/,/,' MATRIX FILE STORAGE -  NO. BLOCKS=',I5,' COLUMNS PER BLOCK=',I5,"
      "' COLUMNS IN LAST BLOCK=',I5",
      {pl.blk_count, pl.blk_cols, pl.blk_last_cols});
}

void symmetry_factors(RunContext& ctx, int32_t nrow, int32_t ncol, int32_t sym) {
  if (nrow <= 0 || ncol % nrow != 0) symmetry_error(ctx, nrow, ncol);
  const int32_t cells = ncol / nrow;
  if (cells > kSymDim) {
    ctx.lst.layout("' SYMMETRY ERROR - NUMBER OF SYMMETRIC CELLS',I5,' EXCEEDS',I3", {cells, kSymDim});
    end_run(1);
  }
  if (sym < 1) {
    // Rotation about z: the discrete Fourier factors of the cells.  Row 1
    // and column 1 are never read (the first cell and mode take factor 1).
    const double step = kTwoPi11 / cells;
    for (int i = 2; i <= cells; ++i)
      for (int j = i; j <= cells; ++j) {
        const double th = step * (i - 1) * (j - 1);
        sf(ctx, i, j) = cplx(std::cos(th), std::sin(th));
        sf(ctx, j, i) = sf(ctx, i, j);
      }
    return;
  }
  // Reflection in 1, 2 or 3 planes: the Hadamard matrix of order cells,
  // doubled as [[S, S], [S, -S]] once per plane.
  if (cells != 2 && cells != 4 && cells != 8) symmetry_error(ctx, nrow, ncol);
  sf(ctx, 1, 1) = cplx(1.0, 0.0);
  for (int e = 1; e < cells; e *= 2)
    for (int k = 1; k <= e; ++k)
      for (int j = 1; j <= e; ++j) {
        sf(ctx, j, k + e) = sf(ctx, j, k);
        sf(ctx, j + e, k) = sf(ctx, j, k);
        sf(ctx, j + e, k + e) = -sf(ctx, j, k);
      }
}

}  // namespace

void fblock(RunContext& ctx, int32_t nrow, int32_t ncol, int64_t core, int64_t reserve,
            int32_t sym) {
  StoragePlan& pl = ctx.plan;
  const int64_t nr = nrow, nc = ncol;
  const int64_t avail = core - reserve;  // the words the primary matrix may keep

  if (nr * nc <= avail) {
    pl.blk_count = 1;
    pl.blk_cols = pl.blk_last_cols = nrow;
    pl.IMAT = nr * nc;
    if (nrow == ncol) {
      pl.store_case = 1;
      return;
    }
    pl.store_case = 2;
    symmetry_factors(ctx, nrow, ncol, sym);
    return;
  }

  if (nrow == ncol) {
    // One cell on file: two column blocks must fit in core at once.
    pl.store_case = 3;
    const int64_t per = std::min(core / (2 * nc), avail / nc);
    if (per < 1) storage_error(ctx, nrow, ncol);
    pl.blk_cols = pl.cell_blk_cols = static_cast<int32_t>(per);
    pl.blk_count = pl.cell_blk_count = static_cast<int32_t>((nr - 1) / per + 1);
    pl.blk_last_cols = pl.cell_blk_last_cols = static_cast<int32_t>((nr - 1) % per + 1);
    pl.IMAT = nc * per;
    file_storage_line(ctx);
    check_record(ctx, nc * per);
    return;
  }

  // Symmetric cells on file.  The fill blocks may use the whole core.
  int64_t per = core / nc;
  if (per < 1) storage_error(ctx, nrow, ncol);
  per = std::min(per, nr);
  pl.blk_cols = static_cast<int32_t>(per);
  pl.blk_count = static_cast<int32_t>((nr - 1) / per + 1);
  pl.blk_last_cols = static_cast<int32_t>((nr - 1) % per + 1);
  file_storage_line(ctx);
  check_record(ctx, nc * per);
  if (avail >= nr * nr) {
    pl.store_case = 4;
    pl.cell_blk_count = 1;
    pl.cell_blk_cols = pl.cell_blk_last_cols = nrow;
    pl.IMAT = nr * nr;
    ctx.lst.layout("' SUBMATRICIES FIT IN CORE'");
    check_record(ctx, nr * nr);
  } else {
    pl.store_case = 5;
    const int64_t cp = std::min(core / (2 * nr), avail / nr);
    if (cp < 1) storage_error(ctx, nrow, ncol);
    pl.cell_blk_cols = static_cast<int32_t>(cp);
    pl.cell_blk_count = static_cast<int32_t>((nr - 1) / cp + 1);
    pl.cell_blk_last_cols = static_cast<int32_t>((nr - 1) % cp + 1);
    ctx.lst.layout(
        "' SUBMATRIX PARTITIONING -  NO. BLOCKS=',I5,' COLUMNS PER BLOCK=',I5,"
        "' COLUMNS IN LAST BLOCK=',I5",
        {pl.cell_blk_count, pl.cell_blk_cols, pl.cell_blk_last_cols});
    pl.IMAT = cp * nr;
    check_record(ctx, cp * nr);
  }
  symmetry_factors(ctx, nrow, ncol, sym);
}


void fbngf(RunContext& ctx, int32_t neq, int32_t neq2, int64_t iresrv, int64_t& b_off,
           int64_t& c_off, int64_t& d_off, int64_t& w_off) {
  StoragePlan& pl = ctx.plan;
  const int64_t n = neq, n2 = neq2;
  const int64_t all = n2 * n2 + 2 * n * n2;
  const int64_t free = iresrv - pl.IMAT;
  int64_t rc;
  if (n2 == 0 || all <= free || (pl.store_case >= 3 && all <= iresrv && free >= n * n2)) {
    // Every section in memory: after the primary matrix (case 1), or from
    // the start while the primary factors stand on file (case 2).
    pl.ICASX = n2 == 0 || all <= free ? 1 : 2;
    b_off = pl.ICASX == 1 ? pl.IMAT + 1 : 1;
    pl.ngf_blk_count = 1;
    pl.ngf_blk_rc = pl.ngf_blk_last_rc = neq2;
    pl.brow_blk_count = 1;
    pl.brow_blk_rows = pl.brow_blk_last_rows = neq;
    rc = n2;
  } else {
    // Blocks on file.  The work area after the primary matrix holds one
    // column block of B while the old factors solve it.
    const int64_t avail = pl.store_case < 3 ? free : iresrv;
    pl.ICASX = avail < n2 * n2 ? 4 : 3;
    rc = std::min(avail / (n2 + 2 * n), avail / (2 * n2));
    if (pl.store_case >= 3) rc = std::min(rc, n > 0 ? free / n : rc);
    const int64_t rows = rc < 1 ? 0 : std::min((avail - n * rc) / n2, n);
    if (rc < 1 || rows < 1) {
      ctx.lst.layout(
          "' ERROR - INSUFFICIENT STORAGE FOR INTERACTION MATRICIES','  IRESRV,IMAT,NEQ,NEQ2 =',4I5",
          {static_cast<long long>(iresrv), static_cast<long long>(pl.IMAT), neq, neq2});
      end_run(1);
    }
    pl.ngf_blk_rc = static_cast<int32_t>(rc);
    pl.ngf_blk_count = static_cast<int32_t>((n2 - 1) / rc + 1);
    pl.ngf_blk_last_rc = static_cast<int32_t>((n2 - 1) % rc + 1);
    pl.brow_blk_rows = static_cast<int32_t>(rows);
    pl.brow_blk_count = static_cast<int32_t>((n - 1) / rows + 1);
    pl.brow_blk_last_rows = static_cast<int32_t>((n - 1) % rows + 1);
    b_off = pl.store_case < 3 ? pl.IMAT + 1 : 1;
  }
  c_off = b_off + n * rc;
  d_off = b_off + 2 * n * rc;
  w_off = pl.IMAT + 1;

  ctx.lst.layout("/,/,' N.G.F. - NUMBER OF NEW UNKNOWNS IS',I4", {neq2});
  if (pl.ICASX == 1) return;
  ctx.lst.layout("' FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX =',I2", {pl.ICASX});
  ctx.lst.layout(
      "' B FILLED BY ROWS -',15X,'NO. BLOCKS =',I3,3X,'ROWS PER BLOCK =',I3,3X,"
      "'ROWS IN LAST BLOCK =',I3",
      {pl.brow_blk_count, pl.brow_blk_rows, pl.brow_blk_last_rows});
  ctx.lst.layout(
      "' B BY COLUMNS, C AND D BY ROWS -',2X,'NO. BLOCKS =',I3,4X,'R/C PER BLOCK =',I3,4X,"
      "'R/C IN LAST BLOCK =',I3",
      {pl.ngf_blk_count, pl.ngf_blk_rc, pl.ngf_blk_last_rc});
  // The largest records the sections put on file must fit a record count.
  check_record(ctx, static_cast<int64_t>(pl.brow_blk_rows) * n2);
  check_record(ctx, std::max(n, n2) * rc);
  if (pl.ICASX != 4) check_record(ctx, n2 * n2);
}

}  // namespace kov
