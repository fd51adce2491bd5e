#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "blob_builder.h"
#include "mkn_test_util.h"
#include "qv/qv_mkn.h"
#include "tuning/mkn_scramble.h"

namespace {

using qvtest::BlobBuilder;
using qvtest::Layout;
using qvtest::Payload;
using qvtest::View;

constexpr uint32_t S2 = QV_MKN_SECTION2;

void AddBytes(qv_mkn* m, uint32_t name, std::vector<uint8_t> bytes, const char* key = nullptr)
{
    ASSERT_EQ(qv_mkn_add_record(m, 2, name, bytes.data(), static_cast<uint32_t>(bytes.size()), key), 0);
}

TEST(MknTakeOverTest, RecordsBecomeSection1AndTheTypeIsMarked)
{
    // Total 48 in a 60-byte blob: 12 bytes of room behind the records.
    std::vector<uint8_t> bytes = BlobBuilder()
                                     .header("MKNT", 48, 1, 0)
                                     .record(12, 2, 0, 1, {1, 2, 3, 4})
                                     .record(12, 2, 0, 2, {5, 6, 7, 8})
                                     .raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                     .bytes();
    qv_binary_data blob = View(bytes);
    qv_mkn* m = qv_mknt_to_mkn(&blob);
    ASSERT_NE(m, nullptr);
    bytes.assign(bytes.size(), 0xAA);  // the container holds its own copy

    qv_binary_data out = qv_mkn_prepare(m, 0);
    EXPECT_EQ(Layout(out), "2/1:12 2/2:12");
    EXPECT_EQ(qvtest::Le32(static_cast<uint8_t*>(out.data) + 16), 3u);
    EXPECT_TRUE(qv_mkn_is_valid(&out, QV_MKN_MAGIC));

    AddBytes(m, 2, {9, 9, 9, 9});             // replaced in place
    AddBytes(m, S2 | 3, {1});                 // no section 2
    AddBytes(m, 4, {1, 2, 3, 4, 5});          // 13 bytes, 12 free: dropped
    AddBytes(m, 5, {1, 2, 3, 4});             // fits exactly
    out = qv_mkn_prepare(m, S2);
    EXPECT_EQ(Layout(out), "2/1:12 2/2:12 2/5:12");
    EXPECT_EQ(Payload(out, 1), (std::vector<uint8_t>{9, 9, 9, 9}));
    qv_mkn_uninit(m);
}

TEST(MknTakeOverTest, TypeMarkIsNotAddedTwice)
{
    std::vector<uint8_t> bytes = BlobBuilder().header("MKNT", 24, 3, 0).bytes();
    qv_binary_data blob = View(bytes);
    qv_mkn* m = qv_mknt_to_mkn(&blob);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(qvtest::Le32(static_cast<uint8_t*>(qv_mkn_prepare(m, 0).data) + 16), 3u);
    qv_mkn_uninit(m);
}

TEST(MknTakeOverTest, StopsAtTheFirstMalformedRecord)
{
    std::vector<uint8_t> bytes = BlobBuilder()
                                     .header("MKNT", 48, 1, 0)
                                     .record(12, 2, 0, 1, {1, 2, 3, 4})
                                     .record(5, 2, 0, 2, {5, 6, 7, 8})
                                     .bytes();
    qv_binary_data blob = View(bytes);
    qv_mkn* m = qv_mknt_to_mkn(&blob);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Layout(qv_mkn_prepare(m, 0)), "2/1:12");
    qv_mkn_uninit(m);

    std::vector<uint8_t> shorter(23, 'M');
    qv_binary_data short_blob = View(shorter);
    EXPECT_EQ(qv_mknt_to_mkn(&short_blob), nullptr);
    EXPECT_EQ(qv_mknt_to_mkn(nullptr), nullptr);
}

TEST(MknMergeTest, MergingTwiceLeavesOneCopyAndDropsTheTag)
{
    const char* key = qv_mkn_scramble_build_key();
    qv_mkn* source = qv_mkn_init(1, 100, 200);
    AddBytes(source, 1, {1, 2, 3, 4});
    AddBytes(source, 2, {'s', 'e', 'c', 'r', 'e', 't'}, key);
    AddBytes(source, S2 | 3, {7, 7});
    const uint32_t words[2] = {0x01020304u, 0x05060708u};
    ASSERT_EQ(qv_mkn_add_record(source, 6, 4, words, 2, nullptr), 0);
    const std::vector<uint8_t> scrambled = Payload(qv_mkn_prepare(source, 0), 1);

    qv_mkn* target = qv_mkn_init(1, 200, 400);
    ASSERT_EQ(qv_mkn_merge(target, source), 0);
    ASSERT_EQ(qv_mkn_merge(target, source), 0);
    qv_binary_data out = qv_mkn_prepare(target, S2);
    EXPECT_EQ(Layout(out), "2/1:12 2/2:14 6/4:16 0/0:158 2/3:10");
    EXPECT_EQ(qvtest::Tag(out, 1), 0);
    EXPECT_EQ(Payload(out, 1), scrambled);

    EXPECT_EQ(qv_mkn_merge(source, source), 0);
    out = qv_mkn_prepare(source, S2);
    EXPECT_EQ(Layout(out), "2/1:12 2/2:14 6/4:16 0/0:58 2/3:10");
    EXPECT_EQ(qvtest::Tag(out, 1), 0);  // added again without a key, like any merged record
    EXPECT_EQ(Payload(out, 1), scrambled);
    EXPECT_EQ(qv_mkn_merge(nullptr, source), 32);
    EXPECT_EQ(qv_mkn_merge(target, nullptr), 32);

    qv_mkn* no_room = qv_mkn_init(1, 0, 0);
    ASSERT_EQ(qv_mkn_merge(target, no_room), 0);
    EXPECT_EQ(Layout(qv_mkn_prepare(target, S2)), "2/1:12 2/2:14 6/4:16 0/0:158 2/3:10");
    qv_mkn_uninit(no_room);
    qv_mkn_uninit(target);
    qv_mkn_uninit(source);
}

// A container merged into itself re-adds its records: a record with a trailing part element
// loses it (and so moves to the end of its section), a tagged record keeps its bytes untagged.
TEST(MknMergeTest, MergingIntoItselfReAddsEveryRecord)
{
    std::vector<uint8_t> bytes = BlobBuilder()
                                     .header("MKNT", 59, 1, 0)
                                     .record(11, 4, 0, 1, {1, 2, 3})
                                     .record(12, 2, 0x5A, 2, {5, 6, 7, 8})
                                     .record(12, 6, 0, 3, {9, 9, 9, 9})
                                     .raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                     .bytes();
    qv_binary_data blob = View(bytes);
    qv_mkn* m = qv_mknt_to_mkn(&blob);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Layout(qv_mkn_prepare(m, 0)), "4/1:11 2/2:12 6/3:12");

    ASSERT_EQ(qv_mkn_merge(m, m), 0);
    qv_binary_data out = qv_mkn_prepare(m, 0);
    EXPECT_EQ(Layout(out), "2/2:12 6/3:12 4/1:10");
    EXPECT_EQ(Payload(out, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(qvtest::Tag(out, 0), 0);
    EXPECT_EQ(Payload(out, 0), (std::vector<uint8_t>{5, 6, 7, 8}));
    qv_mkn_uninit(m);
}

// The same makernote in both byte orders, written out by hand: records of u16, u32, u64 and
// text elements, and a u16 record with a trailing part element.
const std::vector<uint8_t> kLittle = {
    'M', 'K', 'N', 'T', 0x55, 0, 0, 0, 0x02, 0x13, 0x09, 0x13, 0x02, 0x27, 0x01, 0x14, 1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12,
    12, 0, 0, 0, 4, 0, 0x02, 0x01, 0x22, 0x11, 0x44, 0x33,
    12, 0, 0, 0, 6, 7, 5, 0, 0xDD, 0xCC, 0xBB, 0xAA,
    16, 0, 0, 0, 8, 0, 6, 0, 8, 7, 6, 5, 4, 3, 2, 1,
    10, 0, 0, 0, 9, 0, 7, 0, 'a', 'b',
    11, 0, 0, 0, 4, 0, 8, 0, 0x02, 0x01, 0x03,
};
const std::vector<uint8_t> kBig = {
    'T', 'N', 'K', 'M', 0, 0, 0, 0x55, 0x13, 0x09, 0x13, 0x02, 0x14, 0x01, 0x27, 0x02, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78,
    0, 0, 0, 12, 4, 0, 0x01, 0x02, 0x11, 0x22, 0x33, 0x44,
    0, 0, 0, 12, 6, 7, 0, 5, 0xAA, 0xBB, 0xCC, 0xDD,
    0, 0, 0, 16, 8, 0, 0, 6, 1, 2, 3, 4, 5, 6, 7, 8,
    0, 0, 0, 10, 9, 0, 0, 7, 'a', 'b',
    0, 0, 0, 11, 4, 0, 0, 8, 0x01, 0x02, 0x03,
};

TEST(MknEndiannessTest, ConvertsBothWaysAndTwiceRestores)
{
    std::vector<uint8_t> bytes = kBig;
    qv_binary_data blob = View(bytes);
    qv_mkn_record_header q{0, 6, 0, 5};
    EXPECT_EQ(qv_mkn_get_record(&blob, nullptr, &q, nullptr), 8) << "total reads as 0x55000000";

    ASSERT_EQ(qv_mkn_change_endianness(&blob), 0);
    EXPECT_EQ(bytes, kLittle);
    q.size = 4;
    uint32_t value = 0;
    ASSERT_EQ(qv_mkn_get_record(&blob, nullptr, &q, &value), 0);
    EXPECT_EQ(value, 0xAABBCCDDu);

    ASSERT_EQ(qv_mkn_change_endianness(&blob), 0);
    EXPECT_EQ(bytes, kBig);
}

TEST(MknEndiannessTest, WalkStopsAtAnyRecordBelowEightBytes)
{
    // Records of size 5, 0 and one past the total: the walk converts the record before them
    // and leaves the rest as it was.
    for (uint8_t bad : {5, 1, 7, 0, 13}) {
        std::vector<uint8_t> bytes = {
            'M', 'K', 'N', 'T', 48, 0, 0, 0, 0x02, 0x13, 0x09, 0x13, 0x02, 0x27, 0x01, 0x14, 1, 0, 0, 0, 0, 0, 0, 0,
            12, 0, 0, 0, 4, 0, 1, 0, 0x22, 0x11, 0x44, 0x33,
            bad, 0, 0, 0, 4, 0, 2, 0, 0x22, 0x11, 0x44, 0x33,
        };
        const std::vector<uint8_t> expected = {
            'T', 'N', 'K', 'M', 0, 0, 0, 48, 0x13, 0x09, 0x13, 0x02, 0x14, 0x01, 0x27, 0x02, 0, 0, 0, 1, 0, 0, 0, 0,
            0, 0, 0, 12, 4, 0, 0, 1, 0x11, 0x22, 0x33, 0x44,
            bad, 0, 0, 0, 4, 0, 2, 0, 0x22, 0x11, 0x44, 0x33,
        };
        qv_binary_data blob = View(bytes);
        EXPECT_EQ(qv_mkn_change_endianness(&blob), 0) << int(bad);
        EXPECT_EQ(bytes, expected) << int(bad);
    }
}

TEST(MknEndiannessTest, RefusedBlobsStayUnchanged)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t result;
    } cases[] = {
        {"short", std::vector<uint8_t>(23, 'M'), 32},
        {"other magic", BlobBuilder().header("OXAB", 24, 1, 0).bytes(), 8},
        {"total past the blob", BlobBuilder().header("MKNT", 37, 1, 0).record(12, 2, 0, 7, {1, 2, 3, 4}).bytes(), 8},
    };
    for (Case& c : cases) {
        const std::vector<uint8_t> before = c.bytes;
        qv_binary_data blob = View(c.bytes);
        EXPECT_EQ(qv_mkn_change_endianness(&blob), c.result) << c.what;
        EXPECT_EQ(c.bytes, before) << c.what;
    }
    EXPECT_EQ(qv_mkn_change_endianness(nullptr), 32);
}

}  // namespace
