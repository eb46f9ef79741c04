// The connection analysis looks for neighbouring segment ends through a
// grid of cells; these tests hold its connection words to those of the
// plain search over every pair of ends, on structures made to be awkward
// for a grid: many ends on one point, ends just inside and just outside
// the tolerance, segment lengths over many orders of magnitude, ends on
// the ground and on patch centres, far-off and degenerate segments.
#include <cmath>
#include <random>

#include "test_geom_support.h"
#include "test_structure.h"

namespace {

using geomtest::add_seg;
using geomtest::Geo;
using kov::RunContext;

double l1(double ax, double ay, double az, double bx, double by, double bz) {
  return std::fabs(ax - bx) + std::fabs(ay - by) + std::fabs(az - bz);
}

double& ex(kov::GeometryTable& g, int i, int s) { return s == 1 ? g.seg_x(i) : g.seg_x2(i); }
double& ey(kov::GeometryTable& g, int i, int s) { return s == 1 ? g.seg_y(i) : g.seg_y2(i); }
double& ez(kov::GeometryTable& g, int i, int s) { return s == 1 ? g.seg_z(i) : g.seg_z2(i); }
int& cw(kov::GeometryTable& g, int i, int s) { return s == 1 ? g.conn_end1(i) : g.conn_end2(i); }

// What the connection words must be, found the slow way: every end of a
// segment is compared with both ends of every other segment, in the
// search order, and every patch centre with both ends of every segment.
// Returns the message of an error that ends the run at this point, or "".
// The counts tell which awkward cases a structure really met.
struct Met {
  int several = 0;    // ends with more than one other end in reach
  int near_miss = 0;  // ends whose nearest other end is just beyond reach
  int ground = 0;     // ends put on the ground
  int on_patch = 0;   // ends joined to a patch centre
};

std::string plain_search(RunContext& ctx, int iground, Met& met) {
  kov::GeometryTable& g = ctx.geo;
  const int n = g.seg_count;
  for (int i = 1; i <= n; ++i) {
    const double dx = g.seg_x2(i) - g.seg_x(i), dy = g.seg_y2(i) - g.seg_y(i),
                 dz = g.seg_z2(i) - g.seg_z(i);
    const double tol = 0.001 * std::sqrt(dx * dx + dy * dy + dz * dz);
    bool end1_ground = false;
    for (int s = 1; s <= 2; ++s) {
      if (iground > 0) {
        if (ez(g, i, s) <= -tol) return "EXTENDS BELOW GROUND";
        if (ez(g, i, s) <= tol) {
          if (s == 2 && end1_ground) return "LIES IN GROUND PLANE.";
          cw(g, i, s) = i;
          ez(g, i, s) = 0.0;
          end1_ground = s == 1;
          ++met.ground;
          continue;
        }
      }
      int v = 0, in_reach = 0;
      double nearest_beyond = INFINITY;
      for (int q = 1; q < n; ++q) {
        const int j = (i + q - 1) % n + 1;
        for (int e = 1; e <= 2; ++e) {
          const double d = l1(ex(g, i, s), ey(g, i, s), ez(g, i, s), ex(g, j, e), ey(g, j, e), ez(g, j, e));
          if (d <= tol) {
            ++in_reach;
            if (v == 0) v = e == s ? -j : j;
          } else {
            nearest_beyond = std::min(nearest_beyond, d);
          }
        }
      }
      met.several += in_reach > 1;
      met.near_miss += nearest_beyond < 1.00001 * tol;
      if (v != 0 || i >= g.first_new_seg || cw(g, i, s) <= 10000) cw(g, i, s) = v;
    }
  }
  auto on_centre = [&](int j, int s, int p) {
    const int k = g.array_dim + 1 - p;
    const double t = 0.001 * l1(g.seg_x(j), g.seg_y(j), g.seg_z(j), g.seg_x2(j), g.seg_y2(j), g.seg_z2(j));
    return l1(ex(g, j, s), ey(g, j, s), ez(g, j, s), g.seg_x(k), g.seg_y(k), g.seg_z(k)) <= t;
  };
  auto ends_on = [&](int p) {
    int count = 0;
    for (int j = 1; j <= n; ++j)
      for (int s = 1; s <= 2; ++s) count += on_centre(j, s, p);
    return count;
  };
  for (int p = g.first_new_patch; p <= g.patch_count; ++p) {
    for (int j = 1; j <= n; ++j) {
      const int s = on_centre(j, 1, p) ? 1 : on_centre(j, 2, p) ? 2 : 0;
      if (s == 0) continue;
      if (ends_on(p) > 1) return "MORE THAN ONE SEGMENT END AT THE CENTER OF PATCH";
      cw(g, j, s) = 10000 + p;
      ++met.on_patch;
      kov::patch_split(ctx, p, 0);
      break;
    }
  }
  if (g.ngf_patch_count == 0 || g.first_new_seg > n) return "";
  for (int p = 1; p <= g.ngf_patch_count; ++p) {
    for (int j = g.first_new_seg; j <= n; ++j) {
      const int s = on_centre(j, 1, p) ? 1 : on_centre(j, 2, p) ? 2 : 0;
      if (s == 0) continue;
      if (ends_on(p) > 1) return "MORE THAN ONE SEGMENT END AT THE CENTER OF PATCH";
      cw(g, j, s) = 10000 + g.patch_count + 1;
      ++met.on_patch;
      kov::patch_split(ctx, p, 1);
      break;
    }
  }
  return "";
}

// A random structure: wires of one to four segments whose ends gather on
// a few hub points, each end moved off its hub by a chosen multiple of
// its own tolerance, some of them onto patch centres.
struct Recipe {
  unsigned seed;
  int wires;
  int hubs;
  std::vector<double> lengths;  // wire lengths to draw from
  std::vector<double> offsets;  // end offsets from the hub, in tolerances
  int iground;                  // ground flag for the analysis
  bool patches;                 // a 4 by 4 patch mesh with hubs on its centres
  double shift;                 // the whole structure moved by this in x
  bool ngf;                     // the first wires and patches count as an N.G.F. part
};

void build(RunContext& ctx, const Recipe& r) {
  std::mt19937 rng(r.seed);
  auto pick = [&](const std::vector<double>& v) {
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
  };
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::array<double, 3>> hubs;
  if (r.patches) {
    const double c1[3] = {r.shift - 2, -2, 0}, c2[3] = {r.shift + 2, -2, 0}, c3[3] = {r.shift + 2, 2, 0};
    kov::patch(ctx, 4, 4, c1, c2, c3, c3);
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) hubs.push_back({r.shift - 1.5 + a, -1.5 + b, 0.0});
  }
  while (static_cast<int>(hubs.size()) < r.hubs)
    hubs.push_back({r.shift + 3 * u(rng), 3 * u(rng), r.iground > 0 ? 0.0 : 3 * u(rng)});
  for (int w = 0; w < r.wires; ++w) {
    const auto& h = hubs[std::uniform_int_distribution<size_t>(0, hubs.size() - 1)(rng)];
    const double len = pick(r.lengths);
    const int ns = std::uniform_int_distribution<int>(1, 4)(rng);
    // The far end points away from the hub, upward over a ground.
    double d[3] = {u(rng), u(rng), u(rng)};
    if (r.iground > 0 || r.patches) d[2] = std::fabs(d[2]) + 0.2;
    const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double a[3], b[3];
    for (int c = 0; c < 3; ++c) b[c] = h[c] + len * d[c] / dn;
    // The offset is measured in the tolerance of the segment at the hub
    // and spread over the axes at random, so that the L1 distance is the
    // chosen multiple.
    const double off = pick(r.offsets) * 0.001 * len / ns;
    double share[3] = {std::fabs(u(rng)), std::fabs(u(rng)), std::fabs(u(rng))};
    const int only = std::uniform_int_distribution<int>(-1, 2)(rng);
    if (only >= 0)
      for (int c = 0; c < 3; ++c) share[c] = c == only;
    const double sum = share[0] + share[1] + share[2] + 1e-300;
    for (int c = 0; c < 3; ++c) a[c] = h[c] + (u(rng) < 0 ? -1 : 1) * off * share[c] / sum;
    if (r.iground > 0) a[2] = h[2] + off * share[2] / sum;  // never below the ground
    if (u(rng) < 0)
      add_seg(ctx, a[0], a[1], a[2], b[0], b[1], b[2], 0.001, w % 5, ns);
    else
      add_seg(ctx, b[0], b[1], b[2], a[0], a[1], a[2], 0.001, w % 5, ns);
  }
  if (r.ngf) {
    kov::GeometryTable& g = ctx.geo;
    g.ngf_seg_count = g.seg_count / 2;
    g.first_new_seg = g.ngf_seg_count + 1;
    g.ngf_patch_count = g.patch_count / 2;
    g.first_new_patch = g.ngf_patch_count + 1;
  }
}

struct Outcome {
  int status = -1;
  std::string last;
  std::vector<int> words;  // conn_end1, conn_end2 of every segment
  std::vector<double> centres;
};

Outcome outcome(Geo& t, int status) {
  Outcome o;
  o.status = status;
  o.last = kovtest::last_line(t.listing());
  kov::GeometryTable& g = t.g();
  for (int i = 1; i <= g.seg_count; ++i) {
    o.words.push_back(g.conn_end1(i));
    o.words.push_back(g.conn_end2(i));
  }
  for (int j = 1; j <= g.patch_count; ++j)
    for (double v : {g.seg_x(t.pk(j)), g.seg_y(t.pk(j)), g.seg_z(t.pk(j))}) o.centres.push_back(v);
  return o;
}

TEST(GeomSearch, GridSearchEqualsThePlainSearch) {
  const std::vector<double> near_tol = {0.0, 0.5, 0.999999, 1.000001, 1.5, 0.0};
  const std::vector<double> edge = {0.9999999999, 1.0, 1.0000000001, 0.0};
  const std::vector<double> spread = {0.0, 0.3, 3.0, 30.0, 300.0};
  const Recipe recipes[] = {
      // many ends on a few points, inside and just outside the tolerance
      {1, 120, 3, {1.0}, near_tol, 0, false, 0.0, false},
      {2, 200, 8, {0.5, 1.0, 2.0}, near_tol, 0, false, 0.0, false},
      // offsets on the tolerance itself: the box corners must not cut it
      {3, 300, 12, {1.0, 0.3}, edge, 0, false, 0.0, false},
      {4, 300, 12, {1.0, 0.3}, edge, 0, false, 1.0e6, false},
      // lengths over eight orders of magnitude meeting at the same points
      {5, 300, 10, {1e-5, 1e-3, 0.1, 1.0, 100.0, 1000.0}, near_tol, 0, false, 0.0, false},
      {6, 250, 40, {1e-4, 1.0, 50.0}, spread, 0, false, -3.0e4, false},
      // ends on and near the ground: an end put on the ground moves before
      // later segments look for it
      {7, 250, 10, {0.5, 2.0}, near_tol, 1, false, 0.0, false},
      {8, 250, 10, {0.5, 2.0}, near_tol, -1, false, 0.0, false},
      // wire ends on patch centres, one or several per patch
      {9, 6, 0, {0.5, 1.0}, {0.0, 0.5, 0.999999, 1.5}, 0, true, 0.0, false},
      {13, 5, 0, {0.5, 1.0}, {0.0, 0.5, 0.999999}, 0, true, 0.0, false},
      {14, 4, 0, {0.3, 1.0}, {0.0, 0.9}, 0, true, 2.0, false},
      {10, 40, 0, {0.5, 1.0}, {0.0, 0.5, 1.000001, 3.0}, 0, true, 0.0, false},
      {11, 10, 0, {0.5, 1.0}, {0.0, 0.99, 2.0}, 0, true, 0.0, true},
      {12, 200, 10, {0.2, 1.0}, near_tol, 0, false, 0.0, true},
  };
  Met met;
  int stopped = 0;
  for (const Recipe& r : recipes) {
    const int segs = 4 * r.wires;
    Geo fast(segs, 40), slow(segs, 40);
    build(*fast.ctx, r);
    build(*slow.ctx, r);
    const int st = fast.run([&](RunContext& x) { kov::conect(x, r.iground); });
    const std::string err = plain_search(*slow.ctx, r.iground, met);
    const Outcome f = outcome(fast, st), s = outcome(slow, -1);
    SCOPED_TRACE("recipe " + std::to_string(r.seed));
    if (!err.empty()) {
      EXPECT_EQ(st, 1);
      EXPECT_TRUE(kovtest::contains(f.last, err)) << f.last;
      ++stopped;
      continue;
    }
    // The junction walk may still refuse a chain that does not close; the
    // connection words are those the search left.
    if (st != -1) {
      EXPECT_TRUE(kovtest::contains(f.last, "CONNECT - SEGMENT CONNECTION ERROR")) << f.last;
    }
    EXPECT_EQ(f.words, s.words);
    EXPECT_EQ(f.centres, s.centres);
  }
  // The structures must really meet the cases they were made for, or the
  // comparison proves little.
  EXPECT_GT(met.several, 100);
  EXPECT_GT(met.near_miss, 20);
  EXPECT_GT(met.ground, 20);
  EXPECT_GT(met.on_patch, 3);
  // Two wire ends on one patch centre, or an end below the ground, stop
  // the run in both searches alike; most structures must go through.
  EXPECT_GE(stopped, 1);
  EXPECT_LT(stopped, 5);
}

// Far-off, tiny and zero-length segments leave the grid for the plain
// search; the words are the same.
TEST(GeomSearch, DegenerateSegmentsFallBackToThePlainSearch) {
  auto make = [](RunContext& c) {
    add_seg(c, 0, 0, 0, 1, 0, 0);
    add_seg(c, 1, 0, 0, 1, 0, 0);  // zero length: only its own point matches
    add_seg(c, 1, 0, 0, 1, 1, 0);
    add_seg(c, 1e300, 0, 0, 1e300, 1e299, 0);  // huge tolerance and coordinates
    add_seg(c, 1e300, 0, 0, -1e300, 0, 0);
    add_seg(c, 2, 2, 2, 2, 2, 2 + 1e-160);  // a tolerance far below its coordinates
    add_seg(c, 2, 2, 2 + 1e-160, 2, 2, 3);
    add_seg(c, 5e15, 0, 0, 5e15, 1, 0);  // coordinates of a size beyond the cells of its tolerance
    add_seg(c, 5e15, 1, 0, 5e15, 2, 0);
  };
  Geo fast(12, 0), slow(12, 0);
  make(*fast.ctx);
  make(*slow.ctx);
  fast.run([](RunContext& x) { kov::conect(x, 0); });
  Met met;
  ASSERT_EQ(plain_search(*slow.ctx, 0, met), "");
  EXPECT_EQ(outcome(fast, 0).words, outcome(slow, 0).words);
}

// After the connection analysis the lookup by tag goes through a list
// ordered by tag; it must name the segment that counting gives, and fail
// with the same message.
TEST(GeomSearch, LookupByTagEqualsCounting) {
  const int tags[] = {3, 1, 3, 0, -2, 1, 3, 7, 3, 0, 1};
  constexpr int n = sizeof tags / sizeof tags[0];
  Geo counted(n, 0), listed(n, 0);
  for (int i = 0; i < n; ++i) {
    add_seg(*counted.ctx, i, 0, 0, i + 0.5, 0, 0, 0.001, tags[i]);
    add_seg(*listed.ctx, i, 0, 0, i + 0.5, 0, 0, 0.001, tags[i]);
  }
  kov::conect(*listed.ctx, 0);
  ASSERT_EQ(listed.g().segs_by_tag.size(), static_cast<size_t>(n));
  for (int tag : {-2, 0, 1, 3, 5, 7}) {
    for (int k = 0; k <= 5; ++k) {
      int a = 0, b = 0;
      const int sa = counted.run([&](RunContext& x) { a = kov::isegno(x, tag, k); });
      const int sb = listed.run([&](RunContext& x) { b = kov::isegno(x, tag, k); });
      EXPECT_EQ(sa, sb) << tag << " " << k;
      EXPECT_EQ(a, b) << tag << " " << k;
      if (sa == 1) {
        EXPECT_EQ(kovtest::last_line(counted.listing()), kovtest::last_line(listed.listing()));
      }
    }
  }
}

// Fifty thousand segments: chains of ten segments side by side, every
// tenth chain continuing the one before it.  Not timed; the words follow
// from the construction.
TEST(GeomSearch, FiftyThousandSegmentsConnect) {
  constexpr int kChains = 5000, kPer = 10;
  RunContext ctx;
  kovtest::structure_arrays(ctx, kChains * kPer, 0);
  ctx.geo.ngf_conidx.alloc(ctx.geo.array_dim);
  kovtest::Capture lst(ctx.lst);
  for (int c = 0; c < kChains; ++c) {
    if (c % 10 == 1) {
      const double px = 0.5 * ((c - 1) % 100), py = 0.5 * ((c - 1) / 100);
      kov::wire_gen(ctx, px, py, 0.4, px + 0.2, py + 0.2, 0.6, 0.001, 1.0, 1.0, kPer, c + 1);
    } else {
      const double x = 0.5 * (c % 100), y = 0.5 * (c / 100);
      kov::wire_gen(ctx, x, y, 0.0, x, y, 0.4, 0.001, 1.0, 1.0, kPer, c + 1);
    }
  }
  ASSERT_EQ(ctx.geo.seg_count, kChains * kPer);
  kov::conect(ctx, 0);
  const kov::GeometryTable& g = ctx.geo;
  for (int c = 0; c < kChains; ++c) {
    const int first = c * kPer + 1, last = first + kPer - 1;
    for (int i = first + 1; i <= last; ++i) ASSERT_EQ(g.conn_end1(i), i - 1);
    for (int i = first; i < last; ++i) ASSERT_EQ(g.conn_end2(i), i + 1);
    ASSERT_EQ(g.conn_end1(first), c % 10 == 1 ? first - 1 : 0) << c;
    ASSERT_EQ(g.conn_end2(last), c % 10 == 0 && c + 1 < kChains ? last + 1 : 0) << c;
  }
  EXPECT_TRUE(kovtest::contains(lst.text(), "TOTAL SEGMENTS USED=50000"));
  // The lookup by tag through the ordered list: the k-th segment of a chain.
  EXPECT_EQ(kov::isegno(ctx, 4321, 7), 4320 * kPer + 7);
  EXPECT_EQ(kov::isegno(ctx, 1, 10), 10);
}

}  // namespace
