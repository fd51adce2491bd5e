/* Barcode test on the thresholded focus plane, and the morphology it is built from. A barcode
 * is a compact field of parallel bars: closing the sharp cells (dilate 5 x 5, erode 3 x 3) joins
 * the bars into one field; inside the largest field the sharp cells, labelled as 4-connected
 * components, must be at least four elongated bars that point the same way and follow each
 * other at a regular spacing across that direction. Scattered texture, a single edge or text
 * (short blobs in rows) fails one of these tests. */

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "oxa/dsd/dsd.h"

#define BAR_LABELS_MAX 64u      /* components looked at; more is texture, not bars */
#define BAR_CELLS_MIN 3u        /* a bar has at least this many cells */
#define BARS_MIN 4u
#define BAR_ELONGATION 4.0      /* variance along the bar over the variance across it */
#define BAR_ANGLE_TOLERANCE 20.0f
#define BAR_GAP_RATIO 2.5       /* largest gap over the smallest between neighbour bars */
#define FIELD_SHARE_MIN 0.03    /* of the grid: the field of bars */

static const uint8_t k_ones3[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
static const uint8_t k_ones5[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

static uint32_t kernel_sum(const uint8_t* in, uint32_t w, uint32_t x, uint32_t y, const uint8_t* kernel, uint32_t k)
{
    const uint32_t r = k / 2u;
    uint32_t sum = 0;
    for (uint32_t j = 0; j < k; ++j)
        for (uint32_t i = 0; i < k; ++i)
            sum += (uint32_t)kernel[j * k + i] * (in[(size_t)(y + j - r) * w + (x + i - r)] != 0);
    return sum;
}

static int all_ones(const uint8_t* kernel, uint32_t k)
{
    for (uint32_t i = 0; i < k * k; ++i)
        if (kernel[i] != 1)
            return 0;
    return 1;
}

/* A kernel of ones is separable: the count of set cells in a k x k neighbourhood is the sum of
 * k row counts, each a sliding window along its row; the column sums slide down the rows. Two
 * additions and two subtractions per cell instead of k x k reads. */
#define BOX_WIDTH_MAX 256u
static int box_test(const uint8_t* in, uint8_t* out, uint8_t* temp, uint32_t w, uint32_t h, uint32_t k, int every)
{
    const uint32_t r = k / 2u;
    if (w > BOX_WIDTH_MAX || w < k || h < k)
        return 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = in + (size_t)y * w;
        uint8_t* counts = temp + (size_t)y * w;
        uint32_t n = 0;
        for (uint32_t x = 0; x + 1u < k; ++x)
            n += row[x] != 0;
        for (uint32_t x = 0; x < r; ++x)
            counts[x] = counts[w - 1u - x] = 0;
        for (uint32_t x = r; x + r < w; ++x) {
            n += row[x + r] != 0;
            counts[x] = (uint8_t)n;
            n -= row[x - r] != 0;
        }
    }
    uint16_t sums[BOX_WIDTH_MAX];
    memset(sums, 0, sizeof sums);
    for (uint32_t y = 0; y + 1u < k; ++y)
        for (uint32_t x = 0; x < w; ++x)
            sums[x] = (uint16_t)(sums[x] + temp[(size_t)y * w + x]);
    memset(out, 0, (size_t)w * h);
    const uint32_t full = k * k;
    for (uint32_t y = r; y + r < h; ++y) {
        const uint8_t* restrict add = temp + (size_t)(y + r) * w;
        const uint8_t* restrict drop = temp + (size_t)(y - r) * w;
        const uint8_t* restrict centre = in + (size_t)y * w;
        uint8_t* restrict o = out + (size_t)y * w;
        uint16_t* restrict sum = sums;
        for (uint32_t x = 0; x < w; ++x)
            sum[x] = (uint16_t)(sum[x] + add[x]);
        if (every) {
            for (uint32_t x = r; x + r < w; ++x)
                o[x] = (uint8_t)((sum[x] == full) & (centre[x] != 0));
        } else {
            for (uint32_t x = r; x + r < w; ++x)
                o[x] = (uint8_t)(sum[x] != 0);
        }
        for (uint32_t x = 0; x < w; ++x)
            sum[x] = (uint16_t)(sum[x] - drop[x]);
    }
    return 1;
}

/* Erosion (every: all kernel cells set, the centre too) or dilation (any kernel cell set); the
 * border within k / 2 of an edge is 0. */
static void morphology(const uint8_t* in, uint8_t* out, uint8_t* temp, uint32_t w, uint32_t h, const uint8_t* kernel,
                       uint32_t k, int every)
{
    if (temp != NULL && all_ones(kernel, k) && box_test(in, out, temp, w, h, k, every))
        return;
    const uint32_t r = k / 2u;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = (size_t)y * w + x;
            if (x < r || y < r || x + r >= w || y + r >= h) {
                out[i] = 0;
                continue;
            }
            const uint32_t sum = kernel_sum(in, w, x, y, kernel, k);
            out[i] = every ? in[i] != 0 && sum == k * k : in[i] != 0 || sum >= 1u;
        }
}

void dsd_kernel_match(const uint8_t* in, uint8_t* out, uint8_t* temp, uint32_t w, uint32_t h, const uint8_t* kernel,
                      uint32_t k)
{
    morphology(in, out, temp, w, h, kernel, k, 1);
}

void dsd_kernel_dilate(const uint8_t* in, uint8_t* out, uint8_t* temp, uint32_t w, uint32_t h, const uint8_t* kernel,
                       uint32_t k)
{
    morphology(in, out, temp, w, h, kernel, k, 0);
}

void dsd_plane_and_not(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t cells)
{
    for (uint32_t i = 0; i < cells; ++i)
        out[i] = a[i] != 0 && b[i] == 0;
}

static uint32_t find_root(uint32_t* parents, uint32_t v)
{
    while (parents[v] != v) {
        parents[v] = parents[parents[v]];
        v = parents[v];
    }
    return v;
}

uint32_t dsd_label_components(const uint8_t* plane, uint32_t w, uint32_t h, uint32_t* labels, uint32_t* parents,
                              uint32_t* counts, uint32_t limit)
{
    /* First pass, by runs of set cells along each row: a run takes one provisional label, the
     * smallest root among the labels above it (all of them joined), or a new one. A component's
     * first cell in row order starts a run with nothing above, so labels still number the
     * components in order of first appearance. */
    uint32_t next = 1;
    parents[0] = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = plane + (size_t)y * w;
        uint32_t* out = labels + (size_t)y * w;
        const uint32_t* above = y > 0 ? out - w : NULL;
        for (uint32_t x = 0; x < w;) {
            if (row[x] == 0) {
                out[x++] = 0;
                continue;
            }
            const uint32_t x0 = x;
            while (x < w && row[x] != 0)
                ++x;
            uint32_t label = 0, seen = 0;
            for (uint32_t k = x0; above != NULL && k < x; ++k) {
                const uint32_t u = above[k];
                if (u == 0 || u == seen)
                    continue;
                seen = u;
                const uint32_t root = find_root(parents, u);
                if (label == 0 || root == label) {
                    label = root;
                    continue;
                }
                const uint32_t low = root < label ? root : label;
                parents[root < label ? label : root] = low;
                label = low;
            }
            if (label == 0) {
                parents[next] = next;
                label = next++;
            }
            for (uint32_t k = x0; k < x; ++k)
                out[k] = label;
        }
    }
    /* Second pass: a root is the smallest label of its set, so walking the labels upwards
     * meets it first; final labels 1..n in order of first appearance. */
    const uint32_t final_flag = 0x80000000u;
    uint32_t n = 0;
    for (uint32_t v = 1; v < next; ++v)
        parents[v] = find_root(parents, v);
    for (uint32_t v = 1; v < next; ++v) {
        const uint32_t root = parents[v];
        if (root == v) {
            if (n == limit)
                return 0;
            counts[++n] = 0;
            parents[v] = n | final_flag;
        } else {
            parents[v] = parents[root];
        }
    }
    /* Counted by runs along the rows: one update of counts per run, not a chain of updates of
     * one counter cell after cell. */
    uint32_t run_label = 0, run = 0;
    for (size_t i = 0; i < (size_t)w * h; ++i) {
        if (labels[i] == 0)
            continue;
        const uint32_t l = parents[labels[i]] & ~final_flag;
        labels[i] = l;
        if (l == run_label) {
            ++run;
            continue;
        }
        counts[run_label] += run;
        run_label = l;
        run = 1;
    }
    counts[run_label] += run;
    return n;
}

float dsd_blob_angle(double sxx, double syy, double sxy)
{
    const double d = sxx - syy;
    if (fabs(trunc(d)) < 1e-6) {
        if (fabs(sxy) < 1e-6)
            return 0.0f;
        return sxy > 0.0 ? 45.0f : -45.0f;
    }
    if (fabs(sxy) < 1e-6)
        return d < 0.0 ? -90.0f : 0.0f;
    return (float)(0.5 * atan2(2.0 * sxy, d)) * 57.2957763671875f;
}

typedef struct bar_moments {
    double n, sx, sy, sxx, syy, sxy;
} bar_moments;

static double angle_difference(double a, double b)
{
    double d = fmod(fabs(a - b), 180.0);
    return d > 90.0 ? 180.0 - d : d;
}

static void sort_doubles(double* v, uint32_t n)
{
    for (uint32_t i = 1; i < n; ++i) {
        const double x = v[i];
        uint32_t j = i;
        for (; j > 0 && v[j - 1] > x; --j)
            v[j] = v[j - 1];
        v[j] = x;
    }
}

int dsd_barcode_analyze(const dsd_planes* p, uint32_t w, uint32_t h)
{
    if (p == NULL || w < 5u || h < 5u)
        return 0;
    const uint32_t cells = w * h;
    const uint8_t* t = p->bytes[1];
    uint8_t* field = p->bytes[2];
    uint8_t* work = p->bytes[3];
    uint32_t* labels = p->words[0];
    uint32_t* parents = p->words[1];
    uint32_t* counts = p->words[2];

    /* The field: the sharp cells closed, then its largest component. */
    uint8_t* temp = (uint8_t*)(void*)labels; /* free until the labelling */
    dsd_kernel_dilate(t, work, temp, w, h, k_ones5, 5);
    dsd_kernel_match(work, field, temp, w, h, k_ones3, 3);
    const uint32_t fields = dsd_label_components(field, w, h, labels, parents, counts, cells);
    uint32_t largest = 0;
    for (uint32_t i = 1; i <= fields; ++i)
        if (largest == 0 || counts[i] > counts[largest])
            largest = i;
    if (largest == 0 || counts[largest] < FIELD_SHARE_MIN * cells)
        return 0;
    /* The sharp cells inside it: clear the field's other components, then keep t's cells. */
    for (uint32_t i = 0; i < cells; ++i)
        work[i] = labels[i] != largest;
    dsd_plane_and_not(t, work, field, cells);

    const uint32_t n = dsd_label_components(field, w, h, labels, parents, counts, BAR_LABELS_MAX);
    if (n < BARS_MIN)
        return 0;
    /* Moments by runs of one label along a row: the sums are of whole numbers, exact in any
     * order, and each run updates its label's sums once. */
    bar_moments m[BAR_LABELS_MAX + 1u];
    memset(m, 0, sizeof m);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t* row = labels + (size_t)y * w;
        for (uint32_t x = 0; x < w;) {
            const uint32_t l = row[x];
            if (l == 0) {
                ++x;
                continue;
            }
            const uint32_t x0 = x;
            while (x < w && row[x] == l)
                ++x;
            /* Cells x0 .. x - 1 of row y: sums of x and x^2 over the run in closed form. */
            const double k = (double)(x - x0), a = (double)x0, b = (double)(x - 1u);
            const double sum_x = (a + b) * k / 2.0;
            const double sum_xx = (b * (b + 1.0) * (2.0 * b + 1.0) - (a - 1.0) * a * (2.0 * a - 1.0)) / 6.0;
            m[l].n += k;
            m[l].sx += sum_x;
            m[l].sy += k * y;
            m[l].sxx += sum_xx;
            m[l].syy += k * ((double)y * y);
            m[l].sxy += sum_x * y;
        }
    }

    /* Bars: elongated blobs, their angles and centroids. */
    float angles[BAR_LABELS_MAX];
    double cx[BAR_LABELS_MAX], cy[BAR_LABELS_MAX];
    uint32_t bars = 0;
    for (uint32_t l = 1; l <= n; ++l) {
        if (counts[l] < BAR_CELLS_MIN)
            continue;
        const double mx = m[l].sx / m[l].n, my = m[l].sy / m[l].n;
        const double sxx = m[l].sxx - m[l].n * mx * mx;
        const double syy = m[l].syy - m[l].n * my * my;
        const double sxy = m[l].sxy - m[l].n * mx * my;
        const double half = 0.5 * (sxx + syy);
        const double root = sqrt(0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy);
        const double along = half + root, across = half - root;
        if (along < BAR_ELONGATION * (across > 0.0 ? across : 0.0) || along <= 0.0)
            continue;
        angles[bars] = dsd_blob_angle(sxx, syy, sxy);
        cx[bars] = mx;
        cy[bars] = my;
        ++bars;
    }
    if (bars < BARS_MIN)
        return 0;
    /* Parallel: every bar within the tolerance of the first one's direction. */
    for (uint32_t i = 1; i < bars; ++i)
        if (angle_difference(angles[i], angles[0]) > BAR_ANGLE_TOLERANCE)
            return 0;
    /* Regular: positions across the bars' direction, gaps within a ratio of each other. */
    const double a = (double)angles[0] * 0.017453292;
    const double nx = -sin(a), ny = cos(a);
    double across[BAR_LABELS_MAX];
    for (uint32_t i = 0; i < bars; ++i)
        across[i] = cx[i] * nx + cy[i] * ny;
    sort_doubles(across, bars);
    double gap_min = 1e30, gap_max = 0.0;
    for (uint32_t i = 1; i < bars; ++i) {
        const double g = across[i] - across[i - 1u];
        gap_min = g < gap_min ? g : gap_min;
        gap_max = g > gap_max ? g : gap_max;
    }
    return gap_min >= 1.0 && gap_max <= BAR_GAP_RATIO * gap_min;
}
