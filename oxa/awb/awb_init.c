/* White-balance module: the tuning parameter block, initialisation and release.
 *
 * Everything the run needs is made here once: the block with its defaults and the tuned
 * overrides, the colour-temperature tables, the gamut, the reference gains and the work areas
 * sized for the largest statistics grid, so that a run allocates nothing.
 *
 * The module's tuning is private record 260:
 * - its sub-tables are the light-source sets (at most ten; the first two words form the set's
 *   32-bit key, the scene brightness it is tuned for), each a list of 26-byte entries;
 * - its u32 words override the block: the first word is the version, 260, and the words after it
 *   are pairs {block word index, value bits}; taken only when there are more than one;
 * - its 8-byte items are the gamut group: {u16 R/G, u16 B/G in 1/1024, u16 kind, u16 unused}, kind
 *   1 the fixed calibrated white point, any other kind a point of the gamut polygon;
 * - its 18-byte items are the preference table of the final adjustment (awb_adjust.c);
 * - the module parameters at offsets 12 to 61 hold the brightness table of the colour-temperature
 *   window: a u16 count (at most 4) at 12 and {u32 brightness, u32 lower, u32 upper kelvin} from
 *   14. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "oxa/awb/awb.h"
#include "oxa/tuning_context.h"

enum {
    HEADER_ITEMS8 = OXA_AWB_ITEMS8_COUNT,
    HEADER_TABLES = OXA_AWB_TABLE_COUNT,
    HEADER_WORDS = OXA_AWB_WORD_COUNT,
    HEADER_ITEMS18 = OXA_AWB_ITEMS18_COUNT,
    HEADER_BRIGHTNESS_COUNT = 12,
    HEADER_BRIGHTNESS = 14,
    BRIGHTNESS_ENTRIES_MAX = 4,
    TUNING_VERSION = 260,
    GAMUT_KIND_FIXED = 1,
    PREFERENCE_SLOT = 20
};

static const float samples_per_second = 34.0f;
/* Ratio box of the grey candidates, 1/1024 units. */
static const uint32_t ratio_lower = 102, ratio_upper = 2048;
static const uint32_t reference_kelvin = 5500;

typedef struct block_default {
    uint8_t word;
    uint8_t is_float;
    float value;
} block_default;

static const block_default defaults[] = {
    {0, 0, 3},        {1, 1, 1.0f},      {2, 0, 4500},      {3, 0, 28},        {4, 0, 256},
    {5, 1, 0.02f},    {6, 1, 0.45f},     {7, 1, 2.0f},      {8, 1, 0.05078125f}, {9, 0, 3},
    {10, 1, 2.25f},   {11, 0, 5},        {16, 1, 0.25f},    {17, 1, 0.8f},     {18, 1, 7.0f},
    {19, 1, 0.0f},    {20, 1, 0.45f},    {21, 1, 0.0002f},  {22, 1, 0.0001f},  {23, 1, 0.1f},
    {24, 1, 0.9f},    {25, 1, 1.0f},     {26, 1, 1.0f},     {27, 1, 1.0f},     {28, 0, 8},
    {29, 0, 4},       {30, 1, 0.2f},     {31, 0, 8},        {32, 0, 4},        {33, 0, 15},
    {34, 1, 1.2f},    {35, 1, 1.6f},     {36, 1, 0.0f},     {37, 1, 1.3f},     {38, 1, 0.75f},
    {39, 1, 0.1f},    {40, 1, 0.0f},     {41, 0, 3},        {42, 0, 3},        {43, 1, 1.0f},
    {44, 1, 0.4f},    {45, 1, 0.5f},     {46, 0, 5},        {47, 0, 5},        {48, 1, 16.0f},
    {49, 1, 1.0f},    {50, 1, 0.2f},     {51, 1, 0.09f},    {52, 1, 100.0f},   {53, 1, 10.0f},
    {54, 1, 0.001f},  {55, 1, 0.001f},   {56, 1, 0.0002f},  {57, 1, 0.0001f},  {58, 1, 0.5f},
    {59, 1, 0.1f},    {63, 1, 1.3f},     {64, 1, 3.2f},     {76, 0, 0},
    {77, 0, 5000},    {78, 0, 7000},     {79, 0, 5500},     {80, 0, 9000},     {81, 0, 6000},
    {82, 0, 7000},    {83, 0, 2700},     {84, 0, 5500},     {85, 0, 2700},     {86, 0, 3100},
    {87, 0, 2700},    {88, 0, 3000},     {89, 0, 2700},     {90, 0, 6000},     {91, 0, 2700},
    {92, 0, 6500},    {93, 0, 1800},     {94, 0, 2000},     {95, 0, 5000},     {96, 0, 12000},
    {97, 0, 5000},    {98, 0, 10000},    {99, 0, 5500},     {100, 0, 2},       {101, 0, 16384},
    {102, 1, 0.1f},   {103, 1, 0.7f},    {104, 1, 0.015f},  {105, 1, 0.03f},   {106, 0, 8},
    {107, 0, 5000},   {108, 0, 6000},
};

static void fill_defaults(awb_word* block)
{
    memset(block, 0, AWB_BLOCK_WORDS * sizeof *block);
    for (size_t i = 0; i < sizeof defaults / sizeof defaults[0]; ++i) {
        if (defaults[i].is_float)
            block[defaults[i].word].f = defaults[i].value;
        else
            block[defaults[i].word].u = (uint32_t)defaults[i].value;
    }
}

/* Integer words that a division or a size depends on keep their default when tuned to 0. */
static void guard_block(awb_word* block)
{
    static const uint8_t nonzero[] = {AWB_W_BINS, AWB_W_RUN_RATE, AWB_W_POWER_EXPONENT, AWB_W_POWER_DIVISOR,
                                      AWB_W_WINDOW_HISTORY, AWB_W_FOURTH_HISTORY};
    awb_word fallback[AWB_BLOCK_WORDS];
    fill_defaults(fallback);
    for (size_t i = 0; i < sizeof nonzero; ++i)
        if (block[nonzero[i]].u == 0)
            block[nonzero[i]] = fallback[nonzero[i]];
    /* A cell value is one byte: more bins than values would stay empty. */
    if (block[AWB_W_BINS].u > 256)
        block[AWB_W_BINS].u = 256;
    if (block[AWB_W_WINDOW_HISTORY].u > 1024)
        block[AWB_W_WINDOW_HISTORY].u = 1024;
    if (block[AWB_W_FOURTH_HISTORY].u > 1024)
        block[AWB_W_FOURTH_HISTORY].u = 1024;
    if (block[AWB_W_TABLE_ENTRIES].u > 1024)
        block[AWB_W_TABLE_ENTRIES].u = 1024;
    for (int w = AWB_W_TIME_CONSTANT_0; w <= AWB_W_TIME_CONSTANT_OTHER; ++w)
        if (!(block[w].f >= 0.0f) || block[w].f > 60.0f)
            block[w] = fallback[w];
}

static void override_block(awb_word* block, const oxa_tuning_records* r)
{
    if (r == NULL || r->awb_words == NULL)
        return;
    const uint32_t count = qv_load_u16le(r->awb_header + HEADER_WORDS);
    if (count <= 1 || r->awb_words[0] != TUNING_VERSION)
        return;
    for (uint32_t i = 1; i + 1 < count; i += 2)
        if (r->awb_words[i] < AWB_BLOCK_WORDS)
            block[r->awb_words[i]].u = r->awb_words[i + 1];
}

float awb_time_constant(const awb_state* s, uint32_t frame_kind)
{
    const int w = frame_kind == 0 ? AWB_W_TIME_CONSTANT_0
                                  : (frame_kind == 3 ? AWB_W_TIME_CONSTANT_3 : AWB_W_TIME_CONSTANT_OTHER);
    return s->block[w].f;
}

static uint32_t history_samples(float seconds)
{
    const float n = roundf(samples_per_second * seconds);
    return n < 1.0f ? 1u : (uint32_t)n;
}

static void gamut_setup(awb_state* s, const oxa_tuning_records* r)
{
    s->calibrated.r = 1.0f;
    s->calibrated.b = 1.0f;
    if (r == NULL || r->awb_items8 == NULL)
        return;
    const uint32_t count = qv_load_u16le(r->awb_header + HEADER_ITEMS8);
    float sum_r = 0.0f, sum_b = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* item = r->awb_items8 + 8 * (size_t)i;
        const float pr = (float)qv_load_u16le(item) / 1024.0f, pb = (float)qv_load_u16le(item + 2) / 1024.0f;
        if (qv_load_u16le(item + 4) == GAMUT_KIND_FIXED) {
            s->calibrated.r = pr;
            s->calibrated.b = pb;
        } else if (s->gamut_count < AWB_GAMUT_POINTS_MAX) {
            const geom_point p = {pr, pb, 0.0f};
            s->gamut_points[s->gamut_count++] = p;
            sum_r += pr;
            sum_b += pb;
        }
    }
    if (s->gamut_count > 3)
        s->gamut = geom_convex_hull_create(s->gamut_points, (int32_t)s->gamut_count, 1, NULL, 0);
    if (s->gamut != NULL) {
        s->gamut_mean.r = sum_r / (float)s->gamut_count;
        s->gamut_mean.b = sum_b / (float)s->gamut_count;
    }
}

static void tables_setup(awb_state* s, const oxa_tuning_records* r)
{
    if (r == NULL || r->awb_tables == NULL)
        return;
    uint32_t lights = qv_load_u16le(r->awb_header + HEADER_TABLES);
    if (lights > AWB_LIGHTS_MAX)
        lights = AWB_LIGHTS_MAX;
    const uint16_t* items[AWB_LIGHTS_MAX];
    uint32_t counts[AWB_LIGHTS_MAX], keys[AWB_LIGHTS_MAX];
    for (uint32_t l = 0; l < lights; ++l) {
        items[l] = r->awb_tables[l].items;
        counts[l] = items[l] != NULL ? r->awb_tables[l].item_count : 0;
        keys[l] = (uint32_t)r->awb_tables[l].words[0] | ((uint32_t)r->awb_tables[l].words[1] << 16);
    }
    s->entry_count = s->block[AWB_W_TABLE_ENTRIES].u;
    if (awb_tables_build(s, items, counts, keys, lights) != QV_ERR_NONE)
        return;
    s->band_record = (float*)calloc((size_t)s->entry_count * 6u + 3u, sizeof(float));
    s->band_quads = (float*)calloc((size_t)s->entry_count * 36u, sizeof(float));
    s->locus_seconds = (awb_point*)calloc(s->entry_count, sizeof(awb_point));
    if (s->band_record == NULL || s->band_quads == NULL || s->locus_seconds == NULL) {
        awb_tables_release(s);
        return;
    }

    /* D of the neutral weight: the outer band's mean half-width, so that a cell at the band's
     * edge still weighs half. */
    float width = 0.0f;
    const awb_entry* e = s->lights[0].entries;
    for (uint32_t i = 0; i < s->entry_count; ++i) {
        s->locus_seconds[i] = e[i].second;
        const float dr = e[i].points[AWB_PT_C].r - e[i].points[AWB_PT_D].r;
        const float db = e[i].points[AWB_PT_C].b - e[i].points[AWB_PT_D].b;
        width += 0.5f * sqrtf(dr * dr + db * db);
    }
    s->locus_limit = 2.0f * width / (float)s->entry_count;

    const uint32_t j = awb_cct_index(s, s->block[AWB_W_INITIAL_CCT].u);
    const awb_point p = awb_bracket_point(s, j);
    s->result.accurate_r_per_g = s->result.final_r_per_g = p.r;
    s->result.accurate_b_per_g = s->result.final_b_per_g = p.b;
    s->result.cct = s->block[AWB_W_INITIAL_CCT].u;
    s->result.distance_from_convergence = 0.4f;
    const float v[2] = {p.r, p.b};
    history_push_float(s->white_history, v, 0, 0, (int32_t)s->block[AWB_W_HISTORY_PUSH_COUNT].u);
    history_push_float(s->second_history, v, 0, 0, 1);

    /* Reference gains: the white point of the entry nearest 5500 K. */
    uint32_t best = 0;
    for (uint32_t i = 1; i < s->entry_count; ++i)
        if (labs((long)e[i].kelvin - (long)reference_kelvin) < labs((long)e[best].kelvin - (long)reference_kelvin))
            best = i;
    if (e[best].white.r > 0.0f && e[best].white.b > 0.0f) {
        float g[3] = {1.0f / e[best].white.r, 1.0f, 1.0f / e[best].white.b};
        float m = g[0] < g[1] ? g[0] : g[1];
        m = g[2] < m ? g[2] : m;
        for (int k = 0; k < 3; ++k)
            s->reference_gains[k] = g[k] / m;
        s->has_reference_gains = 1;
    }
}

static void tables_of_records(awb_state* s, const oxa_tuning_records* r)
{
    if (r == NULL)
        return;
    const uint32_t brightness = qv_load_u16le(r->awb_header + HEADER_BRIGHTNESS_COUNT);
    if (brightness != 0) {
        s->brightness_table = r->awb_header + HEADER_BRIGHTNESS;
        s->brightness_count = brightness < BRIGHTNESS_ENTRIES_MAX ? brightness : BRIGHTNESS_ENTRIES_MAX;
    }
    if (r->awb_items18 != NULL) {
        s->preferences = r->awb_items18;
        s->preference_count = qv_load_u16le(r->awb_header + HEADER_ITEMS18);
    }
}

static void awb_deinit(void* state)
{
    awb_state* s = (awb_state*)state;
    if (s == NULL)
        return;
    awb_tables_release(s);
    history_free(s->white_history);
    history_free(s->window_history);
    history_free(s->second_history);
    history_free(s->region_history);
    geom_polygon_free(s->gamut);
    free(s->candidates.points);
    free(s->candidates.rgb);
    free(s->candidates.histograms[0]);
    free(s->mask);
    free(s->band_record);
    free(s->band_quads);
    free(s->locus_seconds);
    free(s);
}

void awb_log(const awb_state* s, uint8_t format, uint32_t id, const void* data, uint32_t count)
{
    if (s->mkn != NULL)
        qv_mkn_add_record(s->mkn, format, id, data, count, NULL);
}

static void* awb_init(oxa_tuning_context* context, oxa_statistics_store* store, void* unused, uint32_t max_width,
                      uint32_t max_height, qv_mkn* mkn, const char* key)
{
    (void)unused;
    (void)key; /* the module's records are plain */
    const oxa_tuning_records* r = context != NULL ? context->records : NULL;
    if (context != NULL && context->cmc != NULL &&
        (r == NULL || r->awb_tables == NULL || qv_load_u16le(r->awb_header + HEADER_TABLES) == 0))
        return NULL;
    const uint64_t cells = (uint64_t)max_width * max_height;
    if (cells == 0 || cells > (uint64_t)OXA_STATISTICS_GRID_MAX * OXA_STATISTICS_GRID_MAX)
        return NULL;

    awb_state* s = (awb_state*)calloc(1, sizeof *s);
    if (s == NULL)
        return NULL;
    s->grid_capacity = (uint32_t)cells;
    s->candidates.points = (geom_point*)calloc(cells + 1, sizeof(geom_point));
    s->candidates.rgb = (float*)calloc(3 * cells, sizeof(float));
    if (s->candidates.points == NULL || s->candidates.rgb == NULL) {
        awb_deinit(s);
        return NULL;
    }
    s->store = store;
    s->mkn = mkn;
    s->previous_mode = 0xFFFFFFFFu;
    s->ratio_box[0] = ratio_lower;
    s->ratio_box[1] = ratio_upper;
    s->ratio_box[2] = ratio_lower;
    s->ratio_box[3] = ratio_upper;
    s->result.accurate_r_per_g = s->result.accurate_b_per_g = 1.0f;
    s->result.final_r_per_g = s->result.final_b_per_g = 1.0f;
    s->result.cct = 5500;

    fill_defaults(s->block);
    override_block(s->block, r);
    guard_block(s->block);
    awb_log(s, QV_MKN_FORMAT_U8, AWB_MKN_BLOCK, s->block, (uint32_t)sizeof s->block);
    for (int k = 0; k < 5; ++k)
        s->estimator_words[k] = s->block[AWB_W_BRIGHTEST_WEIGHT + k].f;

    const uint32_t bins = s->block[AWB_W_BINS].u;
    s->candidates.histograms[0] = (float*)calloc(3 * (size_t)bins, sizeof(float));
    memset(s->neutral_keys, 0xFF, sizeof s->neutral_keys);
    s->mask = (uint8_t*)calloc(cells, 1);
    float t = s->block[AWB_W_TIME_CONSTANT_0].f;
    for (int w = AWB_W_TIME_CONSTANT_3; w <= AWB_W_TIME_CONSTANT_OTHER; ++w)
        t = s->block[w].f > t ? s->block[w].f : t;
    s->last_damping = t;
    s->white_history = history_create_float(OXA_HISTORY_WINDOWED_TRIMMED_MEAN, history_samples(t), NULL, 2);
    s->window_history =
        history_create_u32(OXA_HISTORY_WINDOWED_TRIMMED_MEAN, s->block[AWB_W_WINDOW_HISTORY].u, NULL, 2);
    s->second_history = history_create_float(OXA_HISTORY_MEAN, 2, NULL, 2);
    s->region_history = history_create_float(OXA_HISTORY_TRIMMED_MEAN, s->block[AWB_W_FOURTH_HISTORY].u, NULL, 3);
    if (s->candidates.histograms[0] == NULL || s->mask == NULL ||
        s->white_history == NULL || s->window_history == NULL || s->second_history == NULL ||
        s->region_history == NULL) {
        awb_deinit(s);
        return NULL;
    }
    s->candidates.histograms[1] = s->candidates.histograms[0] + bins;
    s->candidates.histograms[2] = s->candidates.histograms[1] + bins;
    if (store != NULL) {
        oxa_statistics_request_percentile(store, OXA_PERCENTILE_LIST_FRAME, s->block[AWB_W_LOW_PERCENTILE].f);
        oxa_statistics_request_percentile(store, OXA_PERCENTILE_LIST_FRAME, s->block[AWB_W_HIGH_PERCENTILE].f);
    }

    /* The brightness ramp of the main estimate: word 54 at word 53 up to 1 at word 52. */
    if (s->block[AWB_W_BRIGHT_FULL].f < s->block[AWB_W_BRIGHT_RAMP].f)
        s->block[AWB_W_BRIGHT_FULL].f = s->block[AWB_W_BRIGHT_RAMP].f;
    const float span = s->block[AWB_W_BRIGHT_FULL].f - s->block[AWB_W_BRIGHT_RAMP].f;
    s->bright_slope = span > 0.0f ? (1.0f - s->block[AWB_W_BRIGHT_FLOOR].f) / span : 0.0f;
    s->bright_intercept = s->block[AWB_W_BRIGHT_FLOOR].f - s->bright_slope * s->block[AWB_W_BRIGHT_RAMP].f;

    s->reciprocal[0] = 0.0f;
    for (int i = 1; i < 256; ++i)
        s->reciprocal[i] = 1.0f / (float)i;

    tables_setup(s, r);
    gamut_setup(s, r);
    tables_of_records(s, r);
    const int32_t setup_count = (int32_t)s->light_count;
    awb_log(s, QV_MKN_FORMAT_S32, AWB_MKN_SETUP_COUNT, &setup_count, 1);
    return s;
}

const oxa_awb_ops oxa_awb_module_ops = {awb_init, awb_deinit, awb_run_internal};
