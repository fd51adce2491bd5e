/* The private tuning records 257 to 264: defaults, and the version-gated readers that replace
 * or complete them from a tuning blob.
 *
 * Records come from disk or the driver. Each reader checks the fixed part before it reads a count,
 * works every size out in 64 bits and reads nothing past the record; a record whose counts reach
 * outside it is refused (the earlier values stay). New arrays are built aside and installed only
 * when complete, so a failure never leaves the container pointing at freed or half-made data. */

#include "tuning/oxa_tuning_records.h"

#include <string.h>

#include "common/byte_reader.h"
#include "qv/qv_err.h"
#include "qv/qv_mkn.h"
#include "tuning/cmc_alloc.h"
#include "tuning/container.h"
#include "tuning/oxa_tuning_records_defaults.h"

#define OXA_PRIVATE_FIRST 256u
#define OXA_PRIVATE_LAST 319u
#define OXA_NOT_OURS (-1)

static uint64_t up8(uint64_t v)
{
    return (v + 7) & ~(uint64_t)7;
}

static uint32_t record_size(const uint8_t* rec)
{
    return qv_load_u32le(rec);
}

/* A copy of n bytes at src, or null for n 0; *ok turns false when the allocation fails. */
static void* dup_bytes(const void* src, uint64_t n, int* ok)
{
    if (n == 0)
        return NULL;
    void* p = cmc_malloc((size_t)n);
    if (p == NULL) {
        *ok = 0;
        return NULL;
    }
    memcpy(p, src, (size_t)n);
    return p;
}

/* ---- Defaults ---- */

static const uint16_t k_table_258_header[21] = {2,   65470, 65077, 12451, 9175, 24576, 327,  786,  2228, 10, 100,
                                                1024, 0,    1,     1280,  3840, 1500,  5000, 10,   200,  128};

/* The exposure image's defaults, {offset, width, value}. */
typedef struct oxa_image_value {
    uint8_t offset;
    uint8_t width;
    uint32_t value;
} oxa_image_value;

static const oxa_image_value k_exposure_defaults[] = {
    {8, 4, 1},        {12, 4, 0},       {16, 4, 15000},   {20, 4, 0x10000}, {24, 4, 0x10000}, {28, 4, 65077},
    {32, 4, 52428},   {36, 4, 45875},   {40, 4, 0x20000}, {44, 2, 100},     {46, 2, 10},      {48, 2, 24576},
    {50, 2, 5242},    {52, 2, 16384},   {54, 2, 32},      {56, 2, 500},     {58, 2, 384},     {60, 2, 384},
    {62, 2, 32768},   {64, 2, 256},     {66, 2, 1},       {68, 1, 1},       {69, 1, 2},       {70, 1, 1},
    {71, 1, 1},       {72, 4, 0},       {76, 2, 2621},    {78, 2, 3},       {80, 2, 256},     {82, 2, 3932},
    {84, 2, 13107},   {86, 2, 9830},    {88, 2, 21299},   {90, 2, 0},       {92, 4, 0},       {96, 2, 3276},
    {100, 2, 3},      {102, 2, 32},     {104, 2, 32},     {106, 2, 655},    {108, 2, 29491},  {110, 2, 16384},
    {112, 2, 30000},  {114, 2, 15000},  {116, 2, 32768},  {118, 2, 7536},   {120, 2, 7536},   {122, 2, 13107},
    {124, 2, 13107},  {126, 2, 13107},  {128, 4, 500},    {132, 4, 150000}, {136, 2, 20},     {138, 2, 200},
    {144, 2, 2},      {160, 2, 8192},   {162, 2, 0},
};

static const uint32_t k_program_48[12] = {66,      10000,    25000,   66666,   33333,   66666,
                                          0x10000, 0x100000, 0x20000, 0x40000, 0x10000, 0x40000};

static void image_store(oxa_exposure_params* ex, uint32_t offset, uint32_t width, uint32_t value)
{
    uint8_t* p = (uint8_t*)ex + offset;
    if (width == 1)
        p[0] = (uint8_t)value;
    else if (width == 2)
        qv_store_u16le(p, (uint16_t)value);
    else
        qv_store_u32le(p, value);
}

static uint16_t image_u16(const oxa_exposure_params* ex, uint32_t offset)
{
    return qv_load_u16le((const uint8_t*)ex + offset);
}

/* The total exposure at the second knee of a 48-byte program: time (word 2) x gain (word 9,
 * 16 fraction bits), truncated, exact in integers. */
static uint32_t knee_exposure(const uint32_t* program)
{
    const uint64_t v = ((uint64_t)program[2] * program[9]) >> 16;
    return v > UINT32_MAX ? UINT32_MAX : (uint32_t)v;
}

static bool is_default_grid(const uint8_t* w)
{
    return w == oxa_default_weights_centre || w == oxa_default_weights_spot;
}

static void free_grids(oxa_weight_grid* grids, uint32_t count)
{
    for (uint32_t i = 0; grids != NULL && i < count; ++i)
        if (!is_default_grid(grids[i].weights))
            cmc_free(grids[i].weights);
    cmc_free(grids);
}

static void free_rows(uint16_t** rows, uint32_t count)
{
    for (uint32_t i = 0; rows != NULL && i < count; ++i)
        cmc_free(rows[i]);
    cmc_free(rows);
}

static void free_table_258(oxa_tuning_records* r, int t)
{
    free_rows(r->table_258_rows[t], r->table_258[t] != NULL ? r->table_258[t]->h[13] : 0);
    cmc_free(r->table_258[t]);
    r->table_258[t] = NULL;
    r->table_258_rows[t] = NULL;
}

static void free_awb_tables(oxa_tuning_records* r)
{
    const uint32_t b = qv_load_u16le(r->awb_header + 72);
    for (uint32_t i = 0; r->awb_tables != NULL && i < b; ++i)
        cmc_free(r->awb_tables[i].items);
    cmc_free(r->awb_tables);
    cmc_free(r->awb_extra);
    cmc_free(r->awb_items8);
    cmc_free(r->awb_words);
    cmc_free(r->awb_items18);
    cmc_free(r->awb_flag);
    r->awb_tables = NULL;
    r->awb_extra = NULL;
    r->awb_items8 = NULL;
    r->awb_words = NULL;
    r->awb_items18 = NULL;
    r->awb_flag = NULL;
}

/* The exposure record's item arrays: 48-byte programs, 12-byte items and 4-byte items. */
static void free_exposure_arrays(uint32_t* items48, uint32_t* items12, uint8_t* items4)
{
    cmc_free(items48);
    cmc_free(items12);
    cmc_free(items4);
}

static void free_pa(oxa_tuning_records* r)
{
    cmc_free(r->pa_entries);
    cmc_free(r->pa_record);
    r->pa_entries = NULL;
    r->pa_record = NULL;
    r->pa_words = NULL;
}

void oxa_tuning_records_free(oxa_tuning_records* r)
{
    if (r == NULL)
        return;
    cmc_free(r->record_257);
    free_table_258(r, 0);
    free_table_258(r, 1);
    cmc_free(r->af_record);
    free_awb_tables(r);
    if (r->exposure != NULL)
        free_grids(r->exposure->grids, r->exposure->grid_count);
    cmc_free(r->exposure);
    free_exposure_arrays(r->exposure_items48, r->exposure_items12, r->exposure_items4);
    cmc_free(r->sa_list);
    cmc_free(r->record_263);
    free_pa(r);
    cmc_free(r);
}

static bool default_table_258(oxa_tuning_records* r, int t)
{
    oxa_table_258* h = (oxa_table_258*)cmc_calloc(1, sizeof *h);
    uint16_t** rows = (uint16_t**)cmc_calloc(1, sizeof *rows);
    int ok = h != NULL && rows != NULL;
    if (ok)
        rows[0] = (uint16_t*)dup_bytes(oxa_default_curve_258, sizeof oxa_default_curve_258, &ok);
    if (!ok) {
        cmc_free(h);
        free_rows(rows, 1);
        return false;
    }
    memcpy(h->h, k_table_258_header, sizeof k_table_258_header);
    r->table_258[t] = h;
    r->table_258_rows[t] = rows;
    return true;
}

oxa_tuning_records* oxa_tuning_records_create(void)
{
    oxa_tuning_records* r = (oxa_tuning_records*)cmc_calloc(1, sizeof *r);
    if (r == NULL)
        return NULL;
    int ok = default_table_258(r, 0) && default_table_258(r, 1);

    oxa_exposure_params* ex = ok ? (oxa_exposure_params*)cmc_calloc(1, sizeof *ex) : NULL;
    r->exposure = ex;
    if (ex != NULL) {
        for (size_t i = 0; i < sizeof k_exposure_defaults / sizeof k_exposure_defaults[0]; ++i)
            image_store(ex, k_exposure_defaults[i].offset, k_exposure_defaults[i].width, k_exposure_defaults[i].value);
        ex->grid_count = 0;  /* counted as the descriptors are made */
        ex->grids = (oxa_weight_grid*)cmc_calloc(2, sizeof *ex->grids);
        if (ex->grids != NULL) {
            const uint8_t* weights[2] = {oxa_default_weights_centre, oxa_default_weights_spot};
            for (uint16_t i = 0; i < 2; ++i) {
                ex->grids[i].index = i;
                ex->grids[i].width = OXA_DEFAULT_GRID_WIDTH;
                ex->grids[i].height = OXA_DEFAULT_GRID_HEIGHT;
                ex->grids[i].weights = (uint8_t*)weights[i];
            }
            ex->grid_count = 2;
        }
        ok = ex->grids != NULL;
    } else {
        ok = 0;
    }
    if (ok) {
        r->exposure_items48 = (uint32_t*)dup_bytes(k_program_48, sizeof k_program_48, &ok);
        r->exposure_items12 = (uint32_t*)cmc_calloc(3, sizeof(uint32_t));
        r->exposure_items4 = (uint8_t*)cmc_calloc(4, 1);
        r->sa_list = (uint32_t*)cmc_calloc(1, sizeof(uint32_t));
        ok = ok && r->exposure_items12 != NULL && r->exposure_items4 != NULL && r->sa_list != NULL;
    }
    if (!ok) {
        oxa_tuning_records_free(r);
        return NULL;
    }
    /* Flash candidate above the second knee. Word 1 holds the same value, which is what the
     * reader derives for any record older than version 115, so a default and a parsed item agree. */
    r->exposure_items12[0] = knee_exposure(k_program_48);
    r->exposure_items12[1] = knee_exposure(k_program_48);
    qv_store_u16le(r->exposure_items4 + 2, 1);
    r->sa_mode = 65535;
    r->sa_list_count = 1;
    uint8_t item[4] = {0, 0, 100, 0};
    memcpy(r->sa_list, item, sizeof item);
    return r;
}

/* ---- Record readers ---- */

/* Records kept whole: the copy replaces the one held, its payload starts after the header. */
static int32_t keep_record(uint8_t** held, uint8_t** payload, uint8_t* rec, uint32_t header)
{
    cmc_free(*held);
    *held = rec;
    *payload = record_size(rec) > header ? rec + header : NULL;
    return 0;
}

static int32_t parse_257(oxa_tuning_records* r, uint8_t* rec)
{
    return keep_record(&r->record_257, &r->record_257_payload, rec, 8);
}

typedef enum { TABLE_OK, TABLE_FAILED, TABLE_NO_MEMORY } table_result;

/* One table of record 258 at *pos, built on a copy of the current header (or the default). */
static table_result read_table_258(const uint8_t* rec, uint32_t size, uint64_t* pos, const oxa_table_258* current,
                                   oxa_table_258** out_header, uint16_t*** out_rows)
{
    const uint8_t version = rec[4];
    uint64_t p = *pos;
    if (size <= p + 28)
        return TABLE_FAILED;
    oxa_table_258 h;
    if (current != NULL) {
        h = *current;
    } else {
        memset(&h, 0, sizeof h);
        memcpy(h.h, k_table_258_header, sizeof k_table_258_header);
    }
    for (int i = 0; i < 14; ++i)
        h.h[i] = qv_load_u16le(rec + p + 2 * i);
    p += 28;

    const uint64_t values = h.h[11], trailing = h.h[12], rows = h.h[13];
    const uint64_t row_bytes = 2 * (1 + values + trailing);
    const uint64_t bytes = rows * row_bytes;
    if (size < up8(p + bytes))
        return TABLE_FAILED;
    const uint64_t rows_at = p;
    p += bytes;

    if (version >= 101) {
        if (size < p + 16)
            return TABLE_FAILED;
        for (int i = 0; i < 7; ++i)
            h.h[14 + i] = qv_load_u16le(rec + p + 2 * i);
        p += 16;
    }
    if (version >= 102) {
        if (size < p + 4)
            return TABLE_FAILED;
        h.h[22] = qv_load_u16le(rec + p);
        h.h[23] = qv_load_u16le(rec + p + 2);
        p += 4;
    }
    if (version >= 103) {
        if (size < p + 6)
            return TABLE_FAILED;
        h.h[24] = qv_load_u16le(rec + p);
        h.value_52 = qv_load_u32le(rec + p + 2);
        p += 6;
    }

    int ok = 1;
    oxa_table_258* header = (oxa_table_258*)dup_bytes(&h, sizeof h, &ok);
    uint16_t** row_arrays = rows != 0 ? (uint16_t**)cmc_calloc((size_t)rows, sizeof *row_arrays) : NULL;
    if (rows != 0 && row_arrays == NULL)
        ok = 0;
    for (uint64_t i = 0; ok && i < rows; ++i)
        row_arrays[i] = (uint16_t*)dup_bytes(rec + rows_at + i * row_bytes + 2, 2 * values, &ok);
    if (!ok) {
        cmc_free(header);
        free_rows(row_arrays, (uint32_t)rows);
        return TABLE_NO_MEMORY;
    }
    *out_header = header;
    *out_rows = row_arrays;
    *pos = p;
    return TABLE_OK;
}

static int32_t parse_258(oxa_tuning_records* r, uint8_t* rec)
{
    const uint32_t size = record_size(rec);
    uint64_t pos = 8;
    bool failed = false;
    for (int t = 0; t < 2; ++t) {
        oxa_table_258* header = NULL;
        uint16_t** rows = NULL;
        /* A table after a failed one has no known start: it fails too. */
        const table_result res =
            failed ? TABLE_FAILED : read_table_258(rec, size, &pos, r->table_258[t], &header, &rows);
        if (res == TABLE_NO_MEMORY)
            return QV_ERR_NO_MEMORY;
        if (res == TABLE_OK) {
            free_table_258(r, t);
            r->table_258[t] = header;
            r->table_258_rows[t] = rows;
        } else {
            failed = true;
            /* Table 0 keeps what it had; a missing table 1 is removed. */
            if (t == 1)
                free_table_258(r, 1);
        }
    }
    cmc_free(rec);
    return 0;
}

static int32_t parse_259(oxa_tuning_records* r, uint8_t* rec)
{
    cmc_free(r->af_record);
    r->af_record = NULL;
    r->af_extra = NULL;
    if (record_size(rec) < 40)
        return OXA_NOT_OURS;
    r->af_record = rec;
    r->af_extra = rec[4] >= 101 ? rec + 34 : NULL;
    return 0;
}

static int32_t parse_260(oxa_tuning_records* r, uint8_t* rec)
{
    const uint32_t size = record_size(rec);
    const uint8_t version = rec[4];
    /* The header image is 80 bytes: a shorter record has none to give. */
    if (size < 80)
        return QV_ERR_CORRUPTED;
    free_awb_tables(r);
    memcpy(r->awb_header, rec, 80);
    const uint64_t a = qv_load_u16le(rec + 70), b = qv_load_u16le(rec + 72), c = qv_load_u16le(rec + 74),
                   d = qv_load_u16le(rec + 76);
    uint64_t needed = 78 + 8 * a + 6 * b + 4 * c + 18 * d;
    if (needed >= size || b > 10) {
        cmc_free(rec);
        return 0;
    }
    int ok = 1;
    uint8_t* items8 = (uint8_t*)dup_bytes(rec + 78, 8 * a, &ok);
    oxa_awb_table* tables = b != 0 ? (oxa_awb_table*)cmc_calloc((size_t)b, sizeof *tables) : NULL;
    if (b != 0 && tables == NULL)
        ok = 0;
    uint64_t pos = 78 + 8 * a;
    bool fits = true;
    for (uint64_t i = 0; ok && i < b; ++i) {
        const uint64_t k = qv_load_u16le(rec + pos + 4);
        needed += 26 * k;
        if (needed > size) {
            fits = false;
            break;
        }
        for (int w = 0; w < 3; ++w)
            tables[i].words[w] = qv_load_u16le(rec + pos + 2 * w);
        tables[i].items = (uint16_t*)dup_bytes(rec + pos + 6, 26 * k, &ok);
        pos += 6 + 26 * k;
    }
    /* The extra parameters and the flag are part of the record too. */
    if (version >= 101)
        needed += 46;
    if (version >= 102)
        needed += 2;
    uint32_t* words = NULL;
    uint8_t* items18 = NULL;
    uint8_t* extra = NULL;
    uint16_t* flag = NULL;
    if (ok && fits && up8(needed) <= size) {
        words = (uint32_t*)dup_bytes(rec + pos, 4 * c, &ok);
        pos += 4 * c;
        if (d != 0) {
            items18 = (uint8_t*)cmc_calloc((size_t)d, 20);
            ok = ok && items18 != NULL;
            for (uint64_t i = 0; ok && i < d; ++i)
                memcpy(items18 + 20 * i, rec + pos + 18 * i, 18);
        }
        pos += 18 * d;
        if (version >= 101) {
            extra = (uint8_t*)dup_bytes(rec + pos, 46, &ok);
            pos += 46;
        }
        if (version >= 102)
            flag = (uint16_t*)dup_bytes(rec + pos, 2, &ok);
    } else {
        fits = false;
    }
    r->awb_items8 = items8;
    r->awb_tables = tables;
    r->awb_words = words;
    r->awb_items18 = items18;
    r->awb_extra = extra;
    r->awb_flag = flag;
    if (!ok) {
        free_awb_tables(r);
        return QV_ERR_NO_MEMORY;
    }
    if (!fits)
        free_awb_tables(r);
    cmc_free(rec);
    return 0;
}

/* The later fields of record 261, one group per version, in record order. */
typedef struct oxa_image_field {
    uint8_t offset;
    uint8_t width;
} oxa_image_field;

typedef struct oxa_version_group {
    uint8_t version;
    uint8_t count;
    oxa_image_field fields[5];
} oxa_version_group;

static const oxa_version_group k_exposure_groups[] = {
    {102, 2, {{76, 2}, {78, 2}}},
    {103, 1, {{80, 2}}},
    {104, 4, {{82, 2}, {84, 2}, {86, 2}, {88, 2}}},
    {105, 1, {{90, 2}}},
    {106, 2, {{92, 4}, {96, 2}}},
    {107, 3, {{100, 2}, {102, 2}, {104, 2}}},
    {108, 2, {{106, 2}, {108, 2}}},
    {109, 1, {{110, 2}}},
    {110, 3, {{112, 2}, {114, 2}, {116, 2}}},
    {111, 5, {{118, 2}, {120, 2}, {122, 2}, {124, 2}, {126, 2}}},
    {112, 2, {{128, 4}, {132, 4}}},
    {113, 2, {{136, 2}, {138, 2}}},
    {114, 0, {{0, 0}}}, /* the weight grids */
    {115, 2, {{160, 2}, {162, 2}}},
};

/* The grid list as a record builds it: a copy of the current descriptors that takes the new grids,
 * installed only when the whole record has been read. */
typedef struct grid_stage {
    const oxa_weight_grid* old;
    uint32_t old_count;
    oxa_weight_grid* grids;
    uint32_t count;
} grid_stage;

/* Weights that this record allocated (not those of the installed list). */
static bool stage_owns(const grid_stage* s, uint32_t i)
{
    const uint8_t* w = s->grids[i].weights;
    return w != NULL && !is_default_grid(w) && (i >= s->old_count || s->old[i].weights != w);
}

static void stage_drop(grid_stage* s)
{
    for (uint32_t i = 0; s->grids != NULL && i < s->count; ++i)
        if (stage_owns(s, i))
            cmc_free(s->grids[i].weights);
    if (s->grids != s->old)
        cmc_free(s->grids);
}

/* Frees what the installed list had and the staged one replaced. */
static void stage_commit(grid_stage* s)
{
    for (uint32_t i = 0; i < s->old_count; ++i) {
        const uint8_t* w = s->old[i].weights;
        if (w != NULL && !is_default_grid(w) && s->grids[i].weights != w)
            cmc_free((void*)w);
    }
    if (s->grids != s->old)
        cmc_free((void*)s->old);
}

/* Version 114: G grids, each {u16 index, u16 width, u16 height, width x height weights}, placed
 * at their index in the grid list. */
static int32_t read_weight_grids(grid_stage* s, const uint8_t* rec, uint32_t size, uint64_t* pos)
{
    uint64_t p = *pos;
    if (size < p + 2)
        return QV_ERR_CORRUPTED;
    const uint32_t g = qv_load_u16le(rec + p);
    p += 2;
    for (uint32_t i = 0; i < g; ++i) {
        if (size < p + 6)
            return QV_ERR_CORRUPTED;
        const uint16_t index = qv_load_u16le(rec + p), w = qv_load_u16le(rec + p + 2), h = qv_load_u16le(rec + p + 4);
        const uint64_t cells = (uint64_t)w * h;
        /* Index 65535 would need more descriptors than the u16 count can tell. */
        if (size < p + 6 + cells || index == UINT16_MAX)
            return QV_ERR_CORRUPTED;
        const uint32_t needed = (uint32_t)index + 1 > s->count ? (uint32_t)index + 1 : s->count;
        if (s->grids == s->old || needed > s->count) {
            oxa_weight_grid* grown = (oxa_weight_grid*)cmc_calloc(needed, sizeof *grown);
            if (grown == NULL)
                return QV_ERR_NO_MEMORY;
            if (s->count != 0)
                memcpy(grown, s->grids, s->count * sizeof *grown);
            if (s->grids != s->old)
                cmc_free(s->grids);
            s->grids = grown;
            s->count = needed;
        }
        int ok = 1;
        uint8_t* weights = (uint8_t*)dup_bytes(rec + p + 6, cells, &ok);
        if (!ok)
            return QV_ERR_NO_MEMORY;
        if (stage_owns(s, index))
            cmc_free(s->grids[index].weights);
        oxa_weight_grid* d = &s->grids[index];
        d->index = index;
        d->width = w;
        d->height = h;
        d->weights = weights;
        p += 6 + cells;
    }
    *pos = p;
    return 0;
}

/* Record 261 is read into a staged image, arrays and grid list; nothing changes unless the whole
 * record reads. */
static int32_t parse_261(oxa_tuning_records* r, uint8_t* rec)
{
    const uint32_t size = record_size(rec);
    const uint8_t version = rec[4];
    oxa_exposure_params* ex = r->exposure;
    if (ex == NULL)
        return QV_ERR_CODE;
    oxa_exposure_params img = *ex;
    grid_stage grids = {ex->grids, ex->grid_count, ex->grids, ex->grid_count};
    uint32_t* items48 = r->exposure_items48;
    uint32_t* items12 = r->exposure_items12;
    uint8_t* items4 = r->exposure_items4;
    bool new_arrays = false;
    int32_t rc = 0;
    uint64_t pos = 72;

    if (version >= 100) {
        if (size < 72)
            return QV_ERR_CORRUPTED;
        memcpy(&img, rec, 72);
        img.items48_count = ex->items48_count;
        img.items4_count = ex->items4_count;
    }
    if (version >= 101) {
        const uint64_t n48 = rec[70], n4 = rec[71];
        if (size < 76 + 48 * n48 + 4 * n4 + 12 * n48)
            return QV_ERR_CORRUPTED;
        int ok = 1;
        items48 = (uint32_t*)dup_bytes(rec + pos, 48 * n48, &ok);
        pos += 48 * n48;
        items4 = (uint8_t*)dup_bytes(rec + pos, 4 * n4, &ok);
        pos += 4 * n4;
        img.u32_72 = qv_load_u32le(rec + pos);
        pos += 4;
        items12 = (uint32_t*)dup_bytes(rec + pos, 12 * n48, &ok);
        pos += 12 * n48;
        new_arrays = true;
        img.items48_count = (uint8_t)n48;
        img.items4_count = (uint8_t)n4;
        if (!ok)
            rc = QV_ERR_NO_MEMORY;
    }
    for (size_t i = 0; rc == 0 && i < sizeof k_exposure_groups / sizeof k_exposure_groups[0]; ++i) {
        const oxa_version_group* grp = &k_exposure_groups[i];
        if (version < grp->version)
            break;
        if (grp->version == 114) {
            rc = read_weight_grids(&grids, rec, size, &pos);
            continue;
        }
        uint64_t bytes = 0;
        for (int f = 0; f < grp->count; ++f)
            bytes += grp->fields[f].width;
        if (size < pos + bytes) {
            rc = QV_ERR_CORRUPTED;
            break;
        }
        for (int f = 0; f < grp->count; ++f) {
            const uint8_t* src = rec + pos;
            const uint32_t v = grp->fields[f].width == 4 ? qv_load_u32le(src) : qv_load_u16le(src);
            image_store(&img, grp->fields[f].offset, grp->fields[f].width, v);
            pos += grp->fields[f].width;
        }
    }
    if (rc != 0) {
        stage_drop(&grids);
        if (new_arrays) {
            free_exposure_arrays(items48, items12, items4);
        }
        return rc;
    }

    if (version < 115)
        for (uint32_t i = 0; items12 != NULL && items48 != NULL && i < img.items48_count; ++i)
            items12[3 * i + 1] = knee_exposure(items48 + 12 * i);
    if (image_u16(&img, 110) < image_u16(&img, 52))
        image_store(&img, 110, 2, image_u16(&img, 52));

    stage_commit(&grids);
    img.grids = grids.grids;
    img.grid_count = (uint16_t)grids.count;
    *ex = img;
    if (new_arrays) {
        free_exposure_arrays(r->exposure_items48, r->exposure_items12, r->exposure_items4);
        r->exposure_items48 = items48;
        r->exposure_items4 = items4;
        r->exposure_items12 = items12;
    }
    cmc_free(rec);
    return 0;
}

/* Like record 261, record 262 changes nothing unless all of it reads. */
static int32_t parse_262(oxa_tuning_records* r, uint8_t* rec)
{
    const uint32_t size = record_size(rec);
    const uint8_t version = rec[4];
    if (version >= 100 && size < 16)
        return QV_ERR_CORRUPTED;
    if (version >= 101 && size < 18)
        return QV_ERR_CORRUPTED;
    uint32_t* list = NULL;
    uint64_t count = 0;
    if (version >= 103) {
        if (size < 28)
            return QV_ERR_CORRUPTED;
        count = qv_load_u16le(rec + 18);
        /* Every item must lie in the record, not only the first two. */
        if (size < 20 + 4 * count)
            return QV_ERR_CORRUPTED;
        int ok = 1;
        list = (uint32_t*)dup_bytes(rec + 20, 4 * count, &ok);
        if (!ok)
            return QV_ERR_NO_MEMORY;
    }
    if (version >= 100)
        memcpy(r->sa_params, rec, 16);
    if (version >= 101)
        r->sa_mode = qv_load_u16le(rec + 16);
    if (version >= 103) {
        cmc_free(r->sa_list);
        r->sa_list = list;
        r->sa_list_count = (uint16_t)count;
    }
    cmc_free(rec);
    return 0;
}

static int32_t parse_263(oxa_tuning_records* r, uint8_t* rec)
{
    return keep_record(&r->record_263, &r->record_263_payload, rec, 12);
}

/* N entries of 56 + 36 M bytes after M words; all of them must lie in the record. */
static int32_t parse_264(oxa_tuning_records* r, uint8_t* rec)
{
    const uint32_t size = record_size(rec);
    if (size < 16)
        return QV_ERR_CORRUPTED;
    const uint64_t n = qv_load_u16le(rec + 10), m = qv_load_u16le(rec + 12);
    const uint64_t first = 16 + 4 * m, entry = 56 + 36 * m;
    if (first + n * entry > size)
        return QV_ERR_CORRUPTED;
    qv_cmc_matrix_set_entry* entries = NULL;
    if (n != 0) {
        entries = (qv_cmc_matrix_set_entry*)cmc_calloc((size_t)n, sizeof *entries);
        if (entries == NULL)
            return QV_ERR_NO_MEMORY;
    }
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t* e = rec + first + i * entry;
        entries[i].chromaticity = (float*)(void*)e;
        memcpy(entries[i].matrix, e + 20, sizeof entries[i].matrix);
        entries[i].matrices = m != 0 ? (float*)(void*)(e + 56) : NULL;
    }
    free_pa(r);
    r->pa_record = rec;
    r->pa_words = m != 0 ? (uint32_t*)(void*)(rec + 16) : NULL;
    r->pa_entries = entries;
    return 0;
}

int32_t oxa_tuning_record_parse(uint8_t* copy, oxa_tuning_records* r)
{
    if (copy == NULL || r == NULL)
        return QV_ERR_ARGUMENT;
    if (record_size(copy) < QV_RECORD_HEADER_SIZE)
        return QV_ERR_CORRUPTED;
    /* The readers of records 257 to 264, in id order. */
    static int32_t (*const readers[])(oxa_tuning_records*, uint8_t*) = {
        parse_257, parse_258, parse_259, parse_260, parse_261, parse_262, parse_263, parse_264,
    };
    const uint32_t id = qv_load_u16le(copy + 6);
    if (id < 257 || id - 257 >= sizeof readers / sizeof readers[0])
        return OXA_NOT_OURS;
    return readers[id - 257](r, copy);
}

int32_t oxa_tuning_records_parse(const qv_binary_data* tuning, oxa_tuning_records* r)
{
    if (r == NULL)
        return QV_ERR_ARGUMENT;
    if (tuning == NULL || !qv_mkn_is_valid(tuning, QV_MAGIC_OXAB))
        return QV_ERR_CORRUPTED;
    const uint8_t* base = (const uint8_t*)tuning->data;
    qv_record_walk walk;
    qv_record_walk_init(&walk, base, tuning->size, qv_load_u32le(base + QV_CONTAINER_TOTAL_SIZE), 4, false);
    qv_record rec;
    for (;;) {
        switch (qv_record_walk_next(&walk, &rec)) {
        case QV_WALK_END:
            return 0;
        case QV_WALK_MALFORMED:
            return QV_ERR_CORRUPTED;
        case QV_WALK_RECORD:
            break;
        }
        if (rec.id < OXA_PRIVATE_FIRST || rec.id > OXA_PRIVATE_LAST)
            continue;
        uint8_t* copy = (uint8_t*)cmc_calloc(1, rec.size);
        if (copy == NULL)
            return QV_ERR_CORRUPTED;
        memcpy(copy, base + rec.offset, rec.size);
        if (oxa_tuning_record_parse(copy, r) != 0)
            cmc_free(copy);
    }
}
