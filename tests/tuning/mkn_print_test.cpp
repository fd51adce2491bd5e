#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blob_builder.h"
#include "mkn_test_util.h"
#include "qv/qv_mkn.h"
#include "tuning/mkn_enum.h"
#include "tuning/mkn_scramble.h"

namespace {

using qvtest::BlobBuilder;
using qvtest::View;

void SetTotal(std::vector<uint8_t>& bytes)
{
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<uint8_t>(n >> (8 * i));
}

std::string Print(std::vector<uint8_t>& bytes, const char* header, int32_t filter, uint8_t raw, const char* key,
                  int32_t* result)
{
    qv_binary_data blob = View(bytes);
    testing::internal::CaptureStdout();
    *result = qv_mkn_print_record(&blob, header, nullptr, filter, raw, key);
    return testing::internal::GetCapturedStdout();
}

const char* const kHeader =
    "/* Record names */\n"
    "typedef enum\n"
    "{\n"
    "    Exposure = 1,   // first\n"
    "    Text,           /* second */\n"
    "    Fixed = 4,\n"
    "    Half,\n"
    "    Last = 20,\n"
    "} qv_mkn_dnid;\n";

std::vector<uint8_t> GoldenBlob()
{
    std::vector<uint8_t> bytes = BlobBuilder()
                                     .header("MKNT", 0, 1, 0)
                                     .record(16, 5, 0, 1, {0xFD, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0})
                                     .record(10, 9, 0, 2, {'h', 'i'})
                                     .record(12, 14, 0, 3, {0x00, 0x00, 0xC0, 0x3F})
                                     .record(12, 16, 0, 4, {0x00, 0x80, 0x01, 0x00})
                                     .record(10, 18, 0, 5, {0x80, 0xFF})
                                     .record(12, 0, 0, 0, {1, 2, 3, 4})
                                     .record(11, 6, 0, 6, {1, 2, 3})
                                     .record(16, 7, 0, 7, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})
                                     .record(16, 8, 0, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})
                                     .record(10, 1, 0, 9, {0xFF, 0x01})
                                     .record(9, 12, 0, 10, {0x80})
                                     .record(10, 3, 0, 11, {0x00, 0x80})
                                     .record(10, 4, 0, 12, {0xFF, 0xFF})
                                     .record(16, 15, 0, 13, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F})
                                     .record(10, 2, 0, 20, {255, 0})
                                     .record(9, 200, 0, 14, {0xFE})
                                     .bytes();
    SetTotal(bytes);
    return bytes;
}

// A known name is printed bare; "Unknown_%d: " and "%d: " end in a blank, and each element
// brings its own.
TEST(MknPrintTest, GoldenTextWithNamesFromTheHeader)
{
    std::vector<uint8_t> bytes = GoldenBlob();
    int32_t result = -1;
    const std::string text = Print(bytes, kHeader, 0, 0, nullptr, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text,
              "Exposure -3 7\n"
              "Text hi\n"
              "Unknown_3:  1.500000\n"
              "Fixed 1.500000\n"
              "Half -0.500000\n"
              "Unknown_6: \n"
              "Unknown_7:  -5\n"
              "Unknown_8:  18446744073709551615\n"
              "Unknown_9:  -1 1\n"
              "Unknown_10:  -128\n"
              "Unknown_11:  -32768\n"
              "Unknown_12:  65535\n"
              "Unknown_13:  0.250000\n"
              "Last 255 0\n"
              "Unknown_14:  -2\n");
}

TEST(MknPrintTest, WithoutAListIdsAreNumbersAndTheFilterPicksOneRecord)
{
    std::vector<uint8_t> bytes = GoldenBlob();
    int32_t result = -1;
    EXPECT_EQ(Print(bytes, nullptr, 2, 0, nullptr, &result), "2:  hi\n");
    EXPECT_EQ(Print(bytes, "no enum here", 1, 0, nullptr, &result), "1:  -3 7\n");
    EXPECT_EQ(Print(bytes, nullptr, 99, 0, nullptr, &result), "");
    EXPECT_EQ(Print(bytes, nullptr, 0x10000 | 2, 0, nullptr, &result), "") << "the filter is the stored id";
    EXPECT_EQ(Print(bytes, nullptr, 0, 0, nullptr, &result).find("\n0: "), std::string::npos);
    EXPECT_EQ(result, 0);
}

TEST(MknPrintTest, FillerOfAJoinedMakernoteIsNotPrinted)
{
    qv_mkn* m = qv_mkn_init(1, 40, 100);
    const uint8_t one = 1, two = 2;
    qv_mkn_add_record(m, 2, 1, &one, 1, nullptr);
    qv_mkn_add_record(m, 2, QV_MKN_SECTION2 | 3, &two, 1, nullptr);
    std::vector<uint8_t> bytes = qvtest::Bytes(qv_mkn_prepare(m, QV_MKN_SECTION2));
    qv_mkn_uninit(m);
    ASSERT_EQ(qvtest::Layout(View(bytes)), "2/1:9 0/0:31 2/3:9");
    int32_t result = -1;
    EXPECT_EQ(Print(bytes, nullptr, 0, 0, nullptr, &result), "1:  1\n3:  2\n");
}

TEST(MknPrintTest, KeyPicksItsOwnTaggedRecordsAndDescramblesThem)
{
    const char* key = qv_mkn_scramble_build_key();
    const std::string secret = "secret";
    qv_mkn* m = qv_mkn_init(1, 200, 0);
    qv_mkn_add_record(m, 9, 10, secret.data(), 6, key);
    const uint8_t one = 1;
    qv_mkn_add_record(m, 2, 11, &one, 1, nullptr);
    qv_mkn_add_record(m, 9, 12, secret.data(), 6, key);
    std::vector<uint8_t> bytes = qvtest::Bytes(qv_mkn_prepare(m, 0));
    qv_mkn_uninit(m);
    // Record 12 as another key would have tagged it.
    const uint8_t tag = bytes[24 + 5];
    bytes[24 + 14 + 9 + 5] = static_cast<uint8_t>(tag == 0xFF ? 0x7F : tag + 1);

    int32_t result = -1;
    EXPECT_EQ(Print(bytes, nullptr, 0, 0, key, &result), "10:  secret\n11:  1\n");
    const std::string plain = Print(bytes, nullptr, 0, 0, nullptr, &result);
    EXPECT_EQ(plain.find("secret"), std::string::npos);
    EXPECT_EQ(plain.substr(0, 5), "10:  ");
    EXPECT_NE(plain.find("\n12: "), std::string::npos);
    EXPECT_EQ(Print(bytes, nullptr, 10, 1, key, &result), "secret");
    EXPECT_EQ(Print(bytes, nullptr, 11, 1, nullptr, &result), "\x01");
    EXPECT_EQ(Print(bytes, nullptr, 12, 0, key, &result), "");
}

TEST(MknPrintTest, MalformedRecordEndsThePrintAndABadHeaderPrintsNothing)
{
    std::vector<uint8_t> bytes = BlobBuilder()
                                     .header("MKNT", 44, 1, 0)
                                     .record(12, 6, 0, 1, {1, 0, 0, 0})
                                     .record(6, 6, 0, 2, {2, 0, 0, 0})
                                     .bytes();
    int32_t result = -1;
    EXPECT_EQ(Print(bytes, nullptr, 0, 0, nullptr, &result), "1:  1\n");
    EXPECT_EQ(result, 0);
    bytes[4] = 0;  // total 0
    EXPECT_EQ(Print(bytes, nullptr, 0, 0, nullptr, &result), "");
    EXPECT_EQ(result, 8);
}

// Entries of the enum body found in a header text, as "name=value ...", or "none".
std::string Names(const char* text, const char* enum_name = nullptr)
{
    qv_mkn_enum list;
    if (qv_mkn_enum_parse(text, enum_name, &list) != 0)
        return "error";
    std::string s = list.found ? "" : "none";
    for (uint32_t i = 0; i < list.count; ++i)
        s += (i ? " " : "") + std::string(list.entries[i].name) + "=" + std::to_string(list.entries[i].value);
    qv_mkn_enum_free(&list);
    return s;
}

TEST(MknEnumTest, BodiesAndEntries)
{
    struct Case {
        const char* text;
        const char* enum_name;
        const char* names;
    } cases[] = {
        {"enum { A = 3, B, C } qv_mkn_dnid;", nullptr, "A=3 B=4"},
        {"typedef enum {X, Y,} T3A_MknDataName_ID;", nullptr, "X=0 Y=1"},
        {"enum {X, Y,} my_names;", "my_names", "X=0 Y=1"},
        {"enum {X, Y,} my_names;", nullptr, "none"},
        {"enum { F = 1, } qv_mkn_dfid; enum { N = 7, } qv_mkn_dnid;", "qv_mkn_dfid", "N=7"},
        {"enum { F = 1, } T3A_MknDataFormat_ID;", nullptr, "none"},
        {"{ A = 1, // B = 9,\n C, /* D = 5, */ E = 10, } qv_mkn_dnid", nullptr, "A=1 C=2 E=10"},
        {"{ A = 1, B, /* C, D, } qv_mkn_dnid", nullptr, "A=1 B=2"},
        {"{ A, B, }\n\t qv_mkn_dnid", nullptr, "A=0 B=1"},
        {"{ Long Name = 2, Next, } qv_mkn_dnid", nullptr, "LongName=2 Next=3"},
        {"{ A, B, } qv_mkn_dnid_other;", nullptr, "none"},
        {"qv_mkn_dnid { A, B, };", nullptr, "none"},
        {"} qv_mkn_dnid { A, };", nullptr, "none"},
        {"{ A = 5 } qv_mkn_dnid", nullptr, ""},
        {"{ ,,, } qv_mkn_dnid", nullptr, ""},
        {"{ A = 99999999999999999999, B, } qv_mkn_dnid", nullptr, "A=2147483647 B=2147483648"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(c.text, c.enum_name), c.names) << c.text;
    EXPECT_EQ(Names(nullptr), "none");
}

TEST(MknEnumTest, TheCallersTextIsNotChanged)
{
    std::string text = "enum { A = 1, /* c */ B, } qv_mkn_dnid;";
    const std::string before = text;
    EXPECT_EQ(Names(text.c_str()), "A=1 B=2");
    EXPECT_EQ(text, before);
}

}  // namespace
