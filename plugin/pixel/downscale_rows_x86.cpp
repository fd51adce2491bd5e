// SSSE3 and AVX2 row kernels of the box downscale. Each 16-byte lane is first shuffled so that the
// samples of one output value lie side by side, in output order; then pairs are summed with
// pmaddubsw (by ones), fours with a further pmaddwd, eights with psadbw against zero. All sums are
// exact in 16 bits, so the results equal the plain kernels' byte for byte. Leftover bytes go to the
// plain kernels.
#include "plugin/pixel/downscale_rows.h"
#include "plugin/pixel/pixel_buffer.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define QV_SSSE3 __attribute__((target("ssse3")))
#define QV_AVX2 __attribute__((target("avx2")))
// Helpers that pass 256-bit values never exist as functions of their own, so no call crosses the ABI.
#define QV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

// Same-channel neighbours side by side: pairs for the 2 x 2 box, groups of four for 4-sample cells.
alignas(16) const std::uint8_t kPairs[kLayoutCount][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15},
    {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15},
};
alignas(16) const std::uint8_t kFours[kLayoutCount][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15},
    {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
};
// Eight samples of a channel side by side (chroma: U then V of 8 pairs).
alignas(16) const std::uint8_t kEights[16] = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15};

// ---- SSSE3 ----

template <DownscaleLayout L>
QV_SSSE3 inline __m128i Arrange(__m128i v, __m128i mask)
{
    if constexpr (L == kLayoutLuma)
        return v;
    else
        return _mm_shuffle_epi8(v, mask);
}

template <DownscaleLayout L>
QV_SSSE3 void Box2Ssse3(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* dst, std::size_t count)
{
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kPairs[L]));
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i two = _mm_set1_epi16(2);
    std::size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const std::uint8_t* a = row0 + 2 * x;
        const std::uint8_t* b = row1 + 2 * x;
        __m128i lo = _mm_add_epi16(
            _mm_maddubs_epi16(Arrange<L>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), mask), ones),
            _mm_maddubs_epi16(Arrange<L>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), mask), ones));
        __m128i hi = _mm_add_epi16(
            _mm_maddubs_epi16(Arrange<L>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16)), mask), ones),
            _mm_maddubs_epi16(Arrange<L>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16)), mask), ones));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lo, hi));
    }
    if (x < count)
        ReferenceBox2(L, row0 + 2 * x, row1 + 2 * x, dst + x, count - x);
}

// Eight 4-sample row values ((sum + 2) >> 2) from 32 bytes.
template <DownscaleLayout L>
QV_SSSE3 inline __m128i Rows4(const std::uint8_t* p, __m128i mask)
{
    const __m128i ones8 = _mm_set1_epi8(1);
    const __m128i ones16 = _mm_set1_epi16(1);
    const __m128i a = _mm_madd_epi16(
        _mm_maddubs_epi16(Arrange<L>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask), ones8), ones16);
    const __m128i b = _mm_madd_epi16(
        _mm_maddubs_epi16(Arrange<L>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), mask), ones8), ones16);
    return _mm_srli_epi16(_mm_add_epi16(_mm_packs_epi32(a, b), _mm_set1_epi16(2)), 2);
}

template <DownscaleLayout L>
QV_SSSE3 void Block4Ssse3(const std::uint8_t* row0, std::int64_t pitch, std::uint8_t* dst, std::size_t count)
{
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kFours[L]));
    const __m128i two = _mm_set1_epi16(2);
    const std::uint8_t* rows[4] = {row0, RowAt(row0, pitch, 1), RowAt(row0, pitch, 2), RowAt(row0, pitch, 3)};
    std::size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        __m128i lo = two;
        __m128i hi = two;
        for (const std::uint8_t* row : rows) {
            lo = _mm_add_epi16(lo, Rows4<L>(row + 4 * x, mask));
            hi = _mm_add_epi16(hi, Rows4<L>(row + 4 * x + 32, mask));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2)));
    }
    if (x < count)
        ReferenceBlock4(L, row0 + 4 * x, pitch, dst + x, count - x);
}

// Four 8-sample sums from 32 bytes, as psadbw leaves them (16-bit values at words 0, 4 of each).
template <DownscaleLayout L>
QV_SSSE3 inline void Sums8(const std::uint8_t* p, __m128i& s0, __m128i& s1)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    if constexpr (L == kLayoutChroma) {
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kEights));
        a = _mm_shuffle_epi8(a, mask);
        b = _mm_shuffle_epi8(b, mask);
    } else if constexpr (L == kLayoutYuy2) {
        // 8 pixel pairs make one output group: each channel's four samples of either half meet.
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kFours[kLayoutYuy2]));
        a = _mm_shuffle_epi8(a, mask);
        b = _mm_shuffle_epi8(b, mask);
        const __m128i lo = _mm_unpacklo_epi32(a, b);
        const __m128i hi = _mm_unpackhi_epi32(a, b);
        a = lo;
        b = hi;
    }
    s0 = _mm_sad_epu8(a, zero);
    s1 = _mm_sad_epu8(b, zero);
}

// Eight output values from 64 bytes, before rounding.
template <DownscaleLayout L>
QV_SSSE3 inline __m128i Eight8(const std::uint8_t* p)
{
    __m128i s0, s1, s2, s3;
    Sums8<L>(p, s0, s1);
    Sums8<L>(p + 32, s2, s3);
    return _mm_packs_epi32(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
}

template <DownscaleLayout L>
QV_SSSE3 void Cells8Ssse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t count)
{
    const __m128i six = _mm_set1_epi16(6);
    std::size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const std::uint8_t* p = src + 8 * x;
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(Eight8<L>(p), six), 3);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(Eight8<L>(p + 64), six), 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lo, hi));
    }
    if (x < count)
        ReferenceCells8(L, src + 8 * x, dst + x, count - x);
}

QV_SSSE3 void Column8Ssse3(const std::uint8_t* const* rows, std::uint8_t* dst, std::size_t count)
{
    constexpr unsigned G = 8;
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(6);
    constexpr int kShift = 3;
    std::size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        __m128i lo = round;
        __m128i hi = round;
        for (unsigned j = 0; j < G; ++j) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + x));
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_packus_epi16(_mm_srli_epi16(lo, kShift), _mm_srli_epi16(hi, kShift)));
    }
    if (x < count) {
        const std::uint8_t* rest[G];
        for (unsigned j = 0; j < G; ++j)
            rest[j] = rows[j] + x;
        ReferenceColumn8(rest, dst + x, count - x);
    }
}

// ---- AVX2: the same steps on two 16-byte lanes, with one cross-lane permute to restore order ----

template <DownscaleLayout L>
QV_AVX2_INLINE __m256i Arrange2(__m256i v, __m256i mask)
{
    if constexpr (L == kLayoutLuma)
        return v;
    else
        return _mm256_shuffle_epi8(v, mask);
}

QV_AVX2_INLINE __m256i Load32(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QV_AVX2_INLINE __m256i Broadcast16(const std::uint8_t* table)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

template <DownscaleLayout L>
QV_AVX2 void Box2Avx2(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* dst, std::size_t count)
{
    const __m256i mask = Broadcast16(kPairs[L]);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i two = _mm256_set1_epi16(2);
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const std::uint8_t* a = row0 + 2 * x;
        const std::uint8_t* b = row1 + 2 * x;
        __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(Arrange2<L>(Load32(a), mask), ones),
                                      _mm256_maddubs_epi16(Arrange2<L>(Load32(b), mask), ones));
        __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(Arrange2<L>(Load32(a + 32), mask), ones),
                                      _mm256_maddubs_epi16(Arrange2<L>(Load32(b + 32), mask), ones));
        lo = _mm256_srli_epi16(_mm256_add_epi16(lo, two), 2);
        hi = _mm256_srli_epi16(_mm256_add_epi16(hi, two), 2);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), packed);
    }
    if (x < count)
        Box2Ssse3<L>(row0 + 2 * x, row1 + 2 * x, dst + x, count - x);
}

// Sixteen 4-sample row values from 64 bytes, as [o0-3, o8-11 | o4-7, o12-15].
template <DownscaleLayout L>
QV_AVX2_INLINE __m256i Rows4Avx2(const std::uint8_t* p, __m256i mask)
{
    const __m256i ones8 = _mm256_set1_epi8(1);
    const __m256i ones16 = _mm256_set1_epi16(1);
    const __m256i a = _mm256_madd_epi16(_mm256_maddubs_epi16(Arrange2<L>(Load32(p), mask), ones8), ones16);
    const __m256i b = _mm256_madd_epi16(_mm256_maddubs_epi16(Arrange2<L>(Load32(p + 32), mask), ones8), ones16);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_packs_epi32(a, b), _mm256_set1_epi16(2)), 2);
}

template <DownscaleLayout L>
QV_AVX2 void Block4Avx2(const std::uint8_t* row0, std::int64_t pitch, std::uint8_t* dst, std::size_t count)
{
    const __m256i mask = Broadcast16(kFours[L]);
    const __m256i two = _mm256_set1_epi16(2);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const std::uint8_t* rows[4] = {row0, RowAt(row0, pitch, 1), RowAt(row0, pitch, 2), RowAt(row0, pitch, 3)};
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        __m256i lo = two;
        __m256i hi = two;
        for (const std::uint8_t* row : rows) {
            lo = _mm256_add_epi16(lo, Rows4Avx2<L>(row + 4 * x, mask));
            hi = _mm256_add_epi16(hi, Rows4Avx2<L>(row + 4 * x + 64, mask));
        }
        const __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(lo, 2), _mm256_srli_epi16(hi, 2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_permutevar8x32_epi32(packed, order));
    }
    if (x < count)
        Block4Ssse3<L>(row0 + 4 * x, pitch, dst + x, count - x);
}

// YUY2 by 2 one source row at a time: the pair sums of a strip of the upper row wait on the stack
// while the lower row is read, so that each pass runs down a single row in address order (the
// hardware prefetcher keeps up with one stream far better than with two). Sums are exact, so the
// rounding is that of the plain kernel.
QV_AVX2 void Box2Yuy2Avx2(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* dst, std::size_t count)
{
    // Output bytes per pass (16 KiB of sums): a whole row of a 4208-pixel still, since splitting a
    // row makes the reads jump between the two rows again.
    constexpr std::size_t kStrip = 8192;
    constexpr std::size_t kAhead = 256;    // bytes of the row fetched ahead of the loads
    alignas(32) std::uint16_t sums[kStrip];
    const __m256i mask = Broadcast16(kPairs[kLayoutYuy2]);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i two = _mm256_set1_epi16(2);
    const std::size_t whole = count & ~std::size_t{31};
    for (std::size_t start = 0; start < whole; start += kStrip) {
        const std::size_t n = std::min(kStrip, whole - start);
        const std::uint8_t* a = row0 + 2 * start;
        const std::uint8_t* b = row1 + 2 * start;
        std::uint8_t* out = dst + start;
        for (std::size_t x = 0; x < n; x += 32) {
            _mm_prefetch(reinterpret_cast<const char*>(a + 2 * x + kAhead), _MM_HINT_T0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + x),
                                _mm256_maddubs_epi16(_mm256_shuffle_epi8(Load32(a + 2 * x), mask), ones));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + x + 16),
                                _mm256_maddubs_epi16(_mm256_shuffle_epi8(Load32(a + 2 * x + 32), mask), ones));
        }
        for (std::size_t x = 0; x < n; x += 32) {
            _mm_prefetch(reinterpret_cast<const char*>(b + 2 * x + kAhead), _MM_HINT_T0);
            const __m256i up0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + x));
            const __m256i up1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + x + 16));
            const __m256i lo = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(Load32(b + 2 * x), mask), ones),
                                 _mm256_add_epi16(up0, two)),
                2);
            const __m256i hi = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(Load32(b + 2 * x + 32), mask), ones),
                                 _mm256_add_epi16(up1, two)),
                2);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
        }
    }
    if (whole < count)
        Box2Ssse3<kLayoutYuy2>(row0 + 2 * whole, row1 + 2 * whole, dst + whole, count - whole);
}

// Sixteen rounded 4-sample row values of YUY2 from 64 bytes (four blocks), as [b0, b2 | b1, b3].
// The pair sums of a block hold its first two samples in the low half of a lane and the last two in
// the high half, so one unpack of the two loads lines up the halves to add; (s + 2) >> 2 is a
// rounding multiply by 2^13, which runs beside the shuffles rather than on their ports.
QV_AVX2_INLINE __m256i RowValuesYuy2(const std::uint8_t* p, __m256i pairs, __m256i quarter)
{
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i a = _mm256_maddubs_epi16(_mm256_shuffle_epi8(Load32(p), pairs), ones);
    const __m256i b = _mm256_maddubs_epi16(_mm256_shuffle_epi8(Load32(p + 32), pairs), ones);
    return _mm256_mulhrs_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b)), quarter);
}

// YUY2 by 4 one source row at a time, as by 2: the row values of a strip add up on the stack while
// each pass runs down one row, fetching well ahead of its loads.
QV_AVX2 void Block4Yuy2Avx2(const std::uint8_t* row0, std::int64_t pitch, std::uint8_t* dst, std::size_t count)
{
    constexpr std::size_t kStrip = 4096;  // output bytes per pass (8 KiB of row values): whole rows, as by 2
    constexpr std::size_t kAhead = 1024;  // bytes of the row fetched ahead of the loads
    alignas(32) std::uint16_t sums[kStrip];
    const __m256i pairs = Broadcast16(kPairs[kLayoutYuy2]);
    const __m256i quarter = _mm256_set1_epi16(1 << 13);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const std::size_t whole = count & ~std::size_t{31};
    for (std::size_t start = 0; start < whole; start += kStrip) {
        const std::size_t n = std::min(kStrip, whole - start);
        for (unsigned j = 0; j < 4; ++j) {
            const std::uint8_t* row = RowAt(row0, pitch, j) + 4 * start;
            for (std::size_t x = 0; x < n; x += 32) {
                const std::uint8_t* p = row + 4 * x;
                _mm_prefetch(reinterpret_cast<const char*>(p + kAhead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(p + kAhead + 64), _MM_HINT_T0);
                __m256i lo = RowValuesYuy2(p, pairs, quarter);
                __m256i hi = RowValuesYuy2(p + 64, pairs, quarter);
                __m256i* held = reinterpret_cast<__m256i*>(sums + x);
                if (j > 0) {
                    lo = _mm256_add_epi16(lo, _mm256_loadu_si256(held));
                    hi = _mm256_add_epi16(hi, _mm256_loadu_si256(held + 1));
                }
                if (j < 3) {
                    _mm256_storeu_si256(held, lo);
                    _mm256_storeu_si256(held + 1, hi);
                } else {
                    const __m256i packed =
                        _mm256_packus_epi16(_mm256_mulhrs_epi16(lo, quarter), _mm256_mulhrs_epi16(hi, quarter));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + start + x),
                                        _mm256_permutevar8x32_epi32(packed, order));
                }
            }
        }
    }
    if (whole < count)
        Block4Ssse3<kLayoutYuy2>(row0 + 4 * whole, pitch, dst + whole, count - whole);
}

// Four 8-sample sums from 32 bytes as psadbw leaves them: [o0, o1 | o2, o3].
template <DownscaleLayout L>
QV_AVX2_INLINE __m256i Sums8Avx2(const std::uint8_t* p)
{
    __m256i v = Load32(p);
    if constexpr (L == kLayoutChroma) {
        v = _mm256_shuffle_epi8(v, Broadcast16(kEights));
    } else if constexpr (L == kLayoutYuy2) {
        // Both lanes hold four pixel pairs of the same group: bring each channel's halves together.
        v = _mm256_shuffle_epi8(v, Broadcast16(kFours[kLayoutYuy2]));
        v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }
    return _mm256_sad_epu8(v, _mm256_setzero_si256());
}

// Sixteen row values from 128 bytes, rounded, in the lane order the packs leave.
template <DownscaleLayout L>
QV_AVX2_INLINE __m256i Sixteen8(const std::uint8_t* p)
{
    const __m256i a = _mm256_packs_epi32(Sums8Avx2<L>(p), Sums8Avx2<L>(p + 32));
    const __m256i b = _mm256_packs_epi32(Sums8Avx2<L>(p + 64), Sums8Avx2<L>(p + 96));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_packs_epi32(a, b), _mm256_set1_epi16(6)), 3);
}

alignas(16) const std::uint8_t kInterleavePairs[16] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};

template <DownscaleLayout L>
QV_AVX2 void Cells8Avx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t count)
{
    const __m256i interleave = Broadcast16(kInterleavePairs);
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const std::uint8_t* p = src + 8 * x;
        // Lane 0 now holds output pairs 0, 2, 4, ... and lane 1 pairs 1, 3, 5, ...
        const __m256i packed = _mm256_packus_epi16(Sixteen8<L>(p), Sixteen8<L>(p + 128));
        const __m256i ordered = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(packed, 0xD8), interleave);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), ordered);
    }
    if (x < count)
        Cells8Ssse3<L>(src + 8 * x, dst + x, count - x);
}

QV_AVX2 void Column8Avx2(const std::uint8_t* const* rows, std::uint8_t* dst, std::size_t count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi16(6);
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        __m256i lo = round;
        __m256i hi = round;
        for (unsigned j = 0; j < 8; ++j) {
            const __m256i v = Load32(rows[j] + x);
            lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, zero));
            hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, zero));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_packus_epi16(_mm256_srli_epi16(lo, 3), _mm256_srli_epi16(hi, 3)));
    }
    if (x < count) {
        const std::uint8_t* rest[8];
        for (unsigned j = 0; j < 8; ++j)
            rest[j] = rows[j] + x;
        Column8Ssse3(rest, dst + x, count - x);
    }
}

}  // namespace

void FillSsse3DownscaleKernels(PixelKernels& t)
{
    t.box2[kLayoutLuma] = Box2Ssse3<kLayoutLuma>;
    t.box2[kLayoutChroma] = Box2Ssse3<kLayoutChroma>;
    t.box2[kLayoutYuy2] = Box2Ssse3<kLayoutYuy2>;
    t.block4[kLayoutLuma] = Block4Ssse3<kLayoutLuma>;
    t.block4[kLayoutChroma] = Block4Ssse3<kLayoutChroma>;
    t.block4[kLayoutYuy2] = Block4Ssse3<kLayoutYuy2>;
    t.cells8[kLayoutLuma] = Cells8Ssse3<kLayoutLuma>;
    t.cells8[kLayoutChroma] = Cells8Ssse3<kLayoutChroma>;
    t.cells8[kLayoutYuy2] = Cells8Ssse3<kLayoutYuy2>;
    t.column8 = Column8Ssse3;
}

void FillAvx2DownscaleKernels(PixelKernels& t)
{
    t.box2[kLayoutLuma] = Box2Avx2<kLayoutLuma>;
    t.box2[kLayoutChroma] = Box2Avx2<kLayoutChroma>;
    t.box2[kLayoutYuy2] = Box2Yuy2Avx2;
    t.block4[kLayoutLuma] = Block4Avx2<kLayoutLuma>;
    t.block4[kLayoutChroma] = Block4Avx2<kLayoutChroma>;
    t.block4[kLayoutYuy2] = Block4Yuy2Avx2;
    t.cells8[kLayoutLuma] = Cells8Avx2<kLayoutLuma>;
    t.cells8[kLayoutChroma] = Cells8Avx2<kLayoutChroma>;
    t.cells8[kLayoutYuy2] = Cells8Avx2<kLayoutYuy2>;
    t.column8 = Column8Avx2;
}

#else

void FillSsse3DownscaleKernels(PixelKernels&) {}
void FillAvx2DownscaleKernels(PixelKernels&) {}

#endif
