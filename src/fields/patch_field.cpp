// Fields of a surface patch, taken as an element of current of the patch's
// area at its centre: the magnetic field with its ground image in one
// call, and the electric field of one pass (direct or image) per call.
#include <cmath>

#include "fields/kernels.h"
#include "common/constants.h"

namespace kov {

namespace {

// Vector product v x t of a complex and a real vector. h must not be v itself, since h[0] is
// written before v[0] is read.
inline void cross(const cplx v[3], const double t[3], cplx h[3]) {
  h[0] = v[1] * t[2] - v[2] * t[1];
  h[1] = v[2] * t[0] - v[0] * t[2];
  h[2] = v[0] * t[1] - v[1] * t[0];
}

}  // namespace

// Leaves the field of a unit current along src_t1 in fld_const and of one along src_t2 in fld_sin,
// replacing what was there; fld_cos is untouched. src_len serves as the patch's area.
void patch_hfield(RunContext& ctx, FieldWork& fw, double x, double y, double z) {
  SourceBlock& sb = fw.sb;
  const GroundModel& g = ctx.gnd;
  for (int i = 0; i < 3; ++i) {
    sb.fld_const[i] = 0.0;
    sb.fld_sin[i] = 0.0;
  }
  const double xij = x - sb.src_x;
  const double yij = y - sb.src_y;
  const int passes = g.image_passes == 2 ? 2 : 1;
  for (int pass = 1; pass <= passes; ++pass) {
    const double sg = pass == 1 ? 1.0 : -1.0;
    const double zij = z - sg * sb.src_z;
    const double R2 = xij * xij + yij * yij + zij * zij;
    // Skipping avoids a division by R^3 near zero; the other pass still adds its part.
    if (R2 < 1.0E-20) continue;  // at the centre of the patch (or its image)
    const double R = std::sqrt(R2);
    const double t1[3] = {sb.src_t1[0], sb.src_t1[1], sg * sb.src_t1[2]};
    const double t2[3] = {sb.src_t2[0], sb.src_t2[1], sg * sb.src_t2[2]};
    const double xk = kTwoPi * R;
    const double cx = std::cos(xk), sx = std::sin(xk);
    // This is (1 + j xk) exp(-j xk) multiplied out; the minus sign turns the R x t formed below
    // into t x R.
    const cplx G = -sb.src_len * cplx(cx + xk * sx, xk * cx - sx) / (kFourPi * R2 * R);
    const cplx V[3] = {G * xij, G * yij, G * zij};
    cplx h1[3], h2[3];
    cross(V, t1, h1);
    cross(V, t2, h2);

    if (pass == 1) {
      for (int i = 0; i < 3; ++i) {
        sb.fld_const[i] += h1[i];
        sb.fld_sin[i] += h2[i];
      }
    } else if (g.ground_type == 1) {
      // Mirroring flipped only the tangents' z parts, so the reversal of the image current enters
      // here as the minus sign.
      for (int i = 0; i < 3; ++i) {
        sb.fld_const[i] -= h1[i];
        sb.fld_sin[i] -= h2[i];
      }
    } else {
      // Ground type 2 comes here too; the false argument leaves the radial wire screen out.
      const GroundRefl r = ground_refl(g, sb, false, x, y, z, xij, yij, zij, R);
      const cplx rsv = r.rs + r.rv;
      for (cplx* h : {h1, h2}) {
        // ph must be taken before h changes. The part along (px, py) ends up times rv - rsv = -rs,
        // the rest times rv; rs = 1 and rv = -1 turn both into -h, as over perfect ground.
        const cplx ph = r.px * h[0] + r.py * h[1];
        h[0] = r.rv * h[0] - rsv * ph * r.px;
        h[1] = r.rv * h[1] - rsv * ph * r.py;
        h[2] = r.rv * h[2];
      }
      for (int i = 0; i < 3; ++i) {
        sb.fld_const[i] += h1[i];
        sb.fld_sin[i] += h2[i];
      }
    }
  }
}

// Uses the same slots as patch_hfield, but each call overwrites them with the one pass chosen by
// image_pass, so a sum of both passes has to be formed between calls.
void patch_unit_field(RunContext& ctx, FieldWork& fw, double x, double y, double z) {
  SourceBlock& sb = fw.sb;
  const GroundModel& g = ctx.gnd;
  const double sg = sb.image_pass == 2 ? -1.0 : 1.0;
  const double xij = x - sb.src_x;
  const double yij = y - sb.src_y;
  const double zij = z - sg * sb.src_z;
  const double R2 = xij * xij + yij * yij + zij * zij;
  if (R2 <= 1.0E-20) {
    for (int i = 0; i < 3; ++i) {
      sb.fld_const[i] = 0.0;
      sb.fld_sin[i] = 0.0;
    }
    return;
  }
  const double R = std::sqrt(R2);
  const double Rv[3] = {xij, yij, zij};
  const double t1[3] = {sb.src_t1[0], sb.src_t1[1], sg * sb.src_t1[2]};
  const double t2[3] = {sb.src_t2[0], sb.src_t2[1], sg * sb.src_t2[2]};
  const double xk = kTwoPi * R;
  const double A = kEtaOver8Pi2Patch * sb.src_len;
  const cplx c(-A * std::sin(xk), -A * std::cos(xk));  // -j A exp(-j x)
  const cplx F = c * cplx(xk * xk - 1.0, -xk) / (R2 * R);
  // Along R the two terms add up to c (2 + 2 j xk) / R^3: the xk^2 parts cancel, which leaves the
  // far field transverse.
  const cplx D = c * cplx(3.0 - xk * xk, 3.0 * xk) / (R2 * R2 * R);
  const double tr1 = t1[0] * Rv[0] + t1[1] * Rv[1] + t1[2] * Rv[2];
  const double tr2 = t2[0] * Rv[0] + t2[1] * Rv[1] + t2[2] * Rv[2];
  for (int i = 0; i < 3; ++i) {
    sb.fld_const[i] = F * t1[i] + D * tr1 * Rv[i];
    sb.fld_sin[i] = F * t2[i] + D * tr2 * Rv[i];
  }
  if (sb.image_pass == 1) return;

  if (g.ground_type == 1) {
    for (int i = 0; i < 3; ++i) {
      sb.fld_const[i] = -sb.fld_const[i];
      sb.fld_sin[i] = -sb.fld_sin[i];
    }
    return;
  }
  const GroundRefl r = ground_refl(g, sb, false, x, y, z, xij, yij, zij, R);
  const cplx rvs = r.rv + r.rs;
  for (cplx* e : {sb.fld_const, sb.fld_sin}) {
    // The coefficients trade places against the magnetic field: the part along (px, py) gets -rs +
    // rvs = rv, the rest -rs.
    const cplx pe = r.px * e[0] + r.py * e[1];
    e[0] = -r.rs * e[0] + rvs * pe * r.px;
    e[1] = -r.rs * e[1] + rvs * pe * r.py;
    e[2] = -r.rs * e[2];
  }
}

}  // namespace kov
