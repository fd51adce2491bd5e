/* Histograms of RGBS grids.
 *
 * Every 3A decision on brightness and colour starts from these: the raw cell colours, the colours
 * as the ISP will render them (white-balance gains, then the colour matrix), and the same
 * weighted by the metering grid. The float gains and matrix come from the driver's ISP settings;
 * every conversion to a bin is clamped, so that no value of theirs can index outside 256 bins. */

#include "oxa/histogram.h"

#include <math.h>
#include <string.h>

#include "oxa/maths/colour_conversion.h"

enum { BINS = QV_OXA_HISTOGRAM_BINS_MAX };
enum { CELL_GR = 0, CELL_R = 1, CELL_B = 2, CELL_GB = 3, CELL_FIFTH = 4 };
/* Luminance weight of R' + G' + B' in 16 fraction bits (about a third). */
enum { LUMINANCE_WEIGHT = 21760 };

void oxa_histogram_reset(qv_oxa_histogram* h, uint32_t bins)
{
    if (h == NULL)
        return;
    if (bins > BINS)
        bins = BINS;
    for (uint32_t ch = 0; ch < QV_OXA_HISTOGRAM_CHANNELS; ++ch) {
        if (h->channels[ch] != NULL)
            memset(h->channels[ch], 0, bins * sizeof(uint32_t));
        h->totals[ch] = 0;
    }
    h->bins = bins;
}

int32_t oxa_grid_luma_map(const qv_oxa_rgbs_grid* grid, uint8_t* out)
{
    if (grid == NULL || out == NULL || grid->cells == NULL)
        return QV_ERR_ARGUMENT;
    const uint32_t n = (uint32_t)grid->width * grid->height;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* c = grid->cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
        out[i] = (uint8_t)((c[CELL_GR] + c[CELL_R] + c[CELL_B] + c[CELL_GB]) / 4);
    }
    return QV_ERR_NONE;
}

int32_t oxa_grid_hsv_map(const qv_oxa_rgbs_grid* grid, float* out)
{
    if (grid == NULL || out == NULL || grid->cells == NULL)
        return QV_ERR_ARGUMENT;
    const uint32_t n = (uint32_t)grid->width * grid->height;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* c = grid->cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
        const float rgb[3] = {c[CELL_R] / 255.0f, (float)(c[CELL_GR] + c[CELL_GB]) / 510.0f, c[CELL_B] / 255.0f};
        rgb_to_hsv(rgb, out + (size_t)i * 3);
    }
    return QV_ERR_NONE;
}

/* Adds 0.5, truncates toward zero, clamps to 0..255; not-a-number gives 0. */
static uint32_t round_bin(float v)
{
    const float t = v + 0.5f;
    if (!(t >= 1.0f))
        return 0;
    if (t >= 255.0f)
        return 255;
    return (uint32_t)t;
}

static float gained(float gain, uint32_t value)
{
    const float v = gain * (float)value;
    return v > 255.0f ? 255.0f : v;
}

typedef struct processed_colour {
    uint32_t r, g, b, y;
} processed_colour;

/* truncate: the region histograms take the gained values as integers before the matrix. */
static processed_colour process(const uint8_t* cell, const float* gains, const float* m, int truncate)
{
    const uint32_t green = ((uint32_t)cell[CELL_GR] + cell[CELL_GB]) / 2;
    float r = gained(gains[1], cell[CELL_R]);
    float g = gained(gains[0], green);
    float b = gained(gains[2], cell[CELL_B]);
    if (truncate) {
        r = truncf(r);
        g = truncf(g);
        b = truncf(b);
    }
    processed_colour out;
    out.r = round_bin(m[0] * r + m[1] * g + m[2] * b);
    out.g = round_bin(m[3] * r + m[4] * g + m[5] * b);
    out.b = round_bin(m[6] * r + m[7] * g + m[8] * b);
    out.y = ((out.r + out.g + out.b) * LUMINANCE_WEIGHT) >> 16;
    return out;
}

static const uint8_t* weights_for(const oxa_weight_copy* weights, uint32_t width, uint32_t height)
{
    if (weights == NULL || weights->cells == NULL || weights->width != width || weights->height != height)
        return NULL;
    return weights->cells;
}

static void sum_channels(qv_oxa_histogram* h, uint32_t into)
{
    for (uint32_t k = 0; k < BINS; ++k)
        h->channels[into][k] = h->channels[0][k] + h->channels[1][k] + h->channels[2][k];
}

void oxa_histograms_from_rgbs(const qv_oxa_rgbs_grid* grid, const uint8_t* luma, const float* gains,
                              const float* matrix, const oxa_weight_copy* weights, qv_oxa_histogram* raw,
                              qv_oxa_histogram* processed, qv_oxa_histogram* weighted,
                              oxa_statistics_frame* frame)
{
    oxa_histogram_reset(raw, BINS);
    oxa_histogram_reset(processed, BINS);
    oxa_histogram_reset(weighted, BINS);
    const uint32_t n = (uint32_t)grid->width * grid->height;
    const uint8_t* w = weights_for(weights, grid->width, grid->height);
    uint32_t** rc = raw->channels;
    uint32_t** pc = processed->channels;
    uint32_t** wc = weighted->channels;
    uint64_t fifth = 0;
    uint32_t weight_total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* cell = grid->cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
        const uint32_t l = luma[i];
        const uint32_t green = ((uint32_t)cell[CELL_GR] + cell[CELL_GB]) / 2;
        ++rc[0][cell[CELL_R]];
        ++rc[1][green];
        ++rc[2][cell[CELL_B]];
        ++rc[5][l];
        const processed_colour p = process(cell, gains, matrix, 0);
        ++pc[0][p.r];
        ++pc[1][p.g];
        ++pc[2][p.b];
        ++pc[3][p.y];
        ++pc[5][l];
        const uint32_t wi = w != NULL ? w[i] : 1;
        wc[0][p.r] += wi;
        wc[1][p.g] += wi;
        wc[2][p.b] += wi;
        wc[3][p.y] += wi;
        wc[5][l] += wi;
        weight_total += wi;
        fifth += cell[CELL_FIFTH];
    }
    for (uint32_t k = 0; k < BINS; ++k)
        rc[3][k] = rc[0][k] + rc[1][k] + rc[2][k];
    sum_channels(processed, 4);
    sum_channels(weighted, 4);
    for (uint32_t ch = 0; ch < 3; ++ch) {
        raw->totals[ch] = n;
        processed->totals[ch] = n;
        weighted->totals[ch] = weight_total;
    }
    raw->totals[3] = 3 * n;
    raw->totals[5] = n;
    processed->totals[3] = n;
    processed->totals[4] = 3 * n;
    processed->totals[5] = n;
    weighted->totals[3] = weight_total;
    weighted->totals[4] = 3 * weight_total;
    weighted->totals[5] = weight_total;
    frame->raw = raw;
    frame->processed = processed;
    frame->weighted = weighted;
    frame->raw_bins = BINS;
    frame->processed_bins = BINS;
    frame->weighted_bins = BINS;
    frame->mean_fifth = (uint16_t)(fifth / (n > 0 ? n : 1));
}

static void region_add(qv_oxa_histogram* h, const uint8_t* cell, const float* gains, const float* matrix,
                       uint32_t w)
{
    const processed_colour p = process(cell, gains, matrix, 1);
    h->channels[3][p.y] += w;
    h->channels[4][p.r] += w;
    h->channels[4][p.g] += w;
    h->channels[4][p.b] += w;
    h->channels[5][(p.r + 2 * p.g + p.b) / 4] += w;
    h->totals[3] += w;
}

static void region_totals(qv_oxa_histogram* h)
{
    h->totals[4] = 3 * h->totals[3];
    h->totals[5] = h->totals[3];
}

static int32_t clip(int32_t v, int32_t hi)
{
    return v < 0 ? 0 : (v > hi ? hi : v);
}

void oxa_histogram_rect(const qv_oxa_rgbs_grid* grid, const oxa_roi_mask* gate, const oxa_grid_rect* rect,
                        const float* gains, const float* matrix, const oxa_weight_copy* weights,
                        qv_oxa_histogram* histogram)
{
    oxa_histogram_reset(histogram, BINS);
    int32_t x1 = clip(rect->x1, grid->width);
    int32_t y1 = clip(rect->y1, grid->height);
    const uint8_t* g = NULL;
    if (gate != NULL && gate->cells != NULL) {
        g = gate->cells;
        x1 = clip(x1, gate->width);
        y1 = clip(y1, gate->height);
    }
    const uint8_t* w = weights_for(weights, grid->width, grid->height);
    for (int32_t y = clip(rect->y0, grid->height); y < y1; ++y) {
        for (int32_t x = clip(rect->x0, grid->width); x < x1; ++x) {
            if (g != NULL && g[(size_t)y * gate->width + x] == 0)
                continue;
            const size_t i = (size_t)y * grid->width + x;
            region_add(histogram, grid->cells + i * QV_OXA_RGBS_CELL_BYTES, gains, matrix, w != NULL ? w[i] : 1);
        }
    }
    region_totals(histogram);
}

void oxa_histogram_luma_range(const qv_oxa_rgbs_grid* grid, const uint8_t* luma, uint8_t low, uint8_t high,
                              const float* gains, const float* matrix, qv_oxa_histogram* histogram)
{
    oxa_histogram_reset(histogram, BINS);
    const uint32_t n = (uint32_t)grid->width * grid->height;
    for (uint32_t i = 0; i < n; ++i) {
        if (luma[i] < low || luma[i] > high)
            continue;
        region_add(histogram, grid->cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES, gains, matrix, 1);
    }
    region_totals(histogram);
}

void oxa_histogram_region_split(const uint8_t* cells, uint32_t width, uint32_t height, const uint32_t* labels,
                                const oxa_weight_copy* weights, const float* gains, const float* matrix,
                                qv_oxa_histogram* region, qv_oxa_histogram* rest)
{
    oxa_histogram_reset(region, BINS);
    oxa_histogram_reset(rest, BINS);
    const uint8_t* w = weights_for(weights, width, height);
    uint32_t region_weight = 0;
    uint32_t rest_weight = 0;
    for (uint32_t i = 0; i < width * height; ++i) {
        /* The reduced cells hold Gr, R, B, Gb: the processed colour reads the same offsets. */
        const processed_colour p = process(cells + (size_t)i * 4, gains, matrix, 0);
        const uint32_t wi = w != NULL ? w[i] : 1;
        qv_oxa_histogram* h = labels[i] == OXA_DSD_REGION ? region : rest;
        h->channels[0][p.r] += wi;
        h->channels[1][p.g] += wi;
        h->channels[2][p.b] += wi;
        h->channels[3][p.y] += wi;
        if (labels[i] == OXA_DSD_REGION)
            region_weight += wi;
        else
            rest_weight += wi;
    }
    for (uint32_t ch = 0; ch < 4; ++ch) {
        region->totals[ch] = region_weight;
        rest->totals[ch] = rest_weight;
    }
}

void hsv_minmax_rect(const float* hsv, uint16_t width, const oxa_grid_rect* rect, float* minimum, float* maximum)
{
    for (int k = 0; k < 3; ++k) {
        minimum[k] = INFINITY;
        maximum[k] = -INFINITY;
    }
    for (int32_t y = rect->y0; y < rect->y1; ++y) {
        for (int32_t x = rect->x0; x < rect->x1; ++x) {
            const float* v = hsv + ((size_t)y * width + x) * 3;
            for (int k = 0; k < 3; ++k) {
                if (v[k] < minimum[k])
                    minimum[k] = v[k];
                if (v[k] > maximum[k])
                    maximum[k] = v[k];
            }
        }
    }
}

static uint64_t target_of(uint32_t total, float fraction)
{
    const float t = (float)total * fraction;
    if (!(t > 0.0f))
        return 0;
    return t >= 4294967296.0f ? UINT32_MAX : (uint64_t)t;
}

void oxa_histogram_percentiles(const oxa_percentile_list* list, const uint32_t* bins, uint32_t total,
                               uint32_t bin_count, uint32_t* positions, float* mean)
{
    if (bins == NULL)
        return;
    if (bin_count > BINS)
        bin_count = BINS;
    if (list != NULL && positions != NULL) {
        memset(positions, 0xFF, OXA_PERCENTILES_MAX * sizeof(uint32_t));
        const uint32_t count = list->count < OXA_PERCENTILES_MAX ? list->count : OXA_PERCENTILES_MAX;
        for (uint32_t j = 0; j < count; ++j) {
            const uint64_t target = target_of(total, list->fractions[j]);
            uint64_t running = bin_count > 0 ? bins[0] : 0;
            for (uint32_t k = 1; k < bin_count; ++k) {
                running += bins[k];
                if (running >= target) {
                    positions[j] = k;
                    break;
                }
            }
        }
    }
    if (mean != NULL) {
        uint64_t weighted = 0;
        uint64_t counts = 0;
        for (uint32_t k = 0; k < bin_count; ++k) {
            weighted += (uint64_t)k * bins[k];
            counts += bins[k];
        }
        if (counts > 0)
            *mean = (float)weighted / (float)counts;
    }
}
