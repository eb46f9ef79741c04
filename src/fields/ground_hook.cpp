/*
 * Picks by gi_mode between an integral over the whole source segment, centred on 0, and one
 * integrand evaluation.
 */
#include "fields/ground_hook.h"

#include "fields/sommerfeld.h"

namespace kov {

void som_ground_values(RunContext& ctx, FieldWork& fw, double dmin, cplx (&vals)[9]) {
  if (fw.ks.gi_mode == 1) {
    const double half = 0.5 * fw.sb.src_len;
    rom2(ctx, fw, -half, half, vals, dmin);
  } else {
    ground_integrand(ctx, fw, 0.0, vals);
  }
}

}  // namespace kov
