// The isolation table from port admittances given by hand: which
// solutions count, where each admittance goes, and that the printed load
// really gives the maximum power transfer between the two ports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "results/couple.h"
#include "test_near_support.h"

namespace {

using kov::cplx;
using neartest::Structure;

// Three ports: (tag 1, 2nd segment) = segment 2, (tag 2, 1st) = segment
// 3, (tag 0, segment 1) = segment 1.
struct Ports {
  Structure s{3, 0, 2.0};
  Ports(int count = 3) {
    s.segment(0, 0, 0, 0, 0, 1, 0.1, 1e-3, 0.0, 0.0, 0.0, 1);
    s.segment(0, 0, 0.1, 0, 0, 1, 0.1, 1e-3, 0.0, 0.0, 0.0, 1);
    s.segment(1, 0, 0, 0, 0, 1, 0.1, 1e-3, 0.0, 0.0, 0.0, 2);
    const int tags[3] = {1, 2, 0}, pos[3] = {2, 1, 1};
    auto& cp = s.ctx.cp;
    cp.cp_count = count;
    for (int k = 1; k <= count; ++k) cp.cp_tag(k) = tags[k - 1], cp.cp_seg(k) = pos[k - 1];
    s.open_listing();
  }
  static int seg_of(int port) { return port == 1 ? 2 : port == 2 ? 3 : 1; }

  // A solution with one voltage source U on port k's segment: the centre
  // current of port m's segment is Y(m, k) U (held divided by the
  // wavelength).
  void drive(const cplx Y[3][3], int k, cplx U = cplx(2.0, -1.0)) {
    auto& ex = s.ctx.exc;
    ex.vsrc_count = 1;
    ex.vsrc_seg(1) = seg_of(k);
    ex.vsrc_volt(1) = U;
    for (int m = 1; m <= s.ctx.cp.cp_count; ++m)
      s.ctx.sol.cur_vec(seg_of(m)) = Y[m - 1][k - 1] * U / s.ctx.run.wavelength;
    kov::couple(s.ctx, s.ctx.sol.cur_vec, s.ctx.run.wavelength);
  }
  void drive_all(const cplx Y[3][3]) {
    for (int k = 1; k <= s.ctx.cp.cp_count; ++k) drive(Y, k);
  }
};

struct Row {
  std::string text;
  int tag1, pos1, seg1, tag2, pos2, seg2;
  double db;
  cplx zl, zin;
};

// The rows under the isolation heading (five lines below its title).
std::vector<Row> rows_of(const std::string& listing) {
  std::vector<Row> out;
  const auto ls = kovtest::lines_as_written(listing);
  size_t k = 0;
  while (k < ls.size() && ls[k].find("- - - ISOLATION DATA - - -") == std::string::npos) ++k;
  for (k += 5; k < ls.size() && !ls[k].empty(); ++k) {
    const auto v = kovtest::numbers_of(ls[k]);
    Row r{ls[k], 0, 0, 0, 0, 0, 0, NAN, {}, {}};
    r.tag1 = int(v.at(0)), r.pos1 = int(v.at(1)), r.seg1 = int(v.at(2));
    r.tag2 = int(v.at(3)), r.pos2 = int(v.at(4)), r.seg2 = int(v.at(5));
    if (v.size() == 11) {
      r.db = v[6];
      r.zl = {v[7], v[8]};
      r.zin = {v[9], v[10]};
    }
    out.push_back(r);
  }
  return out;
}

// Power delivered to the load Y_L on port 2 over the power going into
// port 1 (the operating power gain of the two-port).
double power_gain(cplx y11, cplx y12, cplx y22, cplx yl) {
  const cplx yin = y11 - y12 * y12 / (y22 + yl);
  return std::norm(y12) * yl.real() / (std::norm(y22 + yl) * yin.real());
}

// Passive port admittances (mhos) of three antennas, strongly, weakly and
// hardly coupled.
const cplx kY[3][3] = {
    {{0.009, -0.005}, {-0.002, 0.003}, {1e-4, -2e-4}},
    {{-0.002, 0.003}, {0.011, 0.004}, {1e-13, 5e-14}},
    {{1e-4, -2e-4}, {1e-13, 5e-14}, {0.007, -0.002}},
};

TEST(CoupleReport, HeadingAndPairOrder) {
  Ports p;
  p.drive_all(kY);
  const std::string lst = p.s.listing();
  const auto ls = kovtest::lines_as_written(lst);
  ASSERT_GE(ls.size(), 11u);
  EXPECT_EQ(ls[0] + ls[1] + ls[2], "");
  EXPECT_EQ(ls[3], std::string(36, ' ') + "- - - ISOLATION DATA - - -");
  EXPECT_EQ(ls[4], "");
  EXPECT_EQ(ls[5], "      - - COUPLING BETWEEN - -        MAXIMUM               - - - FOR MAXIMUM COUPLING - - -");
  EXPECT_EQ(ls[6], "            SEG.              SEG.   COUPLING    LOAD IMPEDANCE (2ND SEG.)       INPUT IMPEDANCE");
  EXPECT_EQ(ls[7], "  TAG/SEG.   NO.    TAG/SEG.   NO.      (DB)        REAL         IMAG.         REAL         IMAG.");
  const auto rows = rows_of(lst);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text.substr(0, 36), "    1    2     2      2    1     3  ");
  EXPECT_EQ(rows[1].text.substr(0, 36), "    1    2     2      0    1     1  ");
  EXPECT_EQ(rows[2].text.substr(0, 36), "    2    1     3      0    1     1  ");
  EXPECT_EQ(rows[0].text.size(), 36u + 9 + 2 + 2 * (2 + 12 + 1 + 12));
}

// For every pair the printed load gives the printed coupling, no other
// load gives more, and the printed input impedance is the one the loaded
// second port leaves at the first.  Weak pairs take the series form of
// the coupling, and below 1E-20 it prints as the decibel floor.
TEST(CoupleReport, PrintedLoadGivesTheMaximumCoupling) {
  Ports p;
  p.drive_all(kY);
  const auto rows = rows_of(p.s.listing());
  ASSERT_EQ(rows.size(), 3u);
  const int pair[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const int i = pair[r][0], j = pair[r][1];
    const cplx y11 = kY[i][i], y12 = kY[i][j], y22 = kY[j][j];
    if (r == 2) {  // |Y12|^2 / (4 G11 G22) is about 1E-26 / 3E-4: below the floor
      EXPECT_EQ(rows[r].text.substr(36, 9), " -999.990");
      EXPECT_NEAR(rows[r].db, -999.99, 1e-9);
      continue;
    }
    const cplx yl = 1.0 / rows[r].zl;
    const double g = power_gain(y11, y12, y22, yl);
    EXPECT_NEAR(10 * std::log10(g), rows[r].db, 2e-3);
    for (cplx d : {cplx(0.01, 0), cplx(-0.01, 0), cplx(0, 0.01), cplx(0, -0.01)})
      EXPECT_LT(power_gain(y11, y12, y22, yl * (1.0 + d)), g * (1 + 1e-9));
    const cplx yin = y11 - y12 * y12 / (y22 + yl);
    EXPECT_LT(std::abs(1.0 / yin - rows[r].zin), 1e-5 * std::abs(rows[r].zin));
    // At the maximum both ports are matched at once: the second port, fed
    // from a source matched to the input, sees the conjugate of its load.
    const cplx yout = y22 - y12 * y12 / (y11 + std::conj(yin));
    EXPECT_LT(std::abs(yout - std::conj(yl)), 1e-4 * std::abs(yl));
  }
}

// A mutual admittance measured one way and the other is symmetrised: a
// slightly non-reciprocal set of measurements prints the table of their
// mean, which checks where each measurement was kept.
TEST(CoupleReport, MutualAdmittancesAreSymmetrised) {
  cplx skew[3][3], mean[3][3];
  const cplx d[3] = {{1e-4, 2e-5}, {-3e-5, 1e-5}, {2e-14, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) skew[i][j] = mean[i][j] = kY[i][j];
  skew[0][1] += d[0], skew[1][0] -= d[0];
  skew[0][2] += d[1], skew[2][0] -= d[1];
  skew[1][2] += d[2], skew[2][1] -= d[2];
  Ports a, b;
  a.drive_all(skew);
  b.drive_all(mean);
  const auto ra = rows_of(a.s.listing()), rb = rows_of(b.s.listing());
  ASSERT_EQ(ra.size(), 3u);
  ASSERT_EQ(rb.size(), 3u);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(ra[r].text, rb[r].text);
}

// Only a solution with one voltage source, no slope source, on the next
// port's segment counts; the table comes once, after the last port.
TEST(CoupleReport, OnlyTheNextPortsSolutionCounts) {
  Ports clean, noisy;
  clean.drive_all(kY);
  const cplx wrong[3][3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
  auto& ex = noisy.s.ctx.exc;
  auto& cp = noisy.s.ctx.cp;
  noisy.drive(wrong, 2);  // port 2 before port 1
  EXPECT_EQ(cp.cp_done, 0);
  noisy.drive(kY, 1);
  EXPECT_EQ(cp.cp_done, 1);
  ex.vsrc_count = 2;  // two voltage sources
  ex.vsrc_seg(1) = 3;
  ex.vsrc_seg(2) = 1;
  kov::couple(noisy.s.ctx, noisy.s.ctx.sol.cur_vec, 2.0);
  ex.vsrc_count = 1;  // a slope source besides the voltage source
  ex.qdsrc_count = 1;
  kov::couple(noisy.s.ctx, noisy.s.ctx.sol.cur_vec, 2.0);
  ex.qdsrc_count = 0;
  ex.vsrc_count = 0;  // a plane wave: no voltage source at all
  kov::couple(noisy.s.ctx, noisy.s.ctx.sol.cur_vec, 2.0);
  EXPECT_EQ(cp.cp_done, 1);
  noisy.drive(wrong, 3);  // port 3 before port 2
  noisy.drive(kY, 2);
  noisy.drive(kY, 3);
  EXPECT_EQ(cp.cp_done, 3);
  noisy.drive(wrong, 1);  // after the table: nothing changes
  noisy.drive(wrong, 2);
  EXPECT_EQ(cp.cp_done, 3);
  EXPECT_EQ(noisy.s.listing(), clean.s.listing());
}

TEST(CoupleReport, OnePortPrintsTheHeadingAlone) {
  Ports p(1);
  p.drive(kY, 1);
  EXPECT_EQ(p.s.ctx.cp.cp_done, 1);
  EXPECT_NEAR(std::abs(p.s.ctx.cp.cp_y11(1) - kY[0][0]), 0.0, 1e-15);
  const auto ls = kovtest::lines_as_written(p.s.listing());
  ASSERT_EQ(ls.size(), 8u);
  EXPECT_NE(ls[3].find("ISOLATION DATA"), std::string::npos);
}

// Port admittances no passive pair can have give the error row with the
// coupling factor, and the table goes on.
TEST(CoupleReport, CouplingOutsideZeroToOneIsReported) {
  struct Case {
    const char* what;
    cplx y11, y12, y22;
    const char* shown;
  } cases[] = {
      {"above one", 0.01, cplx(0.010606602, 0.0061237244), 0.01, "1.2"},  // |P| = 1.5e-4 at 60 degrees
      {"negative", 0.001, 0.01, 0.001, "-1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cplx Y[3][3] = {{c.y11, c.y12, 0}, {c.y12, c.y22, 0}, {0, 0, 0}};
    Ports p(2);
    p.drive_all(Y);
    const auto rows = rows_of(p.s.listing());
    ASSERT_EQ(rows.size(), 1u);
    const std::string& t = rows[0].text;
    EXPECT_EQ(t.substr(36, 45), "**ERROR** COUPLING IS NOT BETWEEN 0 AND 1. (=");
    EXPECT_NE(t.substr(81, 12).find(c.shown), std::string::npos) << t;
    EXPECT_EQ(t.substr(93), ")");
  }
}

// A coupling factor whose denominator 2 G11 G22 - Re(Y12^2) vanishes (zero
// over zero for lossless ports, a finite number over zero otherwise) is
// no number: the error row leaves its value blank and says why, and no
// table line holds NaN or Inf.
TEST(CoupleReport, CouplingWithAZeroDenominatorIsNoNumber) {
  struct Case {
    const char* what;
    cplx y11, y12, y22;
  } cases[] = {
      {"lossless ports", cplx(0, 0.01), 0.0, cplx(0, 0.02)},
      {"finite over zero", 0.5, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cplx Y[3][3] = {{c.y11, c.y12, 0}, {c.y12, c.y22, 0}, {0, 0, 0}};
    Ports p(2);
    p.drive_all(Y);
    const auto ls = kovtest::lines_as_written(p.s.listing());
    size_t k = 0;
    while (k < ls.size() && ls[k].find("**ERROR**") == std::string::npos) ++k;
    ASSERT_LT(k + 1, ls.size());
    EXPECT_EQ(ls[k].substr(36), "**ERROR** COUPLING IS NOT BETWEEN 0 AND 1. (=            )");
    EXPECT_EQ(ls[k + 1], std::string(36, ' ') + "THE DENOMINATOR 2*G11*G22 - RE(Y12*Y12) IS ZERO");
    for (const auto& l : ls) {
      EXPECT_EQ(l.find("NaN"), std::string::npos) << l;
      EXPECT_EQ(l.find("Inf"), std::string::npos) << l;
    }
  }
}

// Ports with no mutual admittance at all: no coupling (the decibel
// floor), the conjugate match of the second port as the load and the
// first port's own input impedance.
TEST(CoupleReport, UncoupledPortsGetTheConjugateMatch) {
  const cplx y11(0.009, -0.005), y22(0.011, 0.004);
  const cplx Y[3][3] = {{y11, 0, 0}, {0, y22, 0}, {0, 0, 0}};
  Ports p(2);
  p.drive_all(Y);
  const auto rows = rows_of(p.s.listing());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0].db, -999.99, 1e-9);
  EXPECT_LT(std::abs(rows[0].zl - 1.0 / std::conj(y22)), 1e-5 * std::abs(rows[0].zl));
  EXPECT_LT(std::abs(rows[0].zin - 1.0 / y11), 1e-5 * std::abs(rows[0].zin));
}

}  // namespace
