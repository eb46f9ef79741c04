// The excitation vector (right-hand side) of one solution.
#pragma once

#include "common/context.h"

namespace kov {

// Builds entries 1 .. N + 2M of v for the excitation of type `type` with
// the six values `params` (angles in
// radians, positions in wavelengths): voltage sources (types 0, 5 and
// negative), a plane wave (1 linear, 2 right, 3 left elliptic) or a current
// element (4 and above 5).  Clears the applied slope-source list.
void set_excitation(RunContext& ctx, FieldWork& fw, const FArr<double, 6>& params, int type,
                    Arr<cplx>& v);

}  // namespace kov
