/*
 * Checks that exposure and camera data become correct EXIF bytes. In the simpler tests a container
 * is filled by hand through AddItem; in the others BuildExifInfo fills one from an exposure
 * record, and WriteExifApp1 then serialises it into the context's block. The result is compared
 * with a byte array worked out by hand, or parsed again by a separate TIFF reader so that single
 * tags can be looked up. Items keep pointers to their data, so the sources must stay alive until
 * the block has been written. The block itself belongs to the context, which is why the helpers
 * copy it out before the context goes away.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "encode/exif_writer.h"
#include "exif_tiff_reader.h"

namespace {

using exiftest::Numbers;
using exiftest::Text;
using exiftest::Tiff;
using exiftest::TiffEntry;

using Bytes = std::vector<uint8_t>;

// ---- the item container ----

struct TableRow {
    // One expected table entry. A max_count of 0 means that the caller's count is kept; any other
    // value is an upper limit. The directory is 0 for IFD0, 1 for the Exif IFD and 2 for IFD1.
    uint32_t tag;
    uint32_t type;
    uint32_t max_count;
    uint32_t directory;
};

// The tag table, row by row.
const TableRow kTable[] = {
    {0x010E, 2, 0, 0},  {0x010F, 2, 0, 0},  {0x0110, 2, 0, 0},  {0x0112, 3, 1, 0},  {0x011A, 5, 1, 0},
    {0x011B, 5, 1, 0},  {0x0128, 3, 1, 0},  {0x0131, 2, 0, 0},  {0x0132, 2, 20, 0}, {0x0213, 3, 1, 0},
    {0x0100, 4, 1, 0},  {0x0101, 4, 1, 0},  {0x0103, 3, 1, 0},  {0x829A, 5, 1, 1},  {0x829D, 5, 1, 1},
    {0x8822, 3, 1, 1},  {0x8827, 3, 2, 1},  {0x9000, 7, 4, 1},  {0x9003, 2, 20, 1}, {0x9004, 2, 20, 1},
    {0x9102, 5, 1, 1},  {0x9201, 10, 1, 1}, {0x9202, 5, 1, 1},  {0x9203, 10, 1, 1}, {0x9204, 10, 1, 1},
    {0x9205, 5, 1, 1},  {0x9207, 3, 1, 1},  {0x9208, 3, 1, 1},  {0x9209, 3, 1, 1},  {0x920A, 5, 1, 1},
    {0x927C, 7, 0, 1},  {0xA000, 7, 4, 1},  {0xA001, 3, 1, 1},  {0xA002, 4, 1, 1},  {0xA003, 4, 1, 1},
    {0xA402, 3, 1, 1},  {0xA405, 3, 1, 1},  {0xA403, 3, 1, 1},  {0xA217, 3, 1, 1},  {0xA300, 7, 1, 1},
    {0xA406, 3, 1, 1},  {0x9291, 2, 0, 1},  {0x9292, 2, 0, 1},  {0x9101, 7, 4, 1},  {0xA404, 5, 1, 1},
    {0xA420, 2, 16, 1}, {0xA301, 7, 1, 1},  {0x0201, 4, 1, 2},  {0x0202, 4, 1, 2},
};

// Offers each tag with the same count of 30, which is above every nonzero limit in the table, so a
// limited tag must come back with its limit and an unlimited one with 30. For example, 0x0132 is
// cut to 20, while 0x010E keeps 30.
TEST(ExifInfoTest, EveryTableTagGetsItsTypeDirectoryAndCountLimit)
{
    // Adding or removing a row stops the build here until the number is changed too, so a tag
    // can't drop out of the test unnoticed.
    static_assert(sizeof(kTable) / sizeof(kTable[0]) == 49, "49 rows");
    const uint8_t data[64] = {};
    for (const TableRow& row : kTable) {
        SCOPED_TRACE(row.tag);
        // A new container for each row keeps the item at index 0, whichever directory the row
        // names.
        ExifInfo info;
        ASSERT_TRUE(info.AddItem(row.tag, data, 30));
        ASSERT_EQ(info.Items(row.directory).size(), 1u);
        const ExifItem& item = *info.Items(row.directory)[0];
        EXPECT_EQ(item.tag, row.tag);
        EXPECT_EQ(item.type, row.type);
        // Compares addresses, not contents: the item refers to the caller's memory. Whoever adds
        // an item must therefore keep its data in place until the block has been written.
        EXPECT_EQ(item.data, data);
        // The 30 bytes are all zero, yet an unlimited text tag still reports 30, so the count
        // comes from the argument and not from a search for a terminator.
        EXPECT_EQ(item.count, row.max_count != 0 ? row.max_count : 30u);
    }
}

// Adds five items to one container. Repeated tags pile up instead of replacing each other, so code
// that fills a container must add each tag once or the directory gets it twice.
TEST(ExifInfoTest, CountsBelowTheLimitStayAndListsKeepInsertionOrder)
{
    const uint16_t v[2] = {1, 2};
    ExifInfo info;
    EXPECT_TRUE(info.AddItem(0x8827, v, 1));           // ISOSpeedRatings, limit 2
    EXPECT_TRUE(info.AddItem(0x8827, v, 2));           // added again: no replacement
    EXPECT_TRUE(info.AddItem(0x0112, v, 1, kExifIfd1)); // an explicit directory wins over the table
    EXPECT_TRUE(info.AddItem(0x1234, v, 7));           // unknown: type 0, IFD0, count kept
    // Directories run from 0 to 2, so 3 is refused. The sizes checked below also show that the
    // refused item ended up in none of the lists.
    EXPECT_FALSE(info.AddItem(0x0112, v, 1, 3));

    ASSERT_EQ(info.Items(kExifIfdExif).size(), 2u);
    EXPECT_EQ(info.Items(kExifIfdExif)[0]->count, 1u);
    EXPECT_EQ(info.Items(kExifIfdExif)[1]->count, 2u);
    ASSERT_EQ(info.Items(kExifIfd1).size(), 1u);
    EXPECT_EQ(info.Items(kExifIfd1)[0]->tag, 0x0112u);
    // The single IFD0 item is the unknown tag. The orientation added with an explicit IFD1 must
    // not appear here as well, although the table places it in IFD0.
    ASSERT_EQ(info.Items(kExifIfd0).size(), 1u);
    EXPECT_EQ(info.Items(kExifIfd0)[0]->type, 0u);
    EXPECT_EQ(info.Items(kExifIfd0)[0]->count, 7u);
}

// ---- the serialiser on a hand-made case ----

struct HandMade {
    // A small container with its own source data. The items point at the members of this very
    // object, so a copied or moved HandMade would carry an info that still refers to the old one;
    // the tests create it in place and pass info by address.
    uint16_t orientation = 1;
    char make[3] = "Ab";
    // The X directly after the five counted characters is a tripwire: a serialiser that read a
    // sixth byte instead of writing its own terminator would put 0x58 where the expected bytes
    // have 0x00.
    char software[6] = {'H', 'e', 'l', 'l', 'o', 'X'};  // 5 characters taken, no terminator
    uint32_t f_number[2] = {200, 100};
    uint8_t exif_version[4] = {'0', '2', '2', '0'};
    uint16_t unknown = 7;
    ExifInfo info;

    HandMade()
    {
        // Out of tag order on purpose; the unknown tag has no type and is skipped.
        info.AddItem(0x0112, &orientation, 1);
        // Counts two characters without the terminator. The file entry says 3, because the
        // serialiser adds the terminator to text; three bytes still fit the entry's four-byte
        // value field, whereas the six bytes of the software name need an offset.
        info.AddItem(0x010F, make, 2);
        info.AddItem(0x0131, software, 5);
        info.AddItem(0x4444, &unknown, 1, kExifIfd0);
        info.AddItem(0x9000, exif_version, 4);
        // Added after 0x9000 but expected before it in the file, since the directory entries are
        // written in ascending tag order. The count of 1 means one rational, which is two 32-bit
        // numbers.
        info.AddItem(0x829D, f_number, 1);
    }
};

// Worked by hand: IFD0 at 8 with 4 entries (54 bytes) and "Hello\0" at 62; the Exif IFD at 68
// (0x44) with 2 entries (30 bytes) and the FNumber rational at 98 (0x62); IFD1 at 106 (0x6A)
// with 6 entries (78 bytes), its rationals at 184 (0xB8) and the thumbnail at 200 (0xC8).
const Bytes kHandMadeTiff = {
    0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,
    // IFD0
    0x00, 0x04,
    0x01, 0x0F, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x41, 0x62, 0x00, 0x00,  // Make "Ab\0"
    0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,  // Orientation 1
    0x01, 0x31, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x3E,  // Software at 62
    0x87, 0x69, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x44,  // Exif IFD at 68
    0x00, 0x00, 0x00, 0x6A,                                                  // IFD1 at 106
    'H', 'e', 'l', 'l', 'o', 0x00,
    // Exif IFD
    0x00, 0x02,
    0x82, 0x9D, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x62,  // FNumber at 98
    0x90, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, '0', '2', '2', '0',      // ExifVersion
    0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x64,                          // 200/100
    // IFD1
    0x00, 0x06,
    0x01, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00,  // Compression 6
    0x01, 0x1A, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xB8,  // XResolution
    0x01, 0x1B, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xC0,  // YResolution
    0x01, 0x28, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00,  // ResolutionUnit
    0x02, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xC8,  // thumbnail at 200
    0x02, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04,  // 4 bytes
    0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00, 0x01,
    0xFF, 0xD8, 0xFF, 0xD9,
};

// A start and an end marker with nothing between them. These are also the last four bytes of
// kHandMadeTiff, so the two have to change together.
const uint8_t kThumbnail[4] = {0xFF, 0xD8, 0xFF, 0xD9};
const uint8_t kMakernote[3] = {0x01, 0x02, 0x03};

// Every other field is zero. Only the pointer is stored, so the bytes have to outlive the returned
// record.
StillExposureInfo WithMakernote(const uint8_t* bytes, uint32_t size)
{
    StillExposureInfo e{};
    e.makernote = bytes;
    e.makernote_size = size;
    return e;
}

// Copies the length in use, not the capacity, so the result stays valid after the context is gone.
// A length of 0 gives an empty vector.
Bytes Block(const ExifBlock* b)
{
    return Bytes(b->buffer, b->buffer + b->length);
}

// Compares the whole output at once: an APP1 segment with the EXIF header and the TIFF, followed
// directly by an APP2 segment with the makernote.
TEST(WriteExifApp1Test, HandMadeBlockByteByByte)
{
    HandMade h;
    ExifWriterContext ctx;
    ASSERT_TRUE(ctx.AllocateBuffer(1024));
    const StillExposureInfo e = WithMakernote(kMakernote, 3);
    const ExifBlock* b = WriteExifApp1(&ctx, &e, &h.info, kThumbnail, 4, false);
    // The returned pointer is the context's own block, so it lives no longer than ctx and a second
    // write through the same context changes what it shows.
    ASSERT_EQ(b, &ctx.block);

    Bytes expected = {0xFF, 0xE1, 0x00, 0xD4, 'E', 'x', 'i', 'f', 0x00, 0x00};  // 2 + 6 + 204
    expected.insert(expected.end(), kHandMadeTiff.begin(), kHandMadeTiff.end());
    // The length field 0x11 is 17: 2 for the field itself, 12 for the identifier with its
    // terminator and 3 for the makernote. The two marker bytes are not counted, so the segment
    // takes 19 bytes.
    const Bytes segment = {0xFF, 0xE2, 0x00, 0x11, 'V', 'e', 'm', 'o', 'r', 'M', 'k', 'n', 'o', 't', 'e', 0x00,
                           0x01, 0x02, 0x03};
    expected.insert(expected.end(), segment.begin(), segment.end());
    ASSERT_EQ(kHandMadeTiff.size(), 204u);
    EXPECT_EQ(Block(b), expected);
}

TEST(WriteExifApp1Test, WithoutThumbnailIfd0EndsTheChainAndApp1EndsAfterExifData)
{
    HandMade h;
    ExifWriterContext ctx;
    ASSERT_TRUE(ctx.AllocateBuffer(1024));
    // The thumbnail pointer is valid but its size is 0, so the size decides that there is no IFD1.
    // The null exposure record means that no makernote segment follows.
    const ExifBlock* b = WriteExifApp1(&ctx, nullptr, &h.info, kThumbnail, 0, false);
    // The TIFF ends with the Exif data at 106: length field 2 + 6 + 106.
    Bytes expected = {0xFF, 0xE1, 0x00, 0x72, 'E', 'x', 'i', 'f', 0x00, 0x00};
    expected.insert(expected.end(), kHandMadeTiff.begin(), kHandMadeTiff.begin() + 106);
    // Byte 10 starts the TIFF. Within it, IFD0 begins at 8 and its 2-byte count and four 12-byte
    // entries end at 58, where the next-IFD offset sits. Its upper three bytes are already zero,
    // so clearing the low byte 0x6A turns the offset into 0, the end of the chain.
    expected[10 + 58 + 3] = 0x00;  // IFD0's next-IFD offset
    EXPECT_EQ(Block(b), expected);
}

TEST(WriteExifApp1Test, RawModeIsTheBareTiffWithoutThumbnailOrMakernote)
{
    HandMade h;
    ExifWriterContext ctx;
    ASSERT_TRUE(ctx.AllocateBuffer(1024));
    const StillExposureInfo e = WithMakernote(kMakernote, 3);
    // Thumbnail and makernote are both passed in, so their absence from the output is the work of
    // the raw flag and not of missing input.
    const ExifBlock* b = WriteExifApp1(&ctx, &e, &h.info, kThumbnail, 4, true);
    Bytes expected(kHandMadeTiff.begin(), kHandMadeTiff.begin() + 106);
    // The same next-IFD byte as with a JPEG, but without the 10 bytes of marker, length and EXIF
    // header in front.
    expected[58 + 3] = 0x00;
    EXPECT_EQ(Block(b), expected);
}

TEST(WriteExifApp1Test, NoItemsGiveAnEmptyBlock)
{
    ExifWriterContext ctx;
    ASSERT_TRUE(ctx.AllocateBuffer(64));
    // A stale length is planted so that the 0 has to come from the call. A writer that returned
    // early without resetting it would leave 99 here, and a caller would then take old buffer
    // contents for a block.
    ctx.block.length = 99;
    EXPECT_EQ(WriteExifApp1(&ctx, nullptr, nullptr, nullptr, 0, false)->length, 0u);
    ExifInfo empty;
    ctx.block.length = 99;
    EXPECT_EQ(WriteExifApp1(&ctx, nullptr, &empty, nullptr, 0, false)->length, 0u);
    // Without a context there is no block to return, so the result is null. In every other empty
    // case the caller gets a block and has to look at its length.
    EXPECT_EQ(WriteExifApp1(nullptr, nullptr, &empty, nullptr, 0, false), nullptr);
}

// The still stream's 1 MiB buffer may fail to allocate; the block must then be skipped, and a
// buffer that is too small must never be written past its end.
TEST(WriteExifApp1Test, ABlockThatDoesNotFitIsNotWritten)
{
    HandMade h;
    const StillExposureInfo e = WithMakernote(kMakernote, 3);
    // 233 bytes: 10 in front of the TIFF, 204 for the TIFF with its thumbnail and 19 for the
    // makernote segment.
    const uint32_t needed = 10 + 204 + 19;

    // AllocateBuffer is not called here, which stands for a failed allocation. The result is still
    // a block, with length 0.
    ExifWriterContext no_buffer;
    const ExifBlock* b = WriteExifApp1(&no_buffer, &e, &h.info, kThumbnail, 4, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->length, 0u);

    // Every byte starts as 0xA5, and the 16 bytes after the needed 233 act as a guard zone, so any
    // write shows up as a changed value.
    Bytes guarded(needed + 16, 0xA5);
    ExifWriterContext ctx;
    ctx.block = ExifBlock{guarded.data(), 0, 0};
    EXPECT_EQ(WriteExifApp1(&ctx, &e, &h.info, kThumbnail, 4, false)->length, 0u);
    // One byte short must give nothing at all. The check of the whole buffer below shows that the
    // size is settled before the first byte is written, so no truncated block is left behind.
    ctx.block.capacity = needed - 1;
    EXPECT_EQ(WriteExifApp1(&ctx, &e, &h.info, kThumbnail, 4, false)->length, 0u);
    EXPECT_EQ(guarded, Bytes(needed + 16, 0xA5));

    // The exact size is enough: no spare byte is demanded, and the guard zone stays untouched.
    ctx.block.capacity = needed;
    EXPECT_EQ(WriteExifApp1(&ctx, &e, &h.info, kThumbnail, 4, false)->length, needed);
    EXPECT_EQ(Bytes(guarded.begin() + needed, guarded.end()), Bytes(16, 0xA5));
}

// ---- the builder ----

StillExposureInfo BaseExposure()
{
    // The starting point for the builder tests, which change single fields of it. Its two exposure
    // times describe the same duration, 33,333 us being 333,330 units of 100 ns, so a test of
    // where the time is taken from has to change one of them.
    StillExposureInfo e{};
    e.exposure_mode = 0;
    e.metering_mode = 1;
    e.exposure_compensation_steps = 1;
    e.exposure_compensation_ev = 0.5f;
    e.f_number = 2.0f;
    e.exposure_time_us = 33333;
    e.exposure_time_100ns = 333330;
    e.iso_speed = 400;
    e.iso_setting = kExifIsoAutomatic;
    e.white_balance_mode = 2;
    e.scene_mode = 0;
    e.brightness = 3;
    e.digital_zoom = 0.5f;
    // Copies the six letters without a terminator; the zero-initialised record supplies the zero
    // that ends the name.
    std::memcpy(e.sensor_name, "imx258", 6);
    return e;
}

// The tag must have at least four readable bytes, because exactly four are copied and no
// terminator is looked for. The focal length of 279 hundredths should come out as the rational
// 279/100.
ExifCameraInfo Camera(const char* tag)
{
    ExifCameraInfo c{};
    c.focal_length_35mm = 23;
    c.focal_length_hundredths = 279;
    std::memcpy(c.platform_tag, tag, 4);
    return c;
}

// Owns its bytes and the parsed form of them, so a test can go on using both after the context
// that produced them has been destroyed.
struct Built {
    Bytes block;
    Tiff tiff;
};

// Builds and serialises; the TIFF is read back with the test's own reader.
Built Build(const StillExposureInfo& e, const ExifCameraInfo* camera, bool raw_mode, const uint8_t* thumbnail = nullptr,
            uint32_t thumbnail_size = 0, uint32_t width = 4208, uint32_t height = 3120)
{
    ExifWriterContext ctx;
    EXPECT_TRUE(ctx.AllocateBuffer(kExifBlockCapacity));
    // Builder and writer use the same context and exposure record. The record has to stay
    // unchanged until the write below, since the writer takes the makernote from it.
    ExifInfo* info = BuildExifInfo(&ctx, &e, width, height, camera);
    EXPECT_NE(info, nullptr);
    EXPECT_EQ(info, ctx.info);
    Built out;
    out.block = Block(WriteExifApp1(&ctx, &e, info, thumbnail, thumbnail_size, raw_mode));
    // Offsets inside a TIFF count from its first byte, so the reader must start exactly there: at
    // 0 in raw mode, otherwise after 2 marker, 2 length and 6 header bytes.
    const size_t tiff_at = raw_mode ? 0 : 10;
    if (out.block.size() > tiff_at)
        out.tiff = exiftest::ReadTiff(out.block.data() + tiff_at, out.block.size() - tiff_at);
    EXPECT_TRUE(out.tiff.ok) << out.tiff.error;
    return out;
}

// What a directory entry looks like without its value, which lets a test compare a complete
// directory even when the values, such as dates, differ from run to run.
struct TagShape {
    uint32_t tag;
    uint32_t type;
    uint32_t count;
};

std::vector<TagShape> Shapes(const exiftest::TiffDirectory& d)
{
    std::vector<TagShape> out;
    for (const TiffEntry& e : d.entries)
        out.push_back({e.tag, e.type, e.count});
    return out;
}

// Order matters as well as content, so this also checks the ascending tags. The size is compared
// first because the loop indexes both lists; on a mismatch only this helper returns, and the
// calling test carries on.
void ExpectShapes(const exiftest::TiffDirectory& d, const std::vector<TagShape>& expected)
{
    const std::vector<TagShape> got = Shapes(d);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].tag, expected[i].tag);
        EXPECT_EQ(got[i].type, expected[i].type);
        EXPECT_EQ(got[i].count, expected[i].count);
    }
}

// Every tag written for a camera of another platform, in file order, with type and count (ASCII
// counts include the terminator).
const std::vector<TagShape> kExifIfdShapes = {
    {0x829A, 5, 1}, {0x829D, 5, 1}, {0x8822, 3, 1}, {0x8827, 3, 1},  {0x9000, 7, 4},  {0x9003, 2, 20},
    {0x9004, 2, 20}, {0x9101, 7, 4}, {0x9201, 10, 1}, {0x9202, 5, 1}, {0x9203, 10, 1}, {0x9204, 10, 1},
    {0x9205, 5, 1}, {0x9207, 3, 1}, {0x9208, 3, 1},  {0x9209, 3, 1},  {0x920A, 5, 1},  {0x9291, 2, 4},
    {0x9292, 2, 4}, {0xA000, 7, 4}, {0xA001, 3, 1},  {0xA002, 4, 1},  {0xA003, 4, 1},  {0xA301, 7, 1},
    {0xA402, 3, 1}, {0xA403, 3, 1}, {0xA404, 5, 1},  {0xA405, 3, 1},  {0xA406, 3, 1},
};

// A complete list per directory catches surplus tags as well as missing ones, which looking up
// single tags would not.
TEST(BuildExifInfoTest, EveryTagWithItsTypeAndCount)
{
    const StillExposureInfo e = BaseExposure();
    const ExifCameraInfo camera = Camera("BRN1");
    const Built jpeg = Build(e, &camera, false);
    ExpectShapes(jpeg.tiff.ifd0, {{0x010F, 2, 18}, {0x0110, 2, 7}, {0x0112, 3, 1}, {0x011A, 5, 1}, {0x011B, 5, 1},
                                  {0x0128, 3, 1}, {0x0131, 2, 26}, {0x0132, 2, 20}, {0x0213, 3, 1}, {0x8769, 4, 1}});
    ExpectShapes(jpeg.tiff.exif, kExifIfdShapes);
    EXPECT_FALSE(jpeg.tiff.ifd1.present);

    // The uncompressed still's TIFF also describes the image data in IFD0.
    const Built raw = Build(e, &camera, true);
    // BuildExifInfo gets the same arguments in both modes and is not told which one applies. The
    // three extra tags, width, height and compression, are thus in the container both times, and
    // it is WriteExifApp1 that leaves them out of a JPEG's IFD0.
    ExpectShapes(raw.tiff.ifd0, {{0x0100, 4, 1}, {0x0101, 4, 1}, {0x0103, 3, 1}, {0x010F, 2, 18}, {0x0110, 2, 7},
                                 {0x0112, 3, 1}, {0x011A, 5, 1}, {0x011B, 5, 1}, {0x0128, 3, 1}, {0x0131, 2, 26},
                                 {0x0132, 2, 20}, {0x0213, 3, 1}, {0x8769, 4, 1}});
    ExpectShapes(raw.tiff.exif, kExifIfdShapes);
    EXPECT_EQ(Numbers(*raw.tiff.ifd0.find(0x0100)), (std::vector<int64_t>{4208}));
    EXPECT_EQ(Numbers(*raw.tiff.ifd0.find(0x0101)), (std::vector<int64_t>{3120}));
    EXPECT_EQ(Numbers(*raw.tiff.ifd0.find(0x0103)), (std::vector<int64_t>{6}));
}

TEST(BuildExifInfoTest, FixedValues)
{
    const ExifCameraInfo camera = Camera("BRN1");
    const Built b = Build(BaseExposure(), &camera, false);
    const auto& ifd0 = b.tiff.ifd0;
    const auto& exif = b.tiff.exif;
    // The length is given because the terminator belongs to the value: 17 characters and the zero
    // make 18. A std::string made from the literal alone would stop before the zero and never
    // match.
    EXPECT_EQ(Text(*ifd0.find(0x010F)), std::string("Vemor Corporation", 18));
    EXPECT_EQ(Text(*ifd0.find(0x0110)), std::string("imx258", 7));
    EXPECT_EQ(Text(*ifd0.find(0x0131)), std::string("Exif Software Version 2.2", 26));
    EXPECT_EQ(Numbers(*ifd0.find(0x0112)), (std::vector<int64_t>{1}));
    EXPECT_EQ(Numbers(*ifd0.find(0x011A)), (std::vector<int64_t>{72, 1}));
    EXPECT_EQ(Numbers(*ifd0.find(0x011B)), (std::vector<int64_t>{72, 1}));
    EXPECT_EQ(Numbers(*ifd0.find(0x0128)), (std::vector<int64_t>{2}));
    EXPECT_EQ(Numbers(*ifd0.find(0x0213)), (std::vector<int64_t>{1}));
    EXPECT_EQ(Text(*exif.find(0x9000)), "0220");
    EXPECT_EQ(Text(*exif.find(0xA000)), "0100");
    EXPECT_EQ(Numbers(*exif.find(0xA001)), (std::vector<int64_t>{1}));
    EXPECT_EQ(Numbers(*exif.find(0x9101)), (std::vector<int64_t>{1, 2, 3, 0}));
    EXPECT_EQ(Numbers(*exif.find(0xA301)), (std::vector<int64_t>{1}));
    EXPECT_EQ(Numbers(*exif.find(0xA002)), (std::vector<int64_t>{4208}));
    EXPECT_EQ(Numbers(*exif.find(0xA003)), (std::vector<int64_t>{3120}));
    EXPECT_EQ(Numbers(*exif.find(0x920A)), (std::vector<int64_t>{279, 100}));
    EXPECT_EQ(Numbers(*exif.find(0xA405)), (std::vector<int64_t>{23}));
}

// Formats the time as EXIF does, 19 characters long. The thread-aware conversion functions take
// their arguments in opposite order on Windows and POSIX, hence the two branches.
std::string LocalTime(std::time_t t)
{
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char text[32];
    std::strftime(text, sizeof(text), "%Y:%m:%d %H:%M:%S", &tm);
    return text;
}

TEST(BuildExifInfoTest, DatesAreTheLocalTimeOfTheBuild)
{
    // The clock is read on both sides of the build, so the test still passes when the second
    // changes in between: the written date may match either reading.
    const std::time_t before = std::time(nullptr);
    const Built b = Build(BaseExposure(), nullptr, false);
    const std::time_t after = std::time(nullptr);
    const std::string date = Text(*b.tiff.ifd0.find(0x0132));
    ASSERT_EQ(date.size(), 20u);
    EXPECT_EQ(date.back(), '\0');
    const std::string shown = date.substr(0, 19);
    EXPECT_TRUE(shown == LocalTime(before) || shown == LocalTime(after)) << shown;
    EXPECT_EQ(Text(*b.tiff.exif.find(0x9003)), date);
    EXPECT_EQ(Text(*b.tiff.exif.find(0x9004)), date);
    // Three digits for the fraction of a second, plus the terminator. The digits can't be
    // predicted, so only their form is checked and that both sub-second tags agree.
    const std::string sub = Text(*b.tiff.exif.find(0x9291));
    ASSERT_EQ(sub.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sub[i] >= '0' && sub[i] <= '9') << sub;
    EXPECT_EQ(sub[3], '\0');
    EXPECT_EQ(Text(*b.tiff.exif.find(0x9292)), sub);
}

// One row of the table below: a change to the base exposure, the platform, and the numbers
// expected in a single Exif tag. Rationals are listed as numerator and denominator, so {200, 100}
// is 2.00 and must match unreduced.
struct ValueCase {
    const char* what;
    std::function<void(StillExposureInfo&)> change;
    const char* platform;  // null: no camera information
    uint32_t tag;
    std::vector<int64_t> value;
};

// Exif IFD values worked by hand from the formulas; the base exposure is 33,333 us, f/2, ISO
// automatic at speed 400, white balance 2, no flash, zoom 0.5.
TEST(BuildExifInfoTest, ExposureValues)
{
    auto none = [](StillExposureInfo&) {};
    // Scaled values are cut off, not rounded. For 33,333 us, -log2 0.033333 = 4.9069 gives
    // 4906/1000; for f/2.2, 2 log2 2.2 = 2.275 gives 227/100. Zoom is stored as a reciprocal over
    // 64, so 0.5 gives 64 / 0.5 = 128, or 128/64. An exposure time, f-number or zoom of 0 must
    // give a numerator of 0, as the logarithm or division has no usable result there.
    const ValueCase cases[] = {
        {"33,333 us", none, "BRN1", 0x829A, {333330, 10000000}},
        {"time from 100 ns in mode 1", [](StillExposureInfo& e) { e.exposure_mode = 1; e.exposure_time_100ns = 123456; },
         "BRN1", 0x829A, {123456, 10000000}},
        {"time from 100 ns in mode 2", [](StillExposureInfo& e) { e.exposure_mode = 2; e.exposure_time_100ns = 777; },
         "BRN1", 0x829A, {777, 10000000}},
        {"shutter speed of 33,333 us", none, "BRN1", 0x9201, {4906, 1000}},
        {"shutter speed of 1 s", [](StillExposureInfo& e) { e.exposure_time_us = 1000000; }, "BRN1", 0x9201, {0, 1000}},
        {"shutter speed of 0 us", [](StillExposureInfo& e) { e.exposure_time_us = 0; }, "BRN1", 0x9201, {0, 1000}},
        {"f/2 number", none, "BRN1", 0x829D, {200, 100}},
        {"f/2 aperture", none, "BRN1", 0x9202, {200, 100}},
        {"f/2 max aperture", none, "BRN1", 0x9205, {200, 100}},
        {"f/2.2 number", [](StillExposureInfo& e) { e.f_number = 2.2f; }, "BRN1", 0x829D, {220, 100}},
        {"f/2.2 aperture", [](StillExposureInfo& e) { e.f_number = 2.2f; }, "BRN1", 0x9202, {227, 100}},
        {"f/0 aperture", [](StillExposureInfo& e) { e.f_number = 0.0f; }, "BRN1", 0x9202, {0, 100}},
        {"ISO automatic", none, "BRN1", 0x8827, {400}},
        {"ISO set", [](StillExposureInfo& e) { e.iso_setting = 100; }, "BRN1", 0x8827, {100}},
        {"white balance 2", none, "BRN1", 0x9208, {1}},
        {"white balance 2 on", none, "BRN1", 0xA403, {1}},
        {"flash", [](StillExposureInfo& e) { e.flash_fired = 1; }, "BRN1", 0x9209, {1}},
        {"flash light", [](StillExposureInfo& e) { e.flash_fired = 1; }, "BRN1", 0x9208, {4}},
        {"no flash", none, "BRN1", 0x9209, {0}},
        {"white balance 0", [](StillExposureInfo& e) { e.white_balance_mode = 0; }, "BRN1", 0x9208, {0}},
        {"white balance 0 auto", [](StillExposureInfo& e) { e.white_balance_mode = 0; }, "BRN1", 0xA403, {0}},
        {"white balance 1", [](StillExposureInfo& e) { e.white_balance_mode = 1; }, "BRN1", 0x9208, {3}},
        {"white balance 3", [](StillExposureInfo& e) { e.white_balance_mode = 3; }, "BRN1", 0x9208, {2}},
        {"white balance 4", [](StillExposureInfo& e) { e.white_balance_mode = 4; }, "BRN1", 0x9208, {10}},
        {"white balance 7", [](StillExposureInfo& e) { e.white_balance_mode = 7; }, "BRN1", 0x9208, {4}},
        {"white balance 5", [](StillExposureInfo& e) { e.white_balance_mode = 5; }, "BRN1", 0x9208, {0}},
        {"zoom 0.5", none, "BRN1", 0xA404, {128, 64}},
        {"zoom 0", [](StillExposureInfo& e) { e.digital_zoom = 0.0f; }, "BRN1", 0xA404, {0, 64}},
        {"zoom 1", [](StillExposureInfo& e) { e.digital_zoom = 1.0f; }, "BRN1", 0xA404, {64, 64}},
        {"metering 0", [](StillExposureInfo& e) { e.metering_mode = 0; }, "BRN1", 0x9207, {1}},
        {"metering 1", none, "BRN1", 0x9207, {3}},
        {"metering 2", [](StillExposureInfo& e) { e.metering_mode = 2; }, "BRN1", 0x9207, {2}},
        {"metering 5", [](StillExposureInfo& e) { e.metering_mode = 5; }, "BRN1", 0x9207, {1}},
        {"metering on DVK1", none, "DVK1", 0x9207, {2}},
        {"scene 1", [](StillExposureInfo& e) { e.scene_mode = 1; }, "BRN1", 0xA406, {2}},
        {"scene 3", [](StillExposureInfo& e) { e.scene_mode = 3; }, "BRN1", 0xA406, {1}},
        {"scene 4", [](StillExposureInfo& e) { e.scene_mode = 4; }, "BRN1", 0xA406, {3}},
        {"scene 2", [](StillExposureInfo& e) { e.scene_mode = 2; }, "BRN1", 0xA406, {0}},
        {"exposure mode auto", none, "BRN1", 0xA402, {0}},
        {"exposure mode manual", [](StillExposureInfo& e) { e.exposure_mode = 1; }, "BRN1", 0xA402, {1}},
        {"bracketing", [](StillExposureInfo& e) { e.exposure_mode = 1; e.bracketing = 1; }, "BRN1", 0xA402, {2}},
        {"program auto", none, "BRN1", 0x8822, {2}},
        {"program manual", [](StillExposureInfo& e) { e.exposure_mode = 1; }, "BRN1", 0x8822, {1}},
        {"program manual ISO 0", [](StillExposureInfo& e) { e.exposure_mode = 1; e.iso_setting = 0; }, "BRN1", 0x8822,
         {4}},
        {"program mode 2", [](StillExposureInfo& e) { e.exposure_mode = 2; }, "BRN1", 0x8822, {2}},
        {"brightness", none, "BRN1", 0x9203, {300, 100}},
        // (2 log2 2 - log2 0.033333 - log2 128) x 100 = (2 + 4.9069 - 7) x 100 = -9.31.
        {"brightness on DVK1", none, "DVK1", 0x9203, {-9, 100}},
        {"brightness on DVK1 without ISO", [](StillExposureInfo& e) { e.iso_speed = 0; }, "DVK1", 0x9203, {300, 100}},
        {"bias in EV", none, "BRN1", 0x9204, {50, 100}},
        {"negative bias in EV", [](StillExposureInfo& e) { e.exposure_compensation_ev = -0.33f; }, "BRN1", 0x9204,
         {-33, 100}},
        {"bias in steps on DVK1", none, "DVK1", 0x9204, {100, 100}},
        {"no camera: focal length", none, nullptr, 0x920A, {0, 100}},
        {"no camera: 35 mm", none, nullptr, 0xA405, {0}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new base record, so a change made by one case can't leak into
        // the next.
        StillExposureInfo e = BaseExposure();
        c.change(e);
        // The dashes fill in for a null platform, because Camera copies four bytes from its
        // argument. That camera is not used: Build gets a null pointer in this case.
        const ExifCameraInfo camera = Camera(c.platform != nullptr ? c.platform : "----");
        const Built b = Build(e, c.platform != nullptr ? &camera : nullptr, false);
        const TiffEntry* entry = b.tiff.exif.find(c.tag);
        // Has to be fatal, since the entry is dereferenced next. It ends the whole test, so later
        // cases don't run once a tag is missing.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Numbers(*entry), c.value);
    }
}

// The platform decides the make and model: DVK1 and BRN2 share a fixed pair, while without camera
// information the model is the sensor name. DVK1 also gets no ISO tag, although BRN2 does.
TEST(BuildExifInfoTest, IdentityByPlatform)
{
    const StillExposureInfo e = BaseExposure();
    const ExifCameraInfo dvk1 = Camera("DVK1");
    const ExifCameraInfo brn2 = Camera("BRN2");
    const Built a = Build(e, &dvk1, false);
    // Adding a tag twice keeps both items, so a builder that set the default make and then the
    // platform's own would write two entries. The lookup by tag alone would not reveal that.
    EXPECT_EQ(a.tiff.ifd0.count_of(0x010F), 1);
    EXPECT_EQ(Text(*a.tiff.ifd0.find(0x010F)), std::string("Brantwick Corporation", 22));
    EXPECT_EQ(Text(*a.tiff.ifd0.find(0x0110)), std::string("Quorlane", 9));
    EXPECT_NE(a.tiff.ifd0.find(0x0131), nullptr);
    EXPECT_EQ(a.tiff.exif.find(0x8827), nullptr);

    const Built b = Build(e, &brn2, false);
    EXPECT_EQ(b.tiff.ifd0.count_of(0x010F), 1);
    EXPECT_EQ(Text(*b.tiff.ifd0.find(0x010F)), std::string("Brantwick Corporation", 22));
    EXPECT_EQ(Text(*b.tiff.ifd0.find(0x0110)), std::string("Quorlane", 9));
    EXPECT_EQ(Numbers(*b.tiff.exif.find(0x8827)), (std::vector<int64_t>{400}));

    StillExposureInfo unnamed = BaseExposure();
    // An empty sensor name must still give a model tag, with the terminator as its single
    // character.
    std::memset(unnamed.sensor_name, 0, sizeof(unnamed.sensor_name));
    const Built c = Build(unnamed, nullptr, false);
    EXPECT_EQ(Text(*c.tiff.ifd0.find(0x0110)), std::string("\0", 1));

    StillExposureInfo full = BaseExposure();
    std::memcpy(full.sensor_name, "ABCDEFGHIJKLMNOP", 16);  // fills the field, no terminator
    const Built d = Build(full, nullptr, false);
    // 16 characters and the added terminator make 17. The name has to be limited by the size of
    // its field, since no zero inside it marks the end.
    EXPECT_EQ(Text(*d.tiff.ifd0.find(0x0110)), std::string("ABCDEFGHIJKLMNOP", 17));
}

TEST(BuildExifInfoTest, NullArgumentsGiveNoContainer)
{
    ExifWriterContext ctx;
    const StillExposureInfo e = BaseExposure();
    ASSERT_NE(BuildExifInfo(&ctx, &e, 8, 8, nullptr), nullptr);
    // A rebuild deletes the previous container first, also when it builds nothing.
    EXPECT_EQ(BuildExifInfo(&ctx, nullptr, 8, 8, nullptr), nullptr);
    EXPECT_EQ(ctx.info, nullptr);
    EXPECT_EQ(BuildExifInfo(nullptr, &e, 8, 8, nullptr), nullptr);
}

// ---- thumbnail and makernote placement ----

TEST(WriteExifApp1Test, ThumbnailGoesIntoIfd1)
{
    // Seven bytes, an odd length, so padding added after the thumbnail would show in the sizes
    // checked below.
    const Bytes thumbnail = {0xFF, 0xD8, 0x01, 0x02, 0x03, 0xFF, 0xD9};
    const Built b = Build(BaseExposure(), nullptr, false, thumbnail.data(), static_cast<uint32_t>(thumbnail.size()));
    ASSERT_TRUE(b.tiff.ifd1.present);
    EXPECT_EQ(b.tiff.ifd1.next, 0u);
    ExpectShapes(b.tiff.ifd1, {{0x0103, 3, 1}, {0x011A, 5, 1}, {0x011B, 5, 1}, {0x0128, 3, 1}, {0x0201, 4, 1},
                               {0x0202, 4, 1}});
    EXPECT_EQ(Numbers(*b.tiff.ifd1.find(0x0103)), (std::vector<int64_t>{6}));
    const uint32_t at = static_cast<uint32_t>(Numbers(*b.tiff.ifd1.find(0x0201))[0]);
    EXPECT_EQ(Numbers(*b.tiff.ifd1.find(0x0202)), (std::vector<int64_t>{7}));
    // The thumbnail closes the TIFF, and with it the APP1 segment.
    EXPECT_EQ(at, b.tiff.ifd1.offset + 94);
    ASSERT_EQ(b.block.size(), 10u + at + 7u);
    EXPECT_EQ(Bytes(b.block.begin() + 10 + at, b.block.end()), thumbnail);
    // The length field counts itself but not the two marker bytes. It equals the block size minus
    // 2 because this block has no makernote segment after APP1.
    EXPECT_EQ(exiftest::Be16(b.block.data() + 2), b.block.size() - 2);
}

// Holds the output cut in two at the end of APP1. An empty app2 means that nothing followed it.
struct Segments {
    Bytes app1;  // marker included
    Bytes app2;
};

Segments Split(const Bytes& block)
{
    Segments s;
    if (block.size() < 4 || block[0] != 0xFF || block[1] != 0xE1)
        return s;
    // The marker's two bytes are added because the length field leaves them out. With 0x00D4 the
    // segment ends at 2 + 212 = 214.
    const size_t app1 = 2 + exiftest::Be16(block.data() + 2);
    // The smaller of the two sizes is used so that a length field pointing beyond the block can't
    // make the copy run past its end.
    s.app1.assign(block.begin(), block.begin() + std::min(app1, block.size()));
    if (block.size() > app1)
        s.app2.assign(block.begin() + app1, block.end());
    return s;
}

TEST(WriteExifApp1Test, MakernoteSegmentForEveryPlatformAndTagOnlyForDvk1AndBrn2)
{
    // Contains 0xFF 0xE1 and a plausible length, which looks like the start of an APP1 segment.
    // The payload has to be copied as it is, and the segments must be found by their lengths and
    // not by searching for markers.
    const Bytes makernote = {'M', 'K', 'N', 'T', 0xFF, 0xE1, 0x00, 0x10, 9, 8, 7};
    struct Case {
        const char* platform;
        bool tag;
    };
    const Case cases[] = {{"DVK1", true}, {"BRN2", true}, {"BRN1", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform != nullptr ? c.platform : "no camera");
        StillExposureInfo e = BaseExposure();
        e.makernote = makernote.data();
        e.makernote_size = static_cast<uint32_t>(makernote.size());
        const ExifCameraInfo camera = Camera(c.platform != nullptr ? c.platform : "----");
        const Built b = Build(e, c.platform != nullptr ? &camera : nullptr, false);
        const Segments s = Split(b.block);
        // The length 0x19 is 25: 2 for the field, 12 for the identifier and 11 for the makernote.
        Bytes segment = {0xFF, 0xE2, 0x00, 0x19, 'V', 'e', 'm', 'o', 'r', 'M', 'k', 'n', 'o', 't', 'e', 0x00};
        segment.insert(segment.end(), makernote.begin(), makernote.end());
        EXPECT_EQ(s.app2, segment);
        const TiffEntry* tag = b.tiff.exif.find(0x927C);
        EXPECT_EQ(tag != nullptr, c.tag);
        if (tag != nullptr) {
            EXPECT_EQ(tag->type, 7u);
            EXPECT_EQ(tag->value, makernote);
        }
    }
}

// Two cases on a platform that can carry the makernote tag: without a makernote neither tag nor
// segment appears, and in raw mode the tag remains while segment and thumbnail are dropped.
TEST(WriteExifApp1Test, NoMakernoteNoSegmentAndRawModeKeepsOnlyTheTag)
{
    const ExifCameraInfo dvk1 = Camera("DVK1");
    const Built none = Build(BaseExposure(), &dvk1, false);
    EXPECT_TRUE(Split(none.block).app2.empty());
    EXPECT_EQ(none.tiff.exif.find(0x927C), nullptr);

    const Bytes makernote = {1, 2, 3, 4, 5, 6};
    StillExposureInfo e = BaseExposure();
    e.makernote = makernote.data();
    e.makernote_size = 6;
    const uint8_t thumbnail[4] = {0xFF, 0xD8, 0xFF, 0xD9};
    const Built raw = Build(e, &dvk1, true, thumbnail, 4);
    ASSERT_GE(raw.block.size(), 2u);
    EXPECT_EQ(raw.block[0], 'M');
    EXPECT_EQ(raw.block[1], 'M');
    EXPECT_FALSE(raw.tiff.ifd1.present);
    ASSERT_NE(raw.tiff.exif.find(0x927C), nullptr);
    EXPECT_EQ(raw.tiff.exif.find(0x927C)->value, makernote);
    // Built from a range, so zero bytes don't end the text and the search covers the whole block.
    // Finding the identifier would mean that a JPEG segment had been appended to the bare TIFF.
    const std::string text(raw.block.begin(), raw.block.end());
    EXPECT_EQ(text.find("VemorMknote"), std::string::npos);
}

// A JPEG segment holds at most 65,533 bytes after its length field.
TEST(WriteExifApp1Test, SegmentsStayWithinTheJpegLimit)
{
    // DVK1 puts the makernote into the tag as well as the segment, so its size counts against APP1
    // too; BRN1 uses the segment alone.
    const ExifCameraInfo dvk1 = Camera("DVK1");
    const ExifCameraInfo brn1 = Camera("BRN1");
    const Bytes big_thumbnail(20000, 0x33);
    const Bytes small_thumbnail(500, 0x44);
    struct Case {
        const char* what;
        uint32_t makernote_size;
        const ExifCameraInfo* camera;
        const Bytes* thumbnail;
        bool app2;
        bool tag;
        bool ifd1;
    };
    // The identifier and length field take 14 bytes, so 65,521 + 14 = 65,535 just fits a 16-bit
    // length, and one byte more drops the segment. In APP1 the tag comes before the thumbnail:
    // 56,024 + 20,000 is too much, so the thumbnail goes. With 65,000 bytes only 535 remain for
    // everything else, so the tag goes, and the 500-byte thumbnail then fits.
    const Case cases[] = {
        {"largest makernote segment", 65521, &brn1, &big_thumbnail, true, false, true},
        {"makernote one byte too large", 65522, &brn1, &big_thumbnail, false, false, true},
        {"engine's largest makernote and a thumbnail", 56024, &dvk1, &big_thumbnail, true, true, false},
        {"makernote too large for the tag", 65000, &dvk1, &small_thumbnail, true, false, true},
        {"makernote too large for both", 70000, &dvk1, &small_thumbnail, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes makernote(c.makernote_size, 0x5A);
        StillExposureInfo e = BaseExposure();
        e.makernote = makernote.data();
        e.makernote_size = c.makernote_size;
        const Built b = Build(e, c.camera, false, c.thumbnail->data(), static_cast<uint32_t>(c.thumbnail->size()));
        const Segments s = Split(b.block);
        // Whatever is left out, APP1 itself must survive, as an oversized makernote may not cost
        // the picture its other tags.
        ASSERT_FALSE(s.app1.empty());
        EXPECT_LE(s.app1.size(), 2u + 65535u);
        EXPECT_EQ(!s.app2.empty(), c.app2);
        if (!s.app2.empty()) {
            // A length that wrapped around at 16 bits would show here, because the comparison uses
            // the full sum. The total of size + 16 on the next line adds the two marker bytes.
            EXPECT_EQ(exiftest::Be16(s.app2.data() + 2), c.makernote_size + 14);
            EXPECT_EQ(s.app2.size(), c.makernote_size + 16);
        }
        EXPECT_EQ(b.tiff.exif.find(0x927C) != nullptr, c.tag);
        EXPECT_EQ(b.tiff.ifd1.present, c.ifd1);
    }
}

}  // namespace
