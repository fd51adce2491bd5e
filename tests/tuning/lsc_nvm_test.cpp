// Lens shading from NVM: channel reordering, gains with flip, the two variants and the
// multiplication into the active tables. NVM results and characterisation records are built
// by hand here, so these tests do not depend on the parsers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tuning/lsc_nvm.h"

namespace {

const void* kP0 = reinterpret_cast<const void*>(0x10);
const void* kP1 = reinterpret_cast<const void*>(0x20);
const void* kP2 = reinterpret_cast<const void*>(0x30);
const void* kP3 = reinterpret_cast<const void*>(0x40);

TEST(LscPlanesReorder, MovesPlanesBetweenBayerOrders)
{
    struct Case {
        uint16_t from, to;
        const void* expected[4];
    };
    // 0 Gr R B Gb, 1 R Gr Gb B, 2 B Gb Gr R, 3 Gb B R Gr.
    const Case cases[] = {
        {1, 2, {kP3, kP2, kP1, kP0}},
        {2, 2, {kP0, kP1, kP2, kP3}},
        {0, 1, {kP1, kP0, kP3, kP2}},
        {3, 0, {kP3, kP2, kP1, kP0}},
        {0, 2, {kP2, kP3, kP0, kP1}},
    };
    const void* const src[4] = {kP0, kP1, kP2, kP3};
    for (const Case& c : cases) {
        const void* out[4] = {};
        ASSERT_EQ(lsc_planes_reorder(src, c.from, c.to, out), QV_ERR_NONE) << c.from << "->" << c.to;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.from << "->" << c.to << " plane " << i;
    }
}

TEST(LscPlanesReorder, CodeOutsideZeroToThreeFails)
{
    const void* const src[4] = {kP0, kP1, kP2, kP3};
    const void* out[4] = {};
    EXPECT_EQ(lsc_planes_reorder(src, 4, 0, out), QV_ERR_CORRUPTED);
    EXPECT_EQ(lsc_planes_reorder(src, 0, 4, out), QV_ERR_CORRUPTED);
    EXPECT_EQ(out[0], nullptr);
}

qv_cmc_module Module(uint16_t bayer, uint16_t flip)
{
    qv_cmc_module m{};
    m.header.size = sizeof m;
    m.header.id = 17;
    m.bayer_order = bayer;
    m.flip = flip;
    return m;
}

qv_cmc_sensor Sensor(uint16_t bayer)
{
    qv_cmc_sensor s{};
    s.header.size = sizeof s;
    s.header.id = 2;
    s.bayer_order = bayer;
    return s;
}

TEST(LscPlanesToGains, StoredValueOverTwoToTheBitsPlusOne)
{
    // b = 10: 512 is 1.5; 0 is 1.0; 1024 is 2.0.
    const std::vector<uint16_t> plane = {512, 0, 1024, 256};
    const void* const src[4] = {plane.data(), plane.data(), plane.data(), plane.data()};
    std::vector<float> out(16, -1.0f);
    float* const dst[4] = {&out[0], &out[4], &out[8], &out[12]};
    const qv_cmc_module m = Module(0, 0);
    ASSERT_EQ(lsc_planes_to_gains(src, LSC_SAMPLE_U16, &m, dst, 2, 2, 1024.0f), QV_ERR_NONE);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(dst[p][0], 1.5f);
        EXPECT_EQ(dst[p][1], 1.0f);
        EXPECT_EQ(dst[p][2], 2.0f);
        EXPECT_EQ(dst[p][3], 1.25f);
    }
}

TEST(LscPlanesToGains, FlipCodesMirrorRowsColumnsOrBoth)
{
    // 3 x 2 u8 plane, b = 0 so a gain is value + 1: rows (10 20 30) and (40 50 60).
    const std::vector<uint8_t> plane = {10, 20, 30, 40, 50, 60};
    const void* const src[4] = {plane.data(), plane.data(), plane.data(), plane.data()};
    struct Case {
        uint16_t flip;
        float expected[6];
    };
    const Case cases[] = {
        {0, {11, 21, 31, 41, 51, 61}},
        {1, {31, 21, 11, 61, 51, 41}},
        {2, {41, 51, 61, 11, 21, 31}},
        {3, {61, 51, 41, 31, 21, 11}},
    };
    for (const Case& c : cases) {
        std::vector<float> out(24, -1.0f);
        float* const dst[4] = {&out[0], &out[6], &out[12], &out[18]};
        const qv_cmc_module m = Module(0, c.flip);
        ASSERT_EQ(lsc_planes_to_gains(src, LSC_SAMPLE_U8, &m, dst, 3, 2, 1.0f), QV_ERR_NONE);
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[p][i], c.expected[i]) << "flip " << c.flip << " cell " << i;
    }
    // An unknown flip writes nothing and says so, rather than leaving zero gains behind.
    std::vector<float> out(24, -1.0f);
    float* const dst[4] = {&out[0], &out[6], &out[12], &out[18]};
    const qv_cmc_module m = Module(0, 4);
    EXPECT_EQ(lsc_planes_to_gains(src, LSC_SAMPLE_U8, &m, dst, 3, 2, 1.0f), QV_ERR_CORRUPTED);
    for (float v : out) EXPECT_EQ(v, -1.0f);
}

// A hand-made NVM shading block: lights of four w x h planes, u8 when bits <= 8.
struct NvmShading {
    uint8_t w = 0, h = 0;
    struct Light {
        uint8_t bits;
        std::vector<uint8_t> g8[4];
        std::vector<uint16_t> g16[4];
    };
    std::vector<Light> lights;
    std::vector<qv_nvm_lsc> lsc;
    qv_nvm nvm{};

    // Plane p of light l holds value(p, x, y), x and y 0-based.
    template <typename F>
    void AddLight(uint8_t bits, F value)
    {
        Light l;
        l.bits = bits;
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const unsigned v = value(p, x, y);
                    if (bits <= 8)
                        l.g8[p].push_back(static_cast<uint8_t>(v));
                    else
                        l.g16[p].push_back(static_cast<uint16_t>(v));
                }
        lights.push_back(std::move(l));
    }
    const qv_nvm* Get()
    {
        lsc.clear();
        for (Light& l : lights) {
            qv_nvm_lsc e{};
            e.bit_depth = l.bits;
            for (int p = 0; p < 4; ++p)
                e.grid[p] = l.bits <= 8 ? static_cast<void*>(l.g8[p].data()) : static_cast<void*>(l.g16[p].data());
            lsc.push_back(e);
        }
        nvm.light_count = static_cast<uint8_t>(lights.size());
        nvm.lsc_width = w;
        nvm.lsc_height = h;
        nvm.lsc = lsc.empty() ? nullptr : lsc.data();
        return &nvm;
    }
};

const float* Plane(const lsc_nvm_gains* g, int light, int plane)
{
    return g->lights[light] + static_cast<size_t>(plane) * g->width * g->height;
}

TEST(LscCalibrationFromNvm, EqualSizesGiveTheStoredGainsInSensorOrder)
{
    NvmShading s;
    s.w = 7;
    s.h = 5;
    // Light 0: u8, b = 8, value 10 x plane + x + 7 y. Light 1: u16, b = 10, every value 512.
    s.AddLight(8, [](int p, int x, int y) { return 10 * p + x + 7 * y; });
    s.AddLight(10, [](int, int, int) { return 512; });
    const qv_cmc_module module = Module(1, 0);  // R Gr Gb B
    const qv_cmc_sensor sensor = Sensor(2);     // B Gb Gr R: the planes come out reversed
    lsc_nvm_gains* g = lsc_calibration_from_nvm(7, 5, s.Get(), &sensor, &module);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->light_count, 2);
    EXPECT_EQ(g->width, 7);
    EXPECT_EQ(g->height, 5);
    // Output plane q is NVM plane 3 - q. Cell (x, y) = (2, 1) of NVM plane 3: 30 + 2 + 7 = 39.
    EXPECT_FLOAT_EQ(Plane(g, 0, 0)[1 * 7 + 2], 39.0f / 256 + 1);
    EXPECT_FLOAT_EQ(Plane(g, 0, 3)[1 * 7 + 2], 9.0f / 256 + 1);
    EXPECT_FLOAT_EQ(Plane(g, 0, 1)[0], 20.0f / 256 + 1);
    EXPECT_FLOAT_EQ(Plane(g, 0, 2)[4 * 7 + 6], (10.0f + 6 + 28) / 256 + 1);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 35; ++i) ASSERT_FLOAT_EQ(Plane(g, 1, p)[i], 1.5f);
    lsc_nvm_gains_free(g);
}

TEST(LscCalibrationFromNvm, EnlargesWithTheModuleFlip)
{
    // A ramp along x, enlarged from 7 to 13 columns: the bicubic keeps a linear ramp linear.
    NvmShading s;
    s.w = 7;
    s.h = 5;
    s.AddLight(8, [](int, int x, int) { return 40 + 8 * x; });
    const qv_cmc_module module = Module(0, 1);
    const qv_cmc_sensor sensor = Sensor(0);
    lsc_nvm_gains* g = lsc_calibration_from_nvm(13, 9, s.Get(), &sensor, &module);
    ASSERT_NE(g, nullptr);
    // Mirrored: output column c holds the ramp at x = 6 - c / 2, i.e. 88 - 4 c.
    for (int c = 0; c < 13; ++c) EXPECT_NEAR(Plane(g, 0, 2)[3 * 13 + c], (88.0f - 4 * c) / 256 + 1, 1e-5f) << c;
    lsc_nvm_gains_free(g);
}

TEST(LscCalibrationFromNvm, RefusesWhatItCannotConvert)
{
    const qv_cmc_module module = Module(0, 0);
    const qv_cmc_sensor sensor = Sensor(0);
    auto bowl = [](int, int x, int y) { return 20 + (x - 3) * (x - 3) + (y - 2) * (y - 2); };
    NvmShading s;
    s.w = 7;
    s.h = 5;
    s.AddLight(8, bowl);
    EXPECT_EQ(lsc_calibration_from_nvm(6, 5, s.Get(), &sensor, &module), nullptr) << "shrinking";
    EXPECT_EQ(lsc_calibration_from_nvm(7, 4, s.Get(), &sensor, &module), nullptr) << "shrinking";
    EXPECT_EQ(lsc_calibration_from_nvm(256, 9, s.Get(), &sensor, &module), nullptr) << "side above 255";
    EXPECT_EQ(lsc_calibration_from_nvm(0, 9, s.Get(), &sensor, &module), nullptr);
    EXPECT_EQ(lsc_calibration_from_nvm(9, 9, nullptr, &sensor, &module), nullptr);
    EXPECT_EQ(lsc_calibration_from_nvm(9, 9, s.Get(), nullptr, &module), nullptr);
    EXPECT_EQ(lsc_calibration_from_nvm(9, 9, s.Get(), &sensor, nullptr), nullptr);
    const qv_cmc_module bad_order = Module(4, 0);
    EXPECT_EQ(lsc_calibration_from_nvm(9, 9, s.Get(), &sensor, &bad_order), nullptr);
    const qv_cmc_sensor bad_sensor = Sensor(7);
    EXPECT_EQ(lsc_calibration_from_nvm(9, 9, s.Get(), &bad_sensor, &module), nullptr);
    const qv_cmc_module bad_flip = Module(0, 5);
    EXPECT_EQ(lsc_calibration_from_nvm(9, 9, s.Get(), &sensor, &bad_flip), nullptr);
    EXPECT_EQ(lsc_calibration_from_nvm_fit(9, 9, s.Get(), &sensor, &bad_flip), nullptr);

    NvmShading deep = s;
    deep.lights[0].bits = 17;  // 2^b no longer a gain the NVM can store
    EXPECT_EQ(lsc_calibration_from_nvm(9, 9, deep.Get(), &sensor, &module), nullptr);
    EXPECT_EQ(lsc_calibration_from_nvm_fit(9, 9, deep.Get(), &sensor, &module), nullptr);

    NvmShading none;  // grid size but no shading records
    none.w = 7;
    none.h = 5;
    EXPECT_EQ(lsc_calibration_from_nvm(9, 9, none.Get(), &sensor, &module), nullptr);
    EXPECT_EQ(lsc_calibration_from_nvm_fit(9, 9, none.Get(), &sensor, &module), nullptr);
}

// 512 + 8 (x - 4)^4 + 4 (y - 3)^4 + 6 x y at 1-based cell coordinates, plus 16 per plane: a
// surface of degree 4, stored with b = 10.
unsigned Quartic(int p, int x, int y)
{
    const int X = x + 1, Y = y + 1;
    return 512 + 8 * (X - 4) * (X - 4) * (X - 4) * (X - 4) + 4 * (Y - 3) * (Y - 3) * (Y - 3) * (Y - 3) + 6 * X * Y +
           16 * p;
}

TEST(LscCalibrationFromNvmFit, ReproducesADegreeFourSurfaceOnTheShadingGrid)
{
    NvmShading s;
    s.w = 7;
    s.h = 5;
    s.AddLight(10, Quartic);
    const qv_cmc_module module = Module(1, 0);
    const qv_cmc_sensor sensor = Sensor(2);  // output plane q from NVM plane 3 - q
    lsc_nvm_gains* g = lsc_calibration_from_nvm_fit(13, 9, s.Get(), &sensor, &module);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 13);
    EXPECT_EQ(g->height, 9);
    // Output cell (i, j) samples x = 1 + i / 2, y = 1 + j / 2. Worked by hand for plane 3 (NVM
    // plane 0): (0, 0) 1230, (6, 4) 584, (12, 8) 1434, (1, 1) 858.25, (7, 3) 580.25, over 1024.
    struct Cell {
        int i, j;
        float gain;
    };
    const Cell cells[] = {
        {0, 0, 2.201171875f}, {6, 4, 1.5703125f}, {12, 8, 2.400390625f}, {1, 1, 1.838134765625f}, {7, 3, 1.566650390625f},
    };
    for (const Cell& c : cells)
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR(Plane(g, 0, q)[c.j * 13 + c.i], c.gain + (3 - q) * 16.0f / 1024, 1e-3f)
                << "cell " << c.i << "," << c.j << " plane " << q;
    lsc_nvm_gains_free(g);
}

TEST(LscCalibrationFromNvmFit, NeedsAnNvmGridOfFiveCellsASide)
{
    const qv_cmc_module module = Module(0, 0);
    const qv_cmc_sensor sensor = Sensor(0);
    NvmShading zero;
    zero.w = 0;
    zero.h = 5;
    zero.AddLight(8, [](int, int, int) { return 0; });
    EXPECT_EQ(lsc_calibration_from_nvm_fit(9, 9, zero.Get(), &sensor, &module), nullptr);
    NvmShading narrow;  // a degree-4 fit over four columns is singular
    narrow.w = 4;
    narrow.h = 5;
    narrow.AddLight(8, [](int, int x, int y) { return 10 + x + y; });
    EXPECT_EQ(lsc_calibration_from_nvm_fit(9, 9, narrow.Get(), &sensor, &module), nullptr);
    // Five a side is enough, and a shading grid smaller than the NVM grid is fine for the fit.
    NvmShading five;
    five.w = 5;
    five.h = 5;
    five.AddLight(8, [](int, int, int) { return 64; });
    lsc_nvm_gains* g = lsc_calibration_from_nvm_fit(3, 3, five.Get(), &sensor, &module);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(Plane(g, 0, 1)[i], 1.25f, 1e-4f);
    lsc_nvm_gains_free(g);
}

// Active (record 10) and reference (record 11) shading sets of w x h cells, laid out as records
// with guard bytes behind each.
class ShadingSets {
public:
    static constexpr size_t kGuard = 64;
    ShadingSets(uint16_t active_tables, uint16_t reference_tables, uint16_t w, uint16_t h,
                uint16_t ref_w = 0, uint16_t ref_h = 0)
        : w_(w), h_(h), rw_(ref_w ? ref_w : w), rh_(ref_h ? ref_h : h)
    {
        const size_t act_size = 16 + size_t(active_tables) * (8 + 8 * w * h);
        active_.assign(act_size + kGuard, 0xA5);
        Put32(active_, 0, static_cast<uint32_t>(act_size));
        active_[4] = 100;
        Put16(active_, 6, 10);
        Put16(active_, 8, 2);
        Put16(active_, 10, active_tables);
        Put16(active_, 12, w);
        Put16(active_, 14, h);
        const size_t ref_size = 14 + size_t(reference_tables) * (10 + 8 * rw_ * rh_);
        reference_.assign(ref_size + kGuard, 0x5A);
        Put32(reference_, 0, static_cast<uint32_t>(ref_size));
        reference_[4] = 100;
        Put16(reference_, 6, 11);
        Put16(reference_, 8, reference_tables);
        Put16(reference_, 10, rw_);
        Put16(reference_, 12, rh_);
    }
    qv_cmc_active_shading* Active() { return reinterpret_cast<qv_cmc_active_shading*>(active_.data()); }
    const qv_cmc_reference_shading* Reference() { return reinterpret_cast<const qv_cmc_reference_shading*>(reference_.data()); }

    size_t RefTable(int n) const { return 14 + size_t(n) * (10 + 8 * rw_ * rh_); }
    size_t ActTable(int n) const { return 16 + size_t(n) * (8 + 8 * w_ * h_); }
    void SetReference(int n, uint16_t light, uint16_t a, uint16_t b, uint32_t c, uint16_t gain_base)
    {
        const size_t t = RefTable(n);
        Put16(reference_, t, light);
        Put16(reference_, t + 2, a);
        Put16(reference_, t + 4, b);
        Put32(reference_, t + 6, c);
        for (size_t i = 0; i < 4u * rw_ * rh_; ++i) Put16(reference_, t + 10 + 2 * i, static_cast<uint16_t>(gain_base + i));
    }
    uint16_t ActiveGain(int n, size_t i) const { return Get16(active_, ActTable(n) + 8 + 2 * i); }
    uint16_t ActiveWord(int n, size_t byte) const { return Get16(active_, ActTable(n) + byte); }
    uint32_t ActiveC(int n) const { return Get16(active_, ActTable(n) + 4) | uint32_t(Get16(active_, ActTable(n) + 6)) << 16; }
    bool GuardsIntact() const
    {
        for (size_t i = active_.size() - kGuard; i < active_.size(); ++i)
            if (active_[i] != 0xA5) return false;
        return true;
    }
    std::vector<uint8_t>& active_bytes() { return active_; }

private:
    static void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
    {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        Put16(b, at, uint16_t(v));
        Put16(b, at + 2, uint16_t(v >> 16));
    }
    static uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
    uint16_t w_, h_, rw_, rh_;
    std::vector<uint8_t> active_, reference_;
};

// Gains of w x h cells per light, each light's planes filled from one value list.
struct Gains {
    std::vector<std::vector<float>> planes;
    std::vector<float*> pointers;
    lsc_nvm_gains g{};
    Gains(uint16_t w, uint16_t h, std::vector<std::vector<float>> per_light) : planes(std::move(per_light))
    {
        for (auto& p : planes) {
            p.resize(4u * w * h, p.empty() ? 1.0f : p.back());
            pointers.push_back(p.data());
        }
        g.light_count = static_cast<uint8_t>(planes.size());
        g.width = w;
        g.height = h;
        g.lights = pointers.data();
    }
};

TEST(LscApplyNvmCalibration, ReferenceTimesTheGainsOfEachTablesLight)
{
    ShadingSets sets(2, 2, 2, 1);  // 8 gains per table
    sets.SetReference(0, 2, 11, 12, 0x00130014u, 1000);  // light 2
    sets.SetReference(1, 1, 21, 22, 0x00230024u, 3000);  // light 1
    // Light 1: 1.5 everywhere. Light 2: cell by cell 0.5, 2.0, 1.25, 3.0 (times 30000 above u16),
    // -1 (negative), not-a-number, 1.0, 0.999.
    Gains gains(2, 1, {{1.5f}, {0.5f, 2.0f, 1.25f, 70.0f, -1.0f, NAN, 1.0f, 0.999f}});
    ASSERT_EQ(lsc_apply_nvm_calibration(sets.Active(), sets.Reference(), &gains.g), QV_ERR_NONE);
    // Table 0 (light 2) over reference gains 1000..1007.
    EXPECT_EQ(sets.ActiveGain(0, 0), 500);    // 0.5 x 1000
    EXPECT_EQ(sets.ActiveGain(0, 1), 2002);   // 2 x 1001
    EXPECT_EQ(sets.ActiveGain(0, 2), 1252);   // 1.25 x 1002 = 1252.5, truncated
    EXPECT_EQ(sets.ActiveGain(0, 3), 65535);  // 70 x 1003 saturates
    EXPECT_EQ(sets.ActiveGain(0, 4), 0);      // negative saturates at 0
    EXPECT_EQ(sets.ActiveGain(0, 5), 0);      // not-a-number gives 0
    EXPECT_EQ(sets.ActiveGain(0, 6), 1006);   // 1.0 x 1006
    EXPECT_EQ(sets.ActiveGain(0, 7), 1005);   // 0.999 x 1007 = 1005.993, truncated
    // Its header words come from the reference table.
    EXPECT_EQ(sets.ActiveWord(0, 0), 11);
    EXPECT_EQ(sets.ActiveWord(0, 2), 12);
    EXPECT_EQ(sets.ActiveC(0), 0x00130014u);
    // Table 1 (light 1): 1.5 x (3000 + i).
    EXPECT_EQ(sets.ActiveGain(1, 0), 4500);
    EXPECT_EQ(sets.ActiveGain(1, 1), 4501);  // 4501.5
    EXPECT_EQ(sets.ActiveGain(1, 7), 4510);  // 1.5 x 3007 = 4510.5
    EXPECT_EQ(sets.ActiveWord(1, 0), 21);
    EXPECT_EQ(sets.ActiveC(1), 0x00230024u);
}

TEST(LscApplyNvmCalibration, LightNumberZeroOrAboveTheGainCountEndsTheTables)
{
    for (uint16_t stop_light : {uint16_t(0), uint16_t(3)}) {
        ShadingSets sets(3, 3, 2, 1);
        sets.SetReference(0, 1, 1, 1, 1, 100);
        sets.SetReference(1, stop_light, 2, 2, 2, 200);
        sets.SetReference(2, 2, 3, 3, 3, 300);  // never reached
        Gains gains(2, 1, {{2.0f}, {3.0f}});
        ASSERT_EQ(lsc_apply_nvm_calibration(sets.Active(), sets.Reference(), &gains.g), QV_ERR_NONE);
        EXPECT_EQ(sets.ActiveGain(0, 0), 200) << stop_light;
        // The active tables from the stop on keep their earlier contents.
        EXPECT_EQ(sets.ActiveGain(1, 0), 0xA5A5) << stop_light;
        EXPECT_EQ(sets.ActiveGain(2, 0), 0xA5A5) << stop_light;
        EXPECT_EQ(sets.ActiveWord(2, 0), 0xA5A5) << stop_light;
    }
}

TEST(LscApplyNvmCalibration, WritesNoMoreTablesThanTheActiveSetHolds)
{
    // Three reference tables but one active table: the writes stop at the active record's end.
    ShadingSets sets(1, 3, 2, 1);
    for (int n = 0; n < 3; ++n) sets.SetReference(n, 1, 0, 0, 0, 100);
    Gains gains(2, 1, {{2.0f}});
    ASSERT_EQ(lsc_apply_nvm_calibration(sets.Active(), sets.Reference(), &gains.g), QV_ERR_NONE);
    EXPECT_EQ(sets.ActiveGain(0, 7), 214);
    EXPECT_TRUE(sets.GuardsIntact());
}

TEST(LscApplyNvmCalibration, SetsOfAnotherGridSizeAreRefused)
{
    ShadingSets sets(1, 1, 2, 1, 3, 1);  // reference grid 3 x 1, active grid 2 x 1
    sets.SetReference(0, 1, 0, 0, 0, 100);
    Gains gains(2, 1, {{2.0f}});
    const std::vector<uint8_t> before = sets.active_bytes();
    EXPECT_EQ(lsc_apply_nvm_calibration(sets.Active(), sets.Reference(), &gains.g), QV_ERR_ARGUMENT);
    EXPECT_EQ(sets.active_bytes(), before);

    ShadingSets same(1, 1, 2, 1);
    same.SetReference(0, 1, 0, 0, 0, 100);
    Gains wider(3, 1, {{2.0f}});  // gains made for another grid
    EXPECT_EQ(lsc_apply_nvm_calibration(same.Active(), same.Reference(), &wider.g), QV_ERR_ARGUMENT);
    EXPECT_EQ(lsc_apply_nvm_calibration(same.Active(), same.Reference(), nullptr), QV_ERR_ARGUMENT);
}

}  // namespace
