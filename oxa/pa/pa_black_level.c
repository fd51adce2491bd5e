/* Black levels by two-dimensional bracketing.
 *
 * The characterisation measures the sensor's black level at a few (exposure time, analog gain)
 * points. A frame's levels come from the four entries that bracket its exposure in time and
 * gain: the nearest at or below and at or above in each direction. The pairs are first brought
 * to one exposure time each, so that the gain interpolation is done along a line of constant
 * time, then the two gain results are interpolated in time. A side without an entry borrows
 * from the nearest side that has one, so a query outside the table takes the edge values. */

#include "oxa/pa/pa.h"

#include <stddef.h>

#include "common/byte_reader.h"

typedef struct black_entry {
    uint32_t t;
    uint32_t g;
    const uint16_t* levels;
} black_entry;

/* Is (t, g) a better pick than the current one? larger_t and larger_g say which way each key
 * is preferred; equal keys prefer the later entry. */
static int better(const black_entry* current, uint32_t t, uint32_t g, int larger_t, int larger_g)
{
    if (current == NULL)
        return 1;
    if (t != current->t)
        return larger_t ? t > current->t : t < current->t;
    if (g != current->g)
        return larger_g ? g > current->g : g < current->g;
    return 1;
}

/* a + (x - x0) (b - a) / (x1 - x0) on values / 256, back to 16 bits by truncation; the second
 * value when the keys are equal. */
static uint16_t interpolate(uint16_t a, uint16_t b, float x0, float x1, float x)
{
    if (x0 == x1)
        return b;
    const float fa = (float)a / 256.0f;
    const float fb = (float)b / 256.0f;
    const float v = (fa + (x - x0) * (fb - fa) / (x1 - x0)) * 256.0f;
    if (!(v > 0.0f))
        return 0;
    return v >= 65535.0f ? 65535 : (uint16_t)v;
}

void pa_black_levels_bracket(const qv_cmc_black_level_entry* entries, uint32_t count, pa_black_query query,
                             uint16_t* levels)
{
    for (int k = 0; k < 4; ++k)
        levels[k] = 0;
    if (entries == NULL || count == 0)
        return;
    const uint32_t T = query.exposure_us;
    const uint32_t G = query.gain_q16;
    black_entry picks[4];
    const black_entry* A = NULL;
    const black_entry* B = NULL;
    const black_entry* C = NULL;
    const black_entry* D = NULL;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t t = qv_load_u32le(entries[i].reserved);
        const uint32_t g = qv_load_u32le(entries[i].reserved + 4);
        const black_entry e = {t, g, entries[i].levels};
        if (t <= T && g <= G && better(A, t, g, 1, 1)) {
            picks[0] = e;
            A = &picks[0];
        }
        if (t <= T && g >= G && better(B, t, g, 1, 0)) {
            picks[1] = e;
            B = &picks[1];
        }
        if (t >= T && g <= G && better(C, t, g, 0, 1)) {
            picks[2] = e;
            C = &picks[2];
        }
        if (t >= T && g >= G && better(D, t, g, 0, 0)) {
            picks[3] = e;
            D = &picks[3];
        }
    }
    /* One exposure time per pair: below the query the longer time wins, above it the shorter. */
    if (A != NULL && B != NULL && A->t != B->t) {
        if (A->t > B->t)
            picks[1] = *A;
        else
            picks[0] = *B;
    }
    if (C != NULL && D != NULL && C->t != D->t) {
        if (C->t < D->t)
            picks[3] = *C;
        else
            picks[2] = *D;
    }
    if (A == NULL) {
        if (B != NULL)
            A = B;
        else if (C != NULL) {
            A = C;
            B = D;
        } else
            A = D;
    }
    if (B == NULL)
        B = A != NULL ? A : (D != NULL ? D : C);
    if (C == NULL) {
        if (D != NULL)
            C = D;
        else if (A != NULL) {
            C = A;
            D = B;
        } else
            C = B;
    }
    if (D == NULL)
        D = C != NULL ? C : (B != NULL ? B : A);
    if (A == NULL || B == NULL || C == NULL || D == NULL)
        return;
    for (int k = 0; k < 4; ++k) {
        const uint16_t low = interpolate(A->levels[k], B->levels[k], (float)A->g, (float)B->g, (float)G);
        const uint16_t high = interpolate(C->levels[k], D->levels[k], (float)C->g, (float)D->g, (float)G);
        levels[k] = interpolate(low, high, (float)A->t, (float)C->t, (float)T);
    }
}

void pa_bayer_to_canonical(uint32_t bayer_order, const float* sensor_order, float* canonical)
{
    /* Position of each sensor-order value among Gr, R, B, Gb. */
    static const uint8_t place[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    const uint8_t* p = place[bayer_order <= 3 ? bayer_order : 0];
    for (int k = 0; k < 4; ++k)
        canonical[p[k]] = sensor_order[k];
}
