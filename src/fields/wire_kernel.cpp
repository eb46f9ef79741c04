// The adaptive integrations along a segment axis, by Romberg integration
// with variable step width: intx (the integral of exp(-jR)/R, with its
// integrand wire_kernel) for the electric field, hfk (with filament_kernel)
// for the magnetic field, and the convergence test they share.
#include <cmath>
#include <string>

#include "common/format.h"
#include "fields/kernels.h"

namespace kov {

namespace {

constexpr double kAccuracy = 1.0E-4;
constexpr int kMaxDivisions = 65536;
// Below this distance (cos R - 1)/R is taken from its series, where the
// closed form loses digits.  Single-precision literal 0.2.
constexpr double kSeriesRadius = 0.20000000298023224;

// A pair of kernel values (the c and s parts, or the real and imaginary
// parts).
struct AB {
  double a, b;
};

}  // namespace

void wire_kernel(const KernelScratch& ks, double u, double& c, double& s) {
  const double d = u - ks.kern_z;
  const double r = std::sqrt(d * d + ks.kern_rho2);
  const double cr = std::cos(r);
  s = std::sin(r) / r;
  if (ks.kern_self != 0) {
    c = cr / r;
  } else if (r < kSeriesRadius) {
    const double r2 = r * r;
    c = r * (r2 * (0.0416666667 - 0.00138888889 * r2) - 0.5);
  } else {
    c = (cr - 1.0) / r;
  }
}

namespace {

// The points u[0..n-1] of a batch in lanes, the unused lanes repeating the
// first point.
inline Lanes load_points(const double* u, int n) {
  Lanes v;
  for (int l = 0; l < kLanes; ++l) v[l] = u[l < n ? l : 0];
  return v;
}

// The arguments of a sine and cosine call with the unused lanes at 0,
// whose values the vector formulas settle without the library.
inline Lanes unused_zero(const Lanes& x, int n) {
  Lanes v = x;
  for (int l = n; l < kLanes; ++l) v[l] = 0.0;
  return v;
}

}  // namespace

void wire_kernel_points(const KernelScratch& ks, const double* u, int n, double* c_out,
                        double* s_out) {
  if (!kSinCosLanesPay || n == 1) {
    for (int l = 0; l < n; ++l) wire_kernel(ks, u[l], c_out[l], s_out[l]);
    return;
  }
  const Lanes d = load_points(u, n) - ks.kern_z;
  Lanes r = d * d + ks.kern_rho2;
  sqrt_lanes(r);
  Lanes sr, cr;
  sincos_lanes(unused_zero(r, n), sr, cr);
  const Lanes s = sr / r;
  Lanes c;
  if (ks.kern_self != 0) {
    c = cr / r;
  } else {
    const Lanes r2 = r * r;
    const Lanes series = r * (r2 * (0.0416666667 - 0.00138888889 * r2) - 0.5);
    const Lanes closed = (cr - 1.0) / r;
    c = r < kSeriesRadius ? series : closed;
  }
  for (int l = 0; l < n; ++l) {
    c_out[l] = c[l];
    s_out[l] = s[l];
  }
}

void filament_kernel_points(const KernelScratch& ks, const double* u, int n, double* re_out,
                            double* im_out) {
  if (!kSinCosLanesPay || n == 1) {
    for (int l = 0; l < n; ++l) filament_kernel(ks, u[l], re_out[l], im_out[l]);
    return;
  }
  const Lanes d = load_points(u, n) - ks.fil_z;
  const Lanes r2 = d * d + ks.fil_rho2;
  Lanes r = r2;
  sqrt_lanes(r);
  const Lanes r3 = r2 * r;
  Lanes sr, cr;
  sincos_lanes(unused_zero(r, n), sr, cr);
  const Lanes g_re = sr / r2 + cr / r3;
  const Lanes g_im = cr / r2 - sr / r3;
  for (int l = 0; l < n; ++l) {
    re_out[l] = g_re[l];
    im_out[l] = g_im[l];
  }
}

void conv_test(double a_re, double b_re, double a_im, double b_im, double dmin, double& d_re,
               double& d_im) {
  double den = std::fabs(b_re);
  const double bi = std::fabs(b_im);
  if (bi > den) den = bi;
  if (dmin > den) den = dmin;
  if (den < 1.0E-37) {
    d_re = 0.0;
    d_im = 0.0;
    return;
  }
  d_re = std::fabs(a_re - b_re) / den;
  d_im = std::fabs(a_im - b_im) / den;
}

namespace {

// The adaptive Romberg scheme of both integrations: two real integrals of
// one kernel over [lower, upper], with steps that are halved until two
// stages agree (and a further stage confirms them) and widened again after
// four units of success.  ep is the end tolerance.  f(u, n, out) gives the
// kernel at the n points u[0..n-1] (n <= kLanes), each value the same to
// the bit as at a point on its own.  Where the vector sine and cosine pay,
// a step takes all the points its stages may need (the half, quarter and
// eighth points) in one call, and a halved step keeps the eighth points as
// its quarter points: the kernel has no side effects, so the values used
// and the order of every sum are those of evaluating point by point.
template <class Kernel>
void romberg(RunContext& ctx, FieldWork& fw, const Kernel& f, double lower, double upper, double ep,
             double& sum_a, double& sum_b) {
  const double s = upper - lower;
  const double z_end = upper - ep;
  sum_a = 0.0;
  sum_b = 0.0;
  int n = 1;
  int t = 0;
  double z = lower;
  AB g1, g2{}, g3{}, g4{}, g5{};
  AB h[4]{};  // the eighth points 1/8, 3/8, 5/8, 7/8
  f(&z, 1, &g1);
  double dz = 0.0;

  for (;;) {
    // A new step from z, as wide as the division count allows.
    dz = s / n;
    if (z + dz > upper) {
      dz = upper - z;
      if (std::fabs(dz) <= ep) break;
    }
    bool have_quarter = false, have_eighth = false;
    {
      const double u[2] = {z + dz * 0.5, z + dz};
      AB v[2];
      if (kSinCosLanesPay && n < kMaxDivisions) {
        // The half points, with the quarter and eighth points ahead of need.
        const double w[8] = {u[0], u[1], z + dz * 0.25, z + dz * 0.75,
                             z + dz * 0.125, z + dz * 0.375, z + dz * 0.625, z + dz * 0.875};
        AB x[8];
        f(w, 8, x);
        g3 = x[0];
        g5 = x[1];
        g2 = x[2];
        g4 = x[3];
        for (int i = 0; i < 4; ++i) h[i] = x[4 + i];
        have_quarter = have_eighth = true;
      } else {
        f(u, 2, v);
        g3 = v[0];
        g5 = v[1];
      }
    }

    for (;;) {
      // An estimate is accepted only when the next Romberg level agrees
      // with it as well: two estimates of a coarse step can agree by
      // chance (their difference changes sign as the observation point
      // moves), and the step would then pass with an error of per cent.
      // At the finest step there is nothing left to refine, and the plain
      // test decides.
      const bool confirm = n < kMaxDivisions;
      if (kSinCosLanesPay && confirm && !(have_quarter && have_eighth)) {
        // What this step's stages may need, in one call.
        double w[6];
        int m = 0;
        if (!have_quarter) {
          w[m++] = z + dz * 0.25;
          w[m++] = z + dz * 0.75;
        }
        w[m++] = z + dz * 0.125;
        w[m++] = z + dz * 0.375;
        w[m++] = z + dz * 0.625;
        w[m++] = z + dz * 0.875;
        AB x[6];
        f(w, m, x);
        int q = 0;
        if (!have_quarter) {
          g2 = x[q++];
          g4 = x[q++];
        }
        for (int i = 0; i < 4; ++i) h[i] = x[q++];
        have_quarter = have_eighth = true;
      }
      // First Romberg stage: trapezoids of one and two panels.
      const double t00a = (g1.a + g5.a) * dz * 0.5;
      const double t00b = (g1.b + g5.b) * dz * 0.5;
      const double t01a = (t00a + dz * g3.a) * 0.5;
      const double t01b = (t00b + dz * g3.b) * 0.5;
      const double t10a = (4.0 * t01a - t00a) / 3.0;
      const double t10b = (4.0 * t01b - t00b) / 3.0;
      double da, db;
      conv_test(t01a, t10a, t01b, t10b, 0.0, da, db);
      const bool first_passed = da <= kAccuracy && db <= kAccuracy;
      if (first_passed && !confirm) {
        sum_a += t10a;
        sum_b += t10b;
        t += 2;
        break;
      }
      // Second stage with the quarter points.
      if (!have_quarter) {
        const double u[2] = {z + dz * 0.25, z + dz * 0.75};
        AB v[2];
        f(u, 2, v);
        g2 = v[0];
        g4 = v[1];
        have_quarter = true;
      }
      const double t02a = (t01a + dz * 0.5 * (g2.a + g4.a)) * 0.5;
      const double t02b = (t01b + dz * 0.5 * (g2.b + g4.b)) * 0.5;
      const double t11a = (4.0 * t02a - t01a) / 3.0;
      const double t11b = (4.0 * t02b - t01b) / 3.0;
      const double t20a = (16.0 * t11a - t10a) / 15.0;
      const double t20b = (16.0 * t11b - t10b) / 15.0;
      bool accept = false;
      if (first_passed) {
        conv_test(t10a, t20a, t10b, t20b, 0.0, da, db);
        if (da <= kAccuracy && db <= kAccuracy) {
          sum_a += t10a;
          sum_b += t10b;
          t += 2;
          break;
        }
      } else {
        conv_test(t11a, t20a, t11b, t20b, 0.0, da, db);
        accept = da <= kAccuracy && db <= kAccuracy;
        if (accept && confirm) {
          // Third stage with the eighth points, to confirm.
          if (!have_eighth) {
            const double u[4] = {z + dz * 0.125, z + dz * 0.375, z + dz * 0.625, z + dz * 0.875};
            f(u, 4, h);
            have_eighth = true;
          }
          const AB h1 = h[0], h3 = h[1], h5 = h[2], h7 = h[3];
          const double t03a = (t02a + dz * 0.25 * (h1.a + h3.a + h5.a + h7.a)) * 0.5;
          const double t03b = (t02b + dz * 0.25 * (h1.b + h3.b + h5.b + h7.b)) * 0.5;
          const double t12a = (4.0 * t03a - t02a) / 3.0;
          const double t12b = (4.0 * t03b - t02b) / 3.0;
          const double t21a = (16.0 * t12a - t11a) / 15.0;
          const double t21b = (16.0 * t12b - t11b) / 15.0;
          const double t30a = (64.0 * t21a - t20a) / 63.0;
          const double t30b = (64.0 * t21b - t20b) / 63.0;
          conv_test(t20a, t30a, t20b, t30b, 0.0, da, db);
          accept = da <= kAccuracy && db <= kAccuracy;
        }
      }
      if (accept) {
        sum_a += t20a;
        sum_b += t20b;
        t += 1;
        break;
      }
      t = 0;
      if (n < kMaxDivisions) {
        // Halve the step, keeping the values already at hand.  The eighth
        // points of the wide step are the quarter points of the half
        // (dz * 0.125 == (dz * 0.5) * 0.25 exactly, and so for 3/8).
        n *= 2;
        dz *= 0.5;
        g5 = g3;
        g3 = g2;
        if (have_eighth) {
          g2 = h[0];
          g4 = h[1];
        } else {
          have_quarter = false;
        }
        have_eighth = false;
        continue;
      }
      step_line(ctx, fw, StepLine::kernel, z);
      sum_a += t20a;
      sum_b += t20b;
      t += 1;
      break;
    }

    z += dz;
    if (z >= z_end) break;
    g1 = g5;
    if (t >= 4 && n > 1) {
      n /= 2;
      t = 1;
    }
  }
}

}  // namespace

void intx(RunContext& ctx, FieldWork& fw, double lower, double upper, double b, int self,
          double& c_int, double& s_int) {
  if (self == 0) upper = 0.0;  // the other half follows by symmetry
  const KernelScratch& ks = fw.ks;
  const auto f = [&ks](const double* u, int n, AB* out) {
    double c[kLanes], s[kLanes];
    wire_kernel_points(ks, u, n, c, s);
    for (int l = 0; l < n; ++l) out[l] = {c[l], s[l]};
  };
  double sum_c, sum_s;
  romberg(ctx, fw, f, lower, upper, (upper - lower) / (10.0 * kMaxDivisions), sum_c, sum_s);
  if (self != 0) {
    c_int = sum_c;
    s_int = sum_s;
    return;
  }
  const double h = -lower;
  c_int = 2.0 * (sum_c + std::log((h + std::sqrt(h * h + b * b)) / b));
  s_int = 2.0 * sum_s;
}

void filament_kernel(const KernelScratch& ks, double u, double& g_re, double& g_im) {
  const double d = u - ks.fil_z;
  const double r2 = d * d + ks.fil_rho2;
  const double r = std::sqrt(r2);
  const double r3 = r2 * r;
  const double cr = std::cos(r), sr = std::sin(r);
  g_re = sr / r2 + cr / r3;
  g_im = cr / r2 - sr / r3;
}

void hfk(RunContext& ctx, FieldWork& fw, double lower, double upper, double b, double z_0,
         double& h_re, double& h_im) {
  fw.ks.fil_rho2 = b * b;
  fw.ks.fil_z = z_0;
  const KernelScratch& ks = fw.ks;
  const auto f = [&ks](const double* u, int n, AB* out) {
    double re[kLanes], im[kLanes];
    filament_kernel_points(ks, u, n, re, im);
    for (int l = 0; l < n; ++l) out[l] = {re[l], im[l]};
  };
  double sr, si;
  romberg(ctx, fw, f, lower, upper, (upper - lower) / (kMaxDivisions * 10.0), sr, si);
  h_re = sr * b * 0.5;
  h_im = si * b * 0.5;
}

}  // namespace kov
