/* Uniform-region segmentation of the statistics grid for the shading adaptor.
 *
 * Colour shading can only be learnt where the scene itself is uniform: there a left-over tint
 * towards the corners is the lens, not the subject. Regions are grown from 3 x 3 seed blocks,
 * block by block across the grid: a block joins when its R/G, B/G and luma blocks are close, cell
 * for cell, to the seed's; the first block that is not close seeds the next region. The four
 * corner areas never join (their vignetting is what is to be learnt, not a reason to split a
 * region), and a region is kept only when it covers a large share (60 %) of the blocks outside
 * them. At most ten regions are kept. Grids below one block, and cells without green, give no
 * region rather than a read past the grid or a division by zero. */

#include <stdlib.h>
#include <string.h>

#include "oxa/sa/sa_internal.h"

sa_segmentation* sa_segmentation_create(uint16_t max_width, uint16_t max_height)
{
    const uint64_t cells = (uint64_t)max_width * max_height;
    const uint64_t bytes = sizeof(sa_segmentation) + cells * (2 + 2 + 4 + 4 + 2 + 2) + 64;
    uint8_t* mem = (uint8_t*)calloc(1, (size_t)bytes);
    if (mem == NULL)
        return NULL;
    sa_segmentation* s = (sa_segmentation*)mem;
    uint8_t* p = mem + ((sizeof(sa_segmentation) + 7u) & ~(size_t)7u);
    s->cell_rg = (float*)(void*)p;
    p += cells * 4;
    s->cell_bg = (float*)(void*)p;
    p += cells * 4;
    s->cell_x = (uint16_t*)(void*)p;
    p += cells * 2;
    s->cell_y = (uint16_t*)(void*)p;
    p += cells * 2;
    s->block_labels = (uint16_t*)(void*)p;
    p += cells * 2;
    s->cell_labels = (uint16_t*)(void*)p;
    s->max_width = max_width;
    s->max_height = max_height;
    s->period = SA_SEGMENT_PERIOD_US;
    return s;
}

void sa_segmentation_free(sa_segmentation* seg)
{
    free(seg);
}

int32_t sa_rgbs_to_ratios(const qv_oxa_rgbs_grid* grid, float* rg, float* bg, float* luma)
{
    if (grid == NULL || grid->cells == NULL || rg == NULL || bg == NULL || luma == NULL)
        return QV_ERR_ARGUMENT;
    const uint64_t n = (uint64_t)grid->width * grid->height;
    for (uint64_t c = 0; c < n; ++c) {
        const uint8_t* cell = grid->cells + c * QV_OXA_RGBS_CELL_BYTES;
        const float g = ((float)cell[0] + (float)cell[3]) / 2.0f;
        /* A black cell has no ratio; one level of green stands in, which keeps it far from any
         * lit seed. */
        const float gd = g > 0.0f ? g : 1.0f;
        rg[c] = (float)cell[1] / gd;
        bg[c] = (float)cell[2] / gd;
        luma[c] = ((float)cell[1] + g + (float)cell[2]) * 0.333333f;
    }
    return QV_ERR_NONE;
}

int sa_block_match(const float* a, const float* b, uint32_t n, float threshold)
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const float d = a[i] - b[i];
        sum += d < 0.0f ? -d : d;
    }
    return sum < threshold * (float)n;
}

int sa_segmentation_due(const sa_segmentation* seg, uint64_t now)
{
    return seg != NULL && now - seg->last_time > seg->period;
}

static void copy_block(const float* plane, uint16_t width, uint16_t x, uint16_t y, float* out)
{
    for (uint32_t j = 0; j < SA_SEED_BLOCK; ++j)
        for (uint32_t i = 0; i < SA_SEED_BLOCK; ++i)
            out[j * SA_SEED_BLOCK + i] = plane[(uint64_t)(y + j) * width + x + i];
}

static uint32_t list_end(const sa_segmentation* s, uint32_t region)
{
    return s->regions[region].first + s->regions[region].cells;
}

/* Joins the block at (x, y), whose candidate blocks are loaded, to region r. */
static void join_block(sa_segmentation* s, uint32_t r, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    s->block_labels[(uint64_t)y * width + x] = (uint16_t)(r + 1);
    sa_region* reg = &s->regions[r];
    const int32_t mx = width / 2, my = height / 2;
    for (uint32_t j = 0; j < SA_SEED_BLOCK; ++j)
        for (uint32_t i = 0; i < SA_SEED_BLOCK; ++i) {
            const uint16_t cx = (uint16_t)(x + i), cy = (uint16_t)(y + j);
            uint16_t* label = &s->cell_labels[(uint64_t)cy * width + cx];
            if (*label != 0)
                continue;
            *label = (uint16_t)(r + 1);
            const uint32_t at = list_end(s, r);
            s->cell_x[at] = cx;
            s->cell_y[at] = cy;
            s->cell_rg[at] = s->candidate[0][j * SA_SEED_BLOCK + i];
            s->cell_bg[at] = s->candidate[1][j * SA_SEED_BLOCK + i];
            reg->cells += 1;
            const int32_t dx = cx - mx, dy = cy - my;
            if (reg->centre_x == SA_NO_CELL) {
                reg->centre_x = cx;
                reg->centre_y = cy;
            } else {
                const int32_t ox = reg->centre_x - mx, oy = reg->centre_y - my;
                if (dx * dx + dy * dy < ox * ox + oy * oy) {
                    reg->centre_x = cx;
                    reg->centre_y = cy;
                }
            }
        }
}

static void load_candidate(sa_segmentation* s, const float* const* planes, uint16_t width, uint16_t x, uint16_t y)
{
    for (uint32_t k = 0; k < 3; ++k)
        copy_block(planes[k], width, x, y, s->candidate[k]);
}

int32_t sa_segment(const float* rg, const float* bg, const float* luma, sa_segmentation* s, uint16_t w, uint16_t h,
                   float threshold_rg, float threshold_bg, float threshold_luma, sa_match_fn match)
{
    if (s == NULL || match == NULL || rg == NULL || bg == NULL || luma == NULL || w > s->max_width ||
        h > s->max_height)
        return QV_ERR_ARGUMENT;
    const uint64_t cells = (uint64_t)w * h;
    memset(s->block_labels, 0, (size_t)cells * 2);
    memset(s->cell_labels, 0, (size_t)cells * 2);
    for (uint32_t r = 0; r < SA_REGIONS_MAX; ++r) {
        s->regions[r].cells = 0;
        s->regions[r].first = 0;
        s->regions[r].centre_x = SA_NO_CELL;
        s->regions[r].centre_y = SA_NO_CELL;
    }
    s->count = 0;
    s->width = w;
    s->height = h;
    if (w < SA_SEED_BLOCK || h < SA_SEED_BLOCK)
        return QV_ERR_CODE;

    const float* const planes[3] = {rg, bg, luma};
    const float thresholds[3] = {threshold_rg, threshold_bg, threshold_luma};
    const int32_t qw = w / 4, qh = h / 4;
    const int32_t required_raw = (h / 3) * (w / 3) - 2 * qw / 3 - 2 * qh / 3;
    const uint16_t required = required_raw > 0 ? (uint16_t)(0.6 * required_raw) : 0;
    int32_t seed_x = qw, seed_y = 0;
    int have_seed = 1;
    while (have_seed && s->count < SA_REGIONS_MAX) {
        const uint32_t r = s->count;
        s->regions[r].first = r == 0 ? 0 : list_end(s, r - 1);
        s->regions[r].cells = 0;
        s->regions[r].centre_x = SA_NO_CELL;
        s->regions[r].centre_y = SA_NO_CELL;
        for (uint32_t k = 0; k < 3; ++k)
            copy_block(planes[k], w, (uint16_t)seed_x, (uint16_t)seed_y, s->seed[k]);
        memcpy(s->candidate, s->seed, sizeof s->candidate);
        join_block(s, r, (uint16_t)seed_x, (uint16_t)seed_y, w, h);
        uint32_t blocks = 1;
        have_seed = 0;
        int32_t next_x = 0, next_y = 0;
        for (int32_t y = seed_y; y < h - 2; y += SA_SEED_BLOCK) {
            const int corner_row = y < qh || y > h - qh - 2;
            for (int32_t x = 0; x < w - 2; x += SA_SEED_BLOCK) {
                if (s->block_labels[(uint64_t)y * w + x] != 0)
                    continue;
                if (corner_row && (x < qw || x > w - qw - 2))
                    continue;
                load_candidate(s, planes, w, (uint16_t)x, (uint16_t)y);
                int same = 1;
                for (uint32_t k = 0; k < 3 && same; ++k)
                    same = match(s->seed[k], s->candidate[k], SA_SEED_BLOCK * SA_SEED_BLOCK, thresholds[k]);
                if (same) {
                    join_block(s, r, (uint16_t)x, (uint16_t)y, w, h);
                    blocks += 1;
                } else if (!have_seed) {
                    have_seed = 1;
                    next_x = x;
                    next_y = y;
                }
            }
        }
        if (required <= blocks) {
            s->count += 1;
        } else {
            /* Its cells keep their labels (they are not free for later regions); its list room
             * and number go to the next region. */
            s->regions[r].cells = 0;
            s->regions[r].centre_x = SA_NO_CELL;
            s->regions[r].centre_y = SA_NO_CELL;
        }
        seed_x = next_x;
        seed_y = next_y;
    }
    return s->count != 0 ? QV_ERR_NONE : QV_ERR_CODE;
}

uint32_t sa_region_area(const sa_segmentation* s)
{
    if (s == NULL || s->count == 0 || s->regions[0].cells == 0)
        return 0;
    const sa_region* r = &s->regions[0];
    uint16_t x0 = 65535, x1 = 0, y0 = 65535, y1 = 0;
    for (uint32_t i = r->first; i < r->first + r->cells; ++i) {
        if (s->cell_x[i] < x0)
            x0 = s->cell_x[i];
        if (s->cell_x[i] > x1)
            x1 = s->cell_x[i];
        if (s->cell_y[i] < y0)
            y0 = s->cell_y[i];
        if (s->cell_y[i] > y1)
            y1 = s->cell_y[i];
    }
    return (uint32_t)r->cells * (uint32_t)(x1 - x0) * (uint32_t)(y1 - y0);
}
