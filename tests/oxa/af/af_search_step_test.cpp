// The per-window search step: rise and fall classes, the rejection tests, the selected list and
// the frame counters, on windows of a state set up mid-search (lens table 0, 100, ..., 900).
#include <gtest/gtest.h>

#include <array>

#include "af_search_fixture.h"

namespace {

using aftest::Search;

// Thresholds T0..T10 of 1000 steps, so a value's place on the ladder is plain.
void Ladder(Search& f)
{
    for (int i = 0; i < AF_THRESHOLDS; ++i)
        f->tuning.thresholds[i] = 1000 * (i + 1);
}

std::array<uint32_t, 4> RiseClasses(const Search& f)
{
    const uint32_t* c = f->sweep.rise_class_counts;
    return {c[3], c[0], c[2], c[1]};  // nesting order
}

TEST(AfRiseClasses, NestedByTheSizeOfTheRise)
{
    // F = 100000: F/54 = 1851, F/42 = 2380, F/32 = 3125. Above T5 the weight bar is 0.1.
    struct Case {
        const char* what;
        int32_t rise;
        float weight;
        uint8_t run;
        std::array<uint32_t, 4> counts;
    } cases[] = {
        {"small rise", 1000, 0.5f, 0, {1, 0, 0, 0}},
        {"above F/54", 1900, 0.5f, 0, {1, 1, 0, 0}},
        {"above F/42", 2500, 0.5f, 0, {1, 1, 1, 0}},
        {"above F/32", 4000, 0.5f, 0, {1, 1, 1, 1}},
        {"too little weight for F/42", 4000, 0.05f, 0, {1, 1, 0, 0}},
        {"no weight, first class", 4000, 0.0f, 0, {1, 0, 0, 0}},
        {"class 4 window", 4000, 0.5f, 4, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        Search f;
        Ladder(f);
        f->windows.direction = -1;
        f->eval.confidence[3] = k.weight;
        f->eval.window_class[3] = k.run;
        f.Value(3, 100000, 100000, k.rise, 0);
        EXPECT_EQ(af_evaluate_window(f.s, 300, 3), 0) << k.what;
        EXPECT_EQ(RiseClasses(f), k.counts) << k.what;
    }
    // An established peak is never counted.
    Search f;
    f.Value(3, 100000, 100000, 4000, 0);
    af_bit_set(f->track.masks[AF_TRACK_PEAK], 3);
    af_evaluate_window(f.s, 300, 3);
    EXPECT_EQ(RiseClasses(f), (std::array<uint32_t, 4>{0, 0, 0, 0}));
}

TEST(AfRiseClasses, DimWindowsAndEqualThresholds)
{
    // F = 3500 lies below T3 = 4000: a rise of 50 (under F/48) counts only moving the + way.
    for (int direction : {-1, 1}) {
        Search f;
        Ladder(f);
        f->windows.direction = direction;
        f->eval.confidence[3] = 0.5f;
        f.Value(3, 3500, 3500, 50, 0);
        af_evaluate_window(f.s, 300, 3);
        EXPECT_EQ(f->sweep.rise_class_counts[3], direction == 1 ? 1u : 0u) << direction;
    }
    // T5 = T3: the weight bar takes its start, 0.2, with no division.
    for (float weight : {0.15f, 0.25f}) {
        Search f;
        Ladder(f);
        f->tuning.thresholds[5] = f->tuning.thresholds[3];
        f->eval.confidence[3] = weight;
        f.Value(3, 100000, 100000, 4000, 0);
        af_evaluate_window(f.s, 300, 3);
        EXPECT_EQ(f->sweep.rise_class_counts[2], weight > 0.2f ? 1u : 0u) << weight;
    }
}

TEST(AfRiseClasses, ContinuousBarRisesTowardsTheFarEnd)
{
    // Corner window 0, weight 0.25 over a bar of 0.4 (F above T6): r = 0.5, limit 4.5 / lens weight.
    for (int32_t lens : {100, 900}) {
        Search f;
        Ladder(f);
        f->trigger = 3;
        f->eval.confidence[0] = 0.25f;
        f->sweep.rise_level[0] = 5;
        f.Value(0, 100000, 100000, 4000, 0);
        af_evaluate_window(f.s, lens, 0);
        // At 900 the lens weight is 0.6: the limit is 7.5.
        EXPECT_EQ(f->sweep.rise_class_counts[3], lens == 100 ? 1u : 0u) << lens;
    }
}

TEST(AfFallClasses, NestedByTheSizeOfTheFall)
{
    // F = 68000: F/68 = 1000, F/48 = 1416, F/42 = 1619, F/32 = 2125, F/18 = 3777.
    struct Case {
        int32_t fall, gain;
        std::array<uint32_t, 5> counts;  // classes 3, 0, 2, 1, 4
    } cases[] = {
        {900, 0, {0, 0, 0, 0, 0}},      {1200, 0, {1, 0, 0, 0, 0}}, {1500, 0, {1, 1, 0, 0, 0}},
        {1700, 0, {1, 1, 1, 0, 0}},     {2200, 0, {1, 1, 1, 1, 0}}, {4000, 0, {1, 1, 1, 1, 1}},
        {4000, 500, {1, 1, 1, 1, 0}},  // gain not below the level / 24
    };
    for (const auto& k : cases) {
        Search f;
        f.Value(3, 68000, 70000, 0, k.fall);
        f->sweep.fv_gain[3] = k.gain;
        f->sweep.fv_level[3] = 2400;
        af_count_fall_classes(f.s, 3);
        const uint32_t* c = f->sweep.fall_class_counts;
        EXPECT_EQ((std::array<uint32_t, 5>{c[3], c[0], c[2], c[1], c[4]}), k.counts) << k.fall;
    }
    // A rising window, or a marked one while many unmarked windows remain, is not counted.
    Search rising;
    rising.Value(3, 68000, 70000, 0, 4000);
    af_bit_set(rising->windows.masks[AF_MASK_RISING], 3);
    af_count_fall_classes(rising.s, 3);
    EXPECT_EQ(rising->sweep.fall_class_counts[3], 0u);
    Search marked;
    marked.Value(3, 68000, 70000, 0, 4000);
    af_bit_set(marked->windows.masks[AF_MASK_MARKED], 3);
    marked->windows.unmarked_candidate_count = 6;  // N/3 = 5
    af_count_fall_classes(marked.s, 3);
    EXPECT_EQ(marked->sweep.fall_class_counts[3], 0u);
}

// A window that passes every selection test in the first sweep, with its peak at `peak`.
void Selectable(Search& f, uint32_t w, int32_t peak)
{
    f->track.peak_position[w] = peak;
    f->track.peak_low[w] = peak - 10;
    f->track.peak_high[w] = peak + 10;
    f->track.first_sweep_high[w] = 1000;
    f.Value(w, 9000, 10000, 0, 1000);
    f->sweep.fv_sweep_rise[w] = 10000;
    f->eval.confidence[w] = 0.6f;
    f->eval.window_class[w] = 1;
}

TEST(AfSelect, ListInDescendingPeakOrder)
{
    Search f;
    const std::pair<uint32_t, int32_t> entries[] = {{0, 500}, {1, 300}, {2, 500}, {3, 700}};
    int32_t best_after_first = 0;
    for (const auto& e : entries) {
        Selectable(f, e.first, e.second);
        EXPECT_EQ(af_select_window(f.s, e.first), 1) << e.first;
        if (e.first == 0)
            best_after_first = f->track.best_window;
    }
    EXPECT_EQ(best_after_first, 0);
    EXPECT_EQ(f->track.best_window, 3);
    ASSERT_EQ(f->track.selected_count, 4);
    // An equal position goes after the entry already there.
    EXPECT_EQ((std::array<int32_t, 4>{f->track.selected_windows[0], f->track.selected_windows[1],
                                      f->track.selected_windows[2], f->track.selected_windows[3]}),
              (std::array<int32_t, 4>{3, 0, 2, 1}));
    EXPECT_EQ(f->track.selected_positions[3], 300);
    EXPECT_TRUE(f.Bit(AF_TRACK_SELECTED, 2));
}

TEST(AfSelect, TestsThatKeepAWindowOut)
{
    // A fall too small for its distance from the lens, with no weight to vouch for it.
    Search weak;
    Selectable(weak, 4, 400);
    weak->eval.confidence[4] = 0.0f;
    weak.Value(4, 9990, 10000, 0, 10);
    EXPECT_EQ(af_select_window(weak.s, 4), 0);
    EXPECT_EQ(weak->track.best_window, -1);
    // Disjoint from the first sweep's interval and far from its peak.
    Search moved;
    Selectable(moved, 4, 400);
    moved->track.first_sweep_low[4] = 700;
    moved->track.first_sweep_high[4] = 720;
    moved->track.first_sweep_peak[4] = 710;
    EXPECT_EQ(af_select_window(moved.s, 4), 0);
    // The same window in the second sweep needs its confirmation bit.
    Search second;
    Selectable(second, 4, 400);
    second->search.sweep = 2;
    EXPECT_EQ(af_select_window(second.s, 4), 0);
    af_bit_set(second->track.masks[AF_TRACK_CONFIRM], 4);
    EXPECT_EQ(af_select_window(second.s, 4), 1);
    // A lens table with no span: the distance factors stay 1, nothing divides by zero.
    Search flat;
    Selectable(flat, 4, 400);
    for (int i = 0; i < OXA_LENS_TABLE_ENTRIES; ++i)
        flat->lens_table.position[i] = 400;
    EXPECT_EQ(af_select_window(flat.s, 4), 1);
}

// A candidate window mid-sweep with an established peak at 400 and maxima 0.5 of the search's.
void Unsteady(Search& f, uint32_t w)
{
    af_bit_set(f->windows.masks[AF_MASK_CANDIDATE], w);
    f->windows.candidate_count = 1;
    f->windows.unmarked_candidate_count = 1;
    af_bit_set(f->track.masks[AF_TRACK_PEAK], w);
    f->track.peak_position[w] = 400;
    f->sweep.fv_max[w] = 20000;
    f->sweep.fv_rise_max[w] = 5000;
}

TEST(AfWindowSearch, RejectionRemovesAndSkipsTheCounts)
{
    Search f;
    f->windows.direction = -1;
    f->windows.prev_lens_position = 290;
    Unsteady(f, 3);
    f.Value(3, 9000, 10000, 0, 1000);
    af_window_search(f.s, 300, 3);
    EXPECT_FALSE(af_bit_test(f->windows.masks[AF_MASK_CANDIDATE], 3));
    EXPECT_EQ(f->windows.candidate_count, 0);
    EXPECT_EQ(f->windows.unmarked_candidate_count, 0);
    EXPECT_EQ(f->track.counts[AF_COUNT_TEXTURED], 0);

    // The same maxima with the peak at the lens: kept, and counted as textured.
    Search at;
    at->windows.direction = -1;
    at->windows.prev_lens_position = 290;
    Unsteady(at, 3);
    at->track.peak_position[3] = 300;
    at.Value(3, 9000, 10000, 0, 1000);
    EXPECT_EQ(af_reject_unsteady(at.s, 300, 3), 1);
    // Without a peak of its own the window never meets the rejection tests in the first sweep.
    Search rising;
    rising->windows.direction = -1;
    Unsteady(rising, 3);
    af_bit_clear(rising->track.masks[AF_TRACK_PEAK], 3);
    rising.Value(3, 10000, 10000, 500, 0);
    rising->eval.target_position[3] = 300;
    af_window_search(rising.s, 300, 3);
    EXPECT_TRUE(af_bit_test(rising->windows.masks[AF_MASK_CANDIDATE], 3));
    EXPECT_EQ(rising->track.counts[AF_COUNT_TEXTURED], 1);
    EXPECT_EQ(rising->track.counts[AF_COUNT_TEXTURED_UPPER], 1);
}

TEST(AfWindowSearch, NonCandidateStillTrackedAndCounted)
{
    Search f;
    f->windows.direction = -1;
    f->windows.prev_lens_position = 290;
    f->track.peak_position_min = 1000;
    f->eval.target_position[11] = 300;
    f.Value(11, 10000, 10000, 500, 0);
    f->sweep.fv_rise_max[11] = 5000;
    af_window_search(f.s, 300, 11);
    EXPECT_EQ(f->track.peak_position[11], 300);
    EXPECT_EQ(f->track.peak_position_min, 300);
    EXPECT_EQ(f->track.counts[AF_COUNT_TEXTURED], 1);
    // Window 11 is on the bottom row (it starts at 10).
    EXPECT_EQ(f->track.counts[AF_COUNT_TEXTURED_UPPER], 0);
}

TEST(AfReject, GuardedCases)
{
    // Verification sweep moving -, lens below P(0.35) = 345: the flat test keeps every window.
    Search flat;
    flat->results->status = QV_OXA_AF_STATUS_VERIFY;
    flat->windows.direction = -1;
    flat->sweep.verify_frames = 9;
    flat->sweep.range_counts[0] = 15;
    flat.Value(3, 10000, 10000, 0, 0);
    flat->sweep.fv_max[3] = flat->sweep.fv_min[3] = 10000;
    EXPECT_EQ(af_reject_flat_window(flat.s, 340, 3), 1);
    // Past it the same window, flat for nine verification frames, goes.
    af_bit_set(flat->windows.masks[AF_MASK_CANDIDATE], 3);
    flat->windows.candidate_count = flat->windows.unmarked_candidate_count = 1;
    EXPECT_EQ(af_reject_flat_window(flat.s, 400, 3), 0);
    EXPECT_EQ(flat->windows.candidate_count, 0);

    // Out of reach: a peak at the lens keeps the window, far ahead it goes.
    for (int32_t peak : {500, 900}) {
        Search f;
        f->results->status = QV_OXA_AF_STATUS_VERIFY;
        f->windows.direction = 1;
        af_bit_set(f->windows.masks[AF_MASK_MARKED], 3);
        af_bit_set(f->windows.masks[AF_MASK_CANDIDATE], 3);
        f->windows.candidate_count = 1;
        f->track.peak_position[3] = peak;
        f.Value(3, 5000, 10000, 0, 100);
        // q = 0.8 x 800 / 400 x 5000 = 8000 < 10000 for the far peak.
        EXPECT_EQ(af_reject_out_of_reach(f.s, 500, 3), peak == 500 ? 1 : 0) << peak;
    }

    // Second sweep: a peak far above the first sweep's, on a marked window, goes.
    Search d;
    d->search.sweep = 2;
    af_bit_set(d->track.masks[AF_TRACK_PEAK], 3);
    af_bit_set(d->windows.masks[AF_MASK_MARKED], 3);
    af_bit_set(d->windows.masks[AF_MASK_CANDIDATE], 3);
    d->windows.candidate_count = 1;
    // k = 22 x 0.7 = 15 and the span is 700: 500 x 15 is far enough, and 700 - 28 x 0 is not
    // below the span.
    d->track.first_sweep_peak[3] = 0;
    d->track.first_sweep_low[3] = 0;
    d->track.first_sweep_high[3] = 10;
    d->track.peak_position[3] = 700;
    d->track.peak_low[3] = 690;
    d->track.peak_high[3] = 710;
    EXPECT_EQ(af_reject_disjoint_peak(d.s, 3), 0);
    // The same shift while a peak side was seen this frame is kept.
    Search seen;
    seen->search.sweep = 2;
    seen->windows.peak_seen = 1;
    EXPECT_EQ(af_reject_disjoint_peak(seen.s, 3), 1);
}

}  // namespace
