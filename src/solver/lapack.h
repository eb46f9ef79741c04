// The two LAPACK routines the solver calls, and the thread controls of the
// BLAS library beneath them (OpenBLAS's own entry points: how many threads
// its next calls may use, and how many that is now).
//
// The two LAPACK routines, by their Fortran symbols
// (32-bit integers, arguments by reference, 1-based pivots).  The trailing
// length argument is the hidden length of the character argument that
// Fortran-compiled libraries expect.
#pragma once

#include <complex>
#include <cstddef>

extern "C" {
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv,
             int* info);
void zgetrs_(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a,
             const int* lda, const int* ipiv, std::complex<double>* b, const int* ldb, int* info,
             std::size_t trans_len);
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);
}
