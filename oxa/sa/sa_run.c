/* Shading adaptor run: when to change the shading and how fast.
 *
 * The tuned tables hold one shading per calibration light; the scene's colour temperature picks
 * the two nearest lights and mixes them (in mired below 5500 K, where a kelvin step means much
 * more, in kelvin above). A new mix is taken when the colour temperature moves by more than a
 * tolerance that grows with the temperature, when the frame use or the sensor crop changes, and
 * otherwise once per update period. Jumps and configuration changes switch at once; the periodic
 * refresh moves in three timed steps so the image does not pulse. With mode 2 and above the
 * adaptive stage checks the mix against the frame before it is taken. The mixed table is cut to
 * the crop and handed out as float planes in the sensor's Bayer order. */

#include <math.h>
#include <string.h>

#include "common/byte_reader.h"
#include "oxa/maths/colour_temperature.h"
#include "oxa/sa/sa_internal.h"
#include "oxa/statistics_colour.h"
#include "oxa/statistics_derived.h"
#include "qv/qv_oxa_awb.h"

/* Decides for each frame whether the shading changes, and builds the new table when it does.
   sa_run_internal takes a decision from sa_check_update, which a newly found uniform region can
   raise to a restart; a restart computes new target weights, and sa_transition_step turns the
   target into the weights in force. Only when that step reports new weights is a table built and
   the result marked as updated. The weight sets and times in sa_transition carry over between
   frames, so the target must be renewed before the step is taken. Without white balance results a
   default colour temperature is used. */
static uint32_t awb_cct(const qv_oxa_awb_results* awb)
{
    return awb != NULL ? awb->cct : SA_DEFAULT_CCT;
}

/* The tolerance is a fraction of 65536 and the limit grows with the power 1.4: a tolerance of 6554
   gives 100 K at 1000 K and 952 K at 5000 K. A tolerance of 0 gives 0, and then even an unchanged
   temperature counts as a jump. */
uint32_t sa_cct_threshold(uint32_t cct, uint16_t tolerance)
{
    const double t = pow((double)cct / 1000.0, 1.4) * tolerance / 65536.0 * 1000.0;
    return (uint32_t)floor(t + 0.5);
}

static int weights_zero(const uint16_t* w, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (w[i] != 0)
            return 0;
    return 1;
}

static uint32_t distance(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

/* last_cct and last_update are read but not written here; the run sets them once a table is
   applied. A jump that has to wait is therefore still seen on later frames. */
uint32_t sa_check_update(sa_transition* s, uint32_t cct, uint32_t frame_use, uint32_t threshold, uint16_t mode,
                         const uint8_t* sensor_crop, uint32_t lights, uint32_t update_period,
                         uint32_t transition_time, uint64_t now)
{
    if (mode == 0)
        return SA_DECISION_NONE;
    s->config_changed = 0;
    /* A missing crop counts as unchanged, so its loss alone triggers nothing. A first crop counts
       as a change because has_crop is still 0. */
    const int same_crop = sensor_crop == NULL || (s->has_crop && memcmp(sensor_crop, s->crop, 12) == 0);
    const int jump = distance(cct, s->last_cct) >= threshold;
    if (frame_use == s->last_frame_use && same_crop) {
        if (jump && now - s->last_update > SA_CCT_SETTLE_US) {
            s->running = 0;
            return SA_DECISION_RESTART;
        }
        /* No mix has been applied yet, so waiting for the period would leave the frames without a
           tuned shading. */
        if (weights_zero(s->current, lights)) {
            s->running = 0;
            return SA_DECISION_RESTART;
        }
        if (now > s->last_change + update_period) {
            /* This is the one path that starts a timed transition; the other restarts clear
               running, which makes sa_transition_step switch at once. */
            s->running = 1;
            s->step = 0;
            return SA_DECISION_RESTART;
        }
        /* running stays set after the third step, so the step count is what ends the transition. */
        if (!s->running || s->step >= 3 || transition_time == 0)
            return SA_DECISION_NONE;
        return SA_DECISION_CONTINUE;
    }
    if (sensor_crop != NULL) {
        memcpy(s->crop, sensor_crop, 12);
        s->has_crop = 1;
    } else {
        /* Forgetting the old crop makes the next one count as a change, even if it is the same as
           before. */
        memset(s->crop, 0, sizeof s->crop);
        s->has_crop = 0;
    }
    s->running = 0;
    s->last_frame_use = frame_use;
    s->config_changed = 1;
    if (jump && now - s->last_change > SA_CCT_SETTLE_US)
        return SA_DECISION_RESTART;
    /* SA_DECISION_CONFIG keeps the target weights and only has the table cut again for the new
       crop or use. With no weights in force there is nothing to keep, so a full restart is needed. */
    return weights_zero(s->current, lights) ? SA_DECISION_RESTART : SA_DECISION_CONFIG;
}

/* The set summed to 256: each weight scaled by 1/sum in 20-bit fixed point. */
static void normalise_256(uint16_t* w, uint32_t n, uint32_t sum)
{
    /* The sum must not be 0; the caller returns before that. Weights 128 and 127 sum to 255, so
       the scale is 4112 and they become 129 and 127, which sum to 256. The 2048 rounds to nearest. */
    const uint32_t scale = 1048576u / sum;
    for (uint32_t i = 0; i < n; ++i)
        w[i] = (uint16_t)(((uint64_t)w[i] * scale + 2048u) >> 12);
}

/* Returns 1 when current holds weights for which the caller must build a table, and 0 when the
   present table stays. */
int sa_transition_step(sa_transition* s, uint32_t lights, uint32_t decision, uint32_t transition_time, uint64_t now)
{
    uint32_t sum = 0;
    if ((decision == SA_DECISION_CONFIG || decision == SA_DECISION_RESTART) &&
        (!s->running || transition_time == 0)) {
        for (uint32_t i = 0; i < lights; ++i) {
            s->current[i] = s->target[i];
            sum += s->current[i];
        }
        return sum != 0;
    }
    if (!s->running || transition_time == 0 || s->step >= 3)
        return 0;
    /* The first step is due at once, the second after half the transition time and the third after
       all of it: 0, 150 and 300 ms for 300 ms. */
    if (now < s->last_change + (uint64_t)s->step * transition_time / 2u)
        return 0;
    s->step += 1;
    /* Alpha runs 341, 682, 1024, so the last step has no share of the start left and rounding
       errors do not add up. */
    const uint32_t alpha = s->step * 1024u / 3u;
    /* Each step is the mix itself, so that the third one lands on the target. */
    for (uint32_t i = 0; i < lights; ++i) {
        s->current[i] = (uint16_t)(((1024u - alpha) * s->start[i] + alpha * s->target[i] + 512u) >> 10);
        sum += s->current[i];
    }
    if (sum == 0)
        return 0;
    /* Rounding each weight alone can miss the total. Moving from (0, 256) to (256, 0), the second
       step gives 171 and 86, in all 257, which is scaled to 170 and 86. */
    if (sum != 256)
        normalise_256(s->current, lights, sum);
    return 1;
}

uint32_t sa_light_cct(const sa_shading* shading, uint32_t light, const oxa_statistics_slot* stats)
{
    const sa_light* l = &shading->lights[light];
    /* The ratios are preferred because they are converted with this frame's statistics; they are
       in 1/256, so 512 means 2.0. A missing ratio or a result that is not positive falls through
       to the CIE coordinates. */
    if (shading->version >= 101 && shading->has_ratios && stats != NULL && l->ratio_rg != 0 && l->ratio_bg != 0) {
        const int32_t t = oxa_cct_from_chromaticity(stats, (float)l->ratio_rg / 256.0f, (float)l->ratio_bg / 256.0f);
        if (t > 0)
            return (uint32_t)t;
    }
    const int64_t t = cct_mccamy((float)l->cie_x / 65536.0f, (float)l->cie_y / 65536.0f);
    return t > 0 ? (t > 100000 ? 100000u : (uint32_t)t) : 0u;
}

void sa_cct_weights(uint16_t* weights, const sa_shading* shading, uint32_t cct, const oxa_statistics_slot* stats)
{
    const uint32_t n = shading->count;
    int32_t lower = -1, upper = -1;
    uint32_t tl = 0, tu = 0;
    for (uint32_t i = 0; i < n; ++i) {
        weights[i] = 0;
        const uint32_t t = sa_light_cct(shading, i, stats);
        /* A light exactly at the scene's temperature counts as upper, so the lower one is strictly
           below it and the divisors further down cannot be 0. Of two equally near lights the first
           is kept. */
        if (t >= cct) {
            if (upper < 0 || t - cct < tu - cct) {
                upper = (int32_t)i;
                tu = t;
            }
        } else if (lower < 0 || cct - t < cct - tl) {
            lower = (int32_t)i;
            tl = t;
        }
    }
    if (lower >= 0 && upper >= 0) {
        double share;
        if (cct >= SA_KELVIN_FROM)
            share = ((double)tu - cct) / ((double)tu - tl);
        else
            share = (1e6 / tu - 1e6 / cct) / (1e6 / tu - 1e6 / tl);
        uint32_t lw = (uint32_t)floor(share * 256.0 + 0.5);
        if (lw > 256)
            lw = 256;
        weights[lower] = (uint16_t)lw;
        weights[upper] = (uint16_t)(256u - lw);
    } else if (upper >= 0) {
        weights[upper] = 256;
    } else if (lower >= 0) {
        weights[lower] = 256;
    } else if (n > 0) {
        weights[0] = 256;
    }
}

static int32_t round_half_away(double v)
{
    return (int32_t)(v < 0 ? -floor(-v + 0.5) : floor(v + 0.5));
}

/* The origin is rounded to the nearest cell and the size is rounded up. A 2000 x 1500 crop at
   (1000, 750) of a 4000 x 3000 sensor on a 17 x 13 grid gives 9 x 7 cells at (4, 3). On an error
   the cells are left untouched, so the caller's full grid stands. */
int32_t sa_crop_to_grid(const uint8_t* crop, uint16_t sensor_width, uint16_t sensor_height, uint16_t width,
                        uint16_t height, sa_cells* cells)
{
    if (sensor_width == 0 || sensor_height == 0 || crop == NULL)
        return QV_ERR_ARGUMENT;
    const double x = qv_load_u16le(crop), y = qv_load_u16le(crop + 2);
    const double cw_s = qv_load_u16le(crop + 4), ch_s = qv_load_u16le(crop + 6);
    int32_t x0 = round_half_away(x * width / sensor_width);
    int32_t y0 = round_half_away(y * height / sensor_height);
    double cw = ceil(cw_s * width / sensor_width);
    double ch = ceil(ch_s * height / sensor_height);
    if (cw > width)
        cw = width;
    if (ch > height)
        ch = height;
    /* An empty cut would leave no table. */
    if (cw < 1.0 || ch < 1.0)
        return QV_ERR_ARGUMENT;
    /* Rounding can push the cut over the edge, so it is moved back rather than made smaller:
       columns 13 to 17 of a 17-wide grid become 12 to 16. */
    if (x0 + (int32_t)cw > width)
        x0 = width - (int32_t)cw;
    if (y0 + (int32_t)ch > height)
        y0 = height - (int32_t)ch;
    cells->x = (uint16_t)x0;
    cells->y = (uint16_t)y0;
    cells->width = (uint16_t)cw;
    cells->height = (uint16_t)ch;
    return QV_ERR_NONE;
}

static void log_run(sa_block* b, float base_x100)
{
    if (b->mkn == NULL)
        return;
    qv_mkn_add_record(b->mkn, QV_MKN_FORMAT_U16, SA_MKN_WEIGHTS, b->transition.current, b->shading.count, NULL);
    qv_mkn_add_record(b->mkn, QV_MKN_FORMAT_FLOAT, SA_MKN_FALLOFF_BASE, &base_x100, 1, NULL);
}

/* The segmentation of step 4: fills the segmentation object from the first RGBS grid; 1 when a
 * region was found. */
static int segment_frame(sa_adaptive* a, const oxa_statistics_slot* stats)
{
    const qv_oxa_rgbs_grid* g = stats->inputs[0].rgbs_grid;
    sa_segmentation* seg = a->segmentation;
    /* The label and cell lists were sized for these limits when the segmentation was created, so a
       larger grid cannot be handled. */
    if (g == NULL || g->width > seg->max_width || g->height > seg->max_height)
        return 0;
    /* The corrected planes serve as the ratio and luma work planes here. */
    if (sa_rgbs_to_ratios(g, a->corrected[0], a->corrected[1], a->corrected[2]) != QV_ERR_NONE)
        return 0;
    /* sa_block_match compares the summed difference of the nine cells with nine times the limit,
       so these are mean differences per cell: 0.08 for the ratios and 30 for luma. */
    return sa_segment(a->corrected[0], a->corrected[1], a->corrected[2], seg, g->width, g->height, 0.08f, 0.08f,
                      30.0f, sa_block_match) == QV_ERR_NONE;
}

/* QV_ERR_NONE is also returned when nothing changed; the caller has to look at results.updated to
   know whether there is a new table. */
int32_t sa_run_internal(oxa_statistics_store* store, void* block, oxa_tuning_context* context,
                        oxa_statistics_slot* stats, const qv_oxa_awb_results* awb_results, const void* sensor_crop,
                        uint32_t frame_use)
{
    sa_block* b = (sa_block*)block;
    if (b == NULL || context == NULL || context->cmc == NULL)
        return QV_ERR_ARGUMENT;
    sa_transition* st = &b->transition;
    const uint32_t lights = b->shading.count;
    const uint64_t now = stats != NULL ? stats->timestamp : 0;
    const uint32_t cct = awb_cct(awb_results);
    const uint8_t* crop = (const uint8_t*)sensor_crop;

    b->results.updated = 0;
    const uint32_t threshold = sa_cct_threshold(cct, b->settings.cct_tolerance);
    /* The clocks start at the first frame with statistics; counted from 0, its timestamp could
       already look like an expired period. */
    if (stats != NULL && !st->times_set) {
        st->last_change = now;
        st->last_update = now;
        st->times_set = 1;
    }
    uint32_t decision = sa_check_update(st, cct, frame_use, threshold, b->settings.mode, crop, lights,
                                        b->settings.update_period, b->settings.transition_time, now);

    int segmented = 0;
    sa_adaptive* a = b->adaptive;
    if (a != NULL && a->segmentation != NULL && stats != NULL && sa_grid_flagged(stats) &&
        (sa_segmentation_due(a->segmentation, now) || decision == SA_DECISION_RESTART)) {
        if (segment_frame(a, stats)) {
            decision = SA_DECISION_RESTART;
            segmented = 1;
        }
        /* The time moves on even when no region was found, so a scene that is not uniform is not
           segmented again on each frame. */
        a->segmentation->last_time = now;
    }
    if (decision == SA_DECISION_NONE)
        return QV_ERR_NONE;

    uint32_t brightness = 0;
    if (stats != NULL)
        brightness = oxa_statistics_brightness_get(stats);
    else if (b->falloff_count != 0)
        brightness = b->falloff_pairs[0].key;
    sa_cells cells = {0, 0, b->shading.width, b->shading.height};
    if (crop != NULL)
        sa_crop_to_grid(crop, b->sensor_width, b->sensor_height, b->shading.width, b->shading.height, &cells);

    if (decision == SA_DECISION_RESTART) {
        /* Both the next periodic refresh and the due times of the transition steps are counted
           from here, so this must come before sa_transition_step. */
        st->last_change = now;
        uint16_t fresh[SA_LIGHTS_MAX];
        sa_cct_weights(fresh, &b->shading, cct, stats);
        if (a != NULL) {
            /* When the store has a valid record, its shading replaces the module's own last table
               as the input of the adaptive stage. */
            if (store != NULL && store->shading.record.valid)
                sa_table_from_store(&b->table, &store->shading.record, b->bayer_order, b->shading.width,
                                    b->shading.height);
            uint8_t* payload = b->persisted != NULL ? b->persisted->payload : NULL;
            if (sa_adaptive_run(a, &b->table, fresh, payload, context, stats, &cells, cct, segmented) ==
                QV_ERR_NONE) {
                b->results.adaptive_count = a->count;
                b->results.adaptive_confidence = a->confidence;
                b->results.adaptive_error = a->count != 0 ? a->summed_error / (float)a->count : 0.0f;
            }
            a->reconvert = 1;
            a->cells = cells;
        }
        /* The old target becomes the start of the next transition, so it has to be saved before
           the new weights overwrite it. */
        memcpy(st->start, st->target, sizeof st->start);
        memcpy(st->target, fresh, lights * sizeof(uint16_t));
    }

    /* Leaving here keeps last_cct and last_update as they were, so the next jump is still measured
       from the mix last applied. */
    if (!sa_transition_step(st, lights, decision, b->settings.transition_time, now))
        return QV_ERR_NONE;

    st->last_brightness = brightness;
    st->last_cct = cct;
    st->last_update = now;
    memcpy(st->applied, st->current, sizeof st->applied);
    float base_x100 = 0.0f;
    /* The fall-off grids are used only when there is no persisted table, which means a mode below
       3. Otherwise the lights are mixed with the stored corrections, or without any when payload
       is NULL. */
    if (b->persisted == NULL && b->falloff_count != 0) {
        base_x100 = sa_build_falloff_table(&b->table, b->falloff_pairs, b->falloff_count, b->falloff_grids,
                                           brightness, st->current, &b->shading, &cells);
    } else {
        const uint8_t* payload = b->persisted != NULL ? b->persisted->payload : NULL;
        sa_build_table(&b->table, payload, st->current, &b->shading, &cells);
        /* Only a stored table has update counts to record. */
        if (payload != NULL && b->mkn != NULL)
            qv_mkn_add_record(b->mkn, QV_MKN_FORMAT_U64, SA_MKN_UPDATE_COUNTS, payload + SA_PAYLOAD_COUNTS, lights,
                              NULL);
    }

    /* The planes are written after the table, and the size is taken from it, because a crop can
       make it smaller than the tuned grid. */
    sa_planes_from_table(b->results.planes, &b->table, b->bayer_order);
    b->results.width = b->table.width;
    b->results.height = b->table.height;
    b->results.updated = 1;
    for (uint32_t i = 0; i < lights; ++i)
        b->results.light_sources[i].weight = (float)st->current[i] / 256.0f;
    log_run(b, base_x100);
    return QV_ERR_NONE;
}
