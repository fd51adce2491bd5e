// What the statistics store reads of a 3A instance's tuning context: the values of the default
// tuning, the parts that come from the private records alone, and counts that reach past the
// record that holds their array.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "oxa/statistics_context.h"
#include "oxa/tuning_context.h"
#include "qv/qv_cmc.h"
#include "support/tuning_blob_writer.h"
#include "tuning/oxa_tuning_records.h"

namespace {

struct Context {
    std::vector<uint8_t> blob = qvtest::DefaultTuningBlob();
    qv_binary_data tuning = qvtest::View(blob);
    qv_cmc_t* cmc = nullptr;
    oxa_tuning_context* context = nullptr;

    explicit Context(bool with_cmc, bool with_tuning = true)
    {
        cmc = qv_cmc_parser_init(&tuning);
        context = oxa_tuning_context_init(with_tuning ? &tuning : nullptr, nullptr, with_cmc ? cmc : nullptr,
                                          nullptr, nullptr);
    }
    ~Context()
    {
        oxa_tuning_context_deinit(context);
        qv_cmc_parser_deinit(cmc);
    }
};

TEST(OxaStatisticsContext, TakesTheDefaultTuningsRecords)
{
    Context t(true);
    ASSERT_NE(t.context, nullptr);
    ASSERT_NE(t.context->cmc, nullptr);
    oxa_statistics_context* s = oxa_statistics_context_create(t.context);
    ASSERT_NE(s, nullptr);
    const oxa_statistics_calibration& c = s->calibration;
    EXPECT_EQ(c.base_iso, 100);
    EXPECT_EQ(c.has_optics, 1);
    EXPECT_EQ(c.nd_factor, 0);
    ASSERT_EQ(c.f_number_count, 1u);
    EXPECT_EQ(c.f_numbers[0], 200);
    EXPECT_EQ(c.shading_width, 63);
    EXPECT_EQ(c.shading_height, 47);

    // Borrowed from the context's own copy, which lives as long as the instance.
    EXPECT_EQ(c.colour_matrices.count, 4u);
    EXPECT_EQ(c.colour_matrices.entries, t.context->cmc->colour_matrix_entries);
    EXPECT_NE(c.colour_matrices.entries, t.cmc->colour_matrix_entries);

    ASSERT_EQ(c.light_source_count, 4u);
    EXPECT_EQ(c.light_source_chromaticities[0], 458);  // 0.4476 in 1/1024
    EXPECT_EQ(c.light_source_chromaticities[1], 417);  // 0.4074

    ASSERT_EQ(c.colour_matrix_sets.count, 2u);
    EXPECT_EQ(c.colour_matrix_sets.matrix_count, 1u);
    EXPECT_EQ(c.colour_matrix_sets.entries[0].chromaticity[0], 2856.0f);
    EXPECT_EQ(c.colour_matrix_sets.entries[1].chromaticity[0], 6500.0f);
    EXPECT_EQ(c.colour_matrix_sets.entries[1].matrix[0], 1.6f);
    EXPECT_EQ(c.colour_matrix_sets.entries[1].matrix[1], -0.45f);
    ASSERT_NE(c.colour_matrix_sets.entries[1].matrices, nullptr);
    EXPECT_EQ(c.colour_matrix_sets.entries[1].matrices[0], 1.0f);  // the further identity
    EXPECT_EQ(c.colour_matrix_sets.entries[1].matrices[1], 0.0f);

    ASSERT_EQ(c.tuned_matrix_sets.count, 2u);
    EXPECT_EQ(c.tuned_matrix_sets.matrix_count, 1u);
    EXPECT_EQ(c.tuned_matrix_sets.entries[0].chromaticity[0], 5000.0f);
    EXPECT_EQ(c.tuned_matrix_sets.entries[0].matrix[4], 1.0f);

    // The first white-balance sub-table: eleven items of thirteen words, the highest temperature
    // first.
    ASSERT_EQ(c.locus_item_count, 11u);
    EXPECT_EQ(c.locus_items[0], 7500);
    EXPECT_EQ(c.locus_items[13], 6500);
    EXPECT_EQ(c.locus_light_count, 0u);
    EXPECT_EQ(c.rect_weighting, 1);  // version 115 of the exposure tuning asks for weights
    oxa_statistics_context_free(s);
}

TEST(OxaStatisticsContext, WithoutCharacterisationOnlyThePrivateRecordsCount)
{
    for (bool with_tuning : {true, false}) {
        Context t(false, with_tuning);
        ASSERT_NE(t.context, nullptr);
        oxa_statistics_context* s = oxa_statistics_context_create(t.context);
        ASSERT_NE(s, nullptr);
        const oxa_statistics_calibration& c = s->calibration;
        EXPECT_EQ(c.base_iso, 0);
        EXPECT_EQ(c.has_optics, 0);
        EXPECT_EQ(c.shading_width, 0);
        EXPECT_EQ(c.colour_matrices.count, 0u);
        EXPECT_EQ(c.light_source_count, 0u);
        EXPECT_EQ(c.colour_matrix_sets.entries, nullptr);
        // The records hold the tuned sets and the locus only when the blob brought them.
        EXPECT_EQ(c.tuned_matrix_sets.count, with_tuning ? 2u : 0u);
        EXPECT_EQ(c.locus_item_count, with_tuning ? 11u : 0u);
        EXPECT_EQ(c.rect_weighting, with_tuning ? 1 : 0);
        oxa_statistics_context_free(s);
    }
    oxa_statistics_context* s = oxa_statistics_context_create(nullptr);
    ASSERT_NE(s, nullptr);
    oxa_statistics_calibration zero{};
    EXPECT_EQ(std::memcmp(&s->calibration, &zero, sizeof zero), 0);
    oxa_statistics_context_free(s);
    oxa_statistics_context_free(nullptr);
}

// A record buffer: the size word and the id, the rest as the case writes it.
struct alignas(8) RecordBytes {
    uint8_t b[128] = {};
    RecordBytes(uint32_t size, uint16_t id)
    {
        std::memcpy(b, &size, 4);
        std::memcpy(b + 6, &id, 2);
    }
    void u16(size_t at, uint16_t v) { std::memcpy(b + at, &v, 2); }
};

TEST(OxaStatisticsContext, CountsPastTheirRecordLeaveThePartOut)
{
    RecordBytes optics(72, 13), shading(16, 10), matrices(16, 18), sets(40, 25), pa(16, 264);
    optics.u16(70, 3);     // three f-numbers would need 78 bytes
    shading.u16(10, 1);    // one 4 x 3 table would need 16 + 8 + 96 bytes
    shading.u16(12, 4);
    shading.u16(14, 3);
    matrices.u16(8, 1);    // one light would need 94 bytes
    sets.u16(8, 1);        // one set of no further matrix would need 68 bytes
    pa.u16(10, 1);         // one entry would need 72 bytes
    float chromaticity[5] = {};
    qv_cmc_matrix_set_entry entry{chromaticity, {}, nullptr};
    uint8_t ccm_entries[84] = {};
    uint16_t f_numbers[3] = {200, 280, 400};

    qv_cmc_t cmc{};
    cmc.optics = reinterpret_cast<qv_cmc_optics*>(optics.b);
    cmc.optics_f_numbers = f_numbers;
    cmc.active_shading = reinterpret_cast<qv_cmc_active_shading*>(shading.b);
    cmc.colour_matrices = reinterpret_cast<qv_cmc_colour_matrices*>(matrices.b);
    cmc.colour_matrix_entries = ccm_entries;
    cmc.colour_matrix_sets = reinterpret_cast<qv_cmc_colour_matrix_sets*>(sets.b);
    cmc.colour_matrix_set_entries = &entry;
    oxa_tuning_records records{};
    records.pa_record = pa.b;
    records.pa_entries = &entry;
    oxa_tuning_context context{&cmc, &records, nullptr};

    oxa_statistics_context* s = oxa_statistics_context_create(&context);
    ASSERT_NE(s, nullptr);
    const oxa_statistics_calibration& c = s->calibration;
    EXPECT_EQ(c.has_optics, 1);  // the record is there, its f-numbers are not
    EXPECT_EQ(c.f_number_count, 0u);
    EXPECT_EQ(c.f_numbers, nullptr);
    EXPECT_EQ(c.shading_width, 0);
    EXPECT_EQ(c.shading_height, 0);
    EXPECT_EQ(c.colour_matrices.count, 0u);
    EXPECT_EQ(c.colour_matrices.entries, nullptr);
    EXPECT_EQ(c.colour_matrix_sets.count, 0u);
    EXPECT_EQ(c.tuned_matrix_sets.count, 0u);
    oxa_statistics_context_free(s);

    // The same records at the sizes their counts need are taken.
    optics.u16(0, 80);
    shading.b[0] = 120;
    matrices.b[0] = 96;
    sets.b[0] = 72;
    pa.b[0] = 72;
    s = oxa_statistics_context_create(&context);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->calibration.f_number_count, 3u);
    EXPECT_EQ(s->calibration.shading_width, 4);
    EXPECT_EQ(s->calibration.shading_height, 3);
    EXPECT_EQ(s->calibration.colour_matrices.count, 1u);
    EXPECT_EQ(s->calibration.colour_matrix_sets.count, 1u);
    EXPECT_EQ(s->calibration.tuned_matrix_sets.count, 1u);
    EXPECT_EQ(s->calibration.tuned_matrix_sets.entries[0].chromaticity, chromaticity);
    oxa_statistics_context_free(s);
}

}  // namespace
