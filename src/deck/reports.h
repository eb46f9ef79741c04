// The tables that the execution stages print themselves: the network
// data, the currents, charges and patch currents of a solution with the
// power budget, and the two tables gathered over a run (the normalised
// receiving pattern and the input impedance over a frequency sweep).
#pragma once

#include "common/context.h"

namespace kov {

// "- - - NETWORK DATA - - -": the NT and TL entries, grouped by kind.  A TL
// length of zero or less becomes the distance of its two port segments.
void network_data_table(RunContext& ctx);

// After a solution: the input-impedance store, the current table (and its
// plot lines), the charge densities, the patch currents and, for voltage
// sources, the power budget.
void current_reports(RunContext& ctx);

// After the last incidence angle: the receiving pattern normalised to its
// largest current.
void receiving_pattern_table(RunContext& ctx);

// After the last frequency of a sweep: the input impedance at every
// frequency, raw and normalised.
void input_impedance_table(RunContext& ctx);

}  // namespace kov
