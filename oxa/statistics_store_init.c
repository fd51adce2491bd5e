/* Creation and release of the statistics store.
 *
 * The store is sized once from the maxima the engine gives: every copy of a frame's statistics
 * and every derived buffer of both slots is carved from one zero-filled block, so that the
 * per-frame road never allocates. The layout is walked twice, once to measure and once to carve.
 * Creation also builds the light-source locus table and logs the colour matrices the modules
 * will interpolate. */

#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "oxa/maths/colour_temperature.h"
#include "oxa/maths/plane_fill.h"
#include "oxa/statistics_makernote.h"
#include "oxa/statistics_store.h"

/* Matrices logged per light source at most, and the light sources logged. */
enum { MKN_LIGHTS_MAX = 15, MKN_SET_MATRICES_MAX = 36 };

/* Record 18 entries: 84 bytes, the second 3x3 matrix (i32, 16 fraction bits) at offset 44. */
enum { CCM_ENTRY_BYTES = 84, CCM_SECOND_MATRIX = 44 };
/* A locus item of the private white-balance record: thirteen u16. */
enum { LOCUS_ITEM_WORDS = 13 };

/* History filters of the store. */
enum {
    AF_MOTION_LENGTH = 5,
    FRAME_DIFFERENCE_LENGTH = 3,
    CONFIDENCE_LENGTH = 7,
    REDUCED_GRID_LENGTH = 3,
    MEDIAN_LENGTH = 5,
    FLOAT_HISTORY_LENGTH = 8,
    BRIGHTNESS_LENGTH = 34
};

/* A cursor over the store's block. The same walk serves both passes: with a null base it only adds
   up bytes, with a real base it also yields addresses. The offset counts from the block's start,
   so it includes the store struct at the head. */
typedef struct carver {
    uint8_t* base; /* null while measuring */
    uint64_t offset;
} carver;

/* Takes the next piece of the block, starting at a multiple of eight so that floats, 32-bit words
   and pointers are aligned. With offset 13 and 5 bytes asked, the piece starts at 16 and the
   offset becomes 21; the following piece then starts at 24. */
static void* carve(carver* c, uint64_t bytes)
{
    const uint64_t at = (c->offset + 7u) & ~(uint64_t)7u;
    c->offset = at + bytes;
    /* While measuring the result is null, so the walk may store these pointers but must never
       write through them. */
    return c->base != NULL ? c->base + at : NULL;
}

/* Gives bins to channels first to last, both included. The other channels keep the null pointer of
   the zero-filled store, so code that walks a histogram must know which channels its kind carries. */
static void carve_histogram(carver* c, qv_oxa_histogram* h, uint32_t first, uint32_t last)
{
    h->bins = QV_OXA_HISTOGRAM_BINS_MAX;
    for (uint32_t ch = first; ch <= last; ++ch)
        h->channels[ch] = (uint32_t*)carve(c, QV_OXA_HISTOGRAM_BINS_MAX * sizeof(uint32_t));
}

static void carve_region(carver* c, oxa_region_histogram* r)
{
    /* Region histograms have storage for channels 3, 4 and 5 only; 0 to 2 stay null. */
    carve_histogram(c, &r->histogram, 3, 5);
}

/* Hands one slot its buffers. Sizes may depend only on fields set before the measuring walk, since
   both walks must take the same pieces in the same order. */
static void carve_slot(oxa_statistics_store* s, uint32_t slot, carver* c)
{
    oxa_statistics_slot_data* data = &s->data[slot];
    oxa_statistics_slot* view = &s->views[slot];
    /* Widened before the multiplication, so the products and the byte counts made from them are
       formed in 64 bits. */
    const uint64_t cells = (uint64_t)s->width * s->height;
    const uint64_t reduced = (uint64_t)s->reduced_width * s->reduced_height;
    const uint64_t dsd_cells = (uint64_t)OXA_DSD_WIDTH_MAX * OXA_DSD_HEIGHT_MAX;

    /* Inputs past s->inputs get no buffers and their pointers stay null; loops over inputs must
       stop at that count. */
    for (uint32_t n = 0; n < s->inputs; ++n) {
        oxa_statistics_input_copy* in = &data->inputs[n];
        in->rgbs_cells = (uint8_t*)carve(c, cells * QV_OXA_RGBS_CELL_BYTES);
        in->rgbs.cells = in->rgbs_cells;
        for (int p = 0; p < 2; ++p) {
            in->af_buffers[p] = (int32_t*)carve(c, cells * sizeof(int32_t));
            in->af.planes[p] = in->af_buffers[p];
        }
        for (int ch = 0; ch < 4; ++ch)
            in->histogram_buffers[ch] = (uint32_t*)carve(c, QV_OXA_HISTOGRAM_BINS_MAX * sizeof(uint32_t));
    }
    /* Room for the maximum number of light matrices whatever the calibration holds; slot_defaults
       clamps the count to the same limit. */
    data->light_matrices.keys = (float*)carve(c, OXA_LIGHT_MATRICES_MAX * sizeof(float));
    data->light_matrices.matrices = (float*)carve(c, OXA_LIGHT_MATRICES_MAX * 9 * sizeof(float));
    data->weights.cells = (uint8_t*)carve(c, cells);
    data->reduced_weights.cells = (uint8_t*)carve(c, reduced);
    for (uint32_t i = 0; i < OXA_RECT_CACHE; ++i)
        carve_region(c, &data->rects[i].region);
    for (uint32_t i = 0; i < OXA_LUMA_RANGE_CACHE; ++i)
        carve_region(c, &data->luma_ranges[i].region);

    oxa_dsd_work* dsd = &data->dsd;
    /* The scene-detection buffers do not follow the frame size: each is made for the largest
       reduced grid, 24 x 18 = 432 cells, which is 1728 bytes for a 32-bit buffer. */
    dsd->grid.labels = (uint32_t*)carve(c, dsd_cells * sizeof(uint32_t));
    dsd->af = (uint32_t*)carve(c, dsd_cells * sizeof(uint32_t));
    dsd->work_labels = (uint32_t*)carve(c, dsd_cells * sizeof(uint32_t));
    dsd->work_af = (uint32_t*)carve(c, dsd_cells * sizeof(uint32_t));
    dsd->other_labels = (uint32_t*)carve(c, dsd_cells * sizeof(uint32_t));
    dsd->other_af = (uint32_t*)carve(c, dsd_cells * sizeof(uint32_t));
    dsd->reduced_cells = (uint8_t*)carve(c, dsd_cells * 4);
    dsd->reduced_luma = (uint8_t*)carve(c, dsd_cells);
    /* Channels 0 to 3 here, R', G', B' and Y, unlike the region histograms above. */
    carve_histogram(c, &dsd->rest, 0, 3);
    carve_histogram(c, &dsd->region, 0, 3);

    /* The capacity is kept beside the buffer because the fill must stop at it; both come from the
       same value and have to change together. */
    data->seeds.capacity = (uint32_t)FILL_SEED_CAPACITY(cells);
    data->seeds.seeds = (fill_seed*)carve(c, (uint64_t)data->seeds.capacity * sizeof(fill_seed));

    for (uint32_t n = 0; n < s->inputs; ++n) {
        oxa_statistics_derived* d = &data->derived[n];
        for (int set = 0; set < 3; ++set)
            carve_histogram(c, &d->sets[set], 0, QV_OXA_HISTOGRAM_CHANNELS - 1);
        d->luma = (uint8_t*)carve(c, cells);
        d->hsv = (float*)carve(c, cells * 3 * sizeof(float));
        d->roi_mask.cells = (uint8_t*)carve(c, cells);
        for (uint32_t r = 0; r < QV_OXA_ROI_MAX; ++r)
            carve_region(c, &d->roi_records[r].region);
        /* This address lies inside the store struct itself. In the measuring walk it points into
           the temporary store, which is freed later, so it becomes valid only when the second walk
           sets it again in the final block. */
        view->derived.records[n] = d;
    }
}

/* Returns the total size in bytes, store struct included. A new buffer in the block has to be
   added in this walk or in carve_slot, where it is measured and carved alike; adding it elsewhere
   would leave it without space. */
static uint64_t carve_store(oxa_statistics_store* s, uint8_t* base)
{
    carver c = {base, sizeof(oxa_statistics_store)};
    const uint64_t cells = (uint64_t)s->width * s->height;
    const uint64_t reduced = (uint64_t)s->reduced_width * s->reduced_height;
    s->weights_received.cells = (uint8_t*)carve(&c, cells);
    s->weights_rgbs.cells = (uint8_t*)carve(&c, cells);
    s->weights_reduced.cells = (uint8_t*)carve(&c, reduced);
    s->previous_luma = (uint8_t*)carve(&c, cells);
    for (int l = 0; l < 3; ++l)
        s->event_rings[l] = (qv_oxa_sensor_event*)carve(&c, OXA_SENSOR_EVENT_RING * sizeof(qv_oxa_sensor_event));
    s->short_ring = (qv_oxa_sensor_event_short*)carve(&c, OXA_SENSOR_EVENT_RING * sizeof(qv_oxa_sensor_event_short));
    /* Without a calibration both capacities are 0: the four planes then get an address but no
       room, so the capacity and not the pointer tells whether they can be used. */
    const uint64_t shading = (uint64_t)s->shading.capacity_width * s->shading.capacity_height;
    for (int p = 0; p < 4; ++p)
        s->shading.buffers[p] = (float*)carve(&c, shading * sizeof(float));
    for (uint32_t slot = 0; slot < OXA_STATISTICS_SLOTS; ++slot)
        carve_slot(s, slot, &c);
    return c.offset;
}

static void set_identity(float* m)
{
    /* Indices 0, 4 and 8 are the diagonal of a 3x3 matrix. */
    for (int i = 0; i < 9; ++i)
        m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

/* Matrices per light of the private parameter-adaptor record, 0 without it. */
static uint32_t tuned_matrix_count(const oxa_statistics_calibration* c)
{
    return c->tuned_matrix_sets.entries != NULL ? c->tuned_matrix_sets.matrix_count : 0;
}

/* Puts a slot into a neutral state, with unit gains, identity matrices and weight 1 for every
   cell, so that reading it before the first frame changes nothing in a product. It writes through
   carved pointers and must therefore follow the second walk. */
static void slot_defaults(oxa_statistics_store* s, uint32_t slot)
{
    oxa_statistics_slot_data* data = &s->data[slot];
    oxa_statistics_slot* view = &s->views[slot];
    const uint64_t cells = (uint64_t)s->width * s->height;

    data->white_point.values[0] = 1.0f;
    data->white_point.values[1] = 1.0f;
    data->white_point.x = 1.0f;
    data->white_point.y = 1.0f;
    set_identity(data->isp.colour_matrix);
    for (int i = 0; i < 4; ++i)
        data->isp.wb_gains[i] = 1.0f;
    /* The count comes from tuning data and may exceed the carved room, hence the clamp before the
       identity matrices are written. The keys stay 0. */
    uint32_t matrices = tuned_matrix_count(&s->calibration);
    if (matrices > OXA_LIGHT_MATRICES_MAX)
        matrices = OXA_LIGHT_MATRICES_MAX;
    data->light_matrices.count = matrices;
    for (uint32_t i = 0; i < matrices; ++i)
        set_identity(data->light_matrices.matrices + 9u * i);
    data->isp.light_matrices = &data->light_matrices;
    /* Weights are single bytes, so a byte fill sets each one to the value 1. */
    memset(data->weights.cells, 1, cells);
    memset(data->reduced_weights.cells, 1, (size_t)s->reduced_width * s->reduced_height);
    data->roi_list.entries = data->roi_entries;
    for (uint32_t n = 0; n < s->inputs; ++n) {
        oxa_statistics_derived* d = &data->derived[n];
        d->roi.records = d->roi_records;
    }
    /* The features record holds pointers only; they are tied once to this slot's work buffers and
       live as long as the store. */
    data->dsd.features.rest_histograms = &data->dsd.rest;
    data->dsd.features.region_histograms = &data->dsd.region;
    data->dsd.features.rest_positions = data->dsd.rest_positions;
    data->dsd.features.region_positions = data->dsd.region_positions;
    data->dsd.features.label_grid = &data->dsd.grid;

    view->isp_parameters = &data->isp;
    view->derived.store = s;
}

/* Keeps the count within the fixed array of log_light_matrices, which holds 15 x 9 = 135 floats. */
static uint32_t light_source_count(uint32_t count)
{
    return count < MKN_LIGHTS_MAX ? count : MKN_LIGHTS_MAX;
}

/* (14, 122): the second matrix of each light source of the characterisation's colour-matrix
 * record. */
static void log_light_matrices(const oxa_ccm_light_table* table, qv_mkn* mkn)
{
    if (table->entries == NULL)
        return;
    const uint32_t lights = light_source_count(table->count);
    if (lights == 0)
        return;
    float values[MKN_LIGHTS_MAX * 9];
    for (uint32_t i = 0; i < lights; ++i) {
        const uint8_t* m = table->entries + (size_t)i * CCM_ENTRY_BYTES + CCM_SECOND_MATRIX;
        /* Signed fixed point with 16 fraction bits, read bytewise as little-endian: 0x00018000 is
           98304 / 65536 = 1.5, and 0xFFFF8000 is -32768 / 65536 = -0.5. The nine values take bytes
           44 to 79 of the 84-byte entry. */
        for (int k = 0; k < 9; ++k)
            values[i * 9 + k] = (float)(int32_t)qv_load_u32le(m + 4 * k) * (1.0f / 65536.0f);
    }
    qv_mkn_add_record(mkn, QV_MKN_FORMAT_FLOAT, OXA_MKN_CCM_LIGHTS, values, lights * 9, NULL);
}

/* (14, 167) and (14, 168): per light source its own matrix followed by the further matrices
 * of its set. */
static void log_matrix_sets(const oxa_ccm_sets* sets, qv_mkn* mkn, uint32_t name)
{
    if (sets->entries == NULL)
        return;
    const uint32_t lights = light_source_count(sets->count);
    if (lights == 0)
        return;
    uint32_t matrices = sets->matrix_count;
    if (matrices > MKN_SET_MATRICES_MAX)
        matrices = MKN_SET_MATRICES_MAX;
    /* One more than the set's matrices, for the light's own. At the limits a light takes 37 x 9 =
       333 floats and the record 15 x 333 = 4995. */
    const uint32_t per_light = (matrices + 1) * 9;
    /* Zero-filled, so a light without further matrices is logged with zeros and the spacing
       between lights stays constant. If the allocation fails only this record is lost; creation
       goes on. */
    float* values = (float*)calloc((size_t)lights * per_light, sizeof(float));
    if (values == NULL)
        return;
    for (uint32_t i = 0; i < lights; ++i) {
        float* out = values + (size_t)i * per_light;
        memcpy(out, sets->entries[i].matrix, 9 * sizeof(float));
        if (sets->entries[i].matrices != NULL)
            memcpy(out + 9, sets->entries[i].matrices, (size_t)matrices * 9 * sizeof(float));
    }
    qv_mkn_add_record(mkn, QV_MKN_FORMAT_FLOAT, name, values, lights * per_light, NULL);
    free(values);
}

static void log_creation_records(const oxa_statistics_calibration* c, qv_mkn* mkn)
{
    if (mkn == NULL)
        return;
    log_light_matrices(&c->colour_matrices, mkn);
    log_matrix_sets(&c->colour_matrix_sets, mkn, OXA_MKN_CCM_SETS);
    log_matrix_sets(&c->tuned_matrix_sets, mkn, OXA_MKN_CCM_SETS_TUNED);
}

/* Reserves room for the worst case, in which no segment is left out. After a partial failure
   nothing is freed here: the caller reports it and oxa_statistics_deinit releases whichever array
   exists. */
static bool locus_alloc(oxa_locus_table* locus, uint32_t count)
{
    locus->segments = (geom_segment*)calloc(count, sizeof(geom_segment));
    locus->temperatures = (int32_t*)calloc(count, sizeof(int32_t));
    return locus->segments != NULL && locus->temperatures != NULL;
}

/* An isotemperature segment through two points given in 1/1024 units; coincident points give
 * no line and are left out. */
static void locus_add(oxa_locus_table* locus, int32_t temperature, const uint16_t* points)
{
    /* For example, a stored 512 becomes 0.5. */
    const geom_point p0 = {points[0] / 1024.0f, points[1] / 1024.0f, 0.0f};
    const geom_point p1 = {points[2] / 1024.0f, points[3] / 1024.0f, 0.0f};
    if (geom_segment_init(&p0, &p1, &locus->segments[locus->count]) != QV_ERR_NONE)
        return;
    locus->temperatures[locus->count] = temperature;
    /* Advanced only for a segment that was accepted, so both arrays stay parallel and without
       gaps; a rejected entry's place is taken by the next one. The final count can be lower than
       the allocated one. */
    ++locus->count;
}

/* From the private white-balance record's first sub-table when it holds more than one item,
 * else from the characterisation's light sources (their chromaticity gives the temperature);
 * both in reverse order. */
static bool build_locus(const oxa_statistics_calibration* c, oxa_locus_table* locus)
{
    if (c->locus_items != NULL && c->locus_item_count > 1) {
        const uint32_t items = c->locus_item_count;
        if (!locus_alloc(locus, items))
            return false;
        /* Testing before decrementing lets the unsigned index run from items - 1 down to 0 without
           wrapping. The reverse loop further down relies on the same form. */
        for (uint32_t i = items; i-- > 0;) {
            const uint16_t* item = c->locus_items + (size_t)i * LOCUS_ITEM_WORDS;
            /* Word 0 is the temperature and words 1 to 4 are the two points; the other eight words
               of the item are not used here. */
            locus_add(locus, item[0], item + 1);
        }
        return true;
    }
    const uint32_t lights = c->locus_light_count;
    /* No source for a locus is not an error: the table stays empty with a count of 0, and false is
       kept for failed allocations. */
    if (lights == 0 || c->locus_light_chromaticities == NULL || c->locus_light_points == NULL)
        return true;
    if (!locus_alloc(locus, lights))
        return false;
    for (uint32_t i = lights; i-- > 0;) {
        const uint16_t* xy = c->locus_light_chromaticities + 2 * (size_t)i;
        /* Chromaticities are 16-bit fractions, so 32768 stands for 0.5. */
        const int64_t t = cct_robertson(xy[0] / 65536.0f, xy[1] / 65536.0f);
        locus_add(locus, (int32_t)t, c->locus_light_points + 4 * (size_t)i);
    }
    return true;
}

/* Creates every filter even after one has failed and reports the sum of the results. The pointers
   are stored in the store at once, so oxa_statistics_deinit finds whatever was made. */
static bool make_histories(oxa_statistics_store* s)
{
    s->af_motion_history = history_create_u32(OXA_HISTORY_TRIMMED_MEAN, AF_MOTION_LENGTH, NULL, 1);
    s->frame_difference_history = history_create_u32(OXA_HISTORY_MEAN, FRAME_DIFFERENCE_LENGTH, NULL, 1);
    s->confidence_history = history_create_u32(OXA_HISTORY_MEAN, CONFIDENCE_LENGTH, NULL, 1);
    /* The one history that spans the whole reduced grid; the others are created with 1 in that
       place. */
    s->reduced_grid_history =
        history_create_u32(OXA_HISTORY_MEAN, REDUCED_GRID_LENGTH, NULL, s->reduced_width * s->reduced_height);
    s->median_history = history_create_u32(OXA_HISTORY_MEDIAN, MEDIAN_LENGTH, NULL, 1);
    bool ok = s->af_motion_history && s->frame_difference_history && s->confidence_history &&
              s->reduced_grid_history && s->median_history;
    for (int i = 0; i < 10; ++i) {
        s->float_histories[i] = history_create_float(OXA_HISTORY_TRIMMED_MEAN, FLOAT_HISTORY_LENGTH, NULL, 1);
        ok = ok && s->float_histories[i] != NULL;
    }
    s->float_history_extra = history_create_float(OXA_HISTORY_TRIMMED_MEAN, FLOAT_HISTORY_LENGTH, NULL, 1);
    s->brightness_history = history_create_u32(OXA_HISTORY_WINDOWED_TRIMMED_MEAN, BRIGHTNESS_LENGTH, NULL, 1);
    return ok && s->float_history_extra != NULL && s->brightness_history != NULL;
}

/* Counts each mutex as it is made, slot by slot. oxa_statistics_deinit repeats this order to
   destroy exactly those, so the two loops must stay alike. */
static bool make_mutexes(oxa_statistics_store* s)
{
    for (uint32_t slot = 0; slot < OXA_STATISTICS_SLOTS; ++slot) {
        for (uint32_t m = 0; m < OXA_STATISTICS_MUTEXES; ++m) {
            if (qv_mutex_init(&s->views[slot].derived.mutexes[m]) != 0)
                return false;
            ++s->mutexes_made;
        }
    }
    if (qv_mutex_init(&s->shared_lock) != 0)
        return false;
    s->shared_lock_made = 1;
    return true;
}

/* Returns null for zero inputs or when a step fails, else a store to be released with
   oxa_statistics_deinit. The calibration struct is copied but not what it points to, and mkn and
   key are kept as pointers, so that memory must outlive its use through the store. */
oxa_statistics_store* oxa_statistics_init(const oxa_statistics_calibration* calibration, uint32_t max_width,
                                          uint32_t max_height, uint32_t max_inputs, qv_mkn* mkn, const char* key)
{
    if (max_inputs == 0)
        return NULL;
    /* The walk needs a store to read dimensions from and to write pointers to, so a temporary one
       stands in until the size of the block is known. */
    oxa_statistics_store* probe = (oxa_statistics_store*)calloc(1, sizeof(oxa_statistics_store));
    if (probe == NULL)
        return NULL;
    /* Larger maxima are cut to the limits without an error; callers must go by the store's own
       width, height and inputs. */
    probe->width = max_width < OXA_STATISTICS_GRID_MAX ? max_width : OXA_STATISTICS_GRID_MAX;
    probe->height = max_height < OXA_STATISTICS_GRID_MAX ? max_height : OXA_STATISTICS_GRID_MAX;
    probe->inputs = max_inputs < QV_OXA_STATISTICS_INPUTS_MAX ? max_inputs : QV_OXA_STATISTICS_INPUTS_MAX;
    /* A third of the grid, rounded down, but never below the minimum: a width of 64 gives 21 if
       the minimum is smaller. */
    probe->reduced_width = probe->width / 3 > OXA_STATISTICS_REDUCED_MIN_WIDTH ? probe->width / 3
                                                                               : OXA_STATISTICS_REDUCED_MIN_WIDTH;
    probe->reduced_height = probe->height / 3 > OXA_STATISTICS_REDUCED_MIN_HEIGHT ? probe->height / 3
                                                                                  : OXA_STATISTICS_REDUCED_MIN_HEIGHT;
    if (calibration != NULL) {
        probe->calibration = *calibration;
        probe->shading.capacity_width = calibration->shading_width;
        probe->shading.capacity_height = calibration->shading_height;
    }
    const uint64_t bytes = carve_store(probe, NULL);
    /* The size is computed in 64 bits; where size_t is narrower, the check stops a truncated size
       from giving too small a block. */
    uint8_t* block = bytes <= SIZE_MAX ? (uint8_t*)calloc(1, (size_t)bytes) : NULL;
    if (block == NULL) {
        free(probe);
        return NULL;
    }
    oxa_statistics_store* s = (oxa_statistics_store*)block;
    /* Every field the walk reads must be copied before carving. A dimension left at 0 would lay
       the buffers out differently from what was measured. */
    s->calibration = probe->calibration;
    s->width = probe->width;
    s->height = probe->height;
    s->inputs = probe->inputs;
    s->reduced_width = probe->reduced_width;
    s->reduced_height = probe->reduced_height;
    s->shading.capacity_width = probe->shading.capacity_width;
    s->shading.capacity_height = probe->shading.capacity_height;
    free(probe);
    carve_store(s, block);

    /* The steps stop at the first failure. Zero filling, the mutex count and the lock flag let
       oxa_statistics_deinit take a store that is only partly built. */
    if (!make_mutexes(s) || !make_histories(s) || !build_locus(&s->calibration, &s->locus)) {
        oxa_statistics_deinit(s);
        return NULL;
    }
    memset(s->weights_received.cells, 1, (size_t)s->width * s->height);
    memset(s->weights_rgbs.cells, 1, (size_t)s->width * s->height);
    memset(s->weights_reduced.cells, 1, (size_t)s->reduced_width * s->reduced_height);
    for (int p = 0; p < 4; ++p)
        s->shading.record.planes[p] = s->shading.buffers[p];
    for (uint32_t slot = 0; slot < OXA_STATISTICS_SLOTS; ++slot)
        slot_defaults(s, slot);

    /* Logged once nothing can fail any more, so an abandoned creation leaves no records. */
    log_creation_records(&s->calibration, mkn);
    s->mkn = mkn;
    s->key = key;
    return s;
}

/* Accepts null and partly built stores. No thread may still hold or wait for one of the mutexes,
   nor use a pointer the store handed out. */
void oxa_statistics_deinit(oxa_statistics_store* store)
{
    if (store == NULL)
        return;
    history_free(store->af_motion_history);
    history_free(store->frame_difference_history);
    history_free(store->confidence_history);
    history_free(store->reduced_grid_history);
    history_free(store->median_history);
    for (int i = 0; i < 10; ++i)
        history_free(store->float_histories[i]);
    history_free(store->float_history_extra);
    history_free(store->brightness_history);
    /* The locus arrays are allocations of their own, outside the block, and need their own
       release. */
    free(store->locus.segments);
    free(store->locus.temperatures);
    /* With three mutexes made, for instance, the loops destroy the first three in creation order
       and then end, leaving uninitialised ones alone. */
    uint32_t left = store->mutexes_made;
    for (uint32_t slot = 0; slot < OXA_STATISTICS_SLOTS && left > 0; ++slot)
        for (uint32_t m = 0; m < OXA_STATISTICS_MUTEXES && left > 0; ++m, --left)
            qv_mutex_destroy(&store->views[slot].derived.mutexes[m]);
    if (store->shared_lock_made)
        qv_mutex_destroy(&store->shared_lock);
    /* The struct is the head of the block, so this one call also releases every carved buffer. It
       has to come last, since the steps above read their pointers from it. */
    free(store);
}
