/*
 * Copies a segment's or patch's geometry into the caller's source block, and classifies a segment
 * end from its connection numbers, direction and radius.
 */
#include "fields/source_setup.h"

#include <cmath>

namespace kov {

void load_segment_source(const GeometryTable& g, SourceBlock& sb, int32_t i) {
  sb.src_x = g.seg_x(i);
  sb.src_y = g.seg_y(i);
  sb.src_z = g.seg_z(i);
  sb.src_len = g.seg_len(i);
  sb.src_rad = g.seg_rad(i);
  sb.src_cosx = g.seg_cosx(i);
  sb.src_cosy = g.seg_cosy(i);
  sb.src_cosz = static_cast<double>(g.seg_cosz(i));
}

void load_patch_source(const GeometryTable& g, SourceBlock& sb, int32_t p) {
  const long long k = static_cast<long long>(g.array_dim) + 1 - p;
  sb.src_x = g.seg_x(k);
  sb.src_y = g.seg_y(k);
  sb.src_z = g.seg_z(k);
  sb.src_len = g.seg_rad(k);  // the patch's area
  sb.src_t1[0] = g.patch_t1x(k);
  sb.src_t1[1] = g.patch_t1y(k);
  sb.src_t1[2] = g.patch_t1z(k);
  sb.src_t2[0] = g.patch_t2x(k);
  sb.src_t2[1] = g.patch_t2y(k);
  sb.src_t2[2] = g.patch_t2z(k);
}

int32_t ek_end_condition(const GeometryTable& g, int32_t i, int end) {
  const int32_t v = end == 1 ? g.conn_end1(i) : g.conn_end2(i);
  if (v == 0) return 1;
  // An end naming its own segment gives 0 only if vertical: h is the squared horizontal part, so
  // 1e-8 allows a tilt of about 1e-4 radian.
  if (v == i) {
    const double h = g.seg_cosx(i) * g.seg_cosx(i) + g.seg_cosy(i) * g.seg_cosy(i);
    return h <= 1e-8 ? 0 : 2;
  }
  if (v > 10000 || v < -10000) return 2;
  const int32_t k = v > 0 ? v : -v;
  if (k > g.seg_count) return 2;
  // The neighbour's matching end must name segment i back.
  bool pair;
  // Positive numbers join opposite ends, negative ones like ends: at end 1 of segment 5, v = -7
  // needs end 1 of segment 7 to hold -5.
  if (end == 1)
    pair = v > 0 ? g.conn_end2(k) == i : g.conn_end1(k) == -i;
  else
    pair = v > 0 ? g.conn_end1(k) == i : g.conn_end2(k) == -i;
  if (!pair) return 2;
  const double d = g.seg_cosx(i) * g.seg_cosx(k) + g.seg_cosy(i) * g.seg_cosy(k) +
                   static_cast<double>(g.seg_cosz(i)) * static_cast<double>(g.seg_cosz(k));
  // Collinear segments joined by like ends point opposite ways, with d near -1, hence the absolute
  // value.
  if (std::fabs(d) >= 0.999999 && std::fabs(g.seg_rad(k) / g.seg_rad(i) - 1.0) <= 1e-6) return 0;
  return 2;
}

}  // namespace kov
