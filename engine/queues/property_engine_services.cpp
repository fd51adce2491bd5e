#include "engine/queues/property_engine_services.h"

#include <cstring>

#include "base/trace.h"
#include "engine/ext_control.h"
#include "engine/setup/engine_3a.h"

namespace Engine {

namespace {

constexpr uint32_t kFullTorch = 100;  // a torch switched on without a power

// The white-balance module's mode for each engine white-balance mode 0 to 13.
constexpr uint32_t kAwbModeCodes[14] = {0, 5, 1, 4, 2, 8, 11, 12, 6, 3, 7, 10, 13, 14};
// The engine mode of each illuminant preset 1 to 6 of the extended white-balance control.
constexpr uint32_t kIlluminantModes[7] = {0, 4, 2, 7, 3, 1, 6};
constexpr uint32_t kAwbModuleSpot = 9;
constexpr uint32_t kAwbModuleRange = 8;
constexpr uint32_t kFrame3A = 8192;  // the 3A modules' coordinate frame

}  // namespace

void EngineRequestServices::DigitalZoom(int32_t value)
{
    engine_->SetDigitalZoom(value);
}

void EngineRequestServices::StartStillCapture(const Driver::DriverPropertyRequest& request)
{
    engine_->OnStillTrigger(request);
}

bool EngineRequestServices::StoreHdrRequest(const uint8_t (&bytes)[Driver::kPrivateRequestBytes])
{
    return engine_->OnHdrRequest(bytes);
}

bool EngineRequestServices::SetLowLightConfig(const uint8_t (&bytes)[Driver::kPrivateRequestBytes])
{
    return engine_->OnLowLightRequest(bytes);
}

void EngineRequestServices::ArmFocusTimer(uint32_t milliseconds)
{
    // Timer 0 ends the run by time-out; its confirmation then cancels the timer.
    engine_->Queues().Confirmation().FocusTimeoutPending() = true;
    engine_->Queues().Schedule(0, milliseconds);
}

void EngineRequestServices::StopRegionTimers()
{
    engine_->Queues().Cancel(0);
    engine_->Queues().Cancel(1);
    engine_->Queues().Confirmation().Region() = RegionState();
}

void EngineRequestServices::ConfirmChange(uint32_t mask)
{
    engine_->Queues().Confirmation().AddToMask(mask);
}

void EngineRequestServices::BeginRegionRequest(bool exposureRegion, bool lockExposure, bool focusRegion)
{
    RegionState& region = engine_->Queues().Confirmation().Region();
    region = RegionState();
    region.requestActive = true;
    region.exposureRegionSet = exposureRegion;
    region.lockExposureOnRegion = lockExposure;
    region.focusPartDone = !focusRegion || !engine_->Queues().AutoFocusAvailable();
    engine_->Queues().Schedule(2, kRegionTimerMilliseconds);

    // The region's centre and focus window, in the 3A frame the modules meter in.
    const RequestState& state = engine_->Properties().State();
    uint32_t width = 0;
    uint32_t height = 0;
    const bool frameKnown = FrameSize(&width, &height);
    if (!frameKnown)
        width = height = kFrame3A;  // the queue measured the region in the 3A frame itself
    if (exposureRegion) {
        regionPoint_[0] = state.exposurePoint[0];
        regionPoint_[1] = state.exposurePoint[1];
        if (frameKnown)
            engine_->ControlInterfaces().Ae().MapPoint(state.exposurePoint[0], state.exposurePoint[1],
                                                       &regionPoint_[0], &regionPoint_[1]);
        engine_->Loop().AeInput().exposure_point = regionPoint_;
    }
    if (focusRegion) {
        auto scale = [](LONG v, uint32_t size) {
            return static_cast<int32_t>(static_cast<int64_t>(v) * kFrame3A / size);
        };
        regionFocus_.left = scale(state.focusWindow.left, width);
        regionFocus_.top = scale(state.focusWindow.top, height);
        regionFocus_.right = scale(state.focusWindow.right, width);
        regionFocus_.bottom = scale(state.focusWindow.bottom, height);
        qv_oxa_af_input& af = engine_->Loop().AfInput();
        af.focus_region = &regionFocus_;
        af.metering_word = 1;
    }
}

void EngineRequestServices::ClearRegionResults()
{
    qv_oxa_ae_input& ae = engine_->Loop().AeInput();
    if (ae.exposure_point == regionPoint_)
        ae.exposure_point = nullptr;
    qv_oxa_af_input& af = engine_->Loop().AfInput();
    if (af.focus_region == &regionFocus_) {
        af.focus_region = nullptr;
        af.metering_word = 0;
    }
}

void EngineRequestServices::StartRegionFocusRun()
{
    const RequestState& state = engine_->Properties().State();
    const bool busy = engine_->Queues().Confirmation().Region().busy;
    if (!engine_->Queues().Focus().RequestRegionFocusRun(state.focusModeBeforeRegion, busy))
        Trace::Write(Trace::kVerbose, 0, "focus region: no run in focus mode %lu",
                     static_cast<unsigned long>(state.focusModeBeforeRegion));
}

bool EngineRequestServices::HasAutoFocus() const
{
    return engine_->Queues().AutoFocusAvailable();
}

bool EngineRequestServices::FrameSize(uint32_t* width, uint32_t* height) const
{
    const SensorFrameRecords& frame = engine_->SensorFrame(0);
    if (frame.crop == nullptr || frame.crop[2] == 0 || frame.crop[3] == 0)
        return false;
    *width = frame.crop[2];
    *height = frame.crop[3];
    return true;
}

float EngineRequestServices::CurrentZoom() const
{
    // The zoom factor is the part of the field shown (1 whole, 1/16 the smallest).
    const float factor = engine_->Queues().Zoom().Factor();
    return factor > 0.0f && factor <= 1.0f ? 1.0f / factor : 1.0f;
}

void EngineRequestServices::SetAeMode(uint32_t mode)
{
    ControlSet& controls = engine_->ControlInterfaces();
    controls.State().aeMode = mode;
    controls.Ae().ApplyAeMode(mode);
}

void EngineRequestServices::ApplyAutoExposure()
{
    // A manual ISO stays when only the time goes back to automatic.
    const uint32_t mode = engine_->ControlInterfaces().State().aeMode;
    SetAeMode(mode == 1 || mode == 3 ? 3u : 0u);
}

void EngineRequestServices::ApplyManualExposure(int32_t index, uint32_t time100ns)
{
    ControlState& state = engine_->ControlInterfaces().State();
    state.exposureIndex = index;
    state.exposureTime100ns = time100ns;
    SetAeMode(state.aeMode == 1 || state.aeMode == 3 ? 1u : 2u);
}

void EngineRequestServices::ApplyIso(const uint8_t (&request)[Driver::kIsoRequestBytes])
{
    uint64_t flags = 0;
    uint32_t value = 0;
    std::memcpy(&flags, request + (Driver::kExtendedFlagsOffset - 24), sizeof(flags));
    std::memcpy(&value, request + (Driver::kExtendedValueOffset - 24), sizeof(value));
    const HRESULT hr = engine_->ControlInterfaces().Ae().ApplyIsoRequest(flags, value);
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "queued ISO flags 0x%llx: 0x%08lx", static_cast<unsigned long long>(flags),
                     static_cast<unsigned long>(hr));
}

void EngineRequestServices::PrepareFlash()
{
    // The next run plans the still with the flash mode the application set, from no flash.
    engine_->Loop().AeInput().flash_mode = static_cast<int32_t>(engine_->Controls().flashModeForAe);
    engine_->Queues().Capture().SetFlashState(0);
}

void EngineRequestServices::ResetResults3A()
{
    engine_->Results().ClearSlots();
}

void EngineRequestServices::SetFrameDurationLimit(uint32_t microseconds)
{
    engine_->Loop().SetFrameDurationLimit(microseconds != 0 ? static_cast<int32_t>(microseconds) : -1);
}

void EngineRequestServices::SetVariableFrameRate(bool on)
{
    engine_->Queues().Notifications().SetVariableFrameRate(on);
}

uint32_t EngineRequestServices::FrameRate() const
{
    const NotificationQueue& stream = engine_->Queues().Notifications();
    return stream.HasDescriptor() ? stream.FrameRate() : 0u;
}

void EngineRequestServices::RestoreFocusState()
{
    FocusRun& focus = engine_->Queues().Focus();
    if (focus.Running())
        focus.EndFocusRun();
    focus.SetSingleRun(false);
    qv_oxa_af_input& input = engine_->Loop().AfInput();
    input.focus_region = nullptr;
    input.metering_word = 0;
}

void EngineRequestServices::ApplyAntiFlicker(uint32_t mode)
{
    engine_->MutableControls().flickerMode = mode;
    engine_->Loop().AeInput().flicker_mode = mode;
}

void EngineRequestServices::ApplyEvBias(float ev)
{
    engine_->Loop().AeInput().ev_shift = ev;
}

void EngineRequestServices::ApplyWhiteBalance(uint32_t mode, uint32_t value)
{
    qv_oxa_awb_input& input = engine_->Loop().AwbInput();
    switch (mode) {
    case kWbManualTemperature:
        cctRange_[0] = value;
        cctRange_[1] = value;
        input.manual_cct_range = cctRange_;
        input.mode = kAwbModuleRange;
        break;
    case kWbSpot:
        input.manual_white_point = whitePoint_;
        input.mode = kAwbModuleSpot;
        break;
    case kWbIlluminant:
        // The illuminant's tuned preset of the white-balance module, through the engine mode
        // of the extended control's preset; an unknown preset keeps automatic.
        input.mode = value >= 1 && value <= 6 ? kAwbModeCodes[kIlluminantModes[value]] : 0u;
        break;
    default:
        input.mode = mode < 14 ? kAwbModeCodes[mode] : 0u;
        break;
    }
}

void EngineRequestServices::ApplyWhiteBalancePoint(int32_t x, int32_t y)
{
    whitePoint_[0] = x;
    whitePoint_[1] = y;
    engine_->Loop().AwbInput().manual_white_point = whitePoint_;
}

void EngineRequestServices::ApplyFocus(uint32_t mode, int32_t lens)
{
    qv_oxa_af_input& input = engine_->Loop().AfInput();
    if (mode == kFocusManual) {
        manualFocus_ = {};
        manualFocus_.kind = 2;
        manualFocus_.lens_position = lens;
        input.mode = 3;
        input.manual = &manualFocus_;
    } else if (mode != kFocusLocked) {
        input.mode = 0;
        input.manual = nullptr;
    }
}

void EngineRequestServices::ApplyTorch(bool on, uint32_t power)
{
    engine_->Queues().SetTorchPower(on ? (power != 0 ? power : kFullTorch) : 0);
}

void EngineRequestServices::ApplySceneMode(uint64_t scene)
{
    uint32_t mode = 0;
    if (!SceneModeFromFlags(scene, &mode))
        return;
    const HRESULT hr = engine_->SetSceneMode(static_cast<ADVCI_SCENE_MODE>(mode));
    if (FAILED(hr))
        Trace::Write(Trace::kInfo, 0, "queued scene %lu: 0x%08lx", static_cast<unsigned long>(mode),
                     static_cast<unsigned long>(hr));
}

void EngineRequestServices::SetFaceAe(bool on)
{
    if (!on)
        engine_->Loop().SetFaceResults(nullptr);
}

// The variable photo sequence: enabled once the driver handed over a list.
bool EngineRequestServices::PhotoSequencesEnabled() const
{
    return engine_->PhotoSequence().Active();
}

void EngineRequestServices::SetPhotoSequence(const uint8_t* value, size_t size)
{
    const HRESULT hr = engine_->PhotoSequence().Set(value, size);
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "photo sequence list 0x%08lx", static_cast<unsigned long>(hr));
}

void EngineRequestServices::StartPhotoSequence()
{
    engine_->PhotoSequence().Start();
}

void EngineRequestServices::StopPhotoSequence()
{
    engine_->PhotoSequence().Stop();
}

void EngineRequestServices::StoreJpegQuality(uint32_t level)
{
    if (CAdvCIExtControl* owner = engine_->Owner())
        owner->StoreQueuedJpegQuality(level);
}

void EngineRequestServices::SetFaceDetectorValue(uint32_t value)
{
    if (CAdvCIExtControl* owner = engine_->Owner())
        owner->SetFaceDetectorValue(value);
}

void EngineRequestServices::SetFdfbMode(uint32_t mode)
{
    if (CAdvCIExtControl* owner = engine_->Owner())
        owner->SetFDFBMode(&mode);
}

void EngineRequestServices::SetStreamMode(uint32_t mode)
{
    if (CAdvCIExtControl* owner = engine_->Owner())
        owner->SetStreamMode(mode);
}

void EngineRequestServices::SyncControlDefaults()
{
    engine_->SyncControlDefaults();
}

}  // namespace Engine
