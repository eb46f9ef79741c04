// Matrix fill and factorisation of wire structures of 500 to 4000
// segments: the fill on one thread and on all, the factorisation stage,
// and a bare ZGETRF of the same matrix beside it.  Prints one table row
// per size.  An optional argument limits the largest size.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_structure.h"
#include "common/context.h"
#include "common/helpers.h"
#include "common/threads.h"
#include "geometry/geometry.h"
#include "solver/lapack.h"
#include "solver/solver.h"

namespace {

using kov::cplx;
using kov::RunContext;

void build(RunContext& ctx, int segs) {
  kovbench::build_structure(ctx, kovbench::dipole_grid_cards(segs), segs);
}

double fill_seconds(RunContext& ctx, int threads) {
  kov::set_thread_budget(threads);
  const double t0 = kov::timer_sec();
  kov::cm_fill(ctx, ctx.plan.NEQ, 1.0, 0);
  return kov::timer_sec() - t0;
}

constexpr int kRuns = 3;  // each time is the best of this many (a shared machine is noisy)

}  // namespace

int main(int argc, char** argv) {
  // The BLAS library as the program loads it, before any thread starts.
  if (const std::string& why = kov::load_blas(); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  const int limit = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int cores = kov::thread_budget();
  std::printf("%8s %12s %12s %8s %12s %12s %8s\n", "segments", "fill 1 thr", "fill all", "speedup",
              "factor", "bare ZGETRF", "ratio");
  for (int n : {500, 1000, 2000, 4000}) {
    if (n > limit) break;
    RunContext ctx;
    build(ctx, n);
    kov::fblock(ctx, n, n, ctx.plan.IRESRV, 0, 0);
    double f1 = 1e30, fa = 1e30, fac = 1e30, bare = 1e30;
    for (int r = 0; r < kRuns; ++r) {
      f1 = std::min(f1, fill_seconds(ctx, 1));
      fa = std::min(fa, fill_seconds(ctx, 0));
    }
    const size_t nn = static_cast<size_t>(n) * n;
    const std::vector<cplx> filled(ctx.mat.core_matrix.ptr(1), ctx.mat.core_matrix.ptr(1) + nn);
    std::vector<cplx> copy(nn);
    std::vector<int> piv(static_cast<size_t>(n));
    for (int r = 0; r < kRuns; ++r) {
      std::copy(filled.begin(), filled.end(), ctx.mat.core_matrix.ptr(1));
      double t0 = kov::timer_sec();
      kov::factrs(ctx, n, n);
      fac = std::min(fac, kov::timer_sec() - t0);
      std::copy(filled.begin(), filled.end(), copy.begin());
      int info = 0;
      t0 = kov::timer_sec();
      kov::zgetrf(&n, &n, copy.data(), &n, piv.data(), &info);
      bare = std::min(bare, kov::timer_sec() - t0);
    }
    std::printf("%8d %12.3f %12.3f %8.2f %12.3f %12.3f %8.3f\n", n, f1, fa, f1 / fa, fac, bare, fac / bare);
    std::fflush(stdout);
  }
  std::printf("fill threads: %d (times in seconds, best of %d)\n", cores, kRuns);
  return 0;
}
