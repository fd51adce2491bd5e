// camsim --device-kind: the simulated module reports another device kind, and the session
// shows what that kind's engine does: an own-ISP module (kinds 1 and 2) whose controls the
// engine reads and writes through the module's standard camera controls, or an RGB-IR module
// (kind 9) whose infrared channel has a statistics event and frames of its own.
#pragma once

#include <windows.h>

#include <cstdint>

#include "AdvCI.h"
#include "sim/sim_driver.h"

namespace CamSim {

// Kinds camsim plays: 0 (the main camera), 1, 2 and 9.
bool IsPlayableDeviceKind(int32_t kind);

// Before the pins are made: the descriptor's kind and, for kinds 1 and 2, the module answering
// its standard controls; for kind 9 the infrared channel's statistics.
void PrepareDeviceKind(Sim::SimCameraDriver* driver, int32_t kind);

// Whether the engine of the kind came up: the three driver events of the 3A engine (and the
// infrared event for kind 9); an own-ISP engine enables none.
bool EngineUp(Sim::SimCameraDriver* driver, int32_t kind);

// Whether the image pin's stills run: not for an own-ISP module, whose stills the engine's
// capture states do not release.
bool TakesStills(int32_t kind);

// After the session: what the kind's engine did, printed; 1 when it did not.
int ReportDeviceKind(Sim::SimCameraDriver* driver, IAdvCIExtControl* control, int32_t kind);

}  // namespace CamSim
