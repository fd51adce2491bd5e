#include "oxa/maths/plane_fill.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/maths/plane_patch.h"

/* The rectangle clipped to a width x height plane; false when nothing is left. */
static int clip_rect(const plane_rect* rect, uint16_t width, uint16_t height, plane_rect* out)
{
    plane_rect r = {0, 0, width, height};
    if (rect != NULL) {
        if (rect->left > r.left)
            r.left = rect->left;
        if (rect->top > r.top)
            r.top = rect->top;
        if (rect->right < r.right)
            r.right = rect->right;
        if (rect->bottom < r.bottom)
            r.bottom = rect->bottom;
    }
    *out = r;
    return r.left < r.right && r.top < r.bottom;
}

void plane_mask_fill(const u8_plane* mask, const plane_rect* rect, uint8_t value)
{
    if (mask == NULL || mask->cells == NULL)
        return;
    plane_rect r;
    if (!clip_rect(rect, mask->width, mask->height, &r))
        return;
    for (int32_t y = r.top; y < r.bottom; ++y)
        memset(mask->cells + (size_t)y * mask->width + (size_t)r.left, value,
               (size_t)(r.right - r.left));
}

typedef struct scan_ops {
    int (*qualifies)(const void* ctx, int32_t x, int32_t y);
    int (*done)(const void* ctx, int32_t x, int32_t y);
    void (*take)(void* ctx, int32_t x, int32_t y);
} scan_ops;

#if defined(__GNUC__)
#define FILL_INLINE inline __attribute__((always_inline))
#else
#define FILL_INLINE inline
#endif

/* The scanline fill shared by all three: a popped seed whose run was already taken is
 * skipped (re-walking it would count its cells twice), so each run is taken once and each
 * cell pushed at most once from each side: 2 * area + 1 entries suffice. False when a stack
 * of that size cannot be had. Inlined into each fill, so that its cell tests (several per
 * cell) are direct code rather than calls through the table. */
static FILL_INLINE int scanline_fill(fill_seed_stack* stack, const plane_rect* r, int32_t sx, int32_t sy,
                                     const scan_ops* ops, void* ctx)
{
    const uint64_t area = (uint64_t)(r->right - r->left) * (uint64_t)(r->bottom - r->top);
    const uint64_t need = FILL_SEED_CAPACITY(area);
    fill_seed* seeds = stack != NULL ? stack->seeds : NULL;
    fill_seed* own = NULL;
    uint64_t capacity = stack != NULL ? stack->capacity : 0;
    if (seeds == NULL || capacity < need) {
        if (need > SIZE_MAX / sizeof(fill_seed))
            return 0;
        own = (fill_seed*)malloc((size_t)need * sizeof(fill_seed));
        if (own == NULL)
            return 0;
        seeds = own;
        capacity = need;
    }
    uint64_t top = 0;
    seeds[top++] = (fill_seed){(uint16_t)sx, (uint16_t)sy};
    int initial = 1;
    while (top > 0) {
        fill_seed s = seeds[--top];
        int32_t x = s.x, y = s.y;
        if (!initial && ops->done(ctx, x, y))
            continue;
        initial = 0;
        while (x > r->left && ops->qualifies(ctx, x - 1, y))
            --x;
        int above_open = 0, below_open = 0;
        for (; x < r->right && ops->qualifies(ctx, x, y); ++x) {
            ops->take(ctx, x, y);
            if (y > r->top) {
                int open = ops->qualifies(ctx, x, y - 1) && !ops->done(ctx, x, y - 1);
                if (open && !above_open && top < capacity)
                    seeds[top++] = (fill_seed){(uint16_t)x, (uint16_t)(y - 1)};
                above_open = open;
            }
            if (y < r->bottom - 1) {
                int open = ops->qualifies(ctx, x, y + 1) && !ops->done(ctx, x, y + 1);
                if (open && !below_open && top < capacity)
                    seeds[top++] = (fill_seed){(uint16_t)x, (uint16_t)(y + 1)};
                below_open = open;
            }
        }
    }
    free(own);
    return 1;
}

/* Sums of the filled cells for fill_stats. */
typedef struct fill_sums {
    uint64_t count;
    uint64_t x;
    uint64_t y;
    uint64_t value;
} fill_sums;

static void sums_add(fill_sums* s, int32_t x, int32_t y, uint8_t value)
{
    s->count++;
    s->x += (uint64_t)x;
    s->y += (uint64_t)y;
    s->value += value;
}

static void sums_report(const fill_sums* s, uint16_t seed_x, uint16_t seed_y, fill_stats* stats)
{
    if (s->count == 0) {
        stats->mean_value = 0.0f;
        stats->count = 0;
        stats->mean_x = seed_x;
        stats->mean_y = seed_y;
        return;
    }
    stats->count = (uint32_t)s->count;
    stats->mean_value = (float)s->value / (float)s->count;
    stats->mean_x = (uint16_t)(s->x / s->count);
    stats->mean_y = (uint16_t)(s->y / s->count);
}

typedef struct range_ctx {
    const uint8_t* test;
    const uint8_t* source;
    uint8_t* mask;
    size_t width;
    uint8_t low;
    uint8_t high;
    uint8_t fill;
    fill_sums* sums;
} range_ctx;

static int range_qualifies(const void* c, int32_t x, int32_t y)
{
    const range_ctx* ctx = (const range_ctx*)c;
    uint8_t v = ctx->test[(size_t)y * ctx->width + (size_t)x];
    return v >= ctx->low && v <= ctx->high;
}

static int mask_done(const void* c, int32_t x, int32_t y)
{
    const range_ctx* ctx = (const range_ctx*)c;
    return ctx->mask[(size_t)y * ctx->width + (size_t)x] == ctx->fill;
}

static void range_take(void* c, int32_t x, int32_t y)
{
    range_ctx* ctx = (range_ctx*)c;
    size_t i = (size_t)y * ctx->width + (size_t)x;
    ctx->mask[i] = ctx->fill;
    if (ctx->sums != NULL)
        sums_add(ctx->sums, x, y, ctx->source[i]);
}

uint32_t plane_flood_fill_range(fill_seed_stack* stack, const uint8_t* source,
                                const u8_plane* mask, int32_t test_mask, uint16_t x, uint16_t y,
                                uint8_t low, uint8_t high, uint8_t fill, const plane_rect* rect,
                                fill_stats* stats)
{
    fill_sums sums = {0, 0, 0, 0};
    plane_rect r;
    if (mask != NULL && mask->cells != NULL && source != NULL &&
        clip_rect(rect, mask->width, mask->height, &r) && x >= r.left && x < r.right &&
        y >= r.top && y < r.bottom) {
        range_ctx ctx = {test_mask ? mask->cells : source, source, mask->cells, mask->width,
                         low, high, fill, stats != NULL ? &sums : NULL};
        static const scan_ops ops = {range_qualifies, mask_done, range_take};
        if (range_qualifies(&ctx, x, y))
            scanline_fill(stack, &r, x, y, &ops, &ctx);
    }
    if (stats == NULL)
        return 0;
    sums_report(&sums, x, y, stats);
    return sums.count == 0 ? 0u : stats->mean_y;
}

/* The ranges are held by value: the mask's byte stores could alias them through pointers, which
 * would reload them for every test. */
typedef struct rgb_ctx {
    const float* colours;
    uint8_t* mask;
    size_t width;
    float low[3];
    float high[3];
    uint8_t fill;
} rgb_ctx;

static int rgb_qualifies(const void* c, int32_t x, int32_t y)
{
    const rgb_ctx* ctx = (const rgb_ctx*)c;
    const float* v = ctx->colours + ((size_t)y * ctx->width + (size_t)x) * 3u;
    for (int k = 0; k < 3; ++k) {
        if (!(v[k] >= ctx->low[k] && v[k] <= ctx->high[k]))
            return 0;
    }
    return 1;
}

static int rgb_done(const void* c, int32_t x, int32_t y)
{
    const rgb_ctx* ctx = (const rgb_ctx*)c;
    return ctx->mask[(size_t)y * ctx->width + (size_t)x] == ctx->fill;
}

static void rgb_take(void* c, int32_t x, int32_t y)
{
    rgb_ctx* ctx = (rgb_ctx*)c;
    ctx->mask[(size_t)y * ctx->width + (size_t)x] = ctx->fill;
}

void plane_flood_fill_rgb(fill_seed_stack* stack, const float* colours, const u8_plane* mask,
                          uint16_t x, uint16_t y, const float* low, const float* high,
                          uint8_t fill, const plane_rect* rect)
{
    plane_rect r;
    if (colours == NULL || mask == NULL || mask->cells == NULL || low == NULL || high == NULL ||
        !clip_rect(rect, mask->width, mask->height, &r) || x < r.left || x >= r.right ||
        y < r.top || y >= r.bottom)
        return;
    rgb_ctx ctx = {colours, mask->cells, mask->width, {low[0], low[1], low[2]}, {high[0], high[1], high[2]}, fill};
    static const scan_ops ops = {rgb_qualifies, rgb_done, rgb_take};
    if (rgb_qualifies(&ctx, x, y))
        scanline_fill(stack, &r, x, y, &ops, &ctx);
}

typedef struct patch_ctx {
    uint8_t* visited;
    const uint8_t* source;
    uint8_t* output;
    uint16_t width;
    plane_rect rect;
    const uint8_t* patch;
    uint16_t n;
    uint8_t low;
    uint8_t high;
    uint8_t fill;
    fill_sums* sums;
} patch_ctx;

static int patch_qualifies(const void* c, int32_t x, int32_t y)
{
    const patch_ctx* ctx = (const patch_ctx*)c;
    return plane_patch_in_range(ctx->source, ctx->width, &ctx->rect, ctx->patch, ctx->n,
                                (uint16_t)x, (uint16_t)y, ctx->low, ctx->high);
}

static int patch_done(const void* c, int32_t x, int32_t y)
{
    const patch_ctx* ctx = (const patch_ctx*)c;
    return ctx->visited[(size_t)y * ctx->width + (size_t)x] != 0;
}

static void patch_take(void* c, int32_t x, int32_t y)
{
    patch_ctx* ctx = (patch_ctx*)c;
    ctx->visited[(size_t)y * ctx->width + (size_t)x] = 1;
    const int32_t h = ctx->n >> 1;
    for (int32_t j = 0; j < (int32_t)ctx->n; ++j) {
        int32_t cy = y - h + j;
        if (cy < ctx->rect.top || cy >= ctx->rect.bottom)
            continue;
        for (int32_t i = 0; i < (int32_t)ctx->n; ++i) {
            int32_t cx = x - h + i;
            if (cx < ctx->rect.left || cx >= ctx->rect.right || !ctx->patch[(size_t)j * ctx->n + (size_t)i])
                continue;
            size_t k = (size_t)cy * ctx->width + (size_t)cx;
            if (ctx->output[k] != 0)
                continue;
            ctx->output[k] = ctx->fill;
            if (ctx->sums != NULL)
                sums_add(ctx->sums, cx, cy, ctx->source[k]);
        }
    }
}

void plane_flood_fill_patch(fill_seed_stack* stack, uint8_t* visited, const uint8_t* source,
                            const u8_plane* output, uint16_t x, uint16_t y, uint8_t low,
                            uint8_t high, uint8_t fill, const uint8_t* patch, uint16_t n,
                            const plane_rect* rect, fill_stats* stats)
{
    fill_sums sums = {0, 0, 0, 0};
    plane_rect r;
    if (visited != NULL && source != NULL && output != NULL && output->cells != NULL &&
        patch != NULL && clip_rect(rect, output->width, output->height, &r) && x >= r.left &&
        x < r.right && y >= r.top && y < r.bottom) {
        patch_ctx ctx = {visited, source, output->cells, output->width, r, patch, n,
                         low, high, fill, stats != NULL ? &sums : NULL};
        static const scan_ops ops = {patch_qualifies, patch_done, patch_take};
        if (patch_qualifies(&ctx, x, y))
            scanline_fill(stack, &r, x, y, &ops, &ctx);
    }
    if (stats != NULL)
        sums_report(&sums, x, y, stats);
}
