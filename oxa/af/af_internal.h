#ifndef QV_OXA_AF_AF_INTERNAL_H
#define QV_OXA_AF_AF_INTERNAL_H

/* The focus module's state and the routines its stages share.
 *
 * Design sheet: what the stages agree on beyond their own files.
 *
 * Memory. One zero-filled allocation holds the state record, every per-window array, the
 * seven-row histories, the logs and both persisted blocks; each array starts on 8 bytes. A run
 * never allocates. The second plane's arrays, which the stages take away while the statistics
 * carry one plane, are listed once (swap_arrays in af_state.c) so that they come back with the
 * plane and before the block is freed.
 *
 * Windows. N = grid width x grid height, 1..AF_WINDOWS_MAX (the makernote's room bounds N: two
 * 24-frame logs of N i32 values per frame). Every window bit set is af_mask_words(N) u32 words,
 * window i at word i / 32, bit value 1u << (i % 32).
 *
 * Bits. A "bit n" of the tuning flags or of a flag word is always named by its value below
 * (AF_TUNING_FLAG_*, AF_SEARCH_FLAG_*), never by a position.
 *
 * Lens scale. Every stage works in the normalised scale p (the lens driver's position, mirrored
 * for an inverted table and shifted by -min(lens offset, 0)); the results' lens_position is held
 * normalised during a run and converted back to the driver's scale once, at every exit of the
 * run that reports a position, including the quick accept of a one-shot trigger. Bracketing
 * takes and gives driver positions of the lens table it is asked about (the table's own scale).
 *
 * Exposure rings. exposure_time_ring holds the frame's exposure time in microseconds (the
 * exposure time in milliseconds x 1000); total_exposure_ring the total exposure.
 *
 * Compensated focus values. The collection writes each plane into fv1/fv2 and a raw copy into
 * fv1_saved/fv2_saved; exposure compensation recomputes fv1/fv2 from the raw copies.
 *
 * Persisted blocks (little-endian images, exact size and version 0x150601 to be restored).
 * The stored address slots are written as 0 and ignored when read: the state keeps its own
 * pointers into the blocks (af_persist_a_view, af_persist_b_view), so no address leaves the
 * module. Block A: af_persist_a_header (144 bytes), then the per-position arrays and the
 * per-class tail in the order of af_persist_a_view; class_keys are sixteen 24-byte
 * configuration descriptors; the learnt class count is the low u16 of data word 1. Block B:
 * af_persist_b_header (272 bytes), the first bin array, af_persist_b_mid (40), the second bin
 * array, af_persist_b_tail (56 + 224). Fields that start as 0x7F7F7F7F hold four bytes of 0x7F.
 * A restored block is validated after the copy (af_persist_validate_*): a failing block is
 * cleared and takes the defaults. The learnt lens table is judged on its own
 * (af_persist_table_usable): one the stages cannot divide by is replaced by the tuning's table
 * and the rest of the block is kept.
 *
 * Window statistics. sat_mean is the mean saturation byte per cell of the window in both
 * layouts; the region's makernote records (4 to 7) are written by the layout, so they carry the
 * cells the windows really cover (0.0 after a reset while no AF grid came).
 *
 * Search records. af_search_counters, af_candidate_stats and af_search_peak hold the fields
 * that the per-frame reset and the focus-still-valid test touch; the search stages give them
 * their meaning and add what they need. The four count arrays of af_search_counters are c1..c4;
 * window_hits is the per-window array of the still-valid test. af_sweep_stats holds the
 * per-window sweep statistics (the window update writes them), af_peak_track the peak estimates,
 * their intervals, the tracking bit sets (AF_TRACK_*) and the selected list.
 *
 * Per-window evaluation as the search reads it: a window's class (eval.window_class, 0..5) is
 * its run count, its confidence (eval.confidence) its weight, its target (eval.target_position)
 * the position of its sample, and the four ratio flags (ratio_high, ratio_mid, ratio_low,
 * ratio_low_hold) are flags a to d. The lens history (values.lens_history) is the position ring
 * of both focus-value rings.
 *
 * Peak tracking. The start set (windows that fell on a search's first frame) follows the first
 * set only; the second set's fit never enters it. A bound from the last travel divides by the
 * rise or fall; a zero divisor (a window too dim for the rise test) puts the bound on the lens.
 *
 * Search step. The window bit sets are candidate, marked, hold (a held window is kept but not
 * fall-counted or selected) and rising (filled by the rising-window mark of the sweep). The
 * step's flag stage is af_window_flag and its scoring stage af_select_window. fv_gain and
 * fv_level are per-window arrays of the sweep statistics that the window update fills.
 * flag_cross_hits counts the flagged windows of the centre cross; it is only read as a frame
 * statistic. The selected list holds at most one entry per grid window: a window offered when
 * it is full is not entered. Guards: equal thresholds put a value at the start of its ladder
 * share (t = 0); a zero lens span gives distance factors of 1; a peak at the lens is within
 * reach.
 *
 * Next step. A window's good frames are its class, its level fv_level and its weight its
 * confidence; the record's confidence is values.confidence. A coarse step below 1 steps as 1;
 * a window level of 0 gives a direction weight of 1.
 *
 * Peak estimate. The neighbour walk starts from the window it is given (the caller's chosen
 * window) and moves only while the window it leaves is a candidate, so the candidate counts
 * stay true.
 *
 * Sweep statistics (af_window_update). A window's rise and fall are its change from the
 * previous frame's value (fv_prev, written after the window's search step); the smoothed value
 * is the mean of the two; fv_sweep_max is the pass's maximum (the Parts' fv_peak), fv_start the
 * value the pass began with, fv_sweep_rise = fv_sweep_max - fv_start, fv_gain that rise and
 * fv_level the pass maximum; reference_level is the mean level of the candidates; rise_level
 * is rise_max in percent of the pass maximum; rise_count counts the pass's rising frames; the
 * settle flag is clear (the lens is settled when the sweep runs). Tallies, range_counts and
 * the turned, falling and low counts are the frame's, recounted every frame. The drop chain:
 * trend +-4 drops; the level test only runs after a turn (sweep 2) and drops a falling window
 * whose rise never passed its start value x af_atan_falloff(verify frames, 0.5, 0.3) / D
 * (D = 24 under trigger 3, 12 with the assist light, 18 for triggers 1 and 2, else 68) nor a
 * seventh of its pass maximum; the consistency test drops (or, without a second set, takes
 * the hold mark from) a window that turned from rising to falling after a rise of at most
 * fv/96, and counts it turned; the top test keeps the window when the lens did not move.
 *
 * Noise floor. A window whose pass maximum stays at or below T0 shows no curve: it is left
 * out of the side counts, the estimate, the falling count and the change tallies.
 *
 * Peak sides (af_side_counts_get). passed: candidates above the floor that fell this frame by
 * more than fv/68, lie more than 1/32 below their pass maximum and rose by more than 1/32 in
 * the pass; behind: the same falls without that rise. A peak side needs passed > min(N/4,
 * c/2), no centre-cross window still rising by more than fv/32, and the centre window (when a
 * candidate) risen above the floor: the centre window carries the most weight. A side behind
 * needs behind > min(N/3, c/2) and more windows behind than passed. Forward bits: 2 below the
 * infinity position with passed + behind over the quarter share, 4 passed side, 8 side behind;
 * bits 1 and 16 are not set (their inputs are not defined). The turn (confirm, reverse check)
 * is called only on the first pass: a side behind without a passed side, or the lens past the
 * range end (closest focus + one coarse step travelling -1, the table's start travelling +1).
 *
 * Estimate. A window qualifies when it is a candidate, not held, its first-set peak is
 * established, it rose by more than 1/32 in the pass and lies above the floor; the chosen one
 * has the largest confidence x pass rise share x place (4 the centre window, 2 the centre
 * cross, 1 the rest). Curve checks (more than two qualified): limit = max(0.1, 0.5 - 0.4 t) x k
 * x coarse step + 1; the choice stands when a qualified grid neighbour's peak lies within the
 * limit (or none qualified), else af_follow_peak_neighbour moves it. The chosen window is
 * search.chosen_window; the previous pass's is previous_chosen.
 *
 * Stop check. The first tally row's count 0 is the windows the lens travel explains (rising
 * or passed); the main list is the selected list's first four; the scene-change hold flag is
 * not kept (clear). Early-peak tests: the chosen window's peak is established, it fell by
 * more than fv/68 this frame, lies more than 1/18 below its pass maximum and rose by more than
 * 1/18. Two guards come first: a search longer than 3 x (range / coarse step + 1) + 12 frames
 * stops (counted), and one that reaches the range end without any window above the floor
 * swinging by 1/18 stops (counted). search_value logs the rule that stopped the search.
 *
 * Monitor. Without a reference (start-up, after af_reset_search) the first monitor frame
 * starts a search. A search's end leaves a reference: a conclusive end is verified first, an
 * unconclusive one takes its last frame at once, so a scene that gave no peak is not searched
 * again until it changes. Verification (af_verify.c): the history bracket walks the chosen
 * window's lens positions from age recheck_count (every window's are the same); the prediction
 * compares the current first value with the fit (inside the bracket) or the bracket's line,
 * and the current second value with its own value on that line (comparing it with the
 * previous frame would flag every frame after a lens move); no bracket falls back to a frame
 * difference of 76 or an exposure step above 8 %. The lens wait (windows inconsistent, within
 * three settle times of lens_command_time, the lens half a coarse step from where it was)
 * ends the frame and verifies again on the next. The short verification after each step of a
 * planned approach runs only when the search chose a window and never takes the reference. The reference holds the
 * first and second values, the weights, the total exposure and the brightness.
 *
 * Scene change (af_scene_change_check). Per window above the floor (T0, now or at the
 * reference): the rise and fall cascades against the reference with the step counts; the
 * window is steady when its second-set change is below u x af_atan_falloff(u) x s / D1, or
 * when its first value is now at or below T0 (a scene swapped far out of focus shows noise only,
 * which under trigger 3's shares would never settle), and marked when steady and at least two
 * cascade levels (a fifth) away from its reference. The
 * change decision is the Part's (marked against 0.8 N, 2N/3, N/2); a change that scales every
 * window above the floor alike (largest ratio to the reference within 1.3 of the smallest,
 * over at least half the windows) is an exposure step: the reference is taken anew. Windows
 * that are not steady count as unchanged_windows. The second values count against ref_second
 * (1/k1 into [2], 1/k3 into [4]) and, with a second set, the weights against ref_weight (1/k2
 * into [3], within it 1/k3, 1/k4, 1/k5 into [0], [2], [1]). stable_frames grows in a frame that
 * holds still: the weight counts within 2N/3, N/2, N/3, N/4 (second set present); or the first
 * values moved by 1/k3 in half the windows with the second values in half of them, and no
 * frame since the reference differed by 65 or more; or nothing marked, three quarters steady
 * and at most N/6 windows at the fifth cascade level. A one-shot trigger past its u8 limit on a
 * still scene (or a bright, barely moving frame) holds the lens and reports failed (status 4,
 * not focused: the monitor only sees a pressed trigger whose search gave no peak). The
 * brightness jump (the Part's rule) sets change_seen: the vetoes are skipped for that start,
 * and the reference clears it. The change decision is due once every window is steady
 * (steady_windows = N); it is taken early with more than 3N/4 steady, except under trigger 3
 * while the last four brightness entries lie on a straight line (second differences within
 * 1/64 of their mean, at least 1: a steady or evenly ramping brightness does not confirm a
 * swap); with a brightness above 300 it is due whatever the count. While it is not due the
 * frame counts as a frame without a change (the brightness jump may still decide one).
 *
 * Vetoes: bit 1 (exposure moving: the Part's tests), bit 2 (falling scene: the Part's
 * counts, N >= 9, trigger not 1), bit 4 (the strongest window outside the candidates, lens
 * above 42 % of the span), bit 8 (more than N/5 windows still moving while change_frames < 10:
 * the scene has not settled), bit 16 (trigger 3 below table[3]; the windows that ended the last
 * sweep on their peak are the peak-near count of the last sweep frame), bit 32 (the centre
 * window not marked while change_frames < 6), bit 64 (a centre neighbour outside the
 * candidates while change_frames < 6, two of them after); 32 and 64 need N >= 9, a centre
 * window and a trigger other than 1. After six change frames a centre window outside the
 * candidates joins them (and the marked mask) when its first value rises by less than v /
 * ((3 D3) >> 2) and its second by less than u / ((3 D4) >> 2), D the marking's divisors.
 * Threshold ladder: rebuilt whenever the light class's learnt base (block B) differs from the
 * one it was made from; the tuning's base without a class or with a base of 0.
 *
 * Learning (af_learning.c, block A): data_11 = weight sum, weighted position sum (f32 each);
 * data_16 = sample count (u32), lowest, highest position (u16 each); reserved_122[0] the
 * learned position, [1] the range top of the last rebuild; position_values_1 the histogram of
 * final positions. M of the learning range is calibration_values[0], 80 when 0. A conclusive
 * focused end learns its lens position once, when the search's last sweep frame had more
 * than N/2 windows with their peak near the lens (count_peak_near) or more than N/4 whose peak
 * agreed with the first sweep's (count_peak_agrees): the search record's two counts that the
 * half and the quarter are held against. The learnt table's adjustment, rebuild and end
 * figures run after every focused end. Restored learning words are checked (finite sums,
 * positions inside the lens range). learning_1 and learning_2 are the quiet and noisy
 * sample counts (two u32) inside the learning range (top: the larger of infinity + M and the
 * stored range top) and beyond it; a position changing kind moves all its earlier samples,
 * also from level 0, so the counts stay exact; a rebuild for a new range top recounts them from
 * the per-position samples. The learning range is taken from block B's learnt table when it is
 * usable (its ends move with what is learnt), else from the table in use.
 * Range groups (af_range_learning.c, block B): group 0 the quiet positions (level up to 7),
 * group 1 the noisy ones; each keeps the C (= bin count) lowest and highest positions sampled
 * in it in its bin array, with the record af_position_group (group 0 in the header's fields,
 * group 1 in the tail's fields 1 to 4). A low list's edge is its highest entry, a high list's its
 * lowest: a position beyond the edge replaces it. End figures of a group: the list's weighted
 * mean once full, its extreme before. After a focused search the learnt table (block B, used
 * from the next start) moves its ends towards group 1's figures (the positions where the focus
 * values still responded): entry 9 up to the high, entry 0 down to the low, else a travel under
 * V widened; with at least 100 noisy samples inside the range entry 1 steps towards a low
 * between entries 0 and 1 (staying below entry 3) and entry 9 towards a high below it (keeping
 * V), each step at most ln(2 d). Entry 9 stays within entry 0 + the upper reach U, and U is
 * measured on the tuned table (the context's, else the reference table): measured on the learnt
 * table U grows with entry 9, and sweeps that overshoot the close end would carry it outwards a
 * step per search. An end that ends where it was is not reported moved. A table that would not
 * be usable is not stored. The learnt end
 * figures (af_learned_bounds, the middle record) walk the final-position histogram over noisy
 * positions from the lowest and the highest learnt positions; G1 and G2 are a hundredth of the
 * noisy samples inside and beyond the range.
 *
 * Classes (af_class.c). The configuration descriptor is the frame's AF grid record: its first
 * four u16 (width, height, the two block words) are the key, stored as 8 bytes of a 24-byte
 * slot whose rest is 0. Per class, block B's tail holds the weight offset (sharpness_factor),
 * the value divisor (limit), the threshold base copy and the window-area product (sample_count,
 * cell width x cell height x columns, at most 65535); block A's class arrays hold the weight
 * and value histograms (_1, _2), their sample counts and lowest bins. Without an AF grid the
 * class is 0 once a class is stored, else -1 (the defaults). Divisors are at least 1, when
 * seeded and when read. A matched class whose weight offset is not positive (block B taken
 * afresh beside a kept block A) is seeded again. The class histograms are fed on auto frames
 * with a frame difference below 15; the class-factor adaptation is not built. */

#include <stddef.h>
#include <stdint.h>

#include "oxa/lens_table.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_af.h"
#include "tuning/oxa_tuning_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__cplusplus)
#define AF_LAYOUT(cond, what) static_assert(cond, what)
#else
#define AF_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

struct oxa_tuning_context;
struct oxad_handler;
struct oxa_statistics_slot;

enum {
    AF_WINDOWS_MAX = 256,
    AF_GRID_SIDE_MAX = 64,
    AF_DEFAULT_GRID_WIDTH = 5,
    AF_DEFAULT_GRID_HEIGHT = 3,
    AF_DEFAULT_AREA_WIDTH_PCT = 70,
    AF_DEFAULT_AREA_HEIGHT_PCT = 67,
    AF_LENS_RANGE_DEFAULT = 1024,
    AF_LENS_MAX_DEFAULT = 1023,
    AF_LENS_MAX_LIMIT = 65535,
    AF_HISTORY_ROWS = 7,
    AF_LOG_FRAMES = 24,
    AF_LEVELS = 6,
    AF_CLASSES = 6,
    AF_LIGHT_CLASSES = 16,
    AF_CLASS_BINS = 30,
    AF_COUNTS = 5,
    AF_THRESHOLDS = 11,
    AF_SCALED_LIMITS = 7,
    AF_STEP_COUNTS = 5,
    AF_OBJECT_DISTANCE_MAX = 10000,
    AF_REGION_FULL = 8192
};

#define AF_PERSIST_VERSION 0x150601u
#define AF_EXPECTED_RATIO 1.2464f

/* Private record 259's flag word (values). */
enum {
    AF_TUNING_FLAG_OFF = OXA_AF_FLAG_OFF,
    AF_TUNING_FLAG_CALIBRATION = OXA_AF_FLAG_LENS_FROM_CMC,
    AF_TUNING_FLAG_USE_RECORD = OXA_AF_FLAG_OWN_TUNING,
    AF_TUNING_FLAG_NVM = OXA_AF_FLAG_LENS_FROM_NVM,
    AF_TUNING_FLAGS_DEFAULT = 14 /* without a record */
};

/* search_flags (values): the first sweep's bit set. A one-shot trigger does not count its frames
 * while the first-pass bit is set. */
enum {
    AF_SEARCH_FLAG_FIRST_PASS = 1,
    AF_SEARCH_FLAG_ESTIMATE_TAKEN = 2, /* the peak estimate has been taken */
    AF_SEARCH_FLAG_EARLY_END = 4,      /* the scene qualified for an early end */
    AF_SEARCH_FLAG_REVERSED = 8,       /* reversed after an estimate */
    AF_SEARCH_FLAG_RETURN_PASS = 16    /* return pass after a miss */
};

/* The four window bit sets of the state. */
enum {
    AF_MASK_CANDIDATE = 0, /* windows taking part in the search */
    AF_MASK_MARKED = 1,    /* windows holding a saturated highlight */
    AF_MASK_HOLD = 2,      /* held: no fall counting or selection this sweep */
    AF_MASK_RISING = 3,    /* still rising (cleared when a search ends idle) */
    AF_MASKS = 4
};

/* The four bit sets of the search peak record read by the per-window value pick. */
enum { AF_PEAK_MASK_FIRST = 0, AF_PEAK_MASK_SECOND = 1, AF_PEAK_MASK_THIRD = 2, AF_PEAK_MASK_FOURTH = 3, AF_PEAK_MASKS = 4 };

/* Makernote records (names). */
enum {
    AF_MKN_LENS_POSITION = 1,
    AF_MKN_TABLE_INFINITY = 2,
    AF_MKN_TABLE_ENTRY_7 = 3,
    AF_MKN_REGION_LEFT = 4,
    AF_MKN_REGION_RIGHT = 5,
    AF_MKN_REGION_TOP = 6,
    AF_MKN_REGION_BOTTOM = 7,
    AF_MKN_LOG_REPORTED = 8,
    AF_MKN_LOG_STATUS = 9,
    AF_MKN_LOG_FV1 = 33,
    AF_MKN_LOG_FV2 = 34,
    AF_MKN_LOG_RESULT = 35,
    AF_MKN_LOG_MASK = 36,
    AF_MKN_LOG_SEARCH_VALUE = 37,
    AF_MKN_LOG_EVAL_VALUE = 38,
    AF_MKN_BEST_WINDOW = 39,
    AF_MKN_LOG_COUNTER = 40,
    AF_MKN_LOG_BRIGHTNESS = 41,
    AF_MKN_LOG_FRAME = 42,
    AF_MKN_LOG_FLAGS = 43,
    AF_MKN_OBJECT_DISTANCE = 44,
    AF_MKN_LEARNING = 111,
    AF_MKN_POSITION_WORDS = 112,
    AF_MKN_WINDOW_VALUES = 113,
    AF_MKN_GRID = 138
};

typedef struct af_tuning {
    int32_t thresholds[AF_THRESHOLDS]; /* T0..T10 from the threshold base */
    uint32_t limits_1[AF_SCALED_LIMITS]; /* bases 28, 20, 26, 22, 20, 18, 12 over scale 1; at least 1 */
    uint32_t limits_2[AF_SCALED_LIMITS]; /* bases 42, 32, 26, 22, 20, 18, 16 over scale 2; at least 1 */
    uint32_t percent_1;
    uint32_t percent_2;
    uint8_t step_counts[AF_STEP_COUNTS]; /* 7, 5, 4, 3, 2; at least 1 */
    uint32_t count;
    uint32_t threshold_base;
    uint32_t ladder_base; /* the base thresholds[] were made from: the class's learnt one, else the tuning's */
    uint16_t flags;
    uint16_t low_light_threshold;
    uint16_t brightness_limit_2;
    uint8_t limit;
    uint8_t scaled_limits[3]; /* 14, 20, 12; 1..255 */
    uint8_t constant_2;
} af_tuning;

typedef struct af_optics {
    oxa_lens_table calibration_table; /* from the calibration alone; zero without it */
    oxa_lens_table context_table;     /* the tuning context's table; zero without calibration */
    uint16_t focal_length;            /* 1/100 mm */
    uint16_t distance_points[7];      /* entries 8 down to 2 */
    uint16_t calibration_values[2];   /* lens shift per unit of positive, of negative orientation */
    uint16_t closest_distance;        /* mm: ten times the calibration word */
    uint16_t f_number;
    uint16_t aperture_2;
    uint16_t hyperfocal;              /* mm */
    uint64_t settle_time_per_step;
    uint8_t settle_proportional;      /* the settle time grows with the lens travel */
    int32_t lens_max;                 /* 1..65535 */
    int32_t lens_offset;
} af_optics;

enum { AF_POINT_ENTRY_7 = 1, AF_POINT_ENTRY_3 = 5 };

typedef struct af_grid {
    int32_t region_left, region_top, region_width, region_height; /* focus region, 1/8192 of the frame */
    /* Window geometry, in AF cells. */
    uint16_t x_origin, y_origin;
    uint16_t cell_width, cell_height;
    uint16_t columns, rows; /* C, R */
    uint16_t sub_step;      /* 1, 2 or 4 */
    uint8_t narrow;         /* AF grid aspect below 1.5 */
    uint16_t window_count;
    uint16_t width, height;
    uint16_t half, third, quarter, fifth, sixth, three_quarters, two_thirds;
    uint16_t area_width_pct, area_height_pct;
    uint16_t region_changed;
    uint16_t grid_changed;
    uint8_t region_from_input;
    uint8_t region_from_statistics;
    int32_t remembered[4]; /* the region the change test compares with */
} af_grid;

/* What the window statistics and the history hold, per window (u32 arrays of N). */
typedef struct af_focus_values {
    uint32_t* fv1_history;  /* 7 x N */
    uint32_t* fv2_history;  /* 7 x N, null without plane 2 */
    uint32_t* luma_history; /* 7 x N */
    uint32_t* fv1;
    uint32_t* fv2;          /* null without plane 2 */
    uint32_t* fv1_saved;
    uint32_t* fv2_saved;
    uint32_t* luma_sum;
    uint32_t* lens_history; /* 7 x N */
    uint32_t* sat_mean;
    uint32_t* sat_max;
    uint32_t* luma_at_sat_max;
    uint32_t* luma_max;
    uint32_t* sat_at_luma_max;
    uint32_t* fv1_at_luma_max;
    float confidence;
} af_focus_values;

typedef struct af_window_changes {
    int32_t* luma_change;
    int32_t* luma_change_prev;
    int32_t* fv1_delta;
    int32_t* fv1_drop;
    int32_t* fv2_delta;
    int32_t* fv2_drop;
    int32_t* fv1_delta_prev;
    int32_t* fv1_drop_prev;
    int32_t* fv2_delta_prev;
    int32_t* fv1_rel;
    int32_t* fv2_rel;
    uint32_t level_histogram[AF_LEVELS];
    uint32_t* fv1_prev;
    uint32_t* fv2_prev;
    uint32_t* luma_prev;
    int32_t fv1_rel_mean;
    uint32_t fv1_p30;
    uint32_t fv1_p875;
    uint32_t fv1_mean;
    /* Owned by the search: two five-entry arrays with their previous-frame twins, three cleared
     * per frame. */
    uint32_t counts[2][AF_COUNTS];
    uint32_t counts_prev[2][AF_COUNTS];
    uint32_t frame_counts[3][AF_COUNTS];
} af_window_changes;

typedef struct af_window_eval {
    float* ratio;
    float* ratio_prev;
    float* ratio_delta;
    uint32_t class_count[AF_CLASSES];
    int32_t* target_position;
    int32_t* target_distance;
    float* confidence;
    uint32_t* class_seen;
    int32_t min_target_distance;
    float ratio_mean;
    float ratio_min;
    float ratio_max;
    float ratio_spread;
    float level_excess;
    float ratio_delta_mean;
    uint8_t* window_class;
    uint8_t* window_class_prev;
    uint8_t* ratio_high;
    uint8_t* ratio_mid;
    uint8_t* ratio_low;
    uint8_t* ratio_low_hold;
    /* Owned by the search: two per-window reference arrays, four per-frame counters. */
    uint32_t* reference_1;
    uint32_t* reference_2;
    uint32_t counters[4];
} af_window_eval;

/* The window masks and the search's stepping, passed to the evaluation as a copy. */
typedef struct af_window_block {
    uint32_t* masks[AF_MASKS];
    uint16_t candidate_count;
    uint16_t unmarked_candidate_count;
    uint16_t marked_count;
    int32_t direction;   /* +1 towards close focus, -1 back */
    int32_t prev_lens_position;
    int32_t coarse_step;
    uint8_t peak_seen;
} af_window_block;

typedef struct af_search_counters {
    int32_t selected_index;
    uint16_t counters[2];
    uint32_t* fv1_spread_max;  /* per window, running maximum */
    uint32_t c[4][AF_COUNTS];  /* c1..c4 */
    uint32_t* window_hits;     /* per window */
} af_search_counters;

typedef struct af_candidate_stats {
    uint32_t counts[2][AF_COUNTS];
    uint32_t level_histogram_candidates[AF_LEVELS];
    uint32_t* reference_values; /* per window: the ranks' source while a search runs */
} af_candidate_stats;

typedef struct af_search_peak {
    uint32_t* masks[AF_PEAK_MASKS];
    int32_t* peak;       /* per window: the peak's lens position */
    int32_t* position;   /* per window: the window's own lens position */
    int32_t* frame_a;    /* per window, cleared per frame while a search runs */
    int32_t* frame_b;
    uint32_t* frame_mask_a;
    uint32_t* frame_mask_b;
    uint16_t counters[5];
    int32_t selected_index;
    int32_t lens_span;
    uint32_t counter;
    int32_t* window_state;   /* per window, cleared when a search restarts */
    int32_t* position_words; /* per window, logged as record 112 */
    uint32_t* window_limit;  /* per window, logged as record 113 */
} af_search_peak;

typedef struct af_search_state {
    uint32_t sweep;       /* 1 the first pass, 2 after a confirmed reversal */
    int32_t previous_direction;
    uint8_t scene_kind;
    uint32_t search_flags;
    uint8_t flag_bytes[4];
    uint16_t counters[2];
    uint32_t counter;
    int32_t search_value;  /* logged */
    int32_t eval_value;    /* logged */
    int32_t search_counter;/* logged */
    int32_t best_window[2];
    int32_t range_low, range_high;
    uint16_t range_width, range_height;
    uint16_t excluded;
    /* The sweeps' shared bookkeeping. */
    int32_t trend_count;       /* frames without a peak side minus frames with one */
    int32_t direction_hint;    /* -1, 0, +1 */
    int32_t fine_step;
    int32_t start_lens_position;
    int32_t chosen_window;     /* the estimate's window, -1 none */
    int32_t previous_chosen;   /* the chosen window of the previous pass */
    int32_t reference_peak;    /* the chosen peak remembered at a restart; below 1 none */
    uint16_t peak_side_count;  /* the forward peak-side bits */
    uint16_t initial_candidate_count;
    uint16_t estimate_count;   /* windows whose peaks the estimate weighed */
    uint8_t unsuccessful_ends;
    uint8_t fine_steps_left;
    uint8_t use_second_values;
    uint8_t use_second_saved;
    uint8_t search_stop;
    uint8_t far_half;
    uint8_t sweep_start_mark;
    uint8_t start_above_mid;
    uint16_t search_frames;    /* frames since the search started */
    /* The monitor. */
    uint8_t low_light_hold;
    uint8_t reference_held;    /* the monitor holds a reference of the focused scene */
    uint8_t recheck_count;
    uint32_t ref_brightness;
    uint32_t change_frames;
    uint32_t change_counts[AF_COUNTS]; /* windows by their second-set change, per frame */
    uint32_t search_veto;      /* bits 1 to 64, see the design sheet */
    uint8_t search_running;    /* a search ran since the monitor last took a reference */
} af_search_state;

/* The monitor's reference of the focused scene and the scene-change check's frame counts. */
typedef struct af_monitor_ref {
    uint32_t* ref_first;
    uint32_t* ref_second;
    float* ref_weight;
    int32_t ref_exposure;
    uint32_t rise_counts[AF_COUNTS];
    uint32_t fall_counts[AF_COUNTS];
    uint32_t second_counts[AF_COUNTS]; /* second value against ref_second: [2] 1/k1, [4] 1/k3 */
    uint32_t weight_counts[AF_COUNTS]; /* weight against ref_weight: [3] 1/k2, [0] 1/k3, [2] 1/k4, [1] 1/k5 */
    int32_t strongest_window;
    uint8_t change_seen;        /* a brightness jump confirmed the change: no vetoes */
    uint8_t max_frame_difference;
    uint8_t unsuccessful_age;
    uint16_t fall_outside_windows;
    uint16_t unchanged_windows; /* windows still changing from frame to frame */
    uint16_t steady_windows;
    uint16_t marked_windows;
    float quiet_gain;
    uint32_t stable_frames;
    uint32_t quiet_frames;
    uint32_t change_frames;
} af_monitor_ref;

/* Per-window statistics of a sweep (the window update keeps them; the search step reads them).
 * Second-set arrays are used only while the statistics carry a second plane. */
typedef struct af_sweep_stats {
    int32_t* fv_max;             /* largest value since the search began */
    int32_t* fv_min;             /* smallest value since the search began */
    int32_t* fv_sweep_max;       /* largest value since the sweep began */
    int32_t* fv_rise_max;        /* largest height above fv_min on a rising frame */
    int32_t* fv_prev_sweep_rise; /* fv_sweep_rise as the previous sweep ended */
    int32_t* fv_sweep_rise;
    int32_t* fv_rise;            /* increase from the previous frame, else 0 */
    int32_t* fv_fall;            /* decrease from the previous frame, else 0 */
    int32_t* fv_prev_rise;
    int32_t* fv_prev_fall;
    int32_t* fv_prev;            /* the previous frame's value */
    int32_t* fv_gain;
    int32_t* fv_level;
    int32_t* rise_level;
    int32_t* peer_index;         /* -1 without a peer */
    int32_t* rise_count;         /* rises of the sweep; below 1 the peak estimate leads the step */
    float* step_ratio;           /* the next step's share asked by the window */
    float* direction_weight;
    int32_t* fv2_sweep_max;
    int32_t* fv2_rise;
    int32_t* fv2_fall;
    int32_t* fv2_prev_rise;
    int32_t* fv2_prev;
    int32_t* fv2_max;            /* the second set's extremes since the search began */
    int32_t* fv2_min;
    int32_t* fv2_rise_max;       /* the second set's rise_max */
    int32_t* fv_start;           /* the value as the pass began */
    int32_t* fv_floor;           /* the smoothed value on the last falling frame (raised only) */
    int32_t* peak_to_floor;
    int32_t* fall_max;           /* largest fall below fv_sweep_max on a falling frame */
    int32_t* window_trend;
    int32_t* prev_window_state;
    uint8_t* above_floor_frames;
    uint8_t* flag_bits;
    int32_t range_counts[AF_COUNTS]; /* swing tallies: [0] 1/32, [1] 1/18, [2] 1/24, [4] 1/7 */
    uint32_t rise_tallies[3];        /* rise_max over fv_sweep_max: 1/7, 1/18, 1/32 */
    uint32_t fall_tallies[4];        /* fall_max over fv_sweep_max: 1/7, 1/18, 1/24, 1/32 */
    uint32_t first_fall_tallies[4];  /* the same while sweep is 1 and direction -1 */
    uint32_t turned_count;           /* windows that turned from rising to falling this frame */
    uint32_t falling_count;          /* candidate windows falling this frame */
    uint32_t low_count;              /* candidate windows whose swing stays under 1/32 */
    uint32_t rise_class_counts[4];
    uint32_t fall_class_counts[5];
    uint32_t flag_hits, flag_hits_rise, flag_cross_hits, class3_hits;
    int32_t fv_p30, fv_p875;
    int32_t reference_level;     /* the level a window's own is weighed against moving + */
    int32_t sweep_start_position;
    uint8_t verify_frames;       /* frames spent in the verification sweep */
} af_sweep_stats;

/* Per-window peak tracking of the search. */
enum {
    AF_TRACK_PEAK = 0,     /* the first set's peak is established */
    AF_TRACK_PEAK2 = 1,    /* the second set's */
    AF_TRACK_PASSED = 2,   /* the first set is clearly past its peak */
    AF_TRACK_START = 3,    /* fell on a search's first frame */
    AF_TRACK_SELECTED = 4, /* in the selected list */
    AF_TRACK_CONFIRM = 5,  /* kept by the sweep steps */
    AF_TRACK_FLAG = 6,
    AF_TRACK_MASKS = 7
};
enum {
    AF_COUNT_TEXTURED = 0,
    AF_COUNT_TEXTURED_UPPER = 1,
    AF_COUNT_LOW_START = 2,
    AF_COUNT_PEAK_NEAR = 3,
    AF_COUNT_PEAK_CLOSE = 4,
    AF_COUNT_PEAK_AGREES = 5,
    AF_TRACK_COUNTERS = 6
};
typedef struct af_peak_track {
    uint32_t* masks[AF_TRACK_MASKS];
    double* coef_a;
    double* coef_b;
    double* coef_c;
    uint8_t* fit_valid;
    int32_t* peak_position;
    int32_t* peak_low;
    int32_t* peak_high;
    int32_t* peak2_position;
    int32_t* peak2_low;
    int32_t* peak2_high;
    int32_t* prev_peak_position;
    int32_t* prev_peak2_position;
    int32_t* first_sweep_peak;
    int32_t* first_sweep_low;
    int32_t* first_sweep_high;
    int32_t* first_sweep_peak2;
    int32_t* first_sweep_low2;
    int32_t* first_sweep_high2;
    int32_t* selected_positions; /* descending */
    int32_t* selected_windows;
    int32_t start_count;
    int32_t peak_position_min, peak_position_max;
    int32_t best_window;         /* -1 when none */
    uint16_t selected_count;
    uint16_t counts[AF_TRACK_COUNTERS];
} af_peak_track;

/* Block A: the 144-byte header. */
typedef struct af_persist_a_header {
    uint64_t address_0;
    uint64_t data_1;           /* learning: u16 class count in the low bits */
    uint64_t addresses_2[9];   /* slots 2 to 10 */
    uint64_t data_11;
    uint64_t addresses_12[3];  /* slots 12 to 14 */
    uint16_t lens_travel;      /* 120 */
    uint16_t reserved_122[2];
    uint16_t near_position;    /* 126 */
    uint64_t data_16;
    uint64_t address_17;
} af_persist_a_header;
AF_LAYOUT(sizeof(af_persist_a_header) == 144 && offsetof(af_persist_a_header, data_1) == 8 &&
              offsetof(af_persist_a_header, data_11) == 88 && offsetof(af_persist_a_header, lens_travel) == 120 &&
              offsetof(af_persist_a_header, near_position) == 126 && offsetof(af_persist_a_header, data_16) == 128 &&
              offsetof(af_persist_a_header, address_17) == 136,
          "persisted block A header");

typedef struct af_persist_a_view {
    af_persist_a_header* header;
    uint8_t* position_records;     /* R x 20 bytes */
    int32_t* position_values_1;    /* R */
    uint16_t* position_values_2;   /* R */
    int32_t* position_values_3;    /* R */
    int32_t* position_values_4;    /* R */
    uint8_t* learning_1;           /* 8 */
    uint8_t* learning_2;           /* 8 */
    uint32_t* class_histogram_1;   /* 16 x 30 */
    uint32_t* class_values_1;      /* 16 */
    uint8_t* class_keys;           /* 16 x 24 */
    uint16_t* class_counts_1;      /* 16 */
    uint32_t* class_histogram_2;   /* 16 x 30 */
    uint32_t* class_values_2;      /* 16 */
    uint16_t* class_counts_2;      /* 16 */
} af_persist_a_view;

/* Block B: the 272-byte header, the two bin arrays around a 40-byte middle, a 280-byte tail. */
typedef struct af_persist_b_header {
    oxa_lens_table lens_table;
    uint32_t reserved_44;
    uint64_t addresses[23];
    uint16_t bin_count;       /* 232 */
    uint8_t reserved_234[6];
    uint64_t fields[4];       /* 240; the third starts 0x7F7F7F7F */
} af_persist_b_header;
AF_LAYOUT(sizeof(af_persist_b_header) == 272 && offsetof(af_persist_b_header, addresses) == 48 &&
              offsetof(af_persist_b_header, bin_count) == 232 && offsetof(af_persist_b_header, fields) == 240,
          "persisted block B header");

typedef struct af_persist_b_mid {
    uint64_t fields[3];
    uint8_t class_seen[8];    /* start as 1 */
    uint64_t field_4;         /* starts 0x7F7F7F7F */
} af_persist_b_mid;
AF_LAYOUT(sizeof(af_persist_b_mid) == 40 && offsetof(af_persist_b_mid, class_seen) == 24, "block B middle");

typedef struct af_persist_b_tail {
    uint64_t fields[7];       /* the first starts 0x7F7F7F7F */
    int32_t threshold_base[AF_LIGHT_CLASSES];
    int32_t limit[AF_LIGHT_CLASSES];
    float sharpness_factor[AF_LIGHT_CLASSES];
    uint16_t sample_count[AF_LIGHT_CLASSES];
} af_persist_b_tail;
AF_LAYOUT(sizeof(af_persist_b_tail) == 280 && offsetof(af_persist_b_tail, threshold_base) == 56 &&
              offsetof(af_persist_b_tail, sharpness_factor) == 184 && offsetof(af_persist_b_tail, sample_count) == 248,
          "block B tail");

typedef struct af_persist_b_view {
    af_persist_b_header* header;
    uint32_t* bins_1;         /* B */
    af_persist_b_mid* mid;
    uint32_t* bins_2;         /* B */
    af_persist_b_tail* tail;
} af_persist_b_view;

/* Sizes of the two blocks for lens range R and bin count B. */
uint64_t af_persist_a_size(uint32_t lens_range);
uint64_t af_persist_b_size(uint32_t bins);

enum { AF_LOG_SCALARS = 10 };

typedef struct oxa_af_state {
    int32_t mode;
    int32_t range_word;
    int32_t metering_word;
    int32_t trigger;
    int32_t last_trigger;
    int32_t manual_distance;
    int32_t manual_value;
    int32_t manual_lens_position;
    uint8_t manual_kind;
    af_tuning tuning;
    af_optics optics;
    af_grid grid;
    oxa_lens_table lens_table;
    oxa_lens_table lens_table_ref;
    uint8_t use_ref_table;
    uint32_t brightness_ring[4];
    int32_t exposure_time_ring[5];
    int32_t total_exposure_ring[5];
    uint8_t frame_difference_ring[2];
    int32_t total_exposure_delta;
    float orientation;
    float orientation_applied;
    uint8_t assist_seen;

    af_focus_values values;
    af_window_changes changes;
    af_window_eval eval;
    af_window_block windows;
    af_search_counters counters;
    af_candidate_stats candidates;
    af_search_peak peak;
    af_search_state search;
    af_sweep_stats sweep;
    af_peak_track track;
    af_monitor_ref monitor;

    int32_t* logs[AF_LOG_SCALARS]; /* 24 entries each, in the order of the log stage */
    int32_t* log_fv1;              /* 24 x N */
    int32_t* log_fv2;              /* 24 x N, null without plane 2 */

    int32_t prev_lens_position;
    uint8_t search_conclusive;
    uint8_t learning_done;
    uint8_t compensation_result;
    uint16_t state_counters[2];
    uint32_t state_counter;
    uint32_t centre_windows[4]; /* above, left, right, below */
    int16_t centre_window;
    int32_t corner_windows[4];  /* top-left, top-right, bottom-left, bottom-right; -1 without */
    uint16_t bottom_row_start;
    uint32_t centre_cross_mask;
    int32_t lens_moving_count;
    uint32_t skip_count;
    int32_t frame_count;
    int32_t last_lens_position;
    uint64_t lens_command_time; /* the run's time stamp of the last lens command */
    int16_t light_class;
    uint8_t trigger_hold;
    uint8_t trigger_done;
    uint8_t lens_settling;
    uint8_t stats_valid;
    uint8_t assist_requested;
    uint8_t learning_enabled; /* set by the learning stages */

    qv_oxa_af_results* results;
    qv_oxa_af_bracket_results* bracket_results;
    uint16_t* bracket_distances;
    int32_t* bracket_positions;
    uint64_t persist_a_size, persist_b_size;
    uint8_t* persist_a;
    uint8_t* persist_b;
    af_persist_a_view a;
    af_persist_b_view b;
    uint32_t persist_versions[2];
    uint32_t lens_range;
    uint32_t bins;
    uint32_t* scratch;  /* N + 1 values for the rank selections */
    qv_mkn* mkn;
    const char* mkn_key;
    void* initial_arrays[17];
} oxa_af_state;

/* ---- state (af_state.c) ---- */
oxa_af_state* af_init(struct oxa_tuning_context* context, struct oxad_handler* oxad, qv_mkn* mkn, const char* key);
void af_deinit(oxa_af_state* state);
/* The threshold ladder T0..T10 from base b (b of 0 takes 0x20000; b is bounded so 32b fits). */
void af_threshold_ladder(uint32_t base, int32_t out[AF_THRESHOLDS]);
void af_init_centre_windows(oxa_af_state* state);
uint32_t af_mask_words(uint32_t windows);
/* The second-plane arrays: taken away while the statistics carry one plane, put back after. */
void af_drop_plane_2_arrays(oxa_af_state* state);
void af_restore_array_pointers(oxa_af_state* state);

/* The state that holds a result record handed out by the run (tools and tests). */
const oxa_af_state* af_state_of_results(const qv_oxa_af_results* results);

/* ---- persisted blocks and bracketing (af_persist.c) ---- */
void af_persist_carve(oxa_af_state* state);
int af_persist_validate_a(const oxa_af_state* state);
int af_persist_validate_b(const oxa_af_state* state);
/* A learnt table the stages can divide by: rising, entries 1 < 3 < 7 < 9, on the lens. */
int af_persist_table_usable(const oxa_af_state* state, const oxa_lens_table* table);
void af_persist_defaults_a(oxa_af_state* state);
void af_persist_defaults_b(oxa_af_state* state);
void af_get_oxad_record(qv_binary_data* out, const oxa_af_state* state, uint32_t name);
int32_t af_bracket_internal(oxa_af_state* state, uint8_t count, int32_t lens_position, uint32_t mode);

/* ---- lens conversions (af_lens.c) ---- */
int32_t af_lens_position_to_distance(const oxa_lens_table* table, const af_optics* optics, int32_t position);
int32_t af_lens_position_from_distance(const oxa_lens_table* table, const af_optics* optics, uint32_t distance);
uint32_t af_lens_position_from_value(const oxa_lens_table* table, const af_optics* optics, uint32_t value);
int32_t af_dof_target_position(const oxa_lens_table* table, const af_optics* optics, int32_t a, int32_t b);
int32_t af_lens_table_orientation_shift(const int32_t source[OXA_LENS_TABLE_ENTRIES],
                                        int32_t destination[OXA_LENS_TABLE_ENTRIES], const af_optics* optics,
                                        float orientation);

/* ---- shared routines (af_shared.c) ---- */
uint8_t af_is_null(const void* p);
float af_lens_position_weight(oxa_lens_table table, int32_t position, float w);
int af_window_is_centre_cross(uint32_t window, const oxa_af_state* state);
int af_window_is_corner(uint32_t window, const oxa_af_state* state);
void af_window_drop(oxa_af_state* state, uint8_t word, uint8_t bit);
int32_t af_round(float x);
float af_atan_falloff(int32_t i, float a, float b);
static inline int af_bit_test(const uint32_t* mask, uint32_t i) { return (mask[i / 32u] >> (i % 32u)) & 1u; }
static inline void af_bit_set(uint32_t* mask, uint32_t i) { mask[i / 32u] |= 1u << (i % 32u); }
static inline void af_bit_clear(uint32_t* mask, uint32_t i) { mask[i / 32u] &= ~(1u << (i % 32u)); }

/* ---- small stages (af_small_stages.c) ---- */
int af_roi_changed(const int32_t region[4], const oxa_af_state* state, uint8_t percent);
void af_roi_remember(oxa_af_state* state);
int af_lens_settling(const struct oxa_statistics_slot* stats, uint64_t lens_timestamp, int64_t wait);
void af_frame_reset(oxa_af_state* state);
int af_focus_still_valid(const oxa_af_state* state);
int af_window_value_pick(const af_search_peak* peak, const af_window_block* windows, const oxa_lens_table* table,
                         int32_t window, uint32_t* out);
int32_t af_window_value_from_neighbours(const af_search_peak* peak, const af_window_block* windows,
                                        const af_grid* grid, const oxa_lens_table* table, int32_t window,
                                        uint32_t fallback, uint32_t* miss_count);

/* ---- window layout and statistics (af_windows.c) ---- */
int32_t af_update_window_layout(struct oxa_statistics_slot* stats, oxa_af_state* state, int capture);
af_focus_values* af_collect_window_statistics(oxa_af_state* state, struct oxa_statistics_slot* stats,
                                              const af_grid* grid, int capture, float confidence);

/* ---- focus-value history (af_history.c) ---- */
void af_window_history_update(af_focus_values* values, oxa_af_state* state);
int32_t af_focus_level_histogram(af_focus_values* values, oxa_af_state* state, uint32_t window, uint8_t word,
                                 uint8_t bit);
int32_t af_highlight_window_check(af_focus_values* values, oxa_af_state* state, uint32_t window, uint8_t word,
                                  uint8_t bit, uint32_t a, uint32_t b, uint32_t c);
uint8_t af_statistics_are_new(af_focus_values* values, oxa_af_state* state);

/* ---- per-window evaluation (af_eval.c) ---- */
void af_evaluate_windows(const int32_t thresholds[AF_THRESHOLDS], oxa_lens_table table, af_window_block windows,
                         const af_focus_values* values, af_window_eval* eval, const af_window_changes* changes,
                         const qv_oxa_af_results* results, const af_optics* optics, uint16_t window_count,
                         int32_t lens_position, float expected_ratio, int32_t trigger);
void af_evaluation_summary(const af_window_changes* changes, af_window_eval* eval, uint32_t t7);

/* ---- three-point peak fit (af_peak_fit.c) ---- */
typedef struct af_fit_input {
    const uint32_t* value_ring;    /* 7 x N: a focus-value history */
    const uint32_t* position_ring; /* 7 x N: the lens positions of its frames */
    int32_t frame_count;
    uint32_t search_flags;
    int32_t previous_direction;
    int32_t direction;
    uint8_t peak_seen;
    uint32_t* start_mask;          /* windows that fell on a search's first frame; or null */
    int32_t* start_count;
} af_fit_input;
typedef struct af_fit_result {
    float a, b, c; /* the parabola a x^2 + b x + c */
    uint8_t valid;
} af_fit_result;
/* The lens position of the window's peak from its last three samples, or default_position when
 * they do not bracket a peak in the search direction; out (may be null) gets the parabola. */
int32_t af_fit_peak(const af_fit_input* in, int32_t default_position, uint32_t n, uint32_t window,
                    af_fit_result* out);

/* ---- per-window peak tracking (af_peak_track.c) ---- */
void af_track_peak(oxa_af_state* state, int32_t lens_position, uint32_t window);
void af_track_peak2(oxa_af_state* state, int32_t lens_position, uint32_t window);

/* ---- rise and fall classes (af_window_classes.c) ---- */
int32_t af_evaluate_window(oxa_af_state* state, int32_t lens_position, uint32_t window);
void af_count_fall_classes(oxa_af_state* state, uint32_t window);

/* ---- window selection and flag (af_window_select.c) ---- */
int af_peaks_agree(const oxa_af_state* state, uint32_t window);
int af_peak_repeats(const oxa_af_state* state, uint32_t window);
int af_fall_confirms(const oxa_af_state* state, uint32_t window, float s2);
int af_drop_confirms(const oxa_af_state* state, uint32_t window, float s3);
int af_window_counts_allow(const oxa_af_state* state, uint32_t window, float s1);
uint8_t af_select_window(oxa_af_state* state, uint32_t window);
void af_window_flag(oxa_af_state* state, uint32_t window);

/* ---- the per-window search step (af_window_search.c) ---- */
/* The rejection tests answer 1 to keep the window, 0 once they have dropped it. */
int af_reject_flat_window(oxa_af_state* state, int32_t lens_position, uint32_t window);
int af_reject_disjoint_peak(oxa_af_state* state, uint32_t window);
int af_reject_out_of_reach(oxa_af_state* state, int32_t lens_position, uint32_t window);
int af_reject_unsteady(oxa_af_state* state, int32_t lens_position, uint32_t window);
void af_window_reject(oxa_af_state* state, int32_t lens_position, uint32_t window);
void af_window_search(oxa_af_state* state, int32_t lens_position, uint32_t window);

/* ---- next lens position (af_next_position.c) ---- */
float af_step_weight(int32_t trigger, int32_t direction);
/* The next coarse step's position (not clamped to the lens range). */
int32_t af_next_lens_position(oxa_af_state* state, int32_t lens_position);

/* ---- sweep statistics and scene kind (af_window_update.c) ---- */
void af_window_update(oxa_af_state* state, int32_t lens_position, uint32_t window);
/* The drop chain of a window in the candidate mask. */
void af_window_update_marked(oxa_af_state* state, int32_t lens_position, uint32_t window);
void af_mark_rising_windows(oxa_af_state* state);
/* Counts the window into change_counts by its frame-to-frame change; 0. */
int32_t af_tally_window_changes(oxa_af_state* state, uint32_t window);
/* The scene kind from the six window-class counts; 32 when they do not add up to n. */
int32_t af_classify_scene(oxa_af_state* state, uint32_t n);

/* ---- the sweeps (af_search.c, af_search_verify.c) ---- */
void af_search_sweep(oxa_af_state* state, int32_t lens_position);
void af_sweep_track(oxa_af_state* state, int32_t lens_position);
int32_t af_direction_hint(const oxa_af_state* state, int32_t lens_position);
void af_sweep_decide(oxa_af_state* state, int32_t lens_position);
void af_save_peak_candidates(oxa_af_state* state);
void af_sweep_restart_windows(oxa_af_state* state);
void af_search_verify(oxa_af_state* state, int32_t lens_position);
void af_verify_finish(oxa_af_state* state, int32_t lens_position);
/* The chosen window's peak position, of the second set when use_second_values is set. */
int32_t af_chosen_peak(const oxa_af_state* state, int32_t fallback);

/* ---- endings and the fine approach (af_search_end.c) ---- */
int af_search_failed(const oxa_af_state* state);
void af_search_stopped(oxa_af_state* state, int32_t lens_position);
void af_sweep_no_peak(oxa_af_state* state, int32_t lens_position);
/* The approach sign, -1 or +1; sets fine_step and fine_steps_left. */
int8_t af_fine_step_plan(oxa_af_state* state, int32_t lens_position);
void af_fine_approach(oxa_af_state* state, int32_t lens_position);
void af_fine_approach_step(oxa_af_state* state, int32_t lens_position);

/* ---- peak-side and turn tests (af_peak_side.c) ---- */
enum {
    AF_SIDE_EXPOSURE = 1, /* the exposure-steady test holds */
    AF_SIDE_LOW_END = 2,  /* below the infinity position with the windows falling */
    AF_SIDE_PASSED = 4,   /* windows fell from a peak they rose to */
    AF_SIDE_BEHIND = 8,   /* windows fell from the pass's start without rising */
    AF_SIDE_CHANGED = 16  /* the chosen window changed */
};
/* The frame's support counts the tests compare (af_side_counts fills them). */
typedef struct af_side_counts {
    uint32_t passed;     /* candidates that rose to a peak and fell from it this frame */
    uint32_t behind;     /* candidates falling this frame that never rose in the pass */
    uint32_t rising;     /* candidates still rising */
    uint32_t key_rising; /* centre-cross candidates still rising clearly */
    uint8_t centre_unseen; /* the centre window takes part but has not risen above the floor */
} af_side_counts;
void af_side_counts_get(const oxa_af_state* state, af_side_counts* out);
/* The lens has passed the closest-focus end (travelling -1) or the table's start (+1). */
int af_at_range_end(const oxa_af_state* state, int32_t lens_position);
/* Some window rose above the noise floor and swung by a clear share of its level. */
int af_curve_seen(const oxa_af_state* state);
uint16_t af_peak_side_forward(oxa_af_state* state, int32_t lens_position);
int af_peak_side_backward(oxa_af_state* state, int32_t lens_position);
int af_peak_side_confirm(oxa_af_state* state, int32_t lens_position, uint16_t forward_bits);
int af_verify_reverse_check(oxa_af_state* state, int32_t lens_position);

/* ---- stop check (af_stop_check.c) ---- */
uint8_t af_search_stop_check(oxa_af_state* state, int32_t lens_position);

/* ---- scene-change check and vetoes (af_scene_change.c) ---- */
void af_take_reference(oxa_af_state* state);
/* 1 when the scene changed against the reference and settled; sensitivity gets the start's. */
int af_scene_change_check(oxa_af_state* state, int32_t lens_position, float* sensitivity);
int af_brightness_straight(const oxa_af_state* state);
int af_change_decision_due(const oxa_af_state* state, uint32_t brightness);
uint32_t af_ring_spread(const int32_t* ring, const uint32_t* idx, uint32_t n);
int32_t af_search_vetoes(oxa_af_state* state, int32_t lens_position);

/* ---- lens-position learning (af_learning.c) ---- */
typedef struct af_learning {
    float weight_sum;
    float weighted_position_sum;
    uint32_t sample_count;
    uint16_t lowest_position, highest_position;
    uint16_t learned_position;
    uint16_t range_top;
} af_learning;
float af_logistic_weight(int32_t p, int32_t a, int32_t b, float k);
void af_learning_read(const af_persist_a_header* header, af_learning* out);
int32_t af_learn_lens_position(oxa_af_state* state, int32_t lens_position);
void af_learning_rebuild(oxa_af_state* state);
int af_learning_valid(const oxa_af_state* state);
enum { AF_CHANGE_RING = 20, AF_QUIET_LEVEL = 7 };
/* Counts one sample of position x by its kind (quiet up to level 7, else noisy), inside the
 * learning range or beyond it; old_level is the position's level before the sample. */
void af_count_position_kind(oxa_af_state* state, int32_t x, uint16_t old_level);
/* The sweep's sample at the lens position and the previous one: the largest frame-to-frame
 * change of the candidates in percent, into each position's ring of change levels. */
void af_learn_position_sample(oxa_af_state* state, int32_t lens_position);
/* a + round((d - c) x |a - b| / |c - b|), halves away from zero; a when c = b. */
int32_t af_extrapolate(int32_t a, int32_t b, int32_t c, int32_t d);
/* The first bin of the class's 30 from its start bin at which the running sum holds a sample and
 * exceeds trunc(count x fraction); bin 29 at the latest. */
uint32_t af_histogram_bin_at(const uint32_t* histogram, const uint32_t* counts, const uint16_t* start_bins,
                             float fraction, uint32_t cls);

/* ---- range learning (af_range_learning.c) ---- */
/* One group's position lists (block B; see af_range_learning.c for the layout). */
typedef struct af_position_group {
    uint16_t low_count, high_count;
    uint16_t low_edge_index, high_edge_index;
    uint16_t low_edge;    /* the low list's highest entry */
    uint16_t high_bottom; /* the high list's extreme: its highest entry */
    uint32_t low_mean;
    uint16_t low_top;     /* the low list's extreme: its lowest entry (starts 0x7F7F) */
    uint16_t high_edge;   /* the high list's lowest entry (starts 0x7F7F) */
    uint32_t high_mean;
    uint32_t low_weight, high_weight;
} af_position_group;
AF_LAYOUT(sizeof(af_position_group) == 32 && offsetof(af_position_group, low_top) == 16, "position group record");
/* The learnt end figures of the final-position histogram (block B's middle record). */
typedef struct af_learned_bounds {
    uint16_t low_level, low_start, low_end, low_width, low;
    uint16_t high_level, high_start, high_end, high_width, high;
    uint16_t reserved[2];
} af_learned_bounds;
AF_LAYOUT(sizeof(af_learned_bounds) == 24, "learned bounds record");
af_position_group* af_group_record(const oxa_af_state* state, uint32_t group);
af_learned_bounds* af_bounds_record(const oxa_af_state* state);
void af_range_defaults(oxa_af_state* state);
int af_range_valid(const oxa_af_state* state);
void af_list_add(uint16_t value, uint16_t* list, uint16_t* count);
int af_list_remove(uint16_t value, uint16_t* list, uint16_t* count);
uint16_t af_list_replace_edge(int32_t value, uint16_t* list, uint16_t count, uint16_t* edge, uint16_t* index,
                              int high);
void af_group_means(oxa_af_state* state, uint32_t group, int high);
void af_group_move(oxa_af_state* state, uint16_t old_level, int32_t x);
void af_update_position_groups(oxa_af_state* state, int32_t x, uint16_t old_level);
/* Moves the ends of block B's lens table towards the learnt figures; bits 1 (entry 0), 2 (entry
 * 1), 4 (entry 9) for the entries moved. */
uint32_t af_adjust_learned_table(oxa_af_state* state);
/* Refreshes the learnt end figures; bits 1 (low), 2 (high) for a walk that ran out first. */
uint32_t af_update_learned_bounds(oxa_af_state* state);
/* After a search that ended focused at p: the final position, the table and the figures. */
void af_learn_search_end(oxa_af_state* state, int32_t lens_position);
int af_search_end_learnable(const oxa_af_state* state);

/* ---- focus verification (af_verify.c) ---- */
typedef struct af_prediction {
    int32_t age_a, age_b; /* the bracketing history frames */
    float fraction;       /* where the lens lies from a towards b */
    float drop_limit, rise_limit, spread_scale, share;
} af_prediction;
/* Looks back from age k for history frames on both sides of p; 1 when found. */
int af_history_bracket(const oxa_af_state* state, int32_t p, int32_t k, uint8_t* a, uint8_t* b, float* fraction);
/* 1 when more than the share of the windows disagree with the values the bracket predicts. */
int af_focus_prediction_check(const oxa_af_state* state, int32_t p, const af_prediction* c);
/* 0 when more than N/3 windows turned or lost their second value since the last frames. */
int af_windows_consistent(const oxa_af_state* state);

/* ---- scene classes (af_class.c) ---- */
/* The class of the frame's AF grid configuration, appended when new (the 17th and later share
 * class 15); without an AF grid 0, or -1 while no class is stored. */
int16_t af_find_class(struct oxa_statistics_slot* stats, oxa_af_state* state);
/* The frame's per-window weight and first focus value into the class's histograms. */
void af_learn_window_samples(oxa_af_state* state);

/* ---- monitor and search start (af_monitor.c) ---- */
int32_t af_search_monitor(struct oxa_statistics_slot* stats, oxa_af_state* state, int32_t lens_position);
int32_t af_coarse_step_base(const oxa_af_state* state);
void af_search_start(oxa_af_state* state, int32_t lens_position);

/* ---- peak estimate (af_peak_estimate.c) ---- */
/* 1 when a or b is null or b[i] is 0, else whether a[i] / b[i] - base exceeds limit. */
int af_ratio_exceeds(const int32_t* a, const int32_t* b, uint32_t i, int32_t base, int32_t limit);
/* From window, moves to the candidate with an established peak nearest below (under 255) while
 * that neighbour lies more than limit below, dropping each window left; returns where it ends. */
int32_t af_follow_peak_neighbour(oxa_af_state* state, int32_t window, uint32_t n, int32_t limit);
/* Chooses the window that carries the search and settles its peak; 1 when an estimate exists. */
int af_estimate_peak(oxa_af_state* state, int32_t lens_position);

/* ---- the run (af_run.c) ---- */
int32_t af_run_internal(struct oxa_statistics_slot* stats, oxa_af_state* state, uint32_t trigger, uint32_t mode,
                        uint32_t range_word, uint32_t metering_word, uint32_t assist_mode, const int32_t* region,
                        int32_t lens_position, uint64_t lens_timestamp, const qv_oxa_af_manual* manual,
                        uint8_t reset);
void af_reset_search(oxa_af_state* state);
void af_roi_reset(oxa_af_state* state);
int af_roi_is_valid(const oxa_af_state* state);
int af_assist_light_needed(struct oxa_statistics_slot* stats, const af_tuning* tuning, uint32_t assist_mode);
int af_compensate_exposure(oxa_af_state* state, af_focus_values* values);
int32_t af_search_dispatch(struct oxa_statistics_slot* stats, oxa_af_state* state, int32_t lens_position);

#ifdef __cplusplus
}
#endif

#endif
