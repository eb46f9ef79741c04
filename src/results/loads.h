// Segment loads: the per-segment load impedance of the LD cards at the
// current frequency and the loading table.
#pragma once

#include <string>

#include "common/context.h"

namespace kov {

// Turns the stored LD cards into seg_load_z (ohms per wavelength of wire)
// for the current frequency and prints the loading table.
void load(RunContext& ctx);

// One line of the loading table: the card's tag and range (zeros left
// blank, all three zero printed as "  ALL"), six values (R, L, C, Z real,
// Z imaginary, conductivity; the negligible ones left blank) and the type.
void prnt(RunContext& ctx, int tag, int first, int last, const double vals[6],
          const std::string& text);

// Internal impedance per wavelength of a round wire of conductivity sigma:
// sigma_wl = sigma x wavelength (metres), a = radius in wavelengths.
cplx skin_impedance(double sigma_wl, double a);

}  // namespace kov
