// The storage plan of the primary matrix: whole in core_matrix, or in
// column blocks on scratch files, and the factor matrix that turns the rows
// of the first symmetric cell into symmetry modes.
#include <algorithm>
#include <cmath>

#include "common/runend.h"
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
    const double step = 6.2831853072 / cells;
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

}  // namespace kov
