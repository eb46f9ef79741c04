// Current basis functions at junctions.  The checks are the conditions the
// basis functions are built to meet, evaluated from the coefficients on
// each segment: Kirchhoff's current law at every junction, equal charge
// (current slope over the junction weight) on every segment of a junction,
// zero current at the far ends of the neighbours, the end-cap condition at
// free ends and zero slope of the current plus its image at ground and
// patch ends.  Lengths are in wavelengths, as at the matrix fill.
#include <cmath>
#include <map>
#include <vector>

#include "fields/basis.h"
#include "test_geom_support.h"

namespace {

using geomtest::Geo;
using kovtest::last_line;

constexpr double kPi = 3.141592654;

struct Wire {
  double a[3], b[3];
  double rad;
};

struct Coef {
  double a = 0, b = 0, c = 0;
  double cur(double u) const { return a + b * std::sin(u) + c * std::cos(u); }
  double slope(double u) const { return b * std::cos(u) - c * std::sin(u); }
};

double weight(double rad) { return 1.0 / (std::log(1.0 / (kPi * rad)) - 0.577215664); }

// A structure in wavelengths: the wires joined by the connection analysis
// and given their lengths, as the geometry section leaves them.
struct Structure {
  Geo t;
  Structure(const std::vector<Wire>& wires, int iground, bool patch_at_origin)
      : t(static_cast<int>(wires.size()) + 1, 4) {
    if (patch_at_origin) {
      const double c1[3] = {0, 0, 0}, c2[3] = {90 * 0.01745329252, 0, 0.04};
      kov::patch(*t.ctx, 0, 1, c1, c2, c2, c2);
    }
    for (const Wire& w : wires)
      kov::wire_gen(*t.ctx, w.a[0], w.a[1], w.a[2], w.b[0], w.b[1], w.b[2], w.rad, 1, 1, 1, 0);
    kov::conect(*t.ctx, iground);
    auto& g = t.g();
    for (int i = 1; i <= g.seg_count; ++i)
      g.seg_len(i) = std::hypot(g.seg_x2(i) - g.seg_x(i), g.seg_y2(i) - g.seg_y(i),
                                g.seg_z2(i) - g.seg_z(i));
  }
  kov::GeometryTable& g() { return t.g(); }
  double x(int j) { return kPi * g().seg_len(j); }  // half the electrical length
  double w(int j) { return weight(g().seg_rad(j)); }
  void end_point(int j, int side, double p[3]) {
    p[0] = side == 1 ? g().seg_x(j) : g().seg_x2(j);
    p[1] = side == 1 ? g().seg_y(j) : g().seg_y2(j);
    p[2] = side == 1 ? g().seg_z(j) : g().seg_z2(j);
  }
};

// The basis function of segment I, summed per segment.
std::map<int, Coef> basis_of(Structure& s, int I, int cap) {
  kov::BasisTable bt;
  kov::tbf(*s.t.ctx, bt, I, cap);
  std::map<int, Coef> out;
  for (int q = 1; q <= bt.basis_count; ++q) {
    Coef& k = out[bt.basis_seg(q)];
    k.a += bt.basis_const(q);
    k.b += bt.basis_sin(q);
    k.c += bt.basis_cos(q);
  }
  return out;
}

void expect_close(double got, double want, const std::string& what) {
  EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want))) << what;
}

// Checks every basis condition of segment I's basis function.
void check_conditions(Structure& s, int I, int cap, const std::string& name) {
  auto& g = s.g();
  const auto f = basis_of(s, I, cap);
  const Coef own = f.at(I);
  const double xi = s.x(I);
  const double p = cap ? (kPi * g.seg_rad(I)) * (1 - std::pow(kPi * g.seg_rad(I), 2) / 2) /
                             (1 - std::pow(kPi * g.seg_rad(I), 2))
                       : 0.0;
  for (int side = 1; side <= 2; ++side) {
    const std::string what = name + ": segment " + std::to_string(I) + " end " +
                             std::to_string(side) + " cap " + std::to_string(cap);
    const int v = side == 1 ? g.conn_end1(I) : g.conn_end2(I);
    const double u = side == 1 ? -xi : xi;  // the end, in k s from the centre
    const double out_sign = side == 1 ? -1.0 : 1.0;
    if (v == 0) {
      // free end: I = -p dI/d(ks) outward
      expect_close(own.cur(u), -p * out_sign * own.slope(u), what + " (free)");
      continue;
    }
    if (v == I || v > 10000) {
      // ground or patch: own part and image together have zero slope
      expect_close(own.slope(u), 0.0, what + " (image)");
      continue;
    }
    // A wire junction: the members are the other ends at this point.
    double pt[3];
    s.end_point(I, side, pt);
    double into_members = 0.0;
    const double charge = own.slope(u) / s.w(I);
    int members = 0;
    for (int j = 1; j <= g.seg_count; ++j) {
      for (int e = 1; e <= 2; ++e) {
        if (j == I && e == side) continue;
        double q[3];
        s.end_point(j, e, q);
        if (std::fabs(q[0] - pt[0]) + std::fabs(q[1] - pt[1]) + std::fabs(q[2] - pt[2]) > 1e-12)
          continue;
        ++members;
        ASSERT_TRUE(f.count(j)) << what << " member " << j;
        const Coef k = f.at(j);
        const double xj = s.x(j);
        const double uj = e == 1 ? -xj : xj, far = -uj;
        // current along the member, away from the junction
        into_members += e == 1 ? k.cur(uj) : -k.cur(uj);
        expect_close(k.slope(uj) / s.w(j), charge, what + " charge on member " + std::to_string(j));
        expect_close(k.cur(far), 0.0, what + " far end of member " + std::to_string(j));
      }
    }
    EXPECT_GT(members, 0) << what;
    // Kirchhoff: what leaves I through this end enters the members
    expect_close(out_sign * own.cur(u), into_members, what + " continuity");
  }
}

struct BasisCase {
  const char* name;
  std::vector<Wire> wires;
  int iground;
  bool patch;
};

const std::vector<BasisCase>& basis_cases() {
  static const std::vector<BasisCase> cases = {
      {"free wire", {{{0, 0, 0}, {0.2, 0, 0}, 0.001}}, 0, false},
      {"straight chain",
       {{{0, 0, 0}, {0.1, 0, 0}, 0.001}, {{0.1, 0, 0}, {0.25, 0, 0}, 0.002}, {{0.25, 0, 0}, {0.3, 0, 0}, 0.0005}},
       0, false},
      {"reversed neighbour",
       {{{0, 0, 0}, {0.1, 0, 0}, 0.001}, {{0.2, 0.05, 0}, {0.1, 0, 0}, 0.001}, {{0.2, 0.05, 0}, {0.3, 0.05, 0}, 0.001}},
       0, false},
      {"three-way junction",
       {{{-0.1, 0, 0}, {0, 0, 0}, 0.001}, {{0, 0, 0}, {0.12, 0, 0}, 0.003}, {{0, 0, 0}, {0, 0.08, 0.02}, 0.0007}},
       0, false},
      {"four ends, mixed senses",
       {{{-0.1, 0, 0}, {0, 0, 0}, 0.001}, {{0.1, 0, 0}, {0, 0, 0}, 0.001}, {{0, 0, 0}, {0, 0.1, 0}, 0.001},
        {{0, -0.1, 0}, {0, 0, 0}, 0.002}},
       0, false},
      // lengths on both sides of the short-segment series for 1 - cos 2x
      {"short segments",
       {{{0, 0, 0}, {0, 0, 0.0040}, 0.0001}, {{0, 0, 0.0040}, {0, 0, 0.0088}, 0.0001}, {{0, 0, 0.0088}, {0, 0, 0.0140}, 0.0001}},
       0, false},
      {"ground end", {{{0, 0, 0}, {0, 0, 0.1}, 0.001}, {{0, 0, 0.1}, {0, 0, 0.25}, 0.001}}, 1, false},
      {"patch end", {{{0, 0, 0}, {0, 0, 0.1}, 0.001}, {{0, 0, 0.1}, {0, 0, 0.2}, 0.001}}, 0, true},
      {"lone grounded segment", {{{0, 0, 0}, {0, 0, 0.15}, 0.001}}, 1, false},
  };
  return cases;
}

TEST(Basis, ConditionsHoldAtEveryJunction) {
  for (const auto& c : basis_cases()) {
    Structure s(c.wires, c.iground, c.patch);
    for (int i = 1; i <= s.g().seg_count; ++i)
      for (int cap = 0; cap <= 1; ++cap) check_conditions(s, i, cap, c.name);
  }
}

// trio lists on segment J the parts of every basis function living there:
// each must be the J-part of that segment's own basis function.
TEST(Basis, TrioCollectsThePartsOfTheNeighboursBasisFunctions) {
  for (const auto& c : basis_cases()) {
    Structure s(c.wires, c.iground, c.patch);
    auto& g = s.g();
    for (int J = 1; J <= g.seg_count; ++J) {
      kov::BasisTable bt;
      kov::trio(*s.t.ctx, bt, J);
      int expected = 1;  // J itself, last
      for (int side = 1; side <= 2; ++side) {
        const int v = side == 1 ? g.conn_end1(J) : g.conn_end2(J);
        if (v == 0 || v == J || v > 10000) continue;
        double pt[3];
        s.end_point(J, side, pt);
        for (int j = 1; j <= g.seg_count; ++j)
          for (int e = 1; e <= 2; ++e) {
            double q[3];
            s.end_point(j, e, q);
            if (!(j == J && e == side) && q[0] == pt[0] && q[1] == pt[1] && q[2] == pt[2]) ++expected;
          }
      }
      ASSERT_EQ(bt.basis_count, expected) << c.name << " J=" << J;
      EXPECT_EQ(bt.basis_seg(bt.basis_count), J);
      for (int q = 1; q <= bt.basis_count; ++q) {
        const int j = bt.basis_seg(q);
        const Coef want = basis_of(s, j, 1).at(J);
        EXPECT_DOUBLE_EQ(bt.basis_const(q), want.a) << c.name << " J=" << J << " j=" << j;
        EXPECT_DOUBLE_EQ(bt.basis_sin(q), want.b) << c.name << " J=" << J << " j=" << j;
        EXPECT_DOUBLE_EQ(bt.basis_cos(q), want.c) << c.name << " J=" << J << " j=" << j;
        double a, b, cc;
        kov::sbf(*s.t.ctx, j, J, a, b, cc);
        EXPECT_EQ(a, bt.basis_const(q));
        EXPECT_EQ(b, bt.basis_sin(q));
        EXPECT_EQ(cc, bt.basis_cos(q));
      }
    }
  }
}

TEST(Basis, IsolatedSegment) {
  Structure s({{{0, 0, 0}, {0.2, 0, 0}, 0.001}}, 0, false);
  kov::BasisTable bt;
  kov::tbf(*s.t.ctx, bt, 1, 0);
  ASSERT_EQ(bt.basis_count, 1);
  EXPECT_EQ(bt.basis_const(1), -1.0);
  EXPECT_EQ(bt.basis_sin(1), 0.0);
  EXPECT_DOUBLE_EQ(bt.basis_cos(1), 1.0 / std::cos(s.x(1)));
}

TEST(Basis, GroundedSegmentListsItsImageSeparately) {
  Structure s({{{0, 0, 0}, {0, 0, 0.15}, 0.001}}, 1, false);
  kov::BasisTable bt;
  kov::tbf(*s.t.ctx, bt, 1, 1);
  ASSERT_EQ(bt.basis_count, 2);
  EXPECT_EQ(bt.basis_seg(1), 1);
  EXPECT_EQ(bt.basis_seg(2), 1);
  EXPECT_EQ(bt.basis_const(2), -1.0);
  kov::trio(*s.t.ctx, bt, 1);
  EXPECT_EQ(bt.basis_count, 1);
}

TEST(Basis, BothEndsOnPatchesAddOnlyTheEnd2ImageInSbf) {
  Structure s({{{0, 0, 0}, {0, 0, 0.15}, 0.001}}, 0, false);
  auto& g = s.g();
  g.conn_end1(1) = 10001;
  g.conn_end2(1) = 10005;
  kov::BasisTable bt;
  kov::tbf(*s.t.ctx, bt, 1, 1);
  ASSERT_EQ(bt.basis_count, 3);  // two images and the segment itself
  double a, b, c;
  kov::sbf(*s.t.ctx, 1, 1, a, b, c);
  EXPECT_DOUBLE_EQ(a, bt.basis_const(2) + bt.basis_const(3));
  EXPECT_DOUBLE_EQ(b, bt.basis_sin(2) + bt.basis_sin(3));
  EXPECT_DOUBLE_EQ(c, bt.basis_cos(2) + bt.basis_cos(3));
}

// n segments radiating from one point, joined by the connection analysis.
Structure star(int n) {
  std::vector<Wire> w;
  for (int i = 0; i < n; ++i) {
    const double a = i * 2 * M_PI / n;
    w.push_back({{0, 0, 0}, {0.1 * std::cos(a), 0.1 * std::sin(a), 0}, 0.001});
  }
  return Structure(w, 0, false);
}

TEST(Basis, ThirtyEndsFillTheTable) {
  Structure s = star(30);
  kov::BasisTable bt;
  kov::tbf(*s.t.ctx, bt, 1, 1);
  EXPECT_EQ(bt.basis_count, 30);
  kov::trio(*s.t.ctx, bt, 7);
  EXPECT_EQ(bt.basis_count, 30);
  check_conditions(s, 5, 1, "star of 30");
}

TEST(Basis, BrokenJunctionsEndTheRun) {
  struct Case {
    int routine;  // 0 sbf, 1 tbf, 2 trio
    bool free_inside;  // a 0 inside the walk; else 31 ends at one junction
    const char* message;
  } cases[] = {
      {0, true, " SBF - SEGMENT CONNECTION ERROR FOR SEGMENT    1"},
      {1, true, " TBF - SEGMENT CONNECTION ERROR FOR SEGMENT    1"},
      {2, true, " TRIO - SEGMENT CONNENTION ERROR FOR SEGMENT    1"},
      {0, false, " SBF - SEGMENT CONNECTION ERROR FOR SEGMENT    1"},
      {1, false, " TBF - SEGMENT CONNECTION ERROR FOR SEGMENT    1"},
      // trio meets the overfull junction first inside sbf for its neighbour
      {2, false, " SBF - SEGMENT CONNECTION ERROR FOR SEGMENT    2"},
  };
  for (const auto& c : cases) {
    Structure s = star(c.free_inside ? 3 : 30);
    auto& g = s.g();
    if (c.free_inside) {
      g.conn_end1(2) = 0;  // the chain 1 -> 2 -> 3 -> 1 is cut after 2
    } else {
      // a 31st end spliced into the junction, by hand
      g.seg_count = 31;
      g.seg_len(31) = 0.1;
      g.seg_rad(31) = 0.001;
      g.conn_end1(31) = g.conn_end1(30);
      g.conn_end1(30) = -31;
      g.conn_end2(31) = 0;
    }
    kov::BasisTable bt;
    const int st = s.t.run([&](kov::RunContext& x) {
      double a, b, cc;
      if (c.routine == 0) kov::sbf(x, 1, 1, a, b, cc);
      if (c.routine == 1) kov::tbf(x, bt, 1, 1);
      if (c.routine == 2) kov::trio(x, bt, 1);
    });
    EXPECT_EQ(st, 1);
    EXPECT_EQ(last_line(s.t.listing()), c.message);
  }
}

}  // namespace
