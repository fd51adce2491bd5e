// The encoder's streams, read back by a small marker walker of the test's own: segment order and
// headers, the quantisation and Huffman tables against Annex K, byte stuffing, argument and buffer
// checks, and the input layouts. Runs in both builds; decoding is in jpeg_decode_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "jpeg_test_pictures.h"
#include "platform/vmq/jpeg/jpeg_transform.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Vmq::EncodeJpeg;
using Vmq::JpegFormat;
using Vmq::JpegMaxEncodedSize;
using Vmq::JpegPicture;
using Vmq::JpegStatus;
using namespace vmq_jpeg_test;

// Zig-zag position -> natural index (T.81 Figure A.6).
const int kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

struct Segment {
    uint8_t marker;
    Bytes payload;  // after the length field
};

struct Stream {
    bool valid = false;
    std::string error;
    std::vector<Segment> segments;  // between SOI and the scan data
    size_t scan_bytes = 0;
    size_t stuffed_ff = 0;          // FF 00 pairs in the scan data
};

// SOI, segments up to and including SOS, entropy-coded data, EOI as the last two bytes.
Stream Walk(const Bytes& s)
{
    Stream out;
    if (s.size() < 4 || s[0] != 0xFF || s[1] != 0xD8) {
        out.error = "no SOI";
        return out;
    }
    size_t pos = 2;
    for (;;) {
        if (pos + 4 > s.size() || s[pos] != 0xFF) {
            out.error = "no marker at " + std::to_string(pos);
            return out;
        }
        const uint8_t marker = s[pos + 1];
        const size_t length = static_cast<size_t>(s[pos + 2]) << 8 | s[pos + 3];
        if (length < 2 || pos + 2 + length > s.size()) {
            out.error = "bad length at " + std::to_string(pos);
            return out;
        }
        out.segments.push_back({marker, Bytes(s.begin() + pos + 4, s.begin() + pos + 2 + length)});
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    const size_t scan_begin = pos;
    for (; pos + 1 < s.size(); ++pos) {
        if (s[pos] != 0xFF)
            continue;
        if (s[pos + 1] == 0x00) {
            ++out.stuffed_ff;
            ++pos;
            continue;
        }
        break;
    }
    if (pos + 2 != s.size() || s[pos] != 0xFF || s[pos + 1] != 0xD9) {
        out.error = "scan data not ended by EOI at the end, at " + std::to_string(pos);
        return out;
    }
    out.scan_bytes = pos - scan_begin;
    out.valid = true;
    return out;
}

const Segment* Find(const Stream& s, uint8_t marker)
{
    for (const Segment& seg : s.segments)
        if (seg.marker == marker)
            return &seg;
    return nullptr;
}

JpegPicture WithQuality(JpegPicture p, uint32_t quality)
{
    p.quality = quality;
    return p;
}

TEST(JpegStreamTest, SegmentsAndFrameHeaderForEachSize)
{
    struct Case {
        uint32_t width, height;
        Bytes sof;  // the SOF0 payload
    };
    // Precision 8, height, width, three components: Y 2 x 2 with table 0, Cb and Cr 1 x 1 with table 1.
    const Case cases[] = {
        {1, 1, {8, 0x00, 0x01, 0x00, 0x01, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}},
        {17, 9, {8, 0x00, 0x09, 0x00, 0x11, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}},
        {65535, 2, {8, 0x00, 0x02, 0xFF, 0xFF, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}},
        {3, 65535, {8, 0xFF, 0xFF, 0x00, 0x03, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}},
    };
    // Components 1, 2, 3 with tables DC 0 / AC 0, DC 1 / AC 1, DC 1 / AC 1; full spectrum, no
    // successive approximation.
    const Bytes sos = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Laid laid = LayNv12(Smooth(c.width, c.height), 0, 0);
        const Stream s = Walk(Encode(laid.picture));
        ASSERT_TRUE(s.valid) << s.error;
        ASSERT_EQ(s.segments.size(), 4u);
        EXPECT_EQ(s.segments[0].marker, 0xDB);
        EXPECT_EQ(s.segments[1].marker, 0xC0);
        EXPECT_EQ(s.segments[2].marker, 0xC4);
        EXPECT_EQ(s.segments[3].marker, 0xDA);
        EXPECT_EQ(s.segments[0].payload.size(), 130u);  // two tables of 1 + 64 bytes
        EXPECT_EQ(s.segments[1].payload, c.sof);
        EXPECT_EQ(s.segments[2].payload.size(), 416u);  // 4 x (1 + 16) + 12 + 162 + 12 + 162
        EXPECT_EQ(s.segments[3].payload, sos);
        EXPECT_GT(s.scan_bytes, 0u);
    }
}

// The Annex K tables scaled by the IJG rule (50 / q below 50, (100 - q) / 50 above, rounded,
// within 1..255), worked by hand; natural order.
TEST(JpegStreamTest, QuantisationTablesAreTheScaledAnnexKTables)
{
    struct Case {
        uint32_t quality;
        int luma[64];
        int chroma[64];
    };
    const Case cases[] = {
        {50,
         {16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57,
          69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64,
          81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99},
         {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
          99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}},
        {90,
         {3,  2,  2,  3,  5,  8,  10, 12, 2,  2,  3,  4,  5,  12, 12, 11, 3,  3,  3,  5,  8,  11,
          14, 11, 3,  3,  4,  6,  10, 17, 16, 12, 4,  4,  7,  11, 14, 22, 21, 15, 5,  7,  11, 13,
          16, 21, 23, 18, 10, 13, 16, 17, 21, 24, 24, 20, 14, 18, 19, 20, 22, 20, 21, 20},
         {3,  4,  5,  9,  20, 20, 20, 20, 4,  4,  5,  13, 20, 20, 20, 20, 5,  5,  11, 20, 20, 20,
          20, 20, 9,  13, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
          20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20}},
        {10,
         {80,  55,  50,  80,  120, 200, 255, 255, 60,  60,  70,  95,  130, 255, 255, 255,
          70,  65,  80,  120, 200, 255, 255, 255, 70,  85,  110, 145, 255, 255, 255, 255,
          90,  110, 185, 255, 255, 255, 255, 255, 120, 175, 255, 255, 255, 255, 255, 255,
          245, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
         {85,  90,  120, 235, 255, 255, 255, 255, 90,  105, 130, 255, 255, 255, 255, 255,
          120, 130, 255, 255, 255, 255, 255, 255, 235, 255, 255, 255, 255, 255, 255, 255,
          255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
          255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    };
    const Laid laid = LayNv12(Smooth(40, 24), 0, 0);
    auto tables = [&](uint32_t quality, Bytes* luma, Bytes* chroma) {
        const Stream s = Walk(Encode(WithQuality(laid.picture, quality)));
        ASSERT_TRUE(s.valid) << s.error;
        const Segment* dqt = Find(s, 0xDB);
        ASSERT_NE(dqt, nullptr);
        ASSERT_EQ(dqt->payload.size(), 130u);
        ASSERT_EQ(dqt->payload[0], 0x00);   // 8-bit, table 0
        ASSERT_EQ(dqt->payload[65], 0x01);  // 8-bit, table 1
        luma->assign(64, 0);
        chroma->assign(64, 0);
        for (int k = 0; k < 64; ++k) {
            (*luma)[kZigzag[k]] = dqt->payload[1 + k];
            (*chroma)[kZigzag[k]] = dqt->payload[66 + k];
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        Bytes luma, chroma;
        tables(c.quality, &luma, &chroma);
        EXPECT_EQ(luma, Bytes(c.luma, c.luma + 64));
        EXPECT_EQ(chroma, Bytes(c.chroma, c.chroma + 64));
    }
    Bytes luma, chroma;
    tables(100, &luma, &chroma);
    EXPECT_EQ(luma, Bytes(64, 1));
    EXPECT_EQ(chroma, Bytes(64, 1));
    tables(1, &luma, &chroma);
    EXPECT_EQ(luma, Bytes(64, 255));
    EXPECT_EQ(chroma, Bytes(64, 255));
}

// Codes as Tables K.3 to K.6 list them.
TEST(JpegStreamTest, HuffmanTablesAreTheAnnexKTables)
{
    const Stream s = Walk(Encode(LayNv12(Smooth(16, 16), 0, 0).picture));
    ASSERT_TRUE(s.valid) << s.error;
    const Segment* dht = Find(s, 0xC4);
    ASSERT_NE(dht, nullptr);

    // Class and id -> symbol -> code as a string of bits, made canonically from the segment.
    std::map<int, std::map<int, std::string>> codes;
    std::map<int, size_t> symbol_counts;
    size_t pos = 0;
    while (pos + 17 <= dht->payload.size()) {
        const int table = dht->payload[pos];
        const uint8_t* counts = &dht->payload[pos + 1];
        pos += 17;
        uint32_t code = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < counts[length - 1]; ++i) {
                ASSERT_LT(pos, dht->payload.size());
                std::string bits;
                for (int b = length - 1; b >= 0; --b)
                    bits += ((code >> b) & 1) ? '1' : '0';
                codes[table][dht->payload[pos++]] = bits;
                ++symbol_counts[table];
                ++code;
            }
            code <<= 1;
        }
    }
    EXPECT_EQ(pos, dht->payload.size());
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_EQ(symbol_counts[0x00], 12u);
    EXPECT_EQ(symbol_counts[0x01], 12u);
    EXPECT_EQ(symbol_counts[0x10], 162u);
    EXPECT_EQ(symbol_counts[0x11], 162u);
    // Every AC symbol once: end of block, sixteen zeros, and every run 0..15 with size 1..10.
    for (int table : {0x10, 0x11}) {
        std::set<int> expected = {0x00, 0xF0};
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size)
                expected.insert(run << 4 | size);
        std::set<int> got;
        for (const auto& kv : codes[table])
            got.insert(kv.first);
        EXPECT_EQ(got, expected) << "table " << table;
    }

    struct Code {
        int table;
        int symbol;
        const char* bits;
    };
    const Code expected[] = {
        // K.3, luminance DC: categories 0, 1, 5, 6, 11.
        {0x00, 0, "00"}, {0x00, 1, "010"}, {0x00, 5, "110"}, {0x00, 6, "1110"}, {0x00, 11, "111111110"},
        // K.4, chrominance DC.
        {0x01, 0, "00"}, {0x01, 2, "10"}, {0x01, 3, "110"}, {0x01, 11, "11111111110"},
        // K.5, luminance AC: EOB, 0/1, 0/3, 0/4, 1/1, 2/1, 0/6, 8/1, 0/9, ZRL, F/A.
        {0x10, 0x00, "1010"}, {0x10, 0x01, "00"}, {0x10, 0x03, "100"}, {0x10, 0x04, "1011"},
        {0x10, 0x11, "1100"}, {0x10, 0x21, "11100"}, {0x10, 0x06, "1111000"}, {0x10, 0x81, "111111000"},
        {0x10, 0x09, "1111111110000010"}, {0x10, 0xF0, "11111111001"}, {0x10, 0xFA, "1111111111111110"},
        // K.6, chrominance AC: EOB, 0/1, 0/2, 1/1, 0/4, 3/1, ZRL, F/A.
        {0x11, 0x00, "00"}, {0x11, 0x01, "01"}, {0x11, 0x02, "100"}, {0x11, 0x11, "1011"},
        {0x11, 0x04, "11000"}, {0x11, 0x31, "11011"}, {0x11, 0xF0, "1111111010"},
        {0x11, 0xFA, "1111111111111110"},
    };
    for (const Code& c : expected)
        EXPECT_EQ(codes[c.table][c.symbol], c.bits) << "table " << c.table << " symbol " << c.symbol;
}

// Noise at quality 100 gives long codes and FF bytes: each must be followed by a stuffed zero,
// and no marker may appear before EOI (the walker stops at the first FF not followed by 00).
TEST(JpegStreamTest, ScanDataIsStuffedAndEndsWithEoi)
{
    for (uint32_t quality : {100u, 75u, 5u}) {
        SCOPED_TRACE(quality);
        const Stream s = Walk(Encode(WithQuality(LayNv12(Noise(96, 64, 7), 0, 0).picture, quality)));
        ASSERT_TRUE(s.valid) << s.error;
        if (quality == 100) {
            EXPECT_GT(s.stuffed_ff, 0u);
        }
    }
}

// The same content in any layout, with any pitch padding and whatever the padding holds, gives
// the same bytes; YUY2 carries each chroma row twice.
TEST(JpegEncodeTest, AllLayoutsOfTheSameContentGiveTheSameStream)
{
    struct Size {
        uint32_t width, height;
    };
    const Size sizes[] = {{1, 1}, {2, 2}, {3, 1}, {17, 9}, {33, 31}, {64, 48}, {101, 75}};
    for (const Size& size : sizes) {
        for (int content = 0; content < 2; ++content) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                         (content ? " noise" : " smooth"));
            const Content c = content ? Noise(size.width, size.height, 11) : Smooth(size.width, size.height);
            const Bytes reference = Encode(LayNv12(c, 0, 0).picture);
            ASSERT_FALSE(reference.empty());
            EXPECT_EQ(Encode(LayNv12(c, 13, 0xFF).picture), reference) << "NV12, padded";
            EXPECT_EQ(Encode(LayYv12(c, 0, 0).picture), reference) << "YV12";
            EXPECT_EQ(Encode(LayYv12(c, 7, 0xFF).picture), reference) << "YV12, padded";
            EXPECT_EQ(Encode(LayYuy2(c, 0, 0x00).picture), reference) << "YUY2";
            EXPECT_EQ(Encode(LayYuy2(c, 6, 0xFF).picture), reference) << "YUY2, padded";
        }
    }
}

// YUY2 carries chroma on every row; a JPEG row pair takes the mean of the two, rounded half up:
// rows of m - 20 and m + 19 give m (an unpaired last row stays as it is).
TEST(JpegEncodeTest, Yuy2ChromaIsTheRoundedMeanOfTheRowPair)
{
    for (uint32_t height : {24u, 9u}) {
        SCOPED_TRACE(height);
        const Content c = Smooth(21, height);
        Laid yuy2 = LayYuy2(c, 0, 0);
        const size_t pitch = yuy2.picture.y_pitch;
        for (uint32_t y = 0; y + 1 < c.height; y += 2)
            for (size_t i = 1; i < pitch; i += 2) {
                yuy2.y[y * pitch + i] = static_cast<uint8_t>(yuy2.y[y * pitch + i] - 20);
                yuy2.y[(y + 1) * pitch + i] = static_cast<uint8_t>(yuy2.y[(y + 1) * pitch + i] + 19);
            }
        EXPECT_EQ(Encode(yuy2.picture), Encode(LayNv12(c, 0, 0).picture));
    }
}

TEST(JpegEncodeTest, InvalidArgumentsAreRefusedBeforeAnyWrite)
{
    // 17 x 9: chroma 9 x 5, so the NV12 chroma rows need 18 bytes and the YUY2 rows 36.
    const Content c = Smooth(17, 9);
    const Laid nv12 = LayNv12(c, 0, 0);
    const Laid yv12 = LayYv12(c, 0, 0);
    const Laid yuy2 = LayYuy2(c, 0, 0);
    struct Case {
        const char* what;
        JpegPicture picture;
        JpegStatus expected;
    };
    auto with = [](JpegPicture p, auto change) {
        change(p);
        return p;
    };
    const Case cases[] = {
        {"width 0", with(nv12.picture, [](JpegPicture& p) { p.width = 0; }), JpegStatus::kInvalidArgument},
        {"height 0", with(nv12.picture, [](JpegPicture& p) { p.height = 0; }), JpegStatus::kInvalidArgument},
        {"width 65536", with(nv12.picture, [](JpegPicture& p) { p.width = 65536; }), JpegStatus::kInvalidArgument},
        {"height 65536", with(nv12.picture, [](JpegPicture& p) { p.height = 65536; }),
         JpegStatus::kInvalidArgument},
        {"quality 0", with(nv12.picture, [](JpegPicture& p) { p.quality = 0; }), JpegStatus::kInvalidArgument},
        {"quality 101", with(nv12.picture, [](JpegPicture& p) { p.quality = 101; }), JpegStatus::kInvalidArgument},
        {"format 3", with(nv12.picture, [](JpegPicture& p) { p.format = static_cast<JpegFormat>(3); }),
         JpegStatus::kUnsupportedFormat},
        {"NV12 without luma", with(nv12.picture, [](JpegPicture& p) { p.y = nullptr; }), JpegStatus::kNullPointer},
        {"NV12 without chroma", with(nv12.picture, [](JpegPicture& p) { p.u = nullptr; }), JpegStatus::kNullPointer},
        {"YV12 without V", with(yv12.picture, [](JpegPicture& p) { p.v = nullptr; }), JpegStatus::kNullPointer},
        {"YV12 without U", with(yv12.picture, [](JpegPicture& p) { p.u = nullptr; }), JpegStatus::kNullPointer},
        {"YUY2 without data", with(yuy2.picture, [](JpegPicture& p) { p.y = nullptr; }), JpegStatus::kNullPointer},
        {"NV12 luma pitch 16", with(nv12.picture, [](JpegPicture& p) { p.y_pitch = 16; }),
         JpegStatus::kInvalidArgument},
        {"NV12 chroma pitch 17", with(nv12.picture, [](JpegPicture& p) { p.u_pitch = 17; }),
         JpegStatus::kInvalidArgument},
        {"YV12 U pitch 8", with(yv12.picture, [](JpegPicture& p) { p.u_pitch = 8; }), JpegStatus::kInvalidArgument},
        {"YV12 V pitch 8", with(yv12.picture, [](JpegPicture& p) { p.v_pitch = 8; }), JpegStatus::kInvalidArgument},
        {"YUY2 pitch 34", with(yuy2.picture, [](JpegPicture& p) { p.y_pitch = 34; }), JpegStatus::kInvalidArgument},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes out(4096, 0xA5);
        size_t written = 12345;
        EXPECT_EQ(EncodeJpeg(k.picture, out.data(), out.size(), &written), k.expected);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(out, Bytes(4096, 0xA5));
    }
    // The unused planes of a format are not looked at.
    JpegPicture nv12_alone = nv12.picture;
    nv12_alone.v = nullptr;
    nv12_alone.v_pitch = 0;
    EXPECT_FALSE(Encode(nv12_alone).empty());
    JpegPicture yuy2_alone = yuy2.picture;
    yuy2_alone.u = nullptr;
    yuy2_alone.u_pitch = 0;
    EXPECT_FALSE(Encode(yuy2_alone).empty());

    Bytes out(4096);
    size_t written = 0;
    EXPECT_EQ(EncodeJpeg(nv12.picture, nullptr, out.size(), &written), JpegStatus::kNullPointer);
    EXPECT_EQ(EncodeJpeg(nv12.picture, out.data(), out.size(), nullptr), JpegStatus::kNullPointer);
}

// Capacities short of the stream in the headers, the scan data and the last bytes: refused, and
// nothing written at or past the capacity (guard bytes behind it). The exact size succeeds.
TEST(JpegEncodeTest, TooSmallBufferIsRefusedWithoutWritingPastIt)
{
    constexpr size_t kGuard = 4096;
    struct Case {
        const char* what;
        Content content;
        uint32_t quality;
    };
    const Case cases[] = {
        {"noise 48 x 40", Noise(48, 40, 3), 95},
        {"noise 320 x 240", Noise(320, 240, 5), 100},
        {"smooth 64 x 64", Smooth(64, 64), 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Laid laid = LayNv12(c.content, 0, 0);
        const JpegPicture picture = WithQuality(laid.picture, c.quality);
        const Bytes full = Encode(picture);
        const size_t n = full.size();
        ASSERT_GT(n, 600u);
        std::vector<size_t> capacities = {0, 1, 588, 589, 590, n / 2, n - 3, n - 2, n - 1};
        if (n > 10000) {
            // Several MCUs short, and one MCU's worst case short.
            capacities.push_back(n - 8000);
            capacities.push_back(n - 2600);
        }
        for (size_t capacity : capacities) {
            SCOPED_TRACE(capacity);
            Bytes out(capacity + kGuard, 0xA5);
            size_t written = 1;
            EXPECT_EQ(EncodeJpeg(picture, out.data(), capacity, &written), JpegStatus::kBufferTooSmall);
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(Bytes(out.begin() + capacity, out.end()), Bytes(kGuard, 0xA5));
        }
        Bytes out(n + kGuard, 0xA5);
        size_t written = 0;
        ASSERT_EQ(EncodeJpeg(picture, out.data(), n, &written), JpegStatus::kOk);
        ASSERT_EQ(written, n);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), full);
        EXPECT_EQ(Bytes(out.begin() + n, out.end()), Bytes(kGuard, 0xA5));
    }
}

// Headers 591 bytes (SOI 2, DQT 134, SOF0 19, DHT 420, SOS 14, EOI 2) plus, per 16 x 16 MCU,
// six blocks of 11 + 11 + 63 x 26 = 1660 bits, every byte stuffed: 2 x 1245 = 2490 bytes.
TEST(JpegEncodeTest, WorstCaseSizeBound)
{
    struct Case {
        uint32_t width, height;
        uint64_t bound;
    };
    const Case cases[] = {
        {1, 1, 591 + 2490},
        {16, 16, 591 + 2490},
        {17, 16, 591 + 2 * 2490},
        {4208, 3120, 591 + 263ull * 195 * 2490},               // 127,700,241
        {65535, 65535, 591 + 4096ull * 4096 * 2490},           // 41,775,268,431
        {0, 1, 0},
        {1, 0, 0},
        {65536, 1, 0},
        {1, 65536, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JpegMaxEncodedSize(c.width, c.height), c.bound) << c.width << " x " << c.height;
    EXPECT_EQ(JpegMaxEncodedSize(4208, 3120), 127700241u);

    // The noisiest input at the finest quality fits.
    const Laid laid = LayNv12(Noise(64, 64, 9), 0, 0);
    const JpegPicture noise = WithQuality(laid.picture, 100);
    Bytes out(JpegMaxEncodedSize(64, 64));
    size_t written = 0;
    EXPECT_EQ(EncodeJpeg(noise, out.data(), out.size(), &written), JpegStatus::kOk);
}

// The transform against the textbook DCT of T.81 A.3.3 in double precision, quantised with
// all-one steps and with the (asymmetric) Annex K luminance table, so that a transposed or
// mis-scaled output shows.
TEST(JpegTransformTest, MatchesTheTextbookDct)
{
    const uint16_t kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const double kPi = 3.14159265358979323846;
    uint16_t ones[64];
    for (uint16_t& q : ones)
        q = 1;

    std::mt19937 rng(1234);
    std::vector<std::vector<int>> blocks;
    for (int i = 0; i < 40; ++i) {
        std::vector<int> b(64);
        for (int& v : b)
            v = static_cast<int>(rng() % 256) - 128;
        blocks.push_back(b);
    }
    blocks.push_back(std::vector<int>(64, -128));
    blocks.push_back(std::vector<int>(64, 127));
    std::vector<int> checker(64), ramp(64);
    for (int n = 0; n < 64; ++n) {
        checker[n] = ((n / 8 + n % 8) % 2) ? 127 : -128;
        ramp[n] = (n % 8) * 36 - 128;  // varies along the row only
    }
    blocks.push_back(checker);
    blocks.push_back(ramp);

    const uint16_t* const tables[] = {ones, kLuma};
    for (const uint16_t* table : tables) {
        Vmq::jpeg::QuantDivisors divisors;
        Vmq::jpeg::MakeQuantDivisors(table, &divisors);
        for (size_t i = 0; i < blocks.size(); ++i) {
            SCOPED_TRACE(i);
            const std::vector<int>& b = blocks[i];
            alignas(16) float samples[64];
            for (int n = 0; n < 64; ++n)
                samples[n] = static_cast<float>(b[n]);
            int16_t zz[64];
            const uint64_t mask = Vmq::jpeg::TransformBlock(samples, divisors, zz);
            for (int k = 0; k < 64; ++k) {
                const int v = kZigzag[k] / 8;  // vertical frequency
                const int u = kZigzag[k] % 8;
                double sum = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        sum += b[y * 8 + x] * std::cos((2 * x + 1) * u * kPi / 16) *
                               std::cos((2 * y + 1) * v * kPi / 16);
                const double cu = u == 0 ? 1 / std::sqrt(2.0) : 1.0;
                const double cv = v == 0 ? 1 / std::sqrt(2.0) : 1.0;
                const double expected = 0.25 * cu * cv * sum / table[kZigzag[k]];
                EXPECT_LE(std::fabs(zz[k] - expected), 0.52) << "position " << k;
                EXPECT_EQ((mask >> k) & 1, zz[k] != 0 ? 1u : 0u) << "position " << k;
            }
        }
    }
}

}  // namespace
