// The one solution entry of the network solution: a right-hand side in
// natural order is solved in place with the factored system.
#include "common/runend.h"
#include "solver/solver.h"

namespace kov {

void solgf(RunContext& ctx, cplx* x) {
  const StoragePlan& pl = ctx.plan;
  const GeometryTable& g = ctx.geo;
  if (pl.ICASX != 0 || pl.NEQ2 > 0) {
    // The augmented system of a structure built on an N.G.F. file is not
    // solved by this version of the program.
    ctx.lst.layout("' ERROR - SOLUTION WITH AN N.G.F. FILE IS NOT AVAILABLE'");
    end_run(1);
  }
  Span<cplx> xs{x, pl.NEQ};
  solves(ctx, span(ctx.mat.core_matrix), span(ctx.mat.pivots), xs, pl.NEQ, 1, g.cell_seg_count,
         g.seg_count, g.cell_patch_count, g.patch_count, 13, 14);
}

}  // namespace kov
