/*
 * Fills the right-hand side for one solution, choosing a voltage, plane-wave or current-element
 * builder by type. For the two incident-field builders, segment entries hold the negated electric
 * field along the wire, and each patch has a pair of entries from the magnetic field along its two
 * tangents. Patches are numbered forwards in v but stored backwards from the end of the geometry
 * arrays.
 */
#include "results/excitation.h"
#include "common/constants.h"

#include <cmath>

#include "results/slope_source.h"

namespace kov {

namespace {

struct Vec3 {
  cplx x, y, z;
};

cplx dot(const Vec3& a, double dx, double dy, double dz) { return a.x * dx + a.y * dy + a.z * dz; }

void voltage_branch(RunContext& ctx, FieldWork& fw, Arr<cplx>& v) {
  const GeometryTable& g = ctx.geo;
  const Excitation& ex = ctx.exc;
  const int n = g.seg_count + 2 * g.patch_count;
  // Sources touch few entries, so the whole vector, patches included, starts from zero.
  for (int i = 1; i <= n; ++i) v(i) = cplx(0.0, 0.0);
  for (int k = 1; k <= ex.vsrc_count; ++k) {
    const int q = ex.vsrc_seg(k);
    // The voltage is spread over the segment length in metres: 1 V on 0.05 wavelengths at a 2 m
    // wavelength gives -10. A second source on the same segment replaces the first.
    v(q) = -ex.vsrc_volt(k) / (g.seg_len(q) * ctx.run.wavelength);
  }
  for (int k = 1; k <= ex.qdsrc_count; ++k) slope_source_field(ctx, fw, ex.qdsrc_seg(k), ex.qdsrc_volt(k), v);
}

void plane_wave(RunContext& ctx, const FArr<double, 6>& prm, int type, Arr<cplx>& v) {
  const GeometryTable& g = ctx.geo;
  const GroundModel& gm = ctx.gnd;
  const int ns = g.seg_count, np = g.patch_count, d = g.array_dim;
  const double th = prm(1), ph = prm(2), eta = prm(3), ar = prm(6);
  const double st = std::sin(th), ct = std::cos(th), sp = std::sin(ph), cp = std::cos(ph);
  const double se = std::sin(eta), ce = std::cos(eta);
  // Propagation, theta and phi unit vectors and the fields of the wave.
  const double kx = -st * cp, ky = -st * sp, kz = -ct;
  const double tx = ct * cp, ty = ct * sp, tz = -st;
  const double px = -sp, py = cp;
  // eta turns the field from theta-hat towards phi-hat; eta = 0 leaves it along theta-hat.
  const double ex = ce * tx + se * px, ey = ce * ty + se * py, ez = ce * tz;
  const double hx = ky * ez - kz * ey, hy = kz * ex - kx * ez, hz = kx * ey - ky * ex;
  Vec3 ew{ex, ey, ez}, hw{hx, hy, hz};
  if (type == 2 || type == 3) {
    // The imaginary factor adds a perpendicular part a quarter cycle out of phase, its sign
    // setting the sense of rotation. ar = 0 leaves the wave linear. The magnetic field takes the
    // opposite sign so that it stays the cross product of the propagation direction and the
    // electric field.
    const cplx c = type == 2 ? cplx(0.0, -ar) : cplx(0.0, ar);
    ew = {ex + c * hx, ey + c * hy, ez + c * hz};
    hw = {hx - c * ex, hy - c * ey, hz - c * ez};
  }

  const bool ground = gm.image_passes == 2;
  Vec3 er{}, hr{};
  if (ground) {
    cplx r1, r2;
    if (gm.ground_type == 1) {
      // With both at -1 the reflected electric field reverses its horizontal part and keeps its
      // vertical part, which cancels the tangential field at z = 0.
      r1 = r2 = cplx(-1.0, 0.0);
    } else {
      const cplx u = gm.ground_zrat;
      const cplx sr = std::sqrt(1.0 - u * u * (st * st));
      r2 = (u * ct - sr) / (u * ct + sr);
      r1 = -(ct - u * sr) / (ct + u * sr);
    }
    // The phi component is split off because it reflects with r2, while the rest of the electric
    // field reflects with r1.
    const cplx ep = ew.x * px + ew.y * py;
    er = {r1 * ew.x + (r2 - r1) * ep * px, r1 * ew.y + (r2 - r1) * ep * py, -r1 * ew.z};
    // For the magnetic field the coefficients change places: its phi component belongs to the wave
    // reflected with r1.
    const cplx hp = hw.x * px + hw.y * py;
    hr = {-(r2 * hw.x + (r1 - r2) * hp * px), -(r2 * hw.y + (r1 - r2) * hp * py), r2 * hw.z};
  }

  for (int i = 1; i <= ns; ++i) {
    const double x = g.seg_x(i), y = g.seg_y(i), z = g.seg_z(i);
    const double cx = g.seg_cosx(i), cy = g.seg_cosy(i), cz = g.seg_cosz(i);
    const double psi = -kTwoPi * (kx * x + ky * y + kz * z);
    v(i) = -dot(ew, cx, cy, cz) * std::exp(cplx(0.0, psi));
    if (ground) {
      // The reflected wave travels with kz reversed, so its phase equals that of the direct wave
      // at z = 0.
      const double psr = -kTwoPi * (kx * x + ky * y - kz * z);
      v(i) -= dot(er, cx, cy, cz) * std::exp(cplx(0.0, psr));
    }
  }
  for (int l = 1; l <= np; ++l) {
    const int p = d + 1 - l;
    const double x = g.seg_x(p), y = g.seg_y(p), z = g.seg_z(p);
    // For a patch, seg_cosz serves as a factor on the whole entry, not as a direction cosine.
    const double gs = static_cast<double>(g.seg_cosz(p)) * 0.002654420938;
    const double t1x = g.patch_t1x(p), t1y = g.patch_t1y(p), t1z = g.patch_t1z(p);
    const double t2x = g.patch_t2x(p), t2y = g.patch_t2y(p), t2z = g.patch_t2z(p);
    const cplx e1 = std::exp(cplx(0.0, -kTwoPi * (kx * x + ky * y + kz * z)));
    // The pair is crossed: the first entry tests the field along t2, the second along t1.
    // current_element keeps the same order.
    v(ns + 2 * l - 1) = gs * dot(hw, t2x, t2y, t2z) * e1;
    v(ns + 2 * l) = gs * dot(hw, t1x, t1y, t1z) * e1;
    if (ground) {
      const cplx e2 = std::exp(cplx(0.0, -kTwoPi * (kx * x + ky * y - kz * z)));
      v(ns + 2 * l - 1) += gs * dot(hr, t2x, t2y, t2z) * e2;
      v(ns + 2 * l) += gs * dot(hr, t1x, t1y, t1z) * e2;
    }
  }
}

void current_element(RunContext& ctx, const FArr<double, 6>& prm, Arr<cplx>& v) {
  const GeometryTable& g = ctx.geo;
  const int ns = g.seg_count, np = g.patch_count, d = g.array_dim;
  const double al = prm(4), be = prm(5), m = prm(6);
  // al is the elevation from the xy plane and be the azimuth: al = 0, be = 0 points along x.
  const double dx = std::cos(al) * std::cos(be), dy = std::cos(al) * std::sin(be),
               dz = std::sin(al);
  const double c1 = m * static_cast<double>(59.958f);
  const double c2 = m / (2.0 * kTwoPi);
  const cplx j(0.0, 1.0);

  for (int e = 1; e <= ns + np; ++e) {
    const bool seg = e <= ns;
    // Past the segments, e counts patches: with d = 10, the first patch is at index 10 and the
    // second at 9.
    const int idx = seg ? e : d + 1 - (e - ns);
    const double vx = g.seg_x(idx) - prm(1), vy = g.seg_y(idx) - prm(2),
                 vz = g.seg_z(idx) - prm(3);
    const double r2 = vx * vx + vy * vy + vz * vz;
    // The field is singular at the element itself. Zeros are stored explicitly because v is not
    // cleared beforehand here.
    if (r2 < 1e-30) {
      if (seg) {
        v(e) = 0.0;
      } else {
        const int l = e - ns;
        v(ns + 2 * l - 1) = 0.0;
        v(ns + 2 * l) = 0.0;
      }
      continue;
    }
    const double r = std::sqrt(r2);
    const double ux0 = vx / r, uy0 = vy / r, uz0 = vz / r;
    const double cth = dx * ux0 + dy * uy0 + dz * uz0;
    // Rounding can put 1 - cos^2 a hair below zero on the element's axis.
    const double sth = std::sqrt(std::fmax(0.0, 1.0 - cth * cth));
    // Removing the axial part of the ray leaves the direction pointing straight away from the
    // element's axis.
    double ux = ux0 - dx * cth, uy = uy0 - dy * cth, uz = uz0 - dz * cth;
    const double rho = std::sqrt(ux * ux + uy * uy + uz * uz);
    // On the axis that direction is undefined. Any unit vector will do, since the terms it
    // multiplies carry sth, which is practically zero there.
    if (rho < 1e-30) {
      ux = 1.0;
      uy = 0.0;
      uz = 0.0;
    } else {
      ux /= rho;
      uy /= rho;
      uz /= rho;
    }
    const cplx ex = std::exp(cplx(0.0, -kTwoPi * r));
    if (seg) {
      const cplx er = c1 * cth * ex * (1.0 / r2 - j / (kTwoPi * r * r2));
      const cplx et = (c1 / 2.0) * sth * ex * (1.0 / r2 + j * kTwoPi / r - j / (kTwoPi * r * r2));
      // Turns the radial and theta components into parts along the axis and away from it.
      // Broadside, with cth = 0 and sth = 1, er is zero and the field is -et along the axis.
      const cplx ad = er * cth - et * sth, au = er * sth + et * cth;
      const cplx fx = ad * dx + au * ux, fy = ad * dy + au * uy, fz = ad * dz + au * uz;
      v(e) = -(fx * g.seg_cosx(idx) + fy * g.seg_cosy(idx) +
               fz * static_cast<double>(g.seg_cosz(idx)));
    } else {
      const int l = e - ns;
      const double s = g.seg_cosz(idx);
      const cplx hph = c2 * sth * ex * (1.0 / r2 + j * kTwoPi / r);
      // The magnetic field circles the axis, so its direction is the cross product of the axis and
      // the outward vector: z and x give y.
      const double fx = dy * uz - dz * uy, fy = dz * ux - dx * uz, fz = dx * uy - dy * ux;
      const double p2 = fx * g.patch_t2x(idx) + fy * g.patch_t2y(idx) + fz * g.patch_t2z(idx);
      const double p1 = fx * g.patch_t1x(idx) + fy * g.patch_t1y(idx) + fz * g.patch_t1z(idx);
      v(ns + 2 * l - 1) = s * hph * p2;
      v(ns + 2 * l) = s * hph * p1;
    }
  }
}

}  // namespace

void set_excitation(RunContext& ctx, FieldWork& fw, const FArr<double, 6>& params, int type,
                    Arr<cplx>& v) {
  // Reset before any builder runs, because cur_coef adds a current for each source counted here
  // and would otherwise reuse those of an earlier solution.
  ctx.exc.qdsrc_applied_count = 0;
  if (type <= 0 || type == 5)
    voltage_branch(ctx, fw, v);
  else if (type <= 3)
    plane_wave(ctx, params, type, v);
  else
    current_element(ctx, params, v);
}

}  // namespace kov
