/*
 * Replaces the global operator new and delete with malloc and free, so that allocations made while
 * a flag is set can be counted in an atomic counter.
 */
#include "tests/engine/loop/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
}  // namespace

void* operator new(size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhaustion here.
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace LoopTest {

void StartCountingAllocations()
{
    g_allocations = 0;
    g_counting = true;
}

size_t StopCountingAllocations()
{
    g_counting = false;
    return g_allocations.load();
}

}  // namespace LoopTest
