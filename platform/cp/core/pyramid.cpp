/*
 * Moves float planes one pyramid level down or up with separable filters. Reduce blends five
 * source rows into one temporary row, which ReduceRow then filters and halves; Expand widens every
 * source row into scratch with ExpandRow and then blends those rows vertically. Both passes reach
 * beyond the edges through Mirror, and PyramidLevels tells how many levels a size yields.
 */
#include "platform/cp/core/pyramid.h"

#include <algorithm>

namespace qvcp {
namespace {

// Mirror an index into [0, n) without repeating the edge sample (n >= 2 here).
inline uint32_t Mirror(int64_t i, uint32_t n)
{
    // One fold per end covers the two-sample reach of these filters: with n = 5, index -2 becomes
    // 2 and 6 becomes 10 - 2 - 6 = 2.
    if (i < 0)
        i = -i;
    if (i >= int64_t(n))
        i = 2 * int64_t(n) - 2 - i;
    return uint32_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1));
}

// One row of the horizontal reduce: out[j] = (1 4 6 4 1)/16 around in[2j].
void ReduceRow(const float* in, uint32_t n, float* out, uint32_t m)
{
    // The short form for out[0] below reads in[2], which a row of two samples lacks.
    if (n < 5) {
        for (uint32_t j = 0; j < m; ++j) {
            const int64_t c = 2 * int64_t(j);
            out[j] = (in[Mirror(c - 2, n)] + 4 * in[Mirror(c - 1, n)] + 6 * in[Mirror(c, n)] +
                      4 * in[Mirror(c + 1, n)] + in[Mirror(c + 2, n)]) *
                     (1.0f / 16);
        }
        return;
    }
    // Mirroring folds the left taps onto in[1] and in[2], doubling their weights to 8 and 2.
    out[0] = (6 * in[0] + 8 * in[1] + 2 * in[2]) * (1.0f / 16);
    uint32_t j = 1;
    for (; 2 * j + 2 < n; ++j) {
        const float* p = in + 2 * j;
        out[j] = (p[-2] + p[2] + 4 * (p[-1] + p[1]) + 6 * p[0]) * (1.0f / 16);
    }
    for (; j < m; ++j) {
        const int64_t c = 2 * int64_t(j);
        out[j] = (in[Mirror(c - 2, n)] + 4 * in[Mirror(c - 1, n)] + 6 * in[Mirror(c, n)] + 4 * in[Mirror(c + 1, n)] +
                  in[Mirror(c + 2, n)]) *
                 (1.0f / 16);
    }
}

// One row of the horizontal expand: even outputs (1 6 1)/8 around in[j], odd ones the mean of
// in[j] and in[j + 1].
void ExpandRow(const float* in, uint32_t m, float* out, uint32_t n)
{
    if (m == 1) {
        std::fill(out, out + n, in[0]);
        return;
    }
    out[0] = (6 * in[0] + 2 * in[1]) * (1.0f / 8);
    uint32_t j = 0;
    for (; j + 1 < m; ++j) {
        if (j > 0)
            out[2 * j] = (in[j - 1] + 6 * in[j] + in[j + 1]) * (1.0f / 8);
        if (2 * j + 1 < n)
            out[2 * j + 1] = (in[j] + in[j + 1]) * 0.5f;
    }
    // j = m - 1: the last source sample mirrors onto m - 2.
    if (2 * j < n)
        out[2 * j] = (2 * in[j - 1] + 6 * in[j]) * (1.0f / 8);
    // Present only when n is even; in[m] would mirror to in[m - 2], which is in[j - 1].
    if (2 * j + 1 < n)
        out[2 * j + 1] = (in[j] + in[j - 1]) * 0.5f;
}

}  // namespace

uint32_t PyramidLevels(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    // A smaller side of 600 goes 300, 150, 75, 38, 19, 10: seven levels with the base.
    for (uint32_t s = std::min(width, height); s >= 16; s = HalfUp(s))
        ++levels;
    return levels;
}

void Reduce(const Plane& src, Plane* dst)
{
    const uint32_t w = src.width, h = src.height;
    // dst must not be src: it is resized before src is read.
    dst->Resize(HalfUp(w), HalfUp(h));
    std::vector<float> row(w);
    for (uint32_t i = 0; i < dst->height; ++i) {
        const int64_t c = 2 * int64_t(i);
        const float* r[5];
        // With a single row all five taps read row 0, and as the weights add up to 16 it passes
        // unchanged.
        for (int k = 0; k < 5; ++k)
            r[k] = src.Row(h >= 2 ? Mirror(c - 2 + k, h) : 0);
        for (uint32_t x = 0; x < w; ++x)
            row[x] = (r[0][x] + r[4][x] + 4 * (r[1][x] + r[3][x]) + 6 * r[2][x]) * (1.0f / 16);
        if (w >= 2)
            ReduceRow(row.data(), w, dst->Row(i), dst->width);
        else
            dst->Row(i)[0] = row[0];
    }
}

void Expand(const Plane& src, Plane* dst, std::vector<float>* scratch)
{
    const uint32_t n = dst->width, h = dst->height, m = src.width, sh = src.height;
    scratch->resize(size_t(n) * sh);
    for (uint32_t i = 0; i < sh; ++i)
        ExpandRow(src.Row(i), m, scratch->data() + size_t(i) * n, n);
    auto hrow = [&](int64_t i) { return scratch->data() + size_t(sh >= 2 ? Mirror(i, sh) : 0) * n; };
    for (uint32_t y = 0; y < h; ++y) {
        float* out = dst->Row(y);
        const int64_t i = y / 2;
        if ((y & 1) == 0) {
            const float *a = hrow(i - 1), *b = hrow(i), *c = hrow(i + 1);
            for (uint32_t x = 0; x < n; ++x)
                out[x] = (a[x] + 6 * b[x] + c[x]) * (1.0f / 8);
        } else {
            const float *a = hrow(i), *b = hrow(i + 1);
            for (uint32_t x = 0; x < n; ++x)
                out[x] = (a[x] + b[x]) * 0.5f;
        }
    }
}

}  // namespace qvcp
