// Room in a run context for a small structure whose segments, patches and
// currents a test sets by hand, as the geometry and current-coefficient
// stages would leave them.
#pragma once

#include "common/context.h"

namespace kovtest {

// Arrays for `segs` segments and `patches` patches: positions, ends,
// directions, lengths, radii, patch tangents, tags, connection lists,
// segment loads, the current coefficients and the current vector.
inline void structure_arrays(kov::RunContext& ctx, int segs, int patches) {
  const int d = segs + 2 * patches;
  kov::GeometryTable& g = ctx.geo;
  g.array_dim = d;
  for (auto* a : {&g.seg_x, &g.seg_y, &g.seg_z, &g.seg_x2, &g.seg_y2, &g.seg_z2, &g.seg_len, &g.seg_rad,
                  &g.seg_cosx, &g.seg_cosy, &g.patch_t1x, &g.patch_t1y, &g.patch_t1z, &g.patch_t2x,
                  &g.patch_t2y, &g.patch_t2z})
    a->alloc(d);
  g.seg_cosz.alloc(d);
  g.conn_end1.alloc(2 * d);
  g.conn_end2.alloc(2 * d);
  g.ITAG.alloc(2 * d);
  kov::Solution& s = ctx.sol;
  for (auto* a : {&s.cur_const_re, &s.cur_const_im, &s.cur_sin_re, &s.cur_sin_im, &s.cur_cos_re, &s.cur_cos_im})
    a->alloc(d);
  s.cur_vec.alloc(3 * d);
  ctx.lds.seg_load_z.alloc(d);
}

// A perfectly conducting ground plane at z = 0, by images.
inline void perfect_ground(kov::RunContext& ctx) {
  ctx.gnd.image_passes = 2;
  ctx.gnd.ground_type = 1;
}

}  // namespace kovtest
