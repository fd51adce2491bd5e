/* Colour helpers of the 3A modules.
 *
 * The calibration measures colour matrices and lookup planes under a few light sources; a frame
 * lit by something in between gets a blend of them, weighted by inverse squared distance in the
 * chromaticity plane, so that a light source on the point itself weighs 1. The locus table of
 * the store maps a point to a colour temperature by interpolating between the two isotemperature
 * lines that bracket it. */

#include "oxa/statistics_colour.h"

#include <math.h>
#include <string.h>

#include "common/byte_reader.h"
#include "oxa/statistics_derived.h"

/* Record 18 entries: chromaticity in 1/256 at 0 and 2, in 1/65536 at 4 and 6, the first matrix
 * (i32, 16 fraction bits) at 8, the second at 44. */
enum { CCM_ENTRY_BYTES = 84, CCM_FIRST = 8, CCM_SECOND = 44 };

/* Scales so that the smallest gain cannot drop below 1: m is at least red, blue and 1, so both
   quotients are at least 1. Red 2.0 and blue 0.5 give m = 2 and gains {2, 1, 4, 2}; red 0.5 and
   blue 0.8 give m = 1 and {1, 2, 1.25, 1}. */
void wb_gains_normalize(float red, float blue, float* gains)
{
    /* The negated comparison also catches not-a-number, which a plain red <= 0 would let through
       to the divisions. */
    if (!(red > 0.0f))
        red = 1.0f;
    if (!(blue > 0.0f))
        blue = 1.0f;
    float m = red > blue ? red : blue;
    if (m < 1.0f)
        m = 1.0f;
    gains[0] = m;
    gains[1] = m / red;
    gains[2] = m / blue;
    gains[3] = m;
}

int32_t bayer_order_channel_map(uint32_t code, uint8_t* out)
{
    /* Each row is its own inverse, so the map reads the same from channel to plane and back. The
       identity sits at code 1 here but at code 0 in sa_plane_map, so the two tables cannot be
       swapped for one another. */
    static const uint8_t table[4][4] = {{1, 0, 3, 2}, {0, 1, 2, 3}, {3, 2, 1, 0}, {2, 3, 0, 1}};
    if (code > 3 || out == NULL)
        return QV_ERR_CORRUPTED;
    memcpy(out, table[code], 4);
    return QV_ERR_NONE;
}

void mat3_set_identity(float* matrices, uint32_t count)
{
    if (matrices == NULL)
        return;
    /* Elements 0, 4 and 8 are the diagonal of a row of nine, hence the test on k % 4. */
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 9; ++k)
            matrices[9 * i + k] = (k % 4 == 0) ? 1.0f : 0.0f;
}

/* This is inverse distance divided by the sum of inverse distances, rearranged so that d[i] is not
   a divisor. Squared distances {1, 3} give 1 / (1 + 1/3) = 0.75 and 1 / (1 + 3) = 0.25. A single
   light source weighs 1. The weights add up to about 1, except when several sources lie on the
   point: two zero distances give 1 each. */
void oxa_light_weights(const float* d, uint32_t n, float* w)
{
    for (uint32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        /* The floor on d[j] keeps the quotient finite when another source lies on the point; that
           source then pushes this weight close to 0. */
        for (uint32_t j = 0; j < n; ++j)
            if (j != i)
                sum += d[i] / (d[j] > 1e-6f ? d[j] : 1e-6f);
        w[i] = 1.0f / (1.0f + sum);
    }
}

static float squared_distance(float xi, float yi, float x, float y)
{
    return (xi - x) * (xi - x) + (yi - y) * (yi - y);
}

/* The matrix must be non-null once the record has entries. On the early return it holds the
   identity and weights is left unwritten; otherwise weights receives one value per source used, at
   most 15. */
void ccm_interpolate(const oxa_ccm_light_table* record, float x, float y, float* matrix, float* weights,
                     int32_t second_matrix, int32_t fine_units)
{
    mat3_set_identity(matrix, 1);
    if (record == NULL || record->count == 0 || record->entries == NULL)
        return;
    const uint32_t n = record->count < OXA_CCM_LIGHTS_MAX ? record->count : OXA_CCM_LIGHTS_MAX;
    const uint8_t* entries = record->entries;
    float d[OXA_CCM_LIGHTS_MAX];
    float w[OXA_CCM_LIGHTS_MAX];
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = entries + (size_t)i * CCM_ENTRY_BYTES;
        const float xi = fine_units ? qv_load_u16le(e + 4) / 65536.0f : qv_load_u16le(e) / 256.0f;
        const float yi = fine_units ? qv_load_u16le(e + 6) / 65536.0f : qv_load_u16le(e + 2) / 256.0f;
        d[i] = squared_distance(xi, yi, x, y);
    }
    oxa_light_weights(d, n, w);
    /* The identity is cleared only after the guards have passed, because the blend below
       accumulates into the matrix. */
    memset(matrix, 0, 9 * sizeof(float));
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* m = entries + (size_t)i * CCM_ENTRY_BYTES + (second_matrix ? CCM_SECOND : CCM_FIRST);
        /* The cast to int32_t restores the sign before the conversion to float: 0xFFFF8000 is
           -32768 and becomes -0.5, where the unsigned value would give about 65535.5. */
        for (int k = 0; k < 9; ++k)
            matrix[k] += w[i] * ((float)(int32_t)qv_load_u32le(m + 4 * k) * (1.0f / 65536.0f));
    }
    if (weights != NULL)
        memcpy(weights, w, n * sizeof(float));
}

static void chromaticity_of(const float* c, int32_t alternative, float* x, float* y)
{
    /* An entry without chromaticities is placed at the origin, so it still takes part in the
       weighting. */
    if (c == NULL) {
        *x = 0.0f;
        *y = 0.0f;
        return;
    }
    *x = alternative ? c[3] : c[1];
    *y = alternative ? c[4] : c[2];
}

/* Either output may be null and is then skipped. The weights depend on the chromaticities alone,
   so the matrix and the set are blended with the same ones. */
void ccm_table_interpolate(const oxa_ccm_set_entry* entries, uint32_t light_count, uint32_t matrix_count,
                           float x, float y, float* set, float* matrix, float* weights, int32_t alternative)
{
    const uint32_t m = matrix_count < OXA_CCM_SET_MATRICES_MAX ? matrix_count : OXA_CCM_SET_MATRICES_MAX;
    const uint32_t n = light_count < OXA_CCM_LIGHTS_MAX ? light_count : OXA_CCM_LIGHTS_MAX;
    mat3_set_identity(matrix, 1);
    mat3_set_identity(set, m);
    if (entries == NULL || n == 0)
        return;
    float d[OXA_CCM_LIGHTS_MAX];
    float w[OXA_CCM_LIGHTS_MAX];
    for (uint32_t i = 0; i < n; ++i) {
        float xi, yi;
        chromaticity_of(entries[i].chromaticity, alternative, &xi, &yi);
        d[i] = squared_distance(xi, yi, x, y);
    }
    oxa_light_weights(d, n, w);
    if (matrix != NULL)
        memset(matrix, 0, 9 * sizeof(float));
    if (set != NULL)
        memset(set, 0, (size_t)m * 9 * sizeof(float));
    for (uint32_t i = 0; i < n; ++i) {
        for (int k = 0; k < 9 && matrix != NULL; ++k)
            matrix[k] += w[i] * entries[i].matrix[k];
        /* An entry without further matrices adds nothing to the set; its own matrix has already
           been added above, and the other weights stay as they are. */
        if (set == NULL || entries[i].matrices == NULL)
            continue;
        for (uint32_t k = 0; k < m * 9; ++k)
            set[k] += w[i] * entries[i].matrices[k];
    }
    if (weights != NULL)
        memcpy(weights, w, n * sizeof(float));
}

void ccm_interpolate_fixed_set(const oxa_ccm_plane_table* table, float x, float y, oxa_lut_planes* planes,
                               float* weights, int32_t alternative)
{
    if (table == NULL || planes == NULL)
        return;
    /* The cast makes the product unsigned; two u16 values would otherwise be multiplied as int,
       which can overflow. */
    const uint32_t cells = (uint32_t)table->width * table->height;
    planes->width = table->width;
    planes->height = table->height;
    for (int p = 0; p < 3; ++p)
        if (planes->planes[p] != NULL)
            memset(planes->planes[p], 0, (size_t)cells * sizeof(uint16_t));
    const oxa_ccm_plane_entry* entries = table->entries;
    /* Must come before the blend, since sums holds OXA_LUT_CELLS_MAX values. The planes are
       already cleared here, and weights is not written. */
    if (cells > OXA_LUT_CELLS_MAX || entries == NULL)
        return;
    const uint32_t n = table->count < OXA_LUT_ENTRIES_MAX ? table->count : OXA_LUT_ENTRIES_MAX;
    if (n == 0)
        return;
    float d[OXA_LUT_ENTRIES_MAX];
    float w[OXA_LUT_ENTRIES_MAX];
    for (uint32_t i = 0; i < n; ++i) {
        float xi, yi;
        chromaticity_of(entries[i].chromaticity, alternative, &xi, &yi);
        d[i] = squared_distance(xi, yi, x, y);
    }
    oxa_light_weights(d, n, w);
    /* The blend runs in float and is converted once per cell, so the fractions of single entries
       are not lost; the buffer is reused and cleared for each plane. */
    float sums[OXA_LUT_CELLS_MAX];
    for (uint32_t p = 0; p < 3; ++p) {
        if (planes->planes[p] == NULL)
            continue;
        memset(sums, 0, sizeof sums);
        for (uint32_t i = 0; i < n; ++i) {
            if (entries[i].planes == NULL)
                continue;
            const uint16_t* grid = entries[i].planes + (size_t)p * cells;
            for (uint32_t k = 0; k < cells; ++k)
                sums[k] += w[i] * (float)grid[k];
        }
        /* Clamps before the cast, as converting an out-of-range float to u16 is undefined;
           not-a-number becomes 0 and fractions are cut off. */
        for (uint32_t k = 0; k < cells; ++k)
            planes->planes[p][k] = !(sums[k] > 0.0f) ? 0 : (sums[k] >= 65535.0f ? 65535 : (uint16_t)sums[k]);
    }
    if (weights != NULL)
        memcpy(weights, w, n * sizeof(float));
}

/* Walks the segments in table order until the signed value s from the projection turns negative;
   the point then lies between this segment and the one before. */
int32_t oxa_cct_from_chromaticity(const oxa_statistics_slot* view, float x, float y)
{
    if (view == NULL)
        return 0;
    const oxa_locus_table* locus = &view->derived.store->locus;
    if (locus->count == 0)
        return 0;
    const geom_point p = {x, y, 0.0f};
    float previous = 0.0f;
    for (uint32_t i = 0; i < locus->count; ++i) {
        geom_point q;
        float s = 0.0f;
        uint32_t inside = 0;
        geom_point_project_segment(&locus->segments[i], &p, &q, &s, &inside);
        if (s < 0.0f) {
            /* Negative at the first segment means there is no earlier one to mix with, so the
               result is held at the first temperature. */
            if (i == 0)
                return locus->temperatures[0];
            /* Linear mix by the two values of s; previous is at least 0 and s below 0, so the
               divisor is positive. With previous 0.03 at 5000 and s -0.01 at 4000, (120 + 50) /
               0.04 = 4250. The 0.5 rounds to nearest. */
            const float t = (previous * (float)locus->temperatures[i] - s * (float)locus->temperatures[i - 1]) /
                                (previous - s) +
                            0.5f;
            return (int32_t)t;
        }
        previous = s;
    }
    /* No sign change was found, so the result is held at the last temperature. */
    return locus->temperatures[locus->count - 1];
}

uint32_t oxa_light_source_mix_get(const oxa_statistics_slot* view, float* shares)
{
    if (shares == NULL)
        return 0;
    /* Written before the list is examined, so shares needs room for two values even if the list
       has one light source. Only as many values as the returned count are meaningful. */
    shares[0] = 50.0f;
    shares[1] = 50.0f;
    if (view == NULL)
        return 2;
    const oxa_statistics_calibration* c = &view->derived.store->calibration;
    if (c->light_source_count == 0 || c->light_source_chromaticities == NULL)
        return 2;
    const uint32_t n = c->light_source_count < OXA_CCM_LIGHTS_MAX ? c->light_source_count : OXA_CCM_LIGHTS_MAX;
    const qv_oxa_white_point* wp = view->white_point;
    if (wp == NULL) {
        for (uint32_t i = 0; i < n; ++i)
            shares[i] = 100.0f / (float)n;
        return n;
    }
    float d[OXA_CCM_LIGHTS_MAX];
    float w[OXA_CCM_LIGHTS_MAX];
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t* xy = c->light_source_chromaticities + 2 * (size_t)i;
        d[i] = squared_distance(xy[0] / 1024.0f, xy[1] / 1024.0f, wp->x, wp->y);
    }
    oxa_light_weights(d, n, w);
    /* Dividing by the sum makes the shares add up to 100 even when coincident light sources push
       the raw weights above 1 in total. */
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
        sum += w[i];
    for (uint32_t i = 0; i < n; ++i)
        shares[i] = 100.0f * w[i] / sum;
    return n;
}

float oxa_histogram_range_mean(oxa_statistics_slot* view, uint32_t a, uint32_t b, uint32_t n)
{
    if (view == NULL || n == 0 || b < a)
        return 0.0f;
    const uint32_t inputs = n < view->derived.store->inputs ? n : view->derived.store->inputs;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < inputs; ++i) {
        const oxa_statistics_frame* frame = oxa_statistics_frame_get(view, i);
        if (frame == NULL)
            continue;
        const uint32_t last = b < frame->raw_bins - 1 ? b : frame->raw_bins - 1;
        for (uint32_t k = a; k <= last; ++k)
            sum += frame->raw->channels[5][k];
    }
    /* The divisor uses the requested n and bin range, so absent frames and bins past the last one
       count as zero. For a = 10, b = 13 and n = 2 the sum is divided by 8. */
    return (float)sum / ((float)n * (float)(b - a + 1));
}

float oxa_grid_fraction_in_range(oxa_statistics_slot* view, uint8_t low, uint8_t high, const oxa_roi_statistics* roi)
{
    if (view == NULL || roi == NULL)
        return 0.0f;
    const uint8_t* luma = oxa_statistics_luma_grid_get(view, 0);
    const qv_oxa_rgbs_grid* grid = view->inputs[0].rgbs_grid;
    const oxa_roi_mask* mask = &roi->mask;
    /* The mask belongs to the ROI's own grid: only a grid of that size has matching cells. */
    if (luma == NULL || grid == NULL || mask->cells == NULL || mask->width != grid->width ||
        mask->height != grid->height)
        return 0.0f;
    uint32_t masked = 0;
    uint32_t in_range = 0;
    /* The rectangle is clipped to the mask and its x1 and y1 are exclusive. Cells are indexed by
       grid position, not relative to the rectangle, which is why mask and luma share one index. */
    const int32_t x1 = roi->rect.x1 < mask->width ? roi->rect.x1 : mask->width;
    const int32_t y1 = roi->rect.y1 < mask->height ? roi->rect.y1 : mask->height;
    for (int32_t y = roi->rect.y0 > 0 ? roi->rect.y0 : 0; y < y1; ++y) {
        for (int32_t x = roi->rect.x0 > 0 ? roi->rect.x0 : 0; x < x1; ++x) {
            const size_t i = (size_t)y * mask->width + x;
            if (mask->cells[i] == 0)
                continue;
            ++masked;
            if (luma[i] >= low && luma[i] <= high)
                ++in_range;
        }
    }
    return (float)in_range / (float)masked;
}
