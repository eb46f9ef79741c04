// seg_field calls per second for the three kinds of interaction of the
// matrix fill: the self term, a near neighbour (adaptive integration) and
// a distant segment (far form); the far form of a group of points; and the
// fill itself on one thread, per matrix element, for a structure whose
// elements are nearly all far and for a grid of dipoles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench_structure.h"
#include "common/context.h"
#include "common/threads.h"
#include "fields/kernels.h"
#include "geometry/geometry.h"
#include "solver/solver.h"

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

// kLanes far points at once; items are points.
void BM_SegFieldFarGroup(benchmark::State& state) {
  Setup s(0);
  kov::SegFieldGroup grp;
  grp.count = kov::kLanes;
  for (int l = 0; l < kov::kLanes; ++l) {
    grp.x[l] = 1.2 + 0.37 * l;
    grp.y[l] = 0.1 * l;
    grp.z[l] = 0.5 - 0.2 * l;
    grp.a_obs[l] = 0.001;
    grp.dx[l] = 0.0;
    grp.dy[l] = 0.6;
    grp.dz[l] = 0.8;
    grp.offset[l] = 1;
  }
  const double f = kov::seg_far_factor(s.ctx.fw.sb.src_len);
  for (auto _ : state) {
    kov::seg_field_group(s.ctx, s.ctx.fw, f, grp);
    benchmark::DoNotOptimize(grp.e_const[kov::kLanes - 1]);
  }
  state.SetItemsProcessed(state.iterations() * kov::kLanes);
}

// A structure from GW cards, set up for cm_fill.
void build(kov::RunContext& ctx, const std::string& cards, int segs) {
  kovbench::build_structure(ctx, cards, segs);
  kov::fblock(ctx, segs, segs, ctx.plan.IRESRV, 0, 0);
}

void fill_bench(benchmark::State& state, const std::string& cards, int segs) {
  kov::RunContext ctx;
  build(ctx, cards, segs);
  kov::set_thread_budget(1);
  for (auto _ : state) kov::cm_fill(ctx, ctx.plan.NEQ, 1.0, 0);
  kov::set_thread_budget(0);
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(segs) * segs);
}

// Short single-segment wires 1.5 wavelengths apart on a square grid: every
// element but the diagonal is in far form.  Items are matrix elements.
void BM_FillFarElements(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), side = static_cast<int>(std::ceil(std::sqrt(n)));
  std::string cards;
  for (int w = 0; w < n; ++w) {
    char buf[100];
    const double x = 1.5 * (w % side), y = 1.5 * (w / side);
    std::snprintf(buf, sizeof buf, "GW %d 1 %.4f %.4f -0.05 %.4f %.4f 0.05 .001\n", w + 1, x, y, x, y);
    cards += buf;
  }
  fill_bench(state, cards, n);
}

// Half-wave dipoles of ten segments 0.3 wavelengths apart on a square grid
// (as bench_matrix): near and far elements alike.
void BM_FillDipoleGrid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), wires = n / 10;
  const int side = static_cast<int>(std::ceil(std::sqrt(wires)));
  std::string cards;
  for (int w = 0; w < wires; ++w) {
    char buf[100];
    const double x = 0.3 * (w % side), y = 0.3 * (w / side);
    std::snprintf(buf, sizeof buf, "GW %d 10 %.4f %.4f -0.25 %.4f %.4f 0.25 .001\n", w + 1, x, y, x, y);
    cards += buf;
  }
  fill_bench(state, cards, n);
}

}  // namespace

// Argument: 0 thin-wire kernel, 1 extended kernel.
BENCHMARK(BM_SegFieldSelf)->Arg(0)->Arg(1);
BENCHMARK(BM_SegFieldNear)->Arg(0)->Arg(1);
BENCHMARK(BM_SegFieldNearSide)->Arg(0)->Arg(1);
BENCHMARK(BM_SegFieldFar)->Arg(0);
BENCHMARK(BM_SegFieldFarGroup);
// Argument: segments.
BENCHMARK(BM_FillFarElements)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillDipoleGrid)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
