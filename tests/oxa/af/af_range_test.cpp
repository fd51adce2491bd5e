// Range learning on a state without tuning: lens range 1024, so each position list holds ten
// entries; the built-in lens table 100, 175, 181, 190, 197, 207, 230, 380, 400, 430.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "af_fixture.h"

namespace {

using aftest::State;

// One sample at x with the given mean level; returns the level x had before.
void Sample(oxa_af_state* s, int32_t x, uint16_t level)
{
    const uint16_t old = s->a.position_values_2[x];
    ++s->a.position_values_3[x];
    s->a.position_values_2[x] = level;
    af_update_position_groups(s, x, old);
}

std::vector<uint16_t> List(const oxa_af_state* s, uint32_t g, bool high)
{
    const af_position_group* r = af_group_record(s, g);
    const uint16_t* base = reinterpret_cast<const uint16_t*>(g == 0 ? s->b.bins_1 : s->b.bins_2);
    const uint16_t* list = high ? base + s->bins : base;
    return std::vector<uint16_t>(list, list + (high ? r->high_count : r->low_count));
}

void SetNoisy(oxa_af_state* s, uint32_t inside)
{
    std::memcpy(s->a.learning_1 + 4, &inside, 4);
}

TEST(AfRange, PositionGroups)
{
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    oxa_af_state* s = t.s;
    ASSERT_EQ(s->bins, 10u);
    for (int32_t x = 100; x <= 210; x += 10)
        Sample(s, x, 20);
    Sample(s, 50, 20);
    const af_position_group* noisy = af_group_record(s, 1);
    // The ten lowest and the ten highest noisy positions, with their admission edges.
    EXPECT_EQ(List(s, 1, false), (std::vector<uint16_t>{100, 110, 120, 130, 140, 150, 160, 170, 180, 50}));
    EXPECT_EQ(List(s, 1, true), (std::vector<uint16_t>{200, 210, 120, 130, 140, 150, 160, 170, 180, 190}));
    EXPECT_EQ(noisy->low_edge, 180);
    EXPECT_EQ(noisy->low_top, 50);
    EXPECT_EQ(noisy->high_edge, 120);
    EXPECT_EQ(noisy->high_bottom, 210);
    EXPECT_EQ(noisy->low_mean, (50u + 100 + 110 + 120 + 130 + 140 + 150 + 160 + 170 + 180) / 10);
    EXPECT_EQ(noisy->low_weight, 10u);
    EXPECT_EQ(af_group_record(s, 0)->low_count, 0);
    // A position turning quiet leaves the noisy lists, which refill from beyond their old edge,
    // and joins the quiet group.
    Sample(s, 50, 3);
    EXPECT_EQ(List(s, 1, false), (std::vector<uint16_t>{100, 110, 120, 130, 140, 150, 160, 170, 180, 190}));
    EXPECT_EQ(noisy->low_edge, 190);
    EXPECT_EQ(List(s, 0, false), (std::vector<uint16_t>{50}));
    EXPECT_EQ(List(s, 0, true), (std::vector<uint16_t>{50}));
    // More samples weigh a position more, up to twenty.
    for (int i = 0; i < 30; ++i)
        Sample(s, 50, 3);
    EXPECT_EQ(af_group_record(s, 0)->low_weight, 20u);
    // Replacing the edge with a value listed elsewhere leaves the list alone.
    std::vector<uint16_t> l = {5, 9, 7};
    uint16_t edge = 9, index = 1;
    EXPECT_EQ(af_list_replace_edge(7, l.data(), 3, &edge, &index, 0), 9);
    EXPECT_EQ(l, (std::vector<uint16_t>{5, 9, 7}));
    EXPECT_EQ(af_list_replace_edge(6, l.data(), 3, &edge, &index, 0), 7);
    EXPECT_EQ(l, (std::vector<uint16_t>{5, 6, 7}));
    // Positions outside the per-position arrays are not listed.
    af_update_position_groups(s, -1, 0);
    af_update_position_groups(s, int32_t(s->lens_range), 0);
    EXPECT_EQ(af_group_record(s, 0)->low_count, 1);
}

TEST(AfRange, ListsSurviveARestartAndAreChecked)
{
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    for (int32_t x = 300; x < 305; ++x)
        Sample(t.s, x, 20);
    aftest::Stored good(t.s);
    State back(af_init(nullptr, good.Handler(), nullptr, nullptr));
    EXPECT_EQ(List(back.s, 1, true), (std::vector<uint16_t>{300, 301, 302, 303, 304}));
    // A list count beyond the capacity, an edge outside the list or a position beyond the lens
    // is not restored.
    const std::function<void(af_position_group*, uint16_t*)> corrupt[] = {
        [](af_position_group* r, uint16_t*) { r->high_count = 11; },
        [](af_position_group* r, uint16_t*) { r->high_edge_index = 5; },
        [](af_position_group*, uint16_t* list) { list[10] = 1024; },
    };
    for (const auto& c : corrupt) {
        State u(af_init(nullptr, good.Handler(), nullptr, nullptr));
        c(af_group_record(u.s, 1), reinterpret_cast<uint16_t*>(u->b.bins_2));
        aftest::Stored bad(u.s);
        State cleared(af_init(nullptr, bad.Handler(), nullptr, nullptr));
        EXPECT_EQ(af_group_record(cleared.s, 1)->high_count, 0);
        EXPECT_EQ(af_group_record(cleared.s, 1)->high_edge, 0x7F7F);
    }
}

TEST(AfRange, LearnedTableEnds)
{
    struct Case {
        const char* what;
        std::vector<int32_t> table;
        std::vector<int32_t> noisy;  // noisy positions sampled once each
        uint32_t inside_noisy;
        uint32_t bits;
        std::vector<int32_t> expected;  // empty: only the bits and the table's usability
    };
    const std::vector<int32_t> builtin = {100, 175, 181, 190, 197, 207, 230, 380, 400, 430};
    const Case cases[] = {
        {"nothing learnt", builtin, {}, 0, 0u, builtin},
        {"searches reach beyond close focus", builtin, {200, 470}, 0, 4u,
         {100, 175, 181, 190, 197, 207, 230, 380, 435, 470}},
        {"searches reach below the table's start", builtin, {90, 300}, 0, 1u,
         {90, 175, 181, 190, 197, 207, 230, 380, 400, 430}},
        {"a narrow travel is widened", {0, 300, 310, 320, 330, 340, 350, 360, 370, 380}, {}, 0, 4u, {}},
        {"with enough samples both ends follow the learnt figures a step", builtin, {150, 300}, 100, 6u,
         {100, 172, 178, 187, 194, 204, 228, 379, 396, 425}},
        {"too few samples: infinity stays", builtin, {150, 300}, 99, 0u, builtin},
    };
    for (const Case& c : cases) {
        State t(af_init(nullptr, nullptr, nullptr, nullptr));
        oxa_af_state* s = t.s;
        std::memcpy(s->b.header->lens_table.position, c.table.data(), sizeof(int32_t) * 10);
        for (int32_t x : c.noisy)
            Sample(s, x, 20);
        SetNoisy(s, c.inside_noisy);
        EXPECT_EQ(af_adjust_learned_table(s), c.bits) << c.what;
        const int32_t* p = s->b.header->lens_table.position;
        EXPECT_TRUE(af_persist_table_usable(s, &s->b.header->lens_table)) << c.what;
        if (!c.expected.empty())
            EXPECT_EQ(std::vector<int32_t>(p, p + 10), c.expected) << c.what;
        else
            EXPECT_LE(p[9], c.table[0] + int32_t(1.25f * float(c.table[9] - c.table[0]))) << c.what;
    }
    // Without a usable learnt table nothing moves.
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    std::memset(&t->b.header->lens_table, 0, sizeof t->b.header->lens_table);
    Sample(t.s, 470, 20);
    EXPECT_EQ(af_adjust_learned_table(t.s), 0u);
}

// Sweeps overshoot the close end by up to a coarse step, and the positions they pass there still
// respond: each search then finds a learnt high a step beyond the end. The end follows, but no
// further than the upper reach of the tuned table (100 + 1.25 x (430 - 100) = 512).
TEST(AfRange, CloseEndDoesNotCreepOutwards)
{
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    oxa_af_state* s = t.s;
    s->b.header->lens_table = s->lens_table;  // the learnt table starts as the tuned one
    const int32_t* p = s->b.header->lens_table.position;
    ASSERT_EQ(p[9], 430);
    std::vector<int32_t> ends;
    for (int search = 0; search < 20; ++search) {
        Sample(s, p[9] + 30, 20);
        const uint32_t bits = af_adjust_learned_table(s);
        ends.push_back(p[9]);
        EXPECT_TRUE(af_persist_table_usable(s, &s->b.header->lens_table)) << search;
        EXPECT_LE(p[8], p[9]) << search;
        if (search > 0 && ends[search] == ends[search - 1]) {
            EXPECT_EQ(bits & 4u, 0u) << "an end that did not move is not reported, search " << search;
        }
    }
    EXPECT_EQ(ends[0], 460);  // the first overshoot is followed
    EXPECT_EQ(ends.back(), 512);
    EXPECT_EQ(ends[ends.size() - 5], 512);  // and the end has stopped there
}

TEST(AfRange, LearnedBounds)
{
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    oxa_af_state* s = t.s;
    // Final positions 200 (x2), 210, 300 and 600 at noisy positions, 205 at a quiet one.
    for (int32_t x : {200, 200, 210, 205, 300, 600})
        af_learn_lens_position(s, x);
    for (int32_t x : {200, 210, 300, 600})
        s->a.position_values_2[x] = 20;
    // Too few samples for a figure.
    SetNoisy(s, 199);
    EXPECT_EQ(af_update_learned_bounds(s), 0u);
    EXPECT_EQ(af_bounds_record(s)->low_level, 0);
    // Three samples' worth: the mean of the three lowest noisy final positions.
    SetNoisy(s, 300);
    EXPECT_EQ(af_update_learned_bounds(s), 0u);
    const af_learned_bounds* b = af_bounds_record(s);
    EXPECT_EQ(b->low, (200 + 200 + 210) / 3);
    EXPECT_EQ(b->low_end, 210);
    EXPECT_EQ(b->low_level, 3);
    // Asking for more than the histogram holds leaves the walk pending.
    SetNoisy(s, 1000);
    EXPECT_EQ(af_update_learned_bounds(s), 1u);
    EXPECT_EQ(b->low, (200 + 200 + 210 + 300 + 600) / 5);
}

}  // namespace
