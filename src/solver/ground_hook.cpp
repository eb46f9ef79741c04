#include "solver/ground_hook.h"

#include "common/format.h"
#include "common/runend.h"

namespace kov {

// The interpolation of the Sommerfeld tables and the integration over the
// segment are not part of this version: a deck that asks for that ground
// ends with a message instead of running with a wrong ground.  The message
// goes the way of the kernels' warnings, so that a threaded fill writes it
// once, in its place among them, before it ends the run.
void som_ground_values(RunContext& ctx, FieldWork& fw, double, cplx (&)[9]) {
  field_warning(ctx, fw,
                format_layout("' ERROR - SOMMERFELD GROUND IS NOT AVAILABLE IN THIS VERSION'"));
  end_run(1);
}

}  // namespace kov
