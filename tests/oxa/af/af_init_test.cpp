// Focus-module state: defaults without tuning, the private record's values and their bounds, the
// window grid and its centre and corners, and the persisted blocks across a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "af_fixture.h"
#include "support/stats_generator.h"
#include "oxa/statistics_test_util.h"

namespace {

using aftest::Calibration;
using aftest::Context;
using aftest::Record259;
using aftest::State;
using aftest::Stored;

std::vector<int32_t> Positions(const oxa_lens_table& t) { return std::vector<int32_t>(t.position, t.position + 10); }

TEST(AfInit, DefaultsWithoutTuning)
{
    qvtest::MknHandle mkn;
    State s(af_init(nullptr, nullptr, mkn.h, nullptr));
    ASSERT_NE(s.s, nullptr);
    EXPECT_EQ(s->grid.window_count, 15);
    EXPECT_EQ(s->centre_window, 7);
    EXPECT_EQ(std::vector<uint32_t>(s->centre_windows, s->centre_windows + 4), (std::vector<uint32_t>{2, 6, 8, 12}));
    EXPECT_EQ(std::vector<int32_t>(s->corner_windows, s->corner_windows + 4), (std::vector<int32_t>{0, 4, 10, 14}));
    EXPECT_EQ(Positions(s->lens_table), (std::vector<int32_t>{100, 175, 181, 190, 197, 207, 230, 380, 400, 430}));
    EXPECT_EQ(Positions(s->lens_table_ref), Positions(s->lens_table));
    EXPECT_EQ(s->optics.hyperfocal, 2867);  // 439 x 439 / 67.2
    EXPECT_EQ(std::vector<int32_t>(s->tuning.thresholds, s->tuning.thresholds + 11),
              (std::vector<int32_t>{49152, 0x20000, 0x40000, 0x60000, 0x80000, 0xC0000, 0x100000, 0x180000, 0x200000,
                                    0x300000, 0x400000}));
    EXPECT_EQ(std::vector<uint8_t>(s->tuning.step_counts, s->tuning.step_counts + 5),
              (std::vector<uint8_t>{7, 5, 4, 3, 2}));
    EXPECT_EQ(std::vector<uint8_t>(s->tuning.scaled_limits, s->tuning.scaled_limits + 3),
              (std::vector<uint8_t>{14, 20, 12}));
    EXPECT_EQ(s->tuning.flags, 14);
    EXPECT_EQ(s->persist_a_size, 39392u);
    EXPECT_EQ(s->persist_b_size, 672u);
    EXPECT_EQ(s->results->object_distance, 10000);
    EXPECT_EQ(s->results->converged, 1);
    EXPECT_EQ(s->grid.half, 7);
    EXPECT_EQ(s->grid.two_thirds, 10);
    // Block B starts with its learned defaults and the bin count.
    EXPECT_EQ(s->b.header->bin_count, 10);
    EXPECT_EQ(s->b.mid->class_seen[7], 1);
    uint32_t fill;
    std::memcpy(&fill, &s->b.tail->fields[0], 4);
    EXPECT_EQ(fill, 0x7F7F7F7Fu);
    EXPECT_EQ(s->a.header->lens_travel, 1023);
    EXPECT_EQ(s->a.header->near_position, 80 + 175);

    std::vector<uint8_t> inf = mkn.payload(QV_MKN_FORMAT_S32, 2), seven = mkn.payload(QV_MKN_FORMAT_S32, 3);
    ASSERT_EQ(inf.size(), 4u);
    ASSERT_EQ(seven.size(), 4u);
    int32_t v;
    std::memcpy(&v, inf.data(), 4);
    EXPECT_EQ(v, 175);
    std::memcpy(&v, seven.data(), 4);
    EXPECT_EQ(v, 380);
}

TEST(AfInit, SwitchedOffByTheTuningRecord)
{
    Record259 r;
    r.flags = AF_TUNING_FLAG_OFF | AF_TUNING_FLAG_USE_RECORD;
    Context c(&r, nullptr);
    EXPECT_EQ(af_init(c.ctx, nullptr, nullptr, nullptr), nullptr);
}

// The window grid of the record: its centre cross and corners, or the default grid when the
// record's grid is empty or too large to log.
TEST(AfInit, WindowGrids)
{
    struct Case {
        uint8_t w, h;
        uint16_t n;
        int16_t centre;
        uint32_t above, below;
        int32_t corner_br;
    } cases[] = {
        {5, 3, 15, 7, 2, 12, 14},
        {4, 2, 8, 4, 4, 4, -1},    // even height: above and below are the centre; N < 9: no corners
        {3, 3, 9, 4, 1, 7, 8},
        {9, 2, 18, 9, 9, 9, -1},   // two rows: no corners
        {1, 1, 1, 0, 0, 0, -1},
        {0, 3, 15, 7, 2, 12, 14},  // empty grid: the default
        {17, 16, 15, 7, 2, 12, 14}, // 272 windows do not fit the makernote logs
    };
    for (const Case& k : cases) {
        Record259 r;
        r.grid = {k.w, k.h, 70, 67};
        Context c(&r, nullptr);
        State s(af_init(c.ctx, nullptr, nullptr, nullptr));
        ASSERT_NE(s.s, nullptr);
        EXPECT_EQ(s->grid.window_count, k.n) << int(k.w) << "x" << int(k.h);
        EXPECT_EQ(s->centre_window, k.centre) << int(k.w) << "x" << int(k.h);
        EXPECT_EQ(s->centre_windows[0], k.above) << int(k.w) << "x" << int(k.h);
        EXPECT_EQ(s->centre_windows[3], k.below) << int(k.w) << "x" << int(k.h);
        EXPECT_EQ(s->corner_windows[3], k.corner_br) << int(k.w) << "x" << int(k.h);
    }
}

// Scales of the private record: 0 keeps the defaults, 256 (1.0) keeps the bases, and no scale
// can make a count or limit 0 (they are divisors of the search).
TEST(AfInit, TuningScales)
{
    struct Case {
        uint16_t step_scale, scale_1;
        uint16_t limit_scale;
        uint8_t step_0, step_4;
        uint32_t limit_1_0;
        uint8_t limit_0;
    } cases[] = {
        {0, 0, 0, 7, 2, 28, 14},
        {256, 256, 256, 7, 2, 28, 14},
        {512, 512, 512, 4, 1, 14, 7},      // halves: 3.5 rounds to 4, 1 stays 1
        {60000, 60000, 60000, 1, 1, 1, 1}, // never 0
        {1, 1, 7, 255, 255, 7168, 255},    // 14 x 256 / 7 = 512 does not wrap to 0
    };
    for (const Case& k : cases) {
        Record259 r;
        r.step_scale = k.step_scale;
        r.scale_1 = k.scale_1;
        r.limit_scales = {k.limit_scale, k.limit_scale, k.limit_scale};
        Context c(&r, nullptr);
        State s(af_init(c.ctx, nullptr, nullptr, nullptr));
        ASSERT_NE(s.s, nullptr);
        EXPECT_EQ(s->tuning.step_counts[0], k.step_0) << k.step_scale;
        EXPECT_EQ(s->tuning.step_counts[4], k.step_4) << k.step_scale;
        EXPECT_EQ(s->tuning.limits_1[0], k.limit_1_0) << k.scale_1;
        EXPECT_EQ(s->tuning.scaled_limits[0], k.limit_0) << k.limit_scale;
    }
    // Without the use-record flag the record's values do not apply, its flags still do.
    Record259 r;
    r.flags = AF_TUNING_FLAG_CALIBRATION;
    r.base = 0x1000;
    Context c(&r, nullptr);
    State s(af_init(c.ctx, nullptr, nullptr, nullptr));
    EXPECT_EQ(s->tuning.thresholds[1], 0x20000);
    EXPECT_EQ(s->tuning.flags, AF_TUNING_FLAG_CALIBRATION);
}

// The lens maximum sizes the persisted block: only 1..65535 counts as calibrated.
TEST(AfInit, LensRange)
{
    struct Case {
        int32_t lens_max;
        uint32_t range;
        int32_t optics_max;
        uint64_t size_a, size_b;
    } cases[] = {
        {1023, 1023, 1023, 39376, 672},
        {1024, 1024, 1024, 39392, 672},
        {0, 1024, 1023, 39392, 672},
        {-5, 1024, 1023, 39392, 672},
        {70000, 1024, 1023, 39392, 672},
        {300, 300, 300, 144 + 6000 + 1200 + 600 + 2400 + 4432, 592 + 48},
    };
    for (const Case& k : cases) {
        Calibration cal;
        cal.lens_max = k.lens_max;
        Context c(nullptr, &cal);
        State s(af_init(c.ctx, nullptr, nullptr, nullptr));
        ASSERT_NE(s.s, nullptr);
        EXPECT_EQ(s->lens_range, k.range) << k.lens_max;
        EXPECT_EQ(s->optics.lens_max, k.optics_max) << k.lens_max;
        EXPECT_EQ(s->persist_a_size, k.size_a) << k.lens_max;
        EXPECT_EQ(s->persist_b_size, k.size_b) << k.lens_max;
    }
}

TEST(AfInit, OpticsFromCalibration)
{
    Calibration cal;
    cal.focal_length = 350;
    cal.f_number = 200;
    cal.word = 12;
    Context c(nullptr, &cal);
    State s(af_init(c.ctx, nullptr, nullptr, nullptr));
    ASSERT_NE(s.s, nullptr);
    EXPECT_EQ(s->optics.focal_length, 350);
    EXPECT_EQ(s->optics.closest_distance, 120);
    EXPECT_EQ(s->optics.hyperfocal, 1531);  // 122500 / (0.002 x 200 x 200): the circle of record 20
    // The context's table is the current one, and block B keeps a copy of it.
    ASSERT_NE(c.ctx->lens_table, nullptr);
    EXPECT_EQ(Positions(s->lens_table), Positions(*c.ctx->lens_table));
    EXPECT_EQ(Positions(s->b.header->lens_table), Positions(*c.ctx->lens_table));
}

// init -> stored -> init gives the same bytes; a learnt table in block B survives.
TEST(AfPersist, RoundTrip)
{
    Calibration cal;
    Context c(nullptr, &cal);
    State first(af_init(c.ctx, nullptr, nullptr, nullptr));
    ASSERT_NE(first.s, nullptr);
    first->b.header->lens_table.position[0] += 3;  // as learning would move it
    first->b.tail->sharpness_factor[2] = 1.3f;
    first->a.position_values_1[17] = 42;
    Stored stored(first.s);
    State second(af_init(c.ctx, stored.Handler(), nullptr, nullptr));
    ASSERT_NE(second.s, nullptr);
    Stored again(second.s);
    EXPECT_EQ(again.a, stored.a);
    EXPECT_EQ(again.b, stored.b);
    EXPECT_EQ(second->lens_table.position[0], first->b.header->lens_table.position[0]);
    qv_binary_data versions;
    af_get_oxad_record(&versions, second.s, 4);
    ASSERT_EQ(versions.size, 8u);
    EXPECT_EQ(static_cast<uint32_t*>(versions.data)[0], AF_PERSIST_VERSION);
    af_get_oxad_record(&versions, second.s, 5);
    EXPECT_EQ(versions.data, nullptr);
    EXPECT_EQ(versions.size, 0u);
}

// Stored blocks that must not be restored: each leaves the defaults (and the context's table).
TEST(AfPersist, RejectedBlocks)
{
    Calibration cal;
    Context c(nullptr, &cal);
    State fresh(af_init(c.ctx, nullptr, nullptr, nullptr));
    const std::vector<int32_t> context_table = Positions(*c.ctx->lens_table);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        void (*spoil)(Stored&, oxa_af_state*);
    } cases[] = {
        {"version", [](Stored& d, oxa_af_state*) { d.version_b = 0x150600; }},
        {"size", [](Stored& d, oxa_af_state*) { d.b.push_back(0); }},
        {"equal ends", [](Stored& d, oxa_af_state*) {
             oxa_lens_table t;
             std::memcpy(&t, d.b.data(), sizeof t);
             t.position[9] = t.position[0];
             std::memcpy(d.b.data(), &t, sizeof t);
         }},
        {"L3 = L7", [](Stored& d, oxa_af_state*) {
             oxa_lens_table t;
             std::memcpy(&t, d.b.data(), sizeof t);
             t.position[3] = t.position[4] = t.position[5] = t.position[6] = t.position[7];
             std::memcpy(d.b.data(), &t, sizeof t);
         }},
        {"bin count", [](Stored& d, oxa_af_state*) { d.b[232] = 200; }},
        {"NaN factor", [](Stored& d, oxa_af_state* s) {
             const size_t at = reinterpret_cast<uint8_t*>(&s->b.tail->sharpness_factor[3]) - s->persist_b;
             const float v = std::numeric_limits<float>::quiet_NaN();
             std::memcpy(d.b.data() + at, &v, 4);
         }},
        {"huge base", [](Stored& d, oxa_af_state* s) {
             const size_t at = reinterpret_cast<uint8_t*>(&s->b.tail->threshold_base[0]) - s->persist_b;
             const int32_t v = 0x40000000;
             std::memcpy(d.b.data() + at, &v, 4);
         }},
    };
    (void)nan;
    for (const Case& k : cases) {
        Stored stored(fresh.s);
        // A learnt table that would be taken if the block were restored.
        oxa_lens_table learnt;
        std::memcpy(&learnt, stored.b.data(), sizeof learnt);
        learnt.position[0] += 1;
        std::memcpy(stored.b.data(), &learnt, sizeof learnt);
        k.spoil(stored, fresh.s);
        State s(af_init(c.ctx, stored.Handler(), nullptr, nullptr));
        ASSERT_NE(s.s, nullptr) << k.what;
        EXPECT_EQ(Positions(s->lens_table), context_table) << k.what;
        EXPECT_EQ(s->b.header->bin_count, s->bins) << k.what;
        EXPECT_EQ(s->b.mid->class_seen[0], 1) << k.what;
    }
    // Block A: a class count past the class table.
    Stored stored(fresh.s);
    stored.a[8] = 17;
    stored.a[200] = 9;
    State s(af_init(c.ctx, stored.Handler(), nullptr, nullptr));
    EXPECT_EQ(s->a.header->data_1, 0u);
    EXPECT_EQ(s->persist_a[200], 0);
}

}  // namespace
