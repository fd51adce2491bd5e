/* Creation of the exposure module.
 *
 * Everything the module keeps lives in one zero-filled block: the state record, then the
 * weight grid, the grid-analysis planes and the flicker detector's rows, each sized once from
 * the tuning and the statistics store. Nothing is allocated per frame apart from what the
 * history filters own. A persisted record is adopted only when its size and version word match,
 * so that data written by another layout never steers the flicker vote or the first exposure. */

#include "oxa/ae/ae_init.h"

#include <stdlib.h>
#include <string.h>

#include "oxa/ae/ae_module.h"
#include "oxa/ae/ae_run.h"
#include "oxa/maths/plane_fill.h"

enum { ALIGN = 8, FLICKER_ROW_ARRAYS = 7, FLICKER_MEDIAN_LENGTH = 5 };

uint32_t ae_tuning_u32(const ae_state* s, uint32_t offset)
{
    uint32_t v;
    memcpy(&v, (const uint8_t*)s->tuning + offset, sizeof v);
    return v;
}

uint16_t ae_tuning_u16(const ae_state* s, uint32_t offset)
{
    uint16_t v;
    memcpy(&v, (const uint8_t*)s->tuning + offset, sizeof v);
    return v;
}

uint8_t ae_tuning_u8(const ae_state* s, uint32_t offset)
{
    return ((const uint8_t*)s->tuning)[offset];
}

static uint64_t align_up(uint64_t n)
{
    return (n + ALIGN - 1) & ~(uint64_t)(ALIGN - 1);
}

/* Carves `bytes` from the block at *offset. */
static void* carve(uint8_t* block, uint64_t* offset, uint64_t bytes)
{
    void* p = block + *offset;
    *offset += align_up(bytes);
    return p;
}

static uint64_t largest_grid(const oxa_exposure_params* ex)
{
    uint64_t largest = 0;
    for (uint32_t i = 0; ex->grids != NULL && i < ex->grid_count; ++i) {
        const oxa_weight_grid* g = &ex->grids[i];
        if (g->weights != NULL && (uint64_t)g->width * g->height > largest)
            largest = (uint64_t)g->width * g->height;
    }
    return largest;
}

/* Sizes of the carved parts, in carving order. */
typedef struct block_plan {
    uint64_t weights;
    uint64_t cells;
    uint64_t width;
    uint64_t height;
    uint64_t seeds;
    uint64_t rows;
} block_plan;

static uint64_t block_size(const block_plan* p)
{
    uint64_t n = align_up(sizeof(ae_state)) + align_up(p->weights);
    n += align_up(AE_HISTOGRAM_AREA) + 2 * align_up(p->cells) + align_up(4 * p->width) + align_up(2 * p->height) +
         align_up(2 * p->width) + align_up(p->seeds * sizeof(fill_seed));
    n += FLICKER_ROW_ARRAYS * align_up(4 * p->rows) + 18 * align_up(4 * p->rows);
    return n;
}

static void carve_work(ae_state* s, uint8_t* block, const block_plan* p)
{
    uint64_t off = align_up(sizeof(ae_state));
    s->weights = (uint8_t*)carve(block, &off, p->weights);
    s->weights_capacity = (uint32_t)p->weights;
    ae_grid_work* g = &s->grid;
    g->histogram = (uint32_t*)carve(block, &off, AE_HISTOGRAM_AREA);
    g->labels = (uint8_t*)carve(block, &off, p->cells);
    g->region = (uint8_t*)carve(block, &off, p->cells);
    g->column_values = (uint32_t*)carve(block, &off, 4 * p->width);
    g->row_counts = (uint16_t*)carve(block, &off, 2 * p->height);
    g->column_counts = (uint16_t*)carve(block, &off, 2 * p->width);
    g->seeds.seeds = (fill_seed*)carve(block, &off, p->seeds * sizeof(fill_seed));
    g->seeds.capacity = (uint32_t)p->seeds;
    g->width = (uint32_t)p->width;
    g->height = (uint32_t)p->height;
    ae_flicker_state* f = &s->flicker;
    const uint64_t row = 4 * p->rows;
    f->valley_values = (int32_t*)carve(block, &off, row);
    f->peak_values = (int32_t*)carve(block, &off, row);
    f->valley_refined = (float*)carve(block, &off, row);
    f->peak_refined = (float*)carve(block, &off, row);
    f->valley_positions = (float*)carve(block, &off, row);
    f->peak_positions = (float*)carve(block, &off, row);
    f->listed = (float*)carve(block, &off, row);
    f->row_profile = (uint32_t*)carve(block, &off, 4 * row);
    f->ratio_signal = (int32_t*)carve(block, &off, 3 * row);
    f->ratio_smoothed = (int32_t*)carve(block, &off, 3 * row);
    f->row_average = (int32_t*)carve(block, &off, 4 * row);
    f->row_highpass = (int32_t*)carve(block, &off, 4 * row);
    f->rows_max = (uint32_t)p->rows;
}

/* The result record's pointers into the state. */
static void carve_results(ae_state* s)
{
    s->results = &s->result;
    for (uint32_t i = 0; i < AE_EXPOSURES_MAX; ++i) {
        s->exposures[i].exposure = s->plans[i].exposure;
        s->exposures[i].sensor_exposure = s->plans[i].sensor;
        s->exposures[i].plan_frame_ids = s->plans[i].frame_ids;
        s->exposures[i].plan_length = 1;
    }
    s->result.exposures = s->exposures;
    s->result.exposure_count = 1;
    s->weight_grid.weights = s->weights;
    s->result.weight_grid = &s->weight_grid;
    s->result.flashes = s->flashes;
    s->result.drive_state = &s->drive;
}

static void adopt_persisted(ae_state* s, const oxad_handler* oxad)
{
    if (oxad == NULL || oxad->ae == NULL || oxad->ae->data.data == NULL)
        return;
    uint32_t header;
    memcpy(&header, oxad->ae->header, sizeof header);
    if (oxad->ae->data.size == AE_PERSISTED_SIZE && header == AE_VERSION_WORD)
        memcpy(&s->persisted, oxad->ae->data.data, AE_PERSISTED_SIZE);
}

static void set_defaults(ae_state* s, const oxa_tuning_context* context)
{
    s->default_flicker = ae_tuning_u16(s, AE_T_FLICKER_DEFAULT);
    const uint32_t voted = s->persisted.voted;
    if ((s->default_flicker == 1 || s->default_flicker == 2) && (voted == 1 || voted == 2))
        s->default_flicker = voted;
    const qv_cmc_t* cmc = context->cmc;
    if (cmc != NULL && cmc->record_19 != NULL && (cmc->record_19_items != NULL || cmc->record_19_pairs != NULL)) {
        s->analog.record_19 = cmc->record_19;
        s->analog.record_19_items = cmc->record_19_items;
        s->analog.record_19_pairs = cmc->record_19_pairs;
        s->has_analog = 1;
    }
    if (cmc != NULL && cmc->record_20 != NULL) {
        s->digital.record_20 = cmc->record_20;
        s->digital.record_20_extra = cmc->record_20_extra;
        s->digital.record_20_items = cmc->record_20_items;
        s->has_digital = 1;
    }
    s->base_iso = (cmc != NULL && cmc->sensitivity != NULL && cmc->sensitivity->base_iso != 0)
                      ? cmc->sensitivity->base_iso
                      : 100;
    s->sensor_limits = cmc != NULL ? cmc->record_23 : NULL;
    /* The characterisation carries no flash record here: one flash entry, off. */
    s->result.flash_count = 1;
    memset(s->flashes, 0, sizeof s->flashes);

    const oxa_exposure_params* ex = s->tuning;
    for (uint32_t i = 0; ex->grids != NULL && i < ex->grid_count; ++i) {
        const oxa_weight_grid* g = &ex->grids[i];
        if (g->weights == NULL)
            continue;
        s->weight_grid.width = g->width;
        s->weight_grid.height = g->height;
        memcpy(s->weights, g->weights, (size_t)g->width * g->height);
        break;
    }
    const float threshold = (float)ae_tuning_u16(s, AE_T_CONVERGENCE) / 1000.0f;
    for (uint32_t i = 0; i < AE_EXPOSURES_MAX; ++i) {
        s->exposures[i].exposure_index = i;
        s->slots[i].threshold = threshold;
    }
    s->locked_count = 0;
    s->locked_distance = 1000.0f;
    s->locked_level = -1;
    s->result.flicker_mode_used = 3;
    s->held_total = 3000000;
    s->pre_compensation_level = -1;
    s->base_target = -1;
    s->previous_frame_id = 0;
    s->running_frame_id = 0;
    s->flicker_state = 3;
}

static int request_percentiles(ae_state* s)
{
    const float tuned = (float)ae_tuning_u32(s, AE_T_PERCENTILE) / 65536.0f;
    const float list0[] = {tuned, 0.1f, 0.9f, 0.05f, 0.95f, 0.1f, 0.95f, 0.5f,
                           0.12f, 0.3f, 0.4f, 0.5f, 0.4f, 0.5f, 0.6f};
    const float list2[] = {tuned, 0.05f, 0.95f};
    for (size_t i = 0; i < sizeof list0 / sizeof list0[0]; ++i)
        if (oxa_statistics_request_percentile(s->store, OXA_PERCENTILE_LIST_FRAME, list0[i]) != 0)
            return 0;
    if (oxa_statistics_request_percentile(s->store, OXA_PERCENTILE_LIST_ROI, 0.85f) != 0)
        return 0;
    for (size_t i = 0; i < sizeof list2 / sizeof list2[0]; ++i)
        if (oxa_statistics_request_percentile(s->store, OXA_PERCENTILE_LIST_REGION, list2[i]) != 0)
            return 0;
    return 1;
}

/* Tuning the module cannot run on: values it divides by or takes logarithms of. */
static int tuning_usable(const ae_state* s, const oxa_tuning_records* r)
{
    if (ae_tuning_u32(s, AE_T_ENABLE) == 0 || ae_tuning_u32(s, AE_T_DEFAULT_TIME) == 0 || ae_tuning_u32(s, AE_T_DEFAULT_GAIN) == 0 ||
        ae_tuning_u32(s, AE_T_DEFAULT_GAIN_2) == 0 || ae_tuning_u32(s, AE_T_BOUND_LOW) == 0 || ae_tuning_u32(s, AE_T_BOUND_HIGH) == 0)
        return 0;
    if ((uint32_t)((float)ae_tuning_u16(s, AE_T_DAMPING) / 256.0f * 34.0f) == 0)
        return 0;
    return r->exposure_programs != NULL && r->flash_thresholds != NULL && r->exposure->program_count > 0;
}

ae_state* ae_init(oxa_tuning_context* context, oxad_handler* oxad, oxa_statistics_store* store, qv_mkn* mkn,
                  const char* key)
{
    if (context == NULL || context->records == NULL || context->records->exposure == NULL)
        return NULL;
    const oxa_tuning_records* r = context->records;
    ae_state probe;
    probe.tuning = r->exposure;
    if (!tuning_usable(&probe, r))
        return NULL;

    block_plan plan;
    plan.weights = largest_grid(r->exposure);
    if (plan.weights < 4)
        plan.weights = 4; /* room for the 2 x 2 grid of the priority modes */
    plan.width = store != NULL ? store->width : 0;
    plan.height = store != NULL ? store->height : 0;
    plan.cells = plan.width * plan.height;
    plan.seeds = plan.cells > 0 ? FILL_SEED_CAPACITY(plan.cells) : 0;
    plan.rows = plan.height;
    uint8_t* block = (uint8_t*)calloc(1, (size_t)block_size(&plan));
    if (block == NULL)
        return NULL;
    ae_state* s = (ae_state*)block;
    s->tuning = r->exposure;
    s->programs = r->exposure_programs;
    s->thresholds = r->flash_thresholds;
    s->selector = r->program_selectors;
    s->program_count = r->exposure->program_count;
    s->selector_count = r->program_selectors != NULL ? r->exposure->selector_count : 0;
    s->store = store;
    carve_work(s, block, &plan);
    carve_results(s);
    adopt_persisted(s, oxad);
    s->oxad_header[0] = AE_VERSION_WORD;
    s->oxad_header[1] = 0;
    s->persisted_size = AE_PERSISTED_SIZE;
    s->mkn = mkn;
    s->key = key;
    set_defaults(s, context);

    s->damping_word = ae_tuning_u16(s, AE_T_DAMPING);
    const uint32_t length = (uint32_t)((float)s->damping_word / 256.0f * 34.0f);
    int ok = 1;
    for (uint32_t i = 0; i < AE_EXPOSURES_MAX && ok; ++i)
        ok = (s->histories[i] = history_create_u32(OXA_HISTORY_WINDOWED_TRIMMED_MEAN, length, NULL, 1)) != NULL;
    ok = ok && (s->grid_threshold_history =
                    history_create_u32(OXA_HISTORY_WINDOWED_TRIMMED_MEAN, AE_GRID_HISTORY_LENGTH, NULL, 1)) != NULL;
    ok = ok && (s->grid_score_history =
                    history_create_float(OXA_HISTORY_WINDOWED_TRIMMED_MEAN, AE_GRID_HISTORY_LENGTH, NULL, 1)) != NULL;
    ok = ok && (s->flicker.frequency_history =
                    history_create_u32(OXA_HISTORY_MEDIAN, FLICKER_MEDIAN_LENGTH, NULL, 1)) != NULL;
    ok = ok && (store == NULL || request_percentiles(s));
    if (!ok) {
        ae_deinit(s);
        return NULL;
    }
    return s;
}

void ae_deinit(ae_state* s)
{
    if (s == NULL)
        return;
    for (uint32_t i = 0; i < AE_EXPOSURES_MAX; ++i)
        history_free(s->histories[i]);
    history_free(s->grid_threshold_history);
    history_free(s->grid_score_history);
    history_free(s->flicker.frequency_history);
    free(s);
}

void ae_get_oxad_record(qv_binary_data* out, ae_state* s, uint32_t id)
{
    if (out == NULL)
        return;
    out->data = NULL;
    out->size = 0;
    if (s == NULL)
        return;
    if (id == OXAD_ID_AE_DATA) {
        out->data = (uint8_t*)&s->persisted;
        out->size = s->persisted_size;
    } else if (id == OXAD_ID_AE_HEADER) {
        out->data = (uint8_t*)s->oxad_header;
        out->size = sizeof s->oxad_header;
    }
}

static void* module_init(struct oxa_tuning_context* context, struct oxad_handler* oxad,
                         struct oxa_statistics_store* store, qv_mkn* mkn, const char* key)
{
    return ae_init(context, oxad, store, mkn, key);
}

static void module_deinit(void* state)
{
    ae_deinit((ae_state*)state);
}

static int32_t module_run(struct oxa_statistics_slot* stats, void* state, uint32_t frame_kind, uint32_t program_mode,
                          uint32_t metering_mode, const int32_t* exposure_point, const qv_oxa_rect* exposure_window,
                          uint32_t priority_mode, uint32_t flicker_mode, int32_t flash_mode, const int32_t* features,
                          const struct qv_exc_sensor_descriptor* sensor_descriptor, float ev_shift,
                          int32_t manual_exposure_time_us, float manual_analog_gain, int16_t manual_iso,
                          const qv_oxa_ae_manual_limits* manual_limits, uint32_t exposure_count,
                          uint32_t drive_command, float damping_time)
{
    const ae_run_input in = {frame_kind,     program_mode,     metering_mode,
                             exposure_point, exposure_window,  priority_mode,
                             flicker_mode,   flash_mode,       features,
                             sensor_descriptor, ev_shift,      manual_exposure_time_us,
                             manual_analog_gain, manual_iso,   manual_limits,
                             exposure_count, drive_command,    damping_time};
    return ae_run_internal(stats, (ae_state*)state, &in);
}

static void module_oxad(qv_binary_data* out, void* state, uint32_t id)
{
    ae_get_oxad_record(out, (ae_state*)state, id);
}

const oxa_ae_ops oxa_ae_module_ops = {module_init, module_deinit, module_run, module_oxad};
