/*
 * Measures the engine's work per frame from the driver calls it makes. FrameSignalled marks a new
 * frame, the first statistics read after it closes the previous span and opens the next, and later
 * calls on the same thread extend that span until a queue read ends it. Closing puts two times
 * into the histograms: the whole span, and the span less the time inside driver calls. One mutex
 * guards all of it, since signals, calls and reads may come from different threads.
 */
#include "sim/camsim_statistics_timing.h"

#include <cstdio>

#include "engine/driver_protocol.h"

namespace CamSim {

StatisticsTiming::StatisticsTiming()
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    // At a counter of 10 MHz one tick is 0.0001 ms.
    msPerTick_ = 1000.0 / static_cast<double>(f.QuadPart);
}

// The pointer is not owned. FrameRead is called with lock_ held, so an observer must not call back
// into this object; in return, none is still running once this has returned with another observer
// set.
void StatisticsTiming::SetFrameObserver(FrameObserver* observer)
{
    std::lock_guard<std::mutex> guard(lock_);
    observer_ = observer;
}

void StatisticsTiming::FrameSignalled()
{
    std::lock_guard<std::mutex> guard(lock_);
    // A flag, not a count: two signals before one read make two events but a single frame.
    fresh_ = true;
    ++events_;
}

// The caller must hold lock_. A span of 2.0 ms with 0.8 ms inside the driver adds 2.0 to one
// histogram and 1.2 to the other.
void StatisticsTiming::CloseLocked()
{
    if (!open_)
        return;
    open_ = false;
    const double span = static_cast<double>(last_ - first_) * msPerTick_;
    span_.Add(span);
    engine_.Add(span - static_cast<double>(inDriver_) * msPerTick_);
}

void StatisticsTiming::OnCall(Sim::KsKind kind, const GUID& set, ULONG id, int64_t startTicks, int64_t endTicks)
{
    const DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(lock_);
    const bool statisticsRead =
        kind == Sim::KsKind::Method && IsEqualGUID(set, Driver::KSMETHODSETID_3AData) && id == Driver::k3ADataStatistics;
    // The handler's first call of a frame is its read of the statistics; the span before it
    // is then complete, however long it ran. A second read of the same frame (after a mode
    // change) stays in its span.
    if (statisticsRead && fresh_) {
        CloseLocked();
        fresh_ = false;
        open_ = true;
        ended_ = false;
        thread_ = thread;
        first_ = startTicks;
        last_ = endTicks;
        // The read itself belongs to the span, so its duration starts the driver's share.
        inDriver_ = endTicks - startTicks;
        if (observer_ != nullptr)
            observer_->FrameRead(thread);
        return;
    }
    if (!open_ || thread != thread_ || ended_)
        return;
    if (kind == Sim::KsKind::Method && IsEqualGUID(set, Driver::KSMETHODSETID_DriverQueue) &&
        (id == Driver::kQueueReadNotification || id == Driver::kQueueReadPropertyRequest)) {
        // The span stays open, so the next read still records it, but last_ no longer moves:
        // neither this call nor any later one is counted.
        ended_ = true;
        return;
    }
    last_ = endTicks;
    inDriver_ += endTicks - startTicks;
}

// An unfinished span is dropped unrecorded, and a new one needs a fresh signal first. The observer
// stays set.
void StatisticsTiming::Restart()
{
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
    fresh_ = false;
    events_ = 0;
    engine_.Clear();
    span_.Clear();
}

// A span still open is not in the figures, so the latest frame is usually missing from them.
StatisticsTiming::Figures StatisticsTiming::Read()
{
    std::lock_guard<std::mutex> guard(lock_);
    Figures f;
    f.events = events_;
    f.frames = engine_.Count();
    f.engineP50 = engine_.Percentile(0.5);
    f.engineP99 = engine_.Percentile(0.99);
    f.spanP50 = span_.Percentile(0.5);
    f.spanP99 = span_.Percentile(0.99);
    return f;
}

void PrintStatisticsTiming(const StatisticsTiming::Figures& f)
{
    if (f.frames == 0) {
        std::printf("camsim: OnStatisticsEvent: the engine read no statistics in %llu events\n",
                    static_cast<unsigned long long>(f.events));
        return;
    }
    // In milliseconds; the comparison is strict, so exactly 1.5 is not met.
    constexpr double kGoalP99 = 1.5;
    std::printf("camsim: OnStatisticsEvent over %llu frames (%llu statistics events at 30 fps): engine p50 %.3f ms, "
                "p99 %.3f ms: goal p99 under %.1f ms %s; with the simulated driver's calls p50 %.3f ms, p99 %.3f ms\n",
                static_cast<unsigned long long>(f.frames), static_cast<unsigned long long>(f.events), f.engineP50,
                f.engineP99, kGoalP99, f.engineP99 < kGoalP99 ? "met" : "NOT met", f.spanP50, f.spanP99);
}

}  // namespace CamSim
