// Forward DCT: the scaled 1-D transform of Arai, Agui and Nakajima (five multiplications per
// eight points) on the columns, then on the rows, in float. Its outputs are the true DCT
// coefficients times 8 s(u) s(v), with s(0) = 1 and s(k) = sqrt(2) cos(k pi / 16); that factor
// is folded into the quantiser reciprocals, so the transform itself never scales. Four columns
// go through a pass at once (GCC vector extensions, SSE on x86-64). Without contraction the float
// arithmetic is the same in both builds, and so are the bytes.
//
// The second pass works on the transposed block and leaves it transposed (horizontal frequency
// first); the divisors and the zig-zag read use that layout, which saves the transpose back.

#include "platform/vmq/jpeg/jpeg_transform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/vmq/jpeg/jpeg_tables.h"

namespace Vmq {
namespace jpeg {

namespace {

// may_alias: the vectors are read from and written to plain float and int arrays.
typedef float F4 __attribute__((vector_size(16), may_alias));
typedef int32_t I4 __attribute__((vector_size(16), may_alias));

constexpr float kCos4 = 0.707106781f;         // cos(4 pi / 16)
constexpr float kCos6 = 0.382683433f;         // cos(6 pi / 16)
constexpr float kCos2MinusCos6 = 0.541196100f;
constexpr float kCos2PlusCos6 = 1.306562965f;

// Largest magnitudes a baseline 8-bit stream can code: size 11 for DC, 10 for AC. Eight-bit
// samples stay below them (|DC| <= 1024, |AC| < 930 at step 1); the clamp keeps every symbol in
// the Huffman tables whatever rounding does.
constexpr int32_t kMaxDc = 2047;
constexpr int32_t kMaxAc = 1023;

template <typename T>
inline void Dct8(T& d0, T& d1, T& d2, T& d3, T& d4, T& d5, T& d6, T& d7)
{
    const T t0 = d0 + d7, t7 = d0 - d7;
    const T t1 = d1 + d6, t6 = d1 - d6;
    const T t2 = d2 + d5, t5 = d2 - d5;
    const T t3 = d3 + d4, t4 = d3 - d4;

    const T e10 = t0 + t3, e13 = t0 - t3;
    const T e11 = t1 + t2, e12 = t1 - t2;
    d0 = e10 + e11;
    d4 = e10 - e11;
    const T z1 = (e12 + e13) * kCos4;
    d2 = e13 + z1;
    d6 = e13 - z1;

    const T o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const T z5 = (o10 - o12) * kCos6;
    const T z2 = o10 * kCos2MinusCos6 + z5;
    const T z4 = o12 * kCos2PlusCos6 + z5;
    const T z3 = o11 * kCos4;
    const T z11 = t7 + z3, z13 = t7 - z3;
    d5 = z13 + z2;
    d3 = z13 - z2;
    d1 = z11 + z4;
    d7 = z11 - z4;
}

// Row r of the block is v[2r] (columns 0-3) and v[2r + 1] (columns 4-7).
inline void DctColumns(F4* v)
{
    for (int h = 0; h < 2; ++h)
        Dct8(v[h], v[2 + h], v[4 + h], v[6 + h], v[8 + h], v[10 + h], v[12 + h], v[14 + h]);
}

inline void Transpose4(F4& r0, F4& r1, F4& r2, F4& r3)
{
    const F4 t0 = __builtin_shuffle(r0, r1, I4{0, 4, 1, 5});
    const F4 t1 = __builtin_shuffle(r0, r1, I4{2, 6, 3, 7});
    const F4 t2 = __builtin_shuffle(r2, r3, I4{0, 4, 1, 5});
    const F4 t3 = __builtin_shuffle(r2, r3, I4{2, 6, 3, 7});
    r0 = __builtin_shuffle(t0, t2, I4{0, 1, 4, 5});
    r1 = __builtin_shuffle(t0, t2, I4{2, 3, 6, 7});
    r2 = __builtin_shuffle(t1, t3, I4{0, 1, 4, 5});
    r3 = __builtin_shuffle(t1, t3, I4{2, 3, 6, 7});
}

inline void Transpose8(F4* v)
{
    Transpose4(v[0], v[2], v[4], v[6]);
    Transpose4(v[9], v[11], v[13], v[15]);
    Transpose4(v[1], v[3], v[5], v[7]);
    Transpose4(v[8], v[10], v[12], v[14]);
    // The off-diagonal quarters trade places.
    for (int r = 0; r < 4; ++r) {
        const F4 upper = v[2 * r + 1];
        v[2 * r + 1] = v[8 + 2 * r];
        v[8 + 2 * r] = upper;
    }
}

// Index in the transform's layout of natural index n (row v, column u): u * 8 + v.
constexpr uint8_t Transposed(uint8_t n)
{
    return static_cast<uint8_t>((n % 8) * 8 + n / 8);
}

struct ZigzagTransposed {
    uint8_t index[64];
};

constexpr ZigzagTransposed MakeZigzagTransposed()
{
    ZigzagTransposed z{};
    for (int k = 0; k < 64; ++k)
        z.index[k] = Transposed(kZigzag[k]);
    return z;
}

constexpr ZigzagTransposed kZigzagTransposed = MakeZigzagTransposed();

// Bit k set when coefficient k is not zero. SSE2 compares 16 at a time; the plain loop is the
// same thing for other targets.
inline uint64_t NonZeroMask(const int16_t coefficients[64])
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + i + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        mask |= static_cast<uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << i;
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        mask |= static_cast<uint64_t>(coefficients[k] != 0) << k;
    return mask;
#endif
}

}  // namespace

void MakeQuantDivisors(const uint16_t quant[64], QuantDivisors* out)
{
    static const double kScale[8] = {1.0,         1.387039845, 1.306562965, 1.175875602,
                                     1.0,         0.785694958, 0.541196100, 0.275899379};
    for (int n = 0; n < 64; ++n) {
        const int row = n / 8;
        const int col = n % 8;
        out->reciprocal[Transposed(static_cast<uint8_t>(n))] =
            static_cast<float>(1.0 / (quant[n] * kScale[row] * kScale[col] * 8.0));
    }
}

uint64_t TransformBlock(float* block, const QuantDivisors& divisors, int16_t coefficients[64])
{
    F4* v = reinterpret_cast<F4*>(block);
    DctColumns(v);
    Transpose8(v);
    DctColumns(v);

    // Round half up: the offset keeps the sum positive, so truncation is floor.
    alignas(16) int32_t q[64];
    const F4* r = reinterpret_cast<const F4*>(divisors.reciprocal);
    I4* qv = reinterpret_cast<I4*>(q);
    const I4 hi = {kMaxAc, kMaxAc, kMaxAc, kMaxAc};
    const I4 lo = -hi;
    for (int i = 0; i < 16; ++i) {
        I4 c = __builtin_convertvector(v[i] * r[i] + 16384.5f, I4) - 16384;
        if (i != 0) {
            c = c > hi ? hi : c;
            c = c < lo ? lo : c;
        }
        qv[i] = c;
    }
    // Index 0 holds DC, and the AC coefficients of the first vector were left unclamped.
    for (int i = 1; i < 4; ++i)
        q[i] = q[i] > kMaxAc ? kMaxAc : (q[i] < -kMaxAc ? -kMaxAc : q[i]);
    q[0] = q[0] > kMaxDc ? kMaxDc : (q[0] < -kMaxDc ? -kMaxDc : q[0]);

    for (int k = 0; k < 64; ++k)
        coefficients[k] = static_cast<int16_t>(q[kZigzagTransposed.index[k]]);
    return NonZeroMask(coefficients);
}

}  // namespace jpeg
}  // namespace Vmq
