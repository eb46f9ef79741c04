// The program-control cards: the card loop after the geometry section,
// the run state the cards keep, and the decision of which stages an
// execute card runs.
#pragma once

#include <cstdint>

#include "common/context.h"
#include "deck/stages.h"

namespace kov {

// The execute cards.  NE stands for NE and NH alike.
enum class ExecCard { XQ, RP, NE, WG };

// What an execute card does, from the run state it finds.
struct ExecDecision {
  bool run = false;       // false: nothing runs now
  StageRequest req;       // the stages to run when `run`
  int32_t last_card = 0;  // the kind of the last card once this one is taken
};

// Decides what an execute card runs.  i1 is the card's I1 (XQ only);
// last_card, freq_count and run_stage are the run state when it arrives.
// Only the decision: the card's other effects (the default pattern of an
// XQ with I1 != 0, the near-field request of NE/NH) are the card loop's.
ExecDecision decide_execution(ExecCard card, int32_t i1, int32_t last_card, int32_t freq_count,
                              int32_t run_stage);

// The pattern request of an XQ card with I1 != 0: theta 0 .. 90 in steps
// of 1 in the plane phi = 0 (I1 = 2: phi = 90; I1 = 3: both planes).
// rp_gain_norm is left as it is.
void default_pattern(PatternRequest& rp, int32_t i1);

// The pattern request of the RP card in st (card_i1 .. card_f6).
void pattern_request(PatternRequest& rp, const RunState& st);

// How the card loop ends.
enum class CardResult { Next, NewStructure, End };

// Acts on the control card held in ctx.st (card_label, card_i1..card_i4,
// card_f1..card_f6), already read and echoed.  Returns NewStructure for NX
// (the arrays of the structure are released) and End for EN.
CardResult control_card(RunContext& ctx);

// Reads, echoes and acts on the control cards until NX or EN.
CardResult card_loop(RunContext& ctx);

}  // namespace kov
