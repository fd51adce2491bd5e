/* The focus run: one pass per statistics frame.
 *
 * A run takes the caller's request and the frame's statistics, keeps the focus region and the
 * window layout current, collects the window statistics, and then either drives the lens itself
 * (infinity, hyperfocal and manual modes) or feeds the history, the per-window evaluation and
 * the search (auto modes). The lens works in a normalised scale inside the run: positions grow
 * towards close focus and start at 0 whatever the driver's direction and offset; the result is
 * converted back to the driver's scale at every exit that reports a position. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/af/af_internal.h"
#include "oxa/maths/small_maths.h"
#include "oxa/statistics_derived.h"
#include "oxa/statistics_store.h"
#include "common/saturate.h"

/* Tilt has to differ from the last applied value by more than this before the lens tables are
   shifted again, so small sensor noise does not rewrite them on each run. */
#define ORIENTATION_STEP 0.05f
#define ORIENTATION_LIMIT 1.0f
#define COMPENSATION_SHARE 0.05f
#define CLASS_FRAME_DIFFERENCE 15u
#define HYPERFOCAL_DIVISOR 78.399994f

static const int32_t default_region[4] = {2048, 2048, 4096, 4096};

/* Only a negative driver offset moves the normalised scale; a positive one counts as 0. With an
   offset of -50, driver position 10 becomes 60, and to_driver takes 60 back to 10. */
static int32_t offset_shift(const oxa_af_state* s) { return s->optics.lens_offset < 0 ? s->optics.lens_offset : 0; }

static int32_t to_normalised(const oxa_af_state* s, int32_t driver)
{
    /* An inverted driver is mirrored about lens_max: with lens_max 1000, driver position 300
       becomes 700. The subtraction is done in 64 bits and then saturated, so extreme inputs cannot
       wrap. */
    const int64_t p = s->lens_table.inverted ? (int64_t)s->optics.lens_max - driver : (int64_t)driver - offset_shift(s);
    return qv_sat_i64_to_i32(p);
}

static int32_t to_driver(const oxa_af_state* s, int32_t normalised)
{
    int64_t p = normalised;
    if (s->lens_table.inverted)
        p = (int64_t)s->optics.lens_max - p;
    p += offset_shift(s);
    /* The driver is never handed a negative position: anything below 0 after the shift becomes 0. */
    return p < 0 ? 0 : qv_sat_i64_to_i32(p);
}

static void add_record(const oxa_af_state* s, uint8_t format, uint32_t name, const void* data, uint32_t count)
{
    if (s->mkn != NULL)
        qv_mkn_add_record(s->mkn, format, name, data, count, NULL);
}

static void region_records(const oxa_af_state* s, const float values[4])
{
    add_record(s, QV_MKN_FORMAT_FLOAT, AF_MKN_REGION_LEFT, &values[0], 1);
    add_record(s, QV_MKN_FORMAT_FLOAT, AF_MKN_REGION_TOP, &values[1], 1);
    add_record(s, QV_MKN_FORMAT_FLOAT, AF_MKN_REGION_RIGHT, &values[2], 1);
    add_record(s, QV_MKN_FORMAT_FLOAT, AF_MKN_REGION_BOTTOM, &values[3], 1);
}

/* Writes left, top, width and height, in that order. The remember call comes last so that it works
   on the new rectangle. Raising region_changed is left to the callers. */
static void set_region(oxa_af_state* s, const int32_t r[4])
{
    s->grid.region_left = r[0];
    s->grid.region_top = r[1];
    s->grid.region_width = r[2];
    s->grid.region_height = r[3];
    af_roi_remember(s);
}

/* Falls back to the default rectangle and clears both source flags, so af_roi_is_valid then
   answers 0. Raising region_changed makes the same run rebuild the window layout. */
void af_roi_reset(oxa_af_state* s)
{
    set_region(s, default_region);
    s->grid.region_from_input = 0;
    s->grid.region_from_statistics = 0;
    s->grid.region_changed = 1;
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    region_records(s, zero);
}

int af_roi_is_valid(const oxa_af_state* s)
{
    const af_grid* g = &s->grid;
    if (!g->region_from_input && !g->region_from_statistics)
        return 0;
    /* Sums are taken in 64 bits because left and width can each be near the 32-bit limit. Zero
       width or height passes here; regions() refuses an empty caller region before it is stored. */
    return g->region_left >= 0 && g->region_top >= 0 && g->region_width >= 0 && g->region_height >= 0 &&
           g->region_left <= AF_REGION_FULL && (int64_t)g->region_left + g->region_width <= AF_REGION_FULL &&
           g->region_top <= AF_REGION_FULL && (int64_t)g->region_top + g->region_height <= AF_REGION_FULL;
}

/* Puts the search back to idle without touching the lens position, the history rings or
   last_trigger. Clearing trigger_hold matters to af_run_internal, whose handling of a new trigger
   1 runs only while it is 0. */
void af_reset_search(oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    memset(s->eval.reference_1, 0, n * sizeof(uint32_t));
    if (s->eval.reference_2 != NULL)
        memset(s->eval.reference_2, 0, n * sizeof(uint32_t));
    memset(s->peak.window_state, 0, n * sizeof(int32_t));
    s->search.search_flags = 0;
    s->search_conclusive = 0;
    s->learning_done = 0;
    s->results->status = QV_OXA_AF_STATUS_IDLE;
    s->results->lens_move = 0;
    s->search.counter = 0;
    s->search.reference_held = 0;
    s->trigger_hold = 0;
    s->trigger_done = 0;
}

int af_assist_light_needed(struct oxa_statistics_slot* stats, const af_tuning* t, uint32_t assist_mode)
{
    const uint32_t b = oxa_statistics_brightness_filtered_get(stats);
    return b < t->low_light_threshold && (assist_mode == 0 || assist_mode == 1);
}

/* Scales the focus values by previous over current exposure. If exposure went from 1000 to 1250,
   delta is 250, above the 62.5 share, so the factor is 1 - 250/1250 = 0.8 and a value of 500
   becomes 400. The exposure ring and delta for this frame must be filled first. */
int af_compensate_exposure(oxa_af_state* s, af_focus_values* v)
{
    const int32_t delta = s->total_exposure_delta;
    const int32_t reference = s->total_exposure_ring[s->frame_count % 5];
    const uint8_t previous = s->compensation_result;
    /* Without a total exposure there is nothing to compensate against. */
    if (reference <= 0 || !(fabsf((float)delta) > COMPENSATION_SHARE * (float)reference)) {
        s->compensation_result = 0;
        return 0;
    }
    const float factor = 1.0f + (float)-delta / (float)reference;
    const uint32_t n = s->grid.window_count;
    /* The saved values are the source, so a second call in the same frame gives the same result
       instead of scaling twice. */
    for (uint32_t w = 0; w < n; ++w) {
        v->fv1[w] = qv_sat_f32_to_u32((float)v->fv1_saved[w] * factor);
        if (v->fv2 != NULL)
            v->fv2[w] = qv_sat_f32_to_u32((float)v->fv2_saved[w] * factor);
    }
    /* 1 stands for a fall in exposure and 2 for a rise. A rise straight after a result of 1 is
       reported as 0, although the values have been scaled. */
    s->compensation_result = delta < 0 ? 1u : (previous == 1 ? 0u : 2u);
    return s->compensation_result;
}

static void apply_orientation(struct oxa_statistics_slot* stats, oxa_af_state* s)
{
    qv_oxa_sensor_event ev;
    if (stats == NULL || oxa_sensor_events_get(stats, 0, 0, 1, &ev) == 0)
        return;
    /* The event is the driver's: a zero or unusable divisor leaves the tables as they are. */
    if (ev.values[3] == 0.0f)
        return;
    float o = -ev.values[2] / ev.values[3];
    /* Rejected before the clamp, because a NaN fails both comparisons there and would pass through
       into the tables. */
    if (!isfinite(o))
        return;
    o = o > ORIENTATION_LIMIT ? ORIENTATION_LIMIT : (o < -ORIENTATION_LIMIT ? -ORIENTATION_LIMIT : o);
    s->orientation = o;
    /* Compared with the tilt last applied, not last seen, so slow drift still adds up: steps of
       0.02 from 0 trigger a shift at 0.06. */
    if (!(fabsf(o - s->orientation_applied) > ORIENTATION_STEP))
        return;
    s->orientation_applied = o;
    /* The shift is given the whole tilt o, not the change since the last one, together with the
       header's own table as well as the working table. */
    if (af_lens_table_usable(&s->b.header->lens_table))
        af_lens_table_orientation_shift(s->b.header->lens_table.position, s->lens_table.position, &s->optics, o);
    if (af_lens_table_usable(&s->optics.context_table))
        af_lens_table_orientation_shift(s->optics.context_table.position, s->lens_table_ref.position, &s->optics, o);
}

/* Chooses the focus region for this run. The caller's region wins while metering_word is 1;
   otherwise the first entry of the statistics list is used, and the default rectangle when neither
   is present. A caller region that is missing or empty clears its flag, so the list can take over
   within the same call. */
static void regions(struct oxa_statistics_slot* stats, oxa_af_state* s, const int32_t* region)
{
    af_grid* g = &s->grid;
    if (s->metering_word == 1) {
        if (region == NULL || region[2] == 0 || region[3] == 0) {
            af_roi_reset(s);
        } else {
            g->region_from_input = 1;
            /* The caller may send the same region on every run; only a real change restarts the
               search, otherwise it could never finish. */
            if (af_roi_changed(region, s, 0)) {
                set_region(s, region);
                g->region_changed = 1;
                af_reset_search(s);
            }
        }
    } else if (g->region_from_input) {
        af_roi_reset(s);
    }

    const qv_oxa_roi_list* list = stats != NULL ? stats->roi_list : NULL;
    if (list == NULL || list->count == 0 || list->entries == NULL) {
        if (g->region_from_statistics)
            af_roi_reset(s);
    } else if (!g->region_from_input) {
        g->region_from_statistics = 1;
        const qv_oxa_roi* e = &list->entries[0];
        /* The list gives edges while the grid keeps sizes: left 1000 and right 1600 become left
           1000, width 600. */
        const int32_t r[4] = {e->left, e->top, qv_sat_f32_to_i32((float)((int64_t)e->right - e->left)),
                              qv_sat_f32_to_i32((float)((int64_t)e->bottom - e->top))};
        const uint32_t status = s->results->status;
        /* The layout is not swapped under a running sweep or verify. The comparison is repeated on
           each run, so a region that still differs is taken up once the search ends. Unlike a
           caller region, it does not reset the search. */
        if (af_roi_changed(r, s, 3) && status != QV_OXA_AF_STATUS_SWEEP && status != QV_OXA_AF_STATUS_VERIFY) {
            set_region(s, r);
            g->region_changed = 1;
        }
    }
    /* A changed region's records are written with its layout. */
}

/* The lens target of the fixed-focus modes; 0 for a mode that runs no stage. */
static int fixed_target(oxa_af_state* s, const oxa_lens_table* T, uint32_t mode, int32_t p, int32_t* target)
{
    switch (mode) {
    case 1:
        *target = T->position[1];
        return 1;
    case 2: {
        /* Squared as a float, so a long focal length cannot overflow an integer. A focal length of
           28 gives 784 / 78.4, about 10, as the distance to look up. */
        const float f = (float)s->optics.focal_length;
        const uint32_t distance = qv_sat_f32_to_u32(f * f / HYPERFOCAL_DIVISOR);
        *target = af_lens_position_from_distance(T, &s->optics, distance);
        return 1;
    }
    case 3: {
        int64_t t;
        /* Kind 0 holds the lens where it is. Kinds 1 and 3 derive the position from a distance or
           a value, with negatives taken as 0. Other kinds use the stored manual_lens_position, and
           all but kind 0 go through the range clamp. */
        switch (s->manual_kind) {
        case 0:
            *target = p;
            return 1;
        case 1:
            s->manual_lens_position =
                af_lens_position_from_distance(T, &s->optics, s->manual_distance < 0 ? 0u : (uint32_t)s->manual_distance);
            break;
        case 3:
            s->manual_lens_position = (int32_t)af_lens_position_from_value(
                T, &s->optics, s->manual_value < 0 ? 0u : (uint32_t)s->manual_value);
            break;
        default:
            break;
        }
        /* An application's request: kept on the lens's range. */
        t = s->manual_lens_position;
        const int32_t lo = T->position[0] < 0 ? 0 : T->position[0];
        /* The top of the range grows by the size of a negative offset: lens_max 1000 with offset
           -50 allows up to 1050 on the normalised scale. */
        const int32_t hi = s->optics.lens_max - offset_shift(s);
        t = t < lo ? lo : (t > hi ? hi : t);
        *target = (int32_t)t;
        return 1;
    }
    default:
        return 0;
    }
}

/* Gives each window a position limit, then takes a low and a high rank of those limits as the
   search range, so single outliers have little effect on large grids. At least one window is
   required, since n - 1 is used as an index. */
static void window_limits_and_range(oxa_af_state* s, const oxa_lens_table* T)
{
    const uint32_t n = s->grid.window_count;
    af_search_peak* pk = &s->peak;
    uint32_t excluded = 0;
    for (uint32_t w = 0; w < n; ++w) {
        uint32_t v;
        if (s->results->status == QV_OXA_AF_STATUS_IDLE)
            pk->window_limit[w] = (uint32_t)pk->position_words[w];
        if (!af_window_value_pick(pk, &s->windows, T, (int32_t)w, &v))
            pk->window_limit[w] = (uint32_t)af_window_value_from_neighbours(
                pk, &s->windows, &s->grid, T, (int32_t)w, (uint32_t)s->optics.lens_max, &excluded);
    }
    const uint32_t k_low = (uint32_t)((float)n * 0.01f);
    /* Windows without a usable value lower the upper rank. With 63 windows and 5 excluded it is
       62.37 - 5, cut to 57. The floor of 1 and the cap at n - 1 keep it a valid index; a single
       window gives rank 0. */
    float kh = (float)n * 0.99f - (float)excluded;
    kh = kh > 1.0f ? kh : 1.0f;
    uint32_t k_high = (uint32_t)kh;
    if (k_high > n - 1u)
        k_high = n - 1u;
    const int32_t v_low = (int32_t)median_select(pk->window_limit, s->scratch, 0, n, k_low);
    const int32_t v_high = (int32_t)median_select(pk->window_limit, s->scratch, 0, n, k_high);
    const int32_t low = T->position[5] < v_low ? T->position[5] : v_low;
    /* Guarantees a minimum span of a fifth of the distance between table entries 1 and 9. With low
       300 and entries 100 and 600, the range reaches at least 400 even if the windows agree on
       less. */
    const int32_t reach =
        qv_sat_f32_to_i32((float)low + 0.2f * (float)((int64_t)T->position[9] - T->position[1]));
    s->search.range_low = low;
    s->search.range_high = reach > v_high ? reach : v_high;
    s->search.range_width = s->grid.width;
    s->search.range_height = s->grid.height;
    s->search.excluded = (uint16_t)(excluded > UINT16_MAX ? UINT16_MAX : excluded);
}

static void write_logs(oxa_af_state* s, int32_t p, uint32_t i4)
{
    const uint32_t n = s->grid.window_count;
    /* Logs are rings indexed by frame_count. The focus value logs hold one row of n values per
       slot, so their stride depends on the current window count. */
    const uint32_t slot = (uint32_t)s->frame_count % AF_LOG_FRAMES;
    const int32_t entries[AF_LOG_SCALARS] = {p,
                                             s->results->lens_position,
                                             (int32_t)s->windows.masks[AF_MASK_CANDIDATE][0],
                                             s->search.eval_value,
                                             s->search.search_value,
                                             s->search.search_counter,
                                             (int32_t)s->results->status,
                                             (int32_t)s->brightness_ring[i4],
                                             (int32_t)s->search.search_flags,
                                             s->frame_count};
    for (int i = 0; i < AF_LOG_SCALARS; ++i)
        s->logs[i][slot] = entries[i];
    memcpy(s->log_fv1 + (size_t)slot * n, s->values.fv1, n * sizeof(int32_t));
    if (s->log_fv2 != NULL && s->values.fv2 != NULL)
        memcpy(s->log_fv2 + (size_t)slot * n, s->values.fv2, n * sizeof(int32_t));

    /* Falls back to the second candidate when the first is -1. If both are -1, the record holds -1
       as an unsigned word. */
    uint32_t best = (uint32_t)s->search.best_window[0];
    if (s->search.best_window[0] == -1 && s->search.best_window[1] != -1)
        best = (uint32_t)s->search.best_window[1];
    add_record(s, QV_MKN_FORMAT_U32, AF_MKN_BEST_WINDOW, &best, 1);
    add_record(s, QV_MKN_FORMAT_S32, AF_MKN_LOG_FV1, s->log_fv1, AF_LOG_FRAMES * n);
    if (s->log_fv2 != NULL && s->values.fv2 != NULL)
        add_record(s, QV_MKN_FORMAT_S32, AF_MKN_LOG_FV2, s->log_fv2, AF_LOG_FRAMES * n);
    /* The order must match entries above, since name i is written with log i; a new scalar has to
       be added at the same place in both. */
    static const uint32_t names[AF_LOG_SCALARS] = {AF_MKN_LOG_REPORTED,    AF_MKN_LOG_RESULT,   AF_MKN_LOG_MASK,
                                                   AF_MKN_LOG_EVAL_VALUE,  AF_MKN_LOG_SEARCH_VALUE,
                                                   AF_MKN_LOG_COUNTER,     AF_MKN_LOG_STATUS,   AF_MKN_LOG_BRIGHTNESS,
                                                   AF_MKN_LOG_FLAGS,       AF_MKN_LOG_FRAME};
    for (int i = 0; i < AF_LOG_SCALARS; ++i)
        add_record(s, QV_MKN_FORMAT_S32, names[i], s->logs[i], AF_LOG_FRAMES);
    add_record(s, QV_MKN_FORMAT_S32, AF_MKN_POSITION_WORDS, s->peak.position_words, n);
    add_record(s, QV_MKN_FORMAT_S32, AF_MKN_WINDOW_VALUES, s->peak.window_limit, n);
    add_record(s, QV_MKN_FORMAT_U8, AF_MKN_LEARNING, &s->learning_done, 1);
}

/* Converts the result in place, so it must run exactly once at each exit. With offset -50, a
   second call would turn 60 into 10 and then into 0. */
static int32_t finish(oxa_af_state* s, int32_t code)
{
    s->results->lens_position = to_driver(s, s->results->lens_position);
    return code;
}

/* The auto modes' work; 1 when the run ends early (the lens is settling). */
static int auto_stage(struct oxa_statistics_slot* stats, oxa_af_state* s, af_focus_values* v, int32_t* p,
                      uint64_t lens_timestamp, int32_t* code)
{
    qv_oxa_af_results* r = s->results;
    s->lens_command_time = lens_timestamp;
    if (s->learning_enabled || r->lens_move == 1 || s->lens_moving_count != 0) {
        const uint64_t travel = (uint64_t)llabs((long long)*p - s->last_lens_position);
        /* The wait is the time per step multiplied by the distance travelled, or one fixed time
           when settling is not proportional. At 500 per step, a move of 40 waits 20000. The result
           is capped because af_lens_settling is given a signed value. */
        const uint64_t wait64 = s->optics.settle_time_per_step * (s->optics.settle_proportional ? travel : 1u);
        const int64_t wait = wait64 > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)wait64;
        if (af_lens_settling(stats, lens_timestamp, wait)) {
            if (s->lens_moving_count == 0)
                s->lens_moving_count = 1;
            s->lens_settling = 1;
            const uint32_t n = s->grid.window_count;
            /* While the lens settles, the references follow the current values, so the later
               evaluation does not start from references older than the move. */
            memcpy(s->eval.reference_1, v->fv1, n * sizeof(uint32_t));
            if (v->fv2 != NULL && s->eval.reference_2 != NULL)
                memcpy(s->eval.reference_2, v->fv2, n * sizeof(uint32_t));
            r->lens_move = 0;
            *code = 0;
            return 1;
        }
        if (s->lens_settling) {
            s->lens_settling = 0;
            s->lens_moving_count = 0;
        }
    }
    if (s->stats_valid) {
        s->prev_lens_position = s->last_lens_position;
        /* A negative position is replaced by the last result before it is stored as the lens
           position. Positions advance only on new statistics, so a repeated frame does not
           overwrite the previous one. */
        if (*p < 0)
            *p = r->lens_position;
        s->last_lens_position = *p;
        if (r->lens_position == 0 && r->lens_position != *p)
            r->lens_position = *p;
    }
    /* With moves still being counted, history, evaluation and search are skipped, but returning 0
       lets the caller go on to its range, logs and trigger bookkeeping. */
    if (s->lens_moving_count != 0)
        return 0;
    af_frame_reset(s);
    const uint32_t i4 = (uint32_t)s->frame_count % 4u, i2 = (uint32_t)s->frame_count % 2u;
    const uint32_t i5 = (uint32_t)s->frame_count % 5u;
    /* On frame 0 the previous slot is the current one, so the exposure delta is 0. On frame 10 the
       slots are 0 and 4. */
    const uint32_t i5p = s->frame_count >= 1 ? (uint32_t)(s->frame_count - 1) % 5u : 0u;
    s->brightness_ring[i4] = oxa_statistics_brightness_filtered_get(stats);
    s->frame_difference_ring[i2] = oxa_statistics_frame_difference_get(stats);
    const qv_oxa_exposure_record* ex = stats->inputs[0].exposure;
    s->exposure_time_ring[i5] = ex != NULL ? ex->exposure_time_us : 0;
    const uint32_t total = oxa_statistics_total_exposure_get(stats, 0);
    s->total_exposure_ring[i5] = total > INT32_MAX ? INT32_MAX : (int32_t)total;
    s->total_exposure_delta = (int32_t)((int64_t)s->total_exposure_ring[i5] - s->total_exposure_ring[i5p]);
    /* Has to follow the ring updates it reads and come before the history update, which is then
       given the scaled values. */
    if (r->status == QV_OXA_AF_STATUS_SWEEP || r->status == QV_OXA_AF_STATUS_VERIFY ||
        (s->search.search_flags & AF_SEARCH_FLAG_ESTIMATE_TAKEN) != 0 || r->converged == 0)
        af_compensate_exposure(s, v);
    af_window_history_update(v, s);
    if (v->fv2 != NULL) {
        const float expected =
            s->light_class >= 0 ? s->b.tail->sharpness_factor[s->light_class % AF_LIGHT_CLASSES] : AF_EXPECTED_RATIO;
        s->windows.prev_lens_position = s->prev_lens_position;
        af_evaluate_windows(s->tuning.thresholds, s->use_ref_table ? s->lens_table_ref : s->lens_table, s->windows, v,
                            &s->eval, &s->changes, r, &s->optics, s->grid.window_count, *p, expected, s->trigger);
        af_evaluation_summary(&s->changes, &s->eval, (uint32_t)s->tuning.thresholds[7]);
    }
    /* Window samples are learnt only in a known light class and with little frame difference, so
       that motion does not enter them. */
    if (s->light_class >= 0 && s->frame_difference_ring[i2] < 15)
        af_learn_window_samples(s);
    *code = af_search_dispatch(stats, s, *p);
    return 0;
}

/* The threshold ladder follows the base the light class has learnt, the tuning's without one. */
static void class_thresholds(oxa_af_state* s)
{
    uint32_t base = s->tuning.threshold_base;
    if (s->light_class >= 0) {
        const int32_t learnt = s->b.tail->threshold_base[s->light_class % AF_LIGHT_CLASSES];
        if (learnt > 0)
            base = (uint32_t)learnt;
    }
    /* The ladder is rebuilt only when its base changes; ladder_base records which base the present
       thresholds came from. A learnt base of 0 or less is ignored. */
    if (base != s->tuning.ladder_base) {
        af_threshold_ladder(base, s->tuning.thresholds);
        s->tuning.ladder_base = base;
    }
}

/* The order of the steps matters: positions are normalised first, region and layout are settled
   before statistics are collected, and the light class sets the thresholds before any evaluation.
   Both stats and the collected values may be null; the auto stage is then skipped. */
int32_t af_run_internal(struct oxa_statistics_slot* stats, oxa_af_state* s, uint32_t trigger, uint32_t mode,
                        uint32_t range_word, uint32_t metering_word, uint32_t assist_mode, const int32_t* region,
                        int32_t lens_position, uint64_t lens_timestamp, const qv_oxa_af_manual* manual,
                        uint8_t reset)
{
    if (s == NULL)
        return 0;
    const int layout_flag = stats != NULL && stats->grid_size_changed;
    float confidence = 1.0f;
    qv_oxa_af_results* r = s->results;
    /* The result is kept in the driver's scale between runs. */
    r->lens_position = to_normalised(s, r->lens_position);
    int32_t p = to_normalised(s, lens_position);
    const uint32_t i4 = s->frame_count >= 0 ? (uint32_t)s->frame_count % 4u : 0u;

    if (reset)
        af_reset_search(s);
    if ((int32_t)mode != s->mode) {
        s->mode = (int32_t)mode;
        /* Only a switch into mode 0 restarts the search; entering mode 5 keeps its state. */
        if (mode == 0)
            af_reset_search(s);
    }
    s->range_word = (int32_t)range_word;
    s->metering_word = (int32_t)metering_word;
    /* Without a manual request the values from the last one stay in force. */
    if (manual != NULL) {
        s->manual_distance = manual->distance;
        s->manual_value = manual->value;
        s->manual_lens_position = manual->lens_position;
        s->manual_kind = manual->kind;
    }
    apply_orientation(stats, s);
    const oxa_lens_table* T = s->use_ref_table ? &s->lens_table_ref : &s->lens_table;

    regions(stats, s, region);

    /* The assist decision is frozen while a trigger 1 is being counted, so the light does not
       toggle during a search. */
    if (trigger != 3 && s->trigger_hold == 0)
        r->assist_light = (uint8_t)af_assist_light_needed(stats, &s->tuning, assist_mode);
    s->assist_requested = r->assist_light;

    if (trigger == 1 && s->trigger_hold == 0) {
        if (r->assist_light == 0 && r->status == QV_OXA_AF_STATUS_IDLE) {
            /* A press after trigger 2 with focus still valid is answered at once at the current
               position, without a new search. This exit skips statistics and logs and leaves
               frame_count alone. */
            if (s->last_trigger == 2 && af_focus_still_valid(s) && p != 0) {
                r->status = QV_OXA_AF_STATUS_FOCUSED;
                r->lens_position = p;
                r->lens_move = 0;
                s->trigger = (int32_t)trigger;
                return finish(s, 0);
            }
            af_reset_search(s);
        } else if (r->assist_light == 1) {
            s->assist_seen = 1;
            af_reset_search(s);
        }
    } else if (trigger != 1) {
        /* Keeps the last trigger other than 1, which is what the press branch above asks for. */
        s->last_trigger = (int32_t)trigger;
        s->trigger_done = 0;
        s->assist_seen = 0;
    }
    s->trigger = (int32_t)trigger;

    if (s->grid.region_changed || s->grid.grid_changed || layout_flag) {
        /* The flags are cleared only when the layout update succeeds, so a failed one is tried
           again on the next run. */
        if (af_update_window_layout(stats, s, trigger == 3) == 0) {
            s->grid.region_changed = 0;
            s->grid.grid_changed = 0;
        }
    }
    s->light_class = af_find_class(stats, s);
    class_thresholds(s);
    if (s->light_class >= 0) {
        const uint32_t count = s->b.tail->sample_count[s->light_class % AF_LIGHT_CLASSES];
        const uint32_t area = (uint32_t)s->grid.cell_width * s->grid.cell_height * s->grid.columns;
        /* Share of the samples in a row of cells: 1200 samples over 16 x 15 cells in 10 columns
           give 1200 / 2400 = 0.5. It stays 1 when the class or either number is missing. */
        if (count != 0 && area != 0)
            confidence = (float)count / (float)area;
    }
    af_focus_values* v = af_collect_window_statistics(s, stats, &s->grid, trigger == 3, confidence);

    /* Decided before the stages run, because they change the status; the frame on which a search
       ends is therefore still logged. */
    const int log = r->status == QV_OXA_AF_STATUS_SWEEP || r->status == QV_OXA_AF_STATUS_VERIFY ||
                    s->learning_enabled || r->converged == 0 || r->status == QV_OXA_AF_STATUS_IDLE ||
                    r->lens_move == 1 || p != r->lens_position;
    s->stats_valid = af_statistics_are_new(v, s);
    /* learning_done makes this happen once per finished search; af_reset_search clears it for the
       next. */
    if (s->search_conclusive && r->status == QV_OXA_AF_STATUS_FOCUSED && !s->learning_done) {
        s->learning_done = 1;
        af_learn_search_end(s, p);
    }

    int32_t code = 0;
    int32_t target;
    if (mode == 0 || mode == 5) {
        /* An early end for a settling lens skips the logs, and frame_count does not advance, so
           the next run reuses the same ring slots. */
        if (v != NULL && stats != NULL && auto_stage(stats, s, v, &p, lens_timestamp, &code))
            return finish(s, code);
    } else if (fixed_target(s, T, mode, p, &target)) {
        r->status = QV_OXA_AF_STATUS_FOCUSED;
        r->lens_position = target;
        r->lens_move = target != p;
    }

    if (p != s->prev_lens_position)
        r->object_distance = (uint16_t)af_lens_position_to_distance(T, &s->optics, p);
    if (v != NULL)
        window_limits_and_range(s, T);
    if (log && v != NULL)
        write_logs(s, p, i4);
    /* Written before finish, so the recorded position is on the normalised scale. */
    add_record(s, QV_MKN_FORMAT_U32, AF_MKN_LENS_POSITION, &r->lens_position, 1);
    const uint32_t distance = r->object_distance;
    add_record(s, QV_MKN_FORMAT_U32, AF_MKN_OBJECT_DISTANCE, &distance, 1);

    /* Advances only on new statistics, after the ring and log writes that index by it; a repeated
       frame overwrites its own slots. */
    if (s->stats_valid)
        ++s->frame_count;
    if (trigger == 1) {
        if (r->status == QV_OXA_AF_STATUS_SWEEP || r->status == QV_OXA_AF_STATUS_VERIFY ||
            (r->status == QV_OXA_AF_STATUS_IDLE && s->trigger_done == 0)) {
            /* Counts the runs a trigger 1 has waited, leaving out the first pass, and stops at 255
               rather than wrapping to 0, which would look like a new press. */
            if ((s->search.search_flags & AF_SEARCH_FLAG_FIRST_PASS) == 0 && s->trigger_hold < UINT8_MAX)
                ++s->trigger_hold;
        } else {
            s->trigger_done = 1;
            if (s->assist_seen)
                r->converged = 1;
        }
    } else {
        s->trigger_hold = 0;
    }
    return finish(s, code);
}
