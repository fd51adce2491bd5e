/* Scene-detection features.
 *
 * A sky, a ceiling or a wall above the subject shows as a region at the top of the frame whose
 * cells are bright or smooth (low focus values, little change from their neighbours). The
 * features grow that region column by column over a grid reduced to at most 24 x 18 cells: a cell
 * joins when its luma is close to the cell above and its focus value close to a neighbour's that
 * already joined, with thresholds that loosen for brighter cells (their focus values are larger)
 * and tighten when the frame moves. The other slot's labels and focus values (the other kind of
 * frame, flash or not) vote for cells the current frame leaves in doubt. The region's share of
 * the grid gives a confidence, and the colour histograms of the region and the rest let the
 * scene detector tell a blue sky from a grey ceiling. */

#include "oxa/dsd_features.h"

#include <math.h>
#include <string.h>

#include "oxa/histogram.h"
#include "oxa/maths/grid_resize.h"
#include "oxa/statistics_derived.h"

/* Luma levels: a bright cell, and the level above which thresholds loosen. */
enum { LUMA_BRIGHT = 92, LUMA_LOOSEN = 50 };
/* Texture threshold without motion, its motion slope, and the focus-step and luma thresholds. */
enum { T1_BASE = 6000, T1_MOTION_SLOPE = 600, T1_STILL_DIFFERENCE = 8, T2_BASE = 500, T3_BASE = 20 };
/* Bright top-row cells that make every reference bright. */
enum { BRIGHT_TOP_CELLS = 2 };
/* The walk's stack of resumed columns. */
enum { WALK_STACK = 24 };
/* The rest share that gives full confidence. */
enum { REST_SHARE_LOW = 58, REST_SHARE_HIGH = 60 };
#define CONFIDENCE_SCALE 65536.0f
enum { CONFIDENCE_SAMPLES = 7 };
/* A region share above this has its own mean and positions. */
enum { REGION_SHARE_MIN = 10 };
enum { DOWNSAMPLE_MAX = 1 };

typedef struct walk_grid {
    uint32_t width;
    uint32_t height;
    const uint8_t* luma;
    const uint32_t* a; /* this slot's reduced AF values */
    const uint32_t* b; /* the other slot's */
    uint32_t* p;       /* this slot's labels */
    const uint32_t* q; /* the other slot's */
} walk_grid;

static uint32_t at(const walk_grid* g, const uint32_t* plane, uint32_t c, uint32_t r)
{
    return plane[(size_t)r * g->width + c];
}

static int64_t diff(uint32_t x, uint32_t y)
{
    const int64_t d = (int64_t)(int32_t)x - (int32_t)y;
    return d < 0 ? -d : d;
}

/* Whether cell (c, r) joins, judged against a neighbour (nc, nr) already in the region. */
static int joins_next_to(const walk_grid* g, uint32_t c, uint32_t r, uint32_t nc, uint32_t nr, int64_t t2,
                         int64_t half)
{
    const int64_t da = diff(at(g, g->a, c, r), at(g, g->a, nc, nr));
    if (da < t2)
        return 1;
    return da + diff(at(g, g->b, c, r), at(g, g->b, nc, nr)) < half && at(g, g->q, c, r) == OXA_DSD_REGION;
}

static uint32_t cell_test(const walk_grid* g, uint32_t c, uint32_t r, int64_t t1, int64_t t2)
{
    const int64_t half = (5 * t2) / 2;
    const int64_t a = (int32_t)at(g, g->a, c, r);
    if (a >= t1 + 2 * t2) {
        const int rescued = at(g, g->q, c, r) == OXA_DSD_REGION && a < t1 + 3 * t2 &&
                            diff(at(g, g->a, c, r), at(g, g->b, c, r)) < t2;
        if (!rescued)
            return OXA_DSD_OUTSIDE;
    }
    if (r == 0)
        return OXA_DSD_REGION;
    if (at(g, g->p, c, r - 1) == OXA_DSD_REGION && joins_next_to(g, c, r, c, r - 1, t2, half))
        return OXA_DSD_REGION;
    if (c > 0 && at(g, g->p, c - 1, r) == OXA_DSD_REGION && joins_next_to(g, c, r, c - 1, r, t2, half))
        return OXA_DSD_REGION;
    if (c + 1 == g->width)
        return OXA_DSD_OUTSIDE;
    const int64_t da = diff(at(g, g->a, c, r), at(g, g->a, c + 1, r));
    if (da < t2)
        return OXA_DSD_REGION;
    if (da + diff(at(g, g->b, c, r), at(g, g->b, c + 1, r)) >= half)
        return OXA_DSD_OUTSIDE;
    return at(g, g->q, c, r) == OXA_DSD_REGION ? OXA_DSD_REGION : OXA_DSD_OUTSIDE;
}

typedef struct walk_entry {
    uint32_t column;
    uint32_t row;
    uint32_t count;
    uint32_t reference;
} walk_entry;

static uint32_t* label(const walk_grid* g, uint32_t c, uint32_t r)
{
    return &g->p[(size_t)r * g->width + c];
}

uint32_t oxa_dsd_region_walk(uint32_t width, uint32_t height, const uint8_t* luma, const uint32_t* af,
                             const uint32_t* other_af, uint32_t* labels, const uint32_t* other_labels, int32_t t1,
                             int32_t t2, int32_t t3, uint32_t bright_top)
{
    if (width == 0 || height == 0 || luma == NULL || af == NULL || other_af == NULL || labels == NULL ||
        other_labels == NULL)
        return 0;
    const walk_grid g = {width, height, luma, af, other_af, labels, other_labels};
    walk_entry stack[WALK_STACK + 1];
    memset(stack, 0, sizeof stack);
    uint32_t depth = 0;
    uint32_t c = 0, r = 0, n = 0, ref = 0;
    int back = 0, resumed = 0, blocked = 0;
    int64_t T1 = t1, T2 = t2, T3 = t3;
    int64_t region = 0;
    /* Every pass of the column loop labels a cell; a walk that has labelled each cell many
     * times over cannot be making progress. */
    uint64_t budget = 8u * (uint64_t)width * height + 64u;

    while (c < width && budget > 0) {
        while (r < height && !blocked && !back && budget > 0) {
            --budget;
            ref = bright_top >= BRIGHT_TOP_CELLS ? LUMA_BRIGHT : luma[(size_t)(r > 0 ? r - 1 : r) * width + c];
            *label(&g, c, r) = OXA_DSD_OUTSIDE;
            const uint32_t l = luma[(size_t)r * width + c];
            if (l > LUMA_LOOSEN) {
                const double k = pow(1.0 + (double)(l - LUMA_LOOSEN) / 400.0, 6.0);
                T1 = (int64_t)(t1 * k);
                T2 = (int64_t)(t2 * k);
                T3 = (int64_t)(t3 * (double)l / 50.0);
            } else {
                T1 = t1;
                T2 = t2;
            }
            if ((l > LUMA_BRIGHT && ref > LUMA_LOOSEN) || (ref > LUMA_BRIGHT && l > LUMA_LOOSEN))
                *label(&g, c, r) = OXA_DSD_REGION;
            else if (diff(l, ref) < T3)
                *label(&g, c, r) = cell_test(&g, c, r, T1, T2);

            if (*label(&g, c, r) == OXA_DSD_REGION) {
                ++region;
                ++n;
                if (r > 0 && *label(&g, c, r - 1) == OXA_DSD_OUTSIDE) {
                    for (uint32_t q = r; q-- > 0;) {
                        if ((c > 0 && *label(&g, c - 1, q) != OXA_DSD_REGION) ||
                            (c + 1 < width && *label(&g, c + 1, q) != OXA_DSD_REGION) ||
                            *label(&g, c, q) != OXA_DSD_OUTSIDE)
                            break;
                        *label(&g, c, q) = OXA_DSD_REGION;
                        ++region;
                    }
                } else if (c > 0 && *label(&g, c - 1, r) == OXA_DSD_OUTSIDE) {
                    for (uint32_t q = c; q-- > 0;) {
                        if ((r > 0 && *label(&g, q, r - 1) != OXA_DSD_REGION) ||
                            (r + 1 < height && *label(&g, q, r + 1) != OXA_DSD_REGION) ||
                            *label(&g, q, r) != OXA_DSD_OUTSIDE)
                            break;
                        *label(&g, q, r) = OXA_DSD_REGION;
                        ++region;
                    }
                }
                if (resumed) {
                    stack[depth].row = r;
                    stack[depth].count = n;
                    stack[depth].reference = ref;
                }
                if (c > 0 && *label(&g, c - 1, r) == OXA_DSD_UNVISITED) {
                    back = 1;
                    while (r > 0 && *label(&g, c - 1, r - 1) == OXA_DSD_UNVISITED) {
                        --r;
                        resumed = 1;
                    }
                    break;
                }
            }
            if (*label(&g, c, r) == OXA_DSD_OUTSIDE) {
                if (!(c > 0 && r + 1 != height && *label(&g, c - 1, r) == OXA_DSD_REGION))
                    blocked = 1;
                if (r == 0 && c > 0 && *label(&g, c - 1, 0) == OXA_DSD_REGION &&
                    !((c >= 2 && *label(&g, c - 2, 0) != OXA_DSD_OUTSIDE) ||
                      (height < 2 || *label(&g, c - 1, 1) != OXA_DSD_OUTSIDE))) {
                    *label(&g, c - 1, 0) = OXA_DSD_OUTSIDE;
                    --region;
                }
            }
            ++r;
        }
        if (budget == 0)
            break;

        if (back) {
            const walk_entry e = {resumed ? c - 1 : c, r, n, ref};
            stack[depth] = e;
            if (!resumed && depth < WALK_STACK)
                ++depth;
            --c;
            back = 0;
        } else {
            while (depth > 0 && stack[depth - 1].row + 1 == height) {
                --depth;
                if (depth == 0)
                    c = stack[0].column;
            }
            if (depth > 0) {
                const walk_entry e = stack[--depth];
                c = e.column;
                r = e.row + 1;
                n = e.count;
                ref = e.reference;
            } else {
                ++c;
                r = 0;
                n = 0;
            }
            resumed = 0;
        }
        blocked = 0;
    }
    return region > 0 ? (uint32_t)region : 0;
}

/* Reduced cell (i, j), 1-based, takes the source cell (trunc(sx i) - 1, trunc(sy j) - 1). */
static void nearest_reduce(const qv_oxa_rgbs_grid* grid, uint32_t w, uint32_t h, uint8_t* out)
{
    if (grid->width < 2 || grid->height < 2 || w < 2 || h < 2)
        return;
    const float sx = (float)grid->width / (float)w;
    const float sy = (float)grid->height / (float)h;
    for (uint32_t j = 1; j <= h; ++j) {
        const uint32_t row = (uint32_t)(sy * (float)j) - 1;
        for (uint32_t i = 1; i <= w; ++i) {
            const uint32_t col = (uint32_t)(sx * (float)i) - 1;
            const uint8_t* src = grid->cells + ((size_t)row * grid->width + col) * QV_OXA_RGBS_CELL_BYTES;
            memcpy(out + ((size_t)(j - 1) * w + (i - 1)) * 4, src, 4);
        }
    }
}

static float rest_share_confidence(uint32_t s)
{
    float f;
    if (s >= REST_SHARE_LOW && s <= REST_SHARE_HIGH)
        f = 1.0f;
    else if (s > REST_SHARE_HIGH)
        f = 1.0f + 2.0f * (1.0f - (float)s / 60.0f);
    else
        f = s > 0 ? 1.0f + (1.0f - 58.0f / (float)s) : 0.0f;
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

static float combined_mean(const qv_oxa_histogram* h)
{
    float means[3] = {0.0f, 0.0f, 0.0f};
    for (int ch = 0; ch < 3; ++ch)
        oxa_histogram_percentiles(NULL, h->channels[ch], h->totals[ch], h->bins, NULL, &means[ch]);
    return (means[0] + 2.0f * means[1] + means[2]) / 4.0f;
}

static void compute_features(oxa_statistics_slot* view, const qv_oxa_rgbs_grid* grid, const qv_oxa_af_grid* af,
                             uint32_t fd)
{
    oxa_statistics_store* s = view->derived.store;
    oxa_statistics_slot_data* data = oxa_statistics_slot_data_of(view);
    const oxa_statistics_slot_data* other = oxa_statistics_slot_data_of(oxa_statistics_other_slot(view));
    oxa_dsd_work* work = &data->dsd;
    oxa_dsd_features* f = &work->features;

    const uint32_t w = grid->width / 3 < OXA_DSD_WIDTH_MAX ? grid->width / 3 : OXA_DSD_WIDTH_MAX;
    const uint32_t h = grid->height / 3 < OXA_DSD_HEIGHT_MAX ? grid->height / 3 : OXA_DSD_HEIGHT_MAX;
    const size_t cells = (size_t)w * h;
    memset(work->work_labels, 0, OXA_DSD_WIDTH_MAX * OXA_DSD_HEIGHT_MAX * sizeof(uint32_t));
    memset(work->work_af, 0, OXA_DSD_WIDTH_MAX * OXA_DSD_HEIGHT_MAX * sizeof(uint32_t));
    memset(work->reduced_luma, 0, OXA_DSD_WIDTH_MAX * OXA_DSD_HEIGHT_MAX);

    nearest_reduce(grid, w, h, work->reduced_cells);
    for (size_t i = 0; i < cells; ++i) {
        const uint8_t* c = work->reduced_cells + i * 4;
        work->reduced_luma[i] = (uint8_t)((c[0] + c[1] + c[2] + c[3]) / 4);
    }
    /* The AF plane is reduced at its own size: its stored values cover exactly its cells. */
    if (w > 0 && h > 0)
        downsample_2d_array_uint32((const uint32_t*)af->planes[0], work->work_af, af->width, af->height,
                                   (uint16_t)w, (uint16_t)h, DOWNSAMPLE_MAX);

    const int32_t t1 = fd <= T1_STILL_DIFFERENCE ? T1_BASE : (int32_t)(T1_BASE - T1_MOTION_SLOPE * log((double)fd));
    uint32_t bright = 0;
    for (uint32_t i = 0; i < w; ++i)
        if (work->reduced_luma[i] > LUMA_BRIGHT)
            ++bright;

    /* The other slot's last result, taken under the store lock: that slot may be computing its
     * own features at the same time. A result of another size does not describe these cells. */
    qv_mutex_lock(&s->shared_lock);
    if (other->dsd.grid.width == w && other->dsd.grid.height == h) {
        memcpy(work->other_labels, other->dsd.grid.labels, cells * sizeof(uint32_t));
        memcpy(work->other_af, other->dsd.af, cells * sizeof(uint32_t));
    } else {
        memset(work->other_labels, 0, cells * sizeof(uint32_t));
        memset(work->other_af, 0, cells * sizeof(uint32_t));
    }
    qv_mutex_unlock(&s->shared_lock);

    const uint32_t region = oxa_dsd_region_walk(w, h, work->reduced_luma, work->work_af, work->other_af,
                                                work->work_labels, work->other_labels, t1, T2_BASE, T3_BASE, bright);

    const qv_oxa_isp_parameters* isp = view->isp_parameters;
    oxa_histogram_region_split(work->reduced_cells, w, h, work->work_labels, &data->reduced_weights, isp->wb_gains,
                               isp->colour_matrix, &work->region, &work->rest);

    f->region_share = cells > 0 ? (uint8_t)((uint64_t)region * 100 / cells) : 0;
    f->rest_share = (uint8_t)(100 - f->region_share);
    float confidence = rest_share_confidence(f->rest_share);
    uint32_t sample = (uint32_t)(confidence * CONFIDENCE_SCALE);

    qv_mutex_lock(&s->shared_lock);
    history_push_u32(s->confidence_history, &sample, 0, 0, 0);
    if (s->confidence_history->count >= CONFIDENCE_SAMPLES) {
        uint32_t out = 0;
        history_output_u32(s->confidence_history, &out);
        confidence = (float)out * (1.0f / CONFIDENCE_SCALE);
    }
    /* Publish this slot's labels and AF values for the other slot's next computation. */
    memcpy(work->grid.labels, work->work_labels, cells * sizeof(uint32_t));
    memcpy(work->af, work->work_af, cells * sizeof(uint32_t));
    work->grid.width = w;
    work->grid.height = h;
    work->grid.region_count = region;
    qv_mutex_unlock(&s->shared_lock);
    f->confidence = confidence;

    memset(work->rest_positions, 0, sizeof work->rest_positions);
    memset(work->region_positions, 0, sizeof work->region_positions);
    f->rest_mean = 0.0f;
    f->region_mean = 0.0f;
    if (confidence > 0.0f) {
        const oxa_percentile_list* list = &s->percentiles[OXA_PERCENTILE_LIST_FRAME];
        f->rest_mean = combined_mean(&work->rest);
        oxa_histogram_percentiles(list, work->rest.channels[3], work->rest.totals[3], work->rest.bins,
                                  work->rest_positions, NULL);
        if (f->region_share > REGION_SHARE_MIN) {
            f->region_mean = combined_mean(&work->region);
            oxa_histogram_percentiles(list, work->region.channels[3], work->region.totals[3], work->region.bins,
                                      work->region_positions, NULL);
        }
    }
}

float oxa_dsd_confidence_from_rest_share(uint32_t rest_share)
{
    return rest_share_confidence(rest_share);
}

const oxa_dsd_features* oxa_statistics_dsd_features_get(oxa_statistics_slot* view)
{
    if (view == NULL)
        return NULL;
    oxa_statistics_derived* d = view->derived.records[0];
    oxa_statistics_slot_data* data = oxa_statistics_slot_data_of(view);
    /* Before the features' own mutex: an accessor never holds two. */
    const uint32_t fd = oxa_statistics_frame_difference_get(view);
    const oxa_dsd_features* result = NULL;
    qv_mutex_lock(&view->derived.mutexes[OXA_MUTEX_DSD]);
    const qv_oxa_rgbs_grid* grid = view->inputs[0].rgbs_grid;
    const qv_oxa_af_grid* af = view->inputs[0].af_grid;
    /* An AF grid without its first plane is no AF grid. */
    if (grid != NULL && af != NULL && af->planes[0] != NULL) {
        if (!d->computed[OXA_COMPUTED_DSD]) {
            compute_features(view, grid, af, fd);
            d->computed[OXA_COMPUTED_DSD] = 1;
        }
        result = &data->dsd.features;
    }
    qv_mutex_unlock(&view->derived.mutexes[OXA_MUTEX_DSD]);
    return result;
}
