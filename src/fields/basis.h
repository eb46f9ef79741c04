// Current basis functions at wire junctions.
#pragma once

#include <cstdint>

#include "common/context.h"

namespace kov {

// Coefficients (A, B, C) of the basis function of segment I on segment IS.
void sbf(RunContext& ctx, int32_t I, int32_t IS, double& A, double& B, double& C);

// The whole basis function of segment I into bt; cap nonzero gives free
// ends the end-cap condition, 0 makes the current vanish there.
void tbf(RunContext& ctx, BasisTable& bt, int32_t I, int32_t cap);

// Every basis-function part that lives on segment J into bt.
void trio(RunContext& ctx, BasisTable& bt, int32_t J);

}  // namespace kov
