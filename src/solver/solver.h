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

}  // namespace kov
