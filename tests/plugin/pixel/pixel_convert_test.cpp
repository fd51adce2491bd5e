#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pixel_test_support.h"
#include "support/ci_condition.h"

namespace {

using pixeltest::Frame;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kFill = 0x5A;

void SetRows(Frame& frame, const std::vector<Bytes>& rows)
{
    for (std::size_t y = 0; y < rows.size(); ++y)
        frame.SetRow(y, rows[y]);
}

void ExpectRows(Frame& frame, const std::vector<Bytes>& rows)
{
    for (std::size_t y = 0; y < rows.size(); ++y)
        EXPECT_EQ(rows[y], frame.Row(y)) << "row " << y;
    EXPECT_TRUE(frame.buffer().GuardsIntact());
}

struct Yuy2Case {
    const char* what;
    std::uint32_t width, height;
    std::vector<Bytes> source;    // YUY2 rows
    std::vector<Bytes> expected;  // NV12 rows: luma, then chroma (width bytes; unwritten bytes stay kFill)
};

// A 4 x 2 frame, the same with a third row, and an odd width whose last pixel has no chroma pair.
TEST(ConvertYuy2ToNv12Test, TakesLumaOfEveryPixelAndChromaOfEvenRows)
{
    const Yuy2Case cases[] = {
        {"4x2",
         4,
         2,
         {{1, 2, 3, 4, 5, 6, 7, 8}, {11, 12, 13, 14, 15, 16, 17, 18}},
         {{1, 3, 5, 7}, {11, 13, 15, 17}, {2, 4, 6, 8}}},
        {"height 3",
         4,
         3,
         {{1, 2, 3, 4, 5, 6, 7, 8}, {11, 12, 13, 14, 15, 16, 17, 18}, {21, 22, 23, 24, 25, 26, 27, 28}},
         {{1, 3, 5, 7}, {11, 13, 15, 17}, {21, 23, 25, 27}, {2, 4, 6, 8}, {22, 24, 26, 28}}},
        {"odd width",
         5,
         2,
         {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
         {{1, 3, 5, 7, 9}, {11, 13, 15, 17, 19}, {2, 4, 6, 8, kFill}}},
    };
    for (const Yuy2Case& c : cases) {
        for (bool sourceUp : {false, true}) {
            for (bool destinationUp : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.what << (sourceUp ? ", source bottom-up" : "")
                                                << (destinationUp ? ", destination bottom-up" : ""));
                Frame source(c.height, 2 * c.width, 2 * c.width + 6, sourceUp);
                SetRows(source, c.source);
                Frame destination(c.expected.size(), c.width, c.width + 2, destinationUp);
                ASSERT_EQ(kPixelOk,
                          ConvertYuy2ToNv12(destination.top(), destination.pitch(), source.top(), source.pitch(),
                                            c.width, c.height, destination.range(), source.range()));
                ExpectRows(destination, c.expected);
            }
        }
    }
}

struct RotateCase {
    const char* what;
    bool yuy2;
    std::uint32_t width, height;  // of the source, in pixels
    std::vector<Bytes> source;    // NV12: luma rows, then chroma rows
    std::vector<Bytes> expected;
};

std::vector<RotateCase> RotateCases()
{
    std::vector<RotateCase> cases;
    cases.push_back({"NV12 4x2",
                     false,
                     4,
                     2,
                     {{1, 2, 3, 4}, {5, 6, 7, 8}, {20, 21, 22, 23}},
                     {{5, 1}, {6, 2}, {7, 3}, {8, 4}, {20, 21}, {22, 23}}});
    // 8 x 8: luma 8 x row + column puts source row 7 column 0 (56) at destination
    // row 0 column 0 and source row 0 column 0 at destination row 0 column 7. Chroma pair p of row r
    // is (100 + 10r + p, 200 + 10r + p).
    {
        RotateCase c{"NV12 8x8", false, 8, 8, {}, {}};
        for (int r = 0; r < 8; ++r) {
            Bytes row(8);
            for (int x = 0; x < 8; ++x)
                row[x] = static_cast<std::uint8_t>(8 * r + x);
            c.source.push_back(row);
        }
        for (int r = 0; r < 4; ++r) {
            Bytes row(8);
            for (int p = 0; p < 4; ++p) {
                row[2 * p] = static_cast<std::uint8_t>(100 + 10 * r + p);
                row[2 * p + 1] = static_cast<std::uint8_t>(200 + 10 * r + p);
            }
            c.source.push_back(row);
        }
        c.expected = {
            {56, 48, 40, 32, 24, 16, 8, 0},           {57, 49, 41, 33, 25, 17, 9, 1},
            {58, 50, 42, 34, 26, 18, 10, 2},          {59, 51, 43, 35, 27, 19, 11, 3},
            {60, 52, 44, 36, 28, 20, 12, 4},          {61, 53, 45, 37, 29, 21, 13, 5},
            {62, 54, 46, 38, 30, 22, 14, 6},          {63, 55, 47, 39, 31, 23, 15, 7},
            {130, 230, 120, 220, 110, 210, 100, 200}, {131, 231, 121, 221, 111, 211, 101, 201},
            {132, 232, 122, 222, 112, 212, 102, 202}, {133, 233, 123, 223, 113, 213, 103, 203},
        };
        cases.push_back(c);
    }
    // Chroma: U of 10 and 13 gives (10 + 13 + 1) / 2 = 12.
    cases.push_back({"YUY2 2x2", true, 2, 2, {{1, 10, 2, 50}, {3, 13, 4, 60}}, {{3, 12, 1, 55}, {4, 12, 2, 55}}});
    // Row r, pair g: Y = 10r + 2g and 10r + 2g + 1, U = 100 + 10r + g, V = 200 + 10r + g. Rows 3
    // and 2 share U (251 + 2g) / 2 = 125 + g and V 225 + g; rows 1 and 0 share 105 + g and 205 + g.
    {
        RotateCase c{"YUY2 4x4", true, 4, 4, {}, {}};
        for (int r = 0; r < 4; ++r)
            c.source.push_back({static_cast<std::uint8_t>(10 * r), static_cast<std::uint8_t>(100 + 10 * r),
                                static_cast<std::uint8_t>(10 * r + 1), static_cast<std::uint8_t>(200 + 10 * r),
                                static_cast<std::uint8_t>(10 * r + 2), static_cast<std::uint8_t>(101 + 10 * r),
                                static_cast<std::uint8_t>(10 * r + 3), static_cast<std::uint8_t>(201 + 10 * r)});
        c.expected = {{30, 125, 20, 225, 10, 105, 0, 205},
                      {31, 125, 21, 225, 11, 105, 1, 205},
                      {32, 126, 22, 226, 12, 106, 2, 206},
                      {33, 126, 23, 226, 13, 106, 3, 206}};
        cases.push_back(c);
    }
    return cases;
}

PixelResult Rotate(bool yuy2, Frame& destination, Frame& source, std::uint32_t width, std::uint32_t height)
{
    return (yuy2 ? RotateYuy2Clockwise : RotateNv12Clockwise)(destination.top(), destination.pitch(), source.top(),
                                                              source.pitch(), width, height, destination.range(),
                                                              source.range());
}

TEST(RotateClockwiseTest, SmallFramesGiveTheWrittenOutBytes)
{
    for (const RotateCase& c : RotateCases()) {
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (bottomUp ? ", bottom-up" : ""));
            const std::size_t sourceRowBytes = c.source[0].size();
            Frame source(c.source.size(), sourceRowBytes, sourceRowBytes + 4, bottomUp);
            SetRows(source, c.source);
            const std::size_t rowBytes = c.expected[0].size();
            Frame destination(c.expected.size(), rowBytes, rowBytes + 8, !bottomUp);
            ASSERT_EQ(kPixelOk, Rotate(c.yuy2, destination, source, c.width, c.height));
            ExpectRows(destination, c.expected);
        }
    }
}

TEST(RotateClockwiseTest, RejectsWhatItCannotRotateAndWritesNothing)
{
    for (bool yuy2 : {false, true}) {
        SCOPED_TRACE(yuy2 ? "YUY2" : "NV12");
        const std::uint32_t w = 16, h = 8;
        const std::size_t rows = yuy2 ? h : h + h / 2;
        const std::size_t rowBytes = yuy2 ? 2 * w : w;
        Frame source(rows, rowBytes, rowBytes, false);
        Frame destination(yuy2 ? w : w + w / 2, yuy2 ? 2 * h : h, yuy2 ? 2 * h : h, false);
        const Bytes untouched = destination.buffer().Contents();
        auto call = [&](std::uint8_t* dst, std::int32_t dstPitch, std::uint32_t width, std::uint32_t height,
                        PixelBuffer dstBuffer, PixelBuffer srcBuffer) {
            return (yuy2 ? RotateYuy2Clockwise : RotateNv12Clockwise)(dst, dstPitch, source.top(), source.pitch(),
                                                                      width, height, dstBuffer, srcBuffer);
        };
        PixelBuffer shortDestination = destination.range();
        shortDestination.size -= 1;
        PixelBuffer shortSource = source.range();
        shortSource.size -= 1;
        EXPECT_EQ(kPixelInvalidArg,
                  call(destination.top(), destination.pitch(), w - 1, h, destination.range(), source.range()));
        EXPECT_EQ(kPixelInvalidArg,
                  call(destination.top(), destination.pitch(), w, h - 1, destination.range(), source.range()));
        EXPECT_EQ(kPixelInvalidArg,
                  call(destination.top(), destination.pitch(), w, h, shortDestination, source.range()));
        EXPECT_EQ(kPixelInvalidArg,
                  call(destination.top(), destination.pitch(), w, h, destination.range(), shortSource));
        EXPECT_EQ(kPixelInvalidArg,
                  call(destination.top(), destination.pitch() - 1, w, h, destination.range(), source.range()));
        EXPECT_EQ(kPixelPointer, call(nullptr, destination.pitch(), w, h, destination.range(), source.range()));
        EXPECT_EQ(kPixelOk, call(destination.top(), destination.pitch(), 0, h, destination.range(), source.range()));
        EXPECT_EQ(untouched, destination.buffer().Contents());
    }
}

TEST(ConvertYuy2ToNv12Test, RejectsFramesOutsideTheirBuffers)
{
    Frame source(4, 16, 16, false);
    Frame destination(6, 8, 8, false);
    const Bytes untouched = destination.buffer().Contents();
    PixelBuffer shortDestination = destination.range();
    shortDestination.size -= 1;
    EXPECT_EQ(kPixelInvalidArg,
              ConvertYuy2ToNv12(destination.top(), 8, source.top(), 16, 8, 4, shortDestination, source.range()));
    EXPECT_EQ(kPixelInvalidArg,
              ConvertYuy2ToNv12(destination.top(), 8, source.top(), 15, 8, 4, destination.range(), source.range()));
    EXPECT_EQ(kPixelInvalidArg,
              ConvertYuy2ToNv12(destination.top(), -8, source.top(), 16, 8, 4, destination.range(), source.range()));
    EXPECT_EQ(kPixelPointer,
              ConvertYuy2ToNv12(destination.top(), 8, nullptr, 16, 8, 4, destination.range(), source.range()));
    EXPECT_EQ(untouched, destination.buffer().Contents());
    EXPECT_EQ(kPixelOk,
              ConvertYuy2ToNv12(destination.top(), 8, source.top(), 16, 8, 4, destination.range(), source.range()));
}

// Every optimised level against the reference, on random frames with tails past the tiles.
TEST(PixelConvertTest, OptimisedKernelsMatchTheReference)
{
    struct Size {
        std::uint32_t width, height, pad;
    };
    const Size sizes[] = {{16, 8, 0},    {22, 10, 2},   {38, 18, 1},   {64, 64, 0},
                          {130, 72, 16}, {642, 250, 6}, {480, 270, 0}, {34, 6, 3}};
    const auto levels = pixeltest::OptimisedLevels();
    if (levels.empty())
        QV_SKIP_OUTSIDE_CI("no optimised kernels on this machine");
    std::mt19937 rng(142);
    enum Kind { kConvert, kRotateNv12, kRotateYuy2 };
    for (const Size& s : sizes) {
        for (Kind kind : {kConvert, kRotateNv12, kRotateYuy2}) {
            for (bool bottomUp : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << s.width << "x" << s.height << " kind " << kind << (bottomUp ? " bottom-up" : ""));
                const std::uint32_t w = s.width, h = s.height;
                const bool yuy2In = kind != kRotateNv12;
                Frame source(yuy2In ? h : h + h / 2, yuy2In ? 2 * w : w, (yuy2In ? 2 * w : w) + s.pad, bottomUp);
                source.FillRandom(rng);
                auto makeDestination = [&]() {
                    switch (kind) {
                        case kConvert: return Frame(h + (h + 1) / 2, w, w + s.pad, !bottomUp);
                        case kRotateNv12: return Frame(w + w / 2, h, h + s.pad, !bottomUp);
                        default: return Frame(w, 2 * h, 2 * h + s.pad, !bottomUp);
                    }
                };
                auto run = [&](Frame& destination) {
                    switch (kind) {
                        case kConvert:
                            return ConvertYuy2ToNv12(destination.top(), destination.pitch(), source.top(),
                                                     source.pitch(), w, h, destination.range(), source.range());
                        case kRotateNv12: return Rotate(false, destination, source, w, h);
                        default: return Rotate(true, destination, source, w, h);
                    }
                };
                SetPixelCpuMask(0);
                Frame expected = makeDestination();
                ASSERT_EQ(kPixelOk, run(expected));
                for (const auto& level : levels) {
                    SCOPED_TRACE(level.name);
                    SetPixelCpuMask(level.mask);
                    Frame got = makeDestination();
                    ASSERT_EQ(kPixelOk, run(got));
                    EXPECT_EQ(expected.buffer().Contents(), got.buffer().Contents());
                    EXPECT_TRUE(got.buffer().GuardsIntact());
                }
            }
        }
    }
    SetPixelCpuMask(kPixelCpuAll);
}

}  // namespace
