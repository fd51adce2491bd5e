/* Vignetting fall-off grids of the shading adaptor and the bracketing of keyed lists.
 *
 * Without a learnt table the adaptor can lighten or darken the tuned vignetting with the scene
 * brightness (a low-light scene takes a weaker lift of the corners, which keeps their noise
 * down). Each entry of the tuned list gives a base: the relative brightness the corners keep, 1.0
 * being no change. A grid follows the cosine-like profile sqrt(1 - (r / rmax x k)^2) with
 * k = sqrt(1 - base^2), so the farthest cell reaches the base; grids are normalised to a peak of
 * 1.0. The base is held to [0, 1] and the radicand to zero or more, so that neither a tuned value
 * above 100 nor a corner beyond rmax (even sides, where rmax counts integer halves) yields a
 * not-a-number that would reach the tables. */

#include <math.h>

#include "oxa/sa/sa_internal.h"

void sa_falloff_grid(uint16_t width, uint16_t height, float* out, float base)
{
    if (out == NULL || width == 0 || height == 0)
        return;
    if (!(base >= 0.0f))
        base = 0.0f;
    if (base > 1.0f)
        base = 1.0f;
    const float cx = (float)width / 2.0f, cy = (float)height / 2.0f;
    const int32_t hx = (width - 1) >> 1, hy = (height - 1) >> 1;
    float rmax = sqrtf((float)(hx * hx + hy * hy));
    const float k = sqrtf(1.0f - base * base);
    float peak = 0.0f;
    for (uint32_t j = 0; j < height; ++j)
        for (uint32_t i = 0; i < width; ++i) {
            const float dx = cx - ((float)i + 0.5f), dy = cy - ((float)j + 0.5f);
            const float r = sqrtf(dx * dx + dy * dy);
            const float q = rmax > 0.0f ? r / rmax * k : 0.0f;
            float radicand = 1.0f - q * q;
            if (radicand < 0.0f)
                radicand = 0.0f;
            const float v = sqrtf(radicand);
            out[(uint64_t)j * width + i] = v;
            if (v > peak)
                peak = v;
        }
    if (peak > 0.0f && (peak < 0.9999f || peak > 1.0001f)) {
        const uint64_t cells = (uint64_t)width * height;
        for (uint64_t c = 0; c < cells; ++c)
            out[c] /= peak;
    }
}

void sa_falloff_grids(const sa_pair* pairs, uint16_t count, uint16_t width, uint16_t height, float* grids)
{
    const uint64_t cells = (uint64_t)width * height;
    for (uint32_t i = 0; i < count; ++i)
        sa_falloff_grid(width, height, grids + i * cells, (float)pairs[i].value / 100.0f);
}

int32_t sa_bracket_light_sources(const sa_pair* pairs, uint32_t count, uint32_t x, uint32_t* lower,
                                 uint32_t* upper)
{
    if (pairs == NULL || lower == NULL || upper == NULL)
        return QV_ERR_ARGUMENT;
    int32_t lo = -1, hi = -1, smallest = -1, largest = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = pairs[i].key;
        if (k <= x && (lo < 0 || k >= pairs[lo].key))
            lo = (int32_t)i;
        if (k >= x && (hi < 0 || k <= pairs[hi].key))
            hi = (int32_t)i;
        if (smallest < 0 || k <= pairs[smallest].key)
            smallest = (int32_t)i;
        if (largest < 0 || k >= pairs[largest].key)
            largest = (int32_t)i;
    }
    *lower = (uint32_t)(lo >= 0 ? lo : (smallest >= 0 ? smallest : 0));
    *upper = (uint32_t)(hi >= 0 ? hi : (largest >= 0 ? largest : 0));
    return QV_ERR_NONE;
}
