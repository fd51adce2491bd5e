#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/converter/statistics_converter.h"

namespace {

namespace DS = qv::DriverStatistics;

struct Geometry {
    uint8_t rw, rh, rwExp, rhExp;
    uint16_t rx, ry;
    uint8_t aw, ah, awExp, ahExp;
    uint16_t ax, ay;
};

// A driver buffer whose RGBS cell i holds {i, i+1, i+2, i+3, i+4, 0xEE, 0xEE, 0xEE} and whose
// AF cell i holds {1000 + i, 2000 + i}.
std::vector<uint8_t> Buffer(const Geometry& g)
{
    std::vector<uint8_t> b(DS::kBufferBytes, 0);
    const auto u16 = [&](size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    const uint8_t bytes[8] = {g.rw, g.rh, g.rwExp, g.rhExp, g.aw, g.ah, g.awExp, g.ahExp};
    for (int i = 0; i < 4; ++i) {
        b[34 + i] = bytes[i];
        b[42 + i] = bytes[4 + i];
    }
    u16(38, g.rx);
    u16(40, g.ry);
    u16(46, g.ax);
    u16(48, g.ay);
    for (size_t i = 0; i < size_t{g.rw} * g.rh; ++i)
        for (size_t k = 0; k < 8; ++k)
            b[64 + i * 8 + k] = k < 5 ? static_cast<uint8_t>(i + k) : 0xEE;
    for (size_t i = 0; i < size_t{g.aw} * g.ah && i < DS::kAfCellsMax; ++i) {
        u16(126528 + i * 4, static_cast<uint16_t>(1000 + i));
        u16(126528 + i * 4 + 2, static_cast<uint16_t>(2000 + i));
    }
    return b;
}

qv::DriverStatisticsRecord Record(const std::vector<uint8_t>& b)
{
    return {b.data() + 24, b.data() + 64};
}

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, converter.Init()); }
    qv::Hemvo2500_StatisticsConverter converter;
    qv_oxa_rgbs_grid* rgbs = nullptr;
    qv_oxa_af_grid* af = nullptr;
    void* third = nullptr;
};

TEST_F(ConverterTest, RgbsCellsKeepTheirFirstFiveBytesInOrder)
{
    // Grids packed whole in groups of eight cells, with cells left over, and one cell alone.
    const struct {
        uint8_t w, h;
    } grids[] = {{3, 2}, {1, 1}, {8, 1}, {9, 2}, {80, 60}};
    for (const auto& grid : grids) {
        qv::Hemvo2500_StatisticsConverter fresh;
        ASSERT_EQ(0, fresh.Init());
        const auto b = Buffer({grid.w, grid.h, 7, 7, 0, 0, 1, 1, 7, 7, 0, 0});
        const auto r = Record(b);
        ASSERT_EQ(0, fresh.Convert(&r, 1, &rgbs, nullptr, &third));
        ASSERT_NE(nullptr, rgbs);
        EXPECT_EQ(grid.w, rgbs->width);
        EXPECT_EQ(grid.h, rgbs->height);
        const size_t n = size_t{grid.w} * grid.h;
        // Cell i of the source holds i .. i + 4 (mod 256) in its first five bytes.
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < 5; ++k)
                ASSERT_EQ(static_cast<uint8_t>(i + k), rgbs->cells[i * 5 + k]) << int(grid.w) << "x" << int(grid.h)
                                                                               << " cell " << i << " byte " << k;
        // Nothing lands past the last record.
        for (size_t k = n * 5; k < n * 5 + 8 && k < size_t{80} * 60 * 5; ++k)
            EXPECT_EQ(0, rgbs->cells[k]) << int(grid.w) << "x" << int(grid.h) << " byte " << k;
        EXPECT_NE(nullptr, third);
    }
}

TEST_F(ConverterTest, AfGridCoveringTheRgbsAreaIsCopiedCellByCell)
{
    // RGBS 4 x 2 cells of 64 pixels (exponent 7); AF 2 x 1 cells of 128 pixels (exponent 8):
    // coverage (128 x 128 x 2) x 100 / (64 x 64 x 8) = 100.
    const auto b = Buffer({4, 2, 7, 7, 0, 0, 2, 1, 8, 8, 0, 0});
    const auto r = Record(b);
    ASSERT_EQ(0, converter.Convert(&r, 0, nullptr, &af, nullptr));
    ASSERT_NE(nullptr, af);
    EXPECT_EQ(2, af->width);
    EXPECT_EQ(1, af->height);
    EXPECT_EQ(128, af->block_width);
    EXPECT_EQ(128, af->block_height);
    EXPECT_EQ(1000, af->planes[0][0]);
    EXPECT_EQ(1001, af->planes[0][1]);
    EXPECT_EQ(2001, af->planes[1][1]);
}

TEST_F(ConverterTest, SmallAfWindowIsPlacedInsideTheRgbsArea)
{
    // RGBS 8 x 8 cells of 2^(4-1) = 8 pixels from (0, 0); AF 2 x 2 cells of 2^(2-1) = 2 pixels at
    // (8, 4): coverage 2 x 2 x 4 x 100 / (8 x 8 x 64) = 0. The grid is (16 x 8) >> 2 = 32 wide and
    // 32 high; the window's offsets are 8 >> 2 = 2 columns and 4 >> 2 = 1 row.
    const auto b = Buffer({8, 8, 4, 4, 0, 0, 2, 2, 2, 2, 8, 4});
    const auto r = Record(b);
    ASSERT_EQ(0, converter.Convert(&r, 0, nullptr, &af, nullptr));
    EXPECT_EQ(32, af->width);
    EXPECT_EQ(32, af->height);
    EXPECT_EQ(1000, af->planes[0][1 * 32 + 2]);
    EXPECT_EQ(1001, af->planes[0][1 * 32 + 3]);
    EXPECT_EQ(1002, af->planes[0][2 * 32 + 2]);
    EXPECT_EQ(2003, af->planes[1][2 * 32 + 3]);
    EXPECT_EQ(0, af->planes[0][0]);  // other cells keep their (zeroed) values
}

TEST_F(ConverterTest, RefusesWhatDoesNotFit)
{
    EXPECT_EQ(QV_ERR_CORRUPTED, converter.Convert(nullptr, 0, &rgbs, &af, nullptr));
    const struct {
        const char* what;
        Geometry g;
    } cases[] = {
        {"RGBS wider than 80", {81, 2, 7, 7, 0, 0, 2, 1, 8, 8, 0, 0}},
        {"AF cells past the buffer", {80, 60, 5, 5, 0, 0, 80, 60, 5, 5, 0, 0}},
        {"exponent 0", {4, 2, 7, 7, 0, 0, 2, 1, 0, 8, 0, 0}},
        {"placed grid wider than 80", {80, 60, 9, 9, 0, 0, 2, 2, 2, 2, 0, 0}},
        {"RGBS higher than 60", {4, 61, 7, 7, 0, 0, 2, 1, 8, 8, 0, 0}},
        {"AF higher than 60", {80, 60, 7, 7, 0, 0, 1, 61, 8, 8, 0, 0}},
        {"RGBS exponent 0", {4, 2, 0, 7, 0, 0, 2, 1, 8, 8, 0, 0}},
        {"exponent past 16 bits", {4, 2, 7, 7, 0, 0, 2, 1, 8, 17, 0, 0}},
        // The 32 x 32 grid of the placement case: a window left of the RGBS origin, one that
        // overhangs the right edge, one below the bottom.
        {"window left of the grid", {8, 8, 4, 4, 8, 0, 2, 2, 2, 2, 4, 4}},
        {"window past the right edge", {8, 8, 4, 4, 0, 0, 2, 2, 2, 2, 124, 0}},
        {"window below the grid", {8, 8, 4, 4, 0, 0, 2, 2, 2, 2, 0, 124}},
    };
    // A good frame first: a refused one must leave its records as they were.
    const auto good = Buffer({3, 2, 7, 7, 0, 0, 3, 2, 7, 7, 0, 0});
    const auto goodRecord = Record(good);
    ASSERT_EQ(0, converter.Convert(&goodRecord, 0, &rgbs, &af, nullptr));
    const qv_oxa_rgbs_grid rgbsBefore = *rgbs;
    const qv_oxa_af_grid afBefore = *af;
    const std::vector<uint8_t> cellsBefore(rgbs->cells, rgbs->cells + 80 * 60 * 5);
    const std::vector<int32_t> planeBefore(af->planes[0], af->planes[0] + 80 * 60);
    for (const auto& c : cases) {
        const auto b = Buffer(c.g);
        const auto r = Record(b);
        qv_oxa_rgbs_grid* rgbsOut = nullptr;
        qv_oxa_af_grid* afOut = nullptr;
        EXPECT_EQ(QV_ERR_CORRUPTED, converter.Convert(&r, 0, &rgbsOut, &afOut, nullptr)) << c.what;
        EXPECT_EQ(nullptr, rgbsOut) << c.what;
        EXPECT_EQ(nullptr, afOut) << c.what;
        EXPECT_EQ(rgbsBefore.width, rgbs->width) << c.what;
        EXPECT_EQ(afBefore.width, af->width) << c.what;
        EXPECT_EQ(afBefore.block_height, af->block_height) << c.what;
        EXPECT_EQ(cellsBefore, std::vector<uint8_t>(rgbs->cells, rgbs->cells + 80 * 60 * 5)) << c.what;
        EXPECT_EQ(planeBefore, std::vector<int32_t>(af->planes[0], af->planes[0] + 80 * 60)) << c.what;
    }
    EXPECT_EQ(QV_ERR_ARGUMENT, converter.Convert(&goodRecord, 3, &rgbs, &af, nullptr));
}

TEST_F(ConverterTest, ZeroSizedGridsConvertWithoutDividing)
{
    // No RGBS cells: the AF grid has no area to be placed in and is taken as it is.
    const auto noRgbs = Buffer({0, 0, 7, 7, 0, 0, 2, 1, 8, 8, 0, 0});
    const auto r1 = Record(noRgbs);
    ASSERT_EQ(0, converter.Convert(&r1, 0, &rgbs, &af, nullptr));
    EXPECT_EQ(0, rgbs->width);
    EXPECT_EQ(2, af->width);
    EXPECT_EQ(1001, af->planes[0][1]);
    // No AF cells: coverage 0, an empty window placed in the RGBS-sized grid.
    const auto noAf = Buffer({4, 2, 7, 7, 0, 0, 0, 0, 8, 8, 0, 0});
    const auto r2 = Record(noAf);
    ASSERT_EQ(0, converter.Convert(&r2, 1, &rgbs, &af, nullptr));
    EXPECT_EQ(2, af->width);  // (2^7 x 4) >> 8
    EXPECT_EQ(1, af->height);
}

TEST_F(ConverterTest, AWindowTouchingTheGridEdgesIsPlaced)
{
    // The 32 x 32 grid of the placement case; the 2 x 2 window at columns and rows 30 and 31.
    const auto b = Buffer({8, 8, 4, 4, 0, 0, 2, 2, 2, 2, 120, 120});
    const auto r = Record(b);
    ASSERT_EQ(0, converter.Convert(&r, 2, nullptr, &af, nullptr));
    EXPECT_EQ(1000, af->planes[0][30 * 32 + 30]);
    EXPECT_EQ(2003, af->planes[1][31 * 32 + 31]);
}

TEST(ConverterKernels, FastKernelsMatchTheReferenceOnRandomCells)
{
    // Every cell count of one row up to a full grid's worth of leftovers, plus the largest grids:
    // the fast kernels' whole steps and every tail after them.
    std::mt19937 random(7);
    std::vector<uint8_t> b(DS::kBufferBytes);
    for (auto& byte : b)
        byte = static_cast<uint8_t>(random());
    const auto r = Record(b);
    qv::Hemvo2500_StatisticsConverter fast, reference;
    ASSERT_EQ(0, fast.Init());
    ASSERT_EQ(0, reference.Init());
    std::vector<std::pair<uint8_t, uint8_t>> grids;
    for (uint8_t w = 1; w <= 40; ++w)
        grids.push_back({w, 1});
    grids.push_back({80, 60});
    grids.push_back({79, 59});
    for (const auto& grid : grids) {
        // AF of half the cells across and down with blocks twice as large: coverage at least 100,
        // copied whole.
        const uint8_t aw = static_cast<uint8_t>((grid.first + 1) / 2), ah = static_cast<uint8_t>((grid.second + 1) / 2);
        const uint8_t header[] = {grid.first, grid.second, 7, 7, 0, 0, 0, 0, aw, ah, 8, 8};
        for (size_t i = 0; i < sizeof(header); ++i)
            b[34 + i] = header[i];
        qv_oxa_rgbs_grid* fastRgbs = nullptr;
        qv_oxa_rgbs_grid* refRgbs = nullptr;
        qv_oxa_af_grid* fastAf = nullptr;
        qv_oxa_af_grid* refAf = nullptr;
        qv::StatisticsConverter::UseReferenceKernels(true);
        const int32_t refStatus = reference.Convert(&r, 0, &refRgbs, &refAf, nullptr);
        qv::StatisticsConverter::UseReferenceKernels(false);
        ASSERT_EQ(0, refStatus);
        ASSERT_EQ(0, fast.Convert(&r, 0, &fastRgbs, &fastAf, nullptr));
        const size_t n = size_t{grid.first} * grid.second;
        // The whole record, so a kernel that writes past the grid shows too.
        ASSERT_EQ(std::vector<uint8_t>(refRgbs->cells, refRgbs->cells + 80 * 60 * 5),
                  std::vector<uint8_t>(fastRgbs->cells, fastRgbs->cells + 80 * 60 * 5))
            << int(grid.first) << "x" << int(grid.second);
        for (int p = 0; p < 2; ++p)
            ASSERT_EQ(std::vector<int32_t>(refAf->planes[p], refAf->planes[p] + 80 * 60),
                      std::vector<int32_t>(fastAf->planes[p], fastAf->planes[p] + 80 * 60))
                << int(grid.first) << "x" << int(grid.second) << " plane " << p;
        EXPECT_EQ(static_cast<int32_t>(b[126528] | b[126529] << 8), fastAf->planes[0][0]);
        EXPECT_EQ(b[64 + (n - 1) * 8 + 4], fastRgbs->cells[(n - 1) * 5 + 4]);
    }
}

}  // namespace
