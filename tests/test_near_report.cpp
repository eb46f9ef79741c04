// The near-field table: its headings, the order and coordinates of the
// grid points, spherical grids, and the plot lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "common/step_lines.h"
#include "common/threads.h"
#include "results/nearfield.h"
#include "test_near_support.h"

namespace {

using kov::cplx;
using neartest::Structure;

// The rows of the first near-field table.
std::vector<neartest::NearRow> rows_of(const std::string& listing) {
  const auto tables = neartest::near_tables(listing);
  return tables.empty() ? std::vector<neartest::NearRow>{} : tables.front();
}

// A dipole-like pair of segments and a patch, one wavelength = 2 m.
Structure sample() {
  const double t1[3] = {1, 0, 0}, t2[3] = {0, 1, 0};
  Structure s(2, 1, 2.0);
  s.segment(0, 0, -0.05, 0, 0, 1, 0.1, 1e-3, cplx(0.2, 0.1), cplx(0.05, 0.0), cplx(0.5, -0.2));
  s.segment(0, 0, 0.05, 0, 0, 1, 0.1, 1e-3, cplx(0.2, 0.1), cplx(-0.05, 0.0), cplx(0.5, -0.2));
  s.patch(0.3, 0.2, -0.4, t1, t2, 0.01, cplx(0.01, 0.02), cplx(-0.03, 0.0), 0.0);
  return s;
}

void request(Structure& s, int kind, int coord, int nx, int ny, int nz, double x0, double y0, double z0,
             double dx, double dy, double dz) {
  s.ctx.nf = {kind, coord, nx, ny, nz, x0, y0, z0, dx, dy, dz};
}

TEST(NearReport, ElectricHeadingsAndRowLayout) {
  Structure s = sample();
  request(s, 0, 0, 1, 1, 1, 0.7, -0.4, 1.1, 0, 0, 0);
  s.open_listing();
  kov::nfpat(s.ctx);
  const std::string lst = s.listing();
  const auto ls = kovtest::lines_as_written(lst);
  ASSERT_EQ(ls.size(), 9u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ls[k], "");
  EXPECT_EQ(ls[3], std::string(35, ' ') + "- - - NEAR ELECTRIC FIELDS - - -");
  EXPECT_EQ(ls[4], "");
  EXPECT_EQ(ls[5], "            -  LOCATION  -                     -  EX  -               -  EY  -               -  EZ  -");
  EXPECT_EQ(ls[6], "        X          Y          Z          MAGNITUDE   PHASE      MAGNITUDE   PHASE      MAGNITUDE   PHASE");
  EXPECT_EQ(ls[7], "      METERS     METERS     METERS        VOLTS/M   DEGREES      VOLTS/M   DEGREES      VOLTS/M   DEGREES");
  // The row: metres, and the field at the point in wavelengths.
  cplx e[3];
  kov::near_efield(s.ctx, s.ctx.fw, 0.35, -0.2, 0.55, e[0], e[1], e[2]);
  const std::string want = kov::format_layout(
      "2X,3(2X,F9.4),1X,3(3X,1P,E11.4,2X,0P,F7.2)",
      {0.7, -0.4, 1.1, std::abs(e[0]), kov::phase_deg(e[0]), std::abs(e[1]), kov::phase_deg(e[1]),
       std::abs(e[2]), kov::phase_deg(e[2])});
  EXPECT_EQ(ls[8] + "\n", want);
  EXPECT_EQ(ls[8].substr(0, 35), "       0.7000    -0.4000     1.1000");
}

TEST(NearReport, MagneticHeadings) {
  Structure s = sample();
  request(s, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0);
  s.open_listing();
  kov::nfpat(s.ctx);
  const auto ls = kovtest::lines_as_written(s.listing());
  ASSERT_EQ(ls.size(), 8u);  // no point: the heading alone
  EXPECT_EQ(ls[3], std::string(35, ' ') + "- - - NEAR MAGNETIC FIELDS - - -");
  EXPECT_EQ(ls[5], "            -  LOCATION  -                     -  HX  -               -  HY  -               -  HZ  -");
  EXPECT_EQ(ls[7], "      METERS     METERS     METERS         AMPS/M   DEGREES       AMPS/M   DEGREES       AMPS/M   DEGREES");
}

// x runs fastest, then y, then z; each coordinate steps by repeated
// addition from its first value.
TEST(NearReport, RectangularGridOrder) {
  Structure s = sample();
  request(s, 1, 0, 3, 2, 2, 0.5, -0.3, 0.2, 0.1, 0.6, -0.4);
  s.open_listing();
  kov::nfpat(s.ctx);
  const auto rows = rows_of(s.listing());
  ASSERT_EQ(rows.size(), 12u);
  size_t r = 0;
  for (double z : {0.2, -0.2})
    for (double y : {-0.3, 0.3})
      for (double x : {0.5, 0.6, 0.7}) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_NEAR(rows[r].x, x, 1e-9);
        EXPECT_NEAR(rows[r].y, y, 1e-9);
        EXPECT_NEAR(rows[r].z, z, 1e-9);
        cplx h[3];
        kov::near_h_field(s.ctx, s.ctx.fw, x / 2, y / 2, z / 2, h[0], h[1], h[2]);
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(rows[r].mag[q], std::abs(h[q]), 1e-4 * std::abs(h[q]) + 1e-30);
        ++r;
      }
}

// A spherical grid (r, phi, theta) prints the Cartesian points; theta = 0
// puts every azimuth on the z axis.
TEST(NearReport, SphericalGridPrintsCartesianPoints) {
  Structure s = sample();
  request(s, 0, 1, 2, 2, 2, 1.0, 0.0, 0.0, 0.5, 90.0, 90.0);
  s.open_listing();
  kov::nfpat(s.ctx);
  const auto rows = rows_of(s.listing());
  ASSERT_EQ(rows.size(), 8u);
  const double want[8][3] = {{0, 0, 1.0}, {0, 0, 1.5}, {0, 0, 1.0}, {0, 0, 1.5},  // theta = 0
                             {1.0, 0, 0}, {1.5, 0, 0}, {0, 1.0, 0}, {0, 1.5, 0}};  // theta = 90
  for (int r = 0; r < 8; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_NEAR(rows[r].x, want[r][0], 1e-4);
    EXPECT_NEAR(rows[r].y, want[r][1], 1e-4);
    EXPECT_NEAR(rows[r].z, want[r][2], 1e-4);
  }
  // The same azimuth-free point gives the same field whatever phi.
  for (int q = 0; q < 3; ++q) EXPECT_EQ(rows[0].mag[q], rows[2].mag[q]);
}

// Plot lines under plot mode 2: the abscissa chosen by I4, then the
// component(s) chosen by I3, as magnitude and phase (I2 = 2) or as the
// complex value (I2 = 1).
TEST(NearReport, PlotLines) {
  const double X = 0.7, Y = -0.4, Z = 1.1;
  struct Case {
    int mode, i2, i3, i4;
    double abscissa;
    std::vector<int> comps;  // components written, in order
  } cases[] = {
      {2, 2, 1, 0, X, {0}},       {2, 2, 2, 2, Y, {1}},       {2, 2, 3, 3, Z, {2}},
      {2, 2, 4, 1, X, {0, 1, 2}}, {2, 1, 1, 3, Z, {0}},       {2, 1, 4, 2, Y, {0, 1, 2}},
      {2, 3, 1, 1, 0, {}},        {2, 2, 0, 1, 0, {}},        {2, 1, 5, 1, 0, {}},
      {1, 2, 4, 1, 0, {}},        {3, 1, 4, 1, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("PL " + std::to_string(c.mode) + " " + std::to_string(c.i2) + " " + std::to_string(c.i3) + " " +
                 std::to_string(c.i4));
    Structure s = sample();
    request(s, 0, 0, 1, 1, 1, X, Y, Z, 0, 0, 0);
    s.open_listing();
    const std::string plot = kovtest::temp_path("plot.txt");
    ASSERT_TRUE(s.ctx.plot.open_write(plot));
    s.ctx.plt = {c.mode, c.i2, c.i3, c.i4};
    kov::nfpat(s.ctx);
    s.ctx.plot.close();
    s.listing();
    const auto got = kovtest::numbers_of(kovtest::read_file(plot));
    if (c.comps.empty()) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    cplx e[3];
    kov::near_efield(s.ctx, s.ctx.fw, X / 2, Y / 2, Z / 2, e[0], e[1], e[2]);
    std::vector<double> want{c.abscissa};
    for (int q : c.comps) {
      if (c.i2 == 2) {
        want.push_back(std::abs(e[q]));
        want.push_back(kov::phase_deg(e[q]));
      } else {
        want.push_back(e[q].real());
        want.push_back(e[q].imag());
      }
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-12 * (std::abs(want[k]) + 1.0));
  }
}

}  // namespace

namespace {

// The listing of an NH table whose every point meets thousands of
// unresolved integration steps (a segment 16700 wavelengths long), with
// the count line the stage ends with, on `threads` threads, after the run
// has printed `printed` step-size lines.
std::string flooded_table(int threads, long long printed) {
  const double lam = 299.8 / 1e8;
  Structure s(1, 0, lam);
  s.segment(0, 0, 0, 0, 0, 1, 0.05 / lam, 1e-4 / lam, cplx(0.3, -0.1), cplx(1.0, 0.5), cplx(0.2, 0.0));
  request(s, 1, 0, 48, 1, 1, 0.001, 0.0, 0.01, 0.0001, 0, 0);
  s.ctx.step_lines_printed = printed;
  s.open_listing();
  kov::set_thread_budget(threads);
  kov::nfpat(s.ctx);
  kov::step_lines_summary(s.ctx);
  kov::set_thread_budget(0);
  return s.listing();
}

std::vector<std::string> step_lines_of(const std::string& listing) {
  std::vector<std::string> out;
  for (const std::string& l : kovtest::lines_as_written(listing))
    if (l.rfind(" STEP SIZE LIMITED AT Z=", 0) == 0) out.push_back(l);
  return out;
}

// The number of step-size lines a listing's count line gives.
long long left_out(const std::string& listing) {
  const std::string head = " STEP SIZE LIMITED AT ";
  for (const std::string& l : kovtest::lines_as_written(listing))
    if (l.rfind(head, 0) == 0 && l.find("FURTHER POINTS") != std::string::npos)
      return std::atoll(l.c_str() + head.size());
  return -1;
}

TEST(NearReport, StepLinesAreTheRunsFirstThousandOnAnyNumberOfThreads) {
  // Three chunks of 16 points, each kept apart on its thread: the table is
  // the same on one thread and on eight, with the run's first thousand
  // lines and one count line for the rest.
  const std::string one = flooded_table(1, 0), many = flooded_table(8, 0);
  EXPECT_EQ(many, one);
  const auto lines = step_lines_of(one);
  EXPECT_EQ(lines.size(), 1000u);
  const long long rest = left_out(one);
  EXPECT_GT(rest, 48 * 1000);
  EXPECT_EQ(kovtest::count_of(one, "FURTHER POINTS, NOT LISTED"), 1u);

  // A run that has printed 990 such lines before the table prints the
  // first ten of the table's and counts the others.
  const std::string late = flooded_table(8, 990);
  const auto late_lines = step_lines_of(late);
  ASSERT_EQ(late_lines.size(), 10u);
  for (size_t k = 0; k < late_lines.size(); ++k) EXPECT_EQ(late_lines[k], lines[k]) << k;
  EXPECT_EQ(left_out(late), rest + 990);
}

}  // namespace
