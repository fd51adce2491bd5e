/*
 * Checks that a deep copy of a parsed table stands on its own: the source is parsed from a blob,
 * copied, then freed before the copy is read, so a pointer still aimed at the source would show up
 * as a wrong value or a sanitizer report. Members are compared by position through Member and
 * Groups, and the contents against the known default tuning. The last test makes each allocation
 * of the parser and of the copy fail in turn, using the shared counter in cmc_alloc, which must be
 * disarmed again after each run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "cmc_test_util.h"
#include "qv/qv_cmc.h"
#include "support/tuning_blob_writer.h"
#include "tuning/cmc_alloc.h"

namespace {

using namespace cmctest;

// Members that are owned tables rather than pointers into the record copy.
const std::set<int> kTables = {24, 43, 45, 49, 52};

// Takes byte copies keyed by the position of a group's first member, not by record id, so the
// result outlives the table it was read from.
std::map<int, std::vector<uint8_t>> RecordBytes(const qv_cmc_t* c)
{
    std::map<int, std::vector<uint8_t>> out;
    for (const Group& g : Groups()) {
        // Group 24 is left out because its first member is an owned table: its leading size word
        // gives the length of the source record, not of that memory block.
        const uint8_t* rec = Member(c, g.first);
        if (rec != nullptr && g.id != 24)
            out[g.first] = std::vector<uint8_t>(rec, rec + Load32(rec));
    }
    return out;
}

// Every pointer member of a group lies inside that group's record; a group without its record
// has no member at all.
void ExpectGroupsSound(const qv_cmc_t* c)
{
    for (const Group& g : Groups()) {
        const uint8_t* rec = Member(c, g.first);
        // Starts one past the record itself. Owned tables are skipped further down, since they
        // have their own storage and no fixed place relative to the record.
        for (int i = g.first + 1; i < g.first + g.count; ++i) {
            const uint8_t* p = Member(c, i);
            if (rec == nullptr) {
                EXPECT_EQ(p, nullptr) << "record " << g.id << " member " << i;
                continue;
            }
            if (p == nullptr || kTables.count(i) != 0)
                continue;
            EXPECT_GE(p, rec) << "member " << i;
            EXPECT_LT(p, rec + Load32(rec)) << "member " << i;
        }
    }
}

void ExpectDefaultContents(const qv_cmc_t* c)
{
    // Must come first and must be an ASSERT: the lines below dereference these members without
    // testing them.
    for (int i = 0; i < 53; ++i)
        ASSERT_NE(Member(c, i), nullptr) << "member " << i;
    EXPECT_STREQ(c->general_name, "VMC13A 4208x3120 RGGB10 camera module");
    EXPECT_EQ(c->black_level_entries[1].levels[0], 16384);
    EXPECT_EQ(c->active_shading_grid[0], 9011);
    EXPECT_EQ(c->light_source_curves->count, 1);
    EXPECT_EQ(c->light_source_curves->curves[0].values_1[7], 6000);  // 2500 + 7 x 500
    EXPECT_EQ(c->light_source_curves->curves[0].values_2[7], 650);   // 1000 - 7 x 50
    EXPECT_EQ(c->light_source_list->entries[2].header.cie_x, 354);    // 0.3457 x 1024
    EXPECT_EQ(c->light_source_list->entries[2].values[0], 5000u);
    EXPECT_EQ(c->colour_matrix_set_entries[0].chromaticity[0], 2856.0f);
    EXPECT_EQ(c->colour_matrix_set_entries[0].matrix[0], 1.6f);
    EXPECT_EQ(c->colour_matrix_set_entries[0].matrices[0], 1.0f);
    EXPECT_EQ(Load32(c->record_22_entries[0].grid_2), 0x20000u);
    EXPECT_EQ(c->record_27_entries[0].item[19], 19);
    EXPECT_EQ(c->record_27_entries[1].grid[47], 1171);  // 1024 + 47 + 100
    EXPECT_EQ(c->record_20->fraction_bits, 8);
}

TEST(CmcDeepCopyTest, CopyStaysCompleteAfterItsSourceIsFreed)
{
    CmcPtr src = Parse(qvtest::DefaultTuningBlob());
    ASSERT_NE(src, nullptr);
    CmcPtr copy(qv_cmc_deep_copy(src.get()));
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 53; ++i)
        EXPECT_NE(Member(copy.get(), i), Member(src.get(), i)) << "member " << i;
    // The snapshot has to be taken before the reset, as the source's records are gone afterwards.
    std::map<int, std::vector<uint8_t>> expected = RecordBytes(src.get());
    src.reset();

    ExpectDefaultContents(copy.get());
    ExpectGroupsSound(copy.get());
    for (const auto& r : expected) {
        const uint8_t* rec = Member(copy.get(), r.first);
        // 51 is the position of record 27. The size word is checked on its own because it differs
        // from the source, which leaves 32 - 4 = 28 bytes to compare.
        if (r.first == 51) {
            // Record 27 keeps its first 32 bytes, and its size word says so.
            EXPECT_EQ(Load32(rec), 32u);
            EXPECT_EQ(std::memcmp(rec + 4, r.second.data() + 4, 28), 0);
            continue;
        }
        ASSERT_EQ(Load32(rec), r.second.size()) << "member " << r.first;
        EXPECT_EQ(std::memcmp(rec, r.second.data(), r.second.size()), 0) << "member " << r.first;
    }
}

TEST(CmcDeepCopyTest, CopyOfACopyKeepsTheTables)
{
    CmcPtr src = Parse(qvtest::DefaultTuningBlob());
    CmcPtr first(qv_cmc_deep_copy(src.get()));
    src.reset();
    // The first copy's record 27 is only 32 bytes long, so the second copy can get the entries
    // from the entry table alone, not by reading the record again.
    CmcPtr second(qv_cmc_deep_copy(first.get()));
    first.reset();
    ASSERT_NE(second, nullptr);
    ExpectDefaultContents(second.get());
    EXPECT_EQ(Load32(second->record_27), 32u);
}

TEST(CmcDeepCopyTest, NullAndEmptySources)
{
    EXPECT_EQ(qv_cmc_deep_copy(nullptr), nullptr);
    // A blob without records gives a table of null members, which must copy to another such table
    // and not to null.
    CmcPtr empty = Parse(BlobOf({}));
    CmcPtr copy(qv_cmc_deep_copy(empty.get()));
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 53; ++i)
        EXPECT_EQ(Member(copy.get(), i), nullptr) << "member " << i;
}

// Groups whose members are all present.
std::set<uint16_t> CompleteGroups(const qv_cmc_t* c)
{
    std::set<uint16_t> out;
    for (const Group& g : Groups()) {
        bool all = true;
        for (int i = g.first; i < g.first + g.count; ++i)
            all = all && Member(c, i) != nullptr;
        if (all)
            out.insert(g.id);
    }
    return out;
}

// Each allocation in turn fails: the parser and the deep copy lose at most the one group that
// allocation was for, never leave a group half-built, and leak nothing (sanitizer build).
TEST(CmcDeepCopyTest, FailedAllocationCostsOneGroupAtMost)
{
    std::vector<uint8_t> blob = qvtest::DefaultTuningBlob();
    qv_binary_data v = qvtest::View(blob);
    CmcPtr full(qv_cmc_parser_init(&v));
    const std::set<uint16_t> all = CompleteGroups(full.get());
    ASSERT_EQ(all.size(), Groups().size());

    for (int deep = 0; deep < 2; ++deep) {
        // UINT64_MAX is never reached, so this run only counts. The count is read before the
        // counter is disarmed with 0.
        cmc_alloc_fail_at(UINT64_MAX);
        CmcPtr counted(deep ? qv_cmc_deep_copy(full.get()) : qv_cmc_parser_init(&v));
        const uint64_t allocations = cmc_alloc_count();
        cmc_alloc_fail_at(0);
        // Guards against a count near zero, with which the loop below would pass while testing
        // almost nothing.
        ASSERT_GT(allocations, 40u);
        for (uint64_t k = 1; k <= allocations; ++k) {
            cmc_alloc_fail_at(k);
            CmcPtr c(deep ? qv_cmc_deep_copy(full.get()) : qv_cmc_parser_init(&v));
            cmc_alloc_fail_at(0);
            // The first allocation is the table itself; without it there is nothing to return or
            // inspect.
            if (k == 1) {
                EXPECT_EQ(c, nullptr);
                continue;
            }
            ASSERT_NE(c, nullptr) << "allocation " << k;
            ExpectGroupsSound(c.get());
            EXPECT_GE(CompleteGroups(c.get()).size(), all.size() - 1) << "allocation " << k << " deep " << deep;
        }
    }
}

}  // namespace
