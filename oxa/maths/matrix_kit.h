#ifndef QV_OXA_MATHS_MATRIX_KIT_H
#define QV_OXA_MATHS_MATRIX_KIT_H

/* Small dense single-precision matrices for the least-squares fits. A matrix is row-major
 * with its row stride given in bytes, so it may be a window of a larger array; an m x n
 * matrix has m rows of n values. No routine checks its pointers. */

#include <stddef.h>
#include <stdint.h>

#include "qv/qv_err.h"

#ifdef __cplusplus
extern "C" {
#endif

/* t (n x m) = transpose of a (m x n). */
qv_err mat_transpose(const float* a, size_t a_stride, uint32_t n, uint32_t m, float* t,
                     size_t t_stride);

/* c (m x p) = a (m x n) * b (n x p). */
qv_err mat_multiply(const float* a, size_t a_stride, uint32_t n, uint32_t m, const float* b,
                    size_t b_stride, uint32_t p, float* c, size_t c_stride);

/* Doolittle LU of m (n x n) without pivoting: U on and above the diagonal of lu, the
 * multipliers of L (unit diagonal, not stored) below it; `order` receives the row order,
 * always 0 .. n - 1. A zero pivot is not detected. 4 when the work copy cannot be made. */
qv_err mat_lu_decompose(const float* m, size_t m_stride, int32_t* order, float* lu,
                        size_t lu_stride, uint32_t n);

/* y (m) = a (m x n) * x; 32 when n differs from x_length (nothing written). */
qv_err mat_vec_multiply(const float* a, size_t a_stride, uint32_t n, uint32_t m, const float* x,
                        uint32_t x_length, float* y);

/* Solves L * U * x = b with the factors of mat_lu_decompose; 4 when the work vector cannot
 * be allocated. */
qv_err mat_lu_solve(const float* lu, size_t lu_stride, const float* b, float* x, uint32_t n);

/* out = inverse of n6 (both 6 x 6, stride 24 bytes), through its LU factors; `work` is a
 * scratch area of 144 bytes (6 x 6 floats, the row order first). */
qv_err mat6_inverse(const float* n6, void* work, float* out);

#ifdef __cplusplus
}
#endif

#endif
