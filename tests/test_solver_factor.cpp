// Factorisation and solution on synthetic matrices: in memory against the
// blocked elimination on scratch files, symmetric cells against the full
// system, the pivot rules of the elimination, and the failure paths.
#include <cstring>
#include <iostream>
#include <sstream>

#include "test_solver_common.h"

namespace kov {
namespace {

using kovtest::Capture;
using soltest::Dense;

// A context whose SZ-sized arrays hold a structure of `segs` segments and
// `patches` patches in `cells` identical cells, with at least `core`
// words of matrix storage.
void setup(RunContext& ctx, int segs, int patches, int cells, int64_t core = 0) {
  int extra = 0;
  while (static_cast<int64_t>(segs + 2 * patches + extra) * (segs + 2 * patches + extra) < core) ++extra;
  allocates_main(ctx, segs + extra, patches);
  GeometryTable& g = ctx.geo;
  g.seg_count = segs;
  g.patch_count = patches;
  g.cell_seg_count = segs / cells;
  g.cell_patch_count = patches / cells;
  ctx.plan.NEQ = segs + 2 * patches;
  ctx.plan.cell_neq = g.cell_seg_count + 2 * g.cell_patch_count;
}

// Plans, stores, factors and solves the transposed array T (no symmetry)
// for the right-hand sides B.
std::vector<cplx> plain_solve(const Dense& Z, const std::vector<cplx>& B, int nrhs, int64_t core,
                              int64_t reserve, int expect_case, std::string* listing = nullptr) {
  const int n = Z.n;
  RunContext ctx;
  Capture lst(ctx.lst);
  setup(ctx, n, 0, 1, core);
  fblock(ctx, n, n, core, reserve, 0);
  EXPECT_EQ(ctx.plan.store_case, expect_case);
  Dense T(n, n);
  for (int r = 1; r <= n; ++r)
    for (int u = 1; u <= n; ++u) T(u, r) = Z(r, u);
  soltest::store_filled(ctx, T);
  factrs(ctx, n, n);
  std::vector<cplx> X = B;
  soltest::solve_all(ctx, X, n, nrhs);
  if (listing) *listing = lst.text();
  return X;
}

struct FileCase {
  const char* what;
  int n;
  int64_t core, reserve;
};

TEST(SolverFactor, FileStorageAgreesWithMemory) {
  const FileCase cases[] = {
      {"order 3 in blocks of one column", 3, 6, 0},
      {"a last block of one column", 7, 84, 40},
      {"six blocks of two columns", 12, 60, 0},
      {"two blocks with half the core kept", 10, 100, 50},
      {"forty blocks", 40, 80, 0},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = c.n, nrhs = 3;
    const Dense Z = soltest::random_matrix(n, 11u + static_cast<unsigned>(n));
    const std::vector<cplx> B = soltest::random_vector(n * nrhs, 5u);
    const std::vector<cplx> Xc = plain_solve(Z, B, nrhs, static_cast<int64_t>(n) * n, 0, 1);
    std::string listing;
    const std::vector<cplx> Xf = plain_solve(Z, B, nrhs, c.core, c.reserve, 3, &listing);
    EXPECT_NE(listing.find(" CP TIME TAKEN FOR FACTORIZATION = "), std::string::npos);
    for (int t = 0; t < nrhs; ++t) {
      std::vector<cplx> b(B.begin() + t * n, B.begin() + (t + 1) * n);
      std::vector<cplx> xc(Xc.begin() + t * n, Xc.begin() + (t + 1) * n);
      std::vector<cplx> xf(Xf.begin() + t * n, Xf.begin() + (t + 1) * n);
      EXPECT_LT(soltest::residual(Z, xc, b), 1e-14);
      EXPECT_LT(soltest::residual(Z, xf, b), 1e-14);
      EXPECT_LT(soltest::rel_diff(xf, xc), 1e-12);
      // One right-hand side at a time gives the same numbers as all at once.
      const std::vector<cplx> x1 = plain_solve(Z, b, 1, c.core, c.reserve, 3);
      EXPECT_EQ(x1, xf);
    }
  }
}

// All records of a scratch file, from its start.
std::vector<std::vector<unsigned char>> records(RunContext& ctx, int unit) {
  RecordFile& f = scratch_unit(ctx, unit);
  f.rewind();
  std::vector<std::vector<unsigned char>> all;
  std::vector<unsigned char> r;
  while (f.read(r)) all.push_back(r);
  f.rewind();
  return all;
}

cplx value(const std::vector<unsigned char>& rec, int i) {
  cplx v;
  std::memcpy(&v, rec.data() + 16 * (i - 1), 16);
  return v;
}

// Stores the 3 x 3 transposed array S with six words of core, so one
// column a block on file, and factors it.
void factor_in_column_blocks(RunContext& ctx, const Dense& S) {
  setup(ctx, 3, 0, 1);
  fblock(ctx, 3, 3, 6, 0, 0);
  soltest::store_filled(ctx, S);
  factrs(ctx, 3, 3);
}

TEST(SolverFactor, OrderThreeInOneColumnBlocks) {
  // Column 1 of the stored array has its largest value in its last row;
  // column 2 keeps its pivot in place.
  Dense S(3, 3);
  S(1, 1) = 1; S(2, 1) = 2; S(3, 1) = 5;
  S(1, 2) = 0; S(2, 2) = 10; S(3, 2) = 0;
  S(1, 3) = 1; S(2, 3) = 1; S(3, 3) = 7;
  RunContext ctx;
  Capture lst(ctx.lst);
  factor_in_column_blocks(ctx, S);
  ASSERT_EQ(ctx.plan.cell_blk_count, 3);
  EXPECT_EQ(ctx.mat.elim_pivots(1), 3);
  EXPECT_EQ(ctx.mat.elim_pivots(2), 2);
  const auto fwd = records(ctx, 13), rev = records(ctx, 14);
  ASSERT_EQ(fwd.size(), 3u);
  ASSERT_EQ(rev.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fwd[static_cast<size_t>(i)], rev[static_cast<size_t>(2 - i)]);
  EXPECT_EQ(value(fwd[0], 1), cplx(5, 0));    // the pivot
  EXPECT_EQ(value(fwd[0], 3), cplx(0.2, 0));  // the multiplier of the value once in row 1
  // The permutation brings row 3 of the array first.
  EXPECT_EQ(ctx.mat.pivots(1), 3);
  // Solution of the system S^T x = b.
  Dense Z(3, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) Z(i, j) = S(j, i);
  std::vector<cplx> b = {cplx(1, 1), cplx(-2, 0), cplx(0, 3)};
  std::vector<cplx> x = b;
  soltest::solve_all(ctx, x, 3, 1);
  EXPECT_LT(soltest::residual(Z, x, b), 1e-14);
  EXPECT_EQ(lst.text().find("PIVOT"), std::string::npos);
}

TEST(SolverFactor, EqualCandidatesTakeTheLaterRow) {
  Dense S(3, 3);
  S(1, 1) = cplx(3, 0); S(2, 1) = cplx(0, 3); S(3, 1) = cplx(-3, 0);
  S(1, 2) = 1; S(2, 2) = 4; S(3, 2) = 1;
  S(1, 3) = 2; S(2, 3) = 1; S(3, 3) = 5;
  RunContext ctx;
  Capture lst(ctx.lst);
  factor_in_column_blocks(ctx, S);
  EXPECT_EQ(ctx.mat.elim_pivots(1), 3);
}

TEST(SolverFactor, ZeroFirstColumnWarnsAndGoesOn) {
  Dense S(3, 3);
  S(1, 2) = 1; S(2, 2) = 4; S(3, 2) = 1;
  S(1, 3) = 2; S(2, 3) = 1; S(3, 3) = 5;
  RunContext ctx;
  Capture lst(ctx.lst);
  factor_in_column_blocks(ctx, S);
  const std::string text = lst.text();
  EXPECT_NE(text.find(" PIVOT(  0)=  0.00000000E+00\n"), std::string::npos) << text;
  const auto fwd = records(ctx, 13);
  ASSERT_EQ(fwd.size(), 3u);
  EXPECT_FALSE(std::isfinite(value(fwd[0], 2).real()));
}

TEST(SolverFactor, SingleBlockOnFileIsFactoredToo) {
  // A file plan whose cell is one block: the elimination has no second
  // block to sweep, yet its factors must reach the solution files.
  const int n = 6;
  const Dense Z = soltest::random_matrix(n, 3u);
  const std::vector<cplx> b = soltest::random_vector(n, 4u);
  RunContext ctx;
  Capture lst(ctx.lst);
  setup(ctx, n, 0, 1);
  StoragePlan& pl = ctx.plan;
  pl.store_case = 3;
  pl.blk_count = pl.cell_blk_count = 1;
  pl.blk_cols = pl.blk_last_cols = pl.cell_blk_cols = pl.cell_blk_last_cols = n;
  Dense T(n, n);
  for (int r = 1; r <= n; ++r)
    for (int u = 1; u <= n; ++u) T(u, r) = Z(r, u);
  soltest::store_filled(ctx, T);
  factrs(ctx, n, n);
  std::vector<cplx> x = b;
  soltest::solve_all(ctx, x, n, 1);
  EXPECT_LT(soltest::residual(Z, x, b), 1e-14);
}

TEST(SolverFactor, MissingBlocksEndTheRunWithTheirCaller) {
  struct Case {
    int records;
    const char* listing;
  } cases[] = {
      {0, "  EOF ON UNIT 11  NBLKS=   1  NEOF=    17\n"},
      {1, "  EOF ON UNIT 11  NBLKS=   1  NEOF=    18\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    RunContext ctx;
    Capture lst(ctx.lst);
    setup(ctx, 4, 0, 1);
    fblock(ctx, 4, 4, 8, 0, 0);  // blocks of one column
    Arr<cplx>& core = ctx.mat.core_matrix;
    for (int i = 1; i <= c.records; ++i) blckot(ctx, span(core), 11, 1, 8, 1, 31);
    scratch_unit(ctx, 11).rewind();
    EXPECT_THROW(factrs(ctx, 4, 4), RunEnd);
    const std::string text = lst.text();
    EXPECT_EQ(text.substr(text.find("  EOF")), c.listing);
  }
}

TEST(SolverFactor, ShortRecordEndsTheRun) {
  RunContext ctx;
  Capture lst(ctx.lst);
  setup(ctx, 4, 0, 1);
  Arr<cplx>& core = ctx.mat.core_matrix;
  blckot(ctx, span(core), 12, 1, 4, 1, 0);  // two values
  scratch_unit(ctx, 12).rewind();
  std::string err = "<the run did not end>";
  try {
    blck_read(ctx, span(core), 12, 1, 8, 1, 121);  // four asked for
  } catch (const RunEnd& e) {
    err = e.text;
  }
  ASSERT_FALSE(ctx.scratch_path[1].empty());
  EXPECT_EQ(err, ctx.scratch_path[1] + ": input error: a record of 32 bytes where 64 were expected");
  EXPECT_EQ(lst.text(), " ERROR READING SCRATCH FILE OF UNIT 12 (" + ctx.scratch_path[1] +
                            "): A RECORD OF 32 BYTES WHERE 64 WERE EXPECTED\n");
}

TEST(SolverFactor, BlockRecordsLandInTheirSliceOnly) {
  // Slices of either slot, of sizes around the file's 4 KB buffering and
  // beyond 64 KB, written and read back into a buffer of other values.
  for (long long count : {1LL, 255LL, 256LL, 257LL, 4097LL}) {
    for (int slot : {1, 2}) {
      SCOPED_TRACE(std::to_string(count) + " values, slot " + std::to_string(slot));
      RunContext ctx;
      Capture lst(ctx.lst);
      const long long first = slot == 1 ? 1 : count + 1;
      const int64_t h1 = 2 * first - 1, h2 = h1 - 1 + 2 * count;
      std::vector<cplx> src(static_cast<size_t>(2 * count)), dst(src.size() + 1, cplx(-7, 7));
      for (size_t i = 0; i < src.size(); ++i) src[i] = cplx(0.5 * static_cast<double>(i), -1.0 / (1.0 + i));
      Span<cplx> S{src.data(), static_cast<long long>(src.size())};
      Span<cplx> D{dst.data(), static_cast<long long>(dst.size())};
      blckot(ctx, S, 13, h1, h2, 1, 0);
      blckot(ctx, S, 13, 1, 2, 1, 0);  // a record of one value after it
      scratch_unit(ctx, 13).rewind();
      blck_read(ctx, D, 13, h1, h2, 1, 121);
      for (long long i = 1; i <= static_cast<long long>(dst.size()); ++i) {
        const bool in = i >= first && i < first + count;
        ASSERT_EQ(D(i), in ? S(i) : cplx(-7, 7)) << "element " << i;
      }
      // A record longer than the slice fills the slice; the next record
      // follows it.
      scratch_unit(ctx, 13).rewind();
      blck_read(ctx, D, 13, 2 * static_cast<int64_t>(dst.size()) - 1, 2 * static_cast<int64_t>(dst.size()), 1, 121);
      EXPECT_EQ(D(static_cast<long long>(dst.size())), S(first));
      blck_read(ctx, D, 13, 1, 2, 1, 121);
      EXPECT_EQ(D(1), S(1));
      EXPECT_THROW(blck_read(ctx, D, 13, 1, 2, 1, 122), RunEnd);
      EXPECT_EQ(lst.text(), "  EOF ON UNIT 13  NBLKS=   1  NEOF=   122\n");
    }
  }
}

TEST(SolverFactor, RecordTooLargeToFrameIsRefused) {
  RunContext ctx;
  Capture lst(ctx.lst);
  cplx one;
  // 2^27 complex values are 2^31 bytes, one more than a count can hold.
  const long long n = 1LL << 27;
  EXPECT_THROW(blckot(ctx, Span<cplx>{&one, n}, 11, 1, 2 * n, 1, 31), RunEnd);
  EXPECT_EQ(lst.text(), " ERROR - MATRIX BLOCK OF  2147483648 BYTES IS TOO LARGE FOR ONE FILE RECORD\n");
}

class ConsoleInput {
 public:
  explicit ConsoleInput(const std::string& text) : in_(text), old_(std::cin.rdbuf(in_.rdbuf())) {}
  ~ConsoleInput() { std::cin.rdbuf(old_); }
  std::string rest() {
    std::string s;
    std::getline(std::cin, s, '\0');
    return s;
  }

 private:
  std::istringstream in_;
  std::streambuf* old_;
};

TEST(SolverFactor, LapackFailureGoesToTheConsoleAndTheListing) {
  {
    RunContext ctx;
    Capture lst(ctx.lst), con(ctx.con);
    ConsoleInput in("\nnext\n");
    std::vector<cplx> A(9, cplx(0, 0));
    std::vector<int32_t> piv(3);
    EXPECT_THROW(factr(ctx, 3, A.data(), piv.data(), 3), RunEnd);
    EXPECT_EQ(con.text(), format_free({"INFO 'GETRF' = ", 1}));
    // The listing ends with the reason: the singular unknown and what it means.
    EXPECT_EQ(lst.text(),
              "\n ERROR - THE MATRIX IS SINGULAR AT UNKNOWN      1: ZGETRF FOUND A ZERO PIVOT\n"
              " THE STRUCTURE IS ONE THE KERNELS CANNOT SOLVE, SUCH AS A WIRE OF ZERO RADIUS OR A "
              "FREQUENCY OUT OF RANGE\n");
    EXPECT_EQ(in.rest(), "next\n");  // one line was waited for
  }
  {
    // Equations 1 and 2 are proportional: the second pivot vanishes.
    RunContext ctx;
    Capture lst(ctx.lst), con(ctx.con);
    ConsoleInput in("\n");
    std::vector<cplx> A = {1, 2, 0, 2, 4, 0, 0, 0, 1};
    std::vector<int32_t> piv(3);
    EXPECT_THROW(factr(ctx, 3, A.data(), piv.data(), 3), RunEnd);
    EXPECT_EQ(con.text(), format_free({"INFO 'GETRF' = ", 2}));
    EXPECT_NE(lst.text().find("SINGULAR AT UNKNOWN      2:"), std::string::npos);
  }
  {
    RunContext ctx;
    Capture lst(ctx.lst), con(ctx.con);
    ConsoleInput in("\n");
    std::vector<cplx> A(9, cplx(1, 0)), b(3);
    std::vector<int32_t> piv = {1, 2, 3};
    EXPECT_THROW(solve(ctx, 3, A.data(), piv.data(), b.data(), 1), RunEnd);  // lda < n
    EXPECT_EQ(con.text(), format_free({"INFO 'GETRS' = ", -5}));
    EXPECT_EQ(lst.text(), "\n ERROR - ARGUMENT  5 HANDED TO ZGETRS IS ILLEGAL\n");
  }
}

// ---------------------------------------------------------------------------
// Symmetric cells.

// Index of cell-order position (cell c, value v of the cell) in natural
// order: a cell's segments among all segments, its patch values after
// all segments.
int natural(int c, int v, int csc, int cpc, int cells) {
  if (v <= csc) return (c - 1) * csc + v;
  return cells * csc + (c - 1) * 2 * cpc + (v - csc);
}

struct SymCase {
  const char* what;
  int csc, cpc, cells, sym;
  int64_t core, reserve;
  int store_case;
};

TEST(SolverFactor, SymmetricCellsSolveTheWholeSystem) {
  const SymCase cases[] = {
      {"two plane cells, segments only, in core", 3, 0, 2, 1, 1000, 0, 2},
      {"two plane cells with patches, in core", 2, 1, 2, 1, 1000, 0, 2},
      {"four plane cells on file, cells in core", 2, 1, 4, 1, 40, 0, 4},
      {"eight plane cells, cells on file", 2, 1, 8, 2, 32, 17, 5},
      {"three rotated cells, in core", 2, 1, 3, -1, 1000, 0, 2},
      {"three rotated cells, one fill block", 2, 1, 3, -1, 48, 10, 4},
      {"three rotated cells, cells on file", 2, 2, 3, -1, 30, 0, 5},
      {"five rotated cells, cells on file", 1, 1, 5, -1, 30, 22, 5},
  };
  for (const SymCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int cn = c.csc + 2 * c.cpc, neq = cn * c.cells;
    // Cell blocks A_0 .. A_{cells-1}: the reflection group combines cells
    // by exclusive or, the rotation group by differences modulo cells.
    std::vector<Dense> A;
    for (int k = 0; k < c.cells; ++k)
      A.push_back(soltest::random_matrix(cn, 100u + static_cast<unsigned>(k),
                                          k == 0 ? 3.0 * std::sqrt(static_cast<double>(c.cells)) : 0.0));
    auto block = [&](int a, int b) -> const Dense& {
      const int k = c.sym >= 1 ? ((a - 1) ^ (b - 1)) : ((b - a) % c.cells + c.cells) % c.cells;
      return A[static_cast<size_t>(k)];
    };
    Dense Z(neq, neq);  // natural order
    for (int a = 1; a <= c.cells; ++a)
      for (int b = 1; b <= c.cells; ++b)
        for (int i = 1; i <= cn; ++i)
          for (int j = 1; j <= cn; ++j)
            Z(natural(a, i, c.csc, c.cpc, c.cells), natural(b, j, c.csc, c.cpc, c.cells)) =
                block(a, b)(i, j);

    RunContext ctx;
    Capture lst(ctx.lst);
    setup(ctx, c.csc * c.cells, c.cpc * c.cells, c.cells, c.core);
    fblock(ctx, cn, neq, c.core, c.reserve, c.sym);
    ASSERT_EQ(ctx.plan.store_case, c.store_case);
    // The first cell's rows, transposed and taken to symmetry modes.
    Dense T(neq, cn);
    for (int r = 1; r <= cn; ++r)
      for (int a = 1; a <= cn; ++a) {
        for (int m = 1; m <= c.cells; ++m) {
          cplx s = A[0](r, a);
          for (int l = 2; l <= c.cells; ++l) {
            const cplx f = m == 1 ? cplx(1, 0) : ctx.mat.sym_factor(m + (l - 1) * 16);
            s += f * A[static_cast<size_t>(l - 1)](r, a);
          }
          T(a + (m - 1) * cn, r) = s;
        }
      }
    soltest::store_filled(ctx, T);
    factrs(ctx, cn, neq);
    const int nrhs = 2;
    const std::vector<cplx> B = soltest::random_vector(neq * nrhs, 9u);
    std::vector<cplx> X = B;
    soltest::solve_all(ctx, X, neq, nrhs);
    for (int t = 0; t < nrhs; ++t) {
      std::vector<cplx> b(B.begin() + t * neq, B.begin() + (t + 1) * neq);
      std::vector<cplx> x(X.begin() + t * neq, X.begin() + (t + 1) * neq);
      // The rotation factors carry 2 pi to ten digits, so the modes are
      // orthogonal to about 1e-11 only.
      EXPECT_LT(soltest::residual(Z, x, b), c.sym >= 1 ? 1e-14 : 1e-10);
    }
  }
}

TEST(SolverFactor, EqualCellsExciteOnlyTheFirstMode) {
  // Three rotated cells of one segment: a right-hand side equal in every
  // cell is the first mode alone, so its solution is equal in every cell.
  RunContext ctx;
  setup(ctx, 3, 0, 3);
  fblock(ctx, 1, 3, 100, 0, -1);
  const cplx a0(4, 1), a1(0.5, -0.25), a2(-0.3, 0.7);
  Dense T(3, 1);
  T(1, 1) = a0 + a1 + a2;
  T(2, 1) = a0 + ctx.mat.sym_factor(2 + 16) * a1 + ctx.mat.sym_factor(2 + 32) * a2;
  T(3, 1) = a0 + ctx.mat.sym_factor(3 + 16) * a1 + ctx.mat.sym_factor(3 + 32) * a2;
  soltest::store_filled(ctx, T);
  factrs(ctx, 1, 3);
  std::vector<cplx> x = {cplx(1, 2), cplx(1, 2), cplx(1, 2)};
  soltest::solve_all(ctx, x, 3, 1);
  const cplx want = cplx(1, 2) / (a0 + a1 + a2);
  for (const cplx& v : x) EXPECT_LT(std::abs(v - want) / std::abs(want), 1e-10);
}

}  // namespace
}  // namespace kov
