/* Parameter adaptor: the module block, sized once from the characterisation and private tuning
 * record 264, and released in one piece. */

#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "oxa/pa/pa.h"
#include "oxa/statistics_colour.h"
#include "oxa/tuning_context.h"

/* Record 18: light count at 8, entries of 84 bytes from 10. Record 264: N at 10, M at 12, M key
 * words from 16, then N entries of 56 + 36 M bytes. */
enum {
    CCM_ENTRIES_AT = 10,
    CCM_ENTRY_BYTES = 84,
    TUNED_ENTRIES_AT = OXA_PA_ENTRY_COUNT,
    TUNED_MATRICES_AT = OXA_PA_MATRIX_COUNT,
    TUNED_KEYS_AT = OXA_PA_KEYS,
    TUNED_ENTRY_BYTES = 56,
    TUNED_MATRIX_BYTES = 36
};

/* Light sources of record 18 that its size word covers. */
static uint32_t colour_matrix_lights(const qv_cmc_t* cmc)
{
    if (cmc->colour_matrices == NULL || cmc->colour_matrix_entries == NULL)
        return 0;
    const uint64_t size = cmc->colour_matrices->header.size;
    /* The size word bounds the count: a size of 262 leaves room for (262 - 10) / 84 = 3 lights, so
       a light count of 5 is cut to 3. A size of 10 or less gives 0 and keeps the unsigned
       subtraction from wrapping. */
    const uint64_t room = size > CCM_ENTRIES_AT ? (size - CCM_ENTRIES_AT) / CCM_ENTRY_BYTES : 0;
    const uint64_t n = cmc->colour_matrices->light_count;
    return (uint32_t)(n < room ? n : room);
}

/* Record 264's entry and matrix counts, or 0 and 0 when the record does not hold them. */
static void tuned_counts(const oxa_tuning_records* r, uint32_t* entries, uint32_t* matrices)
{
    *entries = 0;
    *matrices = 0;
    if (r == NULL || r->pa_record == NULL || r->pa_entries == NULL)
        return;
    const uint64_t size = qv_load_u32le(r->pa_record);
    if (size < TUNED_KEYS_AT)
        return;
    const uint64_t n = qv_load_u16le(r->pa_record + TUNED_ENTRIES_AT);
    const uint64_t m = qv_load_u16le(r->pa_record + TUNED_MATRICES_AT);
    /* All or nothing: a record too short for its own counts is dropped whole, not trimmed. With N
       = 2 and M = 3 it needs 16 + 12 + 2 * (56 + 108) = 356 bytes. The sum is done in 64 bits
       because two large 16-bit counts exceed 32. */
    if (TUNED_KEYS_AT + 4 * m + n * (TUNED_ENTRY_BYTES + TUNED_MATRIX_BYTES * m) > size)
        return;
    *entries = (uint32_t)n;
    *matrices = (uint32_t)m;
}

/* Record 27's entries as lookup planes (the first three planes of each). */
static uint32_t lut_entries(const qv_cmc_t* cmc)
{
    const qv_cmc_record_27* r = cmc->record_27;
    if (r == NULL || cmc->record_27_entries == NULL || r->width == 0 || r->height == 0 || r->plane_count < 3)
        return 0;
    return r->entry_count;
}

static void pa_deinit(void* state)
{
    pa_state* s = (pa_state*)state;
    if (s == NULL)
        return;
    /* The three planes share one allocation that starts at planes[0]; the other two pointers lie
       inside it and must not be freed. */
    free(s->lut.planes[0]);
    free(s->light_weights);
    free(s->matrix_set.matrices);
    free(s->tuned_entries);
    free(s->lut_entries);
    /* The block goes last, as the pointers freed above are read from it. The results, the matrix
       set and the lut header are embedded in it, so pointers to them end here too. */
    free(s);
}

static void* pa_init(oxa_tuning_context* context, qv_mkn* mkn, const char* key)
{
    (void)key; /* the module's records are plain */
    if (context == NULL || context->cmc == NULL)
        return NULL;
    const qv_cmc_t* cmc = context->cmc;
    const oxa_tuning_records* records = context->records;
    uint32_t tuned_n = 0, tuned_m = 0;
    tuned_counts(records, &tuned_n, &tuned_m);
    /* Record 264, when usable, replaces record 18 as the matrix source, and the weights are sized
       for whichever is used. The run repeats this choice by testing tuned_entry_count. */
    const uint32_t lights = tuned_n != 0 ? tuned_n : colour_matrix_lights(cmc);
    const uint32_t set_count = tuned_n != 0 ? tuned_m : 0;
    const uint32_t lut_count = lut_entries(cmc);
    const uint64_t cells = cmc->record_27 != NULL ? (uint64_t)cmc->record_27->width * cmc->record_27->height : 0;
    /* This depends on the grid size alone, so the planes can exist, zeroed, while lut_count is 0. */
    const int has_lut = cmc->record_27 != NULL && cells != 0;

    pa_state* s = (pa_state*)calloc(1, sizeof *s);
    if (s == NULL)
        return NULL;
    /* The block points into itself here and through result.matrix_set and result.lut, so it must
       not be copied or moved. */
    s->results = &s->result;
    s->mkn = mkn;
    s->light_count = lights;
    /* The extra element in these allocations keeps the request above zero bytes, so a null return
       means failure even when the count is 0. */
    s->light_weights = (float*)calloc(lights + 1u, sizeof(float));
    s->matrix_set.matrices = (float*)calloc((size_t)set_count * 9u + 1u, sizeof(float));
    s->tuned_entries = (oxa_ccm_set_entry*)calloc(tuned_n + 1u, sizeof(oxa_ccm_set_entry));
    s->lut_entries = (oxa_ccm_plane_entry*)calloc(lut_count + 1u, sizeof(oxa_ccm_plane_entry));
    uint16_t* planes = has_lut ? (uint16_t*)calloc((size_t)cells * 3u, sizeof(uint16_t)) : NULL;
    if (s->light_weights == NULL || s->matrix_set.matrices == NULL || s->tuned_entries == NULL ||
        s->lut_entries == NULL || (has_lut && planes == NULL)) {
        /* The planes are not yet stored in the block, so pa_deinit cannot reach them and they are
           released here. */
        free(planes);
        s->lut.planes[0] = NULL;
        pa_deinit(s);
        return NULL;
    }

    /* Neutral values that stay in place until a run with white-balance results replaces them. */
    mat3_set_identity(s->result.color_matrix, 1);
    for (int k = 0; k < 4; ++k)
        s->result.wb_gains[k] = 1.0f;
    s->result.saturation_factor = 1.0f;
    s->result.matrix_set = &s->matrix_set;
    s->matrix_set.count = set_count;
    mat3_set_identity(s->matrix_set.matrices, set_count);

    s->colour_matrices.count = colour_matrix_lights(cmc);
    s->colour_matrices.entries = cmc->colour_matrix_entries;
    s->tuned_entry_count = tuned_n;
    for (uint32_t i = 0; i < tuned_n; ++i) {
        const qv_cmc_matrix_set_entry* e = &records->pa_entries[i];
        s->tuned_entries[i].chromaticity = e->chromaticity;
        memcpy(s->tuned_entries[i].matrix, e->matrix, sizeof e->matrix);
        s->tuned_entries[i].matrices = e->matrices;
    }
    if (has_lut) {
        s->lut.width = cmc->record_27->width;
        s->lut.height = cmc->record_27->height;
        /* The planes lie one after another: a 10 x 8 grid has 80 cells, so they start at 0, 80 and
           160. */
        for (int p = 0; p < 3; ++p)
            s->lut.planes[p] = planes + (size_t)p * cells;
        /* Set only when there is a grid; the run takes a null lut as the sign to skip the planes. */
        s->result.lut = &s->lut;
        s->lut_table.width = cmc->record_27->width;
        s->lut_table.height = cmc->record_27->height;
        s->lut_table.count = lut_count;
        s->lut_table.entries = s->lut_entries;
        for (uint32_t i = 0; i < lut_count; ++i) {
            /* The chromaticity is read in place, not copied, so the characterisation must outlive
               this block. */
            s->lut_entries[i].chromaticity = (const float*)(const void*)cmc->record_27_entries[i].item;
            s->lut_entries[i].planes = cmc->record_27_entries[i].grid;
        }
    }
    return s;
}

const oxa_pa_ops oxa_pa_module_ops = {pa_init, pa_deinit, pa_run_internal};
