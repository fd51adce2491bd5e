// camsim's timing of the engine's statistics handler from the driver's calls: a frame's span
// runs from its statistics read to the last call of the reading thread before the next frame's
// read, the time inside the driver's calls is left out, and calls of other threads or of the
// handlers after a queue read do not count.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "engine/driver_protocol.h"
#include "sim/camsim_statistics_timing.h"

namespace {

using Sim::KsKind;

class StatisticsTimingTest : public ::testing::Test {
protected:
    StatisticsTimingTest()
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        ticksPerMs_ = static_cast<double>(f.QuadPart) / 1000.0;
    }
    int64_t At(double ms) const { return static_cast<int64_t>(ms * ticksPerMs_ + 0.5); }
    // One call from start to end, in ms.
    void Call(KsKind kind, const GUID& set, ULONG id, double start, double end)
    {
        timing_.OnCall(kind, set, id, At(start), At(end));
    }
    void Read(double start, double end)
    {
        Call(KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataStatistics, start, end);
    }

    CamSim::StatisticsTiming timing_;
    double ticksPerMs_ = 0;
};

TEST_F(StatisticsTimingTest, SpanLeavesOutDriverCallsOtherThreadsAndLaterHandlers)
{
    Read(0, 0.1);  // before any frame: no span
    timing_.FrameSignalled();
    Read(10, 10.1);
    Read(10.2, 10.4);  // read again after a mode change: the same frame
    Call(KsKind::Property, Driver::KSPROPSETID_SensorControl, 7, 10.9, 11.0);
    std::thread([this] { Call(KsKind::Method, Driver::KSMETHODSETID_3AData, 1, 11.0, 20.0); }).join();
    Call(KsKind::Method, Driver::KSMETHODSETID_DriverQueue, Driver::kQueueSubmitPropertyRecord, 11.5, 11.6);
    Call(KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataParameters, 12.0, 12.5);
    // The notification handler on the same thread: the statistics handler is done.
    Call(KsKind::Method, Driver::KSMETHODSETID_DriverQueue, Driver::kQueueReadNotification, 13.0, 13.1);
    Call(KsKind::Property, Driver::KSPROPSETID_SensorControl, 0, 14.0, 15.0);
    timing_.FrameSignalled();  // a frame the engine did not read
    timing_.FrameSignalled();
    Read(40, 40.1);  // the next frame's read closes the first span

    const CamSim::StatisticsTiming::Figures f = timing_.Read();
    EXPECT_EQ(f.events, 3u);
    EXPECT_EQ(f.frames, 1u);
    // 10 to 12.5 ms, of which 0.1 + 0.2 + 0.1 + 0.1 + 0.5 ms in the driver.
    EXPECT_NEAR(f.spanP50, 2.5, 0.002);
    EXPECT_NEAR(f.spanP99, 2.5, 0.002);
    EXPECT_NEAR(f.engineP50, 1.5, 0.002);
    EXPECT_NEAR(f.engineP99, 1.5, 0.002);

    timing_.Restart();
    Read(50, 50.1);  // no frame signalled since the restart
    EXPECT_EQ(timing_.Read().frames, 0u);
    EXPECT_EQ(timing_.Read().events, 0u);
}

}  // namespace
