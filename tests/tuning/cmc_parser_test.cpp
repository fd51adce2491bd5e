/*
 * Feeds hand-built tuning blobs to the parser and checks which members of the resulting table are
 * set and what they point at. A blob that fails validation gives no table at all; a bad record
 * inside a valid blob costs only its own group, unless its size word is unusable, which ends the
 * walk. Parse takes its blob by value and the blob is gone when it returns, so what the tests read
 * afterwards must be the table's own copies. Most tests build records with Record, which pads
 * them, or with Exact, which forces a size to hit a limit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmc_test_util.h"
#include "qv/qv_cmc.h"
#include "support/tuning_blob_writer.h"
#include "tuning/cmc_alloc.h"

extern "C" int qv_cmc_c_round_trip(void);

namespace {

using namespace cmctest;
using qvtest::Bytes;
using qvtest::Record;

// A small valid record used as a marker: finding it in the table shows that the walk reached it,
// or that records ahead of a bad one were kept.
std::vector<uint8_t> SensorRecord()
{
    return Record(2, 100, qvtest::SensorPayload(4208, 3120, 10, 1));
}

TEST(CmcParserTest, RejectsBlobsThatFailValidation)
{
    // The cases below are damaged copies of this one blob, so each differs from a blob that parses
    // only by the damage named.
    const std::vector<uint8_t> good = BlobOf({SensorRecord()});
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
    };
    const Case cases[] = {
        {"other magic", qvtest::Break(good, qvtest::Broken::kMagic)},
        {"size word one above the blob", qvtest::Break(good, qvtest::Broken::kSizeWordAbove)},
        {"size word one below the blob", qvtest::Break(good, qvtest::Broken::kSizeWordBelow)},
        {"checksum one off", qvtest::Break(good, qvtest::Broken::kChecksum)},
        {"last byte missing", qvtest::Break(good, qvtest::Broken::kTruncated)},
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 23)},
        {"empty", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.blob), nullptr) << c.what;

    EXPECT_EQ(qv_cmc_parser_init(nullptr), nullptr);
    // The length of 24 is one above the too-short case, so here it is the null data pointer that
    // has to be refused.
    qv_binary_data no_data{nullptr, 24};
    EXPECT_EQ(qv_cmc_parser_init(&no_data), nullptr);
    // Without this check the rejections above would prove nothing, since the undamaged blob might
    // be refused too.
    EXPECT_NE(Parse(good), nullptr);
}

TEST(CmcParserTest, HeaderIsUsableFromStrictC)
{
    EXPECT_EQ(qv_cmc_c_round_trip(), 0);
}

TEST(CmcParserTest, HeaderOnlyBlobGivesAnEmptyTable)
{
    // Null is kept for blobs that fail validation; a valid blob without records still gives a
    // table, with all its members null.
    CmcPtr c = Parse(BlobOf({}));
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 53; ++i)
        EXPECT_EQ(Member(c.get(), i), nullptr) << "member " << i;
}

// Records the characterisation does not keep never reach the table, and ids 64 and above are
// not even copied: the table is the only allocation.
TEST(CmcParserTest, SkipsRecordsItDoesNotKeep)
{
    // 24 payload bytes make records of 32, so these are well formed and are passed over for their
    // ids, not their sizes. The sensor record comes last to show that the walk carries on past
    // them.
    const Bytes payload = Bytes().fill(24, 0x11);
    CmcPtr c = Parse(BlobOf({Record(0, 100, payload), Record(4, 100, payload), Record(40, 100, payload),
                             Record(64, 100, payload), Record(300, 100, payload), SensorRecord()}));
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 53; ++i) {
        // Position 2 is the sensor record, the one record in the blob that belongs in the table.
        if (i != 2) {
            EXPECT_EQ(Member(c.get(), i), nullptr) << "member " << i;
        }
    }
    ASSERT_NE(c->sensor, nullptr);
    EXPECT_EQ(c->sensor->bayer_order, 1);

    std::vector<uint8_t> module_only = BlobOf({Record(64, 100, payload), Record(255, 100, payload)});
    qv_binary_data v = qvtest::View(module_only);
    // Arms the counter with a number that is never reached, so nothing fails and the allocations
    // of this one call can be read. The count is taken before the counter is disarmed.
    cmc_alloc_fail_at(UINT64_MAX);
    qv_cmc_t* t = qv_cmc_parser_init(&v);
    EXPECT_EQ(cmc_alloc_count(), 1u);
    cmc_alloc_fail_at(0);
    qv_cmc_parser_deinit(t);
}

// A record that is not well formed ends the walk; the records before it stay.
TEST(CmcParserTest, MalformedRecordEndsTheWalk)
{
    // Placed after the bad record: if the walk went on, this valid record would turn up in the
    // table.
    const std::vector<uint8_t> sensitivity = Record(7, 100, qvtest::SensitivityPayload(100));
    struct Case {
        const char* what;
        std::vector<uint8_t> bad;
    };
    // Size 0 would leave a walk that steps by it on the same spot for good; 7 is one short of the
    // 8-byte record header; 1000 reaches beyond the blob.
    const Case cases[] = {
        {"size 0", qvtest::RecordWithSize(0, 5, 100, Bytes().fill(8))},
        {"size 7", qvtest::RecordWithSize(7, 5, 100, Bytes().fill(8))},
        {"past the end", qvtest::RecordWithSize(1000, 5, 100, Bytes().fill(8))},
    };
    for (const Case& k : cases) {
        CmcPtr c = Parse(BlobOf({SensorRecord(), k.bad, sensitivity}));
        ASSERT_NE(c, nullptr) << k.what;
        EXPECT_NE(c->sensor, nullptr) << k.what;
        // The bad record itself must not be kept either, so both it and the one behind it are
        // checked.
        EXPECT_EQ(c->record_5, nullptr) << k.what;
        EXPECT_EQ(c->sensitivity, nullptr) << k.what;
    }
    // Three bytes left after the last record cannot hold a record header.
    std::vector<uint8_t> tail = SensorRecord();
    // The bytes are added after the record's own end, so its size word still covers the sensor
    // record alone.
    tail.insert(tail.end(), {1, 2, 3});
    CmcPtr c = Parse(BlobOf({tail}));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->sensor, nullptr);
}

// Each record at its minimum size is kept; one byte less leaves its group null. Sizes are worked
// by hand from the counts in each payload (rounded up to 8 where the size rule says so).
TEST(CmcParserTest, KeepsEachRecordFromItsMinimumSize)
{
    const std::array<uint8_t, 16> id16{};
    qvtest::ColourMatrix ccm{};
    struct Case {
        uint16_t id;
        Bytes payload;
        // Full record size in bytes, header included: the smallest at which this payload is
        // accepted.
        uint32_t min;
        // Position in the table of the member that holds the record, or for record 24 its table.
        int member;
    };
    // The minimum depends on the counts in the payload, not only on the id. Records 22 and 25 have
    // minimums of 22 and 12, not multiples of 8, so no rounding applies to them, while record 16
    // needs 14 + 4 = 18 bytes and is accepted only from 24.
    const Case cases[] = {
        {1, qvtest::GeneralPayload(id16, "abcdefg"), 32, 0},                     // 24 + 7 -> 32
        {2, Bytes().fill(8), 16, 2},
        {3, Bytes().u32(1).fill(16), 32, 3},                                      // 12 + 16 -> 32
        {5, Bytes().fill(8), 16, 5},
        {6, qvtest::Record6Payload({1, 0, 2, 0}, {1, 2, 3}), 24, 6},             // 16 + 6 -> 24
        {7, qvtest::SensitivityPayload(100), 16, 8},
        {9, Bytes().fill(24), 32, 10},
        {10, qvtest::ActiveShadingPayload(0, 2, 1, {{0, 0, 0, std::vector<uint16_t>(8, 1)}}, {}), 40, 11},
        {11, qvtest::ReferenceShadingPayload(1, 2, {{1, 0, 0, 0, std::vector<uint16_t>(8, 1)}}), 40, 15},
        {13, qvtest::OpticsPayload({}, {200, 280}), 80, 19},                     // 72 + 4 -> 80
        {14, qvtest::Record14Payload(0, 16, 8, {1, 2, 3}), 40, 21},              // 22 + 8 x 2 -> 40
        {15, qvtest::LightSourcesPayload({{1, 2, 3}}, {{1, 2, 3, 4}}, nullptr), 48, 23},  // 12 + 32 -> 48
        {16, qvtest::WhitePointPayload(1, 2, {{3, 4}}), 24, 29},                  // 14 + 4 -> 24
        {17, qvtest::ModulePayload(1, 0, {}), 16, 31},
        {18, qvtest::ColourMatricesPayload({ccm}, {}), 96, 33},                   // 10 + 84 -> 96
        {19, qvtest::AnalogGainPayload(1, {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, {{1, 2}}), 56, 36},  // 16 + 28 + 8
        {20, qvtest::DigitalGainPayload(1, 2, 3, 4, false, 0, {}), 16, 39},
        {21, qvtest::EmbeddedDataPayload(0, {}), 16, 46},
        {22, qvtest::Record22Payload(0, 0, {}), 22, 42},
        {23, qvtest::IntegrationLimitsPayload({1, 2, 3, 4}), 24, 44},
        {24, qvtest::LightSourceListPayload({}), 16, 45},
        {25, qvtest::ColourMatrixSetsPayload({}, {}), 12, 47},
        {26, Bytes().fill(8), 16, 50},
        {27, qvtest::Record27Payload(0, 0, 0, {}), 32, 51},
    };
    for (const Case& k : cases) {
        // Each record is alone in its blob, so a member that is set can only come from it.
        CmcPtr kept = Parse(BlobOf({Exact(k.id, 100, k.payload, k.min)}));
        ASSERT_NE(kept, nullptr) << "id " << k.id;
        const uint8_t* rec = Member(kept.get(), k.member);
        ASSERT_NE(rec, nullptr) << "id " << k.id;
        // The id is at bytes 6 and 7 of the record header. This holds for record 24 as well,
        // because its table starts with the record's first 16 bytes.
        EXPECT_EQ(Load16(rec + 6), k.id);
        if (k.id != 24) {  // its table holds the first 16 bytes as they stand
            EXPECT_EQ(Load32(rec), k.min) << "id " << k.id;
        }

        // One byte less is still a well-formed record for the walk, so the table comes back; it is
        // the record's own size rule that refuses it. For id 2, 16 bytes are kept and 15 are not.
        CmcPtr short_one = Parse(BlobOf({Exact(k.id, 100, k.payload, k.min - 1)}));
        ASSERT_NE(short_one, nullptr) << "id " << k.id;
        for (int i = 0; i < 53; ++i)
            EXPECT_EQ(Member(short_one.get(), i), nullptr) << "id " << k.id << " member " << i;
    }

    // Records 8 and 12 have no size rule of their own: a bare header is kept.
    CmcPtr bare = Parse(BlobOf({Exact(8, 100, Bytes(), 8), Exact(12, 100, Bytes(), 8)}));
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(bare->record_8, nullptr);
    EXPECT_NE(bare->record_12, nullptr);
}

TEST(CmcParserTest, MembersPointIntoTheRecordCopy)
{
    // Each payload uses distinct values, so a pointer that is off by one field or element reads a
    // number that does not match.
    CmcPtr c = Parse(BlobOf({
        Record(3, 100, qvtest::BlackLevelPayload({{0, 0x10000, {16384, 16385, 16386, 16387}}})),
        Record(6, 100, qvtest::Record6Payload({1, 0, 2, 0}, {7, 8, 9})),
        Record(10, 100, qvtest::ActiveShadingPayload(5, 2, 1, {{1, 2, 3, {10, 11, 12, 13, 14, 15, 16, 17}}}, {})),
        Record(11, 100, qvtest::ReferenceShadingPayload(1, 2, {{1, 2, 3, 4, {20, 21, 22, 23, 24, 25, 26, 27}}})),
        Record(13, 100, qvtest::OpticsPayload({}, {200, 280})),
        Record(15, 100, qvtest::LightSourcesPayload({{1, 2, 3}}, {{100, 200, 300, 400}}, nullptr)),
        Record(16, 100, qvtest::WhitePointPayload(1843, 1638, {{1280, 2662}})),
        Record(19, 100, qvtest::AnalogGainPayload(1, {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, {{0x10000, 77}})),
    }));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->black_level_entries, nullptr);
    EXPECT_EQ(c->black_level->entry_count, 1u);
    EXPECT_EQ(c->black_level_entries[0].levels[3], 16387);
    ASSERT_NE(c->record_6_values, nullptr);
    EXPECT_EQ(c->record_6_values[2], 9);
    EXPECT_EQ(c->active_shading->type, 5);
    EXPECT_EQ(c->active_shading_tables, reinterpret_cast<uint8_t*>(c->active_shading) + 16);
    // The grid starts after the leading numbers of the first table (1, 2, 3 here), so the first
    // element is 10, whereas active_shading_tables points at the table's own start.
    EXPECT_EQ(c->active_shading_grid[0], 10);
    EXPECT_EQ(c->active_shading_extra, nullptr);  // version 100
    EXPECT_EQ(c->reference_shading_tables, reinterpret_cast<uint8_t*>(c->reference_shading) + 14);
    EXPECT_EQ(c->reference_shading_grid[7], 27);
    EXPECT_EQ(c->optics_f_numbers[1], 280);
    // With one light each section takes 8 bytes: the three item arrays are at 12, 20 and 28 and
    // the points at 36, ending at 44. The offsets of the later sections grow with the number of
    // lights.
    EXPECT_EQ(c->light_source_items_1, reinterpret_cast<uint8_t*>(c->light_sources) + 12);
    EXPECT_EQ(c->light_source_items_2, reinterpret_cast<uint8_t*>(c->light_sources) + 20);
    EXPECT_EQ(c->light_source_items_3, reinterpret_cast<uint8_t*>(c->light_sources) + 28);
    EXPECT_EQ(c->light_source_points[0].blue_gain, 400);
    EXPECT_EQ(c->light_source_curves, nullptr);
    EXPECT_EQ(c->white_point->pair_count, 1);
    EXPECT_EQ(c->white_point_pairs[0].blue, 2662);
    EXPECT_EQ(c->record_19_items, reinterpret_cast<uint8_t*>(c->record_19) + 16);
    // The pair holds two 32-bit words, so 77 is 4 bytes in. Load32 puts the value together from
    // single bytes and needs no alignment.
    EXPECT_EQ(Load32(c->record_19_pairs + 4), 77u);
}

// An array member with no elements is null, so a reader that only tests the pointer never reads
// past the record.
TEST(CmcParserTest, EmptyArraysAreNull)
{
    CmcPtr c = Parse(BlobOf({
        Record(3, 100, qvtest::BlackLevelPayload({})),
        Record(10, 101, qvtest::ActiveShadingPayload(1, 4, 4, {}, {})),
        Record(13, 100, qvtest::OpticsPayload({}, {})),
        Record(16, 100, qvtest::WhitePointPayload(1, 2, {})),
    }));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->black_level, nullptr);
    EXPECT_EQ(c->black_level_entries, nullptr);
    EXPECT_NE(c->active_shading, nullptr);
    // Without tables or extra data record 10 is just its 16 bytes, so the place where the tables
    // would start is already the end of the record. The same holds for the extra data although
    // version 101 allows it.
    EXPECT_EQ(c->active_shading_tables, nullptr);
    EXPECT_EQ(c->active_shading_grid, nullptr);
    EXPECT_EQ(c->active_shading_extra, nullptr);
    EXPECT_NE(c->optics, nullptr);
    EXPECT_EQ(c->optics_f_numbers, nullptr);
    EXPECT_NE(c->white_point, nullptr);
    EXPECT_EQ(c->white_point_pairs, nullptr);
}

// The name of record 1 must end inside the record: a name that fills the record to its last
// byte has its terminator outside and is refused, as is a record too short to hold a name.
TEST(CmcParserTest, GeneralRecordNeedsItsTerminatorInside)
{
    const std::array<uint8_t, 16> id16 = {'V', 'M', 'C', '1', '3', 'A'};
    // The name starts at byte 24: seven letters and the terminator fill bytes 24 to 31, so the
    // terminator is the last byte of the record.
    CmcPtr fits = Parse(BlobOf({Exact(1, 100, qvtest::GeneralPayload(id16, "abcdefg"), 32)}));
    ASSERT_NE(fits->general_name, nullptr);
    EXPECT_STREQ(fits->general_name, "abcdefg");
    EXPECT_EQ(fits->general->data[5], 'A');

    CmcPtr unterminated =
        Parse(BlobOf({Exact(1, 100, Bytes().fill(16).text("abcdefgh", false), 32)}));
    // Both members must go: keeping the record while dropping the name would leave the group
    // half-built.
    EXPECT_EQ(unterminated->general, nullptr);
    EXPECT_EQ(unterminated->general_name, nullptr);

    CmcPtr no_room = Parse(BlobOf({Exact(1, 100, Bytes().fill(12), 20)}));
    // 20 bytes end before byte 24, where the name would start.
    EXPECT_EQ(no_room->general, nullptr);
    EXPECT_EQ(no_room->general_name, nullptr);

    // Terminator inside, but the rounded length says 32 bytes and the record has 28.
    CmcPtr short_round = Parse(BlobOf({Exact(1, 100, Bytes().fill(16).text("ab"), 28)}));
    // The two letters give 24 + 2 = 26, rounded up to 32, which is more than 28.
    EXPECT_EQ(short_round->general, nullptr);
}

// Record 14's range must run forwards: first 8, last 0, step 8 would give 0x1FFFFFFF entries in
// 32-bit arithmetic while the size check wraps to 16 bytes.
TEST(CmcParserTest, Record14RangeMustRunForwards)
{
    CmcPtr backwards = Parse(BlobOf({Exact(14, 100, qvtest::Record14Payload(8, 0, 8, {}), 16)}));
    // 16 bytes are exactly what the wrapped sum allows, so a size check alone would accept this
    // record; the order of first and last has to be tested too.
    EXPECT_EQ(backwards->record_14, nullptr);
    EXPECT_EQ(backwards->record_14_entries, nullptr);

    // The number of entries comes from dividing the range by the step, so a step of 0 has to be
    // refused before the division. 24 bytes are enough for one entry, so the size is not the
    // reason.
    CmcPtr no_step = Parse(BlobOf({Exact(14, 100, qvtest::Record14Payload(0, 0, 0, {}), 24)}));
    EXPECT_EQ(no_step->record_14, nullptr);

    // Equal ends are a valid range of one entry: 14 bytes up to the entries plus 8 make 22,
    // rounded up to 24.
    CmcPtr single = Parse(BlobOf({Exact(14, 100, qvtest::Record14Payload(5, 5, 1, {0xABCD}), 24)}));
    ASSERT_NE(single->record_14_entries, nullptr);
    EXPECT_EQ(Load32(single->record_14_entries), 0xABCDu);
}

TEST(CmcParserTest, VersionGatedMembers)
{
    const qvtest::ActiveTable table{0, 0, 0, std::vector<uint16_t>(8, 1)};
    qvtest::ColourMatrix ccm{};
    // Two pairs of 32-bit words, 16 bytes in all; record 20 needs 20 + 16 = 36, rounded up to 40,
    // to hold them.
    const std::vector<std::pair<uint32_t, uint32_t>> pairs = {{0x10000, 256}, {0x20000, 512}};
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        // The optional member under test. The record's own pointer is not tested here, because a
        // missing option does not refuse the record.
        int member;
        bool set;
    };
    // An option needs both the right version and enough room, so the cases vary one at a time. The
    // last two use the same 32-byte record: it is long enough for the kind at position 40 but not
    // for the pairs at 41, and each is decided on its own.
    const Case cases[] = {
        // 16 + 24 + 4 extra -> 48
        {"record 10 v101 with its extra", Record(10, 101, qvtest::ActiveShadingPayload(1, 2, 1, {table}, {0x12345678})),
         14, true},
        {"record 10 v101 without room for it", Exact(10, 101, qvtest::ActiveShadingPayload(1, 2, 1, {table}, {}), 40),
         14, false},
        {"record 10 v100", Record(10, 100, qvtest::ActiveShadingPayload(1, 2, 1, {table}, {0x12345678})), 14, false},
        {"record 17 v100", Record(17, 100, qvtest::ModulePayload(1, 0, {1})), 32, false},
        {"record 17 v101", Record(17, 101, qvtest::ModulePayload(1, 0, {1})), 32, true},
        {"record 18 v100", Record(18, 100, qvtest::ColourMatricesPayload({ccm}, {9, 0})), 35, false},
        {"record 18 v101", Record(18, 101, qvtest::ColourMatricesPayload({ccm}, {9, 0})), 35, true},
        {"record 20 v101", Record(20, 101, qvtest::DigitalGainPayload(1, 2, 1, 5, true, 1, pairs)), 40, false},
        {"record 20 v102 of 16 bytes", Record(20, 102, qvtest::DigitalGainPayload(1, 2, 1, 5, false, 0, {})), 40,
         false},
        // 20 + 2 x 8 -> 40
        {"record 20 v102 with its pairs", Record(20, 102, qvtest::DigitalGainPayload(1, 2, 1, 5, true, 1, pairs)), 41,
         true},
        {"record 20 v102 short of its pairs",
         Exact(20, 102, qvtest::DigitalGainPayload(1, 2, 1, 5, true, 1, pairs), 32), 41, false},
        {"record 20 v102 short of its pairs keeps the kind",
         Exact(20, 102, qvtest::DigitalGainPayload(1, 2, 1, 5, true, 1, pairs), 32), 40, true},
    };
    for (const Case& k : cases) {
        CmcPtr c = Parse(BlobOf({k.record}));
        ASSERT_NE(c, nullptr) << k.what;
        EXPECT_EQ(Member(c.get(), k.member) != nullptr, k.set) << k.what;
    }

    // Picks by index the cases in which the member is set, one each for records 10, 17, 18 and 20,
    // so a change in the order of the cases above has to be carried over here.
    CmcPtr v101 = Parse(BlobOf({cases[0].record, cases[4].record, cases[6].record, cases[9].record}));
    EXPECT_EQ(v101->active_shading_extra[0], 0x12345678u);
    EXPECT_EQ(*v101->shading_option, 1);
    // 94 is the 10 bytes ahead of the matrices plus 84 for the single matrix entry, so the offset
    // moves with the number of lights.
    EXPECT_EQ(v101->colour_matrix_extra, reinterpret_cast<uint8_t*>(v101->colour_matrices) + 94);
    EXPECT_EQ(v101->colour_matrix_extra[0], 9);
    EXPECT_EQ(v101->record_20_extra[0], 1);  // kind
    EXPECT_EQ(v101->record_20_extra[1], 2);  // pairs
    // Pairs are 8 bytes long, so this is the first word of the second pair.
    EXPECT_EQ(Load32(v101->record_20_items + 8), 0x20000u);
}

// Old digital-gain records carry no fraction-bit count; the copy says 8 whatever the blob held.
TEST(CmcParserTest, Record20BeforeVersion101HasEightFractionBits)
{
    // The payload does hold a 5 in the field, which shows that the parser replaces the value for
    // version 100 and does not just fill in a missing one.
    CmcPtr v100 = Parse(BlobOf({Record(20, 100, qvtest::DigitalGainPayload(256, 4095, 1, 5, false, 0, {}))}));
    EXPECT_EQ(v100->record_20->fraction_bits, 8);
    EXPECT_EQ(v100->record_20->code_max, 4095);
    CmcPtr v101 = Parse(BlobOf({Record(20, 101, qvtest::DigitalGainPayload(256, 4095, 1, 5, false, 0, {}))}));
    // From version 101 on the stored number counts, so the same payload now reads back as 5.
    EXPECT_EQ(v101->record_20->fraction_bits, 5);
}

// Builds a curve with ten distinct header bytes. The lists are taken by value and moved, so
// callers can pass temporaries.
qvtest::Curve MakeCurve(std::vector<uint16_t> a, std::vector<uint16_t> b)
{
    qvtest::Curve c;
    c.head = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    c.values_1 = std::move(a);
    c.values_2 = std::move(b);
    return c;
}

TEST(CmcParserTest, LightSourceCurvesAreCopiedOrDroppedWhole)
{
    const std::vector<qvtest::Curve> curves = {MakeCurve({10, 11}, {20, 21})};
    // Base 12 + 8 x 4 = 44; the curve table from 44: K, a 12-byte header, 2 + 2 values -> 66 -> 72.
    const Bytes payload = qvtest::LightSourcesPayload({{1, 2, 3}}, {{100, 200, 300, 400}}, &curves);
    CmcPtr c = Parse(BlobOf({Record(15, 100, payload)}));
    ASSERT_NE(c->light_source_curves, nullptr);
    ASSERT_EQ(c->light_source_curves->count, 1);
    const qv_cmc_light_source_curve& curve = c->light_source_curves->curves[0];
    EXPECT_EQ(curve.header[0], 1);
    // The last two of the 12 header bytes hold the number of values, 2 for each of the two lists
    // here; the ten bytes before them are the head from MakeCurve.
    EXPECT_EQ(Load16(curve.header + 10), 2);
    EXPECT_EQ(curve.values_1[1], 11);
    EXPECT_EQ(curve.values_2[0], 20);

    // 64 bytes hold the curve header (up8(58) = 64) but not its values (up8(66) = 72).
    CmcPtr cut = Parse(BlobOf({Exact(15, 100, payload, 64)}));
    // A curve whose values do not fit is not kept in part: the whole curve table is dropped, yet
    // the record and its other members stay.
    EXPECT_EQ(cut->light_source_curves, nullptr);
    ASSERT_NE(cut->light_source_points, nullptr);
    EXPECT_EQ(cut->light_source_points[0].cie_x, 100);
}

TEST(CmcParserTest, Record22EntriesMustLieInTheRecord)
{
    const std::vector<qvtest::GridPair> two = {{7, {1, 2}, {3, 4}}, {8, {5, 6}, {7, 0x01020304}}};
    // 22 + 2 x (2 + 2 x 8) = 58 -> padded 64
    CmcPtr c = Parse(BlobOf({Record(22, 100, qvtest::Record22Payload(2, 1, two))}));
    ASSERT_NE(c->record_22_entries, nullptr);
    EXPECT_EQ(c->record_22_entries[1].value, 8);
    // An entry is a 2-byte value and two grids of 2 x 4 bytes, 18 in all. The second entry starts
    // at 22 + 18 = 40, which puts its first grid at 42. That is not a multiple of 4, hence the
    // byte-wise Load32 below.
    EXPECT_EQ(c->record_22_entries[1].grid_1, reinterpret_cast<uint8_t*>(c->record_22) + 42);
    EXPECT_EQ(Load32(c->record_22_entries[1].grid_2 + 4), 0x01020304u);

    // The entries end at byte 58, so 57 cuts off the last byte of the last grid. Here the record
    // goes as well, unlike record 15 with its curves.
    CmcPtr cut = Parse(BlobOf({Exact(22, 100, qvtest::Record22Payload(2, 1, two), 57)}));
    EXPECT_EQ(cut->record_22, nullptr);
    EXPECT_EQ(cut->record_22_entries, nullptr);

    // Same entries, but with a negative dimension, which must be refused before it gets into a
    // size calculation.
    CmcPtr negative = Parse(BlobOf({Record(22, 100, qvtest::Record22Payload(-2, 1, two))}));
    EXPECT_EQ(negative->record_22, nullptr);
}

// Record 24's list: an entry after the first that overruns ends the list with the rest empty,
// the stored count unchanged; an overrunning first entry refuses the record.
TEST(CmcParserTest, LightSourceListKeepsTheEntriesThatFit)
{
    // Count 2; light 1 with one value; light 2 claims 100 values that are not there:
    // 16 + 2 x 16 + 4 = 52 -> 56 bytes.
    const Bytes partial = Bytes()
                              .fill(6)
                              .u16(2)
                              .u16(0).u16(1).u16(320).u16(337).fill(8).u32(7)
                              .u16(0).u16(100).u16(458).u16(417).fill(8);
    CmcPtr c = Parse(BlobOf({Record(24, 100, partial)}));
    ASSERT_NE(c->light_source_list, nullptr);
    // The count still says 2, so a reader that goes by it also reaches the second entry. That
    // entry therefore has to exist, with a value count of 0 and null values.
    EXPECT_EQ(c->light_source_list->header.light_count, 2);
    const qv_cmc_light_source_list_entry* e = c->light_source_list->entries;
    EXPECT_EQ(e[0].header.value_count, 1);
    EXPECT_EQ(e[0].header.cie_x, 320);
    ASSERT_NE(e[0].values, nullptr);
    // The first light is at 16 to 31 and its value at 32; the second light starts only after that,
    // at 36, so its place depends on the first one's value count.
    EXPECT_EQ(e[0].values[0], 7u);
    EXPECT_EQ(e[1].header.value_count, 0);
    EXPECT_EQ(e[1].header.cie_x, 0);
    EXPECT_EQ(e[1].values, nullptr);

    // The record has 16 + 16 = 32 bytes, but 100 values of 4 bytes would need 400 more. With no
    // entry before it there is nothing worth keeping.
    const Bytes first_bad = Bytes().fill(6).u16(1).u16(0).u16(100).u16(1).u16(2).fill(8);
    EXPECT_EQ(Parse(BlobOf({Record(24, 100, first_bad)}))->light_source_list, nullptr);
    // Count 3 needs 16 + 48 bytes before any value.
    EXPECT_EQ(Parse(BlobOf({Exact(24, 100, Bytes().fill(6).u16(3), 56)}))->light_source_list, nullptr);
}

TEST(CmcParserTest, ColourMatrixSetsMustLieInTheRecord)
{
    const qvtest::MatrixSet set{{5000.0f, 0.3457f, 0.3585f, 0.3f, 0.3f},
                                {1.6f, -0.45f, -0.15f, -0.25f, 1.45f, -0.2f, 0.0f, -0.55f, 1.55f},
                                {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
    // 12 + 4 + 56 + 36 = 108 -> 112
    CmcPtr c = Parse(BlobOf({Record(25, 100, qvtest::ColourMatrixSetsPayload({0x10000}, {set}))}));
    ASSERT_NE(c->colour_matrix_set_entries, nullptr);
    EXPECT_EQ(c->colour_matrix_set_values[0], 0x10000u);
    const qv_cmc_matrix_set_entry& e = c->colour_matrix_set_entries[0];
    // The sets start after the 12-byte base and one 4-byte value. Within a set come five floats,
    // nine floats and the further matrices, so here they are at 16, 36 and 72.
    EXPECT_EQ(e.chromaticity, reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(c->colour_matrix_sets) + 16));
    EXPECT_EQ(e.chromaticity[0], 5000.0f);
    EXPECT_EQ(e.matrix[4], 1.45f);
    EXPECT_EQ(e.matrices[4], 1.0f);

    // The count says two sets; the record holds one.
    std::vector<uint8_t> two = Record(25, 100, qvtest::ColourMatrixSetsPayload({0x10000}, {set}));
    // Byte 8 is the low byte of the set count, the first field after the record header. A second
    // set would take 92 more bytes, while the record has only 4 bytes of padding to spare.
    two[8] = 2;
    CmcPtr refused = Parse(BlobOf({two}));
    EXPECT_EQ(refused->colour_matrix_sets, nullptr);
    EXPECT_EQ(refused->colour_matrix_set_values, nullptr);
    EXPECT_EQ(refused->colour_matrix_set_entries, nullptr);
}

TEST(CmcParserTest, Record27EntriesAreCopies)
{
    qvtest::PlaneEntry a{}, b{};
    // Marks the first byte of one item and the last byte of the other, so a wrong distance between
    // entries is noticed.
    a.item[0] = 0xA1;
    b.item[19] = 0xB2;
    a.grid = {1, 2};
    b.grid = {3, 4};
    // 32 + 2 x (20 + 4) = 80
    std::vector<uint8_t> rec = Record(27, 100, qvtest::Record27Payload(1, 2, 1, {a, b}));
    CmcPtr c = Parse(BlobOf({rec}));
    ASSERT_NE(c->record_27_entries, nullptr);
    EXPECT_EQ(c->record_27->entry_count, 2);
    EXPECT_EQ(c->record_27_entries[0].item[0], 0xA1);
    // An entry is a 20-byte item and two 2-byte grid values, so the second starts at 32 + 24 = 56
    // and this byte is at 75. The distance depends on the grid size given in the record.
    EXPECT_EQ(c->record_27_entries[1].item[19], 0xB2);
    EXPECT_EQ(c->record_27_entries[1].grid[1], 4);

    // The last grid value takes bytes 78 and 79, so a record of 79 bytes cuts it in half and is
    // refused whole.
    CmcPtr cut = Parse(BlobOf({Exact(27, 100, qvtest::Record27Payload(1, 2, 1, {a, b}), 79)}));
    EXPECT_EQ(cut->record_27, nullptr);
    EXPECT_EQ(cut->record_27_entries, nullptr);
}

// A later record of the same id replaces the earlier one; one that fails its check leaves the
// group empty. The sanitizer build catches a copy that is not freed.
TEST(CmcParserTest, LaterRecordOfAnIdReplacesTheEarlier)
{
    // Three kinds of replacement: a plain record, a record with its own table whose old copy must
    // be freed, and a good record followed by one that is a byte short of its 24-byte minimum.
    CmcPtr c = Parse(BlobOf({Record(2, 100, qvtest::SensorPayload(1, 1, 10, 1)),
                             Record(2, 100, qvtest::SensorPayload(1, 1, 10, 3)),
                             Record(24, 100, qvtest::LightSourceListPayload({{1, 2, {3}}})),
                             Record(24, 100, qvtest::LightSourceListPayload({{4, 5, {6, 7}}})),
                             Record(16, 100, qvtest::WhitePointPayload(1, 2, {{3, 4}})),
                             Exact(16, 100, qvtest::WhitePointPayload(1, 2, {{3, 4}}), 23)}));
    EXPECT_EQ(c->sensor->bayer_order, 3);
    ASSERT_NE(c->light_source_list, nullptr);
    EXPECT_EQ(c->light_source_list->entries[0].header.cie_x, 4);
    EXPECT_EQ(c->light_source_list->entries[0].values[1], 7u);
    // There is no falling back to the earlier good record: the last one of an id decides, even
    // when it is refused.
    EXPECT_EQ(c->white_point, nullptr);
    EXPECT_EQ(c->white_point_pairs, nullptr);
}

// The simulated camera's tuning: every member is present and reads back what was written.
TEST(CmcParserTest, DefaultTuningFillsEveryMember)
{
    CmcPtr c = Parse(qvtest::DefaultTuningBlob());
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 53; ++i)
        EXPECT_NE(Member(c.get(), i), nullptr) << "member " << i;
    EXPECT_STREQ(c->general_name, "VMC13A 4208x3120 RGGB10 camera module");
    EXPECT_EQ(c->sensor->bayer_order, 1);
    // Byte 8 is the first payload byte, where the sensor width is stored.
    EXPECT_EQ(Load16(reinterpret_cast<uint8_t*>(c->sensor) + 8), 4208);
    EXPECT_EQ(c->black_level->entry_count, 2u);
    EXPECT_EQ(c->black_level_entries[1].levels[0], 16384);  // 64 x 256
    EXPECT_EQ(c->sensitivity->base_iso, 100);
    EXPECT_EQ(c->active_shading->table_count, 4);
    EXPECT_EQ(c->active_shading->width, 63);
    EXPECT_EQ(c->active_shading->height, 47);
    EXPECT_EQ(c->active_shading_grid[0], 9011);   // corner of plane 0: 4096 x 2.2, truncated
    // Rows are 63 values long, so column 31 of row 23 is at 31 + 23 x 63 = 1480, the middle of the
    // 63 x 47 grid. 4096 stands for a gain of 1.0 on the scale used for the corner.
    EXPECT_EQ(c->active_shading_grid[31 + 23 * 63], 4096);  // centre
    EXPECT_EQ(c->optics_f_numbers[0], 200);
    EXPECT_EQ(c->light_sources->light_count, 4);
    EXPECT_EQ(c->light_source_points[3].cie_x, 20493);  // 0.3127 x 65536
    EXPECT_EQ(c->light_source_points[0].red_gain, 1280);  // 1.25 x 1024
    EXPECT_EQ(c->white_point->red, 1843);
    EXPECT_EQ(c->module->bayer_order, 1);
    EXPECT_EQ(*c->shading_option, 1);
    EXPECT_EQ(c->colour_matrices->light_count, 4);
    EXPECT_EQ(c->record_19->item_count, 1);
    EXPECT_EQ(c->record_20->fraction_bits, 8);
    // Three pairs of 8 bytes and the first word of the fourth: 3 x 8 + 4 = 28.
    EXPECT_EQ(Load32(c->record_20_items + 28), 2048u);  // code of the fourth pair
    EXPECT_EQ(Load32(reinterpret_cast<uint8_t*>(c->record_23) + 12), 3172u);
    EXPECT_EQ(c->light_source_list->header.light_count, 4);
    // The same coordinate as in light_source_points above, but on a scale of 1024 where that
    // record uses 65536, so the two numbers cannot be compared directly.
    EXPECT_EQ(c->light_source_list->entries[3].header.cie_x, 320);  // 0.3127 x 1024
    EXPECT_EQ(c->light_source_list->entries[3].values[0], 6500u);
    EXPECT_EQ(Load16(reinterpret_cast<uint8_t*>(c->embedded_data) + 8), 6);
    EXPECT_EQ(c->colour_matrix_sets->set_count, 2);
    EXPECT_EQ(c->colour_matrix_set_entries[1].chromaticity[0], 6500.0f);
    EXPECT_EQ(c->record_22_entries[1].value, 200);
    // First grid value of the second plane: 1024 + 0 + 100.
    EXPECT_EQ(c->record_27_entries[1].grid[0], 1124);
}

}  // namespace
