// The adaptive shading stage: it picks the light whose shading leaves a grey wall grey, on flat
// and on textured scenes, links kinds, ramps the stability, leaves saturated cells out, refuses
// grids too small for its windows, and its fit learns a unit's residual red shading into the
// persisted table within bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../statistics_test_util.h"
#include "oxa/sa/sa_internal.h"
#include "qv/qv_oxa_awb.h"
#include "sa_fixture.h"

namespace qvtest {
namespace {

constexpr uint16_t kW = 24, kH = 18;

// Red gain rising from 1.0 at the centre to 2.0 in the corners of a 9 x 7 tuned grid.
uint16_t RedVignette(int p, int x, int y)
{
    if (p != 1)
        return 4096;
    const double dx = (x - 4) / 4.0, dy = (y - 3) / 3.0;
    return static_cast<uint16_t>(4096 * (1.0 + 0.5 * (dx * dx + dy * dy)));
}

// The lens's red fall-off the vignette above corrects, at statistics cell (x, y).
double RedFalloff(int x, int y)
{
    const double gx = (x + 0.5) * 9.0 / kW - 0.5, gy = (y + 0.5) * 7.0 / kH - 0.5;
    const double dx = (gx - 4) / 4.0, dy = (gy - 3) / 3.0;
    return 1.0 / (1.0 + 0.5 * (dx * dx + dy * dy));
}

// A grey wall seen through the red fall-off, no shading applied by the ISP.
void GreyWall(StatsFrame& f, uint8_t level = 120)
{
    f.add_entry(0);
    f.add_rgbs(kW, kH);
    for (uint16_t y = 0; y < kH; ++y)
        for (uint16_t x = 0; x < kW; ++x)
            f.set_cell(0, x, y,
                       {level, static_cast<uint8_t>(std::lround(level * RedFalloff(x, y))), level, level, 0});
}

struct Stage {
    explicit Stage(uint16_t kind_flat = 3, uint16_t kind_red = 7, uint16_t mode = 2)
        : tuning([&] {
              SaTuningLayout s;
              s.lights = {{kind_flat, k2800K, Flat()}, {kind_red, k6500K, RedVignette}};
              return s;
          }())
    {
        EXPECT_EQ(sa_shading_read(tuning.cmc(), &shading), 0);
        adaptive = sa_adaptive_create(&shading, kW, kH, 2, mode, 0);
        for (auto& p : table_planes)
            p.assign(9 * 7, 0);
        for (int p = 0; p < 4; ++p)
            table.planes[p] = table_planes[p].data();
        table.width = 9;
        table.height = 7;
    }
    ~Stage() { sa_adaptive_free(adaptive); }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    int32_t Run(StatsFrame& f, uint16_t* weights, int segmented = 0)
    {
        oxa_statistics_slot* slot = store.set(f);
        const sa_cells cells{0, 0, 9, 7};
        return sa_adaptive_run(adaptive, &table, weights, nullptr, tuning.context(), slot, &cells, 4500, segmented);
    }
    SaTuning tuning;
    sa_shading shading{};
    sa_adaptive* adaptive = nullptr;
    std::vector<uint16_t> table_planes[4];
    sa_table table{};
    StoreHandle store{kW, kH, 2};
};

TEST(SaAdaptive, FlatWallTakesTheLightThatLeavesItGrey)
{
    Stage st;
    ASSERT_NE(st.adaptive, nullptr);
    StatsFrame f(1, 1000);
    GreyWall(f);
    uint16_t w[2] = {128, 128};
    ASSERT_EQ(st.Run(f, w), 0);
    EXPECT_EQ(sa_stability(st.store.set(f)), 255);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 256);
    EXPECT_LT(st.adaptive->residual[1], 0.02f);
    EXPECT_GT(st.adaptive->residual[0], 3 * st.adaptive->residual[1]);
}

TEST(SaAdaptive, TexturedSceneMeasuresWindows)
{
    Stage st;
    StatsFrame f(1, 1000);
    GreyWall(f);
    // Focus values from 100 to 300: a ratio of 3, not a steady flat scene.
    f.add_af(8, 6, 100);
    f.fill_af_texture(0, 100, 200, 7);
    uint16_t w[2] = {128, 128};
    ASSERT_EQ(st.Run(f, w), 0);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 256);
    // The eight best windows all count: 100 x 8 / 24.
    EXPECT_EQ(st.adaptive->count, 8);
    EXPECT_FLOAT_EQ(st.adaptive->confidence, 100.0f * 8 / 24);
}

TEST(SaAdaptive, SingleLightWeightEndsTheStageUnlessKindsLink)
{
    {
        Stage st(3, 7);
        StatsFrame f(1, 1000);
        GreyWall(f);
        uint16_t w[2] = {256, 0};
        EXPECT_EQ(st.Run(f, w), 0);
        EXPECT_EQ(w[0], 256);
        EXPECT_EQ(w[1], 0);
    }
    {
        // Kind 12 is linked with kind 1: the red-vignette light is measured too, and wins.
        Stage st(1, 12);
        StatsFrame f(1, 1000);
        GreyWall(f);
        uint16_t w[2] = {256, 0};
        EXPECT_EQ(st.Run(f, w), 0);
        EXPECT_EQ(w[0], 0);
        EXPECT_EQ(w[1], 256);
    }
}

TEST(SaAdaptive, StabilityRamps)
{
    struct Case {
        int32_t lo, hi;
        uint8_t s;
    } focus[] = {{100, 180, 255}, {100, 190, 127}, {100, 200, 0}, {0, 100, 0}};
    for (const Case& c : focus) {
        StoreHandle store(kW, kH, 2);
        StatsFrame f(1, 1000);
        f.add_entry(0);
        f.add_rgbs(kW, kH, {100, 100, 100, 100, 0});
        f.add_af(5, 2, c.lo);
        f.af_plane(0, 0)[3] = c.hi;
        EXPECT_EQ(sa_stability(store.set(f)), c.s) << c.hi;
    }
    // Without a focus grid the ramp runs on successive cell sums (plus 1024): 1.04 is halfway.
    StoreHandle store(kW, kH, 2);
    StatsFrame f(1, 1000);
    f.add_entry(0);
    f.add_rgbs(kW, kH, {100, 100, 100, 100, 0});
    f.set_cell(0, 1, 0, {110, 110, 110, 111, 0});  // sums 400, 441, 400: differences 41 and 41
    oxa_statistics_slot* slot = store.set(f);
    // Largest 1024 + 41, smallest 1024 + 0: 1.040 gives trunc(255 x 0.01 / 0.02) = 127.
    EXPECT_EQ(sa_stability(slot), 127);
    // A dark frame is never stable.
    StatsFrame dark(2, 2000);
    dark.add_entry(0);
    dark.add_rgbs(kW, kH, {10, 10, 10, 10, 0});
    EXPECT_EQ(sa_stability(store.set(dark)), 0);
}

TEST(SaAdaptive, SaturatedCellsAreLeftOut)
{
    Stage st;
    StatsFrame f(1, 1000);
    GreyWall(f);
    for (uint16_t x = 0; x < 5; ++x)
        f.set_cell(0, x, 9, {255, 255, 255, 255, static_cast<uint8_t>(x < 4 ? 127 : 126)});
    uint16_t w[2] = {128, 128};
    ASSERT_EQ(st.Run(f, w), 0);
    EXPECT_EQ(st.adaptive->excluded, 4u);
    EXPECT_EQ(w[1], 256);
}

TEST(SaAdaptive, GridsTooSmallForWindowsKeepTheWeights)
{
    SaTuningLayout s;
    s.lights = {{3, k2800K, Flat()}, {7, k6500K, RedVignette}};
    SaTuning tuning(s);
    sa_shading shading;
    ASSERT_EQ(sa_shading_read(tuning.cmc(), &shading), 0);
    sa_adaptive* a = sa_adaptive_create(&shading, kW, kH, 2, 2, 0);
    std::vector<uint16_t> planes[4];
    sa_table table{};
    for (int p = 0; p < 4; ++p) {
        planes[p].assign(63, 4096);
        table.planes[p] = planes[p].data();
    }
    table.width = 9;
    table.height = 7;
    for (auto wh : {std::pair<uint16_t, uint16_t>{5, 3}, {11, 3}, {5, 7}, {1, 1}}) {
        StoreHandle store(kW, kH, 2);
        StatsFrame f(1, 1000);
        f.add_entry(0);
        f.add_rgbs(wh.first, wh.second, {100, 90, 100, 100, 0});
        f.add_af(8, 6, 100);
        f.fill_af_texture(0, 100, 200, 3);
        uint16_t w[2] = {100, 156};
        const sa_cells cells{0, 0, 9, 7};
        EXPECT_NE(sa_adaptive_run(a, &table, w, nullptr, tuning.context(), store.set(f), &cells, 4500, 0), 0);
        EXPECT_EQ(w[0], 100);
        EXPECT_EQ(w[1], 156);
    }
    sa_adaptive_free(a);
}

}  // namespace
}  // namespace qvtest

namespace qvtest {
namespace {

// A grey wall through the unit's lens, which darkens red towards the corners by 8 % more than
// the tuned red vignette corrects, seen after the planes the adaptor handed out: the loop the
// camera closes, reduced to the statistics.
struct LearningLoop {
    LearningLoop()
        : tuning([] {
              SaTuningLayout s;
              s.lights = {{3, k2800K, Flat()}, {7, k6500K, RedVignette}};
              s.with_262 = true;
              s.mode = 3;
              return s;
          }()),
          module(tuning.context(), nullptr, kW, kH)
    {
    }
    static double UnitRed(int x, int y)
    {
        const double dx = (x + 0.5 - kW / 2.0) / (kW / 2.0), dy = (y + 0.5 - kH / 2.0) / (kH / 2.0);
        return RedFalloff(x, y) * (1.0 - 0.04 * (dx * dx + dy * dy));
    }
    // Bilinear sample of a 9 x 7 plane at statistics cell (x, y); 1.0 before the first planes.
    double Gain(int p, int x, int y) const
    {
        const qv_oxa_sa_results* r = sa_results(module.block);
        if (!have_planes)
            return 1.0;
        const double gx = std::min(std::max((x + 0.5) * r->width / kW - 0.5, 0.0), r->width - 1.0);
        const double gy = std::min(std::max((y + 0.5) * r->height / kH - 0.5, 0.0), r->height - 1.0);
        const int x0 = static_cast<int>(gx), y0 = static_cast<int>(gy);
        const int x1 = std::min(x0 + 1, r->width - 1), y1 = std::min(y0 + 1, r->height - 1);
        const double fx = gx - x0, fy = gy - y0;
        const float* q = r->planes[p];
        const double top = q[y0 * r->width + x0] * (1 - fx) + q[y0 * r->width + x1] * fx;
        const double bottom = q[y1 * r->width + x0] * (1 - fx) + q[y1 * r->width + x1] * fx;
        return top * (1 - fy) + bottom * fy;
    }
    StatsFrame Frame(uint64_t frame_id, uint64_t now, double level = 90.0)
    {
        StatsFrame f(frame_id, now);
        f.add_entry(0);
        f.add_rgbs(kW, kH);
        f.set_rgbs_flags(0, 1);
        auto q = [](double v) { return static_cast<uint8_t>(std::lround(std::min(v, 255.0))); };
        for (uint16_t y = 0; y < kH; ++y)
            for (uint16_t x = 0; x < kW; ++x) {
                const uint8_t g = q(level * Gain(0, x, y));
                f.set_cell(0, x, y, {g, q(level * UnitRed(x, y) * Gain(1, x, y)), q(level * Gain(2, x, y)), g, 0});
            }
        // A textured scene in focus terms, so that the windows are measured and learning runs.
        f.add_af(8, 6, 100);
        f.fill_af_texture(0, 100, 200, static_cast<uint32_t>(id));
        return f;
    }
    // R / G of the wall at a corner cell against the centre, as the sensor now sees it.
    double CornerToCentre()
    {
        const double corner = level_ratio(0, 0), centre = level_ratio(kW / 2, kH / 2);
        return corner / centre;
    }
    double level_ratio(int x, int y) { return UnitRed(x, y) * Gain(1, x, y) / Gain(0, x, y); }
    void Step(uint64_t now, uint32_t cct = 6500)
    {
        StatsFrame f = Frame(++id, now);
        oxa_statistics_slot* slot = store.set(f);
        const qv_oxa_awb_results awb{1, 1, 1, 1, cct, 0};
        sa_run_internal(store.s, module.block, tuning.context(), slot, &awb, nullptr, 0);
        have_planes = have_planes || sa_results(module.block)->updated;
    }
    uint16_t Correction(uint32_t light, uint32_t plane, int x, int y) const
    {
        return sa_payload_grid(module.block->persisted->payload, &module.block->shading, light, plane)[y * 9 + x];
    }
    uint64_t Updates(uint32_t light) const
    {
        uint64_t n;
        std::memcpy(&n, module.block->persisted->payload + 136 + 8 * light, 8);
        return n;
    }
    SaTuning tuning;
    SaModule module;
    StoreHandle store{kW, kH, 2};
    uint64_t id = 0;
    bool have_planes = false;
};

TEST(SaLearning, ResidualRedShadingIsLearntAndStaysBounded)
{
    LearningLoop loop;
    ASSERT_NE(loop.module.block, nullptr);
    ASSERT_NE(loop.module.block->persisted, nullptr);
    loop.Step(1000);
    const double before = loop.CornerToCentre();
    EXPECT_LT(before, 0.95);  // the unit's extra 8 % in the corner
    uint64_t now = 1000;
    for (int i = 0; i < 1000; ++i) {
        now += 1100000;
        loop.Step(now);
        for (int y : {0, 3, 6})
            for (int x : {0, 4, 8})
                for (uint32_t p = 0; p < 4; ++p) {
                    ASSERT_GE(loop.Correction(1, p, x, y), 512);
                    ASSERT_LE(loop.Correction(1, p, x, y), 2048);
                }
        if (i == 99) {
            EXPECT_NEAR(loop.CornerToCentre(), 1.0, 0.03);
        }
    }
    EXPECT_NEAR(loop.CornerToCentre(), 1.0, 0.03);
    // Only the light near the colour temperature learns; its red plane rose in the corner, the
    // green ones stayed.
    EXPECT_GT(loop.Updates(1), 10u);
    EXPECT_EQ(loop.Updates(0), 0u);
    EXPECT_GT(loop.Correction(1, 1, 0, 0), 1024 + 20);
    EXPECT_EQ(loop.Correction(1, 0, 0, 0), 1024);
    EXPECT_EQ(loop.Correction(0, 1, 0, 0), 1024);
}

TEST(SaLearning, NothingIsLearntFarFromTheLightsTemperature)
{
    LearningLoop loop;
    uint64_t now = 1000;
    for (int i = 0; i < 20; ++i, now += 1100000)
        loop.Step(now, 4800);  // outside 0.85 x 6500 .. 1.1 x 6500 and 0.85 x 2800 .. 1.1 x 2800
    EXPECT_EQ(loop.Updates(0), 0u);
    EXPECT_EQ(loop.Updates(1), 0u);
}

}  // namespace
}  // namespace qvtest
