// The engine's side loops around the 3A iteration, on the engine's frame loop, rings and
// driver: the notification queue, the flash-still states, the digital zoom, the change
// confirmations with their timers, the focus run, the flash state and the infrared test.
// Every call is made under the engine's 3A lock (the timer handlers take it first).
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/critical_section.h"
#include "engine/capture/camera_queries.h"
#include "engine/capture/change_confirmation.h"
#include "engine/capture/digital_zoom.h"
#include "engine/capture/focus_run.h"
#include "engine/capture/still_capture_states.h"
#include "engine/loop/loop_context.h"
#include "engine/queues/notification_queue.h"

namespace Engine {

class CAdvCI3A;

class EngineQueueHost final : public NotificationHost,
                              public CaptureHost,
                              public IterationSteps,
                              public ZoomHost,
                              public TimerControl,
                              public FocusRunHost {
public:
    explicit EngineQueueHost(CAdvCI3A* engine);
    EngineQueueHost(const EngineQueueHost&) = delete;
    EngineQueueHost& operator=(const EngineQueueHost&) = delete;

    NotificationQueue& Notifications() { return notifications_; }
    StillCaptureStates& Capture() { return capture_; }
    DigitalZoom& Zoom() { return zoom_; }
    ChangeConfirmation& Confirmation() { return confirmation_; }
    FocusRun& Focus() { return focus_; }
    FlashStateCache& FlashState() { return flashState_; }
    CriticalSection& VideoHdrLock() { return videoHdrLock_; }
    void SetVideoHdr(VideoHdrService* vhdr) { vhdr_ = vhdr; }
    bool AutoFocusAvailable() const { return autoFocus_.available; }
    void SetAutoFocus(const AutoFocusAvailability& a) { autoFocus_ = a; }

    // The application's still trigger (a video-control mode request with the trigger flag).
    void OnStillTrigger(const Driver::PropertyRecord& request);
    // Timers 0 to 2, from the timer callback with the 3A lock held.
    void OnTimer(int index);
    // Capture mode 4, state 6.
    void StepCaptureState6();
    bool IsInfraredFrame();

    // ---- NotificationHost
    IKsControl* NotificationDriver() override;
    void ResetResults(bool keepLastPublished) override;
    void Restart3A() override;
    void CancelZoom() override { zoom_.Cancel(); }
    uint32_t SkipInterval() override;
    void SetSkipInterval(uint32_t interval) override;
    void SetStreamTiming(int32_t captureMode, uint32_t frameRate, int32_t durationLimitUs) override;
    HRESULT RebuildIsp(const uint8_t* sensorMode, size_t size) override;
    void RunFirst3A(bool forCapture) override;
    void ClearRegionAndZoom() override;
    void OnControlNotice(const GUID& set, const uint8_t* body, size_t size) override;
    void SetStillFlashState(uint32_t state) override { capture_.SetFlashState(state); }
    void RunStill3A() override;
    bool FlashModeOn() override;
    bool TorchOn() override { return torchPower_ != 0; }
    void EndPendingFlashStill() override { capture_.EndPending(); }
    void SaveExposurePriority() override;
    void RestoreExposurePriority() override;
    VideoHdrService* VideoHdr() override { return vhdr_; }
    StillEnhancementServices* StillEnhancements() override;
    const qv_binary_data* TuningData() override;
    void OnStillFrameDue() override;
    uint32_t PlatformTag() override;
    uint8_t ModulePosition() override;
    void ReloadSensorSettings() override;
    void SendStreamPairList() override;
    void DeriveTorchState() override;
    void DumpPersistedDataIfAsked() override;
    // 0 unknown, 1 on, 2 off: the torch as the stream started with it.
    uint32_t TorchState() const { return torchState_; }

    // ---- CaptureHost
    void Run3A() override;
    bool ExposureConverged() override;
    uint32_t FlashDecision() override;
    uint32_t DriverFlashStatus() override;
    void RepublishCurrentSlot() override;
    HRESULT SubmitTrigger(const Driver::PropertyRecord& record) override;
    void MarkParameterBuffer(bool clear) override;
    void SetFlashFields(uint32_t fields) override;
    void EnableAeAfRuns() override;
    // The flash check for a photo sequence's first frame, with the flash mode its item put into
    // the AE input (0 automatic, 1 forced, 2 never): true when the states take the flash.
    bool SequenceFlashNeeded(int32_t aeFlashMode);

    // ---- IterationSteps
    bool SkipIteration() override { return notifications_.ConfigurationInvalid(); }
    bool CaptureStep() override;
    void ZoomMoved(float factor) override { zoom_.ApplyZoomFactor(factor); }
    void TimerSteps() override;
    bool StatisticsWanted() override;

    // ---- ZoomHost
    HRESULT SendZoomIndex(uint32_t index) override;
    bool StabilisationEnabled() override;
    void SetStabilisationMagnitude(float magnitude) override;
    bool StabilisationRunning() override;
    void RunStabilisation(bool firstRun) override;

    // ---- TimerControl
    HRESULT Schedule(int index, DWORD milliseconds) override;
    void Cancel(int index) override;

    // ---- FocusRunHost
    void SetTorchPower(uint32_t power) override { torchPower_ = power; }
    uint32_t TorchPower() override { return torchPower_; }
    HRESULT SendAssistLight(uint32_t capabilities, bool on) override;
    void SetCaptureState(uint32_t state) override { capture_.SetState(state); }

private:
    void UpdateCaptureConditions();

    CAdvCI3A* engine_;
    NotificationQueue notifications_;
    StillCaptureStates capture_;
    DigitalZoom zoom_;
    ChangeConfirmation confirmation_;
    FocusRun focus_;
    FlashStateCache flashState_;
    InfraredFrameTest infrared_;
    AutoFocusAvailability autoFocus_;
    CriticalSection videoHdrLock_;
    VideoHdrService* vhdr_ = nullptr;
    uint32_t skipInterval_ = 0;
    bool skipSet_ = false;  // else the interval the settings block gave
    uint32_t torchPower_ = 0;
    uint32_t torchState_ = 0;
    uint32_t savedPriority_ = 0;
    uint32_t priority_ = 0;
};

}  // namespace Engine
