// The structure model: geometry cards, generators, transforms, the
// connection and symmetry analysis and the segment lookup by tag.
#pragma once

#include <cstdint>

#include "common/context.h"

namespace kov {

// Reads every geometry card up to GE, builds the structure, finds its
// connections and prints the structure tables.
void datagn(RunContext& ctx);

// Segment number of the m-th segment with tag `tag` (tag 0: segment m
// itself).  Ends the run when there is none.
int32_t isegno(RunContext& ctx, int32_t tag, int32_t m);

}  // namespace kov
