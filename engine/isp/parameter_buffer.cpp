/*
 * Moves blocks into and out of the ISP parameter buffer at the places kPlaces gives. ApplyBlocks
 * copies blocks and raises their flags, FindBlock returns a block only while its flag is 1, and
 * ClearValidFlags ends that validity. The caller owns the buffer; nothing is kept between calls.
 */
#include "engine/isp/parameter_buffer.h"

#include <cstring>

namespace qv {
namespace IspBuffer {

namespace {

// Result-array index to its entry of kPlaces.
struct PlaceIndex {
    const BlockPlace* byBlock[kBlocks] = {};
    constexpr PlaceIndex()
    {
        for (const BlockPlace& p : kPlaces)
            byBlock[p.block] = &p;
    }
};
constexpr PlaceIndex kIndex;

// Covers the whole table only while the entry with the highest flag stays last: 288186 + 1 <
// 288188.
static_assert(kPlaces[kBlocks - 1].flag + 1 < kBytes, "the last flag lies inside the buffer");

}  // namespace

const BlockPlace* PlaceOf(int block)
{
    return block >= 0 && block < kBlocks ? kIndex.byBlock[block] : nullptr;
}

bool ApplyBlocks(uint8_t* buffer, const void* const* results, uint32_t mask)
{
    if (!buffer || !results)
        return false;
    bool copied = false;
    for (const BlockPlace& p : kPlaces) {
        const void* block = results[p.block];
        // A set bit keeps a block out, so mask 0x40 skips both 8 and 6. A skipped block keeps its
        // earlier bytes and flag.
        if (!block || (mask >> p.maskBit) & 1u)
            continue;
        std::memcpy(buffer + p.offset, block, p.size);
        buffer[p.flag] = 1;
        if (p.block == 14) {
            buffer[kBlock14CountByte] = kBlock14Count;
            buffer[kBlock14SecondFlag] = 1;
        }
        copied = true;
    }
    return copied;
}

void WriteFrameKind(uint8_t* buffer, uint32_t frameKind)
{
    const uint32_t kind = frameKind <= 3 ? frameKind : 0;
    const uint8_t bytes[4] = {static_cast<uint8_t>(kind), 0, 0, 0};
    std::memcpy(buffer + kFrameKind, bytes, sizeof(bytes));
}

void ClearValidFlags(uint8_t* buffer)
{
    // Block bytes stay in place; only the flags change.
    for (const BlockPlace& p : kPlaces)
        buffer[p.flag] = 0;
    buffer[kBlock14SecondFlag] = 0;
    for (uint32_t f : kSpareFlags)
        buffer[f] = 0;
}

const uint8_t* FindBlock(const uint8_t* buffer, size_t size, int block)
{
    const BlockPlace* p = PlaceOf(block);
    // The size is tested before the flag, which lies deep in the buffer, is read.
    if (!buffer || !p || size < kBytes || buffer[p->flag] != 1)
        return nullptr;
    return buffer + p->offset;
}

}  // namespace IspBuffer
}  // namespace qv
