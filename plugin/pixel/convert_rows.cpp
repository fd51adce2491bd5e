// Plain kernels of the rotations and the YUY2 split: the reference for the optimised ones, and
// their path for leftover rows and columns.
#include "plugin/pixel/convert_rows.h"

#include <cstring>

// Turns the plane 90 degrees clockwise: source row height - 1 - j becomes destination column j,
// and source column i becomes destination row i. With height 4, the first unit of row 3 lands at
// the top left. The destination is height units wide and width rows high.
void ReferenceRotatePlane(unsigned unit, std::uint8_t* dst, std::int64_t dstPitch, const std::uint8_t* src,
                          std::int64_t srcPitch, std::uint32_t width, std::uint32_t height)
{
    for (std::uint32_t j = 0; j < height; ++j) {
        const std::uint8_t* row = RowAt(src, srcPitch, height - 1 - j);
        for (std::uint32_t i = 0; i < width; ++i)
            std::memcpy(RowAt(dst, dstPitch, i) + std::size_t{j} * unit, row + std::size_t{i} * unit, unit);
    }
}

// Two source rows become one horizontal pixel pair, so height must be even or the last height - 2
// - j wraps around.
void ReferenceRotateYuy2(std::uint8_t* dst, std::int64_t dstPitch, const std::uint8_t* src, std::int64_t srcPitch,
                         std::uint32_t width, std::uint32_t height)
{
    for (std::uint32_t j = 0; j < height; j += 2) {
        const std::uint8_t* upper = RowAt(src, srcPitch, height - 1 - j);
        const std::uint8_t* lower = RowAt(src, srcPitch, height - 2 - j);
        for (std::uint32_t x = 0; x < width; ++x) {
            // Both pixels of a source pair share its chroma: x = 4 and x = 5 both read from byte
            // 8.
            const std::size_t pair = 4 * std::size_t{x / 2};
            std::uint8_t* out = RowAt(dst, dstPitch, x) + 2 * std::size_t{j};
            out[0] = upper[2 * std::size_t{x}];
            // The pair can hold one U and one V, so the two rows are averaged, rounding up: 10 and
            // 13 give 12.
            out[1] = static_cast<std::uint8_t>((upper[pair + 1] + lower[pair + 1] + 1) >> 1);
            out[2] = lower[2 * std::size_t{x}];
            out[3] = static_cast<std::uint8_t>((upper[pair + 3] + lower[pair + 3] + 1) >> 1);
        }
    }
}

namespace {

void RotatePlane8(std::uint8_t* dst, std::int64_t dstPitch, const std::uint8_t* src, std::int64_t srcPitch,
                  std::uint32_t width, std::uint32_t height)
{
    ReferenceRotatePlane(1, dst, dstPitch, src, srcPitch, width, height);
}

void RotatePlane16(std::uint8_t* dst, std::int64_t dstPitch, const std::uint8_t* src, std::int64_t srcPitch,
                   std::uint32_t width, std::uint32_t height)
{
    ReferenceRotatePlane(2, dst, dstPitch, src, srcPitch, width, height);
}

}  // namespace

void ReferenceYuy2Split(const std::uint8_t* src, std::uint8_t* luma, std::uint8_t* chroma, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x)
        luma[x] = src[2 * x];
    // A null chroma asks for luma alone.
    if (chroma == nullptr)
        return;
    // Writes U and V interleaved, one pair for two pixels.
    for (std::size_t k = 0; k < width / 2; ++k) {
        chroma[2 * k] = src[4 * k + 1];
        chroma[2 * k + 1] = src[4 * k + 3];
    }
}

void FillReferenceConvertKernels(PixelKernels& table)
{
    table.rotate8 = RotatePlane8;
    table.rotate16 = RotatePlane16;
    table.rotateYuy2 = ReferenceRotateYuy2;
    table.yuy2Split = ReferenceYuy2Split;
}
