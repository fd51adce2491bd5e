/* The private tuning records 257 to 264: defaults, and the version-gated readers that replace
 * or complete them from a tuning blob.
 *
 * Records come from disk or the driver. Every reader goes through the bounded reader: a field,
 * count or array that would reach past the record fails the read, and sizes are worked out in
 * 64 bits. A reader finds where all its parts lie before it copies anything, and builds its new
 * arrays aside, installing them only when complete; so a refused record leaves the earlier
 * values, and a failure never leaves the container pointing at freed or half-made data. Record
 * 260 is the exception the format gives: it frees its earlier tables first, and a record whose
 * tables do not fit leaves none. */

#include "tuning/oxa_tuning_records.h"

#include <string.h>

#include "common/byte_reader.h"
#include "qv/qv_err.h"
#include "qv/qv_mkn.h"
#include "tuning/cmc_alloc.h"
#include "tuning/container.h"
#include "tuning/oxa_tuning_records_defaults.h"
#include "tuning/record_fields.h"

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

static const oxa_table_258 k_table_258_default = {
    .words = {2, 65470, 65077, 12451, 9175, 24576, 327, 786, 2228, 10, 100},
    .values_per_row = OXA_DEFAULT_CURVE_LENGTH,
    .trailing_words = 0,
    .row_count = 1,
    .v101_words = {1280, 3840, 1500, 5000, 10, 200, 128},
};

/* The exposure image's defaults. */
typedef struct oxa_image_value {
    qv_record_field field;
    uint32_t value;
} oxa_image_value;

static const oxa_image_value k_exposure_defaults[] = {
    {U32(8), 1},       {U32(12), 0},      {U32(16), 15000},  {U32(20), 0x10000}, {U32(24), 0x10000},
    {U32(28), 65077},  {U32(32), 52428},  {U32(36), 45875},  {U32(40), 0x20000}, {U16(44), 100},
    {U16(46), 10},     {U16(48), 24576},  {U16(50), 5242},   {U16(52), 16384},   {U16(54), 32},
    {U16(56), 500},    {U16(58), 384},    {U16(60), 384},    {U16(62), 32768},   {U16(64), 256},
    {U16(66), 1},      {U8(68), 1},       {U8(69), 2},       {U8(70), 1},        {U8(71), 1},
    {U32(72), 0},      {U16(76), 2621},   {U16(78), 3},      {U16(80), 256},     {U16(82), 3932},
    {U16(84), 13107},  {U16(86), 9830},   {U16(88), 21299},  {U16(90), 0},       {U32(92), 0},
    {U16(96), 3276},   {U16(100), 3},     {U16(102), 32},    {U16(104), 32},     {U16(106), 655},
    {U16(108), 29491}, {U16(110), 16384}, {U16(112), 30000}, {U16(114), 15000},  {U16(116), 32768},
    {U16(118), 7536},  {U16(120), 7536},  {U16(122), 13107}, {U16(124), 13107},  {U16(126), 13107},
    {U32(128), 500},   {U32(132), 150000}, {U16(136), 20},   {U16(138), 200},    {U16(144), 2},
    {U16(160), 8192},  {U16(162), 0},
};

static const oxa_exposure_program k_default_program = {
    .min_exposure_time_us = 66,
    .knee1_exposure_time_us = 10000,
    .knee2_exposure_time_us = 25000,
    .max_exposure_time_us = 66666,
    .frame_time_us = 33333,
    .max_frame_time_us = 66666,
    .min_analog_gain = 0x10000,
    .max_analog_gain = 0x100000,
    .knee1_gain = 0x20000,
    .knee2_gain = 0x40000,
    .min_digital_gain = 0x10000,
    .max_digital_gain = 0x40000,
};

/* The total exposure at the second knee of a program: time x gain (16 fraction bits),
 * truncated, exact in integers. */
static uint32_t knee_exposure(const oxa_exposure_program* program)
{
    const uint64_t v = ((uint64_t)program->knee2_exposure_time_us * program->knee2_gain) >> 16;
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
    free_rows(r->table_258_rows[t], r->table_258[t] != NULL ? r->table_258[t]->row_count : 0);
    cmc_free(r->table_258[t]);
    r->table_258[t] = NULL;
    r->table_258_rows[t] = NULL;
}

static void free_awb_tables(oxa_tuning_records* r)
{
    const uint32_t b = qv_load_u16le(r->awb_header + OXA_AWB_TABLE_COUNT);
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

/* The exposure record's arrays: programs, flash thresholds and program selectors. */
static void free_exposure_arrays(oxa_exposure_program* programs, oxa_flash_threshold* thresholds,
                                 oxa_program_selector* selectors)
{
    cmc_free(programs);
    cmc_free(thresholds);
    cmc_free(selectors);
}

static void free_pa_matrices(oxa_tuning_records* r)
{
    cmc_free(r->pa_entries);
    cmc_free(r->pa_record);
    r->pa_entries = NULL;
    r->pa_record = NULL;
    r->pa_keys = NULL;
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
    free_exposure_arrays(r->exposure_programs, r->flash_thresholds, r->program_selectors);
    cmc_free(r->sa_list);
    cmc_free(r->record_263);
    free_pa_matrices(r);
    cmc_free(r);
}

static bool default_table_258(oxa_tuning_records* r, int t)
{
    int ok = 1;
    oxa_table_258* h = (oxa_table_258*)dup_bytes(&k_table_258_default, sizeof k_table_258_default, &ok);
    uint16_t** rows = (uint16_t**)cmc_calloc(1, sizeof *rows);
    ok = ok && rows != NULL;
    if (ok)
        rows[0] = (uint16_t*)dup_bytes(oxa_default_curve_258, sizeof oxa_default_curve_258, &ok);
    if (!ok) {
        cmc_free(h);
        free_rows(rows, 1);
        return false;
    }
    r->table_258[t] = h;
    r->table_258_rows[t] = rows;
    return true;
}

static bool default_exposure(oxa_tuning_records* r)
{
    oxa_exposure_params* ex = (oxa_exposure_params*)cmc_calloc(1, sizeof *ex);
    r->exposure = ex;
    if (ex == NULL)
        return false;
    for (size_t i = 0; i < sizeof k_exposure_defaults / sizeof k_exposure_defaults[0]; ++i)
        qv_field_store((uint8_t*)ex, k_exposure_defaults[i].field, k_exposure_defaults[i].value);
    ex->grid_count = 0; /* counted as the descriptors are made */
    ex->grids = (oxa_weight_grid*)cmc_calloc(2, sizeof *ex->grids);
    if (ex->grids == NULL)
        return false;
    const uint8_t* weights[2] = {oxa_default_weights_centre, oxa_default_weights_spot};
    for (uint16_t i = 0; i < 2; ++i) {
        ex->grids[i].index = i;
        ex->grids[i].width = OXA_DEFAULT_GRID_WIDTH;
        ex->grids[i].height = OXA_DEFAULT_GRID_HEIGHT;
        ex->grids[i].weights = (uint8_t*)weights[i];
    }
    ex->grid_count = 2;

    int ok = 1;
    r->exposure_programs = (oxa_exposure_program*)dup_bytes(&k_default_program, sizeof k_default_program, &ok);
    r->flash_thresholds = (oxa_flash_threshold*)cmc_calloc(1, sizeof *r->flash_thresholds);
    r->program_selectors = (oxa_program_selector*)cmc_calloc(1, sizeof *r->program_selectors);
    if (!ok || r->flash_thresholds == NULL || r->program_selectors == NULL)
        return false;
    /* Flash candidate above the second knee. The status threshold holds the same value, which is
     * what the reader derives for any record older than version 115, so a default and a parsed
     * item agree. */
    r->flash_thresholds[0].auto_flash_exposure = knee_exposure(&k_default_program);
    r->flash_thresholds[0].status_exposure = knee_exposure(&k_default_program);
    r->program_selectors[0].program_index = 1;
    return true;
}

oxa_tuning_records* oxa_tuning_records_create(void)
{
    oxa_tuning_records* r = (oxa_tuning_records*)cmc_calloc(1, sizeof *r);
    if (r == NULL)
        return NULL;
    bool ok = default_table_258(r, 0) && default_table_258(r, 1) && default_exposure(r);
    if (ok) {
        r->sa_list = (oxa_sa_falloff*)cmc_calloc(1, sizeof *r->sa_list);
        ok = r->sa_list != NULL;
    }
    if (!ok) {
        oxa_tuning_records_free(r);
        return NULL;
    }
    r->sa_mode = 65535;
    r->sa_list_count = 1;
    r->sa_list[0].brightness = 0;
    r->sa_list[0].falloff_x100 = 100;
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

static int32_t keep_record_257(oxa_tuning_records* r, uint8_t* rec)
{
    return keep_record(&r->record_257, &r->record_257_payload, rec, 8);
}

typedef enum { TABLE_OK, TABLE_FAILED, TABLE_NO_MEMORY } table_result;

/* One table of record 258 at the reader's position, built on a copy of the current header (or
 * the default). */
static table_result read_table_258(qv_byte_reader* rd, uint8_t version, const oxa_table_258* current,
                                   oxa_table_258** out_header, uint16_t*** out_rows)
{
    /* The header must be followed by something: a record that ends with it has no table. */
    if (qv_byte_reader_remaining(rd) <= 28)
        return TABLE_FAILED;
    oxa_table_258 h = current != NULL ? *current : k_table_258_default;
    uint16_t head[14];
    for (int i = 0; i < 14; ++i)
        (void)qv_byte_reader_read_u16le(rd, &head[i]);
    memcpy(h.words, head, sizeof h.words);
    h.values_per_row = head[11];
    h.trailing_words = head[12];
    h.row_count = head[13];

    const uint64_t values = h.values_per_row, rows = h.row_count;
    const uint64_t row_bytes = 2 * (1 + values + h.trailing_words);
    const uint64_t bytes = rows * row_bytes;
    /* The rows are padded to a multiple of 8 within the record. */
    if (rd->end < up8(rd->pos + bytes))
        return TABLE_FAILED;
    const uint8_t* rows_at = qv_byte_reader_take(rd, bytes);
    if (rows_at == NULL)
        return TABLE_FAILED;

    if (version >= 101) {
        for (int i = 0; i < 7; ++i)
            if (!qv_byte_reader_read_u16le(rd, &h.v101_words[i]))
                return TABLE_FAILED;
        if (!qv_byte_reader_skip(rd, 2))
            return TABLE_FAILED;
    }
    if (version >= 102 &&
        !(qv_byte_reader_read_u16le(rd, &h.v102_words[0]) && qv_byte_reader_read_u16le(rd, &h.v102_words[1])))
        return TABLE_FAILED;
    if (version >= 103 &&
        !(qv_byte_reader_read_u16le(rd, &h.v103_word) && qv_byte_reader_read_u32le(rd, &h.v103_value)))
        return TABLE_FAILED;

    int ok = 1;
    oxa_table_258* header = (oxa_table_258*)dup_bytes(&h, sizeof h, &ok);
    uint16_t** row_arrays = rows != 0 ? (uint16_t**)cmc_calloc((size_t)rows, sizeof *row_arrays) : NULL;
    if (rows != 0 && row_arrays == NULL)
        ok = 0;
    for (uint64_t i = 0; ok && i < rows; ++i)
        row_arrays[i] = (uint16_t*)dup_bytes(rows_at + i * row_bytes + 2, 2 * values, &ok);
    if (!ok) {
        cmc_free(header);
        free_rows(row_arrays, (uint32_t)rows);
        return TABLE_NO_MEMORY;
    }
    *out_header = header;
    *out_rows = row_arrays;
    return TABLE_OK;
}

/* Record 258: two tables, the second right after the first. */
static int32_t read_tables_258(oxa_tuning_records* r, uint8_t* rec)
{
    qv_byte_reader rd;
    qv_byte_reader_init(&rd, rec, record_size(rec));
    (void)qv_byte_reader_seek(&rd, QV_RECORD_HEADER_SIZE);
    bool failed = false;
    for (int t = 0; t < 2; ++t) {
        oxa_table_258* header = NULL;
        uint16_t** rows = NULL;
        /* A table after a failed one has no known start: it fails too. */
        const table_result res = failed ? TABLE_FAILED : read_table_258(&rd, rec[4], r->table_258[t], &header, &rows);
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

static int32_t read_af_record(oxa_tuning_records* r, uint8_t* rec)
{
    cmc_free(r->af_record);
    r->af_record = NULL;
    r->af_grid = NULL;
    if (record_size(rec) < OXA_AF_RECORD_MIN_SIZE)
        return OXA_NOT_OURS;
    r->af_record = rec;
    r->af_grid = rec[4] >= 101 ? rec + OXA_AF_GRID : NULL;
    return 0;
}

/* Record 260: the header image, then A items of 8 bytes, B sub-tables {u16, u16, u16 K, K items
 * of 26 bytes}, C u32 words, D items of 18 bytes, from version 101 46 extra bytes and from 102 a
 * u16 flag. The header image is always taken; the tables only when all of them fit. */
static int32_t read_awb_record(oxa_tuning_records* r, uint8_t* rec)
{
    enum { MAX_TABLES = 10, ITEM_BYTES = 26, ITEM18_SLOT = 20 };
    const uint32_t size = record_size(rec);
    const uint8_t version = rec[4];
    if (size < OXA_AWB_HEADER_SIZE)
        return QV_ERR_CORRUPTED;
    free_awb_tables(r);
    memcpy(r->awb_header, rec, OXA_AWB_HEADER_SIZE);
    const uint64_t a = qv_load_u16le(rec + OXA_AWB_ITEMS8_COUNT), b = qv_load_u16le(rec + OXA_AWB_TABLE_COUNT),
                   c = qv_load_u16le(rec + OXA_AWB_WORD_COUNT), d = qv_load_u16le(rec + OXA_AWB_ITEMS18_COUNT);
    /* Counts that leave nothing for the tables' items, or too many sub-tables: no tables. */
    if (78 + 8 * a + 6 * b + 4 * c + 18 * d >= size || b > MAX_TABLES) {
        cmc_free(rec);
        return 0;
    }

    /* Where every part lies; nothing is copied unless all of them lie in the record. */
    qv_byte_reader rd;
    qv_byte_reader_init(&rd, rec, size);
    (void)qv_byte_reader_seek(&rd, 78);
    const uint8_t* items8 = qv_byte_reader_take(&rd, 8 * a);
    const uint8_t* sub_head[MAX_TABLES];
    const uint8_t* sub_items[MAX_TABLES];
    bool fits = items8 != NULL;
    for (uint64_t i = 0; fits && i < b; ++i) {
        sub_head[i] = qv_byte_reader_take(&rd, 6);
        sub_items[i] = sub_head[i] != NULL
                           ? qv_byte_reader_take(&rd, (uint64_t)ITEM_BYTES * qv_load_u16le(sub_head[i] + 4))
                           : NULL;
        fits = sub_items[i] != NULL;
    }
    const uint8_t* words = fits ? qv_byte_reader_take(&rd, 4 * c) : NULL;
    const uint8_t* items18 = words != NULL ? qv_byte_reader_take(&rd, 18 * d) : NULL;
    const uint8_t* extra = items18 != NULL && version >= 101 ? qv_byte_reader_take(&rd, 46) : items18;
    const uint8_t* flag = extra != NULL && version >= 102 ? qv_byte_reader_take(&rd, 2) : extra;
    if (flag == NULL || up8(rd.pos) > size) {
        cmc_free(rec);
        return 0;
    }

    int ok = 1;
    r->awb_items8 = (uint8_t*)dup_bytes(items8, 8 * a, &ok);
    if (b != 0) {
        r->awb_tables = (oxa_awb_table*)cmc_calloc((size_t)b, sizeof *r->awb_tables);
        ok = ok && r->awb_tables != NULL;
    }
    for (uint64_t i = 0; ok && i < b; ++i) {
        oxa_awb_table* t = &r->awb_tables[i];
        t->words[0] = qv_load_u16le(sub_head[i]);
        t->words[1] = qv_load_u16le(sub_head[i] + 2);
        t->item_count = qv_load_u16le(sub_head[i] + 4);
        t->items = (uint16_t*)dup_bytes(sub_items[i], (uint64_t)ITEM_BYTES * t->item_count, &ok);
    }
    r->awb_words = (uint32_t*)dup_bytes(words, 4 * c, &ok);
    if (d != 0) {
        r->awb_items18 = (uint8_t*)cmc_calloc((size_t)d, ITEM18_SLOT);
        ok = ok && r->awb_items18 != NULL;
        for (uint64_t i = 0; ok && i < d; ++i)
            memcpy(r->awb_items18 + ITEM18_SLOT * i, items18 + 18 * i, 18);
    }
    if (version >= 101)
        r->awb_extra = (uint8_t*)dup_bytes(extra, 46, &ok);
    if (version >= 102)
        r->awb_flag = (uint16_t*)dup_bytes(flag, 2, &ok);
    if (!ok) {
        free_awb_tables(r);
        return QV_ERR_NO_MEMORY;
    }
    cmc_free(rec);
    return 0;
}

/* The later fields of record 261, one group per version, in record order; a group lands in the
 * image at the offsets of its fields. */
typedef struct oxa_version_group {
    uint8_t version;
    qv_record_field fields[5];
} oxa_version_group;

enum { EXPOSURE_GRIDS_VERSION = 114 };

static const oxa_version_group k_exposure_groups[] = {
    {102, {U16(76), U16(78)}},
    {103, {U16(80)}},
    {104, {U16(82), U16(84), U16(86), U16(88)}},
    {105, {U16(90)}},
    {106, {U32(92), U16(96)}},
    {107, {U16(100), U16(102), U16(104)}},
    {108, {U16(106), U16(108)}},
    {109, {U16(110)}},
    {110, {U16(112), U16(114), U16(116)}},
    {111, {U16(118), U16(120), U16(122), U16(124), U16(126)}},
    {112, {U32(128), U32(132)}},
    {113, {U16(136), U16(138)}},
    {EXPOSURE_GRIDS_VERSION, {{0, 0}}},
    {115, {U16(160), U16(162)}},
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
static int32_t read_weight_grids(grid_stage* s, qv_byte_reader* rd)
{
    uint16_t g;
    if (!qv_byte_reader_read_u16le(rd, &g))
        return QV_ERR_CORRUPTED;
    for (uint32_t i = 0; i < g; ++i) {
        uint16_t index, w, h;
        if (!qv_byte_reader_read_u16le(rd, &index) || !qv_byte_reader_read_u16le(rd, &w) ||
            !qv_byte_reader_read_u16le(rd, &h))
            return QV_ERR_CORRUPTED;
        const uint64_t cells = (uint64_t)w * h;
        const uint8_t* src = qv_byte_reader_take(rd, cells);
        /* Index 65535 would need more descriptors than the u16 count can tell. */
        if (src == NULL || index == UINT16_MAX)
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
        uint8_t* weights = (uint8_t*)dup_bytes(src, cells, &ok);
        if (!ok)
            return QV_ERR_NO_MEMORY;
        if (stage_owns(s, index))
            cmc_free(s->grids[index].weights);
        oxa_weight_grid* d = &s->grids[index];
        d->index = index;
        d->width = w;
        d->height = h;
        d->weights = weights;
    }
    return 0;
}

/* Record 261 is read into a staged image, arrays and grid list; nothing changes unless the whole
 * record reads. */
static int32_t read_exposure_record(oxa_tuning_records* r, uint8_t* rec)
{
    enum { HEAD_BYTES = 72 };
    const uint8_t version = rec[4];
    oxa_exposure_params* ex = r->exposure;
    if (ex == NULL)
        return QV_ERR_CODE;
    oxa_exposure_params img = *ex;
    grid_stage grids = {ex->grids, ex->grid_count, ex->grids, ex->grid_count};
    oxa_exposure_program* programs = r->exposure_programs;
    oxa_flash_threshold* thresholds = r->flash_thresholds;
    oxa_program_selector* selectors = r->program_selectors;
    bool new_arrays = false;
    int32_t rc = 0;
    qv_byte_reader rd;
    qv_byte_reader_init(&rd, rec, record_size(rec));

    if (version >= 100) {
        const uint8_t* head = qv_byte_reader_take(&rd, HEAD_BYTES);
        if (head == NULL)
            return QV_ERR_CORRUPTED;
        memcpy(&img, head, HEAD_BYTES);
        /* The counts describe the arrays held: they change with the arrays. */
        img.program_count = ex->program_count;
        img.selector_count = ex->selector_count;
    }
    if (version >= 101) {
        const uint64_t n_programs = rec[offsetof(oxa_exposure_params, program_count)];
        const uint64_t n_selectors = rec[offsetof(oxa_exposure_params, selector_count)];
        const uint8_t* program_bytes = qv_byte_reader_take(&rd, sizeof(oxa_exposure_program) * n_programs);
        const uint8_t* selector_bytes = qv_byte_reader_take(&rd, sizeof(oxa_program_selector) * n_selectors);
        uint32_t ev_compensation = 0;
        const bool have_ev = qv_byte_reader_read_u32le(&rd, &ev_compensation);
        const uint8_t* threshold_bytes = qv_byte_reader_take(&rd, sizeof(oxa_flash_threshold) * n_programs);
        if (program_bytes == NULL || selector_bytes == NULL || !have_ev || threshold_bytes == NULL)
            return QV_ERR_CORRUPTED;
        int ok = 1;
        programs = (oxa_exposure_program*)dup_bytes(program_bytes, sizeof *programs * n_programs, &ok);
        selectors = (oxa_program_selector*)dup_bytes(selector_bytes, sizeof *selectors * n_selectors, &ok);
        thresholds = (oxa_flash_threshold*)dup_bytes(threshold_bytes, sizeof *thresholds * n_programs, &ok);
        new_arrays = true;
        img.ev_compensation_q16 = (int32_t)ev_compensation;
        img.program_count = (uint8_t)n_programs;
        img.selector_count = (uint8_t)n_selectors;
        if (!ok)
            rc = QV_ERR_NO_MEMORY;
    }
    for (size_t i = 0; rc == 0 && i < sizeof k_exposure_groups / sizeof k_exposure_groups[0]; ++i) {
        const oxa_version_group* grp = &k_exposure_groups[i];
        if (version < grp->version)
            break;
        if (grp->version == EXPOSURE_GRIDS_VERSION) {
            rc = read_weight_grids(&grids, &rd);
            continue;
        }
        for (int f = 0; rc == 0 && f < 5 && grp->fields[f].width != 0; ++f) {
            uint32_t v;
            if (qv_byte_reader_read_field(&rd, grp->fields[f], &v))
                qv_field_store((uint8_t*)&img, grp->fields[f], v);
            else
                rc = QV_ERR_CORRUPTED;
        }
    }
    if (rc != 0) {
        stage_drop(&grids);
        if (new_arrays)
            free_exposure_arrays(programs, thresholds, selectors);
        return rc;
    }

    if (version < 115)
        for (uint32_t i = 0; thresholds != NULL && programs != NULL && i < img.program_count; ++i)
            thresholds[i].status_exposure = knee_exposure(&programs[i]);
    if (img.shadow_cap_q15 < img.level_high_q15)
        img.shadow_cap_q15 = img.level_high_q15;

    stage_commit(&grids);
    img.grids = grids.grids;
    img.grid_count = (uint16_t)grids.count;
    *ex = img;
    if (new_arrays) {
        free_exposure_arrays(r->exposure_programs, r->flash_thresholds, r->program_selectors);
        r->exposure_programs = programs;
        r->flash_thresholds = thresholds;
        r->program_selectors = selectors;
    }
    cmc_free(rec);
    return 0;
}

/* Like record 261, record 262 changes nothing unless all of it reads. */
static int32_t read_shading_record(oxa_tuning_records* r, uint8_t* rec)
{
    const uint32_t size = record_size(rec);
    const uint8_t version = rec[4];
    qv_byte_reader rd;
    qv_byte_reader_init(&rd, rec, size);
    const uint8_t* head = NULL;
    uint16_t mode = 0, count = 0;
    const uint8_t* items = NULL;
    if (version >= 100 && (head = qv_byte_reader_take(&rd, sizeof r->sa_params)) == NULL)
        return QV_ERR_CORRUPTED;
    if (version >= 101 && !qv_byte_reader_read_u16le(&rd, &mode))
        return QV_ERR_CORRUPTED;
    if (version >= 103) {
        /* The record always has room for two pairs; every pair it counts must lie in it too. */
        if (size < 28 || !qv_byte_reader_read_u16le(&rd, &count) ||
            (items = qv_byte_reader_take(&rd, (uint64_t)sizeof(oxa_sa_falloff) * count)) == NULL)
            return QV_ERR_CORRUPTED;
    }
    oxa_sa_falloff* list = NULL;
    if (version >= 103) {
        int ok = 1;
        list = (oxa_sa_falloff*)dup_bytes(items, (uint64_t)sizeof *list * count, &ok);
        if (!ok)
            return QV_ERR_NO_MEMORY;
    }
    if (version >= 100)
        memcpy(&r->sa_params, head, sizeof r->sa_params);
    if (version >= 101)
        r->sa_mode = mode;
    if (version >= 103) {
        cmc_free(r->sa_list);
        r->sa_list = list;
        r->sa_list_count = count;
    }
    cmc_free(rec);
    return 0;
}

static int32_t read_pa_factors(oxa_tuning_records* r, uint8_t* rec)
{
    return keep_record(&r->record_263, &r->pa_factor_pairs, rec, 12);
}

/* Record 264: M keys, then N entries of 56 + 36 M bytes; all of them must lie in the record. */
static int32_t read_pa_matrices(oxa_tuning_records* r, uint8_t* rec)
{
    enum { ENTRY_BYTES = 56, MATRIX_BYTES = 36, MATRIX_AT = 20 };
    const uint32_t size = record_size(rec);
    if (size < OXA_PA_KEYS)
        return QV_ERR_CORRUPTED;
    const uint64_t n = qv_load_u16le(rec + OXA_PA_ENTRY_COUNT), m = qv_load_u16le(rec + OXA_PA_MATRIX_COUNT);
    const uint64_t entry = ENTRY_BYTES + MATRIX_BYTES * m;
    qv_byte_reader rd;
    qv_byte_reader_init(&rd, rec, size);
    (void)qv_byte_reader_seek(&rd, OXA_PA_KEYS);
    const uint8_t* keys = qv_byte_reader_take(&rd, 4 * m);
    uint8_t* first = (uint8_t*)qv_byte_reader_take(&rd, n * entry);
    if (keys == NULL || first == NULL)
        return QV_ERR_CORRUPTED;
    qv_cmc_matrix_set_entry* entries = NULL;
    if (n != 0) {
        entries = (qv_cmc_matrix_set_entry*)cmc_calloc((size_t)n, sizeof *entries);
        if (entries == NULL)
            return QV_ERR_NO_MEMORY;
    }
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t* e = first + i * entry;
        entries[i].chromaticity = (float*)(void*)e;
        memcpy(entries[i].matrix, e + MATRIX_AT, sizeof entries[i].matrix);
        entries[i].matrices = m != 0 ? (float*)(void*)(e + ENTRY_BYTES) : NULL;
    }
    free_pa_matrices(r);
    r->pa_record = rec;
    r->pa_keys = m != 0 ? (uint32_t*)(void*)(rec + OXA_PA_KEYS) : NULL;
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
        keep_record_257,      read_tables_258,     read_af_record,  read_awb_record,
        read_exposure_record, read_shading_record, read_pa_factors, read_pa_matrices,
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
