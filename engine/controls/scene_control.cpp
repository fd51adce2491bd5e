/*
 * Applies a scene as a bundle of settings: one table row drives the focus, white-balance, exposure
 * and flash controls through their own setters, and further records tell the driver about the
 * scene. SetSceneMode wraps ApplySceneMode and adds the standard scene record when the mode really
 * changed. Colour effects are written as a word into both runtime records, and applying a scene
 * resets them. The setters take the 3A lock again while it is already held, so that lock must be
 * re-entrant.
 */
#include "engine/controls/scene_control.h"

#include <cstring>

#include "base/trace.h"
#include "engine/controls/ae_control.h"
#include "engine/controls/af_control.h"
#include "engine/controls/awb_control.h"
#include "engine/controls/control_records.h"
#include "engine/controls/flash_control.h"
#include "engine/controls/ks_conversions.h"

namespace Engine {

namespace {

using Sync::ScopedLock;

constexpr uint32_t kSceneCount = 12;
constexpr uint32_t kSceneNotBuilt = 5;
constexpr uint32_t kSceneSports = 2;
constexpr uint32_t kSceneBacklit = 10;
constexpr uint32_t kSportsProgram = 2;
constexpr uint32_t kSportsRecord = 5;
constexpr uint32_t kOtherSceneRecord = 1;

// The columns hold the values the setters accept, not the codes they produce: the flash value 1 of
// the sports row becomes AE code 2, never, in SetFlashMode. The night column goes to the driver as
// it stands.
struct SceneSettings {
    uint32_t flicker;
    uint32_t flash;
    uint32_t metering;
    uint32_t focus;
    uint32_t awb;
    uint32_t night;
};
// By scene mode; 5 has none.
constexpr SceneSettings kScenes[kSceneCount] = {
    {3, 0, 0, 0, 0, 0},  // 0 automatic
    {3, 0, 2, 5, 0, 0},  // 1 portrait
    {0, 1, 0, 5, 0, 0},  // 2 sports
    {0, 1, 0, 2, 0, 0},  // 3 landscape
    {0, 1, 0, 6, 0, 1},  // 4 night
    {0, 0, 0, 0, 0, 0},  // 5
    {0, 2, 2, 5, 0, 1},  // 6 night portrait
    {3, 0, 2, 3, 0, 0},  // 7 macro
    {0, 0, 0, 2, 8, 0},  // 8 sunset
    {0, 1, 0, 0, 6, 0},  // 9 candlelight
    {3, 0, 0, 0, 0, 0},  // 10 backlit
    {3, 0, 2, 5, 0, 0},  // 11
};

// The runtime records' colour-effect word of each effect.
constexpr uint32_t kColorEffectWords[] = {0, 32, 128, 1024, 1, 2, 4, 8, 16};
constexpr uint32_t kColorEffectCount = 9;

// Clears the proc-amp bytes only; the colour-effect word is separate and is reset through
// SetColorFX. A missing runtime record is skipped.
void ClearSpecialEffect(NPX3WEXRuntimeParams* p)
{
    if (p == nullptr)
        return;
    // The proc-amp bytes and the byte after them, one word.
    std::memset(p->procamp_bytes, 0, sizeof(p->procamp_bytes));
    p->reserved_95 = 0;
}

HRESULT WriteColorEffect(NPX3WEXRuntimeParams* p, uint32_t word)
{
    if (p == nullptr)
        return E_FAIL;
    p->reserved_96 = word;
    return S_OK;
}

}  // namespace

SceneControl::SceneControl(const ControlContext& context, ControlState& state, AeControl& ae, AwbControl& awb,
                           AfControl& af, FlashControl& flash)
    : c_(context), s_(state), ae_(ae), awb_(awb), af_(af), flash_(flash)
{
}

// With apply false the individual controls are left alone: only the priority mode, the
// special-effect bytes, the night property and the remembered scene are touched.
HRESULT SceneControl::ApplySceneMode(uint32_t mode, bool apply)
{
    ScopedLock guard(*c_.lock);
    // These resets come before the mode is checked, so they also happen for a mode that is
    // refused. Backlit sets its priority mode again below.
    c_.ae->priority_mode = 0;
    ClearSpecialEffect(c_.mainParams);
    ClearSpecialEffect(c_.secondParams);
    if (mode >= kSceneCount)
        return E_INVALIDARG;
    if (mode == kSceneNotBuilt)
        return E_NOTIMPL;
    const SceneSettings& scene = kScenes[mode];
    if (mode == kSceneBacklit)
        c_.ae->priority_mode = 2;
    if (apply) {
        af_.ApplyFocusMode(scene.focus, true);
        uint32_t word = 0;
        // ApplyFocusMode gets the engine's mode number, while the driver's record needs the flag
        // word: portrait's focus 5 is sent as 0x20001.
        if (SUCCEEDED(FocusModeToKs(scene.focus, &word, kToDriver))) {
            ExtendedValue v;
            v.flags = word;
            SubmitExtended(c_.driver, kExtendedFocus, v);
        }
        awb_.SetAWBMode(static_cast<ADVCI_AWB_MODE>(scene.awb));
        ae_.SetFlickerMode(static_cast<ADVCI_FLICKER_MODE>(scene.flicker));
        flash_.SetFlashMode(static_cast<ADVCI_FLASH_MODE>(scene.flash));
        ae_.SetAEMode(ADVCI_AE_AUTO);
        ae_.SetMeteringMode(static_cast<ADVCI_METERING_MODE>(scene.metering));
        SetColorFX(COLORFX_None);
        uint32_t record = kOtherSceneRecord;
        if (mode == kSceneSports) {
            record = kSportsRecord;
            // Written after the AE setters have run, so the sports program stands whatever they
            // stored.
            c_.ae->program_mode = kSportsProgram;
        }
        const HRESULT hr = SubmitPayload(c_.driver, Driver::KSPROPSETID_PADA62E29, 0, Driver::kPADA62E29Offset,
                                         &record, sizeof(record));
        // Leaving here keeps the previous scene remembered although the settings above were
        // already applied. A repeated call for this scene then still counts as a change.
        if (FAILED(hr))
            return hr;
    }
    // Must run before the new mode is stored, since the comparison needs the old one. Going from
    // scene 0 to 4 writes 1, and going back writes 0.
    if (mode != s_.sceneMode && c_.driver != nullptr) {
        const uint32_t night = scene.night;
        Driver::SetProperty(c_.driver, Driver::KSPROPSETID_KSPlugin, kNightProperty, &night, sizeof(night));
    }
    s_.sceneMode = mode;
    return S_OK;
}

HRESULT SceneControl::GetSceneMode(ADVCI_SCENE_MODE* mode)
{
    ScopedLock guard(*c_.lock);
    Trace::Write(Trace::kVerbose, 0, "GetSceneMode");
    if (mode == nullptr)
        return E_POINTER;
    *mode = static_cast<ADVCI_SCENE_MODE>(s_.sceneMode);
    return S_OK;
}

HRESULT SceneControl::SetSceneMode(ADVCI_SCENE_MODE mode)
{
    ScopedLock guard(*c_.lock);
    Trace::Write(Trace::kInfo, 0, "SetSceneMode %d", static_cast<int>(mode));
    const uint32_t m = static_cast<uint32_t>(mode);
    // Saved first because ApplySceneMode overwrites the remembered scene.
    const uint32_t previous = s_.sceneMode;
    const HRESULT hr = ApplySceneMode(m, true);
    if (SUCCEEDED(hr) && m != previous) {
        uint32_t word = 0;
        // Scene 11 has settings but no flag word, so it is applied without a standard scene
        // record. Scene 6 is sent as 512.
        if (SUCCEEDED(SceneModeToKs(m, &word, kToDriver))) {
            ExtendedValue v;
            v.flags = word;
            SubmitExtended(c_.driver, kExtendedScene, v);
        }
    }
    return hr;
}

HRESULT SceneControl::GetColorFX(ADVCI_COLOR_EFFECT* effect)
{
    ScopedLock guard(*c_.lock);
    Trace::Write(Trace::kVerbose, 0, "GetColorFX");
    if (effect == nullptr)
        return E_POINTER;
    *effect = static_cast<ADVCI_COLOR_EFFECT>(s_.colorEffect);
    return S_OK;
}

HRESULT SceneControl::SetColorFX(ADVCI_COLOR_EFFECT effect)
{
    ScopedLock guard(*c_.lock);
    Trace::Write(Trace::kInfo, 0, "SetColorFX %d", static_cast<int>(effect));
    const uint32_t e = static_cast<uint32_t>(effect);
    if (e >= kColorEffectCount)
        return E_INVALIDARG;
    // The effect is remembered when either record takes it, while the returned result is that of
    // the second record. Effect 3, for instance, writes the word 1024.
    if (SUCCEEDED(WriteColorEffect(c_.mainParams, kColorEffectWords[e])))
        s_.colorEffect = e;
    const HRESULT hr = WriteColorEffect(c_.secondParams, kColorEffectWords[e]);
    if (SUCCEEDED(hr))
        s_.colorEffect = e;
    return hr;
}

}  // namespace Engine
