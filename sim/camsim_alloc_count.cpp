/*
 * Counts the heap allocations made in the camera DLL while statistics frames are read, and prints
 * the average per frame. The constructor looks up the DLL's exported counters; without them
 * FrameRead and Print return at once. FrameRead lets the warm-up frames pass, takes a baseline and
 * then keeps the newest totals, from which Print subtracts the baseline. Both work on the figures
 * under one lock, so they may run on different threads.
 */
#include "sim/camsim_alloc_count.h"

#include <algorithm>
#include <cstdio>

namespace CamSim {

AllocationCount::AllocationCount()
{
    HMODULE dll = GetModuleHandleW(L"VemorCameraPlugin64.dll");
    if (dll == nullptr)
        return;
    count_ = reinterpret_cast<CountFn>(reinterpret_cast<void*>(GetProcAddress(dll, "QvAllocCount")));
    sitesStart_ = reinterpret_cast<SitesStartFn>(reinterpret_cast<void*>(GetProcAddress(dll, "QvAllocSitesStart")));
    sites_ = reinterpret_cast<SitesFn>(reinterpret_cast<void*>(GetProcAddress(dll, "QvAllocSites")));
    // The exports count as one set: count_ doubles as the flag that they are all there, so later
    // code tests it alone before calling any of them.
    if (sitesStart_ == nullptr || sites_ == nullptr)
        count_ = nullptr;
}

void AllocationCount::FrameRead(DWORD thread)
{
    if (count_ == nullptr)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    ++frames_;
    // Read 101 only sets the baseline, so read 102 completes the first counted frame: 102 - 100 -
    // 1 = 1.
    if (frames_ == kWarmUpFrames + 1) {
        thread_ = thread;
        startAll_ = lastAll_ = count_(0);
        startThread_ = lastThread_ = count_(thread);
        sitesStart_();
    } else if (frames_ > kWarmUpFrames + 1) {
        // Up to this frame's read: the frames before it are whole.
        lastAll_ = count_(0);
        lastThread_ = count_(thread_);
        counted_ = frames_ - kWarmUpFrames - 1;
    }
}

void AllocationCount::Print()
{
    if (count_ == nullptr)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    if (counted_ == 0) {
        std::printf("camsim: allocations: %llu statistics frames, too few past the first %llu to count\n",
                    static_cast<unsigned long long>(frames_), static_cast<unsigned long long>(kWarmUpFrames));
        return;
    }
    const double n = static_cast<double>(counted_);
    const uint64_t all = lastAll_ - startAll_, handler = lastThread_ - startThread_;
    std::printf("camsim: heap allocations in the DLL per statistics frame over %llu frames after the first %llu: "
                "%.2f on the statistics handler's thread (%llu), %.2f on all threads (%llu): goal 0 %s\n",
                static_cast<unsigned long long>(counted_), static_cast<unsigned long long>(kWarmUpFrames),
                static_cast<double>(handler) / n, static_cast<unsigned long long>(handler), static_cast<double>(all) / n,
                static_cast<unsigned long long>(all), all == 0 ? "met" : "NOT met");
    if (all == 0)
        return;
    // Sites from the count's start to now (the session's end): map an offset with addr2line on
    // the DLL at its image base plus the offset.
    constexpr int kMax = 512;
    // Static storage keeps these 8 KB off the stack and lets the sort's lambda use counts without
    // a capture.
    static uintptr_t offsets[kMax];
    static uint64_t counts[kMax];
    const int sites = sites_(offsets, counts, kMax);
    int order[kMax];
    for (int i = 0; i < sites; ++i)
        order[i] = i;
    // Sorting indices leaves each offset paired with its count; the largest counts come first.
    std::sort(order, order + sites, [](int a, int b) { return counts[a] > counts[b]; });
    for (int i = 0; i < sites && i < 12; ++i)
        std::printf("camsim:   VemorCameraPlugin64.dll+0x%llx: %llu\n", static_cast<unsigned long long>(offsets[order[i]]),
                    static_cast<unsigned long long>(counts[order[i]]));
}

}  // namespace CamSim
