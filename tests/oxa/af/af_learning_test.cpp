// Lens-position learning and the monitor's small helpers, on a state without tuning (lens table
// of the default calibration, learning range infinity +- 80).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "af_fixture.h"

namespace {

TEST(AfLearning, LogisticWeight)
{
    // A span of 0 gives a slope of 0: every weight is one half.
    EXPECT_FLOAT_EQ(af_logistic_weight(500, 100, 0, 0.0f), 0.5f);
    // Far below the 0.64 point nearly 1, at it one half, far above nearly 0.
    EXPECT_GT(af_logistic_weight(0, 100, 100, 0.1f), 0.99f);
    EXPECT_FLOAT_EQ(af_logistic_weight(164, 100, 100, 0.1f), 0.5f);
    EXPECT_LT(af_logistic_weight(400, 100, 100, 0.1f), 0.01f);
}

TEST(AfLearning, FinalPositions)
{
    aftest::State t(af_init(nullptr, nullptr, nullptr, nullptr));
    const int32_t infinity = t->lens_table.position[1];
    for (int i = 0; i < 5; ++i)
        af_learn_lens_position(t.s, infinity + 10);
    af_learning l;
    af_learning_read(t->a.header, &l);
    EXPECT_EQ(l.sample_count, 5u);
    EXPECT_EQ(l.learned_position, infinity + 10);
    EXPECT_EQ(t->a.position_values_1[infinity + 10], 5);
    // Above the learning range: in the histogram, not in the learned position.
    af_learn_lens_position(t.s, infinity + 200);
    af_learning_read(t->a.header, &l);
    EXPECT_EQ(l.sample_count, 6u);
    EXPECT_EQ(l.learned_position, infinity + 10);
    EXPECT_EQ(l.highest_position, infinity + 200);
    EXPECT_EQ(t->a.position_values_1[infinity + 200], 1);
    // Outside the per-position arrays nothing is written.
    af_learn_lens_position(t.s, -1);
    af_learn_lens_position(t.s, int32_t(t->lens_range));
    af_learning_read(t->a.header, &l);
    EXPECT_EQ(l.sample_count, 6u);
    // The rebuild from the histogram gives the same position.
    af_learning_rebuild(t.s);
    af_learning_read(t->a.header, &l);
    EXPECT_EQ(l.learned_position, infinity + 10);
}

// A search end is learnt when its peak is borne out: more than N/2 windows with their peak near
// the lens, or more than N/4 that found it where the first sweep had (N = 15: 7 and 3). The
// learnt table follows the sweeps' samples after every end.
TEST(AfLearning, SearchEndsThatAreLearnt)
{
    struct Case {
        const char* what;
        uint32_t near, agrees;
        bool learnt;
    };
    const Case cases[] = {
        {"most windows have their peak near the lens", 8, 0, true},
        {"half of them", 7, 0, false},
        {"a quarter found the first sweep's peak again", 0, 3, false},
        {"more than a quarter found it", 0, 4, true},
        {"a peak no window bears out", 0, 0, false},
    };
    for (const Case& c : cases) {
        aftest::State t(af_init(nullptr, nullptr, nullptr, nullptr));
        oxa_af_state* s = t.s;
        ASSERT_EQ(s->grid.window_count, 15u);
        s->b.header->lens_table = s->lens_table;
        // A sweep that found the focus values still responding beyond the close end.
        const int32_t beyond = s->lens_table.position[9] + 20;
        s->a.position_values_3[beyond] = 1;
        s->a.position_values_2[beyond] = 20;
        af_update_position_groups(s, beyond, 0);
        s->track.counts[AF_COUNT_PEAK_NEAR] = c.near;
        s->track.counts[AF_COUNT_PEAK_AGREES] = c.agrees;
        const int32_t p = s->lens_table.position[1] + 10;
        af_learn_search_end(s, p);
        af_learning l;
        af_learning_read(s->a.header, &l);
        EXPECT_EQ(l.sample_count, c.learnt ? 1u : 0u) << c.what;
        EXPECT_EQ(s->a.position_values_1[p], c.learnt ? 1 : 0) << c.what;
        EXPECT_EQ(l.learned_position, c.learnt ? uint16_t(p) : 0u) << c.what;
        EXPECT_EQ(s->b.header->lens_table.position[9], beyond) << c.what;
    }
}

TEST(AfLearning, StoredLearningIsChecked)
{
    aftest::State t(af_init(nullptr, nullptr, nullptr, nullptr));
    af_learn_lens_position(t.s, t->lens_table.position[1]);
    EXPECT_TRUE(af_learning_valid(t.s));
    aftest::Stored good(t.s);
    aftest::State back(af_init(nullptr, good.Handler(), nullptr, nullptr));
    af_learning l;
    af_learning_read(back->a.header, &l);
    EXPECT_EQ(l.sample_count, 1u);
    // A weight sum that is not a number, or a learned position beyond the lens, is not restored.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&t->a.header->data_11, &nan, 4);
    aftest::Stored bad(t.s);
    aftest::State fresh(af_init(nullptr, bad.Handler(), nullptr, nullptr));
    af_learning_read(fresh->a.header, &l);
    EXPECT_EQ(l.sample_count, 0u);
    t->a.header->data_11 = 0;
    t->a.header->reserved_122[0] = uint16_t(t->lens_range + 5);
    aftest::Stored far(t.s);
    aftest::State fresh2(af_init(nullptr, far.Handler(), nullptr, nullptr));
    af_learning_read(fresh2->a.header, &l);
    EXPECT_EQ(l.sample_count, 0u);
}

// The change levels per lens position: the first sample sets the level, from the twentieth on it
// is the mean of the last twenty; positions outside the lens range are not written.
TEST(AfLearning, PositionChangeLevels)
{
    aftest::State t(af_init(nullptr, nullptr, nullptr, nullptr));
    af_bit_set(t->windows.masks[AF_MASK_CANDIDATE], 0);
    t->prev_lens_position = -1;
    const auto sample = [&](uint32_t v, uint32_t before, int32_t p) {
        t->values.fv1[0] = v;
        t->changes.fv1_prev[0] = before;
        af_learn_position_sample(t.s, p);
    };
    sample(200, 100, 300);  // 50 %
    EXPECT_EQ(t->a.position_values_2[300], 50);
    for (int i = 0; i < 4; ++i)
        sample(200, 100, 300);
    for (int i = 0; i < 20; ++i)
        sample(110, 100, 300);  // 9 %
    EXPECT_EQ(t->a.position_values_3[300], 25);
    EXPECT_EQ(t->a.position_values_4[300], 20 * 9);
    EXPECT_EQ(t->a.position_values_2[300], 9);
    // No candidate with a value: a level of 0. Beyond the lens range: nothing.
    t->values.fv1[0] = 0;
    af_learn_position_sample(t.s, 301);
    EXPECT_EQ(t->a.position_values_3[301], 1);
    EXPECT_EQ(t->a.position_values_2[301], 0);
    sample(200, 100, int32_t(t->lens_range));
    sample(200, 100, -5);
    EXPECT_EQ(t->a.position_values_3[0], 0);
}

TEST(AfMonitor, RingSpreadAndCoarseStep)
{
    const int32_t ring[5] = {7, 7, 7, 7, 7};
    const int32_t moved[5] = {10, -5, 3, 20, 0};
    const uint32_t idx[5] = {0, 1, 2, 3, 4};
    EXPECT_EQ(af_ring_spread(ring, idx, 5), 0u);
    EXPECT_EQ(af_ring_spread(moved, idx, 5), 25u);
    EXPECT_EQ(af_ring_spread(moved, idx, 1), 0u);
    // A lens range too small for the divisor still steps by 1.
    aftest::State t(af_init(nullptr, nullptr, nullptr, nullptr));
    for (int i = 0; i < OXA_LENS_TABLE_ENTRIES; ++i)
        t->lens_table.position[i] = i;
    t->optics.lens_max = 9;
    t->optics.lens_offset = 0;
    t->trigger = 1;
    EXPECT_EQ(af_coarse_step_base(t.s), 1);
}

// Quiet and noisy sample counts, inside the learning range (infinity + 80) and beyond it.
TEST(AfLearning, PositionKinds)
{
    aftest::State t(af_init(nullptr, nullptr, nullptr, nullptr));
    auto counts = [&](const uint8_t* field) {
        std::array<uint32_t, 2> c{};
        std::memcpy(c.data(), field, 8);
        return c;
    };
    const int32_t inside = t->lens_table.position[1], outside = inside + 81;
    struct Step {
        uint32_t samples;  // after the sample
        uint16_t level;    // after the sample
        uint16_t old_level;
        uint32_t quiet, noisy;
    } const steps[] = {
        {1, 5, 0, 1, 0},  // a first quiet sample
        {2, 5, 5, 2, 0},
        {3, 9, 5, 0, 3},  // turns noisy: the two earlier samples move along
        {4, 6, 9, 4, 0},  // and back
        {5, 3, 6, 5, 0},
    };
    for (const Step& k : steps) {
        t->a.position_values_3[inside] = int32_t(k.samples);
        t->a.position_values_2[inside] = k.level;
        af_count_position_kind(t.s, inside, k.old_level);
        const auto c = counts(t->a.learning_1);
        EXPECT_EQ(c[0], k.quiet) << k.samples;
        EXPECT_EQ(c[1], k.noisy) << k.samples;
    }
    // Beyond the range the other pair counts; a level-0 position turning noisy takes its
    // earlier samples too.
    t->a.position_values_3[outside] = 1;
    t->a.position_values_2[outside] = 0;
    af_count_position_kind(t.s, outside, 0);
    t->a.position_values_3[outside] = 2;
    t->a.position_values_2[outside] = 40;
    af_count_position_kind(t.s, outside, 0);
    const auto b = counts(t->a.learning_2);
    EXPECT_EQ(b[0], 0u);
    EXPECT_EQ(b[1], 2u);
    EXPECT_EQ(counts(t->a.learning_1)[0], 5u);
    // Outside the per-position arrays nothing is counted.
    af_count_position_kind(t.s, -1, 0);
    af_count_position_kind(t.s, int32_t(t->lens_range), 0);
    EXPECT_EQ(counts(t->a.learning_2)[1], 2u);
}

TEST(AfLearning, ExtrapolateAndHistogramBin)
{
    // a + round((d - c) x |a - b| / |c - b|): halves away from zero, either sign.
    EXPECT_EQ(af_extrapolate(100, 0, 10, 15), 150);
    EXPECT_EQ(af_extrapolate(3, 0, 2, 3), 5);   // 1.5 away from zero
    EXPECT_EQ(af_extrapolate(3, 0, 2, 1), 1);   // -1.5 away from zero
    EXPECT_EQ(af_extrapolate(100, 0, 50, 50), 100);
    EXPECT_EQ(af_extrapolate(100, 0, 50, 25), 50);
    EXPECT_EQ(af_extrapolate(7, 3, 3, 9), 7);            // a zero interval leaves a

    std::array<uint32_t, 2 * AF_CLASS_BINS> h{};
    const std::array<uint32_t, 2> counts = {0, 10};
    const std::array<uint16_t, 2> start = {0, 3};
    h[AF_CLASS_BINS + 3] = 2;
    h[AF_CLASS_BINS + 5] = 3;
    h[AF_CLASS_BINS + 9] = 5;
    EXPECT_EQ(af_histogram_bin_at(h.data(), counts.data(), start.data(), 0.0f, 1), 3u);
    EXPECT_EQ(af_histogram_bin_at(h.data(), counts.data(), start.data(), 0.4f, 1), 5u);  // 5 > 4
    EXPECT_EQ(af_histogram_bin_at(h.data(), counts.data(), start.data(), 0.5f, 1), 9u);  // 5 is not above 5
    EXPECT_EQ(af_histogram_bin_at(h.data(), counts.data(), start.data(), 1.0f, 1), 29u); // never passed
    EXPECT_EQ(af_histogram_bin_at(h.data(), counts.data(), start.data(), 0.0f, 0), 29u); // an empty class
}

}  // namespace
