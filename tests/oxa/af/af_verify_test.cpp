// Focus verification: the history bracket around the lens position, the prediction check and
// the consistency of the windows' latest changes, on hand-made histories.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "af_fixture.h"

namespace {

using aftest::State;

constexpr int32_t kFrame = 10;  // the slot of age g is (10 - g) mod 7

uint32_t Slot(int32_t age) { return uint32_t((kFrame - age) % 7); }

// Lens positions of ages 0, 1, 2, ... in every window.
void SetLens(oxa_af_state* s, const std::vector<int32_t>& ages)
{
    const uint32_t n = s->grid.window_count;
    s->frame_count = kFrame;
    for (int32_t g = 0; g < 7; ++g) {
        const int32_t l = g < int32_t(ages.size()) ? ages[size_t(g)] : ages.back();
        std::fill_n(s->values.lens_history + Slot(g) * n, n, uint32_t(l));
    }
}

TEST(AfVerify, HistoryBracket)
{
    struct Case {
        const char* what;
        std::vector<int32_t> ages;  // from age 0
        int32_t p, k;
        bool found;
        int a, b;
        float f;
    } const cases[] = {
        {"stepped across the position", {500, 500, 480, 520}, 500, 1, true, 2, 3, 0.5f},
        {"approached, then passed", {500, 560, 540, 520, 480}, 500, 1, true, 3, 4, 0.5f},
        {"the two frames before", {500, 480, 510, 530}, 500, 1, true, 2, 1, 10.0f / 30.0f},
        {"on one side only", {500, 520, 510, 530}, 500, 1, true, 2, 2, 0.0f},
        {"a frame at the position", {500, 520, 500}, 500, 1, true, 2, 2, 0.0f},
        {"the lens never moved", {500}, 500, 1, false, 6, 6, 0.0f},
        {"held elsewhere", {400}, 500, 1, false, 6, 6, 0.0f},
        {"from an older age", {500, 100, 100, 480, 520}, 500, 3, true, 3, 4, 0.5f},
    };
    for (const Case& c : cases) {
        State t(af_init(nullptr, nullptr, nullptr, nullptr));
        SetLens(t.s, c.ages);
        uint8_t a = 0, b = 0;
        float f = -1.0f;
        EXPECT_EQ(af_history_bracket(t.s, c.p, c.k, &a, &b, &f), c.found ? 1 : 0) << c.what;
        EXPECT_EQ(a, c.a) << c.what;
        EXPECT_EQ(b, c.b) << c.what;
        EXPECT_FLOAT_EQ(f, c.f) << c.what;
    }
}

TEST(AfVerify, PredictionCheck)
{
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    oxa_af_state* s = t.s;
    const uint32_t n = s->grid.window_count;
    ASSERT_EQ(n, 15u);
    SetLens(s, {500, 480, 520});
    uint32_t* h = s->values.fv1_history;
    std::fill_n(h + Slot(1) * n, n, 1000u);
    std::fill_n(h + Slot(2) * n, n, 2000u);
    std::fill_n(h + Slot(0) * n, n, 1500u);  // the line's value half way: P = 1500
    ASSERT_NE(s->values.fv2_history, nullptr);
    {
        // The second value is compared with its prediction on the same line: 800 half way.
        std::fill_n(s->values.fv2_history + Slot(0) * n, n, 800u);
        std::fill_n(s->values.fv2_history + Slot(1) * n, n, 600u);
        std::fill_n(s->values.fv2_history + Slot(2) * n, n, 1000u);
    }
    const af_prediction c{1, 2, 0.5f, 0.24f, 0.18f, 0.12f, 0.35f};
    EXPECT_EQ(af_focus_prediction_check(s, 500, &c), 0);
    // Changed: a drop beyond 0.24 x 1500 = 360, or a rise beyond 0.18 x v. Six of fifteen
    // windows pass the share 0.35 (5.25), five do not.
    struct Row {
        uint32_t now;
        bool changed;
    } const rows[] = {{1100, true}, {1150, false}, {1800, false}, {1900, true}};
    for (const Row& r : rows) {
        std::fill_n(h + Slot(0) * n, n, 1500u);
        std::fill_n(h + Slot(0) * n, 6, r.now);
        EXPECT_EQ(af_focus_prediction_check(s, 500, &c), r.changed ? 1 : 0) << r.now;
        std::fill_n(h + Slot(0) * n, n, 1500u);
        std::fill_n(h + Slot(0) * n, 5, r.now);
        EXPECT_EQ(af_focus_prediction_check(s, 500, &c), 0) << r.now;
    }
    // A fitted curve predicts where the lens lies inside the bracket: 1800 here, so 1500 is a
    // drop of 300 (below 0.24 x 1800 = 432) and 1300 one of 500, which the line (a drop of
    // 200 from 1500) lets pass.
    std::fill_n(h + Slot(0) * n, n, 1300u);
    EXPECT_EQ(af_focus_prediction_check(s, 500, &c), 0);
    for (uint32_t w = 0; w < n; ++w) {
        s->track.fit_valid[w] = 1;
        s->track.coef_a[w] = 0.0;
        s->track.coef_b[w] = 2.0;
        s->track.coef_c[w] = 800.0;
    }
    std::fill_n(h + Slot(0) * n, n, 1500u);
    EXPECT_EQ(af_focus_prediction_check(s, 500, &c), 0);
    std::fill_n(h + Slot(0) * n, n, 1300u);
    EXPECT_EQ(af_focus_prediction_check(s, 500, &c), 1);
    // Outside the bracket the line holds again: at 530 (not between 480 and 520) P = 1500.
    std::fill_n(h + Slot(0) * n, n, 1500u);
    EXPECT_EQ(af_focus_prediction_check(s, 530, &c), 0);
    {
        // The second value jumped by far more than its fall-off allows.
        std::fill_n(s->values.fv2_history + Slot(0) * n, n, 8000u);
        EXPECT_EQ(af_focus_prediction_check(s, 530, &c), 1);
    }
}

TEST(AfVerify, WindowsConsistent)
{
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    oxa_af_state* s = t.s;
    const uint32_t n = s->grid.window_count;
    std::fill_n(s->changes.fv1_delta, n, 100);
    std::fill_n(s->changes.fv1_drop_prev, n, -100);  // kept rising: consistent
    EXPECT_EQ(af_windows_consistent(s), 1);
    // A window that fell and rose again turned; more than N/3 = 5 of them is too many.
    std::fill_n(s->changes.fv1_drop_prev, 5, 50);
    EXPECT_EQ(af_windows_consistent(s), 1);
    s->changes.fv1_drop_prev[5] = 50;
    EXPECT_EQ(af_windows_consistent(s), 0);
}

}  // namespace
