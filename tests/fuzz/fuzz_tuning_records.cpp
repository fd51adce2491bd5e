// The private tuning records over arbitrary bytes: the input is read as a tuning blob as it is,
// once more with its header made valid, and then as a single record copy of one of the ids 257 to
// 264 (the first byte picks which), so that sizes the blob walk never hands over (not a multiple
// of 4) are reached too. Afterwards every array the container holds is read to its last element
// by the counts it carries, and the container must free cleanly.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_harness.h"
#include "tuning/oxa_tuning_records.h"
#include "tuning/oxa_tuning_records_defaults.h"

namespace {

using qv_fuzz::Load16;
using qv_fuzz::Load32;
using qv_fuzz::Touch;

// A pointer into a kept record copy, n bytes long, inside it.
void Inside(const uint8_t* rec, const void* p, uint64_t n)
{
    if (p == nullptr)
        return;
    QV_FUZZ_CHECK(rec != nullptr);
    const uint8_t* q = static_cast<const uint8_t*>(p);
    QV_FUZZ_CHECK(q >= rec && static_cast<uint64_t>(q - rec) + n <= Load32(rec));
    Touch(q, n);
}

void CheckRecords(const oxa_tuning_records* r)
{
    if (r->record_257 != nullptr)
        Touch(r->record_257, Load32(r->record_257));
    Inside(r->record_257, r->record_257_payload, 1);
    for (int t = 0; t < 2; ++t) {
        if (r->table_258[t] == nullptr) {
            QV_FUZZ_CHECK(r->table_258_rows[t] == nullptr);
            continue;
        }
        const uint32_t values = r->table_258[t]->values_per_row, rows = r->table_258[t]->row_count;
        QV_FUZZ_CHECK(rows == 0 || r->table_258_rows[t] != nullptr);
        for (uint32_t i = 0; i < rows; ++i)
            Touch(r->table_258_rows[t][i], 2ull * values);
    }
    if (r->af_record != nullptr) {
        QV_FUZZ_CHECK(Load32(r->af_record) >= 40);
        Touch(r->af_record, Load32(r->af_record));
    }
    Inside(r->af_record, r->af_grid, 2);

    const uint64_t a = Load16(r->awb_header + 70), b = Load16(r->awb_header + 72), c = Load16(r->awb_header + 74),
                   d = Load16(r->awb_header + 76);
    if (r->awb_tables != nullptr) {
        QV_FUZZ_CHECK(b <= 10);
        for (uint64_t i = 0; i < b; ++i)
            Touch(r->awb_tables[i].items, 26ull * r->awb_tables[i].item_count);
    }
    Touch(r->awb_items8, r->awb_items8 != nullptr ? 8 * a : 0);
    Touch(r->awb_words, r->awb_words != nullptr ? 4 * c : 0);
    Touch(r->awb_items18, r->awb_items18 != nullptr ? 20 * d : 0);
    Touch(r->awb_extra, r->awb_extra != nullptr ? 46 : 0);
    Touch(r->awb_flag, r->awb_flag != nullptr ? 2 : 0);

    const oxa_exposure_params* ex = r->exposure;
    QV_FUZZ_CHECK(ex != nullptr);
    Touch(r->exposure_programs, 48ull * ex->program_count);
    Touch(r->flash_thresholds, 12ull * ex->program_count);
    Touch(r->program_selectors, 4ull * ex->selector_count);
    QV_FUZZ_CHECK(ex->grid_count == 0 || ex->grids != nullptr);
    for (uint32_t i = 0; i < ex->grid_count; ++i) {
        const oxa_weight_grid& g = ex->grids[i];
        if (g.weights != nullptr)
            Touch(g.weights, uint64_t{g.width} * g.height);
    }
    QV_FUZZ_CHECK(ex->shadow_cap_q15 >= ex->level_high_q15);
    Touch(r->sa_list, 4ull * r->sa_list_count);

    if (r->record_263 != nullptr)
        Touch(r->record_263, Load32(r->record_263));
    Inside(r->record_263, r->pa_factor_pairs, 1);
    if (r->pa_record != nullptr) {
        const uint64_t n = Load16(r->pa_record + 10), m = Load16(r->pa_record + 12);
        Inside(r->pa_record, r->pa_keys, 4 * m);
        for (uint64_t i = 0; r->pa_entries != nullptr && i < n; ++i) {
            Inside(r->pa_record, r->pa_entries[i].chromaticity, 20);
            Inside(r->pa_record, r->pa_entries[i].matrices, 36 * m);
        }
    }
}

struct Free {
    void operator()(oxa_tuning_records* r) const { oxa_tuning_records_free(r); }
};

void ParseBlob(oxa_tuning_records* r, const uint8_t* data, size_t size, bool fix)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size + 1]);
    if (size != 0)
        std::memcpy(copy.get(), data, size);
    if (fix && size >= 24) {
        // Makernote validity with the byte-sum checksum.
        std::memcpy(copy.get(), "OXAB", 4);
        for (int i = 0; i < 4; ++i)
            copy[4 + i] = static_cast<uint8_t>(size >> (8 * i));
        uint32_t sum = 0;
        for (size_t i = 24; i < size; ++i)
            sum += copy[i];
        for (int i = 0; i < 4; ++i)
            copy[20 + i] = static_cast<uint8_t>(sum >> (8 * i));
    }
    qv_binary_data blob{copy.get(), static_cast<uint32_t>(size)};
    const int32_t rc = oxa_tuning_records_parse(&blob, r);
    QV_FUZZ_CHECK(rc == 0 || rc == 8);
}

// The whole input as one record copy whose size word is its length.
void ParseRecord(oxa_tuning_records* r, const uint8_t* data, size_t size)
{
    if (size < 8)
        return;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    QV_FUZZ_CHECK(copy != nullptr);
    std::memcpy(copy, data, size);
    for (int i = 0; i < 4; ++i)
        copy[i] = static_cast<uint8_t>(size >> (8 * i));
    const uint16_t id = static_cast<uint16_t>(257 + data[0] % 8);
    copy[6] = static_cast<uint8_t>(id);
    copy[7] = static_cast<uint8_t>(id >> 8);
    const int32_t rc = oxa_tuning_record_parse(copy, r);
    QV_FUZZ_CHECK(rc == 0 || rc == -1 || rc == 4 || rc == 8);
    if (rc != 0)
        std::free(copy);
}

}  // namespace

QV_FUZZ_TARGET(tuning_records)
{
    if (size > UINT32_MAX)
        return 0;
    std::unique_ptr<oxa_tuning_records, Free> r(oxa_tuning_records_create());
    QV_FUZZ_CHECK(r != nullptr);
    ParseBlob(r.get(), data, size, false);
    CheckRecords(r.get());
    ParseBlob(r.get(), data, size, true);
    CheckRecords(r.get());
    ParseRecord(r.get(), data, size);
    CheckRecords(r.get());
    return 0;
}
