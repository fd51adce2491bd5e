#ifndef QV_OXA_MATHS_INTERPOLATION_H
#define QV_OXA_MATHS_INTERPOLATION_H

/* Piecewise-linear lookup in integer tables and the ramp and trapezoid memberships. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where table_interpolate found x: the two entries and their weights (adding up to 1). */
typedef struct table_interp_weights {
    int32_t lower;
    int32_t upper;
    float lower_weight;
    float upper_weight;
} table_interp_weights;

/* ys at x over ascending xs (n entries; entries that do not rise are passed over), clamped
 * to the ends, truncated toward zero. n <= 0 (or a null table) gives 0 and leaves the
 * weights untouched; `weights` may be null. */
int64_t table_interpolate(const int32_t* xs, const int32_t* ys, int32_t n, int32_t x,
                          table_interp_weights* weights);

/* 0 up to a, 1 from b, linear between. */
float ramp_up(float x, float a, float b);
/* 1 up to a, 0 from b, linear between. */
float ramp_down(float x, float a, float b);
/* 0 up to a, rising to 1 at b, 1 up to c, falling to 0 at d. */
float trapezoid(float x, float a, float b, float c, float d);

#ifdef __cplusplus
}
#endif

#endif
