/* Least-squares fits of the shading paths: a degree-4 polynomial over a grid (NVM shading
 * smoothing) and a regularised quadratic surface over scattered points (shading
 * adaptation). Both solve the normal equations At A c = At z in single precision with the
 * matrix kit. */

#include "oxa/maths/least_squares.h"

#include <stddef.h>
#include <stdlib.h>

#include "oxa/maths/matrix_kit.h"

/* Exponents of x and y of the 15 grid-fit terms, in term order. */
static const uint8_t k_grid_terms[GRID_FIT_TERMS][2] = {
    {0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}, {3, 0}, {2, 1},
    {1, 2}, {0, 3}, {4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4},
};

static const size_t k_grid_stride = GRID_FIT_TERMS * sizeof(float);
static const size_t k_quad_stride = QUAD_FIT_TERMS * sizeof(float);

static uint64_t ipow(uint64_t v, uint32_t e)
{
    uint64_t r = 1;
    while (e-- > 0)
        r *= v;
    return r;
}

static float fpow(float v, uint32_t e)
{
    float r = 1.0f;
    for (uint32_t i = 0; i < e; ++i)
        r *= v;
    return r;
}

qv_err grid_polynomial_fit(float* design, float* design_t, float* lu, int32_t* order,
                           uint16_t width, uint16_t height, uint16_t terms)
{
    if (terms != GRID_FIT_TERMS)
        return QV_ERR_ARGUMENT;
    float* normal = (float*)calloc(GRID_FIT_TERMS * GRID_FIT_TERMS, sizeof(float));
    if (normal == NULL)
        return QV_ERR_NO_MEMORY;
    const uint32_t cells = (uint32_t)width * height;
    for (uint32_t j = 0; j < height; ++j) {
        for (uint32_t i = 0; i < width; ++i) {
            /* Integer powers: 65535^4 still fits 64 bits. */
            float* row = design + ((size_t)j * width + i) * GRID_FIT_TERMS;
            for (uint32_t t = 0; t < GRID_FIT_TERMS; ++t)
                row[t] = (float)(ipow(i + 1, k_grid_terms[t][0]) * ipow(j + 1, k_grid_terms[t][1]));
        }
    }
    const size_t cells_stride = (size_t)cells * sizeof(float);
    qv_err rc = mat_transpose(design, k_grid_stride, GRID_FIT_TERMS, cells, design_t, cells_stride);
    if (rc == QV_ERR_NONE)
        rc = mat_multiply(design_t, cells_stride, cells, GRID_FIT_TERMS, design, k_grid_stride,
                          GRID_FIT_TERMS, normal, k_grid_stride);
    if (rc == QV_ERR_NONE)
        rc = mat_lu_decompose(normal, k_grid_stride, order, lu, k_grid_stride, GRID_FIT_TERMS);
    free(normal);
    return rc == QV_ERR_NONE ? QV_ERR_NONE : QV_ERR_GENERAL;
}

/* Output position k of n over a side of `side` cells, 1-based; corners on corners. */
static float fit_scale(uint16_t side, uint16_t n)
{
    return n > 1 ? (float)(side - 1) / (float)(n - 1) : 0.0f;
}

void grid_polynomial_evaluate(float* out, const float* coeffs, uint16_t width, uint16_t height,
                              uint16_t dst_width, uint16_t dst_height)
{
    const float sx = fit_scale(width, dst_width);
    const float sy = fit_scale(height, dst_height);
    for (uint32_t j = 0; j < dst_height; ++j) {
        const float y = (float)j * sy + 1.0f;
        for (uint32_t i = 0; i < dst_width; ++i) {
            const float x = (float)i * sx + 1.0f;
            float v = 0.0f;
            for (uint32_t t = 0; t < GRID_FIT_TERMS; ++t)
                v += coeffs[t] * (fpow(x, k_grid_terms[t][0]) * fpow(y, k_grid_terms[t][1]));
            out[(size_t)j * dst_width + i] = v;
        }
    }
}

qv_err grid4_filter_resize(const float* design_t, const float* lu, const float* const* in,
                           float* const* out, uint16_t width, uint16_t height,
                           uint16_t dst_width, uint16_t dst_height, uint16_t terms)
{
    if (terms != GRID_FIT_TERMS)
        return QV_ERR_ARGUMENT;
    float* rhs = (float*)calloc(GRID_FIT_TERMS, sizeof(float));
    float* coeffs = (float*)calloc(GRID_FIT_TERMS, sizeof(float));
    qv_err rc = rhs != NULL && coeffs != NULL ? QV_ERR_NONE : QV_ERR_GENERAL;
    const uint32_t cells = (uint32_t)width * height;
    for (uint32_t p = 0; p < 4 && rc == QV_ERR_NONE; ++p) {
        if (mat_vec_multiply(design_t, (size_t)cells * sizeof(float), cells, GRID_FIT_TERMS, in[p],
                             cells, rhs) != QV_ERR_NONE ||
            mat_lu_solve(lu, k_grid_stride, rhs, coeffs, GRID_FIT_TERMS) != QV_ERR_NONE) {
            rc = QV_ERR_GENERAL;
            break;
        }
        grid_polynomial_evaluate(out[p], coeffs, width, height, dst_width, dst_height);
    }
    free(rhs);
    free(coeffs);
    return rc;
}

qv_err quadratic_surface_fit(const uint16_t* x, const uint16_t* y, const float* z, uint16_t n,
                             uint16_t dst_width, uint16_t dst_height, float* out, float* coeffs,
                             float lambda, float* a, float* a_t)
{
    for (uint32_t p = 0; p < n; ++p) {
        const float fx = (float)x[p];
        const float fy = (float)y[p];
        float* row = a + (size_t)p * QUAD_FIT_TERMS;
        row[0] = fx * fx;
        row[1] = fy * fy;
        row[2] = fx * fy;
        row[3] = fx;
        row[4] = fy;
        row[5] = 1.0f;
    }
    const size_t n_stride = (size_t)n * sizeof(float);
    float normal[QUAD_FIT_TERMS * QUAD_FIT_TERMS];
    float inverse[QUAD_FIT_TERMS * QUAD_FIT_TERMS];
    float work[QUAD_FIT_TERMS * QUAD_FIT_TERMS];
    if (mat_transpose(a, k_quad_stride, QUAD_FIT_TERMS, n, a_t, n_stride) != QV_ERR_NONE ||
        mat_multiply(a_t, n_stride, n, QUAD_FIT_TERMS, a, k_quad_stride, QUAD_FIT_TERMS, normal,
                     k_quad_stride) != QV_ERR_NONE)
        return QV_ERR_CODE;
    for (uint32_t d = 0; d < QUAD_FIT_TERMS; ++d)
        normal[d * QUAD_FIT_TERMS + d] += lambda;
    if (mat6_inverse(normal, work, inverse) != QV_ERR_NONE)
        return QV_ERR_CODE;
    /* The pseudo-inverse (6 x n) reuses the buffer of a. */
    float* pinv = a;
    if (mat_multiply(inverse, k_quad_stride, QUAD_FIT_TERMS, QUAD_FIT_TERMS, a_t, n_stride, n, pinv,
                     n_stride) != QV_ERR_NONE ||
        mat_vec_multiply(pinv, n_stride, n, QUAD_FIT_TERMS, z, n, coeffs) != QV_ERR_NONE)
        return QV_ERR_CODE;
    for (uint32_t j = 0; j < dst_height; ++j) {
        const float fj = (float)j;
        for (uint32_t i = 0; i < dst_width; ++i) {
            const float fi = (float)i;
            out[(size_t)j * dst_width + i] = coeffs[0] * (fi * fi) + coeffs[1] * (fj * fj) +
                                             coeffs[2] * (fi * fj) + coeffs[3] * fi +
                                             coeffs[4] * fj + coeffs[5];
        }
    }
    return QV_ERR_NONE;
}
