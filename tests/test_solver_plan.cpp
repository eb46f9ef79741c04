// The storage plan: which case a matrix falls into, its block sizes and
// listing lines, and the symmetry factor matrix.
#include <cmath>

#include "test_solver_common.h"

namespace kov {
namespace {

using kovtest::Capture;

// Calls fblock with a matrix shape, the words of core, a reserve and a symmetry code, then checks
// what it leaves in the RunContext: the block layout in plan, the text on the listing and the
// factors in mat. Two tables drive the first half, one of accepted layouts and one of inputs that
// must end the run with RunEnd. The other tests read the factors back through factor(), for a
// negative code against cosines and sines, for positive codes against orthogonality and a fixed 4
// by 4 table. Each case has its own RunContext, so nothing carries over.
struct PlanCase {
  const char* what;
  int32_t nrow, ncol;
  int64_t core, reserve;
  // Zero is no symmetry, negative is rotation and positive is mirror planes; with symmetry, ncol /
  // nrow is the number of cells, so 5 by 20 has 4.
  int32_t sym;
  int32_t store_case, blk_count, blk_cols, blk_last;
  int32_t cblk_count, cblk_cols, cblk_last;  // checked for cases 3 to 5
  int64_t imat;
  const char* listing;
};

TEST(SolverPlan, CasesBlocksAndLines) {
  const PlanCase cases[] = {
      {"20 segments in 400 words", 20, 20, 400, 0, 0, 1, 1, 20, 20, 0, 0, 0, 400, ""},
      {"the same with half kept for an N.G.F. file", 20, 20, 400, 200, 0, 3, 2, 10, 10, 2, 10, 10, 200,
       "\n\n MATRIX FILE STORAGE -  NO. BLOCKS=    2 COLUMNS PER BLOCK=   10 COLUMNS IN LAST BLOCK=   10\n"},
      {"order 7 with 40 words kept: a last block of one column", 7, 7, 84, 40, 0, 3, 2, 6, 1, 2, 6, 1, 42,
       "\n\n MATRIX FILE STORAGE -  NO. BLOCKS=    2 COLUMNS PER BLOCK=    6 COLUMNS IN LAST BLOCK=    1\n"},
      {"symmetric cells in core", 5, 20, 100, 0, 1, 2, 1, 5, 5, 0, 0, 0, 100, ""},
      {"4 cells of 5 unknowns, a cell fits", 5, 20, 60, 0, 1, 4, 2, 3, 2, 1, 5, 5, 25,
       "\n\n MATRIX FILE STORAGE -  NO. BLOCKS=    2 COLUMNS PER BLOCK=    3 COLUMNS IN LAST BLOCK=    2\n"
       " SUBMATRICIES FIT IN CORE\n"},
      {"a single fill block in case 4", 4, 12, 48, 10, -1, 4, 1, 4, 4, 1, 4, 4, 16,
       "\n\n MATRIX FILE STORAGE -  NO. BLOCKS=    1 COLUMNS PER BLOCK=    4 COLUMNS IN LAST BLOCK=    4\n"
       " SUBMATRICIES FIT IN CORE\n"},
      {"cells on file too", 6, 18, 30, 0, -1, 5, 6, 1, 1, 3, 2, 2, 12,
       "\n\n MATRIX FILE STORAGE -  NO. BLOCKS=    6 COLUMNS PER BLOCK=    1 COLUMNS IN LAST BLOCK=    1\n"
       " SUBMATRIX PARTITIONING -  NO. BLOCKS=    3 COLUMNS PER BLOCK=    2 COLUMNS IN LAST BLOCK=    2\n"},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunContext ctx;
    Capture lst(ctx.lst);
    fblock(ctx, c.nrow, c.ncol, c.core, c.reserve, c.sym);
    const StoragePlan& pl = ctx.plan;
    EXPECT_EQ(pl.store_case, c.store_case);
    EXPECT_EQ(pl.blk_count, c.blk_count);
    EXPECT_EQ(pl.blk_cols, c.blk_cols);
    EXPECT_EQ(pl.blk_last_cols, c.blk_last);
    // Cases 1 and 2 hold the whole matrix in core, so the zeros in their cell columns are fillers
    // and not expected values.
    if (c.store_case >= 3) {
      EXPECT_EQ(pl.cell_blk_count, c.cblk_count);
      EXPECT_EQ(pl.cell_blk_cols, c.cblk_cols);
      EXPECT_EQ(pl.cell_blk_last_cols, c.cblk_last);
    }
    // IMAT follows the piece held at once: 7 rows by 6 columns give 42 in case 3, a whole 5 by 5
    // cell gives 25 in case 4, and 6 rows by 2 columns of a cell give 12 in case 5.
    EXPECT_EQ(pl.IMAT, c.imat);
    EXPECT_EQ(lst.text(), c.listing);
  }
}

struct PlanError {
  const char* what;
  int32_t nrow, ncol;
  int64_t core, reserve;
  int32_t sym;
  // The complete output, so a plan refused late also shows its block line: with 25 words and 21
  // reserved the fill blocks are listed first, then the 4 words left cannot hold a cell column of
  // 5.
  const char* listing;
};

TEST(SolverPlan, RefusedPlansEndTheRun) {
  const PlanError cases[] = {
      {"no room for one column", 10, 10, 15, 0, 0, " ERROR - INSUFFICIENT STORAGE FOR MATRIX   10   10\n"},
      {"symmetric: no room for one fill column", 5, 20, 19, 0, 1,
       " ERROR - INSUFFICIENT STORAGE FOR MATRIX    5   20\n"},
      {"symmetric: no room for a cell block", 5, 20, 25, 21, 1,
       "\n\n MATRIX FILE STORAGE -  NO. BLOCKS=    5 COLUMNS PER BLOCK=    1 COLUMNS IN LAST BLOCK=    1\n"
       " ERROR - INSUFFICIENT STORAGE FOR MATRIX    5   20\n"},
      {"cells that do not divide", 6, 20, 1000, 0, 1, " SYMMETRY ERROR - NROW,NCOL=    6   20\n"},
      {"plane symmetry with 3 cells", 5, 15, 1000, 0, 1, " SYMMETRY ERROR - NROW,NCOL=    5   15\n"},
      {"more cells than the factor matrix holds", 1, 17, 1000, 0, -1,
       " SYMMETRY ERROR - NUMBER OF SYMMETRIC CELLS   17 EXCEEDS 16\n"},
      // 40000 unknowns in half their square: blocks of 10000 columns, a
      // record of 6.4E9 bytes that no 32-bit count can frame.
      {"a block too large for one record", 40000, 40000, 800000000LL, 0, 0,
       "\n\n MATRIX FILE STORAGE -  NO. BLOCKS=    4 COLUMNS PER BLOCK=10000 COLUMNS IN LAST BLOCK=10000\n"
       " ERROR - MATRIX BLOCK OF  6400000000 BYTES IS TOO LARGE FOR ONE FILE RECORD\n"},
  };
  for (const PlanError& c : cases) {
    SCOPED_TRACE(c.what);
    RunContext ctx;
    Capture lst(ctx.lst);
    EXPECT_THROW(fblock(ctx, c.nrow, c.ncol, c.core, c.reserve, c.sym), RunEnd);
    EXPECT_EQ(lst.text(), c.listing);
  }
}

// Takes row and column from 1 and stores by columns with a fixed stride of 16, whatever the number
// of cells; (2, 2) is element 18.
cplx factor(const RunContext& ctx, int i, int j) { return ctx.mat.sym_factor(i + (j - 1) * 16); }

TEST(SolverPlan, RotationalFactorsAreTheCellFourierFactors) {
  RunContext ctx;
  fblock(ctx, 2, 6, 100, 0, -1);  // 3 cells in core
  ASSERT_EQ(ctx.plan.store_case, 2);
  // Must stay rounded to ten digits: full precision would move the angle of (2, 2) by about 7e-12,
  // far outside the 1e-15 tolerance below.
  const double tp = 6.2831853072;
  const int cells = 3;
  for (int i = 2; i <= cells; ++i)
    for (int j = 2; j <= cells; ++j) {
      // Entry (3, 3) gets 4/3 of a turn, which equals the third of a turn of (2, 2).
      const double th = tp / cells * (i - 1) * (j - 1);
      EXPECT_NEAR(factor(ctx, i, j).real(), std::cos(th), 1e-15);
      EXPECT_NEAR(factor(ctx, i, j).imag(), std::sin(th), 1e-15);
    }
  // Row and column 1 are not written.
  EXPECT_EQ(factor(ctx, 1, 2), cplx(0.0, 0.0));
  EXPECT_EQ(factor(ctx, 2, 1), cplx(0.0, 0.0));
  // 2 pi to ten digits: a third of a turn to about 1e-11.
  EXPECT_NEAR(factor(ctx, 2, 2).real(), -0.5, 1e-10);
  EXPECT_NEAR(factor(ctx, 2, 2).imag(), std::sqrt(3.0) / 2, 1e-10);
}

TEST(SolverPlan, PlaneFactorsFormAHadamardMatrix) {
  for (int cells : {2, 4, 8}) {
    SCOPED_TRACE(cells);
    RunContext ctx;
    fblock(ctx, 3, 3 * cells, 10000, 0, 1);
    // Entries are +-1, rows are mutually orthogonal, the first row is all 1.
    for (int i = 1; i <= cells; ++i)
      for (int j = 1; j <= cells; ++j) {
        const cplx f = factor(ctx, i, j);
        EXPECT_TRUE(f == cplx(1, 0) || f == cplx(-1, 0));
        if (i == 1) {
          EXPECT_EQ(f, cplx(1, 0));
        }
        for (int k = i + 1; k <= cells; ++k) {
          cplx dot = 0;
          for (int l = 1; l <= cells; ++l) dot += factor(ctx, i, l) * factor(ctx, k, l);
          // Sums of +1 and -1 are exact in floating point, so no tolerance is needed.
          EXPECT_EQ(dot, cplx(0, 0));
        }
      }
  }
  RunContext ctx;
  fblock(ctx, 1, 4, 100, 0, 2);
  // Orthogonality alone would accept reordered rows, so this fixes the order: the sign is negative
  // when the zero-based row and column share an odd number of set bits, as 3 and 1 do.
  const int want[4][4] = {{1, 1, 1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}, {1, -1, -1, 1}};
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(factor(ctx, i, j), cplx(want[i - 1][j - 1], 0));
}

}  // namespace
}  // namespace kov
