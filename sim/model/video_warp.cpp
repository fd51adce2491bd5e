/*
 * Resamples an NV12 picture through grids of source positions. A table comes in by CopyMorphTable,
 * which leaves the cell sizes to the caller, and may pass through HalveMorphGrids for a half-size
 * render. WarpNv12 then tests it with Valid and runs WarpPlane on the luma and on the chroma.
 * WarpPlane checks nothing itself: it relies on that test for two or more point rows and columns
 * and for non-zero cells.
 */
#include "sim/model/video_warp.h"

#include <cmath>
#include <vector>

namespace qvsim {

namespace {

// Borrowed view of one grid, its points stored row by row; the MorphGrids behind it must outlive
// the warp.
struct Plane {
    const int32_t* x;
    const int32_t* y;
    uint32_t w, h;             // points
    uint32_t cell_w, cell_h;   // output pixels per cell
};

// Warps one plane (`channels` interleaved samples per position: 1 luma, 2 chroma). For each
// output row the grid's two point rows around it are blended once per grid column; each pixel
// then lies between two columns. Beyond the last cell the last one extends (positions
// extrapolate). Positions are kept at 1/256 of a pixel, samples are bilinear and clamped at the
// plane's edges, halves round up. Written as one loop over plain arrays: the model builds
// without optimisation too, where every call in the pixel loop counts.
void WarpPlane(const Plane& g, const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch, uint32_t w,
               uint32_t h, uint32_t channels)
{
    // Cell and fraction of a column are the same in every row, so they are worked out once. With
    // 64-pixel cells and 3 point columns, pixel 200 falls in cell 3, is held to cell 1 and gets
    // (200 - 64) / 64 = 2.125, which carries the last cell's slope on.
    std::vector<uint32_t> cell(w);
    std::vector<double> along(w);
    for (uint32_t px = 0; px < w; ++px) {
        uint32_t i = px / g.cell_w;
        if (i > g.w - 2)
            i = g.w - 2;
        cell[px] = i;
        along[px] = double(px - i * g.cell_w) / g.cell_w;
    }
    std::vector<double> columns(4 * size_t{g.w});  // x, y, and their steps to the next column
    double* cx = columns.data();
    double* cy = cx + g.w;
    double* sx = cy + g.w;
    double* sy = sx + g.w;
    const uint32_t* cellOf = cell.data();
    const double* u = along.data();
    const double maxX = double(w - 1) * 256.0, maxY = double(h - 1) * 256.0;
    for (uint32_t py = 0; py < h; ++py) {
        uint32_t j = py / g.cell_h;
        if (j > g.h - 2)
            j = g.h - 2;
        const double v = double(py - j * g.cell_h) / g.cell_h;
        const int32_t* x0 = g.x + size_t{j} * g.w;
        const int32_t* y0 = g.y + size_t{j} * g.w;
        for (uint32_t i = 0; i < g.w; ++i) {
            cx[i] = x0[i] + v * (x0[i + g.w] - x0[i]);
            cy[i] = y0[i] + v * (y0[i + g.w] - y0[i]);
        }
        // The last column gets no step; cells stop at g.w - 2, so none is read there.
        for (uint32_t i = 0; i + 1 < g.w; ++i) {
            sx[i] = cx[i + 1] - cx[i];
            sy[i] = cy[i + 1] - cy[i];
        }
        uint8_t* out = dst + ptrdiff_t{dst_pitch} * py;
        for (uint32_t px = 0; px < w; ++px) {
            const uint32_t i = cellOf[px];
            double fx = cx[i] + u[px] * sx[i], fy = cy[i] + u[px] * sy[i];
            // Clamped before the cast, because a negative double has no defined conversion to
            // unsigned; this also keeps xa and ya inside the plane.
            fx = fx < 0 ? 0 : fx > maxX ? maxX : fx;
            fy = fy < 0 ? 0 : fy > maxY ? maxY : fy;
            const uint32_t xs = static_cast<uint32_t>(fx), ys = static_cast<uint32_t>(fy);
            // A position of 1000 splits into pixel 3 and fraction 232: pixel 3 weighs 24 and pixel
            // 4 weighs 232 of 256.
            const uint32_t xa = xs >> 8, ya = ys >> 8, a = xs & 255, b = ys & 255;
            const uint32_t xb = xa + 1 < w ? xa + 1 : xa, yb = ya + 1 < h ? ya + 1 : ya;
            const uint8_t* r0 = src + ptrdiff_t{src_pitch} * ya;
            const uint8_t* r1 = src + ptrdiff_t{src_pitch} * yb;
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t top = r0[xa * channels + c] * (256 - a) + r0[xb * channels + c] * a;
                const uint32_t bottom = r1[xa * channels + c] * (256 - a) + r1[xb * channels + c] * a;
                // The four weights add up to 65536, so the largest sum, 255 * 65536 + 32768, fits
                // 32 bits and shifts back to 255.
                out[px * channels + c] = static_cast<uint8_t>((top * (256 - b) + bottom * b + 32768) >> 16);
            }
        }
    }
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
    // Multiplied in 64 bits: 65536 x 65536 points would wrap to 0 in 32 bits and pass the limit.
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
    // Point counts stay, since half the picture in half-size cells needs the same points. The
    // division drops towards zero: 5 becomes 2 and -5 becomes -2.
    for (std::vector<int32_t>* plane : {&half->luma_x, &half->luma_y, &half->chroma_x, &half->chroma_y})
        for (int32_t& v : *plane)
            v /= 2;
    return true;
}

bool WarpNv12(const MorphGrids& grids, const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch,
              uint32_t width, uint32_t height)
{
    // A chroma row has half the positions but two bytes for each, so it is width bytes long too
    // and one pitch test covers both planes. Negative pitches are refused before the unsigned
    // casts, which would make them huge.
    if (!grids.Valid() || src == nullptr || dst == nullptr || width == 0 || height == 0 || (width & 1) ||
        (height & 1) || src_pitch < 0 || dst_pitch < 0 || uint32_t(src_pitch) < width || uint32_t(dst_pitch) < width)
        return false;
    const Plane luma = {grids.luma_x.data(), grids.luma_y.data(), grids.luma_width, grids.luma_height,
                        grids.luma_cell_width, grids.luma_cell_height};
    WarpPlane(luma, src, src_pitch, dst, dst_pitch, width, height, 1);
    const Plane chroma = {grids.chroma_x.data(), grids.chroma_y.data(), grids.chroma_width, grids.chroma_height,
                          grids.chroma_cell_width, grids.chroma_cell_height};
    WarpPlane(chroma, src + ptrdiff_t{src_pitch} * height, src_pitch, dst + ptrdiff_t{dst_pitch} * height, dst_pitch,
              width / 2, height / 2, 2);
    return true;
}

}  // namespace qvsim
