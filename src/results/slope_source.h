// The current-slope source (EX type 5): a voltage source placed as a jump
// in the slope of the current at the first end of a segment.
#pragma once

#include <cstdint>

#include "common/context.h"

namespace kov {

// Turns the source of voltage `volt` on segment `is` into a known current
// (the segment's basis function with end 1 taken as free, scaled so that
// its slope there matches the voltage), records the source in the
// applied list and adds the field of that current to the right-hand side
// v: its negative tangential electric field on every segment, its
// magnetic field on every patch and its voltage drop in the loads.
void slope_source_field(RunContext& ctx, FieldWork& fw, int32_t is, cplx volt, Arr<cplx>& v);

}  // namespace kov
