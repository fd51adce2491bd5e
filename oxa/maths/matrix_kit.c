/* Dense single-precision matrix kit of the least-squares fits.
 *
 * The normal matrices it factors are symmetric positive definite (or made so by a ridge
 * term), so LU without pivoting is enough and keeps the row order the identity. Every sum
 * starts from 0 and runs in index order so that both builds compute the same floats. */

#include "oxa/maths/matrix_kit.h"

#include <stdlib.h>
#include <string.h>

/* Element (i, j) of a matrix with a byte stride. */
#define AT(base, stride, i, j) \
    (*(float*)((unsigned char*)(base) + (size_t)(i) * (stride) + (size_t)(j) * sizeof(float)))
#define AT_C(base, stride, i, j)                                                              \
    (*(const float*)((const unsigned char*)(base) + (size_t)(i) * (stride) +                  \
                     (size_t)(j) * sizeof(float)))

enum { MAT6 = 6, MAT6_STRIDE = MAT6 * sizeof(float) };

qv_err mat_transpose(const float* a, size_t a_stride, uint32_t n, uint32_t m, float* t,
                     size_t t_stride)
{
    for (uint32_t i = 0; i < m; ++i)
        for (uint32_t j = 0; j < n; ++j)
            memcpy(&AT(t, t_stride, j, i), &AT_C(a, a_stride, i, j), sizeof(float));
    return QV_ERR_NONE;
}

qv_err mat_multiply(const float* a, size_t a_stride, uint32_t n, uint32_t m, const float* b,
                    size_t b_stride, uint32_t p, float* c, size_t c_stride)
{
    for (uint32_t i = 0; i < m; ++i) {
        for (uint32_t j = 0; j < p; ++j) {
            float sum = 0.0f;
            for (uint32_t k = 0; k < n; ++k)
                sum += AT_C(a, a_stride, i, k) * AT_C(b, b_stride, k, j);
            AT(c, c_stride, i, j) = sum;
        }
    }
    return QV_ERR_NONE;
}

qv_err mat_lu_decompose(const float* m, size_t m_stride, int32_t* order, float* lu,
                        size_t lu_stride, uint32_t n)
{
    const size_t ws = (size_t)n * sizeof(float);
    float* w = (float*)calloc((size_t)n * n, sizeof(float));
    if (w == NULL)
        return QV_ERR_NO_MEMORY;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            AT(w, ws, i, j) = AT_C(m, m_stride, i, j);
    for (uint32_t k = 0; k < n; ++k) {
        const float pivot = AT(w, ws, k, k);
        AT(lu, lu_stride, k, k) = pivot;
        for (uint32_t i = k + 1; i < n; ++i)
            AT(lu, lu_stride, i, k) = AT(w, ws, i, k) / pivot;
        for (uint32_t j = k + 1; j < n; ++j)
            AT(lu, lu_stride, k, j) = AT(w, ws, k, j);
        for (uint32_t i = k + 1; i < n; ++i)
            for (uint32_t j = k + 1; j < n; ++j)
                AT(w, ws, i, j) -= AT(lu, lu_stride, i, k) * AT(lu, lu_stride, k, j);
        order[k] = (int32_t)k;
    }
    free(w);
    return QV_ERR_NONE;
}

qv_err mat_vec_multiply(const float* a, size_t a_stride, uint32_t n, uint32_t m, const float* x,
                        uint32_t x_length, float* y)
{
    if (n != x_length)
        return QV_ERR_ARGUMENT;
    for (uint32_t i = 0; i < m; ++i) {
        float sum = 0.0f;
        for (uint32_t k = 0; k < n; ++k)
            sum += AT_C(a, a_stride, i, k) * x[k];
        y[i] = sum;
    }
    return QV_ERR_NONE;
}

qv_err mat_lu_solve(const float* lu, size_t lu_stride, const float* b, float* x, uint32_t n)
{
    float* y = (float*)calloc(n > 0 ? n : 1, sizeof(float));
    if (y == NULL)
        return QV_ERR_NO_MEMORY;
    for (uint32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (uint32_t k = 0; k < i; ++k)
            sum += AT_C(lu, lu_stride, i, k) * y[k];
        y[i] = b[i] - sum;
    }
    for (uint32_t i = n; i-- > 0;) {
        float sum = 0.0f;
        for (uint32_t k = i + 1; k < n; ++k)
            sum += AT_C(lu, lu_stride, i, k) * x[k];
        x[i] = (y[i] - sum) / AT_C(lu, lu_stride, i, i);
    }
    free(y);
    return QV_ERR_NONE;
}

qv_err mat6_inverse(const float* n6, void* work, float* out)
{
    /* The row order goes into the start of the work area, which then holds L^-1. The
     * decomposition does not pivot, so the factors are already in row order. */
    const qv_err rc = mat_lu_decompose(n6, MAT6_STRIDE, (int32_t*)work, out, MAT6_STRIDE, MAT6);
    if (rc != QV_ERR_NONE)
        return rc;

    float* linv = (float*)work;
    memset(linv, 0, MAT6 * MAT6 * sizeof(float));
    for (int32_t i = 0; i < MAT6; ++i) {
        linv[MAT6 * i + i] = 1.0f;
        for (int32_t j = 0; j < i; ++j) {
            float sum = 0.0f;
            for (int32_t k = j; k < i; ++k)
                sum += out[MAT6 * i + k] * linv[MAT6 * k + j];
            linv[MAT6 * i + j] = -sum;
        }
    }
    for (int32_t i = 1; i < MAT6; ++i)
        for (int32_t j = 0; j < i; ++j)
            out[MAT6 * i + j] = 0.0f;
    /* U inverted in place, last row first; within a row the columns run from the right so
     * that U(i, k), k <= j, is still the original when U^-1(i, j) is formed. */
    for (int32_t i = MAT6 - 1; i >= 0; --i) {
        const float d = out[MAT6 * i + i];
        for (int32_t j = MAT6 - 1; j > i; --j) {
            float sum = 0.0f;
            for (int32_t k = i + 1; k <= j; ++k)
                sum += out[MAT6 * i + k] * out[MAT6 * k + j];
            out[MAT6 * i + j] = -sum / d;
        }
        out[MAT6 * i + i] = 1.0f / d;
    }
    float product[MAT6 * MAT6];
    mat_multiply(out, MAT6_STRIDE, MAT6, MAT6, linv, MAT6_STRIDE, MAT6, product, MAT6_STRIDE);
    memcpy(out, product, sizeof(product));
    return QV_ERR_NONE;
}
