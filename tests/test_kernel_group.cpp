// The vector pieces of the fill: the sine and cosine of a vector of
// arguments against the library's, and the field of a group of
// observation points against seg_field point by point, whatever lane a
// point takes and however full its group is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "test_kernel_util.h"

namespace {

using kt::cplx;

// Every argument's sine and cosine equal the library's to the bit (NaN
// for the non-finite).
void check_sincos(const std::vector<double>& xs) {
  for (size_t i0 = 0; i0 < xs.size(); i0 += kov::kLanes) {
    kov::Lanes x{}, s, c, s_alone;
    for (int l = 0; l < kov::kLanes; ++l) x[l] = xs[(i0 + l) % xs.size()];
    kov::sincos_lanes(x, s, c);
    kov::sin_lanes(x, s_alone);
    for (int l = 0; l < kov::kLanes; ++l) {
      SCOPED_TRACE(testing::Message() << "x = " << std::hexfloat << x[l]);
      if (!std::isfinite(x[l])) {
        EXPECT_TRUE(std::isnan(s[l]));
        EXPECT_TRUE(std::isnan(c[l]));
        EXPECT_TRUE(std::isnan(s_alone[l]));
        continue;
      }
      EXPECT_EQ(s[l], std::sin(x[l]));
      EXPECT_EQ(c[l], std::cos(x[l]));
      EXPECT_EQ(s_alone[l], std::sin(x[l]));
    }
  }
}

TEST(KernelGroup, SineAndCosineOfLanesOverAWideRange) {
  std::mt19937_64 gen(20261226);
  struct Range {
    double lo, hi;
    int count;
  } ranges[] = {
      {-1.0, 1.0, 20000},      {-20.0, 20.0, 20000}, {0.0, 2000.0, 200000},
      {1.0E4, 1.0E5, 4000},    {9.0E5, 1.0E6, 2000},  // the top of the vector reduction
      {1.0E6, 1.0E12, 1000},   {-1.0E300, 1.0E300, 200},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << "range " << r.lo << " .. " << r.hi);
    std::uniform_real_distribution<double> U(r.lo, r.hi);
    std::vector<double> xs(static_cast<size_t>(r.count));
    for (double& x : xs) x = U(gen);
    check_sincos(xs);
  }
  // Zeros, tiny arguments, multiples of pi/2 (where the reduced argument
  // nearly vanishes), near-misses of pi/4 and the non-finite.
  std::vector<double> special = {0.0, -0.0, 1e-300, -4.9e-324, 1e-9, 0.785398163397448,
                                 0.7853981633974484, 2.356194490192345, 3.141592653589793,
                                 1.5707963267948966, 4.71238898038469, 6.283185307179586,
                                 355.0, 103993.0, 833719.0, 6.283185308 * 1000.0,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
  for (int k = 1; k < 400000; k = k * 3 + 1) {
    special.push_back(k * 1.5707963267948966);
    special.push_back(std::nextafter(k * 1.5707963267948966, 0.0));
  }
  check_sincos(special);
}

// One observation point of a group test.
struct Point {
  double x, y, z, a;
  double d[3];
  int offset;
};

struct Proj {
  cplx k, s, c;
};

Proj by_seg_field(kt::Bench& b, const Point& p) {
  kov::seg_field(b.ctx, b.fw, p.x, p.y, p.z, p.a, p.offset);
  const kov::SourceBlock& sb = b.fw.sb;
  auto along = [&](const cplx f[3]) { return f[0] * p.d[0] + f[1] * p.d[1] + f[2] * p.d[2]; };
  return {along(sb.fld_const), along(sb.fld_sin), along(sb.fld_cos)};
}

// The points pts[first], ... (count of them) as one group.
kov::SegFieldGroup make_group(const std::vector<Point>& pts, size_t first, int count) {
  kov::SegFieldGroup grp;
  grp.count = count;
  for (int l = 0; l < count; ++l) {
    const Point& p = pts[first + static_cast<size_t>(l)];
    grp.x[l] = p.x;
    grp.y[l] = p.y;
    grp.z[l] = p.z;
    grp.a_obs[l] = p.a;
    grp.dx[l] = p.d[0];
    grp.dy[l] = p.d[1];
    grp.dz[l] = p.d[2];
    grp.offset[l] = p.offset;
  }
  return grp;
}

std::vector<Proj> by_group(kt::Bench& b, const std::vector<Point>& pts, size_t first, int count) {
  kov::SegFieldGroup grp = make_group(pts, first, count);
  kov::seg_field_group(b.ctx, b.fw, kov::seg_far_factor(b.fw.sb.src_len), grp);
  std::vector<Proj> out;
  for (int l = 0; l < count; ++l) out.push_back({grp.e_const[l], grp.e_sin[l], grp.e_cos[l]});
  return out;
}

bool same_bits(const Proj& a, const Proj& b) { return std::memcmp(&a, &b, sizeof(Proj)) == 0; }

TEST(KernelGroup, GroupEqualsSegFieldWhateverTheLane) {
  enum Ground { kFree, kPerfect, kReflecting, kScreened };
  struct Case {
    const char* what;
    Ground ground;
    int ext;
  } cases[] = {
      {"free space", kFree, 0},
      {"free space, extended kernel", kFree, 1},
      {"perfect ground", kPerfect, 0},
      {"reflection-coefficient ground", kReflecting, 0},
      {"reflection-coefficient ground with a radial screen", kScreened, 1},
  };
  // Points near the source (adaptive kernel), on its axis, at the switch
  // distance and far (up to thousands of wavelengths), over and under the
  // plane z = 0, with and without an observation radius.
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  std::vector<Point> pts;
  pts.push_back({0.2, 0.1, 0.3, 0.001, {0, 0, 1}, 0});      // self term
  pts.push_back({0.2, 0.1, 0.36, 0.001, {0, 0, 1}, 1});     // on the axis
  pts.push_back({0.2 + 1.0, 0.1, 0.3, 0.0, {1, 0, 0}, 5});  // R = approx_dist exactly
  for (int i = 0; i < 37; ++i) {
    const double scale = i % 4 == 0 ? 0.3 : (i % 4 == 1 ? 3.0 : (i % 4 == 2 ? 40.0 : 2500.0));
    Point p{0.2 + scale * U(gen), 0.1 + scale * U(gen), 0.3 + scale * U(gen),
            i % 3 == 0 ? 0.0 : 0.002, {U(gen), U(gen), U(gen)}, 3 + i};
    const double n = std::sqrt(p.d[0] * p.d[0] + p.d[1] * p.d[1] + p.d[2] * p.d[2]);
    for (double& v : p.d) v /= n;
    pts.push_back(p);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kt::Bench b;
    double dir[3] = {0.3, -0.2, 0.9};
    kt::unit(dir);
    const double centre[3] = {0.2, 0.1, 0.3};
    b.segment(centre, dir, 0.07, 0.001);
    b.fw.sb.ext_kernel = c.ext;
    b.fw.sb.end_cond1 = 1;
    b.fw.sb.end_cond2 = 2;
    kov::GroundModel& g = b.ctx.gnd;
    if (c.ground != kFree) {
      g.image_passes = 2;
      g.ground_type = c.ground == kPerfect ? 1 : 0;
      if (c.ground != kPerfect) g.ground_zrat = 1.0 / std::sqrt(cplx(12.0, -3.0));
      if (c.ground == kScreened) {
        g.radial_count = 60;
        g.screen_const = cplx(0.0, 2e-3);
        g.screen_rad_n = 0.001;
        g.screen_len_wl = 20.0;
      }
    }

    std::vector<Proj> ref;
    for (const Point& p : pts) ref.push_back(by_seg_field(b, p));

    // Every point alone, in full groups, and shifted through the lanes
    // with a ragged last group: seg_field's bits each time.
    std::vector<Proj> alone;
    for (size_t i = 0; i < pts.size(); ++i) alone.push_back(by_group(b, pts, i, 1)[0]);
    for (size_t shift = 0; shift < static_cast<size_t>(kov::kLanes); shift += 3) {
      for (size_t i0 = shift; i0 < pts.size(); i0 += kov::kLanes) {
        const int count = static_cast<int>(std::min<size_t>(kov::kLanes, pts.size() - i0));
        const std::vector<Proj> got = by_group(b, pts, i0, count);
        for (int l = 0; l < count; ++l) {
          const size_t i = i0 + static_cast<size_t>(l);
          SCOPED_TRACE(testing::Message() << "point " << i << " in lane " << l << " of " << count);
          EXPECT_TRUE(same_bits(got[static_cast<size_t>(l)], alone[i]));
        }
      }
    }
    for (size_t i = 0; i < pts.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "point " << i);
      EXPECT_TRUE(same_bits(alone[i], ref[i]));
    }

    // Asked for the components instead (the near fields): seg_field's
    // fld_const, fld_sin and fld_cos to the bit.
    for (size_t i0 = 0; i0 < pts.size(); i0 += kov::kLanes) {
      const int count = static_cast<int>(std::min<size_t>(kov::kLanes, pts.size() - i0));
      kov::SegFieldGroup grp = make_group(pts, i0, count);
      grp.components = true;
      kov::seg_field_group(b.ctx, b.fw, kov::seg_far_factor(b.fw.sb.src_len), grp);
      for (int l = 0; l < count; ++l) {
        const Point& p = pts[i0 + static_cast<size_t>(l)];
        SCOPED_TRACE(testing::Message() << "components of point " << i0 + static_cast<size_t>(l));
        kov::seg_field(b.ctx, b.fw, p.x, p.y, p.z, p.a, p.offset);
        const kov::SourceBlock& sb = b.fw.sb;
        EXPECT_EQ(std::memcmp(grp.f_const[l], sb.fld_const, sizeof sb.fld_const), 0);
        EXPECT_EQ(std::memcmp(grp.f_sin[l], sb.fld_sin, sizeof sb.fld_sin), 0);
        EXPECT_EQ(std::memcmp(grp.f_cos[l], sb.fld_cos, sizeof sb.fld_cos), 0);
      }
    }
  }
}

}  // namespace
