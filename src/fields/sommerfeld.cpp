#include "fields/sommerfeld.h"
#include "common/constants.h"

#include <cmath>
#include <cstdlib>

#include "common/format.h"
#include "common/runend.h"
#include "fields/kernels.h"
#include "fields/norton.h"

namespace kov {

namespace {

constexpr double kSixth = 0.1666666667;
constexpr double kAccuracy = 1.0E-4;
constexpr int kMaxDivisions = 65536;

// Cell number (from 1) of an offset along a grid axis.  The truncated
// quotient is kept within the range of an int, so a point far outside the
// grid (or not a number) still gets a window at the nearest edge.
int32_t cell_of(double offset, double step) {
  double t = std::trunc(offset * (1.0 / step));
  if (!(t > -1.0E6)) t = -1.0E6;
  if (t > 1.0E6) t = 1.0E6;
  return static_cast<int32_t>(t) + 1;
}

// Window centre for a cell: windows of three cells, the last one moved
// down so that its four points stay within the count.  The marker is the
// lowest cell that may reuse a window moved that way.
void place_window(int32_t cell, int32_t count, int32_t& centre, int32_t& mark) {
  centre = 3 * ((cell - 1) / 3) + 2;
  if (centre < 2) centre = 2;
  if (centre > count - 2) {
    centre = count - 2;
    mark = 3 * ((count - 1) / 3) + 1;
  } else {
    mark = -10000;
  }
}

// Coefficients of the cubic through (-1, fm), (0, f0), (1, f1), (2, f2).
struct Cubic {
  cplx a0, a1, a2, a3;
};

Cubic cubic_through(cplx fm, cplx f0, cplx f1, cplx f2) {
  return {f0, f1 - (2.0 * fm + 3.0 * f0 + f2) * kSixth, (fm - 2.0 * f0 + f1) * 0.5,
          (-fm + 3.0 * f0 - 3.0 * f1 + f2) * kSixth};
}

cplx eval(const Cubic& c, double p) { return c.a0 + p * (c.a1 + p * (c.a2 + p * c.a3)); }

// Value of quantity q at grid point (i, j) of a grid (all from 1).
cplx grid_value(const SommerfeldTables& som, int grid, int32_t r_dim, int32_t plane_dim, int32_t i,
                int32_t j, int32_t q) {
  const long long k = i + static_cast<long long>(r_dim) * (j - 1) + static_cast<long long>(plane_dim) * (q - 1);
  switch (grid) {
    case 1: return som.som_grid1(k);
    case 2: return som.som_grid2(k);
    default: return som.som_grid3(k);
  }
}

// Builds the window of the grid that holds (r, th).
void build_window(const SommerfeldTables& som, SomWindow& w, double r, double th) {
  const int grid = r <= som.som_r_start(2) ? 1 : (th <= som.som_th_start(3) ? 2 : 3);
  static const int32_t kRDim[3] = {11, 17, 9};
  static const int32_t kPlaneDim[3] = {110, 85, 72};
  w.grid = grid;
  w.r_step = som.som_r_step(grid);
  w.th_step = som.som_th_step(grid);
  w.r_start = som.som_r_start(grid);
  w.th_start = som.som_th_start(grid);
  w.r_dim = kRDim[grid - 1];
  w.plane_dim = kPlaneDim[grid - 1];
  w.r_count = som.som_r_count(grid);
  w.th_count = som.som_th_count(grid);

  const int32_t b = cell_of(r - w.r_start, w.r_step);
  const int32_t c = cell_of(th - w.th_start, w.th_step);
  place_window(b, w.r_count, w.l, w.r_mark);
  place_window(c, w.th_count, w.h, w.th_mark);

  for (int32_t q = 1; q <= 4; ++q) {
    for (int32_t row = 1; row <= 4; ++row) {
      const int32_t j = w.h - 2 + row;
      auto f = [&](int32_t i) { return grid_value(som, grid, w.r_dim, w.plane_dim, i, j, q); };
      const Cubic cu = cubic_through(f(w.l - 1), f(w.l), f(w.l + 1), f(w.l + 2));
      const int32_t k = 16 * (q - 1) + 4 * (row - 1);
      w.coef(k + 1) = cu.a0;
      w.coef(k + 2) = cu.a1;
      w.coef(k + 3) = cu.a2;
      w.coef(k + 4) = cu.a3;
    }
  }
  w.r_base = w.r_start + (w.l - 1) * w.r_step;
  w.th_base = w.th_start + (w.h - 1) * w.th_step;
}

}  // namespace

void som_interp(const SommerfeldTables& som, SomWindow& w, double r, double th, cplx (&v)[4]) {
  bool reuse = false;
  if (r >= w.r_start && th >= w.th_start) {
    const int32_t b = cell_of(r - w.r_start, w.r_step);
    const int32_t c = cell_of(th - w.th_start, w.th_step);
    reuse = b >= w.r_mark && c >= w.th_mark && std::abs(b - w.l) <= 1 && std::abs(c - w.h) <= 1;
  }
  if (!reuse) build_window(som, w, r, th);

  const double p = (r - w.r_base) / w.r_step;
  const double q = (th - w.th_base) / w.th_step;
  for (int32_t k = 1; k <= 4; ++k) {
    cplx y[4];
    for (int32_t row = 1; row <= 4; ++row) {
      const int32_t m = 16 * (k - 1) + 4 * (row - 1);
      y[row - 1] = eval({w.coef(m + 1), w.coef(m + 2), w.coef(m + 3), w.coef(m + 4)}, p);
    }
    v[k - 1] = eval(cubic_through(y[0], y[1], y[2], y[3]), q);
  }
}

void ground_integrand(const RunContext& ctx, FieldWork& fw, double t, cplx (&e)[9]) {
  const SourceBlock& sb = fw.sb;
  KernelScratch& ks = fw.ks;

  // The current element and the horizontal frame from it to the point.
  const double xe = sb.src_x + t * sb.src_cosx;
  const double ye = sb.src_y + t * sb.src_cosy;
  const double ze = sb.src_z + t * sb.src_cosz;
  const double ox = ks.gi_obs_x - xe, oy = ks.gi_obs_y - ye;
  const double rho2 = ox * ox + oy * oy;
  const double rho = std::sqrt(rho2);
  double rx = 1.0, ry = 0.0, px = 0.0, py = 1.0;
  if (rho > 0.0) {
    rx = ox / rho;
    ry = oy / rho;
    px = -ry;
    py = rx;
  }
  double cm = rx * ks.gi_dir_x + ry * ks.gi_dir_y;
  if (std::fabs(cm) < 1.0E-10) cm = 0.0;
  double cv = ry * ks.gi_dir_x - rx * ks.gi_dir_y;
  if (std::fabs(cv) < 1.0E-10) cv = 0.0;

  // The path from the element's image to the point.
  const double zs = ze + ks.gi_obs_z;
  ks.nw_zsum = zs;
  const double r2 = std::sqrt(rho2 + zs * zs);
  ks.nw_r2 = r2;
  const double x = kTwoPi * r2;
  ks.nw_e2 = cplx(std::cos(x), -std::sin(x));
  const double h = ks.gi_dir_h;
  const double cz = sb.src_cosz;

  if (ks.gi_mode == 1) {
    const double th = rho < 1.0E-12 ? kHalfPi : std::atan2(zs / rho, 1.0);
    cplx v[4];
    som_interp(ctx.som, ks.som_win, r2, th, v);
    const cplx g = ks.nw_e2 / r2;
    const cplx a_rho = g * (v[2] * h * cm + cz * v[0]);
    const cplx a_phi = g * v[3] * h * cv;
    const cplx a_z = g * (cz * v[1] - h * cm * v[0]);
    const cplx f[3] = {rx * a_rho + px * a_phi, ry * a_rho + py * a_phi, a_z};
    const double sk = std::sin(kTwoPi * t), ck = std::cos(kTwoPi * t);
    for (int i = 0; i < 3; ++i) {
      e[i] = f[i];
      e[3 + i] = sk * f[i];
      e[6 + i] = ck * f[i];
    }
    return;
  }

  // Far from the source: the ground-wave element of the reflected path at
  // the segment centre, less the quasi-static image that the image pass
  // has already counted.
  ks.nw_zdif = 1.0;
  ks.nw_r1 = 1.0;
  ks.nw_e1 = 0.0;
  ks.nw_u = ctx.gnd.ground_zrat;
  ks.nw_u2 = ks.nw_u * ks.nw_u;
  cplx v[5];
  ground_wave_elem(ks, v);
  const cplx pq = cplx(0.0, -kEtaOver8Pi2Image) * ctx.gnd.som_refl * ks.nw_e2 / (r2 * r2 * r2);
  const cplx ci = 2.0 * pq * cplx(1.0, x);
  const cplx ck = pq * cplx(1.0 - x * x, x);
  const double rr = r2 * r2;
  const cplx g_rz = (ci + ck) * rho * zs / rr;
  const cplx g_zz = (zs * zs * ci - rho2 * ck) / rr;
  const cplx g_rr = (rho2 * ci - zs * zs * ck) / rr;
  const cplx b_rho = cz * (v[0] - g_rz) + h * cm * (v[2] + g_rr);
  const cplx b_phi = h * cv * (v[4] + ck);
  const cplx b_z = cz * (v[1] - g_zz) + h * cm * (v[3] + g_rz);
  const double len = sb.src_len;
  const cplx f[3] = {len * (rx * b_rho + px * b_phi), len * (ry * b_rho + py * b_phi), len * b_z};
  const double arg = kPi * len;
  const double sinc = arg != 0.0 ? std::sin(arg) / arg : 1.0;
  for (int i = 0; i < 3; ++i) {
    e[i] = f[i];
    e[3 + i] = 0.0;
    e[6 + i] = f[i] * sinc;
  }
}

namespace {

double norm3(const cplx* v) { return std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2])); }

}  // namespace

void rom2(RunContext& ctx, FieldWork& fw, double a, double b, cplx (&sums)[9], double dmin) {
  if (b - a < 0.0) {
    field_warning(ctx, fw, format_layout("' ERROR - B LESS THAN A IN ROM2'"));
    end_run(1, "ERROR - B LESS THAN A IN ROM2");
  }
  for (cplx& s : sums) s = 0.0;
  const double s = b - a;
  // An empty interval adds nothing; one that is not a number would never
  // reach its end.
  if (s == 0.0) return;
  if (!std::isfinite(s)) {
    for (cplx& v : sums) v = cplx(NAN, NAN);
    return;
  }
  const double ep = s / (65536.0 * 10000.0);
  const double z_end = b - ep;
  int n = 1;
  int t = 0;
  double z = a;
  cplx g1[9], g2[9], g3[9], g4[9], g5[9];
  cplx t00[9], t01[9], t10[9], t02[9], t11[9], t20[9];
  ground_integrand(ctx, fw, z, g1);

  for (;;) {
    double dz = s / n;
    if (z + dz > b) {
      dz = b - z;
      if (dz <= ep) break;
    }
    ground_integrand(ctx, fw, z + dz * 0.5, g3);
    ground_integrand(ctx, fw, z + dz, g5);

    for (;;) {
      for (int i = 0; i < 9; ++i) {
        t00[i] = (g1[i] + g5[i]) * dz * 0.5;
        t01[i] = (t00[i] + dz * g3[i]) * 0.5;
        t10[i] = (4.0 * t01[i] - t00[i]) / 3.0;
      }
      double dr, di;
      conv_test(norm3(t01), norm3(t10), 0.0, 0.0, dmin, dr, di);
      if (dr <= kAccuracy) {
        for (int i = 0; i < 9; ++i) sums[i] += t10[i];
        t += 2;
        break;
      }
      ground_integrand(ctx, fw, z + dz * 0.25, g2);
      ground_integrand(ctx, fw, z + dz * 0.75, g4);
      for (int i = 0; i < 9; ++i) {
        t02[i] = (t01[i] + dz * 0.5 * (g2[i] + g4[i])) * 0.5;
        t11[i] = (4.0 * t02[i] - t01[i]) / 3.0;
        t20[i] = (16.0 * t11[i] - t10[i]) / 15.0;
      }
      conv_test(norm3(t11), norm3(t20), 0.0, 0.0, dmin, dr, di);
      if (dr <= kAccuracy) {
        for (int i = 0; i < 9; ++i) sums[i] += t20[i];
        t += 1;
        break;
      }
      t = 0;
      if (n < kMaxDivisions) {
        n *= 2;
        dz *= 0.5;
        for (int i = 0; i < 9; ++i) {
          g5[i] = g3[i];
          g3[i] = g2[i];
        }
        continue;
      }
      step_line(ctx, fw, StepLine::rom2, z);
      for (int i = 0; i < 9; ++i) sums[i] += t20[i];
      t += 1;
      break;
    }

    z += dz;
    if (z > z_end) break;
    for (int i = 0; i < 9; ++i) g1[i] = g5[i];
    if (t >= 4 && n > 1) {
      n /= 2;
      t = 1;
    }
  }
}

}  // namespace kov
