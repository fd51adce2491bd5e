/*
 * Checks how separate blocks are copied into one flat parameter buffer, each with a valid flag,
 * and how they are found there again. The hand-written table is the reference: the tests build
 * their source blocks from it and compare the buffer with what it predicts. Sources are passed as
 * an array of 18 pointers indexed by block number, where null means nothing to copy, and a set
 * mask bit holds back the blocks that use it. FindBlock depends on the flags ApplyBlocks sets, and
 * ClearValidFlags resets them without erasing the block bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/isp/parameter_buffer.h"

namespace {

namespace IB = qv::IspBuffer;

// The driver's table, written out by hand: block, mask bit, offset, size, flag.
struct Row {
    int block, bit;
    uint32_t offset, size, flag;
};
// In each row the flag byte comes directly after the block's bytes: block 2 starts at 12, takes
// 128 bytes and has its flag at 140. A changed size therefore moves the flag too.
constexpr Row kTable[] = {
    {2, 2, 12, 128, 140},           {0, 0, 142, 520, 662},           {1, 1, 664, 128500, 129164},
    {3, 3, 129168, 32172, 161340},  {4, 4, 161341, 8, 161349},       {5, 5, 161350, 572, 161922},
    {8, 6, 161924, 248, 162172},    {6, 6, 162174, 68, 162242},      {7, 7, 162244, 1252, 163496},
    {9, 8, 163500, 84, 163584},     {10, 9, 163588, 118284, 281872}, {11, 10, 281874, 18, 281892},
    {12, 11, 281896, 24, 281920},   {13, 12, 281924, 604, 282528},   {14, 13, 282532, 48, 282580},
    {15, 14, 282582, 818, 283400},  {16, 15, 287052, 44, 287096},    {17, 17, 287158, 1028, 288186},
};

// Block b filled with the byte 0x40 + b.
struct Blocks {
    std::vector<uint8_t> storage[18];
    const void* results[18] = {};
    Blocks()
    {
        for (const Row& r : kTable) {
            // Blocks 0 to 17 give the bytes 0x40 to 0x51, so none can be mistaken for the zero
            // fill, for a flag of 1 or for another block.
            storage[r.block].assign(r.size, static_cast<uint8_t>(0x40 + r.block));
            results[r.block] = storage[r.block].data();
        }
    }
};

TEST(ParameterBufferTest, EveryBlockLandsAtItsOffsetWithItsFlagAndNothingElseIsTouched)
{
    Blocks blocks;
    std::vector<uint8_t> buffer(IB::kBytes, 0);
    ASSERT_TRUE(IB::ApplyBlocks(buffer.data(), blocks.results, 0));

    std::vector<uint8_t> expected(IB::kBytes, 0);
    for (const Row& r : kTable) {
        for (uint32_t i = 0; i < r.size; ++i)
            expected[r.offset + i] = static_cast<uint8_t>(0x40 + r.block);
        expected[r.flag] = 1;
    }
    // Block 14: a second flag and the count 10 inside its own bytes.
    expected[282578] = 1;
    // Offset 282569 is byte 37 of block 14, which starts at 282532, so the count replaces a byte
    // copied from the source and has to be written after the copy.
    expected[282569] = 10;
    for (size_t i = 0; i < IB::kBytes; ++i)
        ASSERT_EQ(expected[i], buffer[i]) << "byte " << i;

    IB::ClearValidFlags(buffer.data());
    for (const Row& r : kTable)
        EXPECT_EQ(0, buffer[r.flag]) << "block " << r.block;
    EXPECT_EQ(0, buffer[282578]);
    // The block bytes stay for the next frame.
    EXPECT_EQ(0x40 + 1, buffer[664]);
}

TEST(ParameterBufferTest, MaskBitsKeepTheirBlocksOut)
{
    Blocks blocks;
    struct Case {
        uint32_t mask;
        std::vector<int> out;
    };
    const Case cases[] = {
        {0x2, {1}},
        {1u << 6, {6, 8}},  // blocks 6 and 8 share bit 6
        {1u << 17, {17}},
        {1u << 16, {}},     // no block uses bit 16
        {1u << 13, {14}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(IB::kBytes, 0);
        IB::ApplyBlocks(buffer.data(), blocks.results, c.mask);
        for (const Row& r : kTable) {
            const bool out = std::find(c.out.begin(), c.out.end(), r.block) != c.out.end();
            EXPECT_EQ(out ? 0 : 1, buffer[r.flag]) << "mask " << c.mask << " block " << r.block;
            EXPECT_EQ(out ? 0 : 0x40 + r.block, buffer[r.offset]) << "mask " << c.mask << " block " << r.block;
        }
    }
    // Block 14 held out: neither its second flag nor its count is written.
    std::vector<uint8_t> buffer(IB::kBytes, 0);
    IB::ApplyBlocks(buffer.data(), blocks.results, 1u << 13);
    EXPECT_EQ(0, buffer[282578]);
    EXPECT_EQ(0, buffer[282569]);
}

TEST(ParameterBufferTest, NullBlocksAndAllMaskedCopyNothing)
{
    Blocks blocks;
    const void* none[18] = {};
    std::vector<uint8_t> buffer(IB::kBytes, 0);
    EXPECT_FALSE(IB::ApplyBlocks(buffer.data(), none, 0));
    // With every mask bit set the sources are present but held back, and the answer is false just
    // as for null sources: it tells whether anything was copied.
    EXPECT_FALSE(IB::ApplyBlocks(buffer.data(), blocks.results, 0xFFFFFFFFu));
    EXPECT_EQ(std::vector<uint8_t>(IB::kBytes, 0), buffer);
    const void* one[18] = {};
    one[4] = blocks.results[4];
    EXPECT_TRUE(IB::ApplyBlocks(buffer.data(), one, 0));
    EXPECT_EQ(1, buffer[161349]);
}

TEST(ParameterBufferTest, FrameKindsAboveThreeGoOutAsZero)
{
    std::vector<uint8_t> buffer(IB::kBytes, 0xAA);
    const uint32_t cases[][2] = {{0, 0}, {3, 3}, {2, 2}, {4, 0}, {7, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) {
        IB::WriteFrameKind(buffer.data(), c[0]);
        EXPECT_EQ(c[1], buffer[0]) << c[0];
        // The 0xAA fill shows the width of the write: bytes 1 and 3 turn to zero, so the kind goes
        // out as a whole 32-bit word.
        EXPECT_EQ(0, buffer[1]);
        EXPECT_EQ(0, buffer[3]);
        EXPECT_EQ(0xAA, buffer[4]);  // the still-pipe word is not the frame kind's
    }
}

TEST(ParameterBufferTest, FindBlockAnswersOnlyValidBlocksOfAFullBuffer)
{
    Blocks blocks;
    const void* one[18] = {};
    one[11] = blocks.results[11];
    std::vector<uint8_t> buffer(IB::kBytes, 0);
    IB::ApplyBlocks(buffer.data(), one, 0);
    EXPECT_EQ(buffer.data() + 281874, IB::FindBlock(buffer.data(), buffer.size(), 11));
    EXPECT_EQ(nullptr, IB::FindBlock(buffer.data(), buffer.size(), 12));
    // One byte short of the full size is refused, although block 11 itself lies well inside the
    // buffer.
    EXPECT_EQ(nullptr, IB::FindBlock(buffer.data(), buffer.size() - 1, 11));
    EXPECT_EQ(nullptr, IB::FindBlock(buffer.data(), buffer.size(), 18));
    EXPECT_EQ(nullptr, IB::FindBlock(buffer.data(), buffer.size(), -1));
}

}  // namespace
