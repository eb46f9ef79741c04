// The numerical Green's function (N.G.F.) file and the augmented system of
// a structure built on one.
//
// A WG card keeps a structure and its factored matrix in "NGF2D.KOV"; a
// later run opens its geometry with GF, adds new elements, and solves
//
//   [ A  B ] [x_old]   [b_old]        A = Z_oo, factored by the first run
//   [ Z  E ] [x_new] = [b_new]        B = Z_on, Z = Z_no, E = Z_nn
//
// through the Schur complement of the new part.  Sections (all in
// core_matrix at the offsets of the storage plan, or as blocks on the
// scratch files): B by old equations (not transposed), C = Z^T and D = E^T
// (transposed like the primary matrix).  Old unknowns and equations are in
// the natural order of the old part; the new ones are the new segments,
// the new patch pairs, then one extra unknown per old segment whose basis
// function the new elements change and two per old patch a new wire ends
// on.  An extra row holds the old unknown it replaces at zero.
#pragma once

#include <cstdint>

#include "common/context.h"
#include "solver/solver.h"

namespace kov {

// Fills sections B, C and D (brow = rows of B per block, also B's leading
// dimension; neq, neq2 = old and new unknowns).  With file storage the
// blocks go to scratch files 14 (B by rows), 12 (D) and 15 (C).
void cmngf(RunContext& ctx, FieldWork& fw, Span<cplx> B, Span<cplx> C, Span<cplx> D, int32_t brow,
           int32_t neq, int32_t neq2, double dist, int32_t ek);

// Turns the row blocks of B on file 14 into column blocks on file 16;
// work (room for one row block) is free memory.
void reblk(RunContext& ctx, Span<cplx> B, Span<cplx> work, int32_t neq, int32_t brow, int32_t neq2);

// X = A^-1 B (in place of B, or on file 14), the Schur complement
// D' = D - C^T X (transposed) and its factors, pivots from element neq + 1.
// csc, n1, cpc, m1: the old part's cell and element counts.
void facgf(RunContext& ctx, Span<cplx> A, Span<cplx> B, Span<cplx> C, Span<cplx> D, Span<cplx> W,
           Span<int32_t> piv, Span<int32_t> elim, int32_t csc, int32_t n1, int32_t cpc, int32_t m1,
           int32_t neq, int32_t neq2);

// The solution of the augmented system for one right-hand side x
// (neq + neq2 values: the whole structure in natural order, then the extra
// positions), in place.  solgf hands it every vector of an N.G.F. run with
// new unknowns.
void solgf_augmented(RunContext& ctx, Span<cplx> x);

// Writes the N.G.F. file from the factored structure of this run.
void gfout(RunContext& ctx);

// Makes sure at a WG card, before the fill, that gfout will be able to
// create the file: a new file is made where it will be and dropped again,
// leaving nothing to see.  When it cannot be made the run ends with the
// message gfout would give.
void ngf_file_check(RunContext& ctx);

// Reads the N.G.F. file at a GF card: the old structure in metres, the run
// parameters it was made with, its storage plan and its factors; prints
// the N.G.F. box and, with print_flag != 0, the table of segment ends.
void gfil(RunContext& ctx, int32_t print_flag);

}  // namespace kov
