// Whole decks checked against physics: a half-wave dipole's impedance and
// resonance, image theory, symmetry, lumped loads, wire losses, lines and
// networks, and the same results from the matrix held on file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "deck_runner.h"
#include "test_run_util.h"

namespace {

using kovtest::deck;
using kovtest::run_deck;
using runtest::cplx;

const double kPi = 3.14159265358979;

// A 0.5 m dipole of 1 mm wire in 21 segments, fed at its centre (segment 11).
std::string dipole(std::initializer_list<std::string> control, const std::string& sz = "SZ 21 0",
                   std::initializer_list<std::string> more_wires = {}) {
  std::string d = deck({"CE DIPOLE", sz, "GW 1 21 0 0 -0.25 0 0 0.25 0.001"});
  for (const auto& w : more_wires) d += w + "\n";
  d += "GE 0\n";
  for (const auto& c : control) d += c + "\n";
  return d + "EN\n";
}

using runtest::input_z;

double rel(cplx a, cplx b) { return std::abs(a - b) / std::abs(b); }

TEST(RunPhysics, HalfWaveDipole) {
  auto r = run_deck(dipole({"FR 0 1 0 0 299.8 0", "EX 0 1 11 0 1 0", "XQ"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const cplx z = input_z(r.listing);
  EXPECT_GT(z.real(), 70.0);
  EXPECT_LT(z.real(), 90.0);
  EXPECT_GT(z.imag(), 0.0);
  EXPECT_LT(z.imag(), 50.0);
  // The current is symmetric about the feed and largest near it.
  const auto t = runtest::current_tables(r.listing);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].size(), 21u);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(t[0][10 - k].i, t[0][10 + k].i) << k;
    EXPECT_LT(t[0][10 + k].mag, t[0][10 + k - 1].mag * 1.01) << k;
  }
  // Without loads or networks everything put in is radiated.
  const double pin = kovtest::value_after(r.listing, "INPUT POWER   =");
  EXPECT_NEAR(pin, 0.5 * (1.0 / z).real(), 1e-4 * pin);
  EXPECT_EQ(kovtest::value_after(r.listing, "RADIATED POWER="), pin);
}

// The reactance changes sign between 260 and 300 MHz: the wire is resonant
// a little below half a wavelength, with a resistance near 70 ohms there.
TEST(RunPhysics, DipoleResonatesJustBelowHalfAWavelength) {
  auto r = run_deck(dipole({"FR 0 5 0 0 260 10", "EX 0 1 11 1 1 0", "XQ"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = runtest::impedance_rows(r.listing);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_LT(rows[0][2], 0.0);  // 260 MHz: 0.434 wavelengths, capacitive
  EXPECT_GT(rows[4][2], 0.0);  // 300 MHz: 0.5 wavelengths, inductive
  for (size_t k = 1; k < rows.size(); ++k) {
    EXPECT_GT(rows[k][2], rows[k - 1][2]);  // reactance rises with frequency
    if (rows[k - 1][2] < 0.0 && rows[k][2] >= 0.0) {
      EXPECT_GT(rows[k][1], 55.0);
      EXPECT_LT(rows[k][1], 85.0);
    }
  }
  // Normalised to the largest magnitude.
  double largest = 0;
  for (const auto& row : rows) largest = std::max(largest, row[3]);
  for (const auto& row : rows) EXPECT_NEAR(row[7], row[3] / largest, 2e-5);
}

// Image theory: a monopole on perfect ground is half of the dipole made of
// it and its image, which is driven by two equal sources at its centre.
TEST(RunPhysics, MonopoleIsHalfItsDipole) {
  auto m = run_deck(deck({"CE MONOPOLE", "SZ 10 0", "GW 1 10 0 0 0 0 0 0.25 0.001", "GE 1", "GN 1",
                          "EX 0 1 1 0 1 0", "XQ", "EN"}));
  auto d = run_deck(deck({"CE DIPOLE", "SZ 20 0", "GW 1 20 0 0 -0.25 0 0 0.25 0.001", "GE 0",
                          "EX 0 1 10 0 1 0", "EX 0 1 11 0 1 0", "XQ", "EN"}));
  ASSERT_EQ(m.status, 0) << m.err;
  ASSERT_EQ(d.status, 0) << d.err;
  const auto tm = runtest::input_tables(m.listing), td = runtest::input_tables(d.listing);
  ASSERT_EQ(tm.size(), 1u);
  ASSERT_EQ(td.size(), 1u);
  ASSERT_EQ(td[0].size(), 2u);
  // The dipole's impedance is the sum of its two sources' impedances.
  EXPECT_EQ(td[0][0].z, tm[0][0].z);
  EXPECT_EQ(td[0][1].z, tm[0][0].z);
  EXPECT_EQ(td[0][0].i, tm[0][0].i);
  // The monopole's currents are the upper half of the dipole's.
  const auto cm = runtest::current_tables(m.listing), cd = runtest::current_tables(d.listing);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(cm[0][k].i, cd[0][10 + k].i) << k;
}

// A dipole built from one half and its reflection (two symmetric cells)
// carries the currents of the same dipole built wire by wire.
TEST(RunPhysics, ReflectedStructureMatchesWireByWire) {
  const std::string control = "EX 0 1 1 0 1 0\nEX 0 2 1 0 -1 0\nXQ\nEN\n";
  auto gx = run_deck(deck({"CE GX", "SZ 20 0", "GW 1 10 0 0 0 0 0 0.25 0.001", "GX 1 001", "GE 0"}) +
                     control);
  auto ww = run_deck(deck({"CE WIRES", "SZ 20 0", "GW 1 10 0 0 0 0 0 0.25 0.001",
                           "GW 2 10 0 0 0 0 0 -0.25 0.001", "GE 0"}) +
                     control);
  ASSERT_EQ(gx.status, 0) << gx.err;
  ASSERT_EQ(ww.status, 0) << ww.err;
  ASSERT_NE(gx.listing.find("SYMMETRY FLAG=  2"), std::string::npos);
  const auto a = runtest::current_tables(gx.listing), b = runtest::current_tables(ww.listing);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(a[0].size(), 20u);
  for (size_t k = 0; k < 20; ++k) EXPECT_EQ(a[0][k].i, b[0][k].i) << k;
  EXPECT_EQ(input_z(gx.listing), input_z(ww.listing));
}

// A lumped load on the feed segment adds exactly its impedance, and the
// power budget puts 1/2 |I|^2 R into the structure loss.
TEST(RunPhysics, FeedLoadsAddTheirImpedance) {
  auto bare = run_deck(dipole({"EX 0 1 11 0 1 0", "XQ"}));
  const cplx z0 = input_z(bare.listing);
  const double w = 2 * kPi * 299.8e6;  // the default frequency
  const cplx j(0, 1);
  struct Case {
    const char* ld;
    cplx z;
    double r;
  } cases[] = {
      {"LD 0 1 11 11 50", 50.0, 50.0},
      {"LD 0 1 11 11 0 1E-8", j * w * 1e-8, 0.0},
      {"LD 0 1 11 11 0 0 1E-11", 1.0 / (j * w * 1e-11), 0.0},
      {"LD 4 1 11 11 30 -20", cplx(30, -20), 30.0},
      {"LD 1 1 11 11 200 0 2E-12", 1.0 / (1.0 / 200.0 + j * w * 2e-12), 0.0},
  };
  for (const auto& c : cases) {
    auto r = run_deck(dipole({c.ld, "EX 0 1 11 0 1 0", "XQ"}));
    ASSERT_EQ(r.status, 0) << c.ld << r.err;
    const auto t = runtest::input_tables(r.listing);
    ASSERT_EQ(t.size(), 1u) << c.ld;
    EXPECT_LT(rel(t[0][0].z, z0 + c.z), 2e-5) << c.ld << " " << t[0][0].z;
    const double loss = kovtest::value_after(r.listing, "STRUCTURE LOSS=");
    const double i2 = std::norm(t[0][0].i);
    const double r_load = c.r != 0.0 ? c.r : c.z.real();
    EXPECT_NEAR(loss, 0.5 * i2 * r_load, 1e-4 * 0.5 * i2 * std::abs(c.z) + 1e-12) << c.ld;
    const double pin = kovtest::value_after(r.listing, "INPUT POWER   =");
    EXPECT_NEAR(kovtest::value_after(r.listing, "RADIATED POWER="), pin - loss, 2e-4 * pin) << c.ld;
  }
}

// A copper dipole loses 1/2 sum |I|^2 R' dl, with R' the surface resistance
// over the wire's circumference (the skin depth is far below the radius).
TEST(RunPhysics, CopperWireLoss) {
  auto r = run_deck(dipole({"FR 0 1 0 0 149.9 0", "LD 5 1 0 0 5.8E7", "EX 0 1 11 0 1 0", "XQ"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const double f = 149.9e6, mu0 = 4e-7 * kPi, sigma = 5.8e7, a = 1e-3;
  const double r_per_m = std::sqrt(kPi * f * mu0 / sigma) / (2 * kPi * a);
  const auto t = runtest::current_tables(r.listing);
  ASSERT_EQ(t.size(), 1u);
  double sum = 0;
  const double lam = 299.8 / 149.9;
  for (const auto& row : t[0]) sum += 0.5 * row.mag * row.mag * r_per_m * row.len * lam;
  const double loss = kovtest::value_after(r.listing, "STRUCTURE LOSS=");
  EXPECT_NEAR(loss / sum, 1.0, 2e-3);
  const double eff = kovtest::value_after(r.listing, "EFFICIENCY    =");
  EXPECT_GT(eff, 95.0);
  EXPECT_LT(eff, 100.0);
}

// Lines and networks between a small source wire and the dipole's centre:
// Z_in at the source is worked out from the load Z_L that the far end sees
// (the dipole and its coupling, read from the connection-point table):
// V / I_line with I_line = the source current less the source wire's own.
struct LineRun {
  int status = -1;
  std::string listing, err;
  cplx zin, zl, v2, i2;
};

LineRun line_run(const std::string& card) {
  LineRun l;
  auto r = run_deck(dipole({"FR 0 1 0 0 299.8 0", card, "EX 0 2 1 0 1 0", "XQ"}, "SZ 22 0",
                           {"GW 2 1 3 0 -0.01 3 0 0.01 0.001"}));
  l.status = r.status;
  l.listing = r.listing;
  l.err = r.err;
  const auto conn = runtest::connection_tables(l.listing);
  const auto in = runtest::input_tables(l.listing);
  if (conn.size() != 1 || conn[0].size() != 2 || in.size() != 1) return l;
  const auto& eq = conn[0][0];   // the dipole's centre
  const auto& src = conn[0][1];  // the source end
  l.zl = eq.z;
  l.v2 = eq.v;
  l.i2 = eq.i;
  l.zin = in[0][0].v / (in[0][0].i - src.i);
  return l;
}

TEST(RunPhysics, QuarterWaveLineInvertsItsLoad) {
  for (double z0 : {50.0, 300.0}) {
    const LineRun l = line_run("TL 2 1 1 11 " + std::to_string(z0) + " 0.25");
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_LT(rel(l.zin, z0 * z0 / l.zl), 1e-3) << z0 << " zin " << l.zin << " zl " << l.zl;
    // A lossless line passes on all the power it takes in.
    EXPECT_NEAR(kovtest::value_after(l.listing, "NETWORK LOSS  ="), 0.0,
                1e-3 * kovtest::value_after(l.listing, "INPUT POWER   ="));
  }
  // An eighth-wave line: Z_in = Z0 (Z_L + j Z0) / (Z0 + j Z_L).
  const LineRun e = line_run("TL 2 1 1 11 75 0.125");
  const cplx j(0, 1);
  EXPECT_LT(rel(e.zin, 75.0 * (e.zl + j * 75.0) / (75.0 + j * e.zl)), 1e-3);
}

TEST(RunPhysics, CrossedLineFlipsTheFarEndVoltage) {
  const LineRun s = line_run("TL 2 1 1 11 50 0.3");
  const LineRun c = line_run("TL 2 1 1 11 -50 0.3");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_LT(rel(c.v2, -s.v2), 1e-4);
  EXPECT_LT(rel(c.zin, s.zin), 1e-4);
  EXPECT_NE(c.listing.find(" CROSSED"), std::string::npos);
  EXPECT_NE(s.listing.find("STRAIGHT"), std::string::npos);
}

// An NT card with the admittance matrix of a series impedance Z puts Z in
// series with the load.
TEST(RunPhysics, SeriesNetworkAddsItsImpedance) {
  const cplx zs(20.0, 35.0);
  const cplx y = 1.0 / zs;
  char card[200];
  std::snprintf(card, sizeof card, "NT 2 1 1 11 %.6g %.6g %.6g %.6g %.6g %.6g", y.real(),
                y.imag(), -y.real(), -y.imag(), y.real(), y.imag());
  const LineRun l = line_run(card);
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_LT(rel(l.zin, zs + l.zl), 1e-3) << l.zin << " " << l.zl;
  // The network dissipates 1/2 |I|^2 Re Z of the current through it.
  const double loss = 0.5 * std::norm(l.i2) * zs.real();
  EXPECT_NEAR(kovtest::value_after(l.listing, "NETWORK LOSS  ="), loss, 1e-3 * loss);
}

}  // namespace
