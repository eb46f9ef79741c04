// The step-size lines of the adaptive integrations (" STEP SIZE LIMITED AT
// Z=" of the segment kernels, " ROM2 -- STEP SIZE LIMITED AT Z =" of the
// Sommerfeld correction).  Every one of them, from the fill, the near
// fields, the field near the ground or the ground correction, counts
// against one share per run: the first kStepLineLimit are printed, the
// rest are only counted, and the stage that met them ends with one line
// giving their number (step_lines_summary), so that no deck can fill the
// disk with warnings.
//
// A stage that runs on threads keeps each chunk's lines in the chunk's
// FieldWork (defer_warnings) and writes the chunks in their order through
// write_field_warnings, which prints the first lines of the run in that
// order and counts the rest: the listing is the same on any number of
// threads.
#pragma once

#include <string>

#include "common/context.h"

namespace kov {

inline constexpr long long kStepLineLimit = 1000;

enum class StepLine {
  kernel,  // " STEP SIZE LIMITED AT Z=" with z in F10.5
  rom2,    // " ROM2 -- STEP SIZE LIMITED AT Z =" with z in 1P,E12.5
};

// One step that would not converge at the finest division, at z.  With
// fw.defer_warnings the line is kept in fw.warnings while the run could
// still print it (and counted in fw.step_lines), or else counted in
// fw.step_lines_over; otherwise it goes to the listing or to the run's
// count of lines left out.
void step_line(RunContext& ctx, FieldWork& fw, StepLine kind, double z);

// Writes text kept by deferred field calls (warnings, and table rows
// between them) to the listing, the step-size lines among it counted
// against the run's share; `over` is the number of such lines the calls
// left out.
void write_field_warnings(RunContext& ctx, const std::string& text, long long over);

// The line with the number of step-size lines left out since the last
// such line, when there are any.
void step_lines_summary(RunContext& ctx);

}  // namespace kov
