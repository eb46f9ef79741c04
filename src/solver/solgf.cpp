// The one solution entry of the network solution: a right-hand side in
// natural order is solved in place with the factored system.
#include "solver/ngf.h"
#include "solver/solver.h"

namespace kov {

void solgf(RunContext& ctx, cplx* x) {
  const StoragePlan& pl = ctx.plan;
  const GeometryTable& g = ctx.geo;
  if (pl.NEQ2 > 0) {
    // A structure built on an N.G.F. file, with new unknowns.
    solgf_augmented(ctx, Span<cplx>{x, static_cast<long long>(pl.NEQ) + pl.NEQ2});
    return;
  }
  // With an N.G.F. file the old factors stand on file 13 alone, forward
  // and reversed.
  Span<cplx> xs{x, pl.NEQ};
  solves(ctx, span(ctx.mat.core_matrix), span(ctx.mat.pivots), xs, pl.NEQ, 1, g.cell_seg_count,
         g.seg_count, g.cell_patch_count, g.patch_count, 13, pl.ICASX > 0 ? 13 : 14);
}

}  // namespace kov
