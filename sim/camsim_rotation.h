// The simulated device turned: camsim's --rotate. The camera settings allow the engine its
// accelerometer for the run, and the sensor stand-in beside the module reports gravity for
// the turn, so the engine's face search turns with the device. The camera's frames show the
// scene turned the other way, as the turned camera sees it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace CamSim {

class DeviceTurn {
public:
    // degrees: 0, 90, 180 or 270 clockwise; -1 leaves the device and the settings alone.
    explicit DeviceTurn(int32_t degrees);
    // The setting goes again when this run made it.
    ~DeviceTurn();
    DeviceTurn(const DeviceTurn&) = delete;
    DeviceTurn& operator=(const DeviceTurn&) = delete;

    // The turn reported to the accelerometer; S_FALSE when there is none to report.
    HRESULT Report();

private:
    int32_t degrees_;
    bool madeSetting_ = false;
    HMODULE sensors_ = nullptr;
};

}  // namespace CamSim
