/*
 * Answers the controls' questions from the 3A engine's current state at the moment of the call,
 * caching nothing. Values that are missing or out of range become a false return or a neutral
 * value, so callers need no knowledge of the engine's records.
 */
#include "engine/controls/engine_control_hooks.h"

#include "engine/setup/engine_3a.h"

namespace Engine {

bool EngineControlHooks::FrameSize(uint32_t* width, uint32_t* height) const
{
    const SensorFrameRecords& frame = engine_->SensorFrame(0);
    // Elements 2 and 3 are the width and height. A zero in either counts as unknown, and the
    // outputs are then left untouched.
    if (frame.crop == nullptr || frame.crop[2] == 0 || frame.crop[3] == 0)
        return false;
    *width = frame.crop[2];
    *height = frame.crop[3];
    return true;
}

float EngineControlHooks::ZoomFactor() const
{
    const float factor = engine_->Queues().Zoom().Factor();
    // Anything outside (0, 1] reads as the whole field: 0.5 is kept, while 0, 1.5 and NaN give 1.
    return factor > 0.0f && factor <= 1.0f ? factor : 1.0f;
}

void EngineControlHooks::AppliedExposure(uint32_t* timeUs, uint16_t* iso) const
{
    *timeUs = 0;
    *iso = 0;
    const ResultSlot* slot = engine_->Loop().CurrentResultSlot();
    // Before there is a result with an exposure, both outputs stay at the 0 written above.
    if (slot == nullptr || slot->result.exposures == nullptr || slot->result.exposures[0].exposure == nullptr)
        return;
    // Negative values become 0 and the ISO is capped to fit 16 bits, so 70000 reads as 65535
    // instead of wrapping to 4464.
    const qv_oxa_exposure_parameters& e = *slot->result.exposures[0].exposure;
    *timeUs = e.exposure_time_us > 0 ? static_cast<uint32_t>(e.exposure_time_us) : 0;
    *iso = static_cast<uint16_t>(e.iso > 0 ? (e.iso > 0xFFFF ? 0xFFFF : e.iso) : 0);
}

bool EngineControlHooks::AutoFocusAvailable() const
{
    return engine_->Queues().AutoFocusAvailable();
}

bool EngineControlHooks::FocusCalibrationLimits(int32_t* first, int32_t* second) const
{
    const SensorNvmHolder* nvm = engine_->Nvm();
    // The cast below reads each lens value as signed 16-bit, so 0xFFF6 becomes -10.
    if (nvm == nullptr)
        return false;
    // The first two lens values of the module's calibration: its two focus limits.
    *first = static_cast<int16_t>(nvm->LensValues()[0]);
    *second = static_cast<int16_t>(nvm->LensValues()[1]);
    return true;
}

}  // namespace Engine
