// What the application control interfaces work on: the engine's 3A inputs, runtime records,
// control values and configuration, its 3A lock and its driver, and the few live engine values
// they read. The engine fills one ControlContext for its own members; a test fills one for
// records of its own. Every pointer is owned elsewhere and outlives the controls.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>

#include "base/critical_section.h"
#include "engine/setup/engine_state.h"
#include "platform/wex/trn_wex.h"
#include "qv/qv_oxa.h"

struct IKsControl;

namespace Engine {

// Live values of the engine that the controls read when they are called.
class ControlHooks {
public:
    // The sensor frame the windows are given in; false while it is unknown.
    virtual bool FrameSize(uint32_t* width, uint32_t* height) const = 0;
    // The part of the field the digital zoom shows (1 the whole field).
    virtual float ZoomFactor() const = 0;
    // The exposure time and ISO the last 3A run applied to the sensor.
    virtual void AppliedExposure(uint32_t* timeUs, uint16_t* iso) const = 0;
    virtual bool AutoFocusAvailable() const = 0;
    // The two focus limits of the module's calibration; false without them.
    virtual bool FocusCalibrationLimits(int32_t* first, int32_t* second) const = 0;

protected:
    ~ControlHooks() = default;
};

struct ControlContext {
    // Reference counts and QueryInterface of every control interface go to this object (the
    // shared camera control); null: the control set answers them itself.
    IUnknown* outer = nullptr;
    Sync::CriticalSection* lock = nullptr;  // the engine's 3A lock
    IKsControl* driver = nullptr;
    qv_oxa_ae_input* ae = nullptr;
    qv_oxa_af_input* af = nullptr;
    qv_oxa_awb_input* awb = nullptr;
    NPX3WEXRuntimeParams* mainParams = nullptr;
    NPX3WEXRuntimeParams* secondParams = nullptr;
    EngineControls* controls = nullptr;
    uint32_t* powerLineMode = nullptr;  // 0 off, 1 50 Hz, 2 60 Hz, 3 automatic
    const EngineConfig* config = nullptr;
    const ControlHooks* hooks = nullptr;
};

// The control values the interfaces keep beside the engine's (the AE input and EngineControls
// hold the rest), grouped by interface.
struct ControlState {
    // Exposure.
    uint32_t aeMode = 0;
    int32_t exposureIndex = 0;
    uint32_t exposureTime100ns = 0;
    uint32_t isoValue = 0;
    uint64_t isoFlags = 1;  // automatic
    uint32_t meteringMode = 0;
    uint32_t exposureWindow[4] = {};  // left, top, right, bottom
    int32_t spotPoint[2] = {};
    int32_t evCompensationSteps = 0;
    uint64_t evCompensationStepFlags = 0;
    float evShiftCopy = 0.0f;
    uint32_t aeLock = 0;
    int32_t fullManualExposure = -1;
    bool isoSet = false;  // a manual ISO was given (the full-manual rule)
    bool timeSet = false; // a manual exposure time was given

    // White balance.
    uint32_t awbMode = 0;
    uint32_t awbModeCode = 0;
    uint32_t awbModeChanged = 0;
    uint32_t awbLock = 0;
    uint32_t colorTemperature = 0;
    uint32_t colorTemperatureCopy = 0;
    uint32_t manualCctRange[2] = {};  // what the AWB input points to in the temperature mode

    // Focus.
    uint32_t pendingFocusMode = 0;
    bool pendingFocusEnabled = false;
    uint32_t focusLock = 0;
    qv_oxa_af_manual manualFocus = {};

    // Flash and torch.
    uint32_t flashMode = 0;
    uint32_t torchState = 0;  // 0 unknown, 1 on, 2 off
    uint32_t torchBusy = 0;
    uint32_t torchPower = 0;

    // Scene and colour effect.
    uint32_t sceneMode = 0;
    uint32_t colorEffect = 0;
};

}  // namespace Engine
