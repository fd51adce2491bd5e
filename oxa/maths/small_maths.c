/*
 * Inverts a 3 x 3 matrix through its cofactors and selects a ranked value by exchanges with one
 * fixed position; the two functions share no state.
 */
#include "oxa/maths/small_maths.h"

#include <stddef.h>

void mat3_inverse(const float* m, float* out)
{
    float det = m[0] * m[4] * m[8] - m[0] * m[5] * m[7] + m[1] * m[5] * m[6] -
                m[1] * m[3] * m[8] - m[2] * m[4] * m[6] + m[2] * m[3] * m[7];
    /* Zero takes the positive bound, and a tiny negative determinant keeps its sign, so the signs
       of the inverse do not flip. */
    if (det >= 0.0f && det < 1e-6f)
        det = 1e-6f;
    else if (det < 0.0f && det > -1e-6f)
        det = -1e-6f;
    float s = 1.0f / det;
    /* Gathered apart from out, because out may be m and later entries still read the inputs. */
    float r[9];
    r[0] = (m[4] * m[8] - m[5] * m[7]) * s;
    r[1] = (m[2] * m[7] - m[1] * m[8]) * s;
    r[2] = (m[1] * m[5] - m[2] * m[4]) * s;
    r[3] = (m[5] * m[6] - m[3] * m[8]) * s;
    r[4] = (m[0] * m[8] - m[2] * m[6]) * s;
    r[5] = (m[2] * m[3] - m[0] * m[5]) * s;
    r[6] = (m[3] * m[7] - m[4] * m[6]) * s;
    r[7] = (m[1] * m[6] - m[0] * m[7]) * s;
    r[8] = (m[0] * m[4] - m[1] * m[3]) * s;
    for (int i = 0; i < 9; ++i)
        out[i] = r[i];
}

uint32_t median_select(const uint32_t* src, uint32_t* work, uint32_t first, uint32_t n,
                       uint32_t k)
{
    if (src == NULL || work == NULL || n == 0 || k >= n)
        return 0;
    uint32_t* w = work + first;
    for (uint32_t i = 0; i < n; ++i)
        w[i] = src[first + i];
    /* Exchange passes around the rank position until nothing moves; each exchange removes an
     * inversion, so the passes end. */
    int swapped;
    do {
        swapped = 0;
        /* j climbs towards k from the left while l descends towards it from the right, until both
           sides are done. With n = 5 and k = 1, j takes 0 to 2: the left side compares index 0,
           the right side 4, 3 and 2. */
        for (uint32_t j = 0; j < k || n - 1 - j > k; ++j) {
            uint32_t l = n - 1 - j;
            if (j < k && (int32_t)w[j] > (int32_t)w[k]) {
                uint32_t t = w[j];
                w[j] = w[k];
                w[k] = t;
                swapped = 1;
            }
            if (l > k && (int32_t)w[k] > (int32_t)w[l]) {
                uint32_t t = w[k];
                w[k] = w[l];
                w[l] = t;
                swapped = 1;
            }
        }
    } while (swapped);
    return w[k];
}
