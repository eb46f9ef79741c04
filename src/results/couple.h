// The coupling (isolation) report of the CP ports.
#pragma once

#include "common/context.h"

namespace kov {

// Called after every solution.  When the solution was driven by one
// voltage source on the next port still to be driven, keeps that port's
// self admittance and its mutual admittances to the other ports (v holds
// the centre currents divided by the wavelength, in metres); once every
// port has been driven, prints for every pair the maximum power coupling,
// the load on the second port that achieves it and the input impedance
// then seen at the first.
void couple(RunContext& ctx, const Arr<cplx>& v, double wavelength);

}  // namespace kov
