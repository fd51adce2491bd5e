// The engine's scene-mode and colour-effect operations behind IAdvCIExtControl. A scene sets
// the flicker, flash, metering, focus and white-balance modes through the other control
// interfaces in a fixed order, tells the driver the scene, and switches its night setting.
#pragma once

#include <windows.h>

#include <cstdint>

#include "AdvCI.h"
#include "engine/controls/control_context.h"

namespace Engine {

class AeControl;
class AwbControl;
class AfControl;
class FlashControl;

class SceneControl {
public:
    SceneControl(const ControlContext& context, ControlState& state, AeControl& ae, AwbControl& awb, AfControl& af,
                 FlashControl& flash);
    SceneControl(const SceneControl&) = delete;
    SceneControl& operator=(const SceneControl&) = delete;

    HRESULT GetSceneMode(ADVCI_SCENE_MODE* mode);
    HRESULT SetSceneMode(ADVCI_SCENE_MODE mode);
    HRESULT GetColorFX(ADVCI_COLOR_EFFECT* effect);
    HRESULT SetColorFX(ADVCI_COLOR_EFFECT effect);
    // The scene's settings, with apply its calls to the other controls; E_INVALIDARG above 11,
    // E_NOTIMPL for 5 (the exposure priority and the special-effect words are cleared first).
    HRESULT ApplySceneMode(uint32_t mode, bool apply);

private:
    const ControlContext& c_;
    ControlState& s_;
    AeControl& ae_;
    AwbControl& awb_;
    AfControl& af_;
    FlashControl& flash_;
};

}  // namespace Engine
