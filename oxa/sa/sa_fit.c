/* Fit of a light's residual red and blue shading over the uniform region.
 *
 * Inside a region the segmentation found uniform, the scene has one colour, so after the
 * light's shading (and what was learnt so far) the red and blue ratios R/G and B/G should be
 * constant; what varies smoothly across the region is shading the tuning missed on this unit.
 * For red and for blue separately:
 *   - the ratios of region 0's clean cells (lit, unclipped) are divided by their mean, giving a
 *     residual field near 1.0;
 *   - a quadratic surface 1, u, v, u^2, uv, v^2 in centred coordinates (u, v in -1..1) is fitted
 *     by least squares in double precision, with a small ridge on the non-constant terms that
 *     pulls a weakly constrained surface towards flat;
 *   - the solution is refused when the region is too small (fewer than 12 cells, or spanning
 *     less than a third of the grid in either direction), when the system is singular, or when
 *     the surface misses the points by more than 5 % RMS (the region was not one colour after
 *     all);
 *   - the surface is held to 0.8..1.25 and inverted into an increment plane: the factor that
 *     makes the residual field flat. It is near 1.0 wherever the region shows no residual.
 * A quadratic is smooth by construction and extends the region's trend into the corners, where
 * vignetting colour is strongest and segmentation never reaches. A refused solution leaves the
 * plane at 1.0 (no increment). The increments are blended into the persisted table by the
 * adaptive stage at a rate that falls with every update. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/sa/sa_internal.h"

#define SA_FIT_TERMS 6
#define SA_FIT_POINTS_MIN 12u
#define SA_FIT_RIDGE 1e-3
#define SA_FIT_RMS_MAX 0.05
#define SA_FIT_SURFACE_MIN 0.8
#define SA_FIT_SURFACE_MAX 1.25

sa_fit* sa_fit_create(uint16_t lights, uint32_t cells)
{
    const uint64_t plane = ((uint64_t)cells * 4 + 7u) & ~(uint64_t)7u;
    const uint64_t head = (sizeof(sa_fit) + 7u) & ~(uint64_t)7u;
    uint8_t* mem = (uint8_t*)calloc(1, (size_t)(head + plane * (4u * lights + 1u)));
    if (mem == NULL)
        return NULL;
    sa_fit* f = (sa_fit*)mem;
    uint8_t* p = mem + head;
    for (uint32_t i = 0; i < lights; ++i)
        for (uint32_t c = 0; c < 4; ++c, p += plane)
            f->corrections[i][c] = (float*)(void*)p;
    f->work = (float*)(void*)p;
    f->capacity = cells;
    return f;
}

void sa_fit_free(sa_fit* fit)
{
    free(fit);
}

/* Solves the 6 x 6 system m x = r in place by elimination with partial pivoting; 0 when
 * singular. */
static int solve6(double m[SA_FIT_TERMS][SA_FIT_TERMS], double* r)
{
    for (int col = 0; col < SA_FIT_TERMS; ++col) {
        int pivot = col;
        for (int row = col + 1; row < SA_FIT_TERMS; ++row)
            if (fabs(m[row][col]) > fabs(m[pivot][col]))
                pivot = row;
        if (fabs(m[pivot][col]) < 1e-12)
            return 0;
        if (pivot != col) {
            for (int k = 0; k < SA_FIT_TERMS; ++k) {
                const double t = m[col][k];
                m[col][k] = m[pivot][k];
                m[pivot][k] = t;
            }
            const double t = r[col];
            r[col] = r[pivot];
            r[pivot] = t;
        }
        for (int row = col + 1; row < SA_FIT_TERMS; ++row) {
            const double f = m[row][col] / m[col][col];
            for (int k = col; k < SA_FIT_TERMS; ++k)
                m[row][k] -= f * m[col][k];
            r[row] -= f * r[col];
        }
    }
    for (int row = SA_FIT_TERMS - 1; row >= 0; --row) {
        double v = r[row];
        for (int k = row + 1; k < SA_FIT_TERMS; ++k)
            v -= m[row][k] * r[k];
        r[row] = v / m[row][row];
    }
    return 1;
}

static void basis(double u, double v, double* b)
{
    b[0] = 1.0;
    b[1] = u;
    b[2] = v;
    b[3] = u * u;
    b[4] = u * v;
    b[5] = v * v;
}

typedef struct sa_fit_grid {
    uint16_t width;
    uint16_t height;
} sa_fit_grid;

static double coord_u(const sa_fit_grid* g, uint32_t x)
{
    return ((double)x + 0.5 - g->width / 2.0) / (g->width / 2.0);
}

static double coord_v(const sa_fit_grid* g, uint32_t y)
{
    return ((double)y + 0.5 - g->height / 2.0) / (g->height / 2.0);
}

/* One channel (0 red, 2 blue of the triple) over region 0 into out; 1 when solved. */
static int fit_channel(const float* triple, const sa_fit_grid* g, const sa_segmentation* seg, uint32_t channel,
                       float* out)
{
    const sa_region* r = &seg->regions[0];
    double sum = 0.0;
    uint32_t n = 0;
    for (uint32_t i = r->first; i < r->first + r->cells; ++i) {
        const float* t = triple + ((uint64_t)seg->cell_y[i] * g->width + seg->cell_x[i]) * 3;
        if (t[1] > 0.0f && t[channel] > 0.0f && t[1] < 255.0f && t[channel] < 255.0f) {
            sum += (double)t[channel] / t[1];
            n += 1;
        }
    }
    if (n < SA_FIT_POINTS_MIN || !(sum > 0.0))
        return 0;
    const double mean = sum / n;
    double m[SA_FIT_TERMS][SA_FIT_TERMS] = {{0}};
    double rhs[SA_FIT_TERMS] = {0};
    for (uint32_t i = r->first; i < r->first + r->cells; ++i) {
        const float* t = triple + ((uint64_t)seg->cell_y[i] * g->width + seg->cell_x[i]) * 3;
        if (!(t[1] > 0.0f && t[channel] > 0.0f && t[1] < 255.0f && t[channel] < 255.0f))
            continue;
        const double z = (double)t[channel] / t[1] / mean;
        double b[SA_FIT_TERMS];
        basis(coord_u(g, seg->cell_x[i]), coord_v(g, seg->cell_y[i]), b);
        for (int j = 0; j < SA_FIT_TERMS; ++j) {
            rhs[j] += b[j] * z;
            for (int k = 0; k < SA_FIT_TERMS; ++k)
                m[j][k] += b[j] * b[k];
        }
    }
    for (int j = 1; j < SA_FIT_TERMS; ++j)
        m[j][j] += SA_FIT_RIDGE * n;
    if (!solve6(m, rhs))
        return 0;
    double err = 0.0;
    for (uint32_t i = r->first; i < r->first + r->cells; ++i) {
        const float* t = triple + ((uint64_t)seg->cell_y[i] * g->width + seg->cell_x[i]) * 3;
        if (!(t[1] > 0.0f && t[channel] > 0.0f && t[1] < 255.0f && t[channel] < 255.0f))
            continue;
        double b[SA_FIT_TERMS];
        basis(coord_u(g, seg->cell_x[i]), coord_v(g, seg->cell_y[i]), b);
        double f = 0.0;
        for (int j = 0; j < SA_FIT_TERMS; ++j)
            f += rhs[j] * b[j];
        const double d = (double)t[channel] / t[1] / mean - f;
        err += d * d;
    }
    if (sqrt(err / n) > SA_FIT_RMS_MAX)
        return 0;
    for (uint32_t y = 0; y < g->height; ++y)
        for (uint32_t x = 0; x < g->width; ++x) {
            double b[SA_FIT_TERMS];
            basis(coord_u(g, x), coord_v(g, y), b);
            double f = 0.0;
            for (int j = 0; j < SA_FIT_TERMS; ++j)
                f += rhs[j] * b[j];
            f = f < SA_FIT_SURFACE_MIN ? SA_FIT_SURFACE_MIN : (f > SA_FIT_SURFACE_MAX ? SA_FIT_SURFACE_MAX : f);
            out[(uint64_t)y * g->width + x] = (float)(1.0 / f);
        }
    return 1;
}

int32_t sa_fit_light(sa_fit* fit, uint32_t light, const float* triple, uint16_t width, uint16_t height,
                     const sa_segmentation* seg)
{
    fit->refresh = 0;
    if (light >= SA_LIGHTS_MAX || fit->corrections[light][0] == NULL)
        return QV_ERR_ARGUMENT;
    const uint64_t n = (uint64_t)width * height;
    if (width != fit->width || height != fit->height || n > fit->capacity)
        return QV_ERR_CODE;
    int solved = 0;
    if (seg != NULL && seg->count != 0 && seg->width == width && seg->height == height) {
        const sa_region* r = &seg->regions[0];
        uint16_t x0 = 65535, x1 = 0, y0 = 65535, y1 = 0;
        for (uint32_t i = r->first; i < r->first + r->cells; ++i) {
            x0 = seg->cell_x[i] < x0 ? seg->cell_x[i] : x0;
            x1 = seg->cell_x[i] > x1 ? seg->cell_x[i] : x1;
            y0 = seg->cell_y[i] < y0 ? seg->cell_y[i] : y0;
            y1 = seg->cell_y[i] > y1 ? seg->cell_y[i] : y1;
        }
        const int spread = r->cells != 0 && 3u * (uint32_t)(x1 - x0 + 1) >= width &&
                           3u * (uint32_t)(y1 - y0 + 1) >= height;
        const sa_fit_grid g = {width, height};
        for (uint32_t c = 1; c <= 2; ++c) {
            float* plane = fit->corrections[light][c];
            for (uint64_t k = 0; k < n; ++k)
                fit->work[k] = 1.0f;
            if (spread && fit_channel(triple, &g, seg, c == 1 ? 0u : 2u, fit->work))
                solved += 1;
            memcpy(plane, fit->work, (size_t)n * sizeof(float));
        }
    } else {
        for (uint32_t c = 1; c <= 2; ++c)
            for (uint64_t k = 0; k < n; ++k)
                fit->corrections[light][c][k] = 1.0f;
    }
    fit->renewed[light] = 1;
    if (solved == 0)
        return QV_ERR_CODE;
    fit->refresh = 1;
    return QV_ERR_NONE;
}
