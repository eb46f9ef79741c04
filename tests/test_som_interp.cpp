// Interpolation of the Sommerfeld tables: accuracy, joins between
// windows, the choice of grid at the grid borders, and the window that is
// kept from one call to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fields/sommerfeld.h"
#include "test_som_grid.h"

namespace {

using kov::cplx;
using kov::SomWindow;
using somtest::make_tables;

cplx interp(const kov::SommerfeldTables& t, SomWindow& w, double r, double th, int q) {
  cplx v[4];
  kov::som_interp(t, w, r, th, v);
  return v[q - 1];
}

// The value with a window built afresh for the point.
cplx fresh(const kov::SommerfeldTables& t, double r, double th, int q) {
  SomWindow w;
  return interp(t, w, r, th, q);
}

// Deterministic points spread over a rectangle.
struct Points {
  unsigned s = 12345u;
  double next() {
    s = s * 1103515245u + 12345u;
    return ((s >> 8) & 0xFFFFFF) / double(0x1000000);
  }
};

TEST(SomInterp, ReproducesBicubicFunctionsInEveryGridUpToAndBeyondItsEdges) {
  // A product of cubics in r and theta lies in the space the window's
  // interpolation spans, so every window gives it back exactly - also the
  // windows moved down at the upper edges, and beyond the last points.
  auto f = [](int, int q, double r, double th) {
    const cplx pr(1.0 + q * r - 2.0 * r * r + 0.5 * r * r * r, 0.3 * r * r * r - q);
    const cplx pt(2.0 - th + 0.25 * q * th * th * th, th * th);
    return pr * pt;
  };
  const auto t = make_tables(f);
  SomWindow w;
  struct Region {
    const char* name;
    double r0, r1, th0, th1;
  };
  const std::vector<Region> regions = {
      {"grid 1", 0.0, 0.2, 0.0, somtest::kHalfPi},
      {"grid 2", 0.2001, 1.0, 0.0, 0.5},
      {"grid 3", 0.2001, 1.0, 0.5001, somtest::kHalfPi},
      {"beyond the last distance", 1.0, 1.08, 0.0, somtest::kHalfPi},
      {"below the first distance", 0.0, 0.0, 0.0, somtest::kHalfPi},
  };
  Points pts;
  for (const Region& g : regions) {
    for (int k = 0; k < 60; ++k) {
      const double r = g.r0 + (g.r1 - g.r0) * pts.next();
      const double th = g.th0 + (g.th1 - g.th0) * pts.next();
      for (int q = 1; q <= 4; ++q) {
        const cplx want = f(0, q, r, th);
        EXPECT_LT(std::abs(interp(t, w, r, th, q) - want), 1e-8 * (1.0 + std::abs(want)))
            << g.name << " r=" << r << " th=" << th << " q=" << q;
      }
    }
  }
}

// Largest error of the interpolation of the smooth function over a fixed
// set of points in [0.03, 0.09] x [0.2, 0.7], with grid 1 of the given
// steps.
double grid1_error(double dr, double dth) {
  somtest::GridSpec spec;
  spec.r_step[0] = dr;
  spec.th_step[0] = dth;
  const auto t = make_tables([](int, int q, double r, double th) { return somtest::smooth(q, r, th); },
                             {10.0, -5.0}, spec);
  SomWindow w;
  Points pts;
  double worst = 0.0;
  for (int k = 0; k < 200; ++k) {
    const double r = 0.03 + 0.06 * pts.next(), th = 0.2 + 0.5 * pts.next();
    for (int q = 1; q <= 4; ++q)
      worst = std::max(worst, std::abs(interp(t, w, r, th, q) - somtest::smooth(q, r, th)));
  }
  return worst;
}

TEST(SomInterp, SmoothFunctionsAreInterpolatedToFourthOrder) {
  const double coarse = grid1_error(0.02, somtest::kHalfPi / 9.0);
  const double fine = grid1_error(0.01, somtest::kHalfPi / 18.0);
  EXPECT_LT(coarse, 5e-3);
  // Halving both steps divides the error by about 2^4.
  EXPECT_GT(coarse / fine, 11.0) << coarse << " " << fine;
  EXPECT_LT(coarse / fine, 24.0) << coarse << " " << fine;
}

TEST(SomInterp, NeighbouringWindowsJoinWithoutAStep) {
  // Windows meet at every third grid line; on either side of such a line
  // a different cubic applies, and both must take the line's values.
  const auto t = make_tables([](int, int q, double r, double th) { return somtest::smooth(q, r, th); });
  const somtest::GridSpec spec;
  struct Join {
    const char* name;
    int grid;
    bool along_r;  // a line of constant r (else of constant theta)
    int index;     // grid line of the join
    double other;  // the other coordinate
  };
  const std::vector<Join> joins = {
      {"grid 1, r line 4", 1, true, 4, 0.9},   {"grid 1, r line 7", 1, true, 7, 0.31},
      {"grid 1, r line 10", 1, true, 10, 1.2}, {"grid 1, theta line 4", 1, false, 4, 0.05},
      {"grid 1, theta line 7", 1, false, 7, 0.13}, {"grid 2, r line 7", 2, true, 7, 0.2},
      {"grid 2, r line 13", 2, true, 13, 0.41}, {"grid 2, r line 16", 2, true, 16, 0.07},
      {"grid 3, r line 4", 3, true, 4, 1.0},   {"grid 3, r line 7", 3, true, 7, 0.8},
      {"grid 3, theta line 4", 3, false, 4, 0.55}, {"grid 3, theta line 7", 3, false, 7, 0.9},
  };
  for (const Join& j : joins) {
    const int g = j.grid - 1;
    const double line = j.along_r ? spec.r_start[g] + (j.index - 1) * spec.r_step[g]
                                  : spec.th_start[g] + (j.index - 1) * spec.th_step[g];
    const double d = 1e-9 * (j.along_r ? spec.r_step[g] : spec.th_step[g]);
    for (int q = 1; q <= 4; ++q) {
      const cplx lo = j.along_r ? fresh(t, line - d, j.other, q) : fresh(t, j.other, line - d, q);
      const cplx hi = j.along_r ? fresh(t, line + d, j.other, q) : fresh(t, j.other, line + d, q);
      EXPECT_LT(std::abs(hi - lo), 1e-7 * std::abs(lo)) << j.name << " q=" << q;
    }
  }
}

TEST(SomInterp, GridBordersBelongToTheLowerGrid) {
  // Each grid holds its own number, so the value tells which one served.
  const auto t = make_tables([](int g, int, double, double) { return cplx(g, 0.0); });
  const somtest::GridSpec spec;
  const double r2 = spec.r_start[1], th3 = spec.th_start[2];
  struct Case {
    double r, th;
    int grid;
  };
  const std::vector<Case> cases = {
      {r2, 0.1, 1},  {r2, 1.2, 1},  {std::nextafter(r2, 1.0), 0.1, 2},
      {0.6, th3, 2}, {0.6, std::nextafter(th3, 2.0), 3}, {std::nextafter(r2, 1.0), 1.2, 3},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(fresh(t, c.r, c.th, 1).real(), c.grid, 1e-8) << "r=" << c.r << " th=" << c.th;
}

TEST(SomInterp, AKeptWindowGivesTheValueOfAFreshOne) {
  // A walk through all three grids in small steps, with jumps: every
  // value, from a kept window or a new one, is the value a window built
  // for the point alone gives.
  const auto t = make_tables([](int, int q, double r, double th) { return somtest::smooth(q, r, th); });
  SomWindow w;
  Points pts;
  double r = 0.05, th = 0.3;
  for (int k = 0; k < 400; ++k) {
    if (k % 37 == 0) {
      r = 0.98 * pts.next();
      th = 1.55 * pts.next();
    } else {
      r = std::clamp(r + 0.03 * (pts.next() - 0.5), 0.0, 0.99);
      th = std::clamp(th + 0.15 * (pts.next() - 0.5), 0.0, 1.55);
    }
    for (int q = 1; q <= 4; ++q) {
      const cplx kept = interp(t, w, r, th, q);
      EXPECT_LT(std::abs(kept - fresh(t, r, th, q)), 1e-14 * std::abs(kept)) << "r=" << r << " th=" << th;
    }
  }
}

TEST(SomInterp, TheWindowIsReusedWithinItsBlockOfCellsOnly) {
  // After the first point the tables are cleared: points served by the
  // kept window still see the old values, points that need a new window
  // see zeros.
  auto f = [](int, int q, double r, double th) { return somtest::smooth(q, r, th); };
  const somtest::GridSpec spec;
  const double dr = spec.r_step[0], dth = spec.th_step[0];
  struct Case {
    const char* name;
    double r, th;
    bool kept;
  };
  // The first point lies in cell (5, 5) of grid 1: its window is centred
  // on line 5 in both directions and serves cells 4 to 6.
  const double r0 = 4.5 * dr, th0 = 4.5 * dth;
  const std::vector<Case> cases = {
      {"same cell", r0 + 0.1 * dr, th0 - 0.2 * dth, true},
      {"cell below in r", 3.2 * dr, th0, true},
      {"cell above in both", 5.9 * dr, 5.8 * dth, true},
      {"next block in r", 6.1 * dr, th0, false},
      {"previous block in theta", r0, 2.9 * dth, false},
      {"another grid", 0.5, 0.2, false},
  };
  for (const Case& c : cases) {
    auto t = make_tables(f);
    const cplx old_value = fresh(t, c.r, c.th, 2);
    SomWindow w;
    interp(t, w, r0, th0, 1);
    t = make_tables([](int, int, double, double) { return cplx(0.0, 0.0); });
    const cplx v = interp(t, w, c.r, c.th, 2);
    EXPECT_EQ(v, c.kept ? old_value : cplx(0.0, 0.0)) << c.name;
  }
}

}  // namespace
