// The interaction matrix: storage plan, fill, factorisation and solution.
// Matrices are handed as pointers to their first element (column-major,
// with the leading dimension given); vectors as pointers to element 1.
#pragma once

#include <cstdint>

#include "common/context.h"

namespace kov {

// Plans the storage of an nrow x ncol matrix (nrow = unknowns of one
// symmetric cell, ncol = all unknowns) in `core` complex words of which
// `reserve` stay free; sets the block words of ctx.plan and sym_factor and
// prints the storage lines.
void fblock(RunContext& ctx, int32_t nrow, int32_t ncol, int64_t core, int64_t reserve,
            int32_t sym);

// Plans the N.G.F. sections B, C, D of neq2 new unknowns beside the neq old
// ones (IMAT and store_case from the N.G.F. file): sets ICASX and the
// section block words and returns where B, C, D and the work area start in
// core_matrix; prints the N.G.F. storage lines.
void fbngf(RunContext& ctx, int32_t neq, int32_t neq2, int64_t iresrv, int64_t& b_off,
           int64_t& c_off, int64_t& d_off, int64_t& w_off);

// Fills the interaction matrix of the primary structure into
// ctx.mat.core_matrix (in memory, or in column blocks on scratch file 11),
// with loads subtracted and symmetric cells transformed to modes.
void cm_fill(RunContext& ctx, int32_t neq, double dist, int32_t ek);

// Factors the filled matrix by the storage plan (n = cell_neq).
void factrs(RunContext& ctx, int32_t n, int32_t neq);

// LU factorisation of an n x n matrix (ZGETRF) and the transposed solve
// (ZGETRS "T") with one right-hand side.  A failed call is reported on the
// console and ends the run.
void factr(RunContext& ctx, int32_t n, cplx* A, int32_t* ipiv, int32_t lda);
void solve(RunContext& ctx, int32_t n, cplx* A, int32_t* ipiv, cplx* b, int32_t lda);

// Solves the factored primary system for the right-hand side x (natural
// order: segments, then patch pairs), in place.  With an N.G.F. file in
// use, the augmented system.
void solgf(RunContext& ctx, cplx* x);

// ---------------------------------------------------------------------------
// Working pieces of the solver, also used by the N.G.F. routines and the
// tests.

// A run of elements of an array handed on to a routine: element i (from 1)
// is p[i - 1].  The sanitizer build checks every index against n.
template <class T>
struct Span {
  T* p = nullptr;
  long long n = 0;
  T& operator()(long long i) const {
#ifdef KOV_BOUNDS_CHECK
    if (i < 1 || i > n) bounds_failure(i, n);
#endif
    return p[i - 1];
  }
  Span from(long long i) const {  // the run that starts at element i
#ifdef KOV_BOUNDS_CHECK
    if (i < 1 || i > n + 1) bounds_failure(i, n);
#endif
    return Span{p + (i - 1), n - (i - 1)};
  }
  T* ptr(long long i = 1) const { return from(i).p; }
};

template <class T>
Span<T> span(Arr<T>& a, long long first = 1) {
  return Span<T>{a.ptr(first), a.size() - (first - 1)};
}

// A column-major matrix window: element (i, j) is s(i + (j - 1) ld).
struct CMat {
  Span<cplx> s;
  long long ld = 0;
  cplx& operator()(long long i, long long j) const { return s(i + (j - 1) * ld); }
  // The window whose element (1, 1) is this one's (i, j).
  CMat at(long long i, long long j) const { return CMat{s.from(i + (j - 1) * ld), ld}; }
};

inline CMat cmat(Arr<cplx>& a, long long ld, long long first = 1) { return CMat{span(a, first), ld}; }

// One wire source segment i on wire rows r1..r2 and on patch rows q1..q2
// (fw.bt holds trio(i) with basis_seg turned into unknown numbers).
// selector 0 adds at M1(k, u), 2 at M1(u, k) for u <= M1.ld and at
// M2(u - M1.ld, k) beyond, any other value at M1(u, k).
void cm_wire_wire(RunContext& ctx, FieldWork& fw, int32_t i, int32_t r1, int32_t r2, const CMat& M1,
                  const CMat& M2, int32_t selector);
void cm_wire_patch(RunContext& ctx, FieldWork& fw, int32_t i, int32_t q1, int32_t q2, const CMat& M1,
                   const CMat& M2, int32_t selector);

// Patch sources k1..k2 on patch rows q1..q2 (M at the t1 unknown of k1 and
// the column of row q1) and on wire rows r1..r2 (M2 the whole array for
// the junction term, offset turns a segment number into the column of its
// own basis function; selector -1: junction term of segment k1 only).
void cm_patch_patch(RunContext& ctx, FieldWork& fw, int32_t k1, int32_t k2, int32_t q1, int32_t q2,
                    const CMat& M, int32_t selector);
void cm_patch_wire(RunContext& ctx, FieldWork& fw, int32_t k1, int32_t k2, int32_t r1, int32_t r2,
                   const CMat& M, const CMat& M2, int32_t offset, int32_t selector);

// Field along (dx, dy, dz) at (x, y, z) of the bilinear currents of the four
// sub-patches of a wire-to-patch junction (source block: the first one)
// and of the current spreading from the wire into the surface.
struct JunctionResult {
  cplx V1[4];  // t1 current of sub-patch q
  cplx V2[4];  // t2 current of sub-patch q
  cplx J;      // junction term
};
void junction_patch_int(RunContext& ctx, FieldWork& fw, double x, double y, double z, double dx,
                        double dy, double dz, JunctionResult& res);

// Block records of the scratch files.  The slice is complex elements
// (h1 + 1) / 2 .. (h2 + 1) / 2 of buf (half-element indices).  nblks
// records are read into the same slice; neof is the caller number printed
// when a read meets the end of the file.
void blckot(RunContext& ctx, Span<cplx> buf, int unit, int64_t h1, int64_t h2, int32_t nblks,
            int32_t neof);
void blck_read(RunContext& ctx, Span<cplx> buf, int unit, int64_t h1, int64_t h2, int32_t nblks,
               int32_t neof);
// Scratch file 11 .. 16, opened at its first use.
RecordFile& scratch_unit(RunContext& ctx, int unit);
// Largest record a file can frame (its byte count is a signed 32-bit word).
constexpr int64_t kMaxRecordBytes = 2147483647;

// Out-of-core LU factorisation of `cells` square arrays of order n whose
// column blocks (cell_blk_* words) stand on f1; the eliminated blocks go
// to f2.  lunscr completes the interchanges and writes the factors forward
// to fb and in reverse block order to fc; piv receives each cell's
// permutation.
void facio(RunContext& ctx, Span<cplx> buf, int32_t n, int32_t cells, Span<int32_t> elim, int f1,
           int f2, int f3, int f4);
void lfactr(RunContext& ctx, Span<cplx> buf, int32_t n, int32_t ib, int32_t jb, Span<int32_t> piv);
void lunscr(RunContext& ctx, Span<cplx> buf, int32_t n, int32_t cells, Span<int32_t> piv,
            Span<int32_t> elim, int fa, int fb, int fc);

// Solves nrhs right-hand sides (columns of B, leading dimension ldb) with
// factors standing on files as column blocks (cell_blk_* words).
void lu_file_solve(RunContext& ctx, Span<cplx> buf, int32_t n, Span<int32_t> piv, Span<cplx> B,
                   int32_t ldb, int32_t nrhs, int ffwd, int frev);

// Solves nrhs right-hand sides (columns of B, leading dimension neq,
// natural order) with the factored primary matrix in any storage case.
// A is the factored array (cases 1, 2) or the buffer (cases 3 to 5).
void solves(RunContext& ctx, Span<cplx> A, Span<int32_t> ipiv, Span<cplx> B, int32_t neq,
            int32_t nrhs, int32_t cell_segs, int32_t segs, int32_t cell_patches, int32_t patches,
            int ffwd, int frev);

}  // namespace kov
