// Far field of the currents and the radiation-pattern report.
#pragma once

#include "common/context.h"

namespace kov {

// Prints the radiation pattern of the current solution for the request in
// ctx.rp (stage 5 of an execution).
void rdpat(RunContext& ctx);

}  // namespace kov
