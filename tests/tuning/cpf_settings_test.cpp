// The settings tree, the settings block and the driver pair lists of camera parameter files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "cpf_test_util.h"
#include "support/cpf_writer.h"
#include "tuning/cpf_store.h"

// Kept outside the unnamed namespace because vector's own comparison finds it by
// argument-dependent lookup in the namespace of CpfPair.
static bool operator==(const CpfPair& a, const CpfPair& b)
{
    return a.first == b.first && a.second == b.second;
}

namespace {

using namespace cpftest;
using qvtest::CpfWriter;
using qvtest::DriverContainer;
using qvtest::kCpfSeparator;
using qvtest::kKindFixed;
using qvtest::kKindGroup;
using qvtest::OxabBlob;
using qvtest::PairPayload;
using qvtest::SettingsContainer;
using qvtest::SettingsTreeWriter;

constexpr uint32_t kSep = kCpfSeparator;

// Wraps settings bytes as they are, damaged or not, next to a sound tuning blob. The store can
// then still be opened, and a refusal concerns the settings alone.
std::vector<uint8_t> WithSettings(const std::vector<uint8_t>& halb)
{
    return CpfWriter().Tuning(OxabBlob()).Settings(halb).Bytes();
}

std::vector<uint8_t> WithDriver(const std::vector<uint8_t>& drvb)
{
    return CpfWriter().Tuning(OxabBlob()).Driver(drvb).Bytes();
}

// Gives the bit pattern of a float, the form in which the parsed tree keeps converted fixed-point
// values. Copying the bytes avoids reading the float through a pointer of another type.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class CpfSettingsTest : public QuietLog {};

TEST_F(CpfSettingsTest, EachGroupFillsItsFields)
{
    // Fixed values have 16 fraction bits: 0x00028000 / 65536 = 2.5. Kinds 0x8001 and 0xC000 mark
    // entries that the parser drops. A repeated key shows which value counts, and repeated groups
    // 111 and 113 become successive records.
    const std::vector<uint8_t> tree =
        SettingsTreeWriter()
            .Entry(1, kKindFixed, 0x00028000)  // 2.5
            .Entry(2, 0x8001, 5)               // skipped
            .Group(105, {{2, 0, 100}, {3, 0, 800}, {3, 0, 3200}})
            .Group(106, {{14, kKindFixed, 0x00018000}, {15, 0, 0xC0200000u}})  // 1.5 and the bits of -2.5
            .Group(107, {{1, kKindGroup, 0x1234}, {2, kKindFixed, 0x00010000}})
            .Group(108, {{21, 0, 7}, {3, 0, 8}, {4, 0, 99}})
            .Group(109, {{22, 0, 9}, {23, 0, 10}})
            .Group(110, {{21, 0, 11}, {24, 0, 12}})
            .Group(111, {{21, 0, 13}, {30, 0, 14}, {31, 0, 15}, {25, 0, static_cast<uint32_t>(-1500000)},
                         {26, 0, 2500000}, {27, 0, 1}, {28, 0, 0}, {29, 0, 1000000}})
            .Group(111, {{21, 0, 16}})
            .Group(112, {{21, 0, 17}})
            .Group(113, {{30, 0, 18}, {31, 0, 19}, {12, 0, 20}, {13, 0, 21}, {32, 0, 100}})
            .Group(113, {{32, 0, 101}, {30, 0, 22}})
            .Group(113, {})
            .Group(104, {{2, 0, 1}})
            .Group(105, {{2, 0, 1}}, 0xC000)  // a skipped group is not applied
            .Payload();
    auto store = StoreOver(WithSettings(SettingsContainer(tree)));
    const CpfSettingsBlock* b = store->GetSettingsBlock();
    ASSERT_NE(b, nullptr);
    // Bits 0 and 2 to 8 are set, and bit 1 is clear.
    EXPECT_EQ(b->present, 0x1FDu);
    // Still 100 and not 1, because the second group 105 is of a skipped kind.
    EXPECT_EQ(b->iso_min, 100u);
    // Key 3 occurs twice in group 105, with 800 and then 3200; the later value wins.
    EXPECT_EQ(b->iso_max, 3200u);
    // Both values are truncated toward zero: 1.5 gives 1 and -2.5 gives -2. Key 14 was fixed point
    // and converted first, while key 15 already held float bits.
    EXPECT_EQ(b->g106_key14, 1);
    EXPECT_EQ(b->g106_key15, -2);
    EXPECT_EQ(b->g108_key21, 7u);
    EXPECT_EQ(b->g108_key3, 8u);
    EXPECT_EQ(b->g109_key22, 9u);
    EXPECT_EQ(b->g109_key23, 10u);
    EXPECT_EQ(b->g110_key21, 11u);
    EXPECT_EQ(b->g110_key24, 12u);
    ASSERT_EQ(b->g111_count, 2u);
    const CpfGroup111Record& r0 = b->g111_records[0];
    EXPECT_EQ(r0.key21, 13u);
    EXPECT_EQ(r0.key30, 14u);
    EXPECT_EQ(r0.key31, 15u);
    // Keys 25 to 29 are signed counts of millionths: -1500000 becomes -1.5 and 1 becomes 1e-6.
    EXPECT_EQ(r0.key25, -1.5f);
    EXPECT_EQ(r0.key26, 2.5f);
    EXPECT_EQ(r0.key27, 1e-6f);
    EXPECT_EQ(r0.key28, 0.0f);
    EXPECT_EQ(r0.key29, 1.0f);
    EXPECT_EQ(b->g111_records[1].key21, 16u);
    // Keys that a group leaves out read as zero in its record.
    EXPECT_EQ(b->g111_records[1].key25, 0.0f);
    EXPECT_EQ(b->g112_key21, 17u);
    // The third group 113 has no entries but still takes up a record.
    ASSERT_EQ(b->g113_count, 3u);
    const CpfGroup113Record& t0 = b->g113_records[0];
    EXPECT_EQ(t0.key30, 18u);
    EXPECT_EQ(t0.key31, 19u);
    EXPECT_EQ(t0.key12, 20u);
    EXPECT_EQ(t0.key13, 21u);
    EXPECT_EQ(t0.key32, 100u);
    EXPECT_EQ(b->g113_records[1].key32, 0u);  // 101 is above the limit
    EXPECT_EQ(b->g113_records[1].key30, 22u);
    EXPECT_EQ(b->g113_records[2].key30, 0u);

    // The parsed tree: skipped entries dropped, group values replaced by group indices,
    // fixed-point values converted at every level, child groups not followed.
    ASSERT_EQ(store->settings_entries.count, 14u);
    EXPECT_EQ(store->settings_entries.entries[0].key, 1u);
    EXPECT_EQ(store->settings_entries.entries[0].value, 0x40200000u);
    EXPECT_EQ(store->settings_entries.entries[1].key, 105u);
    EXPECT_EQ(store->settings_entries.entries[1].value, 0u);
    EXPECT_EQ(store->settings_entries.entries[13].key, 104u);
    // A group's value is now its position in settings_groups: 104 is the thirteenth group kept,
    // hence 12.
    EXPECT_EQ(store->settings_entries.entries[13].value, 12u);
    ASSERT_EQ(store->settings_groups.count, 13u);
    // Index 2 is group 107, after 105 and 106.
    const CpfSettingsList& g107 = store->settings_groups.lists[2];
    ASSERT_EQ(g107.count, 2u);
    EXPECT_EQ(g107.entries[0].kind, kKindGroup);
    // A group inside a group keeps its raw value. It is not an index into settings_groups and must
    // not be used as one.
    EXPECT_EQ(g107.entries[0].value, 0x1234u);
    EXPECT_EQ(g107.entries[1].value, Bits(1.0f));
}

TEST_F(CpfSettingsTest, Group106TruncatesAndSaturates)
{
    // C++ leaves the conversion of a float outside the int32_t range undefined, so the limits and
    // NaN need answers of their own. 0x4EFFFFFF is the last float below 2^31 and must convert
    // exactly, while the next one, 2^31 itself, already saturates. On the negative side -2^31
    // still fits.
    const struct {
        uint32_t bits;
        int32_t expected;
    } cases[] = {
        {0x40490FDBu, 3},           // 3.14159274
        {0xC0200000u, -2},          // -2.5
        {0x4EFFFFFFu, 2147483520},  // largest float below 2^31
        {0x4F000000u, INT32_MAX},   // 2^31
        {0x7F800000u, INT32_MAX},   // infinity
        {0xCF000000u, INT32_MIN},   // -2^31, exact
        {0xCF800000u, INT32_MIN},   // -2^32
        {0x7FC00000u, 0},           // NaN
        {5u, 0},                    // raw integer bits read as a float: a tiny denormal
    };
    for (const auto& c : cases) {
        // Kind 0 passes the bits through unchanged; kKindFixed would convert them first.
        const auto tree = SettingsTreeWriter().Group(106, {{14, 0, c.bits}}).Payload();
        auto store = StoreOver(WithSettings(SettingsContainer(tree)));
        ASSERT_NE(store->GetSettingsBlock(), nullptr);
        EXPECT_EQ(store->GetSettingsBlock()->g106_key14, c.expected) << std::hex << c.bits;
    }
}

TEST_F(CpfSettingsTest, RecordGroupsBeyondTheBlockAreLeftOut)
{
    SettingsTreeWriter w;
    for (uint32_t i = 0; i < 12; ++i)
        w.Group(111, {{21, 0, i}});
    for (uint32_t i = 0; i < 7; ++i)
        w.Group(113, {{30, 0, 100 + i}});
    auto store = StoreOver(WithSettings(SettingsContainer(w.Payload())));
    const CpfSettingsBlock* b = store->GetSettingsBlock();
    ASSERT_NE(b, nullptr);
    // The block has room for 10 records of group 111 and 5 of group 113. The first ones in file
    // order are kept, so index 9 holds 9 and index 4 holds 100 + 4. The surplus is dropped without
    // refusing the tree.
    ASSERT_EQ(b->g111_count, 10u);
    EXPECT_EQ(b->g111_records[9].key21, 9u);
    ASSERT_EQ(b->g113_count, 5u);
    EXPECT_EQ(b->g113_records[4].key30, 104u);
    EXPECT_EQ(b->present, 0x100u);
}

TEST_F(CpfSettingsTest, EmptyTreeGivesAZeroBlock)
{
    auto store = StoreOver(WithSettings(SettingsContainer(SettingsTreeWriter().Payload())));
    const CpfSettingsBlock* b = store->GetSettingsBlock();
    // An empty tree is valid and gives a block of zeros. A null block is kept for trees that are
    // missing or refused.
    ASSERT_NE(b, nullptr);
    const CpfSettingsBlock zero = {};
    EXPECT_EQ(std::memcmp(b, &zero, sizeof(zero)), 0);
}

TEST_F(CpfSettingsTest, BareSettingsContainerIsTheWholeFile)
{
    const auto halb = SettingsContainer(SettingsTreeWriter().Group(112, {{21, 0, 5}}).Payload());
    auto store = StoreOver(halb);
    ASSERT_NE(store->GetSettingsBlock(), nullptr);
    EXPECT_EQ(store->GetSettingsBlock()->g112_key21, 5u);
    // Without a surrounding parameter file, the settings container covers the file from end to
    // end.
    EXPECT_EQ(store->settings_container->size, halb.size());
}

// Offsets and counts of the tree come from the file; any that reach outside the tree record
// refuse the tree. The base tree is 36 bytes: header, one group entry at 16, its list at 24
// (count 1 and one child).
TEST_F(CpfSettingsTest, TreeReachingOutsideItsRecordIsRefused)
{
    const std::vector<uint8_t> base = SettingsTreeWriter().Group(105, {{2, 0, 100}}).Payload();
    ASSERT_EQ(base.size(), 36u);
    // The unpatched tree has to parse, or the refusals below would prove nothing about the
    // patches.
    ASSERT_NE(StoreOver(WithSettings(SettingsContainer(base)))->GetSettingsBlock(), nullptr);
    struct Patch {
        const char* what;
        std::vector<std::pair<size_t, uint32_t>> words;  // (offset, value)
    };
    // The word at 0 is the entries offset, 4 the lists offset, 12 the entry count, 20 the group's
    // value and 24 the child count. Entries take 8 bytes, so three of them from offset 16 end at
    // 40, past 36. A count of 0x20000000 times 8 is 0 in 32 bits, and 0xFFFFFFF0 + 0x28 comes back
    // to 24, the real list. Sums and products must therefore be checked at a width where they
    // cannot wrap.
    const Patch patches[] = {
        {"entry count past the tree", {{12, 3}}},
        {"entry count whose byte size wraps 32 bits", {{12, 0x20000000u}}},
        {"entries offset past the tree", {{0, 37}}},
        {"entries offset that wraps 32 bits", {{0, 0xFFFFFFF8u}}},
        {"lists offset leaves no room for the count", {{4, 33}}},
        {"lists offset plus group value wraps 32 bits to the list", {{4, 0xFFFFFFF0u}, {20, 0x28}}},
        {"group value past the tree", {{20, 40}}},
        {"child count past the tree", {{24, 2}}},
        {"child count whose byte size wraps 32 bits", {{24, 0x20000000u}}},
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> tree = base;
        for (const auto& w : p.words)
            qvtest::PutU32(tree, w.first, w.second);
        auto store = StoreOver(WithSettings(SettingsContainer(tree)));
        EXPECT_EQ(store->GetSettingsBlock(), nullptr) << p.what;
        // A refused tree leaves no partly parsed entries behind, and the tuning blob stays usable.
        EXPECT_EQ(store->settings_entries.count, 0u) << p.what;
        ASSERT_NE(store->tuning, nullptr) << p.what;
        EXPECT_EQ(store->tuning->size, OxabBlob().size()) << p.what;
    }

    // The four extra bytes lie outside the container's own total. For a nested settings container
    // the total has to match the record's payload exactly.
    std::vector<uint8_t> padded_halb = SettingsContainer(base);
    padded_halb.resize(padded_halb.size() + 4, 0);
    const struct {
        const char* what;
        std::vector<uint8_t> halb;
    } containers[] = {
        {"tree shorter than its header", SettingsContainer(std::vector<uint8_t>(base.begin(), base.begin() + 12))},
        {"container larger than its total size", padded_halb},
        {"no record 3", qvtest::WriteContainer("HALB", {qvtest::CpfRecord{4, 2, base}})},
        {"empty record 3", qvtest::WriteContainer("HALB", {qvtest::CpfRecord{3, 2, {}}})},
        {"malformed tree record", qvtest::WithRecordSize(SettingsContainer(base), 24, 6)},
    };
    for (const auto& c : containers) {
        auto store = StoreOver(WithSettings(c.halb));
        EXPECT_EQ(store->GetSettingsBlock(), nullptr) << c.what;
    }
}

TEST_F(CpfSettingsTest, NoSettingsContainerGivesNoBlock)
{
    auto store = StoreOver(CpfWriter().Tuning(OxabBlob()).Bytes());
    // This differs from a file that is a bare tuning blob, where settings_container stays null.
    // Code that uses the container has to handle both.
    ASSERT_NE(store->settings_container, nullptr);  // an empty view: no record (3, 2)
    EXPECT_EQ(store->settings_container->size, 0u);
    EXPECT_EQ(store->GetSettingsBlock(), nullptr);
}

// One pair payload with the lists expected before and after the split.
struct PairCase {
    const char* what;
    std::vector<uint8_t> payload;
    std::vector<CpfPair> head;
    std::vector<CpfPair> tail;
};

// With a null pointer and a count of 0 this gives an empty vector, which is what an empty head or
// tail relies on.
std::vector<CpfPair> ListOf(const CpfPair* p, uint32_t n)
{
    return std::vector<CpfPair>(p, p + n);
}

TEST_F(CpfSettingsTest, PairsSplitAtTheLastSeparator)
{
    // Pair data at an odd offset: four bytes, offset 9, length 8, one filler byte, one pair.
    const std::vector<uint8_t> odd = {0, 0, 0, 0, 9, 0, 8, 0, 0xEE, 5, 0, 0, 0, 6, 0, 0, 0};
    // A separator is a pair with both halves equal to kSep; one half alone is ordinary data. Only
    // the last separator splits and goes into neither list, while earlier ones stay in the head.
    // Without any separator the pairs all belong to the head. Bytes left over after the last whole
    // 8-byte pair are ignored.
    const PairCase cases[] = {
        {"20 bytes: two pairs, 4 bytes ignored", PairPayload({{1, 2}, {3, 4}}, 4), {{1, 2}, {3, 4}}, {}},
        {"separator alone", PairPayload({{kSep, kSep}}), {}, {}},
        {"no pairs", PairPayload({}), {}, {}},
        {"the last separator splits",
         PairPayload({{1, 1}, {kSep, kSep}, {2, 2}, {kSep, kSep}, {3, 3}}),
         {{1, 1}, {kSep, kSep}, {2, 2}},
         {{3, 3}}},
        {"a half separator is a pair", PairPayload({{kSep, 0}, {0, kSep}}), {{kSep, 0}, {0, kSep}}, {}},
        {"separator first", PairPayload({{kSep, kSep}, {7, 8}}), {}, {{7, 8}}},
        {"separator last", PairPayload({{7, 8}, {kSep, kSep}}), {{7, 8}}, {}},
        {"pairs at an odd offset", odd, {{5, 6}}, {}},
    };
    for (const PairCase& c : cases) {
        auto store = StoreOver(WithDriver(DriverContainer(c.payload)));
        const CpfPairLists* p = store->GetPairLists();
        // Even a payload without pairs gives a result; null is kept for missing or refused data.
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(ListOf(p->head, p->head_count), c.head) << c.what;
        EXPECT_EQ(ListOf(p->tail, p->tail_count), c.tail) << c.what;
        // An empty list has a null pointer, so callers should go by the counts.
        EXPECT_EQ(p->head == nullptr, c.head.empty()) << c.what;
        EXPECT_EQ(p->tail == nullptr, c.tail.empty()) << c.what;
    }
}

TEST_F(CpfSettingsTest, PairDataReachingOutsideItsRecordIsRefused)
{
    std::vector<uint8_t> long_length = PairPayload({{1, 2}});
    // The payload has the offset of the pair data at byte 4 and its length at byte 6, both 16
    // bits. One pair takes 8 bytes, so a length of 16 claims twice what is there.
    qvtest::PutU16(long_length, 6, 16);
    std::vector<uint8_t> far_offset = PairPayload({{1, 2}});
    // The largest 16-bit offset lies far beyond this small record.
    qvtest::PutU16(far_offset, 4, 0xFFFF);
    std::vector<uint8_t> padded_drvb = DriverContainer(PairPayload({{1, 2}}));
    padded_drvb.resize(padded_drvb.size() + 4, 0);
    // A payload of 4 bytes ends before the offset and length fields begin. As with the settings, a
    // driver container must fill its record exactly, so 4 bytes of padding are enough to refuse
    // it.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"no driver container", CpfWriter().Tuning(OxabBlob()).Bytes()},
        {"record shorter than its header", WithDriver(DriverContainer({0, 0, 0, 0}))},
        {"length past the record", WithDriver(DriverContainer(long_length))},
        {"offset past the record", WithDriver(DriverContainer(far_offset))},
        {"no record 2", WithDriver(qvtest::WriteContainer("DRVB", {qvtest::CpfRecord{3, 2, PairPayload({{1, 2}})}}))},
        {"container larger than its total size", WithDriver(padded_drvb)},
    };
    for (const auto& c : cases) {
        auto store = StoreOver(c.file);
        EXPECT_EQ(store->GetPairLists(), nullptr) << c.what;
    }
}

}  // namespace
