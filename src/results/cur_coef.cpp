/*
 * Expands solved basis amplitudes into segment current coefficients, then rewrites v in place as
 * centre currents and Cartesian patch currents. The amplitudes must be read before v is
 * overwritten, and the basis table is refilled by tbf for one basis at a time, so its contribution
 * is added straight after.
 */
#include "results/cur_coef.h"
#include "common/constants.h"

#include <cmath>

#include "fields/basis.h"

namespace kov {

void cur_coef(RunContext& ctx, FieldWork& fw, Arr<cplx>& v, bool slope_sources) {
  GeometryTable& g = ctx.geo;
  Solution& so = ctx.sol;
  BasisTable& bt = fw.bt;
  const int n = g.seg_count;
  const int m = g.patch_count;

  if (n > 0) {
    // Cleared first because add() accumulates: several bases can contribute to one segment.
    for (int i = 1; i <= n; ++i) {
      so.cur_const_re(i) = so.cur_const_im(i) = 0.0;
      so.cur_sin_re(i) = so.cur_sin_im(i) = 0.0;
      so.cur_cos_re(i) = so.cur_cos_im(i) = 0.0;
    }
    auto add = [&](const cplx& x) {
      for (int k = 1; k <= bt.basis_count; ++k) {
        const int s = bt.basis_seg(k);
        so.cur_const_re(s) += x.real() * bt.basis_const(k);
        so.cur_const_im(s) += x.imag() * bt.basis_const(k);
        so.cur_sin_re(s) += x.real() * bt.basis_sin(k);
        so.cur_sin_im(s) += x.imag() * bt.basis_sin(k);
        so.cur_cos_re(s) += x.real() * bt.basis_cos(k);
        so.cur_cos_im(s) += x.imag() * bt.basis_cos(k);
      }
    };
    for (int a = 1; a <= n; ++a) {
      const cplx x = v(a);
      tbf(ctx, bt, a, 1);
      add(x);
    }
    // Slope sources: the known current of a basis with end 1 left free,
    // scaled so that its slope at that end matches the source voltage.
    const Excitation& ex = ctx.exc;
    const int slopes = slope_sources ? ex.qdsrc_applied_count : 0;
    for (int q = 1; q <= slopes; ++q) {
      const int s = ex.qdsrc_applied_seg(q);
      const cplx u = ex.qdsrc_applied_volt(q);
      // The connection is zeroed only for the tbf call and put back at once, since the geometry
      // table is shared.
      const int saved = g.conn_end1(s);
      g.conn_end1(s) = 0;
      tbf(ctx, bt, s, 0);
      g.conn_end1(s) = saved;
      const double h = 0.5 * g.seg_len(s);
      const double b = g.seg_rad(s);
      const double bs = bt.basis_sin(bt.basis_count), cs = bt.basis_cos(bt.basis_count);
      const double tp = kTwoPi;
      // The second factor is the slope of B sin ks + C cos ks at s = -h, divided by k; the
      // constant part has no slope.
      const double den = (std::log(2.0 * h / b) - 1.0) *
                         (std::cos(tp * h) * bs + std::sin(tp * h) * cs) * ctx.run.wavelength;
      add(u * cplx(0.0, -0.01666666667) / den);
    }
    // At the centre s = 0, so the sine part vanishes and A + C remains.
    for (int i = 1; i <= n; ++i)
      v(i) = cplx(so.cur_const_re(i) + so.cur_cos_re(i), so.cur_const_im(i) + so.cur_cos_im(i));
  }

  // Runs downwards because three components replace two amplitudes. With m = 2, patch 2 reads
  // offsets 3 and 4 and writes 4 to 6; starting with patch 1 would overwrite offset 3 before it
  // was read.
  for (int p = m; p >= 1; --p) {
    const int e = g.array_dim + 1 - p;
    const cplx j1 = v(n + 2 * p - 1), j2 = v(n + 2 * p);
    v(n + 3 * p - 2) = j1 * g.patch_t1x(e) + j2 * g.patch_t2x(e);
    v(n + 3 * p - 1) = j1 * g.patch_t1y(e) + j2 * g.patch_t2y(e);
    v(n + 3 * p) = j1 * g.patch_t1z(e) + j2 * g.patch_t2z(e);
  }
}

}  // namespace kov
