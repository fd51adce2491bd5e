/* The characterisation records, described as data: per record id its group of qv_cmc_t members,
 * the fixed part that must be present before any count in it is read, the minimum size that its
 * counts call for, and where its members point. One reader (cmc_group_fill) applies the table;
 * the few records whose contents need more than offsets get a function of their own.
 *
 * Tuning blobs come from disk or from the driver, so every size is worked out in 64 bits from
 * fields read within the record, and a member is set only when the bytes it denotes lie inside
 * the record copy. A record that fails a check is left out whole. */

#include "tuning/cmc_internal.h"

#include "common/byte_reader.h"
#include "common/saturate.h"
#include "tuning/cmc_alloc.h"

/* Member positions in qv_cmc_t. */
enum {
    M_GENERAL, M_GENERAL_NAME, M_SENSOR, M_BLACK_LEVEL, M_BLACK_LEVEL_ENTRIES, M_RECORD_5, M_RECORD_6,
    M_RECORD_6_VALUES, M_SENSITIVITY, M_RECORD_8, M_RECORD_9, M_ACTIVE_SHADING, M_ACTIVE_SHADING_TABLES,
    M_ACTIVE_SHADING_GRID, M_ACTIVE_SHADING_EXTRA, M_REFERENCE_SHADING, M_REFERENCE_SHADING_TABLES,
    M_REFERENCE_SHADING_GRID, M_RECORD_12, M_OPTICS, M_OPTICS_F_NUMBERS, M_RECORD_14, M_RECORD_14_ENTRIES,
    M_LIGHT_SOURCES, M_LIGHT_SOURCE_CURVES, M_LIGHT_SOURCE_ITEMS_1, M_LIGHT_SOURCE_ITEMS_2,
    M_LIGHT_SOURCE_ITEMS_3, M_LIGHT_SOURCE_POINTS, M_WHITE_POINT, M_WHITE_POINT_PAIRS, M_MODULE,
    M_SHADING_OPTION, M_COLOUR_MATRICES, M_COLOUR_MATRIX_ENTRIES, M_COLOUR_MATRIX_EXTRA, M_RECORD_19,
    M_RECORD_19_ITEMS, M_RECORD_19_PAIRS, M_RECORD_20, M_RECORD_20_EXTRA, M_RECORD_20_ITEMS, M_RECORD_22,
    M_RECORD_22_ENTRIES, M_RECORD_23, M_LIGHT_SOURCE_LIST, M_EMBEDDED_DATA, M_COLOUR_MATRIX_SETS,
    M_COLOUR_MATRIX_SET_VALUES, M_COLOUR_MATRIX_SET_ENTRIES, M_RECORD_26, M_RECORD_27, M_RECORD_27_ENTRIES,
    M_COUNT
};
_Static_assert(M_COUNT == 53, "qv_cmc_t has 53 members");
_Static_assert(M_RECORD_27_ENTRIES * sizeof(void*) == offsetof(qv_cmc_t, record_27_entries), "member order");

static uint64_t field_read(const uint8_t* rec, uint32_t size, cmc_field f)
{
    if ((uint32_t)f.offset + f.width > size)
        return UINT64_MAX;
    return qv_field_load(rec, f);
}

static uint64_t expr_eval(const cmc_expr* e, const uint8_t* rec, uint32_t size)
{
    uint64_t v = e->base;
    for (int i = 0; i < 4 && e->t[i].coef != 0; ++i) {
        uint64_t term = e->t[i].coef;
        for (int k = 0; k < 3 && e->t[i].f[k].width != 0; ++k)
            term = qv_sat_mul_u64(term, field_read(rec, size, e->t[i].f[k]));
        v = qv_sat_add_u64(v, term);
    }
    return v;
}

static bool expr_none(const cmc_expr* e)
{
    return e->base == 0 && e->t[0].coef == 0;
}

/* ---- Table notation (fields U8, U16, U32 from tuning/record_fields.h) ---- */

#define T(coef, ...) {(coef), {__VA_ARGS__}}
#define E(base, ...) {(base), {__VA_ARGS__}}
#define V(b) {.base = (b)}
#define AFTER(m) ((m) + 1)

/* ---- Records with more than offsets ---- */

/* Record 1: the name must end inside the record, within the rounded size its length gives. */
static bool general_name(qv_cmc_t* cmc, uint8_t* rec, uint32_t size)
{
    const uint8_t* nul = size > 24 ? (const uint8_t*)memchr(rec + 24, 0, size - 24) : NULL;
    if (nul == NULL)
        return false;
    const uint64_t length = (uint64_t)(nul - (rec + 24));
    if (size < cmc_up8(24 + length))
        return false;
    cmc->general_name = (char*)rec + 24;
    return true;
}

/* Record 14: (last - first) / step + 1 entries of 8 bytes from offset 14. A range that runs
 * backwards has no entries; it would otherwise wrap to an enormous count. */
static bool record_14_entries(qv_cmc_t* cmc, uint8_t* rec, uint32_t size)
{
    const uint32_t first = qv_load_u16le(rec + 8), last = qv_load_u16le(rec + 10), step = qv_load_u16le(rec + 12);
    if (step == 0 || last < first)
        return false;
    const uint64_t q = (last - first) / step;
    if (size < cmc_up8(22 + 8 * q))
        return false;
    cmc->record_14_entries = rec + 14;
    return true;
}

/* Record 20: old versions carry no fraction-bit count; 8 is what they mean. */
static bool record_20_fraction(qv_cmc_t* cmc, uint8_t* rec, uint32_t size)
{
    (void)cmc;
    (void)size;
    if (rec[4] <= 100)
        rec[13] = 8;
    return true;
}

static uint16_t* copy_u16s(const uint8_t* src, uint64_t count, bool* ok)
{
    if (count == 0)
        return NULL;
    uint16_t* p = (uint16_t*)cmc_malloc((size_t)(2 * count));
    if (p == NULL)
        *ok = false;
    else
        memcpy(p, src, (size_t)(2 * count));
    return p;
}

static void free_curves(qv_cmc_light_source_curves* t)
{
    if (t == NULL)
        return;
    for (uint32_t i = 0; t->curves != NULL && i < t->count; ++i) {
        cmc_free(t->curves[i].values_1);
        cmc_free(t->curves[i].values_2);
    }
    cmc_free(t->curves);
    cmc_free(t);
}

/* Record 15: an optional curve table behind the points. A curve that does not fit, or a failed
 * allocation, drops the whole curve table; the rest of the record stays. */
static bool light_source_curves(qv_cmc_t* cmc, uint8_t* rec, uint32_t size)
{
    const uint64_t n = qv_load_u16le(rec + 8), m = qv_load_u16le(rec + 10);
    const uint64_t base = 12 + 8 * (3 * n + m);
    if (size < cmc_up8(base + 2))
        return true;
    const uint32_t count = qv_load_u16le(rec + base);
    /* No curves: what follows the points is padding. */
    if (count == 0)
        return true;
    qv_cmc_light_source_curves* t = (qv_cmc_light_source_curves*)cmc_calloc(1, sizeof *t);
    if (t == NULL)
        return true;
    t->count = (uint16_t)count;
    t->curves = (qv_cmc_light_source_curve*)cmc_calloc(count, sizeof *t->curves);
    bool ok = t->curves != NULL;
    uint64_t off = base + 2;
    for (uint32_t i = 0; ok && i < count; ++i) {
        if (size < cmc_up8(off + 12)) {
            ok = false;
            break;
        }
        qv_cmc_light_source_curve* c = &t->curves[i];
        memcpy(c->header, rec + off, sizeof c->header);
        const uint64_t values = qv_load_u16le(c->header + 10);
        if (size < cmc_up8(off + 12 + 4 * values)) {
            ok = false;
            break;
        }
        c->values_1 = copy_u16s(rec + off + 12, values, &ok);
        c->values_2 = copy_u16s(rec + off + 12 + 2 * values, values, &ok);
        off += 12 + 4 * values;
    }
    if (!ok) {
        free_curves(t);
        return true;
    }
    cmc->light_source_curves = t;
    return true;
}

/* Record 22: entries of a u16 value and two width x height grids of u32. Entries that would run
 * past the record, or a negative size, refuse the record. */
static bool record_22_entries(qv_cmc_t* cmc, uint8_t* rec, uint32_t size)
{
    const uint32_t n = qv_load_u16le(rec + 20);
    if (n == 0)
        return true;
    const int32_t w = (int16_t)qv_load_u16le(rec + 12), h = (int16_t)qv_load_u16le(rec + 14);
    if (w < 0 || h < 0)
        return false;
    const uint64_t cells = (uint64_t)w * (uint64_t)h;
    const uint64_t entry = 2 + 8 * cells;
    if (22 + n * entry > size)
        return false;
    qv_cmc_record_22_entry* e = (qv_cmc_record_22_entry*)cmc_calloc(n, sizeof *e);
    if (e == NULL)
        return false;
    uint64_t pos = 22;
    for (uint32_t i = 0; i < n; ++i, pos += entry) {
        e[i].value = qv_load_u16le(rec + pos);
        e[i].grid_1 = cells != 0 ? rec + pos + 2 : NULL;
        e[i].grid_2 = cells != 0 ? rec + pos + 2 + 4 * cells : NULL;
    }
    cmc->record_22_entries = e;
    return true;
}

static void free_light_source_list(qv_cmc_light_source_list* t)
{
    if (t == NULL)
        return;
    for (uint32_t i = 0; t->entries != NULL && i < t->header.light_count; ++i)
        cmc_free(t->entries[i].values);
    cmc_free(t->entries);
    cmc_free(t);
}

/* Record 24: moved into a table. The entries must fit; an entry after the first that does not
 * ends the list with the rest left empty (the stored count stays). */
static bool light_source_list(qv_cmc_t* cmc, uint8_t* rec, uint32_t size)
{
    const uint32_t n = qv_load_u16le(rec + 14);
    uint64_t total = 16 + 16 * (uint64_t)n;
    if (size < total)
        return false;
    qv_cmc_light_source_list* t = (qv_cmc_light_source_list*)cmc_calloc(1, sizeof *t);
    if (t == NULL)
        return false;
    memcpy(&t->header, rec, 16);
    if (n != 0) {
        t->entries = (qv_cmc_light_source_list_entry*)cmc_calloc(n, sizeof *t->entries);
        if (t->entries == NULL) {
            free_light_source_list(t);
            return false;
        }
    }
    uint64_t pos = 16;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t values = qv_load_u16le(rec + pos + 2);
        total += 4 * values;
        if (total > size) {
            if (i == 0) {
                free_light_source_list(t);
                return false;
            }
            break;
        }
        qv_cmc_light_source_list_entry* e = &t->entries[i];
        memcpy(&e->header, rec + pos, 16);
        if (values != 0) {
            e->values = (uint32_t*)cmc_malloc((size_t)(4 * values));
            if (e->values == NULL) {
                free_light_source_list(t);
                return false;
            }
            memcpy(e->values, rec + pos + 16, (size_t)(4 * values));
        }
        pos += 16 + 4 * values;
    }
    cmc->light_source_list = t;
    return true;
}

/* Record 25: the sets must lie within the record. The set table is optional: when it cannot be
 * allocated the other two members stay. */
static bool colour_matrix_set_entries(qv_cmc_t* cmc, uint8_t* rec, uint32_t size)
{
    const uint64_t n = qv_load_u16le(rec + 8), m = qv_load_u16le(rec + 10);
    const uint64_t first = 12 + 4 * m, set = 56 + 36 * m;
    if (first + n * set > size)
        return false;
    if (n == 0)
        return true;
    qv_cmc_matrix_set_entry* e = (qv_cmc_matrix_set_entry*)cmc_calloc((size_t)n, sizeof *e);
    if (e == NULL)
        return true;
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t* s = rec + first + i * set;
        e[i].chromaticity = (float*)(void*)s;
        memcpy(e[i].matrix, s + 20, sizeof e[i].matrix);
        e[i].matrices = m != 0 ? (float*)(void*)(s + 56) : NULL;
    }
    cmc->colour_matrix_set_entries = e;
    return true;
}

static void free_record_27_entries(qv_cmc_record_27_entry* e, uint32_t n)
{
    for (uint32_t i = 0; e != NULL && i < n; ++i) {
        cmc_free(e[i].item);
        cmc_free(e[i].grid);
    }
    cmc_free(e);
}

/* Entries of record 27 as copies: from the record itself, or (for the deep copy, whose record
 * keeps only its first 32 bytes) from another table's entries. */
static qv_cmc_record_27_entry* record_27_copy_entries(const uint8_t* counts, const uint8_t* rec,
                                                      const qv_cmc_record_27_entry* from)
{
    const uint32_t n = qv_load_u16le(counts + 24);
    const uint64_t grid = 2 * (uint64_t)qv_load_u16le(counts + 26) * qv_load_u16le(counts + 28) *
                          qv_load_u16le(counts + 30);
    qv_cmc_record_27_entry* e = (qv_cmc_record_27_entry*)cmc_calloc(n, sizeof *e);
    if (e == NULL)
        return NULL;
    uint64_t pos = 32;
    for (uint32_t i = 0; i < n; ++i, pos += 20 + grid) {
        const uint8_t* item = from != NULL ? from[i].item : rec + pos;
        const uint8_t* cells = from != NULL ? (const uint8_t*)from[i].grid : rec + pos + 20;
        if (item != NULL) {
            e[i].item = (uint8_t*)cmc_malloc(20);
            if (e[i].item == NULL)
                goto fail;
            memcpy(e[i].item, item, 20);
        }
        if (cells != NULL && grid != 0) {
            e[i].grid = (uint16_t*)cmc_malloc((size_t)grid);
            if (e[i].grid == NULL)
                goto fail;
            memcpy(e[i].grid, cells, (size_t)grid);
        }
    }
    return e;
fail:
    free_record_27_entries(e, n);
    return NULL;
}

/* Record 27: entries of a 20-byte item and a planes x width x height grid of u16, each copied.
 * Entries that would run past the record refuse it. */
static bool record_27_entries(qv_cmc_t* cmc, uint8_t* rec, uint32_t size)
{
    const uint64_t n = qv_load_u16le(rec + 24);
    if (n == 0)
        return true;
    const uint64_t grid = 2 * (uint64_t)qv_load_u16le(rec + 26) * qv_load_u16le(rec + 28) * qv_load_u16le(rec + 30);
    if (qv_sat_add_u64(32, qv_sat_mul_u64(n, 20 + grid)) > size)
        return false;
    cmc->record_27_entries = record_27_copy_entries(rec, rec, NULL);
    return cmc->record_27_entries != NULL;
}

/* ---- The table ---- */

const cmc_group cmc_groups[] = {
    {.id = 1, .first = M_GENERAL, .members = 2, .fixed = 24, .special = general_name},
    {.id = 2, .first = M_SENSOR, .members = 1, .fixed = 16},
    {.id = 3, .first = M_BLACK_LEVEL, .members = 2, .fixed = 12,
     .needed = E(12, T(16, U32(8))),
     .into = {{M_BLACK_LEVEL_ENTRIES, .offset = V(12), .length = E(0, T(16, U32(8)))}}},
    {.id = 5, .first = M_RECORD_5, .members = 1, .fixed = 16},
    {.id = 6, .first = M_RECORD_6, .members = 2, .fixed = 16,
     .needed = E(16, T(2, U8(12)), T(2, U8(13)), T(2, U8(14)), T(2, U8(15))),
     .into = {{M_RECORD_6_VALUES, .offset = V(16),
               .length = E(0, T(2, U8(12)), T(2, U8(13)), T(2, U8(14)), T(2, U8(15)))}}},
    {.id = 7, .first = M_SENSITIVITY, .members = 1, .fixed = 16},
    {.id = 8, .first = M_RECORD_8, .members = 1, .fixed = 8},
    {.id = 9, .first = M_RECORD_9, .members = 1, .fixed = 32},
    /* N = u16 at 10, w at 12, h at 14; tables of 8 + 8wh bytes. */
    {.id = 10, .first = M_ACTIVE_SHADING, .members = 4, .fixed = 16,
     .needed = E(16, T(8, U16(10)), T(8, U16(10), U16(12), U16(14))),
     .into = {{M_ACTIVE_SHADING_TABLES, .offset = V(16),
               .length = E(0, T(8, U16(10)), T(8, U16(10), U16(12), U16(14)))},
              {M_ACTIVE_SHADING_GRID, .after = AFTER(M_ACTIVE_SHADING_TABLES), .offset = V(24),
               .length = E(0, T(8, U16(12), U16(14)))},
              {M_ACTIVE_SHADING_EXTRA, .min_version = 101, .round8 = 1,
               .offset = E(16, T(8, U16(10)), T(8, U16(10), U16(12), U16(14))),
               .length = E(0, T(4, U16(10))),
               .needed = E(16, T(12, U16(10)), T(8, U16(10), U16(12), U16(14)))}}},
    /* N = u16 at 8, w at 10, h at 12; tables of 10 + 8wh bytes from offset 14. */
    {.id = 11, .first = M_REFERENCE_SHADING, .members = 3, .fixed = 14,
     .needed = E(14, T(10, U16(8)), T(8, U16(8), U16(10), U16(12))),
     .into = {{M_REFERENCE_SHADING_TABLES, .offset = V(14),
               .length = E(0, T(10, U16(8)), T(8, U16(8), U16(10), U16(12)))},
              {M_REFERENCE_SHADING_GRID, .after = AFTER(M_REFERENCE_SHADING_TABLES), .offset = V(24),
               .length = E(0, T(8, U16(10), U16(12)))}}},
    {.id = 12, .first = M_RECORD_12, .members = 1, .fixed = 8},
    {.id = 13, .first = M_OPTICS, .members = 2, .fixed = 72,
     .needed = E(72, T(2, U16(70))),
     .into = {{M_OPTICS_F_NUMBERS, .offset = V(72), .length = E(0, T(2, U16(70)))}}},
    {.id = 14, .first = M_RECORD_14, .members = 2, .fixed = 14, .special = record_14_entries},
    /* n = u16 at 8, m at 10: three arrays of n 8-byte items, then m points. */
    {.id = 15, .first = M_LIGHT_SOURCES, .members = 6, .fixed = 12,
     .needed = E(12, T(24, U16(8)), T(8, U16(10))),
     .into = {{M_LIGHT_SOURCE_ITEMS_1, .offset = V(12), .length = E(0, T(8, U16(8)))},
              {M_LIGHT_SOURCE_ITEMS_2, .offset = E(12, T(8, U16(8))), .length = E(0, T(8, U16(8)))},
              {M_LIGHT_SOURCE_ITEMS_3, .offset = E(12, T(16, U16(8))), .length = E(0, T(8, U16(8)))},
              {M_LIGHT_SOURCE_POINTS, .offset = E(12, T(24, U16(8))), .length = E(0, T(8, U16(10)))}},
     .special = light_source_curves},
    {.id = 16, .first = M_WHITE_POINT, .members = 2, .fixed = 14,
     .needed = E(14, T(4, U16(12))),
     .into = {{M_WHITE_POINT_PAIRS, .offset = V(14), .length = E(0, T(4, U16(12)))}}},
    {.id = 17, .first = M_MODULE, .members = 2, .fixed = 16,
     .into = {{M_SHADING_OPTION, .min_version = 101, .offset = V(14), .length = V(2)}}},
    {.id = 18, .first = M_COLOUR_MATRICES, .members = 3, .fixed = 10,
     .needed = E(10, T(84, U16(8))),
     .into = {{M_COLOUR_MATRIX_ENTRIES, .offset = V(10), .length = E(0, T(84, U16(8)))},
              {M_COLOUR_MATRIX_EXTRA, .min_version = 101, .offset = E(10, T(84, U16(8))), .length = V(1)}}},
    /* n = u16 at 12, k at 14: n items of 28 bytes, then k pairs of 8. */
    {.id = 19, .first = M_RECORD_19, .members = 3, .fixed = 16,
     .needed = E(16, T(28, U16(12)), T(8, U16(14))),
     .into = {{M_RECORD_19_ITEMS, .offset = V(16), .length = E(0, T(28, U16(12)))},
              {M_RECORD_19_PAIRS, .offset = E(16, T(28, U16(12))), .length = E(0, T(8, U16(14)))}}},
    /* From version 102: kind and pair count k at 14 (a size of 20 holds them), k pairs from 20. */
    {.id = 20, .first = M_RECORD_20, .members = 3, .fixed = 16,
     .into = {{M_RECORD_20_EXTRA, .min_version = 102, .offset = V(14), .length = V(4), .needed = V(20)},
              {M_RECORD_20_ITEMS, .min_version = 102, .round8 = 1, .after = AFTER(M_RECORD_20_EXTRA),
               .offset = V(20), .length = E(0, T(8, U16(16))), .needed = E(20, T(8, U16(16)))}},
     .special = record_20_fraction},
    {.id = 21, .first = M_EMBEDDED_DATA, .members = 1, .fixed = 16},
    {.id = 22, .first = M_RECORD_22, .members = 2, .fixed = 22, .special = record_22_entries},
    {.id = 23, .first = M_RECORD_23, .members = 1, .fixed = 24},
    {.id = 24, .first = M_LIGHT_SOURCE_LIST, .members = 1, .fixed = 16, .flags = CMC_TABLE_ONLY,
     .special = light_source_list},
    /* n sets = u16 at 8, m = u16 at 10: m u32 values from 12, then the sets. */
    {.id = 25, .first = M_COLOUR_MATRIX_SETS, .members = 3, .fixed = 12,
     .into = {{M_COLOUR_MATRIX_SET_VALUES, .offset = V(12), .length = E(0, T(4, U16(10)))}},
     .special = colour_matrix_set_entries},
    {.id = 26, .first = M_RECORD_26, .members = 1, .fixed = 16},
    {.id = 27, .first = M_RECORD_27, .members = 2, .fixed = 32, .special = record_27_entries},
};
const size_t cmc_group_count = sizeof cmc_groups / sizeof cmc_groups[0];

const cmc_group* cmc_group_find(uint16_t id)
{
    for (size_t i = 0; i < cmc_group_count; ++i)
        if (cmc_groups[i].id == id)
            return &cmc_groups[i];
    return NULL;
}

/* ---- The reader ---- */

static void group_null(qv_cmc_t* cmc, const cmc_group* g)
{
    for (unsigned i = 0; i < g->members; ++i)
        cmc_slot_set(cmc, g->first + i, NULL);
}

static void free_owned_tables(qv_cmc_t* cmc, uint16_t id)
{
    switch (id) {
    case 15:
        free_curves(cmc->light_source_curves);
        break;
    case 22:
        cmc_free(cmc->record_22_entries);
        break;
    case 24:
        free_light_source_list(cmc->light_source_list);
        break;
    case 25:
        cmc_free(cmc->colour_matrix_set_entries);
        break;
    case 27:
        free_record_27_entries(cmc->record_27_entries,
                               cmc->record_27 != NULL ? cmc->record_27->entry_count : 0);
        break;
    default:
        break;
    }
}

void cmc_group_release(qv_cmc_t* cmc, const cmc_group* g)
{
    free_owned_tables(cmc, g->id);
    if (!(g->flags & CMC_TABLE_ONLY))
        cmc_free(cmc_slot(cmc, g->first));
    group_null(cmc, g);
}

bool cmc_group_fill(qv_cmc_t* cmc, const cmc_group* g, uint8_t* rec, uint32_t size)
{
    if (size < g->fixed)
        return false;
    if (!expr_none(&g->needed) && size < cmc_up8(expr_eval(&g->needed, rec, size)))
        return false;
    if (!(g->flags & CMC_TABLE_ONLY))
        cmc_slot_set(cmc, g->first, rec);
    const uint8_t version = rec[4];
    for (const cmc_into* in = g->into; in < g->into + 5 && in->member != 0; ++in) {
        if (version < in->min_version)
            continue;
        if (in->after != 0 && cmc_slot(cmc, in->after - 1u) == NULL)
            continue;
        if (!expr_none(&in->needed)) {
            const uint64_t needed = expr_eval(&in->needed, rec, size);
            if (size < (in->round8 ? cmc_up8(needed) : needed))
                continue;
        }
        const uint64_t offset = expr_eval(&in->offset, rec, size);
        const uint64_t length = expr_eval(&in->length, rec, size);
        if (length == 0 || offset > size || length > size - offset)
            continue;
        cmc_slot_set(cmc, in->member, rec + offset);
    }
    if (g->special != NULL && !g->special(cmc, rec, size)) {
        group_null(cmc, g);
        return false;
    }
    return true;
}

bool cmc_record_dispatch(uint8_t* copy, qv_cmc_t* cmc)
{
    const uint32_t size = qv_load_u32le(copy);
    const cmc_group* g = cmc_group_find(qv_load_u16le(copy + 6));
    if (g == NULL)
        return false;
    cmc_group_release(cmc, g);
    if (!cmc_group_fill(cmc, g, copy, size))
        return false;
    return !(g->flags & CMC_TABLE_ONLY);
}

/* ---- Deep copy of the tables whose record is not kept whole ---- */

bool cmc_copy_light_source_list(qv_cmc_t* dst, const qv_cmc_t* src)
{
    const qv_cmc_light_source_list* from = src->light_source_list;
    if (from == NULL)
        return true;
    qv_cmc_light_source_list* t = (qv_cmc_light_source_list*)cmc_calloc(1, sizeof *t);
    if (t == NULL)
        return false;
    t->header = from->header;
    const uint32_t n = from->header.light_count;
    if (n != 0 && from->entries != NULL) {
        t->entries = (qv_cmc_light_source_list_entry*)cmc_calloc(n, sizeof *t->entries);
        if (t->entries == NULL)
            goto fail;
        for (uint32_t i = 0; i < n; ++i) {
            t->entries[i].header = from->entries[i].header;
            const size_t bytes = 4u * (size_t)from->entries[i].header.value_count;
            if (from->entries[i].values == NULL || bytes == 0)
                continue;
            t->entries[i].values = (uint32_t*)cmc_malloc(bytes);
            if (t->entries[i].values == NULL)
                goto fail;
            memcpy(t->entries[i].values, from->entries[i].values, bytes);
        }
    }
    dst->light_source_list = t;
    return true;
fail:
    free_light_source_list(t);
    return false;
}

bool cmc_copy_record_27(qv_cmc_t* dst, const qv_cmc_t* src)
{
    if (src->record_27 == NULL)
        return true;
    uint8_t* rec = (uint8_t*)cmc_malloc(sizeof(qv_cmc_record_27));
    if (rec == NULL)
        return false;
    memcpy(rec, src->record_27, sizeof(qv_cmc_record_27));
    /* Only these 32 bytes are kept, and the size word says so. */
    qv_store_u32le(rec, sizeof(qv_cmc_record_27));
    qv_cmc_record_27_entry* e = NULL;
    if (src->record_27->entry_count != 0 && src->record_27_entries != NULL) {
        e = record_27_copy_entries(rec, NULL, src->record_27_entries);
        if (e == NULL) {
            cmc_free(rec);
            return false;
        }
    }
    dst->record_27 = (qv_cmc_record_27*)(void*)rec;
    dst->record_27_entries = e;
    return true;
}
