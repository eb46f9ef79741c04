// Reference fields for the kernel tests, computed the slow way: fields of
// line and tube currents by direct numerical integration of the free-space
// Green's function, with an adaptive Gauss-Kronrod rule.  Lengths are in
// wavelengths (k = 2 pi), as inside the solver.
#pragma once

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>

#include "common/context.h"
#include "fields/kernels.h"
#include "test_capture.h"

namespace kt {

using kov::cplx;
constexpr double kPi = 3.14159265358979323846;
constexpr double kK = 2.0 * kPi;
constexpr double kEta = 376.7300109863281;

// Three complex values integrated together (the x, y, z components of a
// field, or one value in x).
struct V3 {
  cplx v[3];
  V3& operator+=(const V3& o) {
    for (int i = 0; i < 3; ++i) v[i] += o.v[i];
    return *this;
  }
  friend V3 operator+(V3 a, const V3& b) { return a += b; }
  friend V3 operator-(V3 a, const V3& b) {
    for (int i = 0; i < 3; ++i) a.v[i] -= b.v[i];
    return a;
  }
  friend V3 operator*(double w, V3 a) {
    for (int i = 0; i < 3; ++i) a.v[i] *= w;
    return a;
  }
  friend V3 operator*(cplx w, V3 a) {
    for (int i = 0; i < 3; ++i) a.v[i] *= w;
    return a;
  }
  double norm() const { return std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2])); }
};
using Fn = std::function<V3(double)>;

// 7/15-point Gauss-Kronrod rule on [a, b]; err gets the difference of the
// two estimates.
inline V3 gk15(const Fn& f, double a, double b, double* err) {
  static const double xk[8] = {0.991455371120812639, 0.949107912342758525, 0.864864423359769073,
                               0.741531185599394440, 0.586087235467691130, 0.405845151377397167,
                               0.207784955007898468, 0.000000000000000000};
  static const double wk[8] = {0.022935322010529225, 0.063092092629978553, 0.104790010322250184,
                               0.140653259715525919, 0.169004726639267903, 0.190350578064785410,
                               0.204432940075298892, 0.209482141084727828};
  static const double wg[4] = {0.129484966168869693, 0.279705391489276668, 0.381830050505118945,
                               0.417959183673469388};
  const double c = 0.5 * (a + b), h = 0.5 * (b - a);
  const V3 fc = f(c);
  V3 rk = wk[7] * fc, rg = wg[3] * fc;
  for (int i = 0; i < 7; ++i) {
    const V3 f12 = f(c - h * xk[i]) + f(c + h * xk[i]);
    rk += wk[i] * f12;
    if (i % 2 == 1) rg += wg[i / 2] * f12;
  }
  *err = (h * (rk - rg)).norm();
  return h * rk;
}

inline V3 integrate_abs(const Fn& f, double a, double b, double abs_tol, int depth) {
  double err;
  const V3 whole = gk15(f, a, b, &err);
  if (err <= abs_tol || depth >= 48) return whole;
  const double m = 0.5 * (a + b);
  return integrate_abs(f, a, m, abs_tol * 0.5, depth + 1) +
         integrate_abs(f, m, b, abs_tol * 0.5, depth + 1);
}

// Integral of a positive function to a local relative accuracy.
inline double integrate_pos(const Fn& f, double a, double b, double rel, int depth = 0) {
  double err;
  const double whole = gk15(f, a, b, &err).v[0].real();
  if (err <= rel * whole || depth >= 48) return whole;
  const double m = 0.5 * (a + b);
  return integrate_pos(f, a, m, rel, depth + 1) + integrate_pos(f, m, b, rel, depth + 1);
}

// Integral of f over [a, b], split at the interior points given (where
// the integrand peaks), to an accuracy rel times the integral of |f|
// (which bounds what the cancellations inside the integral allow).
inline V3 integrate(const Fn& f, double a, double b, double rel,
                    std::initializer_list<double> cuts = {}) {
  double pts[8];
  int np = 0;
  pts[np++] = a;
  for (double c : cuts)
    if (c > a && c < b) pts[np++] = c;
  pts[np++] = b;
  const Fn mag = [&f](double x) { return V3{{cplx(f(x).norm()), 0.0, 0.0}}; };
  double scale = 0.0;
  for (int k = 0; k + 1 < np; ++k) scale += integrate_pos(mag, pts[k], pts[k + 1], 1e-3);
  V3 sum{};
  for (int k = 0; k + 1 < np; ++k) sum += integrate_abs(f, pts[k], pts[k + 1], rel * scale, 0);
  return sum;
}

// Second derivatives of G(R) = exp(-jkR)/R: returns (G, A, B) with
// d2G/dxi dxj = A xi xj + B delta_ij.
struct GreenD2 {
  cplx G, A, B;
};
inline GreenD2 green_d2(double R) {
  const cplx j(0.0, 1.0);
  const cplx G = std::exp(-j * kK * R) / R;
  const cplx G1 = -(1.0 + j * kK * R) * G / R;
  const cplx G2 = (2.0 + 2.0 * j * kK * R - kK * kK * R * R) * G / (R * R);
  return {G, (G2 - G1 / R) / (R * R), G1 / R};
}

// Electric field (x, y, z) at point p of a current I(s) flowing along the
// z axis from s = -h to s = +h, the current ending abruptly at both ends
// (so that the ends carry the charge the current leaves there).  The
// current runs on a tube of radius a (nphi filaments around it), or on the
// axis for a = 0.  The field is -j eta / (4 pi k) (k^2 + grad div) of the
// vector potential.
inline V3 tube_field(const std::function<double(double)>& I, double h, double a, const double p[3],
                     double rel, int nphi = 64) {
  const cplx C = cplx(0.0, -kEta / (4.0 * kPi * kK));
  const int n = a > 0.0 ? nphi : 1;
  auto f = [&](double s) -> V3 {
    const double Z = p[2] - s;
    V3 acc{};
    for (int m = 0; m < n; ++m) {
      const double ph = 2.0 * kPi * (m + 0.5) / n;
      const double X = p[0] - a * std::cos(ph), Y = p[1] - a * std::sin(ph);
      const double R = std::sqrt(X * X + Y * Y + Z * Z);
      const GreenD2 g = green_d2(R);
      acc.v[0] += g.A * X * Z;
      acc.v[1] += g.A * Y * Z;
      acc.v[2] += kK * kK * g.G + g.A * Z * Z + g.B;
    }
    return (I(s) / n) * acc;
  };
  return C * integrate(f, -h, h, rel, {p[2]});
}
inline V3 line_field(const std::function<double(double)>& I, double h, const double p[3],
                     double rel) {
  return tube_field(I, h, 0.0, p, rel);
}

// Azimuthal magnetic field at (rho, z) of the line current I(s) on the z
// axis from -h to h (Biot-Savart with retardation).
inline cplx line_hphi(const std::function<double(double)>& I, double h, double rho, double z,
                      double rel) {
  const cplx j(0.0, 1.0);
  auto f = [&](double s) -> V3 {
    const double Z = z - s;
    const double R = std::sqrt(rho * rho + Z * Z);
    return V3{{I(s) * (1.0 + j * kK * R) * std::exp(-j * kK * R) * rho / (4.0 * kPi * R * R * R),
               0.0, 0.0}};
  };
  return integrate(f, -h, h, rel, {z}).v[0];
}

// Field of an electric dipole of moment m along d at the origin, at p
// (textbook spherical form, converted to x, y, z).
inline void dipole(const double d[3], double m, const double p[3], cplx e[3]) {
  const cplx j(0.0, 1.0);
  const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  const double rh[3] = {p[0] / r, p[1] / r, p[2] / r};
  const double cth = rh[0] * d[0] + rh[1] * d[1] + rh[2] * d[2];
  const double kr = kK * r;
  const cplx ph = std::exp(-j * kr);
  const cplx er = kEta * m * cth / (2.0 * kPi * r * r) * (1.0 + 1.0 / (j * kr)) * ph;
  // E_theta along theta-hat = (cos(theta) r-hat - d) / sin(theta).
  const cplx eth_sin = j * kEta * kK * m / (4.0 * kPi * r) *
                       (1.0 + 1.0 / (j * kr) - 1.0 / (kr * kr)) * ph;  // E_theta / sin(theta)
  for (int i = 0; i < 3; ++i) e[i] = er * rh[i] + eth_sin * (cth * rh[i] - d[i]);
}

// Curl of a field F(p) -> cplx[3] by central differences of step h.
template <class F>
void curl(const F& field, const double p[3], double h, cplx out[3]) {
  cplx d[3][3];  // d[a][b] = dF_b / dx_a
  for (int a = 0; a < 3; ++a) {
    double pp[3] = {p[0], p[1], p[2]}, pm[3] = {p[0], p[1], p[2]};
    pp[a] += h;
    pm[a] -= h;
    cplx fp[3], fm[3];
    field(pp, fp);
    field(pm, fm);
    for (int b = 0; b < 3; ++b) d[a][b] = (fp[b] - fm[b]) / (2.0 * h);
  }
  out[0] = d[1][2] - d[2][1];
  out[1] = d[2][0] - d[0][2];
  out[2] = d[0][1] - d[1][0];
}

// A run context with free space, its listing on a temporary file.
struct Bench {
  kov::RunContext ctx;
  kov::FieldWork& fw = ctx.fw;
  kovtest::Capture lst{ctx.lst};
  Bench() {
    ctx.gnd.image_passes = 1;
    ctx.gnd.ground_type = 0;
    fw.sb.approx_dist = 1.0;
    fw.sb.ext_kernel = 0;
  }
  std::string listing() { return lst.text(); }
  // Source segment: centre c, unit direction d, length L, radius a.
  void segment(const double c[3], const double d[3], double L, double a) {
    kov::SourceBlock& sb = fw.sb;
    sb.src_x = c[0];
    sb.src_y = c[1];
    sb.src_z = c[2];
    sb.src_cosx = d[0];
    sb.src_cosy = d[1];
    sb.src_cosz = d[2];
    sb.src_len = L;
    sb.src_rad = a;
  }
  void patch(const double c[3], const double t1[3], const double t2[3], double area) {
    kov::SourceBlock& sb = fw.sb;
    sb.src_x = c[0];
    sb.src_y = c[1];
    sb.src_z = c[2];
    sb.src_len = area;
    for (int i = 0; i < 3; ++i) {
      sb.src_t1[i] = t1[i];
      sb.src_t2[i] = t2[i];
    }
  }
};

inline double norm3(const cplx v[3]) {
  return std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2]));
}
inline double diff3(const cplx a[3], const cplx b[3]) {
  return std::sqrt(std::norm(a[0] - b[0]) + std::norm(a[1] - b[1]) + std::norm(a[2] - b[2]));
}
inline bool finite3(const cplx v[3]) {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(v[i].real()) || !std::isfinite(v[i].imag())) return false;
  return true;
}

// The constant, sine and cosine parts of a segment's field (x, y, z each),
// as a kernel leaves them in the source block.
struct Field9 {
  cplx k[3], s[3], c[3];
};
inline Field9 parts_of(const kov::SourceBlock& sb) {
  Field9 f;
  for (int i = 0; i < 3; ++i) {
    f.k[i] = sb.fld_const[i];
    f.s[i] = sb.fld_sin[i];
    f.c[i] = sb.fld_cos[i];
  }
  return f;
}

// Relative difference of all nine values of a against the reference r.
inline double rel9(const Field9& a, const Field9& r) {
  const double n = std::sqrt(std::pow(norm3(r.k), 2) + std::pow(norm3(r.s), 2) + std::pow(norm3(r.c), 2));
  const double d = std::sqrt(std::pow(diff3(a.k, r.k), 2) + std::pow(diff3(a.s, r.s), 2) +
                             std::pow(diff3(a.c, r.c), 2));
  return d / n;
}

inline bool finite9(const Field9& f) { return finite3(f.k) && finite3(f.s) && finite3(f.c); }

// Scales v to unit length.
inline void unit(double v[3]) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; ++i) v[i] /= n;
}

}  // namespace kt
