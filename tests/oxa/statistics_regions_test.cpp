// Colour helpers, region statistics (ROIs, rectangles, luma ranges), the rectangle mapping and
// the scene-detection features.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "oxa/coord_rect.h"
#include "oxa/dsd_features.h"
#include "oxa/region_statistics.h"
#include "oxa/statistics_colour.h"
#include "oxa/statistics_derived.h"
#include "statistics_test_util.h"

using qvtest::one_input;
using qvtest::StatsFrame;
using qvtest::StoreHandle;

// The normalised gains never drop below 1, and the channel map is a permutation for codes 0 to 3.
// The two helpers share no state, so the checks are independent.
TEST(StatisticsColourTest, WhiteBalanceGainsAndBayerMap)
{
    float g[4];
    // The two middle gains are the reciprocals of the inputs, 1 / 0.8 = 1.25 and 1 / 0.5 = 2. The
    // outer gains of 1 are already the smallest, so no scaling follows.
    wb_gains_normalize(0.8f, 0.5f, g);
    EXPECT_FLOAT_EQ(g[0], 1.0f);
    EXPECT_FLOAT_EQ(g[1], 1.25f);
    EXPECT_FLOAT_EQ(g[2], 2.0f);
    EXPECT_FLOAT_EQ(g[3], 1.0f);
    // Here the reciprocals are 0.5 and 0.667, below the outer gains of 1. All four are divided by
    // the smallest, 0.5, which gives 2, 1, 1.333 and 2 and keeps their ratios.
    wb_gains_normalize(2.0f, 1.5f, g);
    EXPECT_FLOAT_EQ(g[0], 2.0f);
    EXPECT_FLOAT_EQ(g[1], 1.0f);
    EXPECT_FLOAT_EQ(g[2], 2.0f / 1.5f);
    EXPECT_FLOAT_EQ(g[3], 2.0f);

    // Row = code. Each row is the index XORed with one constant: 1, 0, 3 and 2 for codes 0 to 3.
    // Code 1 therefore leaves the order alone and code 2 reverses it.
    const uint8_t expected[4][4] = {{1, 0, 3, 2}, {0, 1, 2, 3}, {3, 2, 1, 0}, {2, 3, 0, 1}};
    for (uint32_t code = 0; code < 4; ++code) {
        uint8_t out[4];
        ASSERT_EQ(bayer_order_channel_map(code, out), 0);
        EXPECT_EQ(std::memcmp(out, expected[code], 4), 0) << code;
    }
    // Code 4 is the first one outside the table. It answers 8 and must leave the output as it was,
    // which the 9s make visible.
    uint8_t untouched[4] = {9, 9, 9, 9};
    EXPECT_EQ(bayer_order_channel_map(4, untouched), 8);
    EXPECT_EQ(untouched[0], 9);
}

TEST(StatisticsColourTest, MatrixInterpolationWeighsByInverseSquareDistance)
{
    // Two light sources at x = 0.25 and 0.75 (1/256 units 64 and 192), y = 0.5; first matrices
    // k x 1.0 and k x 3.0 on the diagonal.
    std::vector<uint8_t> lights(2 * 84, 0);
    // In a light record of 84 bytes, x and y are 16-bit values at bytes 0 and 2, and the first
    // matrix starts at byte 8 as nine 32-bit values with 65536 standing for 1.0. Elements 0, 4 and
    // 8 are the diagonal.
    for (int l = 0; l < 2; ++l) {
        const uint16_t x = l == 0 ? 64 : 192, y = 128;
        std::memcpy(&lights[l * 84], &x, 2);
        std::memcpy(&lights[l * 84 + 2], &y, 2);
        const int32_t v = 65536 * (l == 0 ? 1 : 3);
        for (int k : {0, 4, 8})
            std::memcpy(&lights[l * 84 + 8 + 4 * k], &v, 4);
    }
    // The table refers to the bytes of `lights`, so the vector has to outlive the calls that use
    // it.
    const oxa_ccm_light_table table{2, lights.data()};
    float m[9], w[2];
    // A quarter of the way: d0 = 0.015625, d1 = 0.140625; w0 = 1 / (1 + 1/9) = 0.9.
    ccm_interpolate(&table, 0.375f, 0.5f, m, w, 0, 0);
    EXPECT_NEAR(w[0], 0.9f, 1e-5);
    EXPECT_NEAR(w[0] + w[1], 1.0f, 1e-5);
    // Same weights on the diagonal: 0.9 x 1 + 0.1 x 3 = 1.2. Element 1 is zero in both lights and
    // has to stay zero.
    EXPECT_NEAR(m[0], 0.9f * 1.0f + 0.1f * 3.0f, 1e-5);
    EXPECT_FLOAT_EQ(m[1], 0.0f);
    // On a light source: its matrix.
    ccm_interpolate(&table, 0.75f, 0.5f, m, w, 0, 0);
    // The distance to the second light is 0 here, so a plain inverse square would divide by zero.
    // The answer has to be that light's own matrix, 3.0 on the diagonal.
    EXPECT_NEAR(m[4], 3.0f, 1e-5);
    // Without a record: identity.
    ccm_interpolate(nullptr, 0.5f, 0.5f, m, nullptr, 0, 0);
    // The weights pointer is null in this call as well, so a caller that needs just the matrix can
    // leave it out.
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    EXPECT_FLOAT_EQ(m[1], 0.0f);

    // Sets: the same weighting over float chromaticities at positions 1 and 2.
    const float c0[5] = {0, 0.25f, 0.5f, 0, 0}, c1[5] = {0, 0.75f, 0.5f, 0, 0};
    float set0[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2}, set1[9] = {4, 0, 0, 0, 4, 0, 0, 0, 4};
    oxa_ccm_set_entry entries[2] = {};
    entries[0].chromaticity = c0;
    entries[1].chromaticity = c1;
    for (int k = 0; k < 9; ++k) {
        // The entry's own matrix is half of its set matrix, 1 and 2 on the diagonal against 2 and
        // 4. The two outputs therefore differ, and a mix-up between them shows.
        entries[0].matrix[k] = set0[k] / 2;
        entries[1].matrix[k] = set1[k] / 2;
    }
    entries[0].matrices = set0;
    entries[1].matrices = set1;
    float matrix[9], sets[9];
    // The point lies as in the first case, so the weights are again 0.9 and 0.1: the set gives 2.2
    // and the single matrix 1.1.
    ccm_table_interpolate(entries, 2, 1, 0.375f, 0.5f, sets, matrix, nullptr, 0);
    EXPECT_NEAR(sets[0], 0.9f * 2 + 0.1f * 4, 1e-5);
    EXPECT_NEAR(matrix[8], 0.9f * 1 + 0.1f * 2, 1e-5);
}

// A table of 24 x 21 = 504 cells per plane is over the limit and gives zero planes, while 20 x 21
// = 420 cells is within it and is copied.
TEST(StatisticsColourTest, FixedSetPlanesStayClearedAboveTheirLimit)
{
    const float c[5] = {0, 0.3f, 0.3f, 0, 0};
    std::vector<uint16_t> planes(3 * 24 * 21, 500);
    const oxa_ccm_plane_entry entry{c, planes.data()};
    // Filled with 7, so that the zeros expected below can come from nowhere but the call itself.
    std::vector<uint16_t> out(3 * 24 * 21, 7);
    // Three output planes in one buffer, 504 cells apart. The spacing stays the same when the
    // table becomes narrower further down.
    oxa_lut_planes result{0, 0, {out.data(), out.data() + 504, out.data() + 1008}};
    oxa_ccm_plane_table table{1, 24, 21, &entry};
    ccm_interpolate_fixed_set(&table, 0.3f, 0.3f, &result, nullptr, 0);
    // The size is still reported for a table above the limit. A reader that looks at the width
    // alone can't tell that the planes hold zeros.
    EXPECT_EQ(result.width, 24u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3 * 504 - 1], 0);

    table.width = 20; // 420 cells
    ccm_interpolate_fixed_set(&table, 0.3f, 0.3f, &result, nullptr, 0);
    EXPECT_EQ(out[0], 500);
    // Cell 419 of the second plane is its last one at 20 x 21, so the copy reaches the end of a
    // plane that isn't the first.
    EXPECT_EQ(out[504 + 419], 500);
}

TEST(StatisticsColourTest, ColourTemperatureOnTheLocusAndLightShares)
{
    // Three isotemperature segments, vertical lines at x = 0.2, 0.4 and 0.6 (1/1024 units),
    // listed in reverse order of the table.
    const uint16_t items[3 * 13] = {
        6000, 614, 1024, 614, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        4000, 410, 1024, 410, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        2000, 205, 1024, 205, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    // Pairs of x and y, also in 1/1024 units: one light source on the first line's x of 205 and
    // one on the last line's x of 614.
    const uint16_t sources[2 * 2] = {205, 205, 614, 614};
    oxa_statistics_calibration cal{};
    cal.locus_items = items;
    cal.locus_item_count = 3;
    cal.light_source_count = 2;
    cal.light_source_chromaticities = sources;
    StoreHandle store(80, 60, 1, &cal);
    // All three segments were taken. The temperatures asked for below rely on the store having put
    // them into ascending order, as the items arrive from 6000 down to 2000.
    ASSERT_EQ(store.s->locus.count, 3u);
    StatsFrame f;
    one_input(f, 8, 6, 100);
    oxa_statistics_slot* view = store.set(f);
    const int32_t beyond_low = oxa_cct_from_chromaticity(view, 0.05f, 0.3f);
    const int32_t beyond_high = oxa_cct_from_chromaticity(view, 0.9f, 0.3f);
    const int32_t between = oxa_cct_from_chromaticity(view, 0.3f, 0.3f);
    // Left of the first line: the first temperature; right of every line: the last; between
    // the 0.2 and 0.4 lines their interpolation by distance (0.0998 and 0.1004 in 1/1024 steps).
    EXPECT_EQ(beyond_low, 2000);
    EXPECT_EQ(beyond_high, 6000);
    // The point is 0.0998 from the 2000 line and 0.1004 from the 4000 line, so the result is 2000
    // + 2000 x 0.0998 / 0.2002, about 2997.
    EXPECT_NEAR(between, 2997, 2);
    // A store created without calibration has no segments to search and answers 0 instead of a
    // temperature.
    StoreHandle bare(80, 60, 1);
    EXPECT_EQ(oxa_cct_from_chromaticity(bare.set(f), 0.3f, 0.3f), 0);

    float shares[15];
    EXPECT_EQ(oxa_light_source_mix_get(view, shares), 2u);
    EXPECT_FLOAT_EQ(shares[0], 50.0f); // no white point: equal shares
    // Frame id 2 matters: a slot keeps its computed values while the id repeats, so the equal
    // shares of the first frame would otherwise be at risk of being returned again.
    StatsFrame g(2);
    one_input(g, 8, 6, 100);
    // Exactly the chromaticity of the first source. At distance 0 it takes the whole 100 percent
    // and the other source gets nothing.
    g.set_white_point(205 / 1024.0f, 205 / 1024.0f);
    view = store.set(g);
    ASSERT_EQ(oxa_light_source_mix_get(view, shares), 2u);
    EXPECT_NEAR(shares[0], 100.0f, 1e-3);
    EXPECT_NEAR(shares[1], 0.0f, 1e-3);
}

TEST(StatisticsColourTest, RangeMeanAndOneCellMeanFifthByte)
{
    StoreHandle store(80, 60, 1);
    StatsFrame f;
    f.add_entry(0);
    // With a single cell the mean of the fifth byte is that byte, 77, with no rounding involved.
    f.add_rgbs(1, 1, {100, 100, 100, 100, 77});
    oxa_statistics_slot* view = store.set(f);
    const oxa_statistics_frame* frame = oxa_statistics_frame_get(view, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->mean_fifth, 77);
    // Luma 100 in bins 90..109: 1 / 20.
    EXPECT_FLOAT_EQ(oxa_histogram_range_mean(view, 90, 109, 1), 0.05f);
    EXPECT_FLOAT_EQ(oxa_histogram_range_mean(view, 0, 10, 1), 0.0f);
}

// Frames are {top, left, bottom, right} but rectangles are {x0, y0, x1, y1}. The arguments run
// source frame, rectangle, target frame, output.
TEST(CoordRectTest, MapsBetweenFrames)
{
    const uint32_t roi_space[4] = {0, 0, 8192, 8192};
    const uint32_t grid[4] = {0, 0, 60, 80}; // top, left, bottom, right
    // x: 1024 x 80 / 8192 = 10 and 8192 gives 80; y: 2048 x 60 / 8192 = 15 and 4096 gives 30. The
    // unequal grid sides would expose swapped axes.
    const uint32_t rect[4] = {1024, 2048, 8192, 4096};
    uint32_t out[4];
    coord_rect_convert(roi_space, rect, grid, out);
    EXPECT_EQ(out[0], 10u);
    EXPECT_EQ(out[1], 15u);
    EXPECT_EQ(out[2], 80u);
    EXPECT_EQ(out[3], 30u);
    // Source and target are the same frame, so the rectangle has to come back bit for bit, without
    // rounding loss.
    coord_rect_convert(roi_space, rect, roi_space, out);
    EXPECT_EQ(std::memcmp(out, rect, sizeof rect), 0);
    // Products beyond 32 bits: 4,000,000 x 4,000,000.
    const uint32_t big[4] = {0, 0, 4000000, 4000000};
    const uint32_t half[4] = {2000000, 2000000, 4000000, 4000000};
    const uint32_t small[4] = {0, 0, 100, 100};
    // 2,000,000 is halfway along the source and lands on 50 of 100; the far edge lands on 100.
    coord_rect_convert(big, half, small, out);
    EXPECT_EQ(out[0], 50u);
    EXPECT_EQ(out[3], 100u);
    // A source frame of no extent does not divide by zero.
    const uint32_t flat[4] = {0, 0, 0, 0};
    coord_rect_convert(flat, half, small, out);
    EXPECT_EQ(out[0], 0u);
}

TEST(CoordRectTest, ListMapsTheRectangleOfEveryFaceRecordInPlace)
{
    // Frames {top, left, bottom, right}: a 1920 x 1080 preview into the 0..8192 ROI space.
    const uint32_t preview[4] = {0, 0, 1080, 1920};
    const uint32_t roi_space[4] = {0, 0, 8192, 8192};
    uint32_t records[3][COORD_RECT_ENTRY_WORDS] = {};
    // Rectangles {x0, y0, x1, y1}; word 4 onwards is not a coordinate.
    const uint32_t rects[3][4] = {{480, 270, 960, 540}, {0, 0, 1920, 1080}, {240, 135, 480, 270}};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(records[i], rects[i], sizeof rects[i]);
        // Words 4 and 24 hold markers. They have to survive, since the conversion runs inside the
        // records and could overwrite neighbouring words.
        records[i][4] = 77;
        records[i][24] = 99;
    }
    // Count 2 for three records: the third is there to show that the conversion stops at the
    // count.
    coord_rect_list list = {2, &records[0][0]};
    coord_rect_list_convert(&list, preview, roi_space);
    // x: 480 x 8192 / 1920 = 2048, 960 -> 4096; y: 270 x 8192 / 1080 = 2048, 540 -> 4096.
    const uint32_t want0[4] = {2048, 2048, 4096, 4096};
    const uint32_t want1[4] = {0, 0, 8192, 8192};
    EXPECT_EQ(std::memcmp(records[0], want0, sizeof want0), 0);
    EXPECT_EQ(std::memcmp(records[1], want1, sizeof want1), 0);
    EXPECT_EQ(std::memcmp(records[2], rects[2], sizeof rects[2]), 0);  // past the count
    EXPECT_EQ(records[0][4], 77u);
    EXPECT_EQ(records[1][24], 99u);
    // A negative count is treated as an empty list. Record 0 was converted already, so a second
    // pass would move its 2048 and be noticed.
    coord_rect_list empty = {-1, &records[0][0]};
    coord_rect_list_convert(&empty, preview, roi_space);
    EXPECT_EQ(std::memcmp(records[0], want0, sizeof want0), 0);
}

// Shared set-up for ROIs, rectangles and luma ranges. Tests take a frame from `frame()` and pass
// it to the store; a different id per frame is what makes the store drop results cached for the
// previous one.
class RegionStatisticsTest : public ::testing::Test {
protected:
    // A 32 x 24 grid: a dark background with a skin-coloured blob in the middle.
    RegionStatisticsTest() : store(80, 60, 1) {}
    StatsFrame& frame(uint64_t id)
    {
        // A deque keeps references to its elements valid when it grows at the end, so a frame
        // returned earlier can still be used after the next call. A vector could move them.
        frames.emplace_back(id);
        StatsFrame& f = frames.back();
        f.add_entry(0);
        f.add_rgbs(32, 24, {20, 20, 20, 20, 0});
        // 8 x 8 = 64 blob cells at columns 12 to 19 and rows 8 to 15. The tests below count on
        // that number.
        for (uint16_t y = 8; y < 16; ++y)
            for (uint16_t x = 12; x < 20; ++x)
                f.set_cell(0, x, y, {120, 200, 90, 120, 0});
        return f;
    }
    StoreHandle store;
    std::deque<StatsFrame> frames;
};

// One cell is 256 x 341.33 units of the 8192 space.
TEST_F(RegionStatisticsTest, FaceIsSegmentedByColourInsideItsRectangle)
{
    // The median is requested before the frame is set. It is the single request in this list, so
    // it is found at index 0 of the positions read below.
    ASSERT_EQ(oxa_statistics_request_percentile(store.s, 1, 0.5f), 0);
    StatsFrame& f = frame(1);
    // 5632 / 256 = 22 and 6156 / 341.33 = 18.04, cut to 18. The face is 12 x 12 cells, the blob
    // with a border of two dark cells on every side.
    f.add_face(256 * 10, 2048, 256 * 22, 342 * 18, 77); // cells 10..21 x 6..17
    // Its edges 2560 and 2760 both fall into column 10, so the rectangle has no width.
    f.add_face(2560, 3413, 2560 + 200, 6000);                   // no column: no record
    f.add_face(0, 0, 256 * 5, 342 * 5);                         // 5 x 5 cells: kept whole
    oxa_statistics_slot* view = store.set(f);
    const oxa_roi_result* rois = oxa_statistics_roi_get(view, 0);
    ASSERT_NE(rois, nullptr);
    // Three faces went in and two records come out. Records are packed, so the third face is
    // record 1 and an index here isn't the index of the face.
    ASSERT_EQ(rois->count, 2u);
    const oxa_roi_statistics& face = rois->records[0];
    EXPECT_EQ(face.value, 77u);
    EXPECT_EQ(face.rect.x0, 10);
    EXPECT_EQ(face.rect.y0, 6);
    EXPECT_EQ(face.rect.x1, 22);
    EXPECT_EQ(face.rect.y1, 18);
    // The blob's 64 cells stay, the dark border around it is cleared.
    EXPECT_EQ(face.region.histogram.totals[3], 64u);
    // R' = 200, G' = 120, B' = 90: L = 132.
    EXPECT_EQ(face.region.histogram.channels[5][132], 64u);
    EXPECT_EQ(face.region.positions[2][0], 132u);
    EXPECT_FLOAT_EQ(face.region.mean, 132.0f);
    const oxa_roi_statistics& corner = rois->records[1];
    EXPECT_EQ(corner.rect.x1 - corner.rect.x0, 5);
    // All 25 cells count although they are background: a rectangle this small isn't segmented by
    // colour.
    EXPECT_EQ(corner.region.histogram.totals[3], 25u);
    // A second request for the same frame returns the same records instead of computing them
    // again.
    EXPECT_EQ(oxa_statistics_roi_get(view, 0), rois);
    EXPECT_NEAR(oxa_grid_fraction_in_range(view, 100, 200, &face), 1.0f, 1e-6);
}

TEST_F(RegionStatisticsTest, SubRegionFollowsTheOrientation)
{
    // The expected part of the ROI for an orientation code, in grid cells with exclusive right and
    // bottom edges. For code 0 the spans 2.5 to 6.5 and 0.98 to 2.98 widen to whole cells 2 to 7
    // and 0 to 3. Code 2 has the two axes exchanged.
    struct Case {
        uint32_t orientation;
        oxa_grid_rect sub;
    };
    // ROI cells 0..9 x 0..9: w = h = 10.
    const Case cases[] = {
        {0, {2, 0, 8, 4}}, // cx 4.5, cy 1.98, hw 2, hh 1
        {2, {0, 2, 4, 8}},
        {5, {0, 0, 1, 1}}, // one cell at the top-left corner
        {9, {0, 0, 1, 1}}, // beyond the table: as the last row
    };
    for (const Case& c : cases) {
        // Ids 10, 12, 15 and 19 are all different, so no case reads the ROI records of the one
        // before.
        StatsFrame& f = frame(10 + c.orientation);
        f.add_face(0, 0, 2560, 3414);
        // The orientation belongs to the frame's input and has to be in place before the store
        // takes the frame.
        const_cast<qv_oxa_statistics_input*>(f.input())->roi_orientation = c.orientation;
        oxa_statistics_slot* view = store.set(f);
        const oxa_roi_result* rois = oxa_statistics_roi_get(view, 0);
        ASSERT_NE(rois, nullptr);
        ASSERT_EQ(rois->count, 1u);
        const oxa_grid_rect& s = rois->records[0].sub_region;
        EXPECT_EQ(s.x0, c.sub.x0) << c.orientation;
        EXPECT_EQ(s.y0, c.sub.y0) << c.orientation;
        EXPECT_EQ(s.x1, c.sub.x1) << c.orientation;
        EXPECT_EQ(s.y1, c.sub.y1) << c.orientation;
    }
}

TEST_F(RegionStatisticsTest, RectanglesAreCachedPerFrame)
{
    StatsFrame& f = frame(1);
    oxa_statistics_slot* view = store.set(f);
    // Rows use 342 because 341 x 8 = 2728 lies just short of row 8 (2730.67) and would be cut to
    // row 7. 342 x 8 = 2736 reaches it.
    const int32_t blob[4] = {256 * 12, 342 * 8, 256 * 20, 342 * 16};
    const oxa_rect_statistics* r = oxa_statistics_rect_get(view, blob);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->region.histogram.totals[3], 64u);
    EXPECT_EQ(oxa_statistics_rect_get(view, blob), r);
    // Nineteen different widths plus the blob make 20 rectangles, the number one frame can hold.
    for (int32_t i = 1; i < 20; ++i) {
        const int32_t other[4] = {0, 0, 256 * i, 8192};
        EXPECT_NE(oxa_statistics_rect_get(view, other), nullptr) << i;
    }
    const int32_t twenty_first[4] = {0, 0, 8192, 4096};
    // The 21st rectangle is refused, not swapped for an older one. Pointers handed out earlier
    // keep their contents, as the repeated blob request shows.
    EXPECT_EQ(oxa_statistics_rect_get(view, twenty_first), nullptr);
    EXPECT_EQ(oxa_statistics_rect_get(view, blob), r);
    const int32_t clamped[4] = {9000, 0, 9500, 8192};
    EXPECT_EQ(oxa_statistics_rect_get(view, clamped), nullptr);

    StatsFrame& g = frame(2);
    view = store.set(g);
    // The new frame id empties the cache, so the rectangle refused before now finds room.
    EXPECT_NE(oxa_statistics_rect_get(view, twenty_first), nullptr);
}

TEST_F(RegionStatisticsTest, LumaRangesAreCachedPerFrame)
{
    StatsFrame& f = frame(1);
    oxa_statistics_slot* view = store.set(f);
    // Blob luma (120 + 200 + 90 + 120) / 4 = 132; background 20.
    const oxa_luma_range_statistics* r = oxa_statistics_luma_range_get(view, 100, 200, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->region.histogram.totals[3], 64u);
    EXPECT_EQ(oxa_statistics_luma_range_get(view, 100, 200, 0), r);
    const oxa_luma_range_statistics* dark = oxa_statistics_luma_range_get(view, 0, 50, 0);
    ASSERT_NE(dark, nullptr);
    // The rest of the grid: 768 cells less the blob's 64, so 704.
    EXPECT_EQ(dark->region.histogram.totals[3], 32u * 24 - 64);
    // Eight more ranges after the two above fill the cache at ten. The next new range is then
    // refused with null.
    for (uint8_t i = 0; i < 8; ++i)
        EXPECT_NE(oxa_statistics_luma_range_get(view, i, 255, 0), nullptr);
    EXPECT_EQ(oxa_statistics_luma_range_get(view, 200, 255, 0), nullptr);
    // The bounds 0 to 255 are already cached for input 0. They must not answer for input 1, which
    // this one-input store doesn't have.
    EXPECT_EQ(oxa_statistics_luma_range_get(view, 0, 255, 1), nullptr);
}

TEST(DsdFeaturesTest, ConfidenceFromTheRestShare)
{
    // Full confidence at 58 and 59. Below that it is 2 - 58 / share: 0.84 at 50 and 0 at 29. A
    // share of 0 needs an answer of its own, as the quotient would divide by zero.
    EXPECT_FLOAT_EQ(oxa_dsd_confidence_from_rest_share(59), 1.0f);
    EXPECT_FLOAT_EQ(oxa_dsd_confidence_from_rest_share(58), 1.0f);
    EXPECT_FLOAT_EQ(oxa_dsd_confidence_from_rest_share(75), 0.5f);
    EXPECT_FLOAT_EQ(oxa_dsd_confidence_from_rest_share(29), 0.0f);
    EXPECT_NEAR(oxa_dsd_confidence_from_rest_share(50), 1.0f + (1.0f - 58.0f / 50.0f), 1e-6);
    EXPECT_FLOAT_EQ(oxa_dsd_confidence_from_rest_share(0), 0.0f);
}

// A bright top third over dark texture with strong focus values: the region is the bright rows.
static void bright_top_frame(StatsFrame& f, uint16_t w, uint16_t h)
{
    f.add_entry(0);
    f.add_rgbs(w, h);
    f.fill_bright_top(0, h / 3, 200, 40);
    // The features need an AF grid; without one the request gives null. It has the RGBS grid's
    // size here.
    f.add_af(w, h, 100000);
    f.fill_af_texture(0, 100000, 50000, 7);
}

TEST(DsdFeaturesTest, BrightTopGivesTheRegionShare)
{
    struct Case {
        uint16_t w, h;
        uint32_t rw, rh, region_rows;
    };
    // 60 x 45: reduced 20 x 15 takes source rows 2, 5, ..., 44; rows 2 to 14 are bright (5).
    // 90 x 60: 24 x 18, sy = 3.33: rows 2, 5, 9, 12, 15, 19 of 0..19 bright (6).
    const Case cases[] = {{60, 45, 20, 15, 5}, {90, 60, 24, 18, 6}};
    for (const Case& c : cases) {
        StoreHandle store(200, 200, 1);
        // The median asked for here is what `region_positions[0]` returns further down.
        ASSERT_EQ(oxa_statistics_request_percentile(store.s, 0, 0.5f), 0);
        StatsFrame f;
        bright_top_frame(f, c.w, c.h);
        oxa_statistics_slot* view = store.set(f);
        const oxa_dsd_features* features = oxa_statistics_dsd_features_get(view);
        ASSERT_NE(features, nullptr);
        EXPECT_EQ(features->label_grid->width, c.rw);
        EXPECT_EQ(features->label_grid->height, c.rh);
        const uint32_t region = c.rw * c.region_rows;
        EXPECT_EQ(features->label_grid->region_count, region);
        // Whole percent, cut off: 100 of 300 cells and 144 of 432 cells both give 33, which leaves
        // a rest share of 67.
        const uint8_t share = static_cast<uint8_t>(region * 100 / (c.rw * c.rh));
        EXPECT_EQ(features->region_share, share);
        EXPECT_EQ(features->rest_share, 100 - share);
        EXPECT_NEAR(features->confidence, oxa_dsd_confidence_from_rest_share(100 - share), 1e-6);
        for (uint32_t x = 0; x < c.rw; ++x) {
            EXPECT_EQ(features->label_grid->labels[x], static_cast<uint32_t>(OXA_DSD_REGION));
            // The first row below the region. Checking it next to the top row pins the border to
            // the exact row.
            EXPECT_EQ(features->label_grid->labels[c.region_rows * c.rw + x], static_cast<uint32_t>(OXA_DSD_OUTSIDE));
        }
        // The region is uniform 200: R' = G' = B' = 200, Y = 199.
        EXPECT_EQ(features->region_histograms->channels[3][199], region);
        EXPECT_EQ(features->region_histograms->totals[3], region);
        EXPECT_EQ(features->rest_histograms->totals[0], c.rw * c.rh - region);
        // The mean is 200 while the median is 199, since the position is a bin of the Y channel.
        EXPECT_FLOAT_EQ(features->region_mean, 200.0f);
        EXPECT_EQ(features->region_positions[0], 199u);
        EXPECT_EQ(oxa_statistics_dsd_features_get(view), features);
    }
}

TEST(DsdFeaturesTest, ConfidenceIsFilteredOnceSevenFramesWereSeen)
{
    StoreHandle store(200, 200, 1);
    float last = 0.0f;
    for (uint64_t id = 1; id <= 8; ++id) {
        StatsFrame f(id);
        bright_top_frame(f, 60, 45);
        const oxa_dsd_features* features = oxa_statistics_dsd_features_get(store.set(f));
        ASSERT_NE(features, nullptr);
        last = features->confidence;
        // Up to the sixth frame the confidence is the plain value for the rest share. From the
        // seventh on the mean of the stored samples replaces it.
        if (id < 7) {
            EXPECT_FLOAT_EQ(features->confidence, oxa_dsd_confidence_from_rest_share(features->rest_share));
        }
    }
    // Seven equal samples: the mean of truncate(f x 65536) / 65536.
    const float f = oxa_dsd_confidence_from_rest_share(67);
    EXPECT_FLOAT_EQ(last, static_cast<float>(static_cast<uint32_t>(f * 65536.0f)) / 65536.0f);
}

TEST(DsdFeaturesTest, WithoutAfGridThereAreNoFeatures)
{
    StoreHandle store(200, 200, 1);
    StatsFrame f;
    one_input(f, 60, 45, 100);
    EXPECT_EQ(oxa_statistics_dsd_features_get(store.set(f)), nullptr);
    EXPECT_EQ(oxa_statistics_dsd_features_get(nullptr), nullptr);
}

// Two bright top-row cells make the reference 92 for every cell: a cell of 60 below a bright one
// then stays out (60 is 32 from 92, more than the luma threshold of 24 at 60), while against the
// bright cell above as its reference it joins (reference above 92, luma above 50).
TEST(DsdFeaturesTest, BrightTopRowCellsMakeEveryReference92)
{
    const uint32_t w = 4, h = 2;
    const uint8_t luma[w * h] = {100, 100, 100, 100, 60, 60, 60, 60};
    const uint32_t af[w * h] = {};
    const uint32_t other_labels[w * h] = {};
    uint32_t labels[w * h] = {};
    // The last argument is the number of bright top-row cells. With 2 the lower row stays out and
    // 4 cells are counted; with 1, below, all 8 join.
    EXPECT_EQ(oxa_dsd_region_walk(w, h, luma, af, af, labels, other_labels, 6000, 500, 20, 2), 4u);
    EXPECT_EQ(labels[0], static_cast<uint32_t>(OXA_DSD_REGION));
    EXPECT_EQ(labels[4], static_cast<uint32_t>(OXA_DSD_OUTSIDE));
    uint32_t plain[w * h] = {};
    EXPECT_EQ(oxa_dsd_region_walk(w, h, luma, af, af, plain, other_labels, 6000, 500, 20, 1), 8u);
    EXPECT_EQ(plain[4], static_cast<uint32_t>(OXA_DSD_REGION));
}

// Smooth cells beside a textured column: the column's strong focus values keep it out, and the
// walk resumes to the right of it.
TEST(DsdFeaturesTest, TexturedColumnStaysOutOfTheRegion)
{
    const uint32_t w = 5, h = 3;
    // Equal luma everywhere, so nothing but the focus values can separate the cells.
    const uint8_t luma[w * h] = {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40};
    uint32_t af[w * h] = {};
    for (uint32_t r = 0; r < h; ++r)
        af[r * w + 2] = 100000;
    const uint32_t zero[w * h] = {};
    uint32_t labels[w * h] = {};
    // 15 cells less the three textured ones. The column runs the full height, so columns 3 and 4
    // have no path from the left and are reached just because the walk resumes.
    EXPECT_EQ(oxa_dsd_region_walk(w, h, luma, af, zero, labels, zero, 6000, 500, 20, 0), 12u);
    for (uint32_t r = 0; r < h; ++r) {
        EXPECT_EQ(labels[r * w + 1], static_cast<uint32_t>(OXA_DSD_REGION)) << r;
        EXPECT_EQ(labels[r * w + 2], static_cast<uint32_t>(OXA_DSD_OUTSIDE)) << r;
        EXPECT_EQ(labels[r * w + 3], static_cast<uint32_t>(OXA_DSD_REGION)) << r;
    }
}

// Random grids of every reduced size: the walk ends, stays inside the grid and writes labels only.
TEST(DsdFeaturesTest, WalkEndsOnRandomGrids)
{
    uint32_t state = 5;
    auto next = [&state] {
        // Unsigned overflow wraps by definition, so the fixed seed gives the same grids on each
        // run. The shift drops the low bits, which repeat quickly in a generator of this kind.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        const uint32_t w = 1 + next() % OXA_DSD_WIDTH_MAX, h = 1 + next() % OXA_DSD_HEIGHT_MAX;
        std::vector<uint8_t> luma(w * h);
        std::vector<uint32_t> af(w * h), other_af(w * h), other_labels(w * h), labels(w * h, 0);
        for (uint32_t i = 0; i < w * h; ++i) {
            // A third of the cells is 100 or brighter, the others are below 120, so bright and
            // dark cells mix closely and their ranges overlap.
            luma[i] = static_cast<uint8_t>(next() % 3 == 0 ? 100 + next() % 156 : next() % 120);
            af[i] = next() % 12000;
            other_af[i] = next() % 12000;
            other_labels[i] = next() % 3;
        }
        const uint32_t bright = next() % 3;
        oxa_dsd_region_walk(w, h, luma.data(), af.data(), other_af.data(), labels.data(), other_labels.data(), 6000,
                            500, 20, bright);
        // Labels begin at 0 and may end no higher than the region label. A walk that failed to end
        // would hang here.
        for (uint32_t v : labels)
            ASSERT_LE(v, static_cast<uint32_t>(OXA_DSD_REGION));
    }
}
