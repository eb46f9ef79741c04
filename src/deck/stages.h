// The execution stages of a run: 1 frequency set-up, 2 loads, ground, fill
// and factorisation, 3 excitation, solution and current reports, 4 near
// fields, 5 radiation patterns, with the frequency sweep and the incidence
// angle loop around them.
#pragma once

#include "common/context.h"

namespace kov {

// What an execute card asks for, decided by the card loop.
struct StageRequest {
  int first_stage = 1;     // run_stage when the card came
  int last_stage = 5;      // 4 for NE/NH with one frequency, 2 for WG
  bool plain_xq = false;   // a plain XQ: stages 4 and 5 are skipped
  bool write_ngf = false;  // WG: write the N.G.F. file after the factorisation
  bool ngf_only = false;   // WG with the matrix already factored
};

// Below this length in wavelengths a segment leaves the interaction
// matrix singular to working precision: the scalar-potential terms of
// neighbouring segments swamp everything else and no digit of the
// solution is left.  The limit stands well below the lengths at which the
// first printed digits go, so that every structure with a meaningful
// result still runs.
inline constexpr double kShortestSegmentWl = 2e-9;

// True when freq_mhz is a frequency the program can work at: positive and
// finite, with a finite wavelength and scale factor.  Also the test for a
// frequency read from an N.G.F. file.
bool frequency_meaningful(double freq_mhz);

// Refuses, with a message in the listing, the current frequency when it is
// not meaningful or when a segment of the structure (already scaled to
// wavelengths) is shorter than kShortestSegmentWl; ends the run.
void check_frequency(RunContext& ctx);

// Runs the stages of one execute card and raises ctx.st.run_stage to the
// stage a further execution must begin at.
void run_stages(RunContext& ctx, const StageRequest& req);

}  // namespace kov
