/* The morph table: for every output grid point the input position the warp fetches, after the
 * digital zoom, the rolling-shutter row terms, the correction matrix and the lens distortion,
 * held inside the envelope, written in 24.8 fixed point. The chroma grid is computed in the
 * configured (half-resolution) pixels; luma points are interpolated inside each chroma cell and
 * doubled, the luma plane having twice the resolution.
 *
 * A point's pixel position is formed as its base position plus U times its normalised
 * displacement, so that a point nothing moves lands exactly on its base. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "dvs/dvs_internal.h"
#include "qv/qv_err.h"

static void* zeroed(size_t count, size_t size)
{
    /* A zero count still asks for one element, so that a null result can only mean that the
       allocation failed. */
    return calloc(count ? count : 1, size);
}

/* Frees the planes and zeroes the whole struct, which also clears ok and held_valid. The pointers
   must be null or owned heap blocks on entry; after the call they are null, so calling it again
   does nothing. */
void dvs_grids_free(dvs_grids* g)
{
    void* planes[] = {g->base_x, g->base_y, g->chroma_fx,     g->chroma_fy,     g->chroma_x,    g->chroma_y,
                      g->luma_x, g->luma_y, g->held_chroma_x, g->held_chroma_y, g->held_luma_x, g->held_luma_y};
    for (size_t i = 0; i < sizeof(planes) / sizeof(planes[0]); ++i)
        free(planes[i]);
    memset(g, 0, sizeof(*g));
}

/* The rectangle of the input the output window covers at the current zoom, in pixels. */
void dvs_output_window(const qv_dvs_handle* h, float* left, float* top, float* right, float* bottom)
{
    const qv_dvs_configuration* c = &h->config;
    const float w = (float)c->input_width, hh = (float)c->input_height;
    /* With sx as dvs_grids_setup computes it, output_width * sx is the input width less envelope
       and margin. For an input of 1920, envelope 192, margin 0 and zoom_inverse 0.5, half_w is
       1728 * 0.5 * 0.5 = 432. */
    float half_w = 0.5f * (float)c->output_width * h->sx * h->zoom_inverse;
    float half_h = 0.5f * (float)c->output_height * h->sy * h->zoom_inverse;
    float cx = w * 0.5f, cy = hh * 0.5f;
    /* A usable region is the window as it stands, with no zoom factor applied. Mode 1 with an
       empty region falls through to the full-input case below. */
    if (h->zoom_mode == 1 && h->zoom_region.right > h->zoom_region.left) {
        *left = (float)h->zoom_region.left;
        *right = (float)h->zoom_region.right;
        *top = (float)h->zoom_region.top;
        *bottom = (float)h->zoom_region.bottom;
        return;
    }
    if (h->zoom_mode == 2) {
        cx = (float)h->zoom_point_clamped.x;
        cy = (float)h->zoom_point_clamped.y;
    } else if (h->zoom_mode != 0) {
        /* Any remaining mode covers the whole input, whatever the zoom factor. */
        half_w = w * 0.5f;
        half_h = hh * 0.5f;
    }
    *left = cx - half_w;
    *right = cx + half_w;
    *top = cy - half_h;
    *bottom = cy + half_h;
}

/* Takes a point in normalised coordinates (origin at the input centre, unit h->unit pixels) and
   returns a displacement in the same units. The grid itself is laid out in doubled pixels of the
   reference rectangle. header holds the x and y offsets, the column and row counts, and the x and
   y steps. A degenerate header gives zero displacement. */
void dvs_distortion_lookup(const qv_dvs_handle* h, const float* gx, const float* gy, const uint16_t header[6], float x,
                           float y, float* dx, float* dy)
{
    *dx = *dy = 0.0f;
    const int32_t gw = (int16_t)header[2], gh = (int16_t)header[3];
    if (gw < 1 || gh < 1 || header[4] == 0 || header[5] == 0)
        return;
    const qv_dvs_configuration* c = &h->config;
    const float u = h->unit, w = (float)c->input_width, hh = (float)c->input_height;
    /* Scales reference pixels to input pixels. dvs_grids_setup replaces an empty reference
       rectangle by the whole input, so these divisors are not zero after set-up. */
    const float ax = w / (float)h->reference.width, ay = hh / (float)h->reference.height;
    const float p = 2.0f * (u * x + 0.5f * w), q = 2.0f * (u * y + 0.5f * hh);
    const float xoff = (float)(int16_t)header[0] + (float)h->reference.x;
    const float yoff = (float)header[1] + (float)h->reference.y;
    /* Position in grid cells. With ax = 1, no offset and a step of 64, a doubled pixel position p
       of 160 gives 2.5: cell 2, halfway to cell 3. */
    const float fx = (xoff * ax + p) / ((float)header[4] * ax);
    const float fy = (yoff * ay + q) / ((float)header[5] * ay);
    if (!isfinite(fx) || !isfinite(fy))
        return;
    /* The cell and its neighbour clamped to the grid; beyond the edge the weights extrapolate. */
    const float tx = fx < -1e6f ? -1e6f : fx > 1e6f ? 1e6f : fx;
    /* Bounding the value first keeps the conversion to int32_t defined; a float outside that
       type's range would be undefined behaviour. */
    const float ty = fy < -1e6f ? -1e6f : fy > 1e6f ? 1e6f : fy;
    int32_t i0 = (int32_t)tx, j0 = (int32_t)ty;
    i0 = i0 < 0 ? 0 : i0 > gw - 1 ? gw - 1 : i0;
    j0 = j0 < 0 ? 0 : j0 > gh - 1 ? gh - 1 : j0;
    const int32_t i1 = i0 + 1 > gw - 1 ? gw - 1 : i0 + 1, j1 = j0 + 1 > gh - 1 ? gh - 1 : j0 + 1;
    /* Weights are measured from the clamped cell. Before the first column wx goes negative and
       extends the slope of the first two columns; past the last one i0 and i1 are the same column,
       so its value is held. Rows behave alike. */
    const float wx = tx - (float)i0, wy = ty - (float)j0;
    const size_t a = (size_t)j0 * gw + i0, b = (size_t)j0 * gw + i1, cc = (size_t)j1 * gw + i0,
                 d = (size_t)j1 * gw + i1;
    const float vx = (1 - wx) * (1 - wy) * gx[a] + wx * (1 - wy) * gx[b] + (1 - wx) * wy * gx[cc] + wx * wy * gx[d];
    const float vy = (1 - wx) * (1 - wy) * gy[a] + wx * (1 - wy) * gy[b] + (1 - wx) * wy * gy[cc] + wx * wy * gy[d];
    *dx = vx * ax / (2.0f * u);
    *dy = vy * ay / (2.0f * u);
}

/* mx and my: the largest displacement any characterisation grid gives at the output window's
 * corners and edge midpoints, in pixels. */
static void distortion_maxima(qv_dvs_handle* h)
{
    /* Reset first, so that with correction off, no lens grids or a failed allocation the maxima
       read 0 and zoom_scale adds nothing for distortion. */
    h->distortion_max[0] = h->distortion_max[1] = 0.0f;
    if (h->lens_grid_count == 0 || !h->distortion_on)
        return;
    const uint32_t points = (uint32_t)h->lens_grid_header[2] * h->lens_grid_header[3];
    float* gx = (float*)malloc(points * sizeof(float));
    float* gy = (float*)malloc(points * sizeof(float));
    if (gx == NULL || gy == NULL) {
        free(gx);
        free(gy);
        return;
    }
    const qv_dvs_configuration* c = &h->config;
    const float u = h->unit;
    /* Half the output window in normalised units at zoom 1, as zoom_inverse is left out. Needs
       unit, sx and sy to be set already. */
    const float hw = 0.5f * (float)c->output_width * h->sx / u, hh = 0.5f * (float)c->output_height * h->sy / u;
    /* The eight points run round the window from the top left corner: corner, edge midpoint,
       corner and so on. */
    const float px[8] = {-hw, 0, hw, hw, hw, 0, -hw, -hw};
    const float py[8] = {-hh, -hh, -hh, 0, hh, hh, hh, 0};
    for (uint32_t e = 0; e < h->lens_grid_count; ++e) {
        for (uint32_t i = 0; i < points; ++i) {
            /* Lens grids are stored in 16.16 fixed point: 98304 becomes 1.5. */
            gx[i] = (float)h->lens_grids[e].x[i] * (1.0f / 65536.0f);
            gy[i] = (float)h->lens_grids[e].y[i] * (1.0f / 65536.0f);
        }
        for (int k = 0; k < 8; ++k) {
            float dx, dy;
            dvs_distortion_lookup(h, gx, gy, h->lens_grid_header, px[k], py[k], &dx, &dy);
            /* The lookup returns normalised units; multiplying by u gives pixels. The two axes are
               tracked separately, so their maxima may come from different points or grids. */
            if (fabsf(dx) * u > h->distortion_max[0])
                h->distortion_max[0] = fabsf(dx) * u;
            if (fabsf(dy) * u > h->distortion_max[1])
                h->distortion_max[1] = fabsf(dy) * u;
        }
    }
    free(gx);
    free(gy);
}

/* Derives the geometry from the configuration and allocates the tables for it. It may be called
   again, since the old grids are released first. On any failure the grids stay zeroed with ok at
   0, and dvs_build_table then refuses to run. */
int32_t dvs_grids_setup(qv_dvs_handle* h)
{
    const qv_dvs_configuration* c = &h->config;
    dvs_grids_free(&h->grids);
    const qv_dvs_rect whole = {0, 0, c->input_width, c->input_height};
    const qv_dvs_rect* p = &c->placement;
    /* An all-zero placement stands for the whole input. */
    h->placement = (p->x == 0 && p->y == 0 && p->width == 0 && p->height == 0) ? whole : *p;
    h->reference =
        (c->distortion_reference.width == 0 || c->distortion_reference.height == 0) ? whole : c->distortion_reference;
    /* Only the low byte of the setting counts, and a frozen distortion keeps correction on even
       when that byte is 0. */
    h->distortion_on = (c->distortion_correction & 0xFF) != 0 || h->distortion.frozen;

    /* Input pixels per output pixel once envelope and margin are taken off: (1920 - 192 - 0) /
       1280 = 1.35. */
    const float sx = (float)(c->input_width - c->envelope_x - c->margin_x) / (float)c->output_width;
    const float sy = (float)(c->input_height - c->envelope_y - c->margin_y) / (float)c->output_height;
    /* The larger scale of the two axes is held to the smaller of both limits. Luma cells of 16 by
       8 give 7.9375 and 11.875, so 7.9375 applies to both axes. */
    const float most_x = 127.0f / (float)c->luma_cell_width, most_y = 95.0f / (float)c->luma_cell_height;
    const float most = most_x < most_y ? most_x : most_y;
    if ((sx > sy ? sx : sy) > most)
        return QV_ERR_NO_MEMORY;

    const float w = (float)c->input_width, hh = (float)c->input_height;
    /* Half the input diagonal in pixels, the length that normalised coordinates are measured in;
       about 1101.5 for 1920 by 1080. */
    h->unit = 0.5f * sqrtf(w * w + hh * hh);
    h->non_blank_ratio = c->non_blank_ratio;
    h->derived_ratio = h->unit * h->non_blank_ratio / hh;

    dvs_grids* g = &h->grids;
    /* Rounded up so that the cells cover the output: 1300 pixels in cells of 64 give 21 cells,
       which reach to 1344. */
    g->cx = (uint32_t)((c->output_width + c->chroma_cell_width - 1) / c->chroma_cell_width);
    g->cy = (uint32_t)((c->output_height + c->chroma_cell_height - 1) / c->chroma_cell_height);
    /* The factor 2 is there because chroma cells are counted in half-resolution pixels. A chroma
       cell of 16 with a luma cell of 8 gives 4 luma steps. */
    g->luma_per_x = (uint32_t)(2 * c->chroma_cell_width / c->luma_cell_width);
    g->luma_per_y = (uint32_t)(2 * c->chroma_cell_height / c->luma_cell_height);
    /* Grids hold points, one more per axis than cells. Neighbouring chroma cells share their edge
       points, so 21 cells of 4 luma steps need 85 luma points, not 105. */
    g->chroma_w = g->cx + 1;
    g->chroma_h = g->cy + 1;
    g->luma_w = g->luma_per_x * g->cx + 1;
    g->luma_h = g->luma_per_y * g->cy + 1;
    const size_t chroma = (size_t)g->chroma_w * g->chroma_h, luma = (size_t)g->luma_w * g->luma_h;
    g->base_x = (float*)zeroed(chroma, sizeof(float));
    g->base_y = (float*)zeroed(chroma, sizeof(float));
    g->chroma_fx = (float*)zeroed(chroma, sizeof(float));
    g->chroma_fy = (float*)zeroed(chroma, sizeof(float));
    g->chroma_x = (int32_t*)zeroed(chroma, sizeof(int32_t));
    g->chroma_y = (int32_t*)zeroed(chroma, sizeof(int32_t));
    g->luma_x = (int32_t*)zeroed(luma, sizeof(int32_t));
    g->luma_y = (int32_t*)zeroed(luma, sizeof(int32_t));
    /* The allocations are checked together; dvs_grids_free copes with a partly filled set because
       the missing planes are null. */
    int ok =
        g->base_x && g->base_y && g->chroma_fx && g->chroma_fy && g->chroma_x && g->chroma_y && g->luma_x && g->luma_y;
    if (c->second_grid_set) {
        g->held_chroma_x = (int32_t*)zeroed(chroma, sizeof(int32_t));
        g->held_chroma_y = (int32_t*)zeroed(chroma, sizeof(int32_t));
        g->held_luma_x = (int32_t*)zeroed(luma, sizeof(int32_t));
        g->held_luma_y = (int32_t*)zeroed(luma, sizeof(int32_t));
        ok = ok && g->held_chroma_x && g->held_chroma_y && g->held_luma_x && g->held_luma_y;
    }
    /* The distortion arrays belong to the handle, not to the grids. They are allocated once and
       kept over later set-ups, so a frozen distortion survives a new configuration. */
    if (ok && h->distortion.x == NULL) {
        h->distortion.x = (float*)calloc(QV_DVS_MAX_DISTORTION_POINTS, sizeof(float));
        h->distortion.y = (float*)calloc(QV_DVS_MAX_DISTORTION_POINTS, sizeof(float));
        ok = h->distortion.x && h->distortion.y;
    }
    if (!ok) {
        dvs_grids_free(g);
        return QV_ERR_NO_MEMORY;
    }

    /* Base positions: the output grid centred in the input. */
    const int32_t x0 = c->input_width / 2 - c->output_width / 2, y0 = c->input_height / 2 - c->output_height / 2;
    for (uint32_t j = 0; j < g->chroma_h; ++j)
        for (uint32_t i = 0; i < g->chroma_w; ++i) {
            /* An input of 1920 and an output of 1280 put column 0 at 320, and with cells of 16
               column 1 at 336. When the cell size does not divide the output, the last column lies
               past the output's edge. */
            g->base_x[j * g->chroma_w + i] = (float)(x0 + c->chroma_cell_width * (int32_t)i);
            g->base_y[j * g->chroma_w + i] = (float)(y0 + c->chroma_cell_height * (int32_t)j);
        }
    /* Stored before distortion_maxima runs, because it reads both to place its sample points. */
    h->sx = sx;
    h->sy = sy;
    distortion_maxima(h);
    if (!h->distortion.frozen)
        h->distortion.last_lens = -1;
    /* Set last, once every table exists, as dvs_build_table takes it as proof that the grids can
       be written. */
    g->ok = 1;
    g->held_valid = 0;
    h->new_table = 1;
    return QV_ERR_NONE;
}

/* The zoom scale k of zoom modes 1 and 2: the window shrinks where the free margin is smaller
 * than half the distortion maxima. */
static float zoom_scale(const qv_dvs_handle* h)
{
    const qv_dvs_configuration* c = &h->config;
    const float w2 = 0.5f * (float)c->input_width, h2 = 0.5f * (float)c->input_height;
    const float e2 = (float)(c->envelope_x / 2), v2 = (float)(c->envelope_y / 2);
    float dx, dy;
    if (h->zoom_mode == 1) {
        const qv_dvs_zoom_region* r = &h->zoom_region;
        /* Free space between the region and the envelope's inner border on each side; the tighter
           side counts. A negative margin means the region already reaches into the envelope and
           raises k further. */
        const float l = (float)r->left - e2, rr = (float)c->input_width - e2 - (float)r->right;
        const float t = (float)r->top - v2, b = (float)c->input_height - v2 - (float)r->bottom;
        dx = l < rr ? l : rr;
        dy = t < b ? t : b;
    } else {
        float left, top, right, bottom;
        dvs_output_window(h, &left, &top, &right, &bottom);
        const float l = left - e2, rr = (float)c->input_width - e2 - right;
        const float t = top - v2, b = (float)c->input_height - v2 - bottom;
        dx = l < rr ? l : rr;
        dy = t < b ? t : b;
    }
    float k = 1.0f;
    /* Exceeds 1 exactly when half the maximum displacement is larger than the margin. With w2 =
       960, a maximum of 40 and a margin of 5 it is (20 + 960 - 5) / 960, about 1.016. */
    const float kx = (0.5f * h->distortion_max[0] + w2 - dx) / w2;
    const float ky = (0.5f * h->distortion_max[1] + h2 - dy) / h2;
    if (kx > k)
        k = kx;
    if (ky > k)
        k = ky;
    /* One factor for both axes, the larger, so the picture keeps its proportions; starting from 1
       means the window is never widened. */
    return k;
}

/* Converts to 24.8 fixed point with saturation: 2.75 becomes 704. The limits are the outermost
   floats whose conversion to int32_t is in range. */
static int32_t to_fixed(float v)
{
    const float f = v * 256.0f;
    /* Written as a negated comparison so that NaN, for which every comparison is false, ends up
       here and not in the cast. */
    if (!(f > -2147483520.0f))
        return INT32_MIN + 128;
    if (!(f < 2147483520.0f))
        return INT32_MAX - 127;
    return (int32_t)f; /* truncation toward zero */
}

/* One axis of the envelope, with E the axis's envelope and halves truncated: never before
 * E/2 + placement; a point of the near half may not pass the far reserve (full size - E/2 +
 * placement); one of the far half moves at most s = (input - E - output) / 2 past its base and
 * never past the placement's far edge, and pulls its near neighbour back to the same bound. */
typedef struct envelope_axis {
    /* offset is the placement origin plus the configured grid offset. centre is the input's
       middle, against which a point's base decides which half's rules apply. */
    float low, near_high, far_edge, s, offset, centre;
} envelope_axis;

static float envelope(const envelope_axis* e, float v, float base, float* neighbour, float neighbour_base)
{
    if (v < e->low)
        v = e->low;
    /* The half is chosen by the base position, not by the warped one, so a point keeps the same
       rules however far the warp carries it. */
    if (base < e->centre)
        return v > e->near_high ? e->near_high : v;
    /* With an input of 1920, an envelope of 192 and an output of 1280, s is 224; a base of 1600
       and no offset may go up to 1824. */
    const float most = base + e->offset + e->s;
    if (v > most)
        v = most;
    if (v > e->far_edge)
        v = e->far_edge;
    /* A neighbour in the far half already meets this bound, so the pull only changes the last
       near-half point, which was held to near_high alone. */
    if (neighbour != NULL && *neighbour > neighbour_base + e->offset + e->s)
        *neighbour = neighbour_base + e->offset + e->s;
    return v;
}

/* Each point starts at its base, is normalised, and then passes through row terms, zoom,
   correction matrix and lens distortion in that order. The steps do not commute: the distortion,
   for one, is looked up at the position the matrix gives. */
static void chroma_grid(qv_dvs_handle* h)
{
    const qv_dvs_configuration* c = &h->config;
    dvs_grids* g = &h->grids;
    const float u = h->unit;
    const int32_t w2 = c->input_width / 2, h2 = c->input_height / 2;
    const uint32_t zmode = h->zoom_mode;
    const float k = (zmode == 1 || zmode == 2) ? zoom_scale(h) : 1.0f; /* the minimum zoom is 1 */
    const float inv_k = 1.0f / k;
    const qv_dvs_zoom_region* r = &h->zoom_region;
    /* Both dimensions must be positive, as a region without height would collapse the rows onto
       one line. */
    const int in_region = zmode == 1 && r->right > r->left && r->bottom > r->top;
    const float region_sx = in_region ? (float)(r->right - r->left) / (float)c->output_width : 0.0f;
    const float region_sy = in_region ? (float)(r->bottom - r->top) / (float)c->output_height : 0.0f;
    const float* m = h->motion.final_m;
    const int distort = h->distortion_on && h->distortion.valid && h->distortion.x != NULL;
    const int32_t e2 = c->envelope_x / 2, v2 = c->envelope_y / 2;
    const float px = (float)h->placement.x, py = (float)h->placement.y;
    const float ox = px + (float)c->grid_offset_x, oy = py + (float)c->grid_offset_y;
    const envelope_axis ex = {(float)e2 + px,
                              (float)(h->placement.width - e2) + px,
                              px + (float)h->placement.width,
                              (float)(c->input_width - c->envelope_x - c->output_width) / 2.0f,
                              ox,
                              (float)w2};
    const envelope_axis ey = {(float)v2 + py,
                              (float)(h->placement.height - v2) + py,
                              py + (float)h->placement.height,
                              (float)(c->input_height - c->envelope_y - c->output_height) / 2.0f,
                              oy,
                              (float)h2};
    const float zx = h->zoom_inverse * h->sx, zy = h->zoom_inverse * h->sy;
    const float point_dx = ((float)w2 - (float)h->zoom_point_clamped.x) / u;
    const float point_dy = ((float)h2 - (float)h->zoom_point_clamped.y) / u;

    for (uint32_t j = 0; j < g->chroma_h; ++j)
        for (uint32_t i = 0; i < g->chroma_w; ++i) {
            const size_t at = (size_t)j * g->chroma_w + i;
            float bx = g->base_x[at], by = g->base_y[at];
            /* The region replaces the base spacing: 640 pixels for an output of 1280 give a scale
               of 0.5, so cells of 16 are 8 input pixels apart. */
            if (in_region) {
                bx = (float)r->left + (float)c->chroma_cell_width * region_sx * (float)i;
                by = (float)r->top + (float)c->chroma_cell_height * region_sy * (float)j;
            }
            const float x_ref = (bx - (float)w2) / u, y_ref = (by - (float)h2) / u;
            float x = x_ref, y = y_ref;
            /* x takes its row term from y before the next line changes y, so the two lines must
               stay in this order. */
            x = x + y * h->motion.rx;
            y = y + y * h->motion.ry;
            x *= inv_k;
            y *= inv_k;
            /* Mode 1 is left out since its zoom is already contained in the region's base spacing. */
            if (zmode == 0 || zmode == 2) {
                x *= zx;
                y *= zy;
            }
            /* The shift is centre minus point, so subtracting it moves the window towards the
               point: x = 1200 with a centre of 960 moves positions by +240 pixels. */
            if (zmode == 2) {
                x -= point_dx;
                y -= point_dy;
            }
            if (h->mode != 0) {
                float mx, my;
                /* If the matrix cannot map the point, its uncorrected position is kept. */
                if (dvs_mat_map(m, x, y, &mx, &my)) {
                    x = mx;
                    y = my;
                }
            }
            if (distort) {
                float dx, dy;
                dvs_distortion_lookup(h, h->distortion.x, h->distortion.y, h->distortion.header, x, y, &dx, &dy);
                x += dx;
                y += dy;
            }
            float X = bx + u * (x - x_ref) + ox;
            float Y = by + u * (y - y_ref) + oy;
            /* A non-finite coordinate falls back to the unwarped base, each axis on its own, so
               the clamping below works on real numbers. */
            if (!isfinite(X))
                X = bx + ox;
            if (!isfinite(Y))
                Y = by + oy;
            /* The bounds use the stored base, not the region's bx. The left and upper neighbours
               are already computed in this scan order, so they can still be corrected in place. */
            X = envelope(&ex, X, g->base_x[at], i > 0 ? &g->chroma_fx[at - 1] : NULL, i > 0 ? g->base_x[at - 1] : 0);
            Y = envelope(&ey, Y, g->base_y[at], j > 0 ? &g->chroma_fy[at - g->chroma_w] : NULL,
                         j > 0 ? g->base_y[at - g->chroma_w] : 0);
            g->chroma_fx[at] = X;
            g->chroma_fy[at] = Y;
        }
    const size_t chroma = (size_t)g->chroma_w * g->chroma_h;
    /* Conversion waits until the whole grid is done, because envelope may still pull back a point
       stored earlier. */
    for (size_t i = 0; i < chroma; ++i) {
        g->chroma_x[i] = to_fixed(g->chroma_fx[i]);
        g->chroma_y[i] = to_fixed(g->chroma_fy[i]);
    }
}

/* Must follow chroma_grid. It interpolates the float positions, not the fixed-point ones, so
   truncation happens only once per luma value. */
static void luma_grid(qv_dvs_handle* h)
{
    dvs_grids* g = &h->grids;
    const uint32_t nx = g->luma_per_x, ny = g->luma_per_y;
    for (uint32_t b = 0; b < g->luma_h; ++b) {
        uint32_t cj = b / ny;
        /* The last row belongs to the last cell, at its far edge: with ny = 4 and cy = 21, b = 84
           gives row 20 and v = 1. Without this the corner lookup would run past the grid. */
        if (cj >= g->cy)
            cj = g->cy - 1;
        const float v = (float)(b - cj * ny) / (float)ny;
        for (uint32_t a = 0; a < g->luma_w; ++a) {
            uint32_t ci = a / nx;
            if (ci >= g->cx)
                ci = g->cx - 1;
            const float uu = (float)(a - ci * nx) / (float)nx;
            const size_t p00 = (size_t)cj * g->chroma_w + ci, p10 = p00 + 1, p01 = p00 + g->chroma_w, p11 = p01 + 1;
            const float w00 = (1 - uu) * (1 - v), w10 = uu * (1 - v), w01 = (1 - uu) * v, w11 = uu * v;
            const float x =
                w00 * g->chroma_fx[p00] + w10 * g->chroma_fx[p10] + w01 * g->chroma_fx[p01] + w11 * g->chroma_fx[p11];
            const float y =
                w00 * g->chroma_fy[p00] + w10 * g->chroma_fy[p10] + w01 * g->chroma_fy[p01] + w11 * g->chroma_fy[p11];
            g->luma_x[(size_t)b * g->luma_w + a] = to_fixed(x * 2.0f);
            g->luma_y[(size_t)b * g->luma_w + a] = to_fixed(y * 2.0f);
        }
    }
}

/* Rounds halves away from zero, unlike to_fixed: 1.499 gives 384 here and 383 there. The 64-bit
   result leaves headroom for the differences taken in fetch_check. */
static int64_t round_256(float v)
{
    const float f = v * 256.0f;
    return (int64_t)(f < 0 ? f - 0.5f : f + 0.5f);
}

/* Gives 1 for values up to 1, and 8 for 5. The cap at 1 << 30 keeps the shift from overflowing to
   0 and looping for ever. */
static uint32_t next_pow2(int64_t v)
{
    uint32_t p = 1;
    while ((int64_t)p < v && p < (1u << 30))
        p <<= 1;
    return p;
}

/* Whether the warp can fetch every chroma cell of the new grid (configuration fields 64, 68 and
 * 72). The warp reads a cell through a 4096-byte line buffer: the lines a cell spans (its corners'
 * vertical extent + 1 + the interpolation margin) round up to a power of two of at most 32, and
 * the columns it spans (+ 1 + margin) must fit the buffer at that many lines. Check types 1 and 3
 * bound the vertical spread of a cell's top edge per luma step, 2 and 3 per chroma step, to 4
 * pixels (1024 in 1/256 pixel). With field 64 zero the columns are taken in whole 64-column
 * units. Corners are rounded to 1/256 pixel and taken relative to the cell's smallest corner
 * rounded down to a whole pixel. */
static int fetch_check(const qv_dvs_handle* h)
{
    const qv_dvs_configuration* c = &h->config;
    const dvs_grids* g = &h->grids;
    const int64_t margin = c->warp_check_margin == 1 ? 1 : c->warp_check_margin == 2 ? 3 : 0;
    const uint32_t type = c->warp_check_type;
    const int64_t steps = g->luma_per_x ? (int64_t)g->luma_per_x : 1;
    for (uint32_t j = 0; j < g->cy; ++j)
        for (uint32_t i = 0; i < g->cx; ++i) {
            /* Corner order is top left, top right, bottom left, bottom right, so ys[0] and ys[1]
               below are the cell's top edge. */
            const size_t p[4] = {(size_t)j * g->chroma_w + i, (size_t)j * g->chroma_w + i + 1,
                                 (size_t)(j + 1) * g->chroma_w + i, (size_t)(j + 1) * g->chroma_w + i + 1};
            int64_t xs[4], ys[4], minx = INT64_MAX, miny = INT64_MAX, maxx = INT64_MIN, maxy = INT64_MIN;
            for (int k = 0; k < 4; ++k) {
                xs[k] = round_256(g->chroma_fx[p[k]]);
                ys[k] = round_256(g->chroma_fy[p[k]]);
                minx = xs[k] < minx ? xs[k] : minx;
                miny = ys[k] < miny ? ys[k] : miny;
                maxx = xs[k] > maxx ? xs[k] : maxx;
                maxy = ys[k] > maxy ? ys[k] : maxy;
            }
            const int64_t originx = (minx >> 8) << 8, originy = (miny >> 8) << 8;
            /* Whole pixels from the origin, rounded up: corners from 2.5 to 18.25 are 640 and
               4672, the origin is 512, and the span is 4415 >> 8 = 17. */
            const int64_t span_x = (maxx - originx + 255) >> 8, span_y = (maxy - originy + 255) >> 8;
            const int64_t chroma_spread = ys[1] > ys[0] ? ys[1] - ys[0] : ys[0] - ys[1];
            const int64_t luma_spread = chroma_spread / steps;
            if ((type == 1 && luma_spread > 1024) || (type == 2 && chroma_spread > 1024) ||
                (type == 3 && luma_spread + chroma_spread > 1024))
                return 0;
            const int64_t lines = span_y + 1 + margin;
            int64_t columns = span_x + 1 + margin;
            if (c->warp_check_variant == 0)
                columns = ((columns + 63) / 64) * 64;
            /* A vertical span of 8 with a margin of 1 makes 10 lines, so a block of 16 and at most
               256 columns. 33 lines would need a block of 64 and fail. One failing cell rejects
               the whole grid. */
            const uint32_t block = next_pow2(lines);
            if (block > 32 || columns > 4096 / (int64_t)block)
                return 0;
        }
    return 1;
}

/* Computes the tables for the handle's current state. With second_grid_set, a grid that fails
   fetch_check is replaced by the last accepted one, and the call still returns QV_ERR_NONE, so the
   result does not tell a caller of the swap. */
int32_t dvs_build_table(qv_dvs_handle* h)
{
    dvs_grids* g = &h->grids;
    if (!g->ok)
        return QV_ERR_ARGUMENT;
    chroma_grid(h);
    luma_grid(h);
    if (!h->config.second_grid_set)
        return QV_ERR_NONE;
    const size_t chroma = (size_t)g->chroma_w * g->chroma_h * sizeof(int32_t);
    const size_t luma = (size_t)g->luma_w * g->luma_h * sizeof(int32_t);
    /* Chroma and luma are saved and restored together, as luma points are derived from the chroma
       grid and must match it. */
    if (fetch_check(h)) {
        memcpy(g->held_chroma_x, g->chroma_x, chroma);
        memcpy(g->held_chroma_y, g->chroma_y, chroma);
        memcpy(g->held_luma_x, g->luma_x, luma);
        memcpy(g->held_luma_y, g->luma_y, luma);
        g->held_valid = 1;
        return QV_ERR_NONE;
    }
    if (!g->held_valid)
        return QV_ERR_ARGUMENT; /* nothing accepted yet to fall back on */
    /* Only the fixed-point tables go back to the accepted grid; chroma_fx and chroma_fy keep the
       rejected positions until the next build. */
    memcpy(g->chroma_x, g->held_chroma_x, chroma);
    memcpy(g->chroma_y, g->held_chroma_y, chroma);
    memcpy(g->luma_x, g->held_luma_x, luma);
    memcpy(g->luma_y, g->held_luma_y, luma);
    return QV_ERR_NONE;
}
