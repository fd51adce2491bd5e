// What the engine's statistics handler costs a frame, as camsim's driver sees it: from the
// handler's read of the frame's statistics to the return of its last driver call before the
// next frame's read, on the thread that read them, less the time spent inside the simulated
// driver's calls (the model's work and its locks, which a real driver does not do on the
// caller's time). A read of the driver's notification or request queue ends the frame's span:
// those are the next handlers on the same thread. What the handler does after its last driver
// call (the hand-over of the frame's metadata to the streams) is not seen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>

#include "sim/camsim_histogram.h"
#include "sim/sim_driver.h"

namespace CamSim {

class StatisticsTiming final : public Sim::SimCameraDriver::CallTiming {
public:
    StatisticsTiming();

    // Told of each frame whose statistics the handler reads, on the handler's thread, at its read.
    class FrameObserver {
    public:
        virtual ~FrameObserver() = default;
        virtual void FrameRead(DWORD thread) = 0;
    };
    void SetFrameObserver(FrameObserver* observer);

    // Before the sensor clock signals the next statistics frame.
    void FrameSignalled();
    void OnCall(Sim::KsKind kind, const GUID& set, ULONG id, int64_t startTicks, int64_t endTicks) override;

    // The figures from here on.
    void Restart();
    struct Figures {
        uint64_t events = 0;  // statistics events signalled
        uint64_t frames = 0;  // of them, frames whose statistics the handler read
        double engineP50 = 0, engineP99 = 0;  // ms, without the driver's calls
        double spanP50 = 0, spanP99 = 0;      // ms, the driver's calls included
    };
    Figures Read();

private:
    void CloseLocked();

    std::mutex lock_;
    double msPerTick_;
    bool fresh_ = false;  // a frame was signalled whose statistics were not read yet
    bool open_ = false;
    bool ended_ = false;  // another handler's call came in the span
    DWORD thread_ = 0;
    FrameObserver* observer_ = nullptr;
    int64_t first_ = 0, last_ = 0, inDriver_ = 0;
    uint64_t events_ = 0;
    LatencyHistogram engine_;
    LatencyHistogram span_;
};

// The figures' line: frames, p50 and p99 with and without the driver's calls, the goal.
void PrintStatisticsTiming(const StatisticsTiming::Figures& figures);

}  // namespace CamSim
