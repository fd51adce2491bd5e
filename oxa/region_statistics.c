/* Region statistics.
 *
 * Exposure and white balance weigh faces apart from the rest of the scene. A face rectangle
 * holds background as well, so the cells that belong to the face are found by colour: the
 * hue and value range of the rectangle's inner part (and, for the value, of a small sub-region
 * where the face is expected to be brightest, placed by the orientation of the faces) defines a
 * colour box; the cells of that box connected to the centre stay, and so do the others unless
 * they reach the rectangle's border. Below 6 x 6 cells every cell is kept. Rectangles and luma
 * ranges that the modules ask for are cached per frame. */

#include "oxa/region_statistics.h"

#include <math.h>
#include <string.h>

#include "oxa/coord_rect.h"
#include "oxa/histogram.h"
#include "oxa/maths/plane_fill.h"
#include "oxa/statistics_derived.h"

/* Mask values: the rectangle before segmentation, and the cells of the face's colour. */
enum { MASK_RECT = 255, MASK_FACE = 1 };
/* Cells of the rectangle in the colour box, while the fill runs. */
enum { MASK_IN_BOX = 2 };
/* Below this many cells on a side the ROI is not segmented. */
enum { SEGMENT_MIN_SIDE = 6 };
/* Value headroom of the colour box. */
#define VALUE_HEADROOM 0.08f

/* Sub-region per ROI orientation: half width, half height, centre x, centre y (fractions of
 * the ROI). Orientation 5 and beyond: one cell at the top-left corner. */
static const float kSubRegion[6][4] = {
    {0.2f, 0.1f, 0.5f, 0.22f}, {0.2f, 0.1f, 0.5f, 0.22f}, {0.1f, 0.2f, 0.22f, 0.5f},
    {0.2f, 0.1f, 0.5f, 0.78f}, {0.1f, 0.2f, 0.78f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f},
};

static int32_t clamp_space(int32_t v)
{
    return v < 0 ? 0 : (v > QV_OXA_ROI_SPACE ? QV_OXA_ROI_SPACE : v);
}

void oxa_roi_clamp(int32_t* r)
{
    for (int i = 0; i < 4; ++i)
        r[i] = clamp_space(r[i]);
    if (r[2] < r[0])
        r[2] = r[0];
    if (r[3] < r[1])
        r[3] = r[1];
}

oxa_grid_rect oxa_roi_to_grid(const int32_t* rect, uint16_t width, uint16_t height)
{
    static const uint32_t frame[4] = {0, 0, QV_OXA_ROI_SPACE, QV_OXA_ROI_SPACE};
    const uint32_t grid[4] = {0, 0, height, width};
    const uint32_t in[4] = {(uint32_t)rect[0], (uint32_t)rect[1], (uint32_t)rect[2], (uint32_t)rect[3]};
    uint32_t out[4];
    coord_rect_convert(frame, in, grid, out);
    const oxa_grid_rect g = {(int32_t)out[0], (int32_t)out[1], (int32_t)out[2], (int32_t)out[3]};
    return g;
}

static oxa_statistics_derived* derived_of(const oxa_statistics_slot* view, uint32_t index)
{
    if (view == NULL || index >= view->derived.store->inputs)
        return NULL;
    return view->derived.records[index];
}

static void region_finish(oxa_region_histogram* r, const oxa_percentile_list* list)
{
    const qv_oxa_histogram* h = &r->histogram;
    r->mean = 0.0f;
    oxa_histogram_percentiles(list, h->channels[3], h->totals[3], h->bins, r->positions[0], NULL);
    oxa_histogram_percentiles(list, h->channels[4], h->totals[4], h->bins, r->positions[1], NULL);
    oxa_histogram_percentiles(list, h->channels[5], h->totals[5], h->bins, r->positions[2], &r->mean);
}

static int32_t max_i32(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

static int32_t min_i32(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

static oxa_grid_rect sub_region(const oxa_grid_rect* r, uint32_t orientation)
{
    const float* t = kSubRegion[orientation < 5 ? orientation : 5];
    const int32_t w = r->x1 - r->x0;
    const int32_t h = r->y1 - r->y0;
    const float hw = (float)w * t[0];
    const float hh = (float)h * t[1];
    const float cx = (float)r->x0 + (float)(w - 1) * t[2];
    const float cy = (float)r->y0 + (float)(h - 1) * t[3];
    oxa_grid_rect s;
    s.x0 = max_i32(r->x0, (int32_t)(cx - hw));
    s.y0 = max_i32(r->y0, (int32_t)(cy - hh));
    s.x1 = min_i32(r->x1, (int32_t)(cx + hw + 0.5f) + 1);
    s.y1 = min_i32(r->y1, (int32_t)(cy + hh + 0.5f) + 1);
    return s;
}

static plane_rect as_plane_rect(const oxa_grid_rect* r)
{
    const plane_rect p = {r->x0, r->y0, r->x1, r->y1};
    return p;
}

static void clear_border_region(fill_seed_stack* seeds, const u8_plane* mask, const plane_rect* rect, int32_t x,
                                int32_t y)
{
    if (mask->cells[(size_t)y * mask->width + x] == MASK_RECT)
        plane_flood_fill_range(seeds, mask->cells, mask, 1, (uint16_t)x, (uint16_t)y, MASK_RECT, MASK_RECT, 0, rect,
                               NULL);
}

/* The HSV planes of a ROI's rectangle: hue, saturation and value of its cells, rows of the
 * rectangle's width one after the other (the rectangle lies inside the grid). */
typedef struct rect_planes {
    const float* c[3];
    oxa_grid_rect rect;
    size_t stride;
} rect_planes;

/* Per-component minimum and maximum over a part of the rectangle, cell by cell in rows as
 * hsv_minmax_rect takes them. */
static void planes_minmax(const rect_planes* p, const oxa_grid_rect* part, float* minimum, float* maximum)
{
    for (int k = 0; k < 3; ++k) {
        minimum[k] = INFINITY;
        maximum[k] = -INFINITY;
    }
    for (int32_t y = part->y0; y < part->y1; ++y) {
        const size_t row = (size_t)(y - p->rect.y0) * p->stride - (size_t)p->rect.x0;
        for (int32_t x = part->x0; x < part->x1; ++x) {
            for (int k = 0; k < 3; ++k) {
                const float v = p->c[k][row + (size_t)x];
                if (v < minimum[k])
                    minimum[k] = v;
                if (v > maximum[k])
                    maximum[k] = v;
            }
        }
    }
}

/* MASK_IN_BOX for the rectangle's cells whose hue, saturation and value each lie in the closed
 * range (a not-a-number value in none). */
static void mark_in_box(const rect_planes* p, const u8_plane* mask, const float* low, const float* high)
{
    const float l0 = low[0], l1 = low[1], l2 = low[2], h0 = high[0], h1 = high[1], h2 = high[2];
    const oxa_grid_rect* r = &p->rect;
    for (int32_t y = r->y0; y < r->y1; ++y) {
        const size_t at = (size_t)(y - r->y0) * p->stride;
        const float* restrict hue = p->c[0] + at;
        const float* restrict saturation = p->c[1] + at;
        const float* restrict value = p->c[2] + at;
        uint8_t* restrict row = mask->cells + (size_t)y * mask->width + (size_t)r->x0;
        for (size_t x = 0; x < p->stride; ++x) {
            const int in = (hue[x] >= l0) & (hue[x] <= h0) & (saturation[x] >= l1) & (saturation[x] <= h1) &
                           (value[x] >= l2) & (value[x] <= h2);
            row[x] = in ? (uint8_t)MASK_IN_BOX : row[x];
        }
    }
}

static void segment(fill_seed_stack* seeds, const rect_planes* hsv, const u8_plane* mask, const oxa_grid_rect* sub)
{
    const oxa_grid_rect* r = &hsv->rect;
    const plane_rect rect = as_plane_rect(r);
    plane_mask_fill(mask, &rect, MASK_RECT);
    const int32_t w = r->x1 - r->x0;
    const int32_t h = r->y1 - r->y0;
    if (w < SEGMENT_MIN_SIDE || h < SEGMENT_MIN_SIDE)
        return;
    const int32_t mx = (w + 2) / 4;
    const int32_t my = (h + 2) / 4;
    oxa_grid_rect inner = {r->x0 + mx, r->y0 + my, r->x1 - mx, r->y1 - my};
    if (inner.x1 - inner.x0 < 3) {
        --inner.x0;
        ++inner.x1;
    }
    if (inner.y1 - inner.y0 < 3) {
        --inner.y0;
        ++inner.y1;
    }
    float lo[3], hi[3], sub_lo[3], sub_hi[3];
    planes_minmax(hsv, &inner, lo, hi);
    planes_minmax(hsv, sub, sub_lo, sub_hi);
    const float value_max = sub_hi[2] > hi[2] ? sub_hi[2] : hi[2];
    const float low[3] = {lo[0], 0.0f, lo[2]};
    const float high[3] = {hi[0], 1.0f, value_max + VALUE_HEADROOM};
    /* The cells in the colour box are marked first, in one pass over the rectangle, so that the
     * fill tests a byte per cell rather than three ranges; the marked cells it does not reach
     * go back to the rectangle's value. */
    mark_in_box(hsv, mask, low, high);
    plane_flood_fill_range(seeds, mask->cells, mask, 1, (uint16_t)((r->x0 + r->x1) / 2),
                           (uint16_t)((r->y0 + r->y1) / 2), MASK_IN_BOX, MASK_IN_BOX, MASK_FACE, &rect, NULL);
    for (int32_t y = r->y0; y < r->y1; ++y) {
        uint8_t* row = mask->cells + (size_t)y * mask->width;
        for (int32_t x = r->x0; x < r->x1; ++x)
            row[x] = row[x] == MASK_IN_BOX ? MASK_RECT : row[x];
    }
    for (int32_t x = r->x0; x < r->x1; ++x) {
        clear_border_region(seeds, mask, &rect, x, r->y0);
        clear_border_region(seeds, mask, &rect, x, r->y1 - 1);
    }
    for (int32_t y = r->y0; y < r->y1; ++y) {
        clear_border_region(seeds, mask, &rect, r->x0, y);
        clear_border_region(seeds, mask, &rect, r->x1 - 1, y);
    }
}

static void compute_rois(oxa_statistics_slot* view, oxa_statistics_derived* d, const qv_oxa_rgbs_grid* grid)
{
    oxa_statistics_store* s = view->derived.store;
    oxa_statistics_slot_data* data = oxa_statistics_slot_data_of(view);
    const uint64_t cells = (uint64_t)grid->width * grid->height;
    d->roi_mask.width = grid->width;
    d->roi_mask.height = grid->height;
    memset(d->roi_mask.cells, 0, (size_t)cells);
    const u8_plane mask = {d->roi_mask.cells, grid->width, grid->height};
    const qv_oxa_isp_parameters* isp = view->isp_parameters;
    d->roi.count = 0;
    for (uint32_t i = 0; i < view->roi_list->count; ++i) {
        const qv_oxa_roi* roi = &view->roi_list->entries[i];
        const int32_t rect[4] = {roi->left, roi->top, roi->right, roi->bottom};
        const oxa_grid_rect r = oxa_roi_to_grid(rect, grid->width, grid->height);
        if (!(r.x1 > r.x0 && r.y1 > r.y0))
            continue;
        oxa_roi_statistics* rec = &d->roi_records[d->roi.count];
        rec->value = roi->words[2];
        rec->rect = r;
        rec->sub_region = sub_region(&r, view->roi_orientation);
        /* Only the cells of the ROI's rectangle are segmented: their HSV values are all the
         * segmentation reads, in planes of the rectangle's size. */
        const size_t rect_cells = (size_t)(r.x1 - r.x0) * (size_t)(r.y1 - r.y0);
        const rect_planes planes = {{d->hsv, d->hsv + rect_cells, d->hsv + 2 * rect_cells}, r, (size_t)(r.x1 - r.x0)};
        oxa_grid_hsv_planes_rect(grid, &r, d->hsv, d->hsv + rect_cells, d->hsv + 2 * rect_cells);
        segment(&data->seeds, &planes, &mask, &rec->sub_region);
        oxa_histogram_rect(grid, &d->roi_mask, &r, isp->wb_gains, isp->color_matrix, NULL, &rec->region.histogram);
        region_finish(&rec->region, &s->percentiles[OXA_PERCENTILE_LIST_ROI]);
        rec->area = (float)((int64_t)(roi->bottom - roi->top) * (roi->right - roi->left)) /
                    ((float)QV_OXA_ROI_SPACE * (float)QV_OXA_ROI_SPACE);
        rec->mask = d->roi_mask;
        ++d->roi.count;
    }
}

const oxa_roi_result* oxa_statistics_roi_get(oxa_statistics_slot* view, uint32_t index)
{
    oxa_statistics_derived* d = derived_of(view, index);
    if (d == NULL)
        return NULL;
    const oxa_roi_result* result = NULL;
    qv_mutex_lock(&view->derived.mutexes[OXA_MUTEX_ROI]);
    const qv_oxa_rgbs_grid* grid = view->inputs[index].rgbs_grid;
    const qv_oxa_roi_list* list = view->roi_list;
    if (index < view->indices_used && grid != NULL && list != NULL && list->count > 0) {
        if (!d->computed[OXA_COMPUTED_ROI]) {
            compute_rois(view, d, grid);
            d->computed[OXA_COMPUTED_ROI] = 1;
        }
        result = &d->roi;
    }
    qv_mutex_unlock(&view->derived.mutexes[OXA_MUTEX_ROI]);
    return result;
}

static int same_rect(const oxa_grid_rect* a, const oxa_grid_rect* b)
{
    return a->x0 == b->x0 && a->y0 == b->y0 && a->x1 == b->x1 && a->y1 == b->y1;
}

/* Weights count for rectangles when the exposure tuning (version 115) asks for them. */
static const oxa_weight_copy* rect_weights(const oxa_statistics_store* s, const oxa_statistics_slot_data* data)
{
    if (s->calibration.rect_weighting == 0)
        return NULL;
    return &data->weights;
}

const oxa_rect_statistics* oxa_statistics_rect_get(oxa_statistics_slot* view, const int32_t* rect)
{
    if (view == NULL || rect == NULL)
        return NULL;
    int32_t r[4] = {rect[0], rect[1], rect[2], rect[3]};
    oxa_roi_clamp(r);
    oxa_statistics_store* s = view->derived.store;
    oxa_statistics_slot_data* data = oxa_statistics_slot_data_of(view);
    const oxa_rect_statistics* result = NULL;
    qv_mutex_lock(&view->derived.mutexes[OXA_MUTEX_RECT_CACHE]);
    const qv_oxa_rgbs_grid* grid = view->inputs[0].rgbs_grid;
    if (grid != NULL) {
        const oxa_grid_rect g = oxa_roi_to_grid(r, grid->width, grid->height);
        if (g.x1 > g.x0 && g.y1 > g.y0) {
            for (uint32_t i = 0; i < data->rect_count && result == NULL; ++i)
                if (same_rect(&data->rects[i].rect, &g))
                    result = &data->rects[i];
            if (result == NULL && data->rect_count < OXA_RECT_CACHE) {
                oxa_rect_statistics* rec = &data->rects[data->rect_count++];
                rec->rect = g;
                const qv_oxa_isp_parameters* isp = view->isp_parameters;
                oxa_histogram_rect(grid, NULL, &g, isp->wb_gains, isp->color_matrix, rect_weights(s, data),
                                   &rec->region.histogram);
                region_finish(&rec->region, &s->percentiles[OXA_PERCENTILE_LIST_REGION]);
                result = rec;
            }
        }
    }
    qv_mutex_unlock(&view->derived.mutexes[OXA_MUTEX_RECT_CACHE]);
    return result;
}

const oxa_luma_range_statistics* oxa_statistics_luma_range_get(oxa_statistics_slot* view, uint8_t low, uint8_t high,
                                                               uint32_t index)
{
    if (derived_of(view, index) == NULL)
        return NULL;
    const uint8_t* luma = oxa_statistics_luma_grid_get(view, 0);
    oxa_statistics_store* s = view->derived.store;
    oxa_statistics_slot_data* data = oxa_statistics_slot_data_of(view);
    const oxa_luma_range_statistics* result = NULL;
    qv_mutex_lock(&view->derived.mutexes[OXA_MUTEX_LUMA_RANGE_CACHE]);
    const qv_oxa_rgbs_grid* grid = view->inputs[index].rgbs_grid;
    const qv_oxa_rgbs_grid* first = view->inputs[0].rgbs_grid;
    /* The cells are chosen by index 0's luma: only a grid of the same size has the same cells. */
    if (index < view->indices_used && grid != NULL && luma != NULL && first != NULL && first->width == grid->width &&
        first->height == grid->height) {
        for (uint32_t i = 0; i < data->luma_range_count && result == NULL; ++i) {
            const oxa_luma_range_statistics* c = &data->luma_ranges[i];
            if (c->statistics_index == index && c->low == low && c->high == high)
                result = c;
        }
        if (result == NULL && data->luma_range_count < OXA_LUMA_RANGE_CACHE) {
            oxa_luma_range_statistics* rec = &data->luma_ranges[data->luma_range_count++];
            rec->statistics_index = index;
            rec->low = low;
            rec->high = high;
            const qv_oxa_isp_parameters* isp = view->isp_parameters;
            oxa_histogram_luma_range(grid, luma, low, high, isp->wb_gains, isp->color_matrix, &rec->region.histogram);
            region_finish(&rec->region, &s->percentiles[OXA_PERCENTILE_LIST_REGION]);
            result = rec;
        }
    }
    qv_mutex_unlock(&view->derived.mutexes[OXA_MUTEX_LUMA_RANGE_CACHE]);
    return result;
}
