// Baseline encoder: the picture goes through in 16 x 16 macroblocks (MCUs) of four luma and one
// Cb and one Cr block, straight from the caller's planes. Blocks that reach past the right or
// bottom edge repeat the last column and row, which keeps the padding free of false edges (and
// so of ringing inside the picture). YUY2 chroma is 4:2:2: two rows are averaged into one.
//
// The output is written in place with one room check per MCU; near the end of the caller's
// buffer an MCU goes through a small local buffer first, so nothing lands past the capacity.

#include "platform/vmq/jpeg/jpeg_encoder.h"

#include <algorithm>

#include "platform/vmq/jpeg/jpeg_huffman.h"
#include "platform/vmq/jpeg/jpeg_tables.h"
#include "platform/vmq/jpeg/jpeg_transform.h"

namespace Vmq {

namespace {

using jpeg::BitWriter;
using jpeg::HuffmanCodes;
using jpeg::HuffmanTable;

constexpr uint32_t kBlocksPerMcu = 6;
// Headers: SOI 2, DQT 4 + 2 x 65, SOF0 2 + 17, DHT 4 + 4 x 17 + 2 x 12 + 2 x 162, SOS 2 + 12.
constexpr size_t kHeaderSize = 2 + 134 + 19 + 420 + 14;
constexpr size_t kEoiSize = 2;
// Bytes one MCU can write: its bits stuffed, plus a word carried over (see BitWriter).
constexpr size_t kMcuRoom = 2 * ((kBlocksPerMcu * jpeg::kMaxBlockBits + 7) / 8) + 16;
// The last bits: at most one word (eight bytes), stuffed, then EOI.
constexpr size_t kTailRoom = 2 * 8 + kEoiSize;

uint32_t HalfUp(uint32_t n)
{
    return n / 2 + n % 2;
}

// One component's samples; the gathers know how many bytes apart they sit in a row.
struct PlaneView {
    const uint8_t* base;
    size_t pitch;
    uint32_t width;
    uint32_t height;
};

template <uint32_t kStep>
void GatherBlock(const PlaneView& p, uint32_t x0, uint32_t y0, float* block)
{
    if (x0 + 8 <= p.width && y0 + 8 <= p.height) {
        const uint8_t* row = p.base + static_cast<size_t>(y0) * p.pitch + static_cast<size_t>(x0) * kStep;
        for (int r = 0; r < 8; ++r, row += p.pitch)
            for (int c = 0; c < 8; ++c)
                block[r * 8 + c] = static_cast<float>(static_cast<int>(row[c * kStep]) - 128);
        return;
    }
    size_t cols[8];
    for (uint32_t c = 0; c < 8; ++c)
        cols[c] = static_cast<size_t>(std::min(x0 + c, p.width - 1)) * kStep;
    for (uint32_t r = 0; r < 8; ++r) {
        const uint8_t* row = p.base + static_cast<size_t>(std::min(y0 + r, p.height - 1)) * p.pitch;
        for (int c = 0; c < 8; ++c)
            block[r * 8 + c] = static_cast<float>(static_cast<int>(row[cols[c]]) - 128);
    }
}

// YUY2 chroma: p.height is the picture's height; chroma row y is the rounded mean of rows 2y and
// 2y + 1 (the last row alone when the height is odd). Rows past the end repeat the last chroma
// row, as in the other formats.
void GatherBlockVerticalPairs(const PlaneView& p, uint32_t x0, uint32_t y0, float* block)
{
    constexpr uint32_t kStep = 4;
    const uint32_t last_pair = (p.height - 1) / 2;
    for (uint32_t r = 0; r < 8; ++r) {
        const uint32_t top = 2 * std::min(y0 + r, last_pair);
        const uint32_t bottom = std::min(top + 1, p.height - 1);
        const uint8_t* a = p.base + static_cast<size_t>(top) * p.pitch;
        const uint8_t* b = p.base + static_cast<size_t>(bottom) * p.pitch;
        for (uint32_t c = 0; c < 8; ++c) {
            const size_t x = static_cast<size_t>(std::min(x0 + c, p.width - 1)) * kStep;
            block[r * 8 + c] = static_cast<float>(((a[x] + b[x] + 1) >> 1) - 128);
        }
    }
}

// The three components of a picture, with the gather each one needs.
struct Source {
    JpegFormat format;
    PlaneView luma;
    PlaneView cb;
    PlaneView cr;

    void Gather(uint32_t mx, uint32_t my, float (*blocks)[64]) const
    {
        const uint32_t x = mx * 16;
        const uint32_t y = my * 16;
        const uint32_t cx = mx * 8;
        const uint32_t cy = my * 8;
        switch (format) {
        case JpegFormat::kNv12:
        case JpegFormat::kYv12:
            GatherBlock<1>(luma, x, y, blocks[0]);
            GatherBlock<1>(luma, x + 8, y, blocks[1]);
            GatherBlock<1>(luma, x, y + 8, blocks[2]);
            GatherBlock<1>(luma, x + 8, y + 8, blocks[3]);
            if (format == JpegFormat::kNv12) {
                GatherBlock<2>(cb, cx, cy, blocks[4]);
                GatherBlock<2>(cr, cx, cy, blocks[5]);
            } else {
                GatherBlock<1>(cb, cx, cy, blocks[4]);
                GatherBlock<1>(cr, cx, cy, blocks[5]);
            }
            break;
        case JpegFormat::kYuy2:
            GatherBlock<2>(luma, x, y, blocks[0]);
            GatherBlock<2>(luma, x + 8, y, blocks[1]);
            GatherBlock<2>(luma, x, y + 8, blocks[2]);
            GatherBlock<2>(luma, x + 8, y + 8, blocks[3]);
            GatherBlockVerticalPairs(cb, cx, cy, blocks[4]);
            GatherBlockVerticalPairs(cr, cx, cy, blocks[5]);
            break;
        }
    }
};

JpegStatus MakeSource(const JpegPicture& p, Source* s)
{
    const uint32_t cw = HalfUp(p.width);
    const uint32_t ch = HalfUp(p.height);
    s->format = p.format;
    switch (p.format) {
    case JpegFormat::kNv12:
        if (p.y == nullptr || p.u == nullptr)
            return JpegStatus::kNullPointer;
        if (p.y_pitch < p.width || p.u_pitch < 2 * static_cast<size_t>(cw))
            return JpegStatus::kInvalidArgument;
        s->luma = {p.y, p.y_pitch, p.width, p.height};
        s->cb = {p.u, p.u_pitch, cw, ch};
        s->cr = {p.u + 1, p.u_pitch, cw, ch};
        return JpegStatus::kOk;
    case JpegFormat::kYv12:
        if (p.y == nullptr || p.u == nullptr || p.v == nullptr)
            return JpegStatus::kNullPointer;
        if (p.y_pitch < p.width || p.u_pitch < cw || p.v_pitch < cw)
            return JpegStatus::kInvalidArgument;
        s->luma = {p.y, p.y_pitch, p.width, p.height};
        s->cb = {p.u, p.u_pitch, cw, ch};
        s->cr = {p.v, p.v_pitch, cw, ch};
        return JpegStatus::kOk;
    case JpegFormat::kYuy2:
        if (p.y == nullptr)
            return JpegStatus::kNullPointer;
        if (p.y_pitch < 4 * static_cast<size_t>(cw))
            return JpegStatus::kInvalidArgument;
        s->luma = {p.y, p.y_pitch, p.width, p.height};
        s->cb = {p.y + 1, p.y_pitch, cw, p.height};
        s->cr = {p.y + 3, p.y_pitch, cw, p.height};
        return JpegStatus::kOk;
    }
    return JpegStatus::kUnsupportedFormat;
}

class HeaderWriter {
public:
    void Byte(uint32_t b)
    {
        if (size_ < sizeof(bytes_))
            bytes_[size_++] = static_cast<uint8_t>(b);
    }
    void Word(uint32_t w)
    {
        Byte(w >> 8);
        Byte(w & 0xFF);
    }
    void Huffman(uint32_t class_and_id, const HuffmanTable& table)
    {
        Byte(class_and_id);
        for (uint8_t count : table.counts)
            Byte(count);
        for (uint32_t i = 0; i < table.symbol_count; ++i)
            Byte(table.symbols[i]);
    }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }

private:
    uint8_t bytes_[kHeaderSize];
    size_t size_ = 0;
};

void WriteHeaders(uint32_t width, uint32_t height, const uint16_t luma_quant[64], const uint16_t chroma_quant[64],
                  HeaderWriter* w)
{
    w->Word(0xFFD8);  // SOI

    w->Word(0xFFDB);  // DQT: two 8-bit tables, zig-zag order
    w->Word(2 + 2 * 65);
    w->Byte(0x00);
    for (int k = 0; k < 64; ++k)
        w->Byte(luma_quant[jpeg::kZigzag[k]]);
    w->Byte(0x01);
    for (int k = 0; k < 64; ++k)
        w->Byte(chroma_quant[jpeg::kZigzag[k]]);

    w->Word(0xFFC0);  // SOF0: 8-bit, three components, luma sampled 2 x 2
    w->Word(17);
    w->Byte(8);
    w->Word(height);
    w->Word(width);
    w->Byte(3);
    const uint8_t components[3][3] = {{1, 0x22, 0}, {2, 0x11, 1}, {3, 0x11, 1}};
    for (const auto& c : components) {
        w->Byte(c[0]);
        w->Byte(c[1]);
        w->Byte(c[2]);
    }

    w->Word(0xFFC4);  // DHT: all four tables in one segment
    w->Word(2 + 4 * 17 + jpeg::kDcLuma.symbol_count + jpeg::kAcLuma.symbol_count + jpeg::kDcChroma.symbol_count +
            jpeg::kAcChroma.symbol_count);
    w->Huffman(0x00, jpeg::kDcLuma);
    w->Huffman(0x10, jpeg::kAcLuma);
    w->Huffman(0x01, jpeg::kDcChroma);
    w->Huffman(0x11, jpeg::kAcChroma);

    w->Word(0xFFDA);  // SOS: one interleaved scan over the whole spectrum
    w->Word(12);
    w->Byte(3);
    w->Byte(1);
    w->Byte(0x00);
    w->Byte(2);
    w->Byte(0x11);
    w->Byte(3);
    w->Byte(0x11);
    w->Byte(0);
    w->Byte(63);
    w->Byte(0);
}

}  // namespace

uint64_t JpegMaxEncodedSize(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width > kJpegMaxDimension || height > kJpegMaxDimension)
        return 0;
    const uint64_t mcus = static_cast<uint64_t>((width + 15) / 16) * ((height + 15) / 16);
    const uint64_t bits = mcus * kBlocksPerMcu * jpeg::kMaxBlockBits;
    return kHeaderSize + 2 * ((bits + 7) / 8) + kEoiSize;
}

JpegStatus EncodeJpeg(const JpegPicture& picture, uint8_t* out, size_t capacity, size_t* written)
{
    if (written == nullptr)
        return JpegStatus::kNullPointer;
    *written = 0;
    if (out == nullptr)
        return JpegStatus::kNullPointer;
    if (picture.width == 0 || picture.height == 0 || picture.width > kJpegMaxDimension ||
        picture.height > kJpegMaxDimension || picture.quality < kJpegMinQuality ||
        picture.quality > kJpegMaxQuality)
        return JpegStatus::kInvalidArgument;
    Source source;
    const JpegStatus status = MakeSource(picture, &source);
    if (status != JpegStatus::kOk)
        return status;

    uint16_t luma_quant[64];
    uint16_t chroma_quant[64];
    jpeg::ScaleQuantTable(jpeg::kLumaQuantBase, picture.quality, luma_quant);
    jpeg::ScaleQuantTable(jpeg::kChromaQuantBase, picture.quality, chroma_quant);

    HeaderWriter header;
    WriteHeaders(picture.width, picture.height, luma_quant, chroma_quant, &header);
    if (capacity < header.size())
        return JpegStatus::kBufferTooSmall;
    std::copy(header.data(), header.data() + header.size(), out);

    jpeg::QuantDivisors luma_divisors;
    jpeg::QuantDivisors chroma_divisors;
    jpeg::MakeQuantDivisors(luma_quant, &luma_divisors);
    jpeg::MakeQuantDivisors(chroma_quant, &chroma_divisors);
    HuffmanCodes dc_luma, ac_luma, dc_chroma, ac_chroma;
    jpeg::BuildHuffmanCodes(jpeg::kDcLuma, &dc_luma);
    jpeg::BuildHuffmanCodes(jpeg::kAcLuma, &ac_luma);
    jpeg::BuildHuffmanCodes(jpeg::kDcChroma, &dc_chroma);
    jpeg::BuildHuffmanCodes(jpeg::kAcChroma, &ac_chroma);

    uint8_t* const end = out + capacity;
    BitWriter writer(out + header.size());
    alignas(16) float blocks[kBlocksPerMcu][64];
    int16_t coefficients[64];
    int32_t predictors[3] = {0, 0, 0};
    uint8_t staging[kMcuRoom];

    const uint32_t mcu_columns = (picture.width + 15) / 16;
    const uint32_t mcu_rows = (picture.height + 15) / 16;
    for (uint32_t my = 0; my < mcu_rows; ++my) {
        for (uint32_t mx = 0; mx < mcu_columns; ++mx) {
            source.Gather(mx, my, blocks);
            uint8_t* const target = writer.position();
            const size_t room = static_cast<size_t>(end - target);
            const bool staged = room < kMcuRoom;
            if (staged)
                writer.set_position(staging);
            for (uint32_t b = 0; b < kBlocksPerMcu; ++b) {
                const bool is_luma = b < 4;
                const uint64_t mask = jpeg::TransformBlock(blocks[b], is_luma ? luma_divisors : chroma_divisors,
                                                           coefficients);
                jpeg::EncodeBlock(writer, coefficients, mask, &predictors[is_luma ? 0 : b - 3],
                                  is_luma ? dc_luma : dc_chroma, is_luma ? ac_luma : ac_chroma);
            }
            if (staged) {
                const size_t n = static_cast<size_t>(writer.position() - staging);
                if (n > room)
                    return JpegStatus::kBufferTooSmall;
                std::copy(staging, staging + n, target);
                writer.set_position(target + n);
            }
        }
    }

    uint8_t tail[kTailRoom];
    uint8_t* const target = writer.position();
    writer.set_position(tail);
    writer.Flush();
    uint8_t* t = writer.position();
    *t++ = 0xFF;  // EOI
    *t++ = 0xD9;
    const size_t n = static_cast<size_t>(t - tail);
    if (n > static_cast<size_t>(end - target))
        return JpegStatus::kBufferTooSmall;
    std::copy(tail, t, target);
    *written = static_cast<size_t>(target + n - out);
    return JpegStatus::kOk;
}

}  // namespace Vmq
