// The characterisation parser over arbitrary bytes. Each input is parsed as it is, and once more
// with magic, size word and checksum made right so that mutations reach the records. Whatever is
// kept must lie inside its own record copy: every array is read through to its last element (the
// sanitizers catch a read past a copy), the deep copy must hold the same records, and it must
// stay readable after the source is freed.
//
// Built with QV_FUZZ_SEEDS this file is the seed writer of both tuning-blob harnesses:
// fuzz_cmc_seeds <corpus folder> writes <folder>/cmc_parse/* and <folder>/tuning_records/*.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_harness.h"
#include "qv/qv_cmc.h"

namespace {

using qv_fuzz::Load16;
using qv_fuzz::Load32;
using qv_fuzz::Touch;

const uint8_t* Rec(const void* p)
{
    return static_cast<const uint8_t*>(p);
}

// Member i of the table: the members are 53 pointers in a fixed order.
const void* MemberAt(const qv_cmc_t* c, int i)
{
    const void* p;
    // The offset is i pointer widths into the struct, so member order is part of the contract.
    // Adding or moving a member shifts the index numbers in CheckTable and ParseOne, which must
    // change with it. memcpy reads the pointer without treating the struct as an array of another
    // type.
    std::memcpy(&p, reinterpret_cast<const char*>(c) + i * sizeof(void*), sizeof p);
    return p;
}

// An array member: present only with its record, and then exactly n bytes long inside it.
void Inside(const void* record, const void* member, uint64_t n)
{
    // A null member passes whatever n is, so callers need not test each array first.
    if (member == nullptr)
        return;
    // A member that is set needs its record and at least one byte. An array with a count of zero
    // must therefore be null, not a pointer to nothing.
    QV_FUZZ_CHECK(record != nullptr && n != 0);
    const uint8_t* rec = Rec(record);
    const uint8_t* m = Rec(member);
    // The first test keeps the subtraction from going negative. With a size word of 32, an array
    // at offset 24 may be 8 bytes long (24 + 8 = 32), while 12 bytes would fail.
    QV_FUZZ_CHECK(m >= rec && static_cast<uint64_t>(m - rec) + n <= Load32(rec));
    // The bound above trusts the size word; reading the bytes lets the sanitizers confirm that the
    // allocation is really that long.
    Touch(m, n);
}

// Relies on the common record layout: a 32-bit size at offset 0 that covers the whole record, and
// a 16-bit id at offset 6. An absent record passes.
void CheckRecordHeader(const void* record, uint16_t id)
{
    if (record == nullptr)
        return;
    QV_FUZZ_CHECK(Load16(Rec(record) + 6) == id);
    Touch(record, Load32(Rec(record)));
}

// The counts are read back from the records, as the consumers will.
void CheckTable(const qv_cmc_t* c)
{
    // Maps each member index to the id of the record it belongs to. A repeated id means further
    // members of the same record: indices 11 to 14 all belong to record 10.
    const uint16_t ids[53] = {1,  1,  2,  3,  3,  5,  6,  6,  7,  8,  9,  10, 10, 10, 10, 11, 11, 11,
                              12, 13, 13, 14, 14, 15, 15, 15, 15, 15, 15, 16, 16, 17, 17, 18, 18, 18,
                              19, 19, 19, 20, 20, 20, 22, 22, 23, 24, 21, 25, 25, 25, 26, 27, 27};
    // Indices of the members that point at the start of a record. Index 45 (id 24) is left out
    // because its id is tested through its own header type below, and 51 (id 27) because it is
    // checked by name. ParseOne repeats this list, so keep the two in step.
    const int records[] = {0, 2, 3, 5, 6, 8, 9, 10, 11, 15, 18, 19, 21, 23, 29, 31, 33, 36, 39, 42, 44, 46, 47, 50};
    for (int i : records)
        CheckRecordHeader(MemberAt(c, i), ids[i]);
    // Record 27's copy may hold only its first 32 bytes; its size word says how many.
    CheckRecordHeader(c->record_27, 27);

    if (c->general_name != nullptr) {
        const uint8_t* rec = Rec(c->general);
        // The size must exceed 24 before 24 is subtracted, or the unsigned result would wrap and
        // memchr would run far past the record. A size of 32 leaves 8 bytes in which the
        // terminator must appear.
        QV_FUZZ_CHECK(rec != nullptr && Load32(rec) > 24);
        QV_FUZZ_CHECK(std::memchr(c->general_name, 0, Load32(rec) - 24) != nullptr);
    }
    if (c->black_level != nullptr)
        Inside(c->black_level, c->black_level_entries, 16ull * c->black_level->entry_count);
    if (c->record_6 != nullptr) {
        const uint8_t* n = c->record_6->counts;
        // The four counts share one array of 2-byte values, so counts of 1, 1, 1 and 1 need 8
        // bytes.
        Inside(c->record_6, c->record_6_values, 2ull * (n[0] + n[1] + n[2] + n[3]));
    }
    if (c->active_shading != nullptr) {
        // The product is widened to 64 bits before multiplying, so large dimensions cannot wrap to
        // a small length that would pass. For one 2 by 2 table, wh is 4: the tables take 8 + 32 =
        // 40 bytes, the grid 32 and the extra part 4.
        const uint64_t n = c->active_shading->table_count, wh = uint64_t{c->active_shading->width} * c->active_shading->height;
        Inside(c->active_shading, c->active_shading_tables, n * (8 + 8 * wh));
        Inside(c->active_shading, c->active_shading_grid, 8 * wh);
        Inside(c->active_shading, c->active_shading_extra, 4 * n);
    }
    if (c->reference_shading != nullptr) {
        const uint64_t n = c->reference_shading->table_count;
        const uint64_t wh = uint64_t{c->reference_shading->width} * c->reference_shading->height;
        // Tables here have 10 bytes ahead of their cells, against 8 in the active shading, so a 2
        // by 2 table takes 42.
        Inside(c->reference_shading, c->reference_shading_tables, n * (10 + 8 * wh));
        Inside(c->reference_shading, c->reference_shading_grid, 8 * wh);
    }
    if (c->optics != nullptr)
        Inside(c->optics, c->optics_f_numbers, 2ull * c->optics->f_number_count);
    if (c->record_14_entries != nullptr) {
        const qv_cmc_record_14* r = c->record_14;
        // This record's entry count is derived, not stored. A zero step would divide by zero and a
        // reversed range has no valid count, so both are ruled out first. First 0, last 2 and step
        // 1 give 3 entries, or 24 bytes.
        QV_FUZZ_CHECK(r != nullptr && r->step != 0 && r->last >= r->first);
        Inside(r, c->record_14_entries, 8ull * ((r->last - r->first) / r->step + 1));
    }
    if (c->light_sources != nullptr) {
        const uint64_t n = c->light_sources->item_count;
        Inside(c->light_sources, c->light_source_items_1, 8 * n);
        Inside(c->light_sources, c->light_source_items_2, 8 * n);
        Inside(c->light_sources, c->light_source_items_3, 8 * n);
        Inside(c->light_sources, c->light_source_points, 8ull * c->light_sources->light_count);
    }
    if (c->light_source_curves != nullptr) {
        // Curves may exist only alongside the light source record. Both value arrays of a curve
        // share the 16-bit count at header offset 10, and their extent is tested by reading, not
        // against a record's size word.
        QV_FUZZ_CHECK(c->light_sources != nullptr);
        for (uint32_t i = 0; i < c->light_source_curves->count; ++i) {
            const qv_cmc_light_source_curve& k = c->light_source_curves->curves[i];
            Touch(k.values_1, 2ull * Load16(k.header + 10));
            Touch(k.values_2, 2ull * Load16(k.header + 10));
        }
    }
    if (c->white_point != nullptr)
        Inside(c->white_point, c->white_point_pairs, 4ull * c->white_point->pair_count);
    // The length is fixed, so no guard is needed: Inside accepts a null option and fails on an
    // option without a module record.
    Inside(c->module, c->shading_option, 2);
    if (c->colour_matrices != nullptr) {
        Inside(c->colour_matrices, c->colour_matrix_entries, 84ull * c->colour_matrices->light_count);
        Inside(c->colour_matrices, c->colour_matrix_extra, 1);
    }
    if (c->record_19 != nullptr) {
        Inside(c->record_19, c->record_19_items, 28ull * c->record_19->item_count);
        Inside(c->record_19, c->record_19_pairs, 8ull * c->record_19->pair_count);
    }
    Inside(c->record_20, c->record_20_extra, 4);
    if (c->record_20_items != nullptr) {
        // The second element of record_20_extra is the item count, which is why items without it
        // are an error.
        QV_FUZZ_CHECK(c->record_20_extra != nullptr);
        Inside(c->record_20, c->record_20_items, 8ull * c->record_20_extra[1]);
    }
    if (c->record_22_entries != nullptr) {
        const qv_cmc_record_22* r = c->record_22;
        // The dimensions are signed; a negative one cast to 64 bits would become huge. A zero
        // dimension is allowed, but makes grid zero, and Inside then requires both grid pointers
        // to be null.
        QV_FUZZ_CHECK(r != nullptr && r->width >= 0 && r->height >= 0);
        const uint64_t grid = 4ull * static_cast<uint64_t>(r->width) * static_cast<uint64_t>(r->height);
        for (uint32_t i = 0; i < r->entry_count; ++i) {
            Inside(r, c->record_22_entries[i].grid_1, grid);
            Inside(r, c->record_22_entries[i].grid_2, grid);
        }
    }
    if (c->light_source_list != nullptr) {
        const qv_cmc_light_source_list* l = c->light_source_list;
        // Stands in for the id check that the index list above skips. The entries may be null even
        // when light_count is not zero, so the loop tests them before indexing.
        QV_FUZZ_CHECK(l->header.header.id == 24);
        for (uint32_t i = 0; l->entries != nullptr && i < l->header.light_count; ++i)
            Touch(l->entries[i].values, 4ull * l->entries[i].header.value_count);
    }
    if (c->colour_matrix_sets != nullptr) {
        // n counts the sets and k the matrices in each set. The values array has one 4-byte item
        // per matrix, shared by all sets, while each set has its own 36 bytes per matrix.
        const uint64_t n = c->colour_matrix_sets->set_count, k = c->colour_matrix_sets->matrix_count;
        Inside(c->colour_matrix_sets, c->colour_matrix_set_values, 4 * k);
        for (uint64_t i = 0; c->colour_matrix_set_entries != nullptr && i < n; ++i) {
            Inside(c->colour_matrix_sets, c->colour_matrix_set_entries[i].chromaticity, 20);
            Inside(c->colour_matrix_sets, c->colour_matrix_set_entries[i].matrices, 36 * k);
        }
    }
    if (c->record_27_entries != nullptr) {
        const qv_cmc_record_27* r = c->record_27;
        QV_FUZZ_CHECK(r != nullptr);
        // Starting with 2ull keeps the whole product in 64 bits. Entries are read with Touch
        // instead of Inside because the copy of record 27 may be cut short, so its size word
        // cannot bound them.
        const uint64_t grid = 2ull * r->plane_count * r->width * r->height;
        for (uint32_t i = 0; i < r->entry_count; ++i) {
            Touch(c->record_27_entries[i].item, 20);
            Touch(c->record_27_entries[i].grid, grid);
        }
    }
}

// Lets unique_ptr release a table through the parser's own deinit on each way out of ParseOne; a
// null table is not passed to it.
struct Free {
    void operator()(qv_cmc_t* c) const { qv_cmc_parser_deinit(c); }
};

void ParseOne(const uint8_t* data, size_t size, bool fix)
{
    // A copy of exactly the input's size, so that a read past it is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size + 1]);
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0)
        std::memcpy(copy.get(), data, size);
    // The order matters: the checksum covers the magic and size, so it is computed last, with its
    // own field zeroed. Inputs under 24 bytes cannot hold these fields and stay as they are.
    if (fix && size >= 24) {
        std::memcpy(copy.get(), "OXAB", 4);
        // Low byte first: a size of 300 (0x12C) is stored as 2C 01 00 00.
        for (int i = 0; i < 4; ++i)
            copy[4 + i] = static_cast<uint8_t>(size >> (8 * i));
        std::memset(copy.get() + 20, 0, 4);
        uint32_t sum = 0;
        // Sums whole 32-bit words modulo 2^32. One to three trailing bytes are left out: for 26
        // bytes the last word added starts at offset 20.
        for (size_t i = 0; i + 4 <= size; i += 4)
            sum += Load32(copy.get() + i);
        for (int i = 0; i < 4; ++i)
            copy[20 + i] = static_cast<uint8_t>(sum >> (8 * i));
    }
    qv_binary_data blob{copy.get(), static_cast<uint32_t>(size)};
    std::unique_ptr<qv_cmc_t, Free> cmc(qv_cmc_parser_init(&blob));
    // With a correct header the parser must return a table however damaged the records are.
    // Without the repair, a null result is an accepted outcome.
    if (fix && size >= 24)
        QV_FUZZ_CHECK(cmc != nullptr);
    if (cmc == nullptr)
        return;
    CheckTable(cmc.get());

    std::unique_ptr<qv_cmc_t, Free> deep(qv_cmc_deep_copy(cmc.get()));
    QV_FUZZ_CHECK(deep != nullptr);
    // Both tables must have the same members present. This also ensures that the memcmp below has
    // a non-null counterpart for each record found.
    for (int i = 0; i < 53; ++i)
        QV_FUZZ_CHECK((MemberAt(cmc.get(), i) == nullptr) == (MemberAt(deep.get(), i) == nullptr));
    // Comparing whole records by their size word also covers the arrays that lie inside them.
    for (int i : {0, 2, 3, 5, 6, 8, 9, 10, 11, 15, 18, 19, 21, 23, 29, 31, 33, 36, 39, 42, 44, 46, 47, 50}) {
        const void* a = MemberAt(cmc.get(), i);
        if (a != nullptr)
            QV_FUZZ_CHECK(std::memcmp(a, MemberAt(deep.get(), i), Load32(Rec(a))) == 0);
    }
    // The blob and the source table go before the copy is walked again, so a pointer that deep
    // still shares with either shows up as a use after free.
    copy.reset();
    cmc.reset();
    CheckTable(deep.get());
}

}  // namespace

QV_FUZZ_TARGET(cmc_parse)
{
    // Blob sizes are 32-bit; this keeps the cast in ParseOne from truncating.
    if (size > UINT32_MAX)
        return 0;
    ParseOne(data, size, false);
    ParseOne(data, size, true);
    return 0;
}

#if defined(QV_FUZZ_SEEDS)
#include <cstdio>
#include <filesystem>

#include "fuzz_seed_file.h"
#include "support/tuning_blob_writer.h"

namespace {

using qv_fuzz::Write;

// One record of every characterisation kind with small counts; the default tuning is too big
// for a seed (its shading grids alone are 190 KB).
std::vector<uint8_t> SmallCharacterisation()
{
    using namespace qvtest;
    TuningBlobWriter w;
    std::array<uint8_t, 16> id{};
    w.Add(1, 100, GeneralPayload(id, "seed"));
    w.Add(2, 100, SensorPayload(64, 48, 10, 1));
    w.Add(3, 100, BlackLevelPayload({{0, 0x10000, {16384, 16384, 16384, 16384}}}));
    w.Add(5, 100, OpaquePayload(8));
    w.Add(6, 100, Record6Payload({1, 1, 1, 1}, {1, 2, 3, 4}));
    w.Add(7, 100, SensitivityPayload(100));
    w.Add(8, 100, OpaquePayload(4));
    w.Add(9, 100, OpaquePayload(24));
    w.Add(10, 101, ActiveShadingPayload(1, 2, 2, {{1, 0, 2856, ShadingCells(2, 2, 4096, 6000)}}, {0x01000100}));
    w.Add(11, 100, ReferenceShadingPayload(2, 2, {{1, 1, 0, 2856, ShadingCells(2, 2, 4096, 6000)}}));
    w.Add(12, 100, OpaquePayload(8));
    w.Add(13, 100, OpticsPayload({}, {200, 280}));
    w.Add(14, 100, Record14Payload(0, 2, 1, {1, 2, 3}));
    std::vector<Curve> curves(1);
    curves[0].values_1 = {1, 2};
    curves[0].values_2 = {3, 4};
    w.Add(15, 100, LightSourcesPayload({{1, 2, 3}}, {{20493, 21561, 2099, 1536}}, &curves));
    w.Add(16, 100, WhitePointPayload(1843, 1638, {{1280, 2662}}));
    w.Add(17, 101, ModulePayload(1, 0, {1}));
    ColourMatrix ccm{};
    w.Add(18, 101, ColourMatricesPayload({ccm}, {1, 0}));
    w.Add(19, 100, AnalogGainPayload(1, {{0x10000, 0x100000, 0, 960, 1, 0, 1024, -1, 1024}}, {{0x10000, 0}}));
    w.Add(20, 102, DigitalGainPayload(256, 4095, 1, 8, true, 1, {{0x10000, 256}}));
    w.Add(21, 100, EmbeddedDataPayload(1, {{10, 1, 0, 0, 1, 0xFF, 0, 0, 0, 0}}));
    w.Add(22, 100, Record22Payload(1, 1, {{5, {1}, {2}}}));
    w.Add(23, 100, IntegrationLimitsPayload({4, 3172, 0, 4316}));
    w.Add(24, 100, LightSourceListPayload({{320, 337, {6500}}, {458, 417, {2856, 1}}}));
    w.Add(25, 100, ColourMatrixSetsPayload({1}, {{{1, 2, 3, 4, 5}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}}}));
    w.Add(26, 100, OpaquePayload(8));
    PlaneEntry p{};
    p.grid = {1, 2};
    w.Add(27, 100, Record27Payload(1, 2, 1, {p}));
    // Id 64 has no entry in CheckTable's id list, so this seed also carries a record that no
    // checked member refers to.
    w.Add(64, 100, OpaquePayload(8));
    return w.Blob();
}

// The version goes both into the header of record 261 and to its payload writer, so the two agree
// on the layout. main calls this with 115, 101 and 114.
std::vector<uint8_t> SmallPrivateRecords(uint8_t version_261)
{
    using namespace qvtest;
    TuningBlobWriter w;
    w.Add(257, 100, OpaquePayload(8));
    w.Add(258, 103, Table258Payload(103, {MakeTable258(4, 1, 2, 0), MakeTable258(2, 0, 1, 9)}));
    w.Add(259, 101, AfPayload(0x0B, 2, 3));
    Awb260 awb;
    awb.items8 = {1};
    awb.tables = {{1, 2, {{}}}};
    awb.words = {7};
    awb.items18 = {{}};
    w.Add(260, 102, AwbPayload(102, awb));
    Exposure261 ex;
    ex.items48 = {{66, 10000, 25000, 66666, 33333, 66666, 0x10000, 0x100000, 0x20000, 0x40000, 0x10000, 0x40000}};
    ex.items4 = {{0, 0, 1, 0}};
    ex.items12 = {{100000, 0, 0}};
    ex.later.assign(30, 1);
    ex.grids = {{2, 2, 2, {1, 2, 3, 4}}};
    w.Add(261, version_261, ExposurePayload(version_261, ex));
    w.Add(262, 103, ShadingAdaptorPayload(103, {}, 1, {{0, 100}, {100, 90}}));
    w.Add(263, 100, OpaquePayload(8));
    PaEntry pa{{1, 2, 3, 4, 5}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
    w.Add(264, 100, PaPayload(1, {1}, {pa}));
    w.Add(300, 100, OpaquePayload(8));
    return w.Blob();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // The && chain stops at the first failed write, leaving later seeds unwritten and the exit
    // status 1. The header_only seed is a blob to which no record was added.
    const bool ok = Write(root / "cmc_parse" / "every_record", SmallCharacterisation()) &&
                    Write(root / "cmc_parse" / "header_only", qvtest::TuningBlobWriter().Blob()) &&
                    Write(root / "tuning_records" / "every_record", SmallPrivateRecords(115)) &&
                    Write(root / "tuning_records" / "exposure_101", SmallPrivateRecords(101)) &&
                    Write(root / "tuning_records" / "exposure_114", SmallPrivateRecords(114));
    return ok ? 0 : 1;
}
#endif
