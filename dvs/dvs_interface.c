/* The digital video stabiliser: from each frame's corner motion vectors it estimates the camera's
 * motion, smooths the camera path and writes a morph table, the input positions the ISP's warp
 * samples for every output grid point (crop, stabilise, zoom, undistort).
 *
 * Coordinates are centre-relative in units of U, half the input diagonal. The correction for a
 * frame is a 3 x 3 matrix mapping an output point (as the zoom places it) to the input point to
 * fetch. Its parts:
 * - the share matrix: a scale and a translation. The frame's measured translation, times the
 *   correction share, is accumulated into the raw path; filters one and two (the tuned cut-off,
 *   0.5 Hz by default) low-pass it, and the difference raw - smoothed is the offset that puts
 *   the frame on the smoothed path. The position-limiting follower takes the offset's change each
 *   frame, springs slowly back to the centre (natural frequency in cycles per frame, 0.004 by
 *   default: a period of 250 frames, so a long pan recentres) and is soft-limited to the free
 *   margin, so the fetch never leaves the input. The scale runs the same way through the zoom
 *   path (filter four).
 * - the smoothing matrix: the rotation left once the translation is taken out, from a sample
 *   consensus of a small-rotation model over two-vector samples, accumulated as a quaternion,
 *   low-passed by filter three and soft-limited to the smoothing strength (degrees).
 * - the scale references: the focus-breathing magnification a = 1 + (v1 - v0) t, with v0 and v1
 *   the characterisation's two lens values (magnification at the infinity and close ends of the
 *   lens travel) and t the lens position's share of the travel. The travel comes from the lens
 *   calibration through the AF's nine-point interpolation: start = infinity position less the
 *   add offset (when below 1, the larger of an eighth of the span and a third of the infinity
 *   position), travel = min(upper limit, closest position) - start. Without the record a = 1.
 * - the common filter (models other than 1, 4 and 100): with ten or more candidates a least
 *   squares fit of five unknowns, translation (tx, ty), scale s - 1 and the row terms (rx, ry),
 *   two rows per candidate: dx = (s - 1) x0 + tx + rx y0 and dy = (s - 1) y0 + ty + ry y0, the
 *   displacement first corrected by the known breathing (a / b - 1) x0. The fit is weighted into
 *   the decayed previous motion by the candidate confidence. The row terms follow their fit by
 *   the axis confidence, each step soft-limited to 0.01 (a rolling-shutter skew of 1 % of U per
 *   U). Models 1, 4 and 100 take tx, ty, rx and ry from the axis line fits over row bands
 *   instead, and s from the common fit.
 * - the distortion maxima (mx, my): at configuration every characterisation grid is looked up at
 *   the output window's corners and edge midpoints; the largest displacements found, in pixels,
 *   are mx and my. The zoom scale of zoom modes 1 and 2 then shrinks the window by their halves
 *   where the region or point leaves less free margin, so a distorted fetch stays inside.
 * - zoom margins: for a region, the distance of each region edge to the envelope, the smaller
 *   side counting; for a point, the room between the zoomed window and the envelope.
 * - band statistics cut the frame into ten row and ten column bands.
 *
 * The sample consensus draws from the library's own fixed generator, seeded with 0 at each init,
 * so runs repeat on every build. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "dvs/dvs_internal.h"
#include "dvs/dvs_random.h"
#include "dvs/dvs_version.h"
#include "qv/qv_err.h"

static void free_rings(qv_dvs_handle* h)
{
    for (int k = 0; k < 4; ++k) {
        free(h->rings[k].events);
        h->rings[k].events = NULL;
    }
    h->rings_ok = 0;
}

static void alloc_rings(qv_dvs_handle* h)
{
    for (int k = 0; k < 4; ++k) {
        h->rings[k].event_bytes = k == 3 ? sizeof(qv_dvs_sensor_event_short) : sizeof(qv_dvs_sensor_event);
        h->rings[k].events = (uint8_t*)calloc(DVS_RING_EVENTS, h->rings[k].event_bytes);
        if (h->rings[k].events == NULL) {
            free_rings(h);
            return;
        }
    }
    h->rings_ok = 1;
}

static void free_handle(qv_dvs_handle* h)
{
    free_rings(h);
    free(h->tuning_copy);
    dvs_free_lens_grids(h);
    dvs_grids_free(&h->grids);
    free(h->distortion.x);
    free(h->distortion.y);
    free(h);
}

int32_t qv_dvs_init(qv_dvs_handle** out, const qv_binary_data* tuning, const qv_cmc_t* characterisation)
{
    if (out == NULL)
        return QV_ERR_ARGUMENT;
    *out = NULL;
    qv_dvs_handle* h = (qv_dvs_handle*)calloc(1, sizeof(*h));
    if (h == NULL)
        return QV_ERR_NO_MEMORY;
    alloc_rings(h);
    dvs_tuning_defaults(h);
    if (dvs_tuning_read(h, tuning) != QV_ERR_NONE) {
        free_handle(h);
        return QV_ERR_NO_MEMORY;
    }
    dvs_copy_lens_grids(h, characterisation);
    h->distortion.last_lens = -1;
    h->zoom = h->zoom_inverse = 1.0f;
    h->model = h->tuning.model;
    h->frame_rate = 30;
    dvs_read_lens_values(h, characterisation);
    h->motion.scale_ref = h->motion.previous_scale_ref = 1.0f;
    dvs_state_reset(h);
    dvs_path_reset(h);
    h->new_table = 1;
    dvs_random_seed(0);
    *out = h;
    return QV_ERR_NONE;
}

void qv_dvs_deinit(qv_dvs_handle* handle)
{
    if (handle != NULL)
        free_handle(handle);
}

const char* qv_dvs_get_version(void)
{
    return QV_DVS_VERSION;
}

static int in_range(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

static int configuration_valid(const qv_dvs_configuration* c)
{
    if (!(c->non_blank_ratio >= 0.0f && c->non_blank_ratio <= 1.0f))
        return 0;
    if (!in_range(c->input_width, 160, 3840) || !in_range(c->input_height, 120, 4160))
        return 0;
    if (!in_range(c->output_width, 64, c->input_width) || !in_range(c->output_height, 64, c->input_height))
        return 0;
    if (!in_range(c->margin_x, 0, c->input_width - 1) || !in_range(c->margin_y, 0, c->input_height - 1))
        return 0;
    if (!in_range(c->envelope_x, 0, 64) || !in_range(c->envelope_y, 0, 64))
        return 0;
    if (!in_range(c->grid_offset_x, -64, 64) || !in_range(c->grid_offset_y, -64, 64))
        return 0;
    if (!in_range(c->luma_cell_width, 1, 128) || !in_range(c->luma_cell_height, 1, 128) ||
        !in_range(c->chroma_cell_width, 1, 128) || !in_range(c->chroma_cell_height, 1, 128))
        return 0;
    if (c->chroma_cell_width * 2 < c->luma_cell_width || c->chroma_cell_height * 2 < c->luma_cell_height)
        return 0;
    if (c->warp_check_type > 3 || c->frame_rate < 1)
        return 0;
    const qv_dvs_rect* r = &c->distortion_reference;
    if ((c->distortion_correction & 0xFF) != 0 && (r->width == 0 || r->height == 0))
        return 0;
    const qv_dvs_rect* p = &c->placement;
    const int placement_zero = p->x == 0 && p->y == 0 && p->width == 0 && p->height == 0;
    if (!placement_zero && (p->width < c->input_width || p->height < c->input_height))
        return 0;
    if (r->width < 0 || r->height < 0)
        return 0;
    return 1;
}

static uint32_t internal_model(uint32_t mode, uint32_t tuned)
{
    switch (mode) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 5:
        return 4;
    case 4:
    case 6:
        return 5;
    case 10:
        return 6;
    case 100:
        return 100;
    case 200:
        return 200;
    default:
        return tuned;
    }
}

int32_t qv_dvs_config(qv_dvs_handle* handle, const qv_dvs_configuration* configuration, float zoom_factor)
{
    if (handle == NULL || configuration == NULL || !configuration_valid(configuration) ||
        !(zoom_factor >= 1.0f && zoom_factor <= 32.0f))
        return QV_ERR_ARGUMENT;
    qv_dvs_handle* h = handle;
    h->frame = 0;
    h->config = *configuration;
    h->mode = configuration->mode;
    h->model = internal_model(configuration->mode, h->tuning.model);
    h->frame_rate = configuration->frame_rate;
    dvs_filters_setup(h);
    dvs_state_reset(h);
    for (int k = 0; k < 4; ++k)
        h->rings[k].count = h->rings[k].stored = 0;

    h->zoom = zoom_factor;
    h->zoom_inverse = 1.0f / zoom_factor;
    const int32_t status = dvs_grids_setup(h);
    if (status != QV_ERR_NONE)
        return status;
    h->path.filter_mode = 0;
    if (h->model == 100)
        dvs_model100_reset(h);
    return QV_ERR_NONE;
}

int32_t qv_dvs_set_digital_zoom_magnitude(qv_dvs_handle* handle, float magnitude)
{
    if (handle == NULL || !(magnitude >= 1.0f && magnitude <= 32.0f))
        return QV_ERR_ARGUMENT;
    handle->zoom = magnitude;
    handle->zoom_inverse = 1.0f / magnitude;
    handle->new_table = 1;
    return QV_ERR_NONE;
}

int32_t qv_dvs_set_digital_zoom_mode(qv_dvs_handle* handle, uint32_t mode)
{
    if (handle == NULL)
        return QV_ERR_ARGUMENT;
    handle->zoom_mode = mode;
    return QV_ERR_NONE;
}

int32_t qv_dvs_set_digital_zoom_region(qv_dvs_handle* handle, const qv_dvs_zoom_region* region)
{
    if (handle == NULL || region == NULL)
        return QV_ERR_ARGUMENT;
    const qv_dvs_configuration* c = &handle->config;
    const int32_t e2 = c->envelope_x / 2, v2 = c->envelope_y / 2;
    if (region->left < e2 || region->right > c->input_width - e2 || region->right <= region->left || region->top < v2 ||
        region->bottom > c->input_height - v2 || region->bottom <= region->top)
        return QV_ERR_ARGUMENT;
    handle->zoom_region = *region;
    handle->new_table = 1;
    return QV_ERR_NONE;
}

int32_t qv_dvs_set_digital_zoom_coordinate(qv_dvs_handle* handle, const qv_dvs_zoom_coordinate* point)
{
    if (handle == NULL || point == NULL)
        return QV_ERR_ARGUMENT;
    if (point->x < 0 || point->x > handle->config.input_width || point->y < 0 || point->y > handle->config.input_height)
        return QV_ERR_ARGUMENT;
    handle->zoom_point = *point;
    handle->zoom_point_clamped = *point;
    handle->new_table = 1;
    return QV_ERR_NONE;
}

int32_t qv_dvs_set_distortion_config(qv_dvs_handle* handle, const qv_dvs_distortion_config* config)
{
    if (handle == NULL)
        return QV_ERR_ARGUMENT;
    handle->new_table = 1;
    if (config == NULL || config->x_grid == NULL || config->y_grid == NULL || config->grid_width < 1 ||
        config->grid_height < 1 || config->cell_width == 0 || config->cell_height == 0)
        return QV_ERR_ARGUMENT;
    const uint32_t points = (uint32_t)config->grid_width * (uint32_t)config->grid_height;
    if (points > QV_DVS_MAX_DISTORTION_POINTS)
        return QV_ERR_ARGUMENT;
    dvs_distortion* d = &handle->distortion;
    if (d->x == NULL) {
        d->x = (float*)calloc(QV_DVS_MAX_DISTORTION_POINTS, sizeof(float));
        d->y = (float*)calloc(QV_DVS_MAX_DISTORTION_POINTS, sizeof(float));
        if (d->x == NULL || d->y == NULL) {
            free(d->x);
            free(d->y);
            d->x = d->y = NULL;
            return QV_ERR_NO_MEMORY;
        }
    }
    d->header[0] = (uint16_t)config->x_offset;
    d->header[1] = config->y_offset;
    d->header[2] = (uint16_t)config->grid_width;
    d->header[3] = (uint16_t)config->grid_height;
    d->header[4] = config->cell_width;
    d->header[5] = config->cell_height;
    memcpy(d->x, config->x_grid, points * sizeof(float));
    memcpy(d->y, config->y_grid, points * sizeof(float));
    d->valid = 1;
    d->frozen = 1;
    handle->distortion_on = 1;
    return QV_ERR_NONE;
}

int32_t qv_dvs_set_non_blank_ratio(qv_dvs_handle* handle, float ratio)
{
    if (handle == NULL)
        return QV_ERR_ARGUMENT;
    if (!(ratio >= 0.0f))
        ratio = 0.0f;
    if (ratio > 1.0f)
        ratio = 1.0f;
    handle->non_blank_ratio = ratio;
    const int32_t height = handle->config.input_height;
    handle->derived_ratio = height > 0 ? handle->unit * ratio / (float)height : 0.0f;
    return QV_ERR_NONE;
}

int32_t qv_dvs_allocate_morph_table(qv_dvs_handle* handle, qv_dvs_morph_table** out)
{
    if (handle == NULL || out == NULL)
        return QV_ERR_ARGUMENT;
    *out = NULL;
    const dvs_grids* g = &handle->grids;
    qv_dvs_morph_table* t = (qv_dvs_morph_table*)calloc(1, sizeof(*t));
    if (t == NULL)
        return QV_ERR_NO_MEMORY;
    t->luma_width = g->luma_w;
    t->luma_height = g->luma_h;
    t->chroma_width = g->chroma_w;
    t->chroma_height = g->chroma_h;
    const size_t luma = (size_t)g->luma_w * g->luma_h, chroma = (size_t)g->chroma_w * g->chroma_h;
    t->luma_x = (int32_t*)calloc(luma ? luma : 1, sizeof(int32_t));
    t->luma_y = (int32_t*)calloc(luma ? luma : 1, sizeof(int32_t));
    t->chroma_x = (int32_t*)calloc(chroma ? chroma : 1, sizeof(int32_t));
    t->chroma_y = (int32_t*)calloc(chroma ? chroma : 1, sizeof(int32_t));
    if (t->luma_x == NULL || t->luma_y == NULL || t->chroma_x == NULL || t->chroma_y == NULL) {
        qv_dvs_free_morph_table(t);
        return QV_ERR_NO_MEMORY;
    }
    *out = t;
    return QV_ERR_NONE;
}

int32_t qv_dvs_free_morph_table(qv_dvs_morph_table* table)
{
    if (table == NULL)
        return QV_ERR_ARGUMENT;
    free(table->luma_x);
    free(table->luma_y);
    free(table->chroma_x);
    free(table->chroma_y);
    free(table);
    return QV_ERR_NONE;
}

int32_t qv_dvs_get_morph_table(qv_dvs_handle* handle, qv_dvs_morph_table* table)
{
    if (handle == NULL || table == NULL || !handle->grids.ok)
        return QV_ERR_ARGUMENT;
    const dvs_grids* g = &handle->grids;
    if (table->luma_width != g->luma_w || table->luma_height != g->luma_h || table->chroma_width != g->chroma_w ||
        table->chroma_height != g->chroma_h || table->luma_x == NULL || table->luma_y == NULL ||
        table->chroma_x == NULL || table->chroma_y == NULL)
        return QV_ERR_ARGUMENT;
    const int32_t status = dvs_build_table(handle);
    if (status != QV_ERR_NONE)
        return status;
    const size_t luma = (size_t)g->luma_w * g->luma_h * sizeof(int32_t);
    const size_t chroma = (size_t)g->chroma_w * g->chroma_h * sizeof(int32_t);
    memcpy(table->luma_x, g->luma_x, luma);
    memcpy(table->luma_y, g->luma_y, luma);
    memcpy(table->chroma_x, g->chroma_x, chroma);
    memcpy(table->chroma_y, g->chroma_y, chroma);
    table->new_table = handle->new_table;
    handle->new_table = 0;
    return QV_ERR_NONE;
}
