// Block records of the scratch files and the factorisation of a matrix
// that does not fit in memory: the driver for every storage case, the
// blocked elimination with two column blocks in memory, and the pass that
// completes the row interchanges and writes the factors forward and in
// reverse block order for the solution.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "common/runend.h"
#include "common/threads.h"
#include "solver/dense.h"
#include "solver/solver.h"

namespace kov {

namespace {

constexpr long long kCplxBytes = static_cast<long long>(sizeof(cplx));

// Buffer element (i, j) of a slot-ordered block buffer with n rows.
inline cplx& S(Span<cplx> buf, long long n, long long i, long long j) {
  return buf(i + (j - 1) * n);
}

// A failure of a scratch file: the listing names the file and the reason,
// `told` is the error stream's line for it, and the run ends.
[[noreturn]] void scratch_failure(RunContext& ctx, const char* what, int unit, const std::string& why,
                                  const std::string& told) {
  const std::string& path = ctx.scratch_path[unit - 11];
  ctx.lst.layout("' ERROR ',A,' SCRATCH FILE OF UNIT',I3,A,A",
                 {what, unit, path.empty() ? std::string() : " (" + path + ")",
                  why.empty() ? std::string() : ": " + why});
  ctx.lst.flush();
  end_run(1, told);
}

// The error stream's line for a scratch file, named by its path.
std::string scratch_told(RunContext& ctx, int unit, bool output, const std::string& reason) {
  const std::string& path = ctx.scratch_path[unit - 11];
  return file_error(path.empty() ? "scratch file of unit " + std::to_string(unit) : path, output, reason);
}

// Runs one transfer of a scratch file; when the file fails, the listing
// gets the reason as well as the error stream.
template <class F>
void scratch_transfer(RunContext& ctx, const char* what, int unit, F&& transfer) {
  errno = 0;
  try {
    transfer();
  } catch (const RunEnd& end) {
    const int e = errno;
    scratch_failure(ctx, what, unit, e != 0 ? upper(std::strerror(e)) : std::string(), end.text);
  }
}

}  // namespace

// The scratch files are made in the temporary directory (TMPDIR, else
// /tmp) under a name of their own and unlinked at once: they vanish when
// the run ends, however it ends, and their path is known for messages.
RecordFile& scratch_unit(RunContext& ctx, int unit) {
  RecordFile& f = ctx.unit(unit);
  if (f.is_open()) return f;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  std::string path = dir + "/kov2d-unit" + std::to_string(unit) + "-XXXXXX";
  ctx.scratch_path[unit - 11].clear();
  if (!f.open_scratch(path)) {
    const int err = errno;
    scratch_failure(ctx, "MAKING", unit, "IN " + dir + ": " + upper(std::strerror(err)),
                    file_error("scratch file of unit " + std::to_string(unit) + " in " + dir, true,
                               std::strerror(err)));
  }
  ctx.scratch_path[unit - 11] = path;
  return f;
}

void blckot(RunContext& ctx, Span<cplx> buf, int unit, int64_t h1, int64_t h2, int32_t /*nblks*/,
            int32_t /*neof*/) {
  const long long first = (h1 + 1) / 2, last = (h2 + 1) / 2;
  const long long count = last - first + 1;
  if (count <= 0) return;
  const long long bytes = count * kCplxBytes;
  if (bytes > kMaxRecordBytes) {
    ctx.lst.layout("' ERROR - MATRIX BLOCK OF',I12,' BYTES IS TOO LARGE FOR ONE FILE RECORD'",
                   {bytes});
    end_run(1);
  }
  (void)buf(last);
  // The slice is the record's data as it stands in the buffer.
  const cplx* data = buf.ptr(first);
  RecordFile& f = scratch_unit(ctx, unit);
  scratch_transfer(ctx, "WRITING", unit, [&] { f.write(data, static_cast<size_t>(bytes)); });
}

void blck_read(RunContext& ctx, Span<cplx> buf, int unit, int64_t h1, int64_t h2, int32_t nblks,
               int32_t neof) {
  const long long first = (h1 + 1) / 2, last = (h2 + 1) / 2;
  const long long count = last - first + 1;
  if (count <= 0) return;
  (void)buf(last);
  const long long bytes = count * kCplxBytes;
  RecordFile& f = scratch_unit(ctx, unit);
  // Each record goes from the file straight into the slice.
  cplx* data = buf.ptr(first);
  for (int32_t r = 1; r <= nblks; ++r) {
    bool got = false;
    size_t held = 0;  // the record's own byte count
    scratch_transfer(ctx, "READING", unit,
                     [&] { got = f.read_into(data, static_cast<size_t>(bytes), held); });
    if (!got) {
      // A reader without an EOF message of its own has only the error stream.
      if (neof >= 0) ctx.lst.layout("'  EOF ON UNIT',I3,'  NBLKS= ',I3,'  NEOF= ',I5", {unit, nblks, neof});
      end_run(1, scratch_told(ctx, unit, false, "end of file"), neof >= 0);
    }
    if (static_cast<long long>(held) < bytes) {
      const std::string why = "a record of " + std::to_string(held) + " bytes where " +
                              std::to_string(bytes) + " were expected";
      scratch_failure(ctx, "READING", unit, upper(why), scratch_told(ctx, unit, false, why));
    }
  }
}

namespace {

// Slots of the elimination buffer: slot 1 holds elements 1 .. c n, slot 2
// c n + 1 .. 2 c n, in half-element indices for the record routines.
struct Slots {
  int64_t h1a, h2a, h1b, h2b;
};

Slots slots(int32_t n, int32_t c) {
  const int64_t cn2 = 2 * static_cast<int64_t>(c) * n;
  return Slots{1, cn2, cn2 + 1, 2 * cn2};
}

// The small pivots of one panel, in step order; step j of the panel is
// elimination step s + j, printed as its step count s + j - 1.
void report_small(RunContext& ctx, const std::vector<dense::SmallPivot>& small, int32_t s) {
  for (const dense::SmallPivot& sp : small)
    ctx.lst.layout("' ','PIVOT(',I3,')=',1P,E16.8",
                   {static_cast<int32_t>(s - 1 + sp.step), sp.mag2});
}

// Factors buffer columns col .. col + cols - 1 of an n-row buffer on rows
// s .. n as the pivot columns of steps s .. s + cols - 1 (rows above s are
// final).  The factors are left as the lazy elimination leaves them: a
// column does not get the interchanges of later steps.
void factor_panel(RunContext& ctx, Span<cplx> buf, int32_t n, int32_t col, int32_t cols, int32_t s,
                  Span<int32_t> piv) {
  const long m = n - s + 1;
  (void)buf(static_cast<long long>(col + cols - 1) * n);
  (void)piv(s + cols - 1);
  cplx* P = buf.ptr(s + static_cast<long long>(col - 1) * n);
  std::vector<int32_t> lp(static_cast<size_t>(cols));
  std::vector<dense::SmallPivot> small;
  const int th = thread_budget();
  dense::lu_lazy(m, cols, P, n, lp.data(), small, th);
  for (int32_t j = 0; j < cols; ++j) piv(s + j) = lp[static_cast<size_t>(j)] + s;
  report_small(ctx, small, s);
}

// Applies steps s .. s + c - 1, whose multipliers stand in slot 1 (c
// columns), to the first jcols columns of slot 2: their interchanges, the
// triangular solve for rows s .. s + c - 1 and the product update of the
// rows below.
void apply_pivot_block(Span<cplx> buf, int32_t n, int32_t c, int32_t jcols, int32_t s,
                       Span<int32_t> piv) {
  const long m = n - s + 1;
  (void)buf(static_cast<long long>(c + jcols) * n);
  (void)piv(s + c - 1);
  cplx* P = buf.ptr(s);
  cplx* J = buf.ptr(s + static_cast<long long>(c) * n);
  std::vector<int32_t> lp(static_cast<size_t>(c));
  for (int32_t j = 0; j < c; ++j) lp[static_cast<size_t>(j)] = piv(s + j) - s;
  const int th = thread_budget();
  dense::lazy_to_standard(c, P, n, lp.data(), th);
  dense::swap_rows(jcols, J, n, lp.data(), 0, c, th);
  dense::trsm_lower_unit(c, jcols, P, n, J, n, th);
  dense::gemm_sub(m - c, jcols, c, P + c, n, J, n, J + c, n, th);
  dense::standard_to_lazy(c, P, n, lp.data(), th);
}

}  // namespace

void lfactr(RunContext& ctx, Span<cplx> buf, int32_t n, int32_t ib, int32_t jb, Span<int32_t> piv) {
  const StoragePlan& pl = ctx.plan;
  const int32_t c = pl.cell_blk_cols;
  const bool first = ib == 1 && jb == 2;
  const bool next = jb == ib + 1;
  const int32_t jend = jb == pl.cell_blk_count ? c + pl.cell_blk_last_cols : 2 * c;
  if (first) {
    // Both blocks are pivot columns: steps 1 .. jend.
    if (jend >= 1) factor_panel(ctx, buf, n, 1, jend, 1, piv);
    return;
  }
  if (jend <= c) return;
  // Steps of the pivot block, then, for the block right after it, its own
  // steps on the rows below.
  const int32_t s = (ib - 1) * c + 1;
  apply_pivot_block(buf, n, c, jend - c, s, piv);
  if (next) factor_panel(ctx, buf, n, c + 1, jend - c, ib * c + 1, piv);
}

void facio(RunContext& ctx, Span<cplx> buf, int32_t n, int32_t cells, Span<int32_t> elim, int f1,
           int f2, int f3, int f4) {
  const StoragePlan& pl = ctx.plan;
  const int32_t c = pl.cell_blk_cols, nb = pl.cell_blk_count;
  const Slots sl = slots(n, c);
  double t = 0.0;
  scratch_unit(ctx, f1).rewind();
  scratch_unit(ctx, f2).rewind();
  for (int32_t k = 1; k <= cells; ++k) {
    Span<int32_t> piv = elim.from(static_cast<long long>(k - 1) * n + 1);
    if (nb == 1) {
      // A single block is eliminated in memory, so that f2 holds this
      // factorisation's block and not whatever an earlier one left there.
      blck_read(ctx, buf, f1, sl.h1a, sl.h2a, 1, 17);
      const double t0 = timer_sec();
      factor_panel(ctx, buf, n, 1, pl.cell_blk_last_cols, 1, piv);
      t += timer_sec() - t0;
      blckot(ctx, buf, f2, sl.h1a, sl.h2a, 1, 0);
      continue;
    }
    int in = f1, out = f3;
    for (int32_t ib = 1; ib <= nb - 1; ++ib) {
      scratch_unit(ctx, f3).rewind();
      scratch_unit(ctx, f4).rewind();
      blck_read(ctx, buf, in, sl.h1a, sl.h2a, 1, 17);
      for (int32_t jb = ib + 1; jb <= nb; ++jb) {
        blck_read(ctx, buf, in, sl.h1b, sl.h2b, 1, 18);
        const double t0 = timer_sec();
        lfactr(ctx, buf, n, ib, jb, piv);
        t += timer_sec() - t0;
        if (jb == ib + 1) blckot(ctx, buf, f2, sl.h1a, sl.h2a, 1, 0);
        blckot(ctx, buf, ib == nb - 1 ? f2 : out, sl.h1b, sl.h2b, 1, 0);
      }
      if (ib % 2 == 1) {
        in = f3;
        out = f4;
      } else {
        in = f4;
        out = f3;
      }
    }
  }
  for (int f : {f1, f2, f3, f4}) scratch_unit(ctx, f).rewind();
  ctx.lst.layout("' CP TIME TAKEN FOR FACTORIZATION = ',1P,E12.5", {t});
}

void lunscr(RunContext& ctx, Span<cplx> buf, int32_t n, int32_t cells, Span<int32_t> piv,
            Span<int32_t> elim, int fa, int fb, int fc) {
  const StoragePlan& pl = ctx.plan;
  const int32_t c = pl.cell_blk_cols, nb = pl.cell_blk_count;
  const Slots sl = slots(n, c);
  RecordFile& B = scratch_unit(ctx, fb);
  scratch_unit(ctx, fa).rewind();
  B.rewind();
  scratch_unit(ctx, fc).rewind();
  for (int32_t k = 1; k <= cells; ++k) {
    const long long o = static_cast<long long>(k - 1) * n + 1;
    Span<int32_t> ep = elim.from(o);
    Span<int32_t> pp = piv.from(o);
    // Apply to each block's multipliers the interchanges of later steps.
    for (int32_t ib = 1; ib <= nb; ++ib) {
      blck_read(ctx, buf, fa, sl.h1a, sl.h2a, 1, 121);
      const int32_t base = (ib - 1) * c;
      for (int32_t i = base + 2; i <= n - 1; ++i) {
        const int32_t m = std::min(i - base - 1, c);
        const int32_t p = ep(i);
        if (p == i) continue;
        for (int32_t b = 1; b <= m; ++b) std::swap(S(buf, n, i, b), S(buf, n, p, b));
      }
      blckot(ctx, buf, fb, sl.h1a, sl.h2a, 1, 0);
    }
    // The same blocks in reverse order, for the backward pass.
    for (int32_t ib = 1; ib <= nb; ++ib) {
      scratch_transfer(ctx, "STEPPING BACK IN", fb, [&] {
        B.backspace();
        if (ib > 1) B.backspace();
      });
      blck_read(ctx, buf, fb, sl.h1a, sl.h2a, 1, 123);
      blckot(ctx, buf, fc, sl.h1a, sl.h2a, 1, 0);
    }
    for (int32_t i = 1; i <= n; ++i) pp(i) = i;
    for (int32_t i = 1; i <= n; ++i) std::swap(pp(i), pp(ep(i)));
    if (cells > 1)
      for (int32_t r = 1; r <= nb - 1; ++r) blck_read(ctx, buf, fb, sl.h1a, sl.h2a, 1, 125);
  }
  scratch_unit(ctx, fa).rewind();
  B.rewind();
  scratch_unit(ctx, fc).rewind();
}

void factrs(RunContext& ctx, int32_t n, int32_t neq) {
  if (n <= 0 || neq <= 0) return;
  const StoragePlan& pl = ctx.plan;
  MatrixStore& ms = ctx.mat;
  const int32_t cells = neq / n;
  const int32_t sc = pl.store_case;
  Span<cplx> M = span(ms.core_matrix);

  if (sc == 1 || sc == 2) {
    for (int32_t k = 1; k <= cells; ++k) {
      const long long o = static_cast<long long>(k - 1) * n + 1;
      (void)M(o + n - 1 + static_cast<long long>(n - 1) * neq);
      (void)ms.pivots(o + n - 1);
      factr(ctx, n, M.ptr(o), ms.pivots.ptr(o), neq);
    }
    return;
  }
  if (sc == 3) {
    facio(ctx, M, neq, 1, span(ms.elim_pivots), 11, 12, 13, 14);
    lunscr(ctx, M, neq, 1, span(ms.pivots), span(ms.elim_pivots), 12, 13, 14);
    return;
  }

  // Cases 4 and 5: gather each cell's square array, one record per
  // equation of the first cell, from the fill blocks on file 11.
  const int f1 = 11, f2 = 12, f3 = 13;
  const int64_t blk_vals = static_cast<int64_t>(neq) * pl.blk_cols;
  scratch_unit(ctx, f2).rewind();
  for (int32_t k = 1; k <= cells; ++k) {
    // A single fill block is read once and serves every cell.
    const bool reread = pl.blk_count > 1 || k == 1;
    if (reread) scratch_unit(ctx, f1).rewind();
    for (int32_t b = 1; b <= pl.blk_count; ++b) {
      if (reread) blck_read(ctx, M, f1, 1, 2 * blk_vals, 1, 602);
      const int32_t cols = b < pl.blk_count ? pl.blk_cols : pl.blk_last_cols;
      for (int32_t j = 1; j <= cols; ++j) {
        const int64_t first = static_cast<int64_t>(j - 1) * neq + static_cast<int64_t>(k - 1) * n + 1;
        blckot(ctx, M, f2, 2 * first - 1, 2 * (first + n - 1), 1, 0);
      }
    }
  }
  scratch_unit(ctx, f1).rewind();
  scratch_unit(ctx, f2).rewind();

  if (sc == 4) {
    scratch_unit(ctx, f3).rewind();
    const int64_t nn = static_cast<int64_t>(n) * n;
    for (int32_t k = 1; k <= cells; ++k) {
      for (int32_t j = 1; j <= n; ++j) {
        const int64_t first = static_cast<int64_t>(j - 1) * n + 1;
        blck_read(ctx, M, f2, 2 * first - 1, 2 * (first + n - 1), 1, 602);
      }
      const long long o = static_cast<long long>(k - 1) * n + 1;
      (void)ms.pivots(o + n - 1);
      factr(ctx, n, M.ptr(1), ms.pivots.ptr(o), n);
      blckot(ctx, M, f3, 1, 2 * nn, 1, 0);
    }
    scratch_unit(ctx, f2).rewind();
    scratch_unit(ctx, f3).rewind();
    return;
  }

  // Case 5: each cell's column blocks to file 11, then the elimination.
  const int64_t cblk_vals = static_cast<int64_t>(pl.cell_blk_cols) * n;
  for (int32_t k = 1; k <= cells; ++k) {
    for (int32_t b = 1; b <= pl.cell_blk_count; ++b) {
      const int32_t cols = b < pl.cell_blk_count ? pl.cell_blk_cols : pl.cell_blk_last_cols;
      for (int32_t j = 1; j <= cols; ++j) {
        const int64_t first = static_cast<int64_t>(j - 1) * n + 1;
        blck_read(ctx, M, f2, 2 * first - 1, 2 * (first + n - 1), 1, 602);
      }
      blckot(ctx, M, f1, 1, 2 * cblk_vals, 1, 0);
    }
  }
  scratch_unit(ctx, f1).rewind();
  facio(ctx, M, n, cells, span(ms.elim_pivots), 11, 12, 13, 14);
  lunscr(ctx, M, n, cells, span(ms.pivots), span(ms.elim_pivots), 12, 13, 14);
}

}  // namespace kov
