// The interaction-matrix fill of a structure without an N.G.F. file: the
// rows (equations) of the first symmetric cell against every source,
// stored transposed (element (unknown, equation)), loads subtracted,
// symmetric cells turned into modes, and each block written to scratch
// file 11 when the matrix is held on file.
//
// The equations of a block are shared out among threads in fixed groups
// of consecutive columns.  A column is written only by the thread that
// owns it, and within every element the contributions are added in the
// same order whatever the number of threads, so the matrix is the same to
// the last bit.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "common/runend.h"
#include "common/threads.h"
#include "fields/basis.h"
#include "fields/kernels.h"
#include "solver/solver.h"
#include "fields/source_setup.h"

namespace kov {

namespace {

inline cplx dot(double x, double y, double z, const cplx f[3]) { return f[0] * x + f[1] * y + f[2] * z; }

inline cplx& place(const CMat& M1, const CMat& M2, int32_t selector, long long u, long long k) {
  if (selector == 0) return M1(k, u);
  if (selector == 2 && u > M1.ld) return M2(u - M1.ld, k);
  return M1(u, k);
}

// The observation points of wire rows r1..r2, kLanes to a group, set up
// once for every source of the rows.
void observation_rows(const GeometryTable& g, int32_t r1, int32_t r2,
                      std::vector<SegFieldGroup>& rows) {
  rows.clear();
  for (int32_t n0 = r1; n0 <= r2; n0 += kLanes) {
    SegFieldGroup& grp = rows.emplace_back();
    grp.count = std::min(kLanes, r2 - n0 + 1);
    for (int l = 0; l < grp.count; ++l) {
      const int32_t n = n0 + l;
      grp.x[l] = g.seg_x(n);
      grp.y[l] = g.seg_y(n);
      grp.z[l] = g.seg_z(n);
      grp.a_obs[l] = g.seg_rad(n);
      grp.dx[l] = g.seg_cosx(n);
      grp.dy[l] = g.seg_cosy(n);
      grp.dz[l] = g.seg_cosz(n);
    }
  }
}

// The contributions of wire source i, with basis table bt and far-form
// factor far_factor, to the wire rows r1.. of rows (cm_wire_wire).  Each
// group's far-form elements are taken together by the vector kernel.
void wire_rows(RunContext& ctx, FieldWork& fw, const BasisTable& bt, double far_factor, int32_t i,
               int32_t r1, std::vector<SegFieldGroup>& rows, const CMat& M1, const CMat& M2,
               int32_t selector) {
  const GeometryTable& g = ctx.geo;
  SourceBlock& sb = fw.sb;
  load_segment_source(g, sb, i);
  if (sb.ext_kernel != 0) {
    sb.end_cond1 = ek_end_condition(g, i, 1);
    sb.end_cond2 = ek_end_condition(g, i, 2);
  }
  int32_t n0 = r1;
  for (SegFieldGroup& grp : rows) {
    for (int l = 0; l < grp.count; ++l) grp.offset[l] = n0 + l - i;
    seg_field_group(ctx, fw, far_factor, grp);
    for (int l = 0; l < grp.count; ++l) {
      const long long k = n0 + l - r1 + 1;
      const cplx ea = grp.e_const[l], eb = grp.e_sin[l], ec = grp.e_cos[l];
      for (int32_t j = 1; j <= bt.basis_count; ++j)
        place(M1, M2, selector, bt.basis_seg(j), k) +=
            ea * bt.basis_const(j) + eb * bt.basis_sin(j) + ec * bt.basis_cos(j);
    }
    n0 += grp.count;
  }
}

// The contributions of wire source i to patch rows q1..q2 (cm_wire_patch).
void patch_rows_of_wire(RunContext& ctx, FieldWork& fw, const BasisTable& bt, int32_t i, int32_t q1,
                        int32_t q2, const CMat& M1, const CMat& M2, int32_t selector) {
  const GeometryTable& g = ctx.geo;
  SourceBlock& sb = fw.sb;
  load_segment_source(g, sb, i);
  for (int32_t q = q1; q <= q2; ++q) {
    const long long k = q - q1 + 1;
    const int32_t p = (q + 1) / 2;
    const long long idx = static_cast<long long>(g.array_dim) + 1 - p;
    const bool odd = q % 2 == 1;
    // The magnetic field serves both rows of the patch.
    if (odd || q == q1) seg_hfield(ctx, fw, g.seg_x(idx), g.seg_y(idx), g.seg_z(idx), 0.0);
    double tx, ty, tz;
    if (odd) {
      tx = g.patch_t2x(idx);
      ty = g.patch_t2y(idx);
      tz = g.patch_t2z(idx);
    } else {
      tx = g.patch_t1x(idx);
      ty = g.patch_t1y(idx);
      tz = g.patch_t1z(idx);
    }
    const double ms = -static_cast<double>(g.seg_cosz(idx));
    const cplx ha = dot(tx, ty, tz, sb.fld_const) * ms;
    const cplx hb = dot(tx, ty, tz, sb.fld_sin) * ms;
    const cplx hc = dot(tx, ty, tz, sb.fld_cos) * ms;
    for (int32_t j = 1; j <= bt.basis_count; ++j)
      place(M1, M2, selector, bt.basis_seg(j), k) +=
          ha * bt.basis_const(j) + hb * bt.basis_sin(j) + hc * bt.basis_cos(j);
  }
}

// What every block needs of each source segment: its basis functions (with
// their segments turned into unknown numbers) and its far-form factor.
struct SourceTables {
  std::vector<BasisTable> basis;
  std::vector<double> far_factor;
};

struct FillShape {
  int32_t neq = 0;
  int32_t csc = 0, cpc = 0, cn = 0, cells = 0;
  int32_t segs = 0, patches = 0;
};

// The equations ra..rb of one block, into the window M whose column 1 is
// equation ra: wire sources, their load terms, then patch sources; then,
// with symmetric cells, the columns' transform to modes.
void fill_equations(RunContext& ctx, FieldWork& fw, const FillShape& sh, const SourceTables& tables,
                    const CMat& M, int32_t ra, int32_t rb) {
  const bool wires = ra <= sh.csc;
  const int32_t wr2 = std::min(rb, sh.csc);
  const int32_t pq1 = std::max(ra - sh.csc, 1), pq2 = rb - sh.csc;
  const bool prow = pq1 <= pq2;
  const int32_t pcol = wires ? sh.csc - ra + 2 : 1;
  const bool loaded = ctx.lds.load_count != 0;

  // The columns are cleared here rather than with the whole block, so that
  // they are still in this core's cache when they are filled.
  for (long long k = 1; k <= rb - ra + 1; ++k)
    std::fill(&M(1, k), &M(1, k) + sh.neq, cplx(0.0, 0.0));

  std::vector<SegFieldGroup> rows;
  if (wires) observation_rows(ctx.geo, ra, wr2, rows);

  for (int32_t i = 1; i <= sh.segs; ++i) {
    const BasisTable& bt = tables.basis[static_cast<size_t>(i - 1)];
    const double far_factor = tables.far_factor[static_cast<size_t>(i - 1)];
    if (wires) wire_rows(ctx, fw, bt, far_factor, i, ra, rows, M, M, 1);
    if (prow) patch_rows_of_wire(ctx, fw, bt, i, pq1, pq2, M.at(1, pcol), M.at(1, pcol), 1);
    if (loaded && i <= sh.csc && i >= ra && i <= rb) {
      const long long k = i - ra + 1;
      const cplx z = ctx.lds.seg_load_z(i);
      for (int32_t j = 1; j <= bt.basis_count; ++j)
        M(bt.basis_seg(j), k) -= z * (bt.basis_const(j) + bt.basis_cos(j));
    }
  }

  if (sh.patches != 0) {
    for (int32_t c = 1; c <= sh.cells; ++c) {
      const int32_t k1 = (c - 1) * sh.cpc + 1, k2 = c * sh.cpc;
      const long long u0 = static_cast<long long>(c - 1) * sh.cn + sh.csc + 1;
      if (wires) cm_patch_wire(ctx, fw, k1, k2, ra, wr2, M.at(u0, 1), M, 0, 1);
      if (prow) cm_patch_patch(ctx, fw, k1, k2, pq1, pq2, M.at(u0, pcol), 1);
    }
  }

  if (ctx.plan.store_case == 2 || ctx.plan.store_case == 4 || ctx.plan.store_case == 5) {
    // Rows of the first cell to symmetry modes, column by column.
    Arr<cplx> x;
    x.alloc(sh.cells);
    auto factor = [&](int m, int l) { return ctx.mat.sym_factor(m + (l - 1) * 16); };
    for (long long k = 1; k <= rb - ra + 1; ++k)
      for (int32_t a = 1; a <= sh.cn; ++a) {
        for (int32_t l = 1; l <= sh.cells; ++l) x(l) = M(a + static_cast<long long>(l - 1) * sh.cn, k);
        cplx s = x(1);
        for (int32_t l = 2; l <= sh.cells; ++l) s += x(l);
        M(a, k) = s;
        for (int32_t m = 2; m <= sh.cells; ++m) {
          cplx s2 = x(1);
          for (int32_t l = 2; l <= sh.cells; ++l) s2 += factor(m, l) * x(l);
          M(a + static_cast<long long>(m - 1) * sh.cn, k) = s2;
        }
      }
  }
}

// One block's equations r_first..r_last on the worker threads.  Kernel
// warnings are kept per group and written to the listing in column order
// once every thread has finished; a fatal condition in a worker ends the
// run from the main thread after the join.
void fill_block_threaded(RunContext& ctx, const FillShape& sh, const SourceTables& tables,
                         const CMat& Mb, int32_t r_first, int32_t r_last) {
  const int32_t cols = r_last - r_first + 1;
  // Groups of kLanes columns, once there are enough of them, fill the
  // vector kernel's lanes and leave the threads at most one short group
  // apart at the end; fewer columns are cut finer, to share them out.
  const int32_t group = std::clamp(cols / 64, 1, kLanes);
  const int32_t ngroups = (cols + group - 1) / group;
  // Each column costs a field evaluation for every source segment and patch.
  const double work = static_cast<double>(cols) * (sh.segs + 2.0 * sh.patches);
  const int nthreads = threads_for(work, kFillPairsPerThread, ngroups);

  std::vector<std::string> warnings(static_cast<size_t>(ngroups));
  std::vector<long long> over(static_cast<size_t>(ngroups), 0);
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex fail_mu;
  int32_t fail_group = ngroups;
  std::exception_ptr fail;

  auto worker = [&]() {
    FieldWork fw = ctx.fw;
    fw.defer_warnings = true;
    fw.warnings.clear();
    fw.step_lines = 0;
    fw.step_lines_over = 0;
    while (!stop.load()) {
      const int32_t gi = next.fetch_add(1);
      if (gi >= ngroups) break;
      const int32_t ra = r_first + gi * group;
      const int32_t rb = std::min(ra + group - 1, r_last);
      try {
        fill_equations(ctx, fw, sh, tables, Mb.at(1, ra - r_first + 1), ra, rb);
      } catch (...) {
        std::lock_guard<std::mutex> lk(fail_mu);
        if (gi < fail_group) {
          fail_group = gi;
          fail = std::current_exception();
        }
        stop.store(true);
      }
      warnings[static_cast<size_t>(gi)] = std::move(fw.warnings);
      over[static_cast<size_t>(gi)] = fw.step_lines_over;
      fw.warnings.clear();
      fw.step_lines = 0;
      fw.step_lines_over = 0;
    }
  };

  // Each task is a worker taking groups until none is left; a task that
  // starts late finds none and ends at once.  A worker that fails outside
  // its groups (its copy of the working records) takes no group, and the
  // others fill them all: the pool hands its failure back once every
  // worker has finished.
  std::exception_ptr pool_fail;
  try {
    run_on_pool(nthreads, nthreads, [&](long long) { worker(); });
  } catch (...) {
    pool_fail = std::current_exception();
  }

  const int32_t upto = fail ? fail_group : ngroups - 1;
  for (int32_t gi = 0; gi <= upto && gi < ngroups; ++gi)
    write_field_warnings(ctx, warnings[static_cast<size_t>(gi)], over[static_cast<size_t>(gi)]);
  if (fail) std::rethrow_exception(fail);
  if (pool_fail) std::rethrow_exception(pool_fail);
}

}  // namespace

void cm_wire_wire(RunContext& ctx, FieldWork& fw, int32_t i, int32_t r1, int32_t r2, const CMat& M1,
                  const CMat& M2, int32_t selector) {
  std::vector<SegFieldGroup> rows;
  observation_rows(ctx.geo, r1, r2, rows);
  wire_rows(ctx, fw, fw.bt, seg_far_factor(ctx.geo.seg_len(i)), i, r1, rows, M1, M2, selector);
}

void cm_wire_patch(RunContext& ctx, FieldWork& fw, int32_t i, int32_t q1, int32_t q2, const CMat& M1,
                   const CMat& M2, int32_t selector) {
  patch_rows_of_wire(ctx, fw, fw.bt, i, q1, q2, M1, M2, selector);
}

void cm_fill(RunContext& ctx, int32_t neq, double dist, int32_t ek) {
  ctx.fw.sb.approx_dist = dist;
  ctx.fw.sb.ext_kernel = ek;
  const GeometryTable& g = ctx.geo;
  const StoragePlan& pl = ctx.plan;
  if (neq <= 0) return;

  FillShape sh;
  sh.neq = neq;
  sh.csc = g.cell_seg_count;
  sh.cpc = g.cell_patch_count;
  sh.cn = sh.csc + 2 * sh.cpc;
  sh.segs = g.seg_count;
  sh.patches = g.patch_count;
  sh.cells = sh.cn > 0 ? (sh.segs + 2 * sh.patches) / sh.cn : 0;

  // The basis functions on every source segment, with their segments
  // turned into unknown numbers (cell by cell: a cell's segments, then its
  // patch pairs), and its far-form factor.  They serve every block.
  SourceTables tables;
  tables.basis.resize(static_cast<size_t>(std::max(sh.segs, 0)));
  tables.far_factor.resize(tables.basis.size());
  for (int32_t i = 1; i <= sh.segs; ++i) {
    tables.far_factor[static_cast<size_t>(i - 1)] = seg_far_factor(g.seg_len(i));
    BasisTable& bt = tables.basis[static_cast<size_t>(i - 1)];
    trio(ctx, bt, i);
    for (int32_t j = 1; j <= bt.basis_count; ++j) {
      const int32_t t = bt.basis_seg(j);
      bt.basis_seg(j) = t + 2 * sh.cpc * ((t - 1) / sh.csc);
    }
  }

  // The Sommerfeld interpolation keeps its last window between calls and
  // its results depend on that history, so that ground is filled on the
  // main thread in the plain order.
  const bool sequential = ctx.gnd.image_passes == 2 && ctx.gnd.ground_type == 2;
  const bool on_file = pl.store_case >= 3;
  if (on_file) scratch_unit(ctx, 11).rewind();

  Arr<cplx>& core = ctx.mat.core_matrix;
  for (int32_t b = 1; b <= pl.blk_count; ++b) {
    const int32_t cols = b < pl.blk_count ? pl.blk_cols : pl.blk_last_cols;
    const long long used = static_cast<long long>(neq) * cols;
    (void)core(used);  // the block's columns are cleared by fill_equations
    const int32_t r_first = (b - 1) * pl.blk_cols + 1;
    const int32_t r_last = r_first + cols - 1;
    const CMat Mb = cmat(core, neq);
    if (sequential)
      fill_equations(ctx, ctx.fw, sh, tables, Mb, r_first, r_last);
    else
      fill_block_threaded(ctx, sh, tables, Mb, r_first, r_last);
    if (on_file) {
      const int64_t vals = static_cast<int64_t>(neq) * pl.blk_cols;
      blckot(ctx, span(core), 11, 1, 2 * vals, 1, 31);
    }
  }
}

}  // namespace kov
