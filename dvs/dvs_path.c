/* The rotation model and the camera path: a sample consensus of a small-rotation model over
 * two-vector samples gives the frame's rotation, accumulated into the path quaternion P; a
 * low-pass of P gives the smoothed orientation S, and C = P S*, soft-limited to the smoothing
 * strength, is the rotation the correction applies. Around it: the band statistics that say how
 * consistent the motion is across the frame, the candidate selection from the class histograms,
 * and the motion limits the free margin allows. */

#include <math.h>
#include <string.h>

#include "dvs/dvs_internal.h"
#include "dvs/dvs_random.h"

static const float kPi = 3.1415927f;

void dvs_path_reset(qv_dvs_handle* h)
{
    dvs_path* p = &h->path;
    /* P and S go back to identity together, so the correction C = P S* also starts as no rotation. */
    memset(p->previous_rotation, 0, sizeof(p->previous_rotation));
    dvs_mat_identity(p->small_angle);
    dvs_mat_identity(p->smoothing);
    p->q = p->p = p->s = p->c = dvs_quat_identity();
    /* The delay line is seeded so the filter starts settled on the identity quaternion: with both
       w states at 1 / (b0 + b1 + b2), the weighted sum of equal states is 1, while x, y and z
       start at 0. Coefficients summing to 0.5 give a seed of 2. Starting w at 0 instead would make
       S swing in from nothing. The coefficients must therefore be in place before the reset. */
    const float sum = p->filter.b0 + p->filter.b1 + p->filter.b2;
    for (int c = 0; c < 4; ++c)
        p->filter.u1[c] = p->filter.u2[c] = 0.0f;
    if (sum != 0.0f)
        p->filter.u1[3] = p->filter.u2[3] = 1.0f / sum;
}

/* ---- the rotation model ---- */

void dvs_rotation_rows(const qv_dvs_motion_vector* v, float a, float b, float rows[6], float rhs[2])
{
    /* Two linear equations in r for one vector. With R = I + [r]x, the mapping x1 = a(x0 - r2 y0 +
       b r1) / (b - r1 x0 + r0 y0) is multiplied out and the terms in r collected on the left; y1
       goes the same way. For a = b = 1, a vector from (0, 0) to (0.01, 0) gives rows (0, 1, 0) and
       (-1, 0, 0) with right sides 0.01 and 0, so r1 = 0.01 and r0 = 0. */
    const float x0 = v->x0, y0 = v->y0, x1 = v->x1, y1 = v->y1;
    rows[0] = -y0 * x1;
    rows[1] = x0 * x1 + a * b;
    rows[2] = -a * y0;
    rhs[0] = b * x1 - a * x0;
    rows[3] = -a * b - y0 * y1;
    rows[4] = x0 * y1;
    rows[5] = a * x0;
    rhs[1] = b * y1 - a * y0;
}

/* Least squares through the normal equations (A'A) r = A'y. One vector yields two equations for
   three unknowns, so k must be at least 2. Returns 0 and leaves r untouched when the matrix cannot
   be inverted. */
int dvs_rotation_fit(const qv_dvs_motion_vector* const* v, uint32_t k, float a, float b, float r[3])
{
    float ata[9] = {0}, aty[3] = {0};
    for (uint32_t s = 0; s < k; ++s) {
        float rows[6], rhs[2];
        dvs_rotation_rows(v[s], a, b, rows, rhs);
        for (int e = 0; e < 2; ++e) {
            const float* row = rows + 3 * e;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j)
                    ata[3 * i + j] += row[i] * row[j];
                aty[i] += row[i] * rhs[e];
            }
        }
    }
    float inv[9];
    if (dvs_mat_inverse(ata, inv) != 0)
        return 0;
    for (int i = 0; i < 3; ++i)
        r[i] = inv[3 * i] * aty[0] + inv[3 * i + 1] * aty[1] + inv[3 * i + 2] * aty[2];
    return 1;
}

/* Maps a first point (x0, y0) to its predicted second point, up to the division by the third row.
   It uses the full rotation built from r, not the small-angle matrix the fit is linear in. b must
   not be zero. */
static void homography(const float r[3], float a, float b, float hm[9])
{
    float rm[9];
    dvs_quat_to_matrix(dvs_quat_from_rotation(r), rm);
    /* diag(a, a, 1) R diag(1/b, 1/b, 1) */
    const float ib = 1.0f / b;
    const float d_row[3] = {a, a, 1.0f}, d_col[3] = {ib, ib, 1.0f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            hm[3 * i + j] = d_row[i] * rm[3 * i + j] * d_col[j];
}

/* The mean over the mapped candidates; a candidate whose denominator is below 1e-11 is skipped.
 * With a bound, the sum stops once it exceeds bound x count: the mean can then only be larger
 * (it divides by at most count), and the caller discards the model, so the winner is the same
 * as with the whole sum. */
static float score_bounded(const qv_dvs_handle* h, const float r[3], float a, float b, float bound)
{
    /* The coordinates come from the cand_ arrays, not from the vectors, so dvs_consensus must have
       packed them for the current candidates before any score is taken. */
    float m[9];
    homography(r, a, b, m);
    const uint32_t n = h->motion.candidates;
    const float* x0 = h->cand_x0;
    const float* y0 = h->cand_y0;
    const float* x1 = h->cand_x1;
    const float* y1 = h->cand_y1;
    /* With a best mean of 0.001 and 100 candidates, the sum may reach 0.1 before the model is
       dropped. An infinite bound never stops the sum, which is how dvs_rotation_score gets the
       exact mean. */
    const float stop = bound * (float)n;
    float sum = 0.0f;
    uint32_t mapped = 0;
    /* The bound is tested once per block of 32, which keeps the inner loop free of that exit. */
    for (uint32_t start = 0; start < n; start += 32) {
        const uint32_t end = start + 32 < n ? start + 32 : n;
        for (uint32_t k = start; k < end; ++k) {
            const float d = m[6] * x0[k] + m[7] * y0[k] + m[8];
            /* Written as a negated comparison so that a NaN denominator is skipped as well. */
            if (!(fabsf(d) >= 1e-11f))
                continue;
            const float inv = 1.0f / d;
            const float ex = (m[0] * x0[k] + m[1] * y0[k] + m[2]) * inv - x1[k];
            const float ey = (m[3] * x0[k] + m[4] * y0[k] + m[5]) * inv - y1[k];
            sum += ex * ex + ey * ey;
            mapped++;
        }
        if (sum > stop)
            return INFINITY;
    }
    return mapped ? sum / (float)mapped : 0.0f;
}

float dvs_rotation_score(const qv_dvs_handle* h, const float r[3], float a, float b)
{
    return score_bounded(h, r, a, b, INFINITY);
}

/* Stores the frame's rotation in both forms, the small-angle matrix and the quaternion q, and
   multiplies q onto the path from the right. Each call advances P, so dvs_consensus calls it
   exactly once on every way out. */
static void take_rotation(qv_dvs_handle* h, const float r[3])
{
    dvs_path* p = &h->path;
    float* m = p->small_angle;
    m[0] = 1.0f;
    m[1] = -r[2];
    m[2] = r[1];
    m[3] = r[2];
    m[4] = 1.0f;
    m[5] = -r[0];
    m[6] = -r[1];
    m[7] = r[0];
    m[8] = 1.0f;
    p->q = dvs_quat_from_rotation(r);
    p->p = dvs_quat_mul(p->p, p->q);
}

/* Takes one of three rotations: zero when the motion is marked with q = -1, the decayed previous
   rotation when candidates are few, or the best sampled model. previous_rotation is what carries
   over to the next frame. */
void dvs_consensus(qv_dvs_handle* h)
{
    dvs_path* p = &h->path;
    dvs_motion* mo = &h->motion;
    if (mo->q == -1.0f) {
        const float zero[3] = {0, 0, 0};
        memset(p->previous_rotation, 0, sizeof(p->previous_rotation));
        take_rotation(h, zero);
        return;
    }
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = h->decay * p->previous_rotation[i];
    const uint32_t n = mo->candidates;
    /* Too few candidates to sample, so the path coasts on the decayed rotation. With a decay of
       0.9, a rotation of 0.010 continues as 0.009, then 0.0081. Past this test n is at least 20,
       so the modulo below cannot divide by zero. */
    if (n < 20) {
        memcpy(p->previous_rotation, d, sizeof(d));
        take_rotation(h, d);
        return;
    }
    /* Packed copies of the candidate coordinates, so the scoring loop walks four flat arrays
       instead of going through the index for every model. */
    for (uint32_t k = 0; k < n; ++k) {
        const qv_dvs_motion_vector* v = &h->vectors[h->candidate[k]];
        h->cand_x0[k] = v->x0;
        h->cand_y0[k] = v->y0;
        h->cand_x1[k] = v->x1;
        h->cand_y1[k] = v->y1;
    }
    const float a = mo->scale_ref, b = mo->previous_scale_ref;
    /* The zero winner stands if no sample yields a usable model; the frame then counts as not
       rotated. */
    float best = DVS_NOT_COMPUTED, winner[3] = {0, 0, 0};
    for (uint32_t it = 0; it < h->tuning.iterations; ++it) {
        const qv_dvs_motion_vector* sample[2];
        /* The two draws are independent and may pick the same vector. That pair carries only two
           distinct equations, and a fit that fails is skipped but still uses up an iteration. */
        sample[0] = &h->vectors[h->candidate[dvs_random_next() % n]];
        sample[1] = &h->vectors[h->candidate[dvs_random_next() % n]];
        float r[3];
        if (!dvs_rotation_fit(sample, 2, a, b, r))
            continue;
        const float err = score_bounded(h, r, a, b, best);
        /* On a tie the later model wins. An abandoned model returns infinity and a NaN score
           compares false, so neither can replace the best. */
        if (err <= best) {
            best = err;
            memcpy(winner, r, sizeof(winner));
        }
    }
    /* Trust in the winner grows with the candidate count: 20 give c = 0, 30 give 0.5, 40 or more
       give 1. The blend shapes only the rotation carried to the next frame; the path below takes
       the winner in full. */
    float c = ((float)n - 20.0f) / 20.0f;
    c = c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c;
    for (int i = 0; i < 3; ++i)
        p->previous_rotation[i] = c * winner[i] + (1.0f - c) * d[i];
    memcpy(h->consensus_r, winner, sizeof(winner));
    take_rotation(h, winner);
}

/* Reads the accumulated P, so it belongs after dvs_consensus has added the frame's rotation. */
void dvs_path_smoothing(qv_dvs_handle* h)
{
    dvs_path* p = &h->path;
    /* In this mode the filter is bypassed and its state left alone; S is identity, so C equals the
       whole path P. */
    if (p->filter_mode == 0xFFFFFFFFu) {
        p->s = dvs_quat_identity();
    } else {
        const float in[4] = {p->p.x, p->p.y, p->p.z, p->p.w};
        float out[4];
        /* Each quaternion component is filtered on its own, so the result is generally not of unit
           length and must be normalised before it serves as a rotation. */
        for (int c = 0; c < 4; ++c)
            out[c] = dvs_biquad_step(&p->filter, c, in[c]);
        const float norm = sqrtf(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
        /* A norm near zero has no usable direction, and dividing by it or by a NaN would spread
           into S and the matrix; identity is used instead. */
        if (norm > 1e-11f && isfinite(norm)) {
            const dvs_quat s = {out[0] / norm, out[1] / norm, out[2] / norm, out[3] / norm};
            p->s = s;
        } else {
            p->s = dvs_quat_identity();
        }
    }
    p->c = dvs_quat_mul(p->p, dvs_quat_conj(p->s));
    /* The strength is in degrees and is converted to radians here. Only the smoothing matrix gets
       the limited rotation; p->c keeps the unlimited one. */
    const dvs_quat limited = dvs_quat_soft_limit(p->c, h->motion.strength * kPi / 180.0f);
    dvs_quat_to_matrix(limited, p->smoothing);
}

/* ---- band statistics ---- */

typedef struct band_set {
    uint32_t count[DVS_BANDS];
    /* Sums while fill_bands collects vectors, means for the non-empty bands once it returns. */
    float sum_x[DVS_BANDS], sum_y[DVS_BANDS];
    int sign_x[DVS_BANDS], sign_y[DVS_BANDS]; /* 2: empty */
    float centre[DVS_BANDS];
    uint32_t total;
} band_set;

/* The grid's first point relative to the image centre, in units of h->unit, with fixed values when
   no grid is available. Callers take the grid as symmetric, so -2 times the result is its full
   extent. For example, a base of 40 in a width of 1920 with unit 1920 gives (40 - 960) / 1920,
   about -0.479. */
static void first_point(const qv_dvs_handle* h, float* x_left, float* y_top)
{
    const qv_dvs_configuration* c = &h->config;
    const float u = h->unit;
    *x_left = h->grids.ok ? (h->grids.base_x[0] - (float)(c->input_width / 2)) / u : -0.5f;
    *y_top = h->grids.ok ? (h->grids.base_y[0] - (float)(c->input_height / 2)) / u : -0.3f;
}

/* Sorts the candidates by first point into equal bands over [start, -start), by y0 for rows and x0
   for columns. start must be negative. Points outside the range enter no band and are not in
   total. */
static void fill_bands(const qv_dvs_handle* h, band_set* set, float start, int rows)
{
    memset(set, 0, sizeof(*set));
    const float size = -2.0f * start / (float)DVS_BANDS, end = -start;
    for (uint32_t k = 0; k < h->motion.candidates; ++k) {
        const qv_dvs_motion_vector* v = &h->vectors[h->candidate[k]];
        const float at = rows ? v->y0 : v->x0;
        if (!(at < end))
            continue;
        for (int i = 0; i < DVS_BANDS; ++i) {
            const float lo = start + (float)i * size, hi = lo + size;
            if (lo <= at && at < hi) {
                set->count[i]++;
                set->sum_x[i] += v->x1 - v->x0;
                set->sum_y[i] += v->y1 - v->y0;
                break;
            }
        }
    }
    /* The threshold is set in pixels and the vectors are in units of h->unit, hence the division. */
    const float t = h->tuning.motion_min_px / h->unit;
    for (int i = 0; i < DVS_BANDS; ++i) {
        set->centre[i] = start + (float)i * size + 0.5f * size;
        if (set->count[i] == 0) {
            set->sign_x[i] = set->sign_y[i] = 2;
            continue;
        }
        set->sum_x[i] /= (float)set->count[i];
        set->sum_y[i] /= (float)set->count[i];
        set->sign_x[i] = dvs_dead_zone(set->sum_x[i], t);
        set->sign_y[i] = dvs_dead_zone(set->sum_y[i], t);
        set->total += set->count[i];
    }
}

static float uniformity(const band_set* set)
{
    /* Total deviation from an even spread, scaled to 0 for perfectly even and 1 for everything in
       one band. With 10 bands and 100 vectors in one, the mean is 10, the sum 90 + 9 x 10 = 180
       and the divisor 2 x 9 x 10 = 180. An empty set returns 0. */
    const float n = (float)DVS_BANDS, mean = (float)set->total / n;
    float sum = 0.0f;
    for (int i = 0; i < DVS_BANDS; ++i)
        sum += fabsf((float)set->count[i] - mean);
    const float den = 2.0f * (n - 1.0f) * mean;
    return den != 0.0f ? sum / den : sum;
}

/* d and e of one component over the halves of a band set; 1000 when a half is empty. */
static void halves(const band_set* set, int y, float* d, float* e)
{
    /* d is half the difference of the two halves' mean signs and e half their sum. Signs of +1 on
       the positive side and -1 on the other give d = 1, e = 0, an opposing motion; +1 on both
       gives d = 0, e = 1, a common shift. */
    float sp = 0, sm = 0;
    int np = 0, nm = 0;
    for (int i = 0; i < DVS_BANDS; ++i) {
        const int s = y ? set->sign_y[i] : set->sign_x[i];
        if (s == 2)
            continue;
        if (set->centre[i] >= 0.0f) {
            sp += (float)s;
            np++;
        } else {
            sm += (float)s;
            nm++;
        }
    }
    if (np == 0 || nm == 0) {
        *d = *e = DVS_NOT_COMPUTED;
        return;
    }
    const float p = sp / (float)np, m = sm / (float)nm;
    *d = (p - m) / 2.0f;
    *e = (p + m) / 2.0f;
}

/* Row bands merged into bands of more than five vectors, for the axis line fits. */
static void merge_rows(const band_set* rows, dvs_bands* out)
{
    uint32_t n = 0;
    int i = 0;
    memset(out->count, 0, sizeof(out->count));
    while (i < DVS_BANDS) {
        uint32_t count = rows->count[i];
        float mx = rows->sum_x[i], my = rows->sum_y[i], centre = rows->centre[i];
        ++i;
        /* A band that is too small absorbs the following ones, weighted by count. Counts 3, 0, 4,
           8 become 7 and 8; centres -0.4 and -0.2 with counts 3 and 4 merge to about -0.286. */
        while (count <= 5 && i < DVS_BANDS) {
            const uint32_t c = rows->count[i];
            if (c != 0) {
                const float total = (float)(count + c);
                mx = (mx * (float)count + rows->sum_x[i] * (float)c) / total;
                my = (my * (float)count + rows->sum_y[i] * (float)c) / total;
                centre = (centre * (float)count + rows->centre[i] * (float)c) / total;
                count += c;
            }
            ++i;
        }
        /* Happens only when all the bands left were empty. */
        if (count == 0)
            continue;
        out->count[n] = count;
        out->mean_x[n] = mx;
        out->mean_y[n] = my;
        out->centre[n] = centre;
        n++;
    }
    /* The last group can run out of bands while still small. It is folded into its neighbour only
       if at least two groups remain afterwards; its slot then gets count 0. Slots beyond the
       groups keep old means, so readers must go by count. */
    if (n >= 3 && out->count[n - 1] >= 1 && out->count[n - 1] <= 5) {
        const uint32_t a = out->count[n - 2], b = out->count[n - 1];
        const float total = (float)(a + b);
        out->mean_x[n - 2] = (out->mean_x[n - 2] * (float)a + out->mean_x[n - 1] * (float)b) / total;
        out->mean_y[n - 2] = (out->mean_y[n - 2] * (float)a + out->mean_y[n - 1] * (float)b) / total;
        out->centre[n - 2] = (out->centre[n - 2] * (float)a + out->centre[n - 1] * (float)b) / total;
        out->count[n - 2] = a + b;
        out->count[n - 1] = 0;
        out->mean_x[n - 1] = out->mean_y[n - 1] = out->centre[n - 1] = 100.0f;
    }
}

/* Needs the candidates of the current frame, and must run after dvs_select_candidates, which
   resets these results. */
void dvs_band_statistics(qv_dvs_handle* h)
{
    float x_left, y_top;
    first_point(h, &x_left, &y_top);
    band_set rows, cols;
    fill_bands(h, &rows, y_top, 1);
    fill_bands(h, &cols, x_left, 0);
    dvs_bands* b = &h->bands;
    b->confidence = ((1.0f - uniformity(&rows)) + (1.0f - uniformity(&cols))) * 0.5f;
    /* e[0] to e[3] hold the opposing parts (x and y over rows, then x and y over columns), e[4] to
       e[7] the common parts in the same order. */
    halves(&rows, 0, &b->e[0], &b->e[4]);
    halves(&rows, 1, &b->e[1], &b->e[5]);
    halves(&cols, 0, &b->e[2], &b->e[6]);
    halves(&cols, 1, &b->e[3], &b->e[7]);
    int computed = 1;
    for (int i = 0; i < 8; ++i)
        computed = computed && b->e[i] != DVS_NOT_COMPUTED;
    if (computed && b->confidence > 0.3f) {
        /* x changing sign across rows together with y changing sign across columns is the pattern
           of an in-plane rotation, and takes inlier_a from 1 down to 0. The other pair, x across
           columns and y across rows, is that of a zoom and lowers inlier_b. */
        b->inlier_a = 1.0f - fabsf(b->e[3] * b->e[0]);
        b->inlier_b = 1.0f - fabsf(b->e[2] * b->e[1]);
    } else {
        b->inlier_a = b->inlier_b = 1.0f;
    }
    merge_rows(&rows, b);
}

/* ---- still vote and candidates ---- */

static int still_vote(const qv_dvs_handle* h)
{
    float x_left, y_top;
    first_point(h, &x_left, &y_top);
    float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    int any = 0;
    for (uint32_t i = 0; i < h->vector_count; ++i) {
        /* Relies on the outlier flags as they are before the candidate loop adds its own
           rejections. */
        if (h->len_class[i] != DVS_STILL || h->outlier[i])
            continue;
        const qv_dvs_motion_vector* v = &h->vectors[i];
        if (!any) {
            min_x = max_x = v->x0;
            min_y = max_y = v->y0;
            any = 1;
        }
        min_x = fminf(min_x, v->x0);
        max_x = fmaxf(max_x, v->x0);
        min_y = fminf(min_y, v->y0);
        max_y = fmaxf(max_y, v->y0);
    }
    if (!any)
        return 0;
    const float spread = h->tuning.still_spread;
    /* The still vectors must span a share of the grid in at least one direction, so a small still
       object does not count. With x_left = -0.5 and a spread of 0.6, they must cover 0.6 in x. */
    const int wide = (max_x - min_x >= spread * (-2.0f * x_left)) || (max_y - min_y >= spread * (-2.0f * y_top));
    return wide && (h->dir_hist[DVS_STILL] > 10 || h->len_hist[DVS_STILL] > 10);
}

/* Takes classes from the largest down until their share of n exceeds limit percent. With counts
   50, 30, 15, 5 and a limit of 75, the shares add to 0.5, then 0.8, and two classes are kept. The
   lower index wins a tie, and n = 0 selects nothing. */
static void greedy(const uint32_t hist[DVS_CLASSES], uint32_t n, float limit, uint8_t selected[DVS_CLASSES])
{
    memset(selected, 0, DVS_CLASSES);
    if (n == 0)
        return;
    float sum = 0.0f;
    for (int round = 0; round < DVS_CLASSES; ++round) {
        int best = -1;
        for (int i = 0; i < DVS_CLASSES; ++i)
            if (!selected[i] && (best < 0 || hist[i] > hist[best]))
                best = i;
        selected[best] = 1;
        sum += (float)hist[best] / (float)n;
        if (sum > limit / 100.0f)
            break;
    }
}

void dvs_select_candidates(qv_dvs_handle* h)
{
    dvs_motion* m = &h->motion;
    uint32_t n = 0;
    for (int i = 0; i < DVS_CLASSES; ++i)
        n += h->dir_hist[i];

    /* One vote per frame number, so a repeated call within a frame does not fill the ring with
       copies of the same vote. */
    if (m->still_frame != h->frame) {
        m->still_frame = h->frame;
        m->still_ring[m->still_index % DVS_STILL_RING] = (uint8_t)still_vote(h);
        m->still_index++;
    }
    int votes = 0;
    for (int i = 0; i < DVS_STILL_RING; ++i)
        votes += m->still_ring[i];
    uint8_t dir_sel[DVS_CLASSES], len_sel[DVS_CLASSES];
    /* Past votes alone are not enough: the current histograms must also show more than 10 still
       vectors, so renewed motion ends the still state without waiting for the ring to empty. */
    if (votes > 2 && (h->dir_hist[DVS_STILL] > 10 || h->len_hist[DVS_STILL] > 10)) {
        memset(dir_sel, 0, sizeof(dir_sel));
        memset(len_sel, 0, sizeof(len_sel));
        dir_sel[DVS_STILL] = len_sel[DVS_STILL] = 1;
        /* Comes before the new candidate count and mean length are stored in the same motion state
           below. */
        dvs_motion_reset(h);
    } else {
        greedy(h->dir_hist, n, h->dir_limit, dir_sel);
        greedy(h->len_hist, n, h->len_limit, len_sel);
    }

    uint32_t count = 0;
    float length = 0.0f;
    for (uint32_t i = 0; i < h->vector_count; ++i) {
        /* Everything that fails is marked as an outlier, so the flags and the candidate list stay
           complementary. Indices are stored in ascending order. */
        if (!h->outlier[i] && dir_sel[h->dir_class[i]] && len_sel[h->len_class[i]] &&
            h->vectors[i].weight > h->weight_threshold) {
            h->candidate[count++] = i;
            length += h->length[i];
        } else {
            h->outlier[i] = 1;
        }
    }
    m->candidates = count;
    m->mean_length = count > 10 ? length / (float)count : 0.0f;

    /* The old band results belong to the previous candidates; they are set to neutral values until
       dvs_band_statistics runs. */
    dvs_bands* b = &h->bands;
    for (int i = 0; i < 8; ++i)
        b->e[i] = DVS_NOT_COMPUTED;
    b->inlier_a = b->inlier_b = 1.0f;
    b->confidence = 0.0f;
    memset(b->count, 0, sizeof(b->count));
}

/* ---- motion limits ---- */

void dvs_motion_limits(qv_dvs_handle* h)
{
    const qv_dvs_configuration* c = &h->config;
    dvs_motion* m = &h->motion;
    float left, top, right, bottom;
    dvs_output_window(h, &left, &top, &right, &bottom);
    /* The corners moved by the skew terms, the height scaled by 1 + the vertical term. */
    const float skew_x = fabsf(m->rx) * 0.5f * (bottom - top);
    const float scale_y = 1.0f + m->ry;
    const float cy = 0.5f * (top + bottom), half_h = 0.5f * (bottom - top) * scale_y;
    left -= skew_x;
    right += skew_x;
    top = cy - half_h;
    bottom = cy + half_h;
    /* The smaller of the two opposite margins counts, since a shift can go either way. */
    const float free_x = fminf(left, (float)c->input_width - right);
    const float free_y = fminf(top, (float)c->input_height - bottom);
    const float share = m->share / 100.0f;
    float ratio[2];
    const float free_margin[2] = {free_x, free_y};
    const float envelope[2] = {(float)(c->envelope_x / 2), (float)(c->envelope_y / 2)};
    const float extent[2] = {right - left, bottom - top};
    for (int a = 0; a < 2; ++a) {
        /* Half the envelope is held back from the margin; a margin that is negative or used up
           leaves no room, never a negative limit. */
        float room = (free_margin[a] > 0.0f ? free_margin[a] : 0.0f) - envelope[a];
        if (room < 0.0f)
            room = 0.0f;
        /* p splits the shared room between shift and zoom. With room 100, full share, p = 0.6 and
           an extent of 1000, the shift may reach 60 and the scale (40 + 1000) / 1000 = 1.04. */
        const float p = h->motion_limit_pct[a] / 100.0f;
        const float limit = share * p * room;
        m->motion_limit[a] = limit > 0.0f ? limit : 0.0f;
        ratio[a] = extent[a] > 0.0f ? ((1.0f - p) * share * room + extent[a]) / extent[a] : 1.0f;
    }
    /* One scale serves both axes, so the tighter one decides. */
    m->scale_limit = ratio[0] < ratio[1] ? ratio[0] : ratio[1];
}
