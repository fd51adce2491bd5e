#include "engine/queues/engine_queue_host.h"

#include <cstring>

#include "base/trace.h"
#include "engine/converter/statistics_converter.h"
#include "engine/isp/parameter_buffer.h"
#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_environment.h"
#include "engine/setup/identification.h"
#include "engine/stabilisation/stabilisation.h"
#include "qv/qv_dvs.h"
#include "tuning/cpf_store.h"

namespace Engine {

namespace {

constexpr uint32_t kZoomIndexProperty = 11;  // KSPROPSETID_KSPlugin
constexpr uint32_t kAssistLightProperty = 0;  // KSPROPSETID_P0C2AF61E
constexpr uint32_t kFlashPresent = 1;
constexpr uint32_t kAeFlashWanted = 1;  // status_flags bit 0 of the AE result
constexpr uint32_t kTorchFullPower = 100;  // a torch asked on without a power
constexpr uint32_t kDumpPersistedData = 64;  // PluginDumpFlags
// The loop's frame notifications the confirmation carries: focus, exposure, white balance.
constexpr uint32_t kFrameNotifications = kConfirmFocus | kConfirmExposure | kConfirmWhiteBalance;

void LockExposure(void*)
{
    // The exposure control's lock comes with the exposure interface; the region still confirms.
    Trace::Write(Trace::kVerbose, 0, "region: exposure lock asked");
}

}  // namespace

EngineQueueHost::EngineQueueHost(CAdvCI3A* engine)
    : engine_(engine),
      notifications_(this),
      capture_(this),
      zoom_(this, &engine->Loop().Zoom()),
      confirmation_(this),
      focus_(this, this, &confirmation_)
{
    capture_.LinkSequence(&engine->PhotoSequence());
}

void EngineQueueHost::UpdateCaptureConditions()
{
    const EngineConfig& config = engine_->Config();
    CaptureConditions& c = capture_.Conditions();
    c.captureMode = notifications_.CaptureMode();
    c.hasFlash = (config.flashCapabilities & kFlashPresent) != 0;
    c.flashMode = engine_->Controls().flashState;
    c.redEye = engine_->Controls().redEye != 0;
    c.torchOn = TorchOn();
    c.secondStillFlag = notifications_.SecondStillFlag();
    c.configurationInvalid = notifications_.ConfigurationInvalid();
    c.platformTag = config.PlatformTag();
    // Locks of the driver's requests and of the exposure control; the exposure module's plan
    // with the flash is the flash-wanted bit of its last result.
    const RequestState& requests = engine_->Properties().State();
    c.exposureLocked = requests.exposureLocked || engine_->ControlInterfaces().State().aeLock != 0;
    c.whiteBalanceLocked = requests.whiteBalanceLocked;
    const ResultSlot* slot = engine_->Loop().CurrentResultSlot();
    c.flashPath = slot != nullptr && (slot->result.status_flags & kAeFlashWanted) != 0;
    c.lowLightArmed = engine_->StillRoad().LowLightArmed();
    // The states serve a sequence only while one plays; a still taken while a list is merely
    // held goes to the driver as any other.
    c.photoSequences = engine_->PhotoSequence().Active() && engine_->PhotoSequence().State() != kSequenceIdle;
}

void EngineQueueHost::OnStillTrigger(const Driver::PropertyRecord& request)
{
    UpdateCaptureConditions();
    notifications_.SetStillPending(true);
    capture_.OnTrigger(request);
}

void EngineQueueHost::OnTimer(int index)
{
    switch (index) {
    case 0:
        focus_.FocusTimeout();
        break;
    case 1:
        confirmation_.OnExposureTimer();
        break;
    case 2:
        confirmation_.OnRegionTimer();
        break;
    default:
        break;
    }
}

bool EngineQueueHost::IsInfraredFrame()
{
    const EngineConfig& config = engine_->Config();
    return infrared_.IsInfraredFrame(engine_->DriverControl(), config.deviceKind, config.infraredFlag != 0,
                                     notifications_.CaptureMode(), engine_->Loop().StatisticsBuffer(),
                                     kStatisticsBufferBytes, true, config.descriptor.cameraPosition);
}

// ---- NotificationHost

IKsControl* EngineQueueHost::NotificationDriver()
{
    return engine_->DriverControl();
}

void EngineQueueHost::ResetResults(bool keepLastPublished)
{
    if (FrameMetadataRing* ring = engine_->MetadataRing())
        ring->Reset(keepLastPublished);
    engine_->Results().ClearSlots();
}

void EngineQueueHost::Restart3A()
{
    engine_->Loop().AfInput().reset = 1;
    engine_->Results().ClearSlots();
}

uint32_t EngineQueueHost::SkipInterval()
{
    return skipSet_ ? skipInterval_ : engine_->Config().skipInterval;
}

void EngineQueueHost::SetSkipInterval(uint32_t interval)
{
    skipInterval_ = interval;
    skipSet_ = true;
    engine_->Loop().SetSkipInterval(interval);
}

void EngineQueueHost::SetStreamTiming(int32_t captureMode, uint32_t frameRate, int32_t durationLimitUs)
{
    engine_->Loop().SetCaptureMode(captureMode);
    engine_->Loop().SetFrameRate(frameRate != 0 ? frameRate : 30);
    engine_->Loop().SetFrameDurationLimit(durationLimitUs);
}

HRESULT EngineQueueHost::RebuildIsp(const uint8_t* sensorMode, size_t size)
{
    return engine_->RebuildIspConfiguration(sensorMode, size);
}

void EngineQueueHost::RunFirst3A(bool forCapture)
{
    engine_->Loop().Run3AAndWex(forCapture ? 1u : 0u);
}

void EngineQueueHost::ClearRegionAndZoom()
{
    confirmation_.Region() = RegionState();
    zoom_.Cancel();
}

void EngineQueueHost::OnControlNotice(const GUID& set, const uint8_t*, size_t)
{
    // The property-request handlers of the two standard sets take these notices.
    Trace::Write(Trace::kVerbose, 0, "notification: control change of set %08lx",
                 static_cast<unsigned long>(set.Data1));
}

void EngineQueueHost::RunStill3A()
{
    engine_->Loop().Run3AAndWex(1);
}

bool EngineQueueHost::FlashModeOn()
{
    return engine_->Controls().flashState == 2;
}

void EngineQueueHost::SaveExposurePriority()
{
    savedPriority_ = engine_->Loop().AeInput().priority_mode;
}

StillEnhancementServices* EngineQueueHost::StillEnhancements() { return engine_->StillEnhancements(); }

const qv_binary_data* EngineQueueHost::TuningData()
{
    return engine_->Tuning() != nullptr ? engine_->Tuning()->GetTuningData() : nullptr;
}

void EngineQueueHost::OnStillFrameDue()
{
    engine_->OnStillFrameDue();
}

uint32_t EngineQueueHost::PlatformTag()
{
    return engine_->Config().PlatformTag();
}

uint8_t EngineQueueHost::ModulePosition()
{
    return engine_->Config().descriptor.cameraPosition;
}

void EngineQueueHost::ReloadSensorSettings()
{
    // The same tuning gives the ISO range the engine already holds: the copy's is dropped.
    EngineConfig config = engine_->Config();
    const HRESULT hr = SendSensorSettings(engine_->DriverControl(), engine_->Tuning(), &config);
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "sensor settings again: 0x%08lx", static_cast<unsigned long>(hr));
}

void EngineQueueHost::SendStreamPairList()
{
    const HRESULT hr = SendPairList17(engine_->DriverControl(), engine_->Tuning());
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "stream pair list: 0x%08lx", static_cast<unsigned long>(hr));
}

void EngineQueueHost::DeriveTorchState()
{
    const RequestState& requests = engine_->Properties().State();
    if (requests.torchOn && torchPower_ == 0)
        torchPower_ = requests.torchPower != 0 ? requests.torchPower : kTorchFullPower;
    else if (!requests.torchOn && !focus_.AssistActive())
        torchPower_ = 0;
    torchState_ = torchPower_ != 0 ? 1u : 2u;
}

void EngineQueueHost::DumpPersistedDataIfAsked()
{
    if (!IsDumpFlagSet(kDumpPersistedData))
        return;
    const HRESULT hr = engine_->DumpPersistedData();
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "persisted 3A data dump: 0x%08lx", static_cast<unsigned long>(hr));
}

void EngineQueueHost::RestoreExposurePriority()
{
    engine_->Loop().AeInput().priority_mode = savedPriority_;
}

// ---- CaptureHost

void EngineQueueHost::Run3A()
{
    engine_->Loop().Run3AAndWex(0);
}

bool EngineQueueHost::ExposureConverged()
{
    const ResultSlot* slot = engine_->Loop().CurrentResultSlot();
    return slot != nullptr && slot->result.exposure_count != 0 && slot->result.exposures[0].converged != 0;
}

uint32_t EngineQueueHost::FlashDecision()
{
    const ResultSlot* slot = engine_->Loop().CurrentResultSlot();
    if (slot == nullptr || slot->result.flashes == nullptr || slot->result.flash_count == 0)
        return 0;
    const uint32_t state = slot->result.flashes[0].state;
    return state > 3 ? 3 : state;
}

uint32_t EngineQueueHost::DriverFlashStatus()
{
    const uint8_t* buffer = engine_->Loop().StatisticsBuffer();
    static_assert(Driver::kStatisticsFlashStatus < kStatisticsBufferBytes, "statistics buffer");
    return buffer != nullptr ? buffer[Driver::kStatisticsFlashStatus] & 3u : 0u;
}

void EngineQueueHost::RepublishCurrentSlot()
{
    if (ResultSlot* slot = engine_->Loop().CurrentResultSlot())
        engine_->Loop().PassThrough(slot->result.exposure_count, &slot->result);
}

HRESULT EngineQueueHost::SubmitTrigger(const Driver::PropertyRecord& record)
{
    return Driver::SubmitPropertyRecord(engine_->DriverControl(), &record);
}

void EngineQueueHost::MarkParameterBuffer(bool clear)
{
    uint8_t* buffer = engine_->Libraries().DriverBuffer();
    if (buffer == nullptr)
        return;
    if (clear)
        std::memset(buffer, 0, qv::IspBuffer::kBytes);
    const uint32_t word = clear ? 1u : 0u;
    std::memcpy(buffer + sizeof(uint32_t), &word, sizeof(word));
}

void EngineQueueHost::SetFlashFields(uint32_t fields)
{
    engine_->Loop().MutableMainParams().flash_stage = fields;
    engine_->Loop().MutableSecondParams().flash_stage = fields;
}

void EngineQueueHost::EnableAeAfRuns()
{
    focus_.Words().aeRunEnable = 1;
    focus_.Words().afRunEnable = 1;
}

bool EngineQueueHost::SequenceFlashNeeded(int32_t aeFlashMode)
{
    UpdateCaptureConditions();
    // The states' flash mode: 0 automatic, 1 off, 2 on.
    capture_.Conditions().flashMode = aeFlashMode == 1 ? 2u : aeFlashMode == 0 ? 0u : 1u;
    return capture_.FlashNeeded();
}

// ---- IterationSteps

bool EngineQueueHost::CaptureStep()
{
    // An active photo sequence takes the frame's step in place of the capture states.
    if (engine_->PhotoSequence().Active()) {
        uint32_t frameNumber = 0;
        std::memcpy(&frameNumber, engine_->Loop().StatisticsBuffer() + qv::DriverStatistics::kFrameNumber,
                    sizeof(frameNumber));
        const HRESULT hr = engine_->PhotoSequence().Step(frameNumber);
        if (FAILED(hr))
            Trace::Write(Trace::kWarning, 0, "photo sequence step 0x%08lx", static_cast<unsigned long>(hr));
        return true;
    }
    UpdateCaptureConditions();
    if (notifications_.CaptureMode() == 4 && capture_.State() == StillCaptureStates::kFlashDone) {
        StepCaptureState6();
        return true;
    }
    if (!capture_.Active())
        return false;
    if (capture_.State() > StillCaptureStates::kCaptureNow || capture_.State() == StillCaptureStates::kFlashDone)
        return true;
    capture_.Step();
    if (!capture_.Pending())
        notifications_.SetStillPending(false);
    return true;
}

bool EngineQueueHost::StatisticsWanted()
{
    PhotoSequenceController& sequence = engine_->PhotoSequence();
    if (!sequence.Active())
        return true;
    return !StillCaptureStates::SequenceHoldsStatistics(sequence.State(), sequence.FinishSends(), capture_.State(),
                                                        capture_.Countdown());
}

void EngineQueueHost::StepCaptureState6()
{
    capture_.StepFlashDone();
}

void EngineQueueHost::TimerSteps()
{
    FrameLoop& loop = engine_->Loop();
    if (focus_.Running()) {
        qv_oxa_af_results af = {};
        const uint32_t state = loop.LastFocusState();
        af.status = state == kFocusFailed ? 4u : state == kFocusFocused ? 3u : 2u;
        af.converged = state == kFocusFocused ? 1 : 0;
        focus_.StepFocusRun(&af, 0, 0, false, ExposureConverged());
    }
    confirmation_.StepRegionConfirmation(autoFocus_.available, &LockExposure, this);
    confirmation_.AddToMask(loop.NotificationBits() & kFrameNotifications);
    const HRESULT hr = confirmation_.ConfirmChanges(engine_->DriverControl());
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "change confirmation 0x%08lx", static_cast<unsigned long>(hr));
}

// ---- ZoomHost

HRESULT EngineQueueHost::SendZoomIndex(uint32_t index)
{
    return Driver::SetProperty(engine_->DriverControl(), Driver::KSPROPSETID_KSPlugin, kZoomIndexProperty, &index,
                               sizeof(index));
}

bool EngineQueueHost::StabilisationEnabled()
{
    const Stabilisation* dvs = engine_->Loop().Context().stabilisation;
    return dvs != nullptr && dvs->Made() && engine_->Loop().Switches().stabilisation;
}

void EngineQueueHost::SetStabilisationMagnitude(float magnitude)
{
    // Each stabiliser takes the magnitude; on DVK1 also the zoomed region of its input.
    Stabilisation* dvs = engine_->Loop().Context().stabilisation;
    if (dvs != nullptr)
        dvs->SetZoom(magnitude);
}

bool EngineQueueHost::StabilisationRunning()
{
    // A stabiliser configured for the stream runs every frame of it.
    const Stabilisation* dvs = engine_->Loop().Context().stabilisation;
    return dvs != nullptr && dvs->Active();
}

void EngineQueueHost::RunStabilisation(bool)
{
    Stabilisation* dvs = engine_->Loop().Context().stabilisation;
    if (dvs == nullptr || !dvs->Active())
        return;
    const HRESULT hr = dvs->Run(engine_->DriverControl(), static_cast<uint16_t>(engine_->Loop().LastLensValue()),
                                &engine_->Loop().MutableMainParams());
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "stabilisation after a zoom: 0x%08lx", static_cast<unsigned long>(hr));
}

// ---- TimerControl

HRESULT EngineQueueHost::Schedule(int index, DWORD milliseconds)
{
    CTimerAsyncCallback* timers = engine_->Timers();
    if (timers == nullptr)
        return E_UNEXPECTED;
    switch (index) {
    case 0:
        return timers->ScheduleTimer0(milliseconds);
    case 1:
        return timers->ScheduleTimer1();
    case 2:
        return timers->ScheduleTimer2();
    default:
        return E_INVALIDARG;
    }
}

void EngineQueueHost::Cancel(int index)
{
    CTimerAsyncCallback* timers = engine_->Timers();
    if (timers == nullptr)
        return;
    if (index == 0)
        timers->CancelTimer0();
    else if (index == 1)
        timers->CancelTimer1();
    else if (index == 2)
        timers->CancelTimer2();
}

// ---- FocusRunHost

HRESULT EngineQueueHost::SendAssistLight(uint32_t capabilities, bool on)
{
    const uint32_t words[2] = {capabilities, on ? 2u : 0u};
    return Driver::SetProperty(engine_->DriverControl(), Driver::KSPROPSETID_P0C2AF61E, kAssistLightProperty, words,
                               sizeof(words));
}

}  // namespace Engine
