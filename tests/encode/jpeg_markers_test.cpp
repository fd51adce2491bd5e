#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "encode/jpeg_markers.h"
#include "qv/qv_err.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Pieces of JPEG streams, lengths written out.
const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};
const Bytes kApp0 = {0xFF, 0xE0, 0x00, 0x07, 'J', 'F', 'I', 'F', 0x00};                 // 9 bytes
const Bytes kApp1 = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0x00, 0x00};           // 10 bytes
const Bytes kDqt = {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x01};                                // 6 bytes
// A makernote segment whose payload holds FF E1 with a plausible length.
const Bytes kApp2FakeApp1 = {0xFF, 0xE2, 0x00, 0x08, 0xFF, 0xE1, 0x00, 0x02, 0x00, 0x00};  // 10 bytes
// An EXIF segment holding a thumbnail with its own SOI and APP2.
const Bytes kApp1WithThumbnail = {0xFF, 0xE1, 0x00, 0x0C, 'E', 'x', 0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x02, 0xFF, 0xD9};
const Bytes kSos = {0xFF, 0xDA, 0x00, 0x03, 0x01};                                      // 5 bytes
// Entropy-coded data: stuffed FF 00, a restart marker, and bytes that look like an APP1.
const Bytes kScan = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0xFF, 0xE1, 0x00, 0x02, 0x56};

// The scan under test sees exactly the bytes of the case, in a heap block of that size, so
// that an overread is caught by the sanitizers.
int32_t Scan(const Bytes& bytes, uint8_t marker)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return FindJpegMarkerEnd(copy.get(), bytes.size(), marker);
}

struct ScanCase {
    const char* what;
    Bytes bytes;
    uint8_t marker;
    int32_t expected;
};

TEST(FindJpegMarkerEndTest, WellFormedStreams)
{
    const ScanCase cases[] = {
        {"APP1 after SOI", Cat({kSoi, kApp1, kDqt, kSos, kScan, kEoi}), 0xE1, 12},
        {"APP1 after APP0", Cat({kSoi, kApp0, kApp1, kDqt, kSos, kScan, kEoi}), 0xE1, 21},
        {"no APP1: first marker after SOI", Cat({kSoi, kDqt, kSos, kScan, kEoi}), 0xE1, 2},
        {"no APP1 behind APP0", Cat({kSoi, kApp0, kDqt, kSos, kScan, kEoi}), 0xE1, 2},
        {"FF E1 inside a makernote is no marker", Cat({kSoi, kApp2FakeApp1, kDqt, kSos, kScan, kEoi}), 0xE1, 2},
        {"markers inside the thumbnail are skipped", Cat({kSoi, kApp1WithThumbnail, kApp2FakeApp1, kSos, kEoi}), 0xE2,
         26},
        {"FF E1 in the scan data is not looked at", Cat({kSoi, kDqt, kSos, kScan, kEoi}), 0xE1, 2},
        {"fill bytes before a marker", Cat({kSoi, {0xFF, 0xFF}, kApp1, kSos, kEoi}), 0xE1, 14},
        {"SOI and EOI only", Cat({kSoi, kEoi}), 0xE1, 2},
        {"a segment that ends the buffer", Cat({kSoi, kApp1}), 0xE1, 12},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Scan(c.bytes, c.marker), c.expected);
    }
}

TEST(FindJpegMarkerEndTest, TruncatedOrMalformedStreamsAreErrors)
{
    const ScanCase cases[] = {
        {"empty", {}, 0xE1, -1},
        {"one byte", {0xFF}, 0xE1, -1},
        {"SOI only", kSoi, 0xE1, -1},
        {"no SOI", Cat({kApp1, kSos, kEoi}), 0xE1, -1},
        {"marker at length - 2", Cat({kSoi, {0xFF, 0xE1}}), 0xE1, -1},
        {"one length byte", Cat({kSoi, {0xFF, 0xE1, 0x00}}), 0xE1, -1},
        {"segment past the end", Cat({kSoi, {0xFF, 0xE1, 0x00, 0x10, 'E', 'x'}}), 0xE1, -1},
        {"other segment past the end", Cat({kSoi, {0xFF, 0xE0, 0x7F, 0xFF, 0x00}}), 0xE1, -1},
        {"segment length 0", Cat({kSoi, {0xFF, 0xE1, 0x00, 0x00}, kSos}), 0xE1, -1},
        {"segment length 1", Cat({kSoi, {0xFF, 0xE1, 0x00, 0x01}, kSos}), 0xE1, -1},
        {"no marker where one is due", Cat({kSoi, {0x12, 0x34}, kApp1}), 0xE1, -1},
        {"FF 00 in the header", Cat({kSoi, {0xFF, 0x00}, kApp1}), 0xE1, -1},
        {"second SOI in the header", Cat({kSoi, kSoi, kApp1}), 0xE1, -1},
        {"only fill bytes", Cat({kSoi, {0xFF, 0xFF, 0xFF}}), 0xE1, -1},
        {"header cut after a segment", Cat({kSoi, kApp0}), 0xE1, -1},
        {"SOI asked", Cat({kSoi, kApp1, kSos}), 0xD8, -1},
        {"restart marker asked", Cat({kSoi, kApp1, kSos}), 0xD0, -1},
        {"no marker code", Cat({kSoi, kApp1, kSos}), 0x00, -1},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Scan(c.bytes, c.marker), c.expected);
    }
    EXPECT_EQ(FindJpegMarkerEnd(nullptr, 10, 0xE1), -1);
}

// Every cut of a stream: an error, or an offset inside the bytes that are there.
TEST(FindJpegMarkerEndTest, EveryTruncationStaysInsideTheBuffer)
{
    const Bytes full = Cat({kSoi, kApp0, kApp2FakeApp1, kApp1WithThumbnail, kDqt, kSos, kScan, kEoi});
    for (size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes cut(full.begin(), full.begin() + n);
        const int32_t end = Scan(cut, 0xE1);
        // The APP1 ends at 2 + 9 + 10 + 14 = 35; a shorter cut loses it.
        EXPECT_EQ(end, n >= 35 ? 35 : -1);
    }
}

TEST(InsertAfterSoiTest, BlockLandsRightAfterSoi)
{
    Bytes jpeg = Cat({kSoi, kDqt, kEoi});
    const Bytes block = {0xFF, 0xE1, 0x00, 0x04, 0xAA, 0xBB};
    jpeg.resize(jpeg.size() + block.size(), 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(InsertAfterSoi(jpeg.data(), 10, static_cast<uint32_t>(jpeg.size()), block.data(), 6, &length),
              QV_ERR_NONE);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(jpeg, Cat({kSoi, block, kDqt, kEoi}));
}

TEST(InsertAfterSoiTest, RefusesWhatItCannotPlace)
{
    Bytes jpeg = Cat({kSoi, kDqt, kEoi, Bytes(6, 0xEE)});
    const Bytes before = jpeg;
    const Bytes block(6, 0x11);
    uint32_t length = 0;
    EXPECT_EQ(InsertAfterSoi(jpeg.data(), 10, 15, block.data(), 6, &length), QV_ERR_ARGUMENT);
    EXPECT_EQ(InsertAfterSoi(nullptr, 10, 16, block.data(), 6, &length), QV_ERR_ARGUMENT);
    EXPECT_EQ(InsertAfterSoi(jpeg.data(), 10, 16, nullptr, 6, &length), QV_ERR_ARGUMENT);
    EXPECT_EQ(InsertAfterSoi(jpeg.data(), 10, 16, block.data(), 6, nullptr), QV_ERR_ARGUMENT);
    EXPECT_EQ(InsertAfterSoi(jpeg.data() + 2, 8, 14, block.data(), 6, &length), QV_ERR_CORRUPTED);
    EXPECT_EQ(InsertAfterSoi(jpeg.data(), 1, 16, block.data(), 6, &length), QV_ERR_CORRUPTED);
    EXPECT_EQ(jpeg, before);
}

}  // namespace
