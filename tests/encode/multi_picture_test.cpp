#include <gtest/gtest.h>

#include <vector>

#include "encode/multi_picture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stand-in image: SOI, then bytes that tell position and image apart.
Bytes Image(size_t size, uint8_t tag)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(tag + i * 7);
    b[0] = 0xFF;
    b[1] = 0xD8;
    return b;
}

MultiPictureTable Table(const std::vector<const Bytes*>& images, int32_t insertion_offset)
{
    MultiPictureTable t{};
    t.count = static_cast<int32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i)
        t.entries[i] = {images[i]->data(), static_cast<int32_t>(images[i]->size()), i == 0 ? insertion_offset : 0};
    return t;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Three images of 1,000, 900 and 800 bytes with the segment at 600: worked by hand, the segment
// is 58 + 48 = 106 bytes, the images start at 0, 1,106 and 2,006 in the file, and offsets count
// from the byte-order field at 608.
TEST(MultiPictureTest, ThreeImagesFileByteByByte)
{
    const Bytes a = Image(1000, 1), b = Image(900, 2), c = Image(800, 3);
    const MultiPictureTable table = Table({&a, &b, &c}, 600);
    Bytes out(2700 + kMultiPictureWorkArea, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(BuildMultiPictureJpeg(&table, out.data(), static_cast<uint32_t>(out.size()), &length), kMpfOk);
    ASSERT_EQ(length, 2806u);

    const Bytes segment = {
        0xFF, 0xE2, 0x00, 0x68, 'M', 'P', 'F', 0x00, 0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,
        0x00, 0x03,
        0xB0, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, '0', '1', '0', '0',
        0xB0, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03,
        0xB0, 0x02, 0x00, 0x07, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x32,
        0x00, 0x00, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x04, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 1106 at 0
        0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x03, 0x84, 0x00, 0x00, 0x01, 0xF2, 0x00, 0x00, 0x00, 0x00,  // 900 at 498
        0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x03, 0x20, 0x00, 0x00, 0x05, 0x76, 0x00, 0x00, 0x00, 0x00,  // 800 at 1398
    };
    ASSERT_EQ(segment.size(), 106u);
    const Bytes expected =
        Cat({Bytes(a.begin(), a.begin() + 600), segment, Bytes(a.begin() + 600, a.end()), b, c});
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), expected);
    EXPECT_EQ(out[length], 0xEE);
}

TEST(MultiPictureTest, SingleImageGetsOneEntryOf74MoreBytes)
{
    const Bytes a = Image(500, 9);
    const MultiPictureTable table = Table({&a}, 2);
    Bytes out(a.size() + kMultiPictureWorkArea);
    uint32_t length = 0;
    ASSERT_EQ(BuildMultiPictureJpeg(&table, out.data(), static_cast<uint32_t>(out.size()), &length), kMpfOk);
    EXPECT_EQ(length, 574u);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xE2);
    // Segment length 56 + 16, one image, its entry 574 bytes at offset 0.
    EXPECT_EQ((Bytes{out.begin() + 4, out.begin() + 6}), (Bytes{0x00, 0x48}));
    EXPECT_EQ((Bytes{out.begin() + 2 + 30 + 8, out.begin() + 2 + 30 + 12}), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ((Bytes{out.begin() + 2 + 58, out.begin() + 2 + 74}),
              (Bytes{0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x3E, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(out.begin() + 76, out.begin() + length), Bytes(a.begin() + 2, a.end()));
}

// The table comes from the encoder's bitstreams and a marker scan over them: every field is
// checked before anything is copied.
TEST(MultiPictureTest, RejectsTablesItCannotJoin)
{
    const Bytes a = Image(1000, 1), b = Image(900, 2);
    struct Case {
        const char* what;
        void (*change)(MultiPictureTable&);
        int32_t result;
    };
    const Case cases[] = {
        {"count 0", [](MultiPictureTable& t) { t.count = 0; }, kMpfInvalidArg},
        {"negative count", [](MultiPictureTable& t) { t.count = -1; }, kMpfInvalidArg},
        {"count 17", [](MultiPictureTable& t) { t.count = 17; }, kMpfInvalidArg},
        {"image without bytes", [](MultiPictureTable& t) { t.entries[1].bytes = nullptr; }, kMpfInvalidArg},
        {"image of size 0", [](MultiPictureTable& t) { t.entries[1].size = 0; }, kMpfInvalidArg},
        {"negative size", [](MultiPictureTable& t) { t.entries[0].size = -5; }, kMpfInvalidArg},
        {"scan failed", [](MultiPictureTable& t) { t.entries[0].insertion_offset = -1; }, kMpfInvalidArg},
        {"offset before SOI's end", [](MultiPictureTable& t) { t.entries[0].insertion_offset = 1; }, kMpfInvalidArg},
        {"offset past the image", [](MultiPictureTable& t) { t.entries[0].insertion_offset = 1001; }, kMpfInvalidArg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MultiPictureTable table = Table({&a, &b}, 600);
        c.change(table);
        Bytes out(4096, 0xEE);
        uint32_t length = 77;
        EXPECT_EQ(BuildMultiPictureJpeg(&table, out.data(), static_cast<uint32_t>(out.size()), &length), c.result);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(out, Bytes(4096, 0xEE));
    }

    const MultiPictureTable table = Table({&a, &b}, 600);
    Bytes out(4096);
    uint32_t length = 0;
    EXPECT_EQ(BuildMultiPictureJpeg(nullptr, out.data(), 4096, &length), kMpfInvalidArg);
    EXPECT_EQ(BuildMultiPictureJpeg(&table, nullptr, 4096, &length), kMpfInvalidArg);
    EXPECT_EQ(BuildMultiPictureJpeg(&table, out.data(), 0, &length), kMpfInvalidArg);
    EXPECT_EQ(BuildMultiPictureJpeg(&table, out.data(), 4096, nullptr), kMpfInvalidArg);
}

TEST(MultiPictureTest, CapacityIsChecked)
{
    const Bytes a = Image(1000, 1), b = Image(900, 2);
    const MultiPictureTable table = Table({&a, &b}, 600);
    const uint32_t needed = 1000 + 900 + 58 + 32;
    Bytes out(needed + 8, 0xEE);
    uint32_t length = 0;
    EXPECT_EQ(BuildMultiPictureJpeg(&table, out.data(), needed - 1, &length), kMpfBufferTooSmall);
    EXPECT_EQ(out, Bytes(needed + 8, 0xEE));
    EXPECT_EQ(BuildMultiPictureJpeg(&table, out.data(), needed, &length), kMpfOk);
    EXPECT_EQ(length, needed);
    EXPECT_EQ(out[needed], 0xEE);
}

}  // namespace
