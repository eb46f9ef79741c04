// Current basis functions at wire junctions.  The basis function of
// segment I is A + B sin(ks) + C cos(ks) on I and on every segment that
// meets either end of I (s from each segment's centre, k = 2 pi): it is
// continuous in current through each junction, its charge (the current's
// slope over the segment's junction weight) is the same on every segment
// of a junction, it vanishes at the far ends of the neighbours, and a free
// end of I meets the end-cap condition.  Ground and patch ends act as a
// junction with the image of I.
//
// The routines read the geometry and write only the BasisTable they are
// given, so several threads may use them at once.
#include "fields/basis.h"
#include "common/constants.h"

#include <cmath>
#include <cstdlib>

#include "common/runend.h"

namespace kov {

namespace {

constexpr double pi = kPi;
// Entries of a basis table: up to 29 neighbours and the segment itself.
constexpr int32_t max_entries = 30;

// Per-segment values of the formulas: x = pi * length (half the
// electrical length), its sine and cosine and their double-angle forms,
// h = 1 - cos 2x, the junction weight w and the junction term t = w tan x.
struct SegTerms {
  double s, c, s2, c2, h, w, t;
};

SegTerms seg_terms(const GeometryTable& g, int32_t j) {
  SegTerms r;
  const double x = pi * g.seg_len(j);
  r.s = std::sin(x);
  r.c = std::cos(x);
  r.s2 = 2.0 * r.s * r.c;
  r.c2 = r.c * r.c - r.s * r.s;
  if (x <= 0.014999999664723873) {
    // 1 - cos 2x loses its digits to cancellation for short segments.
    const double y = 4.0 * x * x;
    r.h = y * (0.5 + y * (-0.041666666667 + 0.0013888889 * y));
  } else {
    r.h = 2.0 * r.s * r.s;
  }
  r.w = 1.0 / (std::log(1.0 / (pi * g.seg_rad(j))) - 0.577215664);
  r.t = r.w * r.h / r.s2;
  return r;
}

// End-cap factor of segment i.
double cap_factor(const GeometryTable& g, int32_t i) {
  const double x = pi * g.seg_rad(i);
  return x * (1.0 - x * x / 2.0) / (1.0 - x * x);
}

struct Coef {
  double a = 0, b = 0, c = 0;
};

// Unscaled coefficients of a neighbour j met with orientation m.
Coef member_coef(const SegTerms& t, int m) {
  return {m * t.w / t.s2, t.w / (2.0 * t.c), -m * t.w / (2.0 * t.s)};
}

// Unscaled coefficients of the image of I at a ground or patch end.
Coef image_coef(const SegTerms& t) { return {t.w / t.s2, -t.w / (2.0 * t.c), -t.w / (2.0 * t.s)}; }

// Visits the members of the junction at end `side` of segment I in walk
// order: visit(j, image, m).  A free end has none; a ground or patch end
// has I's own image.  fail() is called on a broken chain (and does not
// return); the visitors bound the walk by their entry limits.
template <class Visit, class Fail>
void walk_end(const GeometryTable& g, int32_t I, int side, Visit&& visit, Fail&& fail) {
  const int32_t n = g.seg_count;
  const int32_t v = side == 1 ? g.conn_end1(I) : g.conn_end2(I);
  if (v == 0) return;
  if (v == I || v > 10000) {
    visit(I, true, 1);
    return;
  }
  if (std::abs(v) > n) fail();
  int32_t j = std::abs(v);
  int e, m;
  if (side == 1) {
    e = v > 0 ? 1 : -1;
    m = e;
  } else {
    e = v > 0 ? -1 : 1;
    m = v > 0 ? 1 : -1;
  }
  for (;;) {
    visit(j, false, m);
    const int32_t nv = e == 1 ? g.conn_end2(j) : g.conn_end1(j);
    if (nv == I || nv == -I) return;
    // A free, ground or patch end inside a junction breaks the chain.
    if (nv == 0 || nv == j || std::abs(nv) > n) fail();
    if (nv > 0) {
      j = nv;
      e = -e;
      m = -m;
    } else {
      j = -nv;
    }
  }
}

// Scale factors of the members and the coefficients of I itself, from the
// member counts and junction-term sums of the two ends.  End-1 members are
// multiplied by f1; end-2 members have A and C multiplied by -f2 and B by
// f2 (which also turns their end-1 shape to the end-2 orientation).
struct Scaling {
  double f1 = 0, f2 = 0;
  Coef own;
};

Scaling basis_scaling(const SegTerms& t, double p, int32_t n1, int32_t n2, double sum1,
                      double sum2) {
  Scaling r;
  const double w = t.w, s = t.s, c = t.c, s2 = t.s2, c2 = t.c2, h = t.h;
  r.own.a = -1.0;
  if (n1 == 0 && n2 == 0) {
    r.own.b = 0.0;
    r.own.c = 1.0 / (c - p * s);
  } else if (n1 == 0) {
    const double gg = -(h + p * s2) / ((w - p * sum2) * s2 + (w * p + sum2) * c2);
    r.f2 = gg;
    r.own.b = (s + w * gg * (c - p * s)) / (c2 - p * s2);
    r.own.c = (c + w * gg * (c * p + s)) / (c2 - p * s2);
  } else if (n2 == 0) {
    const double ff = (h + p * s2) / ((w - p * sum1) * s2 + (w * p + sum1) * c2);
    r.f1 = ff;
    r.own.b = (w * ff * (c - p * s) - s) / (c2 - p * s2);
    r.own.c = (c - w * ff * (c * p + s)) / (c2 - p * s2);
  } else {
    const double d = w * (sum1 + sum2) * c2 + (w * w - sum1 * sum2) * s2;
    r.f1 = (w * h + sum2 * s2) / d;
    r.f2 = -(w * h + sum1 * s2) / d;
    r.own.b = w * (r.f1 + r.f2) * s / s2;
    r.own.c = w * (r.f1 - r.f2) * c / s2;
  }
  return r;
}

Coef scaled(const Coef& k, const Scaling& sc, int side) {
  if (side == 1) return {k.a * sc.f1, k.b * sc.f1, k.c * sc.f1};
  return {-k.a * sc.f2, k.b * sc.f2, -k.c * sc.f2};
}

void put_entry(BasisTable& bt, int32_t q, int32_t seg, const Coef& k) {
  bt.basis_seg(q) = seg;
  bt.basis_const(q) = k.a;
  bt.basis_sin(q) = k.b;
  bt.basis_cos(q) = k.c;
}

// The members met at the two ends of a segment: how many in all, how many
// at each end (index 1 and 2) and the sum of their junction terms.
struct EndMembers {
  int32_t count = 0;
  int32_t nn[3] = {0, 0, 0};
  double sum[3] = {0, 0, 0};
};

// Walks both ends of segment I, counting the members and summing their
// junction terms into em; a member beyond the table's room calls fail.
// visit(q, side, j, image, k) sees member q, segment j (image: the image
// of I itself), with its unscaled coefficients k.
template <class Fail, class Visit>
void walk_members(const GeometryTable& g, int32_t I, EndMembers& em, const Fail& fail,
                  const Visit& visit) {
  for (int side = 1; side <= 2; ++side) {
    walk_end(
        g, I, side,
        [&](int32_t j, bool image, int m) {
          if (++em.count >= max_entries) fail();
          const SegTerms t = seg_terms(g, j);
          ++em.nn[side];
          em.sum[side] += t.t;
          visit(em.count, side, j, image, image ? image_coef(t) : member_coef(t, m));
        },
        fail);
  }
}

[[noreturn]] void basis_error(RunContext& ctx, const char* layout, int32_t seg) {
  ctx.lst.layout(layout, {seg});
  end_run(1);
}

}  // namespace

void sbf(RunContext& ctx, int32_t I, int32_t IS, double& A, double& B, double& C) {
  const GeometryTable& g = ctx.geo;
  auto fail = [&] { basis_error(ctx, "' SBF - SEGMENT CONNECTION ERROR FOR SEGMENT',I5", I); };
  EndMembers em;
  bool found = false;
  int found_side = 0;
  Coef part;
  walk_members(g, I, em, fail, [&](int32_t, int side, int32_t j, bool image, const Coef& k) {
    if (image ? IS == I : j == IS) {
      found = true;
      found_side = side;
      part = k;
    }
  });
  const Scaling sc =
      basis_scaling(seg_terms(g, I), cap_factor(g, I), em.nn[1], em.nn[2], em.sum[1], em.sum[2]);
  if (em.nn[1] == 0 && em.nn[2] == 0) {
    A = sc.own.a;
    B = sc.own.b;
    C = sc.own.c;
    return;
  }
  const Coef k = found ? scaled(part, sc, found_side) : Coef{};
  if (IS != I) {
    A = k.a;
    B = k.b;
    C = k.c;
    return;
  }
  A = sc.own.a + k.a;
  B = sc.own.b + k.b;
  C = sc.own.c + k.c;
}

void tbf(RunContext& ctx, BasisTable& bt, int32_t I, int32_t cap) {
  const GeometryTable& g = ctx.geo;
  auto fail = [&] { basis_error(ctx, "' TBF - SEGMENT CONNECTION ERROR FOR SEGMENT',I5", I); };
  EndMembers em;
  bt.basis_count = 0;
  walk_members(g, I, em, fail,
               [&](int32_t q, int, int32_t j, bool, const Coef& k) { put_entry(bt, q, j, k); });
  const double p = cap != 0 ? cap_factor(g, I) : 0.0;
  const Scaling sc = basis_scaling(seg_terms(g, I), p, em.nn[1], em.nn[2], em.sum[1], em.sum[2]);
  for (int32_t q = 1; q <= em.count; ++q) {
    const Coef k{bt.basis_const(q), bt.basis_sin(q), bt.basis_cos(q)};
    put_entry(bt, q, bt.basis_seg(q), scaled(k, sc, q <= em.nn[1] ? 1 : 2));
  }
  put_entry(bt, em.count + 1, I, sc.own);
  bt.basis_count = em.count + 1;
}

void trio(RunContext& ctx, BasisTable& bt, int32_t J) {
  const GeometryTable& g = ctx.geo;
  auto fail = [&] { basis_error(ctx, "' TRIO - SEGMENT CONNENTION ERROR FOR SEGMENT',I5", J); };
  int32_t count = 0;
  bt.basis_count = 0;
  for (int side = 1; side <= 2; ++side) {
    const int32_t v = side == 1 ? g.conn_end1(J) : g.conn_end2(J);
    if (v == 0 || v == J || v > 10000) continue;
    walk_end(
        g, J, side,
        [&](int32_t j, bool, int) {
          if (++count >= max_entries) fail();
          Coef k;
          sbf(ctx, j, J, k.a, k.b, k.c);
          put_entry(bt, count, j, k);
        },
        fail);
  }
  Coef own;
  sbf(ctx, J, J, own.a, own.b, own.c);
  put_entry(bt, count + 1, J, own);
  bt.basis_count = count + 1;
}

}  // namespace kov
