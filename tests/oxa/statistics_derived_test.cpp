// Derived frame statistics: the frame record's histograms, percentiles and means, total
// exposure, brightness and low light, AF motion and frame difference. Expected values are worked
// by hand from the grids the cases build.

#include <gtest/gtest.h>

#include <cstring>

#include "oxa/dsd_features.h"
#include "oxa/histogram.h"
#include "oxa/statistics_derived.h"
#include "oxa/statistics_makernote.h"
#include "statistics_test_util.h"

using qvtest::MknHandle;
using qvtest::one_input;
using qvtest::StatsFrame;
using qvtest::StoreHandle;

TEST(StatisticsDerivedTest, FrameRecordOfAGreyGridThroughGainsAndMatrix)
{
    StoreHandle store(80, 60, 1);
    ASSERT_EQ(oxa_statistics_request_percentile(store.s, 0, 0.5f), 0);
    StatsFrame f;
    f.add_entry(0);
    f.add_rgbs(4, 2, {100, 60, 40, 100, 9});
    qv_oxa_isp_parameters& isp = f.isp();
    isp.wb_gains[0] = 1.0f;
    isp.wb_gains[1] = 2.0f; // R: 120
    isp.wb_gains[2] = 3.0f; // B: 120
    isp.wb_gains[3] = 1.0f;
    // R' = R, G' = (R + G) / 2 = 110, B' = B + 0.25 G = 145.
    isp.colour_matrix[4] = 0.5f;
    isp.colour_matrix[3] = 0.5f;
    isp.colour_matrix[7] = 0.25f;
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
    EXPECT_EQ(frame->raw->totals[3], 3 * n);
    EXPECT_FLOAT_EQ(frame->mean_red, 60.0f);
    EXPECT_FLOAT_EQ(frame->mean_combined, (60.0f + 200.0f + 40.0f) / 4.0f);
    EXPECT_EQ(frame->raw_positions[0][0], 60u);
    EXPECT_EQ(frame->raw_positions[4][0], 75u);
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
    EXPECT_EQ(frame->processed->channels[3][199], 1u);
    // The weighted luminance has a record of its own; the driver's channel 3 keeps its id.
    EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U32, OXA_MKN_WEIGHTED_LUMINANCE), 256 * 4);
    EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U32, OXA_MKN_WEIGHTED_COLOUR_SUM), 256 * 4);
    const std::vector<uint8_t> driver = mkn.payload(QV_MKN_FORMAT_U32, OXA_MKN_HISTOGRAM_CHANNEL_3);
    ASSERT_EQ(driver.size(), 256u * 4);
    uint32_t first;
    std::memcpy(&first, driver.data(), 4);
    EXPECT_EQ(first, 3000u);
}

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
    empty.add_rgbs(0, 6);
    view = store.set(empty);
    EXPECT_EQ(oxa_statistics_frame_get(view, 0), nullptr);
}

TEST(StatisticsDerivedTest, TotalExposureWithApertureAndNdFilter)
{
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
        e.aperture = c.aperture;
        e.nd_filter = c.nd;
        f.add_rgbs(8, 6);
        oxa_statistics_slot* view = store.set(f);
        EXPECT_EQ(oxa_statistics_total_exposure_get(view, 0), c.expected) << c.aperture << " " << int(c.nd);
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
    cal.base_iso = 50;
    StoreHandle store(80, 60, 1, &cal);
    StatsFrame f;
    f.add_entry(0, 10000);
    f.add_rgbs(8, 6, {128, 128, 128, 128, 0});
    oxa_statistics_slot* view = store.set(f);
    EXPECT_EQ(oxa_statistics_brightness_get(view), 7758u);
    EXPECT_EQ(oxa_statistics_brightness_filtered_get(view), 7758u);
    EXPECT_EQ(oxa_statistics_brightness_filtered_get(nullptr), 0u);
}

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
    EXPECT_EQ(motion, 25);
}

TEST(StatisticsDerivedTest, AfMotionOfSmallOrPlanelessGridsIsZero)
{
    StoreHandle store(80, 60, 1);
    for (uint64_t id = 1; id <= 2; ++id) {
        StatsFrame f(id);
        one_input(f, 16, 4, 100);
        f.add_af(16, 4, static_cast<int32_t>(1000 * id)); // fewer rows than blocks
        EXPECT_EQ(oxa_statistics_af_motion_get(store.set(f)), 0);
    }
    StatsFrame g(3);
    one_input(g, 16, 12, 100);
    g.add_af(16, 12, 5, false, true);
    oxa_statistics_slot* view = store.set(g);
    EXPECT_EQ(oxa_statistics_af_motion_get(view), 0);
    EXPECT_EQ(oxa_statistics_dsd_features_get(view), nullptr);
}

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
    uint32_t bins[8] = {2, 0, 3, 0, 0, 5, 0, 0};
    oxa_percentile_list list{};
    list.count = 4;
    list.fractions[0] = 0.1f; // target 1: reached at bin 1 (running 2 from bin 0)
    list.fractions[1] = 0.5f; // 5: bin 2
    list.fractions[2] = 0.6f; // 6: bin 5
    list.fractions[3] = 1.5f; // 15: never
    uint32_t positions[OXA_PERCENTILES_MAX];
    float mean = -1.0f;
    oxa_histogram_percentiles(&list, bins, 10, 8, positions, &mean);
    EXPECT_EQ(positions[0], 1u);
    EXPECT_EQ(positions[1], 2u);
    EXPECT_EQ(positions[2], 5u);
    EXPECT_EQ(positions[3], OXA_PERCENTILE_NONE);
    EXPECT_EQ(positions[4], OXA_PERCENTILE_NONE);
    EXPECT_FLOAT_EQ(mean, (6.0f + 25.0f) / 10.0f);
    uint32_t empty[4] = {};
    mean = -1.0f;
    oxa_histogram_percentiles(nullptr, empty, 0, 4, nullptr, &mean);
    EXPECT_FLOAT_EQ(mean, -1.0f);
}

TEST(StatisticsHistogramTest, MapsOfAGrid)
{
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
    EXPECT_EQ(oxa_grid_luma_map(nullptr, luma), 32);
    EXPECT_EQ(oxa_grid_hsv_map(&grid, nullptr), 32);
}
