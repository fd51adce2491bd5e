/*
 * Pins down the cell values, argument checks and memory bounds of the array resizers: nearest
 * neighbour, block reduction, curve stretching with blend and gain, and bilinear scaling. Small
 * grids are compared with values worked out by hand, larger ones with the step formula or with a
 * per-cell reference function. Guarded buffers put known cells around many of the sources and
 * destinations, so a stray write breaks Intact() and a stray read can bring in a value the grid
 * does not hold. The bilinear checks are templates that take function pointers, so one table of
 * sizes serves several cell types. The final comparison changes a shared choice of kernels and has
 * to restore it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <random>

#include "guarded_buffer.h"
#include "oxa/maths/grid_bilinear.h"
#include "oxa/maths/grid_resize.h"
#include "oxa/maths/resample_isa.h"

namespace {

// ---- Nearest neighbour ----

TEST(NearestResize, ThreeCellsToNineRepeatEachCellThreeTimes)
{
    // The step is 3 * 65536 / 9 + 1 = 21846. Position 3 gives 65538 >> 16 = 1, so it starts the
    // second cell; without the added 1 it would give 65535 >> 16 = 0 and each run would start one
    // position late.
    const uint32_t src[3] = {10, 11, 12};
    Guarded<uint32_t> dst(9, 0xA5A5A5A5u);
    ASSERT_EQ(resize_2d_array_uint32_nearest(src, 3, 1, dst.data(), 9, 1), QV_ERR_NONE);
    EXPECT_EQ(dst.Cells(), (std::vector<uint32_t>{10, 10, 10, 11, 11, 11, 12, 12, 12}));
    EXPECT_TRUE(dst.Intact());
}

TEST(NearestResize, WideDestinationOfANarrowGridStaysInsideTheSource)
{
    // One source column widened to 512: with the step 65536 / 512 + 1 = 129 the last three
    // positions pass 65536, i.e. column 1, which the grid does not have.
    struct Case {
        int32_t sw, dw;
    };
    // The other two cases overrun as well. 3 -> 1024 has step 193, and 193 * 1023 = 197439 passes
    // 3 * 65536 = 196608. 2 -> 32767 has step 5, so from position 26215 on the column works out as
    // 2 and must be held to 1.
    const Case cases[] = {{1, 512}, {3, 1024}, {2, 32767}};
    for (const Case& c : cases) {
        // The guards hold 0xDEAD, a value that is not among the cells 100, 101, ..., so a read
        // past either end of the source shows up in the output.
        Guarded<uint32_t> src(size_t(c.sw), 0xDEADu);
        for (int32_t i = 0; i < c.sw; ++i)
            src[size_t(i)] = uint32_t(100 + i);
        std::vector<uint32_t> dst(size_t(c.dw), 0);
        ASSERT_EQ(resize_2d_array_uint32_nearest(src.data(), c.sw, 1, dst.data(), c.dw, 1),
                  QV_ERR_NONE);
        EXPECT_EQ(dst.front(), 100u);
        // The overrunning positions must repeat the last source cell, not wrap round or fall to
        // zero.
        EXPECT_EQ(dst.back(), uint32_t(100 + c.sw - 1)) << c.sw << "->" << c.dw;
        for (uint32_t v : dst)
            ASSERT_NE(v, 0xDEADu) << c.sw << "->" << c.dw;
    }
    // The same down the rows.
    Guarded<uint32_t> col(1, 0xDEADu);
    // The grid is a single cell between guards, so an unclamped row index at the bottom of the
    // tall grid would copy 0xDEAD instead of 7.
    col[0] = 7;
    std::vector<uint32_t> tall(512, 0);
    ASSERT_EQ(resize_2d_array_uint32_nearest(col.data(), 1, 1, tall.data(), 1, 512), QV_ERR_NONE);
    EXPECT_EQ(tall, std::vector<uint32_t>(512, 7u));
}

// Every destination cell against the 16.16 definition, on grids whose rows repeat (upscaling),
// skip (downscaling) and are wider than any table of columns kept for a row.
TEST(NearestResize, TwoDimensionalGridsMatchTheStepDefinition)
{
    struct Case {
        int32_t sw, sh, dw, dh;
    };
    // 100 -> 200 has step 32769, so columns 0 and 1 share a source cell and column 2 moves on
    // (65538 >> 16 = 1). 5x1 -> 5x3 keeps the width and repeats the single row, which separates
    // row handling from column handling.
    const Case cases[] = {{100, 100, 200, 200}, {7, 5, 23, 41}, {64, 48, 13, 9}, {3, 300, 1500, 7},
                          {1200, 3, 1100, 8}, {5, 1, 5, 3}};
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        std::vector<uint32_t> src(size_t(c.sw) * c.sh);
        for (auto& v : src)
            v = rng();
        Guarded<uint32_t> dst(size_t(c.dw) * c.dh, 0xA5A5A5A5u);
        ASSERT_EQ(resize_2d_array_uint32_nearest(src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh), QV_ERR_NONE);
        // The arithmetic is 64-bit here so that the expected index cannot wrap. For 7 -> 23 the
        // step is 458752 / 23 + 1 = 19946, and column 22 reads 438812 >> 16 = 6, the last source
        // column.
        const uint64_t sx = (uint64_t(c.sw) << 16) / uint64_t(c.dw) + 1;
        const uint64_t sy = (uint64_t(c.sh) << 16) / uint64_t(c.dh) + 1;
        for (int32_t j = 0; j < c.dh; ++j)
            for (int32_t i = 0; i < c.dw; ++i) {
                // The added 1 can push the final positions past the last cell, so the definition
                // includes this clamp on both axes.
                const uint64_t x = std::min<uint64_t>((uint64_t(i) * sx) >> 16, uint64_t(c.sw) - 1);
                const uint64_t y = std::min<uint64_t>((uint64_t(j) * sy) >> 16, uint64_t(c.sh) - 1);
                ASSERT_EQ(dst[size_t(j) * c.dw + i], src[y * c.sw + x])
                    << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh << " at " << i << "," << j;
            }
        EXPECT_TRUE(dst.Intact());
    }
}

// A refused call must return before it touches the grids: the 32768-wide source has just four real
// cells behind it. The largest side accepted in this file's nearest tests is 32767, used as a
// destination width above.
TEST(NearestResize, RejectsEmptySidesTooLargeSidesAndNullGrids)
{
    uint32_t src[4] = {1, 2, 3, 4};
    uint32_t dst[4] = {0, 0, 0, 0};
    EXPECT_EQ(resize_2d_array_uint32_nearest(src, 0, 2, dst, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_2d_array_uint32_nearest(src, 2, 2, dst, 2, -1), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_2d_array_uint32_nearest(src, 32768, 1, dst, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_2d_array_uint32_nearest(nullptr, 2, 2, dst, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_2d_array_uint32_nearest(src, 2, 2, nullptr, 2, 2), QV_ERR_ARGUMENT);
    // The destination still holds the zeros it started with, so a refused call has not copied any
    // of the nonzero source cells.
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 4), std::vector<uint32_t>(4, 0u));
}

// ---- Block reduction ----

TEST(BlockDownsample, MaximumOrLastCellOfEachBlock)
{
    // 6 x 4 to 3 x 2: column blocks {0,1} {2,3} {4,5}, row blocks {0,1} {2,3}.
    const uint32_t src[24] = {
        5, 1, 2, 9, 7, 3,                  //
        0, 8, 4, 4, 0xFFFFFFFFu, 6,        //
        1, 1, 1, 1, 1, 1,                  //
        0x80000000u, 0x80000001u, 2, 0, 0, 0,
    };
    uint32_t dst[6];
    // The final argument picks the rule: 1 takes the maximum, 0 the last cell. The first block
    // holds 5, 1, 0, 8 and gives 8; the third holds 7, 3, 0xFFFFFFFF, 6 and gives 7, where an
    // unsigned comparison would give 0xFFFFFFFF.
    ASSERT_EQ(downsample_2d_array_uint32(src, dst, 6, 4, 3, 2, 1), QV_ERR_NONE);
    // Signed comparison from 0: 0xFFFFFFFF and 0x8000000x count as negative.
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 6), (std::vector<uint32_t>{8, 9, 7, 1, 2, 1}));
    // Taking the last cell involves no comparison, so 0x80000001 comes through unchanged although
    // the maximum treats it as negative.
    ASSERT_EQ(downsample_2d_array_uint32(src, dst, 6, 4, 3, 2, 0), QV_ERR_NONE);
    // Columns 1, 3, 5 of rows 1 and 3.
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 6),
              (std::vector<uint32_t>{8, 4, 6, 0x80000001u, 0, 0}));
}

TEST(BlockDownsample, AllNegativeAndEmptyBlocksGiveZero)
{
    // 2 -> 4 columns: blocks {0}, {}, {1}, {} (an end on a whole number takes one less).
    const uint32_t src[4] = {5, 0xFFFFFFF0u, 6, 0xFFFFFFF0u};
    // Left uninitialised on purpose of the check: the zeros expected for empty blocks have to be
    // written by the call.
    uint32_t dst[8];
    // Block {1} holds just 0xFFFFFFF0, which is -16 as a signed value. The maximum starts from 0,
    // so this block gives 0, the same result as an empty one.
    ASSERT_EQ(downsample_2d_array_uint32(src, dst, 2, 2, 4, 2, 1), QV_ERR_NONE);
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 8), (std::vector<uint32_t>{5, 0, 0, 0, 6, 0, 0, 0}));
}

TEST(BlockDownsample, BlockEndsRoundingPastTheLastCellAreHeldToIt)
{
    // 14 * (14 / 13) rounds to 14.000001 in single precision: the last block would end on
    // column 14 of a 14-column grid. The cell after the grid is a guard that must not win.
    Guarded<uint32_t> src(28, 0x7FFFFFFFu);
    // The cells rise along a row, and what follows the last column is larger still: 100 after row
    // 0 and the guard 0x7FFFFFFF, the largest signed value, after row 1. Reading one column too
    // far therefore changes the result in both modes.
    for (uint32_t i = 0; i < 14; ++i) {
        src[i] = i;
        src[14 + i] = 100 + i;
    }
    // Fourteen columns go into thirteen blocks: the first block ends on column 1, and from there
    // each block ends one column further on, up to column 13.
    const std::vector<uint32_t> row0 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    std::vector<uint32_t> expected = row0;
    for (uint32_t v : row0)
        expected.push_back(v + 100);
    // In a rising row the last cell of a block is also its maximum, so both modes share one
    // expected result.
    for (uint8_t mode : {0, 1}) {
        Guarded<uint32_t> dst(26, 0xA5A5A5A5u);
        ASSERT_EQ(downsample_2d_array_uint32(src.data(), dst.data(), 14, 2, 13, 2, mode),
                  QV_ERR_NONE);
        EXPECT_EQ(dst.Cells(), expected) << "mode " << int(mode);
        EXPECT_TRUE(dst.Intact());
    }
}

// The two calls cover a width of 1 in source and destination and a destination height of 1. As the
// untouched zeros show, neither may write before the check.
TEST(BlockDownsample, SidesBelowTwoAreRejected)
{
    const uint32_t src[4] = {1, 2, 3, 4};
    uint32_t dst[4] = {0, 0, 0, 0};
    EXPECT_EQ(downsample_2d_array_uint32(src, dst, 1, 4, 1, 2, 1), QV_ERR_ARGUMENT);
    EXPECT_EQ(downsample_2d_array_uint32(src, dst, 2, 2, 2, 1, 1), QV_ERR_ARGUMENT);
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 4), std::vector<uint32_t>(4, 0u));
}

// ---- Curve resize ----

TEST(CurveResize, EqualLengthsCopyTheCurveOver256)
{
    // Dividing by 256 is exact in float, so the results can be compared for equality: 1000 / 256 =
    // 3.90625. The gain argument is 0, which leaves the curve unscaled instead of turning it to
    // zero.
    const uint16_t a[5] = {0, 256, 512, 1000, 65535};
    float out[5];
    ASSERT_EQ(resize_1d_array_uint16_to_float(a, 5, nullptr, 0, 0, out, 5), QV_ERR_NONE);
    EXPECT_EQ(std::vector<float>(out, out + 5),
              (std::vector<float>{0.0f, 1.0f, 2.0f, 3.90625f, 255.99609375f}));
}

TEST(CurveResize, StretchesLinearlyAndEndsOnTheLastPoint)
{
    // Step 1024 / 4 = 256: positions 0, 1/4, 1/2, 3/4, then the last point.
    const uint16_t a[2] = {0, 1024};
    // Five outputs from two points leave four intervals. The step counts 1/1024 of a source
    // interval, so position 1 lies a quarter of the way along and gives 0.75 * 0 + 0.25 * 1024 =
    // 256, or 1 after the division by 256.
    float out[5];
    ASSERT_EQ(resize_1d_array_uint16_to_float(a, 2, nullptr, 0, 0, out, 5), QV_ERR_NONE);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{0, 1, 2, 3, 4}));
    // Shrinking 7 -> 3 (step 3072 / 2): positions 0, 3, then the last point.
    const uint16_t b[7] = {10, 20, 30, 40, 50, 60, 7000};
    ASSERT_EQ(resize_1d_array_uint16_to_float(b, 7, nullptr, 0, 0, out, 3), QV_ERR_NONE);
    EXPECT_EQ(std::vector<float>(out, out + 3),
              (std::vector<float>{10 / 256.0f, 40 / 256.0f, 7000 / 256.0f}));
}

TEST(CurveResize, BlendAndGainScaleTheCurve)
{
    // The weight w of b and the gain g both count in 1024ths: w = 256 mixes in a quarter of b and
    // g = 2048 doubles the result. Without with_b the call gets a null second curve.
    struct Case {
        const char* name;
        uint16_t a[2], b[2];
        bool with_b;
        int32_t w;
        uint32_t g;
        float expected[2];
    };
    const Case cases[] = {
        // value / 256 * g / 1024
        {"gain x2", {256, 512}, {0, 0}, false, 0, 2048, {2.0f, 4.0f}},
        // Above a gain of 64 a 32-bit product of 65535 and g wraps.
        {"gain x128", {65535, 65535}, {0, 0}, false, 0, 131072, {32767.5f, 32767.5f}},
        // (0.75 a + 0.25 b) / 256
        {"blend 1/4", {0, 1024}, {1024, 0}, true, 256, 0, {1.0f, 3.0f}},
        {"blend, gain 1", {0, 1024}, {1024, 0}, true, 256, 1024, {1.0f, 3.0f}},
        // w above 1024 takes b alone.
        {"blend clamped", {0, 1024}, {1024, 0}, true, 5000, 0, {4.0f, 0.0f}},
        // w = 0 does not blend.
        {"blend off", {0, 1024}, {1024, 0}, true, 0, 0, {0.0f, 4.0f}},
        // Blend with gain 1/2: a 32-bit product of the blend (2^26) and g would wrap.
        {"blend, gain 1/2", {65535, 65535}, {65535, 65535}, true, 512, 512, {127.998f, 127.998f}},
    };
    for (const Case& c : cases) {
        // Starting from -1, which no case expects, makes an output that was not written stand out.
        float out[2] = {-1, -1};
        ASSERT_EQ(resize_1d_array_uint16_to_float(c.a, 2, c.with_b ? c.b : nullptr, c.w, c.g, out, 2),
                  QV_ERR_NONE);
        // The blend scale sits just under 2^-18, so those results sit just under the value.
        EXPECT_NEAR(out[0], c.expected[0], 2e-5f * (1 + c.expected[0])) << c.name;
        // The tolerance has a fixed and a relative part: about 2e-5 where 0 is expected and about
        // 0.66 at 32767.5. A 32-bit wrap in the gain cases misses by far more than that.
        EXPECT_NEAR(out[1], c.expected[1], 2e-5f * (1 + c.expected[1])) << c.name;
    }
}

TEST(CurveResize, RejectsShortCurvesAndNullPointers)
{
    // The curve has two points, so the call that claims 2^21 of them has to be refused before any
    // of it is read: 2^21 * 1024 is exactly 2^31.
    const uint16_t a[2] = {1, 2};
    float out[2] = {-1, -1};
    EXPECT_EQ(resize_1d_array_uint16_to_float(a, 1, nullptr, 0, 0, out, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_1d_array_uint16_to_float(a, 2, nullptr, 0, 0, out, 1), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_1d_array_uint16_to_float(nullptr, 2, nullptr, 0, 0, out, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_1d_array_uint16_to_float(a, 2, nullptr, 0, 0, nullptr, 2), QV_ERR_ARGUMENT);
    // n * 1024 would pass the signed 32-bit range.
    EXPECT_EQ(resize_1d_array_uint16_to_float(a, 1 << 21, nullptr, 0, 0, out, 2), QV_ERR_ARGUMENT);
    // The output keeps its initial -1 after all the refusals.
    EXPECT_EQ(out[0], -1.0f);
}

// ---- Bilinear family ----

template <typename T>
using ResizeFn = qv_err (*)(const T*, int32_t, int32_t, T*, int32_t, int32_t);

TEST(BilinearFixed, TwoByTwoToThreeByThreeRoundsHalfUp)
{
    // Centre (10 + 20 + 30 + 41) / 4 = 25.25 -> 25; edge means 15, 20, 30.5 -> 31, 35.5 -> 36.
    const std::vector<uint32_t> expected = {10, 15, 20, 20, 25, 31, 30, 36, 41};
    {
        // The same four small cells serve all three integer widths. The results are widened to
        // uint32_t below so that one expected list fits them all.
        const uint8_t src[4] = {10, 20, 30, 41};
        Guarded<uint8_t> dst(9, 0xA5);
        ASSERT_EQ(resize_2d_array_uint8(src, 2, 2, dst.data(), 3, 3), QV_ERR_NONE);
        EXPECT_EQ(std::vector<uint32_t>(dst.data(), dst.data() + 9), expected);
        EXPECT_TRUE(dst.Intact());
    }
    {
        const uint16_t src[4] = {10, 20, 30, 41};
        Guarded<uint16_t> dst(9, 0xA5A5);
        ASSERT_EQ(resize_2d_array_uint16(src, 2, 2, dst.data(), 3, 3), QV_ERR_NONE);
        EXPECT_EQ(std::vector<uint32_t>(dst.data(), dst.data() + 9), expected);
        EXPECT_TRUE(dst.Intact());
    }
    {
        const uint32_t src[4] = {10, 20, 30, 41};
        Guarded<uint32_t> dst(9, 0xA5A5A5A5u);
        ASSERT_EQ(resize_2d_array_uint32(src, 2, 2, dst.data(), 3, 3), QV_ERR_NONE);
        EXPECT_EQ(dst.Cells(), expected);
        EXPECT_TRUE(dst.Intact());
    }
}

TEST(BilinearFixed, WeightedSumOfLargeU32CellsDoesNotWrap)
{
    // 12-bit weights: a 32-bit sum would hold only cells below 256.
    const uint32_t src[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 4000000000u, 0};
    // The weights of the two directions multiply to a total of 2^24, so a cell near 2^32 brings
    // the sum to nearly 2^56 and needs 64-bit arithmetic. The middle right cell is the mean of
    // 0xFFFFFFFF and 0, 2147483647.5, and rounds up to 2147483648.
    uint32_t dst[9];
    ASSERT_EQ(resize_2d_array_uint32(src, 2, 2, dst, 3, 3), QV_ERR_NONE);
    // Row means: 0xFFFFFFFF; (0xFFFFFFFF + 4e9) / 2 = 4147483647.5 -> 4147483648; centre
    // (2 * 0xFFFFFFFF + 4e9) / 4 = 3147483647.5 -> 3147483648; bottom 4e9, 2e9, 0.
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 9),
              (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 4147483648u,
                                     3147483648u, 2147483648u, 4000000000u, 2000000000u, 0}));
}

TEST(BilinearFixed, AllMaximalU8CellsStayMaximal)
{
    // The steps 4/12 and 3/6 include one that has no exact binary form, so this checks that the
    // weights of a cell still add up to the full scale. A total that is too small could give 254,
    // and one that is too large could pass 255 and wrap in a byte.
    std::vector<uint8_t> src(size_t(5) * 4, 255);
    Guarded<uint8_t> dst(size_t(13) * 7, 0);
    ASSERT_EQ(resize_2d_array_uint8(src.data(), 5, 4, dst.data(), 13, 7), QV_ERR_NONE);
    EXPECT_EQ(dst.Cells(), std::vector<uint8_t>(size_t(13) * 7, 255));
    EXPECT_TRUE(dst.Intact());
}

// Each member on the same cases: equal sizes copy, a constant stays constant, corners stay
// corners where the fixed-point step is exact (the last column and row then take the last
// source cells with full weight), 1-wide sides are refused.
template <typename T>
void CheckFamilyMember(ResizeFn<T> fn, T top)
{
    // The 9x4 -> 23x2, 3x3 -> 64x48 and 200x150 -> 24x18 cases have steps that do not divide
    // evenly, so for them the far corners are not compared. The other five are exact in both
    // directions.
    const int32_t sizes[][4] = {{7, 5, 7, 5},  {2, 2, 2, 2},   {7, 5, 3, 9},   {9, 4, 33, 2},
                                {3, 3, 65, 33}, {9, 4, 23, 2}, {3, 3, 64, 48}, {200, 150, 24, 18}};
    for (const auto& s : sizes) {
        const int32_t sw = s[0], sh = s[1], dw = s[2], dh = s[3];
        std::vector<T> cells(size_t(sw) * sh);
        // Multiplying the index by a large odd constant scatters the cells over the range of T in
        // a repeatable way. The modulus is formed in 64 bits because top + 1 would wrap to 0 for
        // uint32_t and the remainder would divide by zero.
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = T((i * 2654435761u) % (uint64_t(top) + 1));
        // The guards hold the largest value of T, so cells read from outside the source pull the
        // results upwards.
        Guarded<T> src(cells.size(), top);
        std::copy(cells.begin(), cells.end(), src.data());
        Guarded<T> dst(size_t(dw) * dh, T(0xA5));
        ASSERT_EQ(fn(src.data(), sw, sh, dst.data(), dw, dh), QV_ERR_NONE);
        EXPECT_TRUE(dst.Intact());
        if (sw == dw && sh == dh) {
            EXPECT_EQ(dst.Cells(), src.Cells()) << sw << "x" << sh;
        }
        // Output cell 0 sits at position 0 whatever the step, so this corner holds for inexact
        // steps too.
        EXPECT_EQ(dst[0], src[0]);
        // The test uses 8 fraction bits. A step that is exact with 8 bits is exact with 12 as
        // well, so it also serves the uint32_t member. For 9 -> 23, 2048 / 22 leaves a remainder
        // of 2 and the last column need not land on the last source cell.
        if (((sw - 1) << 8) % (dw - 1) == 0 && ((sh - 1) << 8) % (dh - 1) == 0) {
            EXPECT_EQ(dst[size_t(dw) - 1], src[size_t(sw) - 1]);
            EXPECT_EQ(dst[size_t(dw) * (dh - 1)], src[size_t(sw) * (sh - 1)]);
            EXPECT_EQ(dst[size_t(dw) * dh - 1], src[size_t(sw) * sh - 1]);
        }

        // A constant just below the top leaves room for an error in either direction to show as a
        // different value.
        std::vector<T> flat(size_t(sw) * sh, T(top - 3));
        std::vector<T> out(size_t(dw) * dh, 0);
        ASSERT_EQ(fn(flat.data(), sw, sh, out.data(), dw, dh), QV_ERR_NONE);
        for (T v : out)
            ASSERT_EQ(v, T(top - 3)) << sw << "x" << sh << "->" << dw << "x" << dh;
    }
    // Each call breaks a single side: source width, source height, destination width, destination
    // height, then a negative width.
    T cells[4] = {1, 2, 3, 4};
    T out[4] = {0, 0, 0, 0};
    EXPECT_EQ(fn(cells, 1, 4, out, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(fn(cells, 4, 1, out, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(fn(cells, 2, 2, out, 1, 4), QV_ERR_ARGUMENT);
    EXPECT_EQ(fn(cells, 2, 2, out, 4, 1), QV_ERR_ARGUMENT);
    EXPECT_EQ(fn(cells, 2, 2, out, -3, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(out[0], T(0));
}

TEST(BilinearFixed, FamilyPropertiesAndBounds)
{
    CheckFamilyMember<uint8_t>(resize_2d_array_uint8, 255);
    CheckFamilyMember<uint16_t>(resize_2d_array_uint16, 65535);
    CheckFamilyMember<uint32_t>(resize_2d_array_uint32, 0xFFFFFFFFu);
}

TEST(BilinearFixed, SidesTooLargeForTheFixedPointStepAreRejected)
{
    // Each buffer has four cells, so the oversized calls must be refused from the sizes alone,
    // before any cell is read.
    uint8_t b[4] = {};
    uint16_t h[4] = {};
    uint32_t w[4] = {};
    // side << F must stay a signed 32-bit value: 2^23 for F = 8, 2^19 for F = 12.
    EXPECT_EQ(resize_2d_array_uint8(b, 1 << 23, 2, b, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_2d_array_uint16(h, 2, 1 << 23, h, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_2d_array_uint32(w, 1 << 19, 2, w, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_2d_array_uint32(nullptr, 2, 2, w, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_2d_array_uint32(w, 2, 2, nullptr, 2, 2), QV_ERR_ARGUMENT);
}

TEST(BilinearFloat, HandWorkedValuesAndEqualSizes)
{
    // The weights here are 0, 1/2 and 1, which float holds exactly, so the means can be compared
    // for equality. Unlike the integer members, 25.25 and 30.5 keep their fractions.
    const float src[4] = {10, 20, 30, 41};
    Guarded<float> dst(9, -1.0f);
    ASSERT_EQ(resize_2d_array_float(src, 2, 2, dst.data(), 3, 3), QV_ERR_NONE);
    EXPECT_EQ(dst.Cells(), (std::vector<float>{10, 15, 20, 20, 25.25f, 30.5f, 30, 35.5f, 41}));
    EXPECT_TRUE(dst.Intact());

    // Most multiples of 0.37 are rounded in float, so equality here means that equal sizes
    // reproduce the cells bit for bit in value, with no arithmetic that would round again.
    std::vector<float> grid(size_t(6) * 5);
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i] = float(i) * 0.37f - 3.0f;
    std::vector<float> same(grid.size(), 0.0f);
    ASSERT_EQ(resize_2d_array_float(grid.data(), 6, 5, same.data(), 6, 5), QV_ERR_NONE);
    EXPECT_EQ(same, grid);
}

TEST(BilinearFloat, ConstantStaysConstantAndCornersStayCorners)
{
    std::vector<float> flat(size_t(17) * 13, 1.0f);
    Guarded<float> dst(size_t(63) * 5, -1.0f);
    ASSERT_EQ(resize_2d_array_float(flat.data(), 17, 13, dst.data(), 63, 5), QV_ERR_NONE);
    // Steps such as 16 / 62 are rounded in float and the weights may miss 1 by a rounding error,
    // hence a tolerance instead of equality.
    for (size_t i = 0; i < dst.size(); ++i)
        ASSERT_NEAR(dst[i], 1.0f, 1e-6f);
    EXPECT_TRUE(dst.Intact());

    // Going from three columns to two lands on columns 0 and 2, so the middle values 2 and 5 drop
    // out entirely.
    const float ramp[6] = {1, 2, 3, 4, 5, 6};
    float out[4];
    ASSERT_EQ(resize_2d_array_float(ramp, 3, 2, out, 2, 2), QV_ERR_NONE);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 3, 4, 6}));
    EXPECT_EQ(resize_2d_array_float(ramp, 1, 6, out, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(resize_2d_array_float(ramp, 3, 2, out, 2, 1), QV_ERR_ARGUMENT);
}

// The row-pass forms against the per-cell formula, on random cells at awkward sizes, with
// the wide kernels and with the baseline ones.
template <typename T, typename Side>
void CompareWithReference(qv_err (*fast)(const T*, Side, int32_t, T*, Side, int32_t),
                          qv_err (*plain)(const T*, Side, int32_t, T*, Side, int32_t),
                          std::vector<T> (*cells)(std::mt19937&, size_t))
{
    // The last row: enlargements whose groups of eight columns read from one load of eight
    // source cells up to the last one, over more than one block of columns, and equal or nearly
    // equal widths, whose groups reach just past eight cells.
    const int32_t sizes[][4] = {{32, 24, 200, 150}, {2, 2, 2, 2},     {3, 7, 300, 5},
                                {200, 150, 24, 18}, {17, 13, 257, 3}, {5, 600, 9, 1000},
                                {640, 2, 511, 2},   {8, 3, 61, 4},    {9, 5, 100, 7},
                                {33, 4, 1000, 9},   {16, 3, 16, 5},   {17, 3, 16, 5}};
    // The generator runs on through both passes, so the baseline pass gets new cells. That does
    // not affect the comparison, since both functions of a pair read the same src.
    std::mt19937 rng(5);
    for (int baseline : {0, 1}) {
        // The setting is shared state and stays in force for later calls until it is changed
        // again, which is why the loop is followed by a reset to 0.
        resample_force_baseline(baseline);
        for (const auto& s : sizes) {
            const std::vector<T> src = cells(rng, size_t(s[0]) * s[1]);
            Guarded<T> a(size_t(s[2]) * s[3], T(77)), b(size_t(s[2]) * s[3], T(77));
            ASSERT_EQ(fast(src.data(), Side(s[0]), s[1], a.data(), Side(s[2]), s[3]), QV_ERR_NONE);
            ASSERT_EQ(plain(src.data(), Side(s[0]), s[1], b.data(), Side(s[2]), s[3]), QV_ERR_NONE);
            // Equality is required for floats too, so a change to the fast form that rounds
            // differently, such as another order of additions, fails here.
            EXPECT_EQ(a.Cells(), b.Cells()) << s[0] << "x" << s[1] << "->" << s[2] << "x" << s[3]
                                            << " baseline " << baseline;
            EXPECT_TRUE(a.Intact());
        }
    }
    resample_force_baseline(0);
}

template <typename T>
std::vector<T> RandomCells(std::mt19937& rng, size_t n)
{
    // The conversion keeps the low bits of a 32-bit draw, so uint8_t and uint16_t cells cover
    // their full range.
    std::vector<T> v(n);
    for (T& c : v)
        c = T(rng());
    return v;
}

// Mostly cells below 256 with some rows of large ones, to take both u32 kernels.
std::vector<uint32_t> MixedU32Cells(std::mt19937& rng, size_t n)
{
    std::vector<uint32_t> v(n);
    // Runs of 97 cells alternate: one run over the full 32-bit range, then two below 256. The runs
    // do not line up with the rows; in a grid 32 wide, row 3 covers cells 96 to 127 and has one
    // full-range cell followed by 31 small ones.
    for (size_t i = 0; i < n; ++i)
        v[i] = (i / 97) % 3 == 0 ? uint32_t(rng()) : uint32_t(rng() % 256);
    return v;
}

std::vector<float> RandomFloats(std::mt19937& rng, size_t n)
{
    // Both signs occur, so terms can cancel in the weighted sums and differences in rounding
    // become easier to see.
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    std::vector<float> v(n);
    for (float& c : v)
        c = d(rng);
    return v;
}

TEST(BilinearRowPass, MatchesThePerCellFormula)
{
    CompareWithReference<uint8_t, int32_t>(resize_2d_array_uint8, resize_2d_array_uint8_reference,
                                           RandomCells<uint8_t>);
    CompareWithReference<uint16_t, int32_t>(resize_2d_array_uint16,
                                            resize_2d_array_uint16_reference, RandomCells<uint16_t>);
    CompareWithReference<uint32_t, int32_t>(resize_2d_array_uint32,
                                            resize_2d_array_uint32_reference, MixedU32Cells);
    // The float member takes its widths as uint16_t but its heights as int32_t, which is the
    // reason for the separate Side parameter.
    CompareWithReference<float, uint16_t>(resize_2d_array_float, resize_2d_array_float_reference,
                                          RandomFloats);
}

}  // namespace
