// The focus run: the fixed-focus and manual modes, the lens scale of inverted and offset lenses,
// regions, the one-shot quick accept, exposure compensation, orientation and the settle wait.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "af_fixture.h"
#include "oxa/statistics_test_util.h"
#include "qv/qv_oxa_af.h"
#include "support/stats_generator.h"

namespace {

using aftest::Calibration;
using aftest::Context;
using aftest::State;

struct Request {
    uint32_t trigger = 0, mode = 0, range_word = 2, metering_word = 0, assist_mode = 2;
    const int32_t* region = nullptr;
    int32_t lens = 0;
    uint64_t lens_time = 0;
    const qv_oxa_af_manual* manual = nullptr;
    uint8_t reset = 0;
};

int32_t Go(oxa_statistics_slot* slot, State& s, const Request& r)
{
    return af_run_internal(slot, s.s, r.trigger, r.mode, r.range_word, r.metering_word, r.assist_mode, r.region,
                           r.lens, r.lens_time, r.manual, r.reset);
}

qvtest::StatsFrame Frame(uint64_t id, bool with_af = true)
{
    qvtest::StatsFrame f(id, 1000 * id);
    qvtest::one_input(f, 16, 12, 100);
    if (with_af)
        f.add_af(16, 12, 5000 + static_cast<int32_t>(id));
    return f;
}

// The built-in table 100, 175, ..., 430 and the default optics (hand-worked targets).
TEST(AfRun, FixedFocusAndManualModes)
{
    struct Case {
        const char* what;
        uint32_t mode;
        qv_oxa_af_manual manual;
        int32_t reported;
        int32_t target;
        uint32_t move;
    } cases[] = {
        {"infinity at infinity", 1, {}, 175, 175, 0},
        {"infinity", 1, {}, 300, 175, 1},
        {"hyperfocal: 2458 mm", 2, {}, 300, 183, 1},
        {"hold", 3, {0, 0, 0, 0}, 250, 250, 0},
        {"distance", 3, {2458, 0, 0, 1}, 250, 183, 1},
        {"position", 3, {0, 260, 0, 2}, 250, 260, 1},
        {"value", 3, {0, 0, 4576, 3}, 250, 365, 1},
        {"position past the lens", 3, {0, 5000, 0, 2}, 250, 1023, 1},
        {"position below the table", 3, {0, -50, 0, 2}, 250, 100, 1},
        {"distance closer than the focal length", 3, {-7, 0, 0, 1}, 250, 430, 1},
    };
    for (const Case& k : cases) {
        qvtest::StoreHandle store(80, 60, 2);
        State s(af_init(nullptr, nullptr, nullptr, nullptr));
        s->optics.closest_distance = 0;  // so that the last row reaches the focal length
        qvtest::StatsFrame f = Frame(1);
        Request r;
        r.mode = k.mode;
        r.manual = &k.manual;
        r.lens = k.reported;
        EXPECT_EQ(Go(store.set(f), s, r), 0) << k.what;
        EXPECT_EQ(s->results->status, 3u) << k.what;
        EXPECT_EQ(s->results->lens_position, k.target) << k.what;
        EXPECT_EQ(s->results->lens_move, k.move) << k.what;
    }
}

// An inverted lens: the run works mirrored against the lens maximum and reports in the driver's
// scale; a negative offset never reports a negative position.
TEST(AfRun, LensScale)
{
    Calibration cal;
    cal.p0 = 600;  // calibration positions fall towards close focus
    cal.p1 = 200;
    Context c(nullptr, &cal);
    {
        State s(af_init(c.ctx, nullptr, nullptr, nullptr));
        ASSERT_EQ(s->lens_table.inverted, 1);
        qvtest::StoreHandle store(80, 60, 2);
        qvtest::StatsFrame f = Frame(1);
        qv_oxa_af_manual hold{0, 0, 0, 0};
        Request r;
        r.mode = 3;
        r.manual = &hold;
        r.lens = 1000;  // 23 in the run's scale
        Go(store.set(f), s, r);
        EXPECT_EQ(s->last_lens_position, 0);  // the manual modes do not count frames
        EXPECT_EQ(s->results->lens_position, 1000);
        EXPECT_EQ(s->results->lens_move, 0u);
        r.mode = 1;
        qvtest::StatsFrame g = Frame(2);
        Go(store.set(g), s, r);
        EXPECT_EQ(s->results->lens_position, 1023 - s->lens_table.position[1]);
    }
    Calibration offset;
    offset.lens_offset = -50;
    Context d(nullptr, &offset);
    State s(af_init(d.ctx, nullptr, nullptr, nullptr));
    qvtest::StoreHandle store(80, 60, 2);
    qvtest::StatsFrame f = Frame(1);
    qv_oxa_af_manual hold{0, 0, 0, 0};
    Request r;
    r.mode = 3;
    r.manual = &hold;
    r.lens = -30;  // 20 in the run's scale
    Go(store.set(f), s, r);
    EXPECT_EQ(s->results->lens_position, 0);  // not -30
}

// A one-shot trigger on a focus that still holds answers at once, in the driver's scale.
TEST(AfRun, QuickAcceptReportsDriverPositions)
{
    Calibration cal;
    cal.p0 = 600;
    cal.p1 = 200;
    Context c(nullptr, &cal);
    State s(af_init(c.ctx, nullptr, nullptr, nullptr));
    for (uint32_t w = 0; w < 15; ++w)
        s->counters.window_hits[w] = 1;
    qvtest::StoreHandle store(80, 60, 2);
    qvtest::StatsFrame f = Frame(1);
    Request r;
    r.trigger = 1;
    r.lens = 1000;
    EXPECT_EQ(Go(store.set(f), s, r), 0);
    EXPECT_EQ(s->results->status, 3u);
    EXPECT_EQ(s->results->lens_position, 1000);
    EXPECT_EQ(s->results->lens_move, 0u);
    // Without a still-valid focus the trigger starts a search; its first pass is not counted
    // against the trigger's hold.
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    qvtest::StoreHandle other(80, 60, 2);
    for (uint64_t id = 1; id <= 3; ++id) {
        qvtest::StatsFrame g = Frame(id);
        Go(other.set(g), t, r);
    }
    EXPECT_EQ(t->results->status, 1u);
    EXPECT_EQ(t->trigger_hold, 0);
}

TEST(AfRun, Regions)
{
    qvtest::MknHandle mkn;
    qvtest::StoreHandle store(80, 60, 2);
    State s(af_init(nullptr, nullptr, mkn.h, nullptr));
    qvtest::StatsFrame f = Frame(1, false);  // no AF grid: the layout does not overwrite the records
    const int32_t empty[4] = {1000, 1000, 0, 500};
    Request r;
    r.metering_word = 1;
    r.region = empty;
    Go(store.set(f), s, r);
    EXPECT_EQ(s->grid.region_left, 2048);
    EXPECT_EQ(s->grid.region_width, 4096);
    EXPECT_EQ(s->grid.region_from_input, 0);
    EXPECT_EQ(s->grid.region_changed, 1);
    for (uint16_t name : {4, 5, 6, 7}) {
        std::vector<uint8_t> v = mkn.payload(QV_MKN_FORMAT_FLOAT, name);
        ASSERT_EQ(v.size(), 4u) << name;
        float x;
        std::memcpy(&x, v.data(), 4);
        EXPECT_EQ(x, 0.0f) << name;
    }
    // An input region past the frame's edge is refused by the layout: the default region.
    const int32_t region[4] = {4096, 1000, 4097, 2000};
    r.region = region;
    qvtest::StatsFrame g = Frame(2);
    Go(store.set(g), s, r);
    EXPECT_EQ(s->grid.region_from_input, 0);
    EXPECT_EQ(s->grid.region_left, 2048);
    const int32_t inside[4] = {4096, 1000, 4096, 2000};
    r.region = inside;
    qvtest::StatsFrame g2 = Frame(3);
    Go(store.set(g2), s, r);
    EXPECT_EQ(s->grid.region_from_input, 1);
    EXPECT_EQ(s->grid.region_left, 4096);
    EXPECT_EQ(af_roi_is_valid(s.s), 1);
    // A face region from the statistics while no input region is active.
    qvtest::StatsFrame h = Frame(4);
    h.add_face(1000, 1000, 3000, 2000);
    r.metering_word = 0;
    Go(store.set(h), s, r);
    EXPECT_EQ(s->grid.region_from_statistics, 1);
    EXPECT_EQ(s->grid.region_left, 1000);
    EXPECT_EQ(s->grid.region_width, 2000);
    EXPECT_EQ(s->grid.region_height, 1000);
}

TEST(AfRun, ExposureCompensation)
{
    State s(af_init(nullptr, nullptr, nullptr, nullptr));
    af_focus_values* v = &s->values;
    for (uint32_t w = 0; w < 15; ++w)
        v->fv1_saved[w] = v->fv1[w] = 1000;
    s->frame_count = 6;  // ring slot 1
    s->total_exposure_ring[1] = 1060;
    s->total_exposure_delta = 60;  // from 1000: above 5 % of 1060
    EXPECT_EQ(af_compensate_exposure(s.s, v), 2);
    EXPECT_EQ(v->fv1[3], 943u);  // 1000 x (1 - 60 / 1060)
    s->total_exposure_delta = -60;
    EXPECT_EQ(af_compensate_exposure(s.s, v), 1);
    s->total_exposure_delta = 60;
    EXPECT_EQ(af_compensate_exposure(s.s, v), 0);  // a rise right after a fall
    s->total_exposure_delta = 50;                  // below 53
    EXPECT_EQ(af_compensate_exposure(s.s, v), 0);
    s->total_exposure_ring[1] = 0;  // no exposure to compare with
    s->total_exposure_delta = 60;
    v->fv1[3] = 7;
    EXPECT_EQ(af_compensate_exposure(s.s, v), 0);
    EXPECT_EQ(v->fv1[3], 7u);
}

// Orientation events shift both lens tables; an event without a usable divisor changes nothing.
TEST(AfRun, Orientation)
{
    Calibration cal;
    Context c(nullptr, &cal);
    State s(af_init(c.ctx, nullptr, nullptr, nullptr));
    const int32_t base = s->lens_table.position[1];
    qvtest::StoreHandle store(80, 60, 2);
    struct Case {
        float f16, f20;
        int32_t shift;
    } cases[] = {{1.0f, 0.0f, 0}, {NAN, 1.0f, 0}, {-0.5f, 1.0f, 40}, {0.25f, 1.0f, -20}, {-9.0f, 1.0f, 80}};
    uint64_t id = 1;
    for (const Case& k : cases) {
        qv_oxa_sensor_event ev{};
        ev.timestamp = 1000 * id;
        ev.values[2] = k.f16;
        ev.values[3] = k.f20;
        qv_oxa_sensor_events events{};
        events.lists[0].events = &ev;
        events.lists[0].count = 1;
        ASSERT_EQ(oxa_sensor_events_set_internal(store.s, &events), 0);
        qvtest::StatsFrame f = Frame(id++);
        Request r;
        r.mode = 1;
        Go(store.set(f), s, r);
        EXPECT_EQ(s->lens_table.position[1], base + k.shift) << k.f16 << "/" << k.f20;
        EXPECT_EQ(s->lens_table_ref.position[1], base + k.shift) << k.f16 << "/" << k.f20;
    }
}

// The auto mode counts new statistics, waits while the lens settles and keeps the values of a
// settling frame as the reference.
TEST(AfRun, AutoModeAndSettleWait)
{
    qvtest::StoreHandle store(80, 60, 2);
    State s(af_init(nullptr, nullptr, nullptr, nullptr));
    s->search.reference_held = 1;  // a scene the monitor holds: no search starts
    Request r;
    r.lens = 200;
    for (uint64_t id = 1; id <= 3; ++id) {
        qvtest::StatsFrame f = Frame(id);
        EXPECT_EQ(Go(store.set(f), s, r), 0);
    }
    EXPECT_EQ(s->frame_count, 3);
    EXPECT_EQ(s->last_lens_position, 200);
    EXPECT_EQ(s->results->status, 0u);
    EXPECT_EQ(s->results->object_distance, af_lens_position_to_distance(&s->lens_table, &s->optics, 200));
    // The lens was asked to move: within 24 ms of the move the frame is a settling one.
    s->results->lens_move = 1;
    qvtest::StatsFrame f = Frame(100);  // timestamp 100000
    r.lens_time = 100000 - 24000;
    Go(store.set(f), s, r);
    EXPECT_EQ(s->lens_settling, 1);
    EXPECT_EQ(s->results->lens_move, 0u);
    EXPECT_EQ(s->eval.reference_1[0], s->values.fv1[0]);
    EXPECT_EQ(s->frame_count, 3);
    qvtest::StatsFrame g = Frame(101);
    r.lens_time = 0;
    Go(store.set(g), s, r);
    EXPECT_EQ(s->lens_settling, 0);
    EXPECT_EQ(s->lens_moving_count, 0);
    EXPECT_EQ(s->frame_count, 4);
}

// Through the 3A interface: the region is handed on as {left, top, width, height}, the results
// and bracket records are the state's.
TEST(AfRun, ThroughTheInterface)
{
    qv_oxa_handle* h = qv_oxa_init(nullptr, nullptr, nullptr, 16, 12, 1, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    qvtest::StatsFrame f = Frame(1);
    ASSERT_EQ(qv_oxa_statistics_set(h, f.input()), 0);
    qv_oxa_rect rect{1000, 1000, 5000, 3000};
    qv_oxa_af_input in{};
    in.mode = 1;
    in.metering_word = 1;
    in.focus_region = &rect;
    in.lens_position = 300;
    qv_oxa_af_results* out = nullptr;
    ASSERT_EQ(qv_oxa_af_run(h, &in, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->status, 3u);
    EXPECT_EQ(out->lens_position, 175);
    EXPECT_EQ(out->lens_move, 1u);
    qv_oxa_af_bracket_input b{5, 300, 0};
    qv_oxa_af_bracket_results* br = nullptr;
    ASSERT_EQ(qv_oxa_af_bracket(h, &b, &br), 0);
    ASSERT_NE(br, nullptr);
    // (400 - 175) / 12 = 18.
    EXPECT_EQ(std::vector<int32_t>(br->lens_positions, br->lens_positions + 5),
              (std::vector<int32_t>{264, 282, 300, 318, 336}));
    b.count = 13;
    EXPECT_EQ(qv_oxa_af_bracket(h, &b, &br), 32);
    qv_binary_data oxad{};
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &oxad), 0);
    EXPECT_GT(oxad.size, 39392u + 672u);
    qv_oxa_deinit(h);
}

}  // namespace
