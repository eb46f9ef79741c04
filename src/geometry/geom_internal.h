// Helpers shared by the geometry routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/runend.h"

namespace kov {

// Writes the message lines to the listing and ends the run.
[[noreturn]] inline void geom_fail(RunContext& ctx, std::string_view layout,
                                   const std::vector<FVal>& vals = {}) {
  ctx.lst.layout(layout, vals);
  end_run(1);
}

// Every operation that adds elements works out the counts it will reach
// and calls this before it stores anything.  The arrays hold segments +
// patches up to the SZ segments + 2 x SZ patches.
inline void check_element_limit(RunContext& ctx, long long segs, long long patches) {
  if (segs + patches > ctx.geo.array_dim) {
    ctx.lst.layout("' NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT.'");
    ctx.lst.layout("' THE STRUCTURE REACHES ',A,' SEGMENTS AND ',A,' PATCHES; THE SZ CARD GIVES ',A,"
                   "' SEGMENTS AND ',A,' PATCHES'",
                   {std::to_string(segs), std::to_string(patches), std::to_string(ctx.st.sz_segs),
                    std::to_string(ctx.st.sz_patches)});
    end_run(1, "NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT.");
  }
}

// Element index of patch j: patches fill the arrays from the top down.
inline int32_t patch_index(const GeometryTable& g, int32_t j) { return g.array_dim + 1 - j; }

// Copies every field a patch carries from element index `from` to `to`.
inline void copy_patch_fields(GeometryTable& g, int32_t to, int32_t from) {
  g.seg_x(to) = g.seg_x(from);
  g.seg_y(to) = g.seg_y(from);
  g.seg_z(to) = g.seg_z(from);
  g.seg_len(to) = g.seg_len(from);
  g.seg_rad(to) = g.seg_rad(from);
  g.seg_cosx(to) = g.seg_cosx(from);
  g.seg_cosy(to) = g.seg_cosy(from);
  g.seg_cosz(to) = g.seg_cosz(from);
  g.patch_t1x(to) = g.patch_t1x(from);
  g.patch_t1y(to) = g.patch_t1y(from);
  g.patch_t1z(to) = g.patch_t1z(from);
  g.patch_t2x(to) = g.patch_t2x(from);
  g.patch_t2y(to) = g.patch_t2y(from);
  g.patch_t2z(to) = g.patch_t2z(from);
}

}  // namespace kov
