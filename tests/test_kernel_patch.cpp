// Fields of a surface patch: an element of current of the patch's area.
#include <gtest/gtest.h>

#include <array>

#include "test_kernel_util.h"

namespace {

using kt::cplx;

struct PatchSetup {
  double c[3] = {0.1, -0.05, 0.2};
  double t1[3], t2[3];
  double area = 0.004;
  PatchSetup() {
    // A tilted patch: t1, t2 orthonormal, neither horizontal.
    const double a[3] = {0.8, 0.36, 0.48};
    const double b[3] = {-0.6, 0.48, 0.64};
    for (int i = 0; i < 3; ++i) {
      t1[i] = a[i];
      t2[i] = b[i];
    }
  }
};

void efield(kt::Bench& b, const double p[3], int pass, cplx e1[3], cplx e2[3]) {
  b.fw.sb.image_pass = pass;
  kov::patch_unit_field(b.ctx, b.fw, p[0], p[1], p[2]);
  for (int i = 0; i < 3; ++i) {
    e1[i] = b.fw.sb.fld_const[i];
    e2[i] = b.fw.sb.fld_sin[i];
  }
}

// Electric field summed over the passes of the ground, as a caller does.
void efield_total(kt::Bench& b, const double p[3], cplx e1[3], cplx e2[3]) {
  cplx a1[3], a2[3];
  efield(b, p, 1, e1, e2);
  if (b.ctx.gnd.image_passes == 2) {
    efield(b, p, 2, a1, a2);
    for (int i = 0; i < 3; ++i) {
      e1[i] += a1[i];
      e2[i] += a2[i];
    }
  }
}

void hfield(kt::Bench& b, const double p[3], cplx h1[3], cplx h2[3]) {
  kov::patch_hfield(b.ctx, b.fw, p[0], p[1], p[2]);
  for (int i = 0; i < 3; ++i) {
    h1[i] = b.fw.sb.fld_const[i];
    h2[i] = b.fw.sb.fld_sin[i];
  }
}

const double kPts[][3] = {{0.3, 0.1, 0.4}, {-0.2, 0.3, 0.05}, {0.12, -0.04, 0.23}, {1.5, 0.5, 0.9}};

// The unit current along t1 (t2) times the area is a Hertzian dipole.  (The
// element's constant carries eta = 376.73 to ten digits, 3E-8 away from
// the single-precision value of the reference.)
TEST(KernelPatch, ElectricFieldIsDipoleOfPatchArea) {
  PatchSetup ps;
  kt::Bench b;
  b.patch(ps.c, ps.t1, ps.t2, ps.area);
  for (const auto& p : kPts) {
    const double r[3] = {p[0] - ps.c[0], p[1] - ps.c[1], p[2] - ps.c[2]};
    cplx e1[3], e2[3], d1[3], d2[3];
    efield(b, p, 1, e1, e2);
    kt::dipole(ps.t1, ps.area, r, d1);
    kt::dipole(ps.t2, ps.area, r, d2);
    EXPECT_LT(kt::diff3(e1, d1), 1e-7 * kt::norm3(d1));
    EXPECT_LT(kt::diff3(e2, d2), 1e-7 * kt::norm3(d2));
  }
}

// H = j / (2 pi eta) curl E, direct field and over perfect ground.
TEST(KernelPatch, MagneticFieldIsCurlOfElectricField) {
  PatchSetup ps;
  const cplx f(0.0, 1.0 / (2.0 * kt::kPi * kt::kEta));
  for (int passes : {1, 2}) {
    kt::Bench b;
    b.ctx.gnd.image_passes = passes;
    b.ctx.gnd.ground_type = 1;
    b.patch(ps.c, ps.t1, ps.t2, ps.area);
    for (const auto& p : kPts) {
      for (int t = 0; t < 2; ++t) {
        auto e_of = [&](const double q[3], cplx out[3]) {
          cplx e1[3], e2[3];
          efield_total(b, q, e1, e2);
          for (int i = 0; i < 3; ++i) out[i] = t == 0 ? e1[i] : e2[i];
        };
        cplx ce[3], h1[3], h2[3];
        kt::curl(e_of, p, 1e-6, ce);
        for (int i = 0; i < 3; ++i) ce[i] *= f;
        hfield(b, p, h1, h2);
        const cplx* h = t == 0 ? h1 : h2;
        EXPECT_LT(kt::diff3(h, ce), 1e-5 * kt::norm3(h))
            << "passes=" << passes << " t" << t + 1 << " p=" << p[0] << "," << p[1] << "," << p[2];
      }
    }
  }
}

// The patch's magnetic field is that of a very short segment carrying the
// same moment.
TEST(KernelPatch, MagneticFieldMatchesShortSegment) {
  PatchSetup ps;
  kt::Bench b, s;
  b.patch(ps.c, ps.t1, ps.t2, ps.area);
  const double L = 1e-4;
  s.segment(ps.c, ps.t1, L, 1e-6);
  for (const auto& p : kPts) {
    cplx h1[3], h2[3];
    hfield(b, p, h1, h2);
    kov::seg_hfield(s.ctx, s.fw, p[0], p[1], p[2], 0.0);
    cplx hs[3];
    for (int i = 0; i < 3; ++i) hs[i] = s.fw.sb.fld_const[i] * (ps.area / L);
    EXPECT_LT(kt::diff3(h1, hs), 2e-4 * kt::norm3(h1));
  }
}

// Over perfect ground the image mirrors the patch and its tangents: on the
// ground plane the electric field is normal and the magnetic field
// tangential.
TEST(KernelPatch, PerfectGroundImage) {
  PatchSetup ps;
  kt::Bench g, fs;
  g.ctx.gnd.image_passes = 2;
  g.ctx.gnd.ground_type = 1;
  g.patch(ps.c, ps.t1, ps.t2, ps.area);
  fs.patch(ps.c, ps.t1, ps.t2, ps.area);
  for (const auto& p :
       {std::array<double, 3>{0.3, 0.2, 0.0}, std::array<double, 3>{-0.5, 0.1, 0.0}}) {
    cplx e1[3], e2[3], h1[3], h2[3], f1[3], f2[3];
    efield_total(g, p.data(), e1, e2);
    hfield(g, p.data(), h1, h2);
    efield(fs, p.data(), 1, f1, f2);
    for (const cplx* e : {e1, e2}) EXPECT_LE(std::abs(e[0]) + std::abs(e[1]), 1e-12 * kt::norm3(e));
    for (const cplx* h : {h1, h2}) EXPECT_LE(std::abs(h[2]), 1e-12 * kt::norm3(h));
    EXPECT_LT(std::abs(e1[2] - 2.0 * f1[2]), 1e-12 * std::abs(f1[2]));
  }
}

// Finite ground: u = 1 reflects nothing, a very good conductor gives the
// perfect image, and a radial-wire screen defined for the wires does not
// touch the patch image.
TEST(KernelPatch, ReflectionCoefficientGround) {
  PatchSetup ps;
  kt::Bench fs, pg, rc, scr;
  for (kt::Bench* b : {&fs, &pg, &rc, &scr}) {
    b->patch(ps.c, ps.t1, ps.t2, ps.area);
    if (b != &fs) b->ctx.gnd.image_passes = 2;
  }
  pg.ctx.gnd.ground_type = 1;
  const cplx u = 1.0 / std::sqrt(cplx(8.0, -2.0));
  scr.ctx.gnd.ground_zrat = u;
  scr.ctx.gnd.radial_count = 60;
  scr.ctx.gnd.screen_const = cplx(0.0, 1e-6);
  scr.ctx.gnd.screen_rad_n = 0.01;
  scr.ctx.gnd.screen_len_wl = 100.0;
  for (const auto& p : kPts) {
    cplx a1[3], a2[3], b1[3], b2[3];
    rc.ctx.gnd.ground_zrat = 1.0;
    efield(rc, p, 2, a1, a2);
    efield(fs, p, 1, b1, b2);
    EXPECT_LT(kt::norm3(a1) + kt::norm3(a2), 1e-12 * kt::norm3(b1));
    hfield(rc, p, a1, a2);
    hfield(fs, p, b1, b2);
    EXPECT_LT(kt::diff3(a1, b1) + kt::diff3(a2, b2), 1e-12 * kt::norm3(b1));

    rc.ctx.gnd.ground_zrat = 1.0 / std::sqrt(cplx(1e12, -1e14));
    efield(rc, p, 2, a1, a2);
    efield(pg, p, 2, b1, b2);
    EXPECT_LT(kt::diff3(a1, b1) + kt::diff3(a2, b2), 1e-5 * kt::norm3(b1));
    hfield(rc, p, a1, a2);
    hfield(pg, p, b1, b2);
    EXPECT_LT(kt::diff3(a1, b1) + kt::diff3(a2, b2), 1e-5 * kt::norm3(b1));

    rc.ctx.gnd.ground_zrat = u;
    efield(rc, p, 2, a1, a2);
    efield(scr, p, 2, b1, b2);
    EXPECT_EQ(kt::diff3(a1, b1) + kt::diff3(a2, b2), 0.0);
    hfield(rc, p, a1, a2);
    hfield(scr, p, b1, b2);
    EXPECT_EQ(kt::diff3(a1, b1) + kt::diff3(a2, b2), 0.0);
  }
}

// At the patch centre the element's own field is left out (zero); over
// ground the magnetic field there keeps the image's contribution.
TEST(KernelPatch, CentreOfPatch) {
  PatchSetup ps;
  kt::Bench fs, g;
  fs.patch(ps.c, ps.t1, ps.t2, ps.area);
  g.patch(ps.c, ps.t1, ps.t2, ps.area);
  g.ctx.gnd.image_passes = 2;
  g.ctx.gnd.ground_type = 1;
  cplx e1[3], e2[3], h1[3], h2[3];
  efield(fs, ps.c, 1, e1, e2);
  EXPECT_EQ(kt::norm3(e1) + kt::norm3(e2), 0.0);
  hfield(fs, ps.c, h1, h2);
  EXPECT_EQ(kt::norm3(h1) + kt::norm3(h2), 0.0);
  hfield(g, ps.c, h1, h2);
  EXPECT_GT(kt::norm3(h1), 0.0);
  EXPECT_TRUE(kt::finite3(h1) && kt::finite3(h2));
  // The image's field at the centre is that of the mirrored patch, negated.
  kt::Bench m;
  const double cm[3] = {ps.c[0], ps.c[1], -ps.c[2]};
  const double m1[3] = {ps.t1[0], ps.t1[1], -ps.t1[2]}, m2[3] = {ps.t2[0], ps.t2[1], -ps.t2[2]};
  m.patch(cm, m1, m2, ps.area);
  cplx k1[3], k2[3];
  hfield(m, ps.c, k1, k2);
  for (int i = 0; i < 3; ++i) EXPECT_LT(std::abs(h1[i] + k1[i]), 1e-12 * kt::norm3(k1));
}

}  // namespace
