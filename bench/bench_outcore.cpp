// Factorisation of a matrix held in column blocks on scratch files against
// a bare ZGETRF of the same matrix in memory, side by side in one process.
// The matrix is the fill of a grid of half-wave dipoles (as in
// bench_matrix), planned with room kept free so that it goes to file in 2
// or 8 blocks.  For each size and block count the table gives the whole
// factorisation stage (elimination, completion of the interchanges and
// every block transfer), its elimination time alone (the time the listing
// prints), the file time (the difference), the bare ZGETRF, one pass of
// block I/O (every block of the matrix written once to a scratch file and
// read back once, as the factorisation moves them), and the ratio of the
// stage to ZGETRF plus that one pass.  Times are medians of five runs.  A first argument limits the largest size, a second sets the
// number of threads of the elimination (default: the hardware's); give
// ZGETRF as many (OPENBLAS_NUM_THREADS) for a like-for-like comparison.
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

// The filled array to file 11 in the plan's column blocks, as the fill
// leaves it.
void store_blocks(RunContext& ctx, const std::vector<cplx>& filled, int n) {
  const kov::StoragePlan& pl = ctx.plan;
  kov::Span<cplx> M = kov::span(ctx.mat.core_matrix);
  kov::scratch_unit(ctx, 11).rewind();
  for (int b = 1; b <= pl.blk_count; ++b) {
    const int cols = b < pl.blk_count ? pl.blk_cols : pl.blk_last_cols;
    std::copy(filled.begin() + static_cast<long>(b - 1) * pl.blk_cols * n,
              filled.begin() + (static_cast<long>(b - 1) * pl.blk_cols + cols) * n, M.ptr(1));
    kov::blckot(ctx, M, 11, 1, 2LL * n * pl.blk_cols, 1, 0);
  }
  kov::scratch_unit(ctx, 11).rewind();
}

// Every block of the plan written once to a scratch file and read once.
double one_pass(RunContext& ctx, int n) {
  const kov::StoragePlan& pl = ctx.plan;
  kov::Span<cplx> M = kov::span(ctx.mat.core_matrix);
  const int64_t h2 = 2LL * n * pl.cell_blk_cols;
  const double t0 = kov::timer_sec();
  kov::scratch_unit(ctx, 15).rewind();
  for (int b = 1; b <= pl.cell_blk_count; ++b) kov::blckot(ctx, M, 15, 1, h2, 1, 0);
  kov::scratch_unit(ctx, 15).rewind();
  for (int b = 1; b <= pl.cell_blk_count; ++b) kov::blck_read(ctx, M, 15, 1, h2, 1, 0);
  kov::scratch_unit(ctx, 15).rewind();
  return kov::timer_sec() - t0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The elimination time the factorisation printed (its last line).
double printed_seconds(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find("FACTORIZATION") != std::string::npos) last = line;
  const size_t eq = last.find('=');
  return eq == std::string::npos ? 0.0 : std::atof(last.c_str() + eq + 1);
}

constexpr int kRuns = 5;

}  // namespace

int main(int argc, char** argv) {
  // The BLAS library as the program loads it, before any thread starts.
  if (const std::string& why = kov::load_blas(); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  const int limit = argc > 1 ? std::atoi(argv[1]) : 4000;
  if (argc > 2) kov::set_thread_budget(std::atoi(argv[2]));
  std::printf("%8s %7s %10s %10s %10s %12s %10s %8s\n", "order", "blocks", "on file", "elim",
              "file I/O", "bare ZGETRF", "1 pass", "ratio");
  const std::string lst = "/tmp/kov_bench_oc_" + std::to_string(getpid()) + ".lst";
  for (int n : {1000, 2000, 4000}) {
    if (n > limit) break;
    RunContext ctx;
    build(ctx, n);
    kov::fblock(ctx, n, n, ctx.plan.IRESRV, 0, 0);
    const int threads = kov::thread_budget();
    kov::set_thread_budget(0);
    kov::cm_fill(ctx, n, 1.0, 0);
    kov::set_thread_budget(threads);
    const size_t nn = static_cast<size_t>(n) * n;
    const std::vector<cplx> filled(ctx.mat.core_matrix.ptr(1), ctx.mat.core_matrix.ptr(1) + nn);
    for (int blocks : {2, 8}) {
      // Keep free what leaves n / blocks columns per block.
      ctx.plan.IMAT = 0;
      const int64_t core = ctx.plan.IRESRV;
      const int64_t reserve = core - core / blocks;
      kov::fblock(ctx, n, n, core, reserve, 0);
      std::vector<double> whole, elim, bare, pass;
      std::vector<cplx> copy(nn);
      std::vector<int> piv(static_cast<size_t>(n));
      for (int r = 0; r < kRuns; ++r) {
        store_blocks(ctx, filled, n);
        ctx.lst.open_write(lst);
        double t0 = kov::timer_sec();
        kov::factrs(ctx, n, n);
        whole.push_back(kov::timer_sec() - t0);
        ctx.lst.close();
        elim.push_back(printed_seconds(lst));
        std::copy(filled.begin(), filled.end(), copy.begin());
        int info = 0;
        t0 = kov::timer_sec();
        kov::zgetrf(&n, &n, copy.data(), &n, piv.data(), &info);
        bare.push_back(kov::timer_sec() - t0);
        pass.push_back(one_pass(ctx, n));
      }
      const double w = median(whole), e = median(elim), b = median(bare), p = median(pass);
      std::printf("%8d %7d %10.3f %10.3f %10.3f %12.3f %10.3f %8.2f\n", n, ctx.plan.cell_blk_count, w,
                  e, w - e, b, p, w / (b + p));
      std::fflush(stdout);
    }
  }
  std::remove(lst.c_str());
  std::printf("threads: %d (times in seconds, medians of %d)\n", kov::thread_budget(), kRuns);
  return 0;
}
