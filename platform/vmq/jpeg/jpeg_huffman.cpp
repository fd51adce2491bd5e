/*
 * Turns quantised blocks into the entropy-coded bits of a JPEG scan. BuildHuffmanCodes must fill
 * the lookup tables before EncodeBlock uses them, and Flush ends the stream after the last block.
 * The DC predictor and the writer's partial word carry over between blocks, so blocks must be
 * coded in scan order.
 */
#include "platform/vmq/jpeg/jpeg_huffman.h"

namespace Vmq {
namespace jpeg {

namespace {

// Size category of a coefficient: the bit count of its magnitude.
inline uint32_t SizeOf(int32_t value)
{
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    // Zero is handled apart because __builtin_clz is undefined for it.
    return magnitude == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(magnitude));
}

// The additional bits: the value itself, or for a negative value its ones' complement.
inline uint32_t AdditionalBits(int32_t value, uint32_t size)
{
    // With size 2, 3 gives binary 11 and -3 gives 00; a leading 0 bit marks a negative value.
    return static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
}

constexpr uint8_t kEndOfBlock = 0x00;
constexpr uint8_t kZeroRun16 = 0xF0;

}  // namespace

void BuildHuffmanCodes(const HuffmanTable& table, HuffmanCodes* out)
{
    std::memset(out, 0, sizeof(*out));
    uint32_t code = 0;
    uint32_t k = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t i = 0; i < table.counts[length - 1] && k < table.symbol_count; ++i, ++k) {
            out->code[table.symbols[k]] = static_cast<uint16_t>(code);
            out->length[table.symbols[k]] = static_cast<uint8_t>(length);
            ++code;
        }
        // Moving to the next length appends a zero bit, which keeps shorter codes from being
        // prefixes of longer ones.
        code <<= 1;
    }
}

void BitWriter::Flush()
{
    const uint32_t used = 64 - free_;
    const uint32_t pad = (8 - used % 8) % 8;
    if (pad != 0)
        Put((1u << pad) - 1, pad);
    // If 61 bits were held, the 3 pad bits filled the word and Put already emitted it, so this is
    // 0.
    const uint32_t bytes = (64 - free_) / 8;
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint8_t b = static_cast<uint8_t>(acc_ >> (8 * (bytes - 1 - i)));
        *out_++ = b;
        if (b == 0xFF)
            *out_++ = 0;
    }
    acc_ = 0;
    free_ = 64;
}

void EncodeBlock(BitWriter& writer, const int16_t coefficients[64], uint64_t mask, int32_t* dc_predictor,
                 const HuffmanCodes& dc, const HuffmanCodes& ac)
{
    const int32_t diff = coefficients[0] - *dc_predictor;
    *dc_predictor = coefficients[0];
    uint32_t size = SizeOf(diff);
    writer.Put((static_cast<uint32_t>(dc.code[size]) << size) | AdditionalBits(diff, size), dc.length[size] + size);

    // The DC coefficient is already coded, so its bit must not enter the AC loop.
    mask &= ~1ull;
    int last = 0;
    while (mask != 0) {
        const int k = __builtin_ctzll(mask);
        mask &= mask - 1;
        int run = k - last - 1;
        // A symbol has four bits for the run: 19 zeros become one kZeroRun16 and a run of 3.
        for (; run >= 16; run -= 16)
            writer.Put(ac.code[kZeroRun16], ac.length[kZeroRun16]);
        const int32_t value = coefficients[k];
        size = SizeOf(value);
        const uint32_t symbol = (static_cast<uint32_t>(run) << 4) | size;
        writer.Put((static_cast<uint32_t>(ac.code[symbol]) << size) | AdditionalBits(value, size),
                   ac.length[symbol] + size);
        last = k;
    }
    // A block whose position 63 is non-zero is already complete and takes no end marker.
    if (last != 63)
        writer.Put(ac.code[kEndOfBlock], ac.length[kEndOfBlock]);
}

}  // namespace jpeg
}  // namespace Vmq
