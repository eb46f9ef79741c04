// Electric field of a source segment's constant, sine and cosine current
// parts, in x, y, z components, with the image of the segment over perfect
// ground, over finite ground with reflection coefficients (and a radial
// wire screen), and the Sommerfeld ground's correction.
#include <cmath>

#include "common/constants.h"
#include "fields/ground_hook.h"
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

// Far form: the segment's current taken as a dipole at its centre.  cx and
// sx are cos x and sin x of x = 2 pi R; f = sin(pi L) / pi.
SegNearField far_form(double L, double f, double za, double rho, double R, double cx,
                      double sx) {
  const double cth = za / R;
  const double sth = rho / R;
  const double x = kTwoPi * R;
  const cplx e(cx, -sx);
  const cplx er = kEta * cth * e * cplx(1.0, -1.0 / x) / (x * R);
  const cplx et = kEta * sth * e * cplx(1.0, x - 1.0 / x) / (2.0 * x * R);
  const cplx ez = cth * er - sth * et;
  const cplx erho = sth * er + cth * et;
  SegNearField out;
  out.ezk = L * ez;
  out.erk = L * erho;
  out.ezc = f * ez;
  out.erc = f * erho;
  out.ezs = 0.0;
  out.ers = 0.0;
  return out;
}

// The geometry of one pass: the source direction d (mirrored for the
// image), the axial coordinate za, the radial distance rho (with the
// observation wire's radius), the radial unit vector u and the distance R.
struct PassGeom {
  double d[3];
  double zij, za, rho, R;
  double u[3];
};

PassGeom pass_geom(const SourceBlock& sb, double sg, double xij, double yij, double z,
                   double a_obs) {
  PassGeom p;
  p.zij = z - sg * sb.src_z;
  p.d[0] = sb.src_cosx;
  p.d[1] = sb.src_cosy;
  p.d[2] = sg * sb.src_cosz;
  p.za = xij * p.d[0] + yij * p.d[1] + p.zij * p.d[2];
  const double rv[3] = {xij - p.za * p.d[0], yij - p.za * p.d[1], p.zij - p.za * p.d[2]};
  p.rho = std::sqrt(rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2] + a_obs * a_obs);
  p.u[0] = p.u[1] = p.u[2] = 0.0;
  if (p.rho > 1.0E-10) {
    p.u[0] = rv[0] / p.rho;
    p.u[1] = rv[1] / p.rho;
    p.u[2] = rv[2] / p.rho;
  }
  p.R = std::sqrt(p.za * p.za + p.rho * p.rho);
  return p;
}

// The image pass's field over a finite ground taken with the reflection
// coefficients of its path.
void reflect_parts(const GroundModel& g, const SourceBlock& sb, double x, double y, double z,
                   double xij, double yij, double zij, double R, Parts& e) {
  const GroundRefl r = ground_refl(g, sb, true, x, y, z, xij, yij, zij, R);
  const cplx rd = -(r.rv + r.rs);
  for (cplx* v : {e.k, e.s, e.c}) {
    const cplx pe = r.px * v[0] + r.py * v[1];
    v[0] = r.rs * v[0] + rd * pe * r.px;
    v[1] = r.rs * v[1] + rd * pe * r.py;
    v[2] = r.rs * v[2];
  }
}

// Adds the pass's six values f, turned into x, y, z components, into the
// results: pass 1 sets them, the image pass (with the reflection
// coefficients of a finite ground) subtracts som_refl times its field.
void add_pass(const GroundModel& g, SourceBlock& sb, int pass, const PassGeom& p,
              const SegNearField& f, double x, double y, double z, double xij, double yij,
              cplx fk[3], cplx fs[3], cplx fc[3]) {
  Parts e;
  for (int i = 0; i < 3; ++i) {
    e.k[i] = f.ezk * p.d[i] + f.erk * p.u[i];
    e.s[i] = f.ezs * p.d[i] + f.ers * p.u[i];
    e.c[i] = f.ezc * p.d[i] + f.erc * p.u[i];
  }

  if (pass == 1) {
    for (int i = 0; i < 3; ++i) {
      fk[i] = e.k[i];
      fs[i] = e.s[i];
      fc[i] = e.c[i];
    }
    return;
  }

  if (g.ground_type <= 0) reflect_parts(g, sb, x, y, z, xij, yij, p.zij, p.R, e);
  for (int i = 0; i < 3; ++i) {
    fk[i] -= g.som_refl * e.k[i];
    fs[i] -= g.som_refl * e.s[i];
    fc[i] -= g.som_refl * e.c[i];
  }
}

// Complex values lane by lane.
struct CLanes {
  Lanes re, im;
};

// Components along (dx, dy, dz), summed x, y, z in turn.
inline cplx along(const cplx f[3], double dx, double dy, double dz) {
  return f[0] * dx + f[1] * dy + f[2] * dz;
}

}  // namespace

double seg_far_factor(double L) { return std::sin(kPi * L) / kPi; }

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
    const PassGeom p = pass_geom(sb, sg, xij, yij, z, a_obs);
    const double za = p.za, rho = p.rho;

    SegNearField f;
    if (p.R < sb.approx_dist) {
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
      const double xr = kTwoPi * p.R;
      f = far_form(sb.src_len, seg_far_factor(sb.src_len), za, rho, p.R, std::cos(xr),
                   std::sin(xr));
    }
    add_pass(g, sb, pass, p, f, x, y, z, xij, yij, sb.fld_const, sb.fld_sin, sb.fld_cos);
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

void seg_field_group(RunContext& ctx, FieldWork& fw, double far_factor, SegFieldGroup& grp) {
  SourceBlock& sb = fw.sb;
  const GroundModel& g = ctx.gnd;
  const int n = grp.count;
  auto one = [&](int l) {
    seg_field(ctx, fw, grp.x[l], grp.y[l], grp.z[l], grp.a_obs[l], grp.offset[l]);
    if (grp.components) {
      for (int i = 0; i < 3; ++i) {
        grp.f_const[l][i] = sb.fld_const[i];
        grp.f_sin[l][i] = sb.fld_sin[i];
        grp.f_cos[l][i] = sb.fld_cos[i];
      }
      return;
    }
    grp.e_const[l] = along(sb.fld_const, grp.dx[l], grp.dy[l], grp.dz[l]);
    grp.e_sin[l] = along(sb.fld_sin, grp.dx[l], grp.dy[l], grp.dz[l]);
    grp.e_cos[l] = along(sb.fld_cos, grp.dx[l], grp.dy[l], grp.dz[l]);
  };
  // The Sommerfeld correction is made point by point.
  if (g.ground_type == 2) {
    for (int l = 0; l < n; ++l) one(l);
    return;
  }

  // Lanes beyond the group's points repeat its first point.
  Lanes X, Y, Z, A;
  for (int l = 0; l < kLanes; ++l) {
    const int m = l < n ? l : 0;
    X[l] = grp.x[m];
    Y[l] = grp.y[m];
    Z[l] = grp.z[m];
    A[l] = grp.a_obs[m];
  }
  const Lanes xij = X - sb.src_x;
  const Lanes yij = Y - sb.src_y;
  const double L = sb.src_len;
  const Lanes zero{};
  bool far[kLanes];
  for (int l = 0; l < kLanes; ++l) far[l] = true;
  CLanes fk[3]{}, fs[3]{}, fc[3]{};  // the results, as seg_field's fld_const, fld_sin, fld_cos

  for (int pass = 1; pass <= g.image_passes; ++pass) {
    // The pass's geometry, as pass_geom has it, lane by lane.
    const double sg = pass == 1 ? 1.0 : -1.0;
    const double d[3] = {sb.src_cosx, sb.src_cosy, sg * sb.src_cosz};
    const Lanes zij = Z - sg * sb.src_z;
    const Lanes za = xij * d[0] + yij * d[1] + zij * d[2];
    const Lanes rv[3] = {xij - za * d[0], yij - za * d[1], zij - za * d[2]};
    Lanes rho = rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2] + A * A;
    sqrt_lanes(rho);
    const auto off_axis = rho > 1.0E-10;
    Lanes u[3];
    for (int i = 0; i < 3; ++i) u[i] = off_axis ? rv[i] / rho : zero;
    Lanes R = za * za + rho * rho;
    sqrt_lanes(R);
    bool any_far = false;
    for (int l = 0; l < n; ++l) {
      if (!(R[l] >= sb.approx_dist)) far[l] = false;
      any_far = any_far || far[l];
    }
    if (!any_far) {
      // Every point is near (as for a segment's neighbours on its own
      // wire): the far form would be thrown away.
      for (int l = 0; l < n; ++l) one(l);
      return;
    }

    // The far form, as far_form has it, lane by lane.
    const Lanes x = kTwoPi * R;
    Lanes cx, sx;
    sincos_lanes(x, sx, cx);
    const Lanes cth = za / R;
    const Lanes sth = rho / R;
    const Lanes inv = 1.0 / x;
    const Lanes b1 = -inv;  // -1.0 / x to the bit
    const Lanes b2 = x - inv;
    const Lanes hr = kEta * cth, ht = kEta * sth;
    const Lanes ar_re = hr * cx, ar_im = hr * -sx;
    const Lanes at_re = ht * cx, at_im = ht * -sx;
    const Lanes dr = x * R, dt = 2.0 * x * R;
    const CLanes er = {(ar_re * 1.0 - ar_im * b1) / dr, (ar_re * b1 + ar_im * 1.0) / dr};
    const CLanes et = {(at_re * 1.0 - at_im * b2) / dt, (at_re * b2 + at_im * 1.0) / dt};
    const CLanes ez = {cth * er.re - sth * et.re, cth * er.im - sth * et.im};
    const CLanes eh = {sth * er.re + cth * et.re, sth * er.im + cth * et.im};
    const CLanes ezk = {L * ez.re, L * ez.im}, erk = {L * eh.re, L * eh.im};
    const CLanes ezc = {far_factor * ez.re, far_factor * ez.im};
    const CLanes erc = {far_factor * eh.re, far_factor * eh.im};

    // Into components, as add_pass has it.
    CLanes ek[3], es[3], ec[3];
    for (int i = 0; i < 3; ++i) {
      ek[i] = {ezk.re * d[i] + erk.re * u[i], ezk.im * d[i] + erk.im * u[i]};
      es[i] = {0.0 * d[i] + 0.0 * u[i], 0.0 * d[i] + 0.0 * u[i]};
      ec[i] = {ezc.re * d[i] + erc.re * u[i], ezc.im * d[i] + erc.im * u[i]};
    }
    if (pass == 1) {
      for (int i = 0; i < 3; ++i) {
        fk[i] = ek[i];
        fs[i] = es[i];
        fc[i] = ec[i];
      }
      continue;
    }
    if (g.ground_type <= 0) {
      for (int l = 0; l < n; ++l) {
        if (!far[l]) continue;
        Parts e;
        for (int i = 0; i < 3; ++i) {
          e.k[i] = cplx(ek[i].re[l], ek[i].im[l]);
          e.s[i] = cplx(es[i].re[l], es[i].im[l]);
          e.c[i] = cplx(ec[i].re[l], ec[i].im[l]);
        }
        reflect_parts(g, sb, grp.x[l], grp.y[l], grp.z[l], xij[l], yij[l], zij[l], R[l], e);
        for (int i = 0; i < 3; ++i) {
          ek[i].re[l] = e.k[i].real();
          ek[i].im[l] = e.k[i].imag();
          es[i].re[l] = e.s[i].real();
          es[i].im[l] = e.s[i].imag();
          ec[i].re[l] = e.c[i].real();
          ec[i].im[l] = e.c[i].imag();
        }
      }
    }
    const double mr = g.som_refl.real(), mi = g.som_refl.imag();
    for (int i = 0; i < 3; ++i) {
      CLanes* const pairs[3][2] = {{&fk[i], &ek[i]}, {&fs[i], &es[i]}, {&fc[i], &ec[i]}};
      for (auto [f, e] : pairs) {
        f->re = f->re - (mr * e->re - mi * e->im);
        f->im = f->im - (mr * e->im + mi * e->re);
      }
    }
  }

  if (grp.components) {
    for (int l = 0; l < n; ++l) {
      if (!far[l]) {
        one(l);
        continue;
      }
      for (int i = 0; i < 3; ++i) {
        grp.f_const[l][i] = cplx(fk[i].re[l], fk[i].im[l]);
        grp.f_sin[l][i] = cplx(fs[i].re[l], fs[i].im[l]);
        grp.f_cos[l][i] = cplx(fc[i].re[l], fc[i].im[l]);
      }
    }
    return;
  }

  // Components along the points' directions, as along has it.
  Lanes DX, DY, DZ;
  for (int l = 0; l < kLanes; ++l) {
    const int m = l < n ? l : 0;
    DX[l] = grp.dx[m];
    DY[l] = grp.dy[m];
    DZ[l] = grp.dz[m];
  }
  const auto project = [&](const CLanes f[3], cplx* out) {
    const Lanes re = f[0].re * DX + f[1].re * DY + f[2].re * DZ;
    const Lanes im = f[0].im * DX + f[1].im * DY + f[2].im * DZ;
    for (int l = 0; l < n; ++l) out[l] = cplx(re[l], im[l]);
  };
  project(fk, grp.e_const);
  project(fs, grp.e_sin);
  project(fc, grp.e_cos);

  for (int l = 0; l < n; ++l)
    if (!far[l]) one(l);
}

}  // namespace kov
