// The DLL's count of its own heap allocations, built only with QV_ALLOC_COUNT (the benchmark
// build): the DLL's objects are linked with malloc, calloc and realloc wrapped, and its own
// operator new replaces the library's, so every allocation the engine and the imaging code
// make through the C runtime passes here. Frees are not counted. Allocations inside other
// DLLs (the C runtime's own, COM's task allocator, Media Foundation) are not seen.
//
// Counts are kept per thread (the statistics handler's thread apart from the streams') and,
// once asked, per call site, so that a non-zero figure says who allocates. Nothing here may
// allocate: the tables are fixed and filled with atomics.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
}

namespace {

constexpr int kThreads = 128;
constexpr int kSites = 512;

struct ThreadCount {
    std::atomic<DWORD> thread{0};
    std::atomic<uint64_t> count{0};
};
struct SiteCount {
    std::atomic<void*> site{nullptr};
    std::atomic<uint64_t> count{0};
};

std::atomic<uint64_t> g_all{0};
std::atomic<uint64_t> g_untracked{0};  // threads beyond the table
ThreadCount g_threads[kThreads];
std::atomic<bool> g_sitesOn{false};
SiteCount g_sites[kSites];

void CountSite(void* site)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(site);
    for (int n = 0, i = static_cast<int>((key >> 4) % kSites); n < kSites; ++n, i = (i + 1) % kSites) {
        void* seen = g_sites[i].site.load(std::memory_order_relaxed);
        if (seen == nullptr && g_sites[i].site.compare_exchange_strong(seen, site))
            seen = site;
        if (seen == site) {
            g_sites[i].count.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

void Count(void* site)
{
    g_all.fetch_add(1, std::memory_order_relaxed);
    const DWORD self = GetCurrentThreadId();
    bool counted = false;
    for (int n = 0, i = static_cast<int>(self % kThreads); n < kThreads; ++n, i = (i + 1) % kThreads) {
        DWORD seen = g_threads[i].thread.load(std::memory_order_relaxed);
        if (seen == 0 && g_threads[i].thread.compare_exchange_strong(seen, self))
            seen = self;
        if (seen == self) {
            g_threads[i].count.fetch_add(1, std::memory_order_relaxed);
            counted = true;
            break;
        }
    }
    if (!counted)
        g_untracked.fetch_add(1, std::memory_order_relaxed);
    if (g_sitesOn.load(std::memory_order_relaxed))
        CountSite(site);
}

}  // namespace

extern "C" {

void* __wrap_malloc(size_t size)
{
    Count(__builtin_return_address(0));
    return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size)
{
    Count(__builtin_return_address(0));
    return __real_calloc(count, size);
}

void* __wrap_realloc(void* p, size_t size)
{
    Count(__builtin_return_address(0));
    return __real_realloc(p, size);
}

// Allocations so far: of the thread given, or of all threads when it is 0.
__declspec(dllexport) uint64_t QvAllocCount(DWORD thread)
{
    if (thread == 0)
        return g_all.load();
    for (int n = 0, i = static_cast<int>(thread % kThreads); n < kThreads; ++n, i = (i + 1) % kThreads) {
        const DWORD seen = g_threads[i].thread.load();
        if (seen == thread)
            return g_threads[i].count.load();
        if (seen == 0)
            break;
    }
    return 0;
}

// Counts per call site from now on (the site is the caller of malloc or operator new).
__declspec(dllexport) void QvAllocSitesStart()
{
    g_sitesOn.store(true);
}

// Up to max sites, their offsets from the DLL's base and their counts; the number filled.
__declspec(dllexport) int QvAllocSites(uintptr_t* offsets, uint64_t* counts, int max)
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&QvAllocSites), &self);
    int n = 0;
    for (int i = 0; i < kSites && n < max; ++i) {
        void* site = g_sites[i].site.load();
        if (site == nullptr)
            continue;
        offsets[n] = reinterpret_cast<uintptr_t>(site) - reinterpret_cast<uintptr_t>(self);
        counts[n] = g_sites[i].count.load();
        ++n;
    }
    return n;
}

}  // extern "C"

namespace {

// Counted at the caller of operator new: the library's operator new would hide it behind its
// own call of malloc.
void* CountedNew(size_t size, void* caller) noexcept
{
    Count(caller);
    return __real_malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(size_t size)
{
    void* p = CountedNew(size, __builtin_return_address(0));
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new[](size_t size)
{
    void* p = CountedNew(size, __builtin_return_address(0));
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// The nothrow forms too: the library's call the throwing ones and would hide their callers.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return CountedNew(size, __builtin_return_address(0));
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return CountedNew(size, __builtin_return_address(0));
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
