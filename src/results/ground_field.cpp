#include "results/ground_field.h"
#include "common/constants.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "common/runend.h"
#include "common/threads.h"
#include "results/farfield.h"
#include "fields/kernels.h"
#include "fields/norton.h"

namespace kov {

namespace {

cplx expj(double a) { return {std::cos(a), std::sin(a)}; }

// A point whose field the arithmetic cannot give (a ground whose
// constants carry the surface-wave terms past its range).
struct FieldNotNumber {};

}  // namespace

void ground_wave_field(RunContext& ctx, FieldWork& fw, double rho, double phi, double z, cplx u,
                       int passes, cplx& e_theta, cplx& e_phi, cplx& e_r,
                       const FarTable* segs) {
  e_theta = e_phi = e_r = 0.0;
  const double R = std::sqrt(rho * rho + z * z);
  if (R == 0.0) return;  // no direction to project on

  // Only the ground-wave sum below writes to fw; this branch returns first, so the Norton words
  // keep whatever values they had on entry.
  if (passes == 1 || std::abs(u) > 0.5 || R > 1.0E5) {
    // Heights below 1E-20, negative ones included, count as the horizon, which also keeps z = 0
    // out of the division. For rho = 3 and z = 4, theta is atan(0.75), about 0.6435 radians.
    const double theta = z < 1.0E-20 ? kPi / 2.0 : std::atan(rho / z);
    cplx et, ep;
    if (segs != nullptr)
      far_field(ctx, *segs, theta, phi, et, ep);
    else
      far_field(ctx, theta, phi, et, ep);
    const cplx f = expj(-kTwoPi * R) / R;
    e_theta = et * f;
    e_phi = ep * f;
    return;
  }

  const GeometryTable& g = ctx.geo;
  const Solution& sol = ctx.sol;
  KernelScratch& ks = fw.ks;
  const double cph = std::cos(phi), sph = std::sin(phi);
  const double px = rho * cph, py = rho * sph;
  ks.nw_u = u;
  ks.nw_u2 = u * u;
  cplx sx = 0.0, sy = 0.0, sz = 0.0;

  // The segments kLanes at a time: the geometry of both paths lane by
  // lane, the sines and cosines of their moments and phases with the
  // vector routines, then each segment's field in segment order.
  for (int32_t i0 = 1; i0 <= g.seg_count; i0 += kLanes) {
    const int cnt = std::min<int32_t>(kLanes, g.seg_count - i0 + 1);
    struct Lane {
      double cz, rhx, rhy, h, a, b;
      double dzk[2], rk[2];
      bool singular;
    } ln[kLanes];
    // Zeroed because the vector routines below take whole Lanes: a short last group, or a lane
    // abandoned at a zero distance, must still hold defined numbers.
    Lanes omega[2] = {}, psi[2] = {}, len = {};
    for (int l = 0; l < cnt; ++l) {
      const int32_t i = i0 + l;
      Lane& L = ln[l];
      const double xi = g.seg_x(i), yi = g.seg_y(i), zi = g.seg_z(i);
      const double cx = g.seg_cosx(i), cy = g.seg_cosy(i);
      const double cz = static_cast<double>(g.seg_cosz(i));
      L.cz = cz;
      // Half the segment's electrical length: 2 pi per wavelength times half of seg_len.
      len[l] = kPi * g.seg_len(i);

      const double dx = px - xi, dy = py - yi;
      const double rho_i = std::sqrt(dx * dx + dy * dy);
      // With the point almost straight above or below the segment centre the radial direction is
      // undefined, so x stands in for it and nothing is divided by a vanishing rho_i.
      double rhx = 1.0, rhy = 0.0;
      if (rho_i >= 1.0E-6) {
        rhx = dx / rho_i;
        rhy = dy / rho_i;
      }
      L.rhx = rhx;
      L.rhy = rhy;
      // Horizontal part of the segment's direction, measured along and
      // across the radial direction.
      const double q = 1.0 - cz * cz;
      if (q < 1.0E-6) {
        L.h = q;
        L.a = rhx;
        L.b = rhy;
      } else {
        L.h = std::sqrt(q);
        const double hx = cx / L.h, hy = cy / L.h;
        L.a = rhx * hx + rhy * hy;
        // This is the negative of the direction's component along the azimuthal unit vector (-rhy,
        // rhx); keep the sign in step with the use of v[4] below.
        L.b = rhy * hx - rhx * hy;
      }

      // The direct path (s = +1) and the path from the image (s = -1).
      L.singular = false;
      for (int k = 0; k < 2; ++k) {
        const double s = k == 0 ? 1.0 : -1.0;
        // For z = 2 and zi = 0.5 this gives 1.5 for the direct path and 2.5 for the image path.
        const double dzk = z - s * zi;
        const double rk = std::sqrt(dzk * dzk + rho_i * rho_i);
        L.dzk[k] = dzk;
        L.rk[k] = rk;
        // Leaving here may leave rk[1] unset, so the later loop has to test rk[0] first and stop
        // there as well.
        if (rk == 0.0) {
          L.singular = true;
          break;
        }
        // For the image path the vertical component is negated instead of the segment's direction,
        // so the real segment's cosines serve both paths.
        const double rkx = dx / rk, rky = dy / rk, rkz = s * dzk / rk;
        omega[k][l] = -(rkx * cx + rky * cy + rkz * cz);
        // Phase of the segment centre relative to the origin, along the path direction. The phase
        // over the distance R, common to all segments, is applied once after the sum.
        psi[k][l] = kTwoPi * (xi * dx + yi * dy + s * zi * dzk) / rk;
      }
    }
    Lanes ta[2], tb[2], tc[2], sp[2], cp[2];
    for (int k = 0; k < 2; ++k) {
      moment_weight_lanes(omega[k], len, ta[k], tb[k], tc[k]);
      sincos_lanes(psi[k], sp[k], cp[k]);
    }

    for (int l = 0; l < cnt; ++l) {
      const int32_t i = i0 + l;
      const Lane& L = ln[l];
      const cplx a_i(sol.cur_const_re(i), sol.cur_const_im(i));
      const cplx b_i(sol.cur_sin_re(i), sol.cur_sin_im(i));
      const cplx c_i(sol.cur_cos_re(i), sol.cur_cos_im(i));
      bool singular = false;
      for (int k = 0; k < 2; ++k) {
        if (L.rk[k] == 0.0) {
          singular = true;
          break;
        }
        const cplx moment = moment_of_weights(ta[k][l], tb[k][l], tc[k][l], a_i, b_i, c_i);
        const cplx ek = moment * cplx(cp[k][l], sp[k][l]) / kTwoPi;
        // Both halves must be stored before ground_wave_elem runs, since it receives the path
        // terms only through ks.
        if (k == 0) {
          ks.nw_zdif = L.dzk[k];
          ks.nw_r1 = L.rk[k];
          ks.nw_e1 = ek;
        } else {
          ks.nw_zsum = L.dzk[k];
          ks.nw_r2 = L.rk[k];
          ks.nw_e2 = ek;
        }
      }
      if (singular) continue;

      cplx v[5];
      ground_wave_elem(ks, v);
      const double cz = L.cz, h = L.h, a = L.a, b = L.b, rhx = L.rhx, rhy = L.rhy;
      // The kernel's components are weighted by the vertical part cz, the radial part h * a and
      // the transverse part h * b. Each segment has its own radial direction, so the result is
      // turned into x and y before it is added.
      const cplx e_rho = cz * v[0] + h * a * v[2];
      const cplx e_az = h * b * v[4];
      const cplx e_z = cz * v[1] + h * a * v[3];
      sx += rhx * e_rho - rhy * e_az;
      sy += rhy * e_rho + rhx * e_az;
      sz += e_z;
    }
  }

  const cplx f = expj(-kTwoPi * R);
  sx *= f;
  sy *= f;
  sz *= f;
  // Projection on the spherical unit vectors at the point, with z / R as cos(theta) and rho / R as
  // sin(theta). On the horizon, z = 0, e_theta is simply -sz.
  e_theta = (z / R) * (cph * sx + sph * sy) - (rho / R) * sz;
  e_phi = -sph * sx + cph * sy;
  e_r = (px * sx + py * sy + z * sz) / R;
}

void rdpat_near_ground(RunContext& ctx) {
  const PatternRequest& rp = ctx.rp;
  const double wl = ctx.run.wavelength;
  ctx.lst.layout(
      "/,/,/,28X,' - - - RADIATED FIELDS NEAR GROUND - - -',/,/,8X,'- - - LOCATION - - -',10X,"
      "'- - E(THETA) - -',8X,'- - E(PHI) - -',8X,'- - E(RADIAL) - -',/,7X,'RHO',6X,'PHI',9X,'Z',12X,"
      "'MAG',6X,'PHASE',9X,'MAG',6X,'PHASE',9X,'MAG',6X,'PHASE',/,5X,'METERS',3X,'DEGREES',4X,'METERS',8X,"
      "'VOLTS/M',3X,'DEGREES',6X,'VOLTS/M',3X,'DEGREES',6X,'VOLTS/M',3X,'DEGREES',/");

  const int ntheta = rp.rp_ntheta < 1 ? 1 : rp.rp_ntheta;
  const int nphi = rp.rp_nphi < 1 ? 1 : rp.rp_nphi;
  const double rho = rp.rp_range / wl;
  const FarTable segs = far_segments(ctx);
  const double per_point = static_cast<double>(ctx.geo.seg_count) + ctx.geo.patch_count + 1.0;

  // The points in the order of the table (azimuth outer, height inner,
  // both stepped by repeated addition), a batch at a time; each chunk of
  // a batch is computed and formatted on a thread with its own working
  // records, and the rows are printed in order.
  struct Point {
    double phi, height;
  };
  constexpr size_t kBatch = 1 << 14;
  std::vector<Point> pts;
  pts.reserve(kBatch);
  int kph = 0, kth = ntheta;
  double phi = rp.rp_phi0 - rp.rp_dphi, height = 0.0;
  for (;;) {
    pts.clear();
    while (pts.size() < kBatch) {
      if (kth == ntheta) {
        if (kph == nphi) break;
        ++kph;
        phi += rp.rp_dphi;
        kth = 0;
        height = rp.rp_theta0 - rp.rp_dtheta;
      }
      ++kth;
      height += rp.rp_dtheta;
      pts.push_back({phi, height});
    }
    if (pts.empty()) break;

    const long long npts = static_cast<long long>(pts.size());
    const long long chunk = 16;
    const long long nchunks = (npts + chunk - 1) / chunk;
    const int threads = threads_for(static_cast<double>(npts) * per_point, kFarTermsPerThread, nchunks);
    // Per chunk: its rows, any warnings of the field routines before the
    // row of their point, and the step-size lines it left out.
    std::vector<std::string> rows(static_cast<size_t>(nchunks));
    std::vector<long long> left_out(static_cast<size_t>(nchunks), 0);
    KernelScratch last = ctx.fw.ks;
    const ChunkRun run = run_chunks(threads, nchunks, [&](long long c) {
      FieldWork fw = ctx.fw;
      fw.defer_warnings = true;
      fw.warnings.clear();
      fw.step_lines = 0;
      fw.step_lines_over = 0;
      std::string& out = rows[static_cast<size_t>(c)];
      for (long long k = c * chunk; k < std::min(npts, (c + 1) * chunk); ++k) {
        const Point& p = pts[static_cast<size_t>(k)];
        cplx et, ep, er;
        ground_wave_field(ctx, fw, rho, p.phi * kDegToRad, p.height / wl, ctx.gnd.ground_zrat,
                          ctx.gnd.image_passes, et, ep, er, &segs);
        out += fw.warnings;
        fw.warnings.clear();
        left_out[static_cast<size_t>(c)] = fw.step_lines_over;
        for (const cplx& v : {et, ep, er})
          if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) throw FieldNotNumber{};
        out += format_layout("3X,F9.2,2X,F7.2,2X,F9.2,1X,3(3X,1P,E11.4,2X,0P,F7.2)",
                             {rp.rp_range, p.phi, p.height, std::abs(et), phase_deg(et), std::abs(ep),
                              phase_deg(ep), std::abs(er), phase_deg(er)});
      }
      if (c == nchunks - 1) last = fw.ks;
    });
    for (long long c = 0; c < nchunks && c <= run.failed; ++c) {
      if (c == run.failed) {
        try {
          std::rethrow_exception(run.error);
        } catch (const FieldNotNumber&) {
          // The rows of the points before it stand; the run ends on this one.
          write_field_warnings(ctx, rows[static_cast<size_t>(c)], left_out[static_cast<size_t>(c)]);
          ctx.lst.layout("' ERROR - THE FIELDS NEAR THE GROUND ARE NOT NUMBERS - CHECK THE GROUND DATA'");
          end_run(1);
        }
      }
      write_field_warnings(ctx, rows[static_cast<size_t>(c)], left_out[static_cast<size_t>(c)]);
    }
    ctx.fw.ks = last;  // the Norton words as the last point left them
  }

  // No gains are formed for these points, so a normalised-gain request
  // finds no entries: its table has only its heading, with the factor
  // asked for (0 when none was).
  if (rp.rp_norm > 0) {
    const double factor = std::fabs(rp.rp_gain_norm) > 1e-20 ? rp.rp_gain_norm : 0.0;
    const char* ha = " MAJOR";
    const char* hb = " AXIS ";
    switch (rp.rp_norm) {
      case 2: ha = " MINOR"; break;
      case 3: ha = "   VER"; hb = "TICAL "; break;
      case 4: ha = " HORIZ"; hb = "ONTAL "; break;
      case 5: ha = "      "; hb = "TOTAL "; break;
      default: break;
    }
    ctx.lst.layout(
        "/,/,37X,'- - - - NORMALIZED GAIN - - - -',/,/,37X,2A6,'GAIN',/,38X,'NORMALIZATION FACTOR =',F9.2,"
        "' DB',/,/,3(4X,'- - ANGLES - -',6X,'GAIN',7X),/,3(4X,'THETA',5X,'PHI',8X,'DB',8X),/,"
        "3(3X,'DEGREES',2X,'DEGREES',16X)",
        {ha, hb, factor});
  }
}

}  // namespace kov
