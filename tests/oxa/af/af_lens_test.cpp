// Lens conversions, depth of field, the orientation shift and focus bracketing, against values
// worked by hand from the thin-lens formulas.
#include <gtest/gtest.h>

#include <vector>

#include "af_fixture.h"

namespace {

using aftest::State;

oxa_lens_table Table(std::vector<int32_t> p)
{
    oxa_lens_table t{};
    for (int i = 0; i < 10; ++i)
        t.position[i] = p[i];
    return t;
}

af_optics DefaultOptics()
{
    State s(af_init(nullptr, nullptr, nullptr, nullptr));
    return s->optics;
}

TEST(AfLens, PositionToDistance)
{
    const af_optics o = DefaultOptics();  // f = 4.39 mm, displacements 202 (entry 7) and 16 (entry 3)
    // One lens step per unit of displacement: L7 - L3 = 202 - 16.
    const oxa_lens_table t = Table({0, 0, 10, 100, 150, 200, 250, 286, 300, 320});
    EXPECT_EQ(af_lens_position_to_distance(&t, &o, 246), 82);  // (4390^2 + 4390 x 246) / 246000
    EXPECT_EQ(af_lens_position_to_distance(&t, &o, 0), 10000);
    EXPECT_EQ(af_lens_position_to_distance(&t, &o, -7), 10000);
    EXPECT_EQ(af_lens_position_to_distance(&t, &o, 1), 10000);  // 19.3 m is beyond the reported range
    // A table without the span between entries 3 and 7 reads as infinity, not a division by 0.
    const oxa_lens_table flat = Table({0, 0, 10, 100, 100, 100, 100, 100, 300, 320});
    EXPECT_EQ(af_lens_position_to_distance(&flat, &o, 200), 10000);
}

TEST(AfLens, PositionFromDistanceAndValue)
{
    const af_optics o = DefaultOptics();
    const oxa_lens_table t = Table({100, 175, 181, 190, 197, 207, 230, 380, 400, 430});
    // x = 43900 x 2458 / (2453610 / 100) - 4390 = 7.86; x (380 - 190) / 186 = 8.03.
    EXPECT_EQ(af_lens_position_from_distance(&t, &o, 2458), 183);
    // Below the closest distance (100 mm) a distance converts as that distance.
    EXPECT_EQ(af_lens_position_from_distance(&t, &o, 20), af_lens_position_from_distance(&t, &o, 100));
    // Far beyond 32-bit millimetres x 1000: no wrap, the lens sits at infinity.
    EXPECT_EQ(af_lens_position_from_distance(&t, &o, 50000000), 175);
    // The image distance of one table unit past f10: (4576 - 4390) x 190 / 186 + 175.
    EXPECT_EQ(af_lens_position_from_value(&t, &o, 4390 + 186), 365u);
    EXPECT_EQ(af_lens_position_from_value(&t, &o, 4390), 175u);
    EXPECT_EQ(af_lens_position_from_value(&t, &o, 0), 175u);
}

TEST(AfLens, DepthOfFieldTarget)
{
    const af_optics o = DefaultOptics();
    const oxa_lens_table t = Table({100, 175, 181, 190, 197, 207, 230, 380, 400, 430});
    EXPECT_EQ(af_dof_target_position(&t, &o, 300, 300), 300);
    EXPECT_EQ(af_dof_target_position(&t, &o, 250, 320), 250);
    // Close up the depth of field is shallow: the target moves little, and never past b.
    const int32_t moved = af_dof_target_position(&t, &o, 400, 380);
    EXPECT_LE(moved, 400);
    EXPECT_GE(moved, 380);
    // Near infinity most of the depth of field lies behind: the target moves towards b.
    const int32_t far = af_dof_target_position(&t, &o, 190, 176);
    EXPECT_LT(far, 190);
    EXPECT_GE(far, 176);
}

TEST(AfLens, OrientationShift)
{
    af_optics o = DefaultOptics();
    o.calibration_values[0] = 80;
    o.calibration_values[1] = 60;
    const int32_t src[10] = {100, 175, 181, 190, 197, 207, 230, 380, 400, 430};
    int32_t dst[10];
    EXPECT_EQ(af_lens_table_orientation_shift(src, dst, &o, 0.5f), 470);
    EXPECT_EQ(dst[0], 140);
    EXPECT_EQ(af_lens_table_orientation_shift(src, dst, &o, -0.25f), 415);
    EXPECT_EQ(dst[1], 160);
}

TEST(AfBracket, Positions)
{
    State s(af_init(nullptr, nullptr, nullptr, nullptr));
    af_lens_table_default(&s->lens_table);  // 79, 154, ..., 457, 457: step (457 - 154) / 12 = 25
    struct Case {
        uint8_t count;
        int32_t c;
        uint32_t mode;
        std::vector<int32_t> positions;
    } cases[] = {
        {5, 300, 0, {250, 275, 300, 325, 350}},
        {4, 300, 0, {250, 275, 300, 325}},
        {3, 90, 0, {79, 90, 115}},
        {4, 420, 1, {420, 445, 457, 457}},
        {3, 100, 2, {100, 79, 79}},
        {12, 300, 1, {300, 325, 350, 375, 400, 425, 450, 457, 457, 457, 457, 457}},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(af_bracket_internal(s.s, k.count, k.c, k.mode), 0);
        const qv_oxa_af_bracket_results* r = s->bracket_results;
        EXPECT_EQ(std::vector<int32_t>(r->lens_positions, r->lens_positions + k.count), k.positions) << int(k.count);
        for (uint8_t i = 0; i < k.count; ++i)
            EXPECT_EQ(r->object_distances[i],
                      af_lens_position_to_distance(&s->lens_table, &s->optics, k.positions[i]));
    }
    const std::vector<int32_t> before(s->bracket_positions, s->bracket_positions + 12);
    EXPECT_EQ(af_bracket_internal(s.s, 13, 300, 0), 32);
    EXPECT_EQ(af_bracket_internal(s.s, 3, 0, 7), 0);
    EXPECT_EQ(std::vector<int32_t>(s->bracket_positions, s->bracket_positions + 12), before);
}

}  // namespace
