/*
 * Tests how an oxa_tuning_records object starts with defaults and how the private records of a
 * tuning blob, ids 257 to 264, replace them. ParseInto sends a complete blob through the walk over
 * its records, while ParseOne hands over a single record so that its own return code can be
 * checked. Several tests parse into one object repeatedly, because what a refused record leaves
 * behind matters as much as what an accepted one installs. Many parsed fields point into the kept
 * copy of a record, so that copy must live as long as they are used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "qv/qv_err.h"
#include "support/tuning_blob_writer.h"
#include "tuning/cmc_alloc.h"
#include "tuning/oxa_tuning_records.h"
#include "tuning/oxa_tuning_records_defaults.h"

namespace {

using qvtest::Bytes;
using qvtest::Record;

// Lets RecordsPtr release the object on each way out of a test, including a failed ASSERT.
// unique_ptr does not call it for null, so a failed create needs no special case.
struct RecordsFree {
    void operator()(oxa_tuning_records* r) const { oxa_tuning_records_free(r); }
};
using RecordsPtr = std::unique_ptr<oxa_tuning_records, RecordsFree>;

RecordsPtr Create()
{
    return RecordsPtr(oxa_tuning_records_create());
}

std::vector<uint8_t> BlobOf(const std::vector<std::vector<uint8_t>>& records)
{
    // AddRaw takes the record bytes as they are, so a test can put a record with a wrong size word
    // into a blob whose header is still right.
    qvtest::TuningBlobWriter w;
    for (const auto& r : records)
        w.AddRaw(r);
    return w.Blob();
}

// The blob is a by-value copy that dies on return. Tests read the records afterwards, so a parser
// that kept pointers into the blob instead of copying would be caught by a sanitizer build.
int32_t ParseInto(oxa_tuning_records* r, std::vector<uint8_t> blob)
{
    qv_binary_data v = qvtest::View(blob);
    return oxa_tuning_records_parse(&v, r);
}

// A record copy as the walk hands it over: a heap block the parser takes over on 0.
int32_t ParseOne(oxa_tuning_records* r, const std::vector<uint8_t>& record)
{
    // The block comes from the cmc allocator because the parser keeps it and it is later released
    // with the records. After a nonzero return it still belongs to this function; freeing it after
    // 0 would leave fields such as af_record dangling.
    uint8_t* copy = static_cast<uint8_t*>(cmc_calloc(1, record.size()));
    std::memcpy(copy, record.data(), record.size());
    const int32_t rc = oxa_tuning_record_parse(copy, r);
    if (rc != 0)
        cmc_free(copy);
    return rc;
}

// Reads a little-endian value at a byte offset from the start of the structure, so the tests check
// the layout and not just named fields. Going byte by byte works at odd alignments too. The bytes
// 0x10, 0x27 give 0x2710 = 10000.
uint32_t ImageValue(const oxa_exposure_params* ex, int offset, int width)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(ex) + offset;
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= uint32_t{p[i]} << (8 * i);
    return v;
}

// One expected field of the exposure image: byte offset, width in bytes (1, 2 or 4) and value.
struct ImageValueCase {
    int offset, width;
    uint32_t value;
};

// The exposure defaults as listed for the library, offset by offset.
const ImageValueCase kExposureDefaults[] = {
    {8, 4, 1},         {12, 4, 0},        {16, 4, 15000},    {20, 4, 0x10000}, {24, 4, 0x10000}, {28, 4, 65077},
    {32, 4, 52428},    {36, 4, 45875},    {40, 4, 0x20000},  {44, 2, 100},     {46, 2, 10},      {48, 2, 24576},
    {50, 2, 5242},     {52, 2, 16384},    {54, 2, 32},       {56, 2, 500},     {58, 2, 384},     {60, 2, 384},
    {62, 2, 32768},    {64, 2, 256},      {66, 2, 1},        {68, 1, 1},       {69, 1, 2},       {70, 1, 1},
    {71, 1, 1},        {72, 4, 0},        {76, 2, 2621},     {78, 2, 3},       {80, 2, 256},     {82, 2, 3932},
    {84, 2, 13107},    {86, 2, 9830},     {88, 2, 21299},    {90, 2, 0},       {92, 4, 0},       {96, 2, 3276},
    {100, 2, 3},       {102, 2, 32},      {104, 2, 32},      {106, 2, 655},    {108, 2, 29491},  {110, 2, 16384},
    {112, 2, 30000},   {114, 2, 15000},   {116, 2, 32768},   {118, 2, 7536},   {120, 2, 7536},   {122, 2, 13107},
    {124, 2, 13107},   {126, 2, 13107},   {128, 4, 500},     {132, 4, 150000}, {136, 2, 20},     {138, 2, 200},
    {144, 2, 2},       {160, 2, 8192},    {162, 2, 0},
};

TEST(OxaTuningRecordsTest, CreateInstallsTheDefaults)
{
    RecordsPtr r = Create();
    ASSERT_NE(r, nullptr);
    // The order follows image[] below: eleven words, values_per_row (1024), trailing_words (0),
    // row_count (1), then the seven version-101 words from 1280 to 128. Later tests compare
    // against some of these to see whether a default survived.
    const uint16_t header[21] = {2,    65470, 65077, 12451, 9175, 24576, 327,  786,  2228, 10, 100,
                                 1024, 0,     1,     1280,  3840, 1500,  5000, 10,   200,  128};
    for (int t = 0; t < 2; ++t) {
        ASSERT_NE(r->table_258[t], nullptr);
        const oxa_table_258* h = r->table_258[t];
        const uint16_t image[21] = {h->words[0],      h->words[1],        h->words[2],     h->words[3],
                                    h->words[4],      h->words[5],        h->words[6],     h->words[7],
                                    h->words[8],      h->words[9],        h->words[10],    h->values_per_row,
                                    h->trailing_words, h->row_count,      h->v101_words[0], h->v101_words[1],
                                    h->v101_words[2], h->v101_words[3],   h->v101_words[4], h->v101_words[5],
                                    h->v101_words[6]};
        for (int i = 0; i < 21; ++i)
            EXPECT_EQ(image[i], header[i]) << "table " << t << " h" << i;
        EXPECT_EQ(h->v102_words[0], 0);
        EXPECT_EQ(h->v102_words[1], 0);
        EXPECT_EQ(h->v103_word, 0);
        EXPECT_EQ(h->v103_value, 0u);
        // The default row has 1024 entries that climb from 0 to 255 without a step down.
        const uint16_t* row = r->table_258_rows[t][0];
        EXPECT_EQ(row[0], 0);
        EXPECT_EQ(row[1023], 255);
        for (int i = 1; i < 1024; ++i)
            ASSERT_GE(row[i], row[i - 1]) << i;
    }
    // The two tables need rows of their own, because a record can replace one table and remove the
    // other.
    EXPECT_NE(r->table_258_rows[0][0], r->table_258_rows[1][0]);

    const oxa_exposure_params* ex = r->exposure;
    ASSERT_NE(ex, nullptr);
    for (const ImageValueCase& k : kExposureDefaults)
        EXPECT_EQ(ImageValue(ex, k.offset, k.width), k.value) << "offset " << k.offset;
    // Times are in microseconds and gains have 16 fraction bits: 0x10000 is 1.0, 0x40000 is 4.0
    // and 0x100000 is 16.0. The order is that of words[] below.
    const uint32_t program[12] = {66,      10000,    25000,   66666,   33333,   66666,
                                  0x10000, 0x100000, 0x20000, 0x40000, 0x10000, 0x40000};
    const oxa_exposure_program* p = r->exposure_programs;
    const uint32_t words[12] = {p->min_exposure_time_us, p->knee1_exposure_time_us, p->knee2_exposure_time_us,
                                p->max_exposure_time_us, p->frame_time_us,          p->max_frame_time_us,
                                p->min_analog_gain,      p->max_analog_gain,        p->knee1_gain,
                                p->knee2_gain,           p->min_digital_gain,       p->max_digital_gain};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(words[i], program[i]) << i;
    // 25000 x (0x40000 / 65536) = 100000, in word 0 and in the word the version rule derives.
    EXPECT_EQ(r->flash_thresholds[0].auto_flash_exposure, 100000u);
    EXPECT_EQ(r->flash_thresholds[0].status_exposure, 100000u);
    EXPECT_EQ(r->flash_thresholds[0].word_2, 0u);
    const uint8_t selector[4] = {0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(r->program_selectors, selector, 4), 0);

    ASSERT_NE(ex->grids, nullptr);
    for (uint16_t i = 0; i < 2; ++i) {
        EXPECT_EQ(ex->grids[i].index, i);
        EXPECT_EQ(ex->grids[i].width, 32);
        EXPECT_EQ(ex->grids[i].height, 24);
        const uint8_t* w = ex->grids[i].weights;
        // With 32 columns and 24 rows the middle lies between cells. Row 11, column 15 and row 12,
        // column 16 are two of the four cells around it and hold the peak of 15, while the corners
        // hold 0.
        EXPECT_EQ(w[11 * 32 + 15], 15);
        EXPECT_EQ(w[12 * 32 + 16], 15);
        EXPECT_EQ(w[0], 0);
        EXPECT_EQ(w[31], 0);
        EXPECT_EQ(w[23 * 32], 0);
        EXPECT_EQ(w[23 * 32 + 31], 0);
        for (int c = 0; c < 32 * 24; ++c)
            ASSERT_LE(w[c], 15);
    }

    EXPECT_EQ(r->sa_mode, 65535);
    EXPECT_EQ(r->sa_list_count, 1);
    // A list item is two 16-bit words, low byte first, here 0 and 100.
    const uint8_t sa_item[4] = {0, 0, 100, 0};
    EXPECT_EQ(std::memcmp(r->sa_list, sa_item, 4), 0);
    const uint8_t zeros[80] = {};
    EXPECT_EQ(std::memcmp(&r->sa_params, zeros, 16), 0);
    EXPECT_EQ(std::memcmp(r->awb_header, zeros, 80), 0);
    // The fields from here on have no default and stay null until their record arrives, so a
    // reader of them must test for null.
    EXPECT_EQ(r->record_257, nullptr);
    EXPECT_EQ(r->af_record, nullptr);
    EXPECT_EQ(r->awb_tables, nullptr);
    EXPECT_EQ(r->awb_items8, nullptr);
    EXPECT_EQ(r->record_263, nullptr);
    EXPECT_EQ(r->pa_record, nullptr);
    EXPECT_EQ(r->pa_entries, nullptr);
}

// The walk returns 0 for a blob that holds none of the private ids and leaves the defaults alone.
// Given directly to the record parser, ids 300 and 256 return -1, so that code does not fail a
// whole blob.
TEST(OxaTuningRecordsTest, BlobWithoutPrivateRecordsKeepsTheDefaults)
{
    RecordsPtr r = Create();
    EXPECT_EQ(ParseInto(r.get(), BlobOf({Record(2, 100, qvtest::SensorPayload(1, 1, 10, 1)),
                                         Record(100, 100, Bytes().fill(8)), Record(300, 100, Bytes().fill(8)),
                                         Record(256, 100, Bytes().fill(8))})),
              0);
    EXPECT_EQ(r->table_258[1]->words[0], 2);
    EXPECT_EQ(r->exposure->grid_count, 2);
    EXPECT_EQ(r->sa_mode, 65535);
    EXPECT_EQ(r->record_257, nullptr);
    EXPECT_EQ(r->af_record, nullptr);
}

TEST(OxaTuningRecordsTest, WalkAndArgumentFailures)
{
    RecordsPtr r = Create();
    const std::vector<uint8_t> sensor = Record(2, 100, qvtest::SensorPayload(1, 1, 10, 1));
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
    };
    // The size word says 10, but the record occupies 12 bytes, so the end of the blob is still
    // where its header puts it and the size check alone is tested.
    std::vector<uint8_t> not_multiple = qvtest::RecordWithSize(10, 257, 100, Bytes().fill(4));
    not_multiple.resize(12, 0);  // the blob stays whole; the size word is what is wrong
    // The faulty records come second, after a good sensor record, so the walk has to check sizes
    // at each step and not just at the first record.
    const Case cases[] = {
        {"other magic", qvtest::Break(BlobOf({sensor}), qvtest::Broken::kMagic)},
        {"checksum off", qvtest::Break(BlobOf({sensor}), qvtest::Broken::kChecksum)},
        {"size 10, not a multiple of 4", BlobOf({sensor, not_multiple})},
        {"size 0", BlobOf({sensor, qvtest::RecordWithSize(0, 257, 100, Bytes().fill(8))})},
        {"past the end", BlobOf({sensor, qvtest::RecordWithSize(64, 257, 100, Bytes().fill(8))})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseInto(r.get(), c.blob), QV_ERR_CORRUPTED) << c.what;
    // A null view counts as a corrupted blob, while a null target is an argument error. The good
    // blob after them shows that r is still usable after the failures.
    EXPECT_EQ(oxa_tuning_records_parse(nullptr, r.get()), QV_ERR_CORRUPTED);
    std::vector<uint8_t> good = BlobOf({sensor});
    qv_binary_data v = qvtest::View(good);
    EXPECT_EQ(oxa_tuning_records_parse(&v, nullptr), QV_ERR_ARGUMENT);
    EXPECT_EQ(ParseInto(r.get(), good), 0);
    // The private reader takes the byte-sum checksum of the makernote rule as well.
    std::vector<uint8_t> byte_sum = good;
    // The blob header is 24 bytes with the checksum at offset 20, so the sum starts at byte 24 and
    // covers what lies behind the header.
    uint32_t sum = 0;
    for (size_t i = 24; i < byte_sum.size(); ++i)
        sum += byte_sum[i];
    std::memcpy(byte_sum.data() + 20, &sum, 4);
    EXPECT_EQ(ParseInto(r.get(), byte_sum), 0);

    EXPECT_EQ(ParseOne(r.get(), Record(300, 100, Bytes().fill(8))), -1);
    EXPECT_EQ(ParseOne(r.get(), Record(256, 100, Bytes().fill(8))), -1);
}

// The payload pointers lead into the kept record: 257 starts at byte 8, right behind the record
// header, and the pairs of 263 at byte 12. Of two records with the same id the later one stays.
TEST(OxaTuningRecordsTest, Record257And263AreKeptWhole)
{
    RecordsPtr r = Create();
    ASSERT_EQ(ParseInto(r.get(), BlobOf({Record(257, 100, qvtest::OpaquePayload(8, 0x30)),
                                         Record(263, 100, qvtest::OpaquePayload(12, 0x60)),
                                         Record(263, 100, qvtest::OpaquePayload(12, 0x70))})),
              0);
    EXPECT_EQ(r->record_257_payload, r->record_257 + 8);
    EXPECT_EQ(r->record_257_payload[0], 0x30);
    EXPECT_EQ(r->pa_factor_pairs, r->record_263 + 12);
    EXPECT_EQ(r->pa_factor_pairs[0], 0x74);  // the second record 263: payload byte 4
}

// In the tables V is the number of values per row, T the trailing words and R the rows. Table 0
// counts on from 10, so its rows hold 10 to 12 and 13 to 15; the words around the values are left
// out of table_258_rows. Which header fields are read depends on the record version.
TEST(OxaTuningRecordsTest, Record258Tables)
{
    RecordsPtr r = Create();
    // Version 103, two tables: V 3, T 1, R 2 and V 2, T 0, R 1.
    ASSERT_EQ(ParseInto(r.get(), BlobOf({Record(258, 103, qvtest::Table258Payload(
                                                             103, {qvtest::MakeTable258(3, 1, 2, 10),
                                                                   qvtest::MakeTable258(2, 0, 1, 50)}))})),
              0);
    const oxa_table_258* t0 = r->table_258[0];
    EXPECT_EQ(t0->words[0], 100);
    EXPECT_EQ(t0->values_per_row, 3);
    EXPECT_EQ(t0->row_count, 2);
    EXPECT_EQ(t0->v101_words[0], 200);
    EXPECT_EQ(t0->v101_words[6], 206);
    EXPECT_EQ(t0->reserved_42, 0);
    EXPECT_EQ(t0->v102_words[0], 300);
    EXPECT_EQ(t0->v102_words[1], 301);
    EXPECT_EQ(t0->v103_word, 400);
    EXPECT_EQ(t0->v103_value, 500000u);
    // Rows without their leading and trailing words.
    EXPECT_EQ(r->table_258_rows[0][0][0], 10);
    EXPECT_EQ(r->table_258_rows[0][0][2], 12);
    EXPECT_EQ(r->table_258_rows[0][1][0], 13);
    EXPECT_EQ(r->table_258_rows[0][1][2], 15);
    EXPECT_EQ(r->table_258_rows[1][0][1], 51);

    // Version 100 tables take only the 28 header bytes; the version fields keep what was there.
    RecordsPtr v100 = Create();
    ASSERT_EQ(ParseInto(v100.get(),
                        BlobOf({Record(258, 100, qvtest::Table258Payload(100, {qvtest::MakeTable258(2, 0, 1, 7)}))})),
              0);
    EXPECT_EQ(v100->table_258[0]->values_per_row, 2);
    // 1280 and 128 are the defaults of the first and last version-101 word. A version-100 record
    // does not carry these words, so they must not be overwritten or cleared.
    EXPECT_EQ(v100->table_258[0]->v101_words[0], 1280);
    EXPECT_EQ(v100->table_258[0]->v101_words[6], 128);
    EXPECT_EQ(v100->table_258_rows[0][0][1], 8);
    // One table in the record: table 1 is removed, its default included.
    EXPECT_EQ(v100->table_258[1], nullptr);
    EXPECT_EQ(v100->table_258_rows[1], nullptr);
}

// Word 13 of the payload is the row count. 200 rows of 4 values need at least 1600 bytes, far more
// than the record holds. The parse still returns 0 and table 0 keeps its default, but table 1 is
// removed because the record has one table.
TEST(OxaTuningRecordsTest, Record258RowsThatDoNotFitLeaveTableZero)
{
    RecordsPtr r = Create();
    qvtest::Table258 t = qvtest::MakeTable258(4, 0, 3, 0);
    std::vector<uint8_t> rec = Record(258, 100, qvtest::Table258Payload(100, {t}));
    rec[8 + 2 * 13] = 200;  // R 200: the rows run past the record
    ASSERT_EQ(ParseInto(r.get(), BlobOf({rec})), 0);
    EXPECT_EQ(r->table_258[0]->words[0], 2);
    EXPECT_EQ(r->table_258[0]->values_per_row, 1024);
    EXPECT_EQ(r->table_258[1], nullptr);
}

// A refused record 259 also drops the one accepted before it, unlike 262 and 264, where the
// earlier data stays. After a failure here both pointers are null.
TEST(OxaTuningRecordsTest, Record259NeedsFortyBytes)
{
    RecordsPtr r = Create();
    EXPECT_EQ(ParseOne(r.get(), Record(259, 101, qvtest::AfPayload(0x0B, 4, 3))), 0);
    ASSERT_NE(r->af_record, nullptr);
    EXPECT_EQ(r->af_grid, r->af_record + 34);
    EXPECT_EQ(r->af_grid[0], 4);
    EXPECT_EQ(r->af_grid[1], 3);

    // 39 bytes: refused, and the earlier record is cleared.
    std::vector<uint8_t> short_one = qvtest::RecordWithSize(39, 259, 101, qvtest::AfPayload(0x0B, 4, 3));
    short_one.resize(39);
    EXPECT_EQ(ParseOne(r.get(), short_one), -1);
    EXPECT_EQ(r->af_record, nullptr);
    EXPECT_EQ(r->af_grid, nullptr);

    // A version-100 record with 0x02 as its first payload byte is kept, but af_grid stays null.
    // Code that uses the grid has to test the pointer even when af_record is set.
    EXPECT_EQ(ParseOne(r.get(), Record(259, 100, qvtest::AfPayload(0x02, 4, 3))), 0);
    ASSERT_NE(r->af_record, nullptr);
    EXPECT_EQ(r->af_record[8], 0x02);
    EXPECT_EQ(r->af_grid, nullptr);
}

// The smallest useful record 260: one 8-byte item, one sub-table with two items of 13 words, one
// 32-bit word and one 18-byte item. The fill values differ by part, so a wrong offset shows up in
// the checks.
qvtest::Awb260 SmallAwb()
{
    qvtest::Awb260 a;
    a.params[0] = 0x5A;  // offset 10
    a.items8 = {0x0807060504030201ull};
    qvtest::AwbSubTable sub{1, 2, {}};
    std::array<uint16_t, 13> item{};
    for (int i = 0; i < 13; ++i)
        item[i] = static_cast<uint16_t>(1000 + i);
    sub.items = {item, item};
    // The items are equal up to here. The changed first word of the second one appears at
    // items[13] and proves the step of 13 words.
    sub.items[1][0] = 6500;
    a.tables = {sub};
    a.words = {0xCAFEF00Du};
    std::array<uint8_t, 18> it18{};
    it18.fill(0x18);
    a.items18 = {it18};
    a.extra.fill(0x46);
    a.flag = 0x0102;
    return a;
}

TEST(OxaTuningRecordsTest, Record260Tables)
{
    RecordsPtr r = Create();
    ASSERT_EQ(ParseOne(r.get(), Record(260, 102, qvtest::AwbPayload(102, SmallAwb()))), 0);
    EXPECT_EQ(r->awb_header[6], 4);  // id 260, low byte
    EXPECT_EQ(r->awb_header[8], 3);  // mode
    EXPECT_EQ(r->awb_header[10], 0x5A);
    ASSERT_NE(r->awb_items8, nullptr);
    // The 64-bit item is stored low byte first, so its first byte is 0x01.
    EXPECT_EQ(r->awb_items8[0], 1);
    ASSERT_NE(r->awb_tables, nullptr);
    EXPECT_EQ(r->awb_tables[0].words[0], 1);
    EXPECT_EQ(r->awb_tables[0].item_count, 2);
    EXPECT_EQ(r->awb_tables[0].items[12], 1012);
    EXPECT_EQ(r->awb_tables[0].items[13], 6500);
    EXPECT_EQ(r->awb_words[0], 0xCAFEF00Du);
    EXPECT_EQ(r->awb_items18[17], 0x18);
    // Items of 18 bytes are copied to slots of 20. Byte 17 is the last one of the item, and byte
    // 18 is padding that must be zero.
    EXPECT_EQ(r->awb_items18[18], 0);  // slots are 20 bytes
    EXPECT_EQ(r->awb_extra[45], 0x46);
    EXPECT_EQ(*r->awb_flag, 0x0102);
}

// The extra parameters (version 101) and the flag (102) belong to the size the record must have:
// without them in the record nothing past the header image is read.
TEST(OxaTuningRecordsTest, Record260WithoutItsVersionFieldsHasNoTables)
{
    RecordsPtr r = Create();
    const qvtest::Awb260 a = SmallAwb();
    // 78 + 8 + 6 + 52 + 4 + 18 = 166, padded 168; the version-102 fields would need 48 more.
    std::vector<uint8_t> rec = Record(260, 102, qvtest::AwbPayload(100, a));
    ASSERT_EQ(rec.size(), 168u);
    ASSERT_EQ(ParseOne(r.get(), rec), 0);
    EXPECT_EQ(r->awb_header[8], 3);
    EXPECT_EQ(r->awb_tables, nullptr);
    EXPECT_EQ(r->awb_items8, nullptr);
    EXPECT_EQ(r->awb_extra, nullptr);
    EXPECT_EQ(r->awb_flag, nullptr);

    // B = 11: the header image is kept, no tables.
    qvtest::Awb260 eleven = a;
    eleven.stored_b = 11;
    ASSERT_EQ(ParseOne(r.get(), Record(260, 102, qvtest::AwbPayload(102, eleven))), 0);
    EXPECT_EQ(r->awb_header[72], 11);
    EXPECT_EQ(r->awb_tables, nullptr);

    // Shorter than the 80-byte header image: refused, the image stays.
    std::vector<uint8_t> tiny = qvtest::RecordWithSize(72, 260, 102, Bytes().u16(9).fill(62));
    EXPECT_EQ(ParseOne(r.get(), tiny), QV_ERR_CORRUPTED);
    EXPECT_EQ(r->awb_header[8], 3);
}

// A record 261 with small numbers that can be told apart. Indices into head are record offsets
// minus 8. The program has 30000 as knee2 time and 0x18000, a gain of 1.5, as knee2 gain; their
// product is needed for the derived flash threshold. The later fields count up from 1000, so a
// value tells its place in the record.
qvtest::Exposure261 SmallExposure()
{
    qvtest::Exposure261 e;
    e.head[0] = 7;        // offset 8
    e.head[52 - 8] = 0x10;  // u16 at 52: 0x2710 = 10000
    e.head[53 - 8] = 0x27;
    e.items48 = {{1, 2, 30000, 4, 5, 6, 7, 8, 9, 0x18000, 11, 12}};
    e.items4 = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    e.value_72 = 0x72727272u;
    e.items12 = {{111, 222, 333}};
    for (uint32_t i = 0; i < 30; ++i)
        e.later.push_back(1000 + i);
    return e;
}

// Version 100 carries the head alone, so programs, selectors, grids and the fields from 76 on keep
// their defaults. The counts in its head must not be taken over, since no arrays came with them.
// At offset 110 the default 16384 is already above the 10000 that the head puts at 52, so it
// stays.
TEST(OxaTuningRecordsTest, Record261Version100ReplacesOnlyTheHead)
{
    RecordsPtr r = Create();
    ASSERT_EQ(ParseOne(r.get(), Record(261, 100, qvtest::ExposurePayload(100, SmallExposure()))), 0);
    const oxa_exposure_params* ex = r->exposure;
    EXPECT_EQ(ImageValue(ex, 8, 4), 7u);
    EXPECT_EQ(ImageValue(ex, 12, 4), 0u);  // the record's zeros
    EXPECT_EQ(ImageValue(ex, 52, 2), 10000u);
    EXPECT_EQ(ex->program_count, 1);  // the record says 1 and 2, the arrays were not read
    EXPECT_EQ(ex->selector_count, 1);
    EXPECT_EQ(r->exposure_programs[0].knee2_exposure_time_us, 25000u);
    EXPECT_EQ(ImageValue(ex, 76, 2), 2621u);
    // 110 is raised to the value at 52.
    EXPECT_EQ(ImageValue(ex, 110, 2), 16384u);
    EXPECT_EQ(ex->grid_count, 2);
}

// Version 113 has the arrays and the later fields but not those at 160 and 162. Offset 160
// therefore keeps its default 8192 here, while version 115 below fills it with 1028.
TEST(OxaTuningRecordsTest, Record261LaterVersionsFillTheImage)
{
    RecordsPtr r = Create();
    ASSERT_EQ(ParseOne(r.get(), Record(261, 113, qvtest::ExposurePayload(113, SmallExposure()))), 0);
    const oxa_exposure_params* ex = r->exposure;
    EXPECT_EQ(ex->program_count, 1);
    EXPECT_EQ(ex->selector_count, 2);
    EXPECT_EQ(ex->ev_compensation_q16, 0x72727272);
    EXPECT_EQ(r->program_selectors[1].frame_kind, 4);
    EXPECT_EQ(r->flash_thresholds[0].auto_flash_exposure, 111u);
    // Word 1 of the 12-byte item is derived for records before 115: 30000 x 1.5 = 45000.
    EXPECT_EQ(r->flash_thresholds[0].status_exposure, 45000u);
    EXPECT_EQ(r->flash_thresholds[0].word_2, 333u);
    // The later fields in record order, 1000, 1001, ...
    const ImageValueCase later[] = {{76, 2, 1000},  {78, 2, 1001},  {80, 2, 1002},  {82, 2, 1003},  {88, 2, 1006},
                                    {90, 2, 1007},  {92, 4, 1008},  {96, 2, 1009},  {100, 2, 1010}, {104, 2, 1012},
                                    {106, 2, 1013}, {108, 2, 1014}, {110, 2, 10000}, {112, 2, 1016}, {116, 2, 1018},
                                    {118, 2, 1019}, {126, 2, 1023}, {128, 4, 1024}, {132, 4, 1025}, {136, 2, 1026},
                                    {138, 2, 1027}, {160, 2, 8192}};
    // 110 held 1015, below the 10000 at 52: raised.
    for (const ImageValueCase& k : later)
        EXPECT_EQ(ImageValue(ex, k.offset, k.width), k.value) << "offset " << k.offset;

    // Version 115 keeps word 1 as stored.
    RecordsPtr v115 = Create();
    // The same content under version 115 keeps the stored 222. Under 113 that word was replaced by
    // 45000, so the version alone decides between the two.
    qvtest::Exposure261 e = SmallExposure();
    ASSERT_EQ(ParseOne(v115.get(), Record(261, 115, qvtest::ExposurePayload(115, e))), 0);
    EXPECT_EQ(v115->flash_thresholds[0].status_exposure, 222u);
    EXPECT_EQ(ImageValue(v115->exposure, 160, 2), 1028u);
    EXPECT_EQ(ImageValue(v115->exposure, 162, 2), 1029u);
}

// A grid is placed by the index it carries, not by its position in the record. Index 3 makes the
// array grow to four: 0 and 1 keep the built-in weights, and 2 is an empty slot with width 0 and
// null weights. Users of grids have to expect such gaps.
TEST(OxaTuningRecordsTest, Record261GridGoesToItsIndex)
{
    RecordsPtr r = Create();
    qvtest::Exposure261 e = SmallExposure();
    e.grids = {{3, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}}};
    ASSERT_EQ(ParseOne(r.get(), Record(261, 114, qvtest::ExposurePayload(114, e))), 0);
    const oxa_exposure_params* ex = r->exposure;
    ASSERT_EQ(ex->grid_count, 4);
    EXPECT_EQ(ex->grids[0].weights, oxa_default_weights_centre);
    EXPECT_EQ(ex->grids[1].weights, oxa_default_weights_spot);
    EXPECT_EQ(ex->grids[2].weights, nullptr);
    EXPECT_EQ(ex->grids[2].width, 0);
    EXPECT_EQ(ex->grids[3].index, 3);
    EXPECT_EQ(ex->grids[3].width, 4);
    EXPECT_EQ(ex->grids[3].height, 2);
    EXPECT_EQ(ex->grids[3].weights[7], 8);

    // Replacing a default grid frees nothing static (sanitizer build); two grids of one index in
    // a record keep the later; a grid past the record refuses the record.
    e.grids = {{0, 1, 1, {9}}};
    ASSERT_EQ(ParseOne(r.get(), Record(261, 114, qvtest::ExposurePayload(114, e))), 0);
    EXPECT_EQ(r->exposure->grids[0].weights[0], 9);
    EXPECT_EQ(r->exposure->grid_count, 4);
    // Both grids have index 1 and follow each other in one record. The 2 x 1 grid comes last and
    // stays; the weights of the first must be released.
    e.grids = {{1, 1, 1, {4}}, {1, 2, 1, {5, 6}}};
    ASSERT_EQ(ParseOne(r.get(), Record(261, 114, qvtest::ExposurePayload(114, e))), 0);
    EXPECT_EQ(r->exposure->grids[1].width, 2);
    EXPECT_EQ(r->exposure->grids[1].weights[1], 6);
    // The header claims 200 x 200 = 40000 weights, and none follow. The grid installed by the
    // previous record must still be there afterwards.
    e.grids = {{1, 200, 200, {}}};
    EXPECT_EQ(ParseOne(r.get(), Record(261, 114, qvtest::ExposurePayload(114, e))), QV_ERR_CORRUPTED);
    EXPECT_EQ(r->exposure->grids[1].weights[1], 6);
}

TEST(OxaTuningRecordsTest, Record261SizeChecks)
{
    RecordsPtr r = Create();
    // Version 101 claims 1 item of 48 and 2 of 4 bytes: 76 + 60 + 8 = 144 needed.
    std::vector<uint8_t> cut = qvtest::RecordWithSize(140, 261, 101, qvtest::ExposurePayload(101, SmallExposure()));
    cut.resize(140);
    // A record that does not read whole changes nothing, its head included.
    EXPECT_EQ(ParseOne(r.get(), cut), QV_ERR_CORRUPTED);
    // The record says 2 selectors and has 7 at offset 8. Seeing 1 in both places means that the
    // defaults were not touched, so sizes are checked before anything is copied.
    EXPECT_EQ(r->exposure->selector_count, 1);
    EXPECT_EQ(ImageValue(r->exposure, 8, 4), 1u);

    // Version 114 whose second grid overruns: the first grid is not installed either.
    qvtest::Exposure261 e = SmallExposure();
    // The grid for index 2 fits, the one for index 3 claims 10000 weights. A grid_count still at 2
    // shows that the whole record is checked before its first grid is installed.
    e.grids = {{2, 1, 1, {5}}, {3, 100, 100, {}}};
    EXPECT_EQ(ParseOne(r.get(), Record(261, 114, qvtest::ExposurePayload(114, e))), QV_ERR_CORRUPTED);
    EXPECT_EQ(r->exposure->grid_count, 2);
    EXPECT_EQ(ImageValue(r->exposure, 76, 2), 2621u);

    // 64 bytes are too few for the head, which even a version-100 record must have in full.
    std::vector<uint8_t> head_only = qvtest::RecordWithSize(64, 261, 100, qvtest::ExposurePayload(100, SmallExposure()));
    head_only.resize(64);
    EXPECT_EQ(ParseOne(r.get(), head_only), QV_ERR_CORRUPTED);
}

// Layout in bytes: the record header, 8 bytes of parameters from 8, the mode at 16, the item count
// at 18 and the items of 4 bytes from 20. The mode, parameters and list replace the defaults
// together.
TEST(OxaTuningRecordsTest, Record262)
{
    RecordsPtr r = Create();
    ASSERT_EQ(ParseOne(r.get(), Record(262, 103, qvtest::ShadingAdaptorPayload(103, {1, 2, 3, 4, 5, 6, 7, 8}, 1,
                                                                                {{0, 100}, {200, 80}, {800, 60}}))),
              0);
    EXPECT_EQ(r->sa_params.header[6], 6);  // id 262, high byte 1, low byte 6
    // The eight parameter bytes are read back through 16-bit fields. The low byte of mode is the
    // first one, 1, and the high byte of second_time_ms is the last one, 8.
    EXPECT_EQ(r->sa_params.mode & 0xFF, 1);
    EXPECT_EQ(r->sa_params.second_time_ms >> 8, 8);
    EXPECT_EQ(r->sa_mode, 1);
    ASSERT_EQ(r->sa_list_count, 3);
    const uint8_t third[4] = {0x20, 0x03, 60, 0};  // 800, 60
    EXPECT_EQ(std::memcmp(r->sa_list + 2, third, 4), 0);

    // The count must fit the record: 20 + 4 x 9 = 56 bytes, the record has 32.
    std::vector<uint8_t> over =
        Record(262, 103, qvtest::ShadingAdaptorPayload(103, {}, 2, {{1, 2}, {3, 4}, {5, 6}}));
    over[18] = 9;
    EXPECT_EQ(ParseOne(r.get(), over), QV_ERR_CORRUPTED);
    EXPECT_EQ(r->sa_list_count, 3);
    // The refused record has mode 2, so a 1 here means that the mode was not stored before the
    // count was checked.
    EXPECT_EQ(r->sa_mode, 1);  // nothing of the refused record is taken

    // Version 101 sets the mode but brings no list, so the one default item remains.
    RecordsPtr v101 = Create();
    ASSERT_EQ(ParseOne(v101.get(), Record(262, 101, qvtest::ShadingAdaptorPayload(101, {}, 4, {}))), 0);
    EXPECT_EQ(v101->sa_mode, 4);
    EXPECT_EQ(v101->sa_list_count, 1);
}

// An entry is 5 + 9 + 9 floats, 92 bytes, and the entries follow the keys directly. With one key
// entry 0 starts at byte 20 and entry 1 at byte 112. The entry pointers lead into pa_record, so
// the two must be replaced together.
TEST(OxaTuningRecordsTest, Record264Entries)
{
    RecordsPtr r = Create();
    const qvtest::PaEntry e{{5000.0f, 0.5f, 0.25f, 0.125f, 0.0625f}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
    // 16 + 4 + 2 x 92 = 204 -> 208
    ASSERT_EQ(ParseOne(r.get(), Record(264, 100, qvtest::PaPayload(1, {0x5000}, {e, e}))), 0);
    ASSERT_NE(r->pa_entries, nullptr);
    EXPECT_EQ(r->pa_keys, reinterpret_cast<uint32_t*>(r->pa_record + 16));
    EXPECT_EQ(r->pa_keys[0], 0x5000u);
    EXPECT_EQ(r->pa_entries[1].chromaticity, reinterpret_cast<float*>(r->pa_record + 20 + 92));
    EXPECT_EQ(r->pa_entries[1].chromaticity[3], 0.125f);
    EXPECT_EQ(r->pa_entries[1].matrix[0], 9.0f);
    EXPECT_EQ(r->pa_entries[1].matrices[4], 1.0f);

    // Three entries claimed, two present: refused, the earlier record stays.
    std::vector<uint8_t> over = Record(264, 100, qvtest::PaPayload(1, {0x5000}, {e, e}));
    // Byte 10 is the low byte of the entry count. Three entries would need 20 + 3 x 92 = 296
    // bytes, but the record has 208.
    over[10] = 3;
    EXPECT_EQ(ParseOne(r.get(), over), QV_ERR_CORRUPTED);
    EXPECT_EQ(r->pa_entries[1].matrix[0], 9.0f);
}

// Uses a complete tuning blob and checks for each kind of record a value that differs from the
// default or a pointer that was null before, such as 256 values per row where the default table
// has 1024.
TEST(OxaTuningRecordsTest, DefaultTuningReplacesEveryRecord)
{
    RecordsPtr r = Create();
    ASSERT_EQ(ParseInto(r.get(), qvtest::DefaultTuningBlob()), 0);
    EXPECT_NE(r->record_257, nullptr);
    EXPECT_EQ(r->table_258[0]->values_per_row, 256);
    EXPECT_EQ(r->table_258[1]->row_count, 3);
    EXPECT_EQ(r->table_258_rows[1][0][63], 470);  // 1023 x (63 / 255)^(1 / 1.8)
    EXPECT_EQ(r->af_record[8], 0x06);
    EXPECT_EQ(r->awb_header[8], 3);
    // Items have 13 words, so this is the first word of the fourth item in the second sub-table.
    EXPECT_EQ(r->awb_tables[1].items[13 * 3], 5000);
    EXPECT_EQ(r->exposure->program_count, 2);
    EXPECT_EQ(r->exposure->grid_count, 2);
    EXPECT_EQ(r->exposure->grids[1].weights[0], 9);
    EXPECT_EQ(ImageValue(r->exposure, 162, 2), 1u);
    EXPECT_EQ(r->flash_thresholds[1].status_exposure, 133332u);  // version 115: as stored
    EXPECT_EQ(r->sa_list_count, 3);
    EXPECT_NE(r->record_263, nullptr);
    EXPECT_NE(r->pa_entries, nullptr);
}

// Any one failed allocation: create gives null, parse gives 0 or 8, and nothing leaks or
// dangles (sanitizer build).
TEST(OxaTuningRecordsTest, FailedAllocations)
{
    // This limit is not reached, so the run just counts its allocations. The count has to be read
    // before the call with 0 switches the failures off. The loops rely on counting from 1 again
    // after each cmc_alloc_fail_at.
    cmc_alloc_fail_at(UINT64_MAX);
    RecordsPtr counted = Create();
    const uint64_t creates = cmc_alloc_count();
    cmc_alloc_fail_at(0);
    // Guards the loop below, which would pass without testing anything if the count were 0.
    ASSERT_GT(creates, 5u);
    for (uint64_t k = 1; k <= creates; ++k) {
        cmc_alloc_fail_at(k);
        RecordsPtr r = Create();
        // Failures are switched off before the check, so the rest of the test runs with a working
        // allocator.
        cmc_alloc_fail_at(0);
        EXPECT_EQ(r, nullptr) << "allocation " << k;
    }

    std::vector<uint8_t> blob = qvtest::DefaultTuningBlob();
    cmc_alloc_fail_at(UINT64_MAX);
    ParseInto(counted.get(), blob);
    const uint64_t parses = cmc_alloc_count();
    cmc_alloc_fail_at(0);
    for (uint64_t k = 1; k <= parses; ++k) {
        // The object is created before the failure is armed, so k counts allocations of the parse
        // alone, in step with the number measured above.
        RecordsPtr r = Create();
        cmc_alloc_fail_at(k);
        const int32_t rc = ParseInto(r.get(), blob);
        cmc_alloc_fail_at(0);
        EXPECT_TRUE(rc == 0 || rc == QV_ERR_CORRUPTED) << "allocation " << k;
        // The same object takes the whole blob again. A parse cut short must therefore leave a
        // state that can be replaced without freeing a block twice.
        ASSERT_EQ(ParseInto(r.get(), blob), 0);
    }
}

}  // namespace
