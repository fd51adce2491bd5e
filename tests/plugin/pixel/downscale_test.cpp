#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pixel_test_support.h"
#include "plugin/pixel/downscale_rows.h"
#include "plugin/pixel/pixel_kernels.h"
#include "support/ci_condition.h"

namespace {

using pixeltest::Frame;
using pixeltest::GuardedBuffer;
using Bytes = std::vector<std::uint8_t>;

// An NV12 frame: `height` luma rows then height / 2 chroma rows, all of `width` bytes.
Frame Nv12Frame(std::uint32_t width, std::uint32_t height, std::uint32_t pad = 0, bool bottomUp = false)
{
    return Frame(height + height / 2, width, width + pad, bottomUp);
}

Frame Yuy2Frame(std::uint32_t width, std::uint32_t height, std::uint32_t pad = 0, bool bottomUp = false)
{
    return Frame(height, 2 * width, 2 * width + pad, bottomUp);
}

DownscaleRequest Request(std::uint32_t format, std::uint32_t code, Frame& frame, std::uint32_t width,
                         std::uint32_t height, GuardedBuffer& out)
{
    return DownscaleRequest{format, code,          frame.top(),   out.data(), width,
                            height, frame.pitch(), frame.range(), out.size()};
}

// A 1920 x 1080 NV12 still at codes 1 and 2: the thumbnail sizes and where their UV planes start.
TEST(DownscaleFrameTest, FullHdNv12GivesThePackedSizesOfTheExamples)
{
    struct Case {
        std::uint32_t code, width, height;
        std::uint64_t size, uvOffset;
    };
    const Case cases[] = {{1, 960, 540, 777'600, 518'400}, {2, 480, 270, 194'400, 129'600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Frame frame = Nv12Frame(1920, 1080);
        for (std::uint32_t y = 0; y < 1080 + 540; ++y)
            std::memset(frame.row(y), y < 1080 ? 16 : 128, 1920);
        // Callers allocate twice the thumbnail's luma size.
        GuardedBuffer out(2 * std::size_t{c.width} * c.height, 0);
        DownscaleContext context{};
        ASSERT_EQ(kPixelOk, DownscaleFrame(Request(kDownscaleNv12, c.code, frame, 1920, 1080, out), &context));
        EXPECT_EQ(c.width, context.outputWidth);
        EXPECT_EQ(c.height, context.outputHeight);
        EXPECT_EQ(c.size, context.outputSize);
        EXPECT_EQ(1920u, context.rowBytes);
        const Bytes bytes = out.Contents();
        EXPECT_EQ(c.uvOffset, std::uint64_t(std::find(bytes.begin(), bytes.end(), 128) - bytes.begin()));
        EXPECT_EQ(c.size, std::uint64_t(std::find(bytes.begin() + c.uvOffset, bytes.end(), 0) - bytes.begin()));
        EXPECT_TRUE(out.GuardsIntact());
    }
}

// Hand-worked frames: every value below was averaged on paper with the fixed rounding.
struct HandCase {
    const char* what;
    std::uint32_t format, code, width, height;
    std::vector<Bytes> rows;  // source rows (NV12: luma rows then chroma rows)
    Bytes expected;           // the packed output
    std::uint32_t outWidth, outHeight;
};

std::vector<Bytes> Repeat(const Bytes& row, std::size_t n)
{
    return std::vector<Bytes>(n, row);
}

std::vector<Bytes> Concat(std::vector<Bytes> a, const std::vector<Bytes>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<HandCase> MakeHandCases()
{
    std::vector<HandCase> cases;
    // Factor 2: (a + b + c + d + 2) >> 2 in one step.
    cases.push_back(
        {"factor 2, NV12 4x4",
         kDownscaleNv12,
         1,
         4,
         4,
         {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {10, 20, 11, 21}, {12, 22, 14, 25}},
         {4, 6, 12, 14, 12, 22},
         2,
         2});
    // YUY2 byte k averages bytes k and k + 4 of both rows; the second output row repeats the edge.
    cases.push_back({"factor 2, YUY2 4x2",
                     kDownscaleYuy2,
                     1,
                     4,
                     2,
                     {{10, 100, 20, 200, 30, 110, 40, 210}, {12, 102, 22, 202, 34, 114, 44, 214}},
                     {22, 107, 32, 207, 22, 107, 32, 207},
                     2,
                     2});
    // Factor 4 rounds each row first: row sums 1, 1, 2, 2 give row values 0, 0, 1, 1 and then
    // (2 + 2) >> 2 = 1, where one rounding of the 16 samples would give (6 + 8) >> 4 = 0.
    {
        const Bytes low = {1, 0, 0, 0, 1, 0, 0, 0};
        const Bytes high = {2, 0, 0, 0, 2, 0, 0, 0};
        std::vector<Bytes> luma = {low, low, high, high, low, low, high, high};
        cases.push_back({"factor 4 rounds per row",
                         kDownscaleNv12,
                         2,
                         8,
                         8,
                         Concat(luma, Repeat({9, 9, 9, 9, 9, 9, 9, 9}, 4)),
                         {1, 1, 1, 1, 9, 9},
                         2,
                         2});
    }
    // Factor 8 rounds with 6: a row summing to 2 gives (2 + 6) >> 3 = 1 (with 4 it would be 0).
    {
        Bytes row(16, 0);
        row[0] = 2;
        row[8] = 2;
        cases.push_back({"factor 8 rounds with 6",
                         kDownscaleNv12,
                         4,
                         16,
                         16,
                         Concat(Repeat(row, 16), Repeat(Bytes(16, 1), 8)),
                         {1, 1, 1, 1, 1, 1},
                         2,
                         2});
    }
    // Rows alternating 0 and 255 give (4 x 255 + 6) >> 3 = 128.
    {
        std::vector<Bytes> rows;
        for (int y = 0; y < 24; ++y)
            rows.push_back(Bytes(16, y % 2 ? 255 : 0));
        cases.push_back({"factor 8, alternating rows", kDownscaleNv12, 4, 16, 16, rows, Bytes(6, 128), 2, 2});
    }
    // Factor 16: quarters 10, 20 / 30, 41 give (10 + 20 + 30 + 41 + 2) >> 2 = 25.
    {
        std::vector<Bytes> rows;
        for (int y = 0; y < 32; ++y) {
            Bytes row(32);
            for (int x = 0; x < 32; ++x)
                row[x] = static_cast<std::uint8_t>((y % 16) < 8 ? ((x % 16) < 8 ? 10 : 20) : ((x % 16) < 8 ? 30 : 41));
            rows.push_back(row);
        }
        Bytes uv(32);
        for (int x = 0; x < 32; ++x)
            uv[x] = x % 2 ? 9 : 7;
        cases.push_back({"factor 16 quarters",
                         kDownscaleNv12,
                         8,
                         32,
                         32,
                         Concat(rows, Repeat(uv, 16)),
                         {25, 25, 25, 25, 7, 9},
                         2,
                         2});
    }
    // 48 / 16 = 3 is odd: the output is 4 x 4 with rows 4 bytes apart; the last column and row start
    // one block before the edge (32) and repeat it. Luma = 10 x column block + row block. Chroma: U =
    // 100 + pair, V = 200: pairs 0..15 give ((104 + 112) x 2 + 2) >> 2 = 108, pairs 8..23 give
    // ((112 + 120) x 2 + 2) >> 2 = 116.
    {
        std::vector<Bytes> rows;
        for (int y = 0; y < 48; ++y) {
            Bytes row(48);
            for (int x = 0; x < 48; ++x)
                row[x] = static_cast<std::uint8_t>(10 * (x / 16) + y / 16);
            rows.push_back(row);
        }
        Bytes uv(48);
        for (int p = 0; p < 24; ++p) {
            uv[2 * p] = static_cast<std::uint8_t>(100 + p);
            uv[2 * p + 1] = 200;
        }
        cases.push_back(
            {"odd quotient at factor 16",
             kDownscaleNv12,
             8,
             48,
             48,
             Concat(rows, Repeat(uv, 24)),
             {0, 10, 20, 20, 1, 11, 21, 21, 2, 12, 22, 22, 2, 12, 22, 22, 108, 200, 116, 200, 108, 200, 116, 200},
             4,
             4});
    }
    // 6 x 6 at factor 2: 3 x 3 is rounded up to 4 x 4 the same way. Luma x + 10y gives
    // x0 + 10 y0 + 6 per block; chroma U = 100 + pair + 10 row, V = 200 + row gives U = 106 + p0 + 10 r0
    // and V = 201 + r0 with the last pair starting at pair 1 and the last row at row 1.
    {
        std::vector<Bytes> rows;
        for (int y = 0; y < 6; ++y) {
            Bytes row(6);
            for (int x = 0; x < 6; ++x)
                row[x] = static_cast<std::uint8_t>(x + 10 * y);
            rows.push_back(row);
        }
        for (int r = 0; r < 3; ++r) {
            Bytes row(6);
            for (int p = 0; p < 3; ++p) {
                row[2 * p] = static_cast<std::uint8_t>(100 + p + 10 * r);
                row[2 * p + 1] = static_cast<std::uint8_t>(200 + r);
            }
            rows.push_back(row);
        }
        cases.push_back(
            {"factor 2, 6 x 6",
             kDownscaleNv12,
             1,
             6,
             6,
             rows,
             {6, 8, 10, 10, 26, 28, 30, 30, 46, 48, 50, 50, 46, 48, 50, 50, 106, 201, 107, 201, 116, 202, 117, 202},
             4,
             4});
    }
    // YUY2 20 x 4 at factor 4: 5 output pixels round up to 6, the third group starting at pair 6.
    // Pair p holds Y0 = p, U = 100 + p, Y1 = 50 + p, V = 200.
    {
        Bytes row(40);
        for (int p = 0; p < 10; ++p) {
            row[4 * p] = static_cast<std::uint8_t>(p);
            row[4 * p + 1] = static_cast<std::uint8_t>(100 + p);
            row[4 * p + 2] = static_cast<std::uint8_t>(50 + p);
            row[4 * p + 3] = 200;
        }
        const Bytes out = {2, 102, 52, 200, 6, 106, 56, 200, 8, 108, 58, 200};
        Bytes expected = out;
        expected.insert(expected.end(), out.begin(), out.end());
        cases.push_back({"YUY2 edge group at factor 4", kDownscaleYuy2, 2, 20, 4, Repeat(row, 4), expected, 6, 2});
    }
    return cases;
}

TEST(DownscaleFrameTest, HandWorkedFramesTopDownAndBottomUp)
{
    for (const HandCase& c : MakeHandCases()) {
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (bottomUp ? ", bottom-up" : ""));
            const std::uint32_t rowBytes = static_cast<std::uint32_t>(c.rows[0].size());
            Frame frame(c.rows.size(), rowBytes, rowBytes + 3, bottomUp);
            for (std::size_t y = 0; y < c.rows.size(); ++y)
                frame.SetRow(y, c.rows[y]);
            GuardedBuffer out(c.expected.size());
            DownscaleContext context{};
            ASSERT_EQ(kPixelOk, DownscaleFrame(Request(c.format, c.code, frame, c.width, c.height, out), &context));
            EXPECT_EQ(c.expected, out.Contents());
            EXPECT_EQ(c.outWidth, context.outputWidth);
            EXPECT_EQ(c.outHeight, context.outputHeight);
            EXPECT_EQ(c.expected.size(), context.outputSize);
            EXPECT_TRUE(out.GuardsIntact());
        }
    }
}

TEST(DownscaleFrameTest, RejectsBadRequestsAndWritesNothing)
{
    Frame frame = Nv12Frame(64, 64, 8);
    GuardedBuffer out(64 * 64);
    const DownscaleRequest good = Request(kDownscaleNv12, 1, frame, 64, 64, out);
    struct Case {
        const char* what;
        DownscaleRequest request;
    };
    auto with = [&](auto change) {
        DownscaleRequest r = good;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"code 3", with([](DownscaleRequest& r) { r.factorCode = 3; })},
        {"code 0", with([](DownscaleRequest& r) { r.factorCode = 0; })},
        {"code 16", with([](DownscaleRequest& r) { r.factorCode = 16; })},
        {"format 3", with([](DownscaleRequest& r) { r.format = 3; })},
        {"format 0", with([](DownscaleRequest& r) { r.format = 0; })},
        {"null source", with([](DownscaleRequest& r) { r.source = nullptr; })},
        {"null destination", with([](DownscaleRequest& r) { r.destination = nullptr; })},
        {"narrower than two blocks", with([](DownscaleRequest& r) {
             r.width = 31;
             r.factorCode = 8;
         })},
        {"NV12 lower than two blocks", with([](DownscaleRequest& r) {
             r.height = 31;
             r.factorCode = 8;
         })},
        {"pitch shorter than a row", with([](DownscaleRequest& r) { r.pitch = 63; })},
        {"source buffer a byte short", with([](DownscaleRequest& r) { r.sourceBuffer.size -= 1; })},
        {"source before its buffer", with([](DownscaleRequest& r) { r.sourceBuffer.begin += 1; })},
        {"upward pitch from the buffer start", with([](DownscaleRequest& r) { r.pitch = -72; })},
        {"destination a byte short", with([](DownscaleRequest& r) { r.destinationSize = 32 * 32 * 3 / 2 - 1; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownscaleContext context{};
        EXPECT_EQ(kPixelInvalidArg, DownscaleFrame(c.request, &context));
        EXPECT_EQ(Bytes(out.size(), 0x5A), out.Contents());
    }
    DownscaleContext context{};
    EXPECT_EQ(kPixelPointer, DownscaleFrame(good, nullptr));
    // The same frame is fine with an exact destination.
    EXPECT_EQ(kPixelOk,
              DownscaleFrame(with([](DownscaleRequest& r) { r.destinationSize = 32 * 32 * 3 / 2; }), &context));
    EXPECT_TRUE(out.GuardsIntact());
}

// Every optimised level against the reference on random frames of awkward sizes and pitches.
TEST(DownscaleFrameTest, OptimisedKernelsMatchTheReference)
{
    struct Size {
        std::uint32_t width, height, pad;
    };
    const Size sizes[] = {{32, 32, 0},     {33, 34, 3},    {63, 47, 1},        {100, 36, 28},
                          {130, 66, 0},    {257, 130, 64}, {526, 390, 2},      {640, 480, 0},
                          {1000, 250, 24}, {1282, 98, 6},  {4208 / 4, 68, 16}, {2051, 35, 1}};
    const auto levels = pixeltest::OptimisedLevels();
    if (levels.empty())
        QV_SKIP_OUTSIDE_CI("no optimised kernels on this machine");
    std::mt19937 rng(11);
    for (const Size& s : sizes) {
        for (std::uint32_t format : {kDownscaleNv12, kDownscaleYuy2}) {
            for (bool bottomUp : {false, true}) {
                Frame frame = format == kDownscaleNv12 ? Nv12Frame(s.width, s.height, s.pad, bottomUp)
                                                       : Yuy2Frame(s.width, s.height, s.pad, bottomUp);
                frame.FillRandom(rng);
                for (std::uint32_t code : {1u, 2u, 4u, 8u}) {
                    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " pad " << s.pad << " format "
                                                    << format << " code " << code << (bottomUp ? " bottom-up" : ""));
                    const std::uint32_t factor = 2 * code;
                    const std::uint32_t ow = (s.width / factor + 1) & ~1u;
                    const std::uint32_t oh = (s.height / factor + 1) & ~1u;
                    const std::size_t size = format == kDownscaleNv12 ? ow * oh * 3 / 2 : 2 * ow * oh;
                    GuardedBuffer expected(size);
                    DownscaleContext context{};
                    SetPixelCpuMask(0);
                    const PixelResult want =
                        DownscaleFrame(Request(format, code, frame, s.width, s.height, expected), &context);
                    for (const auto& level : levels) {
                        SCOPED_TRACE(level.name);
                        SetPixelCpuMask(level.mask);
                        GuardedBuffer got(size);
                        EXPECT_EQ(want, DownscaleFrame(Request(format, code, frame, s.width, s.height, got), &context));
                        EXPECT_EQ(expected.Contents(), got.Contents());
                        EXPECT_TRUE(got.GuardsIntact());
                    }
                    EXPECT_TRUE(expected.GuardsIntact());
                }
            }
        }
    }
    SetPixelCpuMask(kPixelCpuAll);
}

// The YUY2 frame at codes 1 and 2 through every level against the plain kernels, over a sweep of odd
// and even widths (up to a 4208-pixel still), heights down to one block and padded pitches, top-down
// and bottom-up.
TEST(DownscaleFrameTest, Yuy2SweepMatchesTheReference)
{
    const auto levels = pixeltest::OptimisedLevels();
    if (levels.empty())
        QV_SKIP_OUTSIDE_CI("no optimised kernels on this machine");
    std::vector<std::uint32_t> widths;
    for (std::uint32_t w = 8; w <= 80; ++w)
        widths.push_back(w);
    for (std::uint32_t w : {127u, 128u, 129u, 255u, 256u, 257u, 1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 2051u,
                            2111u, 4208u})
        widths.push_back(w);
    std::mt19937 rng(35);
    for (std::uint32_t code : {1u, 2u}) {
        const std::uint32_t factor = 2 * code;
        for (std::uint32_t width : widths) {
            if (width / 2 < factor)
                continue;
            for (std::uint32_t height : {factor, factor + 1, 2 * factor + 1, 5 * factor - 1}) {
                const std::uint32_t pad = (width + height) % 3 == 0 ? 0 : width % 7 + 1;
                const bool bottomUp = (width + height) % 2 == 1;
                SCOPED_TRACE(testing::Message() << width << "x" << height << " pad " << pad << " code " << code
                                                << (bottomUp ? " bottom-up" : ""));
                Frame frame = Yuy2Frame(width, height, pad, bottomUp);
                frame.FillRandom(rng);
                // Saturated rows and rows one below, where a wrong rounding or overflow would show.
                std::fill(frame.row(0), frame.row(0) + 2 * width, 255);
                if (height > factor)
                    for (std::uint32_t x = 0; x < 2 * width; ++x)
                        frame.row(1)[x] = static_cast<std::uint8_t>(x % 3 == 0 ? 254 : 255);
                const std::uint32_t ow = (width / factor + 1) & ~1u;
                const std::uint32_t oh = (height / factor + 1) & ~1u;
                GuardedBuffer expected(2 * std::size_t{ow} * oh);
                DownscaleContext context{};
                SetPixelCpuMask(0);
                ASSERT_EQ(kPixelOk,
                          DownscaleFrame(Request(kDownscaleYuy2, code, frame, width, height, expected), &context));
                for (const auto& level : levels) {
                    SCOPED_TRACE(level.name);
                    SetPixelCpuMask(level.mask);
                    GuardedBuffer got(expected.size());
                    ASSERT_EQ(kPixelOk,
                              DownscaleFrame(Request(kDownscaleYuy2, code, frame, width, height, got), &context));
                    ASSERT_EQ(expected.Contents(), got.Contents());
                    EXPECT_TRUE(got.GuardsIntact());
                }
            }
        }
    }
    SetPixelCpuMask(kPixelCpuAll);
}

// The YUY2 row kernels of each table called directly, for every count of whole output pixels up to
// past a strip and at unaligned addresses: the same bytes as the plain kernels and nothing written
// past the count.
TEST(DownscaleRowsTest, Yuy2RowKernelsMatchThePlainOnes)
{
    std::vector<std::pair<const char*, const PixelKernels*>> tables = {{"ssse3", Ssse3PixelKernels()},
                                                                       {"avx2", Avx2PixelKernels()}};
    tables.erase(std::remove_if(tables.begin(), tables.end(), [](const auto& t) { return t.second == nullptr; }),
                 tables.end());
    if (tables.empty())
        QV_SKIP_OUTSIDE_CI("no optimised kernels on this machine");
    constexpr std::size_t kMaxCount = 8224;
    constexpr std::int64_t kPitch = 4 * kMaxCount + 8;
    std::mt19937 rng(7);
    GuardedBuffer source(4 * kPitch);
    for (std::size_t i = 0; i < source.size(); ++i)
        source.data()[i] = static_cast<std::uint8_t>(i % 97 < 40 ? 255 - i % 2 : rng());
    std::vector<std::size_t> counts;
    for (std::size_t c = 4; c <= 160; c += 4)
        counts.push_back(c);
    for (std::size_t c : {1020u, 1024u, 1028u, 2048u, 2076u, 4092u, 4096u, 4100u, 4208u, 8188u, 8192u, 8196u, 8224u})
        counts.push_back(c);
    for (const auto& [name, table] : tables) {
        for (std::size_t count : counts) {
            for (std::size_t offset : {std::size_t{0}, std::size_t{3}}) {
                SCOPED_TRACE(testing::Message() << name << " count " << count << " offset " << offset);
                const std::uint8_t* row0 = source.data() + offset;
                // Both start alike past the count, so a stray write shows as a difference.
                Bytes want(kMaxCount + 64, 0x5A), got(kMaxCount + 64, 0x5A);
                ReferenceBox2(kLayoutYuy2, row0, row0 + kPitch, want.data(), count);
                table->box2[kLayoutYuy2](row0, row0 + kPitch, got.data(), count);
                ASSERT_EQ(want, got) << "by 2";
                if (4 * count + offset > static_cast<std::size_t>(kPitch))
                    continue;
                ReferenceBlock4(kLayoutYuy2, row0, kPitch, want.data(), count);
                table->block4[kLayoutYuy2](row0, kPitch, got.data(), count);
                ASSERT_EQ(want, got) << "by 4";
            }
        }
    }
}

}  // namespace
