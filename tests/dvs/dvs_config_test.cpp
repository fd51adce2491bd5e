// The stabiliser's interface, configuration and tuning, and the morph table it writes: limits,
// grid sizes, the identity path, the envelope, distortion grids and the fetch-check hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dvs/dvs_internal.h"
#include "dvs/dvs_maths.h"
#include "dvs_fixture.h"
#include "qv/qv_dvs.h"

namespace {

using dvstest::EngineConfiguration;
using dvstest::Handle;
using dvstest::Table;
using dvstest::UnitScaleConfiguration;

// With a null blob the handle starts from built-in values. The default spread is 0.6, which the
// record can only approach: in its steps of 1/256 the nearest value is 154 / 256 = 0.6016.
TEST(DvsTuning, DefaultsWithoutTheRecord)
{
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    EXPECT_EQ(h.h->tuning.model, 5u);
    EXPECT_EQ(h.h->tuning.iterations, 1000u);
    EXPECT_FLOAT_EQ(h.h->tuning.cutoff_hz, 0.5f);
    EXPECT_FLOAT_EQ(h.h->tuning.ramp_upper[0], 80.0f);
    EXPECT_FLOAT_EQ(h.h->tuning.motion_max_px, 50.0f);
    EXPECT_FLOAT_EQ(h.h->tuning.still_spread, 0.6f);
    EXPECT_STREQ(qv_dvs_get_version(), "v2.0_015.005");
}

TEST(DvsTuning, RecordValuesReplaceTheDefaults)
{
    struct Case {
        // Read as signed fixed point with eight fractional bits: 0xFF80 is -128, and -128 / 256 =
        // -0.5, while 0x0100 gives 1.0. The tuning keeps the negative value as it stands;
        // dvs_safe_cutoff is what turns such a value into a usable one.
        uint16_t index6;
        float cutoff;
    } cases[] = {{0xFF80, -0.5f}, {0x0100, 1.0f}};
    for (const Case& c : cases) {
        // Fractional settings are stored times 256 and the others as they are: 512 becomes 2.0
        // pixels, 25600 becomes 100.0, 1024 becomes 4.0 and 128 becomes 0.5, while 60, 4, 200 and
        // 90 come through unscaled.
        const std::vector<uint16_t> v = {60, 512, 25600, 4, 200, 1024, c.index6, 90, 170, 2048, 4096, 7, 128};
        dvstest::TuningBlob blob(dvstest::Payload(v));
        Handle h;
        ASSERT_EQ(qv_dvs_init(&h.h, blob.get(), nullptr), 0);
        const dvs_tuning& t = h.h->tuning;
        EXPECT_FLOAT_EQ(t.cutoff_hz, c.cutoff);
        EXPECT_FLOAT_EQ(t.ramp_upper[1], 60.0f);
        EXPECT_FLOAT_EQ(t.motion_min_px, 2.0f);
        EXPECT_FLOAT_EQ(t.motion_max_px, 100.0f);
        EXPECT_EQ(t.model, 4u);
        EXPECT_EQ(t.iterations, 200u);
        EXPECT_FLOAT_EQ(t.strength_upper, 4.0f);
        EXPECT_FLOAT_EQ(t.frame_value_low, 90.0f);
        EXPECT_FLOAT_EQ(t.gain_full, 8.0f);
        EXPECT_FLOAT_EQ(t.gain_none, 16.0f);
        EXPECT_FLOAT_EQ(t.still_spread, 0.5f);
    }
}

TEST(DvsTuning, ALongerPayloadIsReadOnlyToItsTwentySixBytes)
{
    // Thirteen 16-bit values make 26 bytes, so index 25 is the last one that belongs to the
    // record. A longer payload is accepted and its tail ignored, not refused.
    std::vector<uint8_t> p = dvstest::Payload({80, 0, 12800, 2, 300, 896, 128, 80, 180, 2048, 8192, 5, 154});
    p.insert(p.end(), {0xAA, 0xBB, 0xCC, 0xDD});  // 30 bytes
    dvstest::TuningBlob blob(p);
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, blob.get(), nullptr), 0);
    EXPECT_EQ(h.h->tuning.iterations, 300u);
    EXPECT_FLOAT_EQ(h.h->tuning.cutoff_hz, 0.5f);
    EXPECT_EQ(h.h->tuning_copy[25], 0);  // the last value's high byte: 154 = 0x009A
}

// F14: a negative tuned cut-off or a frame rate too low for the zoom path's 1.5 Hz would give
// an unstable section; every section stays stable with unit DC gain.
TEST(DvsFilters, SectionsStayStableForAnyCutOffAndFrameRate)
{
    dvs_biquad f;
    // fc = 0.5 Hz at 30 fps: K = 2 tan(pi/60) = 0.1048156, D = 4.30745.
    dvs_biquad_setup(&f, 0.5f, 30.0f);
    // These follow from b0 = K * K / D = 0.010986 / 4.30745 = 0.0025505, with b1 twice that. The
    // quotient checked last is the response to a constant input; at 1 the filter smooths a path
    // without scaling it.
    EXPECT_NEAR(f.b0, 0.0025505, 1e-6);
    EXPECT_NEAR(f.b1, 2 * 0.0025505, 2e-6);
    EXPECT_NEAR((f.b0 + f.b1 + f.b2) / (1 + f.a1 + f.a2), 1.0, 1e-4);

    // A cut-off that is zero, negative or NaN gives way to the fallback, here 0.5. The result is
    // then capped at 0.45 of the frame rate, below the Nyquist limit of one half. For 1.5 Hz at 3
    // fps that is 0.45 * 3 = 1.35; at 1 fps even 0.5 drops to 0.45.
    struct Case {
        float fc, fs, expected;
    } cases[] = {{-0.5f, 30, 0.5f}, {0.0f, 30, 0.5f}, {NAN, 30, 0.5f}, {1.5f, 3, 1.35f},
                 {1.5f, 1, 0.45f},  {0.5f, 1, 0.45f}, {0.5f, 30, 0.5f}};
    for (const Case& c : cases) {
        const float fc = dvs_safe_cutoff(c.fc, 0.5f, c.fs);
        EXPECT_FLOAT_EQ(fc, c.expected) << c.fc << " at " << c.fs;
        dvs_biquad_setup(&f, fc, c.fs);
        // Both poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
        EXPECT_LT(std::fabs(f.a2), 1.0f);
        EXPECT_LT(std::fabs(f.a1), 1.0f + f.a2);
    }

    // Both hazards at once, this time through the public calls: the seventh value is a cut-off of
    // -0.5 and the frame rate is 1, so the filters that qv_dvs_config builds need the replacement
    // as well as the cap.
    std::vector<uint16_t> v = {80, 0, 12800, 5, 1000, 896, 0xFF80, 80, 180, 2048, 8192, 5, 154};
    dvstest::TuningBlob blob(dvstest::Payload(v));
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, blob.get(), nullptr), 0);
    qv_dvs_configuration c = EngineConfiguration(960, 540, 768, 432, 4);
    c.frame_rate = 1;
    ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);
    EXPECT_TRUE(std::isfinite(h.h->path_x_filter.b0) && h.h->path_x_filter.b0 > 0.0f);
    EXPECT_TRUE(std::isfinite(h.h->zoom_filter.a1));
    EXPECT_LT(std::fabs(h.h->zoom_filter.a2), 1.0f);
}

TEST(DvsConfig, LimitsOneRowPerBoundary)
{
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer. Each row starts from
        // the same accepted configuration and changes only what it names, so a wrong result points
        // at one limit.
        void (*edit)(qv_dvs_configuration&);
        int32_t expected;
    } cases[] = {
        {"as the engine fills it", [](qv_dvs_configuration&) {}, 0},
        {"ratio 1", [](qv_dvs_configuration& c) { c.non_blank_ratio = 1.0f; }, 0},
        {"ratio above 1", [](qv_dvs_configuration& c) { c.non_blank_ratio = 1.01f; }, 32},
        {"input width 159", [](qv_dvs_configuration& c) { c.input_width = 159; }, 32},
        {"input width 3841", [](qv_dvs_configuration& c) { c.input_width = 3841; }, 32},
        {"input height 119", [](qv_dvs_configuration& c) { c.input_height = 119; }, 32},
        {"output wider than input", [](qv_dvs_configuration& c) { c.output_width = 1921; }, 32},
        {"output width 63", [](qv_dvs_configuration& c) { c.output_width = 63; }, 32},
        {"margin = input width", [](qv_dvs_configuration& c) { c.margin_x = 1920; }, 32},
        {"negative margin", [](qv_dvs_configuration& c) { c.margin_y = -1; }, 32},
        {"envelope 65", [](qv_dvs_configuration& c) { c.envelope_x = 65; }, 32},
        {"grid offset -65", [](qv_dvs_configuration& c) { c.grid_offset_x = -65; }, 32},
        {"grid offset 64", [](qv_dvs_configuration& c) { c.grid_offset_y = 64; }, 0},
        {"luma cell 0", [](qv_dvs_configuration& c) { c.luma_cell_width = 0; }, 32},
        {"chroma cell 129", [](qv_dvs_configuration& c) { c.chroma_cell_height = 129; }, 32},
        {"chroma below half the luma cell",
         [](qv_dvs_configuration& c) {
             // Half of 63 is 31.5, just above 31. A truncating 63 / 2 = 31 would let this pair
             // through, so the row pins the comparison to the exact half.
             c.chroma_cell_width = 31;
             c.luma_cell_width = 63;
         },
         32},
        {"check type 4", [](qv_dvs_configuration& c) { c.warp_check_type = 4; }, 32},
        {"frame rate 0", [](qv_dvs_configuration& c) { c.frame_rate = 0; }, 32},
        {"placement narrower than the input",
         [](qv_dvs_configuration& c) {
             c.placement = {0, 0, 1900, 1080};
         },
         32},
        {"distortion on without a reference", [](qv_dvs_configuration& c) { c.distortion_correction = 1; }, 32},
        {"distortion on with a reference",
         [](qv_dvs_configuration& c) {
             c.distortion_correction = 1;
             // EngineConfiguration zeroes the structure, so without this line the reference
             // rectangle would be empty, which the row above shows is refused once the correction
             // is on. Code that sets the switch has to fill both.
             c.distortion_reference = {0, 0, 1920, 1080};
         },
         0},
    };
    for (const Case& k : cases) {
        Handle h;
        ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
        qv_dvs_configuration c = EngineConfiguration(1920, 1080, 1280, 720);
        k.edit(c);
        EXPECT_EQ(qv_dvs_config(h.h, &c, 1.0f), k.expected) << k.what;
    }
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    EXPECT_EQ(qv_dvs_config(h.h, nullptr, 1.0f), 32);
    EXPECT_EQ(qv_dvs_config(nullptr, nullptr, 1.0f), 32);
}

TEST(DvsConfig, ScalingAndTableSizesOfTheWorkedExample)
{
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    const qv_dvs_configuration c = EngineConfiguration(1920, 1080, 1280, 720);
    ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);
    EXPECT_NEAR(h.h->sx, 1.4969, 1e-4);  // (1920 - 4) / 1280
    EXPECT_NEAR(h.h->sy, 1.4944, 1e-4);  // (1080 - 4) / 720
    Table t;
    ASSERT_EQ(qv_dvs_allocate_morph_table(h.h, &t.t), 0);
    // Points stand at cell corners, one more than there are cells: 1280 / 64 + 1 = 21 and 720 / 16
    // + 1 = 46 for chroma. The luma counts fit a grid of twice the output size, 2560 / 64 + 1 = 41
    // and 1440 / 32 + 1 = 46, in keeping with luma positions being twice the chroma ones.
    EXPECT_EQ(t.t->luma_width, 41u);
    EXPECT_EQ(t.t->luma_height, 46u);
    EXPECT_EQ(t.t->chroma_width, 21u);
    EXPECT_EQ(t.t->chroma_height, 46u);
    EXPECT_EQ(qv_dvs_get_morph_table(h.h, t.t), 0);
    EXPECT_EQ(t.t->new_table, 1);
}

TEST(DvsConfig, AScaleBeyondTheWarpFailsAndLeavesNoTable)
{
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    qv_dvs_configuration c = EngineConfiguration(1920, 1080, 1280, 720);
    Table t;
    ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);
    ASSERT_EQ(qv_dvs_allocate_morph_table(h.h, &t.t), 0);
    // With the engine's cell of 64 the same expression gives 127 / 64 = 1.98, above the crop
    // scale, so the first configuration passes. The chroma cell is exactly half of 128, which
    // keeps the limit on that ratio from answering first with 32. After the failure no table is
    // served, even into one allocated under the good configuration.
    c.luma_cell_width = 128;  // 127 / 128 < 1.4969
    c.chroma_cell_width = 64;
    EXPECT_EQ(qv_dvs_config(h.h, &c, 1.0f), 4);
    EXPECT_EQ(qv_dvs_get_morph_table(h.h, t.t), 32);
}

TEST(DvsConfig, ATableOfAnEarlierLayoutIsRefused)
{
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    qv_dvs_configuration c = EngineConfiguration(1920, 1080, 1280, 720);
    ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);
    Table t;
    ASSERT_EQ(qv_dvs_allocate_morph_table(h.h, &t.t), 0);
    // This leaves 1216 / 64 + 1 = 20 chroma columns where the table was allocated for 21. After a
    // configuration that changes the grid, a new table has to be allocated.
    c.output_width = 1216;
    ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);
    EXPECT_EQ(qv_dvs_get_morph_table(h.h, t.t), 32);
    EXPECT_EQ(qv_dvs_get_morph_table(h.h, nullptr), 32);
    EXPECT_EQ(qv_dvs_allocate_morph_table(h.h, nullptr), 32);
    EXPECT_EQ(qv_dvs_free_morph_table(nullptr), 32);
}

TEST(DvsZoom, MagnitudeRegionAndPointEdges)
{
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    qv_dvs_configuration c = EngineConfiguration(1920, 1080, 1280, 720);
    c.envelope_x = 5;  // E/2 = 2, truncated
    ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);

    // Both ends of the range 1 to 32 are accepted. NaN has its own row because ordered comparisons
    // with it are false: a test of the form v < 1 || v > 32 would let it through.
    struct Magnitude {
        float value;
        int32_t expected;
    } magnitudes[] = {{1.0f, 0}, {32.0f, 0}, {0.99f, 32}, {32.01f, 32}, {NAN, 32}};
    for (const Magnitude& m : magnitudes)
        EXPECT_EQ(qv_dvs_set_digital_zoom_magnitude(h.h, m.value), m.expected) << m.value;

    // A region must stay half an envelope inside the input, so 2 to 1918 across and 2 to 1078
    // down, and opposite edges must differ: 500 to 500 is refused though it is in range. The
    // points further down are freer and may lie on the input's border.
    struct Region {
        qv_dvs_zoom_region r;
        int32_t expected;
    } regions[] = {
        {{2, 2, 1918, 1078}, 0},   {{1, 2, 1918, 1078}, 32},  {{2, 2, 1919, 1078}, 32},
        {{500, 2, 500, 1078}, 32}, {{2, 600, 1918, 600}, 32}, {{2, 1, 1918, 1078}, 32},
    };
    for (const Region& r : regions)
        EXPECT_EQ(qv_dvs_set_digital_zoom_region(h.h, &r.r), r.expected) << r.r.left << "," << r.r.right;

    struct Point {
        qv_dvs_zoom_coordinate p;
        int32_t expected;
    } points[] = {{{0, 0}, 0}, {{1920, 1080}, 0}, {{-1, 0}, 32}, {{1921, 0}, 32}, {{0, 1081}, 32}};
    for (const Point& p : points)
        EXPECT_EQ(qv_dvs_set_digital_zoom_coordinate(h.h, &p.p), p.expected) << p.p.x << "," << p.p.y;
    EXPECT_EQ(qv_dvs_set_digital_zoom_region(h.h, nullptr), 32);
    EXPECT_EQ(qv_dvs_set_digital_zoom_mode(nullptr, 1), 32);
}

TEST(DvsNewTable, RaisedByConfigurationZoomAndDistortionClearedWhenTaken)
{
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    const qv_dvs_configuration c = EngineConfiguration(1920, 1080, 1280, 720, 5);
    ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);
    Table t;
    ASSERT_EQ(qv_dvs_allocate_morph_table(h.h, &t.t), 0);
    // A count of zero may come with a null pointer; VectorCountBoundAndNullArguments shows that a
    // count of 3 may not.
    qv_dvs_statistics none = {0, nullptr};
    // Taking a table also clears the flag, so each call uses up the news and a second call
    // straight after it sees 0.
    const auto take = [&]() {
        EXPECT_EQ(qv_dvs_get_morph_table(h.h, t.t), 0);
        return t.t->new_table;
    };
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(take(), 0);
    // Mode 5 only warps and zooms: its frames do not raise the flag.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(qv_dvs_set_statistics(h.h, &none, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(qv_dvs_execute(h.h, 0), 0);
    }
    EXPECT_EQ(take(), 0);
    ASSERT_EQ(qv_dvs_set_digital_zoom_magnitude(h.h, 2.0f), 0);
    EXPECT_EQ(take(), 1);
    // A grid of zeros shifts nothing, yet setting it raises the flag. The call itself counts, not
    // a change in positions, just as configuring again with the same values does below.
    const float grid[4] = {0, 0, 0, 0};
    const qv_dvs_distortion_config d = {0, 0, 2, 2, 64, 64, 0, grid, grid};
    ASSERT_EQ(qv_dvs_set_distortion_config(h.h, &d), 0);
    EXPECT_EQ(take(), 1);
    ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);
    EXPECT_EQ(take(), 1);
}

// F15: null records, null grids, zero cells and oversized grids are refused.
TEST(DvsDistortion, GridBoundsAndNullsAreRefused)
{
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    const qv_dvs_configuration c = EngineConfiguration(1920, 1080, 1280, 720);
    ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);
    // Large enough for the 201 by 200 row, so that refusal comes from the limit of 200 nodes and
    // not from a short buffer.
    std::vector<float> grid(201 * 200, 0.0f);
    struct Case {
        int16_t w, h;
        uint16_t cw, ch;
        bool grids;
        int32_t expected;
    } cases[] = {
        {200, 200, 64, 64, true, 0}, {201, 200, 64, 64, true, 32}, {0, 10, 64, 64, true, 32},
        {-3, 10, 64, 64, true, 32},  {10, 10, 0, 64, true, 32},    {10, 10, 64, 0, true, 32},
        {10, 10, 64, 64, false, 32},
    };
    for (const Case& k : cases) {
        const qv_dvs_distortion_config d = {0,          0, k.w, k.h, k.cw, k.ch, 0, k.grids ? grid.data() : nullptr,
                                            grid.data()};
        EXPECT_EQ(qv_dvs_set_distortion_config(h.h, &d), k.expected) << k.w << "x" << k.h;
    }
    EXPECT_EQ(qv_dvs_set_distortion_config(h.h, nullptr), 32);
    EXPECT_EQ(qv_dvs_set_distortion_config(nullptr, nullptr), 32);
}

TEST(DvsStatistics, VectorCountBoundAndNullArguments)
{
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    // One vector more than the limit, so the count of 5001 describes real data. Too many vectors
    // return 8, whereas null arguments return 32. The stored count is still 5000 after the
    // overlong call and after the null one: a refused call leaves the earlier frame's count alone.
    std::vector<qv_dvs_motion_vector> v(5001, qv_dvs_motion_vector{0.1f, 0.1f, 0.1f, 0.1f, 1.0f});
    qv_dvs_statistics s = {5000, v.data()};
    EXPECT_EQ(qv_dvs_set_statistics(h.h, &s, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(h.h->vector_count, 5000u);
    s.vector_count = 5001;
    EXPECT_EQ(qv_dvs_set_statistics(h.h, &s, nullptr, nullptr, nullptr), 8);
    EXPECT_EQ(h.h->vector_count, 5000u);
    EXPECT_EQ(qv_dvs_set_statistics(h.h, nullptr, nullptr, nullptr, nullptr), 32);
    EXPECT_EQ(h.h->vector_count, 5000u);
    s = {3, nullptr};
    EXPECT_EQ(qv_dvs_set_statistics(h.h, &s, nullptr, nullptr, nullptr), 32);
    EXPECT_EQ(qv_dvs_set_statistics(nullptr, &s, nullptr, nullptr, nullptr), 32);
    EXPECT_EQ(qv_dvs_execute(nullptr, 0), 32);
    EXPECT_EQ(qv_dvs_set_non_blank_ratio(nullptr, 0.5f), 32);
}

TEST(DvsStatistics, SensorEventsOnlyNewerTimestampsForKindsZeroAndTwo)
{
    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    qv_dvs_sensor_event e[3] = {};
    e[0].timestamp = 100;
    e[1].timestamp = 100;  // equal: dropped
    e[2].timestamp = 101;
    // Kinds 0 and 2 take an event only if it is later than the last one taken: 100 is stored, the
    // second 100 dropped and 101 stored, which makes 2. The new_kind0 flag is worked out afresh on
    // each call, so repeating the events brings it back to 0.
    qv_dvs_sensor_events events = {};
    events.kinds[0] = {e, 3};
    events.kinds[1] = {e, 3};
    events.kinds[2] = {e, 3};
    qv_dvs_statistics none = {0, nullptr};
    ASSERT_EQ(qv_dvs_set_statistics(h.h, &none, nullptr, nullptr, &events), 0);
    EXPECT_EQ(h.h->rings[0].stored, 2u);
    EXPECT_EQ(h.h->rings[1].stored, 3u);  // kind 1 takes every event
    EXPECT_EQ(h.h->rings[2].stored, 2u);
    EXPECT_EQ(h.h->new_kind0, 1);
    // The same events again are all older: nothing new.
    ASSERT_EQ(qv_dvs_set_statistics(h.h, &none, nullptr, nullptr, &events), 0);
    EXPECT_EQ(h.h->rings[0].stored, 2u);
    EXPECT_EQ(h.h->new_kind0, 0);
    // The rings hold 20.
    std::vector<qv_dvs_sensor_event> many(30);
    for (size_t i = 0; i < many.size(); ++i)
        many[i].timestamp = 200 + i;
    // Timestamps 200 to 229 are all later than 101, so none is dropped for its age. The count
    // still stops at the ring's capacity.
    events.kinds[0] = {many.data(), 30};
    ASSERT_EQ(qv_dvs_set_statistics(h.h, &none, nullptr, nullptr, &events), 0);
    EXPECT_EQ(h.h->rings[0].stored, 20u);
}

// The pixel position of chroma point (i, j) in 24.8.
int32_t ChromaX(const qv_dvs_morph_table* t, uint32_t i, uint32_t j)
{
    // Rows follow one another, so the stride is chroma_width. One pixel is 256 units, which is why
    // the tests multiply whole pixels by 256.
    return t->chroma_x[j * t->chroma_width + i];
}
int32_t ChromaY(const qv_dvs_morph_table* t, uint32_t i, uint32_t j)
{
    return t->chroma_y[j * t->chroma_width + i];
}

// Drives a handle whose crop does not scale, so expected positions can be worked out by hand.
// Configure has to come first, because it creates the handle and allocates the table for that
// layout. Members are destroyed in reverse order of declaration, so the table is freed before the
// handle is closed.
class DvsIdentity : public ::testing::Test {
protected:
    // 1344 x 760 in, 1280 x 720 out, crop scale 1: base (32 + 64 i, 20 + 16 j).
    void Configure(qv_dvs_configuration c)
    {
        ASSERT_EQ(qv_dvs_init(&h_.h, nullptr, nullptr), 0);
        ASSERT_EQ(qv_dvs_config(h_.h, &c, 1.0f), 0);
        ASSERT_EQ(qv_dvs_allocate_morph_table(h_.h, &t_.t), 0);
    }
    void Frames(int n)
    {
        qv_dvs_statistics none = {0, nullptr};
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(qv_dvs_set_statistics(h_.h, &none, nullptr, nullptr, nullptr), 0);
            ASSERT_EQ(qv_dvs_execute(h_.h, 0), 0);
        }
    }
    Handle h_;
    Table t_;
};

TEST_F(DvsIdentity, NoMotionGivesBasePlusPlacementPlusOffsetExactly)
{
    qv_dvs_configuration c = UnitScaleConfiguration(1344, 760, 1280, 720, 10);
    c.placement = {5, 7, 1400, 800};
    c.grid_offset_x = 3;
    c.grid_offset_y = -2;
    Configure(c);
    Frames(20);
    ASSERT_EQ(qv_dvs_get_morph_table(h_.h, t_.t), 0);
    ASSERT_EQ(t_.t->chroma_width, 21u);
    ASSERT_EQ(t_.t->chroma_height, 46u);
    for (uint32_t j = 0; j < 46; ++j)
        for (uint32_t i = 0; i < 21; ++i) {
            // The first point lies at 32 + 5 + 3 = 40 pixels, stored as 10240, and at 20 + 7 - 2 =
            // 25 down, stored as 6400. The comparison is exact, so twenty frames without vectors
            // must leave no residue of the filtering in the table.
            ASSERT_EQ(ChromaX(t_.t, i, j), (32 + 64 * int32_t(i) + 5 + 3) * 256) << i << "," << j;
            ASSERT_EQ(ChromaY(t_.t, i, j), (20 + 16 * int32_t(j) + 7 - 2) * 256) << i << "," << j;
        }
    // Luma: twice the chroma positions, the midpoints of each chroma cell in between.
    EXPECT_EQ(t_.t->luma_x[0], 2 * ChromaX(t_.t, 0, 0));
    EXPECT_EQ(t_.t->luma_y[0], 2 * ChromaY(t_.t, 0, 0));
    // The chroma neighbours have bases 32 and 96, with their midpoint at 64. Placement and offset
    // add 8, and doubling gives 144 pixels.
    EXPECT_EQ(t_.t->luma_x[1], (2 * (32 + 32 + 8)) * 256);
    EXPECT_EQ(t_.t->luma_x[40], 2 * ChromaX(t_.t, 20, 0));
}

TEST_F(DvsIdentity, APointPushedLeftOfTheEnvelopeIsClamped)
{
    qv_dvs_configuration c = UnitScaleConfiguration(1344, 760, 1280, 720, 10);
    // The envelope takes the place of the margin: (1344 - 64 - 0) / 1280 is still 1, so the base
    // positions do not change. The clamp puts columns 0 and 1 on the same position, while column 2
    // keeps its full shift.
    c.envelope_x = 64;  // E/2 = 32
    c.margin_x = 0;
    c.output_width = 1280;
    c.grid_offset_x = -64;
    Configure(c);
    ASSERT_EQ(qv_dvs_get_morph_table(h_.h, t_.t), 0);
    EXPECT_EQ(ChromaX(t_.t, 0, 0), 32 * 256);  // 32 - 64 would be -32
    EXPECT_EQ(ChromaX(t_.t, 1, 0), 32 * 256);  // 96 - 64
    EXPECT_EQ(ChromaX(t_.t, 2, 0), 96 * 256);
}

TEST_F(DvsIdentity, NegativePositionsTruncateTowardZero)
{
    // A placement left of and above the input lets the first point fetch from before the
    // origin: 32 - 20 - 20 - 0.3 across and 20 - 20 - 10 - 0.3 down.
    qv_dvs_configuration c = UnitScaleConfiguration(1344, 760, 1280, 720, 10);
    // With no envelope, the margins must take up all the spare pixels, 64 across and 40 down, to
    // hold the scale at 1. Half an envelope would otherwise also bound how far left a point may
    // go.
    c.envelope_x = c.envelope_y = 0;
    c.margin_x = 64;
    c.margin_y = 40;
    c.placement = {-20, -20, 1400, 800};
    c.grid_offset_x = -20;
    c.grid_offset_y = -10;
    Configure(c);
    std::vector<float> gx(22 * 12, -0.6f), gy(22 * 12, -0.6f);  // doubled pixels: -0.3 each way
    const qv_dvs_distortion_config d = {0, 0, 22, 12, 128, 128, 0, gx.data(), gy.data()};
    ASSERT_EQ(qv_dvs_set_distortion_config(h_.h, &d), 0);
    ASSERT_EQ(qv_dvs_get_morph_table(h_.h, t_.t), 0);
    EXPECT_EQ(ChromaX(t_.t, 0, 0), -2124);  // -2124.8; flooring would give -2125
    EXPECT_EQ(ChromaY(t_.t, 0, 0), -2636);  // -2636.8
    // Luma is truncated from its own doubled position, -16.6 * 256. Doubling the stored chroma
    // value would give -4248 instead.
    EXPECT_EQ(t_.t->luma_x[0], -4249);      // twice the chroma position, -4249.6
    EXPECT_EQ(t_.t->luma_y[0], -5273);      // -5273.6
}

TEST_F(DvsIdentity, ADistortionGridNodeShiftsItsPoint)
{
    qv_dvs_configuration c = UnitScaleConfiguration(1344, 760, 1280, 720, 10);
    Configure(c);
    // Cells of 128 doubled pixels: every node 10 doubled pixels right, 6 down (5 and 3 pixels).
    std::vector<float> gx(22 * 12, 10.0f), gy(22 * 12, 6.0f);
    // With the same value at every node, the interpolated shift does not depend on where a point
    // falls within a cell. Point (3, 8) confirms this away from the corner: 32 + 192 + 5 = 229
    // pixels. The tolerance of 1 is 1/256 of a pixel.
    const qv_dvs_distortion_config d = {0, 0, 22, 12, 128, 128, 0, gx.data(), gy.data()};
    ASSERT_EQ(qv_dvs_set_distortion_config(h_.h, &d), 0);
    ASSERT_EQ(qv_dvs_get_morph_table(h_.h, t_.t), 0);
    EXPECT_NEAR(ChromaX(t_.t, 0, 0), (32 + 5) * 256, 1);
    EXPECT_NEAR(ChromaY(t_.t, 0, 0), (20 + 3) * 256, 1);
    EXPECT_NEAR(ChromaX(t_.t, 3, 8), (32 + 192 + 5) * 256, 1);
}

TEST_F(DvsIdentity, TheFetchCheckHoldsTheLastGoodGridAndRefusesWithoutOne)
{
    qv_dvs_configuration c = UnitScaleConfiguration(1344, 760, 1280, 720, 10);
    c.second_grid_set = 1;
    c.warp_check_variant = 1;
    Configure(c);
    ASSERT_EQ(qv_dvs_get_morph_table(h_.h, t_.t), 0);
    // Copied out, because the next call writes into the same table.
    const std::vector<int32_t> good(t_.t->chroma_y, t_.t->chroma_y + 21 * 46);
    // Nodes on the chroma columns (x offset -64 doubled pixels), alternately 40 pixels down and
    // not moved: the upper cells span 56 lines, more than the warp fetches.
    std::vector<float> gx(22 * 12, 0.0f), gy(22 * 12, 0.0f);
    for (int j = 0; j < 12; ++j)
        for (int i = 0; i < 22; i += 2)
            gy[j * 22 + i] = 80.0f;
    // The offset puts node 1 at 64 doubled pixels, the first chroma column at 32 pixels, and node
    // 2 at 192, the next column at 96. One stays and the other drops 40 pixels, so a cell 16 lines
    // high spans 40 + 16 = 56.
    const qv_dvs_distortion_config d = {-64, 0, 22, 12, 128, 128, 0, gx.data(), gy.data()};
    ASSERT_EQ(qv_dvs_set_distortion_config(h_.h, &d), 0);
    ASSERT_EQ(qv_dvs_get_morph_table(h_.h, t_.t), 0);
    EXPECT_EQ(std::vector<int32_t>(t_.t->chroma_y, t_.t->chroma_y + 21 * 46), good);

    // The first handle had already delivered a table, so it returns 0 and repeats those positions.
    // This one gets the distortion before any table was taken and has nothing to repeat. Taking a
    // table between the configuration and the distortion would turn it into the first case.
    Handle fresh;
    ASSERT_EQ(qv_dvs_init(&fresh.h, nullptr, nullptr), 0);
    ASSERT_EQ(qv_dvs_config(fresh.h, &c, 1.0f), 0);
    ASSERT_EQ(qv_dvs_set_distortion_config(fresh.h, &d), 0);
    Table t;
    ASSERT_EQ(qv_dvs_allocate_morph_table(fresh.h, &t.t), 0);
    EXPECT_EQ(qv_dvs_get_morph_table(fresh.h, t.t), 32);
}

// Record 22 in parsed form: entries at lens positions, x grids of constant value (pixels, in
// 16.16), y grids zero.
struct LensGrids {
    struct Entry {
        uint16_t position;
        double x_pixels;
    };
    // The finished object points into itself: cmc at record and table, and the table's entries at
    // the grid buffers. It must therefore stay where it was built and not be copied. The tests
    // declare it before the handle, so it is destroyed after it.
    explicit LensGrids(const std::vector<Entry>& entries)
    {
        std::memset(record, 0, sizeof(record));
        const int16_t w = 22, h = 12;
        // Offsets 12 and 14 hold the grid size, 16 and 18 the cell size and 20 the number of
        // entries. LensGridsOfNoSizeOrZeroCellAreNotTaken overwrites fields by the same offsets,
        // so the two must change together.
        std::memcpy(record + 12, &w, 2);
        std::memcpy(record + 14, &h, 2);
        const uint16_t cell = 128, count = static_cast<uint16_t>(entries.size());
        std::memcpy(record + 16, &cell, 2);
        std::memcpy(record + 18, &cell, 2);
        std::memcpy(record + 20, &count, 2);
        grids.resize(entries.size());
        table.resize(entries.size());
        for (size_t e = 0; e < entries.size(); ++e) {
            // One buffer holds both grids at four bytes a node: 1056 bytes for x, then 1056 for y
            // that stay zero. A value of 130.0 is stored as 130 * 65536 = 8519680.
            grids[e].assign(2 * 4 * 22 * 12, 0);
            const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(entries[e].x_pixels * 65536.0));
            for (int i = 0; i < 22 * 12; ++i)
                std::memcpy(&grids[e][4 * i], &v, 4);
            table[e].value = entries[e].position;
            table[e].grid_1 = grids[e].data();
            table[e].grid_2 = grids[e].data() + 4 * 22 * 12;
        }
        std::memset(&cmc, 0, sizeof(cmc));
        cmc.record_22 = reinterpret_cast<qv_cmc_record_22*>(record);
        cmc.record_22_entries = table.data();
    }
    alignas(8) uint8_t record[24];
    std::vector<std::vector<uint8_t>> grids;
    std::vector<qv_cmc_record_22_entry> table;
    qv_cmc_t cmc;
};

// F1: a lens position on an entry, beyond the ends, or between two entries of one position
// never divides by a zero span, and 16.16 values of 128 pixels or more do not overflow.
TEST(DvsDistortion, LensInterpolationAtEntriesEndsAndDuplicates)
{
    // Position 200 lies halfway between 100 and 300, so it gives 130 + 4 * 100 / 200 = 132.
    // Outside the entries the nearest end holds, 130 for 50 and 134 for 400. Of two entries at one
    // position the first counts, and a single entry at 150 also serves position 7.
    struct Case {
        std::vector<LensGrids::Entry> entries;
        uint16_t lens;
        double expected_doubled;  // grid value in doubled pixels
    } cases[] = {
        {{{100, 130.0}, {300, 134.0}}, 200, 132.0}, {{{100, 130.0}, {300, 134.0}}, 100, 130.0},
        {{{100, 130.0}, {300, 134.0}}, 50, 130.0},  {{{100, 130.0}, {300, 134.0}}, 400, 134.0},
        {{{100, 130.0}, {100, 140.0}}, 100, 130.0}, {{{150, 20.0}}, 7, 20.0},
    };
    for (const Case& k : cases) {
        LensGrids lens(k.entries);
        Handle h;
        ASSERT_EQ(qv_dvs_init(&h.h, nullptr, &lens.cmc), 0);
        // The narrower output leaves 112 pixels on each side. The largest shift is 134 / 2 = 67,
        // so no point is pushed into the clamp at the input's edge.
        qv_dvs_configuration c = UnitScaleConfiguration(1344, 760, 1120, 720, 10);
        c.distortion_correction = 1;
        c.distortion_reference = {0, 0, 1344, 760};
        ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);
        Table t;
        ASSERT_EQ(qv_dvs_allocate_morph_table(h.h, &t.t), 0);
        ASSERT_EQ(qv_dvs_execute(h.h, k.lens), 0);
        ASSERT_EQ(qv_dvs_get_morph_table(h.h, t.t), 0);
        // Base of the first point: 672 - 560 = 112; the lookup adds half the doubled value.
        EXPECT_NEAR(t.t->chroma_x[0] / 256.0, 112.0 + k.expected_doubled / 2, 0.02) << k.lens;
    }
}

// F15: a record-22 grid of non-positive size or a zero cell is not taken: the table is the
// plain one, with no lens shift and nothing read past the record.
TEST(DvsDistortion, LensGridsOfNoSizeOrZeroCellAreNotTaken)
{
    const struct {
        const char* name;
        size_t at;
        int16_t value;
    } cases[] = {
        {"width 0", 12, 0}, {"width -22", 12, -22}, {"height -1", 14, -1}, {"cell width 0", 16, 0},
        {"cell height 0", 18, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LensGrids lens({{100, 130.0}, {300, 134.0}});
        // Damages one field after the record was built as valid. Were the grid still used,
        // position 200 would interpolate to 132 and move the first point to 112 + 66 = 178. The
        // calls must succeed all the same, since a bad grid means no lens shift and not an error.
        std::memcpy(lens.record + k.at, &k.value, sizeof(k.value));
        Handle h;
        ASSERT_EQ(qv_dvs_init(&h.h, nullptr, &lens.cmc), 0);
        qv_dvs_configuration c = UnitScaleConfiguration(1344, 760, 1120, 720, 10);
        c.distortion_correction = 1;
        c.distortion_reference = {0, 0, 1344, 760};
        ASSERT_EQ(qv_dvs_config(h.h, &c, 1.0f), 0);
        Table t;
        ASSERT_EQ(qv_dvs_allocate_morph_table(h.h, &t.t), 0);
        ASSERT_EQ(qv_dvs_execute(h.h, 200), 0);
        ASSERT_EQ(qv_dvs_get_morph_table(h.h, t.t), 0);
        EXPECT_NEAR(t.t->chroma_x[0] / 256.0, 112.0, 0.02);
    }
}

}  // namespace
