// The storage plan of the N.G.F. sections B, C and D: which case, which
// blocks, where each section starts, the listing lines, and that every
// plan keeps its sections inside the matrix storage and off the old
// factors that stay in memory.
#include <algorithm>
#include <set>
#include <string>

#include "test_solver_common.h"

namespace kov {
namespace {

using kovtest::Capture;

struct Plan {
  int32_t icasx;
  int32_t brow_count, brow_rows, brow_last;
  int32_t count, rc, last;
  int64_t b, c, d, w;
};

Plan plan(RunContext& ctx, int32_t neq, int32_t neq2, int64_t iresrv, int64_t imat, int32_t store_case) {
  ctx.plan.IMAT = imat;
  ctx.plan.store_case = store_case;
  Plan p{};
  fbngf(ctx, neq, neq2, iresrv, p.b, p.c, p.d, p.w);
  const StoragePlan& pl = ctx.plan;
  p.icasx = pl.ICASX;
  p.brow_count = pl.brow_blk_count;
  p.brow_rows = pl.brow_blk_rows;
  p.brow_last = pl.brow_blk_last_rows;
  p.count = pl.ngf_blk_count;
  p.rc = pl.ngf_blk_rc;
  p.last = pl.ngf_blk_last_rc;
  return p;
}

struct Case {
  const char* what;
  int32_t neq, neq2;
  int64_t iresrv, imat;
  int32_t store_case;
  Plan want;
  const char* listing;
};

TEST(NgfPlan, CasesBlocksOffsetsAndLines) {
  const Case cases[] = {
      {"nothing new", 9, 0, 256, 81, 1, {1, 1, 9, 9, 1, 0, 0, 82, 82, 82, 82},
       "\n\n N.G.F. - NUMBER OF NEW UNKNOWNS IS   0\n"},
      {"all after the old matrix", 9, 5, 256, 81, 1, {1, 1, 9, 9, 1, 5, 5, 82, 127, 172, 82},
       "\n\n N.G.F. - NUMBER OF NEW UNKNOWNS IS   5\n"},
      // 115 words wanted, 88 free: the sections go on file beside the old
      // matrix, with one column block of 3 (then 2) in memory.
      {"little room after the old matrix", 9, 5, 169, 81, 1, {3, 1, 9, 9, 2, 3, 2, 82, 109, 136, 82},
       "\n\n N.G.F. - NUMBER OF NEW UNKNOWNS IS   5\n"
       " FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX = 3\n"
       " B FILLED BY ROWS -               NO. BLOCKS =  1   ROWS PER BLOCK =  9   ROWS IN LAST BLOCK =  9\n"
       " B BY COLUMNS, C AND D BY ROWS -  NO. BLOCKS =  2    R/C PER BLOCK =  3    R/C IN LAST BLOCK =  2\n"},
      // The old factors on file: the whole storage serves the sections.
      {"sections in memory, old factors on file", 6, 9, 196, 18, 3, {2, 1, 6, 6, 1, 9, 9, 1, 55, 109, 19},
       "\n\n N.G.F. - NUMBER OF NEW UNKNOWNS IS   9\n"
       " FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX = 2\n"
       " B FILLED BY ROWS -               NO. BLOCKS =  1   ROWS PER BLOCK =  6   ROWS IN LAST BLOCK =  6\n"
       " B BY COLUMNS, C AND D BY ROWS -  NO. BLOCKS =  1    R/C PER BLOCK =  9    R/C IN LAST BLOCK =  9\n"},
      {"B by rows in two blocks", 12, 16, 400, 144, 1, {3, 2, 11, 1, 3, 6, 4, 145, 217, 289, 145},
       "\n\n N.G.F. - NUMBER OF NEW UNKNOWNS IS  16\n"
       " FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX = 3\n"
       " B FILLED BY ROWS -               NO. BLOCKS =  2   ROWS PER BLOCK = 11   ROWS IN LAST BLOCK =  1\n"
       " B BY COLUMNS, C AND D BY ROWS -  NO. BLOCKS =  3    R/C PER BLOCK =  6    R/C IN LAST BLOCK =  4\n"},
      // 240 free words cannot hold D (256): its factors go to file too.
      {"D too large for memory", 11, 16, 361, 121, 1, {4, 2, 10, 1, 3, 6, 4, 122, 188, 254, 122},
       "\n\n N.G.F. - NUMBER OF NEW UNKNOWNS IS  16\n"
       " FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX = 4\n"
       " B FILLED BY ROWS -               NO. BLOCKS =  2   ROWS PER BLOCK = 10   ROWS IN LAST BLOCK =  1\n"
       " B BY COLUMNS, C AND D BY ROWS -  NO. BLOCKS =  3    R/C PER BLOCK =  6    R/C IN LAST BLOCK =  4\n"},
      // Old factors on file, D larger than the whole storage; the work
      // area after the old block buffer bounds the column blocks.
      {"D too large, old factors on file", 2, 8, 36, 2, 3, {4, 1, 2, 2, 4, 2, 2, 1, 5, 9, 3},
       "\n\n N.G.F. - NUMBER OF NEW UNKNOWNS IS   8\n"
       " FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX = 4\n"
       " B FILLED BY ROWS -               NO. BLOCKS =  1   ROWS PER BLOCK =  2   ROWS IN LAST BLOCK =  2\n"
       " B BY COLUMNS, C AND D BY ROWS -  NO. BLOCKS =  4    R/C PER BLOCK =  2    R/C IN LAST BLOCK =  2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunContext ctx;
    Capture lst(ctx.lst);
    const Plan p = plan(ctx, c.neq, c.neq2, c.iresrv, c.imat, c.store_case);
    const Plan& w = c.want;
    EXPECT_EQ(p.icasx, w.icasx);
    EXPECT_EQ(std::vector<int32_t>({p.brow_count, p.brow_rows, p.brow_last}),
              std::vector<int32_t>({w.brow_count, w.brow_rows, w.brow_last}));
    if (c.neq2 > 0) {
      EXPECT_EQ(std::vector<int32_t>({p.count, p.rc, p.last}), std::vector<int32_t>({w.count, w.rc, w.last}));
    }
    EXPECT_EQ(std::vector<int64_t>({p.b, p.c, p.d, p.w}), std::vector<int64_t>({w.b, w.c, w.d, w.w}));
    EXPECT_EQ(lst.text(), c.listing);
  }
}

// Every plan, over a range of sizes, keeps what each step holds in memory
// inside the storage: the row block of B with C and D while filling, the
// column block of X in the work area while the old factors solve it, D'
// whole (cases 1 to 3) or two of its column blocks (case 4); and off the
// old factors when they stay in memory.
TEST(NgfPlan, SectionsStayInsideTheStorage) {
  std::set<int32_t> seen;
  RunContext ctx;  // its listing is not open: the lines go nowhere
  for (int32_t neq = 1; neq <= 9; ++neq)
    for (int32_t neq2 = 1; neq2 <= 9; ++neq2)
      for (int32_t store_case : {1, 3})
        for (int64_t per = 1; per <= (store_case == 1 ? 1 : neq); ++per) {
          const int64_t imat = store_case == 1 ? int64_t{neq} * neq : int64_t{neq} * per;
          for (int64_t iresrv = imat; iresrv <= (neq + neq2 + 1) * (neq + neq2 + 1); ++iresrv) {
            Plan p;
            try {
              p = plan(ctx, neq, neq2, iresrv, imat, store_case);
            } catch (const RunEnd&) {
              continue;  // no room for one block (its message: below)
            }
            const int64_t n = neq, n2 = neq2, rc = p.rc;
            const int64_t low = store_case < 3 ? imat + 1 : 1;  // the old factors stay below
            const bool ok =
                p.b >= low && p.w == imat + 1 && p.c == p.b + n * rc && p.d == p.b + 2 * n * rc &&
                p.d + n2 * rc - 1 <= iresrv && p.b + int64_t{p.brow_rows} * n2 - 1 <= iresrv &&
                p.w + n * rc - 1 <= iresrv && int64_t{p.count - 1} * rc + p.last == n2 &&
                int64_t{p.brow_count - 1} * p.brow_rows + p.brow_last == n &&
                (p.icasx <= 3 ? p.b + n2 * n2 - 1 <= iresrv : p.b + 2 * rc * n2 - 1 <= iresrv) &&
                (p.icasx != 1 || imat + n2 * n2 + 2 * n * n2 <= iresrv);
            if (!ok)
              ADD_FAILURE() << "NEQ " << neq << " NEQ2 " << neq2 << " IRESRV " << iresrv << " IMAT " << imat
                            << " case " << store_case << ": ICASX " << p.icasx << " B " << p.b << " C " << p.c
                            << " D " << p.d << " W " << p.w << " rows " << p.brow_rows << " rc " << rc;
            seen.insert(p.icasx);
          }
        }
  EXPECT_EQ(seen, std::set<int32_t>({1, 2, 3, 4}));
}

TEST(NgfPlan, NoRoomForOneBlockEndsTheRun) {
  RunContext ctx;
  Capture lst(ctx.lst);
  EXPECT_THROW(plan(ctx, 9, 5, 100, 81, 1), RunEnd);
  EXPECT_EQ(lst.text(),
            " ERROR - INSUFFICIENT STORAGE FOR INTERACTION MATRICIES  IRESRV,IMAT,NEQ,NEQ2 =  100   81    9    5\n");
}

}  // namespace
}  // namespace kov
