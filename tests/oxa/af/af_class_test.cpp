// Scene classes: the class table keyed on the AF grid configuration, its seeded figures, the
// overflow into the last class, the persisted round trip, and the per-class histograms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "af_fixture.h"
#include "oxa/statistics_store.h"

namespace {

using aftest::State;

struct Frame {
    qv_oxa_af_grid grid{};
    oxa_statistics_slot slot{};
    Frame(uint16_t w, uint16_t h, uint16_t bw = 16, uint16_t bh = 16)
    {
        grid.width = w;
        grid.height = h;
        grid.block_width = bw;
        grid.block_height = bh;
        slot.inputs[0].af_grid = &grid;
    }
};

uint32_t StoredClasses(const oxa_af_state* s) { return uint32_t(s->a.header->data_1 & 0xFFFFu); }

TEST(AfClass, TableOfConfigurations)
{
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    // Nothing stored and no grid: no class, the default figures apply.
    EXPECT_EQ(af_find_class(nullptr, t.s), -1);
    Frame none(0, 0);
    none.slot.inputs[0].af_grid = nullptr;
    EXPECT_EQ(af_find_class(&none.slot, t.s), -1);

    t->grid.cell_width = 4;
    t->grid.cell_height = 3;
    t->grid.columns = 5;
    Frame f(40, 30);
    ASSERT_EQ(af_find_class(&f.slot, t.s), 0);
    EXPECT_EQ(StoredClasses(t.s), 1u);
    EXPECT_FLOAT_EQ(t->b.tail->sharpness_factor[0], 1.2464f);
    EXPECT_EQ(t->b.tail->threshold_base[0], 0x20000);
    EXPECT_EQ(t->b.tail->limit[0], 0x20000 / 8);
    EXPECT_EQ(t->b.tail->sample_count[0], 4 * 3 * 5);
    EXPECT_EQ(t->a.class_counts_1[0], 30);
    EXPECT_EQ(t->a.class_counts_2[0], 30);
    // Only the four geometry words are kept: no address enters the persisted block.
    const uint8_t* key = t->a.class_keys;
    EXPECT_TRUE(std::all_of(key + 8, key + 24, [](uint8_t b) { return b == 0; }));
    // Without a grid once a class exists: class 0.
    EXPECT_EQ(af_find_class(nullptr, t.s), 0);

    // The same configuration with other planes is the same class.
    Frame again(40, 30);
    int32_t plane[1] = {7};
    again.grid.planes[0] = plane;
    EXPECT_EQ(af_find_class(&again.slot, t.s), 0);
    // Any of the four words tells configurations apart.
    for (int i = 1; i < 16; ++i) {
        Frame g(40, 30, uint16_t(16 + i));
        EXPECT_EQ(af_find_class(&g.slot, t.s), i);
    }
    EXPECT_EQ(StoredClasses(t.s), 16u);
    // The 17th configuration shares the last class and is not stored.
    Frame extra(80, 60);
    EXPECT_EQ(af_find_class(&extra.slot, t.s), 15);
    EXPECT_EQ(StoredClasses(t.s), 16u);
    Frame block(40, 30, 16, 17);
    EXPECT_EQ(af_find_class(&block.slot, t.s), 15);

    // The table survives a restart.
    aftest::Stored stored(t.s);
    State back(af_init(nullptr, stored.Handler(), nullptr, nullptr));
    EXPECT_EQ(StoredClasses(back.s), 16u);
    Frame third(40, 30, 18);
    EXPECT_EQ(af_find_class(&third.slot, back.s), 2);
    EXPECT_EQ(af_find_class(&f.slot, back.s), 0);
}

TEST(AfClass, DivisorsAtLeastOne)
{
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    // A threshold base below 8 would seed a value divisor of 0.
    t->tuning.threshold_base = 5;
    Frame f(40, 30);
    ASSERT_EQ(af_find_class(&f.slot, t.s), 0);
    EXPECT_EQ(t->b.tail->limit[0], 1);
    // A stored divisor of 0 is read as 1.
    t->light_class = 0;
    t->b.tail->limit[0] = 0;
    std::fill(t->values.fv1, t->values.fv1 + t->grid.window_count, 0u);
    t->values.fv1[0] = 7;
    af_learn_window_samples(t.s);
    EXPECT_EQ(t->a.class_histogram_2[7], 1u);
    EXPECT_EQ(t->a.class_values_2[0], 1u);
}

TEST(AfClass, WindowSamples)
{
    State t(af_init(nullptr, nullptr, nullptr, nullptr));
    Frame f(40, 30);
    Frame g(40, 30, 8, 8);
    ASSERT_EQ(af_find_class(&f.slot, t.s), 0);
    ASSERT_EQ(af_find_class(&g.slot, t.s), 1);
    t->light_class = 1;
    const uint32_t n = t->grid.window_count;
    ASSERT_GE(n, 6u);
    std::fill(t->values.fv1, t->values.fv1 + n, 0u);
    std::fill(t->eval.confidence, t->eval.confidence + n, 0.0f);
    // T2 = 0x40000, value divisor 0x20000 / 8 = 16384; weight bins of 0.012464 from the offset.
    struct Row {
        uint32_t fv1;
        float weight;
        bool excluded;
    };
    const Row rows[] = {
        {300000, 0.0f, false},   // weight bin 0, value bin 18
        {300000, 0.05f, false},  // 0.05 / 0.012464 = 4.01: bin 4; value bin 18
        {1000000, 1.0f, false},  // weight bin 80 -> 29; value bin 61 -> 29
        {262144, 0.05f, false},  // at T2: no weight sample; value bin 16
        {300000, 0.05f, true},   // excluded: no weight sample; value bin 18
        {0, 0.5f, false},        // no value: nothing
    };
    for (uint32_t i = 0; i < 6; ++i) {
        t->values.fv1[i] = rows[i].fv1;
        t->eval.confidence[i] = rows[i].weight;
        if (rows[i].excluded)
            af_bit_set(t->windows.masks[AF_MASK_MARKED], i);
    }
    af_learn_window_samples(t.s);
    const uint32_t* wh = t->a.class_histogram_1 + 30;
    const uint32_t* vh = t->a.class_histogram_2 + 30;
    EXPECT_EQ(wh[0], 1u);
    EXPECT_EQ(wh[4], 1u);
    EXPECT_EQ(wh[29], 1u);
    EXPECT_EQ(t->a.class_values_1[1], 3u);
    EXPECT_EQ(t->a.class_counts_1[1], 0);
    EXPECT_EQ(vh[18], 3u);
    EXPECT_EQ(vh[16], 1u);
    EXPECT_EQ(vh[29], 1u);
    EXPECT_EQ(t->a.class_values_2[1], 5u);
    EXPECT_EQ(t->a.class_counts_2[1], 16);
    // The other class is untouched.
    EXPECT_EQ(t->a.class_values_1[0], 0u);
    EXPECT_EQ(t->a.class_values_2[0], 0u);
    // A weight offset learned above the default moves the bins up.
    t->b.tail->sharpness_factor[1] = 1.2464f + 0.1f;
    std::fill(t->values.fv1, t->values.fv1 + n, 0u);
    t->values.fv1[0] = 300000;
    t->eval.confidence[0] = 0.0f;
    af_learn_window_samples(t.s);
    EXPECT_EQ(wh[8], 1u);  // 0.1 / 0.012464 = 8.02
}

}  // namespace
