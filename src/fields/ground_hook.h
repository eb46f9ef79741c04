// The Sommerfeld-ground correction of a segment's field.  seg_field sets
// the ground-integrand words of fw.ks (gi_mode, gi_obs_*, gi_dir_*) and
// asks here for the nine correction values (constant x, y, z, sine x, y,
// z, cosine x, y, z): in table mode (gi_mode 1) the integral over the
// source segment with dmin as the absolute floor of its convergence test,
// in Norton mode (gi_mode 2) the ground-wave value of the segment centre.
#pragma once

#include "common/context.h"

namespace kov {

void som_ground_values(RunContext& ctx, FieldWork& fw, double dmin, cplx (&vals)[9]);

}  // namespace kov
