// seg_field calls per second for the three kinds of interaction of the
// matrix fill: the self term, a near neighbour (adaptive integration) and
// a distant segment (far form).
#include <benchmark/benchmark.h>

#include "common/context.h"
#include "fields/kernels.h"

namespace {

struct Setup {
  kov::RunContext ctx;
  Setup(int ext) {
    ctx.gnd.image_passes = 1;
    kov::SourceBlock& sb = ctx.fw.sb;
    sb.src_x = 0.0;
    sb.src_y = 0.0;
    sb.src_z = 0.0;
    sb.src_cosx = 0.0;
    sb.src_cosy = 0.0;
    sb.src_cosz = 1.0;
    sb.src_len = 0.05;
    sb.src_rad = 0.001;
    sb.approx_dist = 1.0;
    sb.ext_kernel = ext;
    sb.end_cond1 = 0;
    sb.end_cond2 = 1;
  }
};

void run(benchmark::State& state, double x, double z, int offset) {
  Setup s(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    kov::seg_field(s.ctx, s.ctx.fw, x, 0.0, z, 0.001, offset);
    benchmark::DoNotOptimize(s.ctx.fw.sb.fld_const[2]);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SegFieldSelf(benchmark::State& state) { run(state, 0.0, 0.0, 0); }
void BM_SegFieldNear(benchmark::State& state) { run(state, 0.0, 0.05, 1); }  // next segment
void BM_SegFieldNearSide(benchmark::State& state) { run(state, 0.2, 0.1, 1); }
void BM_SegFieldFar(benchmark::State& state) { run(state, 1.2, 0.5, 1); }

}  // namespace

// Argument: 0 thin-wire kernel, 1 extended kernel.
BENCHMARK(BM_SegFieldSelf)->Arg(0)->Arg(1);
BENCHMARK(BM_SegFieldNear)->Arg(0)->Arg(1);
BENCHMARK(BM_SegFieldNearSide)->Arg(0)->Arg(1);
BENCHMARK(BM_SegFieldFar)->Arg(0);
BENCHMARK_MAIN();
