/* Dark-region analysis.
 *
 * A subject in front of a bright window or sky comes out as a dark silhouette that the
 * histogram alone cannot tell from a dark scene. The analysis finds a luma threshold in the
 * valley of the smoothed histogram above the dark peak, grows regions of cells below it from
 * 7 x 7 seed patches that hold some really dark cells, and keeps the largest well-placed region
 * whose surroundings are clearly brighter. Its outline is then matched to a head-and-shoulders
 * shape: a dome in the cell counts across one axis (the head, with lower shoulders beside it)
 * and a band reaching in from one edge along the other. The orientation of the frame decides
 * which edge the subject rises from. A clear match lets the metering raise the target so that
 * the subject, not the window, is exposed. */

#include "oxa/ae/ae_grid.h"

#include <math.h>
#include <string.h>

#include "oxa/maths/interpolation.h"
#include "oxa/maths/plane_fill.h"
#include "oxa/maths/plane_patch.h"
#include "oxa/statistics_derived.h"

/* ae_grid_analysis derives a luma threshold from the smoothed histogram with grid_box_smooth and
   grid_valley_search, and best_region grows and ranks the cells below it. region_result turns the
   winner into a score: region_profile writes the mask and the line counts, then shape_score reads
   those counts through grid_hump_score and grid_band_score. The planes, counts and histogram in
   ae_grid_work are shared scratch, so that order matters, and a new best_region call wipes the
   previous region. A weak first result may lead to a second try with a higher threshold. */
enum {
    PATCH = 7,
    BOX_BINS = 7,
    LABEL_FREE = 0,
    /* Differs from LABEL_FREE so that the cells of a rejected region cannot seed another one in
       the same pass. */
    LABEL_ERASED = 1,
    /* This label and the next one alternate: while the best region holds 2 a new one grows as 3,
       and if that wins, the following one gets 2 again. */
    LABEL_FIRST = 2,
    LUMA_CHANNEL = 5,
    LUMA_POSITIONS = 4,
    MIN_COUNT = 4,
    MKN_REGION = 148,
    MKN_SCORE = 149,
    MKN_CELLS = 150,
    MKN_LEVEL = 151
};

/* A round 7 x 7 structuring element. */
static const uint8_t k_patch[PATCH * PATCH] = {
    0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0,
};

/* Mean over an odd width, cut off at the ends of the array: centre 1 with width 7 averages entries
   0 to 4 and divides by 5. A window wholly outside the array gives 0. */
static uint32_t box_mean(const uint32_t* values, uint32_t count, int32_t centre, int32_t width)
{
    int32_t a = centre - width / 2, b = centre + width / 2;
    if (a < 0)
        a = 0;
    if (b >= (int32_t)count)
        b = (int32_t)count - 1;
    if (b < a)
        return 0;
    uint64_t sum = 0;
    for (int32_t k = a; k <= b; ++k)
        sum += values[k];
    return (uint32_t)(sum / (uint64_t)(b - a + 1));
}

/* Replaces up to 256 bins by their 7-bin means and returns the greatest height, not its bin,
   through peak. The copy in tmp is needed because later means must read unsmoothed neighbours. */
void grid_box_smooth(uint32_t* hist, uint32_t bins, uint32_t* peak)
{
    uint32_t tmp[256];
    const uint32_t n = bins < 256 ? bins : 256;
    for (uint32_t k = 0; k < n; ++k)
        tmp[k] = box_mean(hist, n, (int32_t)k, BOX_BINS);
    memcpy(hist, tmp, n * sizeof *hist);
    uint32_t best = 0;
    /* The two end bins are left out, so their own heights do not set the limits used by the valley
       search. */
    for (uint32_t k = 1; k + 1 < n; ++k)
        if (hist[k] > best)
            best = hist[k];
    *peak = best;
}

/* Walks up from bin from and returns the last bin before a lasting climb, or the end of the range
   when there is none. Limits scale with peak: for 10000 a step must exceed 50, and the climb must
   then reach 450 over the lowest value in the next two bins, 350 in two 3-bin means, or 100 in one
   5-bin mean. */
uint32_t grid_valley_search(const uint32_t* hist, uint32_t bins, uint32_t peak, uint32_t from, uint32_t to)
{
    if (bins < 6 || from >= bins)
        return from;
    /* The tests look several bins ahead of k, so the walk stops short of the end. */
    if (to > bins - 4)
        to = bins - 4;
    uint32_t k = from;
    /* m is the lowest height so far and previous the last one. A step is judged against previous,
       but the climb against m, so small steps cannot add up unnoticed. */
    uint32_t m = hist[from], previous = hist[from];
    const uint32_t rise = (uint32_t)(0.005f * (float)peak);
    while (k < to) {
        const uint32_t v = hist[k + 1];
        if (v > previous + rise) {
            const uint32_t next = hist[k + 2] > v ? hist[k + 2] : v;
            /* A steep wall shows at once; the two tests after it catch slower climbs that a single
               noisy bin would not pass. */
            if (next > m + (uint32_t)(0.045f * (float)peak))
                break;
            const uint32_t lift3 = m + (uint32_t)(0.035f * (float)peak);
            if (box_mean(hist, bins, (int32_t)k + 2, 3) > lift3 && box_mean(hist, bins, (int32_t)k + 3, 3) > lift3)
                break;
            if (box_mean(hist, bins, (int32_t)k + 3, 5) > m + (uint32_t)(0.01f * (float)peak))
                break;
        }
        if (v < m)
            m = v;
        previous = v;
        ++k;
    }
    return k;
}

/* Brightness of the surroundings for a given threshold; 0 when no cell lies above it. */
static float mean_above(const uint8_t* luma, uint32_t n, uint32_t t)
{
    uint64_t sum = 0, count = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (luma[i] > t) {
            sum += luma[i];
            ++count;
        }
    return (float)sum / (float)(count > 0 ? count : 1);
}

/* Both ends are included, and an empty range gives 0. */
static float range_mean(const uint16_t* values, uint32_t a, uint32_t b)
{
    uint64_t sum = 0, count = 0;
    for (uint32_t k = a; k <= b; ++k) {
        sum += values[k];
        ++count;
    }
    return (float)sum / (float)(count > 0 ? count : 1);
}

/* Where the region sits: centred across, low in the frame (as the orientation turns it). */
static float position_score(float x, float y, uint32_t w, uint32_t h, uint32_t orientation)
{
    float px = x, py = y, pw = (float)w, ph = (float)h;
    /* Turns the position so that py grows toward the edge the subject rises from: bottom by
       default, right for 2, top for 3, left for 4. shape_score has to use the same mapping. */
    switch (orientation) {
    case 2:
        px = y;
        py = x;
        pw = (float)h;
        ph = (float)w;
        break;
    case 3:
        px = (float)w - 1.0f - x;
        py = (float)h - 1.0f - y;
        break;
    case 4:
        px = (float)h - 1.0f - y;
        py = (float)w - 1.0f - x;
        pw = (float)h;
        ph = (float)w;
        break;
    default:
        break;
    }
    /* An extent of 1 would divide by zero below. */
    if (pw < 2.0f || ph < 2.0f)
        return 0.0f;
    return trapezoid(px / (pw - 1.0f), 0.0f, 0.1f, 0.9f, 1.0f) * ramp_up(py / (ph - 1.0f), 0.15f, 0.25f);
}

/* P holds cell counts per line, L the number of lines and D the largest count a line can have. The
   longest run clearly above the mean is the head; the lines beside it are followed outward as
   shoulders. An early return leaves the three outputs 0. */
float grid_hump_score(const uint16_t* P, uint32_t L, uint32_t D, uint32_t* start_out, uint32_t* end_out,
                      uint32_t* span_out)
{
    *start_out = *end_out = *span_out = 0;
    uint32_t a = L, z = 0;
    for (uint32_t k = 0; k < L; ++k)
        if (P[k] != 0) {
            if (a == L)
                a = k;
            z = k;
        }
    if (a == L || L < 3)
        return 0.0f;
    /* The mean covers the span from the first to the last occupied line, so empty margins do not
       lower it but gaps inside do. */
    const float base = range_mean(P, a, z);
    /* With D = 48 and a base of 20 the level is truncf(21.44) = 21, so lines of 22 or more belong
       to a run. */
    const float level = truncf(base + 0.03f * (float)D);
    const uint32_t min_run = (uint32_t)(0.08f * (float)(L - 1));
    uint32_t best_start = 0, best_len = 0;
    for (uint32_t k = a; k <= z;) {
        if ((float)P[k] <= level) {
            ++k;
            continue;
        }
        uint32_t e = k;
        while (e + 1 <= z && (float)P[e + 1] > level)
            ++e;
        /* On equal lengths the first run stays. */
        if (e - k + 1 > best_len) {
            best_len = e - k + 1;
            best_start = k;
        }
        k = e + 1;
    }
    if (best_len == 0 || best_len < min_run)
        return 0.0f;
    uint32_t start = best_start, end = best_start + best_len - 1;
    /* A run that touches the end of the occupied span has no shoulder on that side. */
    if (start == a || end == z)
        return 0.0f;
    /* Trims the run to where it climbs: counts 20 18 25 30 24 26 keep 18 25 30 24. Trimmed lines
       fall to the shoulders. */
    while (start < end && P[start + 1] <= P[start])
        ++start;
    while (end > start && P[end - 1] <= P[end])
        --end;
    const float tol = truncf(0.08f * (float)D);
    uint32_t s1 = 0, s2 = 0;
    uint64_t left_sum = 0, right_sum = 0;
    float running = 1e9f;
    /* A shoulder may level out or fall going outward. It ends where a count exceeds the lowest one
       so far by more than tol, as at a second object. Empty lines beyond the region count as
       shoulder. */
    for (int32_t j = (int32_t)start - 1; j >= 0; --j) {
        running = fminf(running, (float)P[j]);
        if ((float)P[j] > running + tol)
            break;
        ++s1;
        left_sum += P[j];
    }
    running = 1e9f;
    for (uint32_t j = end + 1; j < L; ++j) {
        running = fminf(running, (float)P[j]);
        if ((float)P[j] > running + tol)
            break;
        ++s2;
        right_sum += P[j];
    }
    uint16_t peak = 0;
    uint64_t run_sum = 0;
    for (uint32_t j = start; j <= end; ++j) {
        peak = P[j] > peak ? P[j] : peak;
        run_sum += P[j];
    }
    const float W = (float)(end - start + 1);
    const float H = (float)peak - base;
    /* The peak must stand above the base, since H is a divisor below. */
    if (!(H > 0.0f) || s1 == 0 || s2 == 0)
        return 0.0f;
    const float run_mean = (float)run_sum / W;
    /* The floor avoids a division by zero when a shoulder consists of empty lines. */
    const float left_mean = fmaxf((float)left_sum / (float)s1, 1e-6f);
    const float right_mean = fmaxf((float)right_sum / (float)s2, 1e-6f);
    const float half = (float)(end - start) / 2.0f;
    const float centre = (float)(start + end) / 2.0f;
    float E = 0.0f;
    /* Measures how far the run falls short of a half ellipse of height H; excess is ignored. The
       weight is 2 in the middle and 0 at the ends. With H = 20 a shortfall of 3 in the middle adds
       9 * 2 = 18, and at u = 0.6, where the ellipse is 16 high, 9 * 1.6 = 14.4. A one-line run has
       half = 0 and skips the loop. */
    for (uint32_t j = start; j <= end && half > 0.0f; ++j) {
        const float u = ((float)j - centre) / half;
        const float eh = H * sqrtf(fmaxf(0.0f, 1.0f - u * u));
        const float deficit = base + eh - (float)P[j];
        if (deficit > 0.0f)
            E += deficit * deficit * 2.0f * eh / H;
    }
    const float Lf = (float)L;
    /* The factors are multiplied, so one that is 0 rejects the shape. The width is taken relative
       to the longer axis, while the shoulders are relative to L. */
    const float score = trapezoid(W / fmaxf(Lf, (float)D), 0.05f, 0.1f, 0.35f, 0.4f) *
                        trapezoid((float)s1 / Lf, 0.02f, 0.05f, 0.45f, 0.5f) *
                        trapezoid((float)s2 / Lf, 0.02f, 0.05f, 0.45f, 0.5f) *
                        trapezoid((float)(s1 + s2) / W, 0.15f, 0.25f, 2.85f, 3.35f) *
                        ramp_down(half / H, 0.8f, 0.9f) * ramp_up(run_mean / (float)D, 0.4f, 0.5f) *
                        ramp_up(run_mean / left_mean, 1.5f, 1.7f) * ramp_up(run_mean / right_mean, 1.5f, 1.7f) *
                        ramp_down(E / W, 7.5f, 8.0f);
    *start_out = start;
    *end_out = end;
    *span_out = end - start + 1 + s1 + s2;
    return score;
}

float grid_band_score(const uint16_t* P, uint32_t L, uint32_t D, int from_start, uint32_t* band_start,
                      uint32_t* band_end)
{
    *band_start = *band_end = 0;
    if (L < 2)
        return 0.0f;
    const float t = truncf(0.08f * (float)D);
    const uint32_t m = (uint32_t)(0.8f * (float)L);
    const float d = 0.04f * (float)D;
    uint32_t e, b, Bl, R;
    float band_mean, rest_mean;
    if (from_start) {
        e = 0;
        /* The tip is the last line above t. If no line passes, e stays 0 and the test e > b below
           rejects the profile. */
        for (uint32_t k = 0; k < L; ++k)
            if ((float)P[k] > t)
                e = k;
        const float mean = range_mean(P, 0, e);
        b = L - 1;
        /* The first line below the mean marks the change from body to head. For 40 40 38 22 20 18
           the mean is 29.7, so b becomes 3. */
        for (uint32_t k = 0; k <= e; ++k)
            if ((float)P[k] < mean) {
                b = k;
                break;
            }
        /* Moves b back over lines of nearly the same count, up to the one that is at least d
           higher, so that the band starts right after the drop. */
        if (L - 1 - b < m && b < L) {
            for (int32_t j = (int32_t)b - 1; j >= 1; --j)
                if ((float)P[j] >= (float)P[b] + d) {
                    b = (uint32_t)j + 1;
                    break;
                }
        }
        if (!(e > b))
            return 0.0f;
        Bl = e - b + 1;
        R = b;
        band_mean = range_mean(P, b, e);
        rest_mean = range_mean(P, 0, b);
        *band_start = b;
        *band_end = e;
    } else {
        e = L - 1;
        /* The mirrored case: the tip is the first line above t. If there is none, e stays L - 1
           and e < b cannot hold. */
        for (uint32_t k = 0; k < L; ++k)
            if ((float)P[k] > t) {
                e = k;
                break;
            }
        const float mean = range_mean(P, e, L - 1);
        b = 0;
        /* Keeps the last line below the mean, the one nearest the body. */
        for (uint32_t k = e; k < L; ++k)
            if ((float)P[k] < mean)
                b = k;
        if (b < m) {
            for (uint32_t j = b + 1; j < L; ++j)
                if ((float)P[j] >= (float)P[b] + d) {
                    b = j - 1;
                    break;
                }
        }
        if (!(e < b))
            return 0.0f;
        Bl = b - e + 1;
        R = L - b;
        band_mean = range_mean(P, e, b);
        rest_mean = range_mean(P, b, L - 1);
        *band_start = e;
        *band_end = b;
    }
    /* Empty lines between the tip and the far edge; a region that reaches that edge has no free
       space above its head. */
    const float edge = from_start ? (float)(L - 1 - e) : (float)e;
    const float rb = (float)R / (float)Bl;
    /* The larger the body is against the head, the wider it has to be: q = 0 puts the corners of
       the last ramp at 1.25 and 1.3, q = 1 at 1.61 and 1.66. */
    const float q = ramp_up(rb, 0.35f, 0.65f);
    return ramp_up(edge / (float)(L - 1), 0.0f, 0.05f) * ramp_up((float)Bl / (float)L, 0.25f, 0.35f) *
           trapezoid(rb, 0.05f, 0.15f, 1.15f, 1.25f) *
           ramp_up(band_mean > 0.0f ? rest_mean / band_mean : 0.0f, 1.25f + 0.36f * q, 1.3f + 0.36f * q);
}

typedef struct region {
    /* A cell of the region; erase starts its fill here, so seed and label must stay paired. */
    uint16_t seed_x;
    uint16_t seed_y;
    uint8_t label;
    uint32_t count;
    float luma;
    /* Size and placement only; shape is judged later, for the winning region. */
    float score;
    /* How much darker the region is than the cells above the threshold, as a ratio and as a
       difference. */
    float contrast;
    plane_rect box;
} region;

/* Bounding box and cell counts per row and column of a label. */
static void region_profile(ae_grid_work* g, uint32_t w, uint32_t h, uint8_t label, plane_rect* box)
{
    /* shape_score and region_mean read these counts and the mask, so this must run for a region
       before they do. */
    memset(g->row_counts, 0, h * sizeof *g->row_counts);
    memset(g->column_counts, 0, w * sizeof *g->column_counts);
    box->left = (int32_t)w;
    box->top = (int32_t)h;
    /* right and bottom are exclusive. A label without cells leaves left at w and right at 0, which
       makes loops over the box do nothing. */
    box->right = box->bottom = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int in = g->labels[y * w + x] == label;
            g->region[y * w + x] = (uint8_t)in;
            if (!in)
                continue;
            ++g->row_counts[y];
            ++g->column_counts[x];
            box->left = (int32_t)x < box->left ? (int32_t)x : box->left;
            box->top = (int32_t)y < box->top ? (int32_t)y : box->top;
            box->right = (int32_t)x + 1 > box->right ? (int32_t)x + 1 : box->right;
            box->bottom = (int32_t)y + 1 > box->bottom ? (int32_t)y + 1 : box->bottom;
        }
}

/* The shape score of the region plane and the box of its hump and band. */
static float shape_score(ae_grid_work* g, uint32_t w, uint32_t h, uint32_t orientation, plane_rect* box)
{
    const uint16_t *hump_p, *band_p;
    uint32_t hump_l, hump_d, band_l, band_d;
    int from_start, hump_is_x;
    switch (orientation) {
    case 2:
        hump_p = g->row_counts, hump_l = h, hump_d = w, band_p = g->column_counts, band_l = w, band_d = h;
        from_start = 0, hump_is_x = 0;
        break;
    case 3:
        hump_p = g->column_counts, hump_l = w, hump_d = h, band_p = g->row_counts, band_l = h, band_d = w;
        from_start = 1, hump_is_x = 1;
        break;
    case 4:
        hump_p = g->row_counts, hump_l = h, hump_d = w, band_p = g->column_counts, band_l = w, band_d = h;
        from_start = 1, hump_is_x = 0;
        break;
    default:
        hump_p = g->column_counts, hump_l = w, hump_d = h, band_p = g->row_counts, band_l = h, band_d = w;
        from_start = 0, hump_is_x = 1;
        break;
    }
    uint32_t hs, he, span, bs, be;
    const float hump = grid_hump_score(hump_p, hump_l, hump_d, &hs, &he, &span);
    const float band = grid_band_score(band_p, band_l, band_d, from_start, &bs, &be);
    /* The box keeps the caller's value here, so region_result sets it to the whole region
       beforehand. */
    if (!(hump > 0.0f && band > 0.0f))
        return 0.0f;
    const float bl = (float)(be - bs + 1);
    /* The head must be long enough for its own width, and also for the width including the
       shoulders. */
    const float a = bl / (float)(he - hs + 1);
    const float c = bl / (float)(span > 0 ? span : 1);
    /* The scores return inclusive ends while the box is exclusive, hence the + 1. */
    if (hump_is_x) {
        box->left = (int32_t)hs, box->right = (int32_t)he + 1, box->top = (int32_t)bs, box->bottom = (int32_t)be + 1;
    } else {
        box->top = (int32_t)hs, box->bottom = (int32_t)he + 1, box->left = (int32_t)bs, box->right = (int32_t)be + 1;
    }
    return hump * band * ramp_up(a, 0.9f, 1.0f) * ramp_up(c, 0.2f, 0.3f);
}

static float region_mean(const uint8_t* luma, const uint8_t* plane, uint32_t w, const plane_rect* box, float fallback)
{
    uint64_t sum = 0, count = 0;
    for (int32_t y = box->top; y < box->bottom; ++y)
        for (int32_t x = box->left; x < box->right; ++x)
            if (plane[(uint32_t)y * w + (uint32_t)x]) {
                sum += luma[(uint32_t)y * w + (uint32_t)x];
                ++count;
            }
    /* The caller supplies the value for a box that holds no cell of the mask. */
    return count > 0 ? (float)sum / (float)count : fallback;
}

static void erase(ae_grid_work* g, const u8_plane* labels, const region* r)
{
    /* Relabels by a fill from the seed that passes through cells of the region's own label, so the
       seed cell must still carry it. */
    plane_flood_fill_range(&g->seeds, labels->cells, labels, 1, r->seed_x, r->seed_y, r->label, r->label, LABEL_ERASED,
                           NULL, NULL);
}

/* Grows the regions below threshold t and keeps the best; 0 when none scores. */
static int best_region(ae_grid_work* g, const uint8_t* luma, uint32_t w, uint32_t h, uint32_t t, uint32_t p12,
                       uint32_t orientation, float Y, int single, uint16_t sx, uint16_t sy, region* best)
{
    const uint32_t n = w * h;
    const float r = ramp_up(Y, 125.0f, 250.0f);
    /* A ratio of 6 is out of reach once the region is not nearly black, so a bright surrounding
       lowers the demand: r = 0 gives corners of 6.1 and 6.9, r = 1 gives 1.1 and 1.9. */
    const float lo = 6.1f - 5.0f * r, hi = 6.9f - 5.0f * r;
    /* Both planes start empty on each call, so afterwards they hold this call's regions alone,
       also when nothing is found. */
    memset(g->labels, 0, n);
    memset(g->region, 0, n);
    const u8_plane labels = {g->labels, (uint16_t)w, (uint16_t)h};
    const plane_rect all = {0, 0, (int32_t)w, (int32_t)h};
    memset(best, 0, sizeof *best);
    int found = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            /* With single set, just the given seed is tried, so the result is the region around
               that cell. */
            if (single && (x != sx || y != sy))
                continue;
            /* The patch holds its centre: a bright or labelled centre cannot seed. */
            if (g->labels[y * w + x] != LABEL_FREE || luma[y * w + x] > t)
                continue;
            /* The whole patch must be unlabelled and inside the grid. */
            if (x < PATCH / 2 || y < PATCH / 2 || x + PATCH / 2 >= w || y + PATCH / 2 >= h)
                continue;
            if (!plane_patch_in_range(g->labels, (uint16_t)w, &all, k_patch, PATCH, (uint16_t)x, (uint16_t)y, 0, 0))
                continue;
            if (!plane_patch_check(luma, (uint16_t)w, &all, k_patch, PATCH, (uint16_t)x, (uint16_t)y, (uint8_t)p12,
                                   (uint8_t)t))
                continue;
            /* Only the best and the current region need their own label. */
            const uint8_t label = found && best->label == LABEL_FIRST ? LABEL_FIRST + 1 : LABEL_FIRST;
            fill_stats st;
            /* The visited marks of earlier fills stay: their centres lie under labelled cells. */
            plane_flood_fill_patch(&g->seeds, g->region, luma, &labels, (uint16_t)x, (uint16_t)y, 0, (uint8_t)t, label,
                                   k_patch, PATCH, NULL, &st);
            region cur;
            cur.seed_x = (uint16_t)x;
            cur.seed_y = (uint16_t)y;
            cur.label = label;
            cur.count = st.count;
            cur.luma = st.mean_value;
            cur.score = trapezoid((float)st.count / (float)n, 0.08f, 0.13f, 0.6f, 0.75f) *
                        position_score((float)st.mean_x, (float)st.mean_y, w, h, orientation);
            cur.contrast = ramp_up(fmaxf(Y, 1.0f) / fmaxf(cur.luma, 1.0f), lo, hi) * ramp_up(Y - cur.luma, 5.0f, 6.0f);
            /* A new region has to be larger and at least as well scored; size alone does not
               displace a better placed one. The zeroed best lets the first region with a positive
               score win. */
            if (cur.score > 0.0f && cur.score >= best->score && cur.count > best->count) {
                /* Must come before best is overwritten, since the erase needs the old seed and
                   label. It also frees the old label for the next region. */
                if (found)
                    erase(g, &labels, best);
                *best = cur;
                found = 1;
            } else {
                /* The label is used again for the next region, so cells left with it would be
                   counted into that one's profile. */
                erase(g, &labels, &cur);
            }
        }
    }
    return found;
}

/* Scores the region whose label is still on the labels plane and returns its level, the mean luma
   inside the head and shoulders box. If the shape fails, the level covers the region's whole box.
   As a side effect the mask and the counts now describe this region. */
static float region_result(ae_grid_work* g, const uint8_t* luma, uint32_t w, uint32_t h, uint32_t orientation,
                           region* r, float* level)
{
    plane_rect box;
    region_profile(g, w, h, r->label, &box);
    plane_rect shape_box = box;
    const float S = r->score * r->contrast * shape_score(g, w, h, orientation, &shape_box);
    const int valid = shape_box.right > shape_box.left && shape_box.bottom > shape_box.top;
    *level = valid ? region_mean(luma, g->region, w, &shape_box, r->luma) : r->luma;
    return S;
}

void ae_grid_analysis(ae_state* s, oxa_statistics_slot* stats, uint32_t orientation, ae_grid_result* out)
{
    /* Zeros are the answer for each early return below and for a frame without a region. */
    out->score = 0.0f;
    out->level = 0.0f;
    out->cells = 0;
    if (orientation == 0 || orientation > 4)
        orientation = 1;
    ae_grid_work* g = &s->grid;
    const uint8_t* luma = oxa_statistics_luma_grid_get(stats, 0);
    const oxa_statistics_frame* f = oxa_statistics_frame_get(stats, 0);
    if (luma == NULL || f == NULL || f->raw == NULL || f->raw->channels[LUMA_CHANNEL] == NULL)
        return;
    const uint32_t w = stats->inputs[0].rgbs_grid->width, h = stats->inputs[0].rgbs_grid->height;
    if (w > g->width || h > g->height || w < PATCH || h < PATCH)
        return; /* larger than the work areas: no answer this frame */
    const uint32_t bins = f->raw_bins < 256 ? f->raw_bins : 256;
    uint32_t pos[5];
    const float fractions[5] = {0.12f, 0.3f, 0.4f, 0.5f, 0.6f};
    for (uint32_t k = 0; k < 5; ++k) {
        int32_t p = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_FRAME, fractions[k],
                                                    f->raw_positions[LUMA_POSITIONS]);
        p = p <= 0 ? 1 : p;
        /* The upper limit leaves room for the look-ahead of the valley search: with 256 bins a
           position is at most 251. */
        pos[k] = (uint32_t)p > bins - 5 ? bins - 5 : (uint32_t)p;
    }
    const int turned = orientation == 2 || orientation == 4;
    /* An upright frame searches from the 30% to the 50% point, a turned one from 40% to 60%; pb is
       the start for the second try. p12 is the bound for the really dark cells a seed patch has to
       hold. */
    const uint32_t p12 = pos[0], pa = turned ? pos[2] : pos[1], pb = turned ? pos[3] : pos[2],
                   pc = turned ? pos[4] : pos[3];
    /* Smoothing works in place, so it runs on a copy and the frame's own histogram stays as it
       was. */
    memcpy(g->histogram, f->raw->channels[LUMA_CHANNEL], bins * sizeof(uint32_t));
    uint32_t peak = 0;
    grid_box_smooth(g->histogram, bins, &peak);
    uint32_t t = grid_valley_search(g->histogram, bins, peak, pa, pc);
    /* The threshold in use is what the history returns, not this frame's valley itself, so regions
       do not jump with each histogram. */
    history_push_u32(s->grid_threshold_history, &t, stats->timestamp, 1000000, MIN_COUNT);
    history_output_u32(s->grid_threshold_history, &t);
    /* The fill takes the threshold as uint8_t, and mean_above needs a level above it to find
       surroundings. */
    if (t > 254)
        t = 254;

    const uint32_t n = w * h;
    const float Y = mean_above(luma, n, t);
    region best;
    float S = 0.0f, level = 0.0f;
    if (best_region(g, luma, w, h, t, p12, orientation, Y, 0, 0, 0, &best)) {
        S = region_result(g, luma, w, h, orientation, &best, &level);
        /* Worth repeating when the shape is unclear, the region covers less than a quarter of the
           grid, size, place and contrast look promising, and the threshold leaves room to go up. */
        if (S < 0.9f && (float)best.count < 0.25f * (float)n && best.score * best.contrast > 0.1f && t < pb) {
            /* A second try with a higher threshold from the best seed. */
            const uint32_t t2 = grid_valley_search(g->histogram, bins, peak, pb, pc);
            /* best_region wipes both planes even if it finds nothing, so the seed has to be saved
               to restore the first region. */
            const region first = best;
            region second;
            int kept_second = 0;
            if (best_region(g, luma, w, h, t2, p12, orientation, mean_above(luma, n, t2), 1, first.seed_x,
                            first.seed_y, &second)) {
                float level2;
                const float S2 = region_result(g, luma, w, h, orientation, &second, &level2);
                /* The second region replaces the first when it scores higher, but also when it
                   stays below 60% of the grid, even at a lower score. */
                if (S2 > S || (float)second.count < 0.6f * (float)n) {
                    S = S2;
                    level = level2;
                    best = second;
                    kept_second = 1;
                }
            }
            if (!kept_second) {
                /* The planes show the second try: grow the first region again. */
                region again;
                plane_rect box;
                /* The same threshold, surroundings and seed repeat the first fill, and
                   region_profile rebuilds the mask that is recorded below. The scores in best and
                   S are still valid, so the new copy is dropped. */
                if (best_region(g, luma, w, h, t, p12, orientation, Y, 1, first.seed_x, first.seed_y, &again))
                    region_profile(g, w, h, again.label, &box);
            }
        }
        out->score = S;
        out->level = level;
        out->cells = best.count;
    }
    /* Recorded without a region too; score, cells and level are then the zeros set at the start. */
    if (s->mkn != NULL) {
        qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_U8, MKN_REGION, g->region, n, NULL);
        qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_FLOAT, MKN_SCORE, &out->score, 1, NULL);
        qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_U32, MKN_CELLS, &out->cells, 1, NULL);
        qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_FLOAT, MKN_LEVEL, &out->level, 1, NULL);
    }
}
