// The fill of the new sections of a structure built on an N.G.F. file:
// B (the new sources on the old equations), C (the old sources on the new
// equations, transposed) and D (the new sources on the new equations,
// transposed).  The old part's interactions are never computed again: its
// factored matrix came from the file.
//
// Where new elements touch an old segment, that segment's basis function
// is no longer the one the old matrix was made with.  Its old unknown is
// held at zero by an extra row, and an extra unknown carries the basis
// function of the whole structure instead; its field on the old equations
// is built here from every segment the basis function lives on.  An old
// patch that a new wire ends on is split into four new patches; its old
// unknowns are held at zero the same way, and two extra unknowns, with a
// unit entry on the old patch's own equations, take up what those two
// equations can no longer hold.
#include <algorithm>

#include "fields/basis.h"
#include "solver/ngf.h"
#include "solver/solver.h"

namespace kov {

namespace {

struct NgfShape {
  int32_t n1 = 0, m1 = 0;    // old segments and patches
  int32_t n = 0, m = 0;      // all segments and patches
  int32_t ns_new = 0;        // new segments
  int32_t ns = 0, np = 0;    // touched old segments and patches
  int32_t s0 = 0, p0 = 0;    // new positions before the extra unknowns
  int32_t neq = 0, neq2 = 0;
};

void zero(Span<cplx> s, long long count) {
  if (count <= 0) return;
  (void)s(count);
  std::fill(s.p, s.p + count, cplx(0.0, 0.0));
}

// Basis parts of sources on the new side, as new unknown positions: a new
// segment s is position s - N1, an old segment whose basis function the
// new elements change is its extra unknown.  A part of an untouched old
// basis function is dropped: the old matrix holds its field already.
void number_new_side(const GeometryTable& g, const NgfShape& sh, BasisTable& bt) {
  int32_t kept = 0;
  for (int32_t j = 1; j <= bt.basis_count; ++j) {
    const int32_t s = bt.basis_seg(j);
    int32_t pos;
    if (s > sh.n1)
      pos = s - sh.n1;
    else if (g.ngf_conidx(s) != 0)
      pos = sh.s0 + g.ngf_conidx(s);
    else
      continue;
    ++kept;
    bt.basis_seg(kept) = pos;
    bt.basis_const(kept) = bt.basis_const(j);
    bt.basis_sin(kept) = bt.basis_sin(j);
    bt.basis_cos(kept) = bt.basis_cos(j);
  }
  bt.basis_count = kept;
}

// Basis parts on an old source segment, in the combined numbering of the
// new equations: old unknowns 1 .. NEQ, new position k as NEQ + k.
void number_combined(const GeometryTable& g, const NgfShape& sh, BasisTable& bt) {
  for (int32_t j = 1; j <= bt.basis_count; ++j) {
    const int32_t s = bt.basis_seg(j);
    if (s > sh.n1)
      bt.basis_seg(j) = s + 2 * sh.m1;
    else if (g.ngf_conidx(s) != 0)
      bt.basis_seg(j) = sh.neq + sh.s0 + g.ngf_conidx(s);
  }
}

// The load of a segment on its own equation (local row k): every basis
// part of the table loses (A + C) z there.  by_rows: B's layout
// (equation, unknown); otherwise transposed.
void load_term(const BasisTable& bt, cplx z, const CMat& M, bool by_rows, long long k) {
  for (int32_t j = 1; j <= bt.basis_count; ++j) {
    const cplx e = z * (bt.basis_const(j) + bt.basis_cos(j));
    if (by_rows)
      M(k, bt.basis_seg(j)) -= e;
    else
      M(bt.basis_seg(j), k) -= e;
  }
}

// One block of B: old equations e0 + 1 .. e0 + it.
void fill_b_block(RunContext& ctx, FieldWork& fw, const NgfShape& sh, const CMat& Bm, const CMat& Dm,
                  int32_t e0, int32_t it) {
  const GeometryTable& g = ctx.geo;
  const LoadSet& ls = ctx.lds;
  const int32_t icasx = ctx.plan.ICASX;
  const int32_t r1 = e0 + 1, r2 = std::min(e0 + it, sh.n1);
  const bool wires = r1 <= r2;
  const int32_t q1 = std::max(e0 + 1 - sh.n1, 1), q2 = e0 + it - sh.n1;
  const bool prows = q1 <= q2;
  const int32_t krow = e0 < sh.n1 ? sh.n1 - e0 + 1 : 1;  // local row of the first patch equation
  const CMat Bp = prows ? Bm.at(krow, 1) : Bm;
  auto in_block = [&](int32_t eq) { return eq > e0 && eq <= e0 + it; };
  BasisTable& bt = fw.bt;

  // New segments as sources; with the sections in memory also on the new
  // equations.
  for (int32_t J = sh.n1 + 1; J <= sh.n; ++J) {
    trio(ctx, bt, J);
    number_new_side(g, sh, bt);
    if (wires) cm_wire_wire(ctx, fw, J, r1, r2, Bm, Bm, 0);
    if (prows) cm_wire_patch(ctx, fw, J, q1, q2, Bp, Bp, 0);
    if (icasx <= 2) {
      cm_wire_wire(ctx, fw, J, sh.n1 + 1, sh.n, Dm, Dm, 1);
      if (sh.m > sh.m1) {
        const CMat Dp = Dm.at(1, sh.ns_new + 1);
        cm_wire_patch(ctx, fw, J, 2 * sh.m1 + 1, 2 * sh.m, Dp, Dp, 1);
      }
      if (ls.load_count != 0) load_term(bt, ls.seg_load_z(J), Dm, false, J - sh.n1);
    }
  }

  // Touched old segments: the parts of the new basis functions that live
  // on them, then the rest of each one's own new basis function.
  const bool old_loads = ls.ngf_load_flag != 0;
  for (int32_t I = 1; I <= sh.ns; ++I) {
    const int32_t J = g.ngf_seglist(I);
    trio(ctx, bt, J);
    number_new_side(g, sh, bt);
    if (wires) {
      cm_wire_wire(ctx, fw, J, r1, r2, Bm, Bm, 0);
      // The junction term where J ends on an old patch (J's own entry is
      // the last of the table).
      cm_patch_wire(ctx, fw, J, I, r1, r2, Bm, Bm, 0, -1);
    }
    if (prows) cm_wire_patch(ctx, fw, J, q1, q2, Bp, Bp, 0);
    if (old_loads && in_block(J)) load_term(bt, ls.seg_load_z(J), Bm, true, J - e0);

    BasisTable whole;
    tbf(ctx, whole, J, 1);
    for (int32_t q = 1; q <= whole.basis_count; ++q) {
      const int32_t ir = whole.basis_seg(q);
      // New and touched segments supply their own parts above.
      if (ir > sh.n1 || g.ngf_conidx(ir) != 0) continue;
      bt.basis_count = 1;
      bt.basis_seg(1) = sh.s0 + I;
      bt.basis_const(1) = whole.basis_const(q);
      bt.basis_sin(1) = whole.basis_sin(q);
      bt.basis_cos(1) = whole.basis_cos(q);
      if (wires) cm_wire_wire(ctx, fw, ir, r1, r2, Bm, Bm, 0);
      if (prows) cm_wire_patch(ctx, fw, ir, q1, q2, Bp, Bp, 0);
      if (old_loads && in_block(ir)) load_term(bt, ls.seg_load_z(ir), Bm, true, ir - e0);
    }
  }

  // Touched old patches: the extra unknowns take up the patch's equations.
  for (int32_t I = 1; I <= sh.np; ++I) {
    const int32_t p = g.ngf_patlist(I);
    const int32_t t2row = sh.n1 + 2 * p - 1;
    if (in_block(t2row)) Bm(t2row - e0, sh.p0 + 2 * I - 1) = cplx(1.0, 0.0);
    if (in_block(t2row + 1)) Bm(t2row + 1 - e0, sh.p0 + 2 * I) = cplx(1.0, 0.0);
  }

  // New patches as sources.
  if (sh.m > sh.m1) {
    if (wires) cm_patch_wire(ctx, fw, sh.m1 + 1, sh.m, r1, r2, Bm.at(1, sh.ns_new + 1), Bm, sh.n1, 0);
    if (prows) cm_patch_patch(ctx, fw, sh.m1 + 1, sh.m, q1, q2, Bm.at(krow, sh.ns_new + 1), 0);
  }
}

// One block of C and D: new equations e0 + 1 .. e0 + it.
void fill_cd_block(RunContext& ctx, FieldWork& fw, const NgfShape& sh, const CMat& Cm, const CMat& Dm,
                   int32_t e0, int32_t it) {
  const GeometryTable& g = ctx.geo;
  const LoadSet& ls = ctx.lds;
  const int32_t icasx = ctx.plan.ICASX;
  const int32_t w1 = sh.n1 + e0 + 1, w2 = std::min(sh.n1 + e0 + it, sh.n);
  const bool wires = w1 <= w2;
  const int32_t q1 = std::max(2 * sh.m1 + e0 + 1 - sh.ns_new, 2 * sh.m1 + 1);
  const int32_t q2 = std::min(2 * sh.m1 + e0 + it - sh.ns_new, 2 * sh.m);
  const bool prows = q1 <= q2;
  const int32_t pcol = wires ? sh.ns_new - e0 + 1 : 1;  // local column of the first patch equation
  const int32_t sel = sh.ns > 0 ? 2 : 1;
  BasisTable& bt = fw.bt;

  if (icasx >= 3) {
    for (int32_t J = sh.n1 + 1; J <= sh.n; ++J) {
      trio(ctx, bt, J);
      number_new_side(g, sh, bt);
      if (wires) cm_wire_wire(ctx, fw, J, w1, w2, Dm, Dm, 1);
      if (prows) cm_wire_patch(ctx, fw, J, q1, q2, Dm.at(1, pcol), Dm.at(1, pcol), 1);
      const int32_t k = J - sh.n1 - e0;
      if (ls.load_count != 0 && k >= 1 && k <= it) load_term(bt, ls.seg_load_z(J), Dm, false, k);
    }
  }

  if (sh.m > sh.m1) {
    if (wires) cm_patch_wire(ctx, fw, sh.m1 + 1, sh.m, w1, w2, Dm.at(sh.ns_new + 1, 1), Dm, sh.n1, 1);
    if (prows) cm_patch_patch(ctx, fw, sh.m1 + 1, sh.m, q1, q2, Dm.at(sh.ns_new + 1, pcol), 1);
  }

  // Old segments as sources: parts of old basis functions go to C, parts of
  // the new and extra ones to D.
  for (int32_t J = 1; J <= sh.n1; ++J) {
    trio(ctx, bt, J);
    if (sh.ns != 0) number_combined(g, sh, bt);
    if (wires) cm_wire_wire(ctx, fw, J, w1, w2, Cm, Dm, sel);
    if (prows) cm_wire_patch(ctx, fw, J, q1, q2, Cm.at(1, pcol), Dm.at(1, pcol), sel);
  }

  // The extra rows hold the replaced old unknowns at zero.
  auto unit = [&](int32_t old_unknown, int32_t new_eq) {
    if (new_eq > e0 && new_eq <= e0 + it) Cm(old_unknown, new_eq - e0) = cplx(1.0, 0.0);
  };
  for (int32_t I = 1; I <= sh.ns; ++I) unit(g.ngf_seglist(I), sh.s0 + I);
  for (int32_t I = 1; I <= sh.np; ++I) {
    const int32_t p = g.ngf_patlist(I);
    unit(sh.n1 + 2 * p - 1, sh.p0 + 2 * I - 1);
    unit(sh.n1 + 2 * p, sh.p0 + 2 * I);
  }

  if (sh.m1 > 0) {
    if (wires) cm_patch_wire(ctx, fw, 1, sh.m1, w1, w2, Cm.at(sh.n1 + 1, 1), Cm, 0, 1);
    if (prows) cm_patch_patch(ctx, fw, 1, sh.m1, q1, q2, Cm.at(sh.n1 + 1, pcol), 1);
  }
}

}  // namespace

void cmngf(RunContext& ctx, FieldWork& fw, Span<cplx> B, Span<cplx> C, Span<cplx> D, int32_t brow,
           int32_t neq, int32_t neq2, double dist, int32_t ek) {
  fw.sb.approx_dist = dist;
  fw.sb.ext_kernel = ek;
  const GeometryTable& g = ctx.geo;
  const StoragePlan& pl = ctx.plan;
  const int32_t icasx = pl.ICASX;

  NgfShape sh;
  sh.n1 = g.ngf_seg_count;
  sh.m1 = g.ngf_patch_count;
  sh.n = g.seg_count;
  sh.m = g.patch_count;
  sh.ns_new = sh.n - sh.n1;
  sh.ns = g.ngf_seglist_count;
  sh.np = g.ngf_patlist_count;
  sh.s0 = sh.ns_new + 2 * (sh.m - sh.m1);
  sh.p0 = sh.s0 + sh.ns;
  sh.neq = neq;
  sh.neq2 = neq2;

  const CMat Bm{B, brow}, Cm{C, neq}, Dm{D, neq2};
  if (icasx != 1)
    for (int u : {12, 14, 15}) scratch_unit(ctx, u).rewind();
  if (icasx <= 2) {
    zero(D, static_cast<long long>(neq2) * neq2);
    zero(B, static_cast<long long>(brow) * neq2);
    zero(C, static_cast<long long>(neq) * neq2);
  }

  for (int32_t b = 1; b <= pl.brow_blk_count; ++b) {
    const int32_t it = b < pl.brow_blk_count ? pl.brow_blk_rows : pl.brow_blk_last_rows;
    const int32_t e0 = (b - 1) * pl.brow_blk_rows;
    if (icasx >= 3)
      for (int32_t col = 1; col <= neq2; ++col)
        zero(Bm.at(1, col).s, it);
    fill_b_block(ctx, fw, sh, Bm, Dm, e0, it);
    if (icasx != 1) {
      // One record of the block's it rows, column after column.
      Arr<cplx> rec;
      rec.alloc(static_cast<long long>(it) * neq2);
      for (int32_t col = 1; col <= neq2; ++col)
        for (int32_t k = 1; k <= it; ++k) rec(k + static_cast<long long>(col - 1) * it) = Bm(k, col);
      blckot(ctx, span(rec), 14, 1, 2 * rec.size(), 1, 0);
    }
  }

  for (int32_t b = 1; b <= pl.ngf_blk_count; ++b) {
    const int32_t it = b < pl.ngf_blk_count ? pl.ngf_blk_rc : pl.ngf_blk_last_rc;
    const int32_t e0 = (b - 1) * pl.ngf_blk_rc;
    if (icasx >= 3) {
      zero(C, static_cast<long long>(neq) * it);
      zero(D, static_cast<long long>(neq2) * it);
    }
    fill_cd_block(ctx, fw, sh, Cm, Dm, e0, it);
    if (icasx != 1) {
      blckot(ctx, D, 12, 1, 2 * static_cast<int64_t>(neq2) * it, 1, 0);
      blckot(ctx, C, 15, 1, 2 * static_cast<int64_t>(neq) * it, 1, 0);
    }
  }

  if (icasx != 1)
    for (int u : {12, 14, 15}) scratch_unit(ctx, u).rewind();
}

}  // namespace kov
