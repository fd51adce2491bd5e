#ifndef QV_VMQ_JPEG_TABLES_H
#define QV_VMQ_JPEG_TABLES_H

// The example tables of ITU T.81 Annex K (quantisation K.1, Huffman K.3) and the zig-zag order.

#include <cstdint>

namespace Vmq {
namespace jpeg {

// Zig-zag position -> natural (row-major) index.
inline constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Natural order.
extern const uint8_t kLumaQuantBase[64];
extern const uint8_t kChromaQuantBase[64];

// A DHT table: code counts per length 1..16, then the symbols in code order.
struct HuffmanTable {
    uint8_t counts[16];
    const uint8_t* symbols;
    uint32_t symbol_count;
};

extern const HuffmanTable kDcLuma;
extern const HuffmanTable kAcLuma;
extern const HuffmanTable kDcChroma;
extern const HuffmanTable kAcChroma;

// The IJG scaling: quality below 50 multiplies by 50 / quality, above it by (100 - quality) / 50,
// rounded, kept within 1..255 so that the tables stay 8-bit (baseline). Natural order.
void ScaleQuantTable(const uint8_t base[64], uint32_t quality, uint16_t out[64]);

}  // namespace jpeg
}  // namespace Vmq

#endif  // QV_VMQ_JPEG_TABLES_H
