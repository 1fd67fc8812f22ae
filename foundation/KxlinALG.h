// Small direct linear algebra on caller-owned arrays of doubles.
//
// KxMatrixMultiply and KxTransposeInPlace read matrices row by row;
// KxInvertMatrix reads its matrix and right-hand sides column by column
// (element (i, j) of an n-row array at j*n + i), as KxviewMATRIX stores them.
#pragma once

#include <cstdint>

// M = the n x n identity.
void KxIdentityMatrix(int n, double* M);
// Every element within the computational accuracy of the identity's.
bool KxIdentityMatrixP(int n, const double* M);
// C = A B with A rows x inner, B inner x columns, C rows x columns, all
// row-major; C must not overlap A or B. For two column-major 4 x 4 matrices
// KxMatrixMultiply(4, 4, 4, first, second, C) gives first * second.
void KxMatrixMultiply(int columns, int inner, int rows, const double* B, const double* A, double* C);
// Solves A X = B for m right-hand sides by Gaussian elimination with partial
// pivoting; X replaces B, A is unchanged. False when A is singular: a pivot falls
// below the computational accuracy times the largest element of its row and of
// its column, or an element is not finite (B then holds partly eliminated values).
bool KxInvertMatrix(int n, const double* A, int m, double* B);
// data hold rows x columns elements of elemSize doubles each, row by row;
// afterwards they hold the columns x rows transpose, row by row.
void KxTransposeInPlace(double* data, int columns, int rows, int elemSize);
// Prime factorisation of n >= 1 by trial division: distinct primes in
// increasing order, their exponents and prime^exponent; returns their count.
// The arrays need room for 16 entries.
int KxFactorInt(int64_t n, int64_t* primes, int* exponents, int64_t* powers);

// Tridiagonal n x n matrices in 3n - 2 doubles, (i, j) with |i - j| <= 1 at i + 2j.
inline int KxTridiagIndex(int i, int j)
{
    return i + 2 * j;
}
// Crout factorisation in place without pivoting; returns the last pivot, or 0
// when an earlier pivot falls below the computational accuracy (singular).
double KxTridiagDecompose(int n, double* a);
// Solves with the factors of KxTridiagDecompose for m right-hand sides (n rows
// of m doubles, row-major) in place. False, with B unchanged, when a pivot is
// below the computational accuracy.
bool KxTridiagSolve(int n, const double* a, double* B, int m);

// Band matrices: n rows of step doubles; row i holds (i, i - lower) ...
// (i, i + upper) at positions 0 ... lower + upper, its diagonal at lower.
// Crout factorisation in place without pivoting (L keeps the diagonal and the
// left entries, U has a unit diagonal and the scaled right entries). Stops at a
// pivot below the computational accuracy and answers false; a small last pivot
// also answers false.
bool KxBandDecompose(int step, int n, int upper, int lower, double* band);
// With the factors of A from KxBandDecompose, solves the transposed system
// A^T X = B for m right-hand sides (n rows of m doubles) in place. False, with
// B unchanged, when a pivot is below the computational accuracy.
bool KxBandSolve(int step, int n, int upper, int lower, const double* band, int m, double* B);
