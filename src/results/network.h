// Solution with two-port networks and transmission lines, and the antenna
// input parameters.
#pragma once

#include "common/context.h"

namespace kov {

// Solves the excitation in ctx.sol.cur_vec with the factored matrix and
// the networks of ctx.net; leaves the converted solution in cur_vec and
// the input impedance, input power and network loss in ctx.pwr; prints the
// connection-point and input-parameter tables.
void netwk(RunContext& ctx, FieldWork& fw);

}  // namespace kov
