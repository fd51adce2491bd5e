// The three-point peak fit, against parabolas worked by hand.
#include <gtest/gtest.h>

#include <vector>

#include "af_fixture.h"

namespace {

// Rings of one window (N = 1): slot k holds the sample of frame k.
struct Rings {
    std::vector<uint32_t> values = std::vector<uint32_t>(AF_HISTORY_ROWS, 0);
    std::vector<uint32_t> positions = std::vector<uint32_t>(AF_HISTORY_ROWS, 0);
    uint32_t start = 0;
    int32_t start_count = 0;
    af_fit_input in{};

    // Samples of frames t - 2, t - 1 and t.
    Rings(int32_t t, std::vector<uint32_t> y, std::vector<uint32_t> x, int32_t direction = 1)
    {
        for (int k = 0; k < 3; ++k) {
            values[(t - 2 + k) % AF_HISTORY_ROWS] = y[k];
            positions[(t - 2 + k) % AF_HISTORY_ROWS] = x[k];
        }
        in.value_ring = values.data();
        in.position_ring = positions.data();
        in.frame_count = t;
        in.direction = direction;
        in.previous_direction = direction;
        in.start_mask = &start;
        in.start_count = &start_count;
    }
    int32_t Fit(af_fit_result* out = nullptr) { return af_fit_peak(&in, -7, 1, 0, out); }
};

TEST(AfFit, ThreePoints)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> y, x;
        int32_t direction;
        int32_t peak;
    } cases[] = {
        // Direction -1 steps the lens to higher positions.
        // a = 10/200 - 20/100 + 10/200 = -0.1, b = -(11.5 - 44 + 10.5) = 22: vertex 110.
        {"symmetric", {10, 20, 10}, {100, 110, 120}, -1, 110},
        // a = -0.07, b = 15.7: vertex 112.14.
        {"leaning", {10, 20, 16}, {100, 110, 120}, -1, 112},
        // The same samples met stepping down the lens (direction +1).
        {"downwards", {16, 20, 10}, {120, 110, 100}, 1, 112},
        // Unequal steps: a = 100 - 200 + 16.67, b = -(2400 - 4600 + 350): vertex 11.1.
        {"uneven", {300, 400, 100}, {10, 11, 13}, -1, 11},
        {"middle not highest", {10, 20, 30}, {100, 110, 120}, -1, -7},
        {"against the direction", {10, 20, 10}, {120, 110, 100}, -1, -7},
        {"repeated position", {10, 20, 10}, {100, 110, 110}, -1, -7},
        {"position 0", {10, 20, 10}, {0, 110, 120}, -1, -7},
    };
    for (const Case& k : cases) {
        Rings r(5, k.y, k.x, k.direction);
        af_fit_result out{};
        EXPECT_EQ(r.Fit(&out), k.peak) << k.what;
        EXPECT_EQ(out.valid, k.peak != -7 ? 1 : 0) << k.what;
    }
    Rings r(5, {10, 20, 10}, {100, 110, 120}, -1);
    af_fit_result out{};
    ASSERT_EQ(r.Fit(&out), 110);
    // y = -0.1 x^2 + 22 x + c through (110, 20): c = 20 + 1210 - 2420.
    EXPECT_FLOAT_EQ(out.a, -0.1f);
    EXPECT_FLOAT_EQ(out.b, 22.0f);
    EXPECT_NEAR(out.c, -1190.0f, 0.01f);
}

TEST(AfFit, WhenNoFitIsTaken)
{
    // A peak side seen this frame: the default.
    Rings seen(5, {10, 20, 10}, {100, 110, 120}, -1);
    seen.in.peak_seen = 1;
    EXPECT_EQ(seen.Fit(), -7);
    // The first frame of a search: the window starts in the start set.
    Rings first(5, {10, 20, 10}, {100, 110, 120}, -1);
    first.in.search_flags = AF_SEARCH_FLAG_FIRST_PASS;
    first.in.previous_direction = 0;
    EXPECT_EQ(first.Fit(), -7);
    EXPECT_EQ(first.start, 1u);
    EXPECT_EQ(first.start_count, 1);
    // Frame 1 reads slot 0 for frame -1: its two older samples are one, never a fit.
    Rings early(5, {0, 0, 0}, {0, 0, 0});
    early.values[0] = 20;
    early.positions[0] = 110;
    early.values[1] = 10;
    early.positions[1] = 120;
    early.in.frame_count = 1;
    EXPECT_EQ(early.Fit(), -7);
}

}  // namespace
