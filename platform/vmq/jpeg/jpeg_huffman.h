#ifndef QV_VMQ_JPEG_HUFFMAN_H
#define QV_VMQ_JPEG_HUFFMAN_H

// Huffman coding of quantised blocks into the entropy-coded segment, with byte stuffing.

#include <cstdint>
#include <cstring>

#include "platform/vmq/jpeg/jpeg_tables.h"

namespace Vmq {
namespace jpeg {

// Code and length per symbol; length 0 for symbols the table lacks.
struct HuffmanCodes {
    uint16_t code[256];
    uint8_t length[256];
};

// The canonical codes of T.81 Annex C: shortest first, consecutive within a length.
void BuildHuffmanCodes(const HuffmanTable& table, HuffmanCodes* out);

// Bits go MSB first into a 64-bit word; a full word leaves as eight bytes, or byte by byte with a
// zero after each FF when it holds one. The caller guarantees room: at most twice the bytes of
// the bits put since the last check, plus 16.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}

    uint8_t* position() const { return out_; }
    void set_position(uint8_t* out) { out_ = out; }

    // count 1..32; bits must be below 2^count.
    void Put(uint32_t bits, uint32_t count)
    {
        if (count < free_) {
            acc_ = (acc_ << count) | bits;
            free_ -= count;
            return;
        }
        const uint32_t spill = count - free_;
        acc_ = (acc_ << free_) | (bits >> spill);
        Emit(acc_);
        // The bits of `bits` above spill were emitted; they leave the word before the next Emit.
        acc_ = bits;
        free_ = 64 - spill;
    }

    // Pads the last byte with one bits and writes out what is left.
    void Flush();

private:
    void Emit(uint64_t word)
    {
        const uint64_t inverse = ~word;
        const bool has_ff = ((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) != 0;
        if (!has_ff) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            const uint64_t big = __builtin_bswap64(word);
            std::memcpy(out_, &big, 8);
            out_ += 8;
            return;
#endif
        }
        for (int shift = 56; shift >= 0; shift -= 8) {
            const uint8_t b = static_cast<uint8_t>(word >> shift);
            *out_++ = b;
            if (b == 0xFF)
                *out_++ = 0;
        }
    }

    uint64_t acc_ = 0;
    uint32_t free_ = 64;
    uint8_t* out_;
};

// Bits one block can take at most: DC of size 11 with the longest DC code (11 bits), then 63
// AC coefficients of size 10 each with a 16-bit code (a zero run or the end of block never
// costs more per coefficient than that).
constexpr uint64_t kMaxBlockBits = 11 + 11 + 63 * (16 + 10);

// coefficients: zig-zag order; mask: non-zero positions (bit k for position k).
void EncodeBlock(BitWriter& writer, const int16_t coefficients[64], uint64_t mask, int32_t* dc_predictor,
                 const HuffmanCodes& dc, const HuffmanCodes& ac);

}  // namespace jpeg
}  // namespace Vmq

#endif  // QV_VMQ_JPEG_HUFFMAN_H
