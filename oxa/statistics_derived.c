/* Derived frame statistics.
 *
 * Exposure, white balance, focus and scene detection all look at the same few summaries of a
 * frame: its histograms, its total exposure and the scene brightness that follows from them,
 * how much the focus values and the luma changed since the previous frame. Each is computed the
 * first time a module asks for it in a frame, under the slot mutex of that value, and kept until
 * the next frame id; a value that needs another one asks for that one before taking its own
 * mutex. Histories that smooth these values run across frames and slots. */

#include "oxa/statistics_derived.h"

#include <string.h>

#include "oxa/histogram.h"
#include "oxa/statistics_makernote.h"

/* Brightness of a frame: a calibration constant over exposure x ISO, times the mean level. */
#define BRIGHTNESS_CONSTANT 7758375470.399857
/* BASE_ISO_DEFAULT stands in where the calibration leaves its base ISO at 0, so the ISO can never
   make the brightness divisor zero. */
enum {
    BASE_ISO_DEFAULT = 100,
    LOW_LIGHT_BRIGHTNESS = 101,
    BRIGHTNESS_WINDOW_US = 1000000,
    /* The windowed brightness history keeps at least this many of the newest frames. */
    BRIGHTNESS_MIN_COUNT = 4
};
/* AF motion: 8 x 6 blocks; a block moves when its value changes by this many percent. */
enum { AF_BLOCKS_X = 8, AF_BLOCKS_Y = 6, AF_MOTION_CHANGE = 16 };
/* Frame difference: a mean change of 8 luma levels per cell is 100 %. */
enum { FRAME_DIFFERENCE_FULL = 8 };

/* The bound here is the number of inputs the store was set up for, not the number the current
   frame uses. Accessors that depend on the frame's own count compare the index with indices_used
   as well. */
static oxa_statistics_derived* derived_of(const oxa_statistics_slot* view, uint32_t index)
{
    if (view == NULL || index >= view->derived.store->inputs)
        return NULL;
    return view->derived.records[index];
}

/* The mutexes belong to the slot and there is one per kind of value, not per index, so two threads
   asking for the same value of different indices also wait for each other. */
static void lock(oxa_statistics_slot* view, int m)
{
    qv_mutex_lock(&view->derived.mutexes[m]);
}

static void unlock(oxa_statistics_slot* view, int m)
{
    qv_mutex_unlock(&view->derived.mutexes[m]);
}

/* The returned map lives in the slot's record, not in a copy, and is read by callers after the
   mutex is released. Without a grid the computed flag stays clear, so an absent input is not
   cached as a result. */
const uint8_t* oxa_statistics_luma_grid_get(oxa_statistics_slot* view, uint32_t index)
{
    oxa_statistics_derived* d = derived_of(view, index);
    if (d == NULL)
        return NULL;
    const uint8_t* result = NULL;
    lock(view, OXA_MUTEX_LUMA);
    const qv_oxa_rgbs_grid* grid = view->inputs[index].rgbs_grid;
    if (grid != NULL) {
        if (!d->computed[OXA_COMPUTED_LUMA]) {
            oxa_grid_luma_map(grid, d->luma);
            d->computed[OXA_COMPUTED_LUMA] = 1;
        }
        result = d->luma;
    }
    unlock(view, OXA_MUTEX_LUMA);
    return result;
}

/* Runs with the frame mutex held and only when the frame record is not yet computed, so the two
   makernote records at the end are added once for each computed index rather than on every
   request. */
static void compute_frame(oxa_statistics_slot* view, oxa_statistics_derived* d, const qv_oxa_rgbs_grid* grid,
                          const uint8_t* luma)
{
    oxa_statistics_store* s = view->derived.store;
    const oxa_percentile_list* list = &s->percentiles[OXA_PERCENTILE_LIST_FRAME];
    const qv_oxa_isp_parameters* isp = view->isp_parameters;
    oxa_statistics_frame* f = &d->frame;
    /* This call has to come first: the raw, processed and weighted histogram pointers used below
       are read from f after it. */
    oxa_histograms_from_rgbs(grid, luma, isp->wb_gains, isp->colour_matrix, &oxa_statistics_slot_data_of(view)->weights,
                             &d->sets[0], &d->sets[1], &d->sets[2], f);

    float means[3];
    const qv_oxa_histogram* raw = f->raw;
    /* Only the three colour channels need a mean. It is preset to 0 so that a channel for which no
       mean is written counts as black instead of carrying an undefined value into the sums below. */
    for (int ch = 0; ch < 3; ++ch) {
        means[ch] = 0.0f;
        oxa_histogram_percentiles(list, raw->channels[ch], raw->totals[ch], raw->bins, f->raw_positions[ch],
                                  &means[ch]);
    }
    oxa_histogram_percentiles(list, raw->channels[3], raw->totals[3], raw->bins, f->raw_positions[3], NULL);
    /* Position rows are packed while channel numbers are not: channel 4 is skipped here, so
       channel 5 goes into row 4. A reader of raw_positions has to index by row, not by channel. */
    oxa_histogram_percentiles(list, raw->channels[5], raw->totals[5], raw->bins, f->raw_positions[4], NULL);
    f->mean_red = means[0];
    f->mean_green = means[1];
    f->mean_blue = means[2];
    /* Green counts twice, so the divisor is 4. Means of 100, 200 and 60 give (100 + 400 + 60) / 4
       = 140. */
    f->mean_combined = (means[0] + 2.0f * means[1] + means[2]) / 4.0f;

    const qv_oxa_histogram* sets[2] = {f->processed, f->weighted};
    uint32_t(*positions[2])[OXA_PERCENTILES_MAX] = {f->processed_positions, f->weighted_positions};
    float* combined[2] = {&f->processed_mean, &f->weighted_mean};
    /* The processed and weighted sets are handled alike: channels 0 to 2 give only means (no
       percentile list), channels 3 and 4 only positions, stored in rows 0 and 1. The means array
       is reused, hence the reset for each channel. */
    for (int set = 0; set < 2; ++set) {
        const qv_oxa_histogram* h = sets[set];
        for (int ch = 0; ch < 3; ++ch) {
            means[ch] = 0.0f;
            oxa_histogram_percentiles(NULL, h->channels[ch], h->totals[ch], h->bins, NULL, &means[ch]);
        }
        oxa_histogram_percentiles(list, h->channels[3], h->totals[3], h->bins, positions[set][0], NULL);
        oxa_histogram_percentiles(list, h->channels[4], h->totals[4], h->bins, positions[set][1], NULL);
        *combined[set] = (means[0] + 2.0f * means[1] + means[2]) / 4.0f;
    }
    if (s->mkn != NULL) {
        const qv_oxa_histogram* w = f->weighted;
        qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_U32, OXA_MKN_WEIGHTED_LUMINANCE, w->channels[3], w->bins, NULL);
        qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_U32, OXA_MKN_WEIGHTED_COLOUR_SUM, w->channels[4], w->bins, NULL);
    }
}

oxa_statistics_frame* oxa_statistics_frame_get(oxa_statistics_slot* view, uint32_t index)
{
    oxa_statistics_derived* d = derived_of(view, index);
    if (d == NULL)
        return NULL;
    /* Fetched before the frame mutex is taken, because the luma accessor locks a mutex of its own.
       The histograms are built from this map, so a null map means no frame record either. */
    const uint8_t* luma = oxa_statistics_luma_grid_get(view, index);
    oxa_statistics_frame* result = NULL;
    lock(view, OXA_MUTEX_FRAME);
    const qv_oxa_rgbs_grid* grid = view->inputs[index].rgbs_grid;
    if (index < view->indices_used && grid != NULL && grid->width > 0 && grid->height > 0 && luma != NULL) {
        if (!d->computed[OXA_COMPUTED_FRAME]) {
            compute_frame(view, d, grid, luma);
            d->computed[OXA_COMPUTED_FRAME] = 1;
        }
        result = &d->frame;
    }
    unlock(view, OXA_MUTEX_FRAME);
    return result;
}

/* Converting a double outside the range of the target type is undefined in C, so both ends are
   handled before the cast. The negated comparison also sends NaN to 0; a fraction is cut off, not
   rounded. */
static uint32_t to_u32(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 4294967295.0 ? UINT32_MAX : (uint32_t)v;
}

/* Scales the exposure to what the first listed f-number would have gathered. The list is in
   hundredths: an entry of 200 is f/2, and with an aperture of 2.8 the factor is 4 / 7.84, about
   0.51. A zero aperture or an empty list leaves the factor at 1. */
static uint32_t total_exposure(const oxa_statistics_store* s, const qv_oxa_exposure_record* e)
{
    float nd = 1.0f;
    float ap = 1.0f;
    const oxa_statistics_calibration* c = &s->calibration;
    if (c->has_optics) {
        const float a = e->aperture;
        if (a > 0.0f && c->f_number_count > 0 && c->f_numbers != NULL) {
            const float f = (float)c->f_numbers[0];
            ap = (f * f / 10000.0f) / (a * a);
        }
        /* The ND factor is in 1/256 steps, so 64 means a quarter of the light. A factor of 0 means
           unknown and must not be applied, as it would turn the whole exposure into 0. */
        if (e->nd_filter != 0 && c->nd_factor != 0)
            nd = (float)c->nd_factor * (1.0f / 256.0f);
    }
    /* The added 0.5 makes the truncation in to_u32 round to nearest. The product is a float, so
       totals above 2^24 keep only about seven significant digits. */
    const float total = (float)e->exposure_time_us * e->analog_gain * e->digital_gain * nd * ap + 0.5f;
    return to_u32(total);
}

uint32_t oxa_statistics_total_exposure_get(oxa_statistics_slot* view, uint32_t index)
{
    oxa_statistics_derived* d = derived_of(view, index);
    if (d == NULL)
        return 0;
    lock(view, OXA_MUTEX_TOTAL_EXPOSURE);
    /* Unlike the luma map and the frame record, a missing exposure record is cached too, as a
       total of 0, which the brightness takes as "not known". */
    if (!d->computed[OXA_COMPUTED_TOTAL_EXPOSURE]) {
        const qv_oxa_exposure_record* e = view->inputs[index].exposure;
        d->total_exposure = index < view->indices_used && e != NULL ? total_exposure(view->derived.store, e) : 0;
        d->computed[OXA_COMPUTED_TOTAL_EXPOSURE] = 1;
    }
    const uint32_t result = d->total_exposure;
    unlock(view, OXA_MUTEX_TOTAL_EXPOSURE);
    return result;
}

uint32_t oxa_statistics_brightness_get(oxa_statistics_slot* view)
{
    oxa_statistics_derived* d = derived_of(view, 0);
    if (d == NULL)
        return 0;
    const uint32_t t = oxa_statistics_total_exposure_get(view, 0);
    const oxa_statistics_frame* frame = oxa_statistics_frame_get(view, 0);
    lock(view, OXA_MUTEX_BRIGHTNESS);
    if (!d->computed[OXA_COMPUTED_BRIGHTNESS]) {
        oxa_statistics_store* s = view->derived.store;
        uint32_t value = 0;
        /* These checks also keep both divisors below from being zero. When one fails, the
           brightness is 0 and nothing enters the history, so frames without data do not pull the
           filtered value down. */
        if (t != 0 && frame != NULL && frame->raw_bins != 0) {
            const uint32_t iso = s->calibration.base_iso != 0 ? s->calibration.base_iso : BASE_ISO_DEFAULT;
            /* Long exposures at high gain exceed 32 bits. */
            const uint64_t product = (uint64_t)t * iso;
            /* The mean is taken as a fraction of the bin count. A total exposure of 10000 at ISO
               100 gives 7758.4; with a mean of 64 in 256 bins that is a quarter, 1939 after
               truncation. */
            value = to_u32(BRIGHTNESS_CONSTANT / (double)product *
                           ((double)frame->mean_combined / (double)frame->raw_bins));
            /* The flag only keeps the frame out of the history; its own brightness is still
               computed and cached. */
            if (view->frame_flags == NULL || view->frame_flags->skip_brightness_history == 0) {
                /* The history is shared by all slots, so it needs the store lock, taken inside the
                   slot mutex. Keep that order: taking a slot mutex while holding the store lock
                   could deadlock. */
                qv_mutex_lock(&s->shared_lock);
                history_push_u32(s->brightness_history, &value, view->timestamp, BRIGHTNESS_WINDOW_US,
                                 BRIGHTNESS_MIN_COUNT);
                qv_mutex_unlock(&s->shared_lock);
            }
        }
        d->brightness = value;
        d->computed[OXA_COMPUTED_BRIGHTNESS] = 1;
    }
    const uint32_t result = d->brightness;
    unlock(view, OXA_MUTEX_BRIGHTNESS);
    return result;
}

uint32_t oxa_statistics_brightness_filtered_get(oxa_statistics_slot* view)
{
    if (view == NULL)
        return 0;
    /* Called for its side effect: it pushes this frame's sample if that has not happened yet. The
       result is not needed, since the output is read from the history, which may hold only earlier
       frames. */
    oxa_statistics_brightness_get(view);
    oxa_statistics_store* s = view->derived.store;
    uint32_t out = 0;
    qv_mutex_lock(&s->shared_lock);
    history_output_u32(s->brightness_history, &out);
    qv_mutex_unlock(&s->shared_lock);
    return out;
}

uint8_t oxa_statistics_is_low_light(oxa_statistics_slot* view)
{
    oxa_statistics_derived* d = derived_of(view, 0);
    if (d == NULL)
        return 0;
    const uint32_t brightness = oxa_statistics_brightness_get(view);
    lock(view, OXA_MUTEX_LOW_LIGHT);
    if (!d->computed[OXA_COMPUTED_LOW_LIGHT]) {
        /* A brightness of 0, which also stands for a frame without exposure or statistics, is
           below the limit and gives 1. */
        d->low_light = brightness < LOW_LIGHT_BRIGHTNESS;
        d->computed[OXA_COMPUTED_LOW_LIGHT] = 1;
    }
    const uint8_t result = d->low_light;
    unlock(view, OXA_MUTEX_LOW_LIGHT);
    return result;
}

/* Under the store lock. A grid of fewer than 8 columns or 6 rows has no blocks: no motion. */
static uint8_t af_motion(oxa_statistics_store* s, const qv_oxa_af_grid* af)
{
    /* Integer division drops the cells left over at the right and bottom edges: a grid 35 cells
       wide has blocks of 4 columns, and its last 3 are ignored. */
    const uint32_t cw = af->width / AF_BLOCKS_X;
    const uint32_t ch = af->height / AF_BLOCKS_Y;
    if (cw == 0 || ch == 0)
        return 0;
    /* Has to be read before this frame's push. On the first sample there is nothing to compare
       with, so the blocks are only stored and none counts as moving. */
    const int had_sample = s->af_motion_history->count > 0;
    const int32_t* plane = af->planes[0];
    uint32_t moving = 0;
    for (uint32_t by = 0; by < AF_BLOCKS_Y; ++by) {
        for (uint32_t bx = 0; bx < AF_BLOCKS_X; ++bx) {
            uint64_t sum = 0;
            for (uint32_t y = by * ch; y < (by + 1) * ch; ++y)
                for (uint32_t x = bx * cw; x < (bx + 1) * cw; ++x)
                    sum += (uint32_t)plane[(size_t)y * af->width + x];
            const uint64_t v64 = (1 + sum) / ((uint64_t)cw * ch);
            /* The added 1 can take the mean past 32 bits when a block is a single cell holding the
               largest value. */
            const uint32_t v = v64 > UINT32_MAX ? UINT32_MAX : (uint32_t)v64;
            uint32_t* previous = &s->af_blocks[by * AF_BLOCKS_X + bx];
            const uint32_t lo = v < *previous ? v : *previous;
            uint32_t hi = v < *previous ? *previous : v;
            if (hi == 0)
                hi = 1;
            /* The change is relative to the larger value, so rise and fall count alike: 100 to 84
               and 84 to 100 are both 16 %, just enough to move. Two zero values divide by the
               substituted 1 and give 0. */
            const uint64_t change = (uint64_t)(hi - lo) * 100 / hi;
            if (change >= AF_MOTION_CHANGE && had_sample)
                ++moving;
            *previous = v;
        }
    }
    /* Twelve moving blocks of the 48 give 25. */
    uint32_t percent = moving * 100 / (AF_BLOCKS_X * AF_BLOCKS_Y);
    history_push_u32(s->af_motion_history, &percent, 0, 0, 0);
    uint32_t out = 0;
    history_output_u32(s->af_motion_history, &out);
    return (uint8_t)(out > 100 ? 100 : out);
}

uint8_t oxa_statistics_af_motion_get(oxa_statistics_slot* view)
{
    oxa_statistics_derived* d = derived_of(view, 0);
    if (d == NULL)
        return 0;
    oxa_statistics_store* s = view->derived.store;
    lock(view, OXA_MUTEX_AF_MOTION);
    if (!d->computed[OXA_COMPUTED_AF_MOTION]) {
        const qv_oxa_af_grid* af = view->inputs[0].af_grid;
        uint8_t value = 0;
        /* An AF grid whose first plane is absent counts as no AF grid. */
        if (af != NULL && af->planes[0] != NULL) {
            qv_mutex_lock(&s->shared_lock);
            value = af_motion(s, af);
            qv_mutex_unlock(&s->shared_lock);
        }
        d->af_motion = value;
        d->computed[OXA_COMPUTED_AF_MOTION] = 1;
    }
    const uint8_t result = d->af_motion;
    unlock(view, OXA_MUTEX_AF_MOTION);
    return result;
}

/* Under the store lock. A previous map of another size is not compared: as for the first frame,
 * the difference is 0. */
static uint8_t frame_difference(oxa_statistics_store* s, const qv_oxa_rgbs_grid* grid, const uint8_t* luma)
{
    const uint32_t cells = (uint32_t)grid->width * grid->height;
    if (cells == 0)
        return 0;
    uint64_t sum = 0;
    /* When the sizes differ, the sum stays 0 and that 0 is still pushed, while the new map is
       stored below as the reference for the next frame. */
    if (s->frame_difference_history->count > 0 && s->previous_luma_width == grid->width &&
        s->previous_luma_height == grid->height) {
        for (uint32_t i = 0; i < cells; ++i)
            sum += (uint32_t)(luma[i] > s->previous_luma[i] ? luma[i] - s->previous_luma[i]
                                                            : s->previous_luma[i] - luma[i]);
    }
    /* On a 16 x 16 grid a change of 4 levels in each cell sums to 1024, and 102400 / 2048 gives
       50. */
    uint64_t difference = sum * 100 / ((uint64_t)cells * FRAME_DIFFERENCE_FULL);
    uint32_t sample = difference > 100 ? 100 : (uint32_t)difference;
    history_push_u32(s->frame_difference_history, &sample, 0, 0, 0);
    uint32_t out = 0;
    history_output_u32(s->frame_difference_history, &out);
    s->previous_luma_width = grid->width;
    s->previous_luma_height = grid->height;
    /* The copy must follow the comparison, which still needs the old map. The sizes stored just
       above describe this copy and have to change together with it. */
    memcpy(s->previous_luma, luma, cells);
    /* Limited before the narrowing, since a value above 255 would wrap in a byte. */
    return (uint8_t)(out > 100 ? 100 : out);
}

uint8_t oxa_statistics_frame_difference_get(oxa_statistics_slot* view)
{
    oxa_statistics_derived* d = derived_of(view, 0);
    if (d == NULL)
        return 0;
    /* Used only as a gate: a non-null frame means that index 0 is in use and its grid has cells. */
    const oxa_statistics_frame* frame = oxa_statistics_frame_get(view, 0);
    const uint8_t* luma = oxa_statistics_luma_grid_get(view, 0);
    oxa_statistics_store* s = view->derived.store;
    lock(view, OXA_MUTEX_FRAME_DIFFERENCE);
    if (!d->computed[OXA_COMPUTED_FRAME_DIFFERENCE]) {
        const qv_oxa_rgbs_grid* grid = view->inputs[0].rgbs_grid;
        uint8_t value = 0;
        if (frame != NULL && luma != NULL && grid != NULL) {
            qv_mutex_lock(&s->shared_lock);
            value = frame_difference(s, grid, luma);
            qv_mutex_unlock(&s->shared_lock);
        }
        d->frame_difference = value;
        d->computed[OXA_COMPUTED_FRAME_DIFFERENCE] = 1;
    }
    const uint8_t result = d->frame_difference;
    unlock(view, OXA_MUTEX_FRAME_DIFFERENCE);
    return result;
}

/* The positions must be a row filled with the same list, because the index found in the fractions
   is used directly on it. With a repeated fraction the first entry wins. */
int32_t oxa_statistics_percentile_value(const oxa_statistics_slot* view, uint32_t list, float fraction,
                                        const uint32_t* positions)
{
    if (view == NULL || list >= OXA_PERCENTILE_LISTS || positions == NULL)
        return 1;
    const oxa_percentile_list* l = &view->derived.store->percentiles[list];
    for (uint32_t j = 0; j < l->count; ++j)
        if (l->fractions[j] == fraction)
            return (int32_t)positions[j];
    return 1;
}

uint32_t oxa_sensor_events_get(oxa_statistics_slot* view, uint64_t lowest, uint64_t highest, uint32_t n,
                               qv_oxa_sensor_event* out)
{
    if (view == NULL || out == NULL)
        return 0;
    if (n > OXA_SENSOR_EVENT_RING)
        n = OXA_SENSOR_EVENT_RING;
    oxa_statistics_store* s = view->derived.store;
    uint32_t copied = 0;
    qv_mutex_lock(&s->shared_lock);
    const uint32_t newest = (uint32_t)(s->events_written[0] % OXA_SENSOR_EVENT_RING);
    for (uint32_t i = 0; i < n; ++i) {
        /* Adding the ring size before subtracting keeps the unsigned index from wrapping below
           zero: with newest at 2 and i at 5, (2 + 20 - 5) % 20 is slot 17. */
        const qv_oxa_sensor_event* e = &s->event_rings[0][(newest + OXA_SENSOR_EVENT_RING - i) % OXA_SENSOR_EVENT_RING];
        if ((lowest != 0 && e->timestamp < lowest) || (highest != 0 && e->timestamp > highest))
            break;
        /* Events are copied by value under the lock, so the caller's array stays valid when the
           ring is overwritten later. */
        out[copied++] = *e;
    }
    qv_mutex_unlock(&s->shared_lock);
    return copied;
}
