#include "engine/queues/property_engine_services.h"

#include "base/trace.h"
#include "engine/ext_control.h"
#include "engine/setup/engine_3a.h"

namespace Engine {

namespace {

constexpr uint32_t kFullTorch = 100;  // a torch switched on without a power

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
}

void EngineRequestServices::StartRegionFocusRun()
{
    FocusRun& focus = engine_->Queues().Focus();
    focus.SetSingleRun(true);
    focus.StartFocusRun(true);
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

void EngineRequestServices::ApplyAutoExposure()
{
    engine_->Loop().AeInput().manual_exposure_time_us = -1;
}

void EngineRequestServices::ApplyManualExposure(int32_t, uint32_t time100ns)
{
    engine_->Loop().AeInput().manual_exposure_time_us = static_cast<int32_t>(time100ns / 10u);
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

void EngineRequestServices::ApplyWhiteBalance(uint32_t mode, uint32_t kelvin)
{
    qv_oxa_awb_input& input = engine_->Loop().AwbInput();
    switch (mode) {
    case kWbManualTemperature:
        cctRange_[0] = kelvin;
        cctRange_[1] = kelvin;
        input.manual_cct_range = cctRange_;
        input.mode = 8;
        break;
    case kWbSpot:
        input.manual_white_point = whitePoint_;
        input.mode = 9;
        break;
    default:
        // The illuminant presets need the white-balance control's tables; until then automatic.
        input.mode = 0;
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
