// Electric field of a source segment's constant, sine and cosine current
// parts, in x, y, z components, with the image of the segment over perfect
// ground, over finite ground with reflection coefficients (and a radial
// wire screen), and the Sommerfeld ground's correction.
#include <cmath>

#include "fields/ground_hook.h"
#include "common/constants.h"
#include "fields/kernels.h"

namespace kov {

namespace {

constexpr double kSomNear = 0.949999988079071;      // 0.95 in single precision
constexpr double kSomFloor = 0.009999999776482582;  // 0.01 in single precision

inline cplx dot_real(const double d[3], const cplx e[3]) {
  return d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
}

// The three current parts' fields, each as x, y, z.
struct Parts {
  cplx k[3], s[3], c[3];
};

// Far form: the segment's current taken as a dipole at its centre.
SegNearField far_form(double L, double za, double rho, double R) {
  const double cth = za / R;
  const double sth = rho / R;
  const double x = kTwoPi * R;
  const cplx e(std::cos(x), -std::sin(x));
  const cplx er = kEta * cth * e * cplx(1.0, -1.0 / x) / (x * R);
  const cplx et = kEta * sth * e * cplx(1.0, x - 1.0 / x) / (2.0 * x * R);
  const cplx ez = cth * er - sth * et;
  const cplx erho = sth * er + cth * et;
  const double f = std::sin(kPi * L) / kPi;
  SegNearField out;
  out.ezk = L * ez;
  out.erk = L * erho;
  out.ezc = f * ez;
  out.erc = f * erho;
  out.ezs = 0.0;
  out.ers = 0.0;
  return out;
}

}  // namespace

GroundRefl ground_refl(const GroundModel& g, const SourceBlock& sb, bool screen, double x, double y,
                       double z, double xij, double yij, double zsum, double R) {
  cplx ug = g.ground_zrat;
  if (screen && g.radial_count != 0) {
    // Specular point of the path on the ground plane.  With both ends of
    // the path at height zero every point between them is on the ground;
    // the midpoint stands for them.
    const double den = sb.src_z + z;
    double xs, ys;
    if (den != 0.0) {
      xs = (sb.src_z * x + z * sb.src_x) / den;
      ys = (sb.src_z * y + z * sb.src_y) / den;
    } else {
      xs = 0.5 * (x + sb.src_x);
      ys = 0.5 * (y + sb.src_y);
    }
    const double rs = std::sqrt(xs * xs + ys * ys + g.screen_rad_n * g.screen_rad_n);
    if (rs <= g.screen_len_wl) {
      const cplx zs = g.screen_const * rs * std::log(rs / g.screen_rad_n);
      ug = ug * zs / (kEta * ug + zs);
    }
  }
  GroundRefl r;
  const double rho_h = std::sqrt(xij * xij + yij * yij);
  double cth;
  cplx w;
  if (rho_h > 1.0E-6) {
    cth = zsum / R;
    r.px = -yij / rho_h;
    r.py = xij / rho_h;
    w = std::sqrt(1.0 - ug * ug * (1.0 - cth * cth));
  } else {
    cth = 1.0;
    r.px = 0.0;
    r.py = 0.0;
    w = 1.0;
  }
  r.rs = (cth - ug * w) / (cth + ug * w);
  r.rv = (ug * cth - w) / (ug * cth + w);
  return r;
}

void seg_field(RunContext& ctx, FieldWork& fw, double x, double y, double z, double a_obs,
               int offset) {
  SourceBlock& sb = fw.sb;
  const GroundModel& g = ctx.gnd;
  const double xij = x - sb.src_x;
  const double yij = y - sb.src_y;

  for (int pass = 1; pass <= g.image_passes; ++pass) {
    const double sg = pass == 1 ? 1.0 : -1.0;
    const int self = pass == 1 ? offset : 1;
    const double zij = z - sg * sb.src_z;
    const double d[3] = {sb.src_cosx, sb.src_cosy, sg * sb.src_cosz};
    const double za = xij * d[0] + yij * d[1] + zij * d[2];
    const double rv[3] = {xij - za * d[0], yij - za * d[1], zij - za * d[2]};
    const double rho = std::sqrt(rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2] + a_obs * a_obs);
    double u[3] = {0.0, 0.0, 0.0};
    if (rho > 1.0E-10) {
      u[0] = rv[0] / rho;
      u[1] = rv[1] / rho;
      u[2] = rv[2] / rho;
    }
    const double R = std::sqrt(za * za + rho * rho);

    SegNearField f;
    if (R < sb.approx_dist) {
      // On the axis of the source (or its image), within the segment or
      // within a radius of its ends, the filament's field is infinite; the
      // point is taken on the wire's surface, where the currents were
      // solved for.  The radial parts vanish there by symmetry (u = 0).
      double rho_k = rho;
      if (rho <= 1.0E-10 && sb.src_rad > 0.0 && std::fabs(za) <= 0.5 * sb.src_len + sb.src_rad)
        rho_k = sb.src_rad;
      if (sb.ext_kernel == 1)
        f = seg_near_field_ext(ctx, fw, sb.src_rad, sb.src_len, za, rho_k, kTwoPi, self,
                               sb.end_cond1, sb.end_cond2);
      else
        f = seg_near_field(ctx, fw, sb.src_len, za, rho_k, kTwoPi, self);
    } else {
      f = far_form(sb.src_len, za, rho, R);
    }

    Parts e;
    for (int i = 0; i < 3; ++i) {
      e.k[i] = f.ezk * d[i] + f.erk * u[i];
      e.s[i] = f.ezs * d[i] + f.ers * u[i];
      e.c[i] = f.ezc * d[i] + f.erc * u[i];
    }

    if (pass == 1) {
      for (int i = 0; i < 3; ++i) {
        sb.fld_const[i] = e.k[i];
        sb.fld_sin[i] = e.s[i];
        sb.fld_cos[i] = e.c[i];
      }
      continue;
    }

    if (g.ground_type <= 0) {
      const GroundRefl r = ground_refl(g, sb, true, x, y, z, xij, yij, zij, R);
      const cplx rd = -(r.rv + r.rs);
      for (cplx* v : {e.k, e.s, e.c}) {
        const cplx pe = r.px * v[0] + r.py * v[1];
        v[0] = r.rs * v[0] + rd * pe * r.px;
        v[1] = r.rs * v[1] + rd * pe * r.py;
        v[2] = r.rs * v[2];
      }
    }
    for (int i = 0; i < 3; ++i) {
      sb.fld_const[i] -= g.som_refl * e.k[i];
      sb.fld_sin[i] -= g.som_refl * e.s[i];
      sb.fld_cos[i] -= g.som_refl * e.c[i];
    }
  }

  if (g.ground_type != 2) return;

  // Sommerfeld ground: the correction to the quasi-static image.
  KernelScratch& ks = fw.ks;
  const double hd = std::sqrt(sb.src_cosx * sb.src_cosx + sb.src_cosy * sb.src_cosy);
  if (hd < 1.0E-5) {
    ks.gi_dir_h = 0.0;
    ks.gi_dir_x = 1.0;
    ks.gi_dir_y = 0.0;
  } else {
    ks.gi_dir_h = hd;
    ks.gi_dir_x = sb.src_cosx / hd;
    ks.gi_dir_y = sb.src_cosy / hd;
  }

  // The observation point is moved off the observation wire's axis, by its
  // radius, across the image segment's direction.
  const double zs = z + sb.src_z;
  const double di[3] = {sb.src_cosx, sb.src_cosy, -sb.src_cosz};
  const double n[3] = {di[1] * zs - di[2] * yij, di[2] * xij - di[0] * zs,
                       di[0] * yij - di[1] * xij};
  const double n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  if (n2 > 1.0E-10) {
    double s = a_obs / std::sqrt(n2);
    if (n[2] < 0.0) s = -s;
    ks.gi_obs_x = x + s * n[0];
    ks.gi_obs_y = y + s * n[1];
    ks.gi_obs_z = z + s * n[2];
  } else {
    ks.gi_obs_x = x - a_obs * ks.gi_dir_y;
    ks.gi_obs_y = y + a_obs * ks.gi_dir_x;
    ks.gi_obs_z = z;
  }

  const double D2 = xij * xij + yij * yij + zs * zs;
  cplx vals[9];
  if (D2 <= kSomNear) {
    ks.gi_mode = 1;
    const double dmin =
        kSomFloor * std::sqrt(std::norm(sb.fld_const[0]) + std::norm(sb.fld_const[1]) +
                              std::norm(sb.fld_const[2]));
    som_ground_values(ctx, fw, dmin, vals);
    // Close to the image axis the part across the axis is shortened as the
    // direct field's radial part is, by rho' / sqrt(a_obs^2 + rho'^2).
    const double zap = xij * di[0] + yij * di[1] + zs * di[2];
    const double rp2 = D2 - zap * zap;
    const double q = rp2 > 1.0E-10 ? std::sqrt(rp2 / (a_obs * a_obs + rp2)) : 0.0;
    if (q <= kSomNear) {
      for (int v = 0; v < 9; v += 3) {
        const cplx de = dot_real(di, &vals[v]);
        for (int i = 0; i < 3; ++i) vals[v + i] = q * vals[v + i] + (1.0 - q) * de * di[i];
      }
    }
  } else {
    ks.gi_mode = 2;
    som_ground_values(ctx, fw, 0.0, vals);
  }
  for (int i = 0; i < 3; ++i) {
    sb.fld_const[i] += vals[i];
    sb.fld_sin[i] += vals[3 + i];
    sb.fld_cos[i] += vals[6 + i];
  }
}

}  // namespace kov
