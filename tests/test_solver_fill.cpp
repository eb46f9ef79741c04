// The interaction matrix of real structures: every storage case gives the
// same solution, symmetric cells give the solution of the structure built
// wire by wire, the residual of the filled system is small, the fill is
// the same to the bit on any number of threads, and the physics comes out
// right (image theory, a short dipole's radiation resistance).
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/threads.h"
#include "geometry/geometry.h"
#include "results/cur_coef.h"
#include "results/excitation.h"
#include "fields/basis.h"
#include "test_solver_common.h"
#include "test_text.h"

namespace kov {
namespace {

using soltest::Dense;

// A structure built from its geometry cards (up to GE) with the given SZ
// counts, at 299.8 MHz so that metres are wavelengths.
std::unique_ptr<RunContext> build(const std::string& cards, int sz_segs, int sz_patches) {
  auto ctx = std::make_unique<RunContext>();
  const std::string path = kovtest::temp_path("deck.kov");
  {
    std::ofstream f(path);
    f << cards;
  }
  EXPECT_TRUE(ctx->deck.open(path));
  allocates_main(*ctx, sz_segs, sz_patches);
  datagn(*ctx);
  std::remove(path.c_str());
  const GeometryTable& g = ctx->geo;
  ctx->plan.NEQ = g.seg_count + 2 * g.patch_count;
  ctx->plan.cell_neq = g.cell_seg_count + 2 * g.cell_patch_count;
  ctx->run.freq_mhz = static_cast<double>(299.8f);
  ctx->run.wavelength = 1.0;
  return ctx;
}

// Drops the symmetry of a structure: one cell holding everything.
void one_cell(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  g.cell_seg_count = g.seg_count;
  g.cell_patch_count = g.patch_count;
  g.sym_flag = 0;
  ctx.plan.cell_neq = ctx.plan.NEQ;
}

// Core words and reserve that put the structure into storage case `want`.
void storage_for(const RunContext& ctx, int want, int64_t& core, int64_t& reserve) {
  const int64_t n = ctx.plan.cell_neq, neq = ctx.plan.NEQ;
  reserve = 0;
  switch (want) {
    case 3: core = 6 * n; break;  // blocks of three columns
    case 4: core = std::max(n * n + n, neq); break;
    case 5:
      core = std::max(neq, 4 * n);  // cell blocks of two columns
      reserve = core - 2 * n;
      break;
    default: core = ctx.plan.IRESRV;
  }
}

// Plans, fills, factors and solves the right-hand sides B (natural order)
// in storage case `want`.
std::vector<cplx> solve_in(RunContext& ctx, int want, const std::vector<cplx>& B, int nrhs = 1) {
  int64_t core, reserve;
  storage_for(ctx, want, core, reserve);
  const GeometryTable& g = ctx.geo;
  ctx.plan.IMAT = 0;
  fblock(ctx, ctx.plan.cell_neq, ctx.plan.NEQ, core, reserve, g.sym_flag);
  EXPECT_EQ(ctx.plan.store_case, want);
  cm_fill(ctx, ctx.plan.NEQ, ctx.run.approx_range, ctx.run.ek_flag);
  factrs(ctx, ctx.plan.cell_neq, ctx.plan.NEQ);
  std::vector<cplx> X = B;
  soltest::solve_all(ctx, X, ctx.plan.NEQ, nrhs);
  return X;
}

// The system matrix Z (equation, unknown) of a structure without
// symmetry, from an in-core fill (which stores its transpose).
Dense system_matrix(RunContext& ctx) {
  const int n = ctx.plan.NEQ;
  ctx.plan.IMAT = 0;
  fblock(ctx, n, n, ctx.plan.IRESRV, 0, 0);
  cm_fill(ctx, n, ctx.run.approx_range, ctx.run.ek_flag);
  Dense Z(n, n);
  for (int r = 1; r <= n; ++r)
    for (int u = 1; u <= n; ++u) Z(r, u) = ctx.mat.core_matrix(u + static_cast<long long>(r - 1) * n);
  return Z;
}

// Wires: a bent wire with a thicker branch (a junction of three) and a
// parasitic element.
const char* kWires =
    "GW 1 5 0 0 0 0 0 0.3 .001\n"
    "GW 2 4 0 0 0.3 0.2 0 0.3 .001\n"
    "GW 3 3 0 0 0.3 -0.1 0.15 0.25 .0015\n"
    "GW 4 5 0.4 0 0 0.4 0 0.35 .001\n"
    "GE 0\n";

// A plate of six patches with a wire above it.
const char* kPlate =
    "SM 3 2 0 0 0.1 0.3 0 0.1\n"
    "SC 0 0 0.3 0.2 0.1\n"
    "GW 1 5 0.1 0.1 0.15 0.1 0.1 0.4 .001\n"
    "GE 0\n";

// A monopole standing on the first patch of a 2 x 2 plate: the patch is
// split into four and the wire's end joins them.
const char* kJunction =
    "SM 2 2 0 0 0 0.2 0 0\n"
    "SC 0 0 0.2 0.2 0\n"
    "GW 1 4 0.05 0.05 0 0.05 0.05 0.2 .001\n"
    "GE 0\n";

TEST(SolverFill, StorageCasesAgree) {
  struct Case {
    const char* what;
    const char* cards;
    int segs, patches;
  } cases[] = {
      {"wires", kWires, 17, 0},
      {"patches and a wire", kPlate, 5, 6},
      {"a wire-to-patch junction", kJunction, 4, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctx = build(c.cards, c.segs, c.patches);
    const int n = ctx->plan.NEQ;
    ASSERT_EQ(n, c.segs + 2 * c.patches);
    const std::vector<cplx> B = soltest::random_vector(2 * n, 21u);
    const std::vector<cplx> x1 = solve_in(*ctx, 1, B, 2);
    const std::vector<cplx> x3 = solve_in(*ctx, 3, B, 2);
    EXPECT_LT(soltest::rel_diff(x3, x1), 1e-10);
    // The solution satisfies the filled system itself.
    const Dense Z = system_matrix(*ctx);
    for (int t = 0; t < 2; ++t) {
      const std::vector<cplx> b(B.begin() + t * n, B.begin() + (t + 1) * n);
      const std::vector<cplx> x(x3.begin() + t * n, x3.begin() + (t + 1) * n);
      EXPECT_LT(soltest::residual(Z, x, b), 1e-14);
    }
  }
}

TEST(SolverFill, PatchesOnlyTakeTwiceTheArrayDimension) {
  // Eight patches in arrays sized for four: 16 unknowns, twice the array
  // dimension, in a matrix store of 64 words, so the plan goes to file and
  // the pivots and work vector are used to their last entry.
  const char* plate = "SM 4 2 0 0 0 0.4 0 0\nSC 0 0 0.4 0.2 0\nGE 0\n";
  auto tight = build(plate, 0, 4);
  auto roomy = build(plate, 0, 8);
  ASSERT_EQ(tight->plan.NEQ, 2 * tight->geo.array_dim);
  const std::vector<cplx> B = soltest::random_vector(16, 66u);
  std::vector<cplx> x[2];
  RunContext* ctxs[2] = {tight.get(), roomy.get()};
  for (int k = 0; k < 2; ++k) {
    RunContext& ctx = *ctxs[k];
    fblock(ctx, 16, 16, ctx.plan.IRESRV, 0, 0);
    EXPECT_EQ(ctx.plan.store_case, k == 0 ? 3 : 1);
    cm_fill(ctx, 16, 1.0, 0);
    factrs(ctx, 16, 16);
    x[k] = B;
    soltest::solve_all(ctx, x[k], 16, 1);
  }
  EXPECT_LT(soltest::rel_diff(x[0], x[1]), 1e-10);
}

// The cells of a reflected or rotated wire, as separate GW cards in the
// order the copies are made.
struct Wire {
  double a[3], b[3];
};

// GW cards of the wires, numbers to seven digits (a card has 80 columns).
std::string gw_lines(const std::vector<Wire>& ws, int ns, double rad) {
  std::string out;
  int tag = 1;
  char buf[128];
  for (const Wire& w : ws) {
    std::snprintf(buf, sizeof buf, "GW %d %d %.7g %.7g %.7g %.7g %.7g %.7g %.7g\n", tag++, ns, w.a[0],
                  w.a[1], w.a[2], w.b[0], w.b[1], w.b[2], rad);
    EXPECT_LE(std::strlen(buf), 81u) << buf;
    out += buf;
  }
  return out;
}

std::vector<Wire> reflected(const Wire& w, bool x, bool y, bool z) {
  std::vector<Wire> all = {w};
  for (int axis : {2, 1, 0}) {
    if (!(axis == 0 ? x : axis == 1 ? y : z)) continue;
    const size_t n = all.size();
    for (size_t i = 0; i < n; ++i) {
      Wire m = all[i];
      m.a[axis] = -m.a[axis];
      m.b[axis] = -m.b[axis];
      all.push_back(m);
    }
  }
  return all;
}

std::vector<Wire> rotated(const Wire& w, int cells) {
  const double phi = 6.283185308 / cells, c = std::cos(phi), s = std::sin(phi);
  std::vector<Wire> all = {w};
  for (int k = 1; k < cells; ++k) {
    Wire m = all.back();
    for (double* p : {m.a, m.b}) {
      const double x = p[0] * c - p[1] * s, y = p[1] * c + p[0] * s;
      p[0] = x;
      p[1] = y;
    }
    all.push_back(m);
  }
  return all;
}

TEST(SolverFill, SymmetricCellsMatchTheWireByWireStructure) {
  struct Case {
    const char* what;
    Wire w;
    int ns;
    const char* sym_card;
    std::vector<Wire> copies;
    std::vector<int> cases;
  };
  const Wire dz{{0.05, 0, 0}, {0.05, 0.1, 0.25}};       // ends on z = 0: joins its image
  const Wire dxy{{0, 0.1, 0.2}, {0.1, 0, 0.25}};        // a diamond loop
  const Wire dxyz{{0, 0.1, 0}, {0.12, 0, 0.1}};         // junctions of four and of two
  const Wire rad{{0, 0, 0.1}, {0.15, 0.05, 0.2}};       // all cells meet on the axis
  const Case cases[] = {
      {"one plane", dz, 5, "GX 1 001\n", reflected(dz, false, false, true), {2, 4, 5}},
      {"two planes", dxy, 4, "GX 1 110\n", reflected(dxy, true, true, false), {2, 4, 5}},
      {"three planes", dxyz, 3, "GX 1 111\n", reflected(dxyz, true, true, true), {2, 4, 5}},
      {"four rotated cells", rad, 4, "GR 1 4\n", rotated(rad, 4), {2, 4, 5}},
      {"five rotated cells", rad, 3, "GR 1 5\n", rotated(rad, 5), {2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = c.ns * static_cast<int>(c.copies.size());
    auto sym = build(gw_lines({c.w}, c.ns, 0.001) + c.sym_card + "GE 0\n", n, 0);
    auto plain = build(gw_lines(c.copies, c.ns, 0.001) + "GE 0\n", n, 0);
    ASSERT_EQ(sym->geo.seg_count, n);
    ASSERT_EQ(sym->geo.cell_seg_count, c.ns);
    ASSERT_EQ(plain->geo.cell_seg_count, n);
    const std::vector<cplx> B = soltest::random_vector(n, 33u);
    const std::vector<cplx> ref = solve_in(*plain, 1, B);
    // Reflections copy the cards' coordinates exactly; the rotated cards
    // carry seven digits.
    const double tol = c.sym_card[1] == 'X' ? 1e-10 : 1e-5;
    std::vector<std::vector<cplx>> got;
    for (int want : c.cases) {
      SCOPED_TRACE(want);
      got.push_back(solve_in(*sym, want, B));
      EXPECT_LT(soltest::rel_diff(got.back(), ref), tol);
    }
    // The storage cases agree among themselves.
    for (const auto& x : got) EXPECT_LT(soltest::rel_diff(x, got.front()), 1e-10);
    // The same elements as one cell.  The copies of a rotation are turned
    // by 2 pi to ten digits and its mode factors use 2 pi to eleven, so a
    // rotated structure is symmetric to about 1e-10 only.
    one_cell(*sym);
    const std::vector<cplx> same = solve_in(*sym, 1, B);
    for (const auto& x : got) EXPECT_LT(soltest::rel_diff(x, same), c.sym_card[1] == 'X' ? 1e-10 : 1e-9);
  }
}

TEST(SolverFill, SymmetricPatchesAndJunctionsMatchOneCell) {
  // A patch with a wire standing on its centre, reflected or rotated; the
  // same elements taken as one cell give the reference.
  const std::string cell =
      "SP 0 1 0.05 -0.05 0 0.15 -0.05 0\n"
      "SC 0 0 0.15 0.05 0\n"
      "GW 1 3 0.1 0 0 0.1 0 0.15 .001\n"
      "GW 2 2 0.25 0 0.05 0.3 0.05 0.1 .001\n";
  struct Case {
    const char* what;
    const char* sym;
    int cells;
    double tol;  // a rotation is symmetric to about 1e-10 (2 pi to ten digits)
  } cases[] = {{"reflected", "GX 1 100\n", 2, 1e-10}, {"rotated", "GR 1 3\n", 3, 1e-9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctx = build(cell + c.sym + "GE 0\n", 5 * c.cells, 4 * c.cells);
    ASSERT_EQ(ctx->geo.patch_count, 4 * c.cells);  // each patch split in four
    ASSERT_EQ(ctx->geo.cell_patch_count, 4);
    const int n = ctx->plan.NEQ;
    const std::vector<cplx> B = soltest::random_vector(n, 44u);
    std::vector<std::vector<cplx>> got;
    for (int want : {2, 4, 5}) got.push_back(solve_in(*ctx, want, B));
    one_cell(*ctx);
    const std::vector<cplx> ref = solve_in(*ctx, 1, B);
    for (const auto& x : got) EXPECT_LT(soltest::rel_diff(x, ref), c.tol);
    const Dense Z = system_matrix(*ctx);
    EXPECT_LT(soltest::residual(Z, got.back(), B), 1e-12);
  }
}

std::vector<cplx> matrix_bits(RunContext& ctx) {
  std::vector<cplx> m;
  if (ctx.plan.store_case <= 2) {
    const long long n = static_cast<long long>(ctx.plan.NEQ) * ctx.plan.cell_neq;
    for (long long i = 1; i <= n; ++i) m.push_back(ctx.mat.core_matrix(i));
    return m;
  }
  RecordFile& f = scratch_unit(ctx, 11);
  f.rewind();
  std::vector<unsigned char> r;
  while (f.read(r)) {
    const size_t k = m.size();
    m.resize(k + r.size() / 16);
    std::memcpy(m.data() + k, r.data(), r.size());
  }
  f.rewind();
  return m;
}

// Wires of seven segments on a square grid 1.2 wavelengths apart, 301
// segments in all: most elements take the far form, and the equations
// are shared out in groups of several columns with a short last group.
std::string spread_wires() {
  std::string cards;
  for (int w = 0; w < 43; ++w) {
    char buf[120];
    const double x = 1.2 * (w % 7), y = 1.2 * (w / 7), z = 0.4 + 0.05 * (w % 3);
    std::snprintf(buf, sizeof buf, "GW %d 7 %.2f %.2f %.2f %.2f %.2f %.2f .001\n", w + 1, x, y, z,
                  x + 0.1, y, z + 0.45);
    cards += buf;
  }
  return cards + "GE 0\n";
}

TEST(SolverFill, SameBitsOnOneThreadAndOnAll) {
  struct Case {
    const char* what;
    std::string cards;
    int segs, patches, store_case;
    int ground;  // 0 free space, 1 perfect, 2 reflection coefficients
  } cases[] = {
      {"wires in core", kWires, 17, 0, 1, 0},
      {"a junction on file", kJunction, 4, 7, 3, 0},
      {"reflected patches, cells on file",
       "SP 0 1 0.05 -0.05 0 0.15 -0.05 0\nSC 0 0 0.15 0.05 0\nGW 1 3 0.1 0 0 0.1 0 0.15 .001\n"
       "GX 1 100\nGE 0\n",
       6, 8, 5, 0},
      {"far wires in core", spread_wires(), 301, 0, 1, 0},
      {"far wires over perfect ground", spread_wires(), 301, 0, 1, 1},
      {"far wires over a reflecting ground, on file", spread_wires(), 301, 0, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctx = build(c.cards, c.segs, c.patches);
    if (c.ground != 0) {
      ctx->gnd.image_passes = 2;
      ctx->gnd.ground_type = c.ground == 1 ? 1 : 0;
      if (c.ground == 2) ctx->gnd.ground_zrat = 1.0 / std::sqrt(cplx(10.0, -2.0));
    }
    int64_t core, reserve;
    storage_for(*ctx, c.store_case, core, reserve);
    fblock(*ctx, ctx->plan.cell_neq, ctx->plan.NEQ, core, reserve, ctx->geo.sym_flag);
    ASSERT_EQ(ctx->plan.store_case, c.store_case);
    set_thread_budget(1);
    cm_fill(*ctx, ctx->plan.NEQ, 1.0, 0);
    const std::vector<cplx> one = matrix_bits(*ctx);
    set_thread_budget(8);  // eight threads even on so small a structure
    ASSERT_EQ(thread_budget(), 8);
    cm_fill(*ctx, ctx->plan.NEQ, 1.0, 0);
    set_thread_budget(0);
    const std::vector<cplx> all = matrix_bits(*ctx);
    ASSERT_EQ(one.size(), all.size());
    EXPECT_EQ(std::memcmp(one.data(), all.data(), one.size() * sizeof(cplx)), 0);
  }
}

TEST(SolverFill, FileBlocksAreTheColumnsOfTheArrayInCore) {
  // The fill blocks on file 11 hold the in-core array's columns, block by
  // block, each record of full length; the same with symmetric cells (the
  // modes of case 2 against the blocks of case 4).
  struct Case {
    const char* what;
    std::string cards;
    int segs, patches, in_core, on_file;
  } cases[] = {
      {"patches and a wire", kPlate, 5, 6, 1, 3},
      {"reflected patches with junctions",
       "SP 0 1 0.05 -0.05 0 0.15 -0.05 0\nSC 0 0 0.15 0.05 0\nGW 1 3 0.1 0 0 0.1 0 0.15 .001\n"
       "GX 1 100\nGE 0\n",
       6, 8, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctx = build(c.cards, c.segs, c.patches);
    const long long neq = ctx->plan.NEQ, cn = ctx->plan.cell_neq;
    int64_t core, reserve;
    storage_for(*ctx, c.in_core, core, reserve);
    fblock(*ctx, cn, neq, core, reserve, ctx->geo.sym_flag);
    cm_fill(*ctx, neq, 1.0, 0);
    const std::vector<cplx> whole = matrix_bits(*ctx);
    storage_for(*ctx, c.on_file, core, reserve);
    fblock(*ctx, cn, neq, core, reserve, ctx->geo.sym_flag);
    const StoragePlan& pl = ctx->plan;
    ASSERT_EQ(pl.store_case, c.on_file);
    ASSERT_GT(pl.blk_count, 1);
    ASSERT_NE(pl.blk_last_cols, pl.blk_cols);  // a short last block
    cm_fill(*ctx, neq, 1.0, 0);
    RecordFile& f = scratch_unit(*ctx, 11);
    f.rewind();
    std::vector<unsigned char> r;
    for (int b = 1; b <= pl.blk_count; ++b) {
      ASSERT_TRUE(f.read(r));
      ASSERT_EQ(r.size(), static_cast<size_t>(neq * pl.blk_cols * 16));
      const int cols = b < pl.blk_count ? pl.blk_cols : pl.blk_last_cols;
      EXPECT_EQ(std::memcmp(r.data(), whole.data() + (b - 1) * pl.blk_cols * neq,
                            static_cast<size_t>(neq * cols * 16)),
                0)
          << "block " << b;
    }
    EXPECT_FALSE(f.read(r));
    f.rewind();
  }
}

TEST(SolverFill, TwoPlaneCellsBecomeSumAndDifference) {
  // Segments only, so cell order and natural order agree: the modes of the
  // first cell's rows are x1 + x2 and x1 - x2 of the rows filled whole.
  auto ctx = build(gw_lines({Wire{{0.05, 0, 0}, {0.05, 0.1, 0.25}}}, 5, 0.001) + "GX 1 001\nGE 0\n", 10, 0);
  fblock(*ctx, 5, 10, ctx->plan.IRESRV, 0, ctx->geo.sym_flag);
  ASSERT_EQ(ctx->plan.store_case, 2);
  cm_fill(*ctx, 10, 1.0, 0);
  const std::vector<cplx> modes = matrix_bits(*ctx);
  one_cell(*ctx);
  fblock(*ctx, 10, 10, ctx->plan.IRESRV, 0, 0);
  cm_fill(*ctx, 10, 1.0, 0);
  const std::vector<cplx> whole = matrix_bits(*ctx);
  for (int r = 0; r < 5; ++r)
    for (int a = 0; a < 5; ++a) {
      const cplx x1 = whole[static_cast<size_t>(a + 10 * r)], x2 = whole[static_cast<size_t>(a + 5 + 10 * r)];
      EXPECT_EQ(modes[static_cast<size_t>(a + 10 * r)], x1 + x2);
      EXPECT_EQ(modes[static_cast<size_t>(a + 5 + 10 * r)], x1 - x2);
    }
}

TEST(SolverFill, KernelWarningsReachTheListingWhateverTheThreads) {
  // Pairs of hair-thin wires crossing at their centres: each one's field on
  // the other cannot be resolved, and every such row prints step-limit
  // warnings.  On any number of threads the listing is the same.
  std::string cards;
  const int pairs = 6;
  for (int k = 0; k < pairs; ++k) {
    char buf[160];
    const double x = 0.3 * k;
    std::snprintf(buf, sizeof buf, "GW %d 1 %.2f 0 0 %.2f 0 0 1E-9\nGW %d 1 %.2f -0.05 0 %.2f 0.05 0 1E-9\n",
                  2 * k + 1, x - 0.05, x + 0.05, 2 * k + 2, x, x);
    cards += buf;
  }
  auto ctx = build(cards + "GE 0\n", 2 * pairs, 0);
  fblock(*ctx, 2 * pairs, 2 * pairs, ctx->plan.IRESRV, 0, 0);
  std::string text[2];
  for (int k = 0; k < 2; ++k) {
    kovtest::Capture lst(ctx->lst);
    set_thread_budget(k == 0 ? 1 : 8);
    cm_fill(*ctx, 2 * pairs, 1.0, 0);
    text[k] = lst.text();
  }
  set_thread_budget(0);
  size_t lines = 0;
  for (size_t p = text[0].find(" STEP SIZE LIMITED AT Z="); p != std::string::npos;
       p = text[0].find(" STEP SIZE LIMITED AT Z=", p + 1))
    ++lines;
  EXPECT_EQ(lines, static_cast<size_t>(2 * pairs * 4));
  EXPECT_EQ(text[1], text[0]);
}

TEST(SolverFill, LoadChangesOnlyItsOwnRow) {
  auto ctx = build(kWires, 17, 0);
  const int n = ctx->plan.NEQ, s = 5;  // segment 5 ends at the junction of three
  const Dense Z0 = system_matrix(*ctx);
  const cplx z(50.0, -20.0);
  ctx->lds.load_count = 1;
  ctx->lds.seg_load_z(s) = z;
  const Dense Z1 = system_matrix(*ctx);
  BasisTable bt;
  trio(*ctx, bt, s);
  ASSERT_GE(bt.basis_count, 3);
  for (int r = 1; r <= n; ++r)
    for (int u = 1; u <= n; ++u) {
      cplx want = Z0(r, u);
      if (r == s)
        for (int j = 1; j <= bt.basis_count; ++j)
          if (bt.basis_seg(j) == u) want -= z * (bt.basis_const(j) + bt.basis_cos(j));
      EXPECT_LT(std::abs(Z1(r, u) - want), 1e-12 * std::abs(Z0(r, r))) << r << ' ' << u;
    }

  // With symmetric cells only the first cell's rows are filled, so a load
  // on a segment of the second cell adds nothing.
  auto sym = build(gw_lines({Wire{{0.05, 0, 0}, {0.05, 0.1, 0.25}}}, 5, 0.001) + "GX 1 001\nGE 0\n", 10, 0);
  const int64_t core = sym->plan.IRESRV;
  fblock(*sym, 5, 10, core, 0, sym->geo.sym_flag);
  cm_fill(*sym, 10, 1.0, 0);
  const std::vector<cplx> m0 = matrix_bits(*sym);
  sym->lds.load_count = 1;
  sym->lds.seg_load_z(8) = z;
  cm_fill(*sym, 10, 1.0, 0);
  EXPECT_EQ(matrix_bits(*sym), m0);
}

TEST(SolverFill, ExtendedKernelEndConditions) {
  // Segment 1 along z; its end 2 meets segment 2 (or 2 and 3).
  struct Case {
    const char* what;
    int32_t e1, e2;       // connection values of segment 1
    int32_t n2e1, n2e2;   // of segment 2
    double bend_deg;      // direction of segment 2 off the z axis
    double rad2;          // radius of segment 2 (segment 1: 0.001)
    double tilt1;         // segment 1 off the z axis, degrees
    int32_t c1, c2;
  } cases[] = {
      {"free ends", 0, 0, 0, 0, 0, 0.001, 0, 1, 1},
      {"straight on, same radius", 0, 2, 1, 0, 0, 0.001, 0, 1, 0},
      {"radius off by two parts in a million", 0, 2, 1, 0, 0, 0.001002, 0, 1, 2},
      {"radius off by a half part in a million", 0, 2, 1, 0, 0, 0.0010000005, 0, 1, 0},
      {"bend of 0.05 degrees", 0, 2, 1, 0, 0.05, 0.001, 0, 1, 0},
      {"bend of 0.1 degrees", 0, 2, 1, 0, 0.1, 0.001, 0, 1, 2},
      {"neighbour reversed", 0, -2, 0, -1, 180, 0.001, 0, 1, 0},
      {"a junction of three", 0, 2, 3, 0, 0, 0.001, 0, 1, 2},
      {"end on a patch", 10001, 0, 0, 0, 0, 0.001, 0, 2, 1},
      {"vertical on the ground", 1, 0, 0, 0, 0, 0.001, 0, 0, 1},
      {"slanted on the ground", 1, 0, 0, 0, 0, 0.001, 10, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunContext ctx;
    allocates_main(ctx, 3, 0);
    GeometryTable& g = ctx.geo;
    g.seg_count = 3;
    const double deg = 0.01745329252;
    auto set = [&](int i, double angle, double r, int32_t e1, int32_t e2) {
      g.seg_x(i) = g.seg_y(i) = 0;
      g.seg_z(i) = i;
      g.seg_len(i) = 0.1;
      g.seg_rad(i) = r;
      g.seg_cosx(i) = std::sin(angle * deg);
      g.seg_cosy(i) = 0;
      g.seg_cosz(i) = static_cast<float>(std::cos(angle * deg));
      g.conn_end1(i) = e1;
      g.conn_end2(i) = e2;
    };
    set(1, c.tilt1, 0.001, c.e1, c.e2);
    set(2, c.bend_deg, c.rad2, c.n2e1, c.n2e2);
    set(3, 30, 0.001, -2, 0);
    FieldWork fw;
    fw.sb.ext_kernel = 1;
    const CMat M = cmat(ctx.mat.core_matrix, 3);
    cm_wire_wire(ctx, fw, 1, 1, 0, M, M, 1);  // no rows: the source set-up only
    EXPECT_EQ(fw.sb.end_cond1, c.c1);
    EXPECT_EQ(fw.sb.end_cond2, c.c2);
  }
}

TEST(SolverFill, ImageOverPerfectGroundIsTheReflectedStructure) {
  // A horizontal wire over perfect ground, and the same wire with its
  // mirror image in free space driven in opposition: the currents agree.
  const Wire w{{-0.2, 0, 0.1}, {0.2, 0, 0.1}};
  auto ground = build(gw_lines({w}, 7, 0.001) + "GE 0\n", 7, 0);
  ground->gnd.image_passes = 2;
  ground->gnd.ground_type = 1;
  auto pair = build(gw_lines({w}, 7, 0.001) + "GX 1 001\nGE 0\n", 14, 0);
  const std::vector<cplx> b = soltest::random_vector(7, 55u);
  std::vector<cplx> b2 = b;
  for (const cplx& v : b) b2.push_back(-v);
  const std::vector<cplx> xg = solve_in(*ground, 1, b);
  const std::vector<cplx> xp = solve_in(*pair, 2, b2);
  const std::vector<cplx> first(xp.begin(), xp.begin() + 7), second(xp.begin() + 7, xp.end());
  EXPECT_LT(soltest::rel_diff(first, xg), 1e-12);
  std::vector<cplx> neg;
  for (const cplx& v : second) neg.push_back(-v);
  EXPECT_LT(soltest::rel_diff(neg, xg), 1e-12);
}

TEST(SolverFill, ShortDipoleRadiatesWhatItIsFed) {
  // An electrically short dipole radiates as a current element of moment
  // M = integral of I dz: R = 2 P / |I0|^2 = 80 pi^2 |M / I0|^2 (lengths in
  // wavelengths).  The input resistance from the solved currents must agree,
  // which ties the real part of the matrix to the radiated power.  Its
  // reactance is that of a short dipole, strongly capacitive.
  const double L = 0.02, pi = 3.141592653589793, k = 2 * pi;
  for (int ns : {7, 15}) {
    SCOPED_TRACE(ns);
    auto ctx = build(gw_lines({Wire{{0, 0, -L / 2}, {0, 0, L / 2}}}, ns, 1e-5) + "GE 0\n", ns, 0);
    for (int want : {1, 3}) {
      SCOPED_TRACE(want);
      int64_t core, reserve;
      storage_for(*ctx, want, core, reserve);
      ctx->plan.IMAT = 0;
      fblock(*ctx, ns, ns, core, reserve, 0);
      cm_fill(*ctx, ns, 1.0, 0);
      factrs(*ctx, ns, ns);
      Excitation& ex = ctx->exc;
      ex.exc_type = 0;
      ex.vsrc_count = 1;
      ex.vsrc_seg(1) = (ns + 1) / 2;
      ex.vsrc_volt(1) = cplx(1, 0);
      Arr<cplx>& v = ctx->sol.cur_vec;
      set_excitation(*ctx, ctx->fw, ex.exc_params, 0, v);
      solgf(*ctx, v.ptr(1));
      cur_coef(*ctx, ctx->fw, v);
      const cplx zin = cplx(1, 0) / v((ns + 1) / 2);
      const Solution& so = ctx->sol;
      cplx m = 0;
      for (int i = 1; i <= ns; ++i) {
        const double d = ctx->geo.seg_len(i);
        m += cplx(so.cur_const_re(i), so.cur_const_im(i)) * d +
             cplx(so.cur_cos_re(i), so.cur_cos_im(i)) * (2.0 / k * std::sin(k * d / 2));
      }
      const double r_moment = 80 * pi * pi * std::norm(m / v((ns + 1) / 2));
      EXPECT_NEAR(zin.real(), r_moment, 0.01 * r_moment);
      // The moment of a nearly triangular current: about half the length.
      EXPECT_NEAR(std::abs(m / v((ns + 1) / 2)), L / 2, 0.1 * L / 2);
      EXPECT_LT(zin.imag(), -5000.0);
    }
  }
}

TEST(SolverFill, FlatPlateCarriesThePhysicalOpticsCurrent) {
  // A flat plate under a plane wave at normal incidence: coplanar patches
  // do not couple through the tangential magnetic field, so every patch
  // carries J = 2 n x H.  With E along x and the wave travelling down,
  // J = 2 x / eta.  The plate's mirror image across x = 0 has t1 reversed
  // (and the normal sign negated), so there the t1 component is -2 / eta.
  auto ctx = build("SM 2 2 0.05 0 0 0.25 0 0\nSC 0 0 0.25 0.2 0\nGX 1 100\nGE 0\n", 0, 8);
  ASSERT_EQ(ctx->geo.patch_count, 8);
  ASSERT_EQ(ctx->geo.cell_patch_count, 4);
  const double j = 2.0 / 376.73;  // to the digits of the wave's impedance literal
  Excitation& ex = ctx->exc;
  ex.exc_params.fill(0.0);  // theta = phi = eta = 0: E along x
  for (int pass = 0; pass < 4; ++pass) {
    const int want = pass < 3 ? (pass == 0 ? 2 : pass == 1 ? 4 : 5) : 1;
    if (pass == 3) one_cell(*ctx);
    SCOPED_TRACE(want);
    Arr<cplx>& v = ctx->sol.cur_vec;
    set_excitation(*ctx, ctx->fw, ex.exc_params, 1, v);
    std::vector<cplx> b(16);
    for (int i = 1; i <= 16; ++i) b[static_cast<size_t>(i - 1)] = v(i);
    const std::vector<cplx> x = solve_in(*ctx, want, b);
    for (int p = 1; p <= 8; ++p) {
      const double t1 = p <= 4 ? j : -j;
      EXPECT_LT(std::abs(x[static_cast<size_t>(2 * p - 2)] - t1), 1e-7 * j) << p;
      EXPECT_LT(std::abs(x[static_cast<size_t>(2 * p - 1)]), 1e-7 * j) << p;
    }
  }
}

}  // namespace
}  // namespace kov
