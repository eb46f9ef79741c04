// Matrix elements whose source is a surface patch: on patch rows (the
// n x H condition along t2 and t1 at the observation patch) and on wire
// rows, where a wire ending on a patch takes the field of the four
// sub-patches' bilinear currents and of the current spreading from the
// wire into the surface.
#include <cmath>

#include "fields/basis.h"
#include "common/constants.h"
#include "fields/kernels.h"
#include "solver/solver.h"
#include "fields/source_setup.h"

namespace kov {

namespace {

inline cplx dot(double x, double y, double z, const cplx f[3]) { return f[0] * x + f[1] * y + f[2] * z; }

// Selector 0 places at (row, unknown), any other value at (unknown, row).
inline cplx& put(const CMat& M, int32_t selector, long long u, long long k) {
  return selector == 0 ? M(k, u) : M(u, k);
}

// Current of segment n's own basis function where it flows into the patch
// (sign +1 at end 2, -1 at end 1), times the junction term.
cplx junction_term(const GeometryTable& g, const BasisTable& bt, int32_t n, double sgn, cplx J) {
  const double x = kPi * g.seg_len(n);
  const int32_t last = bt.basis_count;
  const double a = bt.basis_const(last), b = bt.basis_sin(last), c = bt.basis_cos(last);
  return J * sgn * (a + b * std::sin(sgn * x) + c * std::cos(sgn * x));
}

}  // namespace

void cm_patch_patch(RunContext& ctx, FieldWork& fw, int32_t k1, int32_t k2, int32_t q1, int32_t q2,
                    const CMat& M, int32_t selector) {
  const GeometryTable& g = ctx.geo;
  SourceBlock& sb = fw.sb;
  for (int32_t i = (q1 + 1) / 2; i <= (q2 + 1) / 2; ++i) {
    const long long idx = static_cast<long long>(g.array_dim) + 1 - i;
    const double sig = g.seg_cosz(idx);
    const double xi = g.seg_x(idx), yi = g.seg_y(idx), zi = g.seg_z(idx);
    const double t1x = sig * g.patch_t1x(idx), t1y = sig * g.patch_t1y(idx), t1z = sig * g.patch_t1z(idx);
    const double t2x = sig * g.patch_t2x(idx), t2y = sig * g.patch_t2y(idx), t2z = sig * g.patch_t2z(idx);
    const bool row_t2 = 2 * i - 1 >= q1;
    const bool row_t1 = 2 * i - 1 < q2;
    const long long k_t2 = 2 * i - 1 - q1 + 1, k_t1 = 2 * i - q1 + 1;
    for (int32_t k = k1; k <= k2; ++k) {
      load_patch_source(g, sb, k);
      patch_hfield(ctx, fw, xi, yi, zi);
      const long long u1 = 2 * static_cast<long long>(k - k1) + 1, u2 = u1 + 1;
      if (row_t2) {
        cplx e1 = -dot(t2x, t2y, t2z, sb.fld_const);
        const cplx e2 = -dot(t2x, t2y, t2z, sb.fld_sin);
        if (k == i) e1 -= 0.5;
        put(M, selector, u1, k_t2) = e1;
        put(M, selector, u2, k_t2) = e2;
      }
      if (row_t1) {
        const cplx e1 = -dot(t1x, t1y, t1z, sb.fld_const);
        cplx e2 = -dot(t1x, t1y, t1z, sb.fld_sin);
        if (k == i) e2 += 0.5;
        put(M, selector, u1, k_t1) = e1;
        put(M, selector, u2, k_t1) = e2;
      }
    }
  }
}

void cm_patch_wire(RunContext& ctx, FieldWork& fw, int32_t k1, int32_t k2, int32_t r1, int32_t r2,
                   const CMat& M, const CMat& M2, int32_t offset, int32_t selector) {
  const GeometryTable& g = ctx.geo;
  SourceBlock& sb = fw.sb;
  JunctionResult jr;

  if (selector == -1) {
    // Junction term of segment n = k1 alone, on an old patch of an N.G.F.
    // part; the caller left n's table (own entry last, numbered) in fw.bt.
    const int32_t n = k1;
    if (n < r1 || n > r2) return;
    int32_t p = 0;
    double sgn = 0.0;
    if (g.conn_end1(n) > 10000 && g.conn_end1(n) - 10000 <= g.ngf_patch_count) {
      p = g.conn_end1(n) - 10000;
      sgn = -1.0;
    } else if (g.conn_end2(n) > 10000 && g.conn_end2(n) - 10000 <= g.ngf_patch_count) {
      p = g.conn_end2(n) - 10000;
      sgn = 1.0;
    }
    if (p == 0) return;
    sb.image_pass = 1;
    load_patch_source(g, sb, p);
    junction_patch_int(ctx, fw, g.seg_x(n), g.seg_y(n), g.seg_z(n), g.seg_cosx(n), g.seg_cosy(n),
                       g.seg_cosz(n), jr);
    const BasisTable& bt = fw.bt;
    M2(n - r1 + 1, bt.basis_seg(bt.basis_count)) += junction_term(g, bt, n, sgn, jr.J);
    return;
  }

  int counter = 1;  // which sub-patch of a junction group comes next
  for (int32_t n = r1; n <= r2; ++n) {
    const long long kr = n - r1 + 1;
    const double xn = g.seg_x(n), yn = g.seg_y(n), zn = g.seg_z(n);
    const double dx = g.seg_cosx(n), dy = g.seg_cosy(n), dz = g.seg_cosz(n);
    int32_t touched = 0;
    double sgn = 0.0;
    if (g.conn_end2(n) >= 10000) {
      touched = g.conn_end2(n) - 10000;
      sgn = 1.0;
    } else if (g.conn_end1(n) >= 10000) {
      touched = g.conn_end1(n) - 10000;
      sgn = -1.0;
    }
    for (int32_t k = k1; k <= k2; ++k) {
      load_patch_source(g, sb, k);
      const long long u1 = 2 * static_cast<long long>(k - k1) + 1, u2 = u1 + 1;
      for (int32_t e = 1; e <= ctx.gnd.image_passes; ++e) {
        sb.image_pass = e;
        const bool junction = e == 1 && (k == touched || counter != 1);
        if (!junction) {
          patch_unit_field(ctx, fw, xn, yn, zn);
          put(M, selector, u1, kr) += dot(dx, dy, dz, sb.fld_const);
          put(M, selector, u2, kr) += dot(dx, dy, dz, sb.fld_sin);
          continue;
        }
        if (counter == 1) {
          junction_patch_int(ctx, fw, xn, yn, zn, dx, dy, dz, jr);
          trio(ctx, fw.bt, n);
          const long long col =
              n <= g.ngf_seg_count
                  ? static_cast<long long>(g.seg_count - g.ngf_seg_count) +
                        2LL * (g.patch_count - g.ngf_patch_count) + g.ngf_conidx(n)
                  : static_cast<long long>(n) - offset;
          put(M2, selector, col, kr) += junction_term(g, fw.bt, n, sgn, jr.J);
        }
        put(M, selector, u1, kr) = jr.V1[counter - 1];
        put(M, selector, u2, kr) = jr.V2[counter - 1];
        counter = counter == 4 ? 1 : counter + 1;
      }
    }
  }
}

void junction_patch_int(RunContext& ctx, FieldWork& fw, double x, double y, double z, double dx,
                        double dy, double dz, JunctionResult& res) {
  SourceBlock& sb = fw.sb;
  const double tp = kTwoPi;
  const double sx = sb.src_x, sy = sb.src_y, sz = sb.src_z, slen = sb.src_len;
  const double* t1 = sb.src_t1;
  const double* t2 = sb.src_t2;
  const double a = slen;  // area of one sub-patch
  const double s = 0.5 * std::sqrt(a);
  const double h = 4.0 * s / 10.0;
  // Centre of the patch before its split (the first sub-patch sits at
  // +s along both tangents).
  const double cx = sx - s * (t1[0] + t2[0]);
  const double cy = sy - s * (t1[1] + t2[1]);
  const double cz = sz - s * (t1[2] + t2[2]);
  for (int q = 0; q < 4; ++q) res.V1[q] = res.V2[q] = cplx(0.0, 0.0);
  res.J = cplx(0.0, 0.0);
  const double four_pi_s2 = 2.0 * tp * s * s;
  for (int i = 1; i <= 10; ++i) {
    const double u1 = 2.0 * s + h / 2.0 - i * h;
    for (int j = 1; j <= 10; ++j) {
      const double u2 = 2.0 * s + h / 2.0 - j * h;
      sb.src_x = cx + u1 * t1[0] + u2 * t2[0];
      sb.src_y = cy + u1 * t1[1] + u2 * t2[1];
      sb.src_z = cz + u1 * t1[2] + u2 * t2[2];
      sb.src_len = h * h;
      patch_unit_field(ctx, fw, x, y, z);
      const cplx f1 = dot(dx, dy, dz, sb.fld_const);
      const cplx f2 = dot(dx, dy, dz, sb.fld_sin);
      const double w[4] = {(s + u1) * (s + u2) / a, (s - u1) * (s + u2) / a, (s - u1) * (s - u2) / a,
                           (s + u1) * (s - u2) / a};
      const double r2 = u1 * u1 + u2 * u2;
      const double g1 = u1 / (tp * r2) - u1 / four_pi_s2;
      const double g2 = u2 / (tp * r2) - u2 / four_pi_s2;
      for (int q = 0; q < 4; ++q) {
        res.V1[q] += w[q] * f1;
        res.V2[q] += w[q] * f2;
      }
      res.J += g1 * f1 + g2 * f2;
    }
  }
  sb.src_x = sx;
  sb.src_y = sy;
  sb.src_z = sz;
  sb.src_len = slen;
}

}  // namespace kov
