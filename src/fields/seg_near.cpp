// Electric field near a straight segment for its sine, cosine and constant
// current parts, in the segment's own cylindrical frame.  The thin-wire
// kernel puts the current on a filament on the axis; the extended kernel
// spreads it around the wire and may close each end with a ring of charge.
#include <cmath>

#include "fields/kernels.h"
#include "common/constants.h"

namespace kov {

namespace {

// j * eta / (8 pi^2), the factor of every near-field expression.
const cplx kQ(0.0, kEtaOver8Pi2Near);

// Sums the end terms of both ends into the six near-field values.  k_ar2
// is (k a_r)^2 for the ring correction of the extended kernel (0 for the
// thin-wire kernel, whose point ends have no F term); c_int, s_int the integral of the Green's
// function.
SegNearField combine(const EndTerms& e1, const EndTerms& e2, double z1, double z2, double k,
                     double ss, double cs, double k_ar2, double c_int, double s_int) {
  SegNearField f;
  f.ezs = kQ * ((e2.A - e1.A) * cs * k - (e2.B + e1.B) * ss);
  f.ers = -kQ * ((z2 * e2.D + z1 * e1.D + e2.C + e1.C) * ss - (z2 * e2.C - z1 * e1.C) * cs * k);
  f.ezc = -kQ * ((e2.A + e1.A) * ss * k + (e2.B - e1.B) * cs);
  f.erc = -kQ * ((z2 * e2.D - z1 * e1.D + e2.C - e1.C) * cs + (z2 * e2.C + z1 * e1.C) * ss * k);
  f.erk = kQ * (e2.E - e1.E);
  const cplx g(c_int, -s_int);
  f.ezk = -kQ * ((e2.B - e1.B) - (e2.F - e1.F) * k_ar2 * 0.25 + k * k * (1.0 - k_ar2 * 0.25) * g);
  return f;
}

EndTerms point_end(double z_e, double rho, double k) {
  cplx G, P;
  point_green(z_e, rho, k, G, P);
  EndTerms t;
  t.A = G;
  t.B = z_e * P;
  if (rho < 1.0E-10) {
    t.C = 0.0;
    t.D = 0.0;
  } else {
    t.C = G / rho;
    t.D = z_e * P / rho;
  }
  t.E = rho * P;
  t.F = 0.0;
  return t;
}

// sin(k h) and cos(k h) of the source, taken again only when the source
// changes.
void source_sincos(KernelScratch& ks, double h, double k, double& ss, double& cs) {
  if (h != ks.near_h || k != ks.near_k) {
    ks.near_h = h;
    ks.near_k = k;
    ks.near_sin_kh = std::sin(k * h);
    ks.near_cos_kh = std::cos(k * h);
  }
  ss = ks.near_sin_kh;
  cs = ks.near_cos_kh;
}

}  // namespace

void point_green(double z_e, double rho, double k, cplx& G, cplx& P) {
  const double r2 = z_e * z_e + rho * rho;
  const double r = std::sqrt(r2);
  const double kr = k * r;
  G = cplx(std::cos(kr), -std::sin(kr)) / r;
  P = -cplx(1.0, kr) * G / r2;
}

EndTerms ring_green(double z_e, double rho_r, double a, double a2, double k, int swap) {
  const double r2 = z_e * z_e + rho_r * rho_r;
  const double r = std::sqrt(r2);
  const double x = k * r;
  const double x2 = x * x;
  const double t1 = rho_r * rho_r * 0.25 * a2 / (r2 * r2);
  const double t2 = a2 / (2.0 * r2);
  const cplx c1(1.0, x);
  const cplx c2(3.0 - x2, 3.0 * x);
  const cplx c3(6.0 * x2 - 15.0, x2 * x - 15.0 * x);
  const cplx G = cplx(std::cos(x), -std::sin(x)) / r;
  const cplx Gr = G / r2;

  EndTerms t;
  t.A = G * (1.0 + t1 * c2) - t2 * c1 * G;
  t.B = z_e * Gr * (t1 * c3 - c1 + t2 * c2);
  t.F = -z_e * c1 * Gr;
  if (swap == 0) {
    if (rho_r <= 1.0E-10) {
      t.C = 0.0;
      t.D = 0.0;
    } else {
      t.C = G * (1.0 + t1 * c2) / rho_r;
      t.D = z_e * Gr * (t1 * c3 - c1) / rho_r;
    }
    t.E = rho_r * Gr * (t1 * c3 - c1 + 2.0 * t2 * c2);
  } else {
    const cplx w = c2 * Gr * (a * 0.5) / r2;
    t.C = -(a * 0.5) * c1 * Gr;
    t.D = z_e * w;
    t.E = rho_r * rho_r * w - a * c1 * Gr;
  }
  return t;
}

SegNearField seg_near_field(RunContext& ctx, FieldWork& fw, double L, double z, double rho,
                            double k, int self) {
  const double h = L * 0.5;
  double ss, cs;
  source_sincos(fw.ks, h, k, ss, cs);
  const double z1 = -(h + z);
  const double z2 = h - z;
  const EndTerms e1 = point_end(z1, rho, k);
  const EndTerms e2 = point_end(z2, rho, k);

  fw.ks.kern_self = self;
  fw.ks.kern_z = k * z;
  fw.ks.kern_rho2 = (k * rho) * (k * rho);
  double c_int = 0.0, s_int = 0.0;
  intx(ctx, fw, -k * h, k * h, k * rho, self, c_int, s_int);

  SegNearField f = combine(e1, e2, z1, z2, k, ss, cs, 0.0, c_int, s_int);
  if (rho < 1.0E-10) {
    f.ers = 0.0;
    f.erc = 0.0;
  }
  return f;
}

SegNearField seg_near_field_ext(RunContext& ctx, FieldWork& fw, double a_s, double L, double z,
                                double rho, double k, int self, int end1, int end2) {
  const double h = L * 0.5;
  double ss, cs;
  source_sincos(fw.ks, h, k, ss, cs);
  const double z1 = -(h + z);
  const double z2 = h - z;

  // A point inside the wire sees the ring at the wire's radius with the
  // radii exchanged.
  double rho_r, a;
  int swap;
  if (a_s > rho) {
    rho_r = a_s;
    a = rho;
    swap = 1;
  } else {
    rho_r = rho;
    a = a_s;
    swap = 0;
  }
  const double a2 = a * a;

  const EndTerms e1 = end1 == 2 ? point_end(z1, rho, k) : ring_green(z1, rho_r, a, a2, k, swap);
  const EndTerms e2 = end2 == 2 ? point_end(z2, rho, k) : ring_green(z2, rho_r, a, a2, k, swap);

  fw.ks.kern_self = self;
  fw.ks.kern_z = k * z;
  fw.ks.kern_rho2 = (k * rho_r) * (k * rho_r);
  double c_int = 0.0, s_int = 0.0;
  intx(ctx, fw, -k * h, k * h, k * rho_r, self, c_int, s_int);

  const double k_ar = k * a;
  SegNearField f = combine(e1, e2, z1, z2, k, ss, cs, k_ar * k_ar, c_int, s_int);
  return f;
}

}  // namespace kov
