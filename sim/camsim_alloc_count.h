// The plugin DLL's heap allocations per statistics frame in the session's steady state, read
// through the counter the benchmark build exports (QV_ALLOC_COUNT); absent from other builds,
// where nothing is counted or printed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>

#include "sim/camsim_statistics_timing.h"

namespace CamSim {

class AllocationCount final : public StatisticsTiming::FrameObserver {
public:
    // The frames before the count starts: the engine's first frames may allocate.
    static constexpr uint64_t kWarmUpFrames = 100;

    // After the DLL is loaded.
    AllocationCount();
    bool Available() const { return count_ != nullptr; }

    void FrameRead(DWORD thread) override;

    // The line of figures and, when the DLL allocated, its busiest call sites.
    void Print();

private:
    using CountFn = uint64_t (*)(DWORD);
    using SitesStartFn = void (*)();
    using SitesFn = int (*)(uintptr_t*, uint64_t*, int);

    CountFn count_ = nullptr;
    SitesStartFn sitesStart_ = nullptr;
    SitesFn sites_ = nullptr;
    std::mutex lock_;
    uint64_t frames_ = 0;  // statistics frames read
    DWORD thread_ = 0;     // the handler's thread at the count's start
    uint64_t startAll_ = 0, startThread_ = 0, lastAll_ = 0, lastThread_ = 0;
    uint64_t counted_ = 0;  // whole frames since the count's start
};

}  // namespace CamSim
