#include "sim/model/video_warp.h"

#include <cmath>

namespace qvsim {

namespace {

struct Plane {
    const int32_t* x;
    const int32_t* y;
    uint32_t w, h;             // points
    uint32_t cell_w, cell_h;   // output pixels per cell
};

// The input position output pixel (px, py) fetches, from the four grid points around it.
void Fetch(const Plane& g, uint32_t px, uint32_t py, double* fx, double* fy)
{
    const double gx = double(px) / g.cell_w, gy = double(py) / g.cell_h;
    uint32_t i = static_cast<uint32_t>(gx), j = static_cast<uint32_t>(gy);
    if (i > g.w - 2)
        i = g.w - 2;
    if (j > g.h - 2)
        j = g.h - 2;
    const double u = gx - i, v = gy - j;
    const size_t a = size_t{j} * g.w + i, b = a + 1, c = a + g.w, d = c + 1;
    const double w00 = (1 - u) * (1 - v), w10 = u * (1 - v), w01 = (1 - u) * v, w11 = u * v;
    *fx = (w00 * g.x[a] + w10 * g.x[b] + w01 * g.x[c] + w11 * g.x[d]) / 256.0;
    *fy = (w00 * g.y[a] + w10 * g.y[b] + w01 * g.y[c] + w11 * g.y[d]) / 256.0;
}

// Bilinear sample of one channel of a plane whose samples lie `step` bytes apart.
uint8_t Sample(const uint8_t* plane, int32_t pitch, uint32_t w, uint32_t h, uint32_t step, double x, double y)
{
    x = x < 0 ? 0 : x > w - 1 ? w - 1 : x;
    y = y < 0 ? 0 : y > h - 1 ? h - 1 : y;
    const uint32_t x0 = static_cast<uint32_t>(x), y0 = static_cast<uint32_t>(y);
    const uint32_t x1 = x0 + 1 < w ? x0 + 1 : x0, y1 = y0 + 1 < h ? y0 + 1 : y0;
    const double u = x - x0, v = y - y0;
    const uint8_t* r0 = plane + ptrdiff_t{pitch} * y0;
    const uint8_t* r1 = plane + ptrdiff_t{pitch} * y1;
    const double s = (1 - u) * (1 - v) * r0[x0 * step] + u * (1 - v) * r0[x1 * step] + (1 - u) * v * r1[x0 * step] +
                     u * v * r1[x1 * step];
    return static_cast<uint8_t>(s + 0.5);
}

}  // namespace

bool MorphGrids::Valid() const
{
    const auto holds = [](const std::vector<int32_t>& p, uint32_t w, uint32_t h) {
        return w >= 2 && h >= 2 && p.size() >= size_t{w} * h;
    };
    return holds(luma_x, luma_width, luma_height) && holds(luma_y, luma_width, luma_height) &&
           holds(chroma_x, chroma_width, chroma_height) && holds(chroma_y, chroma_width, chroma_height) &&
           luma_cell_width != 0 && luma_cell_height != 0 && chroma_cell_width != 0 && chroma_cell_height != 0;
}

bool CopyMorphTable(const qv_dvs_morph_table* table, MorphGrids* out)
{
    constexpr uint32_t kMostPoints = 1u << 20;
    if (table == nullptr || out == nullptr || table->luma_x == nullptr || table->luma_y == nullptr ||
        table->chroma_x == nullptr || table->chroma_y == nullptr)
        return false;
    const uint64_t luma = uint64_t{table->luma_width} * table->luma_height;
    const uint64_t chroma = uint64_t{table->chroma_width} * table->chroma_height;
    if (luma > kMostPoints || chroma > kMostPoints)
        return false;
    out->luma_width = table->luma_width;
    out->luma_height = table->luma_height;
    out->chroma_width = table->chroma_width;
    out->chroma_height = table->chroma_height;
    out->luma_x.assign(table->luma_x, table->luma_x + luma);
    out->luma_y.assign(table->luma_y, table->luma_y + luma);
    out->chroma_x.assign(table->chroma_x, table->chroma_x + chroma);
    out->chroma_y.assign(table->chroma_y, table->chroma_y + chroma);
    return true;
}

bool HalveMorphGrids(const MorphGrids& grids, MorphGrids* half)
{
    if (half == nullptr || !grids.Valid() || (grids.luma_cell_width & 1) || (grids.luma_cell_height & 1) ||
        (grids.chroma_cell_width & 1) || (grids.chroma_cell_height & 1))
        return false;
    *half = grids;
    half->luma_cell_width /= 2;
    half->luma_cell_height /= 2;
    half->chroma_cell_width /= 2;
    half->chroma_cell_height /= 2;
    for (std::vector<int32_t>* plane : {&half->luma_x, &half->luma_y, &half->chroma_x, &half->chroma_y})
        for (int32_t& v : *plane)
            v /= 2;
    return true;
}

bool WarpNv12(const MorphGrids& grids, const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch,
              uint32_t width, uint32_t height)
{
    if (!grids.Valid() || src == nullptr || dst == nullptr || width == 0 || height == 0 || (width & 1) ||
        (height & 1) || src_pitch < 0 || dst_pitch < 0 || uint32_t(src_pitch) < width || uint32_t(dst_pitch) < width)
        return false;
    const Plane luma = {grids.luma_x.data(), grids.luma_y.data(), grids.luma_width, grids.luma_height,
                        grids.luma_cell_width, grids.luma_cell_height};
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = dst + ptrdiff_t{dst_pitch} * y;
        for (uint32_t x = 0; x < width; ++x) {
            double fx, fy;
            Fetch(luma, x, y, &fx, &fy);
            row[x] = Sample(src, src_pitch, width, height, 1, fx, fy);
        }
    }
    const Plane chroma = {grids.chroma_x.data(), grids.chroma_y.data(), grids.chroma_width, grids.chroma_height,
                          grids.chroma_cell_width, grids.chroma_cell_height};
    const uint8_t* src_uv = src + ptrdiff_t{src_pitch} * height;
    uint8_t* dst_uv = dst + ptrdiff_t{dst_pitch} * height;
    const uint32_t cw = width / 2, ch = height / 2;
    for (uint32_t y = 0; y < ch; ++y) {
        uint8_t* row = dst_uv + ptrdiff_t{dst_pitch} * y;
        for (uint32_t x = 0; x < cw; ++x) {
            double fx, fy;
            Fetch(chroma, x, y, &fx, &fy);
            row[2 * x] = Sample(src_uv, src_pitch, cw, ch, 2, fx, fy);
            row[2 * x + 1] = Sample(src_uv + 1, src_pitch, cw, ch, 2, fx, fy);
        }
    }
    return true;
}

}  // namespace qvsim
