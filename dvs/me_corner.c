/* The corner motion-statistics converter. From the stabiliser's input size it works out the
 * three-level block grid the ISP's corner detector runs on; per frame it keeps the corners
 * whose score and cost pass both a fixed floor and the 90 % percentile of the frame, and turns
 * them into centre-relative motion vectors in units of half the diagonal, which is what the
 * stabiliser reasons in.
 *
 * The driver's buffer is outside input: its trailing configuration copy says how many entries
 * each level holds, and a count larger than the level's area is refused (8) rather than read. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "dvs/dvs_version.h"
#include "qv/qv_dvs.h"
#include "qv/qv_err.h"
#include "qv/qv_log.h"

#define CORNER_PREFIX "QVDVS: "
#define MSG_PARAMETERS CORNER_PREFIX "ERROR: Incorrect input parameters\n"
#define MSG_MEMORY CORNER_PREFIX "ERROR: Not enough memory\n"

enum {
    CORNER_SCORE_FLOOR = 100,   /* a corner must score above this */
    CORNER_COST_CEILING = 10000 /* and cost below this */
};

static const float kPercentile = 0.9f;

/* The handle owns the vector array behind output. Pointers to config and output are handed to
   callers, so the next call that refills them overwrites what an earlier caller still holds, and
   both end with qv_me_corner_deinit. A zero width marks a handle that has not been configured. */
struct qv_me_corner {
    float level_factor[QV_ME_CORNER_LEVELS];  /* block size between minimum (0) and maximum (1) */
    float window_factor[QV_ME_CORNER_LEVELS]; /* FE window share of the block */
    qv_me_corner_statistics_config config;
    qv_dvs_statistics output;
    uint32_t width, height;
    float unit_length;
};

/* Per level: most blocks across (also the ceiling of both counts), most blocks down for the
 * minimum block height, fewest blocks, largest block side, most blocks in the grid. */
static const int32_t kMostAcross[QV_ME_CORNER_LEVELS] = {12, 11, 9};
/* Only sizes the smallest block. The row count itself is clamped by kMostAcross, so 1080 lines at
   level 0 give blocks 134 high and, before the block limit applies, 1073 / 134 rounded up to 9
   rows rather than 8. */
static const int32_t kMostDown[QV_ME_CORNER_LEVELS] = {8, 7, 6};
static const int32_t kFewest[QV_ME_CORNER_LEVELS] = {2, 2, 2};
static const int32_t kLargestSide[QV_ME_CORNER_LEVELS] = {254, 128, 64};
static const int32_t kMostBlocks[QV_ME_CORNER_LEVELS] = {QV_ME_CORNER_LEVEL0_ENTRIES, QV_ME_CORNER_LEVEL1_ENTRIES,
                                                         QV_ME_CORNER_LEVEL2_ENTRIES};

static int32_t max_i32(int32_t a, int32_t b)
{
    return a > b ? a : b;
}
static int32_t min_i32(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
static int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

int32_t qv_me_corner_init(qv_me_corner** out)
{
    /* Both allocations come before the check of out, so the failure branch frees whichever
       succeeded; free accepts NULL. A null out is reported as an argument error even if memory ran
       out as well. */
    qv_me_corner* h = (qv_me_corner*)calloc(1, sizeof(*h));
    qv_dvs_motion_vector* vectors =
        (qv_dvs_motion_vector*)calloc(QV_ME_CORNER_MAX_VECTORS, sizeof(qv_dvs_motion_vector));
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "%s\n", "qv_me_corner_init");
    if (h == NULL || vectors == NULL || out == NULL) {
        free(h);
        free(vectors);
        if (out == NULL) {
            qv_log(QV_LOG_ERROR, MSG_PARAMETERS);
            return QV_ERR_ARGUMENT;
        }
        qv_log(QV_LOG_ERROR, MSG_MEMORY);
        *out = NULL;
        return QV_ERR_NO_MEMORY;
    }
    for (int l = 0; l < QV_ME_CORNER_LEVELS; ++l) {
        /* Zero selects the smallest block, and so the finest grid, in configure_level. */
        h->level_factor[l] = 0.0f;
        h->window_factor[l] = 0.5f;
    }
    h->output.vectors = vectors;
    *out = h;
    return QV_ERR_NONE;
}

/* Level-0 blocks are stored in u8 fields: a frame whose smallest block would not fit is refused. */
static int fits_block_fields(uint32_t width, uint32_t height)
{
    /* Widths up to 3066 and heights up to 2046 pass: 3059 / 12 is 254, whereas 3060 / 12 is 255,
       which evens up to 256. Signed 64-bit arithmetic keeps frames under 7 pixels from wrapping
       around. */
    const int64_t bwmin = ((int64_t)width - 7) / kMostAcross[0];
    const int64_t bhmin = ((int64_t)height - 7) / kMostDown[0];
    return bwmin + (bwmin & 1) <= kLargestSide[0] && bhmin <= kLargestSide[0];
}

int32_t qv_me_corner_config(qv_me_corner* handle, const qv_me_corner_resolution* resolution)
{
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "%s\n", "qv_me_corner_config");
    /* A refused resolution leaves the previous one in force, since nothing is stored before this
       test. */
    if (handle == NULL || resolution == NULL || resolution->width == 0 || resolution->height == 0 ||
        !fits_block_fields(resolution->width, resolution->height)) {
        qv_log(QV_LOG_ERROR, MSG_PARAMETERS);
        return QV_ERR_ARGUMENT;
    }
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "qv_me_corner_config width %d, height %d\n", (int)resolution->width,
           (int)resolution->height);
    handle->width = resolution->width;
    handle->height = resolution->height;
    /* Squared in 64 bits because the squares of large dimensions overflow 32. For 1920 x 1080 the
       sum is 4852800 and unit_length becomes about 1101.45. */
    const uint64_t squares =
        (uint64_t)resolution->width * resolution->width + (uint64_t)resolution->height * resolution->height;
    handle->unit_length = sqrtf((float)squares) * 0.5f;
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "qv_me_corner_config unit_length %f", (double)handle->unit_length);
    return QV_ERR_NONE;
}

/* ceil(a / b) for b > 0 in integers. */
static int32_t ceil_div(int32_t a, int32_t b)
{
    const int32_t q = a / b;
    /* Division truncates toward zero, which for a negative a is already the ceiling: -3 / 2 gives
       -1. Only a positive remainder needs the step up, as in 955 / 2, which becomes 478. */
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

/* Picks a block size between the level's bounds, derives the block counts from it, then recomputes
   the block size from the final counts so that the blocks fill the frame. Each level halves the
   frame size of the one before. Block width, window size and window start are kept even; block
   height may be odd. */
static void configure_level(const qv_me_corner* h, int l, qv_me_corner_level* level, qv_me_corner_roi* roi)
{
    const int32_t wl = (int32_t)(h->width >> l), hl = (int32_t)(h->height >> l);
    const int32_t fewest = kFewest[l], most = kMostAcross[l];

    /* The 7 pixels taken off are the 4 before the grid and 3 more. At 1920 wide, level 0 gives
       1913 / 12 = 159, made even as 160. */
    int32_t bwmin = max_i32(16, (wl - 7) / most);
    bwmin += bwmin & 1;
    const int32_t bhmin = max_i32(16, (hl - 7) / kMostDown[l]);
    /* At 1920 wide, level 0 gives 1915 / 2 rounded up to 958, which the side limit cuts to 254. */
    int32_t bwmax = min_i32(ceil_div(wl - 5, fewest), kLargestSide[l]);
    bwmax -= bwmax & 1;
    const int32_t bhmax = min_i32(ceil_div(hl - 5, fewest), kLargestSide[l]);

    const float f = h->level_factor[l];
    /* Linear between the bounds: with 160 and 254 a factor of 0 gives 160, while 0.5 would give
       207, evened up to 208 below. */
    int32_t bw = (int32_t)((float)bwmin + f * (float)(bwmax - bwmin));
    if (bw & 1) {
        bw = max_i32(bw + 1, bwmin);
        if (bw > bwmax)
            bw = bwmax;
    }
    int32_t bh = (int32_t)((float)bhmin + f * (float)(bhmax - bhmin));

    /* Rounding up makes the blocks span the usable width: 1913 / 160 is 11.96 and becomes 12. The
       clamp also guarantees a non-zero divisor for the recomputed block size. */
    int32_t gx = clamp_i32((int32_t)ceilf((float)(wl - 7) / (float)bw), fewest, most);
    int32_t gy = clamp_i32((int32_t)ceilf((float)(hl - 7) / (float)bh), fewest, most);
    if (gx * gy > kMostBlocks[l]) {
        /* Dividing both counts by the square root of the excess keeps the grid's proportions: a
           product four times the limit halves each count. Truncation then keeps the new product
           within the limit, which level_areas later enforces on the driver's buffer. */
        const float s = sqrtf((float)(gx * gy) / (float)kMostBlocks[l]);
        gx = (int32_t)((float)gx / s);
        gy = (int32_t)((float)gy / s);
    }

    /* The counts may have been rounded, clamped or reduced since bw and bh were chosen, so both
       are derived again here. */
    bw = (wl - 7) / gx;
    if (bw & 1)
        bw = max_i32(bw - 1, bwmin);
    bh = (hl - 7) / gy;

    const float g = h->window_factor[l];
    /* A block 160 wide with a factor of 0.5 gives 76.5, truncated to 76. The smallest block, 16,
       gives 4. */
    int32_t few = (int32_t)((float)(bw - 17) * g + 5.0f);
    if (few & 1)
        few = max_i32(few - 1, 2);
    int32_t feh = (int32_t)((float)(bh - 17) * g + 5.0f);
    if (feh & 1)
        feh = max_i32(feh - 1, 2);

    /* Centres the window in its block: (160 - 76) / 2 is 42, so the window covers 42 to 117 and
       leaves 42 pixels on each side. An odd start moves one pixel back, as for a block of 18 with
       a window of 4, where 7 becomes 6. */
    int32_t xs = (bw - few) >> 1;
    if (xs & 1)
        xs = max_i32(xs - 1, 6);
    int32_t ys = (bh - feh) >> 1;
    if (ys & 1)
        ys = max_i32(ys - 1, 6);

    level->grid_width = (uint8_t)gx;
    level->grid_height = (uint8_t)gy;
    level->block_width = (uint8_t)bw;
    level->block_height = (uint8_t)bh;
    level->grid_start_x = 4;
    level->grid_start_y = 4;
    level->enable = 1;
    level->reserved = 0;
    /* The end is inclusive: starting at 4, ten blocks of 160 end at 4 + 1600 - 1 = 1603. */
    level->grid_end_x = (uint16_t)(bw * gx + 3);
    level->grid_end_y = (uint16_t)(bh * gy + 3);
    roi->x_start = (uint8_t)xs;
    roi->y_start = (uint8_t)ys;
    roi->x_end = (uint8_t)(xs + few - 1);
    roi->y_end = (uint8_t)(ys + feh - 1);

    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "Statistics configuration L%d\n", l);
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "Grid %d x %d, Block %d x %d\n", gx, gy, bw, bh);
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "FE ROI start %d,%d, end %d,%d\n", xs, ys, xs + few - 1, ys + feh - 1);
}

int32_t qv_me_corner_get_statistics_config(qv_me_corner* handle, qv_me_corner_statistics_config** out)
{
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "%s\n", "qv_me_corner_get_statistics_config");
    /* Before a configuration the block would be worked out for a zero frame: refused. */
    if (handle == NULL || out == NULL || handle->width == 0) {
        qv_log(QV_LOG_ERROR, MSG_PARAMETERS);
        return QV_ERR_ARGUMENT;
    }
    /* The block is rebuilt on each call from the current size, so a caller has to ask again after
       qv_me_corner_config. Clearing it first leaves zero in fields that are not set below. */
    memset(&handle->config, 0, sizeof(handle->config));
    for (int l = 0; l < QV_ME_CORNER_LEVELS; ++l)
        configure_level(handle, l, &handle->config.levels[l], &handle->config.rois[l]);
    handle->config.kind = 6;
    handle->config.header = 0;
    *out = &handle->config;
    return QV_ERR_NONE;
}

/* The buffer comes back zeroed, so until it is filled its level counts are 0 and converting it
   yields no vectors. The caller releases it with qv_me_corner_free_statistics. */
int32_t qv_me_corner_allocate_statistics(qv_me_corner_statistics** out)
{
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "%s\n", "qv_me_corner_allocate_statistics");
    if (out == NULL) {
        qv_log(QV_LOG_ERROR, MSG_PARAMETERS);
        return QV_ERR_ARGUMENT;
    }
    *out = (qv_me_corner_statistics*)calloc(1, sizeof(qv_me_corner_statistics));
    if (*out == NULL) {
        qv_log(QV_LOG_ERROR, MSG_MEMORY);
        return QV_ERR_NO_MEMORY;
    }
    return QV_ERR_NONE;
}

int32_t qv_me_corner_free_statistics(qv_me_corner_statistics* statistics)
{
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "%s\n", "qv_me_corner_free_statistics");
    /* A null pointer is an error here, unlike in qv_me_corner_deinit, which ignores it. */
    if (statistics == NULL) {
        qv_log(QV_LOG_ERROR, MSG_PARAMETERS);
        return QV_ERR_ARGUMENT;
    }
    free(statistics);
    return QV_ERR_NONE;
}

void qv_me_corner_deinit(qv_me_corner* handle)
{
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "%s\n", "qv_me_corner_deinit");
    if (handle == NULL)
        return;
    /* The vectors go first because the pointer to them lives in the handle. Statistics returned by
       qv_me_corner_convert_statistics are invalid from here on. */
    free(handle->output.vectors);
    free(handle);
}

const char* qv_me_corner_get_version(void)
{
    return QV_DVS_VERSION;
}

/* Descending, by value. */
static int compare_descending(const void* a, const void* b)
{
    const uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    /* Compared rather than subtracted, because the difference of two 32-bit unsigned values may
       not fit the int result. */
    return x < y ? 1 : x > y ? -1 : 0;
}

/* A view into the driver's buffer: it owns nothing and is valid only as long as that buffer. */
typedef struct level_area {
    const qv_me_corner_feature* entries;
    uint32_t count;
} level_area;

/* The entries of each level as the trailing configuration counts them; 0 when a level claims
 * more than its area holds. */
static int level_areas(const qv_me_corner_statistics* s, level_area areas[QV_ME_CORNER_LEVELS])
{
    const qv_me_corner_feature* starts[QV_ME_CORNER_LEVELS] = {s->level0, s->level1, s->level2};
    for (int l = 0; l < QV_ME_CORNER_LEVELS; ++l) {
        /* The counts come from the buffer's own configuration copy, not from the handle's, so they
           describe the grid this frame was captured with. Two 8-bit factors cannot overflow the
           product. */
        const uint32_t count = (uint32_t)s->config.levels[l].grid_width * s->config.levels[l].grid_height;
        if (count > (uint32_t)kMostBlocks[l])
            return 0;
        areas[l].entries = starts[l];
        areas[l].count = count;
    }
    return 1;
}

/* Works in two passes: the first collects the scores and costs that pass the fixed limits and
   finds the percentile thresholds, the second writes out the entries that meet them. Needs a
   configured handle, as a zero size or unit length is refused. */
static int32_t convert(qv_me_corner* h, const qv_me_corner_statistics* s)
{
    const int32_t w2 = (int32_t)(h->width >> 1), h2 = (int32_t)(h->height >> 1);
    const float u = h->unit_length;
    if (w2 == 0 || h2 == 0 || u == 0.0f) {
        qv_log(QV_LOG_ERROR, CORNER_PREFIX "ERROR: @%s, w=%d, h=%d", "convert_statistics", w2, h2);
        return QV_ERR_CORRUPTED;
    }
    level_area areas[QV_ME_CORNER_LEVELS];
    if (!level_areas(s, areas)) {
        qv_log(QV_LOG_ERROR, CORNER_PREFIX "ERROR: @%s, grid larger than its area", "convert_statistics");
        return QV_ERR_CORRUPTED;
    }

    /* One slot more than the valid values: index n reads the zero fill of the full-size lists. */
    uint32_t scores[QV_ME_CORNER_MAX_VECTORS + 1] = {0};
    uint32_t costs[QV_ME_CORNER_MAX_VECTORS + 1] = {0};
    uint32_t n = 0;
    for (int l = 0; l < QV_ME_CORNER_LEVELS; ++l)
        for (uint32_t i = 0; i < areas[l].count; ++i) {
            const qv_me_corner_feature* e = &areas[l].entries[i];
            if (e->score > CORNER_SCORE_FLOOR && e->cost < CORNER_COST_CEILING) {
                /* Scores and costs are sorted independently, so after sorting one index no longer
                   refers to the same corner in both lists. Only the thresholds are taken from
                   them. QV_ME_CORNER_MAX_VECTORS must cover the sum of the three level limits. */
                scores[n] = e->score;
                costs[n] = e->cost;
                ++n;
            }
        }
    qsort(scores, n, sizeof(scores[0]), compare_descending);
    qsort(costs, n, sizeof(costs[0]), compare_descending);
    const float kf = (float)n * kPercentile;
    /* With n = 25, kf is 22.5 and k is 22: score_min is the 23rd highest score and cost_max, at
       index 3, the 4th highest cost. With n = 1, k is 0 and cost_max comes from index 1, the zero
       fill. */
    const uint32_t k = (uint32_t)kf;
    const uint32_t score_min = scores[k], cost_max = costs[n - k];

    uint32_t count = 0;
    qv_dvs_motion_vector* out = h->output.vectors;
    for (int l = 0; l < QV_ME_CORNER_LEVELS; ++l)
        for (uint32_t i = 0; i < areas[l].count; ++i) {
            const qv_me_corner_feature* e = &areas[l].entries[i];
            /* Values equal to a threshold stay, so ties can keep more entries than the percentile
               suggests. Once one entry has passed the first pass, the thresholds themselves lie
               within the fixed limits, which therefore need no second test. */
            if (e->score < score_min || e->cost > cost_max)
                continue;
            qv_dvs_motion_vector* v = &out[count++];
            /* The signed cast lets positions left of or above the centre come out negative. At
               1920 x 1080 a stored x of 1920 halves to 960 and gives 0, and 3840 gives 960 /
               1101.45, about 0.87. */
            v->x0 = (float)((int32_t)(e->x_a >> 1) - w2) / u;
            v->y0 = (float)((int32_t)(e->y_a >> 1) - h2) / u;
            v->x1 = (float)((int32_t)(e->x_b >> 1) - w2) / u;
            v->y1 = (float)((int32_t)(e->y_b >> 1) - h2) / u;
            v->weight = 1.0f;
        }
    h->output.vector_count = count;
    return QV_ERR_NONE;
}

int32_t qv_me_corner_convert_statistics(qv_me_corner* handle, const qv_me_corner_statistics* statistics,
                                        qv_dvs_statistics** out)
{
    qv_log(QV_LOG_DEBUG, CORNER_PREFIX "%s\n", "qv_me_corner_convert_statistics");
    /* An argument error leaves *out untouched, whereas a failed conversion sets it to NULL. */
    if (handle == NULL || statistics == NULL || out == NULL) {
        qv_log(QV_LOG_ERROR, MSG_PARAMETERS);
        return QV_ERR_ARGUMENT;
    }
    const int32_t status = convert(handle, statistics);
    if (status != QV_ERR_NONE) {
        qv_log(QV_LOG_ERROR, CORNER_PREFIX "ERROR: Statistics conversion failed\n");
        *out = NULL;
        return status;
    }
    *out = &handle->output;
    return QV_ERR_NONE;
}
