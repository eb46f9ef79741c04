/*
 * Replaces a voltage source by a known current and adds that current's effect to the right-hand
 * side. The basis function of the source segment is built with end 1 free, then one complex
 * amplitude is found from its slope there. The source is recorded, and every segment in the basis
 * table then contributes field at all segments and patches. Both input checks come before the
 * shared work area or the applied list is touched.
 */
#include "results/slope_source.h"
#include "common/constants.h"

#include <cmath>

#include "common/runend.h"
#include "results/nearfield.h"
#include "fields/basis.h"
#include "fields/kernels.h"

namespace kov {

namespace {

const cplx kSlopeFactor(0.0, -0.01666666667);  // -j / 60

// Holds end 1 of a segment free while its basis is built, and puts the
// connection back however the build ends.
struct FreeEnd1 {
  GeometryTable& g;
  int32_t seg;
  int32_t saved;
  // The old connection is read in the initialiser list, before the body zeroes it.
  FreeEnd1(GeometryTable& geo, int32_t s) : g(geo), seg(s), saved(geo.conn_end1(s)) {
    g.conn_end1(seg) = 0;
  }
  ~FreeEnd1() { g.conn_end1(seg) = saved; }
};

cplx along(const cplx f[3], double x, double y, double z) { return f[0] * x + f[1] * y + f[2] * z; }

}  // namespace

// v needs at least n + 2m entries; it is added to, not cleared, so several sources accumulate.
void slope_source_field(RunContext& ctx, FieldWork& fw, int32_t is, cplx volt, Arr<cplx>& v) {
  GeometryTable& g = ctx.geo;
  Excitation& ex = ctx.exc;
  const int32_t n = g.seg_count, m = g.patch_count;
  if (is < 1 || is > n) {
    ctx.lst.layout(
        R"~(/," ERROR - CURRENT-SLOPE SOURCE ON SEGMENT",I6," BUT THE STRUCTURE HAS",I6," SEGMENTS")~",
        {is, n});
    end_run(1);
  }
  if (ex.qdsrc_applied_count >= 30) {
    ctx.lst.layout(R"~(/,/,/,10X,"NUMBER OF EXCITATION CARDS EXCEEDS STORAGE ALLOTTED")~");
    end_run(1);
  }

  {
    // The inner scope ends right after the build, so the field code below sees the real connection
    // again.
    FreeEnd1 free_end(g, is);
    tbf(ctx, fw.bt, is, 0);
  }
  const BasisTable bt = fw.bt;

  // Amplitude: the basis current's slope at end 1 (the source segment is
  // the table's last entry) matched to the voltage.
  const double h = 0.5 * g.seg_len(is);
  const double b = g.seg_rad(is);
  const double bs = bt.basis_sin(bt.basis_count), cs = bt.basis_cos(bt.basis_count);
  // With current A + B sin(2 pi s) + C cos(2 pi s), the slope at s = -h is proportional to B cos(2
  // pi h) + C sin(2 pi h). A length of 100 radii gives ln(100) - 1, about 3.6, as the first
  // factor.
  const double den = (std::log(2.0 * h / b) - 1.0) *
                     (bs * std::cos(kTwoPi * h) + cs * std::sin(kTwoPi * h)) * ctx.run.wavelength;
  const cplx a = kSlopeFactor * volt / den;
  if (!std::isfinite(a.real()) || !std::isfinite(a.imag())) {
    // ln(2h/b) = 1 (a segment only e times as long as its radius) leaves
    // the slope with no finite scale.
    ctx.lst.layout(
        R"~(/," ERROR - CURRENT-SLOPE SOURCE ON SEGMENT",I6," HAS NO FINITE AMPLITUDE - CHECK THE SEGMENT LENGTH AND RADIUS")~",
        {is});
    end_run(1);
  }

  ++ex.qdsrc_applied_count;
  ex.qdsrc_applied_seg(ex.qdsrc_applied_count) = is;
  ex.qdsrc_applied_volt(ex.qdsrc_applied_count) = volt;

  SourceBlock& sb = fw.sb;
  const bool loaded = ctx.lds.load_count > 0 || ctx.lds.ngf_load_flag > 0;
  for (int32_t t = 1; t <= bt.basis_count; ++t) {
    const int32_t l = bt.basis_seg(t);
    const double A = bt.basis_const(t), B = bt.basis_sin(t), C = bt.basis_cos(t);
    load_segment_source(g, sb, l);
    if (sb.ext_kernel != 0) {
      sb.end_cond1 = ek_end_condition(g, l, 1);
      sb.end_cond2 = ek_end_condition(g, l, 2);
    }
    for (int32_t i = 1; i <= n; ++i) {
      seg_field(ctx, fw, g.seg_x(i), g.seg_y(i), g.seg_z(i), g.seg_rad(i), i - l);
      const double dx = g.seg_cosx(i), dy = g.seg_cosy(i), dz = g.seg_cosz(i);
      v(i) -= a * (A * along(sb.fld_const, dx, dy, dz) + B * along(sb.fld_sin, dx, dy, dz) +
                   C * along(sb.fld_cos, dx, dy, dz));
    }
    for (int32_t p = 1; p <= m; ++p) {
      // Patches fill the segment arrays from the top down: with array_dim 100, patch 1 is at 100
      // and patch 2 at 99.
      const int32_t k = g.array_dim + 1 - p;
      seg_hfield(ctx, fw, g.seg_x(k), g.seg_y(k), g.seg_z(k), 0.0);
      cplx H[3];
      for (int q = 0; q < 3; ++q) H[q] = A * sb.fld_const[q] + B * sb.fld_sin[q] + C * sb.fld_cos[q];
      const double s = g.seg_cosz(k);
      // Each patch owns two rows, t2 first: with n = 10, patch 1 uses rows 11 and 12.
      v(n + 2 * p - 1) += s * a * along(H, g.patch_t2x(k), g.patch_t2y(k), g.patch_t2z(k));
      v(n + 2 * p) += s * a * along(H, g.patch_t1x(k), g.patch_t1y(k), g.patch_t1z(k));
    }
    // A + C is the current at the segment's centre, where the sine term vanishes.
    if (loaded) v(l) += a * ctx.lds.seg_load_z(l) * (A + C);
  }
}

}  // namespace kov
