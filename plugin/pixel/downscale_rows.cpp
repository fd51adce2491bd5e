// Plain row kernels of the box downscale: the reference every optimised kernel must match byte for
// byte, and the path for what the optimised kernels leave over.
#include "plugin/pixel/downscale_rows.h"
#include "plugin/pixel/pixel_buffer.h"

namespace {

// C is the number of bytes in a unit, and a sample's same-channel neighbour lies C bytes on. In
// YUY2 (C = 4) the two luma bytes count as separate channels, so output byte 0 averages bytes 0
// and 4 of both rows, not 0 and 2. count is in output bytes; a remainder below C is left
// unwritten.
template <unsigned C>
void Box2(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* dst, std::size_t count)
{
    for (std::size_t unit = 0; unit < count / C; ++unit) {
        const std::size_t x = unit * 2 * C;
        for (unsigned ch = 0; ch < C; ++ch) {
            const unsigned sum = row0[x + ch] + row0[x + C + ch] + row1[x + ch] + row1[x + C + ch];
            // Four samples of 255 give 1022 >> 2 = 255, so the cast loses nothing.
            dst[unit * C + ch] = static_cast<std::uint8_t>((sum + 2) >> 2);
        }
    }
}

// One row of an 8 x 8 box: each channel's 8 samples, (sum + 6) >> 3.
template <unsigned C>
void Cells8(const std::uint8_t* src, std::uint8_t* dst, std::size_t count)
{
    for (std::size_t unit = 0; unit < count / C; ++unit) {
        const std::uint8_t* block = src + unit * C * 8;
        for (unsigned ch = 0; ch < C; ++ch) {
            unsigned sum = 0;
            for (unsigned i = 0; i < 8; ++i)
                sum += block[i * C + ch];
            // Adding 6 rounds up from a remainder of 2: a sum of 9 gives 1, a sum of 10 gives 2.
            dst[unit * C + ch] = static_cast<std::uint8_t>((sum + 6) >> 3);
        }
    }
}

// Needs no layout: it adds bytes at the same x of eight rows, so channels never mix and any count
// works.
void Column8(const std::uint8_t* const* rows, std::uint8_t* dst, std::size_t count)
{
    for (std::size_t x = 0; x < count; ++x) {
        unsigned sum = 0;
        for (unsigned j = 0; j < 8; ++j)
            sum += rows[j][x];
        dst[x] = static_cast<std::uint8_t>((sum + 6) >> 3);
    }
}

// A 4 x 4 box: each row's 4 samples (sum + 2) >> 2, then the 4 row values the same way.
template <unsigned C>
void Block4(const std::uint8_t* row0, std::int64_t pitch, std::uint8_t* dst, std::size_t count)
{
    for (std::size_t unit = 0; unit < count / C; ++unit) {
        for (unsigned ch = 0; ch < C; ++ch) {
            unsigned rows = 0;
            for (unsigned j = 0; j < 4; ++j) {
                // j * pitch is computed in 64-bit signed arithmetic, so a negative pitch steps
                // backwards through memory.
                const std::uint8_t* block = row0 + static_cast<std::ptrdiff_t>(j * pitch) + unit * C * 4 + ch;
                rows += (block[0] + block[C] + block[2 * C] + block[3 * C] + 2u) >> 2;
            }
            // Rounding twice differs from one 16-sample average: row sums 2, 2, 0, 0 become 1, 1,
            // 0, 0 and give 1, where (4 + 8) >> 4 would give 0.
            dst[unit * C + ch] = static_cast<std::uint8_t>((rows + 2) >> 2);
        }
    }
}

}  // namespace

void ReferenceBlock4(DownscaleLayout layout, const std::uint8_t* row0, std::int64_t pitch, std::uint8_t* dst,
                     std::size_t count)
{
    switch (layout) {
    case kLayoutLuma: Block4<1>(row0, pitch, dst, count); break;
    case kLayoutChroma: Block4<2>(row0, pitch, dst, count); break;
    // Every layout other than luma and chroma is handled as 4-byte YUY2 groups.
    default: Block4<4>(row0, pitch, dst, count); break;
    }
}

void ReferenceBox2(DownscaleLayout layout, const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* dst,
                   std::size_t count)
{
    switch (layout) {
    case kLayoutLuma: Box2<1>(row0, row1, dst, count); break;
    case kLayoutChroma: Box2<2>(row0, row1, dst, count); break;
    default: Box2<4>(row0, row1, dst, count); break;
    }
}

void ReferenceCells8(DownscaleLayout layout, const std::uint8_t* src, std::uint8_t* dst, std::size_t count)
{
    switch (layout) {
    case kLayoutLuma: Cells8<1>(src, dst, count); break;
    case kLayoutChroma: Cells8<2>(src, dst, count); break;
    default: Cells8<4>(src, dst, count); break;
    }
}

void ReferenceColumn8(const std::uint8_t* const* rows, std::uint8_t* dst, std::size_t count)
{
    Column8(rows, dst, count);
}

// Sets the downscale entries for all three layouts; the layout is chosen by index, so the stored
// functions don't take it as an argument.
void FillReferenceDownscaleKernels(PixelKernels& table)
{
    table.box2[kLayoutLuma] = Box2<1>;
    table.box2[kLayoutChroma] = Box2<2>;
    table.box2[kLayoutYuy2] = Box2<4>;
    table.block4[kLayoutLuma] = Block4<1>;
    table.block4[kLayoutChroma] = Block4<2>;
    table.block4[kLayoutYuy2] = Block4<4>;
    table.cells8[kLayoutLuma] = Cells8<1>;
    table.cells8[kLayoutChroma] = Cells8<2>;
    table.cells8[kLayoutYuy2] = Cells8<4>;
    table.column8 = Column8;
}
