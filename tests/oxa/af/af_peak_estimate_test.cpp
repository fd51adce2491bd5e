// The peak estimate's ratio test and neighbour walk.
#include <gtest/gtest.h>

#include "af_search_fixture.h"

namespace {

using aftest::Search;

TEST(AfEstimate, RatioExceeds)
{
    const int32_t a[] = {100, 100, 7, INT32_MIN};
    const int32_t b[] = {10, 0, -2, -1};
    // 100 / 10 - 2 = 8.
    EXPECT_TRUE(af_ratio_exceeds(a, b, 0, 2, 7));
    EXPECT_FALSE(af_ratio_exceeds(a, b, 0, 2, 8));
    // A zero or missing divisor counts as exceeding.
    EXPECT_TRUE(af_ratio_exceeds(a, b, 1, 0, 1000));
    EXPECT_TRUE(af_ratio_exceeds(nullptr, b, 0, 0, 1000));
    // Truncation toward zero: 7 / -2 = -3.
    EXPECT_FALSE(af_ratio_exceeds(a, b, 2, 0, -3));
    EXPECT_TRUE(af_ratio_exceeds(a, b, 2, 0, -4));
    // The widest quotient does not overflow.
    EXPECT_TRUE(af_ratio_exceeds(a, b, 3, 0, INT32_MAX));
}

// Candidate windows with established peaks at the given positions.
void Peaks(Search& f, std::initializer_list<std::pair<uint32_t, int32_t>> peaks)
{
    for (const auto& p : peaks) {
        af_bit_set(f->windows.masks[AF_MASK_CANDIDATE], p.first);
        af_bit_set(f->track.masks[AF_TRACK_PEAK], p.first);
        f->track.peak_position[p.first] = p.second;
        ++f->windows.candidate_count;
        ++f->windows.unmarked_candidate_count;
    }
}

TEST(AfEstimate, FollowPeakNeighbour)
{
    // 7 at 500; its nearest below is 8 at 440 (60 > 30): 7 goes; 8's nearest is 2 at 430 (10).
    Search f;
    Peaks(f, {{7, 500}, {8, 440}, {2, 430}, {12, 600}, {6, 100}});
    EXPECT_EQ(af_follow_peak_neighbour(f.s, 7, f.n, 30), 8);
    EXPECT_FALSE(af_bit_test(f->windows.masks[AF_MASK_CANDIDATE], 7));
    EXPECT_EQ(f->windows.candidate_count, 4);
    // Within the limit the choice stays.
    Search near;
    Peaks(near, {{7, 500}, {8, 480}});
    EXPECT_EQ(af_follow_peak_neighbour(near.s, 7, near.n, 30), 7);
    EXPECT_EQ(near->windows.candidate_count, 2);
    // No neighbour below within 255: the walk stays; one at 255 below is out of range.
    Search lone;
    Peaks(lone, {{7, 500}, {8, 245}, {12, 700}});
    EXPECT_EQ(af_follow_peak_neighbour(lone.s, 7, lone.n, 30), 7);
    // A chain of moves ends at the first window whose neighbour agrees, or at the lowest.
    Search chain;
    Peaks(chain, {{0, 400}, {1, 300}, {2, 200}, {3, 100}});
    EXPECT_EQ(af_follow_peak_neighbour(chain.s, 0, chain.n, 50), 3);
    EXPECT_EQ(chain->windows.candidate_count, 1);
    // Equal peaks agree at once.
    Search equal;
    Peaks(equal, {{4, 300}, {5, 300}});
    EXPECT_EQ(af_follow_peak_neighbour(equal.s, 4, equal.n, 0), 4);
}

}  // namespace
