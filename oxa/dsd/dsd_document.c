/* Document and barcode detection on the focus grid of a near, still, faceless scene. Text and
 * bars are the sharpest things a camera sees up close: the focus grid, normalised to 0..255
 * over its interior and thresholded, shows them as sharp cells. A document has lines of text
 * that a probe line across them cuts about equally often at a quarter, half and three quarters
 * of the page, on an even background (the RGBS cells behind the unsharp focus cells differ
 * little) with a narrow luminance spread; a barcode is a field of parallel bars. */

#include <stddef.h>
#include <string.h>

#include "oxa/dsd/dsd.h"
#include "oxa/statistics_derived.h"

#define DOCUMENT_MOTION_MAX 20u   /* focus-grid motion percentage */
#define DOCUMENT_NEAR 500u        /* object distance at or below */
#define BARCODE_NEAR 200u         /* object distance below */
#define BARCODE_SHARP 100u        /* normalised focus above: a bar cell */
#define DOCUMENT_SHARP 77u        /* normalised focus above: a text cell */
#define DOCUMENT_MARGIN 5u        /* cells skipped at each end of a probe line */
#define DOCUMENT_FLAT 10u         /* normalised focus below: background */
#define DOCUMENT_EVEN 40          /* background luma spread below */
#define DOCUMENT_LINE_SPREAD 0.35 /* of the line length: count differences between probe lines */
#define DOCUMENT_SPREAD_MAX 50    /* p95 - p50 below */
#define DOCUMENT_CONTRAST_MIN 25  /* p95 - p5 at or above */

/* Interior minimum and maximum to 0..255, border 0. */
static void normalise(const int32_t* v, uint8_t* out, uint32_t w, uint32_t h)
{
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (uint32_t y = 1; y + 1 < h; ++y)
        for (uint32_t x = 1; x + 1 < w; ++x) {
            const int32_t c = v[(size_t)y * w + x];
            lo = c < lo ? c : lo;
            hi = c > hi ? c : hi;
        }
    int64_t range = (int64_t)hi - lo;
    if (range == 0)
        range = hi != 0 ? (int64_t)hi : 1;
    if (range < 0)
        range = -range;
    /* (v - lo) x 255 / range by a multiplication, corrected to the exact quotient. */
    const double inverse = 1.0 / (double)range;
    memset(out, 0, (size_t)w * h);
    for (uint32_t y = 1; y + 1 < h; ++y)
        for (uint32_t x = 1; x + 1 < w; ++x) {
            const size_t i = (size_t)y * w + x;
            const int64_t num = ((int64_t)v[i] - lo) * 255;
            if (num <= 0)
                continue;
            int64_t q = (int64_t)((double)num * inverse);
            while (q > 0 && q * range > num)
                --q;
            while ((q + 1) * range <= num)
                ++q;
            out[i] = (uint8_t)(q > 255 ? 255 : q);
        }
}

static void threshold(const uint8_t* n, uint8_t* t, size_t cells, uint8_t above)
{
    for (size_t i = 0; i < cells; ++i)
        t[i] = n[i] > above;
}

/* Changes of t along a line from position first to last - 1 (each compared with the one
 * before), reading cell(p) = t[start + p x step]. */
static uint32_t transitions(const uint8_t* t, size_t start, size_t step, uint32_t first, uint32_t last)
{
    uint32_t c = 0;
    for (uint32_t p = first; p < last; ++p)
        c += t[start + (size_t)p * step] != t[start + (size_t)(p - 1u) * step];
    return c;
}

static uint32_t abs_diff(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

int dsd_document_analyze(const uint8_t* t, const uint8_t* n, uint32_t w, uint32_t h, const qv_oxa_rgbs_grid* rgbs)
{
    if (t == NULL || n == NULL || w < DSD_DOCUMENT_GRID_MIN || h < DSD_DOCUMENT_GRID_MIN)
        return 0;
    /* Which way the text runs: the fullest row or column of the centre half. */
    const uint32_t qw = w / 4u, qh = h / 4u;
    uint32_t best_row = 0, best_column = 0;
    for (uint32_t y = qh; y < 3u * qh; ++y) {
        uint32_t sum = 0;
        for (uint32_t x = qw; x < 3u * qw; ++x)
            sum += t[(size_t)y * w + x];
        best_row = sum > best_row ? sum : best_row;
    }
    for (uint32_t x = qw; x < 3u * qw; ++x) {
        uint32_t sum = 0;
        for (uint32_t y = qh; y < 3u * qh; ++y)
            sum += t[(size_t)y * w + x];
        best_column = sum > best_column ? sum : best_column;
    }
    const double row_share = (double)best_row / (2.0 * qw);
    const double column_share = (double)best_column / (2.0 * qh);

    /* Probe lines across the text at a quarter, a half and three quarters. */
    uint32_t c[3];
    uint32_t length;
    if (row_share >= column_share) {
        length = h;
        for (uint32_t k = 0; k < 3; ++k)
            c[k] = transitions(t, (size_t)(k + 1u) * qw, w, DOCUMENT_MARGIN, h - DOCUMENT_MARGIN);
    } else {
        length = w;
        for (uint32_t k = 0; k < 3; ++k)
            c[k] = transitions(t, (size_t)(k + 1u) * qh * w, 1, DOCUMENT_MARGIN, w - DOCUMENT_MARGIN);
    }

    /* Background evenness: the RGBS cells under flat focus cells. The RGBS grid has its own
     * size: each focus cell maps to the RGBS cell covering it, row by row of the RGBS grid. */
    int lo = 255, hi = 0;
    if (rgbs != NULL && rgbs->cells != NULL && rgbs->width != 0 && rgbs->height != 0) {
        const uint32_t step = (w - 11u) / 2u;
        const size_t rgbs_cells = (size_t)rgbs->width * rgbs->height;
        for (uint32_t y = DOCUMENT_MARGIN; y + DOCUMENT_MARGIN < h; ++y) {
            const int every = y == DOCUMENT_MARGIN || y == h / 2u;
            for (uint32_t x = DOCUMENT_MARGIN; x + DOCUMENT_MARGIN < w; x += every ? 1u : step) {
                if (n[(size_t)y * w + x] >= DOCUMENT_FLAT)
                    continue;
                const size_t i = (size_t)(y * rgbs->height / h) * rgbs->width + (size_t)x * rgbs->width / w;
                if (i >= rgbs_cells)
                    continue;
                const uint8_t* cell = rgbs->cells + i * QV_OXA_RGBS_CELL_BYTES;
                const int mean = (cell[0] + cell[1] + cell[2] + cell[3]) >> 2;
                lo = mean < lo ? mean : lo;
                hi = mean > hi ? mean : hi;
            }
        }
    }
    const double spread = DOCUMENT_LINE_SPREAD * length;
    return spread > abs_diff(c[0], c[1]) && spread > abs_diff(c[1], c[2]) && hi - lo < DOCUMENT_EVEN &&
           hi - lo > -DOCUMENT_EVEN && (c[0] | c[1] | c[2]) != 0;
}

static int32_t luma_percentile(oxa_statistics_slot* slot, const oxa_statistics_frame* f, float fraction)
{
    return oxa_statistics_percentile_value(slot, OXA_PERCENTILE_LIST_FRAME, fraction, f->processed_positions[0]);
}

uint32_t dsd_document_barcode(dsd_state* s, oxa_statistics_slot* slot, const qv_oxa_af_results* af, uint32_t r)
{
    if (s == NULL || slot == NULL || af == NULL || s->document_planes == NULL)
        return 0;
    const qv_oxa_af_grid* g = slot->inputs[0].af_grid;
    const qv_oxa_rgbs_grid* rgbs = slot->inputs[0].rgbs_grid;
    if (g == NULL || g->planes[0] == NULL || rgbs == NULL)
        return 0;
    if (slot->roi_list != NULL && slot->roi_list->count != 0)
        return 0;
    const uint32_t w = g->width, h = g->height;
    if (w < DSD_DOCUMENT_GRID_MIN || h < DSD_DOCUMENT_GRID_MIN)
        return 0;
    /* A grid larger than the planes made at init gives no answer. */
    if ((uint64_t)w * h > (uint64_t)s->planes.width * s->planes.height)
        return 0;
    const uint16_t d = dsd_object_distance(af);
    if (oxa_statistics_af_motion_get(slot) > DOCUMENT_MOTION_MAX || d > DOCUMENT_NEAR)
        return 0;

    const size_t cells = (size_t)w * h;
    uint8_t* n = s->planes.bytes[0];
    uint8_t* t = s->planes.bytes[1];
    normalise(g->planes[0], n, w, h);

    if (d < BARCODE_NEAR && (r & DSD_SCENE_BARCODE)) {
        threshold(n, t, cells, BARCODE_SHARP);
        if (dsd_barcode_analyze(&s->planes, w, h))
            return DSD_SCENE_BARCODE;
    }
    if (r & DSD_SCENE_DOCUMENT) {
        threshold(n, t, cells, DOCUMENT_SHARP);
        const int lines = dsd_document_analyze(t, n, w, h, rgbs);
        const oxa_statistics_frame* f = oxa_statistics_frame_get(slot, 0);
        if (!lines || f == NULL)
            return 0;
        const int32_t p5 = luma_percentile(slot, f, 0.05f);
        const int32_t p50 = luma_percentile(slot, f, 0.5f);
        const int32_t p95 = luma_percentile(slot, f, 0.95f);
        if (p95 - p50 < DOCUMENT_SPREAD_MAX && p95 - p5 >= DOCUMENT_CONTRAST_MIN)
            return DSD_SCENE_DOCUMENT;
    }
    return 0;
}
