// The current-slope source (EX 5): the known current it places on the
// structure must be the one whose field the solution cancels, on the
// wires, in the loads and on the patches; the dipole it drives must look
// like the dipole of an applied-field source; image theory must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "deck_runner.h"
#include "results/excitation.h"
#include "results/slope_source.h"
#include "test_near_support.h"
#include "test_run_util.h"

namespace {

using kov::cplx;
using neartest::Structure;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t p = text.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) text.replace(p, from.size(), to);
  return text;
}

// A straight wire of `n` free-standing segments along z, each joined to the
// next.
void wire(Structure& s, int n, bool joined) {
  for (int i = 1; i <= n; ++i) s.segment(0, 0, 0.05 * (i - 1), 0, 0, 1, 0.05, 1e-4);
  if (joined)
    for (int i = 1; i < n; ++i) {
      s.ctx.geo.conn_end2(i) = i + 1;
      s.ctx.geo.conn_end1(i + 1) = i;
    }
}

void excite(Structure& s) {
  kov::FArr<double, 6> p;
  kov::set_excitation(s.ctx, s.ctx.fw, p, 5, s.ctx.sol.cur_vec);
}

// The applied list holds the sources in list order, and every excitation
// starts it again.
TEST(SlopeSource, AppliedListFollowsTheSourceList) {
  Structure s(3, 0);
  wire(s, 3, false);
  auto& ex = s.ctx.exc;
  ex.qdsrc_count = 3;
  const int segs[3] = {3, 1, 3};
  const cplx volts[3] = {{1, 0}, {0, 2}, {-1, 1}};
  for (int k = 1; k <= 3; ++k) ex.qdsrc_seg(k) = segs[k - 1], ex.qdsrc_volt(k) = volts[k - 1];
  for (int round = 0; round < 2; ++round) {
    excite(s);
    ASSERT_EQ(ex.qdsrc_applied_count, 3);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(ex.qdsrc_applied_seg(k), segs[k - 1]);
      EXPECT_EQ(ex.qdsrc_applied_volt(k), volts[k - 1]);
    }
  }
}

// The known current is the source segment's basis with end 1 free: the
// segment alone when its end 2 is free too, the segment and the one
// beyond its end 2 otherwise.  End 1 keeps its connection afterwards.
TEST(SlopeSource, BasisWithEndOneFreeAndConnectionsKept) {
  struct Case {
    const char* what;
    bool joined;
    int seg, entries;
  } cases[] = {{"isolated segment", false, 2, 1}, {"inside a wire", true, 2, 2}, {"last of a wire", true, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Structure s(3, 0);
    wire(s, 3, c.joined);
    const int e1 = s.ctx.geo.conn_end1(c.seg), e2 = s.ctx.geo.conn_end2(c.seg);
    s.ctx.exc.qdsrc_count = 1;
    s.ctx.exc.qdsrc_seg(1) = c.seg;
    s.ctx.exc.qdsrc_volt(1) = 1.0;
    excite(s);
    EXPECT_EQ(s.ctx.geo.conn_end1(c.seg), e1);
    EXPECT_EQ(s.ctx.geo.conn_end2(c.seg), e2);
    const auto& bt = s.ctx.fw.bt;
    ASSERT_EQ(bt.basis_count, c.entries);
    EXPECT_EQ(bt.basis_seg(bt.basis_count), c.seg);
    if (c.entries == 2) {
      EXPECT_EQ(bt.basis_seg(1), c.seg + 1);
    }
  }
}

// A source naming no segment of the structure, or a segment whose length
// is e times its radius (ln(2h/a) - 1 = 0: the slope has no scale), ends
// the run with a message instead of indexing past the structure or
// filling the vector with infinities.
TEST(SlopeSource, SourcesThatCannotBePlacedEndTheRun) {
  struct Case {
    const char* what;
    int seg;
    double len, rad;
    const char* message;
  } cases[] = {
      {"segment 0", 0, 0.05, 1e-4, " ERROR - CURRENT-SLOPE SOURCE ON SEGMENT     0 BUT THE STRUCTURE HAS     2 SEGMENTS"},
      {"beyond the last segment", 3, 0.05, 1e-4,
       " ERROR - CURRENT-SLOPE SOURCE ON SEGMENT     3 BUT THE STRUCTURE HAS     2 SEGMENTS"},
      {"length e times the radius", 2, std::numbers::e, 1.0,
       " ERROR - CURRENT-SLOPE SOURCE ON SEGMENT     2 HAS NO FINITE AMPLITUDE - CHECK THE SEGMENT LENGTH AND RADIUS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Structure s(2, 0);
    s.segment(0, 0, 0, 0, 0, 1, 0.05, 1e-4);
    s.segment(1, 0, 0, 0, 0, 1, c.len, c.rad);
    s.open_listing();
    s.ctx.exc.qdsrc_count = 1;
    s.ctx.exc.qdsrc_seg(1) = c.seg;
    s.ctx.exc.qdsrc_volt(1) = 1.0;
    EXPECT_THROW(excite(s), kov::RunEnd);
    EXPECT_EQ(s.ctx.exc.qdsrc_applied_count, 0);
    EXPECT_TRUE(kovtest::has_line(s.listing(), c.message));
  }
}

// With only the slope source driving it, the solved structure has no
// tangential field at any segment centre: the solution cancels exactly
// the field of the known current that the current table adds back.
TEST(SlopeSource, FieldOnTheWireVanishesEverywhere) {
  const std::string deck = replaced(kovtest::fixture_deck("near_dipole_axis.kov"), "EX 0 1 6 0 1", "EX 5 1 6 0 1");
  kovtest::DeckRun r = kovtest::run_deck(deck);
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto t = neartest::near_tables(r.listing);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].size(), 11u);
  const double scale = 1.0 / (0.5 / 11);  // the applied-field source's V / length
  for (size_t k = 0; k < 11; ++k) EXPECT_LT(t[0][k].mag[2], 1e-5 * scale) << "segment " << k + 1;
}

// A resistor on the source segment: there the field along the wire is the
// resistor's voltage drop, R I / length, the known current included.
TEST(SlopeSource, LoadOnTheSourceSegmentKeepsOhmsLaw) {
  const std::string deck =
      replaced(replaced(kovtest::fixture_deck("near_dipole_axis.kov"), "EX 0 1 6 0 1", "LD 0 1 6 6 50\nEX 5 1 6 0 1"),
               "NE 0 1 1 11 0 0 -0.22727272727 0 0 0.04545454545", "NE 0 1 1 1 0 0 0");
  kovtest::DeckRun r = kovtest::run_deck(deck);
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto cur = runtest::current_tables(r.listing);
  ASSERT_EQ(cur.size(), 1u);
  const auto t = neartest::near_tables(r.listing);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].size(), 1u);
  const cplx drop = 50.0 * cur[0][5].i / cur[0][5].len;
  EXPECT_LT(std::abs(t[0][0].f[2] - drop), 1e-3 * std::abs(drop));
}

// Patches carry twice the tangential magnetic field at their centres
// (J . t1 = -2 H . t2, J . t2 = 2 H . t1 for a plate with t1 = x, t2 = y):
// the field of the slope source's own current included.
TEST(SlopeSource, PatchCurrentsSeeTheSourceCurrentsField) {
  kovtest::DeckRun r = kovtest::run_deck(kovtest::fixture_deck("near_plate_slope.kov"));
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto j = neartest::patch_currents(r.listing);
  ASSERT_EQ(j.size(), 9u);
  const auto t = neartest::near_tables(r.listing);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].size(), 9u);
  double jmax = 0;
  for (const auto& p : j) jmax = std::max({jmax, std::abs(p.j1), std::abs(p.j2)});
  EXPECT_GT(jmax, 1e-3);
  for (size_t p = 0; p < 9; ++p) {
    SCOPED_TRACE("patch " + std::to_string(p + 1));
    EXPECT_LT(std::abs(j[p].j1 + 2.0 * t[0][p].f[1]), 5e-4 * jmax);
    EXPECT_LT(std::abs(j[p].j2 - 2.0 * t[0][p].f[0]), 5e-4 * jmax);
  }
}

// Input impedance (ohms) and average power gain of a centre-fed
// half-wave dipole of 21 segments and radius a, fed by `source`.
struct Dipole {
  cplx z;
  double gain;
};
Dipole dipole(const std::string& rad, const std::string& source) {
  kovtest::DeckRun r = kovtest::run_deck(
      kovtest::deck({"CM DIPOLE", "CE", "SZ 21 0", "GW 1 21 0 0 -0.25 0 0 0.25 " + rad, "GE", source,
                     "RP 0 19 36 1001 0 0 10 10", "EN"}));
  EXPECT_EQ(r.status, 0) << r.listing;
  const auto in = runtest::input_tables(r.listing);
  EXPECT_EQ(in.size(), 1u);
  if (in.size() != 1 || in[0].size() != 1) return {NAN, NAN};
  return {in[0][0].z, kovtest::value_after(r.listing, "AVERAGE POWER GAIN=")};
}

// The slope source sits at the end of the feed segment and stands for the
// voltage through the wire's local charge, ln(2h/a) - 1: the thinner the
// wire, the closer it comes to the applied-field source, in impedance and
// in the power the pattern radiates against the power put in.
TEST(SlopeSource, DipoleApproachesTheAppliedFieldSourceAsTheWireThins) {
  double last_z = 1, last_p = 1;
  for (const char* rad : {"0.001", "0.0001", "0.00001"}) {
    SCOPED_TRACE(std::string("radius ") + rad);
    const Dipole gap = dipole(rad, "EX 0 1 11 0 1"), slope = dipole(rad, "EX 5 1 11 0 1");
    EXPECT_NEAR(gap.gain, 1.0, 0.005);
    const double dz = std::abs(slope.z - gap.z) / std::abs(gap.z), dp = std::abs(slope.gain - 1.0);
    EXPECT_LT(dz, last_z);
    EXPECT_LT(dp, last_p);
    last_z = dz, last_p = dp;
  }
  EXPECT_LT(last_z, 0.06);
  EXPECT_LT(last_p, 0.05);
}

// Image theory: a monopole on perfect ground fed at its base by a slope
// source is half the dipole fed at its centre by the same source.
TEST(SlopeSource, MonopoleOverGroundIsHalfTheDipole) {
  auto input = [](const std::string& cards) {
    kovtest::DeckRun r = kovtest::run_deck("CM SLOPE SOURCE\nCE\n" + cards + "XQ\nEN\n");
    EXPECT_EQ(r.status, 0) << r.listing;
    const auto in = runtest::input_tables(r.listing);
    return in.size() == 1 && in[0].size() == 1 ? in[0][0].z : cplx(NAN, NAN);
  };
  const cplx dip = input("SZ 20 0\nGW 1 20 0 0 -0.25 0 0 0.25 0.00001\nGE\nEX 5 1 11 0 1\n");
  const cplx mono = input("SZ 10 0\nGW 1 10 0 0 0 0 0 0.25 0.00001\nGE 1\nGN 1\nEX 5 1 1 0 1\n");
  EXPECT_GT(dip.real(), 50.0);
  EXPECT_LT(std::abs(mono - 0.5 * dip), 1e-4 * std::abs(mono));
}

// A network whose port lies on the segment next to a slope source (that
// segment carries part of the source's known current): every printed
// connection row still satisfies the network's own admittance equations,
// I1 = -(Y11 V1 + Y12 V2) and I2 = -(Y12 V1 + Y22 V2), whatever the source
// type and wherever the ports sit.
TEST(SlopeSource, NetworkPortsBesideTheSourceKeepTheirAdmittanceEquations) {
  const cplx y11(0.002, 0.01), y12(0.0, 0.005), y22(0.001, -0.003);
  struct Case {
    const char* name;
    const char* ex;
    const char* nt;
  };
  const Case cases[] = {
      {"slope source, port beside it", "EX 5 1 12 0 1", "NT 1 13 2 11 .002 .01 0 .005 .001 -.003"},
      {"voltage source, port beside it", "EX 0 1 12 0 1", "NT 1 13 2 11 .002 .01 0 .005 .001 -.003"},
      {"slope source, port behind it", "EX 5 1 12 0 1", "NT 1 11 2 11 .002 .01 0 .005 .001 -.003"},
      {"slope source, both ports on its wire", "EX 5 1 12 0 1", "NT 1 13 1 5 .002 .01 0 .005 .001 -.003"},
      // Port 2 on a voltage source: its network current is the source's
      // input current less the structure's.
      {"slope source beside port 1, voltage source at port 2", "EX 5 1 12 0 1\nEX 0 2 11 0 0.5 0.2",
       "NT 1 13 2 11 .002 .01 0 .005 .001 -.003"},
  };
  const std::string base = kovtest::fixture_deck("net_slope_adjacent.kov");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = replaced(replaced(base, "EX 5 1 12 0 1", c.ex),
                                   "NT 1 13 2 11 .002 .01 0 .005 .001 -.003", c.nt);
    const kovtest::DeckRun r = kovtest::run_deck(d);
    ASSERT_EQ(r.status, 0) << r.listing;
    const auto t = runtest::connection_tables(r.listing);
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(t[0].size(), 2u);
    const cplx v1 = t[0][0].v, i1 = t[0][0].i, v2 = t[0][1].v;
    cplx i2 = -t[0][1].i;
    if (kovtest::contains(c.ex, "EX 0 2 11")) {
      const auto in = runtest::input_tables(r.listing);
      ASSERT_EQ(in.size(), 1u);
      ASSERT_EQ(in[0].size(), 2u);
      i2 = in[0][0].i - t[0][1].i;
    }
    EXPECT_LT(std::abs(i1 + y11 * v1 + y12 * v2), 1e-4 * std::abs(i1)) << i1;
    EXPECT_LT(std::abs(i2 - y12 * v1 - y22 * v2), 1e-4 * std::abs(i2)) << i2;
  }
}

}  // namespace
