// Segment loads: impedances of every load type against their circuit
// formulas, the skin effect against its low- and high-frequency limits,
// the loading table and the refused cards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/context.h"
#include "common/runend.h"
#include "results/loads.h"
#include "test_text.h"

namespace {

using kov::cplx;

const double kPi = 3.14159265358979;

// A straight wire of n equal segments along z, lengths in wavelengths.
struct LoadFixture {
  kov::RunContext ctx;
  std::string path;

  LoadFixture(int n, double seg_len_wl, double rad_wl, double wavelength, int tag = 1) {
    auto& g = ctx.geo;
    g.seg_count = n;
    g.cell_seg_count = n;
    g.array_dim = n;
    g.ITAG.alloc(2 * n);
    g.seg_len.alloc(n);
    g.seg_rad.alloc(n);
    for (int i = 1; i <= n; ++i) {
      g.ITAG(i) = tag;
      g.seg_len(i) = seg_len_wl;
      g.seg_rad(i) = rad_wl;
    }
    auto& l = ctx.lds;
    l.seg_load_z.alloc(n);
    for (auto* a : {&l.ld_type, &l.ld_tag, &l.ld_first, &l.ld_last}) a->alloc(8);
    for (auto* a : {&l.ld_f1, &l.ld_f2, &l.ld_f3}) a->alloc(8);
    ctx.run.wavelength = wavelength;
    ctx.run.freq_mhz = 299.8 / wavelength;
    path = kovtest::temp_path("listing.txt");
    ctx.lst.open_write(path);
  }
  void card(int type, int tag, int first, int last, double f1, double f2 = 0, double f3 = 0) {
    auto& l = ctx.lds;
    const int k = ++l.load_count;
    l.ld_type(k) = type;
    l.ld_tag(k) = tag;
    l.ld_first(k) = first;
    l.ld_last(k) = last;
    l.ld_f1(k) = f1;
    l.ld_f2(k) = f2;
    l.ld_f3(k) = f3;
  }
  // Runs load(); true when it ended the run.
  bool run() {
    bool ended = false;
    try {
      kov::load(ctx);
    } catch (const kov::RunEnd&) {
      ended = true;
    }
    ctx.lst.close();
    return ended;
  }
  std::string listing() const { return kovtest::read_file(path); }
  // Load impedance of segment i in ohms (the store holds it per wavelength).
  cplx z(int i) { return ctx.lds.seg_load_z(i) * ctx.geo.seg_len(i); }
};

TEST(RunLoads, EveryTypeMatchesItsCircuit) {
  const double lam = 2.0;  // 149.9 MHz
  const double w = 2.0 * kPi * 299.8e6 / lam;
  const double len_wl = 0.05, len_m = len_wl * lam;
  const cplx j(0, 1);
  struct Case {
    int type;
    double r, l, c;
    cplx expect;
  } cases[] = {
      {0, 50.0, 1e-7, 1e-11, 50.0 + j * w * 1e-7 + 1.0 / (j * w * 1e-11)},
      {0, 10.0, 2e-8, 0.0, 10.0 + j * w * 2e-8},  // no capacitor term
      {1, 300.0, 1e-7, 1e-12, 1.0 / (1.0 / 300.0 + 1.0 / (j * w * 1e-7) + j * w * 1e-12)},
      {1, 0.0, 0.0, 2e-12, 1.0 / (j * w * 2e-12)},  // pure capacitance
      {2, 5.0, 1e-6, 1e-10,
       (5.0 + j * w * 1e-6) * len_m + 1.0 / (j * w * 1e-10 * len_m)},
      {3, 1000.0, 1e-6, 1e-12,
       1.0 / (1.0 / (1000.0 * len_m) + 1.0 / (j * w * 1e-6 * len_m) + j * w * 1e-12 * len_m)},
      {4, 50.0, -25.0, 0.0, cplx(50.0, -25.0)},
      {-3, 7.0, 0.0, 0.0, 7.0},  // a negative type is a series load
  };
  for (const auto& c : cases) {
    LoadFixture f(3, len_wl, 1e-3, lam);
    f.card(c.type, 0, 2, 2, c.r, c.l, c.c);
    ASSERT_FALSE(f.run()) << "type " << c.type;
    EXPECT_NEAR(std::abs(f.z(2) - c.expect) / std::abs(c.expect), 0.0, 1e-9) << "type " << c.type;
    EXPECT_EQ(f.ctx.lds.seg_load_z(1), cplx(0, 0));
    EXPECT_EQ(f.ctx.lds.seg_load_z(3), cplx(0, 0));
  }
}

TEST(RunLoads, FixedImpedanceIsStoredPerWavelength) {
  LoadFixture f(1, 0.1, 1e-3, 1.0);
  f.card(4, 0, 0, 0, 50.0);
  ASSERT_FALSE(f.run());
  EXPECT_NEAR(f.ctx.lds.seg_load_z(1).real(), 500.0, 1e-9);
}

// A round wire: direct current resistance at low frequency, surface
// resistance sqrt(pi f mu0 / sigma) / (2 pi a) per metre at high frequency,
// and smooth joins where the approximations change.
TEST(RunLoads, SkinImpedanceLimits) {
  const double mu0 = 4e-7 * kPi;
  // Thin wire at low frequency: x well below 1.
  {
    const double lam = 3000.0, a_m = 1e-5, sigma = 1e6;  // 0.1 MHz
    const cplx z = kov::skin_impedance(sigma * lam, a_m / lam);
    const double rdc_per_wl = lam / (sigma * kPi * a_m * a_m);
    EXPECT_NEAR(z.real() / rdc_per_wl, 1.0, 1e-4);
    EXPECT_LT(z.imag(), 1e-2 * z.real());
  }
  // Copper at 150 MHz: 1 mm (x above 110) and 0.1 mm (8 < x < 110).  The
  // resistance is Rs / (2 pi a) with the first curvature correction
  // (1 + delta / 2a); the reactance equals Rs / (2 pi a).
  for (double a_m : {1e-3, 1e-4}) {
    const double lam = 2.0, sigma = 5.8e7;
    const cplx z = kov::skin_impedance(sigma * lam, a_m / lam);
    const double f = 299.8e6 / lam;
    const double rs = std::sqrt(kPi * f * mu0 / sigma);
    const double delta = std::sqrt(1.0 / (kPi * f * mu0 * sigma));
    const double r_hf = rs / (2.0 * kPi * a_m) * lam;
    const double corr = a_m < 5e-4 ? 1.0 + delta / (2.0 * a_m) : 1.0;
    EXPECT_NEAR(z.real() / (r_hf * corr), 1.0, 1e-3) << a_m;
    EXPECT_NEAR(z.imag() / r_hf, 1.0, 1e-3) << a_m;
  }
  // Beyond x = 110 the real and imaginary parts are equal.
  const cplx big = kov::skin_impedance(5.8e7, 1e-3);
  EXPECT_DOUBLE_EQ(big.real(), big.imag());
  // The series and the asymptotic form meet at x = 8.
  const double a8 = 8.0 / std::sqrt(2368.705);
  const cplx z1 = kov::skin_impedance(1.0, a8 * (1 - 1e-9)), z2 = kov::skin_impedance(1.0, a8 * (1 + 1e-9));
  EXPECT_NEAR(std::abs(z1 - z2) / std::abs(z1), 0.0, 1e-5);
}

TEST(RunLoads, SelectionByTagAndRange) {
  struct Case {
    const char* what;
    int tag, first, last;
    const char* loaded;  // '1' for each loaded segment of six
  } cases[] = {
      {"all segments", 0, 0, 0, "111111"},
      {"absolute range", 0, 2, 4, "011100"},
      {"absolute range from zero", 0, 0, 3, "111000"},
      {"every segment of tag 1", 1, 0, 0, "111000"},
      {"second and third of tag 2", 2, 2, 3, "000011"},
  };
  for (const auto& c : cases) {
    LoadFixture f(6, 0.05, 1e-3, 1.0);
    for (int i = 4; i <= 6; ++i) f.ctx.geo.ITAG(i) = 2;
    f.card(4, c.tag, c.first, c.last, 10.0);
    ASSERT_FALSE(f.run()) << c.what << "\n" << f.listing();
    for (int i = 1; i <= 6; ++i)
      EXPECT_EQ(f.ctx.lds.seg_load_z(i) != cplx(0, 0), c.loaded[i - 1] == '1') << c.what << " seg " << i;
    EXPECT_EQ(f.listing().find("N.G.F."), std::string::npos) << c.what;
  }
}

TEST(RunLoads, TableLines) {
  LoadFixture f(4, 0.05, 1e-3, 1.0);
  f.card(0, 0, 0, 0, 50.0, 1e-7, 0.0);
  f.card(4, 1, 2, 2, 0.0, -30.0);
  ASSERT_FALSE(f.run());
  const std::string lst = f.listing();
  // The ALL cell, blank FROM and THRU cells, and only the nonzero values.
  const std::string all = "     ALL" + std::string(10 + 3, ' ') + "   5.0000E+01   1.0000E-07" +
                          std::string(13 * 4, ' ') + "    SERIES ";
  EXPECT_NE(lst.find("\n" + all + "\n"), std::string::npos) << lst;
  const std::string fixed = "       1    2    2" + std::string(3 + 13 * 4, ' ') +
                            "  -3.0000E+01" + std::string(13, ' ') + "   FIXED IMPEDANCE ";
  EXPECT_NE(lst.find("\n" + fixed + "\n"), std::string::npos) << lst;
  EXPECT_NE(lst.find("NOTE, SOME OF THE ABOVE SEGMENTS HAVE BEEN LOADED TWICE - IMPEDANCES ADDED"),
            std::string::npos);
}

TEST(RunLoads, SymmetricCellsShareTheFirstCellsLoads) {
  LoadFixture f(4, 0.05, 1e-3, 1.0);
  f.ctx.geo.cell_seg_count = 2;
  f.card(4, 0, 1, 1, 10.0);
  f.card(4, 0, 4, 4, 99.0);  // second cell: replaced by the first cell's value
  ASSERT_FALSE(f.run());
  EXPECT_NEAR(f.z(1).real(), 10.0, 1e-12);
  EXPECT_NEAR(f.z(3).real(), 10.0, 1e-12);
  EXPECT_EQ(f.z(2), cplx(0, 0));
  EXPECT_EQ(f.z(4), cplx(0, 0));
}

TEST(RunLoads, RefusedCards) {
  struct Case {
    const char* what;
    int type, tag, first, last;
    double f1;
    const char* message;
  } cases[] = {
      {"type above 5", 6, 0, 0, 0, 1.0, "IMPROPER LOAD TYPE CHOOSEN, REQUESTED TYPE IS   6"},
      {"unknown tag", 4, 7, 0, 0, 1.0, "LOADING DATA CARD ERROR, NO SEGMENT HAS AN ITAG =     7"},
      {"range beyond the tag", 4, 1, 5, 6, 1.0, "LOADING DATA CARD ERROR, NO SEGMENT    5 THRU    6 OF ITAG =    1"},
      {"range beyond the structure", 4, 0, 3, 9, 1.0, "SEGMENT    9 IS NOT IN THE STRUCTURE OF    4 SEGMENTS"},
      {"wire without conductivity", 5, 0, 0, 0, 0.0, "WIRE CONDUCTIVITY MUST BE POSITIVE"},
      {"parallel load without elements", 1, 0, 0, 0, 0.0, "PARALLEL LOAD WITHOUT R, L OR C"},
  };
  for (const auto& c : cases) {
    LoadFixture f(4, 0.05, 1e-3, 1.0);
    f.card(c.type, c.tag, c.first, c.last, c.f1);
    EXPECT_TRUE(f.run()) << c.what;
    const std::string lst = f.listing();
    EXPECT_NE(lst.find(c.message), std::string::npos) << c.what << "\n" << lst;
  }
}

}  // namespace
