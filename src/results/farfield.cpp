#include "results/farfield.h"
#include "common/constants.h"
#include "fields/kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <type_traits>

namespace kov {

namespace {

const cplx kSegFactor{0.0, -29.97922085};
// Single-precision constants of the field formulas, widened.
constexpr double kPatchFactor = static_cast<double>(188.365f);
constexpr double kSeriesLimit = 1e-7;

struct CVec {
  cplx x, y, z;
};

CVec add(const CVec& a, const CVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The field vector f reflected at the ground: the image of f, weighted by
// the vertical coefficient, with the component along phi-hat (horizontal,
// in the plane of the ground) weighted by the horizontal one instead.
CVec reflect(const CVec& f, cplx rv, cplx rh, double phx, double phy) {
  const cplx along_phi = (rh - rv) * (phx * f.x + phy * f.y);
  return {rv * f.x + along_phi * phx, rv * f.y + along_phi * phy, -(rv * f.z)};
}

cplx expj(double a) { return {std::cos(a), std::sin(a)}; }

// The weights of current_moment from the sines of sigma = omega x,
// x + sigma and x - sigma, however they were found.  Written once for
// plain doubles and for lanes, which round every operation alike.
template <typename T>
void moment_weights(const T& omega, const T& x, const T& sin_sigma, const T& sin_plus,
                    const T& sin_minus, T& ta, T& tb, T& tc) {
  const T sigma = omega * x;
  const T ap = x + sigma, am = x - sigma;
  using std::fabs;
  if constexpr (std::is_same_v<T, double>) {
    ta = fabs(omega) >= kSeriesLimit ? 2.0 * sin_sigma / omega : x * (2.0 - omega * omega * x * x / 3.0);
    const double s_plus = fabs(ap) >= kSeriesLimit ? sin_plus / ap : 1.0 - ap * ap / 6.0;
    const double s_minus = fabs(am) >= kSeriesLimit ? sin_minus / am : 1.0 - am * am / 6.0;
    tb = x * (s_minus - s_plus);
    tc = x * (s_minus + s_plus);
  } else {
    const auto mag = [](const T& v) { return v < 0.0 ? -v : v; };
    ta = mag(omega) >= kSeriesLimit ? 2.0 * sin_sigma / omega : x * (2.0 - omega * omega * x * x / 3.0);
    const T s_plus = mag(ap) >= kSeriesLimit ? sin_plus / ap : 1.0 - ap * ap / 6.0;
    const T s_minus = mag(am) >= kSeriesLimit ? sin_minus / am : 1.0 - am * am / 6.0;
    tb = x * (s_minus - s_plus);
    tc = x * (s_minus + s_plus);
  }
}

}  // namespace

void refl_coef(cplx w, double c, double s2, cplx& rv, cplx& rh) {
  const cplx s = std::sqrt(1.0 - w * w * s2);
  rv = -(c - w * s) / (c + w * s);
  rh = (w * c - s) / (w * c + s);
}

cplx moment_of_weights(double ta, double tb, double tc, cplx a, cplx b, cplx c) {
  return ta * a + tc * c - cplx(0.0, tb) * b;
}

void moment_weight_lanes(const Lanes& omega, const Lanes& x, Lanes& ta, Lanes& tb, Lanes& tc) {
  const Lanes sigma = omega * x;
  Lanes s_sig, s_plus, s_minus;
  sin_lanes(sigma, s_sig);
  sin_lanes(x + sigma, s_plus);
  sin_lanes(x - sigma, s_minus);
  moment_weights(omega, x, s_sig, s_plus, s_minus, ta, tb, tc);
}

cplx current_moment(double omega, double x, cplx a, cplx b, cplx c) {
  const double sigma = omega * x;
  double ta, tb, tc;
  moment_weights(omega, x, std::sin(sigma), std::sin(x + sigma), std::sin(x - sigma), ta, tb, tc);
  return moment_of_weights(ta, tb, tc, a, b, c);
}

std::array<cplx, 3> patch_far_field(RunContext& ctx, double rx, double ry, double rz) {
  GeometryTable& g = ctx.geo;
  const int n = g.seg_count;
  cplx cx{}, cy{}, cz{};
  for (int j = 1; j <= g.patch_count; ++j) {
    const int k = g.array_dim + 1 - j;
    const cplx w = g.seg_rad(k) * expj(kTwoPi * (rx * g.seg_x(k) + ry * g.seg_y(k) + rz * g.seg_z(k)));
    cx += w * ctx.sol.cur_vec(n + 3 * j - 2);
    cy += w * ctx.sol.cur_vec(n + 3 * j - 1);
    cz += w * ctx.sol.cur_vec(n + 3 * j);
  }
  const cplx along_r = rx * cx + ry * cy + rz * cz;
  const cplx f{0.0, kPatchFactor};
  return {f * (rx * along_r - cx), f * (ry * along_r - cy), f * (rz * along_r - cz)};
}

FarTable far_segments(const RunContext& ctx) {
  const GeometryTable& g = ctx.geo;
  const Solution& sol = ctx.sol;
  FarTable t;
  t.segs.resize(static_cast<size_t>(std::max(g.seg_count, 0)));
  // Shapes are told apart by the bits of their four numbers.
  struct Key {
    uint64_t w[4];
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint64_t h = 0x9E3779B97F4A7C15ull;
      for (uint64_t w : k.w) h = (h ^ w) * 0x100000001B3ull + (h >> 29);
      return static_cast<size_t>(h);
    }
  };
  std::unordered_map<Key, int, KeyHash> shape_of;
  for (int i = 1; i <= g.seg_count; ++i) {
    FarSegment& s = t.segs[static_cast<size_t>(i - 1)];
    s.dx = g.seg_cosx(i);
    s.dy = g.seg_cosy(i);
    s.dz = static_cast<double>(g.seg_cosz(i));
    s.x = g.seg_x(i);
    s.y = g.seg_y(i);
    s.z = g.seg_z(i);
    s.len_pi = kPi * g.seg_len(i);
    s.a = cplx(sol.cur_const_re(i), sol.cur_const_im(i));
    s.b = cplx(sol.cur_sin_re(i), sol.cur_sin_im(i));
    s.c = cplx(sol.cur_cos_re(i), sol.cur_cos_im(i));
    const Key key{{std::bit_cast<uint64_t>(s.dx), std::bit_cast<uint64_t>(s.dy),
                   std::bit_cast<uint64_t>(s.dz), std::bit_cast<uint64_t>(s.len_pi)}};
    const auto [it, added] = shape_of.try_emplace(key, static_cast<int>(t.shapes.size()));
    if (added) t.shapes.push_back({s.dx, s.dy, s.dz, s.len_pi});
    s.shape = it->second;
  }
  const int nseg = static_cast<int>(t.segs.size());
  t.blocks.resize(static_cast<size_t>((nseg + kLanes - 1) / kLanes));
  for (int i0 = 0; i0 < nseg; i0 += kLanes) {
    FarBlock& b = t.blocks[static_cast<size_t>(i0 / kLanes)];
    b.count = std::min(kLanes, nseg - i0);
    for (int l = 0; l < kLanes; ++l) {
      const FarSegment& s = t.segs[static_cast<size_t>(i0 + (l < b.count ? l : 0))];
      b.x[l] = s.x;
      b.y[l] = s.y;
      b.z[l] = s.z;
      b.dx[l] = s.dx;
      b.dy[l] = s.dy;
      b.dz[l] = s.dz;
      b.ar[l] = s.a.real();
      b.ai[l] = s.a.imag();
      b.br[l] = s.b.real();
      b.bi[l] = s.b.imag();
      b.cr[l] = s.c.real();
      b.ci[l] = s.c.imag();
      b.shape[l] = s.shape;
    }
  }
  return t;
}

void far_field(RunContext& ctx, double theta, double phi, cplx& e_theta, cplx& e_phi) {
  far_field(ctx, far_segments(ctx), theta, phi, e_theta, e_phi);
}

void far_field(RunContext& ctx, const FarTable& table, double theta, double phi,
               cplx& e_theta, cplx& e_phi) {
  const GeometryTable& g = ctx.geo;
  const GroundModel& gnd = ctx.gnd;
  const std::vector<FarSegment>& segs = table.segs;
  const int nseg = static_cast<int>(segs.size());
  const int nshape = static_cast<int>(table.shapes.size());
  // The weights of every shape in this direction (a buffer per thread, so
  // that a pattern allocates nothing per direction).
  thread_local std::vector<double> weights;
  weights.resize(3 * static_cast<size_t>(nshape) + kLanes);
  const int mode = ctx.rp.far_mode;

  const double st = std::sin(theta), ct = std::cos(theta);
  const double sp = std::sin(phi), cp = std::cos(phi);
  const double rx = st * cp, ry = st * sp, rz = ct;
  const double thx = ct * cp, thy = ct * sp, thz = -st;
  const double phx = -sp, phy = cp;
  const int passes = gnd.image_passes == 2 ? 2 : 1;

  // Coefficients of the ground under the structure.
  cplx rv_plain{-1.0, 0.0}, rh_plain{-1.0, 0.0};
  if (passes == 2 && gnd.ground_type != 1) refl_coef(gnd.ground_zrat, ct, st * st, rv_plain, rh_plain);

  CVec direct{}, image{};
  if (nseg >= 1) {
    for (int pass = 1; pass <= passes; ++pass) {
      const double dirz = pass == 1 ? rz : -rz;
      // In the image pass of the screen and cliff modes every segment is
      // reflected with the ground found where its own reflected ray meets
      // the ground plane.
      const bool per_segment = pass == 2 && mode >= 2;
      const bool cliff_mode = mode == 2 || mode == 3 || mode == 5 || mode == 6;
      // A screen on a perfect ground changes nothing: that ground reflects
      // perfectly already (and has no screen constants).
      const bool screen_mode = mode >= 4 && mode <= 6 && gnd.ground_type != 1;
      double tan_t = 0.0, cliff_phase = 0.0;
      cplx rv_cliff{}, rh_cliff{};
      if (per_segment) {
        tan_t = std::tan(theta);
        if (mode != 4) {
          refl_coef(gnd.cliff_zrat, ct, st * st, rv_cliff, rh_cliff);
          cliff_phase = -2.0 * kTwoPi * gnd.cliff_height_wl * ct;
        }
      }
      CVec& sum = pass == 1 ? direct : image;
      // The weights of the shapes, kLanes at a time, the three sines of
      // each with one vector call each (the library's values to the bit).
      for (int k0 = 0; k0 < nshape; k0 += kLanes) {
        const int cnt = std::min(kLanes, nshape - k0);
        Lanes DX, DY, DZ, LEN;
        for (int l = 0; l < kLanes; ++l) {
          const FarShape& sh = table.shapes[static_cast<size_t>(k0 + (l < cnt ? l : 0))];
          DX[l] = sh.dx;
          DY[l] = sh.dy;
          DZ[l] = sh.dz;
          LEN[l] = sh.len_pi;
        }
        const Lanes omega = -(rx * DX + ry * DY + dirz * DZ);
        Lanes ta, tb, tc;
        moment_weight_lanes(omega, LEN, ta, tb, tc);
        for (int l = 0; l < cnt; ++l) {
          double* w = &weights[3 * static_cast<size_t>(k0 + l)];
          w[0] = ta[l];
          w[1] = tb[l];
          w[2] = tc[l];
        }
      }
      // The segments kLanes at a time: the phases and their sines and
      // cosines, and the terms, lane by lane, then the terms added in
      // segment order.  The lane arithmetic is that of the complex
      // products and sums of a segment's term, operation for operation.
      for (const FarBlock& bk : table.blocks) {
        const int cnt = bk.count;
        Lanes psi = kTwoPi * (rx * bk.x + ry * bk.y + dirz * bk.z);
        cplx rvs[kLanes], rhs[kLanes];
        if (per_segment) {
          for (int l = 0; l < cnt; ++l) {
            const double xi = bk.x[l], yi = bk.y[l], zi = bk.z[l];
            cplx rv = rv_plain, rh = rh_plain;
            const double xr = xi + zi * tan_t * cp;
            const double yr = yi + zi * tan_t * sp;
            const double rho = std::sqrt(xr * xr + yr * yr);
            double dist = mode == 2 ? xr : rho;
            if (screen_mode && rho <= gnd.screen_len_wl) {
              const double rhop = rho + gnd.screen_rad_n;
              const cplx zs = gnd.screen_const * rhop * std::log(rhop / gnd.screen_rad_n);
              const cplx u = gnd.ground_zrat;
              refl_coef(u * zs / (kEta * u + zs), ct, st * st, rv, rh);
            } else {
              if (mode == 5) dist = xr;  // the screen with a straight edge
              if (cliff_mode && dist >= gnd.cliff_edge_wl) {
                rv = rv_cliff;
                rh = rh_cliff;
                psi[l] += cliff_phase;
              }
            }
            rvs[l] = rv;
            rhs[l] = rh;
          }
        }
        Lanes s_psi, c_psi;
        sincos_lanes(psi, s_psi, c_psi);
        Lanes ta, tb, tc;
        for (int l = 0; l < kLanes; ++l) {
          const double* w = &weights[3 * static_cast<size_t>(bk.shape[l])];
          ta[l] = w[0];
          tb[l] = w[1];
          tc[l] = w[2];
        }
        // q = ta a + tc c - (0 + j tb) b, then t = q exp(j psi).
        const Lanes qr = (bk.ar * ta + bk.cr * tc) - (bk.br * 0.0 - tb * bk.bi);
        const Lanes qi = (bk.ai * ta + bk.ci * tc) - (tb * bk.br + bk.bi * 0.0);
        const Lanes tr = c_psi * qr - s_psi * qi;
        const Lanes ti = c_psi * qi + s_psi * qr;
        if (per_segment) {
          for (int l = 0; l < cnt; ++l) {
            const cplx t(tr[l], ti[l]);
            const CVec f{t * bk.dx[l], t * bk.dy[l], t * bk.dz[l]};
            sum = add(sum, reflect(f, rvs[l], rhs[l], phx, phy));
          }
        } else {
          const Lanes xr = tr * bk.dx, xim = ti * bk.dx;
          const Lanes yr = tr * bk.dy, yim = ti * bk.dy;
          const Lanes zr = tr * bk.dz, zim = ti * bk.dz;
          for (int l = 0; l < cnt; ++l) {
            sum.x += cplx(xr[l], xim[l]);
            sum.y += cplx(yr[l], yim[l]);
            sum.z += cplx(zr[l], zim[l]);
          }
        }
      }
    }
  }

  CVec s = direct;
  if (passes == 2) s = add(direct, mode >= 2 ? image : reflect(image, rv_plain, rh_plain, phx, phy));

  CVec e{kSegFactor * s.x, kSegFactor * s.y, kSegFactor * s.z};
  if (g.patch_count >= 1) {
    const auto p1 = patch_far_field(ctx, rx, ry, rz);
    e = add(e, {p1[0], p1[1], p1[2]});
    if (passes == 2) {
      const auto p2 = patch_far_field(ctx, rx, ry, -rz);
      e = add(e, reflect({p2[0], p2[1], p2[2]}, rv_plain, rh_plain, phx, phy));
    }
  }
  e_theta = thx * e.x + thy * e.y + thz * e.z;
  e_phi = phx * e.x + phy * e.y;
}

}  // namespace kov
