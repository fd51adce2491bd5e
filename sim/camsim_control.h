// camsim --control: the application controls used as an application would while the simulated
// camera streams: the exposure compensation raised by one EV, the exposure locked, a white-
// balance preset, a manual focus, the makernote read in its two calls. Each call's answer is
// printed with what it changed in the camera's figures once the loop has settled again.
#pragma once

#include "AdvCI.h"
#include "sim/sim_driver.h"

namespace CamSim {

// The control of a running pin; the simulated camera must be streaming. Non-zero when an
// interface could not be had or a call that must succeed failed.
int RunControlScenario(IAdvCIExtControl* control, Sim::SimCameraDriver* driver);

}  // namespace CamSim
