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

// Runs the stages of one execute card and raises ctx.st.run_stage to the
// stage a further execution must begin at.
void run_stages(RunContext& ctx, const StageRequest& req);

}  // namespace kov
