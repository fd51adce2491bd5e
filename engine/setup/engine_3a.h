// The 3A engine of one camera: construction, Init in its stated order, Start, Uninit, the
// driver events it owns, the routine runner on a temporary multithreaded COM thread and the
// conversion of normalised regions to pixels.
//
// Lock order (outermost first); a thread holding one takes only those after it:
//   1. the control lock of CAdvCIExtControl
//   2. the callback lock of the work-queue callback (held around every event handler)
//   3. the engine's 3A lock (lock3A_), entered by every handler and control method
//   4. the infrared engine's lock (CAdvCI3AIR, device kind 9): the notification and stream-start
//      handlers take it under the 3A lock; the infrared handler never takes the 3A lock while
//      holding it (what it gives this engine is applied after it leaves its own lock)
//   5. the ring lock of either engine's FrameMetadataRing
// The timer callback's lock is taken only for its own bookkeeping, never around a handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/critical_section.h"
#include "engine/capture/photo_sequence.h"
#include "engine/capture/photo_sequence_engine.h"
#include "engine/controls/control_set.h"
#include "engine/controls/engine_control_hooks.h"
#include "engine/controls/tuning_control.h"
#include "engine/isp/library_set.h"
#include "engine/loop/frame_loop.h"
#include "engine/queues/property_engine_services.h"
#include "engine/queues/property_queue.h"
#include "engine/queues/engine_queue_host.h"
#include "engine/setup/engine_base.h"
#include "engine/setup/sensor_nvm.h"
#include "engine/capture/still_enhancement.h"
#include "engine/still_enhancement_services.h"
#include "engine/orientation_services.h"
#include "engine/video_hdr_services.h"

struct qv_mkn;

namespace Engine {

class CAdvCI3AIR;

class CAdvCI3A : public CAdvCI3ABase, public Platform::PlatformEventsObserver {
public:
    // The control's factory: this engine for kinds 0, 6 and 9, the own-ISP engine for kinds 1
    // and 2; other kinds get no engine.
    static HRESULT Create(DeviceKind kind, CAdvCIExtControl* owner, EngineServices** engine);

    explicit CAdvCI3A(CAdvCIExtControl* owner);
    ~CAdvCI3A() override;

    // ---- EngineServices
    HRESULT Init(IKsControl* driver) override;
    void Uninit() override;
    HRESULT Start(DWORD workQueue, LONG priority) override;
    HRESULT QueryControlInterface(REFIID iid, void** out) override;
    HRESULT GetSceneMode(ADVCI_SCENE_MODE* mode) override;
    HRESULT SetSceneMode(ADVCI_SCENE_MODE mode) override;
    HRESULT GetColorFX(ADVCI_COLOR_EFFECT* effect) override;
    HRESULT SetColorFX(ADVCI_COLOR_EFFECT effect) override;
    bool SelectsInputType(int pinIndex) const override;
    void SetEnhancementMediaType(int pinIndex, IMFMediaType* type) override;
    bool GetFaceDetectionSettings(uint32_t* first, uint32_t* second) const override;
    uint32_t PlatformTag() const override { return config_.PlatformTag(); }
    bool RotationEnabled() const override { return false; }
    bool CustomTypeFlag(int pinIndex) const override;
    void SetCustomTypeFlag(int pinIndex, bool mapRead) override;
    uint32_t SensorModeWord() const override { return 0; }
    FrameMetadataRing* MetadataRing() override;
    bool IsExposureReady() override;
    CaptureGateWords GetCaptureGateWords() const override { return {}; }
    HRESULT BuildFrameMakernote(MakernoteView* out, uint32_t width, uint32_t height, uint32_t streamFormat) override;
    void GetStillExposureInfo(FrameMetadataSlot* slot) override;
    HRESULT ResetPrivateStillSettings() override;
    PrivateStillSettings GetPrivateStillSettings() const override { return {}; }
    uint32_t PhotoSequenceLength() const override { return photoSequence_.FrameCount(); }
    uint64_t GetFlashFrameTime() override { return 0; }
    CameraInfo GetCameraInfo() const override;
    StillRotationWords GetStillRotationWords() const override { return {}; }

    // ---- CallbackTarget
    HANDLE GetEvent(int index) override;
    void OnDriverNotifyEvent(CriticalSection& callbackLock) override;
    void OnPropertyEvent() override;
    void OnStatisticsEvent() override;
    void OnTimer(int index) override;

    // ---- driver queues and side loops
    EngineQueueHost& Queues() { return *queues_; }
    // A still trigger from the property queue: kept until exposure and flash are ready.
    void OnStillTrigger(const ::Driver::PropertyRecord& request);
    // The HDR and low-light stills' road: the driver's two configuration requests and the
    // notice that the still's frames are in (merged and handed back to the driver).
    bool OnHdrRequest(const uint8_t (&config)[kStillEnhancementConfigSize]);
    bool OnLowLightRequest(const uint8_t (&config)[kStillEnhancementConfigSize]);
    void OnStillFrameDue();
    // The zoom value of a zoom request (1 to 61).
    void SetDigitalZoom(int32_t value);
    HRESULT GetFlashState(uint64_t* out);
    bool IsInfraredFrame();
    // The TRN_WEX instances made again for a new sensor mode (its 684-byte record).
    HRESULT RebuildIspConfiguration(const uint8_t* sensorMode, size_t size);

    // ---- the frame loop
    // The loop works on the engine's driver, rings, configuration and makernote, and on the
    // libraries given here (any may be null: their steps then answer as absent).
    HRESULT BindLoop(const LoopContext& libraries);
    void BindProperties();
    FrameLoop& Loop() { return loop_; }
    void PassThrough(uint32_t exposureCount, const qv_oxa_ae_results* result) override;
    void SetFrameKind(int32_t kind);
    void SetFaceResults(const qv_oxa_roi_list* faces);
    // The persisted 3A data into the dump folder, named after the sensor.
    HRESULT DumpPersistedData();

    // ---- set-up services
    // Runs routine(this) on a new thread in the multithreaded apartment and waits for it.
    HRESULT RunOnMtaThread(void (*routine)(CAdvCI3A* engine));
    // A region in the normalised 31-bit space (0..0x7FFFFFFF per axis) to pixels of a frame.
    static RECT NormalizedRoiToPixels(const RECT& region, uint32_t width, uint32_t height);
    // The driver's control defaults read and applied; on failure the white-balance and focus
    // modes are applied again.
    HRESULT SyncControlDefaults();

    // ---- the variable photo sequence and the tuning control
    PhotoSequenceController& PhotoSequence() { return photoSequence_; }
    EnginePhotoSequence& SequenceEngine() { return sequenceEngine_; }
    CAdvCITuningControl& TuningControl() { return tuningControl_; }
    // Tuning named after the descriptor and the calibration file (a path the caller confined
    // to the tuning folder), the libraries made again. A failure leaves the engine running
    // on what it had.
    HRESULT ReloadTuningFiles(const SensorDescriptor& descriptor, const std::wstring& calibration);

    // ---- files and dumps
    HRESULT ReadNvmFile(const wchar_t* path, size_t chars);
    void DumpFrame(const void* frame, uint32_t size, uint32_t width, uint32_t height, uint32_t frameValue,
                   int64_t time, int32_t sequence);
    HRESULT BuildRawFrameMakernote(qv_binary_data* out, uint32_t width, uint32_t height, uint32_t format);
    void ResetMakernote(qv_mkn* makernote);
    HRESULT CopyTwelveBytes(uint8_t (&target)[12], const void* source);

    // ---- library instances
    // Init makes them (CreateLibraries, and CreateInfraredLibraries for an RGB-IR camera);
    // RecreateLibraries makes them again on a tuning reload or a change of NVM; Uninit releases
    // them. Each is whole or absent: while absent (after a failed recreation) every pointer
    // below is null and the frame loop skips its 3A run. Called, and the instances used, under
    // the 3A lock once the engine is started.
    HRESULT CreateLibraries();
    HRESULT RecreateLibraries();
    HRESULT CreateInfraredLibraries();
    // 0 or 2: the primary instances, 1: the infrared ones; any other mode changes nothing.
    void SelectInstance(int32_t mode);
    void ReleaseLibraries();
    // The step after each creation of the set (Init and every recreation): what reads the
    // instances takes the new ones.
    virtual HRESULT OnLibrariesCreated();
    // The statistics the loop last handed to the 3A library, handed again to a new instance.
    void SetLastStatistics(const qv_oxa_statistics_input* input) { lastStatistics_ = input; }

    LibrarySet& Libraries() { return libraries_; }
    // The selected channel's 3A handle, TRN_WEX and pipe (the primary ones unless mode 1).
    qv_oxa_handle* Handle3A() const { return libraries_.Selected3A(); }
    TRN_WEX* MainWex() const { return libraries_.SelectedWex(); }
    ConfigurationPipe* MainPipe() const { return libraries_.SelectedPipe(); }
    // The multi-exposure instance writes into MultiPipe(0) and MultiPipe(1); the second
    // instance into SecondPipe().
    TRN_WEX* MultiWex() const { return libraries_.Wex().Multi(); }
    TRN_WEX* SecondWex() const { return libraries_.Wex().Second(); }
    ConfigurationPipe* SecondPipe() const { return libraries_.Wex().PipeAt(WexInstances::kSecond); }
    ConfigurationPipe* MultiPipe(int i) const
    {
        return i >= 0 && i < 3 ? libraries_.Wex().PipeAt(static_cast<WexInstances::Pipe>(WexInstances::kMulti0 + i))
                               : nullptr;
    }
    qv::Hemvo2500_StatisticsConverter* Converter() const { return libraries_.Converter(); }
    const qv_cmc_t* Characterisation() const { return libraries_.Characterisation(); }

    CriticalSection& Lock3A() { return lock3A_; }
    // The infrared channel's engine of device kind 9; null for other kinds or when its Init failed.
    CAdvCI3AIR* InfraredEngine() const { return infrared_.get(); }
    // The application control interfaces (their methods take the 3A lock themselves).
    ControlSet& ControlInterfaces() { return *controlSet_; }
    const EngineControls& Controls() const { return controls_; }
    EngineControls& MutableControls() { return controls_; }
    // The driver's application requests and the state they set.
    PropertyQueue& Properties() { return properties_; }
    SensorNvmHolder* Nvm() { return nvm_.get(); }
    CpfStore* Tuning() const { return tuning_.get(); }
    CpfStore* VideoTuning() const { return videoTuning_.get(); }
    const std::vector<uint8_t>& TuningCopy() const { return tuningCopy_; }
    qv_mkn* Makernote() const { return libraries_.Makernote(); }
    IKsControl* DriverControl() const { return driver_; }
    CTimerAsyncCallback* Timers() const { return timerCallback_; }
    bool Started() const { return workQueueCallback_ != nullptr; }
    bool EventsEnabled() const { return eventsEnabled_; }
    // The HDR and low-light stills; null when the module installed no factory.
    StillEnhancementServices* StillEnhancements() const { return stillEnhancements_.get(); }
    const StillEnhancementRoad& StillRoad() const { return stillRoad_; }
    // The tuning data of the current capture mode's store; null without one.
    const qv_binary_data* CaptureModeTuningData() const;
    VideoHdrServices* VideoHdr() const { return videoHdr_.get(); }
    // The accelerometer's readings: the device's turn (DeviceDegrees; -1 before any reading
    // that tells one) for the face search, and how many readings came.
    void OnPlatformEvent(const Platform::AccelerometerReading* reading) override;
    int32_t DeviceOrientation() const { return deviceDegrees_.load(); }
    uint32_t PlatformEvents() const { return platformEvents_.load(); }
    OrientationServices* Orientation() const { return orientation_.get(); }

private:
    HRESULT InitSteps();
    LoopContext LibrariesForLoop();
    // The NVM the libraries are made from: the video holder in capture mode 2, else the still one.
    const SensorNvmHolder* NvmForCaptureMode();
    void StopCallbacks();
    void DisableEvents();
    static void ReadOrientationSupported(CAdvCI3A* engine);
    // The accelerometer subscription, made and released on a temporary MTA thread.
    static void AttachOrientation(CAdvCI3A* engine);
    static void DetachOrientation(CAdvCI3A* engine);

    CriticalSection lock3A_;
    CriticalSection statisticsLock_;
    CriticalSection runLock_;
    ::Driver::DriverEvents events_;
    bool eventsCreated_ = false;
    bool eventsEnabled_ = false;
    C3AWorkQueueAsyncCallback* workQueueCallback_ = nullptr;
    CTimerAsyncCallback* timerCallback_ = nullptr;
    std::unique_ptr<CpfStore> tuning_;
    std::unique_ptr<CpfStore> videoTuning_;
    std::unique_ptr<CpfStore> irTuning_;
    std::vector<uint8_t> tuningCopy_;
    std::unique_ptr<SensorNvmHolder> nvm_;
    EngineControls controls_;
    LibrarySet libraries_;
    // Size word, then the tuning blob each channel of the set was made from.
    std::vector<uint8_t> libraryTuning_;
    std::vector<uint8_t> infraredTuning_;
    std::unique_ptr<SensorNvmHolder> infraredNvm_;
    std::unique_ptr<SensorNvmHolder> videoNvm_;
    const qv_oxa_statistics_input* lastStatistics_ = nullptr;
    uint32_t rawFormat_ = 0;
    bool customType_[3] = {};
    WexIspStage ispStage_{&libraries_.Wex()};
    FrameLoop loop_;
    LoopContext loopLibraries_;
    std::unique_ptr<StillEnhancementServices> stillEnhancements_;
    StillEnhancementRoad stillRoad_;
    std::unique_ptr<VideoHdrServices> videoHdr_;
    std::unique_ptr<OrientationServices> orientation_;
    std::atomic<int32_t> deviceDegrees_{-1};
    std::atomic<uint32_t> platformEvents_{0};
    EngineRequestServices requestServices_{this};
    PropertyQueue properties_;
    std::unique_ptr<EngineQueueHost> queues_;
    std::unique_ptr<CAdvCI3AIR> infrared_;
    EngineControlHooks controlHooks_{this};
    std::unique_ptr<ControlSet> controlSet_;
    EnginePhotoSequence sequenceEngine_{this};
    PhotoSequenceController photoSequence_;
    CAdvCITuningControl tuningControl_{this};
};

}  // namespace Engine
