// The report of an RP card with mode 1: fields at points near the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "results/ground_field.h"
#include "test_pattern_support.h"

namespace {

using kov::cplx;
using pattest::Structure;

// The numbers of the rows below the heading (nine per row).
std::vector<std::vector<double>> rows_of(const std::string& listing) {
  std::vector<std::vector<double>> rows;
  bool in = false;
  for (const std::string& l : kovtest::lines_as_written(listing)) {
    if (l.find("VOLTS/M") != std::string::npos) {
      in = true;
      continue;
    }
    if (!in) continue;
    std::istringstream ss(l);
    std::vector<double> v;
    for (double x; ss >> x;) v.push_back(x);
    if (v.size() == 9) rows.push_back(v);
    else if (!rows.empty()) break;
  }
  return rows;
}

void near_ground_request(Structure& s, double z0, double dz, int nz, double phi0, double dphi, int nphi,
                         double rho_m) {
  kov::PatternRequest& rp = s.ctx.rp;
  rp.far_mode = 1;
  rp.rp_theta0 = z0, rp.rp_dtheta = dz, rp.rp_ntheta = nz;
  rp.rp_phi0 = phi0, rp.rp_dphi = dphi, rp.rp_nphi = nphi;
  rp.rp_range = rho_m;
  rp.rp_axis = rp.rp_norm = rp.rp_gain_kind = rp.rp_avg = 0;
}

TEST(NearGroundReport, OneRowPerPointWithTheFieldsAsComputed) {
  Structure s(2, 0);
  s.segment(0, 0, 0.3, 0, 0, 1, 0.1, cplx(1.0, 0.2), cplx(0.1, 0), cplx(-0.2, 0.1));
  s.segment(0.1, 0, 0.5, 1, 0, 0, 0.1, cplx(0.3, -0.4));
  s.finite_ground(cplx(10.0, -5.0));
  s.ctx.run.wavelength = 2.0;
  // Heights up to 150 m: the horizon rule of the pattern does not apply.
  near_ground_request(s, 0.0, 50.0, 4, 10.0, 30.0, 2, 40.0);
  const pattest::Output out = pattest::report(s);
  ASSERT_FALSE(out.ended);
  const auto ls = kovtest::lines_as_written(out.listing);
  ASSERT_GE(ls.size(), 4u);
  EXPECT_EQ(ls[3], std::string(28, ' ') + " - - - RADIATED FIELDS NEAR GROUND - - -");
  const auto rows = rows_of(out.listing);
  ASSERT_EQ(rows.size(), 8u);
  for (size_t k = 0; k < rows.size(); ++k) {
    const double phi = 10.0 + 30.0 * static_cast<double>(k / 4), z = 50.0 * static_cast<double>(k % 4);
    EXPECT_DOUBLE_EQ(rows[k][0], 40.0);
    EXPECT_DOUBLE_EQ(rows[k][1], phi);
    EXPECT_DOUBLE_EQ(rows[k][2], z);
    cplx f[3];
    kov::ground_wave_field(s.ctx, s.ctx.fw, 20.0, phi * 0.01745329252, z / 2.0, s.ctx.gnd.ground_zrat, 2, f[0],
                           f[1], f[2]);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(rows[k][3 + 2 * c], std::abs(f[c]), 1e-4 * std::abs(f[c])) << k << " " << c;
      EXPECT_NEAR(rows[k][4 + 2 * c], kov::phase_deg(f[c]), 0.006) << k << " " << c;
    }
  }
  EXPECT_EQ(out.listing.find("RADIATION PATTERNS"), std::string::npos);
  EXPECT_EQ(out.listing.find("NORMALIZED GAIN"), std::string::npos);
}

TEST(NearGroundReport, ANormalisedGainRequestFindsNoGains) {
  // No gains are formed for these points: the table keeps its heading and
  // factor (the one asked for, else 0) and has no entries.
  for (double norm : {0.0, -3.0}) {
    Structure s(1, 0);
    s.segment(0, 0, 0.3, 0, 0, 1, 0.1, cplx(1.0, 0.0));
    s.finite_ground(cplx(10.0, -5.0));
    near_ground_request(s, 1.0, 1.0, 2, 0.0, 0.0, 1, 10.0);
    s.ctx.rp.rp_norm = 5;
    s.ctx.rp.rp_gain_norm = norm;
    const pattest::Output out = pattest::report(s);
    const auto ls = kovtest::lines_as_written(out.listing);
    ASSERT_GE(ls.size(), 4u);
    EXPECT_EQ(ls[ls.size() - 5],
              std::string(38, ' ') + "NORMALIZATION FACTOR =" + (norm == 0.0 ? "     0.00" : "    -3.00") + " DB");
    EXPECT_EQ(ls.back().find("DEGREES"), 3u);  // the last heading line ends the table
    EXPECT_EQ(rows_of(out.listing).size(), 2u);
  }
}

}  // namespace
