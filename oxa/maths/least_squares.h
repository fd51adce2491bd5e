#ifndef QV_OXA_MATHS_LEAST_SQUARES_H
#define QV_OXA_MATHS_LEAST_SQUARES_H

/* Least-squares smoothing fits over grids.
 *
 * Grid fit: a bivariate polynomial of total degree 4 (15 terms: 1, x, y, x^2, xy, y^2, x^3,
 * x^2y, xy^2, y^3, x^4, x^3y, x^2y^2, xy^3, y^4) at 1-based cell coordinates. The design
 * matrix and the factors of its normal matrix depend only on the grid size, so they are
 * made once (grid_polynomial_fit) into caller memory and serve any number of planes
 * (grid4_filter_resize). Grids of at least 5 x 5 cells; a singular system is not detected.
 *
 * Quadratic surface fit: terms x^2, y^2, xy, x, y, 1 over scattered points, with a ridge
 * term lambda on the diagonal of the normal matrix. */

#include <stdint.h>

#include "qv/qv_err.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { GRID_FIT_TERMS = 15, QUAD_FIT_TERMS = 6 };

/* design: W*H x 15 floats, design_t: 15 x W*H, lu: 15 x 15, order: 15 integers. Results:
 * 0; 4 when the normal matrix cannot be allocated; 2 when a kit routine fails; 32 when
 * `terms` is not 15. */
qv_err grid_polynomial_fit(float* design, float* design_t, float* lu, int32_t* order,
                           uint16_t width, uint16_t height, uint16_t terms);

/* Fits each of the four W x H planes with design_t and lu from grid_polynomial_fit and
 * samples the surface onto the four Wo x Ho output planes, output corners on the input
 * corner cells. 0; 2 when a work vector cannot be allocated or a kit routine fails (planes
 * already done stay written); 32 when `terms` is not 15. */
qv_err grid4_filter_resize(const float* design_t, const float* lu, const float* const* in,
                           float* const* out, uint16_t width, uint16_t height,
                           uint16_t dst_width, uint16_t dst_height, uint16_t terms);

/* Writes the 15-term surface `coeffs`, sampled over a W x H grid, into a Wo x Ho plane. A
 * destination side of 1 samples the first input row or column. */
void grid_polynomial_evaluate(float* out, const float* coeffs, uint16_t width, uint16_t height,
                              uint16_t dst_width, uint16_t dst_height);

/* Fits z over the n points (x, y) and writes the surface at integer positions 0 .. Wo - 1,
 * 0 .. Ho - 1 into out; coeffs receives the 6 coefficients in term order. a (n x 6) and
 * a_t (6 x n) are work matrices. 0, or 16 when a kit routine fails. */
qv_err quadratic_surface_fit(const uint16_t* x, const uint16_t* y, const float* z, uint16_t n,
                             uint16_t dst_width, uint16_t dst_height, float* out, float* coeffs,
                             float lambda, float* a, float* a_t);

#ifdef __cplusplus
}
#endif

#endif
