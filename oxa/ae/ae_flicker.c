/* Anti-flicker detection.
 *
 * Lamps on mains power pulse at twice the mains frequency. A rolling-shutter sensor starts each
 * row a little after the previous one, so the pulses show as horizontal bands whose period in
 * rows is fixed by the sensor's readout time. The detector sums the luma of each statistics
 * row, removes the scene (by comparing with the previous frame, or by subtracting a moving
 * average when nothing moves between frames), and walks the remaining ripple for alternating
 * maxima and minima. The mean distance between them, through the readout time, gives the mains
 * frequency. A frequency counts only when three consecutive frames agree, and an answer needs
 * two decisions in a row, or a steady median over five frames, so that a striped scene or a
 * pan does not switch the exposure to a wrong period. */

#include "oxa/ae/ae_flicker.h"

#include <math.h>
#include <string.h>

#include "oxa/statistics_derived.h"

/* Each call of ae_flicker_detect advances frame_counter, which picks one of four profile slots and
   one of three signal slots; frame_reset must clear both before row_profile_accumulate adds the
   new rows. detect_ratio works on the new and the previous profile, and while it has found nothing
   detect_direct filters the new profile alone. Both pass their ripple to flicker_period_analyze,
   which leaves half-period sums and counts in the signal slot. consistency compares the three
   signal slots, and the frequency goes through flicker_frequency_decide, once directly and once by
   way of a history. */
enum { DIR_NONE, DIR_RISING, DIR_FALLING };
/* PAIRS caps the extrema arrays and is also the wrap length of the position list. The loop in
   consistency runs to a literal 3, so it must change together with SIGNAL_SLOTS. */
enum { PROFILE_SLOTS = 4, SIGNAL_SLOTS = 3, PAIRS = 256, MEDIAN_SAMPLES = 5 };
/* Must be larger than the samples, so that the first falling sample after a peak replaces it as
   the valley. */
#define VALLEY_START 0x01010101

static int32_t iabs(int32_t v)
{
    return v < 0 ? -v : v;
}

/* Slots are laid out rows_max apart, whatever the grid height, so a change of height does not move
   them. The sums and counts must be zero before flicker_period_analyze runs, because it adds to
   them. */
static void frame_reset(ae_flicker_state* f, uint32_t rows)
{
    const uint32_t s = (uint32_t)f->frame_counter % PROFILE_SLOTS;
    memset(f->row_profile + s * f->rows_max, 0, rows * sizeof(uint32_t));
    memset(f->row_highpass + s * f->rows_max, 0, rows * sizeof(int32_t));
    memset(f->row_average + s * f->rows_max, 0, rows * sizeof(int32_t));
    const uint32_t i = (uint32_t)f->frame_counter % SIGNAL_SLOTS;
    f->sum_a[i] = f->sum_b[i] = 0.0f;
    f->count_a[i] = f->count_b[i] = f->amplitude[i] = 0;
    f->rows = rows;
    /* Provisional: the detectors lower it to the number of filtered samples, which consistency
       uses to widen its tolerances. */
    f->samples = rows;
}

static void row_profile_accumulate(ae_flicker_state* f, const uint8_t* luma, uint32_t width, uint32_t height)
{
    uint32_t* slot = f->row_profile + ((uint32_t)f->frame_counter % PROFILE_SLOTS) * f->rows_max;
    for (uint32_t r = 0; r < height; ++r) {
        uint32_t sum = 0;
        for (uint32_t c = 0; c < width; ++c)
            sum += luma[r * width + c];
        slot[r] += sum;
    }
}

/* out[j] = mean of in[j .. j + w - 1], truncated toward zero. */
static void moving_average(const int32_t* in, int32_t* out, uint32_t start, uint32_t end, uint32_t w)
{
    /* The end is exclusive: with 100 rows and w = 39 the last start is 61, so out gets 62 values
       and its later entries stay as they were. */
    for (uint32_t j = start; j + w <= end; ++j) {
        int64_t sum = 0;
        for (uint32_t k = 0; k < w; ++k)
            sum += in[j + k];
        out[j] = (int32_t)(sum / (int64_t)w);
    }
}

/* Shifts an extremum toward the neighbour closer to it in value, by at most half a row. With
   previous 8, value 10 and next 4, d1 is 6 and d2 is 2, so the position moves by -4 / 12, a third
   of a row back. */
static float peak_refine(float position, int32_t value, int32_t next, int32_t previous)
{
    const float d1 = (float)iabs(value - next), d2 = (float)iabs(value - previous);
    /* Equal neighbours on both sides would divide zero by zero below; a flat run keeps the
       position flat_position gave it. */
    if (d1 == 0.0f && d2 == 0.0f)
        return position;
    return position - (d1 - d2) / (2.0f * (d1 > d2 ? d1 : d2));
}

/* Refined position of the extremum at plain position pos (its integer part indexes x). */
static float refine_at(const int32_t* x, uint32_t n, float pos)
{
    const int32_t p = (int32_t)pos;
    /* The first and last samples lack a neighbour, so an extremum there stays on its whole row. */
    if (p < 1 || (uint32_t)p + 1 >= n)
        return pos;
    return peak_refine(pos, x[p], x[p + 1], x[p - 1]);
}

/* A series of half-periods: the first is taken, a later one only while it stays near the mean;
 * one that does not spoils the series for the frame. */
static void series_take(float* sum, uint32_t* count, float v, float tolerance)
{
    /* The count stays set when a series is spoiled, so a later value cannot start it afresh. */
    if (*count == 0) {
        *count = 1;
        *sum += v;
        return;
    }
    /* The tolerance applies to the mean with v included. With a tolerance of 0.15 and one earlier
       value of 10, v = 11 passes (1.575 against a deviation of 1) and v = 14 fails (1.8 against
       4). */
    if (tolerance * (v + *sum) / (float)(*count + 1) > fabsf(*sum / (float)*count - v) && *sum > 0.0f) {
        *count += 1;
        *sum += v;
    } else {
        *sum = 0.0f;
    }
}

/* Set by a flat run: the position moves to the run's end or middle. */
static float flat_position(const int32_t* x, uint32_t p, float current)
{
    /* For equal samples at rows 5 to 8 the position goes from 5 to 6 at the second sample, stays
       at 6 for the third, the middle of the three, and becomes 6.5 at the fourth. Longer runs
       yield the middle of their last four samples. */
    if (p < 2 || x[p - 2] != x[p - 1])
        return (float)p;
    if (p >= 3 && x[p - 3] == x[p - 2])
        return (float)p - 1.5f;
    return p == 2 ? (float)p : current;
}

/* Walks x once and numbers the extrema so that valley k comes before peak k. When a turn completes
   an extremum, it is judged with the two before it: that triple gives a rising half-period a and a
   falling one b. Slot i must enter with zero sums and counts; the scratch arrays are shared
   between calls and set up again here. */
float flicker_period_analyze(ae_flicker_state* f, const int32_t* x, uint32_t n, int32_t T, float window, uint32_t i,
                             float tolerance, int threshold_mode)
{
    const uint32_t cap = f->rows_max < PAIRS ? f->rows_max : PAIRS;
    if (n < 3 || cap < 2)
        return -1.0f;
    int32_t* V = f->valley_values;
    int32_t* P = f->peak_values;
    float* vp = f->valley_positions;
    float* pp = f->peak_positions;
    float* vr = f->valley_refined;
    float* pr = f->peak_refined;
    float* listed = f->listed;
    memset(P, 0, cap * sizeof *P);
    memset(vp, 0, cap * sizeof *vp);
    memset(pp, 0, cap * sizeof *pp);
    memset(vr, 0, cap * sizeof *vr);
    memset(pr, 0, cap * sizeof *pr);
    for (uint32_t k = 0; k < cap; ++k)
        V[k] = VALLEY_START;
    /* A walk that starts by rising has no real valley before its first peak. The first sample
       stands in at position 0, which the test for a starting rise recognises below. */
    V[0] = x[0];
    float* sum_a = &f->sum_a[i];
    float* sum_b = &f->sum_b[i];
    uint32_t* count_a = &f->count_a[i];
    uint32_t* count_b = &f->count_b[i];
    int dir = DIR_NONE;
    float TA = 0.0f, TB = 0.0f;
    uint32_t nlisted = 0;
    int regular = 1, tail = 0;
    uint32_t k = 0;
    const int32_t T2 = 2 * T;
#define LIST(pos)                                   \
    do {                                            \
        if (nlisted < cap)                          \
            listed[nlisted] = (pos);                \
        nlisted = (nlisted + 1) % PAIRS;            \
    } while (0)
/* A peak the walk never rose into keeps its cleared value 0 at position 0; measured against a
 * valley it gives a negative half-period that spoils both series for the frame. */
#define SEEN(pk) (pp[pk] > 0.0f)
/* Neighbouring triples share a half-period. If the entry before the one just listed is the
   extremum the two triples have in common, the earlier triple has already offered that half-period
   to its series. Whole rows are compared, since the list holds refined positions. */
#define NEXT_TO_LAST_DIFFERS(pos) \
    (nlisted >= 2 && nlisted - 2 < cap && (int32_t)listed[nlisted - 2] != (int32_t)(pos))

    for (uint32_t p = 1; p < n; ++p) {
        const int32_t xp = x[p], xq = x[p - 1];
        const int32_t previous_peak = k > 0 ? P[k - 1] : P[0];
        /* A flat step keeps a rise going; otherwise it counts as falling, also at the very start. */
        int rising = xq < xp || (xp == xq && dir == DIR_RISING);
        /* In threshold mode small ripple must not create extrema. With T = 16, after a peak of 40
           a fall to 5 and a rise to 12 still count as one fall. */
        if (rising && threshold_mode && previous_peak >= T && xp < T)
            rising = 0;
        /* Overrides the rule above once the valley is deep enough: after a valley of -20 a return
           to -10 starts the rise although it is below T. It also keeps a rise alive through a dip
           that stays at -T or above, until the peak reaches T. */
        if (!rising && threshold_mode && V[k] < -T && P[k] < T &&
            ((P[k] < xp ? P[k] : xp) >= -T || (P[k] < -T && xp > V[k])))
            rising = 1;
        if (!rising) {
            const int was_rising = dir == DIR_RISING;
            if (was_rising) {
                /* The arrays are full: the walk stops and the half-periods taken so far are still
                   evaluated. */
                if (k + 1 >= cap)
                    break;
                ++k;
            }
            dir = DIR_FALLING;
            if (xp < V[k]) {
                V[k] = xp;
                vp[k] = vr[k] = (float)p;
            } else if (xp == V[k] && xp == xq) {
                vp[k] = vr[k] = flat_position(x, p, vp[k]);
            }
            /* The first falling sample closes peak k - 1, so the triple is peak k - 2, valley k -
               1, peak k - 1. */
            if (was_rising && k > 1) {
                /* Mean magnitude of the triple, with the middle extremum weighted twice. Peaks of
                   100 and 20 around a valley of -40 give 50; the peaks differ by 80, which marks
                   the whole signal as irregular. */
                const int32_t A4 = (iabs(P[k - 2]) + 2 * iabs(V[k - 1]) + iabs(P[k - 1])) / 4;
                if (SEEN(k - 2) && SEEN(k - 1) && P[k - 2] >= 0 && V[k - 1] <= 0 && P[k - 1] >= 0 &&
                    iabs(P[k - 2] - V[k - 1]) >= T2 && iabs(V[k - 1] - P[k - 1]) >= T2) {
                    pr[k - 1] = refine_at(x, n, pp[k - 1]);
                    vr[k - 1] = refine_at(x, n, vp[k - 1]);
                    pr[k - 2] = (int32_t)pp[k - 2] >= 1 ? refine_at(x, n, pp[k - 2]) : pp[k - 2];
                    const float a = pr[k - 1] - vr[k - 1];
                    const float b = vr[k - 1] - pr[k - 2];
                    LIST(pr[k - 1]);
                    f->amplitude[i] = (uint32_t)((P[k - 2] + iabs(V[k - 1]) + P[k - 1]) / 3);
                    TA += a;
                    TB += b;
                    series_take(sum_a, count_a, a, tolerance);
                    if (*count_b == 0 || NEXT_TO_LAST_DIFFERS(vp[k - 1]))
                        series_take(sum_b, count_b, b, tolerance);
                    if (iabs(P[k - 2] - P[k - 1]) > A4)
                        regular = 0;
                }
            } else if (tail && k >= 1) {
                /* When the window exceeds half the samples, a full triple may not fit. A walk that
                   began with a fall may then use its first valley and peak alone, at twice the
                   usual swing since no third extremum backs them up. */
                if (window > (float)(n / 2)) {
                    tail = 0;
                    if (V[k - 1] <= 0 && P[k - 1] >= 0 && iabs(V[k - 1] - P[k - 1]) >= 4 * T) {
                        pr[k - 1] = refine_at(x, n, pp[k - 1]);
                        vr[k - 1] = refine_at(x, n, vp[k - 1]);
                        const float d = pr[k - 1] - vr[k - 1];
                        LIST(pr[k - 1]);
                        *sum_a += d;
                        *count_a += 1;
                        TA += d;
                    }
                }
            }
        } else {
            const int was_falling = dir == DIR_FALLING;
            dir = DIR_RISING;
            if (xp > P[k]) {
                P[k] = xp;
                pp[k] = pr[k] = (float)p;
            } else if (xp == P[k] && xp == xq) {
                pp[k] = pr[k] = flat_position(x, p, pp[k]);
            }
            if (!was_falling)
                continue;
            /* The first turn follows an opening fall, so valley 0 is a real one but has no peak
               before it. */
            if (k == 0) {
                tail = 1;
                continue;
            }
            const int32_t A4 = (2 * iabs(P[k - 1]) + iabs(V[k - 1]) + iabs(V[k])) / 4;
            if (!(SEEN(k - 1) && P[k - 1] >= 0 && V[k] <= 0 && iabs(P[k - 1] - V[k]) >= T2))
                continue;
            vr[k] = refine_at(x, n, vp[k]);
            pr[k - 1] = refine_at(x, n, pp[k - 1]);
            vr[k - 1] = (int32_t)vp[k - 1] >= 1 ? refine_at(x, n, vp[k - 1]) : vp[k - 1];
            const float a = pr[k - 1] - vr[k - 1];
            const float b = vr[k] - pr[k - 1];
            /* Valley 0 is still the first sample, not a turning point, so its distance to the
               first peak is not a half-period. */
            const int starting = k - 1 == 0 && vp[0] == 0.0f;
            if (V[k - 1] <= 0 && iabs(P[k - 1] - V[k - 1]) >= T2 && !starting) {
                LIST(vr[k]);
                f->amplitude[i] = (uint32_t)((iabs(V[k - 1]) + P[k - 1] + iabs(V[k])) / 3);
                TA += a;
                TB += b;
                if (*count_a == 0 || NEXT_TO_LAST_DIFFERS(pp[k - 1]))
                    series_take(sum_a, count_a, a, tolerance);
                series_take(sum_b, count_b, b, tolerance);
                if (iabs(V[k] - V[k - 1]) > A4)
                    regular = 0;
            } else if (k == 1 && starting && window > (float)(n / 2)) {
                /* The counterpart for a walk that began with a rise: the half-period from the
                   first peak to the next valley stands alone. */
                LIST(vr[k]);
                *sum_b = b;
                *count_b += 1;
                TB += b;
            }
        }
    }
#undef LIST
#undef NEXT_TO_LAST_DIFFERS
#undef SEEN
    float mean;
    if (*count_a > 0 && *count_b > 0)
        mean = (*sum_a / (float)*count_a + *sum_b / (float)*count_b) / 2.0f;
    else if (*count_b > 0)
        mean = *sum_b / (float)*count_b;
    else if (*count_a > 0)
        mean = *sum_a / (float)*count_a;
    else
        return -1.0f;
    /* Written so that a NaN mean is rejected as well. */
    if (!(mean > 0.0f) || !regular)
        return -1.0f;
    /* The accepted half-periods must cover about 70% of the signal, in whole multiples of the
       mean. With n = 62 and a mean of 25 the factor is truncf(1.736) = 1, so 25 rows are enough.
       TA and TB take both halves of each accepted triple, so a shared half-period counts twice. */
    return truncf(0.7f * (float)n / mean) * mean <= TA + TB ? mean : -1.0f;
}

/* Frame-to-frame ratio of the row profile: the scene cancels, the bands (which move between
 * frames unless the frame rate locks to the mains) remain. */
static float detect_ratio(ae_flicker_state* f, float window, uint32_t i)
{
    const uint32_t rows = f->rows;
    const uint32_t* cur = f->row_profile + ((uint32_t)f->frame_counter % PROFILE_SLOTS) * f->rows_max;
    const uint32_t* prev =
        f->row_profile + ((uint32_t)(f->frame_counter + PROFILE_SLOTS - 1) % PROFILE_SLOTS) * f->rows_max;
    /* Short bands get little smoothing, since a wide mean would flatten them: one sample below a
       window of 6, three from 6, four from 9 on. */
    const uint32_t m = window < 6.0f ? 1u : (uint32_t)fminf(4.0f, floorf(window / 3.0f) + 1.0f);
    /* Half-periods of a few rows suffer more from rounding, so the tolerance grows from 0.15 at a
       window of 6 to 0.18 at 5, with a ceiling of 0.21. */
    const float t = window <= 6.0f ? fminf(0.21f, 0.15f * 6.0f / window) : 0.15f;
    if (rows < m + 2)
        return -1.0f; /* fewer than 3 filtered samples */
    int32_t* ratio = f->ratio_signal + i * f->rows_max;
    int32_t* smoothed = f->ratio_smoothed + i * f->rows_max;
    /* Fixed point with 1024 for a full change: 2000 after 1900 gives 51. An empty row gives 0
       rather than a division by zero. */
    for (uint32_t r = 0; r < rows; ++r)
        ratio[r] = cur[r] == 0 ? 0 : (int32_t)(((int64_t)cur[r] - (int64_t)prev[r]) * 1024 / (int64_t)cur[r]);
    const uint32_t n = rows - m + 1;
    f->samples = n;
    moving_average(ratio, smoothed, 0, rows, m);
    return flicker_period_analyze(f, smoothed, n, 0, window, i, t, 0);
}

/* Within one frame: the profile minus its moving average over about one band period. */
static float detect_direct(ae_flicker_state* f, float window, uint32_t i)
{
    const uint32_t rows = f->rows;
    const uint32_t w = (uint32_t)window;
    if (w == 0 || w + 2 > rows)
        return -1.0f; /* the window does not fit the rows */
    const uint32_t s = (uint32_t)f->frame_counter % PROFILE_SLOTS;
    const int32_t* cur = (const int32_t*)(f->row_profile + s * f->rows_max);
    int32_t* average = f->row_average + s * f->rows_max;
    int32_t* highpass = f->row_highpass + s * f->rows_max;
    const uint32_t n = rows - w + 1;
    f->samples = n;
    moving_average(cur, average, 0, rows, w);
    /* The offset w / 2 centres the mean on its row: with w = 39, row 19 is compared with the mean
       of rows 0 to 38. */
    for (uint32_t j = 0; j < n; ++j)
        highpass[j] = cur[j + w / 2] - average[j];
    return flicker_period_analyze(f, highpass, n, 16, window, i, 0.12f, 1);
}

int32_t flicker_frequency_from_period(float mean, int32_t readout_us, uint32_t rows)
{
    if (rows < 1 || !(mean > 0.0f) || readout_us <= 0)
        return 0;
    /* Two half-periods make one light pulse, and two pulses one mains cycle. With 100 rows read in
       20000 us a mean of 25 rows is a pulse of 10000 us, hence 50 Hz. */
    const float v = 1e6f / (2.0f * (2.0f * mean * (float)readout_us / (float)rows));
    return (int32_t)roundf(v);
}

/* The caller keeps previous between calls, one variable per independent stream of frequencies. 51
   followed by 49 answers 3 and then 1; a value near neither frequency breaks the run. */
uint32_t flicker_frequency_decide(int32_t frequency, uint32_t* previous)
{
    const float d50 = fabsf((float)frequency - 50.0f), d60 = fabsf((float)frequency - 60.0f);
    if (d50 < 3.0f && d50 < d60) {
        const uint32_t answer = *previous == 1 ? 1u : 3u;
        *previous = 1;
        return answer;
    }
    if (d60 < 3.0f && d60 < d50) {
        const uint32_t answer = *previous == 2 ? 2u : 3u;
        *previous = 2;
        return answer;
    }
    *previous = 3;
    return 3;
}

/* Whether the three frames' half-periods agree; the mean half-period through *mean. */
static uint32_t consistency(ae_flicker_state* f, float* mean_out, uint32_t* ca_out, uint32_t* cb_out, int* any_out)
{
    float SA = 0.0f, SB = 0.0f, mean = 0.0f;
    uint32_t CA = 0, CB = 0, consistent = 0;
    int any = 0;
    /* Visits the slots in storage order, not by age. A slot without a period is skipped and does
       not count as a disagreement. */
    for (uint32_t k = 0; k < 3; ++k) {
        if (!((f->sum_a[k] > 0.0f || f->sum_b[k] > 0.0f) && f->period[k] > 0.0f))
            continue;
        any = 1;
        const float a = fmaxf(1.0f, 30.0f / (float)(f->samples > 1 ? f->samples : 1));
        const float b = fmaxf(1.0f, 16.0f / (float)(f->amplitude[k] > 1 ? f->amplitude[k] : 1));
        /* Few samples or a weak ripple make positions less exact, so both limits widen. An
           amplitude of 16 with 30 samples gives 0.1 and 0.09; an amplitude of 4 reaches the
           ceilings of 0.15 and 0.2. */
        const float tol_p = fminf(0.15f, 0.1f * fmaxf(a, b));
        const float tol_s = fminf(0.2f, 0.09f * fmaxf(a, b));
        const float dev_p = mean > 0.0f ? fabsf(f->period[k] - mean) : 0.0f;
        /* -1 means there is nothing to compare with yet, which passes the strict comparison below
           even when the sum is 0. */
        const float dev_a =
            f->count_a[k] > 0 && CA > 0 ? fabsf(SA / (float)CA - f->sum_a[k] / (float)f->count_a[k]) : -1.0f;
        const float dev_b =
            f->count_b[k] > 0 && CB > 0 ? fabsf(SB / (float)CB - f->sum_b[k] / (float)f->count_b[k]) : -1.0f;
        if (f->sum_a[k] > 0.0f) {
            SA += f->sum_a[k];
            CA += f->count_a[k];
        }
        if (f->sum_b[k] > 0.0f) {
            SB += f->sum_b[k];
            CB += f->count_b[k];
        }
        if (CA > 0 && CB > 0)
            mean = (SA / (float)CA + SB / (float)CB) / 2.0f;
        else if (CA > 0)
            mean = SA / (float)CA;
        else if (CB > 0)
            mean = SB / (float)CB;
        /* The deviations were taken against the earlier slots, but the limits use sums that
           already include this one. */
        if (!(tol_p * mean > dev_p) || !(tol_s * SA / (float)(CA > 1 ? CA : 1) > dev_a) ||
            !(tol_s * SB / (float)(CB > 1 ? CB : 1) > dev_b)) {
            /* One outlier discards the agreement of the earlier slots too. */
            consistent = 0;
            break;
        }
        ++consistent;
    }
    *mean_out = mean;
    *ca_out = CA;
    *cb_out = CB;
    *any_out = any;
    return consistent;
}

uint32_t ae_flicker_detect(ae_flicker_state* f, oxa_statistics_slot* stats, int32_t readout_us, uint32_t vote)
{
    if (f == NULL || stats == NULL || stats->indices_used == 0 || stats->inputs[0].rgbs_grid == NULL)
        return 0;
    const qv_oxa_rgbs_grid* grid = stats->inputs[0].rgbs_grid;
    if (grid->height > f->rows_max || grid->height == 0 || grid->width == 0)
        return 0;
    /* Analysing a frame twice would advance the slots and compare the frame with itself, which
       cancels the bands. */
    if (f->computed && f->computed_frame == stats->frame_id)
        return f->result;
    const uint8_t* luma = oxa_statistics_luma_grid_get(stats, 0);
    if (luma == NULL)
        return 0;
    uint32_t answer = 3;
    float window = 1.0f;
    ++f->frame_counter;
    frame_reset(f, grid->height);
    row_profile_accumulate(f, luma, grid->width, grid->height);
    if (readout_us > 0) {
        /* Follows the readout time: 100 rows in 20000 us give 31.25, and 39.06 after the added
           quarter. Without a readout time the window stays 1, and the frequency comes out as 0. */
        window = 1e6f * (float)grid->height / (160.0f * (float)readout_us);
        window = window + 0.25f * window;
    }
    window = fmaxf(1.0f, window);
    /* The ratio needs the previous frame's profile, which an earlier call must have stored. */
    if (f->frame_counter >= 4) {
        const uint32_t i = (uint32_t)f->frame_counter % SIGNAL_SLOTS;
        f->period[i] = detect_ratio(f, window, i);
        if (f->period[i] > 0.0f)
            f->ratio_found = 1;
        /* The failed ratio attempt may have left sums in this slot, so they are cleared before the
           direct attempt adds its own. */
        if (!f->ratio_found) {
            f->sum_a[i] = f->sum_b[i] = 0.0f;
            f->count_a[i] = f->count_b[i] = 0;
            f->period[i] = detect_direct(f, window, i);
        }
        float mean;
        uint32_t CA, CB;
        int any;
        const uint32_t consistent = consistency(f, &mean, &CA, &CB, &any);
        /* Once the ratio has worked, the direct method stays off until none of the three slots
           holds a usable period. */
        if (!any)
            f->ratio_found = 0;
        int32_t frequency = flicker_frequency_from_period(mean, readout_us, f->rows);
        /* The return value is dropped on purpose: the stored decision for this frame is what gets
           compared with the vote. */
        flicker_frequency_decide(frequency, &f->last_direct_decision);
        const int agree = f->last_direct_decision == vote && (vote == 1 || vote == 2);
        /* One or two agreeing slots leave confirmed as it was, so a single missed frame does not
           drop a confirmed answer. */
        if (consistent == 3 && CA > 0 && CB > 0) {
            if (CA > 1 || CB > 1)
                f->confirmed = 1;
        } else if (consistent == 0) {
            f->confirmed = 0;
        }
        /* Unconfirmed frames enter the history as 0 and so pull the median away from a mains
           frequency. */
        if (!f->confirmed)
            frequency = 0;
        const uint32_t sample = frequency > 0 ? (uint32_t)frequency : 0;
        history_push_u32(f->frequency_history, &sample, stats->timestamp, 0, 0);
        uint32_t median = 0;
        if (f->frequency_history->count >= MEDIAN_SAMPLES)
            history_output_u32(f->frequency_history, &median);
        /* A matching vote takes the place of the second decision in a row; otherwise the median
           must decide the same twice. While the history is short the median is 0, which answers 3. */
        answer = agree && f->confirmed ? f->last_direct_decision
                                       : flicker_frequency_decide((int32_t)median, &f->last_median_decision);
    }
    f->result = answer;
    f->computed = 1;
    f->computed_frame = stats->frame_id;
    return answer;
}
