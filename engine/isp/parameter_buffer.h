// The ISP parameter buffer that the driver expects (288,188 bytes, little-endian): word 0 the
// frame kind, word 1 the still-pipe mark, then the library's blocks at fixed offsets, each
// followed by a one-byte valid flag. Portable, so the simulated ISP reads the same table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {
namespace IspBuffer {

constexpr size_t kBytes = 288188;
constexpr size_t kFrameKind = 0;  // u32, 0 to 3
constexpr size_t kStillPipe = 4;  // u32, 1 in the second pipe's buffer
constexpr int kBlocks = 18;

struct BlockPlace {
    uint8_t block;    // index in the library's result array
    uint8_t maskBit;  // bit of the block mask that keeps it out
    uint32_t offset;
    uint32_t size;
    uint32_t flag;    // valid flag, 1 = present in this buffer
};

// In buffer order. Block 8 shares mask bit 6 with block 6.
constexpr BlockPlace kPlaces[kBlocks] = {
    {2, 2, 12, 128, 140},
    {0, 0, 142, 520, 662},
    {1, 1, 664, 128500, 129164},
    {3, 3, 129168, 32172, 161340},
    {4, 4, 161341, 8, 161349},
    {5, 5, 161350, 572, 161922},
    {8, 6, 161924, 248, 162172},
    {6, 6, 162174, 68, 162242},
    {7, 7, 162244, 1252, 163496},
    {9, 8, 163500, 84, 163584},
    {10, 9, 163588, 118284, 281872},
    {11, 10, 281874, 18, 281892},
    {12, 11, 281896, 24, 281920},
    {13, 12, 281924, 604, 282528},
    {14, 13, 282532, 48, 282580},
    {15, 14, 282582, 818, 283400},
    {16, 15, 287052, 44, 287096},
    {17, 17, 287158, 1028, 288186},
};

// Block 14 carries a second flag and a fixed count inside its own bytes; they are written after
// the block so they hold whatever the library put there.
constexpr uint32_t kBlock14SecondFlag = 282578;
constexpr uint32_t kBlock14CountByte = 282569;
constexpr uint8_t kBlock14Count = 10;
// Flags of blocks that no entry of the table fills; cleared with the others.
constexpr uint32_t kSpareFlags[2] = {287048, 287156};

// The place of a result-array block, or null for an index outside the array.
const BlockPlace* PlaceOf(int block);

// Copies each non-null block whose mask bit is clear into its place and sets its flag; true when
// at least one block was copied. `buffer` holds kBytes.
bool ApplyBlocks(uint8_t* buffer, const void* const* results, uint32_t mask);

// Frame kinds 0 to 3 go out as they are, any other as 0.
void WriteFrameKind(uint8_t* buffer, uint32_t frameKind);

// After a send: every valid flag back to 0.
void ClearValidFlags(uint8_t* buffer);

// A block in a received buffer, or null when its flag is clear (or the buffer is short).
const uint8_t* FindBlock(const uint8_t* buffer, size_t size, int block);

}  // namespace IspBuffer
}  // namespace qv
