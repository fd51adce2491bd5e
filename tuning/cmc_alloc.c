/*
 * Wraps the C heap with a countdown that makes one chosen allocation return null; both allocators
 * consult it before reaching the heap.
 */
#include "tuning/cmc_alloc.h"

#include <stdlib.h>

/* Written only by tests, before the allocations they watch. */
static uint64_t g_fail_at;
static uint64_t g_count;

static int cmc_alloc_should_fail(void)
{
    if (g_fail_at == 0)
        return 0;
    ++g_count;
    return g_count == g_fail_at;
}

void* cmc_calloc(size_t count, size_t size)
{
    /* Dividing avoids the overflow itself; a refused product is not counted as an allocation. */
    if (size != 0 && count > SIZE_MAX / size)
        return NULL;
    if (cmc_alloc_should_fail())
        return NULL;
    if (count == 0 || size == 0)
        return calloc(1, 1);
    return calloc(count, size);
}

void* cmc_malloc(size_t size)
{
    if (cmc_alloc_should_fail())
        return NULL;
    return malloc(size == 0 ? 1 : size);
}

void cmc_free(void* p)
{
    free(p);
}

void cmc_alloc_fail_at(uint64_t nth)
{
    g_fail_at = nth;
    g_count = 0;
}

uint64_t cmc_alloc_count(void)
{
    return g_count;
}
