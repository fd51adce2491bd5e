// The per-window evaluation's class tree, one row per rule, worked by hand with the default
// threshold ladder, a strong window (fv above T6, so every ramp is at its far end) and the lens
// table 100 .. 430 (span 330, unit trunc(0.07 x 330) = 23).
#include <gtest/gtest.h>

#include <vector>

#include "af_fixture.h"

namespace {

using aftest::State;

struct Window {
    uint32_t fv1, fv2;
    int32_t r1, r2;
    float ratio_prev_offset;  // ratio_prev = ratio - offset, so ratio_delta = offset
    uint8_t prev_class;
};

struct Frame {
    int32_t lens = 300, prev_lens = 280;
    uint8_t peak_seen = 0;
    int32_t trigger = 0;
    uint32_t status = QV_OXA_AF_STATUS_SWEEP;
};

// fv1 / fv2 - 1.2464 gives the ratio: 1746400 / 1e6 -> 0.5, 1546400 / 1e6 -> 0.3.
constexpr uint32_t kHalf = 1746400, kThird = 1546400, kWeak = 100000, kDen = 1000000;

void Evaluate(State& s, const std::vector<Window>& windows, const Frame& f)
{
    af_window_eval* e = &s->eval;
    for (size_t i = 0; i < windows.size(); ++i) {
        const Window& w = windows[i];
        s->values.fv1[i] = w.fv1;
        s->values.fv2[i] = w.fv2;
        s->changes.fv1_rel[i] = w.r1;
        s->changes.fv2_rel[i] = w.r2;
        s->changes.fv1_delta[i] = 5;
        const float ratio = static_cast<float>(w.fv1) / static_cast<float>(w.fv2) - AF_EXPECTED_RATIO;
        e->ratio[i] = ratio - w.ratio_prev_offset;
        e->window_class[i] = w.prev_class;
    }
    s->results->status = f.status;
    af_window_block b = s->windows;
    b.prev_lens_position = f.prev_lens;
    b.peak_seen = f.peak_seen;
    b.direction = 1;
    b.coarse_step = 4;
    af_frame_reset(s.s);
    af_evaluate_windows(s->tuning.thresholds, s->lens_table, b, &s->values, e, &s->changes, s->results, &s->optics,
                        static_cast<uint16_t>(windows.size()), f.lens, AF_EXPECTED_RATIO, f.trigger);
}

TEST(AfEval, ClassTree)
{
    struct Row {
        const char* rule;
        Window w;
        Frame f;
        uint8_t cls;
    };
    Frame trigger3;
    trigger3.trigger = 3;
    Frame small_step;
    small_step.lens = 290;  // step 10: Y = 68 x 100, F = (1 + Q) x 10
    Frame peak;
    peak.peak_seen = 1;
    const Row rows[] = {
        // r2 > K = 24, r1 > 0, the ratio falling: closing in.
        {"1", {kHalf, kDen, 10, 30, -0.1f, 0}, Frame{}, 3},
        // The same in capture with Q = 0.5 (2645 - 27200) / 27200 < -0.15 and the mid flag.
        {"1 capture", {kHalf, kDen, 10, 30, -0.1f, 0}, trigger3, 4},
        // r1 > K with the ratio rising, though by less than 0.0004 x 330 / 20.
        {"1 rising", {kHalf, kDen, 30, 5, 0.005f, 0}, Frame{}, 3},
        // Both filters fall (r1 < -20, r2 < -28), the ratio steady: just past the peak.
        {"2", {kHalf, kDen, -30, -40, 0.0f, 0}, Frame{}, 4},
        // r1 < -36 with F = (1 + 2.61) x 10 > 1.2 unit: falling away.
        {"3", {kHalf, kDen, -40, 10, 0.0f, 0}, small_step, 5},
        // A window that was falling stays falling while r1 stays below 16.
        {"3 held", {kHalf, kDen, 0, 0, 0.0f, 5}, Frame{}, 5},
        // A weak window (fv <= T2: ratio_low, D = 0.8 / 0.2464) falls with r1 < -48 ...
        {"3 weak", {kWeak, 100000, -50, 10, 0.0f, 2}, Frame{}, 5},
        // ... unless it was not rising before.
        {"3 vetoed", {kWeak, 100000, -50, 10, 0.0f, 1}, Frame{}, 0},
        // r1 = 50 > 36 and > 30; R = 5 gives H = 4: far from the peak.
        {"4 far", {kHalf, kDen, 50, 10, 0.0f, 0}, Frame{}, 1},
        // R = 1.25 gives H = 0.25: rising, nearer.
        {"4 near", {kHalf, kDen, 50, 40, 0.0f, 0}, Frame{}, 2},
        // After a near-peak class, a weak second filter vetoes the rise (and F = 34 >= unit).
        {"4 vetoed", {kHalf, kDen, 50, 10, 0.0f, 3}, Frame{}, 0},
        // No change at all, ratio above the high mark, F = 0.5 x 20 < unit: at the peak.
        {"5", {kHalf, kDen, 0, 0, 0.0f, 0}, Frame{}, 4},
        // Ratio 0.3 (mid, not high), r1 < 0, r2 < -12, F = 11 < 1.6 unit.
        {"6", {kThird, kDen, -10, -20, 0.0f, 0}, Frame{}, 4},
        // A peak was seen: near-peak windows follow the sign of the change.
        {"7 turned", {kThird, kDen, -5, 5, 0.01f, 3}, peak, 4},
        {"7 held", {kThird, kDen, -5, 5, -0.01f, 3}, peak, 3},
        {"7 back", {kThird, kDen, 5, 5, 0.01f, 4}, peak, 2},
        {"8", {kThird, kDen, -5, 5, 0.01f, 3}, Frame{}, 0},
    };
    for (const Row& r : rows) {
        State s(af_init(nullptr, nullptr, nullptr, nullptr));
        Evaluate(s, {r.w}, r.f);
        EXPECT_EQ(s->eval.window_class[0], r.cls) << "rule " << r.rule;
        EXPECT_EQ(s->eval.class_count[r.cls], 1u) << "rule " << r.rule;
    }
}

TEST(AfEval, ConfidenceFlagsAndCarry)
{
    // |r1| below 68/1024 gives no confidence to a rising window; 68 gives all of u (here 1).
    for (int32_t r1 : {67, 68}) {
        State s(af_init(nullptr, nullptr, nullptr, nullptr));
        Evaluate(s, {{kHalf, kDen, r1, 10, 0.0f, 0}}, Frame{});
        ASSERT_EQ(s->eval.window_class[0], 1);
        EXPECT_FLOAT_EQ(s->eval.confidence[0], r1 == 67 ? 0.0f : 1.0f);
    }

    // A window with a non-positive ratio takes G and H of the last positive one: with the strong
    // rise of window 0 (H = 4) window 1 is class 1; alone it would be class 2.
    State s(af_init(nullptr, nullptr, nullptr, nullptr));
    Evaluate(s, {{kHalf, kDen, 50, 10, 0.0f, 0}, {746400, kDen, 50, 40, 0.0f, 0}}, Frame{});
    EXPECT_EQ(s->eval.window_class[1], 1);
    State alone(af_init(nullptr, nullptr, nullptr, nullptr));
    Evaluate(alone, {{746400, kDen, 50, 40, 0.0f, 0}}, Frame{});
    EXPECT_EQ(alone->eval.window_class[0], 2);

    // Flags: a weak window never has the high or mid flag and always the low flag; a ratio of
    // exactly the expected one is stored as -0.001.
    State f(af_init(nullptr, nullptr, nullptr, nullptr));
    Evaluate(f, {{kWeak, 10000, 0, 0, 0.0f, 0}, {12464, 10000, 0, 0, 0.0f, 0}}, Frame{});
    EXPECT_EQ(f->eval.ratio_high[0], 0);
    EXPECT_EQ(f->eval.ratio_mid[0], 0);
    EXPECT_EQ(f->eval.ratio_low[0], 1);
    EXPECT_FLOAT_EQ(f->eval.ratio[1], -0.001f);

    // No search running: class 0, confidence 0.5, target kept, distance still computed; no
    // window is confident, so the smallest distance stays at the table span.
    Frame idle;
    idle.status = QV_OXA_AF_STATUS_IDLE;
    State i(af_init(nullptr, nullptr, nullptr, nullptr));
    i->eval.target_position[0] = 250;
    Evaluate(i, {{kHalf, kDen, 50, 10, 0.0f, 3}}, idle);
    EXPECT_EQ(i->eval.window_class[0], 0);
    EXPECT_FLOAT_EQ(i->eval.confidence[0], 0.5f);
    EXPECT_EQ(i->eval.target_position[0], 250);
    EXPECT_EQ(i->eval.target_distance[0], 50);
    EXPECT_EQ(i->eval.min_target_distance, 330);
}

TEST(AfEval, Summary)
{
    State s(af_init(nullptr, nullptr, nullptr, nullptr));
    af_window_eval* e = &s->eval;
    e->ratio_min = 0.1f;
    e->ratio_max = 0.5f;
    e->ratio_mean = 0.2f;
    s->changes.fv1_p30 = 1000;
    s->changes.fv1_mean = 2000;
    s->changes.fv1_p875 = 3000;
    af_evaluation_summary(&s->changes, e, 3000);
    // min(1.7, 2) x (0.1 x 0.3 / 0.1 + 0.5 x 0.1 / 0.3)
    EXPECT_NEAR(e->ratio_spread, 1.7f * (0.3f + 0.5f / 3.0f), 1e-5f);
    EXPECT_FLOAT_EQ(e->level_excess, 1.0f);
    e->ratio_mean = 0.1f;  // no spread below the mean
    af_evaluation_summary(&s->changes, e, 3000);
    EXPECT_FLOAT_EQ(e->ratio_spread, 1.2f);
}

}  // namespace
