// Derived frame statistics: the frame record's histograms, percentiles and means, total
// exposure, brightness and low light, AF motion and frame difference. Expected values are worked
// by hand from the grids the cases build.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "oxa/dsd_features.h"
#include "oxa/histogram.h"
#include "oxa/maths/colour_conversion.h"
#include "oxa/maths/resample_isa.h"
#include "oxa/statistics_derived.h"
#include "oxa/statistics_makernote.h"
#include "statistics_test_util.h"

using qvtest::MknHandle;
using qvtest::one_input;
using qvtest::StatsFrame;
using qvtest::StoreHandle;

// A flat 4 x 2 grid puts all eight cells in one bin per channel, so each expectation is a level
// worked from the cell {100, 60, 40, 100, 9}. Bytes 0 and 3 are the two greens, byte 1 red, byte 2
// blue, and byte 4 a separate value that takes no part in the colour.
TEST(StatisticsDerivedTest, FrameRecordOfAGreyGridThroughGainsAndMatrix)
{
    StoreHandle store(80, 60, 1);
    ASSERT_EQ(oxa_statistics_request_percentile(store.s, 0, 0.5f), 0);
    StatsFrame f;
    f.add_entry(0);
    f.add_rgbs(4, 2, {100, 60, 40, 100, 9});
    qv_oxa_isp_parameters& isp = f.isp();
    // Gains are indexed green, red, blue, which is not the R, G, B order of the histogram
    // channels: entry 0 scales the average of bytes 0 and 3, entry 1 byte 1 and entry 2 byte 2.
    isp.wb_gains[0] = 1.0f;
    isp.wb_gains[1] = 2.0f; // R: 120
    isp.wb_gains[2] = 3.0f; // B: 120
    isp.wb_gains[3] = 1.0f;
    // R' = R, G' = (R + G) / 2 = 110, B' = B + 0.25 G = 145.
    isp.color_matrix[4] = 0.5f;
    isp.color_matrix[3] = 0.5f;
    isp.color_matrix[7] = 0.25f;
    oxa_statistics_slot* view = store.set(f);
    const oxa_statistics_frame* frame = oxa_statistics_frame_get(view, 0);
    ASSERT_NE(frame, nullptr);
    const uint32_t n = 8;
    // Raw: R 60, G 100, B 40, luma (100 + 60 + 40 + 100) / 4 = 75.
    EXPECT_EQ(frame->raw->channels[0][60], n);
    EXPECT_EQ(frame->raw->channels[1][100], n);
    EXPECT_EQ(frame->raw->channels[2][40], n);
    EXPECT_EQ(frame->raw->channels[5][75], n);
    EXPECT_EQ(frame->raw->channels[3][100], n);
    // Channel 3 of the raw set pools the red, green and blue samples, so it counts three per cell.
    // In the processed set the pooled channel is 4, and channel 3 holds Y.
    EXPECT_EQ(frame->raw->totals[3], 3 * n);
    EXPECT_FLOAT_EQ(frame->mean_red, 60.0f);
    // Green counts twice, as in the cell with its two green bytes: (60 + 2 x 100 + 40) / 4 = 75,
    // the same as the luma level.
    EXPECT_FLOAT_EQ(frame->mean_combined, (60.0f + 200.0f + 40.0f) / 4.0f);
    // The target is 0.5 x 8 = 4 samples, and the first occupied bin already holds 8, so the
    // position is the flat level itself. Row 4 follows the luma of channel 5, so row numbers and
    // channel numbers differ.
    EXPECT_EQ(frame->raw_positions[0][0], 60u);
    EXPECT_EQ(frame->raw_positions[4][0], 75u);
    // Only one fraction was requested for this index, so the second slot stays at the marker for
    // no position.
    EXPECT_EQ(frame->raw_positions[0][1], OXA_PERCENTILE_NONE);
    EXPECT_EQ(frame->mean_fifth, 9);
    // Processed: 120, 110, 145; Y = 375 x 21760 >> 16 = 124.
    EXPECT_EQ(frame->processed->channels[0][120], n);
    EXPECT_EQ(frame->processed->channels[1][110], n);
    EXPECT_EQ(frame->processed->channels[2][145], n);
    EXPECT_EQ(frame->processed->channels[3][124], n);
    EXPECT_EQ(frame->processed->totals[4], 3 * n);
    EXPECT_EQ(frame->processed_positions[0][0], 124u);
    EXPECT_FLOAT_EQ(frame->processed_mean, (120.0f + 220.0f + 145.0f) / 4.0f);
    // The lookup finds the slot by its fraction: 0.5 was requested and gives the stored position.
    // A fraction that was not requested, or a null view, gives 1 rather than 0 or the marker.
    EXPECT_EQ(oxa_statistics_percentile_value(view, 0, 0.5f, frame->processed_positions[0]), 124);
    EXPECT_EQ(oxa_statistics_percentile_value(view, 0, 0.95f, frame->processed_positions[0]), 1);
    EXPECT_EQ(oxa_statistics_percentile_value(nullptr, 0, 0.5f, frame->processed_positions[0]), 1);
}

TEST(StatisticsDerivedTest, WeightedSetCountsEachCellByItsWeight)
{
    StoreHandle store(80, 60, 1);
    MknHandle mkn;
    StoreHandle logged(80, 60, 1, nullptr, mkn.h);
    StatsFrame f;
    f.add_entry(0);
    f.add_rgbs(4, 2, {10, 10, 10, 10, 0});
    // Cell (3, 1) is entry 1 x 4 + 3 = 7 in row order, the same entry that gets weight 5 below.
    // The weighted set therefore holds 7 x 1 at the dark level and 5 at the bright one, 12 in
    // total and 36 over the three colours.
    f.set_cell(0, 3, 1, {200, 200, 200, 200, 0});
    f.set_weight_grid(4, 2, 1);
    f.weights()[7] = 5;
    f.add_histogram(256, 100);
    oxa_statistics_slot* view = logged.set(f, mkn.h);
    const oxa_statistics_frame* frame = oxa_statistics_frame_get(view, 0);
    ASSERT_NE(frame, nullptr);
    // Y of 10: 30 x 21760 >> 16 = 9; of 200: 600 x 21760 >> 16 = 199.
    EXPECT_EQ(frame->weighted->channels[3][9], 7u);
    EXPECT_EQ(frame->weighted->channels[3][199], 5u);
    EXPECT_EQ(frame->weighted->totals[3], 12u);
    EXPECT_EQ(frame->weighted->totals[4], 36u);
    // The unweighted set of the same frame still counts the bright cell once, so weights must not
    // leak into it.
    EXPECT_EQ(frame->processed->channels[3][199], 1u);
    // The weighted luminance has a record of its own; the driver's channel 3 keeps its id.
    EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U32, OXA_MKN_WEIGHTED_LUMINANCE), 256 * 4);
    EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U32, OXA_MKN_WEIGHTED_COLOUR_SUM), 256 * 4);
    const std::vector<uint8_t> driver = mkn.payload(QV_MKN_FORMAT_U32, OXA_MKN_HISTOGRAM_CHANNEL_3);
    ASSERT_EQ(driver.size(), 256u * 4);
    uint32_t first;
    // The payload is a byte vector, so the first 32-bit count is copied out instead of being read
    // through a cast pointer.
    std::memcpy(&first, driver.data(), 4);
    EXPECT_EQ(first, 3000u);
}

// Four ways to have no record: an index within the store that the frame does not name, an index
// past the store, a null view, and a named index whose grid is zero columns wide. Each gives null,
// which callers must check before they read fields.
TEST(StatisticsDerivedTest, FrameRecordNeedsANamedIndexWithAGrid)
{
    StoreHandle store(80, 60, 2);
    StatsFrame f;
    one_input(f, 8, 6, 100);
    oxa_statistics_slot* view = store.set(f);
    EXPECT_NE(oxa_statistics_frame_get(view, 0), nullptr);
    EXPECT_EQ(oxa_statistics_frame_get(view, 1), nullptr);
    EXPECT_EQ(oxa_statistics_frame_get(view, 5), nullptr);
    EXPECT_EQ(oxa_statistics_frame_get(nullptr, 0), nullptr);
    EXPECT_EQ(oxa_statistics_luma_grid_get(view, 1), nullptr);

    StatsFrame empty(2);
    empty.add_entry(0);
    // Zero columns by six rows: the index is named, but there is no cell to take statistics from.
    empty.add_rgbs(0, 6);
    view = store.set(empty);
    EXPECT_EQ(oxa_statistics_frame_get(view, 0), nullptr);
}

TEST(StatisticsDerivedTest, TotalExposureWithApertureAndNdFilter)
{
    // f-numbers are held in hundredths, and the calibration keeps a pointer to this array, so it
    // is declared outside the loop to outlive each store.
    const uint16_t f_numbers[1] = {200}; // f/2.0
    struct Case {
        bool optics;
        float aperture;
        uint8_t nd;
        uint32_t expected;
    };
    // 10000 us x 2 x 1.5 = 30000; f/2 against f/4 gives 0.25; the ND factor 128 gives 0.5.
    const Case cases[] = {
        {false, 4.0f, 1, 30000}, {true, 0.0f, 0, 30000}, {true, 4.0f, 0, 7500},
        {true, 4.0f, 1, 3750},   {true, -1.0f, 1, 15000},
    };
    for (const Case& c : cases) {
        oxa_statistics_calibration cal{};
        cal.has_optics = c.optics;
        cal.nd_factor = 128;
        cal.f_number_count = 1;
        cal.f_numbers = f_numbers;
        StoreHandle store(80, 60, 1, &cal);
        StatsFrame f;
        qv_oxa_exposure_record& e = f.add_entry(0, 10000, 2.0f, 1.5f);
        e.aperture_fn = c.aperture;
        e.nd_filter = c.nd;
        f.add_rgbs(8, 6);
        oxa_statistics_slot* view = store.set(f);
        EXPECT_EQ(oxa_statistics_total_exposure_get(view, 0), c.expected) << c.aperture << " " << int(c.nd);
        // An index the frame has no entry for reports an exposure of 0.
        EXPECT_EQ(oxa_statistics_total_exposure_get(view, 1), 0u);
    }
}

// brightness = trunc(7758375470.399857 / (T x ISO) x (mean combined / 256)). A grey of 128 gives
// 0.5 for the second factor.
TEST(StatisticsDerivedTest, BrightnessAndLowLight)
{
    struct Case {
        int32_t exposure_us;
        float gain;
        uint8_t level;
        uint32_t brightness;
        uint8_t low_light;
    };
    // Without a calibration the ISO is 100 x gain, so the first row divides by 10000 x 100. The
    // second and third rows sit on either side of the low-light limit: 101 is not low light and
    // 100 is. An exposure of zero gives brightness 0 and low light instead of a division by zero.
    const Case cases[] = {
        {10000, 1.0f, 128, 3879, 0},  // 38791877.352 / 10000
        {384077, 1.0f, 128, 101, 0},  // 101.0003
        {387918, 1.0f, 128, 100, 1},  // 100.0002
        // 1 s at 64x: T x ISO = 6.4e9 exceeds 32 bits; 1.2122 x 255/256 = 1.207.
        {1000000, 64.0f, 255, 1, 1},
        {0, 1.0f, 128, 0, 1},
    };
    for (const Case& c : cases) {
        StoreHandle store(80, 60, 1);
        StatsFrame f;
        f.add_entry(0, c.exposure_us, c.gain);
        f.add_rgbs(8, 6, {c.level, c.level, c.level, c.level, 0});
        oxa_statistics_slot* view = store.set(f);
        EXPECT_EQ(oxa_statistics_brightness_get(view), c.brightness) << c.exposure_us;
        EXPECT_EQ(oxa_statistics_is_low_light(view), c.low_light) << c.exposure_us;
    }
    oxa_statistics_calibration cal{};
    // Half the base ISO halves T x ISO and so doubles the result of the first case: 7758.375,
    // truncated to 7758.
    cal.base_iso = 50;
    StoreHandle store(80, 60, 1, &cal);
    StatsFrame f;
    f.add_entry(0, 10000);
    f.add_rgbs(8, 6, {128, 128, 128, 128, 0});
    oxa_statistics_slot* view = store.set(f);
    EXPECT_EQ(oxa_statistics_brightness_get(view), 7758u);
    // With a single frame in the history the filtered value equals the plain one.
    EXPECT_EQ(oxa_statistics_brightness_filtered_get(view), 7758u);
    EXPECT_EQ(oxa_statistics_brightness_filtered_get(nullptr), 0u);
}

// Brightness is read for all three frames in the same way, so the flag on the last one is the only
// thing that can keep it out of the history.
TEST(StatisticsDerivedTest, BrightnessHistorySkipsFlaggedFrames)
{
    StoreHandle store(80, 60, 1);
    const int32_t exposures[3] = {10000, 20000, 5000}; // 3879, 1939, 7758
    for (int i = 0; i < 3; ++i) {
        StatsFrame f(1 + i, 1000 + i * 33000);
        f.add_entry(0, exposures[i]);
        f.add_rgbs(8, 6, {128, 128, 128, 128, 0});
        if (i == 2)
            f.flags().skip_brightness_history = 1;
        oxa_statistics_slot* view = store.set(f);
        oxa_statistics_brightness_get(view);
    }
    EXPECT_EQ(store.s->brightness_history->count, 2u);
}

TEST(StatisticsDerivedTest, AfMotionAfterTheFirstFrame)
{
    // A store is kept over both frames because motion compares a frame with the one stored before
    // it. The first has nothing to compare with and reports 0, which still enters the history.
    StoreHandle store(80, 60, 1);
    StatsFrame f(1);
    one_input(f, 16, 12, 100);
    f.add_af(16, 12, 1000);
    oxa_statistics_slot* view = store.set(f);
    EXPECT_EQ(oxa_statistics_af_motion_get(view), 0);

    // Every block of the right half doubles: 24 of 48 blocks move; the history of mode 1 (mean
    // without the smallest and largest) of {0, 50} is their mean.
    StatsFrame g(2);
    one_input(g, 16, 12, 100);
    g.add_af(16, 12, 1000);
    g.input();
    std::vector<int32_t> plane(16 * 12, 1000);
    for (int y = 0; y < 12; ++y)
        for (int x = 8; x < 16; ++x)
            const_cast<int32_t*>(g.input()->af_grids[0]->planes[0])[y * 16 + x] = 2000;
    view = store.set(g);
    const uint8_t motion = oxa_statistics_af_motion_get(view);
    // 24 of 48 blocks is 50 percent, and the mean with the first frame's 0 is 25. Two entries are
    // too few to drop the smallest and largest, so both count.
    EXPECT_EQ(motion, 25);
}

TEST(StatisticsDerivedTest, AfMotionOfSmallOrPlanelessGridsIsZero)
{
    StoreHandle store(80, 60, 1);
    for (uint64_t id = 1; id <= 2; ++id) {
        StatsFrame f(id);
        one_input(f, 16, 4, 100);
        // The samples double from 1000 to 2000 between the two frames, the same change that counts
        // as motion on a 16 x 12 grid, so the zero comes from the grid's height and not from still
        // content.
        f.add_af(16, 4, static_cast<int32_t>(1000 * id)); // fewer rows than blocks
        EXPECT_EQ(oxa_statistics_af_motion_get(store.set(f)), 0);
    }
    StatsFrame g(3);
    one_input(g, 16, 12, 100);
    // This grid has enough rows again, so its zero has another cause than the loop's. The DSD
    // features, read from the same view, are null for it too.
    g.add_af(16, 12, 5, false, true);
    oxa_statistics_slot* view = store.set(g);
    EXPECT_EQ(oxa_statistics_af_motion_get(view), 0);
    EXPECT_EQ(oxa_statistics_dsd_features_get(view), nullptr);
}

// Each level of change is worth 12.5, and the result is the truncated mean over the history, so
// the three frames must be stored in order on one store.
TEST(StatisticsDerivedTest, FrameDifferenceAgainstThePreviousLuma)
{
    StoreHandle store(80, 60, 1);
    StatsFrame f(1);
    one_input(f, 8, 6, 100);
    EXPECT_EQ(oxa_statistics_frame_difference_get(store.set(f)), 0);
    // 8 levels per cell is 100; the mean history of {0, 100} gives 50.
    StatsFrame g(2);
    one_input(g, 8, 6, 108);
    EXPECT_EQ(oxa_statistics_frame_difference_get(store.set(g)), 50);
    // 2 levels: 25; {0, 100, 25} -> 41.
    StatsFrame h(3);
    one_input(h, 8, 6, 106);
    EXPECT_EQ(oxa_statistics_frame_difference_get(store.set(h)), 41);
    EXPECT_EQ(oxa_statistics_frame_difference_get(nullptr), 0);
}

TEST(StatisticsHistogramTest, PercentilesOfAHandMadeHistogram)
{
    // The running counts are 2, 2, 5, 5, 5, 10. A position is the first bin from 1 on whose
    // running count reaches the truncated product of fraction and total, so bin 0 is counted but
    // never reported.
    uint32_t bins[8] = {2, 0, 3, 0, 0, 5, 0, 0};
    oxa_percentile_list list{};
    list.count = 4;
    list.fractions[0] = 0.1f; // target 1: reached at bin 1 (running 2 from bin 0)
    list.fractions[1] = 0.5f; // 5: bin 2
    list.fractions[2] = 0.6f; // 6: bin 5
    list.fractions[3] = 1.5f; // 15: never
    uint32_t positions[OXA_PERCENTILES_MAX];
    // Starts at a value no histogram mean can take, so an untouched output can be told from a
    // computed one.
    float mean = -1.0f;
    oxa_histogram_percentiles(&list, bins, 10, 8, positions, &mean);
    EXPECT_EQ(positions[0], 1u);
    EXPECT_EQ(positions[1], 2u);
    EXPECT_EQ(positions[2], 5u);
    EXPECT_EQ(positions[3], OXA_PERCENTILE_NONE);
    EXPECT_EQ(positions[4], OXA_PERCENTILE_NONE);
    // The mean weights each bin index by its count: 3 x 2 + 5 x 5 = 31 over 10 samples. The two
    // samples in bin 0 add nothing to the sum but do count in the divisor.
    EXPECT_FLOAT_EQ(mean, (6.0f + 25.0f) / 10.0f);
    uint32_t empty[4] = {};
    mean = -1.0f;
    // With a total of zero the mean is left as it was, which avoids a division by zero. The list
    // and the positions may both be null when only the mean is wanted.
    oxa_histogram_percentiles(nullptr, empty, 0, 4, nullptr, &mean);
    EXPECT_FLOAT_EQ(mean, -1.0f);
}

TEST(StatisticsHistogramTest, MapsOfAGrid)
{
    // Luma is the truncated average of the first four bytes: 101 / 4 = 25 for the first cell and
    // 765 / 4 = 191 for the second.
    const uint8_t cells[10] = {10, 20, 30, 41, 0, 255, 255, 0, 255, 0};
    qv_oxa_rgbs_grid grid{cells, 2, 1, 0};
    uint8_t luma[2];
    ASSERT_EQ(oxa_grid_luma_map(&grid, luma), 0);
    EXPECT_EQ(luma[0], 25);
    EXPECT_EQ(luma[1], 191);
    float hsv[6];
    ASSERT_EQ(oxa_grid_hsv_map(&grid, hsv), 0);
    // Second cell: R 1.0, G 1.0, B 0: yellow, hue 1/6, full saturation and value.
    EXPECT_NEAR(hsv[3], 1.0f / 6.0f, 1e-5);
    EXPECT_FLOAT_EQ(hsv[4], 1.0f);
    EXPECT_FLOAT_EQ(hsv[5], 1.0f);
    // A null grid or a null output is refused with 32, where success is 0.
    EXPECT_EQ(oxa_grid_luma_map(nullptr, luma), 32);
    EXPECT_EQ(oxa_grid_hsv_map(&grid, nullptr), 32);
}

namespace {

// The processed colour of a cell written out from its definition: gains, limit 255, optional
// truncation, the matrix in row order, + 0.5 truncated and clamped.
struct Reference {
    float gains[4];
    float m[9];
    // The greens are averaged as integers before the gain, so {0, 1} gives 0 and not 0.5. With
    // truncate set, the gained values lose their fraction before the matrix: 1.3 x 77 = 100.1
    // enters as 100. Regions use that form, the frame sets do not.
    void colour(const uint8_t* c, bool truncate, uint32_t out[3]) const
    {
        const uint32_t green = (c[0] + c[3]) / 2;
        float r = std::min(gains[1] * static_cast<float>(c[1]), 255.0f);
        float g = std::min(gains[0] * static_cast<float>(green), 255.0f);
        float b = std::min(gains[2] * static_cast<float>(c[2]), 255.0f);
        if (truncate) {
            r = std::trunc(r);
            g = std::trunc(g);
            b = std::trunc(b);
        }
        for (int k = 0; k < 3; ++k) {
            const float v = m[3 * k] * r + m[3 * k + 1] * g + m[3 * k + 2] * b + 0.5f;
            // The limits are tested before the conversion, because converting a negative or too
            // large float to an unsigned integer is undefined.
            out[k] = v <= 0.0f ? 0u : (v >= 255.0f ? 255u : static_cast<uint32_t>(v));
        }
    }
};

} // namespace

// Random texture with runs of equal cells, against the per-cell definition.
TEST(StatisticsHistogramTest, HistogramsMatchThePerCellDefinition)
{
    const uint16_t w = 23, h = 17;
    std::vector<uint8_t> cells(w * h * 5);
    uint32_t state = 99;
    for (size_t i = 0; i < cells.size(); i += 5) {
        state = state * 1664525u + 1013904223u;
        // A cell copies its predecessor when the top four bits of the state are below 6, about 6
        // times in 16. The first cell has no predecessor and is always drawn.
        const bool repeat = i > 0 && (state >> 28) < 6;
        for (int k = 0; k < 5; ++k)
            cells[i + k] = repeat ? cells[i - 5 + k] : static_cast<uint8_t>((state >> (4 * k)) * 37);
    }
    std::vector<uint8_t> weights(w * h);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = static_cast<uint8_t>(i % 7);
    // Each matrix row sums to 1, so equal inputs would stay equal; the unequal gains and negative
    // terms still push some colours past both limits.
    const Reference ref{{1.3f, 1.9f, 1.6f, 1.3f}, {1.4f, -0.3f, -0.1f, -0.2f, 1.5f, -0.3f, 0.05f, -0.6f, 1.55f}};
    const qv_oxa_rgbs_grid grid{cells.data(), w, h, 0};
    std::vector<uint8_t> luma(w * h);
    ASSERT_EQ(oxa_grid_luma_map(&grid, luma.data()), 0);

    // Three full sets of six channels, then three more channels for the region, which fills only
    // channels 3 to 5. Its first three pointers stay null.
    std::vector<uint32_t> store(3 * 6 * 256 + 3 * 256);
    qv_oxa_histogram sets[3] = {};
    for (int s = 0; s < 3; ++s)
        for (int ch = 0; ch < 6; ++ch)
            sets[s].channels[ch] = &store[(s * 6 + ch) * 256];
    oxa_weight_copy wc{weights.data(), w, h};
    oxa_statistics_frame frame{};
    oxa_histograms_from_rgbs(&grid, luma.data(), ref.gains, ref.m, &wc, &sets[0], &sets[1], &sets[2], &frame);

    qv_oxa_histogram region{};
    for (int ch = 3; ch < 6; ++ch)
        region.channels[ch] = &store[(18 + ch - 3) * 256];
    // The rectangle is half open: columns 2 to 20 and rows 3 to 14. It touches no edge of the
    // grid, so a builder that ignored it would count too much.
    const oxa_grid_rect rect{2, 3, 21, 15};
    oxa_histogram_rect(&grid, nullptr, &rect, ref.gains, ref.m, &wc, &region);

    std::vector<uint32_t> processed(4 * 256), weighted(4 * 256), region_y(256), region_c(256), region_l(256);
    uint32_t weight_total = 0, region_total = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            uint32_t c[3];
            ref.colour(&cells[i * 5], false, c);
            const uint32_t yy = ((c[0] + c[1] + c[2]) * 21760) >> 16;
            const uint32_t bins[4] = {c[0], c[1], c[2], yy};
            for (int ch = 0; ch < 4; ++ch) {
                ++processed[ch * 256 + bins[ch]];
                weighted[ch * 256 + bins[ch]] += weights[i];
            }
            weight_total += weights[i];
            if (x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1) {
                // The region recomputes the colour with truncated gained values, so it can land in
                // other bins than the frame sets for the same cell.
                ref.colour(&cells[i * 5], true, c);
                region_y[((c[0] + c[1] + c[2]) * 21760) >> 16] += weights[i];
                for (int k = 0; k < 3; ++k)
                    region_c[c[k]] += weights[i];
                // Channel 5 of a region is a luma of the processed colours with green counted
                // twice, unlike the frame sets, whose channel 5 takes the luma map of the raw
                // cells.
                region_l[(c[0] + 2 * c[1] + c[2]) / 4] += weights[i];
                region_total += weights[i];
            }
        }
    for (int ch = 0; ch < 4; ++ch)
        for (int k = 0; k < 256; ++k) {
            ASSERT_EQ(sets[1].channels[ch][k], processed[ch * 256 + k]) << ch << " " << k;
            ASSERT_EQ(sets[2].channels[ch][k], weighted[ch * 256 + k]) << ch << " " << k;
        }
    EXPECT_EQ(sets[2].totals[3], weight_total);
    for (int k = 0; k < 256; ++k) {
        ASSERT_EQ(region.channels[3][k], region_y[k]) << k;
        ASSERT_EQ(region.channels[4][k], region_c[k]) << k;
        ASSERT_EQ(region.channels[5][k], region_l[k]) << k;
    }
    EXPECT_EQ(region.totals[3], region_total);
    uint64_t fifth = 0;
    for (size_t i = 0; i < cells.size(); i += 5)
        fifth += cells[i + 4];
    // The mean of the fifth byte is an integer division, so its fraction is dropped.
    EXPECT_EQ(frame.mean_fifth, fifth / (w * h));
}

// A ramp of 101 columns, level 255 x column / 100: the n-th sample lies in column n - 1.
TEST(StatisticsDerivedTest, PercentilePositionsOnARamp)
{
    StoreHandle store(200, 10, 1);
    for (float fraction : {0.1f, 0.5f, 0.95f})
        ASSERT_EQ(oxa_statistics_request_percentile(store.s, 0, fraction), 0);
    StatsFrame f;
    f.add_entry(0);
    f.add_rgbs(101, 1);
    f.fill_ramp(0);
    const oxa_statistics_frame* frame = oxa_statistics_frame_get(store.set(f), 0);
    ASSERT_NE(frame, nullptr);
    // Targets 10, 50 and 95: columns 9, 49, 94.
    EXPECT_EQ(frame->raw_positions[0][0], 22u);
    EXPECT_EQ(frame->raw_positions[0][1], 124u);
    EXPECT_EQ(frame->raw_positions[0][2], 239u);
    EXPECT_EQ(frame->raw_positions[4][1], 124u); // luma of a grey ramp is the level
    EXPECT_EQ(frame->raw_positions[0][3], OXA_PERCENTILE_NONE);
}

TEST(StatisticsDerivedTest, MeansOfColourPatches)
{
    StoreHandle store(80, 60, 1);
    StatsFrame f;
    f.add_entry(0);
    f.add_rgbs(8, 2);
    // Four patches share sixteen cells, four each, so a mean is the plain average of the four
    // patch values. Bytes 0 and 3 are equal in each patch, which makes green exact.
    f.fill_patches(0, {{50, 200, 30, 50, 0}, {180, 40, 40, 180, 0}, {30, 20, 220, 30, 0}, {100, 100, 100, 100, 0}});
    const oxa_statistics_frame* frame = oxa_statistics_frame_get(store.set(f), 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->mean_red, 90.0f);   // (200 + 40 + 20 + 100) / 4
    EXPECT_FLOAT_EQ(frame->mean_green, 90.0f); // (50 + 180 + 30 + 100) / 4
    EXPECT_FLOAT_EQ(frame->mean_blue, 97.5f);  // (30 + 40 + 220 + 100) / 4
    EXPECT_FLOAT_EQ(frame->mean_combined, (90.0f + 180.0f + 97.5f) / 4.0f);
    EXPECT_EQ(frame->raw->channels[0][200], 4u);
    EXPECT_EQ(frame->raw->channels[3][100], 4u * 3); // the grey patch in all three channels
}

namespace {

// The per-cell definition written out plainly: gains limited to 255 (a not-a-number product
// stays one), truncated for regions, matrix rows summed left to right, +0.5 and truncation
// into 0..255 with not-a-number at 0.
uint32_t DefinitionBin(float v)
{
    const float t = v + 0.5f;
    // Written as a negated comparison because a not-a-number fails every comparison and so ends up
    // here. Values from 0 up to 1 would truncate to 0 anyway.
    if (!(t >= 1.0f))
        return 0;
    return t >= 255.0f ? 255u : static_cast<uint32_t>(t);
}

float DefinitionGained(float gain, uint32_t v)
{
    // Only the upper side is limited. A negative gain gives a negative value that goes on into the
    // matrix, and an infinite gain on a zero byte gives not-a-number, while on any other byte it
    // gives 255.
    const float x = gain * static_cast<float>(v);
    return x > 255.0f ? 255.0f : x;
}

void DefinitionColour(const float* gains, const float* m, const uint8_t* c, bool truncate, uint32_t out[4])
{
    float r = DefinitionGained(gains[1], c[1]);
    float g = DefinitionGained(gains[0], (c[0] + c[3]) / 2u);
    float b = DefinitionGained(gains[2], c[2]);
    if (truncate) {
        r = std::trunc(r);
        g = std::trunc(g);
        b = std::trunc(b);
    }
    for (int k = 0; k < 3; ++k)
        out[k] = DefinitionBin(m[3 * k] * r + m[3 * k + 1] * g + m[3 * k + 2] * b);
    // The largest sum, 3 x 255 = 765, gives 254, so Y always fits a bin index.
    out[3] = ((out[0] + out[1] + out[2]) * 21760u) >> 16;
}

struct HistogramSets {
    // Filled with a non-zero pattern, so a builder that adds to the bins without clearing them
    // first, or leaves an empty bin unwritten, fails the comparison.
    std::vector<uint32_t> store = std::vector<uint32_t>(4 * 6 * 256, 0xA5A5A5A5u);
    qv_oxa_histogram sets[4] = {};
    // The channel pointers refer to this object's own store, so the vector must keep its size, and
    // a copied object would still point into the first one.
    HistogramSets()
    {
        for (int s = 0; s < 4; ++s)
            for (int ch = 0; ch < 6; ++ch)
                sets[s].channels[ch] = &store[(s * 6 + ch) * 256];
    }
};

} // namespace

// Grids of thousands of cells with runs of equal cells longer than any batch the builders take
// at once, under gains and matrices that clamp, go negative, overflow the float range or give
// not-a-number, against the per-cell definition: every channel and total of the frame sets, a
// gated and weighted rectangle, a luma range and the region split.
TEST(StatisticsHistogramTest, LargeGridsWithLongRunsAndExtremeGainsMatchThePerCellDefinition)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float gains[4];
        float m[9];
    };
    // The first row is ordinary and the second clips: 11 x 24 is already above 255. The third
    // sends large negative values through the matrix. In the fourth green is not-a-number, and
    // since 0 times that is still not-a-number it spoils all three rows, so each cell lands in bin
    // 0. In the fifth the infinite red term gives 255 for any red above 0 and, through infinity x
    // 0, bin 0 for red 0.
    const Case cases[] = {
        {{1.3f, 1.9f, 1.6f, 1.3f}, {1.4f, -0.3f, -0.1f, -0.2f, 1.5f, -0.3f, 0.05f, -0.6f, 1.55f}},
        {{3.7f, 0.45f, 11.0f, 3.7f}, {0.9f, 0.2f, -0.1f, 0.3f, 0.5f, 0.2f, -1.5f, 2.5f, 0.01f}},
        {{-1.5f, 2.0f, -3e9f, -1.5f}, {1.0f, -1e-9f, 0.5f, -2.0f, 1.0f, 1e-9f, 0.3f, 0.3f, -0.7f}},
        {{nan, 1.0f, inf, nan}, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}},
        {{1.0f, 1.0f, 1.0f, 1.0f}, {inf, 0.0f, 0.0f, 0.25f, 0.5f, 0.25f, -inf, 1.0f, 1.0f}},
    };
    const uint16_t w = 131, h = 67;
    const size_t n = size_t(w) * h;
    std::vector<uint8_t> cells(n * 5);
    uint32_t state = 7;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat with short periods, so they are dropped before
        // the value is used.
        return state >> 8;
    };
    for (size_t i = 0; i < n;) {
        // About one draw in four starts a run of up to 700 cells; the others give single cells.
        // Long and short runs therefore meet at irregular places.
        const size_t run = (next() % 4 == 0) ? 1 + next() % 700 : 1;
        uint8_t c[4];
        for (auto& v : c)
            v = static_cast<uint8_t>(next());
        for (size_t k = 0; k < run && i < n; ++k, ++i) {
            std::memcpy(&cells[i * 5], c, 4);
            // The fifth byte is drawn anew for each cell, even inside a run, so a builder that
            // handles a run at once must still sum this byte cell by cell.
            cells[i * 5 + 4] = static_cast<uint8_t>(next());
        }
    }
    std::vector<uint8_t> weights(n), gate(n), luma(n);
    for (size_t i = 0; i < n; ++i) {
        weights[i] = static_cast<uint8_t>(next());
        // About a third of the cells are gated out, which cuts runs of equal colour into counted
        // and skipped pieces.
        gate[i] = static_cast<uint8_t>(next() % 3 == 0 ? 0 : 1);
    }
    const qv_oxa_rgbs_grid grid{cells.data(), w, h, 0};
    const oxa_weight_copy wc{weights.data(), w, h};
    const oxa_roi_mask mask{gate.data(), w, h};
    const oxa_grid_rect rect{5, 3, 120, 66};
    // Both ends are inclusive: cells with a luma of exactly 40 or 200 are counted.
    const uint8_t low = 40, high = 200;
    // The region split takes 4-byte cells with labels.
    const uint32_t sw = 24, sh = 18;
    std::vector<uint8_t> reduced(sw * sh * 4);
    std::vector<uint32_t> labels(sw * sh);
    std::vector<uint8_t> reduced_weights(sw * sh);
    for (size_t i = 0; i < labels.size(); ++i) {
        for (int k = 0; k < 4; ++k)
            reduced[i * 4 + k] = static_cast<uint8_t>(next());
        labels[i] = next() % 2 == 0 ? OXA_DSD_REGION : OXA_DSD_OUTSIDE;
        reduced_weights[i] = static_cast<uint8_t>(next());
    }
    const oxa_weight_copy rwc{reduced_weights.data(), uint16_t(sw), uint16_t(sh)};

    // Both instruction sets the builders may use, where the processor has the wider one.
    for (int baseline = 0; baseline < 2; ++baseline)
    for (size_t ci = 0; ci < sizeof cases / sizeof cases[0]; ++ci) {
        // The whole set of cases runs once for each setting, against the same definition, so the
        // two code paths must agree bin for bin.
        resample_force_baseline(baseline);
        const Case& c = cases[ci];
        SCOPED_TRACE(testing::Message() << "case " << ci << (baseline ? " baseline" : ""));
        ASSERT_EQ(oxa_grid_luma_map(&grid, luma.data()), 0);
        // The map is checked first because it is an input to the frame sets and to the luma range;
        // an error in it would otherwise show up as wrong histograms.
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(luma[i], (cells[i * 5] + cells[i * 5 + 1] + cells[i * 5 + 2] + cells[i * 5 + 3]) / 4) << i;
        // Built anew for each case, so the fill pattern is back in place and no count of the
        // previous case can hide a missing write.
        HistogramSets frame_sets, region_sets;
        oxa_statistics_frame frame{};
        oxa_histograms_from_rgbs(&grid, luma.data(), c.gains, c.m, &wc, &frame_sets.sets[0], &frame_sets.sets[1],
                                 &frame_sets.sets[2], &frame);
        oxa_histogram_rect(&grid, &mask, &rect, c.gains, c.m, &wc, &region_sets.sets[0]);
        oxa_histogram_luma_range(&grid, luma.data(), low, high, c.gains, c.m, &region_sets.sets[1]);
        oxa_histogram_region_split(reduced.data(), sw, sh, labels.data(), &rwc, c.gains, c.m, &region_sets.sets[2],
                                   &region_sets.sets[3]);

        // Expected: [set][channel][bin], sets raw, processed, weighted, rect, range, region, rest.
        std::vector<uint32_t> e(7 * 6 * 256, 0);
        // The return type is spelled out as a reference; without it the lambda would return a
        // copy, and the counts could not be updated.
        auto at = [&e](int set, int ch, uint32_t bin) -> uint32_t& { return e[(set * 6 + ch) * 256 + bin]; };
        uint32_t weight_total = 0, rect_total = 0, range_total = 0, region_total = 0, rest_total = 0;
        uint64_t fifth = 0;
        // Shared by the rectangle and the luma range, which use truncated colours and fill
        // channels 3 to 5: Y, the three colours pooled, and the luma of the processed colours. A
        // wt of 1 makes it a plain count.
        auto add_region = [&](int set, const uint8_t* cell, uint32_t wt) {
            uint32_t p[4];
            DefinitionColour(c.gains, c.m, cell, true, p);
            at(set, 3, p[3]) += wt;
            for (int k = 0; k < 3; ++k)
                at(set, 4, p[k]) += wt;
            at(set, 5, (p[0] + 2 * p[1] + p[2]) / 4) += wt;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                const uint8_t* cell = &cells[i * 5];
                uint32_t p[4];
                DefinitionColour(c.gains, c.m, cell, false, p);
                const uint32_t raw[3] = {cell[1], (cell[0] + cell[3]) / 2u, cell[2]};
                for (int k = 0; k < 3; ++k) {
                    ++at(0, k, raw[k]);
                    // The raw set pools its colours in channel 3, while the processed and weighted
                    // sets pool theirs in channel 4 and keep Y in 3.
                    ++at(0, 3, raw[k]);
                }
                ++at(0, 5, luma[i]);
                for (int k = 0; k < 4; ++k) {
                    ++at(1, k, p[k]);
                    at(2, k, p[k]) += weights[i];
                }
                for (int k = 0; k < 3; ++k) {
                    ++at(1, 4, p[k]);
                    at(2, 4, p[k]) += weights[i];
                }
                ++at(1, 5, luma[i]);
                at(2, 5, luma[i]) += weights[i];
                weight_total += weights[i];
                fifth += cell[4];
                if (x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1 && gate[i] != 0) {
                    add_region(3, cell, weights[i]);
                    rect_total += weights[i];
                }
                if (luma[i] >= low && luma[i] <= high) {
                    add_region(4, cell, 1);
                    ++range_total;
                }
            }
        for (size_t i = 0; i < labels.size(); ++i) {
            uint32_t p[4];
            // The split works on the untruncated colours and fills channels 0 to 3, like the frame
            // sets and unlike the other two region builders.
            DefinitionColour(c.gains, c.m, &reduced[i * 4], false, p);
            const int set = labels[i] == OXA_DSD_REGION ? 5 : 6;
            for (int k = 0; k < 4; ++k)
                at(set, k, p[k]) += reduced_weights[i];
            (set == 5 ? region_total : rest_total) += reduced_weights[i];
        }

        // The order must match the set numbers used to fill the expected bins, since both are
        // indexed by the same s.
        const qv_oxa_histogram* got[7] = {&frame_sets.sets[0],  &frame_sets.sets[1],  &frame_sets.sets[2],
                                          &region_sets.sets[0], &region_sets.sets[1], &region_sets.sets[2],
                                          &region_sets.sets[3]};
        const int first_channel[7] = {0, 0, 0, 3, 3, 0, 0};
        const int last_channel[7] = {5, 5, 5, 5, 5, 3, 3};
        for (int s = 0; s < 7; ++s)
            for (int ch = first_channel[s]; ch <= last_channel[s]; ++ch) {
                // Channel 4 of the raw set holds no counts; its total is expected to be 0 below,
                // and its bins are not compared.
                if (s == 0 && ch == 4)
                    continue;
                for (uint32_t k = 0; k < 256; ++k)
                    ASSERT_EQ(got[s]->channels[ch][k], at(s, ch, k)) << "set " << s << " channel " << ch << " bin " << k;
            }
        const uint32_t cells32 = uint32_t(n);
        // One total per channel: 131 x 67 = 8777 cells, and three times that, 26331, where the
        // colours are pooled. Comparing vectors prints all six values when one is wrong.
        EXPECT_EQ(std::vector<uint32_t>(frame_sets.sets[0].totals, frame_sets.sets[0].totals + 6),
                  (std::vector<uint32_t>{cells32, cells32, cells32, 3 * cells32, 0, cells32}));
        EXPECT_EQ(std::vector<uint32_t>(frame_sets.sets[1].totals, frame_sets.sets[1].totals + 6),
                  (std::vector<uint32_t>{cells32, cells32, cells32, cells32, 3 * cells32, cells32}));
        EXPECT_EQ(std::vector<uint32_t>(frame_sets.sets[2].totals, frame_sets.sets[2].totals + 6),
                  (std::vector<uint32_t>{weight_total, weight_total, weight_total, weight_total, 3 * weight_total,
                                         weight_total}));
        const uint32_t region_totals[2] = {rect_total, range_total};
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(region_sets.sets[r].totals[3], region_totals[r]);
            EXPECT_EQ(region_sets.sets[r].totals[4], 3 * region_totals[r]);
            EXPECT_EQ(region_sets.sets[r].totals[5], region_totals[r]);
        }
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(region_sets.sets[2].totals[ch], region_total);
            EXPECT_EQ(region_sets.sets[3].totals[ch], rest_total);
        }
        EXPECT_EQ(frame.mean_fifth, fifth / n);
    }
    // The last pass ran with 1, so this returns to the setting of the first pass before other
    // tests run in the same process.
    resample_force_baseline(0);
}

// Every red and blue byte and every sum of the greens, cells repeated in pairs: the map and the
// map of a rectangle hold exactly what the conversion gives for the divided bytes.
TEST(StatisticsHistogramTest, HsvMapsHoldTheConversionOfEveryByteValue)
{
    // k = i / 2 runs from 0 to 510, and each value is used for two neighbouring cells. The green
    // bytes k / 2 and k - k / 2 always add up to k without passing 255, so every sum occurs, and k
    // % 256 passes through every byte value.
    const uint16_t w = 1022, h = 1;
    std::vector<uint8_t> cells(size_t(w) * 5);
    for (uint32_t i = 0; i < w; ++i) {
        const uint32_t k = i / 2;
        const uint8_t c[5] = {uint8_t(k / 2), uint8_t(k % 256), uint8_t(255 - k % 256), uint8_t(k - k / 2), 0};
        std::memcpy(&cells[i * 5], c, 5);
    }
    const qv_oxa_rgbs_grid grid{cells.data(), w, h, 0};
    std::vector<float> whole(size_t(w) * 3), rect(size_t(w) * 3, -1.0f);
    ASSERT_EQ(oxa_grid_hsv_map(&grid, whole.data()), 0);
    const oxa_grid_rect r{0, 0, w, h};
    ASSERT_EQ(oxa_grid_hsv_map_rect(&grid, &r, rect.data()), 0);
    for (uint32_t i = 0; i < w; ++i) {
        const uint8_t* c = &cells[i * 5];
        // Green is the undivided sum over 510, so odd sums keep their half step: bytes 0 and 1
        // give 1 / 510, where an integer average would give 0.
        const float rgb[3] = {c[1] / 255.0f, float(c[0] + c[3]) / 510.0f, c[2] / 255.0f};
        float expected[3];
        rgb_to_hsv(rgb, expected);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(whole[i * 3 + k], expected[k]) << i << " " << k;
            // Compared for exact equality, so a faster route to the same colour must give the same
            // floats as the plain conversion.
            ASSERT_EQ(rect[i * 3 + k], expected[k]) << i << " " << k;
        }
    }
}

// Sparse random histograms (runs of empty bins, so that many bins share a running count) and
// fractions at and beyond the ends, against the walk from bin 1 the positions are defined by.
TEST(StatisticsHistogramTest, PercentilesMatchTheWalkFromBinOne)
{
    // A fixed seed keeps the histograms the same in each run.
    std::mt19937 rng(11);
    // Zero or one bin leaves nothing to walk from bin 1, so each position is the marker. 300 goes
    // past the 256 bins the walk is limited to.
    const uint32_t bin_counts[] = {0, 1, 2, 3, 17, 256, 300};
    const float fractions[] = {0.0f, 1e-6f, 0.05f, 0.5f, 0.95f, 0.999f, 1.0f, 1.5f, -0.5f};
    for (uint32_t bin_count : bin_counts)
        for (int round = 0; round < 20; ++round) {
            // At least one element is allocated, so data() points at a real bin even for a count
            // of zero.
            std::vector<uint32_t> bins(std::max<uint32_t>(bin_count, 1), 0);
            uint32_t total = 0;
            for (auto& b : bins) {
                b = rng() % 4 == 0 ? rng() % 50 : 0;
                total += b;
            }
            if (round % 5 == 0)
                total += 7; // a total the bins do not reach
            oxa_percentile_list list{};
            list.count = sizeof fractions / sizeof fractions[0];
            std::copy(std::begin(fractions), std::end(fractions), list.fractions);
            uint32_t positions[OXA_PERCENTILES_MAX];
            oxa_histogram_percentiles(&list, bins.data(), total, bin_count, positions, nullptr);
            const uint32_t used = std::min<uint32_t>(bin_count, 256);
            for (uint32_t j = 0; j < list.count; ++j) {
                const float t = float(total) * list.fractions[j];
                // A negative product is set to 0 before the conversion, which would be undefined
                // for it. A target of 0 is met at once, so the position is bin 1 whenever there
                // are two bins or more, even if they are empty.
                const uint64_t target = t > 0.0f ? uint64_t(t) : 0;
                uint32_t expected = OXA_PERCENTILE_NONE;
                uint64_t running = used > 0 ? bins[0] : 0;
                for (uint32_t k = 1; k < used; ++k) {
                    running += bins[k];
                    if (running >= target) {
                        expected = k;
                        break;
                    }
                }
                ASSERT_EQ(positions[j], expected) << bin_count << " bins, fraction " << list.fractions[j];
            }
            // Slots past the requested count must be overwritten with the marker, since the array
            // starts uninitialised.
            for (uint32_t j = list.count; j < OXA_PERCENTILES_MAX; ++j)
                ASSERT_EQ(positions[j], OXA_PERCENTILE_NONE);
        }
}
