/*
 * Checks the bicubic and area resize exports, which turn float planes into 16-bit cells where 1.0
 * becomes 1024. Small inputs are compared with cells worked out by hand; then random inputs go
 * through an export and its _reference form, and the two must agree exactly. Destinations start
 * from a known fill, so a skipped cell or a write by a rejected call shows up, and Guarded buffers
 * are asked afterwards whether they are still intact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "guarded_buffer.h"
#include "oxa/maths/area_downscale.h"
#include "oxa/maths/bicubic_u16p10.h"
#include "oxa/maths/resample_isa.h"
#include "qv/qv_resize.h"

extern "C" int resize_c_api_check(void);

namespace {

TEST(ResizeExports, UsableFromPlainC)
{
    EXPECT_EQ(resize_c_api_check(), 0);
    static_assert(sizeof(qv_resize_crop) == 8, "four u16 values");
}

// ---- Bicubic export ----

TEST(BicubicExport, CellsOnSourcePositionsGiveTheSourceTimes1024Truncated)
{
    // Equal sizes: every position falls on a source cell. -0.5 keeps the low 16 bits of
    // -512; NaN has no integer and gives 0.
    const float src[6] = {0.5f, 1.25f, 3.999f, 0.0f, -0.5f, 63.99f};
    Guarded<uint16_t> dst(6, 0xA5A5);
    ASSERT_EQ(bicubic_resize_32f_to_u16p10(src, 2, 3, dst.data(), 2, 3), QV_ERR_NONE);
    // 3.999 * 1024 is 4094.98 and 63.99 * 1024 is 65525.76; both lose their fraction instead of
    // rounding up.
    EXPECT_EQ(dst.Cells(), (std::vector<uint16_t>{512, 1280, 4094, 0, 0xFE00, 65525}));
    EXPECT_TRUE(dst.Intact());
}

TEST(BicubicExport, TakesHeightsBeforeWidthsAndKeepsARampLinear)
{
    // 3 rows x 5 columns of v = 1 + x / 4 + y / 2, to 5 rows x 9 columns: positions step by
    // 1/2 in both directions, so cell (c, r) is 1024 + 128 c + 256 r, borders included.
    std::vector<float> src(15);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            src[size_t(y) * 5 + x] = 1.0f + x / 4.0f + y / 2.0f;
    // Swapped sides would still read 15 cells and write 45, so the guards could not tell; the
    // values below can.
    Guarded<uint16_t> dst(45, 0xA5A5);
    ASSERT_EQ(bicubic_resize_32f_to_u16p10(src.data(), 3, 5, dst.data(), 5, 9), QV_ERR_NONE);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 9; ++c)
            EXPECT_EQ(dst[size_t(r) * 9 + c], 1024 + 128 * c + 256 * r) << c << "," << r;
    EXPECT_TRUE(dst.Intact());
}

TEST(BicubicExport, InterpolatesWithCatmullRom)
{
    // One row pair 0, 1, 0, 0 (rows equal): halfway between cells 1 and 2 the cubic gives
    // (-p0 + 9 p1 + 9 p2 - p3) / 16 = 9 / 16 -> 576; between 0 and 1, with the extrapolated
    // cell -1 before: (1 + 0 + 9 - 0) / 16 = 10 / 16 -> 640.
    const float src[8] = {0, 1, 0, 0, 0, 1, 0, 0};
    // Two rows of 7: the column step is (4 - 1) / (7 - 1) = 1/2, so odd columns lie halfway
    // between source cells and even ones on them.
    uint16_t dst[14];
    ASSERT_EQ(bicubic_resize_32f_to_u16p10(src, 2, 4, dst, 2, 7), QV_ERR_NONE);
    EXPECT_EQ(dst[1], 640);
    EXPECT_EQ(dst[2], 1024);
    EXPECT_EQ(dst[3], 576);
    EXPECT_EQ(dst[8], 640);
}

TEST(BicubicExport, SidesBelowTwoAndNullPointersAreRejected)
{
    const float src[4] = {1, 1, 1, 1};
    uint16_t dst[4] = {7, 7, 7, 7};
    // The shapes used here all have four cells, so the arrays fit and it is the side of 1 alone
    // that causes the refusal.
    EXPECT_EQ(bicubic_resize_32f_to_u16p10(src, 1, 4, dst, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(bicubic_resize_32f_to_u16p10(src, 4, 1, dst, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(bicubic_resize_32f_to_u16p10(src, 2, 2, dst, 1, 4), QV_ERR_ARGUMENT);
    EXPECT_EQ(bicubic_resize_32f_to_u16p10(src, 2, 2, dst, 4, 1), QV_ERR_ARGUMENT);
    EXPECT_EQ(bicubic_resize_32f_to_u16p10(nullptr, 2, 2, dst, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(bicubic_resize_32f_to_u16p10(src, 2, 2, nullptr, 2, 2), QV_ERR_ARGUMENT);
    EXPECT_EQ(std::vector<uint16_t>(dst, dst + 4), std::vector<uint16_t>(4, 7));
}

TEST(BicubicExport, SeparableFormMatchesThePerCellForm)
{
    std::mt19937 rng(7);
    // Up to 63.9 the result fits 16 bits (65433), but the cubic can overshoot its neighbours or
    // dip below zero, and both forms must then keep the same bits.
    std::uniform_real_distribution<float> value(0.0f, 63.9f);
    // Source height and width, then destination height and width: the smallest allowed sides,
    // growth, shrinkage, one side each way, and equal sizes.
    const uint16_t sizes[][4] = {{2, 2, 2, 2},   {13, 17, 48, 64}, {2, 9, 3, 40},
                                 {24, 32, 7, 5}, {5, 3, 128, 2},   {31, 29, 31, 29}};
    for (int baseline : {0, 1}) {
        // The switch takes no handle, so it holds for later calls too until it is set again. Both
        // settings have to give the reference's cells.
        resample_force_baseline(baseline);
        for (const auto& s : sizes) {
            const uint16_t h = s[0], w = s[1], ho = s[2], wo = s[3];
            std::vector<float> src(size_t(h) * w);
            for (float& v : src)
                v = value(rng);
            Guarded<uint16_t> fast(size_t(ho) * wo, 0xA5A5), plain(size_t(ho) * wo, 0xA5A5);
            ASSERT_EQ(bicubic_resize_32f_to_u16p10(src.data(), h, w, fast.data(), ho, wo),
                      QV_ERR_NONE);
            ASSERT_EQ(bicubic_resize_32f_to_u16p10_reference(src.data(), h, w, plain.data(), ho, wo),
                      QV_ERR_NONE);
            EXPECT_EQ(fast.Cells(), plain.Cells())
                << w << "x" << h << "->" << wo << "x" << ho << " baseline " << baseline;
            EXPECT_TRUE(fast.Intact());
            EXPECT_TRUE(plain.Intact());
        }
    }
    resample_force_baseline(0);
}

// ---- Area downscale ----

using DownscaleFn = qv_err (*)(const float* const*, uint16_t* const*, uint16_t, uint16_t, uint16_t,
                               uint16_t, uint16_t, const qv_resize_crop*);

// Both forms have one signature, so the hand-worked tests can run on each. That catches an error
// the two share, which comparing them with each other would miss.
const DownscaleFn kDownscalers[] = {image_downscale_32f_to_u16p10,
                                    image_downscale_32f_to_u16p10_reference};

// One plane through fn; the source is a w x h grid.
std::vector<uint16_t> Downscale(DownscaleFn fn, const std::vector<float>& src, uint16_t w, uint16_t h,
                                uint16_t wo, uint16_t ho, const qv_resize_crop* crop)
{
    Guarded<uint16_t> dst(size_t(wo) * ho, 0xA5A5);
    const float* s[1] = {src.data()};
    uint16_t* d[1] = {dst.data()};
    EXPECT_EQ(fn(s, d, w, h, wo, ho, 1, crop), QV_ERR_NONE);
    EXPECT_TRUE(dst.Intact());
    return dst.Cells();
}

TEST(AreaDownscale, ConstantPlaneWithWholeScaleFactorsGives1024)
{
    for (DownscaleFn fn : kDownscalers) {
        const std::vector<float> one(size_t(12) * 9, 1.0f);
        EXPECT_EQ(Downscale(fn, one, 12, 9, 4, 3, nullptr), std::vector<uint16_t>(12, 1024));
    }
}

TEST(AreaDownscale, FractionalBlocksWeighTheirShareOfEdgeCells)
{
    // v = column index over 5 x 6, to 3 x 3 (sx = 5/3, sy = 2). Column blocks cover
    // [0, 5/3), [5/3, 10/3), [10/3, 5): means 0.4, 2.0, 3.6 -> 410, 2048, 3686 (+2^-11).
    std::vector<float> src(30);
    for (size_t i = 0; i < 30; ++i)
        src[i] = float(i % 5);
    // The first block takes cell 0 and 2/3 of cell 1: (0 + 2/3) / (5/3) = 0.4, or 409.6, which
    // rounds to 410. The last takes 2/3 of cell 3 and all of cell 4: (2 + 4) / (5/3) = 3.6, or
    // 3686.4, which rounds to 3686. Unlike the bicubic export, this one rounds to nearest.
    const std::vector<uint16_t> row = {410, 2048, 3686};
    std::vector<uint16_t> expected;
    for (int r = 0; r < 3; ++r)
        expected.insert(expected.end(), row.begin(), row.end());
    for (DownscaleFn fn : kDownscalers) {
        EXPECT_EQ(Downscale(fn, src, 5, 6, 3, 3, nullptr), expected);

        // The same region as a crop at (1, 2) of an 8 x 9 plane; NaN elsewhere shows any read
        // outside the crop.
        std::vector<float> plane(size_t(8) * 9, NAN);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 5; ++x)
                plane[size_t(y + 2) * 8 + x + 1] = float(x);
        // Left, top, width, height. The factors must come from the crop, 5/3 and 6/3, not from the
        // 8 x 9 plane, or the expected row would not repeat.
        const qv_resize_crop crop = {1, 2, 5, 6};
        EXPECT_EQ(Downscale(fn, plane, 8, 9, 3, 3, &crop), expected);
    }
}

TEST(AreaDownscale, BlocksStayInsideACropThatReachesThePlaneEdge)
{
    // 14 * (14 / 13) rounds to 14.000001: without holding block ends to the crop, the last
    // block row and column would take a sliver of the cell past the crop, here past the
    // plane's last row and column (NaN guards after the plane, NaN outside the crop).
    const uint16_t w = 20, h = 20;
    Guarded<float> plane(size_t(w) * h, NAN);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            plane[size_t(y) * w + x] = (x >= 6 && y >= 6) ? 1.0f : NAN;
    const qv_resize_crop crop = {6, 6, 14, 14};
    for (DownscaleFn fn : kDownscalers) {
        Guarded<uint16_t> dst(13 * 13, 0xA5A5);
        const float* s[1] = {plane.data()};
        uint16_t* d[1] = {dst.data()};
        ASSERT_EQ(fn(s, d, w, h, 13, 13, 1, &crop), QV_ERR_NONE);
        // A NaN stays NaN through a weighted sum, however small its weight, so a single stray read
        // spoils the 1024 of its block.
        EXPECT_EQ(dst.Cells(), std::vector<uint16_t>(13 * 13, 1024));
        EXPECT_TRUE(dst.Intact());
    }
}

TEST(AreaDownscale, ArgumentChecksRejectAndWriteNothing)
{
    struct Case {
        const char* name;
        uint16_t w, h, wo, ho;
        // Tells an absent crop from an empty one: {} with false is passed as null and means the
        // whole plane, while a zero width with true is refused.
        bool with_crop;
        qv_resize_crop crop;
    };
    // Both sides must shrink and stay at 3 or more; a crop must start inside the plane, end inside
    // it and not be empty. The wrapping case is 4 + 65534 = 65538, which is 2 in 16 bits and would
    // look as if it fitted in 12, so the sum needs a wider type.
    const Case cases[] = {
        {"equal sizes", 12, 9, 12, 9, false, {}},
        {"wider destination", 12, 9, 13, 3, false, {}},
        {"equal height", 12, 9, 4, 9, false, {}},
        {"destination width 2", 12, 9, 2, 3, false, {}},
        {"destination height 2", 12, 9, 4, 2, false, {}},
        {"crop x at the width", 12, 9, 4, 3, true, {12, 0, 1, 1}},
        {"crop y at the height", 12, 9, 4, 3, true, {0, 9, 1, 1}},
        {"crop past the right edge", 12, 9, 4, 3, true, {2, 0, 11, 9}},
        {"crop past the bottom edge", 12, 9, 4, 3, true, {0, 1, 12, 9}},
        {"crop width wrapping 16 bits", 12, 9, 4, 3, true, {4, 0, 65534, 9}},
        {"empty crop", 12, 9, 4, 3, true, {0, 0, 0, 9}},
    };
    const std::vector<float> src(size_t(12) * 9, 1.0f);
    for (const Case& c : cases) {
        for (DownscaleFn fn : kDownscalers) {
            // 13 x 9 holds the largest destination in the table, so a case wrongly accepted still
            // writes inside the vector and is reported by the comparison.
            std::vector<uint16_t> dst(size_t(13) * 9, 0xA5A5);
            const float* s[1] = {src.data()};
            uint16_t* d[1] = {dst.data()};
            EXPECT_EQ(fn(s, d, c.w, c.h, c.wo, c.ho, 1, c.with_crop ? &c.crop : nullptr),
                      QV_ERR_ARGUMENT)
                << c.name;
            EXPECT_EQ(dst, std::vector<uint16_t>(dst.size(), 0xA5A5)) << c.name;
        }
    }
    // A crop of the whole plane is fine; null arrays and planes are not.
    const qv_resize_crop whole = {0, 0, 12, 9};
    std::vector<uint16_t> out(12, 0);
    const float* s[1] = {src.data()};
    uint16_t* d[1] = {out.data()};
    EXPECT_EQ(image_downscale_32f_to_u16p10(s, d, 12, 9, 4, 3, 1, &whole), QV_ERR_NONE);
    EXPECT_EQ(image_downscale_32f_to_u16p10(nullptr, d, 12, 9, 4, 3, 1, nullptr), QV_ERR_ARGUMENT);
    EXPECT_EQ(image_downscale_32f_to_u16p10(s, nullptr, 12, 9, 4, 3, 1, nullptr), QV_ERR_ARGUMENT);
    uint16_t* null_plane[1] = {nullptr};
    EXPECT_EQ(image_downscale_32f_to_u16p10(s, null_plane, 12, 9, 4, 3, 1, nullptr),
              QV_ERR_ARGUMENT);
}

TEST(AreaDownscale, EachPlaneInTurnAndCountZeroWritesNothing)
{
    const std::vector<float> a(size_t(6) * 6, 0.25f), b(size_t(6) * 6, 2.0f);
    // The fill of 1 differs from both results, 0.25 * 1024 = 256 and 2 * 1024 = 2048, and these
    // differ from each other, so swapped planes are noticed.
    std::vector<uint16_t> da(9, 1), db(9, 1);
    const float* s[2] = {a.data(), b.data()};
    uint16_t* d[2] = {da.data(), db.data()};
    ASSERT_EQ(image_downscale_32f_to_u16p10(s, d, 6, 6, 3, 3, 0, nullptr), QV_ERR_NONE);
    EXPECT_EQ(da, std::vector<uint16_t>(9, 1));
    ASSERT_EQ(image_downscale_32f_to_u16p10(s, d, 6, 6, 3, 3, 2, nullptr), QV_ERR_NONE);
    EXPECT_EQ(da, std::vector<uint16_t>(9, 256));
    EXPECT_EQ(db, std::vector<uint16_t>(9, 2048));
}

TEST(AreaDownscale, BandFormMatchesThePerCellForm)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    struct Case {
        uint16_t w, h, wo, ho;
        qv_resize_crop crop;
        bool with_crop;
    };
    // Factors of 6.25, barely above 1 (80/79), and 17/3 down to the smallest destination; then a
    // crop inside the plane, a crop equal to the plane with 4 rows going to 3, and one touching
    // the far edges (26 + 14 = 40).
    const Case cases[] = {
        {200, 150, 32, 24, {}, false},          {80, 60, 79, 59, {}, false},
        {17, 13, 3, 3, {}, false},              {64, 48, 7, 5, {3, 2, 50, 41}, true},
        {300, 4, 299, 3, {0, 0, 300, 4}, true}, {40, 40, 13, 13, {26, 26, 14, 14}, true},
    };
    for (const Case& c : cases) {
        // Two different planes go through one call, so working data left over from the first would
        // show in the second.
        std::vector<float> p0(size_t(c.w) * c.h), p1(size_t(c.w) * c.h);
        for (float& v : p0)
            v = value(rng);
        for (float& v : p1)
            v = value(rng);
        const size_t n = size_t(c.wo) * c.ho;
        Guarded<uint16_t> f0(n, 0xA5A5), f1(n, 0xA5A5), r0(n, 0xA5A5), r1(n, 0xA5A5);
        const float* s[2] = {p0.data(), p1.data()};
        uint16_t* fast[2] = {f0.data(), f1.data()};
        uint16_t* plain[2] = {r0.data(), r1.data()};
        const qv_resize_crop* crop = c.with_crop ? &c.crop : nullptr;
        ASSERT_EQ(image_downscale_32f_to_u16p10(s, fast, c.w, c.h, c.wo, c.ho, 2, crop), QV_ERR_NONE);
        ASSERT_EQ(image_downscale_32f_to_u16p10_reference(s, plain, c.w, c.h, c.wo, c.ho, 2, crop),
                  QV_ERR_NONE);
        EXPECT_EQ(f0.Cells(), r0.Cells()) << c.w << "x" << c.h << "->" << c.wo << "x" << c.ho;
        EXPECT_EQ(f1.Cells(), r1.Cells());
        EXPECT_TRUE(f0.Intact() && f1.Intact() && r0.Intact() && r1.Intact());
    }
}

}  // namespace
