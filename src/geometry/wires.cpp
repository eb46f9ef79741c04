// Wire generators: straight (possibly graded and tapered) wire, arc, helix
// and spiral.  Each appends its segments after the last one as end points,
// radius and tag; centres and lengths follow at GE.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/helpers.h"
#include "common/constants.h"
#include "geometry/geom_internal.h"
#include "geometry/geometry.h"

namespace kov {

namespace {

// A generator leaves the structure without symmetry: the cell is all of it.
void whole_structure_cell(GeometryTable& g) {
  // The counts are read from the table, so a generator must update seg_count before it calls this.
  g.cell_seg_count = g.seg_count;
  g.cell_patch_count = g.patch_count;
  g.sym_flag = 0;
}

// x to an integer power by repeated squaring, as an integer exponent is
// evaluated in the arithmetic this program's grading has always used.
double int_power(double x, int32_t n) {
  // The 64-bit copy lets the most negative 32-bit exponent be negated without overflow.
  long long u = n;
  if (u < 0) {
    x = 1.0 / x;
    u = -u;
  }
  double p = 1.0;
  // Each set bit of the exponent multiplies in the matching square: for x^5, bits 101, p takes x
  // and then x^4. The last squaring is skipped because its result would go unused and could
  // overflow.
  while (u != 0) {
    if (u & 1) p *= x;
    u >>= 1;
    if (u != 0) x *= x;
  }
  return p;
}

// Stores one segment and leaves seg_count alone; the generators raise it themselves.
void store_segment(GeometryTable& g, int32_t i, double x1, double y1, double z1, double x2,
                   double y2, double z2, double rad, int32_t tag) {
  g.seg_x(i) = x1;
  g.seg_y(i) = y1;
  g.seg_z(i) = z1;
  g.seg_x2(i) = x2;
  g.seg_y2(i) = y2;
  g.seg_z2(i) = z2;
  g.seg_rad(i) = rad;
  g.ITAG(i) = tag;
}

}  // namespace

void wire_gen(RunContext& ctx, double x1, double y1, double z1, double x2, double y2, double z2,
              double rad, double rlen, double rrad, int32_t ns, int32_t tag) {
  GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count;
  if (ns >= 1) {
    check_element_limit(ctx, static_cast<long long>(n) + ns, g.patch_count);
    const double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    const bool graded = std::fabs(rlen - 1.0) >= 1.0e-6;
    double ux = 0, uy = 0, uz = 0, delta = 0;
    double stx = 0, sty = 0, stz = 0;
    if (graded) {
      const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
      ux = dx / len;
      uy = dy / len;
      uz = dz / len;
      delta = (1.0 - rlen) * len / (1.0 - int_power(rlen, ns));
    } else {
      stx = dx / ns;
      sty = dy / ns;
      stz = dz / ns;
    }
    double xs = x1, ys = y1, zs = z1, r = rad;
    for (int32_t k = 1; k <= ns; ++k) {
      const double xa = xs, ya = ys, za = zs;
      if (graded) {
        xs = xa + delta * ux;
        ys = ya + delta * uy;
        zs = za + delta * uz;
        delta *= rlen;
      } else {
        xs = xa + stx;
        ys = ya + sty;
        zs = za + stz;
      }
      store_segment(g, n + k, xa, ya, za, xs, ys, zs, r, tag);
      r *= rrad;
    }
    // The far end is the card's end, free of accumulated rounding.
    g.seg_x2(n + ns) = x2;
    g.seg_y2(n + ns) = y2;
    g.seg_z2(n + ns) = z2;
    g.seg_count = n + ns;
  }
  whole_structure_cell(g);
}

void arc(RunContext& ctx, int32_t tag, int32_t ns, double rada, double ang1, double ang2,
         double rad) {
  GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count;
  if (ns < 1) {
    whole_structure_cell(g);
    return;
  }
  check_element_limit(ctx, static_cast<long long>(n) + ns, g.patch_count);
  g.seg_count = n + ns;
  whole_structure_cell(g);
  const double span = ang2 - ang1;
  if (!(std::fabs(span) < 360.00001))
    geom_fail(ctx, "' ERROR -- ARC ANGLE EXCEEDS 360. DEGREES'");
  double a = ang1 * kDegToRad;
  const double da = span * kDegToRad / ns;
  for (int32_t k = 1; k <= ns; ++k) {
    const double xa = rada * std::cos(a), za = rada * std::sin(a);
    a += da;
    store_segment(g, n + k, xa, 0.0, za, rada * std::cos(a), 0.0, rada * std::sin(a), rad, tag);
  }
}

void helix(RunContext& ctx, double s, double hl, double a1, double b1, double a2, double b2,
           double rad, int32_t ns, int32_t tag) {
  GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count;
  if (ns < 1) {
    whole_structure_cell(g);
    return;
  }
  check_element_limit(ctx, static_cast<long long>(n) + ns, g.patch_count);
  const double pi = kPi8;
  const double tp = pi + pi;
  const bool spiral = a1 != a2;
  if (spiral) {
    if (b2 == 0.0) b2 = a2;
  } else if (b1 == 0.0) {
    b1 = a1;
  }
  const double habs = std::fabs(hl);
  const double dz = std::fabs(hl / ns);
  auto point = [&](double z, double& x, double& y) {
    const double phi = tp * z / s;
    if (spiral) {
      x = (a1 + (z / habs) * (a2 - a1)) * std::cos(phi);
      y = (b1 + (z / habs) * (b2 - b1)) * std::sin(phi);
    } else {
      x = a1 * std::cos(phi);
      y = b1 * std::sin(phi);
    }
  };
  double zs = 0.0;
  for (int32_t k = 1; k <= ns; ++k) {
    const double z1 = zs, z2 = zs + dz;
    double x1, y1, x2, y2;
    point(z1, x1, y1);
    point(z2, x2, y2);
    if (!(hl > 0.0)) {  // left-hand winding
      std::swap(x1, y1);
      std::swap(x2, y2);
    }
    store_segment(g, n + k, x1, y1, z1, x2, y2, z2, rad, tag);
    zs += dz;
  }
  g.seg_count = n + ns;
  whole_structure_cell(g);

  if (spiral) {
    ctx.lst.layout("5X,'THE CONE ANGLE OF THE SPIRAL IS',F10.4", {std::atan((a2 - a1) / habs)});
    return;
  }
  double pitch, turn;
  if (a1 == b1) {
    const double d = 2.0 * a1;
    const double p = std::atan(s / (pi * d));
    turn = pi * d / std::cos(p);
    pitch = p * 180.0 / pi;
  } else {
    const double dmaj = 2.0 * std::max(a1, b1);
    const double dmin = 2.0 * std::min(a1, b1);
    const double d = std::sqrt(0.5 * (dmin * dmin + dmaj * dmaj) * dmaj);
    turn = tp * d;
    pitch = std::atan(s / (pi * d)) * 180.0 / pi;
  }
  // Radii whose squares overflow give no length of a turn, even where
  // every segment stays in range: the card is refused as for a coordinate.
  if (!std::isfinite(pitch) || !std::isfinite(turn))
    geom_fail(ctx, "' GEOMETRY DATA ERROR--GH CARD F1 - F6 MAKE A COORDINATE OR A LENGTH OUT OF RANGE'");
  ctx.lst.layout("5X,'THE PITCH ANGLE IS',F10.4,/,5X,'THE LENGTH OF WIRE/TURN IS',F10.4",
                 {pitch, turn});
}

}  // namespace kov
