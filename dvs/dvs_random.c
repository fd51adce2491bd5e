#include "dvs/dvs_random.h"

#include <stdatomic.h>

/* Atomic, so that stabilisers of two cameras driven from two engines never race on it. */
static _Atomic uint32_t g_state;
static _Atomic uint64_t g_draws;

void dvs_random_seed(uint32_t seed)
{
    atomic_store(&g_state, seed);
}

uint32_t dvs_random_next(void)
{
    uint32_t old = atomic_load(&g_state), next;
    do {
        next = old * 1664525u + 1013904223u;
    } while (!atomic_compare_exchange_weak(&g_state, &old, next));
    atomic_fetch_add(&g_draws, 1);
    return (next >> 16) & 0x7FFFu;
}

uint64_t dvs_random_draws(void)
{
    return atomic_load(&g_draws);
}
