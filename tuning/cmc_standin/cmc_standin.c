/* Stand-in characterisation and private-record readers, for the groups the tuning context
 * reads. Same checks as the full readers for those groups; the rest is left out. */

#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "qv/qv_cmc.h"
#include "tuning/oxa_tuning_records.h"

enum { HEADER = 24, RECORD_HEADER = 8 };
static const uint32_t oxab_magic = 0x4241584Fu; /* "OXAB" */

static uint64_t up8(uint64_t n) { return (n + 7) & ~(uint64_t)7; }

static bool container_valid(const qv_binary_data* b)
{
    if (b == NULL || b->data == NULL || b->size < HEADER)
        return false;
    const uint8_t* p = (const uint8_t*)b->data;
    if (qv_load_u32le(p) != oxab_magic || qv_load_u32le(p + 4) != b->size)
        return false;
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 4 <= b->size; i += 4)
        sum += qv_load_u32le(p + i);
    const uint32_t check = qv_load_u32le(p + 20);
    return sum - check == check;
}

/* Derives the members of one record copy; false when it is not kept. */
static bool cmc_keep(qv_cmc_t* c, uint8_t* r)
{
    const uint64_t size = qv_load_u32le(r);
    const uint16_t id = qv_load_u16le(r + 6);
    switch (id) {
    case 2:
        if (size < 16 || c->sensor) return false;
        c->sensor = (qv_cmc_sensor*)r;
        return true;
    case 3: {
        if (size < 12 || c->black_level) return false;
        const uint64_t n = qv_load_u32le(r + 8);
        if (size < up8(12 + 16 * n)) return false;
        c->black_level = (qv_cmc_black_level*)r;
        c->black_level_entries = (qv_cmc_black_level_entry*)(r + 12);
        return true;
    }
    case 10: {
        if (size < 16 || c->active_shading) return false;
        const uint64_t n = qv_load_u16le(r + 10), w = qv_load_u16le(r + 12), h = qv_load_u16le(r + 14);
        if (size < up8(16 + n * (8 + 8 * w * h))) return false;
        c->active_shading = (qv_cmc_active_shading*)r;
        c->active_shading_tables = r + 16;
        c->active_shading_grid = (uint16_t*)(r + 24);
        return true;
    }
    case 11: {
        if (size < 14 || c->reference_shading) return false;
        const uint64_t n = qv_load_u16le(r + 8), w = qv_load_u16le(r + 10), h = qv_load_u16le(r + 12);
        if (size < up8(14 + n * (10 + 8 * w * h))) return false;
        c->reference_shading = (qv_cmc_reference_shading*)r;
        c->reference_shading_tables = r + 14;
        c->reference_shading_grid = (uint16_t*)(r + 24);
        return true;
    }
    case 13:
        if (size < 72 || c->optics || size < up8(72 + 2 * (uint64_t)qv_load_u16le(r + 70))) return false;
        c->optics = (qv_cmc_optics*)r;
        c->optics_f_numbers = (uint16_t*)(r + 72);
        return true;
    case 15: {
        if (size < 12 || c->light_sources) return false;
        const uint64_t n = qv_load_u16le(r + 8), m = qv_load_u16le(r + 10);
        if (size < up8(12 + 8 * (3 * n + m))) return false;
        c->light_sources = (qv_cmc_light_sources*)r;
        c->light_source_items_1 = r + 12;
        c->light_source_items_2 = r + 12 + 8 * n;
        c->light_source_items_3 = r + 12 + 16 * n;
        c->light_source_points = (qv_cmc_light_source_point*)(r + 12 + 24 * n);
        return true;
    }
    case 16:
        if (size < 14 || c->white_point || size < up8(14 + 4 * (uint64_t)qv_load_u16le(r + 12))) return false;
        c->white_point = (qv_cmc_white_point*)r;
        c->white_point_pairs = (qv_cmc_white_point_pair*)(r + 14);
        return true;
    case 17:
        if (size < 16 || c->module) return false;
        c->module = (qv_cmc_module*)r;
        c->shading_option = r[4] >= 101 ? (uint16_t*)(r + 14) : NULL;
        return true;
    default:
        return false;
    }
}

static void cmc_add_copy(qv_cmc_t* c, const uint8_t* record, uint32_t size)
{
    uint8_t* copy = (uint8_t*)malloc(size);
    if (copy == NULL)
        return;
    memcpy(copy, record, size);
    if (!cmc_keep(c, copy))
        free(copy);
}

qv_cmc_t* qv_cmc_parser_init(const qv_binary_data* tuning)
{
    if (!container_valid(tuning))
        return NULL;
    qv_cmc_t* c = (qv_cmc_t*)calloc(1, sizeof *c);
    if (c == NULL)
        return NULL;
    const uint8_t* p = (const uint8_t*)tuning->data;
    for (uint64_t at = HEADER; at + RECORD_HEADER <= tuning->size;) {
        const uint32_t size = qv_load_u32le(p + at);
        if (size < RECORD_HEADER || at + size > tuning->size)
            break;
        if (qv_load_u16le(p + at + 6) < 64)
            cmc_add_copy(c, p + at, size);
        at += size;
    }
    return c;
}

qv_cmc_t* qv_cmc_deep_copy(const qv_cmc_t* src)
{
    if (src == NULL)
        return NULL;
    qv_cmc_t* c = (qv_cmc_t*)calloc(1, sizeof *c);
    if (c == NULL)
        return NULL;
    const void* groups[] = {src->sensor,  src->black_level,   src->active_shading, src->reference_shading,
                            src->optics,  src->light_sources, src->white_point,    src->module};
    for (size_t i = 0; i < sizeof groups / sizeof groups[0]; ++i)
        if (groups[i] != NULL)
            cmc_add_copy(c, (const uint8_t*)groups[i], qv_load_u32le((const uint8_t*)groups[i]));
    return c;
}

void qv_cmc_parser_deinit(qv_cmc_t* c)
{
    if (c == NULL)
        return;
    free(c->sensor);
    free(c->black_level);
    free(c->active_shading);
    free(c->reference_shading);
    free(c->optics);
    free(c->light_sources);
    free(c->white_point);
    free(c->module);
    free(c);
}

oxa_tuning_records* oxa_tuning_records_create(void)
{
    oxa_tuning_records* r = (oxa_tuning_records*)calloc(1, sizeof *r);
    if (r != NULL)
        r->sa_mode = 0xFFFF;
    return r;
}

static void awb_tables_free(oxa_tuning_records* r)
{
    const uint32_t count = qv_load_u16le(r->awb_header + 72);
    for (uint32_t t = 0; r->awb_tables != NULL && t < count; ++t)
        free(r->awb_tables[t].items);
    free(r->awb_tables);
    r->awb_tables = NULL;
}

static void parse_260(oxa_tuning_records* r, const uint8_t* p, uint64_t size)
{
    awb_tables_free(r);
    memset(r->awb_header, 0, sizeof r->awb_header);
    memcpy(r->awb_header, p, size < 80 ? size : 80);
    if (size < 80)
        return;
    const uint64_t a = qv_load_u16le(p + 70), b = qv_load_u16le(p + 72), c = qv_load_u16le(p + 74),
                   d = qv_load_u16le(p + 76);
    uint64_t needed = 78 + 8 * a + 6 * b + 4 * c + 18 * d;
    if (needed >= size || b > 10 || b == 0)
        return;
    r->awb_tables = (oxa_awb_table*)calloc(b, sizeof *r->awb_tables);
    if (r->awb_tables == NULL)
        return;
    uint64_t at = 78 + 8 * a;
    for (uint64_t t = 0; t < b; ++t) {
        oxa_awb_table* s = &r->awb_tables[t];
        const uint64_t k = qv_load_u16le(p + at + 4);
        needed += 26 * k;
        if (needed > size)
            break;
        s->words[0] = qv_load_u16le(p + at);
        s->words[1] = qv_load_u16le(p + at + 2);
        s->words[2] = (uint16_t)k;
        s->items = (uint16_t*)malloc(k ? 26 * k : 1);
        if (s->items == NULL) {
            awb_tables_free(r);
            return;
        }
        memcpy(s->items, p + at + 6, 26 * k);
        at += 6 + 26 * k;
    }
    if (up8(needed) > size)
        awb_tables_free(r);
}

int32_t oxa_tuning_records_parse(const qv_binary_data* tuning, oxa_tuning_records* r)
{
    if (r == NULL)
        return 32;
    if (!container_valid(tuning))
        return 8;
    const uint8_t* p = (const uint8_t*)tuning->data;
    for (uint64_t at = HEADER; at + RECORD_HEADER <= tuning->size;) {
        const uint32_t size = qv_load_u32le(p + at);
        if (size < RECORD_HEADER || at + size > tuning->size)
            return 8;
        const uint8_t* rec = p + at;
        const uint16_t id = qv_load_u16le(rec + 6);
        if (id == 259 && size >= 40) {
            free(r->af_record);
            r->af_record = (uint8_t*)malloc(size);
            if (r->af_record == NULL)
                return 4;
            memcpy(r->af_record, rec, size);
            r->af_extra = rec[4] >= 101 ? r->af_record + 34 : NULL;
        } else if (id == 260) {
            parse_260(r, rec, size);
        } else if (id == 262) {
            if (size >= 16)
                memcpy(r->sa_params, rec, 16);
            if (rec[4] >= 101 && size >= 18)
                r->sa_mode = qv_load_u16le(rec + 16);
        }
        at += size;
    }
    return 0;
}

void oxa_tuning_records_free(oxa_tuning_records* r)
{
    if (r == NULL)
        return;
    awb_tables_free(r);
    free(r->af_record);
    free(r);
}
