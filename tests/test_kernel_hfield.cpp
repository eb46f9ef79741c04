// Magnetic field of a segment: its closed and series forms against the
// integrated Biot-Savart field, and the full field against the curl of the
// electric field, in free space and over ground.
#include <gtest/gtest.h>

#include <array>

#include "test_kernel_util.h"

namespace {

using kt::cplx;

using kt::rel9;
using kt::unit;
using H9 = kt::Field9;  // the magnetic field's three parts

H9 hfield(kt::Bench& b, const double p[3], double a_obs = 0.0) {
  kov::seg_hfield(b.ctx, b.fw, p[0], p[1], p[2], a_obs);
  return kt::parts_of(b.fw.sb);
}

// The azimuthal field of the three parts, against Biot-Savart integration:
// beside the segment and on its surface (closed form), nearly on the axis
// beyond an end (series form), right at the end's plane, and for z < 0
// (where only the sine part, odd in z, changes sign).
TEST(KernelHField, AzimuthalFieldMatchesBiotSavart) {
  struct Case {
    double L, rho, z;
  };
  const Case cases[] = {
      {0.1, 0.001, 0.0}, {0.1, 0.001, 0.03}, {0.1, 0.02, 0.06},  {0.3, 0.1, -0.2},
      {0.1, 1e-5, 0.2},  {0.1, 1e-6, -0.08}, {0.1, 0.001, 0.05}, {0.1, 0.01, -0.05},
      {0.02, 0.4, 0.1},  {0.5, 0.05, 0.26},
  };
  kt::Bench b;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "L=" << c.L << " rho=" << c.rho << " z=" << c.z);
    cplx hk, hs, hc;
    kov::seg_hfield_fs(b.ctx, b.fw, c.L, c.rho, c.z, hk, hs, hc);
    const double h = 0.5 * c.L;
    const cplx rk = kt::line_hphi([](double) { return 1.0; }, h, c.rho, c.z, 1e-11);
    const cplx rs =
        kt::line_hphi([](double s) { return std::sin(kt::kK * s); }, h, c.rho, c.z, 1e-11);
    const cplx rc =
        kt::line_hphi([](double s) { return std::cos(kt::kK * s); }, h, c.rho, c.z, 1e-11);
    EXPECT_LT(std::abs(hk - rk), 2e-4 * std::abs(rk));
    EXPECT_LE(std::abs(hs - rs), 1e-6 * std::abs(rs) + 1e-12 * std::abs(rk));
    EXPECT_LE(std::abs(hc - rc), 1e-6 * std::abs(rc));
  }
}

// H = j / (2 pi eta) curl E (lengths in wavelengths), for every current
// part, in free space and over perfect ground.  The sine and cosine parts
// are closed forms and take a fine difference step; the constant part is
// integrated to 1E-4 and takes a coarser one.
TEST(KernelHField, MagneticFieldIsCurlOfElectricField) {
  double d[3] = {0.3, -0.6, 0.7};
  unit(d);
  const double c0[3] = {0.0, 0.1, 0.25};
  const double pts[][3] = {{0.1, 0.2, 0.3}, {-0.2, 0.0, 0.05}, {0.4, 0.5, 0.6}, {0.05, 0.1, 0.4}};
  const cplx f(0.0, 1.0 / (2.0 * kt::kPi * kt::kEta));
  for (int passes : {1, 2}) {
    kt::Bench b;
    b.ctx.gnd.image_passes = passes;
    b.ctx.gnd.ground_type = 1;
    b.segment(c0, d, 0.12, 0.001);
    b.fw.sb.approx_dist = 100.0;
    for (const auto& p : pts) {
      SCOPED_TRACE(testing::Message()
                   << "passes=" << passes << " p=" << p[0] << "," << p[1] << "," << p[2]);
      const H9 h = hfield(b, p);
      for (int part = 0; part < 3; ++part) {
        auto e_of = [&](const double q[3], cplx out[3]) {
          kov::seg_field(b.ctx, b.fw, q[0], q[1], q[2], 0.0, 1);
          const cplx* src = part == 0   ? b.fw.sb.fld_const
                            : part == 1 ? b.fw.sb.fld_sin
                                        : b.fw.sb.fld_cos;
          for (int i = 0; i < 3; ++i) out[i] = src[i];
        };
        cplx ce[3];
        kt::curl(e_of, p, part == 0 ? 1e-3 : 1e-5, ce);
        for (int i = 0; i < 3; ++i) ce[i] *= f;
        const cplx* hp = part == 0 ? h.k : part == 1 ? h.s : h.c;
        EXPECT_LT(kt::diff3(hp, ce), (part == 0 ? 3e-3 : 1e-5) * kt::norm3(hp)) << "part " << part;
      }
    }
  }
}

// Over perfect ground the magnetic field on the ground plane is
// tangential, twice the direct field's tangential part.
TEST(KernelHField, PerfectGroundHasNoNormalFieldOnThePlane) {
  double d[3] = {0.7, 0.2, 0.4};
  unit(d);
  const double c0[3] = {0.0, 0.0, 0.2};
  kt::Bench g, fs;
  g.ctx.gnd.image_passes = 2;
  g.ctx.gnd.ground_type = 1;
  g.segment(c0, d, 0.1, 0.001);
  fs.segment(c0, d, 0.1, 0.001);
  for (const auto& p :
       {std::array<double, 3>{0.3, 0.1, 0.0}, std::array<double, 3>{-0.2, 0.5, 0.0}}) {
    const H9 h = hfield(g, p.data()), h0 = hfield(fs, p.data());
    for (auto part : {&H9::k, &H9::s, &H9::c}) {
      const cplx* e = h.*part;
      const cplx* e0 = h0.*part;
      EXPECT_LE(std::abs(e[2]), 1e-12 * kt::norm3(e0));
      EXPECT_LE(std::abs(e[0] - 2.0 * e0[0]) + std::abs(e[1] - 2.0 * e0[1]), 1e-12 * kt::norm3(e0));
    }
  }
}

// Reflection-coefficient image: free-space-like ground reflects nothing,
// a very good conductor gives the perfect image, and the Sommerfeld ground
// type uses the same coefficient image for the magnetic field.
TEST(KernelHField, ReflectionCoefficientGroundLimits) {
  double d[3] = {0.1, 0.9, 0.3};
  unit(d);
  const double c0[3] = {0.1, 0.0, 0.15};
  kt::Bench fs, pg, rc, som;
  for (kt::Bench* b : {&fs, &pg, &rc, &som}) {
    b->segment(c0, d, 0.1, 0.001);
    if (b != &fs) b->ctx.gnd.image_passes = 2;
  }
  pg.ctx.gnd.ground_type = 1;
  som.ctx.gnd.ground_type = 2;
  const cplx u = 1.0 / std::sqrt(cplx(15.0, -3.0));
  som.ctx.gnd.ground_zrat = u;
  for (const auto& p :
       {std::array<double, 3>{0.3, 0.2, 0.3}, std::array<double, 3>{-0.4, 1.0, 0.05}}) {
    rc.ctx.gnd.ground_zrat = 1.0;
    EXPECT_LT(rel9(hfield(rc, p.data()), hfield(fs, p.data())), 1e-12);
    rc.ctx.gnd.ground_zrat = 1.0 / std::sqrt(cplx(1e12, -1e14));
    EXPECT_LT(rel9(hfield(rc, p.data()), hfield(pg, p.data())), 1e-5);
    rc.ctx.gnd.ground_zrat = u;
    EXPECT_EQ(rel9(hfield(som, p.data()), hfield(rc, p.data())), 0.0);
  }
}

// On the source axis the field vanishes; a point on the image's axis but
// off the source's keeps its direct field.
TEST(KernelHField, AxisPoints) {
  double d[3] = {0.0, 0.6, 0.8};
  const double c0[3] = {0.0, 0.0, 0.3};
  kt::Bench fs, g;
  fs.segment(c0, d, 0.1, 0.001);
  g.segment(c0, d, 0.1, 0.001);
  g.ctx.gnd.image_passes = 2;
  g.ctx.gnd.ground_type = 1;
  for (double s : {0.0, 0.04, 0.3}) {
    const double on[3] = {c0[0] + s * d[0], c0[1] + s * d[1], c0[2] + s * d[2]};
    const H9 h = hfield(fs, on);
    EXPECT_EQ(kt::norm3(h.k) + kt::norm3(h.s) + kt::norm3(h.c), 0.0) << "s=" << s;
    const double img[3] = {c0[0] + s * d[0], c0[1] + s * d[1], -(c0[2] + s * d[2])};
    EXPECT_EQ(rel9(hfield(g, img), hfield(fs, img)), 0.0) << "s=" << s;
  }
}

}  // namespace
