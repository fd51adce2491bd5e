/* The statistics store's view of the tuning and calibration context.
 *
 * The store reads a handful of characterisation records (sensitivity, optics, active shading
 * grid, colour matrices, light-source list, colour-matrix sets) and three private tuning records
 * (the white-balance locus, the parameter adaptor's matrix sets, the exposure tuning's rectangle
 * weighting). Each count is checked once more against the size word of the record copy that
 * holds its array, so that the store never reads past a record whatever its parser let through. */

#include "oxa/statistics_context.h"

#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"

/* Record 18 light sources and record 25 / 264 set entries, as laid out in their records. */
enum { CCM_ENTRY_BYTES = 84, CCM_FIRST_ENTRY = 10 };
enum { SET_ENTRY_BYTES = 56, SET_MATRIX_BYTES = 36, SETS_FIRST = 12 };
/* Record 13: the f-numbers follow the count at 70. */
enum { OPTICS_F_NUMBERS = 72 };
/* Record 10: tables of an 8-byte header and w x h cells of four u16 from offset 16. */
enum { SHADING_TABLES = 16, SHADING_TABLE_HEADER = 8, SHADING_CELL_BYTES = 8 };

static uint64_t record_size(const void* record)
{
    return qv_load_u32le((const uint8_t*)record);
}

static void base_iso(const qv_cmc_t* cmc, oxa_statistics_calibration* c)
{
    if (cmc->sensitivity != NULL)
        c->base_iso = cmc->sensitivity->base_iso;
}

static void optics(const qv_cmc_t* cmc, oxa_statistics_calibration* c)
{
    if (cmc->optics == NULL)
        return;
    c->has_optics = 1;
    /* The record's offset of the ND attenuation is not part of its known layout: no ND factor. */
    c->nd_factor = 0;
    const uint64_t n = cmc->optics->f_number_count;
    if (n != 0 && cmc->optics_f_numbers != NULL && OPTICS_F_NUMBERS + 2 * n <= record_size(cmc->optics)) {
        c->f_number_count = (uint32_t)n;
        c->f_numbers = cmc->optics_f_numbers;
    }
}

/* The shading copy's capacity: the active grid, when the record holds at least one table of it. */
static void shading_grid(const qv_cmc_t* cmc, oxa_statistics_calibration* c)
{
    const qv_cmc_active_shading* s = cmc->active_shading;
    if (s == NULL || s->table_count == 0)
        return;
    const uint64_t table = SHADING_TABLE_HEADER + SHADING_CELL_BYTES * (uint64_t)s->width * s->height;
    if (SHADING_TABLES + s->table_count * table > record_size(s))
        return;
    c->shading_width = s->width;
    c->shading_height = s->height;
}

static void colour_matrices(const qv_cmc_t* cmc, oxa_statistics_calibration* c)
{
    const qv_cmc_colour_matrices* m = cmc->colour_matrices;
    if (m == NULL || cmc->colour_matrix_entries == NULL || m->light_count == 0)
        return;
    if (CCM_FIRST_ENTRY + CCM_ENTRY_BYTES * (uint64_t)m->light_count > record_size(m))
        return;
    c->colour_matrices.count = m->light_count;
    c->colour_matrices.entries = cmc->colour_matrix_entries;
}

/* The light-source list keeps its entries in a table of its own; the store wants the
 * chromaticities side by side. */
static void light_sources(const qv_cmc_t* cmc, oxa_statistics_calibration* c, uint16_t** owned)
{
    const qv_cmc_light_source_list* list = cmc->light_source_list;
    if (list == NULL || list->entries == NULL || list->header.light_count == 0)
        return;
    const uint32_t n = list->header.light_count;
    uint16_t* xy = (uint16_t*)calloc(n, 2 * sizeof(uint16_t));
    if (xy == NULL)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        xy[2 * i] = list->entries[i].header.cie_x;
        xy[2 * i + 1] = list->entries[i].header.cie_y;
    }
    *owned = xy;
    c->light_source_count = n;
    c->light_source_chromaticities = xy;
}

/* Set entries of a record whose n sets of 56 + 36 m bytes start at first. */
static void matrix_sets(const qv_cmc_matrix_set_entry* entries, uint64_t n, uint64_t m, uint64_t first,
                        uint64_t size, oxa_ccm_sets* sets, oxa_ccm_set_entry** owned)
{
    if (entries == NULL || n == 0)
        return;
    if (first + 4 * m + n * (SET_ENTRY_BYTES + SET_MATRIX_BYTES * m) > size)
        return;
    oxa_ccm_set_entry* e = (oxa_ccm_set_entry*)calloc((size_t)n, sizeof *e);
    if (e == NULL)
        return;
    for (uint64_t i = 0; i < n; ++i) {
        e[i].chromaticity = entries[i].chromaticity;
        memcpy(e[i].matrix, entries[i].matrix, sizeof e[i].matrix);
        e[i].matrices = m != 0 ? entries[i].matrices : NULL;
    }
    *owned = e;
    sets->count = (uint32_t)n;
    sets->matrix_count = (uint32_t)m;
    sets->entries = e;
}

static void cmc_parts(const qv_cmc_t* cmc, oxa_statistics_context* s)
{
    oxa_statistics_calibration* c = &s->calibration;
    base_iso(cmc, c);
    optics(cmc, c);
    shading_grid(cmc, c);
    colour_matrices(cmc, c);
    light_sources(cmc, c, &s->light_source_chromaticities);
    const qv_cmc_colour_matrix_sets* sets = cmc->colour_matrix_sets;
    if (sets != NULL)
        matrix_sets(cmc->colour_matrix_set_entries, sets->set_count, sets->matrix_count, SETS_FIRST,
                    record_size(sets), &c->colour_matrix_sets, &s->colour_matrix_sets);
    /* The characterisation's light-source set gives each light one (red, blue) point, not the
     * two points of an isotemperature segment: the locus comes from the private record only. */
}

static void record_parts(const oxa_tuning_records* r, oxa_statistics_context* s)
{
    oxa_statistics_calibration* c = &s->calibration;
    if (r->awb_tables != NULL && qv_load_u16le(r->awb_header + OXA_AWB_TABLE_COUNT) != 0 &&
        r->awb_tables[0].items != NULL) {
        c->locus_item_count = r->awb_tables[0].item_count;
        c->locus_items = r->awb_tables[0].items;
    }
    if (r->pa_record != NULL)
        matrix_sets(r->pa_entries, qv_load_u16le(r->pa_record + OXA_PA_ENTRY_COUNT),
                    qv_load_u16le(r->pa_record + OXA_PA_MATRIX_COUNT), OXA_PA_KEYS, record_size(r->pa_record),
                    &c->tuned_matrix_sets, &s->tuned_matrix_sets);
    if (r->exposure != NULL)
        c->rect_weighting = r->exposure->region_weighting;
}

oxa_statistics_context* oxa_statistics_context_create(const oxa_tuning_context* context)
{
    oxa_statistics_context* s = (oxa_statistics_context*)calloc(1, sizeof *s);
    if (s == NULL || context == NULL)
        return s;
    if (context->cmc != NULL)
        cmc_parts(context->cmc, s);
    if (context->records != NULL)
        record_parts(context->records, s);
    return s;
}

void oxa_statistics_context_free(oxa_statistics_context* s)
{
    if (s == NULL)
        return;
    free(s->colour_matrix_sets);
    free(s->tuned_matrix_sets);
    free(s->light_source_chromaticities);
    free(s);
}
