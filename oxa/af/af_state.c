/* Focus module state: one zero-filled block carved into the state record, its per-window arrays
 * and the two persisted blocks, filled from the private AF tuning record, the lens calibration
 * and the persisted data of the previous start.
 *
 * Everything sized from outside data is bounded first: the window grid (the makernote must hold
 * two 24-frame logs of it), the lens range (the lens travel is stored as a u16) and every tuning
 * scale that ends up as a divisor somewhere in the search. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "oxa/af/af_internal.h"
#include "oxa/tuning_context.h"
#include "tuning/oxad_handler.h"

/* Private record 259, offsets from the record start. */
enum {
    R259_FLAGS = OXA_AF_FLAGS,
    R259_STEP_SCALE = 10,
    /* A 32-bit word, unlike the 16-bit scales around it; R259_LIMIT is read as a single byte. */
    R259_BASE = 12,
    R259_SCALE_1 = 16,
    R259_SCALE_2 = 18,
    R259_COUNT = 20,
    R259_LIMIT = 22,
    /* Three 16-bit scales in a row, at 24, 26 and 28. */
    R259_LIMIT_SCALES = 24,
    R259_LOW_LIGHT = 30,
    R259_BRIGHTNESS_2 = 32
};

/* Lens calibration (characterisation record 13), offsets from the record start. */
enum {
    CAL_FOCAL_LENGTH = 14,
    CAL_APERTURE_2 = 16,
    CAL_F_NUMBER = 18,
    CAL_VALUE_2 = 24,
    CAL_VALUE_1 = 26,
    /* Seven 16-bit points, filling 28 to 41. */
    CAL_POINTS = 28,
    CAL_LENS_MAX = 56,
    CAL_LENS_OFFSET = 60,
    CAL_SETTLE = 64,
    CAL_WORD = 68,
    CAL_USE_CIRCLE = 70
};

#define DEFAULT_THRESHOLD_BASE 0x20000u
/* The largest base whose 32-fold, the top factor of the ladder, still fits an int32_t: 67108863 x
   32 = 2147483616. */
#define THRESHOLD_BASE_MAX (0x7FFFFFFFu / 32u)
#define HYPERFOCAL_CIRCLE 240.0f

static const uint16_t default_points[7] = {246, 202, 65, 38, 23, 16, 6};
/* Used only when the context brings no lens table. Entries 1 and 9 are the ends from which the
   span is taken. */
static const int32_t builtin_table[OXA_LENS_TABLE_ENTRIES] = {100, 175, 181, 190, 197, 207, 230, 380, 400, 430};
static const uint32_t limit_bases_1[AF_SCALED_LIMITS] = {28, 20, 26, 22, 20, 18, 12};
static const uint32_t limit_bases_2[AF_SCALED_LIMITS] = {42, 32, 26, 22, 20, 18, 16};
static const uint8_t step_bases[AF_STEP_COUNTS] = {7, 5, 4, 3, 2};
static const uint8_t limit_defaults[3] = {14, 20, 12};

/* Rounds up to a multiple of 8: 13 becomes 16, and 16 stays. */
static uint64_t up8(uint64_t n) { return (n + 7u) & ~(uint64_t)7u; }

/* 31 windows need one word, 32 already get two. The extra word at exact multiples costs little and
   means there is at least one word for any count; allocation and clearing both use this size. */
uint32_t af_mask_words(uint32_t windows) { return windows / 32u + 1u; }

/* Builds the ladder from one base. The default 131072 gives 49152 (three eighths) as the first
   entry, then 131072 itself and its multiples up to 4194304 for the factor 32. A base of 0 takes
   the default, and a huge one is capped before it is multiplied. */
void af_threshold_ladder(uint32_t base, int32_t out[AF_THRESHOLDS])
{
    static const uint32_t factors[AF_THRESHOLDS - 1] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    uint32_t b = base == 0 ? DEFAULT_THRESHOLD_BASE : base;
    if (b > THRESHOLD_BASE_MAX)
        b = THRESHOLD_BASE_MAX;
    out[0] = (int32_t)(b / 4u + b / 8u);
    for (int i = 0; i < AF_THRESHOLDS - 1; ++i)
        out[i + 1] = (int32_t)(b * factors[i]);
}

/* The value comes in as 64 bits so that wide products are compared before they are narrowed. */
static uint32_t clamp_u32(uint64_t v, uint32_t lo, uint32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : (uint32_t)v);
}

/* Fills every tuning value either from the record or from built-in defaults. The record's numbers
   count only when its own flag asks for them, so r is NULL both for a missing record and for one
   that leaves the flag unset. */
static void af_init_tuning(oxa_af_state* s, const uint8_t* r259)
{
    af_tuning* t = &s->tuning;
    const int use = r259 != NULL && (qv_load_u16le(r259 + R259_FLAGS) & AF_TUNING_FLAG_USE_RECORD) != 0;
    const uint8_t* r = use ? r259 : NULL;

    t->threshold_base = r != NULL ? qv_load_u32le(r + R259_BASE) : DEFAULT_THRESHOLD_BASE;
    if (t->threshold_base == 0)
        t->threshold_base = DEFAULT_THRESHOLD_BASE;
    af_threshold_ladder(t->threshold_base, t->thresholds);
    t->ladder_base = t->threshold_base;

    const uint32_t s1 = r != NULL ? qv_load_u16le(r + R259_SCALE_1) : 0;
    const uint32_t s2 = r != NULL ? qv_load_u16le(r + R259_SCALE_2) : 0;
    /* These become divisors of the scene-change tests: never 0. */
    for (int i = 0; i < AF_SCALED_LIMITS; ++i) {
        /* The scale divides: base 28 stays 28 at scale 256 and becomes 14 at 512. The product is
           formed in 64 bits and the result is held at 1 or more. A scale of 0 means no scaling. */
        t->limits_1[i] = s1 != 0 ? clamp_u32(((uint64_t)limit_bases_1[i] * 65536u / s1) >> 8, 1, UINT32_MAX)
                                 : limit_bases_1[i];
        t->limits_2[i] = s2 != 0 ? clamp_u32(((uint64_t)limit_bases_2[i] * 65536u / s2) >> 8, 1, UINT32_MAX)
                                 : limit_bases_2[i];
    }
    /* The percentages move the other way from the limits: scale 256 gives 100 and 512 gives 200. */
    t->percent_1 = s1 != 0 ? (s1 * 100u) >> 8 : 100u;
    t->percent_2 = s2 != 0 ? (s2 * 100u) >> 8 : 100u;

    /* Q8 scale: base x 256 / s is the scaled count (256 keeps the base). */
    const uint32_t s3 = r != NULL ? qv_load_u16le(r + R259_STEP_SCALE) : 0;
    for (int i = 0; i < AF_STEP_COUNTS; ++i) {
        uint32_t v = step_bases[i];
        /* Halves round away from zero: base 7 at scale 512 is 3.5 and becomes 4. */
        if (s3 != 0)
            v = (uint32_t)af_round((float)((double)step_bases[i] * 256.0 / (double)s3));
        /* Large scales round to 0 and small ones exceed a byte, so the count is held within 1..255
           before the cast. */
        t->step_counts[i] = (uint8_t)clamp_u32(v, 1, 255);
    }

    t->count = r != NULL ? qv_load_u16le(r + R259_COUNT) : 18u;
    t->limit = r != NULL ? r[R259_LIMIT] : 30u;
    const uint32_t ls[3] = {r != NULL ? qv_load_u16le(r + R259_LIMIT_SCALES) : 0u,
                            r != NULL ? qv_load_u16le(r + R259_LIMIT_SCALES + 2) : 0u,
                            r != NULL ? qv_load_u16le(r + R259_LIMIT_SCALES + 4) : 0u};
    /* The three scales apply together or not at all: a single 0 keeps all three defaults. */
    const int scaled = ls[0] != 0 && ls[1] != 0 && ls[2] != 0;
    for (int i = 0; i < 3; ++i)
        t->scaled_limits[i] =
            scaled ? (uint8_t)clamp_u32((uint64_t)limit_defaults[i] * 256u / ls[i], 1, 255) : limit_defaults[i];
    t->low_light_threshold = r != NULL ? qv_load_u16le(r + R259_LOW_LIGHT) : 50u;
    t->brightness_limit_2 = r != NULL ? qv_load_u16le(r + R259_BRIGHTNESS_2) : 75u;
    t->constant_2 = 2;
    /* Read from r259 and not from r, so the flags of a present record count even when its numbers
       are not used. */
    t->flags = r259 != NULL ? qv_load_u16le(r259 + R259_FLAGS) : AF_TUNING_FLAGS_DEFAULT;
}

/* The lens maximum of a calibration record, or 0 when it is out of 1..65535. */
static int32_t calibration_lens_max(const qv_cmc_optics* cal)
{
    if (cal == NULL)
        return 0;
    const int32_t m = (int32_t)qv_load_u32le((const uint8_t*)cal + CAL_LENS_MAX);
    /* Words with the top bit set turn negative in the cast and are refused here as well. */
    return m >= 1 && m <= AF_LENS_MAX_LIMIT ? m : 0;
}

/* Focal length squared over 0.002 x f-number x circle. The defaults give 439 x 439 = 192721 over
   67.2, stored as 2867. The square of a 16-bit focal length still fits 32 bits. */
static uint16_t hyperfocal(uint32_t focal_length, uint32_t f_number, float circle)
{
    const float d = 0.002f * (float)f_number * circle;
    /* An f-number or circle of 0 would divide by zero; the distance then takes the largest value.
       The negated test also catches a NaN. */
    if (!(d > 0.0f))
        return UINT16_MAX;
    const float h = (float)(focal_length * focal_length) / d;
    /* Capped before the cast, since converting a float beyond the range of uint16_t is undefined. */
    return h >= 65535.0f ? UINT16_MAX : (uint16_t)h;
}

static void af_init_optics(oxa_af_state* s, const oxa_tuning_context* context)
{
    af_optics* o = &s->optics;
    const qv_cmc_t* cmc = context != NULL ? context->cmc : NULL;
    /* A lens maximum out of range discards the calibration as a whole, so values from the record
       and defaults are not mixed. */
    const qv_cmc_optics* cal = cmc != NULL && calibration_lens_max(cmc->optics) != 0 ? cmc->optics : NULL;
    float circle = HYPERFOCAL_CIRCLE;
    if (cal == NULL) {
        o->focal_length = 439;
        memcpy(o->distance_points, default_points, sizeof default_points);
        o->settle_time_per_step = 24000;
        o->lens_offset = 0;
        o->lens_max = AF_LENS_MAX_DEFAULT;
        o->calibration_values[0] = 80;
        o->calibration_values[1] = 80;
        o->closest_distance = 100;
        o->f_number = 140;
        o->aperture_2 = 140;
    } else {
        const uint8_t* r = (const uint8_t*)cal;
        o->focal_length = qv_load_u16le(r + CAL_FOCAL_LENGTH);
        for (int i = 0; i < 7; ++i)
            o->distance_points[i] = qv_load_u16le(r + CAL_POINTS + 2 * i);
        o->settle_time_per_step = qv_load_u32le(r + CAL_SETTLE);
        o->lens_offset = (int32_t)qv_load_u32le(r + CAL_LENS_OFFSET);
        o->lens_max = calibration_lens_max(cal);
        o->calibration_values[0] = qv_load_u16le(r + CAL_VALUE_1);
        o->calibration_values[1] = qv_load_u16le(r + CAL_VALUE_2);
        /* The product is capped to the field: 6554 x 10 = 65540 is stored as 65535. */
        o->closest_distance = (uint16_t)clamp_u32((uint64_t)qv_load_u16le(r + CAL_WORD) * 10u, 0, UINT16_MAX);
        o->f_number = qv_load_u16le(r + CAL_F_NUMBER);
        o->aperture_2 = qv_load_u16le(r + CAL_APERTURE_2);
        /* The two tables are filled only on this path; without a calibration they stay zero from
           the allocation. */
        af_lens_table_from_cmc(cal, &o->calibration_table);
        if (context->lens_table != NULL)
            o->context_table = *context->lens_table;
        if (qv_load_u16le(r + CAL_USE_CIRCLE) != 0 && cmc->optics_f_numbers != NULL)
            circle = (float)cmc->optics_f_numbers[0];
    }
    o->settle_proportional = 0;
    /* Needs the focal length and f-number, so it runs after either branch has set them. */
    o->hyperfocal = hyperfocal(o->focal_length, o->f_number, circle);
}

/* The stored table's own test, and that it is one the stages can work with. */
static int stored_table_usable(const oxa_af_state* s, const oxa_lens_table* t)
{
    /* The cheap tests come first. An all-zero table fails at the second one, which is how a wiped
       block is turned down. */
    return t->position[0] >= 0 && t->position[9] > 0 && t->position[0] != t->position[9] &&
           af_persist_table_usable(s, t);
}

/* Chooses the working table. With a context table the stored one is preferred if usable; otherwise
   the context table is used and also written into the persisted header. Without a context table
   the built-in positions serve and the stored table is not looked at. lens_table_ref holds the
   unadapted source in either case. */
static void af_init_lens_tables(oxa_af_state* s, const oxa_lens_table* context_table)
{
    if (context_table != NULL) {
        af_persist_b_header* b = s->b.header;
        if (stored_table_usable(s, &b->lens_table))
            s->lens_table = b->lens_table;
        else {
            s->lens_table = *context_table;
            b->lens_table = *context_table;
        }
        s->lens_table_ref = *context_table;
        return;
    }
    /* Only the positions come from the built-in list, so the remaining fields of the table are
       zeroed first. */
    memset(&s->lens_table, 0, sizeof s->lens_table);
    memcpy(s->lens_table.position, builtin_table, sizeof builtin_table);
    s->lens_table_ref = s->lens_table;
}

/* Works out the five windows of the centre cross, the four corners and the start of the bottom row
   from the grid size, which must be set and not 0. A 5 x 3 grid has centre 7, left 6, right 8,
   above 2 and below 12. */
void af_init_centre_windows(oxa_af_state* s)
{
    const uint32_t w = s->grid.width, h = s->grid.height, n = s->grid.window_count;
    const uint32_t centre = n / 2u < n - 1u ? n / 2u : n - 1u;
    s->centre_window = (int16_t)centre;
    s->centre_windows[1] = n / 2u >= 1u ? n / 2u - 1u : 0u;          /* left */
    s->centre_windows[2] = n / 2u + 1u < n - 1u ? n / 2u + 1u : n - 1u; /* right */
    /* Only an odd height of 3 or more has a middle row with neighbours on both sides. Otherwise
       the entries above and below fall back to the centre. */
    if (h % 2u == 1u && h >= 2u && w >= 2u) {
        s->centre_windows[0] = (h / 2u - 1u) * w + w / 2u;
        s->centre_windows[3] = (h / 2u + 1u) * w + w / 2u;
    } else {
        s->centre_windows[0] = centre;
        s->centre_windows[3] = centre;
    }
    /* In the 5 x 3 grid the corners are 0, 4, 10 and 14 and the bottom row starts at 10. Smaller
       grids get -1, which af_window_is_corner skips, and a bottom row that starts past the last
       window. */
    if (n >= 9u && h > 2u) {
        s->corner_windows[0] = 0;
        s->corner_windows[1] = (int32_t)w - 1;
        s->corner_windows[2] = (int32_t)(n - w);
        s->corner_windows[3] = (int32_t)n - 1;
        s->bottom_row_start = (uint16_t)(n - w);
    } else {
        for (int i = 0; i < 4; ++i)
            s->corner_windows[i] = -1;
        s->bottom_row_start = (uint16_t)n;
    }
    s->centre_cross_mask = 0;
    const uint32_t cross[5] = {s->centre_windows[0], s->centre_windows[1], centre, s->centre_windows[2],
                               s->centre_windows[3]};
    /* The mask is a single word, so window numbers fold modulo 32: windows 5 and 37 share a bit.
       Exact tests go through af_window_is_centre_cross. */
    for (int i = 0; i < 5; ++i)
        s->centre_cross_mask |= 1u << (cross[i] % 32u);
}

/* Fractions of the window count, rounded down but never below 1. For 15 windows: half 7, third 5,
   quarter 3, fifth 3, sixth 2, three quarters 11, two thirds 10. */
static void derive_counts(af_grid* g)
{
    const uint32_t n = g->window_count;
    g->half = (uint16_t)(n > 1u ? n / 2u : 1u);
    g->third = (uint16_t)(n / 3u > 0u ? n / 3u : 1u);
    g->quarter = (uint16_t)(n > 3u ? n / 4u : 1u);
    g->fifth = (uint16_t)(n / 5u > 0u ? n / 5u : 1u);
    g->sixth = (uint16_t)(n / 6u > 0u ? n / 6u : 1u);
    g->three_quarters = (uint16_t)(3u * n > 3u ? 3u * n / 4u : 1u);
    g->two_thirds = (uint16_t)(2u * n / 3u > 0u ? 2u * n / 3u : 1u);
}

/* ---- carving ---- */

typedef struct carver {
    uint8_t* base; /* null while sizing */
    /* Stays a multiple of 8 because each piece is rounded up, which keeps the start of every piece
       aligned to 8 bytes from the base. */
    uint64_t used;
} carver;

/* Advances by the same amount with or without a base, so the sizing pass and the real pass agree
   on every offset. */
static void* take(carver* c, uint64_t bytes)
{
    void* p = c->base != NULL ? c->base + c->used : NULL;
    c->used += up8(bytes);
    return p;
}

/* The element size comes from the pointer being set, so changing a field's type resizes its array
   by itself. */
#define TAKE(c, ptr, count) ((ptr) = take((c), (uint64_t)(count) * sizeof(*(ptr))))

/* Lays the state and its arrays out from the carver's base; with no base it only counts. */
static oxa_af_state* carve(carver* c, uint32_t n, uint64_t size_a, uint64_t size_b)
{
    const uint32_t words = af_mask_words(n);
    const uint32_t rows = AF_HISTORY_ROWS * n;
    oxa_af_state* const state = (oxa_af_state*)take(c, sizeof(oxa_af_state));
    oxa_af_state dummy;
    memset(&dummy, 0, sizeof dummy);
    oxa_af_state* s = state != NULL ? state : &dummy;
    s->persist_a_size = size_a;
    s->persist_b_size = size_b;
    /* Must stay the first piece after the state: af_state_of_results steps back from it by the
       size of the state alone. */
    TAKE(c, s->results, 1);
    TAKE(c, s->bracket_results, 1);
    TAKE(c, s->bracket_distances, QV_OXA_AF_BRACKET_MAX);
    TAKE(c, s->bracket_positions, QV_OXA_AF_BRACKET_MAX);

    af_focus_values* v = &s->values;
    uint32_t** const histories[] = {&v->fv1_history, &v->fv2_history, &v->luma_history, &v->lens_history};
    for (size_t i = 0; i < sizeof histories / sizeof histories[0]; ++i)
        TAKE(c, *histories[i], rows);
    af_window_changes* d = &s->changes;
    uint32_t** const u32_arrays[] = {&v->fv1,     &v->fv2,          &v->fv1_saved,       &v->fv2_saved,
                                     &v->luma_sum, &v->sat_mean,    &v->sat_max,         &v->luma_at_sat_max,
                                     &v->luma_max, &v->sat_at_luma_max, &v->fv1_at_luma_max, &d->fv1_prev,
                                     &d->fv2_prev, &d->luma_prev};
    for (size_t i = 0; i < sizeof u32_arrays / sizeof u32_arrays[0]; ++i)
        TAKE(c, *u32_arrays[i], n);
    int32_t** const i32_arrays[] = {&d->luma_change, &d->luma_change_prev, &d->fv1_delta,      &d->fv1_drop,
                                    &d->fv2_delta,   &d->fv2_drop,         &d->fv1_delta_prev, &d->fv1_drop_prev,
                                    &d->fv2_delta_prev, &d->fv1_rel,       &d->fv2_rel};
    for (size_t i = 0; i < sizeof i32_arrays / sizeof i32_arrays[0]; ++i)
        TAKE(c, *i32_arrays[i], n);

    af_window_eval* e = &s->eval;
    TAKE(c, e->ratio, n);
    TAKE(c, e->ratio_prev, n);
    TAKE(c, e->ratio_delta, n);
    TAKE(c, e->target_position, n);
    TAKE(c, e->target_distance, n);
    TAKE(c, e->confidence, n);
    TAKE(c, e->class_seen, n);
    TAKE(c, e->window_class, n);
    TAKE(c, e->window_class_prev, n);
    TAKE(c, e->ratio_high, n);
    TAKE(c, e->ratio_mid, n);
    TAKE(c, e->ratio_low, n);
    TAKE(c, e->ratio_low_hold, n);
    TAKE(c, e->reference_1, n);
    TAKE(c, e->reference_2, n);

    for (int i = 0; i < AF_MASKS; ++i)
        TAKE(c, s->windows.masks[i], words);
    TAKE(c, s->counters.fv1_spread_max, n);
    TAKE(c, s->counters.window_hits, n);
    TAKE(c, s->candidates.reference_values, n);
    af_search_peak* p = &s->peak;
    for (int i = 0; i < AF_PEAK_MASKS; ++i)
        TAKE(c, p->masks[i], words);
    TAKE(c, p->peak, n);
    TAKE(c, p->position, n);
    TAKE(c, p->frame_a, n);
    TAKE(c, p->frame_b, n);
    TAKE(c, p->frame_mask_a, words);
    TAKE(c, p->frame_mask_b, words);
    TAKE(c, p->window_state, n);
    TAKE(c, p->position_words, n);
    TAKE(c, p->window_limit, n);

    af_sweep_stats* st = &s->sweep;
    int32_t** const sweep_arrays[] = {&st->fv_max,       &st->fv_min,         &st->fv_sweep_max, &st->fv_rise_max,
                                      &st->fv_prev_sweep_rise, &st->fv_sweep_rise, &st->fv_rise, &st->fv_fall,
                                      &st->fv_prev_rise, &st->fv_prev_fall,   &st->fv_prev,      &st->fv_gain, &st->fv_level,
                                      &st->rise_level,   &st->peer_index, &st->rise_count,     &st->fv2_sweep_max, &st->fv2_rise,
                                      &st->fv2_fall,     &st->fv2_prev_rise,  &st->fv2_prev,
                                      &st->fv2_max,      &st->fv2_min,        &st->fv2_rise_max, &st->fv_start,
                                      &st->fv_floor,     &st->peak_to_floor,  &st->fall_max,   &st->window_trend,
                                      &st->prev_window_state};
    for (size_t i = 0; i < sizeof sweep_arrays / sizeof sweep_arrays[0]; ++i)
        TAKE(c, *sweep_arrays[i], n);
    TAKE(c, st->flag_bits, n);
    TAKE(c, st->above_floor_frames, n);
    TAKE(c, st->step_ratio, n);
    TAKE(c, st->direction_weight, n);
    af_peak_track* tr = &s->track;
    for (int i = 0; i < AF_TRACK_MASKS; ++i)
        TAKE(c, tr->masks[i], words);
    TAKE(c, tr->coef_a, n);
    TAKE(c, tr->coef_b, n);
    TAKE(c, tr->coef_c, n);
    TAKE(c, tr->fit_valid, n);
    int32_t** const track_arrays[] = {&tr->peak_position,     &tr->peak_low,           &tr->peak_high,
                                      &tr->peak2_position,    &tr->peak2_low,          &tr->peak2_high,
                                      &tr->prev_peak_position, &tr->prev_peak2_position, &tr->first_sweep_peak,
                                      &tr->first_sweep_low,   &tr->first_sweep_high,   &tr->first_sweep_peak2,
                                      &tr->first_sweep_low2,  &tr->first_sweep_high2,  &tr->selected_positions,
                                      &tr->selected_windows};
    for (size_t i = 0; i < sizeof track_arrays / sizeof track_arrays[0]; ++i)
        TAKE(c, *track_arrays[i], n);

    TAKE(c, s->monitor.ref_first, n);
    TAKE(c, s->monitor.ref_second, n);
    TAKE(c, s->monitor.ref_weight, n);
    for (int i = 0; i < AF_LOG_SCALARS; ++i)
        TAKE(c, s->logs[i], AF_LOG_FRAMES);
    /* Each log frame holds one value per window, hence frames times n. */
    TAKE(c, s->log_fv1, AF_LOG_FRAMES * n);
    TAKE(c, s->log_fv2, AF_LOG_FRAMES * n);
    TAKE(c, s->scratch, n + 1u);

    TAKE(c, s->persist_a, size_a);
    TAKE(c, s->persist_b, size_b);
    return state;
}

/* The arrays a missing second plane takes away; put back when the plane returns and at deinit. */
enum { SWAP_SAVE, SWAP_RESTORE, SWAP_DROP };

/* Walks one fixed list for all three actions, so a slot's index in initial_arrays means the same
   array each time. Saving has to happen once after carving, before the first drop. The fv2 arrays
   of the sweep statistics are not in the list and keep their pointers. */
static void swap_arrays(oxa_af_state* s, int how)
{
    void** slots[] = {(void**)&s->values.fv2_history, (void**)&s->values.fv2,       (void**)&s->values.fv2_saved,
                      (void**)&s->changes.fv2_delta,  (void**)&s->changes.fv2_drop,
                      (void**)&s->changes.fv2_delta_prev, (void**)&s->changes.fv2_prev,
                      (void**)&s->changes.fv2_rel,    (void**)&s->eval.reference_2, (void**)&s->log_fv2};
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) {
        if (how == SWAP_SAVE)
            s->initial_arrays[i] = *slots[i];
        else
            *slots[i] = how == SWAP_RESTORE ? s->initial_arrays[i] : NULL;
    }
}

void af_restore_array_pointers(oxa_af_state* s) { swap_arrays(s, SWAP_RESTORE); }

/* Only the pointers become NULL; the memory stays in the block with its contents, so
   af_restore_array_pointers can bring it back. */
void af_drop_plane_2_arrays(oxa_af_state* s) { swap_arrays(s, SWAP_DROP); }

static const uint8_t* record_259(const oxa_tuning_context* context)
{
    return context != NULL && context->records != NULL ? context->records->af_record : NULL;
}

/* The restore decision: pointer, exact size and version. */
static const uint8_t* restorable(const oxad_block* block, uint32_t version, uint64_t size)
{
    /* The size must match exactly, since af_init later copies the full persisted size from this
       data. */
    if (block == NULL || block->data == NULL || block->size != size || version != AF_PERSIST_VERSION)
        return NULL;
    return block->data;
}

/* Builds the whole state in one allocation and returns it, or NULL when the tuning record switches
   the module off or memory runs out. Sizes are settled first, then the block is carved, stored
   data copied in and checked, and defaults filled last. The caller releases the result with
   af_deinit. */
oxa_af_state* af_init(struct oxa_tuning_context* context, struct oxad_handler* oxad, qv_mkn* mkn, const char* key)
{
    const uint8_t* r259 = record_259(context);
    if (r259 != NULL && (qv_load_u16le(r259 + R259_FLAGS) & AF_TUNING_FLAG_OFF) != 0)
        return NULL;

    const qv_cmc_optics* cal = context != NULL && context->cmc != NULL ? context->cmc->optics : NULL;
    const int32_t cal_max = calibration_lens_max(cal);
    const uint32_t lens_range = cal_max != 0 ? (uint32_t)cal_max : AF_LENS_RANGE_DEFAULT;
    /* One bin per 100 lens positions, but at least 5: a range of 1023 gives 10 bins, a range of
       400 gives 5. */
    const uint32_t bins = lens_range / 100u > 5u ? lens_range / 100u : 5u;

    uint32_t w = AF_DEFAULT_GRID_WIDTH, h = AF_DEFAULT_GRID_HEIGHT;
    uint32_t area_w = AF_DEFAULT_AREA_WIDTH_PCT, area_h = AF_DEFAULT_AREA_HEIGHT_PCT;
    const uint8_t* grid_bytes = context != NULL && context->records != NULL ? context->records->af_grid : NULL;
    if (grid_bytes != NULL) {
        /* A grid of 0 or beyond what the makernote logs can hold keeps the default grid. */
        const uint32_t gw = grid_bytes[0], gh = grid_bytes[1];
        if (gw >= 1 && gh >= 1 && gw <= AF_GRID_SIDE_MAX && gh <= AF_GRID_SIDE_MAX && gw * gh <= AF_WINDOWS_MAX) {
            w = gw;
            h = gh;
        }
        /* Judged apart from the grid size, so a refused grid can still come with an accepted area.
           Both percentages must be valid for either to be used. */
        if (grid_bytes[2] >= 1 && grid_bytes[2] <= 100 && grid_bytes[3] >= 1 && grid_bytes[3] <= 100) {
            area_w = grid_bytes[2];
            area_h = grid_bytes[3];
        }
    }
    const uint32_t n = w * h;

    const uint64_t size_a = af_persist_a_size(lens_range);
    const uint64_t size_b = af_persist_b_size(bins);

    const oxad_af_input* in = oxad != NULL ? oxad->af : NULL;
    const uint8_t* stored_a = NULL;
    const uint8_t* stored_b = NULL;
    if (in != NULL) {
        /* Two little-endian versions open the header, bytes 0 to 3 for block A and 4 to 7 for
           block B. Each block is accepted or refused on its own. */
        const uint32_t ver_a = qv_load_u32le(in->header);
        const uint32_t ver_b = qv_load_u32le(in->header + 4);
        stored_a = restorable(&in->block1, ver_a, size_a);
        stored_b = restorable(&in->block2, ver_b, size_b);
    }

    /* The first pass only adds up sizes and the second places the pieces. Both must get the same
       n, size_a and size_b, or the arrays would run past the block. */
    carver size_pass = {NULL, 0};
    carve(&size_pass, n, size_a, size_b);
    /* Zero-filled on purpose: the code below sets only what must start as something other than 0
       or NULL. */
    uint8_t* block = (uint8_t*)calloc(1, (size_t)size_pass.used);
    if (block == NULL)
        return NULL;
    carver real = {block, 0};
    oxa_af_state* s = carve(&real, n, size_a, size_b);

    s->grid.width = (uint16_t)w;
    s->grid.height = (uint16_t)h;
    s->grid.window_count = (uint16_t)n;
    s->grid.area_width_pct = (uint16_t)area_w;
    s->grid.area_height_pct = (uint16_t)area_h;
    s->lens_range = lens_range;
    s->bins = bins;
    s->bracket_results->object_distances = s->bracket_distances;
    s->bracket_results->lens_positions = s->bracket_positions;
    /* Has to follow the carving and precede any drop, because af_deinit restores from these saved
       pointers. */
    swap_arrays(s, SWAP_SAVE);

    /* Only the pointers are kept, so the makernote and the key must outlive their use through the
       state. */
    s->mkn = mkn;
    s->mkn_key = key;

    if (stored_a != NULL)
        memcpy(s->persist_a, stored_a, (size_t)s->persist_a_size);
    if (stored_b != NULL)
        memcpy(s->persist_b, stored_b, (size_t)s->persist_b_size);
    af_persist_carve(s);
    s->persist_versions[0] = AF_PERSIST_VERSION;
    s->persist_versions[1] = AF_PERSIST_VERSION;

    s->light_class = -1;
    af_init_tuning(s, r259);
    af_init_optics(s, context);
    /* The stored blocks come from outside: checked after the copy, defaults when they fail. */
    if (stored_a != NULL && !af_persist_validate_a(s))
        stored_a = NULL;
    if (stored_b != NULL && !af_persist_validate_b(s))
        stored_b = NULL;
    /* A missing or refused block B is wiped before the lens tables are chosen, so that a table
       from refused data cannot become the working one. */
    if (stored_b == NULL)
        memset(s->persist_b, 0, (size_t)s->persist_b_size);
    af_init_lens_tables(s, context != NULL ? context->lens_table : NULL);
    if (stored_a == NULL)
        af_persist_defaults_a(s);
    if (stored_b == NULL)
        af_persist_defaults_b(s);

    s->trigger = 2;
    s->last_trigger = 2;
    s->manual_distance = 5000;
    /* Both start as changed, since no earlier region or grid exists to compare with. */
    s->grid.region_changed = 1;
    s->grid.grid_changed = 1;
    derive_counts(&s->grid);
    for (uint32_t i = 0; i < n; ++i)
        s->eval.confidence[i] = 0.5f;
    s->values.confidence = 1.0f;
    s->eval.ratio_spread = 1.0f;
    s->results->status = QV_OXA_AF_STATUS_IDLE;
    s->results->lens_move = 0;
    s->results->object_distance = AF_OBJECT_DISTANCE_MAX;
    s->results->converged = 1;
    /* Window 0 is a real window, so -1 stands for no choice in this and the other index fields. */
    s->search.best_window[0] = -1;
    s->search.best_window[1] = -1;
    s->counters.selected_index = -1;
    s->peak.selected_index = -1;
    s->track.best_window = -1;
    for (uint32_t i = 0; i < n; ++i)
        s->sweep.peer_index[i] = -1;
    s->windows.direction = -1;
    s->windows.coarse_step = 1;
    s->search.sweep = 1;
    s->search.chosen_window = -1;
    s->monitor.strongest_window = -1;
    s->monitor.quiet_gain = 1.0f;
    s->search.previous_chosen = -1;
    s->search.search_flags = AF_SEARCH_FLAG_FIRST_PASS;
    s->search.scene_kind = 3;
    /* Reads the grid size stored above, so it has to run after that. */
    af_init_centre_windows(s);

    if (mkn != NULL) {
        qv_mkn_add_record(mkn, QV_MKN_FORMAT_S32, AF_MKN_TABLE_INFINITY, &s->lens_table.position[1], 1, NULL);
        qv_mkn_add_record(mkn, QV_MKN_FORMAT_S32, AF_MKN_TABLE_ENTRY_7, &s->lens_table.position[7], 1, NULL);
    }
    return s;
}

/* The result record is carved right behind the state record. */
const oxa_af_state* af_state_of_results(const qv_oxa_af_results* results)
{
    /* Uses the same rounding as take, so the step lands exactly on the state. It holds only for
       the results pointer set by carve, not for bracket_results or a copied record. */
    return (const oxa_af_state*)((const uint8_t*)results - up8(sizeof(oxa_af_state)));
}

/* All arrays and both persisted blocks live in the one allocation, so a single free releases them
   and pointers into the state become invalid. NULL is accepted, which covers a failed af_init. */
void af_deinit(oxa_af_state* state)
{
    if (state == NULL)
        return;
    af_restore_array_pointers(state);
    free(state);
}
