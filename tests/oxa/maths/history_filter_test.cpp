/*
 * Exercises a ring of recent samples that can report a mean, a trimmed mean, a trimmed mean over a
 * time window, or a median. A history is created with a mode, length, optional seed and channel
 * count, is fed one sample at a time, and writes its statistic on request, or nothing while it is
 * empty. The helpers push lists of values and read a result back through a marker value, so an
 * output that was not written can be told apart. Resizing takes over the pointer it is given, so
 * the tests release their owner before the call and adopt the pointer that comes back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "oxa/maths/history_filter.h"

namespace {

// Lets unique_ptr release a history through history_free, so it is freed even when a failed ASSERT
// leaves the test early.
struct HistoryDeleter {
    void operator()(oxa_history* h) const { history_free(h); }
};
using HistoryPtr = std::unique_ptr<oxa_history, HistoryDeleter>;

// Marker that Out() returns when the history wrote nothing; no test expects it as a real result.
const uint32_t kUnset = 0xDEADBEEFu;

// Pushes single-channel samples with timestamp, window and minimum count all 0. The tests use it
// for modes 0, 1 and 3; windowed histories get their times from PushTimed.
void PushAll(oxa_history* h, std::initializer_list<uint32_t> values)
{
    for (uint32_t v : values)
        history_push_u32(h, &v, 0, 0, 0);
}

void PushAllFloat(oxa_history* h, std::initializer_list<float> values)
{
    for (float v : values)
        history_push_float(h, &v, 0, 0, 0);
}

// Offers room for one value, so it must be used on single-channel histories; the two-channel test
// passes its own array.
uint32_t Out(const oxa_history* h)
{
    uint32_t v = kUnset;
    history_output_u32(h, &v);
    return v;
}

// Works as Out() does, with -12345 as the marker for an output that was not written.
float OutFloat(const oxa_history* h)
{
    float v = -12345.0f;
    history_output_float(h, &v);
    return v;
}

TEST(HistoryCreate, RejectsZeroSizesAndUnknownModes)
{
    // The arguments are mode, length, seed and channels. These calls fail in turn on a zero
    // length, a zero channel count and mode 4, which lies past the last mode.
    EXPECT_EQ(history_create_u32(0, 0, nullptr, 1), nullptr);
    EXPECT_EQ(history_create_u32(0, 4, nullptr, 0), nullptr);
    EXPECT_EQ(history_create_u32(4, 4, nullptr, 1), nullptr);
    EXPECT_EQ(history_create_float(3, 4, nullptr, 1), nullptr);  // median is u32 only
    EXPECT_EQ(history_create_u32(3, 0xFFFFFFFFu, nullptr, 0xFFFFFFFFu), nullptr);  // size overflow
    HistoryPtr h(history_create_u32(3, 4, nullptr, 2));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->length, 4u);
    EXPECT_EQ(h->channels, 2u);
    EXPECT_EQ(h->count, 0u);
    // The median sorts outside the ring and so gets a sort buffer, while timestamps are absent in
    // this mode.
    EXPECT_NE(h->sort_buffer, nullptr);
    EXPECT_EQ(h->timestamps, nullptr);
    history_free(nullptr);
}

TEST(HistoryOutput, NothingIsWrittenBeforeTheFirstSample)
{
    // This includes the median, which would otherwise report 0 from its unwritten slots.
    for (uint32_t mode : {0u, 1u, 2u, 3u}) {
        HistoryPtr h(history_create_u32(mode, 4, nullptr, 1));
        ASSERT_TRUE(h);
        EXPECT_EQ(Out(h.get()), kUnset) << mode;
    }
    HistoryPtr f(history_create_float(1, 4, nullptr, 1));
    EXPECT_EQ(OutFloat(f.get()), -12345.0f);
    // Null samples are ignored.
    history_push_u32(nullptr, nullptr, 0, 0, 0);
    history_push_float(f.get(), nullptr, 0, 0, 0);
    EXPECT_EQ(f->count, 0u);
}

TEST(HistoryMean, RunningMeanOverTheRing)
{
    HistoryPtr h(history_create_u32(0, 3, nullptr, 1));
    // Two samples in a ring of three are divided by 2, not by the length. After 30 and 40 arrive,
    // 10 has been overwritten and must have left the sum.
    PushAll(h.get(), {10, 20});
    EXPECT_EQ(Out(h.get()), 15u);
    PushAll(h.get(), {30, 40});
    EXPECT_EQ(Out(h.get()), 30u);  // (20 + 30 + 40) / 3

    HistoryPtr f(history_create_float(0, 3, nullptr, 1));
    PushAllFloat(f.get(), {10, 20, 30, 40});
    EXPECT_EQ(OutFloat(f.get()), 30.0f);

    // Channels are independent; sums divide as signed values.
    HistoryPtr two(history_create_u32(0, 2, nullptr, 2));
    // A sample supplies one value per channel. 0xFFFFFFFD is -3, and an unsigned division of that
    // sum by 2 would give 0x7FFFFFFE instead of -1.
    const uint32_t a[2] = {1, 0xFFFFFFFDu}, b[2] = {3, 0};
    history_push_u32(two.get(), a, 0, 0, 0);
    history_push_u32(two.get(), b, 0, 0, 0);
    uint32_t out[2] = {};
    history_output_u32(two.get(), out);
    EXPECT_EQ(out[0], 2u);
    EXPECT_EQ(out[1], 0xFFFFFFFFu);  // -3 / 2 truncates to -1
}

TEST(HistoryTrimmedMean, DropsTheExtremesAndRescansWhenOneLeaves)
{
    HistoryPtr h(history_create_u32(1, 4, nullptr, 1));
    PushAll(h.get(), {5, 1});
    EXPECT_EQ(Out(h.get()), 3u);  // fewer than 3: plain mean
    PushAll(h.get(), {9, 7});
    EXPECT_EQ(Out(h.get()), 6u);  // (22 - 1 - 9) / 2

    // With three slots one sample is left after trimming, so an outdated extreme changes the
    // result at once: still subtracting the minimum 1 after 7 arrives would give 21 - 1 - 9 = 11.
    HistoryPtr r(history_create_u32(1, 3, nullptr, 1));
    PushAll(r.get(), {1, 5, 9});
    EXPECT_EQ(Out(r.get()), 5u);
    PushAll(r.get(), {7});        // the minimum 1 leaves: the new minimum 5 is found
    EXPECT_EQ(Out(r.get()), 7u);  // (21 - 5 - 9) / 1
    PushAll(r.get(), {6});        // 5 leaves
    EXPECT_EQ(Out(r.get()), 7u);  // (22 - 6 - 9) / 1
    PushAll(r.get(), {8});        // 9 leaves: maximum rescanned to 8
    EXPECT_EQ(Out(r.get()), 7u);  // (21 - 6 - 8) / 1

    HistoryPtr f(history_create_float(1, 4, nullptr, 1));
    // The 3 replaces 5, which is neither extreme, so the minimum 1 and maximum 9 stay valid.
    PushAllFloat(f.get(), {5, 1, 9, 7, 3});  // ring 3, 1, 9, 7
    EXPECT_EQ(OutFloat(f.get()), 5.0f);     // (20 - 1 - 9) / 2
}

TEST(HistoryTrimmedMean, SeedIsTheOldestSample)
{
    const uint32_t seed = 10;
    HistoryPtr h(history_create_u32(1, 3, &seed, 1));
    // The seed counts as a stored sample, so there is a result before the first push.
    EXPECT_EQ(Out(h.get()), 10u);
    PushAll(h.get(), {20, 30});
    EXPECT_EQ(Out(h.get()), 20u);
    // The ring was full with 10, 20, 30. Overwriting the newest sample would leave 10, 20, 40 and
    // a result of 20.
    PushAll(h.get(), {40});        // the seed leaves, not the newest sample
    EXPECT_EQ(Out(h.get()), 30u);  // ring 20, 30, 40
    PushAll(h.get(), {50});
    EXPECT_EQ(Out(h.get()), 40u);
}

TEST(HistoryMedian, MedianOfTheWholeRing)
{
    HistoryPtr h(history_create_u32(3, 4, nullptr, 1));
    PushAll(h.get(), {5, 7});
    EXPECT_EQ(Out(h.get()), 5u);  // slots never written count as 0: 0, 0, 5, 7
    HistoryPtr g(history_create_u32(3, 4, nullptr, 1));
    // The result is element length / 2 of the sorted ring, counted from 0, so an even length
    // yields the upper of the two middle values.
    PushAll(g.get(), {4, 1, 3, 2});
    EXPECT_EQ(Out(g.get()), 3u);  // rank 2 of 1, 2, 3, 4
    EXPECT_EQ(g->samples[0], 4u);  // the ring itself is not reordered
    // In unsigned order 0xFFFFFFFF would sort last and the result would be 3, so the expected 2
    // depends on signed comparison.
    PushAll(g.get(), {0xFFFFFFFFu});  // replaces 4; -1 sorts first
    EXPECT_EQ(Out(g.get()), 2u);      // -1, 1, 2, 3
}

// Samples with timestamps in microseconds, a 1 s window.
struct Timed {
    uint64_t t;
    uint32_t v;
};

// The window is fixed at 1000000 microseconds. min_count is the number of newest samples that
// count however old they are.
void PushTimed(oxa_history* h, std::initializer_list<Timed> samples, int32_t min_count)
{
    for (const Timed& s : samples)
        history_push_u32(h, &s.v, s.t, 1000000, min_count);
}

TEST(HistoryWindowed, WindowDropsOldSamplesButKeepsTheMinimumCount)
{
    HistoryPtr h(history_create_u32(2, 8, nullptr, 1));
    // Both samples lie inside the window, and with fewer than three the plain mean applies: 110 /
    // 2 = 55.
    PushTimed(h.get(), {{0, 100}, {500000, 10}}, 2);
    EXPECT_EQ(h->full, 0u);
    EXPECT_EQ(Out(h.get()), 55u);
    PushTimed(h.get(), {{1000000, 20}, {1500000, 30}, {2000000, 40}}, 2);
    // The flag is set with five samples in eight slots, so it does not mean that every slot is in
    // use.
    EXPECT_EQ(h->full, 1u);
    // 40, 30 and 20 (exactly one window old) count; 10 and 100 are too old.
    EXPECT_EQ(h->count, 3u);
    EXPECT_EQ(Out(h.get()), 30u);

    // Every sample older than the window: the four newest still count.
    HistoryPtr k(history_create_u32(2, 8, nullptr, 1));
    // The samples are ten windows apart, so by age alone just the newest would count; the minimum
    // of 4 brings back 20, 30 and 40 and leaves 10 out.
    PushTimed(k.get(), {{0, 10}, {10000000, 20}, {20000000, 30}, {30000000, 40}, {40000000, 50}}, 4);
    EXPECT_EQ(k->count, 4u);
    EXPECT_EQ(Out(k.get()), 35u);  // (140 - 20 - 50) / 2

    HistoryPtr f(history_create_float(2, 8, nullptr, 1));
    // PushTimed pushes uint32_t samples, so the float history gets the same sequence from a loop
    // of its own.
    const Timed fs[] = {{0, 100}, {500000, 10}, {1000000, 20}, {1500000, 30}, {2000000, 40}};
    for (const Timed& s : fs) {
        float v = (float)s.v;
        history_push_float(f.get(), &v, s.t, 1000000, 2);
    }
    EXPECT_EQ(f->count, 3u);
    EXPECT_EQ(OutFloat(f.get()), 30.0f);
}

TEST(HistoryWindowed, SeedIsAStoredSample)
{
    const uint32_t seed = 100;
    HistoryPtr h(history_create_u32(2, 4, &seed, 1));
    PushTimed(h.get(), {{100, 10}, {200, 20}}, 2);
    // Counting an unwritten slot as 0 would give four samples and (130 - 0 - 100) / 2 = 15.
    EXPECT_EQ(h->count, 3u);       // 20, 10 and the seed; no unwritten slot
    EXPECT_EQ(Out(h.get()), 20u);  // (130 - 10 - 100) / 1
}

TEST(HistoryWindowed, WalkNeverCountsTheNewSampleTwice)
{
    // A ring of 3, all samples inside the window, minimum count 2.
    HistoryPtr h(history_create_u32(2, 3, nullptr, 1));
    PushTimed(h.get(), {{100, 1}, {200, 2}, {300, 3}, {400, 4}, {500, 5}}, 2);
    // The count is the telling check here. If the walk went round the ring and met 5 again, the
    // trimmed mean would be (17 - 3 - 5) / 2 = 4 and look correct.
    EXPECT_EQ(h->count, 3u);
    EXPECT_EQ(Out(h.get()), 4u);  // 3, 4, 5
}

TEST(HistoryReset, ClearsAndReseeds)
{
    HistoryPtr h(history_create_u32(1, 3, nullptr, 1));
    PushAll(h.get(), {1, 2, 3, 4});
    const uint32_t seed = 50;
    history_reset_u32(h.get(), &seed);
    // With one sample the output is a plain mean and does not use the extremes, so they are
    // checked directly; both must be the seed and not left over from 2, 3, 4.
    EXPECT_EQ(h->count, 1u);
    EXPECT_EQ(Out(h.get()), 50u);
    EXPECT_EQ(h->minima[0], 50u);
    EXPECT_EQ(h->maxima[0], 50u);
    // Without a seed the reset leaves an empty history, which writes no output, and the old
    // samples are zeroed.
    history_reset_u32(h.get(), nullptr);
    EXPECT_EQ(h->count, 0u);
    EXPECT_EQ(Out(h.get()), kUnset);
    EXPECT_EQ(h->samples[1], 0u);

    HistoryPtr f(history_create_float(2, 4, nullptr, 1));
    const float fseed = 2.5f;
    history_reset_float(f.get(), &fseed);
    EXPECT_EQ(OutFloat(f.get()), 2.5f);
    history_reset_u32(f.get(), nullptr);  // wrong kind: ignored
    EXPECT_EQ(f->count, 1u);
}

TEST(HistoryMeanAbsDeviation, WalksTheStoredSamplesOnly)
{
    HistoryPtr h(history_create_float(0, 4, nullptr, 1));
    const float ref = 2.0f;
    float out = -1.0f;
    // With no samples there is no mean, so out keeps its -1.
    history_mean_abs_deviation_float(h.get(), &ref, &out);
    EXPECT_EQ(out, -1.0f);
    PushAllFloat(h.get(), {1, 3});
    // If the two empty slots took part as zeros, the result would be (1 + 1 + 2 + 2) / 4 = 1.5.
    history_mean_abs_deviation_float(h.get(), &ref, &out);
    EXPECT_EQ(out, 1.0f);  // |1 - 2| + |3 - 2|, over 2; the empty slots stay out
    PushAllFloat(h.get(), {2, 6, 10});  // ring 10, 3, 2, 6
    const float ref4 = 4.0f;
    history_mean_abs_deviation_float(h.get(), &ref4, &out);
    EXPECT_EQ(out, 2.75f);  // (6 + 1 + 2 + 2) / 4

    // The trimmed mode makes no difference here: the deviation covers both stored samples,
    // extremes included.
    HistoryPtr t(history_create_float(1, 3, nullptr, 1));
    PushAllFloat(t.get(), {1, 5});
    history_mean_abs_deviation_float(t.get(), &ref, &out);
    EXPECT_EQ(out, 2.0f);  // (1 + 3) / 2
}

TEST(HistoryResize, ShrinkKeepsTheNewestAndTheStatisticsFollow)
{
    HistoryPtr h(history_create_u32(0, 5, nullptr, 1));
    PushAll(h.get(), {1, 2, 3, 4, 5});
    // Ownership is released before the call, because the history may come back at another address
    // and the old pointer must not be freed a second time through h.
    oxa_history* r = history_resize_u32(h.release(), 3);
    h.reset(r);
    ASSERT_EQ(h->length, 3u);
    // The kept samples are laid out from slot 0, oldest first, so the next push overwrites 3.
    EXPECT_EQ(h->samples[0], 3u);
    EXPECT_EQ(h->samples[1], 4u);
    EXPECT_EQ(h->samples[2], 5u);
    EXPECT_EQ(Out(h.get()), 4u);
    // A running sum that still included the dropped 1 and 2 would give (15 - 3 + 6) / 3 = 6.
    PushAll(h.get(), {6});
    EXPECT_EQ(Out(h.get()), 5u);  // (4 + 5 + 6) / 3
    PushAll(h.get(), {7});
    EXPECT_EQ(Out(h.get()), 6u);

    HistoryPtr f(history_create_float(0, 5, nullptr, 1));
    PushAllFloat(f.get(), {1, 2, 3, 4, 5});
    f.reset(history_resize_float(f.release(), 3));
    PushAllFloat(f.get(), {6});
    EXPECT_EQ(OutFloat(f.get()), 5.0f);
}

TEST(HistoryResize, GrowthLeavesRoomForNewSamples)
{
    HistoryPtr h(history_create_u32(0, 3, nullptr, 1));
    // The oldest sample, 2, sits in slot 1, so growing has to put the samples back in order of
    // age.
    PushAll(h.get(), {1, 2, 3, 4});  // ring 4, 2, 3
    h.reset(history_resize_u32(h.release(), 5));
    EXPECT_EQ(Out(h.get()), 3u);  // 2, 3, 4
    // The 5 must go into a new slot and not replace 2; 14 / 4 = 3.5 is truncated to 3. The ring is
    // full after 6, and then 7 replaces 2.
    PushAll(h.get(), {5});
    EXPECT_EQ(Out(h.get()), 3u);  // 14 / 4
    PushAll(h.get(), {6});
    EXPECT_EQ(Out(h.get()), 4u);  // 20 / 5
    PushAll(h.get(), {7});
    EXPECT_EQ(Out(h.get()), 5u);  // 3, 4, 5, 6, 7

    // A history still warming up moves only what it holds.
    HistoryPtr w(history_create_u32(0, 4, nullptr, 1));
    PushAll(w.get(), {8, 10});
    w.reset(history_resize_u32(w.release(), 6));
    EXPECT_EQ(w->count, 2u);
    EXPECT_EQ(Out(w.get()), 9u);
}

TEST(HistoryResize, TrimmedMeanRebuildsItsExtremes)
{
    HistoryPtr h(history_create_u32(1, 5, nullptr, 1));
    PushAll(h.get(), {1, 2, 3, 4, 5});
    h.reset(history_resize_u32(h.release(), 3));
    // The old minimum 1 is no longer in the ring, so keeping it would spoil the next results; the
    // extremes have to come from 3, 4, 5.
    EXPECT_EQ(h->minima[0], 3u);
    EXPECT_EQ(h->maxima[0], 5u);
    EXPECT_EQ(Out(h.get()), 4u);  // (12 - 3 - 5) / 1
    PushAll(h.get(), {6});        // 3 leaves
    EXPECT_EQ(Out(h.get()), 5u);  // (15 - 4 - 6) / 1

    HistoryPtr f(history_create_float(1, 4, nullptr, 1));
    PushAllFloat(f.get(), {9, 1, 5, 7});
    f.reset(history_resize_float(f.release(), 6));
    EXPECT_EQ(OutFloat(f.get()), 6.0f);  // (22 - 1 - 9) / 2
    PushAllFloat(f.get(), {3});
    EXPECT_EQ(OutFloat(f.get()), 5.0f);  // (25 - 1 - 9) / 3
    // The 4 takes the sixth and last slot, then 8 pushes out 9, which was the maximum, so the
    // maximum must be found again as 8.
    PushAllFloat(f.get(), {4, 8});       // full: 8 replaces the oldest, 9
    EXPECT_EQ(OutFloat(f.get()), 4.75f); // (28 - 1 - 8) / 4
}

TEST(HistoryResize, WindowedKeepsTimestampsAndItsWindow)
{
    HistoryPtr h(history_create_u32(2, 8, nullptr, 1));
    PushTimed(h.get(), {{0, 100}, {500000, 10}, {1000000, 20}, {1500000, 30}, {2000000, 40}}, 2);
    ASSERT_EQ(Out(h.get()), 30u);
    h.reset(history_resize_u32(h.release(), 4));
    // valid counts the samples stored and count those used for the result: 10 is still in the ring
    // but lies 1.5 s behind the newest.
    EXPECT_EQ(h->valid, 4u);
    EXPECT_EQ(h->count, 3u);
    EXPECT_EQ(h->full, 1u);
    EXPECT_EQ(h->timestamps[0], 500000u);
    EXPECT_EQ(h->timestamps[3], 2000000u);
    EXPECT_EQ(Out(h.get()), 30u);
    PushTimed(h.get(), {{2500000, 50}}, 2);
    EXPECT_EQ(h->count, 3u);       // 50, 40, 30; 20 is now too old
    EXPECT_EQ(Out(h.get()), 40u);
    // At 2700000 the window reaches back to 1700000, so 40 at 2000000 still counts and the whole
    // ring is used.
    PushTimed(h.get(), {{2600000, 60}, {2700000, 70}}, 2);
    EXPECT_EQ(h->count, 4u);       // the ring of 4 holds 40 .. 70
    EXPECT_EQ(Out(h.get()), 55u);  // (220 - 40 - 70) / 2
}

TEST(HistoryResize, MedianAndRefusedLengths)
{
    HistoryPtr h(history_create_u32(3, 4, nullptr, 1));
    PushAll(h.get(), {4, 1, 3, 2});
    // Shrinking drops the oldest sample, 4, and the median is now element 3 / 2 = 1 of 1, 2, 3.
    h.reset(history_resize_u32(h.release(), 3));
    EXPECT_EQ(Out(h.get()), 2u);  // 1, 3, 2

    // A refused resize hands back the pointer it was given and leaves the history as it was, so h
    // stays the owner and is not released here.
    oxa_history* same = h.get();
    EXPECT_EQ(history_resize_u32(same, 0), same);
    EXPECT_EQ(history_resize_float(same, 5), same);  // wrong kind
    EXPECT_EQ(h->length, 3u);
    EXPECT_EQ(history_resize_u32(nullptr, 3), nullptr);
}

}  // namespace
