// The store's container tests, its blobs and views, the nested-container extraction rules
// and the fingerprint cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "blob_builder.h"
#include "cpf_test_util.h"
#include "support/cpf_writer.h"
#include "tuning/cpf_container.h"
#include "tuning/cpf_store.h"

namespace {

using namespace cpftest;
using qvtest::BlobBuilder;
using qvtest::CpfRecord;
using qvtest::CpfWriter;
using qvtest::OxabBlob;
using qvtest::WriteContainer;

// 4-byte aligned copy of exactly the container's size.
struct Aligned {
    // One word more than needed is reserved, so an empty input still gives data() a real address
    // and a test may claim a length slightly above the content. For 36 bytes this makes 9 + 1 = 10
    // words.
    explicit Aligned(const std::vector<uint8_t>& b) : words((b.size() + 3) / 4 + 1), size(b.size())
    {
        // The data pointer of an empty vector may be null, which memcpy does not allow even for
        // zero bytes.
        if (!b.empty())
            std::memcpy(words.data(), b.data(), b.size());
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words.data()); }
    // Storing words rather than bytes is what gives data() its 4-byte alignment.
    std::vector<uint32_t> words;
    size_t size;
};

TEST(CpfContainerTest, WordSumLeavesTrailingBytesOut)
{
    const std::vector<uint8_t> b = {1, 0, 0, 0, 2, 0, 0, 1, 9, 9, 9};
    // The two whole words are 1 and 0x01000002, and the three 9s are ignored. This differs from
    // the makernote sum, which pads such a tail to a word.
    EXPECT_EQ(container_word_sum(b.data(), 11), 0x01000003u);
    EXPECT_EQ(container_word_sum(b.data(), 3), 0u);
}

TEST(CpfContainerTest, FindRecordMatchesIdAndTypeAndStopsAtAMalformedRecord)
{
    // Records at 24 (id 1 type 2, 12 bytes), 36 (id 3 type 2, 8 bytes), 44 (id 1 type 5, 12 bytes).
    const std::vector<uint8_t> c = WriteContainer(
        "CPFF", {CpfRecord{1, 2, {1, 2, 3, 4}}, CpfRecord{3, 2, {}}, CpfRecord{1, 5, {5, 6, 7, 8}}});
    // The payload offsets in the table rest on this layout: 24 + 12 + 8 + 12 = 56, with each
    // payload 8 bytes after the start of its record.
    ASSERT_EQ(c.size(), 56u);
    // An id or type of 0 matches anything. A search that finds nothing returns 0 with a null
    // payload, while 8 means the container was refused, so callers must look at the pointer as
    // well as the code. An empty payload is still a match: its pointer is set and its size is 0.
    // The search stops at the first match, so damage behind it goes unnoticed, but damage before
    // it gives 8.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t available;  // 0: the bytes' size
        uint16_t id;
        uint8_t type;
        int32_t rc;
        uint32_t at;  // payload offset, 0 for none
        uint32_t size;
    } cases[] = {
        {"id and type", c, 0, 1, 2, 0, 32, 4},
        {"the first of an id", c, 0, 1, 0, 0, 32, 4},
        {"by type", c, 0, 1, 5, 0, 52, 4},
        {"any record", c, 0, 0, 0, 0, 32, 4},
        {"empty payload", c, 0, 3, 0, 0, 44, 0},
        {"none matches", c, 0, 9, 0, 0, 0, 0},
        {"malformed after the match", qvtest::WithRecordSize(c, 44, 6), 0, 3, 2, 0, 44, 0},
        {"size not a multiple of 4 before the match", qvtest::WithRecordSize(c, 24, 10), 0, 3, 2, 8, 0, 0},
        {"size below 8", qvtest::WithRecordSize(c, 24, 4), 0, 3, 2, 8, 0, 0},
        {"size past the total", qvtest::WithRecordSize(c, 44, 16), 0, 9, 0, 8, 0, 0},
        {"total below 32", qvtest::WithTotalSize(c, 28), 0, 9, 0, 8, 0, 0},
        {"total not a multiple of 4", qvtest::WithTotalSize(c, 54), 0, 9, 0, 8, 0, 0},
        {"total past the bytes", c, 52, 1, 2, 8, 0, 0},
        {"total far past the bytes", qvtest::WithTotalSize(c, 0xFFFFFFF0u), 0, 1, 2, 8, 0, 0},
        {"header cut", qvtest::Truncated(c, 20), 0, 1, 2, 8, 0, 0},
    };
    for (const auto& k : cases) {
        const Aligned a(k.bytes);
        // Both outputs start with values that are wrong for a miss, so the checks below prove that
        // the function clears them when it finds nothing or fails.
        const uint8_t* payload = a.data();
        uint32_t size = 77;
        const uint64_t available = k.available != 0 ? k.available : a.size;
        EXPECT_EQ(container_find_record(a.data(), available, k.id, k.type, &payload, &size), k.rc) << k.what;
        EXPECT_EQ(payload, k.at != 0 ? a.data() + k.at : nullptr) << k.what;
        EXPECT_EQ(size, k.size) << k.what;
    }
    const Aligned a(c);
    const uint8_t* payload = nullptr;
    uint32_t size = 0;
    // The container is intact here and only its address is off by one.
    EXPECT_EQ(container_find_record(a.data() + 1, 52, 1, 2, &payload, &size), 8);  // misaligned
    EXPECT_EQ(container_find_record(nullptr, 56, 1, 2, &payload, &size), 8);
}

TEST(CpfContainerTest, ValidateNeedsAlignmentMagicSizeAndTheWordRule)
{
    // Worked by hand: the words other than the checksum of {"CPFF", 36, v1, v2, 0} and the
    // record {12, 1, 0, 2, 9 9 9 9} add up to 0x765B9381.
    const std::vector<uint8_t> good =
        BlobBuilder().header("CPFF", 36, 0, 0x765B9381u).record(12, 1, 0, 2, {9, 9, 9, 9}).bytes();
    const Aligned a(good);
    EXPECT_EQ(container_validate(a.data(), 36, QV_MAGIC_CPFF), 0);
    // The claimed 40 bytes lie within the spare word that Aligned adds, and the sum still covers
    // just the 36 bytes of the total.
    EXPECT_EQ(container_validate(a.data(), 40, QV_MAGIC_CPFF), 0);  // total below the length is fine
    EXPECT_EQ(container_validate(a.data(), 35, QV_MAGIC_CPFF), 8);
    EXPECT_EQ(container_validate(a.data(), 36, QV_MAGIC_OXAB), 8);
    EXPECT_EQ(container_validate(a.data() + 0, 36, QV_MAGIC_CPFF), 0);
    const Aligned bad(qvtest::WithBadChecksum(good));
    EXPECT_EQ(container_validate(bad.data(), 36, QV_MAGIC_CPFF), 8);
    // One leading byte moves an unchanged container to an odd address, so its magic, size and
    // checksum remain right.
    std::vector<uint8_t> shifted(1, 0);
    shifted.insert(shifted.end(), good.begin(), good.end());
    const Aligned s(shifted);
    EXPECT_EQ(container_validate(s.data() + 1, 36, QV_MAGIC_CPFF), 8);  // misaligned
    EXPECT_EQ(container_validate(nullptr, 36, QV_MAGIC_CPFF), 8);
}

class ConfBlobTest : public QuietLog {};

TEST_F(ConfBlobTest, ViewsStayInsideTheirParent)
{
    // A blob of size 0 has no storage at all: data stays null, which the copies into store files
    // further down have to allow for.
    ConfBlob none(uint64_t{0});
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.size, 0u);

    ConfBlob parent(uint64_t{16});
    ASSERT_NE(parent.data, nullptr);
    EXPECT_FALSE(parent.is_view);
    // Offset 16 with length 0 is still inside, but 17 is not, even with length 0. The two wrapping
    // rows would pass a plain test of offset + length <= 16, because in 64 bits 8 + (UINT64_MAX -
    // 4) gives 3 and UINT64_MAX + 2 gives 1.
    const struct {
        const char* what;
        uint64_t offset;
        uint64_t length;
        bool made;
    } by_offset[] = {
        {"all of it", 0, 16, true},
        {"the tail", 12, 4, true},
        {"empty at the end", 16, 0, true},
        {"one byte past", 12, 5, false},
        {"offset past", 17, 0, false},
        {"length that wraps", 8, UINT64_MAX - 4, false},
        {"offset that wraps", UINT64_MAX, 2, false},
    };
    for (const auto& c : by_offset) {
        // A view that cannot be made is not an exception: it is left with null data and size 0.
        ConfBlob v(&parent, c.offset, c.length);
        EXPECT_EQ(v.data != nullptr, c.made) << c.what;
        EXPECT_EQ(v.size, c.made ? c.length : 0u) << c.what;
        if (c.made) {
            EXPECT_TRUE(v.is_view);
            EXPECT_EQ(v.data, parent.data + c.offset);
        }
    }
    // The same bounds apply when the start is given as an address: 4 + 12 reaches the end exactly
    // and 4 + 13 is one too many. An address beyond the parent is refused even for an empty view.
    const struct {
        const char* what;
        const uint8_t* at;
        uint64_t length;
        bool made;
    } by_address[] = {
        {"inside", parent.data + 4, 12, true},
        {"past the end", parent.data + 4, 13, false},
        {"below the data", parent.data - 1, 1, false},
        {"far away", parent.data + 4096, 0, false},
    };
    for (const auto& c : by_address) {
        ConfBlob v(&parent, c.at, c.length);
        EXPECT_EQ(v.data, c.made ? c.at : nullptr) << c.what;
        EXPECT_EQ(v.size, c.made ? c.length : 0u) << c.what;
    }
    // The explicit uint64_t selects the offset form; a plain 0 could also be a null pointer and
    // would make the call ambiguous with the address form.
    ConfBlob orphan(nullptr, uint64_t{0}, uint64_t{0});
    EXPECT_EQ(orphan.data, nullptr);
    EXPECT_FALSE(orphan.is_view);
}

class CpfExtractTest : public QuietLog {};

// How the tuning blob is taken from a file, by what the file holds and whether its fingerprint
// was known.
TEST_F(CpfExtractTest, TuningBlobByFileAndKnownState)
{
    const std::vector<uint8_t> oxab = OxabBlob({3, 9}, 2);
    const std::vector<uint8_t> cpf = CpfWriter().Tuning(oxab).Bytes();
    const std::vector<uint8_t> other_type = CpfWriter().Record(CpfRecord{1, 3, oxab}).Bytes();
    // What a case expects in the tuning field: a null pointer, a view of size 0, a view over the
    // whole file, or a view of just the nested blob.
    enum Field { kNone, kEmpty, kWhole, kOxab };
    // A known fingerprint waives the checksum and nothing else: a cut file, a total past the end
    // or a container of another kind still fails. A sound parameter file without record (1, 2) is
    // a success with an empty view, so CPF_S_OK alone does not mean there is tuning data.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool known;
        int32_t hr;
        Field field;
    } cases[] = {
        {"parameter file", cpf, false, CPF_S_OK, kOxab},
        {"parameter file without (1, 2)", CpfWriter().Record(CpfRecord{9, 2, {1, 2}}).Bytes(), false, CPF_S_OK, kEmpty},
        {"parameter file of a bare header", CpfWriter().Bytes(), false, CPF_E_FAIL, kNone},  // below 32 bytes
        {"record 1 of another type", other_type, false, CPF_S_OK, kEmpty},
        {"bare tuning blob", oxab, false, CPF_S_OK, kWhole},
        {"parameter file, wrong checksum", qvtest::WithBadChecksum(cpf), false, CPF_E_FAIL, kNone},
        {"tuning blob, wrong checksum", qvtest::WithBadChecksum(oxab), false, CPF_E_FAIL, kNone},
        {"cut parameter file", qvtest::Truncated(cpf, cpf.size() - 4), false, CPF_E_FAIL, kNone},
        {"malformed record", qvtest::WithRecordSize(cpf, 24, 6), false, CPF_E_FAIL, kNone},
        {"three bytes", {'O', 'X', 'A'}, false, CPF_E_FAIL, kNone},
        {"empty", {}, false, CPF_E_FAIL, kNone},
        {"known tuning blob, wrong checksum", qvtest::WithBadChecksum(oxab), true, CPF_S_OK, kWhole},
        {"known parameter file, wrong checksum", qvtest::WithBadChecksum(cpf), true, CPF_S_OK, kOxab},
        {"known parameter file, cut", qvtest::Truncated(cpf, cpf.size() - 4), true, CPF_E_FAIL, kNone},
        {"known parameter file, total far past", qvtest::WithTotalSize(cpf, 0xFFFFFFF0u), true, CPF_E_FAIL, kNone},
        {"known settings container", qvtest::SettingsContainer({}), true, CPF_E_FAIL, kNone},
        {"known empty file", {}, true, CPF_E_FAIL, kNone},
    };
    for (const auto& c : cases) {
        // A fresh store per case makes sure that a non-null tuning field was set by this call.
        CpfStore s;
        s.file = new ConfBlob(c.file.size());
        if (!c.file.empty())
            std::memcpy(s.file->data, c.file.data(), c.file.size());
        EXPECT_EQ(s.ExtractTuning(c.known), c.hr) << c.what;
        switch (c.field) {
        case kNone:
            EXPECT_EQ(s.tuning, nullptr) << c.what;
            break;
        case kEmpty:
            ASSERT_NE(s.tuning, nullptr) << c.what;
            EXPECT_EQ(s.tuning->size, 0u) << c.what;
            break;
        case kWhole:
            ASSERT_NE(s.tuning, nullptr) << c.what;
            // Equal pointers prove that a bare tuning blob is viewed in place and not copied.
            EXPECT_EQ(s.tuning->data, s.file->data) << c.what;
            EXPECT_EQ(s.tuning->size, c.file.size()) << c.what;
            break;
        case kOxab:
            ASSERT_NE(s.tuning, nullptr) << c.what;
            EXPECT_TRUE(s.tuning->is_view) << c.what;
            EXPECT_EQ(Bytes(s.tuning->data, s.tuning->size), oxab) << c.what;
            break;
        }
    }
    // A store with no file at all gives CPF_E_POINTER, unlike the file of size 0 above, which
    // gives CPF_E_FAIL.
    CpfStore empty;
    EXPECT_EQ(empty.ExtractTuning(false), CPF_E_POINTER);
}

TEST_F(CpfExtractTest, MissingDriverContainerIsNoFailure)
{
    const std::vector<uint8_t> oxab = OxabBlob();
    CpfStore s;
    s.file = new ConfBlob(oxab.size());
    std::memcpy(s.file->data, oxab.data(), oxab.size());
    // The file is a bare tuning blob, so neither nested container can exist. That is a success for
    // the driver container and a failure for the settings container, though both fields stay null.
    EXPECT_EQ(s.ExtractDriverContainer(false), CPF_S_OK);
    EXPECT_EQ(s.driver_container, nullptr);
    EXPECT_EQ(s.ExtractSettingsContainer(false), CPF_E_FAIL);
    EXPECT_EQ(s.settings_container, nullptr);
    // With the containers null, both later steps report -1.
    EXPECT_EQ(s.BuildPairLists(), -1);
    EXPECT_EQ(s.FillSettingsBlock(), -1);
}

TEST(StatStoreTest, HoldsOneToElevenFingerprintsComparedWhole)
{
    StatStore store;
    StatFingerprint fp = {};
    for (int i = 1; i <= 11; ++i) {
        fp.size = i;
        ASSERT_TRUE(cpf_stat_cache_add(store, fp));
        EXPECT_EQ(store.count, i);
    }
    // The twelfth add does not push out the oldest entry; it empties the full store and starts
    // again at index 0 with a count of 1.
    fp.size = 12;
    ASSERT_TRUE(cpf_stat_cache_add(store, fp));
    EXPECT_EQ(store.count, 1);
    EXPECT_EQ(store.entries[0].size, 12);
    EXPECT_TRUE(store.Contains(fp));
    // A difference in a single field is enough to make a fingerprint unknown.
    StatFingerprint other = fp;
    other.change_ns = 1;
    EXPECT_FALSE(store.Contains(other));
    // Size 5 was added in the loop but must be gone after the restart.
    fp.size = 5;
    EXPECT_FALSE(store.Contains(fp));
}

}  // namespace
