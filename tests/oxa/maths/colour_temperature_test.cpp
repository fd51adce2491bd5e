#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "oxa/maths/colour_temperature.h"
#include "oxa/maths/interpolation.h"
#include "oxa/maths/small_maths.h"

namespace {

TEST(ColourTemperature, RobertsonKnownPoints)
{
    EXPECT_EQ(cct_robertson(1.0f / 3.0f, 1.0f / 3.0f), 5454);  // equal-energy white
    EXPECT_EQ(cct_robertson(0.2f, 0.15f), 100000);             // beyond the 0-mired line
    EXPECT_EQ(cct_robertson(0.6f, 0.4f), 1667);                // beyond the 600-mired line
    // Standard illuminants, whose published temperatures the method reproduces to a kelvin.
    EXPECT_NEAR(cct_robertson(0.44757f, 0.40745f), 2856, 1);  // A
    EXPECT_NEAR(cct_robertson(0.31271f, 0.32902f), 6504, 1);  // D65
}

TEST(ColourTemperature, McCamyKnownPoints)
{
    EXPECT_EQ(cct_mccamy(0.3127f, 0.3290f), 6505);    // D65
    EXPECT_EQ(cct_mccamy(0.44757f, 0.40745f), 2857);  // A
    EXPECT_EQ(cct_mccamy(0.3457f, 0.3585f), 5001);    // D50
    EXPECT_EQ(cct_mccamy(0.332f, 0.3f), 5520);        // n = 0: the constant term alone
    // The singular line: the replaced quotient sends the cubic far below the 64-bit range.
    EXPECT_EQ(cct_mccamy(0.3f, 0.1858f), INT64_MIN);
}

class TableInterpolate : public ::testing::Test {
protected:
    const std::vector<int32_t> xs_{100, 200, 400};
    const std::vector<int32_t> ys_{10, 20, 60};
    int64_t At(int32_t x, table_interp_weights* w)
    {
        return table_interpolate(xs_.data(), ys_.data(), 3, x, w);
    }
};

TEST_F(TableInterpolate, EndsInnerPointsAndWeights)
{
    struct Case {
        int32_t x;
        int64_t y;
        int32_t lower, upper;
        float lw, uw;
    };
    const Case cases[] = {
        {50, 10, 0, 0, 1.0f, 0.0f},     // below the first x
        {100, 10, 0, 0, 1.0f, 0.0f},
        {500, 60, 2, 2, 0.0f, 1.0f},    // above the last x
        {400, 60, 2, 2, 0.0f, 1.0f},
        {200, 20, 0, 1, 0.0f, 1.0f},    // on an inner x: all weight on it
        {300, 40, 1, 2, 0.5f, 0.5f},
        {250, 30, 1, 2, 0.75f, 0.25f},
        {150, 15, 0, 1, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        table_interp_weights w{-1, -1, -1.0f, -1.0f};
        EXPECT_EQ(At(c.x, &w), c.y) << c.x;
        EXPECT_EQ(w.lower, c.lower) << c.x;
        EXPECT_EQ(w.upper, c.upper) << c.x;
        EXPECT_EQ(w.lower_weight, c.lw) << c.x;
        EXPECT_EQ(w.upper_weight, c.uw) << c.x;
        EXPECT_EQ(At(c.x, nullptr), c.y) << c.x;
    }
}

TEST(TableInterpolateEdges, EmptySingleFlatAndWideTables)
{
    const int32_t xs[] = {100};
    const int32_t ys[] = {-7};
    table_interp_weights w{5, 5, 5.0f, 5.0f};
    EXPECT_EQ(table_interpolate(xs, ys, 0, 50, &w), 0);
    EXPECT_EQ(w.lower, 5);  // untouched
    EXPECT_EQ(table_interpolate(xs, ys, 1, 500, &w), -7);
    EXPECT_EQ(w.lower, 0);
    EXPECT_EQ(w.lower_weight, 1.0f);

    // Entries that do not rise are passed over.
    const int32_t fx[] = {100, 100, 200};
    const int32_t fy[] = {1, 5, 9};
    EXPECT_EQ(table_interpolate(fx, fy, 3, 150, &w), 7);
    EXPECT_EQ(w.lower, 1);
    EXPECT_EQ(w.upper, 2);

    // Truncation toward zero.
    const int32_t nx[] = {0, 3};
    const int32_t ny[] = {0, -10};
    EXPECT_EQ(table_interpolate(nx, ny, 2, 1, nullptr), -3);

    // A table spanning most of the i32 range.
    const int32_t wx[] = {-2000000000, 2000000000};
    const int32_t wy[] = {0, 1000};
    EXPECT_EQ(table_interpolate(wx, wy, 2, 0, &w), 500);
    EXPECT_EQ(w.lower_weight, 0.5f);
}

TEST(Mat3Inverse, KnownInversesAndTheGuardedDeterminant)
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float out[9];
    mat3_inverse(identity, out);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], identity[i]) << i;

    const float zero[9] = {};
    mat3_inverse(zero, out);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], 0.0f) << i;

    const float diag[9] = {2, 0, 0, 0, 4, 0, 0, 0, 8};
    mat3_inverse(diag, out);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[4], 0.25f);
    EXPECT_EQ(out[8], 0.125f);

    float shear[9] = {1, 2, 0, 0, 1, 0, 0, 0, 1};
    mat3_inverse(shear, shear);  // in place
    const float expected[9] = {1, -2, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(shear[i], expected[i]) << i;

    // Singular: determinant 0 becomes 1e-6, so the adjugate is scaled by about 10^6.
    const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    mat3_inverse(singular, out);
    EXPECT_NEAR(out[0], 4.0e6f, 1.0f);
    EXPECT_NEAR(out[1], -2.0e6f, 1.0f);
}

TEST(MedianSelect, RankOfAWindow)
{
    const uint32_t five[] = {5, 1, 4, 2, 3};
    uint32_t work[5] = {};
    EXPECT_EQ(median_select(five, work, 0, 5, 2), 3u);
    EXPECT_EQ(median_select(five, work, 0, 5, 0), 1u);
    EXPECT_EQ(median_select(five, work, 0, 5, 4), 5u);

    // A window inside larger arrays: only its own work cells change.
    const uint32_t src[] = {99, 99, 7, 3, 9, 1, 99};
    uint32_t scratch[7] = {11, 11, 11, 11, 11, 11, 11};
    EXPECT_EQ(median_select(src, scratch, 2, 4, 2), 7u);
    EXPECT_EQ(scratch[0], 11u);
    EXPECT_EQ(scratch[1], 11u);
    EXPECT_EQ(scratch[6], 11u);

    // Signed comparison: 0x80000000 is the smallest value.
    const uint32_t signed_values[] = {5, 0x80000000u, 1};
    uint32_t w3[3];
    EXPECT_EQ(median_select(signed_values, w3, 0, 3, 0), 0x80000000u);
    EXPECT_EQ(median_select(signed_values, w3, 0, 3, 1), 1u);

    EXPECT_EQ(median_select(five, work, 0, 5, 5), 0u);  // rank out of range
}

TEST(Memberships, BoundariesAndSlopes)
{
    EXPECT_EQ(ramp_up(1.0f, 1.0f, 3.0f), 0.0f);
    EXPECT_EQ(ramp_up(3.0f, 1.0f, 3.0f), 1.0f);
    EXPECT_EQ(ramp_up(2.0f, 1.0f, 3.0f), 0.5f);
    EXPECT_EQ(ramp_up(-5.0f, 1.0f, 3.0f), 0.0f);
    EXPECT_EQ(ramp_down(1.0f, 1.0f, 3.0f), 1.0f);
    EXPECT_EQ(ramp_down(3.0f, 1.0f, 3.0f), 0.0f);
    EXPECT_EQ(ramp_down(2.5f, 1.0f, 3.0f), 0.25f);
    EXPECT_EQ(ramp_down(9.0f, 1.0f, 3.0f), 0.0f);

    const float t[][2] = {{-1, 0}, {0, 0}, {1, 0.5f}, {2, 1}, {3, 1}, {4, 1}, {6, 0.5f}, {8, 0}, {9, 0}};
    for (const auto& c : t)
        EXPECT_EQ(trapezoid(c[0], 0.0f, 2.0f, 4.0f, 8.0f), c[1]) << c[0];
}

}  // namespace
