// Loading a segment or a patch of the structure into the source block of a
// kernel call, and the extended-kernel end treatment of a segment.
#pragma once

#include <cstdint>

#include "common/context.h"

namespace kov {

// Segment i: centre, length, radius and direction.
void load_segment_source(const GeometryTable& g, SourceBlock& sb, int32_t i);

// Patch p (patch number, stored at index D + 1 - p): centre, area and the
// two unit tangents.
void load_patch_source(const GeometryTable& g, SourceBlock& sb, int32_t p);

// Extended-kernel treatment of end 1 or 2 of segment i: 1 a free end,
// 0 a smooth continuation (a collinear segment of the same radius, or a
// vertical segment standing on the ground), 2 anything else.
int32_t ek_end_condition(const GeometryTable& g, int32_t i, int end);

}  // namespace kov
