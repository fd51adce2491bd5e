/*
 * Runs small planes through the u8 and u16 bicubic enlargers and compares the float results with
 * values worked out by hand. The fixture installs a log callback before a test body and removes it
 * afterwards, so text logged by the library lands in one global string that a test can read back.
 * Destination buffers start out filled with marker values, which exposes cells left unwritten and
 * writes made by a refused call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "oxa/maths/bicubic.h"
#include "qv/qv_log.h"

namespace {

// Logged messages joined together, with a bar after each one. Being global, it has to be cleared
// before a test compares it.
std::string g_errors;

void OnError(const char* format, va_list args)
{
    // vsnprintf cuts a longer message at 127 characters and still terminates it, so the append
    // below stays bounded.
    char text[128];
    vsnprintf(text, sizeof(text), format, args);
    g_errors += text;
    g_errors += '|';
}

class BicubicResize : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_errors.clear();
        qv_log_env env{nullptr, OnError, nullptr};
        ASSERT_EQ(qv_log_init(&env), 0);
    }
    void TearDown() override { qv_log_deinit(); }
};

// Resizes one u16 plane; returns the destination cells.
std::vector<float> Resize16(const std::vector<uint16_t>& src, uint16_t w, uint16_t h, uint16_t wo,
                            uint16_t ho)
{
    // -7777 lies below the -255 floor checked further down, so a cell left unwritten cannot pass
    // for a result.
    Guarded<float> dst(size_t(wo) * ho, -7777.0f);
    const uint16_t* s[1] = {src.data()};
    float* d[1] = {dst.data()};
    EXPECT_EQ(bicubic_resize_u16(s, d, w, h, wo, ho, 1), QV_ERR_NONE);
    EXPECT_TRUE(dst.Intact());
    return dst.Cells();
}

TEST_F(BicubicResize, EqualSizesGiveTheSourceValues)
{
    const std::vector<uint8_t> src = {0, 255, 17, 3, 99, 128, 200, 1, 64, 5, 250, 77};
    std::vector<float> dst(12, -1.0f);
    const uint8_t* s[1] = {src.data()};
    float* d[1] = {dst.data()};
    ASSERT_EQ(bicubic_resize_u8(s, d, 4, 3, 4, 3, 1), QV_ERR_NONE);
    EXPECT_EQ(dst, std::vector<float>(src.begin(), src.end()));
}

TEST_F(BicubicResize, DoublingARowGivesSourceValuesAndCatmullRomMidpoints)
{
    // Midpoints (-p0 + 9 p1 + 9 p2 - p3) / 16 with extrapolated ends -4 and 28 (row 0),
    // 4 and 36 (row 1): (4 + 36 - 16) / 16 = 1.5, (36 + 144 - 28) / 16 = 9.5.
    const std::vector<float> dst = Resize16({0, 4, 16, 8, 12, 24}, 3, 2, 5, 2);
    // Row 1 works out as (-4 + 72 + 108 - 24) / 16 = 9.5 and (-8 + 108 + 216 - 36) / 16 = 17.5.
    const std::vector<float> expected = {0, 1.5f, 4, 9.5f, 16, 8, 9.5f, 12, 17.5f, 24};
    EXPECT_EQ(dst, expected);
}

TEST_F(BicubicResize, LinearRampStaysLinearUpToTheBorders)
{
    // v = 10 x + 40 y over 3 x 3, enlarged to 5 x 9: steps of 5 and 10.
    const std::vector<float> dst = Resize16({0, 10, 20, 40, 50, 60, 80, 90, 100}, 3, 3, 5, 9);
    // Corners map to corners, so one step is (3 - 1) / (5 - 1) = 0.5 source cells across and (3 -
    // 1) / (9 - 1) = 0.25 down. Both are exact in binary, which permits exact comparison.
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(dst[size_t(r) * 5 + c], 5.0f * c + 10.0f * r) << c << "," << r;
}

TEST_F(BicubicResize, OvershootIsClampedTo65535AndUndershootToMinus255)
{
    // Catmull-Rom overshoots a step: halfway between the two 65535 cells next to a 0 it
    // gives 65535 * (1 + 0.5 * 0.5 * 0.25) = 69631, and the mirrored step gives -4096.
    const std::vector<float> up = Resize16({0, 65535, 65535, 65535, 0, 65535, 65535, 65535}, 4, 2,
                                           7, 2);
    // Going from 4 to 7 cells steps by 3 / 6 = 0.5, so cell 3 sits at source x = 1.5, midway
    // between cells 1 and 2.
    EXPECT_EQ(up[3], 65535.0f);
    const std::vector<float> down = Resize16({65535, 0, 0, 0, 65535, 0, 0, 0}, 4, 2, 7, 2);
    EXPECT_EQ(down[3], -255.0f);
    EXPECT_EQ(down[0], 65535.0f);
}

TEST_F(BicubicResize, RefusesToShrinkAndSaysSo)
{
    struct Case {
        uint16_t wo, ho;
    };
    // One shrinking side is enough for a refusal: the width, the height, then a narrower width
    // paired with a taller height.
    const Case cases[] = {{3, 3}, {4, 2}, {3, 9}};
    const std::vector<uint8_t> src(12, 9);
    for (const Case& c : cases) {
        g_errors.clear();
        std::vector<float> dst(64, -1.0f);
        const uint8_t* s[1] = {src.data()};
        float* d[1] = {dst.data()};
        EXPECT_EQ(bicubic_resize_u8(s, d, 4, 3, c.wo, c.ho, 1), QV_ERR_ARGUMENT);
        EXPECT_EQ(g_errors, "Not upscaling|");
        EXPECT_EQ(dst, std::vector<float>(64, -1.0f));
    }
}

TEST_F(BicubicResize, SidesBelowTwoAreRejected)
{
    // The same eight cells serve as a 1 x 8 and an 8 x 1 plane. Neither call shrinks a side, so
    // the rejection comes from the side of 1 alone.
    const std::vector<uint16_t> src(8, 3);
    std::vector<float> dst(64, -1.0f);
    const uint16_t* s[1] = {src.data()};
    float* d[1] = {dst.data()};
    EXPECT_EQ(bicubic_resize_u16(s, d, 1, 8, 4, 8, 1), QV_ERR_ARGUMENT);
    EXPECT_EQ(bicubic_resize_u16(s, d, 8, 1, 8, 4, 1), QV_ERR_ARGUMENT);
    EXPECT_EQ(dst, std::vector<float>(64, -1.0f));
}

TEST_F(BicubicResize, EachPlaneGoesToItsDestinationAndCountZeroWritesNothing)
{
    const std::vector<uint8_t> a = {1, 2, 3, 4}, b = {50, 60, 70, 80};
    std::vector<float> da(9, -1.0f), db(9, -1.0f);
    const uint8_t* s[2] = {a.data(), b.data()};
    float* d[2] = {da.data(), db.data()};
    ASSERT_EQ(bicubic_resize_u8(s, d, 2, 2, 3, 3, 0), QV_ERR_NONE);
    EXPECT_EQ(da, std::vector<float>(9, -1.0f));
    ASSERT_EQ(bicubic_resize_u8(s, d, 2, 2, 3, 3, 2), QV_ERR_NONE);
    // Bilinear-looking 2 x 2 ramps stay ramps: centre of {1,2,3,4} is 2.5.
    EXPECT_EQ(da, (std::vector<float>{1, 1.5f, 2, 2, 2.5f, 3, 3, 3.5f, 4}));
    EXPECT_EQ(db, (std::vector<float>{50, 55, 60, 60, 65, 70, 70, 75, 80}));
}

TEST_F(BicubicResize, EveryDestinationCellIsWrittenForManySizes)
{
    for (uint16_t w = 2; w <= 9; ++w) {
        for (uint16_t h = 2; h <= 5; ++h) {
            for (uint16_t wo = w; wo <= 40; wo += 3) {
                // The height grows by 0 to 6 rows and wo starts at w, so no combination asks for
                // shrinking.
                const uint16_t ho = uint16_t(h + wo % 7);
                std::vector<uint8_t> src(size_t(w) * h);
                for (size_t i = 0; i < src.size(); ++i)
                    src[i] = uint8_t(i * 37 % 251);
                // Interpolating finite bytes cannot give NaN, so a NaN found afterwards marks a
                // cell that was skipped.
                Guarded<float> dst(size_t(wo) * ho, NAN);
                const uint8_t* s[1] = {src.data()};
                float* d[1] = {dst.data()};
                ASSERT_EQ(bicubic_resize_u8(s, d, w, h, wo, ho, 1), QV_ERR_NONE);
                ASSERT_TRUE(dst.Intact());
                for (size_t i = 0; i < dst.size(); ++i)
                    ASSERT_FALSE(std::isnan(dst[i])) << w << "x" << h << "->" << wo << "x" << ho;
                // Corners land on the source corners; the far one up to the rounding of the
                // single-precision position, which can leave it a hair inside the last cell.
                EXPECT_EQ(dst[0], src[0]);
                EXPECT_NEAR(dst[size_t(wo) * ho - 1], src.back(), 0.01f);
            }
        }
    }
}

}  // namespace
