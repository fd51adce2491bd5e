/*
 * Checks an RGB to HSV conversion, a rectangle fill, flood fills and the patch tests on planes
 * small enough to draw as digit strings. A test builds its planes from text, runs one routine and
 * turns the result back into text to compare it. The flood fills differ in how a cell qualifies:
 * by a value range, by an RGB box, or by a whole patch around it; the range and patch fills also
 * report count and mean statistics. They borrow their seed stack from the caller.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "oxa/maths/colour_conversion.h"
#include "oxa/maths/plane_fill.h"
#include "oxa/maths/plane_patch.h"

namespace {

TEST(RgbToHsv, PrimariesGreysAndWrappedHue)
{
    // The expected hue is a fraction of a full turn, so green is 1/3 and blue 2/3.
    struct Case {
        float rgb[3];
        float h, s, v;
    };
    // Greys and black have no spread between components, so hue and saturation must come out as 0
    // and not as a division by zero. In the last row the maximum is green 0.4 and the spread 0.3:
    // saturation is 0.3 / 0.4 = 0.75 and hue (2 + (0.1 - 0.2) / 0.3) / 6 = 0.2777778.
    const Case cases[] = {
        {{1, 0, 0}, 0.0f, 1.0f, 1.0f},
        {{0, 1, 0}, 0.33333334f, 1.0f, 1.0f},
        {{0, 0, 1}, 0.6666667f, 1.0f, 1.0f},
        {{0.5f, 0.5f, 0.5f}, 0.0f, 0.0f, 0.5f},
        {{0, 0, 0}, 0.0f, 0.0f, 0.0f},
        {{1, 0, 0.5f}, 0.9166667f, 1.0f, 1.0f},  // raw hue -0.5 wrapped
        {{0.2f, 0.4f, 0.1f}, 0.2777778f, 0.75f, 0.4f},
    };
    for (const Case& c : cases) {
        float hsv[3] = {-1, -1, -1};
        rgb_to_hsv(c.rgb, hsv);
        EXPECT_FLOAT_EQ(hsv[0], c.h) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
        EXPECT_FLOAT_EQ(hsv[1], c.s) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
        EXPECT_FLOAT_EQ(hsv[2], c.v) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
    }
}

// A plane drawn as text, one string per row; digits are cell values.
struct Plane {
    // The cells start at zero. plane.cells points into this object's own vector, so hand a Plane
    // on by reference: a copy would still point at the original's cells.
    Plane(uint16_t w, uint16_t h) : cells((size_t)w * h), plane{nullptr, w, h} { plane.cells = cells.data(); }
    // Needs at least one row, and rows as long as the first, since that one sets the width.
    explicit Plane(const std::vector<std::string>& rows)
        : Plane((uint16_t)rows[0].size(), (uint16_t)rows.size())
    {
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                cells[y * plane.width + x] = (uint8_t)(rows[y][x] - '0');
    }
    // Inverse of the text constructor for values 0 to 9; larger values would turn into characters
    // other than digits.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows(plane.height);
        for (uint16_t y = 0; y < plane.height; ++y)
            for (uint16_t x = 0; x < plane.width; ++x)
                rows[y] += (char)('0' + cells[(size_t)y * plane.width + x]);
        return rows;
    }
    std::vector<uint8_t> cells;  // exactly sized, so the sanitizer sees any stray access
    u8_plane plane;
};

using Rows = std::vector<std::string>;

TEST(PlaneMaskFill, WholePlaneRectangleAndClipping)
{
    Plane m(4, 3);
    // The rectangle is left, top, right, bottom with the last two exclusive: columns 1 to 2 and
    // rows 0 to 1.
    plane_rect r{1, 0, 3, 2};
    plane_mask_fill(&m.plane, &r, 7);
    EXPECT_EQ(m.Rows(), (Rows{"0770", "0770", "0000"}));
    // The right and bottom ends lie outside the 4 x 3 plane, so the fill is cut to columns 2 to 3
    // and rows 1 to 2.
    plane_rect beyond{2, 1, 10, 10};
    plane_mask_fill(&m.plane, &beyond, 5);
    EXPECT_EQ(m.Rows(), (Rows{"0770", "0755", "0055"}));
    // A null rectangle stands for the whole plane.
    plane_mask_fill(&m.plane, nullptr, 1);
    EXPECT_EQ(m.Rows(), (Rows{"1111", "1111", "1111"}));
}

class FloodFill : public ::testing::Test {
protected:
    std::vector<fill_seed> seeds_ = std::vector<fill_seed>(64);
    // Must stay declared after seeds_, because members are initialised in declaration order and
    // this one takes the vector's data pointer.
    fill_seed_stack stack_{seeds_.data(), 64};
};

TEST_F(FloodFill, StopsAtTheRectanglesRightAndBottomEdges)
{
    Plane src(Rows{"000000",
                   "011011",
                   "001111",
                   "000011",
                   "000011"});
    Plane mask(6, 5);
    // Column 5 and row 4 of the source contain ones connected to the region, so the exclusive
    // edges of the rectangle are what keeps them out.
    plane_rect r{0, 0, 5, 4};
    fill_stats st{};
    // After the mask come the flag for what is tested (0: the source), the seed x and y, the
    // inclusive value range and the value to write. The return value is the truncated mean row,
    // the same as st.mean_y here.
    uint32_t mean_y = plane_flood_fill_range(&stack_, src.cells.data(), &mask.plane, 0, 2, 2, 1, 1, 9,
                                             &r, &st);
    EXPECT_EQ(mask.Rows(), (Rows{"000000",
                                 "099090",
                                 "009990",
                                 "000090",
                                 "000000"}));
    EXPECT_EQ(st.count, 7u);
    EXPECT_EQ(st.mean_x, 2);  // 20 / 7
    EXPECT_EQ(st.mean_y, 1);  // 12 / 7
    EXPECT_EQ(st.mean_value, 1.0f);
    EXPECT_EQ(mean_y, 1u);
}

TEST_F(FloodFill, RegionReachedFromTwoSidesIsCountedOnce)
{
    // The middle row is reached both from the top and the bottom row: each cell once.
    Plane src(Rows{"11111",
                   "10101",
                   "11111"});
    Plane mask(5, 3);
    plane_rect r{0, 0, 5, 3};
    fill_stats st{};
    uint32_t mean_y = plane_flood_fill_range(&stack_, src.cells.data(), &mask.plane, 0, 0, 0, 1, 1, 4,
                                             &r, &st);
    EXPECT_EQ(mask.Rows(), (Rows{"44444", "40404", "44444"}));
    // The rows contribute 5 + 3 + 5 cells. Counting a cell twice where the two sides meet would
    // change this total even though the mask would look the same.
    EXPECT_EQ(st.count, 13u);
    EXPECT_EQ(st.mean_x, 2);  // 26 / 13
    EXPECT_EQ(st.mean_y, 1);  // 13 / 13
    EXPECT_EQ(mean_y, 1u);
}

TEST_F(FloodFill, TestsTheMaskItselfAndAveragesTheSource)
{
    Plane mask(Rows{"0110", "0100", "0001"});
    Plane src(Rows{"0350", "0700", "0009"});
    fill_stats st{};
    // With the flag at 1 the range 1 to 1 is tested on the mask, so source values 3, 5 and 7 do
    // not stop the fill. The mean still comes from the source: (3 + 5 + 7) / 3 = 5.
    uint32_t mean_y = plane_flood_fill_range(&stack_, src.cells.data(), &mask.plane, 1, 1, 1, 1, 1, 2,
                                             nullptr, &st);
    // The 1 in the bottom row is in range but not connected to the seed, so it keeps its value.
    EXPECT_EQ(mask.Rows(), (Rows{"0220", "0200", "0001"}));
    EXPECT_EQ(st.count, 3u);
    EXPECT_EQ(st.mean_value, 5.0f);
    EXPECT_EQ(mean_y, 0u);  // 1 / 3
}

TEST_F(FloodFill, SeedThatDoesNotQualifyOrLiesOutsideChangesNothing)
{
    Plane src(Rows{"111", "101", "111"});
    Plane mask(3, 3);
    plane_rect r{0, 0, 3, 3};
    // Starts with stale non-zero values, to show that an empty fill overwrites them: count and
    // mean value become 0 and the mean position becomes the seed. The return value is 0 all the
    // same, although st.mean_y is 1.
    fill_stats st{1.0f, 5, 9, 9};
    EXPECT_EQ(plane_flood_fill_range(&stack_, src.cells.data(), &mask.plane, 0, 1, 1, 1, 1, 7, &r, &st), 0u);
    EXPECT_EQ(mask.Rows(), (Rows{"000", "000", "000"}));
    EXPECT_EQ(st.count, 0u);
    EXPECT_EQ(st.mean_value, 0.0f);
    EXPECT_EQ(st.mean_x, 1);
    EXPECT_EQ(st.mean_y, 1);

    // The source holds a 1 at the seed (2, 0), so the rectangle, which covers column 0 alone, is
    // the reason for the refusal.
    plane_rect left{0, 0, 1, 3};
    EXPECT_EQ(plane_flood_fill_range(&stack_, src.cells.data(), &mask.plane, 0, 2, 0, 1, 1, 7, &left, &st), 0u);
    EXPECT_EQ(mask.Rows(), (Rows{"000", "000", "000"}));
    // Without a rectangle the plane's own width of 3 has to reject x = 5.
    EXPECT_EQ(plane_flood_fill_range(&stack_, src.cells.data(), &mask.plane, 0, 5, 0, 1, 1, 7, nullptr, &st), 0u);
    EXPECT_EQ(mask.Rows(), (Rows{"000", "000", "000"}));
}

TEST_F(FloodFill, UndersizedOrMissingStackStillFillsEverything)
{
    // A comb whose teeth each need a seed.
    Plane src(Rows{"1111111111",
                   "1010101010",
                   "1010101010",
                   "1111111111"});
    const Rows expected{"3333333333", "3030303030", "3030303030", "3333333333"};
    std::vector<fill_seed> one(1);
    fill_seed_stack tiny{one.data(), 1};
    fill_seed_stack none{nullptr, 0};
    // Tries one slot, no slots and no stack at all. The stack's size may affect how the fill
    // proceeds, but not which cells it reaches.
    for (fill_seed_stack* s : {&tiny, &none, (fill_seed_stack*)nullptr}) {
        // Each pass needs a blank mask, since the marks of an earlier fill would hide cells this
        // one missed.
        Plane mask(10, 4);
        fill_stats st{};
        plane_flood_fill_range(s, src.cells.data(), &mask.plane, 0, 9, 3, 1, 1, 3, nullptr, &st);
        EXPECT_EQ(mask.Rows(), expected);
        EXPECT_EQ(st.count, 30u);
    }
}

TEST_F(FloodFill, RgbTriplesQualifyPerComponent)
{
    // 4 x 2 cells: one fails on blue, one on red; the bounds themselves qualify.
    std::vector<float> colours = {
        0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
        0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.4f, 0.6f, 0.3f, 0.1f, 0.5f, 0.5f,
    };
    Plane mask(4, 2);
    const float low[3] = {0.4f, 0.4f, 0.3f};
    const float high[3] = {0.6f, 0.6f, 0.6f};
    plane_rect r{0, 0, 4, 2};
    // Colours are three consecutive floats per cell, and each component has to lie within its own
    // bounds. Cell (2, 1) = (0.4, 0.6, 0.3) sits exactly on them and is the link through which the
    // fill gets back up to the right part of row 0.
    plane_flood_fill_rgb(&stack_, colours.data(), &mask.plane, 0, 0, low, high, 6, &r);
    EXPECT_EQ(mask.Rows(), (Rows{"6066", "6660"}));
}

TEST(PlanePatch, InRangeClipsAtTheRectangle)
{
    Plane p(Rows{"55555",
                 "55555",
                 "55595",
                 "55555"});
    const uint8_t full[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const uint8_t centre[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    // Non-zero patch entries select the cells to test. An empty patch tests nothing and so passes,
    // even when centred on the 9 as below.
    const uint8_t none[9] = {};
    plane_rect r{0, 0, 5, 4};
    EXPECT_TRUE(plane_patch_in_range(p.cells.data(), 5, &r, full, 3, 1, 1, 4, 6));
    EXPECT_FALSE(plane_patch_in_range(p.cells.data(), 5, &r, full, 3, 2, 1, 4, 6));  // reaches the 9
    EXPECT_TRUE(plane_patch_in_range(p.cells.data(), 5, &r, centre, 3, 2, 1, 4, 6));
    EXPECT_TRUE(plane_patch_in_range(p.cells.data(), 5, &r, none, 3, 3, 2, 4, 6));
    EXPECT_TRUE(plane_patch_in_range(p.cells.data(), 5, &r, full, 3, 0, 0, 4, 6));   // corner, clipped
    EXPECT_TRUE(plane_patch_in_range(p.cells.data(), 5, &r, full, 3, 0, 3, 4, 6));   // bottom-left
    EXPECT_FALSE(plane_patch_in_range(p.cells.data(), 5, &r, full, 3, 4, 3, 4, 6));  // touches the 9
    plane_rect right{0, 0, 3, 4};
    EXPECT_TRUE(plane_patch_in_range(p.cells.data(), 5, &right, full, 3, 2, 2, 4, 6));  // 9 outside
    // A patch wider than the rectangle stays inside it on both sides.
    const std::vector<uint8_t> big(49, 1);
    // Covers columns 1 to 3 and rows 1 to 2, while the 7 x 7 patch around (2, 2) spans columns -1
    // to 5. The 9 in p is inside and fails the test; the 9s in q are in columns 0 and 4, outside,
    // and are ignored.
    plane_rect narrow{1, 1, 4, 3};
    EXPECT_FALSE(plane_patch_in_range(p.cells.data(), 5, &narrow, big.data(), 7, 2, 2, 4, 6));
    Plane q(Rows{"95559", "95559", "95559", "95559"});
    EXPECT_TRUE(plane_patch_in_range(q.cells.data(), 5, &narrow, big.data(), 7, 2, 2, 4, 6));
}

TEST(PlanePatch, CheckNeedsTheWholePatchNoBrightAndOneDarkCell)
{
    Plane p(Rows{"55555",
                 "55155",
                 "55555",
                 "55585"});
    const uint8_t full[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    plane_rect r{0, 0, 5, 4};
    // The last two arguments are the dark and the bright limit. The patch around (2, 1) covers
    // rows 0 to 2, so the 8 in row 3 does not count against it.
    EXPECT_EQ(plane_patch_check(p.cells.data(), 5, &r, full, 3, 2, 1, 2, 6), 1);  // the 1 is dark
    EXPECT_EQ(plane_patch_check(p.cells.data(), 5, &r, full, 3, 1, 1, 0, 6), 0);  // none dark
    EXPECT_EQ(plane_patch_check(p.cells.data(), 5, &r, full, 3, 2, 2, 2, 6), 0);  // the 8 is bright
    // The same patch as in the line above; raising the bright limit from 6 to 9 admits the 8, and
    // the 1 still provides the dark cell.
    EXPECT_EQ(plane_patch_check(p.cells.data(), 5, &r, full, 3, 2, 2, 2, 9), 1);

    // Centre closer than n >> 1 to an edge: 0 without touching the plane (one cell here).
    std::vector<uint8_t> one(1, 0);
    plane_rect wide{0, 0, 40, 40};
    // Unlike plane_patch_in_range, which clips, this check refuses a patch that sticks out. With 3
    // >> 1 = 1 and a side of 40, centres 0 and 39 are too close to the edge. Reading the plane at
    // (0, 5) would go far past the single cell.
    EXPECT_EQ(plane_patch_check(one.data(), 40, &wide, full, 3, 0, 5, 9, 9), 0);
    EXPECT_EQ(plane_patch_check(one.data(), 40, &wide, full, 3, 5, 0, 9, 9), 0);
    EXPECT_EQ(plane_patch_check(one.data(), 40, &wide, full, 3, 39, 5, 9, 9), 0);
    EXPECT_EQ(plane_patch_check(one.data(), 40, &wide, full, 3, 5, 39, 9, 9), 0);
}

TEST(PlanePatch, FloodFillOfPatchCentres)
{
    // Column 5 is too bright: centres next to it fail, the patches reach up to column 4.
    Plane src(Rows{"555559", "555559", "555559", "555559"});
    Plane visited(6, 4), out(6, 4);
    const uint8_t full[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    plane_rect r{0, 0, 6, 4};
    std::vector<fill_seed> seeds(FILL_SEED_CAPACITY(24));
    fill_seed_stack stack{seeds.data(), (uint32_t)seeds.size()};
    fill_stats st{};
    // The two planes record different things: visited marks the centres whose patch passed, out
    // gets the value 7 in the cells those patches cover. Centres end at column 3, because a patch
    // around column 4 would reach the 9s.
    plane_flood_fill_patch(&stack, visited.cells.data(), src.cells.data(), &out.plane, 0, 0, 0, 6, 7,
                           full, 3, &r, &st);
    EXPECT_EQ(visited.Rows(), (Rows{"111100", "111100", "111100", "111100"}));
    EXPECT_EQ(out.Rows(), (Rows{"777770", "777770", "777770", "777770"}));
    // Counts covered cells, 5 columns by 4 rows, and not the 16 centres; the means are taken over
    // the same 20 cells.
    EXPECT_EQ(st.count, 20u);
    EXPECT_EQ(st.mean_x, 2);  // 40 / 20
    EXPECT_EQ(st.mean_y, 1);  // 30 / 20
    EXPECT_EQ(st.mean_value, 5.0f);

    // A seed whose patch fails leaves both planes alone.
    Plane v2(6, 4), o2(6, 4);
    plane_flood_fill_patch(&stack, v2.cells.data(), src.cells.data(), &o2.plane, 5, 1, 0, 6, 7, full, 3,
                           &r, &st);
    EXPECT_EQ(v2.Rows(), (Rows{"000000", "000000", "000000", "000000"}));
    EXPECT_EQ(o2.Rows(), v2.Rows());
    // The statistics of the earlier fill are replaced: no cells, and the seed (5, 1) as the mean
    // position.
    EXPECT_EQ(st.count, 0u);
    EXPECT_EQ(st.mean_x, 5);
    EXPECT_EQ(st.mean_y, 1);
}

}  // namespace
