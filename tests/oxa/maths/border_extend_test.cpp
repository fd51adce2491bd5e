#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "oxa/maths/border_extend.h"

namespace {

// 5 x 5 cells, stride 5; the cell under test is (2, 2).
const float kCells[25] = {
    1, 2, 3,  4, 5,  //
    2, 4, 7,  8, 9,  //
    3, 6, 0,  5, 2,  //
    4, 9, 13, 2, 6,  //
    5, 1, 20, 7, 3,
};

TEST(BorderExtend, EachModeExtrapolatesFromItsInwardNeighbours)
{
    struct Case {
        uint8_t mode;
        float expected;
    };
    // top 2*13-20, bottom 2*7-3, left 2*5-2, right 2*6-3; corners the means.
    const Case cases[] = {
        {BORDER_TOP, 6.0f},          {BORDER_BOTTOM, 11.0f},     {BORDER_LEFT, 8.0f},
        {BORDER_RIGHT, 9.0f},        {BORDER_TOP_LEFT, 7.0f},    {BORDER_TOP_RIGHT, 7.5f},
        {BORDER_BOTTOM_LEFT, 9.5f},  {BORDER_BOTTOM_RIGHT, 10.0f}, {8, 0.0f},
        {255, 0.0f},
    };
    for (const Case& c : cases) {
        float cells[25];
        std::copy(kCells, kCells + 25, cells);
        border_extend(&cells[12], 5, c.mode);
        EXPECT_EQ(cells[12], c.expected) << "mode " << int(c.mode);
    }
}

TEST(PadPlane, ContinuesALinearRampIntoEveryBorderAndCorner)
{
    // Source 3 x 2 of v(x, y) = 1 + 2x + 3y; work cell (X, Y) holds v(X - 1, Y - 1).
    const float src[6] = {1, 3, 5, 4, 6, 8};
    const float expected[30] = {
        -4, -2, 0, 2,  4,  6,   //
        -1, 1,  3, 5,  7,  9,   //
        2,  4,  6, 8,  10, 12,  //
        5,  7,  9, 11, 13, 15,  //
        8,  10, 12, 14, 16, 18,
    };
    std::vector<float> work(30, -1000.0f);
    pad_plane_float(src, work.data(), 3, 2);
    EXPECT_EQ(work, std::vector<float>(expected, expected + 30));

    const uint8_t src8[6] = {1, 3, 5, 4, 6, 8};
    const uint16_t src16[6] = {1, 3, 5, 4, 6, 8};
    std::vector<float> work8(30, -1000.0f), work16(30, -1000.0f);
    pad_plane_u8(src8, work8.data(), 3, 2);
    pad_plane_u16(src16, work16.data(), 3, 2);
    EXPECT_EQ(work8, work);
    EXPECT_EQ(work16, work);
}

TEST(PadPlane, CornersUseTheBorderCellsBesideThem)
{
    // A 2 x 2 saddle: not linear, so the corners show the order of the fill.
    const uint16_t src[4] = {0, 4, 4, 0};
    std::vector<float> w(25, -1000.0f);
    pad_plane_u16(src, w.data(), 2, 2);
    // Row 1: 2*0-4, 0, 4, 2*4-0, 2*8-4 ; row 2: 2*4-0, 4, 0, -4, -8.
    const float rows12[10] = {-4, 0, 4, 8, 12, 8, 4, 0, -4, -8};
    EXPECT_EQ(std::vector<float>(w.begin() + 5, w.begin() + 15),
              std::vector<float>(rows12, rows12 + 10));
    // Top row, columns 1, 2: 2*0-4 = -4, 2*4-0 = 8.
    EXPECT_EQ(w[1], -4.0f);
    EXPECT_EQ(w[2], 8.0f);
    // (0,0): ((2*-4 - 8) + 2*-4 - 8) / 2 = -16; (3,0): ((2*8 - -4) + 2*8 - -4) / 2 = 20;
    // (4,0): ((2*12 - -8) + 2*20 - 8) / 2 = 32.
    EXPECT_EQ(w[0], -16.0f);
    EXPECT_EQ(w[3], 20.0f);
    EXPECT_EQ(w[4], 32.0f);
    // Bottom corners (rows 3 and 4): (0,3) ((2*8 - -4) + 2*w(1,3) - w(2,3)) / 2 with the
    // bottom row 3 = 2*row2 - row1 = {.., 8, -4, ..}: ((16 + 4) + 16 + 4) / 2 = 20.
    EXPECT_EQ(w[15], 20.0f);
}

}  // namespace
