// The next coarse step of a sweep, against steps worked by hand on the lens table 0, 100, ...,
// 900 (whole range 900, upper range 800).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "af_search_fixture.h"

namespace {

using aftest::Search;

TEST(AfNextPosition, OneSetStepsOneAndAThirdCoarseSteps)
{
    struct Case {
        int32_t direction, step, lens, next;
    } cases[] = {
        {-1, 100, 500, 635},
        {1, 100, 500, 365},
        {1, 7, 500, 490},   // 500 - 9.45, truncated
        {-1, 0, 500, 501},  // a step of 0 moves as 1
    };
    for (const Case& k : cases) {
        Search f;
        f->windows.direction = k.direction;
        f->windows.coarse_step = k.step;
        f->eval.window_class[0] = 3;  // window curves play no part
        EXPECT_EQ(af_next_lens_position(f.s, k.lens), k.next) << k.direction << " " << k.step;
    }
    // A peak side seen moving + returns to the previous position.
    Search seen;
    seen->windows.direction = 1;
    seen->windows.peak_seen = 1;
    seen->windows.prev_lens_position = 420;
    EXPECT_EQ(af_next_lens_position(seen.s, 500), 420);
}

// Two sets; only the listed windows carry weight.
struct Windows : Search {
    Windows() : Search(true)
    {
        for (uint32_t i = 0; i < n; ++i)
            s->eval.confidence[i] = 0.0f;
        s->windows.coarse_step = 100;
    }
    void Add(uint32_t w, float weight, uint8_t good_frames, int32_t peak)
    {
        s->eval.confidence[w] = weight;
        s->eval.window_class[w] = good_frames;
        s->track.peak_position[w] = peak;
    }
};

TEST(AfNextPosition, WindowsScaleTheStep)
{
    struct Case {
        const char* what;
        int32_t direction, trigger, step, lens;
        float confidence;
        int32_t peak;
        uint8_t good_frames;
        int32_t next;
    } cases[] = {
        // d = 150 below two steps: ratio 1.5, factor (1 + 1.5) / 1.
        {"peak ahead", -1, 0, 100, 300, 1.0f, 450, 1, 550},
        // d = 350: ratio 2.5, factor 3.5, held to 0.34 x 800 = 272.
        {"held below the upper share", -1, 0, 100, 300, 1.0f, 650, 1, 572},
        // d = 5 of a step of 10: ratio raised to 1, factor 2; 20 is below 0.024 x 900 = 21.6.
        {"held above the lower share", -1, 0, 10, 300, 1.0f, 305, 1, 321},
        // No curve yet: the guess k x a with a = 1 at P1; confidence 1 gives k = 1, factor 2.
        {"guess", -1, 0, 50, 100, 1.0f, 0, 0, 200},
        // A confidence of 0 counts as 0.001: k clamps to 2, factor 3.
        {"guess, no confidence", -1, 0, 50, 100, 0.0f, 0, 0, 250},
    };
    for (const Case& k : cases) {
        Windows f;
        f->windows.direction = k.direction;
        f->trigger = k.trigger;
        f->windows.coarse_step = k.step;
        f->values.confidence = k.confidence;
        f.Add(4, 1.0f, k.good_frames, k.peak);
        EXPECT_EQ(af_next_lens_position(f.s, k.lens), k.next) << k.what;
    }
}

TEST(AfNextPosition, FactorBelowOneLiftedUnlessConfident)
{
    // Moving +, two windows 25 past their peak: ratios 0.25, factor (1 + 0.5) / 2 = 0.75.
    struct Case {
        int32_t trigger;
        float confidence;
        int32_t next;
    } cases[] = {
        {0, 1.0f, 600},   // lifted to 1
        {3, 0.5f, 600},   // not above 0.5: lifted
        {3, 0.75f, 612},  // half way: 0.875
        {3, 1.0f, 625},   // stays 0.75
    };
    for (const Case& k : cases) {
        Windows f;
        f->windows.direction = 1;
        f->trigger = k.trigger;
        f->values.confidence = k.confidence;
        f.Add(2, 1.0f, 1, 675);
        f.Add(9, 1.0f, 1, 675);
        EXPECT_EQ(af_next_lens_position(f.s, 700), k.next) << k.trigger << " " << k.confidence;
        EXPECT_FLOAT_EQ(f->sweep.step_ratio[9], 0.25f);
    }
}

TEST(AfNextPosition, StepWeight)
{
    EXPECT_EQ(af_step_weight(3, 1), 0.75f);
    EXPECT_EQ(af_step_weight(3, -1), 0.55f);
    EXPECT_EQ(af_step_weight(3, 0), 0.55f);
    EXPECT_EQ(af_step_weight(1, 1), 1.0f);
}

}  // namespace

namespace {

TEST(AfSceneKind, FromTheClassCounts)
{
    // 15 windows: 4n/5 = 12, n/3 = 5, n/4 = 3.
    struct Case {
        std::array<uint32_t, 6> counts;
        uint8_t kind;
    } cases[] = {
        {{15, 0, 0, 0, 0, 0}, 0}, {{13, 2, 0, 0, 0, 0}, 0}, {{12, 3, 0, 0, 0, 0}, 1},
        {{10, 3, 2, 0, 0, 0}, 1}, {{6, 4, 3, 2, 0, 0}, 2},  {{0, 0, 5, 6, 2, 2}, 5},
        {{2, 2, 5, 5, 1, 0}, 4},  {{5, 5, 2, 2, 1, 0}, 3},
    };
    for (const auto& k : cases) {
        aftest::Search f;
        std::copy(k.counts.begin(), k.counts.end(), f->eval.class_count);
        EXPECT_EQ(af_classify_scene(f.s, 15), 0);
        EXPECT_EQ(f->search.scene_kind, k.kind) << k.counts[0] << " " << k.counts[1];
    }
    // Counts adding up to n + 1 leave the kind as it was.
    aftest::Search f;
    f->search.scene_kind = 2;
    const uint32_t counts[6] = {16, 0, 0, 0, 0, 0};
    std::copy(counts, counts + 6, f->eval.class_count);
    EXPECT_EQ(af_classify_scene(f.s, 15), 32);
    EXPECT_EQ(f->search.scene_kind, 2);
}

}  // namespace
