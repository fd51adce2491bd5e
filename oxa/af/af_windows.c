/* Window layout and window statistics.
 *
 * The AF evaluates a W x H grid of windows laid over the focus region; the driver delivers focus
 * values on its own AF grid and colours on the RGBS grid. The layout maps the windows onto AF
 * cells when the region or a grid changes: wider grids get one column more (or three in capture)
 * so that neighbouring windows overlap, small regions in low light get larger windows. Every
 * frame the cells of each window are summed into the per-window arrays.
 *
 * The two grids come from the driver and need not agree with the window grid or with each
 * other: the layout never lets the windows reach past the AF grid, each AF cell reads the RGBS
 * cell that covers the same place, and the 1:1 copy is used only when both sides match. */

#include <string.h>

#include "oxa/af/af_internal.h"
#include "oxa/statistics_derived.h"
#include "oxa/statistics_store.h"

/* The aspect is AF grid width over height: a 4:3 grid gives 1.33 and counts as narrow, a 16:9 grid
   gives 1.78 and does not. */
#define NARROW_ASPECT 1.5f
/* Measured in 1/256 of the full side, so a region narrower than about a third of the frame is
   small. */
#define SMALL_REGION_256 85
#define DIM_BRIGHTNESS 48u

static const qv_oxa_af_grid* af_grid_of(struct oxa_statistics_slot* stats)
{
    return stats != NULL ? stats->inputs[0].af_grid : NULL;
}

/* Floor for cell sizes: collect_grid divides by the cell height, and a negative value must not
   reach the unsigned conversion. */
static uint32_t at_least_1(int64_t v) { return v < 1 ? 1u : (uint32_t)v; }

static void add_float_record(qv_mkn* mkn, uint32_t name, float v)
{
    if (mkn != NULL)
        qv_mkn_add_record(mkn, QV_MKN_FORMAT_FLOAT, name, &v, 1, NULL);
}

/* Picks the number of cell columns, then the cell size, then the origin, and stores the layout in
   the state only at the end. A missing or empty AF grid returns before anything in the state
   changes. */
int32_t af_update_window_layout(struct oxa_statistics_slot* stats, oxa_af_state* s, int capture)
{
    const qv_oxa_af_grid* ag = af_grid_of(stats);
    if (ag == NULL || ag->width == 0 || ag->height == 0)
        return QV_ERR_CORRUPTED;
    af_grid* g = &s->grid;
    const uint32_t aw = ag->width, ah = ag->height, W = g->width, H = g->height;
    g->narrow = (float)aw / (float)ah >= NARROW_ASPECT ? 0u : 1u;

    uint32_t C = W, step = 1;
    /* Each extra column needs at least one AF cell of its own, so a grid too small for it keeps C
       = W and step 1, without overlap. A narrow grid takes the second branch even in capture. */
    if (capture && !g->narrow) {
        if (aw >= W + 3u) {
            C = W + 3u;
            step = 4;
        }
    } else if (W < aw && (aw % 2u == 0u || aw > 20u)) {
        C = W + 1u;
        step = 2;
    }
    const uint32_t R = H;
    uint32_t cw, ch;
    if (!af_roi_is_valid(s)) {
        cw = at_least_1(af_round((float)(g->area_width_pct * aw) / (float)(C * 100u)));
        ch = at_least_1(af_round((float)(g->area_height_pct * ah) / (float)(R * 100u)));
        /* Rounding up can push the last column off the grid. With 66 cells, 10 columns and 100
           percent, 6.6 rounded to 7 would need 70 cells, so the truncated 6 is used. */
        if (cw * C > aw)
            cw = at_least_1((int64_t)(g->area_width_pct * aw) / (int64_t)(C * 100u));
        if (ch * R > ah)
            ch = at_least_1((int64_t)(g->area_height_pct * ah) / (int64_t)(R * 100u));
        /* The centre further down is computed from the region fields in this branch too, so the
           call has to stay ahead of it. */
        af_roi_reset(s);
    } else {
        /* Region sides in 1/256 of the full side, independent of the AF grid: a quarter-wide
           region gives 64 and is small, a half-wide one gives 128 and is not. */
        const int64_t rw = (int64_t)g->region_width * 256 / AF_REGION_FULL;
        const int64_t rh = (int64_t)g->region_height * 256 / AF_REGION_FULL;
        const int64_t span_w = (int64_t)g->region_width * aw / AF_REGION_FULL;
        const int64_t span_h = (int64_t)g->region_height * ah / AF_REGION_FULL;
        /* In dim light a small region no longer sets the window size: the windows together span
           about half the grid's width and a quarter of its height, still centred on the region. */
        if (rw < SMALL_REGION_256 && oxa_statistics_brightness_filtered_get(stats) < DIM_BRIGHTNESS) {
            cw = at_least_1(af_round((float)aw / (float)(2u * C)));
            ch = at_least_1(af_round((float)(ah >> 1) / (float)(2u * R)));
        } else if (rw < SMALL_REGION_256) {
            /* A small region in normal light gets windows spanning about a third of the grid's
               width; the height is three tenths of the grid if the region is also low, otherwise
               the region's own height. */
            cw = at_least_1(aw / (3u * C));
            ch = rh < SMALL_REGION_256 ? at_least_1(af_round((float)(3u * ah) / (float)(10u * R)))
                                       : at_least_1(af_round((float)span_h / (float)R));
        } else {
            cw = at_least_1(af_round((float)span_w / (float)C));
            ch = at_least_1(af_round((float)span_h / (float)R));
        }
    }
    /* The windows stay on the AF grid. */
    if (cw * C > aw)
        cw = at_least_1(aw / C);
    /* With more rows than AF cells, the floor of one still leaves the rows taller than the grid.
       The origin then becomes 0 and collect_grid stops at the last AF row. */
    if (ch * R > ah)
        ch = at_least_1(ah / R);

    /* Centre of the region in AF cells. A region starting at a quarter and half as wide as the
       frame has its centre at cell 32 of 64; windows spanning 40 cells then start at 12. */
    const int64_t cx = ((int64_t)g->region_left + g->region_width / 2) * aw / AF_REGION_FULL;
    const int64_t cy = ((int64_t)g->region_top + g->region_height / 2) * ah / AF_REGION_FULL;
    const int64_t spread_x = (int64_t)cw * C, spread_y = (int64_t)ch * R;
    int64_t x0 = cx - spread_x / 2 > 0 ? cx - spread_x / 2 : 0;
    int64_t y0 = cy - spread_y / 2 > 0 ? cy - spread_y / 2 : 0;
    /* The far edge is tested last and overrides the origin: centre 60, span 40 and 64 cells reach
       to 80, so the windows are shifted back to start at 24. */
    if (cx + spread_x / 2 >= (int64_t)aw)
        x0 = (int64_t)aw - spread_x > 0 ? (int64_t)aw - spread_x : 0;
    if (cy + spread_y / 2 >= (int64_t)ah)
        y0 = (int64_t)ah - spread_y > 0 ? (int64_t)ah - spread_y : 0;

    g->x_origin = (uint16_t)x0;
    g->y_origin = (uint16_t)y0;
    g->cell_width = (uint16_t)cw;
    g->cell_height = (uint16_t)ch;
    g->columns = (uint16_t)C;
    g->rows = (uint16_t)R;
    g->sub_step = (uint16_t)step;

    add_float_record(s->mkn, AF_MKN_REGION_LEFT, (float)x0 / (float)aw);
    add_float_record(s->mkn, AF_MKN_REGION_TOP, (float)y0 / (float)ah);
    add_float_record(s->mkn, AF_MKN_REGION_RIGHT, (float)(x0 + spread_x) / (float)aw);
    add_float_record(s->mkn, AF_MKN_REGION_BOTTOM, (float)(y0 + spread_y) / (float)ah);
    if (s->mkn != NULL) {
        const uint16_t words[6] = {ag->width, ag->height, ag->block_width, ag->block_height, (uint16_t)W, (uint16_t)H};
        qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_U16, AF_MKN_GRID, words, 6, NULL);
    }
    return 0;
}

/* One RGBS cell's contribution to a window. */
typedef struct cell_sample {
    uint32_t luma;
    uint32_t sat;
    uint32_t fv1;
    uint32_t fv2;
} cell_sample;

/* The colour sums and maxima; fv1 is the cell's focus value, kept at the brightest cell. */
static void add_colour(af_focus_values* v, uint32_t w, const cell_sample* c)
{
    v->luma_sum[w] += c->luma;
    /* sat_mean holds a running sum here; the collecting function divides it by the cell count once
       all cells are in. */
    v->sat_mean[w] += c->sat;
    /* The maxima start at 0 and the comparison is strict, so a window whose cells all have zero
       saturation keeps luma_at_sat_max at 0, however bright it is. */
    if (c->sat > v->sat_max[w]) {
        v->sat_max[w] = c->sat;
        v->luma_at_sat_max[w] = c->luma;
    }
    if (c->luma > v->luma_max[w]) {
        v->luma_max[w] = c->luma;
        v->sat_at_luma_max[w] = c->sat;
        v->fv1_at_luma_max[w] = c->fv1;
    }
}

typedef struct rgbs_view {
    const qv_oxa_rgbs_grid* grid;
    /* May be null; the luma is then the mean of the cell's first four bytes. */
    const uint8_t* luma;
} rgbs_view;

/* Fills only luma and sat. The caller sets the focus value beforehand, and it must survive this
   call. */
static void rgbs_cell(const rgbs_view* r, uint32_t x, uint32_t y, cell_sample* out)
{
    const uint32_t i = y * r->grid->width + x;
    const uint8_t* cell = r->grid->cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
    out->luma = r->luma != NULL ? r->luma[i] : ((uint32_t)cell[0] + cell[1] + cell[2] + cell[3]) / 4u;
    out->sat = cell[4];
}

/* A missing plane reads as zeros, so the direct layout needs no separate path for it. */
static int32_t plane_value(const int32_t* plane, uint32_t i) { return plane != NULL ? plane[i] : 0; }

/* The centred share of the RGBS grid a window covers along one side in the direct layout. */
static void direct_span(const af_grid* g, int region, uint32_t grid_size, uint32_t windows, int vertical,
                        uint32_t* origin, uint32_t* size)
{
    if (region) {
        const int64_t start = vertical ? g->region_top : g->region_left;
        const int64_t extent = vertical ? g->region_height : g->region_width;
        const int64_t o = start * grid_size / AF_REGION_FULL;
        /* Both divisions round up so that the windows cover the whole region: half of a 30-cell
           side is 15, and four windows get 4 cells each, 16 in all. */
        const int64_t span = (extent * grid_size + AF_REGION_FULL - 1) / AF_REGION_FULL;
        *origin = (uint32_t)o;
        *size = (uint32_t)((span + windows - 1) / windows);
    } else {
        /* Without a region the area is centred by leaving half of the unused share in front: 50
           percent of 40 cells starts at 10, and eight windows of 2.5 cells are rounded up to 3. */
        const uint32_t pct = vertical ? g->area_height_pct : g->area_width_pct;
        *origin = (uint32_t)((float)(100u - pct) * 0.01f * (float)grid_size) / 2u;
        const float share = (float)pct * 0.01f * (float)grid_size / (float)windows;
        uint32_t sz = (uint32_t)share;
        if ((float)sz < share)
            ++sz;
        *size = sz;
    }
    /* A size of 0 makes the caller's cell loops run zero times, leaving the window's colour values
       at zero. */
    if (*origin >= grid_size) {
        *origin = 0;
        *size = 0;
    }
    /* Takes back the rounding where it would read past the grid: origin 15 with four windows of 4
       cells ends at 31 of 30, so the size drops to 15 / 4 = 3. The 64-bit sum keeps the test from
       wrapping. */
    if (*origin + (uint64_t)windows * *size > grid_size)
        *size = (grid_size - *origin) / windows;
}

static void collect_direct(oxa_af_state* s, const qv_oxa_af_grid* ag, const rgbs_view* r, int with_fv2)
{
    af_focus_values* v = &s->values;
    const af_grid* g = &s->grid;
    const uint32_t W = g->width, H = g->height;
    /* Both grids have the same shape, so AF cell i is window i and the focus values are copied,
       not summed. */
    for (uint32_t i = 0; i < (uint32_t)W * H; ++i) {
        v->fv1[i] = (uint32_t)plane_value(ag->planes[0], i);
        if (with_fv2)
            v->fv2[i] = (uint32_t)plane_value(ag->planes[1], i);
    }
    uint32_t ox, sx, oy, sy;
    const int region = af_roi_is_valid(s);
    direct_span(g, region, r->grid->width, W, 0, &ox, &sx);
    direct_span(g, region, r->grid->height, H, 1, &oy, &sy);
    for (uint32_t wy = 0; wy < H; ++wy)
        for (uint32_t wx = 0; wx < W; ++wx) {
            const uint32_t w = wy * W + wx;
            for (uint32_t y = 0; y < sy; ++y)
                for (uint32_t x = 0; x < sx; ++x) {
                    /* Every RGBS cell carries its window's single focus value, so fv1_at_luma_max
                       ends up as that value, or 0 when all luma is 0. */
                    cell_sample c = {0, 0, v->fv1[w], 0};
                    rgbs_cell(r, ox + wx * sx + x, oy + wy * sy + y, &c);
                    add_colour(v, w, &c);
                }
            /* The span may be empty, and the division would then be by zero. */
            if (sx > 0 && sy > 0)
                v->sat_mean[w] /= sx * sy;
        }
}

/* One window column's share of an AF row: sums and first maxima, merged into the windows after. */
typedef struct segment_sums {
    uint32_t fv1, fv2, luma, sat, cells;
    uint32_t sat_max, luma_at_sat_max;
    uint32_t luma_max, sat_at_luma_max, fv1_at_luma_max;
} segment_sums;

/* Strict comparisons keep the first maximum, as adding the cells one by one would. */
static void merge_segment(af_focus_values* v, uint32_t t, const segment_sums* g, int with_fv2, uint32_t* cells)
{
    v->fv1[t] += g->fv1;
    if (with_fv2)
        v->fv2[t] += g->fv2;
    v->luma_sum[t] += g->luma;
    v->sat_mean[t] += g->sat;
    if (g->sat_max > v->sat_max[t]) {
        v->sat_max[t] = g->sat_max;
        v->luma_at_sat_max[t] = g->luma_at_sat_max;
    }
    if (g->luma_max > v->luma_max[t]) {
        v->luma_max[t] = g->luma_max;
        v->sat_at_luma_max[t] = g->sat_at_luma_max;
        v->fv1_at_luma_max[t] = g->fv1_at_luma_max;
    }
    cells[t] += g->cells;
}

/* Walks the AF rows and sums each row's cells one window column at a time. A column shared by two
   windows is read once and its segment merged into both. */
static void collect_grid(oxa_af_state* s, const qv_oxa_af_grid* ag, const rgbs_view* r, int with_fv2)
{
    af_focus_values* v = &s->values;
    const af_grid* g = &s->grid;
    const uint32_t W = g->width, N = g->window_count;
    const uint32_t cw = g->cell_width, ch = g->cell_height;
    const uint32_t aw = ag->width, ah = ag->height;
    const uint32_t rw = r->grid->width, rh = r->grid->height;
    /* Counts the AF cells merged into each window, as the divisor for the saturation mean. Sized
       for AF_WINDOWS_MAX, so the window count must not exceed that. */
    uint32_t cells[AF_WINDOWS_MAX];
    memset(cells, 0, sizeof(uint32_t) * N);
    /* The caller has already cleared the arrays, so leaving here yields zero statistics. */
    if (g->x_origin >= aw || cw == 0 || ch == 0 || W == 0 || N == 0)
        return;
    uint32_t span = (uint32_t)g->columns * cw;
    if (span > aw - g->x_origin)
        span = aw - g->x_origin;
    const int32_t* p1 = ag->planes[0];
    const int32_t* p2 = ag->planes[1];
    for (uint32_t row = 0; row < (uint32_t)g->rows * ch; ++row) {
        const uint32_t ay = g->y_origin + row;
        if (ay >= ah)
            break;
        uint32_t wrow = row / ch;
        if (wrow > (uint32_t)g->height - 1u)
            wrow = g->height - 1u;
        const uint32_t base = ay * aw + g->x_origin;
        /* The RGBS row at the same relative height: AF row 10 of 30 reads row 5 of 15. The product
           is taken in 64 bits before dividing. */
        const uint32_t ry = (uint32_t)((uint64_t)ay * rh / ah);
        const uint8_t* crow = r->grid->cells + (size_t)ry * rw * QV_OXA_RGBS_CELL_BYTES;
        const uint8_t* lrow = r->luma != NULL ? r->luma + (size_t)ry * rw : NULL;
        /* The RGBS column under each AF column, stepped without a division per cell. */
        uint32_t rx = (uint32_t)((uint64_t)g->x_origin * rw / aw);
        /* rx and rem are quotient and remainder of column * rw / aw. With 16 RGBS and 64 AF
           columns, origin 10 starts at rx 2, rem 32; two steps of 16 bring rem to 64, so column 12
           moves to rx 3, as 12 * 16 / 64 does. */
        uint32_t rem = (uint32_t)((uint64_t)g->x_origin * rw % aw);
        for (uint32_t k = 0, c0 = 0; c0 < span; ++k, c0 += cw) {
            const uint32_t c1 = c0 + cw < span ? c0 + cw : span;
            uint32_t f1 = 0, f2 = 0, ls = 0, ss = 0, smax = 0, l_at_smax = 0, lmax = 0, s_at_lmax = 0, f_at_lmax = 0;
            for (uint32_t col = c0; col < c1; ++col) {
                const uint8_t* cell = crow + (size_t)rx * QV_OXA_RGBS_CELL_BYTES;
                const uint32_t luma = lrow != NULL ? lrow[rx] : ((uint32_t)cell[0] + cell[1] + cell[2] + cell[3]) / 4u;
                const uint32_t sat = cell[4];
                const uint32_t fv1 = p1 != NULL ? (uint32_t)p1[base + col] : 0u;
                f1 += fv1;
                ls += luma;
                ss += sat;
                if (sat > smax) {
                    smax = sat;
                    l_at_smax = luma;
                }
                if (luma > lmax) {
                    lmax = luma;
                    s_at_lmax = sat;
                    f_at_lmax = fv1;
                }
                rem += rw;
                /* A loop, because an RGBS grid wider than the AF grid can advance several columns
                   per AF cell. */
                while (rem >= aw) {
                    rem -= aw;
                    ++rx;
                }
            }
            if (p2 != NULL)
                for (uint32_t col = c0; col < c1; ++col)
                    f2 += (uint32_t)p2[base + col];
            const segment_sums sg = {f1, f2, ls, ss, c1 - c0, smax, l_at_smax, lmax, s_at_lmax, f_at_lmax};
            /* Columns beyond the window count fall to the last window. With three windows and four
               columns, the windows sum columns 0 and 1, 1 and 2, 2 and 3. */
            const uint32_t wcol = k < W - 1u ? k : W - 1u;
            uint32_t w = wrow * W + wcol;
            if (w > N - 1u)
                w = N - 1u;
            /* Overlapping windows: an inner column also belongs to the window on its left. */
            const int shared = g->sub_step > 1 && k >= 1u && k - 1u < wcol;
            /* The test on k keeps column 0 from spilling into the previous row's last window, and
               the comparison with wcol keeps the extra columns out of the last window but one. */
            if (shared)
                merge_segment(v, w - 1u, &sg, with_fv2, cells);
            merge_segment(v, w, &sg, with_fv2, cells);
        }
    }
    /* A window that no cell reached keeps a mean of 0. */
    for (uint32_t w = 0; w < N; ++w)
        if (cells[w] > 0)
            v->sat_mean[w] /= cells[w];
}

/* Rebuilds the state's window values from the current statistics and returns a pointer into the
   state, so the next call overwrites them. Null means a grid is missing or empty, and the previous
   values are then untouched. For unequal grids it relies on the layout af_update_window_layout
   stored. */
af_focus_values* af_collect_window_statistics(oxa_af_state* s, struct oxa_statistics_slot* stats, const af_grid* grid,
                                              int capture, float confidence)
{
    (void)capture;
    (void)grid;
    const qv_oxa_af_grid* ag = af_grid_of(stats);
    const qv_oxa_rgbs_grid* rg = stats != NULL ? stats->inputs[0].rgbs_grid : NULL;
    if (ag == NULL || rg == NULL || rg->cells == NULL || ag->width == 0 || ag->height == 0 || rg->width == 0 ||
        rg->height == 0)
        return NULL;
    af_focus_values* v = &s->values;
    const uint32_t n = s->grid.window_count;
    uint32_t* arrays[] = {v->fv1,      v->fv1_saved, v->luma_sum,        v->sat_mean, v->sat_max,
                          v->luma_max, v->luma_at_sat_max, v->sat_at_luma_max, v->fv1_at_luma_max};
    /* The collectors add to these arrays and compare against their maxima, so values left from the
       previous frame would leak into this one. */
    for (size_t i = 0; i < sizeof arrays / sizeof arrays[0]; ++i)
        memset(arrays[i], 0, n * sizeof(uint32_t));
    /* The second plane's arrays come and go with the plane. */
    if (ag->planes[1] != NULL)
        af_restore_array_pointers(s);
    else
        v->fv2 = NULL;
    /* Read only after the pointer has been restored or cleared above. Other code, such as
       af_window_update, also takes a null fv2 to mean that there is no second set. */
    const int with_fv2 = v->fv2 != NULL;
    if (with_fv2) {
        memset(v->fv2, 0, n * sizeof(uint32_t));
        memset(v->fv2_saved, 0, n * sizeof(uint32_t));
    }
    const rgbs_view r = {rg, oxa_statistics_luma_grid_get(stats, 0)};
    if (ag->width == s->grid.width && ag->height == s->grid.height)
        collect_direct(s, ag, &r, with_fv2);
    else
        collect_grid(s, ag, &r, with_fv2);
    /* Has to follow the collection, so that the saved arrays hold the finished sums. */
    memcpy(v->fv1_saved, v->fv1, n * sizeof(uint32_t));
    if (with_fv2)
        memcpy(v->fv2_saved, v->fv2, n * sizeof(uint32_t));
    v->confidence = confidence;
    return v;
}
