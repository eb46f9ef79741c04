/*
 * Computes five field values over ground from direct, reflected and ground-wave terms.
 * ground_wave_elem derives the path angles and two reflection coefficients from ks, then calls
 * atten_fn once for each coefficient. atten_fn picks a power series or an asymptotic sum of the
 * same function, 1 - sqrt(pi) z exp(z^2) erfc(z). The words nw_r1, nw_r2 and nw_u end up as
 * divisors, so they must be nonzero on entry.
 */
#include "fields/norton.h"
#include "common/constants.h"

#include <cmath>

namespace kov {

namespace {

const cplx kFieldFactor(0.0, -188.36700439453125);  // -j 188.367 in single precision
constexpr double kFloor = 1e-20;
constexpr double kSqrtPi = 1.772453851;
constexpr double kTwoBySqrtPi = 1.128379167;
constexpr double kSwitchRadius = 3.0;
constexpr double kSeriesTol = 1e-12;
constexpr int kSeriesTerms = 100;
constexpr int kAsymptoticTerms = 6;

}  // namespace

cplx atten_power_series(cplx z) {
  const cplx z2 = z * z;
  cplx s = z;
  cplx t = z;
  for (int n = 1; n <= kSeriesTerms; ++n) {
    // t holds (-1)^n z^(2n+1) / n!, so s times 2/sqrt(pi) tends to erf z.
    t = -t * z2 / static_cast<double>(n);
    const cplx term = t / static_cast<double>(2 * n + 1);
    s += term;
    // std::norm is the squared magnitude, so 1e-12 means a relative term size of 1e-6.
    if (std::norm(term) / std::norm(s) < kSeriesTol) break;
  }
  const cplx erfc = 1.0 - kTwoBySqrtPi * s;
  return 1.0 - kSqrtPi * z * std::exp(z2) * erfc;
}

cplx atten_asymptotic(cplx z) {
  // erfc(-z) = 2 - erfc(z): a point in the left half-plane is taken to
  // its mirror image, where the series holds, and the difference added.
  const bool mirrored = z.real() < 0.0;
  if (mirrored) z = -z;
  const cplx v = 1.0 / (2.0 * z * z);
  cplx t = 1.0;
  cplx sum = 0.0;
  for (int i = 1; i <= kAsymptoticTerms; ++i) {
    // The terms run -v, 3v^2, -15v^3; at |z| = 3, |v| is 1/18 and the sixth is still smaller than
    // the fifth, by 11/18.
    t = -t * static_cast<double>(2 * i - 1) * v;
    sum += t;
  }
  // The expansion's leading 1 is cancelled on paper, which saves digits at large z.
  cplx f = -sum;
  if (mirrored) f += 2.0 * kSqrtPi * z * std::exp(z * z);
  return f;
}

cplx atten_fn(cplx p) {
  const cplx z = cplx(0.0, 1.0) * std::sqrt(p);
  // Since |z|^2 = |p|, the change of method comes at |p| = 9.
  return std::abs(z) <= kSwitchRadius ? atten_power_series(z) : atten_asymptotic(z);
}

void ground_wave_elem(const KernelScratch& ks, cplx (&e)[5]) {
  const cplx u = ks.nw_u, u2 = ks.nw_u2;

  // Angles of the direct and the reflected path from the vertical; the
  // floor keeps a path straight up or down finite.
  const double c1 = ks.nw_zdif / ks.nw_r1;
  double s1s = 1.0 - c1 * c1;
  if (s1s < kFloor) s1s = kFloor;
  const double s1 = std::sqrt(s1s);
  const double c2 = ks.nw_zsum / ks.nw_r2;
  double s2s = 1.0 - c2 * c2;
  if (s2s < kFloor) s2s = kFloor;
  const double s2 = std::sqrt(s2s);

  const cplx g1(0.0, -kTwoPi * ks.nw_r1);
  const cplx g2(0.0, -kTwoPi * ks.nw_r2);

  const cplx t1 = 1.0 - u2 * s2s;
  const cplx t2 = std::sqrt(t1);
  const cplx t3 = (1.0 - 1.0 / g1) / g1;
  const cplx t4 = (1.0 - 1.0 / g2) / g2;

  const cplx rv = (c2 - u * t2) / (c2 + u * t2);
  const cplx rh = (t2 - u * c2) / (t2 + u * c2);

  // Over (1 - rv)^2 / 4 this becomes g2 (c2 + u t2)^2 / (2 s2s), so s2s must not reach zero.
  const cplx p1 = g2 * u2 * t1 / (2.0 * s2s);
  const cplx one_rv = 1.0 - rv;
  const cplx fv = atten_fn(4.0 * p1 / (one_rv * one_rv));
  const cplx p2 = g2 * t1 / (2.0 * u2 * s2s);
  const cplx one_rh = 1.0 + rh;
  const cplx fh = atten_fn(4.0 * p2 / (one_rh * one_rh));

  const cplx e1 = ks.nw_e1 / ks.nw_r1;
  const cplx e2 = ks.nw_e2 / ks.nw_r2;
  const cplx w = one_rv;
  const cplx b = 1.0 - u2 * (1.0 + rv) - u2 * w * fv;
  const cplx q = fv * (u2 * t1 - c2 * c2 - 1.0 / g2) + 1.0 / g2;
  const cplx& k = kFieldFactor;

  e[0] = -k * (c1 * s1 * e1 + c2 * s2 * rv * e2 - u * t2 * s2 * w * fv * e2 + c2 * s2 * w * e2 / g2 -
               3.0 * c1 * s1 * t3 * e1 + 0.5 * u * t2 * s2 * w * e2 / g2 - 3.0 * c2 * s2 * t4 * e2);
  // At grazing, c2 = 0 gives rv = -1: with equal e1 and e2 the first two terms cancel and the fv
  // term leads.
  e[1] = k * (s1s * e1 + s2s * rv * e2 + s2s * w * fv * e2 - 2.0 * u * t2 * c2 * e2 / g2 -
              (1.0 - 3.0 * c1 * c1) * t3 * e1 - (1.0 - 3.0 * c2 * c2) * t4 * e2);
  e[2] = k * (c1 * c1 * e1 - c2 * c2 * rv * e2 - u2 * t1 * w * fv * e2 - (1.0 - 3.0 * s1s) * t3 * e1 +
              (1.0 - 3.0 * s2s) * t4 * b * e2 + w * s2s * u2 * (1.0 - 1.0 / g2) * q * e2);
  // The direct terms match e[0]; every term in e2 has the opposite sign.
  e[3] = -k * (c1 * s1 * e1 - c2 * s2 * rv * e2 + u * t2 * s2 * w * fv * e2 - c2 * s2 * w * e2 / g2 -
               3.0 * c1 * s1 * t3 * e1 - 0.5 * u * t2 * s2 * w * e2 / g2 + 3.0 * c2 * s2 * t4 * e2);
  e[4] = -k * (e1 - rh * e2 + one_rh * fh * e2 - t3 * e1 + t4 * b * e2 + 0.5 * u2 * w * q * e2 / g2);
}

}  // namespace kov
