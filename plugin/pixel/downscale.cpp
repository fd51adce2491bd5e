// Box downscale. Every output value averages a factor x factor block of one channel with fixed
// integer rounding: a single (sum + 2) >> 2 at factor 2; at 4 and 8 each row of the block first
// ((sum + 2) >> 2, or (sum + 6) >> 3 at 8), then the row values the same way; at 16 the four 8 x 8
// quarters, then (sum of quarters + 2) >> 2. Output sizes are rounded up to even so that NV12
// chroma pairs stay whole; blocks that would reach past the frame's last row or column start one
// block before its end, so the last output values repeat the edge.
#include "plugin/pixel/downscale.h"

#include <algorithm>
#include <cstring>

#include "plugin/pixel/pixel_kernels.h"

namespace {

// Output bytes handled per pass at factors 8 and 16, so that a block's per-row values fit on the stack.
constexpr std::size_t kStrip = 512;

std::uint32_t EvenUp(std::uint32_t v)
{
    return v + (v & 1u);
}

// `count` output bytes of one row of blocks whose first source row is row0.
void BlockRow(const PixelKernels& k, DownscaleLayout layout, unsigned factor, const std::uint8_t* row0,
              std::int64_t pitch, std::uint8_t* out, std::size_t count)
{
    if (factor == 2) {
        k.box2[layout](row0, RowAt(row0, pitch, 1), out, count);
        return;
    }
    if (factor == 4) {
        k.block4[layout](row0, pitch, out, count);
        return;
    }
    alignas(32) std::uint8_t cells[8][2 * kStrip];
    const std::uint8_t* rows[8];
    if (factor == 8) {
        for (unsigned j = 0; j < 8; ++j) {
            k.cells8[layout](RowAt(row0, pitch, j), cells[j], count);
            rows[j] = cells[j];
        }
        k.column8(rows, out, count);
        return;
    }
    // 16: two 8 x 8 cells across and down per output value, the upper half first.
    alignas(32) std::uint8_t top[2 * kStrip];
    alignas(32) std::uint8_t bottom[2 * kStrip];
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned j = 0; j < 8; ++j) {
            k.cells8[layout](RowAt(row0, pitch, 8 * half + j), cells[j], 2 * count);
            rows[j] = cells[j];
        }
        k.column8(rows, half == 0 ? top : bottom, 2 * count);
    }
    k.box2[layout](top, bottom, out, count);
}

struct Plane {
    DownscaleLayout layout;
    const std::uint8_t* top;
    std::int64_t pitch;
    std::uint32_t rows;      // source rows
    std::uint32_t rowBytes;  // source bytes per row in use (a multiple of the layout's stride)
    std::uint8_t* out;
    std::uint32_t outRowBytes;
    std::uint32_t outRows;
};

void DownscalePlane(const PixelKernels& k, const Plane& p, unsigned factor)
{
    const unsigned stride = kLayoutStride[p.layout];
    const std::uint32_t block = stride * factor;
    const std::uint32_t fullUnits = p.rowBytes / block;
    const std::uint32_t outUnits = p.outRowBytes / stride;
    const std::size_t inner = std::size_t{std::min(fullUnits, outUnits)} * stride;
    const std::uint32_t edgeStart = p.rowBytes - block;
    for (std::uint32_t i = 0; i < p.outRows; ++i) {
        const std::uint64_t y0 = std::min<std::uint64_t>(std::uint64_t{i} * factor, p.rows - factor);
        const std::uint8_t* row0 = RowAt(p.top, p.pitch, y0);
        std::uint8_t* out = p.out + std::size_t{i} * p.outRowBytes;
        // Factors 2 and 4 keep nothing on the stack and take the whole row at once.
        const std::size_t strip = factor >= 8 ? kStrip : std::max<std::size_t>(inner, 1);
        for (std::size_t x = 0; x < inner; x += strip) {
            const std::size_t n = std::min(strip, inner - x);
            BlockRow(k, p.layout, factor, row0 + x * factor, p.pitch, out + x, n);
        }
        if (inner < p.outRowBytes) {
            // Blocks past the edge all start at the last whole block.
            std::uint8_t edge[4];
            BlockRow(ReferencePixelKernels(), p.layout, factor, row0 + edgeStart, p.pitch, edge, stride);
            for (std::size_t x = inner; x < p.outRowBytes; x += stride)
                std::memcpy(out + x, edge, stride);
        }
    }
}

}  // namespace

PixelResult DownscaleFrame(const DownscaleRequest& r, DownscaleContext* context)
{
    if (context == nullptr)
        return kPixelPointer;
    if (r.source == nullptr || r.destination == nullptr)
        return kPixelInvalidArg;
    if (r.factorCode != 1 && r.factorCode != 2 && r.factorCode != 4 && r.factorCode != 8)
        return kPixelInvalidArg;
    if (r.format != kDownscaleNv12 && r.format != kDownscaleYuy2)
        return kPixelInvalidArg;
    const bool nv12 = r.format == kDownscaleNv12;
    const std::uint32_t factor = 2 * r.factorCode;
    // At least one whole block of every plane: NV12 chroma has half the rows and pairs of bytes.
    if (r.width / 2 < factor || r.height < (nv12 ? 2 * factor : factor))
        return kPixelInvalidArg;

    const std::uint64_t frameRowBytes = nv12 ? r.width : 2ull * r.width;
    const std::uint64_t sourceRows = nv12 ? std::uint64_t{r.height} + r.height / 2 : r.height;
    if (!RowsInsideBuffer(r.sourceBuffer, r.source, r.pitch, sourceRows, frameRowBytes))
        return kPixelInvalidArg;

    const std::uint32_t outWidth = EvenUp(r.width / factor);
    const std::uint32_t outHeight = EvenUp(r.height / factor);
    const std::uint64_t lumaBytes = std::uint64_t{outWidth} * outHeight;
    const std::uint64_t outSize = nv12 ? lumaBytes + lumaBytes / 2 : 2 * lumaBytes;
    if (r.destinationSize < outSize)
        return kPixelInvalidArg;

    *context = DownscaleContext{r.source,  r.destination, static_cast<std::uint32_t>(frameRowBytes),
                                r.height,  r.pitch,       r.width,
                                outWidth,  outHeight,     outSize};

    const PixelKernels& k = ActivePixelKernels();
    if (nv12) {
        DownscalePlane(k, {kLayoutLuma, r.source, r.pitch, r.height, r.width, r.destination, outWidth, outHeight},
                       factor);
        // Chroma in whole U V pairs; an odd last luma column has none.
        DownscalePlane(k,
                       {kLayoutChroma, RowAt(r.source, r.pitch, r.height), r.pitch, r.height / 2,
                        r.width & ~1u, r.destination + lumaBytes, outWidth, outHeight / 2},
                       factor);
    } else {
        DownscalePlane(k,
                       {kLayoutYuy2, r.source, r.pitch, r.height, 4 * (r.width / 2), r.destination,
                        2 * outWidth, outHeight},
                       factor);
    }
    return kPixelOk;
}
