// Current expansion coefficients of a solution.
#pragma once

#include "common/context.h"

namespace kov {

// Turns the solved basis amplitudes in v into the coefficients A, B, C of
// every segment's current A + B sin ks + C cos ks (ctx.sol), the centre
// current of each segment (v(i) = A + C) and the x, y, z components of each
// patch current (v(N + 3p - 2 .. N + 3p)); adds the end currents of the
// applied slope sources unless slope_sources is false (the response to a
// unit voltage alone, which they are no part of).
void cur_coef(RunContext& ctx, FieldWork& fw, Arr<cplx>& v, bool slope_sources = true);

}  // namespace kov
