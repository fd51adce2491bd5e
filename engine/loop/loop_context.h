// What the frame loop works on and does not own: the driver, the 3A library handle and its
// entry points, the ISP-configuration stage, the statistics converter, the makernote
// container, the metadata ring and the results ring of the engine. Any library pointer may be
// null: the loop then takes the road the 3A interface gives for an absent module.
#pragma once

#include <cstdint>

#include "engine/loop/isp_stage.h"
#include "engine/loop/oxa_api.h"

struct IKsControl;
struct qv_mkn;
struct qv_cmc_t;
class FrameMetadataRing;

namespace qv {
class StatisticsConverter;
}

namespace Engine {

class AeResultRing;
class Stabilisation;
struct EngineConfig;
struct EngineControls;

// The engine's steps around the run of one iteration: the still-capture states in place of
// the 3A run, the zoom factor the smoother reached, and the timer and confirmation steps.
class IterationSteps {
public:
    // True while the configuration is invalid: the iteration does no work.
    virtual bool SkipIteration() = 0;
    // The capture-state step; false when no still is pending (the 3A run is made instead).
    virtual bool CaptureStep() = 0;
    virtual void ZoomMoved(float factor) = 0;
    virtual void TimerSteps() = 0;
    // False when this frame's statistics stay away from the 3A library: a photo sequence
    // keeps the library on the frames it already has around its flash and its end.
    virtual bool StatisticsWanted() { return true; }

protected:
    ~IterationSteps() = default;
};

struct LoopContext {
    IKsControl* driver = nullptr;
    qv_oxa_handle* oxa = nullptr;
    const OxaApi* api = nullptr;  // null: the library's
    IspStage* isp = nullptr;
    qv::StatisticsConverter* converter = nullptr;
    qv_mkn* makernote = nullptr;
    const qv_cmc_t* cmc = nullptr;
    FrameMetadataRing* metadata = nullptr;
    AeResultRing* results = nullptr;
    uint32_t ringDepth = 3;
    const EngineConfig* config = nullptr;
    EngineControls* controls = nullptr;
    IterationSteps* steps = nullptr;
    Stabilisation* stabilisation = nullptr;  // null: no stabilisation
};

}  // namespace Engine
