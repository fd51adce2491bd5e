// The live engine values the control interfaces read, taken from the 3A engine.
#pragma once

#include "engine/controls/control_context.h"

namespace Engine {

class CAdvCI3A;

class EngineControlHooks final : public ControlHooks {
public:
    explicit EngineControlHooks(CAdvCI3A* engine) : engine_(engine) {}

    bool FrameSize(uint32_t* width, uint32_t* height) const override;
    float ZoomFactor() const override;
    void AppliedExposure(uint32_t* timeUs, uint16_t* iso) const override;
    bool AutoFocusAvailable() const override;
    bool FocusCalibrationLimits(int32_t* first, int32_t* second) const override;

private:
    CAdvCI3A* engine_;
};

}  // namespace Engine
