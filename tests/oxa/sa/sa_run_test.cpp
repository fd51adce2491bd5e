// The shading adaptor's run: the colour-temperature threshold and weights, the decisions and the
// timed transition, the crop mapping, the tables and planes, and one whole run's results and
// makernote records.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "../statistics_test_util.h"
#include "oxa/sa/sa_internal.h"
#include "qv/qv_oxa_awb.h"
#include "sa_fixture.h"

namespace qvtest {
namespace {

// Follows a run of the shading adaptor from the colour temperature to the planes it hands out. The
// temperature gives one weight per light, sa_check_update decides whether something has to change,
// and sa_transition_step moves the current weights towards the target. sa_build_table then mixes
// the light tables with these weights, and sa_planes_from_table turns the mix into float gains.
// The early tests drive these steps one by one on hand-filled state; the later ones go through
// RunFixture, where block and frame counter live on from one run to the next.
TEST(SaRun, ColourTemperatureThreshold)
{
    // The result is a distance in kelvin and 821 is the threshold that the decision tests below
    // pass in. A tolerance of 0 gives 0, and the full 16-bit tolerance at 1000 K gives the
    // temperature itself.
    EXPECT_EQ(sa_cct_threshold(4500, 6553), 821u);
    EXPECT_EQ(sa_cct_threshold(1000, 65535), 1000u);
    EXPECT_EQ(sa_cct_threshold(4500, 0), 0u);
}

sa_shading Lights(std::initializer_list<Chromaticity> cs)
{
    sa_shading s{};
    for (Chromaticity c : cs) {
        // The count doubles as the write index, so the lights keep the order of the list and need
        // not be sorted.
        s.lights[s.count].cie_x = c.x;
        s.lights[s.count].cie_y = c.y;
        s.count++;
    }
    return s;
}

TEST(SaRun, WeightsFromColourTemperature)
{
    // The weights of each row add up to 256. Beyond the coolest or warmest light the nearest one
    // takes everything, found by temperature and not by position: at 2000 K that is the 2800 K
    // light at index 1.
    struct Case {
        sa_shading shading;
        uint32_t cct;
        std::vector<uint16_t> weights;
    } cases[] = {
        // Mired below 5500 K: (1e6/6500 - 1e6/4500) / (1e6/6500 - 1e6/2800) x 256 = 86.1.
        {Lights({k2800K, k6500K}), 4500, {86, 170}},
        // Kelvin from 5500 K.
        {Lights({k5500K, k6500K}), 6000, {128, 128}},
        {Lights({k2800K, k4000K, k6500K}), 7000, {0, 0, 256}},
        {Lights({k4000K, k2800K, k6500K}), 2000, {0, 256, 0}},
        // A light exactly at the temperature is the upper one and takes it all.
        {Lights({k2800K, k5000K, k6500K}), 5000, {0, 256, 0}},
    };
    for (const Case& c : cases) {
        uint16_t w[SA_LIGHTS_MAX] = {};
        sa_cct_weights(w, &c.shading, c.cct, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(w, w + c.shading.count), c.weights) << c.cct;
    }
}

TEST(SaRun, FrameUseChangeSwitchesAtOnce)
{
    sa_transition s{};
    s.last_frame_use = 0;
    s.last_cct = 4500;
    for (int i = 0; i < 2; ++i)
        s.current[i] = s.target[i] = static_cast<uint16_t>(i == 0 ? 200 : 56);
    // Overwrites the target set in the loop so that it differs from the current 200 and 56;
    // otherwise the switch could not be seen.
    s.target[0] = 100;
    s.target[1] = 156;
    s.running = 1;
    // The temperature equals the last one and only the frame use goes from 0 to 3. Decision 1
    // means switch at once: it ends the running transition, and the step that follows copies the
    // whole target without blending.
    const uint32_t d = sa_check_update(&s, 4500, 3, 821, 2, nullptr, 2, 1000000, 300000, 5000);
    EXPECT_EQ(d, 1u);
    EXPECT_EQ(s.config_changed, 1);
    EXPECT_EQ(s.running, 0);
    ASSERT_TRUE(sa_transition_step(&s, 2, d, 300000, 5000));
    EXPECT_EQ(s.current[0], 100);
    EXPECT_EQ(s.current[1], 156);
}

TEST(SaRun, DecisionsOfTheCheck)
{
    // Little-endian 16-bit x, y, width and height, as in the crop mapping test: both crops are 100
    // x 100, the second with x = 8 instead of 0.
    const uint8_t crop_a[12] = {0, 0, 0, 0, 100, 0, 100, 0};
    const uint8_t crop_b[12] = {8, 0, 0, 0, 100, 0, 100, 0};
    // Times count from 100000, the last change and update. A jump of 900 K exceeds the threshold
    // of 821, but is taken only when more than 100000 us have passed, so 200000 is still too soon
    // and 200001 is not. The period likewise has to be exceeded: 1100001 is 1000001 us later.
    // Decision 2 starts a transition, 3 continues one, and a transition at step 3 counts as done.
    struct Case {
        const char* what;
        uint32_t cct;
        const uint8_t* crop;
        uint64_t now;
        bool running;
        uint32_t step;
        uint32_t decision;
    } cases[] = {
        {"nothing new", 4500, nullptr, 200000, false, 0, 0},
        {"same crop", 4500, crop_a, 200000, false, 0, 0},
        {"jump after the settle time", 5400, nullptr, 200001, false, 0, 2},
        {"jump too soon after the update", 5400, nullptr, 200000, false, 0, 0},
        {"update period over", 4500, nullptr, 1100001, false, 0, 2},
        {"transition running", 4500, nullptr, 200000, true, 1, 3},
        {"transition done", 4500, nullptr, 200000, true, 3, 0},
        {"crop change", 4500, crop_b, 200000, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sa_transition s{};
        s.last_cct = 4500;
        s.last_change = 100000;
        s.last_update = 100000;
        std::memcpy(s.crop, crop_a, 12);
        s.has_crop = 1;
        // Gives the state weights; with none, the check asks for a restart, as the last
        // expectation of this test shows.
        s.current[0] = 256;
        s.running = c.running;
        s.step = c.step;
        EXPECT_EQ(sa_check_update(&s, c.cct, 0, 821, 2, c.crop, 2, 1000000, 300000, c.now), c.decision);
    }
    sa_transition s{};
    EXPECT_EQ(sa_check_update(&s, 4500, 0, 821, 0, nullptr, 2, 1000000, 300000, 0), 0u);
    // No weights yet: a restart.
    EXPECT_EQ(sa_check_update(&s, 0, 0, 821, 2, nullptr, 2, 1000000, 300000, 0), 2u);
}

TEST(SaRun, TransitionStepsAtHalfTimesAndEndsOnTheTarget)
{
    // One state serves all the rows, so their order matters: each applied step moves it on for the
    // next row.
    sa_transition s{};
    s.start[0] = 256;
    s.target[1] = 256;
    s.running = 1;
    s.step = 0;
    s.last_change = 1000000;
    const uint32_t T = 300000;
    // Steps fall due at 0, T/2 and T after the last change, and the alphas are thirds of 1024. At
    // alpha 682 the parts are 256 x 342 / 1024 = 85.5 and 256 x 682 / 1024 = 170.5, which round to
    // 86 and 171, one too many for a sum of 256. At 1149999 the second step is one microsecond
    // early, and after the third nothing is left to apply.
    struct Step {
        uint64_t now;
        bool applied;
        uint16_t w0, w1;
    } steps[] = {
        {1000000, true, 171, 85},   // alpha 341
        {1149999, false, 171, 85},
        {1150000, true, 86, 170},   // alpha 682: 86 + 171 normalised
        {1300000, true, 0, 256},    // alpha 1024: the target itself
        {1450000, false, 0, 256},
    };
    for (const Step& st : steps) {
        EXPECT_EQ(sa_transition_step(&s, 2, 3, T, st.now) != 0, st.applied) << st.now;
        EXPECT_EQ(s.current[0], st.w0) << st.now;
        EXPECT_EQ(s.current[1], st.w1) << st.now;
    }
}

TEST(SaRun, CropToGrid)
{
    auto crop = [](uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
        std::vector<uint8_t> c(12, 0);
        std::memcpy(c.data(), &x, 2);
        std::memcpy(c.data() + 2, &y, 2);
        std::memcpy(c.data() + 4, &w, 2);
        std::memcpy(c.data() + 6, &h, 2);
        return c;
    };
    // Offsets are rounded to the nearest cell and sizes rounded up. The third crop starts at 1000
    // / 4000 x 17 = 4.25, so 4, and 750 / 3000 x 13 = 3.25, so 3; its size of 8.5 x 6.5 cells
    // becomes 9 x 7.
    struct Case {
        std::vector<uint8_t> crop;
        uint16_t sw, sh;
        int32_t code;
        sa_cells cells;
    } cases[] = {
        {crop(0, 0, 4000, 3000), 4000, 3000, 0, {0, 0, 17, 13}},
        // x0 = round(8.5) = 9, cw = ceil(8.5) = 9, then x0 lowered to 17 - 9.
        {crop(2000, 0, 2000, 3000), 4000, 3000, 0, {8, 0, 9, 13}},
        {crop(1000, 750, 2000, 1500), 4000, 3000, 0, {4, 3, 9, 7}},
        {crop(0, 0, 4000, 3000), 0, 3000, 32, {1, 1, 1, 1}},
        {crop(0, 0, 0, 3000), 4000, 3000, 32, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // Filled with ones so that the two refused rows, sensor width 0 and crop width 0, also
        // show that the cells are left as they were.
        sa_cells cells{1, 1, 1, 1};
        EXPECT_EQ(sa_crop_to_grid(c.crop.data(), c.sw, c.sh, 17, 13, &cells), c.code);
        EXPECT_EQ(cells.x, c.cells.x);
        EXPECT_EQ(cells.y, c.cells.y);
        EXPECT_EQ(cells.width, c.cells.width);
        EXPECT_EQ(cells.height, c.cells.height);
    }
}

struct TableFixture {
    explicit TableFixture(uint16_t width = 3, uint16_t height = 2) : w(width), h(height)
    {
        for (auto& p : storage)
            p.assign(static_cast<size_t>(w) * h, 0);
        for (int p = 0; p < 4; ++p)
            table.planes[p] = storage[p].data();
    }
    uint16_t w, h;
    std::vector<uint16_t> storage[4];
    sa_table table{};
};

TEST(SaTable, MixSaturatesAndTakesNeutralCorrectionWithoutPayload)
{
    SaTuningLayout layout;
    layout.width = 3;
    layout.height = 2;
    // Only plane 1 at x = 2 holds the largest 16-bit value; that one cell serves for the
    // saturation and later for the stride check.
    layout.lights = {{1, k2800K, [](int p, int x, int) { return static_cast<uint16_t>(p == 1 && x == 2 ? 65535 : 8192); },
                    40},
                   {2, k6500K, Flat(4096), 100}};
    SaTuning t(layout);
    sa_shading sh;
    ASSERT_EQ(sa_shading_read(t.cmc(), &sh), 0);
    TableFixture f;
    const uint16_t weights[2] = {128, 128};
    const sa_cells all{0, 0, 3, 2};
    sa_build_table(&f.table, nullptr, weights, &sh, &all);
    EXPECT_EQ(f.table.scalar, 70);                    // (40 x 128 >> 8) + (100 x 128 >> 8)
    EXPECT_EQ(f.storage[0][0], 4096 + 2048);          // 8192 / 2 + 4096 / 2
    EXPECT_EQ(f.storage[1][2], 32767 + 2048);         // 65535 x 128 >> 8 = 32767
    // A correction of 2.0 on light 0 would take that cell beyond the u16 range: it saturates.
    std::vector<uint8_t> payload(sa_payload_size(3, 2, 2));
    // Fills in the neutral table first. The loop then doubles light 0 alone, so light 1 still
    // contributes 4096 / 2 = 2048 below.
    sa_payload_build(payload.data(), &sh);
    for (int p = 0; p < 4; ++p) {
        uint16_t* g = sa_payload_grid(payload.data(), &sh, 0, p);
        std::fill(g, g + 6, uint16_t{2048});
    }
    sa_build_table(&f.table, payload.data(), weights, &sh, &all);
    EXPECT_EQ(f.storage[1][2], 65535);
    EXPECT_EQ(f.storage[0][0], 8192 + 2048);
    // A cut reads the full grid's stride.
    const sa_cells right{1, 1, 2, 1};
    sa_build_table(&f.table, nullptr, weights, &sh, &right);
    EXPECT_EQ(f.table.width, 2);
    EXPECT_EQ(f.table.height, 1);
    EXPECT_EQ(f.storage[1][1], 32767 + 2048);
}

TEST(SaTable, PlanesInBayerOrderAndRaisedToOne)
{
    TableFixture f(2, 1);
    f.table.width = 2;
    f.table.height = 1;
    // 4096 is a gain of 1.0, so the table planes hold {1, 2}, {1.5, 1.5}, {1, 1} and {0.5, 1}.
    const uint16_t values[4][2] = {{4096, 8192}, {6144, 6144}, {4096, 4096}, {2048, 4096}};
    for (int p = 0; p < 4; ++p)
        std::memcpy(f.storage[p].data(), values[p], 4);
    std::vector<float> out[4];
    float* planes[4];
    for (int p = 0; p < 4; ++p) {
        out[p].assign(2, -1.0f);
        planes[p] = out[p].data();
    }
    // Order 1 swaps the planes pairwise; plane 3's minimum 0.5 makes every plane be divided by its own.
    EXPECT_EQ(sa_planes_from_table(planes, &f.table, 1), 0);
    EXPECT_FLOAT_EQ(out[0][0], 1.0f);   // table plane 1: 1.5 / 1.5
    EXPECT_FLOAT_EQ(out[1][1], 2.0f);   // table plane 0: 2.0 / 1.0
    EXPECT_FLOAT_EQ(out[2][0], 1.0f);   // table plane 3: 0.5 / 0.5
    EXPECT_FLOAT_EQ(out[2][1], 2.0f);
    EXPECT_FLOAT_EQ(out[3][1], 1.0f);
    // A marker value: order 4 is refused with 8 and must leave the planes as they are.
    out[0][0] = -7.0f;
    EXPECT_EQ(sa_planes_from_table(planes, &f.table, 4), 8);
    EXPECT_EQ(out[0][0], -7.0f);
}

// Whole runs over the module's block and a statistics store.
struct RunFixture {
    explicit RunFixture(const SaTuningLayout& layout) : tuning(layout), module(tuning.context(), nullptr, 24, 18, mkn.h) {}
    const qv_oxa_sa_results* Run(uint64_t now, const qv_oxa_awb_results* awb = nullptr, uint32_t frame_use = 0)
    {
        // Each run gets a new frame number and a uniform grid of the same size as the module was
        // started with. The status of the run is dropped, so the tests judge by the result record.
        StatsFrame f(++frame_id, now);
        f.add_entry(0);
        f.add_rgbs(24, 18, {100, 100, 100, 100, 0});
        oxa_statistics_slot* slot = store.set(f);
        sa_run_internal(store.s, module.block, tuning.context(), slot, awb, nullptr, frame_use);
        return sa_results(module.block);
    }
    // Members are initialised in the order declared here, not in that of the initialiser list. The
    // makernote handle and the tuning have to stay ahead of module, whose constructor takes both.
    MknHandle mkn;
    SaTuning tuning;
    SaModule module;
    StoreHandle store{24, 18, 2};
    uint64_t frame_id = 0;
};

// Two lights of flat gain 2.0 (2800 K) and 1.0 (6500 K) at the given mode.
SaTuningLayout TwoFlatLights(uint16_t mode)
{
    SaTuningLayout layout;
    layout.lights = {{1, k2800K, Flat(8192)}, {2, k6500K, Flat(4096)}};
    // The mode is taken from the 262 table; without it the settings fall back to mode 2.
    layout.with_262 = true;
    layout.mode = mode;
    return layout;
}

TEST(SaRun, FirstRunHandsOutPlanesAndRecordsWithoutPayload)
{
    RunFixture r(TwoFlatLights(1));
    ASSERT_NE(r.module.block, nullptr);
    // At 2800 K the first light gets the full weight of 256, so the planes show its gain of 2.0.
    // No gain is below 1.0 and nothing is rescaled.
    const qv_oxa_awb_results awb{1, 1, 1, 1, 2800, 0};
    const qv_oxa_sa_results* res = r.Run(1000, &awb);
    ASSERT_EQ(res->updated, 1);
    EXPECT_EQ(res->width, 9);
    EXPECT_EQ(res->height, 7);
    EXPECT_FLOAT_EQ(res->light_sources[0].weight, 1.0f);
    EXPECT_FLOAT_EQ(res->light_sources[1].weight, 0.0f);
    EXPECT_FLOAT_EQ(res->planes[2][30], 2.0f);
    // The weights 256 and 0 as little-endian 16-bit values.
    EXPECT_EQ(r.mkn.payload(QV_MKN_FORMAT_U16, 51), (std::vector<uint8_t>{0, 1, 0, 0}));
    EXPECT_EQ(r.mkn.size_of(QV_MKN_FORMAT_FLOAT, 166), 4);
    // No learnt table, so no update counts.
    EXPECT_EQ(r.mkn.size_of(QV_MKN_FORMAT_U64, 170), -1);
    // Nothing changed: the next frame produces nothing new.
    res = r.Run(2000, &awb);
    EXPECT_EQ(res->updated, 0);
}

TEST(SaRun, PersistedTablePathRecordsUpdateCounts)
{
    RunFixture r(TwoFlatLights(3));
    ASSERT_NE(r.module.block, nullptr);
    const qv_oxa_sa_results* res = r.Run(1000);
    ASSERT_EQ(res->updated, 1);
    // Two 64-bit values. The mode 1 run above, which has no learnt table, writes no such record.
    EXPECT_EQ(r.mkn.size_of(QV_MKN_FORMAT_U64, 170), 16);
}

TEST(SaRun, FalloffTableFollowsBrightness)
{
    SaTuningLayout layout;
    layout.lights = {{1, k2800K, Flat(4096)}, {2, k6500K, Flat(4096)}};
    layout.with_262 = true;
    layout.version_262 = 103;
    layout.mode = 1;
    // Both ends of the brightness list carry 50, so the base is the same whatever brightness the
    // statistics give. The makernote holds it as the percentage, 50.0, not as 0.5.
    layout.falloff = {{0, 50}, {60000, 50}};
    RunFixture r(layout);
    ASSERT_NE(r.module.block, nullptr);
    const qv_oxa_sa_results* res = r.Run(1000);
    ASSERT_EQ(res->updated, 1);
    EXPECT_EQ(r.mkn.payload(QV_MKN_FORMAT_FLOAT, 166).size(), 4u);
    float base;
    std::memcpy(&base, r.mkn.payload(QV_MKN_FORMAT_FLOAT, 166).data(), 4);
    EXPECT_FLOAT_EQ(base, 50.0f);
    // The corner falls to the base 0.5, the lowest gain, and every plane is then lifted so that
    // it is 1.0: the centre ends at 2.0.
    EXPECT_FLOAT_EQ(res->planes[0][0], 1.0f);
    EXPECT_FLOAT_EQ(res->planes[0][3 * 9 + 4], 2.0f);
}

TEST(SaRun, NoStatisticsAndNoModule)
{
    SaTuningLayout layout;
    layout.lights = {{1, k2800K}, {2, k6500K}};
    RunFixture r(layout);
    ASSERT_NE(r.module.block, nullptr);
    // Without store, slot and white balance the run still succeeds and reports an update; only a
    // missing module is refused, with 32.
    EXPECT_EQ(sa_run_internal(nullptr, r.module.block, r.tuning.context(), nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(sa_results(r.module.block)->updated, 1);
    EXPECT_EQ(sa_run_internal(nullptr, nullptr, r.tuning.context(), nullptr, nullptr, nullptr, 0), 32);
}

}  // namespace
}  // namespace qvtest

namespace qvtest {
namespace {

// Four lights whose corner cell gains 2.2, 2.1, 2.0 and 1.9 (A to D65); a colour-temperature
// sweep in 50 K steps moves the corner of the planes steadily from one end to the other, the
// switch from mired to kelvin at 5500 K included.
TEST(SaRun, ColourTemperatureSweepGivesContinuousPlanes)
{
    auto corner = [](double gain) {
        // The cast cuts 4096 x 2.2 = 9011.2 to 9011, an error below 1/4096 that the tolerance of
        // 1e-3 covers. The other cells stay at 1.0, so no plane is rescaled and the corner shows
        // the mixed gain itself.
        return [gain](int, int x, int y) { return static_cast<uint16_t>(x == 0 && y == 0 ? 4096 * gain : 4096); };
    };
    SaTuningLayout layout;
    layout.lights = {{1, k2800K, corner(2.2)}, {2, k4000K, corner(2.1)}, {3, k5000K, corner(2.0)},
                   {4, k6500K, corner(1.9)}};
    layout.with_262 = true;
    layout.mode = 1;
    layout.second_ms = 0;  // no transition: each update lands at once
    RunFixture r(layout);
    ASSERT_NE(r.module.block, nullptr);
    uint64_t now = 1000;
    double previous = 0;
    // A 50 K step alone is far too small to count as a jump, so the clock moves on 1.1 s per frame
    // to let the periodic update fire each time.
    for (uint32_t cct = 2600; cct <= 7000; cct += 50, now += 1100000) {
        const qv_oxa_awb_results awb{1, 1, 1, 1, cct, 0};
        const qv_oxa_sa_results* res = r.Run(now, &awb);
        ASSERT_EQ(res->updated, 1) << cct;
        const double g = res->planes[0][0];
        if (cct <= 2800) {
            EXPECT_NEAR(g, 2.2, 1e-3) << cct;
        }
        if (cct >= 6500) {
            EXPECT_NEAR(g, 1.9, 1e-3) << cct;
        }
        // The first temperature has no predecessor to compare with.
        if (cct > 2600) {
            // Falling all the way but at 5500 K, where the kelvin rule takes over from the mired
            // one a little above it (1.9667 against 1.9607 just below).
            if (cct != 5500) {
                EXPECT_LE(g, previous + 1e-6) << cct;
            }
            // Also holds at 5500 K, where the gain rises by about 0.0025 against the value at 5450
            // K. The largest regular step, just above 4000 K, is about 0.006.
            EXPECT_LT(std::fabs(previous - g), 0.01) << cct;
        }
        previous = g;
    }
}

}  // namespace
}  // namespace qvtest

namespace qvtest {
namespace {

TEST(SaRun, BadBayerOrderKeepsNeutralPlanesAndReportsTheUpdate)
{
    SaTuningLayout layout;
    // Both lights have a gain of 2.0, so planes filled from the table would read 2.0 whatever the
    // weights; 1.0 shows that they kept their starting value.
    layout.lights = {{1, k2800K, Flat(8192)}, {2, k6500K, Flat(8192)}};
    layout.bayer_order = 4;
    RunFixture r(layout);
    ASSERT_NE(r.module.block, nullptr);
    const qv_oxa_sa_results* res = r.Run(1000);
    // The refused bayer order does not hold back the update flag, so a reader of the results sees
    // an update with neutral planes.
    EXPECT_EQ(res->updated, 1);
    for (int p = 0; p < 4; ++p)
        EXPECT_FLOAT_EQ(res->planes[p][10], 1.0f);
}

}  // namespace
}  // namespace qvtest
