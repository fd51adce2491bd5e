// The camera behind camsim's simulated driver: the camera model of the scene, its sensor
// clock (30 frames a second, each raising the driver's statistics event with the model's next
// frame), the stream start that tells the engine it streams, and the report fed from every
// frame.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/camsim_report.h"
#include "sim/camsim_statistics_timing.h"
#include "sim/model/scene.h"
#include "sim/sim_driver.h"

namespace CamSim {

class SimulatedCamera {
public:
    // The driver is referenced while the camera runs.
    SimulatedCamera(Sim::SimCameraDriver* driver, const qvsim::Scene& scene, LoopReport* report);
    ~SimulatedCamera();
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;

    // The stream start (capture mode 0) and the sensor clock.
    void Start();
    void Stop();
    // What the engine's statistics handler costs a frame.
    StatisticsTiming& Timing() { return timing_; }

private:
    void Run();

    Sim::SimCameraDriver* driver_;
    LoopReport* report_;
    StatisticsTiming timing_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace CamSim
