// The textbook field of an elementary current source in free space, with
// its near-field terms, in the units of the program's fields: lengths in
// wavelengths, a unit moment being one wavelength times the current unit.
#pragma once

#include <array>
#include <cmath>
#include <complex>

namespace dipoletest {

using cplx = std::complex<double>;
using V3 = std::array<cplx, 3>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kK = 2.0 * kPi;  // wave number, per wavelength
constexpr double kEta = 376.73;   // free-space impedance, ohms

// Field at p of a unit element at s pointing along the unit vector d.
inline V3 dipole(const double s[3], const double d[3], const double p[3]) {
  const cplx j(0.0, 1.0);
  const double rv[3] = {p[0] - s[0], p[1] - s[1], p[2] - s[2]};
  const double r = std::sqrt(rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2]);
  const double n[3] = {rv[0] / r, rv[1] / r, rv[2] / r};
  const double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
  const double kr = kK * r;
  const cplx g = std::exp(-j * kr) / r;
  const cplx transverse = -j * (kEta / 2.0) * (1.0 + 1.0 / (j * kr) - 1.0 / (kr * kr)) * g;
  const cplx radial = (kEta / kr) * (1.0 + 1.0 / (j * kr)) * g;
  V3 e;
  for (int i = 0; i < 3; ++i) e[i] = transverse * (d[i] - dn * n[i]) + radial * dn * n[i];
  return e;
}

// The element and its image in a perfectly conducting plane z = 0: the
// image of the vertical part has the same sense, that of the horizontal
// part the opposite sense.
inline V3 with_image(const double s[3], const double d[3], const double p[3]) {
  const double si[3] = {s[0], s[1], -s[2]};
  const double di[3] = {-d[0], -d[1], d[2]};
  const V3 a = dipole(s, d, p), b = dipole(si, di, p);
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

inline double norm(const V3& v) { return std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2])); }

}  // namespace dipoletest
