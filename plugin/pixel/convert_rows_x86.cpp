// SSSE3 kernels of the rotations and the YUY2 split. The rotations work on tiles of 8 source rows,
// transposed in registers with unpack steps (bytes for luma, 16-bit units for chroma pairs and for
// the YUY2 luma-plus-chroma units), so that every cache line read or written is used whole; the
// edges the tiles leave go to the plain kernels.
#include "plugin/pixel/convert_rows.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Lets these functions use SSSE3 without building the whole file for it. They may run only on a
// processor that has it, so the choice has to be made before a table entry is called.
#define QV_SSSE3 __attribute__((target("ssse3")))

namespace {

// Reads 16 bytes from any alignment, so callers must have that many left in the row.
QV_SSSE3 inline __m128i Load(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QV_SSSE3 inline void StoreLow(std::uint8_t* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// The store instruction writes the low half, so the upper 8 bytes are first moved down.
QV_SSSE3 inline void StoreHigh(std::uint8_t* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_unpackhi_epi64(v, v));
}

// Rows r[0..7] of 8 16-bit units each become 8 rows of the units' columns: out[k] unit j = r[j] unit k.
QV_SSSE3 inline void Transpose16x8(const __m128i r[8], __m128i out[8])
{
    // Each round doubles the run of units taken from one column. a0 starts r[0] unit 0, r[1] unit
    // 0; b0 holds units 0 and 1 of rows 0 to 3, and b4 the same of rows 4 to 7; joining their low
    // halves gives out[0], unit 0 of all eight rows.
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    out[0] = _mm_unpacklo_epi64(b0, b4);
    out[1] = _mm_unpackhi_epi64(b0, b4);
    out[2] = _mm_unpacklo_epi64(b1, b5);
    out[3] = _mm_unpackhi_epi64(b1, b5);
    out[4] = _mm_unpacklo_epi64(b2, b6);
    out[5] = _mm_unpackhi_epi64(b2, b6);
    out[6] = _mm_unpacklo_epi64(b3, b7);
    out[7] = _mm_unpackhi_epi64(b3, b7);
}

// Tiles of 8 source rows x 16 columns: destination rows i0 .. i0 + 15, bytes j0 .. j0 + 7.
QV_SSSE3 void RotatePlane8Ssse3(std::uint8_t* dst, std::int64_t dstPitch, const std::uint8_t* src,
                                std::int64_t srcPitch, std::uint32_t width, std::uint32_t height)
{
    // Rounds down to whole tiles: a width of 1080 gives 1072 and leaves 8 columns for the plain
    // kernel.
    const std::uint32_t tileWidth = width & ~15u;
    const std::uint32_t tileHeight = height & ~7u;
    for (std::uint32_t j0 = 0; j0 < tileHeight; j0 += 8) {
        const std::uint8_t* rows[8];
        // Rows are collected from the bottom up, because destination column j comes from source
        // row height - 1 - j. The transpose then yields a clockwise turn with no separate
        // mirroring step.
        for (unsigned j = 0; j < 8; ++j)
            rows[j] = RowAt(src, srcPitch, height - 1 - (j0 + j));
        for (std::uint32_t i0 = 0; i0 < tileWidth; i0 += 16) {
            __m128i r[8];
            for (unsigned j = 0; j < 8; ++j)
                r[j] = Load(rows[j] + i0);
            // Bytes of row pairs side by side, then the 16-bit transpose finishes the job.
            __m128i lo[8], hi[8];
            for (unsigned j = 0; j < 8; j += 2) {
                lo[j / 2] = _mm_unpacklo_epi8(r[j], r[j + 1]);
                hi[j / 2] = _mm_unpackhi_epi8(r[j], r[j + 1]);
            }
            // Each column is now four byte pairs, one in each of lo[0..3] (hi[] for columns 8..15):
            // two more unpack steps gather them.
            const __m128i b0 = _mm_unpacklo_epi16(lo[0], lo[1]), b1 = _mm_unpackhi_epi16(lo[0], lo[1]);
            const __m128i b2 = _mm_unpacklo_epi16(lo[2], lo[3]), b3 = _mm_unpackhi_epi16(lo[2], lo[3]);
            const __m128i b4 = _mm_unpacklo_epi16(hi[0], hi[1]), b5 = _mm_unpackhi_epi16(hi[0], hi[1]);
            const __m128i b6 = _mm_unpacklo_epi16(hi[2], hi[3]), b7 = _mm_unpackhi_epi16(hi[2], hi[3]);
            // c[m] holds column 2m in its low half and column 2m + 1 in its high half, each as 8
            // bytes in the order of rows[].
            const __m128i c[8] = {
                _mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                _mm_unpackhi_epi32(b1, b3), _mm_unpacklo_epi32(b4, b6), _mm_unpackhi_epi32(b4, b6),
                _mm_unpacklo_epi32(b5, b7), _mm_unpackhi_epi32(b5, b7),
            };
            // For m = 5 the halves go to destination rows i0 + 10 and i0 + 11. Each store writes
            // exactly 8 bytes, the tile's share of that row, so neighbouring tiles stay untouched.
            for (unsigned m = 0; m < 8; ++m) {
                StoreLow(RowAt(dst, dstPitch, i0 + 2 * m) + j0, c[m]);
                StoreHigh(RowAt(dst, dstPitch, i0 + 2 * m + 1) + j0, c[m]);
            }
        }
    }
    // The right-hand source columns, over the full height, become the bottom destination rows,
    // hence the matching offsets on both sides.
    if (tileWidth < width)
        ReferenceRotatePlane(1, RowAt(dst, dstPitch, tileWidth), dstPitch, src + tileWidth, srcPitch,
                             width - tileWidth, height);
    // Tiles use up the source from the bottom, so the top rows remain and src is not moved. With
    // height 20, tiles cover 16 rows; the plain kernel gets height 4 and puts source row 3 in
    // destination column 16, as a full run would. The width stops at tileWidth because the corner
    // is already done.
    if (tileHeight < height)
        ReferenceRotatePlane(1, dst + tileHeight, dstPitch, src, srcPitch, tileWidth, height - tileHeight);
}

// Tiles of 8 source rows x 8 pairs.
QV_SSSE3 void RotatePlane16Ssse3(std::uint8_t* dst, std::int64_t dstPitch, const std::uint8_t* src,
                                 std::int64_t srcPitch, std::uint32_t width, std::uint32_t height)
{
    // Width counts two-byte pairs here, so 8 of them fill a register and byte offsets along a row
    // are doubled.
    const std::uint32_t tileWidth = width & ~7u;
    const std::uint32_t tileHeight = height & ~7u;
    for (std::uint32_t j0 = 0; j0 < tileHeight; j0 += 8) {
        const std::uint8_t* rows[8];
        for (unsigned j = 0; j < 8; ++j)
            rows[j] = RowAt(src, srcPitch, height - 1 - (j0 + j));
        for (std::uint32_t i0 = 0; i0 < tileWidth; i0 += 8) {
            __m128i r[8], t[8];
            for (unsigned j = 0; j < 8; ++j)
                r[j] = Load(rows[j] + 2 * std::size_t{i0});
            // One transpose is enough, since a pair moves as a single 16-bit unit and keeps its
            // inner byte order.
            Transpose16x8(r, t);
            for (unsigned k = 0; k < 8; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(RowAt(dst, dstPitch, i0 + k) + 2 * std::size_t{j0}), t[k]);
        }
    }
    // Same edge split as in the luma kernel, with offsets along a row in bytes, two to a pair.
    if (tileWidth < width)
        ReferenceRotatePlane(2, RowAt(dst, dstPitch, tileWidth), dstPitch, src + 2 * std::size_t{tileWidth},
                             srcPitch, width - tileWidth, height);
    if (tileHeight < height)
        ReferenceRotatePlane(2, dst + 2 * std::size_t{tileHeight}, dstPitch, src, srcPitch, tileWidth,
                             height - tileHeight);
}

// Tiles of 8 source rows x 8 pixels. Each row becomes 8 units {luma of pixel x, chroma of its
// pair}, the chroma being the rounded average of the row and its partner (U for the upper row of a
// pair, V for the lower); the 16-bit transpose then lays the units out along the destination rows.
alignas(16) const std::uint8_t kUnitsU[16] = {0, 1, 2, 1, 4, 5, 6, 5, 8, 9, 10, 9, 12, 13, 14, 13};
// Picks byte 3 of each four-byte group, the V, where the other table picks byte 1, the U. Both
// keep the two lumas in place, and their alignment is what the aligned loads below require.
alignas(16) const std::uint8_t kUnitsV[16] = {0, 3, 2, 3, 4, 7, 6, 7, 8, 11, 10, 11, 12, 15, 14, 15};

QV_SSSE3 void RotateYuy2Ssse3(std::uint8_t* dst, std::int64_t dstPitch, const std::uint8_t* src,
                              std::int64_t srcPitch, std::uint32_t width, std::uint32_t height)
{
    // Multiples of 8 are even, so the leftovers start on a whole chroma pair and on a whole pair
    // of rows, which the plain kernel counts on.
    const std::uint32_t tileWidth = width & ~7u;
    const std::uint32_t tileHeight = height & ~7u;
    const __m128i lumaMask = _mm_set1_epi16(0x00FF);
    const __m128i unitsU = _mm_load_si128(reinterpret_cast<const __m128i*>(kUnitsU));
    const __m128i unitsV = _mm_load_si128(reinterpret_cast<const __m128i*>(kUnitsV));
    for (std::uint32_t j0 = 0; j0 < tileHeight; j0 += 8) {
        const std::uint8_t* rows[8];
        for (unsigned j = 0; j < 8; ++j)
            rows[j] = RowAt(src, srcPitch, height - 1 - (j0 + j));
        for (std::uint32_t x0 = 0; x0 < tileWidth; x0 += 8) {
            __m128i r[8], t[8];
            // rows[j] and rows[j + 1] end up as neighbouring pixels of one destination pair, so
            // they are handled together and share one averaged chroma.
            for (unsigned j = 0; j < 8; j += 2) {
                const __m128i upper = Load(rows[j] + 2 * std::size_t{x0});
                const __m128i lower = Load(rows[j + 1] + 2 * std::size_t{x0});
                // The byte average rounds up just as the plain kernel does. It averages luma as
                // well, so the andnot keeps only the odd, chroma bytes.
                const __m128i chroma = _mm_andnot_si128(lumaMask, _mm_avg_epu8(upper, lower));
                // Y0 U Y1 V becomes Y0 U Y1 U here and Y0 V Y1 V in the lower row.
                r[j] = _mm_shuffle_epi8(_mm_or_si128(_mm_and_si128(upper, lumaMask), chroma), unitsU);
                r[j + 1] = _mm_shuffle_epi8(_mm_or_si128(_mm_and_si128(lower, lumaMask), chroma), unitsV);
            }
            // Units from the upper and lower rows now alternate along t[k], which gives Y U Y V: 8
            // finished pixels of destination row x0 + k.
            Transpose16x8(r, t);
            for (unsigned k = 0; k < 8; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(RowAt(dst, dstPitch, x0 + k) + 2 * std::size_t{j0}), t[k]);
        }
    }
    if (tileWidth < width)
        ReferenceRotateYuy2(RowAt(dst, dstPitch, tileWidth), dstPitch, src + 2 * std::size_t{tileWidth}, srcPitch,
                            width - tileWidth, height);
    // The remaining top source rows go to the right of the tiles, two bytes per destination pixel.
    if (tileHeight < height)
        ReferenceRotateYuy2(dst + 2 * std::size_t{tileHeight}, dstPitch, src, srcPitch, tileWidth,
                            height - tileHeight);
}

QV_SSSE3 void Yuy2SplitSsse3(const std::uint8_t* src, std::uint8_t* luma, std::uint8_t* chroma, std::size_t width)
{
    const __m128i mask = _mm_set1_epi16(0x00FF);
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = Load(src + 2 * x);
        const __m128i b = Load(src + 2 * x + 16);
        // Masked words are at most 255, so the saturating pack only narrows them and changes no
        // value.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x),
                         _mm_packus_epi16(_mm_and_si128(a, mask), _mm_and_si128(b, mask)));
        // Shifting each word right by 8 leaves its chroma byte; U and V already alternate, so
        // packing gives the interleaved order.
        if (chroma != nullptr)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + x),
                             _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
    // x pixels have produced x bytes of chroma, so both outputs advance equally. The null test
    // must come before the addition, or the plain kernel would see a non-null pointer and write
    // through it.
    if (x < width)
        ReferenceYuy2Split(src + 2 * x, luma + x, chroma != nullptr ? chroma + x : nullptr, width - x);
}

#define QV_AVX2 __attribute__((target("avx2")))

QV_AVX2 void Yuy2SplitAvx2(const std::uint8_t* src, std::uint8_t* luma, std::uint8_t* chroma, std::size_t width)
{
    const __m256i mask = _mm256_set1_epi16(0x00FF);
    std::size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * x + 32));
        const __m256i y = _mm256_packus_epi16(_mm256_and_si256(a, mask), _mm256_and_si256(b, mask));
        // The 256-bit pack works within each 128-bit half, leaving the 8-byte blocks as a low, b
        // low, a high, b high. The permute swaps the middle two to restore pixel order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + x), _mm256_permute4x64_epi64(y, 0xD8));
        if (chroma != nullptr) {
            const __m256i uv = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(chroma + x), _mm256_permute4x64_epi64(uv, 0xD8));
        }
    }
    // The SSSE3 kernel takes what is left, up to 31 pixels. A width of 50 splits into 32 here, 16
    // there and 2 in the plain kernel.
    if (x < width)
        Yuy2SplitSsse3(src + 2 * x, luma + x, chroma != nullptr ? chroma + x : nullptr, width - x);
}

}  // namespace

void FillSsse3ConvertKernels(PixelKernels& t)
{
    t.rotate8 = RotatePlane8Ssse3;
    t.rotate16 = RotatePlane16Ssse3;
    t.rotateYuy2 = RotateYuy2Ssse3;
    t.yuy2Split = Yuy2SplitSsse3;
}

// Replaces the split alone and leaves the rotation entries as they were, so those must come from
// another fill.
void FillAvx2ConvertKernels(PixelKernels& t)
{
    t.yuy2Split = Yuy2SplitAvx2;
}

#else

// On other processors these do nothing, and the table keeps the entries it already has.
void FillSsse3ConvertKernels(PixelKernels&) {}
void FillAvx2ConvertKernels(PixelKernels&) {}

#endif
