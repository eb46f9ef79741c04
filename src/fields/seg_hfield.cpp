// Magnetic field of a source segment's constant, sine and cosine current
// parts, with the ground image.  The field of a straight current circles
// its axis; its magnitude comes in closed form for the sine and cosine
// parts and by integration for the constant part.
#include <cmath>

#include "fields/kernels.h"
#include "common/constants.h"

namespace kov {

namespace {

inline cplx expj(double x) { return cplx(std::cos(x), -std::sin(x)); }  // exp(-j x)

}  // namespace

void seg_hfield_fs(RunContext& ctx, FieldWork& fw, double L, double rho, double z, cplx& H_K,
                   cplx& H_S, cplx& H_C) {
  const double k = kTwoPi;
  if (rho < 1.0E-10) {
    H_K = 0.0;
    H_S = 0.0;
    H_C = 0.0;
    return;
  }
  const double zp = std::fabs(z);
  const double sg = z < 0.0 ? -1.0 : 1.0;
  const double h = L * 0.5;
  const double z2 = zp + h;  // offset of the far end
  const double z1 = zp - h;  // offset of the near end
  const double q = z1 < 1.0E-7 ? 1.0 : rho / z1;
  const double d = k * h;
  const double c = std::cos(d);
  const double s = std::sin(d);

  double hr, hi;
  hfk(ctx, fw, -d, d, k * rho, k * zp, hr, hi);
  H_K = cplx(hr, hi);

  if (q < 0.001) {
    // Nearly on the axis beyond the end: the closed form would subtract
    // nearly equal terms.
    const double g = (1.0 / z2 - 1.0 / z1) * k;
    const cplx A1 = cplx(c, s) / (z1 * z1);
    const cplx A2 = cplx(c, -s) / (z2 * z2);
    const cplx f = rho * expj(k * zp) / kEightPi;
    H_S = sg * f * ((A1 + A2) * s + g);
    H_C = f * ((A1 - A2) * c - cplx(0.0, g));
    return;
  }
  const double R1 = std::sqrt(z1 * z1 + rho * rho);
  const double R2 = std::sqrt(z2 * z2 + rho * rho);
  const cplx e1 = expj(k * R1);
  const cplx e2 = expj(k * R2);
  const cplx P1 = z1 * e1 / R1;
  const cplx P2 = z2 * e2 / R2;
  const cplx F(0.0, -1.0 / (2.0 * k * rho));
  const cplx j(0.0, 1.0);
  H_S = F * sg * ((e1 - e2) * c - j * s * (P1 + P2));
  H_C = F * (-((e1 + e2) * s + j * c * (P1 - P2)));
}

void seg_hfield(RunContext& ctx, FieldWork& fw, double x, double y, double z, double a_obs) {
  SourceBlock& sb = fw.sb;
  const GroundModel& g = ctx.gnd;
  const double xij = x - sb.src_x;
  const double yij = y - sb.src_y;

  for (int pass = 1; pass <= g.image_passes; ++pass) {
    const double sg = pass == 1 ? 1.0 : -1.0;
    const double zij = z - sg * sb.src_z;
    const double d[3] = {sb.src_cosx, sb.src_cosy, sg * sb.src_cosz};
    const double za = xij * d[0] + yij * d[1] + zij * d[2];
    const double rv[3] = {xij - za * d[0], yij - za * d[1], zij - za * d[2]};
    const double rho = std::sqrt(rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2] + a_obs * a_obs);
    if (rho <= 1.0E-10) {
      // On the axis the field of the straight current vanishes.
      if (pass == 1) {
        for (int i = 0; i < 3; ++i) {
          sb.fld_const[i] = 0.0;
          sb.fld_sin[i] = 0.0;
          sb.fld_cos[i] = 0.0;
        }
      }
      continue;
    }
    const double rh[3] = {rv[0] / rho, rv[1] / rho, rv[2] / rho};
    const double phi[3] = {d[1] * rh[2] - d[2] * rh[1], d[2] * rh[0] - d[0] * rh[2],
                           d[0] * rh[1] - d[1] * rh[0]};

    cplx hk, hs, hc;
    seg_hfield_fs(ctx, fw, sb.src_len, rho, za, hk, hs, hc);

    if (pass == 1) {
      for (int i = 0; i < 3; ++i) {
        sb.fld_const[i] = hk * phi[i];
        sb.fld_sin[i] = hs * phi[i];
        sb.fld_cos[i] = hc * phi[i];
      }
      continue;
    }
    if (g.ground_type == 1) {
      for (int i = 0; i < 3; ++i) {
        sb.fld_const[i] -= hk * phi[i];
        sb.fld_sin[i] -= hs * phi[i];
        sb.fld_cos[i] -= hc * phi[i];
      }
      continue;
    }
    // Finite ground (the Sommerfeld ground too): reflection coefficients.
    const double R = std::sqrt(za * za + rho * rho);
    const GroundRefl r = ground_refl(g, sb, true, x, y, z, xij, yij, zij, R);
    const cplx pp = (r.rs + r.rv) * (phi[0] * r.px + phi[1] * r.py);
    const cplx V[3] = {-r.rv * phi[0] + pp * r.px, -r.rv * phi[1] + pp * r.py, -r.rv * phi[2]};
    for (int i = 0; i < 3; ++i) {
      sb.fld_const[i] -= hk * V[i];
      sb.fld_sin[i] -= hs * V[i];
      sb.fld_cos[i] -= hc * V[i];
    }
  }
}

}  // namespace kov
