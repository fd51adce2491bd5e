/* The per-frame motion path: the frame's vectors and sensor events in, one correction matrix
 * out. The vectors are classed by direction and length, the dominant classes give the
 * candidates, a fit over the candidates gives the frame's translation, scale and rolling-shutter
 * row terms, a sample consensus the residual rotation; the camera path is then smoothed and the
 * correction blended toward none when confidence, exposure or gain call for it. */

#include <math.h>
#include <string.h>

#include "dvs/dvs_internal.h"
#include "qv/qv_err.h"

static const float kPi = 3.1415927f;

/* ---- statistics intake ---- */

static void ring_append(dvs_ring* r, const uint8_t* event)
{
    /* The slot wraps, so the 21st event overwrites the oldest one. */
    memcpy(r->events + (size_t)(r->count % DVS_RING_EVENTS) * r->event_bytes, event, r->event_bytes);
    r->count++;
    if (r->stored < DVS_RING_EVENTS)
        r->stored++;
}

/* Needs at least one stored event, since count - 1 would wrap at 0. The timestamp is read from the
   first eight bytes of the event. */
static uint64_t newest_timestamp(const dvs_ring* r)
{
    uint64_t ts;
    memcpy(&ts, r->events + (size_t)((r->count - 1) % DVS_RING_EVENTS) * r->event_bytes, sizeof(ts));
    return ts;
}

static void take_events(qv_dvs_handle* h, const qv_dvs_sensor_events* events)
{
    h->new_kind0 = h->new_kind2 = 0;
    for (int k = 0; k < 4; ++k) {
        const qv_dvs_sensor_event_list* list = &events->kinds[k];
        if (list->events == NULL)
            continue;
        dvs_ring* r = &h->rings[k];
        const uint8_t* e = (const uint8_t*)list->events;
        /* The step is the ring's event size, so the caller's list must hold events of the type
           that ring was allocated for. */
        for (uint32_t i = 0; i < list->count; ++i, e += r->event_bytes) {
            if (k == 0 || k == 2) {
                uint64_t ts;
                memcpy(&ts, e, sizeof(ts));
                /* Kinds 0 and 2 take only events newer than the newest stored, so a list that
                   overlaps the last one adds nothing twice: with 100 stored, 90, 100 and 110 add
                   just 110. Kinds 1 and 3 are appended unchecked. */
                if (r->stored != 0 && ts <= newest_timestamp(r))
                    continue;
                if (k == 0)
                    h->new_kind0 = 1;
                else
                    h->new_kind2 = 1;
            }
            ring_append(r, e);
        }
    }
}

/* Exposure, block20 and sensor events are stored before the statistics are checked, so an error
   for the statistics still leaves them updated, while the vectors and their count keep the earlier
   values. */
int32_t qv_dvs_set_statistics(qv_dvs_handle* handle, const qv_dvs_statistics* statistics,
                              const qv_dvs_frame_record* frame, const void* block20, const qv_dvs_sensor_events* events)
{
    if (handle == NULL)
        return QV_ERR_ARGUMENT;
    qv_dvs_handle* h = handle;
    /* Zeros stand for "not given": final_matrix then applies no fade for gain or frame value. */
    h->analogue_gain = h->digital_gain = 0.0f;
    h->frame_value = 0;
    if (frame != NULL && frame->list != NULL && frame->list->exposure != NULL) {
        h->analogue_gain = frame->list->exposure->analogue_gain;
        h->digital_gain = frame->list->exposure->digital_gain;
        h->frame_value = frame->frame_value;
    }
    if (block20 != NULL)
        memcpy(h->block20, block20, sizeof(h->block20));
    else
        memset(h->block20, 0, sizeof(h->block20));
    if (h->rings_ok && events != NULL)
        take_events(h, events);
    else
        h->new_kind0 = h->new_kind2 = 0;

    if (statistics == NULL)
        return QV_ERR_ARGUMENT;
    if (statistics->vector_count > QV_DVS_MAX_VECTORS)
        return QV_ERR_CORRUPTED;
    if (statistics->vector_count != 0 && statistics->vectors == NULL)
        return QV_ERR_ARGUMENT;
    if (statistics->vector_count != 0)
        memcpy(h->vectors, statistics->vectors, statistics->vector_count * sizeof(qv_dvs_motion_vector));
    h->vector_count = statistics->vector_count;
    return QV_ERR_NONE;
}

/* ---- resets and set-up ---- */

static void reset_translation_path(qv_dvs_handle* h)
{
    /* Brings path, filters and followers to rest together. Clearing only one of them would make
       raw minus smoothed jump on the next frame. Filter coefficients and follower limits are kept. */
    dvs_motion* m = &h->motion;
    m->path_x = m->path_y = 0.0f;
    memset(h->path_x_filter.u1, 0, sizeof(h->path_x_filter.u1));
    memset(h->path_x_filter.u2, 0, sizeof(h->path_x_filter.u2));
    memset(h->path_y_filter.u1, 0, sizeof(h->path_y_filter.u1));
    memset(h->path_y_filter.u2, 0, sizeof(h->path_y_filter.u2));
    /* Zoom accumulates as a product, so its rest value is 1 and its filter is primed to 1. */
    m->zoom_product = 1.0f;
    dvs_biquad_prime(&h->zoom_filter, 1.0f);
    for (int a = 0; a < 2; ++a) {
        h->follower[a].position = h->follower[a].velocity = 0.0f;
        h->follower[a].last_offset = 0.0f;
    }
}

static void clear_motion(qv_dvs_handle* h)
{
    dvs_motion* m = &h->motion;
    reset_translation_path(h);
    /* -1 marks an axis without a usable confidence; follow_row_terms treats it as a gain of 0. */
    m->cx = m->cy = -1.0f;
    m->tx = m->ty = 0.0f;
    m->s = 1.0f;
    m->rx = m->ry = m->rx_state = m->ry_state = 0.0f;
    m->model_counter = 0;
    dvs_mat_identity(m->share_m);
    dvs_mat_identity(m->final_m);
    dvs_path_reset(h);
}

/* Model 100 is exempt, so its path survives the warm-up and the sensor veto; dvs_state_reset
   clears it for every model. */
void dvs_motion_reset(qv_dvs_handle* h)
{
    if (h->model != 100)
        clear_motion(h);
}

void dvs_state_reset(qv_dvs_handle* h)
{
    clear_motion(h);
    /* q holds states below its normal range of 0 to 1: -2 means not yet estimated, -1 no
       candidates. */
    h->motion.q = h->motion.previous_q = -2.0f;
}

void dvs_filters_setup(qv_dvs_handle* h)
{
    const float fs = (float)h->frame_rate;
    const float fc = dvs_safe_cutoff(h->tuning.cutoff_hz, 0.5f, fs);
    dvs_biquad_setup(&h->path_x_filter, fc, fs);
    dvs_biquad_setup(&h->path_y_filter, fc, fs);
    dvs_biquad_setup(&h->path.filter, fc, fs);
    dvs_biquad_prime(&h->path.filter, 0.0f);
    /* Channel 3 carries the quaternion's w, which is 1 at identity, while x, y and z rest at 0.
       The division primes this one channel to an output of 1, so the smoothed rotation starts at
       identity. */
    h->path.filter.u1[3] = h->path.filter.u2[3] = 1.0f / (h->path.filter.b0 + h->path.filter.b1 + h->path.filter.b2);
    /* Remembered so that dvs_execute can rebuild the sections when the frame rate no longer
       matches. */
    h->path.filter_rate = h->frame_rate;
    dvs_biquad_setup(&h->zoom_filter, dvs_safe_cutoff(h->zoom_cutoff_hz, 1.5f, fs), fs);
    dvs_biquad_prime(&h->zoom_filter, 1.0f);
    for (int a = 0; a < 2; ++a) {
        const float f = h->follower_hz[a], z = h->follower_damping[a];
        /* The frequency is per frame, so the frame rate does not enter: f = 0.004 gives a damping
           of 0.0503 z and a stiffness of 0.00063 z. */
        h->follower[a].damping = 12.566371f * f * z;
        h->follower[a].stiffness = (6.2831855f * f) * (6.2831855f * f) * z;
        h->follower[a].position = h->follower[a].velocity = h->follower[a].last_offset = 0.0f;
    }
}

void dvs_model100_reset(qv_dvs_handle* h)
{
    h->path.filter_mode = 0xFFFFFFFFu;
    dvs_mat_identity(h->path.smoothing);
    dvs_mat_identity(h->path.small_angle);
}

/* ---- classes, candidates, estimate ---- */

/* 100 at a flat histogram, the tuned end at a peaked one, linear between. */
static float histogram_limit(const uint32_t hist[DVS_CLASSES], uint32_t n, float upper)
{
    /* Without counted vectors the mean would be 0 and the division below undefined. */
    if (n == 0)
        return upper;
    const float mean = (float)n / 9.0f;
    float sum = 0.0f;
    for (int i = 0; i < DVS_CLASSES; ++i)
        sum += fabsf((float)hist[i] - mean);
    /* The divisor is the largest possible sum, reached when one class holds everything, so the
       result runs from 0 to 100 in whole percent. With 90 vectors, 50 in one class and 5 in each
       other, the sum is 40 + 40 = 80 of 160: 50 percent, which gives upper. */
    const float non_uniformity = (float)(int32_t)(sum / (2.0f * 8.0f * mean) * 100.0f);
    if (non_uniformity <= 10.0f)
        return 100.0f;
    if (non_uniformity >= 50.0f)
        return upper;
    return 100.0f + (upper - 100.0f) * (non_uniformity - 10.0f) / 40.0f;
}

static uint8_t direction_class(float dx, float dy)
{
    if (fabsf(dx) < DVS_EPS)
        return dy > 0.0f ? 2 : 6;
    if (fabsf(dy) < DVS_EPS)
        return dx > 0.0f ? 0 : 4;
    float theta = atan2f(dy, dx);
    if (theta < 0.0f)
        theta += 2.0f * kPi;
    /* Upper ends of classes 1 to 7 in radians: sectors of 45 degrees centred on the axes and
       diagonals, counted from +x toward +y. A vector with dx = dy > 0 lies at 45 degrees, below
       the first bound of 67.5, and is class 1. */
    static const float kBounds[7] = {1.1780972f, 1.9634955f, 2.7488937f, 3.5342917f, 4.31969f, 5.105088f, 5.8904862f};
    /* Class 0 straddles the wrap at 2 pi, so it needs a test of its own before the search. */
    if (theta > 5.8904862f || theta <= 0.3926991f)
        return 0;
    for (uint8_t k = 0; k < 7; ++k)
        if (theta <= kBounds[k])
            return (uint8_t)(k + 1);
    return 0;
}

static void classify(qv_dvs_handle* h)
{
    const float u = h->unit;
    float a = h->tuning.motion_min_px / u;
    /* The floor keeps a vector of zero length still even when the tuned minimum is 0. */
    if (!(a >= DVS_EPS))
        a = DVS_EPS;
    const float b = h->tuning.motion_max_px / u;
    const float step = (b - a) / 8.0f;
    float max_weight = 0.0f;
    memset(h->dir_hist, 0, sizeof(h->dir_hist));
    memset(h->len_hist, 0, sizeof(h->len_hist));
    uint32_t counted = 0;
    for (uint32_t i = 0; i < h->vector_count; ++i) {
        qv_dvs_motion_vector* v = &h->vectors[i];
        const float dx = v->x1 - v->x0, dy = v->y1 - v->y0;
        const float len = sqrtf(dx * dx + dy * dy);
        h->length[i] = len;
        if (v->weight > max_weight)
            max_weight = v->weight;
        if (!(len >= a)) {
            h->dir_class[i] = h->len_class[i] = DVS_STILL;
            /* The end point is snapped to the start, so a still vector enters later fits as
               exactly no motion rather than as noise. This changes the stored vector. */
            v->x1 = v->x0;
            v->y1 = v->y0;
        } else {
            h->dir_class[i] = direction_class(dx, dy);
            /* Class 7 also takes lengths beyond b. With a = 0.01 and b = 0.09 the step is 0.01,
               and a length of 0.035 first falls below the bound 0.04 at k = 3, hence class 2. */
            uint8_t c = 7;
            for (uint8_t k = 1; k <= 7; ++k)
                if (len < a + (float)k * step) {
                    c = (uint8_t)(k - 1);
                    break;
                }
            /* The flag is only ever set here, so the caller must clear it before each pass. An
               outlier keeps its classes but is left out of both histograms. */
            if (len > b)
                h->outlier[i] = 1;
            h->len_class[i] = c;
        }
        if (!h->outlier[i]) {
            h->dir_hist[h->dir_class[i]]++;
            h->len_hist[h->len_class[i]]++;
            counted++;
        }
    }
    /* A percentage of the frame's largest weight, still vectors and outliers included. */
    h->weight_threshold = max_weight * h->weight_scale / 100.0f;
    h->dir_limit = histogram_limit(h->dir_hist, counted, h->tuning.ramp_upper[0]);
    h->len_limit = histogram_limit(h->len_hist, counted, h->tuning.ramp_upper[1]);
}

static void estimate(qv_dvs_handle* h)
{
    classify(h);
    dvs_select_candidates(h);
    if (h->motion.candidates == 0)
        h->motion.q = -1.0f;
    /* The same bound as in filter_motion, which fits from the bands only with ten or more
       candidates. */
    if (h->motion.candidates >= 10)
        dvs_band_statistics(h);
}

/* ---- motion filtering ---- */

/* Five unknowns (tx, ty, s - 1, rx, ry), two rows per candidate, solved in chunks of rows so
 * the system stays small: the normal equations are accumulated and solved by Givens. */
static int common_fit(const qv_dvs_handle* h, float out[5])
{
    /* Relative breathing since the previous reference: going from 1.00 to 1.01 gives 0.01, so
       0.005 is taken off the displacement of a point at x0 = 0.5. */
    const float ab = h->motion.scale_ref / h->motion.previous_scale_ref - 1.0f;
    double ata[5][5] = {{0}}, aty[5] = {0};
    for (uint32_t k = 0; k < h->motion.candidates; ++k) {
        const qv_dvs_motion_vector* v = &h->vectors[h->candidate[k]];
        const float dx = v->x1 - v->x0 - ab * v->x0, dy = v->y1 - v->y0 - ab * v->y0;
        /* One row for dx and one for dy, the columns in the order of out. Both share the scale
           column, while each has its own translation and row term. */
        const double rx[5] = {1, 0, v->x0, v->y0, 0}, ry[5] = {0, 1, v->y0, 0, v->y0};
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j)
                ata[i][j] += rx[i] * rx[j] + ry[i] * ry[j];
            aty[i] += rx[i] * dx + ry[i] * dy;
        }
    }
    float a[25], y[5];
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j)
            a[i * 5 + j] = (float)ata[i][j];
        y[i] = (float)aty[i];
    }
    /* A degenerate unknown comes back as 0, so out is filled even when the status is not 0. */
    return dvs_least_squares(a, y, 5, 5, out);
}

/* y = k t + m over the merged row bands; F16: no band gives k = m = 0. */
static void line_fit(const dvs_bands* b, int use_y, float* k, float* m)
{
    float st = 0, sy = 0, sty = 0, stt = 0;
    uint32_t n = 0;
    for (int i = 0; i < DVS_BANDS; ++i) {
        /* Each occupied band counts once, however many vectors it holds. */
        if (b->count[i] == 0)
            continue;
        const float t = b->centre[i], v = use_y ? b->mean_y[i] : b->mean_x[i];
        st += t;
        sy += v;
        sty += t * v;
        stt += t * t;
        n++;
    }
    *k = *m = 0.0f;
    if (n == 0)
        return;
    /* Numerator and denominator both carry a reversed sign, which cancels. A single band gives 0
       here, so k stays 0 and m is that band's mean. Bands at -0.2 and 0.2 with means 0.01 and 0.03
       give k = -0.008 / -0.16 = 0.05 and m = 0.02. */
    const float den = st * st - (float)n * stt;
    if (fabsf(den) > DVS_EPS)
        *k = (sy * st - (float)n * sty) / den;
    *m = (sy - *k * st) / (float)n;
}

static float clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

/* Turns the not-computed marker of 1000 into 0, so that it cannot swamp the sums in
   axis_confidences. */
static float known(float e)
{
    return e == DVS_NOT_COMPUTED ? 0.0f : e;
}

static void axis_confidences(qv_dvs_handle* h)
{
    dvs_motion* m = &h->motion;
    const dvs_bands* b = &h->bands;
    const float threshold = h->tuning.motion_min_px / h->unit;
    const float mean = m->mean_length;
    /* The axis's part of the mean displacement, so a direction that hardly moves earns little
       confidence. With no mean length the factor is neutral. */
    const float rx = mean <= DVS_EPS ? 1.0f : fminf(1.0f, fabsf(m->tx) / mean);
    const float ry = mean <= DVS_EPS ? 1.0f : fminf(1.0f, fabsf(m->ty) / mean);
    const int still_x = threshold > fabsf(m->tx), still_y = threshold > fabsf(m->ty);
    /* Mean of two band values times that part: 0.9 and 0.7 with a part of 0.6 give 0.48. */
    const float cx = clamp01(fabsf(known(b->e[6]) + known(b->e[4])) * rx * 0.5f);
    const float cy = clamp01(fabsf(known(b->e[7]) + known(b->e[5])) * ry * 0.5f);
    /* Nothing moves on either axis or in scale: the confidences and q stay as they were. */
    if (still_x && still_y && fabsf(m->s - 1.0f) < 0.0001f)
        return;
    if (still_x) {
        m->cx = -1.0f;
        m->cy = cy;
        /* A still axis says nothing about quality, so q comes from the moving axis alone and is
           not halved. */
        m->q = cy;
    } else if (still_y) {
        m->cy = -1.0f;
        m->cx = cx;
        m->q = cx;
    } else {
        m->cx = cx;
        m->cy = cy;
        m->q = (cx + cy) * 0.5f;
    }
}

/* The row terms follow their fit by the axis confidence, each soft-limited to 0.01. */
static void follow_row_terms(qv_dvs_handle* h, float fit_rx, float fit_ry)
{
    dvs_motion* m = &h->motion;
    /* At a gain of 0 the state ignores the fit; at 1 it takes the fit whole. */
    const float gx = m->cx > 0.0f ? m->cx : 0.0f, gy = m->cy > 0.0f ? m->cy : 0.0f;
    m->rx_state += gx * (fit_rx - m->rx_state);
    m->ry_state += gy * (fit_ry - m->ry_state);
    m->rx_state = dvs_soft_limit(m->rx_state, 0.01f);
    m->ry_state = dvs_soft_limit(m->ry_state, 0.01f);
    m->rx = m->rx_state;
    m->ry = m->ry_state;
}

static void filter_motion(qv_dvs_handle* h)
{
    dvs_motion* m = &h->motion;
    const float k = h->decay;
    /* Translation decays toward 0 but scale toward 1, its neutral value. */
    const float dtx = k * m->tx, dty = k * m->ty, ds = (m->s - 1.0f) * k + 1.0f;
    if (m->candidates < 10) {
        m->tx = dtx;
        m->ty = dty;
        m->s = ds;
        /* With too few candidates the old motion coasts and the frame inherits the last quality.
           The row terms are then derived from the translation, and their followed states stay
           untouched for the next good fit. */
        m->q = m->previous_q;
        m->rx = m->tx * h->derived_ratio;
        m->ry = m->ty * h->derived_ratio;
        return;
    }
    /* Ten candidates give weight 0, fifteen 0.5 and twenty or more 1, so the fit fades in instead
       of switching on. */
    const float c = clamp01(((float)m->candidates - 10.0f) / 10.0f);
    float fit[5] = {0, 0, 0, 0, 0};
    common_fit(h, fit);
    float ftx = fit[0], fty = fit[1], frx = fit[3], fry = fit[4];
    if (h->model == 1 || h->model == 4 || h->model == 100) {
        line_fit(&h->bands, 0, &frx, &ftx);
        line_fit(&h->bands, 1, &fry, &fty);
    }
    m->tx = (1.0f - c) * dtx + c * ftx;
    m->ty = (1.0f - c) * dty + c * fty;
    /* The scale comes from the common fit in every model, even where the line fits replaced the
       other terms. */
    m->s = (1.0f - c) * ds + c * (1.0f + fit[2]);
    /* Must follow the update of tx, ty and s, which it reads, and precede the row terms, whose
       gains are the confidences it sets. */
    axis_confidences(h);
    follow_row_terms(h, frx, fry);
}

/* ---- sensor veto ---- */

static void sensor_veto(qv_dvs_handle* h)
{
    dvs_motion* m = &h->motion;
    const dvs_ring* r = &h->rings[0];
    if (!h->rings_ok)
        return;
    if (!h->new_kind0) {
        /* Without a new event the motion is dropped only if the previous frame ended without
           candidates, that is with q at -1. */
        if (r->stored > 0 && fabsf(m->previous_q + 1.0f) <= 1e-7f)
            dvs_motion_reset(h);
        return;
    }
    /* Averages the newest events, at most five. n is at least 1, because new_kind0 is set only
       when an event is appended. */
    const uint32_t n = r->stored < 5 ? r->stored : 5;
    float mean[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slot = (r->count - 1 - i) % DVS_RING_EVENTS;
        qv_dvs_sensor_event e;
        memcpy(&e, r->events + (size_t)slot * r->event_bytes, sizeof(e));
        for (int c = 0; c < 4; ++c)
            mean[c] += e.values[c] / (float)n;
    }
    memcpy(m->sensor_mean, mean, sizeof(mean));
    /* When the first three averages have barely changed since the previous frame, the sensor reads
       steady and the accumulated motion is dropped. The fourth value is averaged but takes no part
       in the test. */
    if (m->have_previous_mean && fabsf(mean[0] - m->previous_sensor_mean[0]) <= 0.0015f &&
        fabsf(mean[1] - m->previous_sensor_mean[1]) <= 0.0015f &&
        fabsf(mean[2] - m->previous_sensor_mean[2]) <= 0.0015f)
        dvs_motion_reset(h);
}

/* ---- adaptation and the share matrix ---- */

static void adapt(qv_dvs_handle* h)
{
    dvs_motion* m = &h->motion;
    const uint32_t model = h->model;
    /* The exact comparison works because estimate assigns the literal -1. Share and strength then
       hold their values. */
    if (model != 1 && model != 2 && model != 3 && m->q == -1.0f) {
        dvs_motion_limits(h);
        return;
    }
    float v;
    /* The first matching case wins: a weak inlier value overrides the axis confidences, and q is
       the last resort. */
    if (m->q <= -1.0f)
        v = 0.0f;
    else if (h->bands.inlier_a < 0.4f)
        v = h->bands.inlier_a;
    else if (h->bands.inlier_b < 0.4f)
        v = 1.0f - h->bands.inlier_b;
    else if (m->cx > 0.9f)
        v = m->cx;
    else if (m->cy > 0.9f)
        v = m->cy;
    else
        v = m->q;
    v = clamp01(v * h->bands.confidence);
    /* Moves a tenth of the way each frame: from 100 with v at 0 the share goes to 90, then 81. */
    m->share = 0.9f * m->share + 0.1f * (v * 100.0f);
    /* Strength rises as the share falls: at a share of 75 it heads for a quarter of the tuned
       upper angle. */
    m->strength = 0.9f * m->strength + 0.1f * ((1.0f - m->share / 100.0f) * h->tuning.strength_upper);
    /* The override comes after the strength, which therefore still follows the averaged share. */
    if (model == 1 || model == 2)
        m->share = 100.0f;
    if (model == 3) {
        m->share = 0.0f;
        m->strength = h->tuning.strength_upper;
        return;
    }
    dvs_motion_limits(h);
}

/* One step of an axis's position-limiting follower: the offset that puts the frame on the
 * smoothed path, sprung slowly back to the centre and soft-limited to the free margin. */
static float follow_axis(dvs_axis_follower* f, float offset)
{
    /* Only the change of the offset is added. Adding the offset itself would undo the recentring
       that the spring has already done. */
    const float delta = offset - f->last_offset;
    f->last_offset = offset;
    f->velocity += -f->stiffness * f->position - f->damping * f->velocity;
    /* Uses the velocity just updated, so the spring and damping act in the same frame. */
    f->position += delta + f->velocity;
    f->position = dvs_soft_limit(f->position, f->limit);
    /* A non-finite value would feed back into every later frame, so the follower restarts from the
       centre. */
    if (!isfinite(f->position))
        f->position = f->velocity = 0.0f;
    return f->position;
}

static void share_matrix(qv_dvs_handle* h)
{
    dvs_motion* m = &h->motion;
    const float share = m->share / 100.0f;
    /* The share scales the distance from 1, so a share of 0 leaves the scale neutral. */
    float scale = 1.0f + (m->s - 1.0f) * share;
    const float tx = m->tx * share, ty = m->ty * share;
    /* A cut-off of -1 turns the zoom path off, and the frame's own scale is used directly. */
    if (h->zoom_cutoff_hz != -1.0f) {
        m->zoom_product *= scale;
        const float filtered = dvs_biquad_step(&h->zoom_filter, 0, m->zoom_product);
        float ratio = filtered != 0.0f ? m->zoom_product / filtered : 1.0f;
        /* A scale above 1 fetches a wider area and uses up margin, so only that side is limited: a
           ratio of 1.05 at a limit of 1.05 becomes 1.042. */
        if (ratio > 1.0f)
            ratio = 1.0f + dvs_soft_limit(ratio - 1.0f, m->scale_limit - 1.0f);
        scale = isfinite(ratio) ? ratio : 1.0f;
    }
    m->path_x += tx;
    m->path_y += ty;
    const float sx = dvs_biquad_step(&h->path_x_filter, 0, m->path_x);
    const float sy = dvs_biquad_step(&h->path_y_filter, 0, m->path_y);
    /* The limits are in pixels and the path in units of U. They are refreshed each frame before
       the followers step. */
    h->follower[0].limit = m->motion_limit[0] / h->unit;
    h->follower[1].limit = m->motion_limit[1] / h->unit;
    const float px = follow_axis(&h->follower[0], m->path_x - sx);
    const float py = follow_axis(&h->follower[1], m->path_y - sy);
    float* s = m->share_m;
    dvs_mat_identity(s);
    s[0] = s[4] = scale;
    s[2] = px;
    s[5] = py;
}

/* With undo set it reverses the first call, provided s, tx, ty and share have not changed in
   between: x0 = 0.5 with tx = 0.01 and scale 1.02 maps to 0.51 / 1.02 = 0.5 and back to 0.51 -
   0.01 = 0.5. */
static void pre_correct(qv_dvs_handle* h, int undo)
{
    const dvs_motion* m = &h->motion;
    const float share = m->share / 100.0f;
    const float scale = 1.0f + (m->s - 1.0f) * share;
    const float tx = m->tx * share, ty = m->ty * share;
    for (uint32_t i = 0; i < h->vector_count; ++i) {
        qv_dvs_motion_vector* v = &h->vectors[i];
        if (!undo) {
            v->x0 = (v->x0 + tx) / scale;
            v->y0 = (v->y0 + ty) / scale;
        } else {
            v->x0 = v->x0 * scale - tx;
            v->y0 = v->y0 * scale - ty;
        }
    }
}

static void test_motion(qv_dvs_handle* h)
{
    clear_motion(h);
    const float fs = (float)h->frame_rate;
    /* A sine of 50 pixels with a period of one second. The frame counter has already been raised
       to at least 1, so the subtraction cannot wrap. */
    const float a = sinf(2.0f * kPi * (float)(h->frame - 1) / fs) * 50.0f / h->unit;
    /* Four-second cycle, two along x and two along y: at 30 frames per second that is frames 1 to
       60, then 61 to 120. */
    const uint32_t period = h->frame_rate * 4u, at = (h->frame - 1) % (period ? period : 1);
    if (at < h->frame_rate * 2u)
        h->motion.share_m[2] = a;
    else
        h->motion.share_m[5] = a;
}

static float ramp(float v, float lo, float hi)
{
    /* Testing both ends first means equal bounds act as a step and never divide by 0. */
    if (v <= lo)
        return 0.0f;
    if (v >= hi)
        return 1.0f;
    return (v - lo) / (hi - lo);
}

static void final_matrix(qv_dvs_handle* h)
{
    dvs_motion* m = &h->motion;
    const uint32_t model = h->model;
    float out[9];
    if (model == 1 || model == 2)
        memcpy(out, m->share_m, sizeof(out));
    else if (model == 3)
        memcpy(out, h->path.smoothing, sizeof(out));
    else
        dvs_mat_mul(m->share_m, h->path.smoothing, out);
    const float a = m->scale_ref;
    for (int j = 0; j < 3; ++j) {
        /* Scaling the first two rows multiplies the mapped position by a, the translation
           included. */
        out[j] *= a;
        out[3 + j] *= a;
    }
    if (model != 200) {
        /* A q of 0.1 or less, including the negative states, gives identity; 0.25 gives half the
           correction. */
        const float wq = ramp(m->q, 0.1f, 0.4f);
        const float wf = h->frame_value == 0
                             ? 1.0f
                             : ramp((float)h->frame_value, h->tuning.frame_value_low, h->tuning.frame_value_high);
        float wg = 1.0f;
        if (h->analogue_gain >= 1.0f && h->digital_gain >= 1.0f) {
            const float g = h->analogue_gain * h->digital_gain;
            wg = 1.0f - ramp(g, h->tuning.gain_full, h->tuning.gain_none);
        }
        /* As a product, one factor at 0 is enough to switch the correction off: 0.5 x 1 x 0.5
           leaves a quarter of it. */
        const float w = wq * wf * wg;
        float id[9];
        dvs_mat_identity(id);
        for (int i = 0; i < 9; ++i)
            out[i] = w * out[i] + (1.0f - w) * id[i];
    }
    for (int i = 0; i < 9; ++i)
        if (!isfinite(out[i])) {
            /* One bad element discards the whole matrix, since a partly repaired one would still
               warp wrongly. */
            dvs_mat_identity(out);
            break;
        }
    memcpy(m->final_m, out, sizeof(out));
}

/* The model may come straight from the tuning, so its value is checked before use. */
static int model_known(uint32_t model)
{
    return (model >= 1 && model <= 6) || model == 100 || model == 200;
}

/* Tests the configured mode, not the internal model. For other modes a call only updates the lens
   grid, the zoom point and the frame counter. */
static int mode_runs_motion(uint32_t mode)
{
    return mode == 2 || mode == 4 || mode == 6 || mode == 10 || mode == 100 || mode == 200;
}

static void clamp_zoom_point(qv_dvs_handle* h)
{
    const qv_dvs_configuration* c = &h->config;
    /* Half the zoomed window: an output width of 1920 at zoom 2 gives 480, which is how far the
       point must stay from the envelope, plus a small guard. */
    const int32_t hx = (int32_t)((float)c->output_width / (2.0f * h->zoom));
    const int32_t hy = (int32_t)((float)c->output_height / (2.0f * h->zoom));
    const int32_t lo_x = c->envelope_x / 2 + hx + 1, hi_x = c->input_width - c->envelope_x / 2 - hx - 2;
    const int32_t lo_y = c->envelope_y / 2 + hy + 1, hi_y = c->input_height - c->envelope_y / 2 - hy - 2;
    qv_dvs_zoom_coordinate p = h->zoom_point;
    /* Low bound first, then the high one: with a window that fills the input they cross, and
     * the high bound wins. */
    if (p.x < lo_x)
        p.x = lo_x;
    if (p.x > hi_x)
        p.x = hi_x;
    if (p.y < lo_y)
        p.y = lo_y;
    if (p.y > hi_y)
        p.y = hi_y;
    /* The requested point itself is kept, so after a zoom change the clamp starts again from the
       request and not from an earlier clamped value. */
    h->zoom_point_clamped = p;
}

int32_t qv_dvs_execute(qv_dvs_handle* handle, uint16_t lens_position)
{
    if (handle == NULL || !model_known(handle->model))
        return QV_ERR_ARGUMENT;
    qv_dvs_handle* h = handle;
    dvs_distortion_for_lens(h, lens_position);
    clamp_zoom_point(h);
    /* Counted before the motion runs, so the first frame is number 1. */
    h->frame++;
    if (!mode_runs_motion(h->mode))
        return QV_ERR_NONE;
    return dvs_execute(h, lens_position);
}

int32_t dvs_execute(qv_dvs_handle* h, uint16_t lens_position)
{
    dvs_motion* m = &h->motion;
    h->new_table = 1;
    m->q = -2.0f;
    /* A lens position of 0 means no reading and holds the last reference, so the common fit sees
       no breathing. */
    m->scale_ref = lens_position != 0 ? dvs_scale_reference(h, lens_position) : m->previous_scale_ref;
    if (h->frame_rate != h->path.filter_rate)
        dvs_filters_setup(h);
    /* Has to precede estimate, because classify sets these flags and never clears them. */
    memset(h->outlier, 0, h->vector_count);
    estimate(h);

    /* During the first 15 frames vectors are classed but no path is built up; the sensor veto, fit
       and adaptation are skipped. */
    if (h->frame <= DVS_WARM_UP) {
        dvs_motion_reset(h);
        final_matrix(h);
        m->previous_q = m->q;
        return QV_ERR_NONE;
    }
    /* Runs before the fit, because a reset here removes the previous motion that filter_motion
       would otherwise decay and blend in. */
    sensor_veto(h);
    if (m->q != -1.0f) {
        filter_motion(h);
        if (m->q > -1.0f && (m->rx != 0.0f || m->ry != 0.0f)) {
            for (uint32_t i = 0; i < h->vector_count; ++i) {
                qv_dvs_motion_vector* v = &h->vectors[i];
                /* x0 needs the original y0, so it is updated before the next line changes y0. */
                v->x0 += m->rx * v->y0;
                v->y0 += m->ry * v->y0;
                h->outlier[i] = 0;
            }
            /* Classes and candidates are rebuilt from the shifted points, while tx, ty and s keep
               the values of the first pass. */
            estimate(h);
        }
    }
    /* Sets the share and strength for this frame, so it comes before the matrix steps that use
       them. */
    adapt(h);

    switch (h->model) {
    case 1:
    case 2:
        share_matrix(h);
        break;
    case 3:
        dvs_consensus(h);
        dvs_path_smoothing(h);
        break;
    case 4:
    case 5:
    case 100:
        /* The points are moved only for the consensus and smoothing; share_matrix does not alter
           the values that the undo below relies on. */
        pre_correct(h, 0);
        dvs_consensus(h);
        dvs_path_smoothing(h);
        share_matrix(h);
        pre_correct(h, 1);
        break;
    case 200:
        test_motion(h);
        break;
    default:
        break;
    }
    if (m->q > -1.0f) {
        for (uint32_t i = 0; i < h->vector_count; ++i) {
            qv_dvs_motion_vector* v = &h->vectors[i];
            const float y0 = v->y0;
            /* Reverses the row-term shift: with rx = 0.01 and ry = 0.02 the point (0.3, 0.5) had
               become (0.305, 0.51); y0 returns to 0.51 / 1.02 = 0.5 and x0 to 0.305 - 0.005 = 0.3. */
            v->y0 = y0 / (1.0f + m->ry);
            v->x0 = v->x0 - y0 * m->rx / (1.0f + m->ry);
        }
    }
    /* Placed after the smoothing and before final_matrix, so the identity rotation already applies
       to this frame. */
    if (h->model == 100 && h->frame % DVS_MODEL_RESET_PERIOD == 0)
        dvs_model100_reset(h);
    final_matrix(h);
    /* The next frame's sensor veto and its path for few candidates read this value. */
    m->previous_q = m->q;
    /* A frame without a lens reading leaves the reference for the next comparison alone. */
    if (lens_position != 0)
        m->previous_scale_ref = m->scale_ref;
    memcpy(m->previous_sensor_mean, m->sensor_mean, sizeof(m->sensor_mean));
    /* Stays set once a kind 0 event has been averaged, so the steadiness test never compares with
       an initial zero mean. */
    m->have_previous_mean = h->new_kind0 || m->have_previous_mean;
    return QV_ERR_NONE;
}
