// The engine of the infrared channel of an RGB-IR camera (device kind 9), made by the colour
// engine beside itself: its own statistics event, tuning, characterisation, configuration
// pipe with its TRN_WEX, one-input 3A handle, stabiliser, embedded-data decoder, statistics
// converter and makernote. Each infrared statistics event runs one iteration: the statistics
// read and handed to its 3A handle, a single-pipe 3A run, the exposure sent to the sensor.
//
// Locks. The infrared engine has a lock of its own, placed in the engine's lock order (see
// engine_3a.h) right after the colour engine's 3A lock:
//   ... 3. the colour engine's 3A lock
//       4. the infrared engine's lock (lock_)
//       5. the ring locks of either engine's FrameMetadataRing
// The colour engine's handlers (notification, stream start) hold the 3A lock and may take the
// infrared lock. The infrared handler therefore never takes the 3A lock while it holds its
// own: what it gives the colour engine (the exposure the sensor now runs with, the manual
// values a pause clears) is collected under the infrared lock and applied after it is left.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/critical_section.h"
#include "engine/converter/statistics_converter.h"
#include "engine/isp/configuration_pipe.h"
#include "engine/loop/isp_stage.h"
#include "engine/loop/oxa_api.h"
#include "engine/setup/engine_base.h"
#include "engine/variants/infrared_geometry.h"
#include "qv/qv_dvs.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_ae.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_pa.h"
#include "qv/qv_oxa_sa.h"
#include "qv/qv_oxa_statistics.h"

struct qv_mkn;
struct qv_cmc_t;

namespace Engine {

class CAdvCI3A;
class SensorNvmHolder;

// True for the infrared sensor: name "OV7251" and ACPI id "ZNRT0072".
bool IsIrSensor(const SensorDescriptor& descriptor);

// What one infrared iteration runs on; Init makes them from the infrared tuning, tests hand in
// doubles. Any may be null: a missing 3A handle or converter drops the frame's 3A, a missing
// stage sends no parameter buffer.
struct InfraredLibraries {
    qv_oxa_handle* oxa = nullptr;
    const OxaApi* api = nullptr;  // null: the library's
    IspStage* isp = nullptr;
    qv::StatisticsConverter* converter = nullptr;
};

// The per-module enable switches of the infrared run.
struct InfraredSwitches {
    bool ae = true;
    bool awb = true;
    bool gbce = true;
    bool dsd = true;
    bool pa = true;
    bool sa = true;
};

class CAdvCI3AIR final : public CAdvCI3ABase {
public:
    // Run states.
    static constexpr int32_t kRunning = 0, kStarting = 1, kPaused = 2;
    // Statistics record fields (driver record offsets).
    static constexpr size_t kTimestamp = 8;  // i64, 100-ns units
    static constexpr size_t kFirstInput = 24, kSecondInput = 64;
    static constexpr size_t kGridWidth = 42, kGridHeight = 43;
    static constexpr size_t kValidFlag = 136512;
    // KSMETHODSETID_3AData ids of the infrared channel.
    static constexpr uint32_t k3ADataInfraredStatistics = 12;
    static constexpr uint32_t k3ADataMorphTable = 4;
    static constexpr size_t kMorphPayloadBytes = 56;

    // engine: the colour engine that made it (may be null in tests).
    CAdvCI3AIR(CAdvCI3A* engine, CAdvCIExtControl* owner);
    ~CAdvCI3AIR() override;

    // Any null argument: E_POINTER. Event, infrared tuning, libraries, event enabled; a failure
    // disables the event again and is returned.
    HRESULT Init(IKsControl* driver, SensorNvmHolder* nvm, const SensorDescriptor* descriptor);
    HRESULT InitLibraries();
    void DeinitLibraries();
    // The libraries an iteration runs on (Init binds its own).
    void BindLibraries(const InfraredLibraries& libraries);
    // The driver and ring without tuning or libraries (tests: the iteration over doubles).
    HRESULT InitForDriver(IKsControl* driver);

    // Run state: Start resets the rings and the statistics buffer, sets stabilisation up for the
    // stream, fills the ISP geometry and runs the 3A once, forced. Pause stops the iterations and
    // clears the manual values the infrared exposure gave the colour engine.
    HRESULT Start();
    void Pause();
    int32_t RunState() const { return runState_; }
    // The colour stream's capture mode (-1 before the first stream start): no iteration runs
    // while it is -1 or 1, and stabilisation not while it is -1. A paused engine starts again
    // with a new stream.
    void SetStreamState(int32_t mode);
    int32_t StreamState();
    // The colour engine's stream geometry; E_INVALIDARG for a zero half size.
    HRESULT SetStreamGeometry(const uint8_t (&stream)[Infrared::kStreamRecordBytes], const Infrared::CropRecord& crop,
                              const uint8_t (&extra)[Infrared::kExtraRecordBytes]);

    // ---- the steps, under the infrared lock
    HRESULT FetchStatistics();
    HRESULT ReallocateStatisticsBuffer();
    HRESULT IntakeStatistics(HRESULT fetched);
    bool PrepareStabilisation();
    bool ConfigureStabilisation(qv_dvs_configuration* used);
    HRESULT RunStabilisation();
    bool FillWexGeometry();

    // ---- EngineServices: the infrared engine serves no pin or application itself.
    HRESULT Init(IKsControl* driver) override;
    void Uninit() override;
    // Its callback waits on the infrared statistics event on the colour engine's queue; then
    // the run starts.
    HRESULT Start(DWORD workQueue, LONG priority) override;
    // Stops the callback; a handler in flight finishes first.
    void Stop();
    HRESULT QueryControlInterface(REFIID, void** out) override;
    HRESULT GetSceneMode(ADVCI_SCENE_MODE*) override { return E_NOTIMPL; }
    HRESULT SetSceneMode(ADVCI_SCENE_MODE) override { return E_NOTIMPL; }
    HRESULT GetColorFX(ADVCI_COLOR_EFFECT*) override { return E_NOTIMPL; }
    HRESULT SetColorFX(ADVCI_COLOR_EFFECT) override { return E_NOTIMPL; }
    bool SelectsInputType(int) const override { return false; }
    void SetEnhancementMediaType(int, IMFMediaType*) override {}
    bool GetFaceDetectionSettings(uint32_t*, uint32_t*) const override { return false; }
    uint32_t PlatformTag() const override { return config_.PlatformTag(); }
    bool RotationEnabled() const override { return false; }
    bool CustomTypeFlag(int) const override { return false; }
    void SetCustomTypeFlag(int, bool) override {}
    uint32_t SensorModeWord() const override { return params_.sensor_mode_word; }
    FrameMetadataRing* MetadataRing() override { return ring_.IsInitialised() ? &ring_ : nullptr; }
    bool IsExposureReady() override { return true; }
    CaptureGateWords GetCaptureGateWords() const override { return {}; }
    HRESULT BuildFrameMakernote(MakernoteView*, uint32_t, uint32_t, uint32_t) override { return E_NOTIMPL; }
    void GetStillExposureInfo(FrameMetadataSlot*) override {}
    HRESULT ResetPrivateStillSettings() override { return S_OK; }
    PrivateStillSettings GetPrivateStillSettings() const override { return {}; }
    uint32_t PhotoSequenceLength() const override { return 0; }
    uint64_t GetFlashFrameTime() override { return 0; }
    CameraInfo GetCameraInfo() const override { return {}; }
    StillRotationWords GetStillRotationWords() const override { return {}; }

    // ---- CallbackTarget: index 2 is the infrared statistics event.
    HANDLE GetEvent(int index) override;
    void OnDriverNotifyEvent(CriticalSection&) override {}
    void OnPropertyEvent() override {}
    void OnStatisticsEvent() override;

    // ---- state read by the colour engine, camsim and tests
    CriticalSection& Lock() { return lock_; }
    InfraredSwitches& Switches() { return switches_; }
    qv_oxa_ae_input& AeInput() { return aeInput_; }
    const NPX3WEXRuntimeParams& Params() const { return params_; }
    const qv_oxa_statistics_input& StatisticsInput() const { return statistics_; }
    const uint8_t* SensorMode() const { return sensorMode_; }
    const Infrared::StreamGeometry& Geometry() const { return geometry_; }
    bool StabilisationActive() const { return stabilisationActive_; }
    uint32_t Iterations() const { return iterations_; }
    uint32_t Runs3A() const { return runs3A_; }
    uint32_t ExposuresSent() const { return exposuresSent_; }
    bool EventEnabled() const { return eventEnabled_; }

private:
    // What the colour engine is to take once the infrared lock is left.
    struct HandOver {
        bool manual = false;
        int16_t iso = 0;
        int32_t exposureTimeUs = 0;
    };

    void Iterate(HandOver* handOver);
    void Run3A(bool forced, HandOver* handOver);
    void ApplyAeResult(const qv_oxa_ae_results* result, bool forced, HandOver* handOver);
    bool SendSensorExposure(const qv_oxa_ae_results* result, bool forced, HandOver* handOver);
    void PassThroughCurrent();
    void PublishMakernote();
    void GiveColourEngine(const HandOver& handOver);
    HRESULT EnableEvent();
    void DisableEvent();
    const OxaApi& Api() const { return libraries_.api != nullptr ? *libraries_.api : LibraryOxaApi(); }

    CAdvCI3A* engine_;
    CriticalSection lock_;
    SensorNvmHolder* nvm_ = nullptr;
    HANDLE event_ = nullptr;
    Driver::EventData eventData_ = {};
    bool eventEnabled_ = false;
    C3AWorkQueueAsyncCallback* callback_ = nullptr;

    // Own instances (made by InitLibraries).
    std::unique_ptr<CpfStore> tuning_;
    qv_cmc_t* cmc_ = nullptr;
    std::vector<uint8_t> parameterBuffer_;
    std::unique_ptr<ConfigurationPipe> pipe_;
    std::unique_ptr<TRN_WEX> wex_;
    std::unique_ptr<IspStage> ispStage_;
    qv_oxa_handle* oxa_ = nullptr;
    qv_mkn* makernote_ = nullptr;
    qv_dvs_handle* dvs_ = nullptr;
    qv_dvs_morph_table* morph_ = nullptr;
    bool stabilisationActive_ = false;
    std::unique_ptr<qv::Hemvo2500_StatisticsConverter> converter_;
    InfraredLibraries libraries_;

    // Per-frame state.
    int32_t runState_ = kStarting;
    int32_t streamState_ = -1;
    std::vector<uint8_t> statisticsBuffer_;
    uint8_t sensorMode_[Infrared::kSensorModeBytes] = {};
    Infrared::StreamGeometry geometry_ = {};
    qv_oxa_statistics_input statistics_ = {};
    qv_oxa_frame_parameters frameParameters_ = {};
    qv_oxa_rgbs_grid* rgbsGrids_[1] = {};
    qv_oxa_af_grid* afGrids_[1] = {};
    bool embeddedPresent_ = false;
    bool statisticsPresent_ = false;
    bool freshResult_ = false;
    NPX3WEXRuntimeParams params_ = {};
    InfraredSwitches switches_;
    qv_oxa_ae_input aeInput_ = {};
    qv_oxa_awb_input awbInput_ = {};
    qv_oxa_gbce_input gbceInput_ = {};
    qv_oxa_dsd_input dsdInput_ = {};
    qv_oxa_pa_input paInput_ = {};
    qv_oxa_sa_input saInput_ = {};
    qv_oxa_awb_results wbCopy_ = {};
    uint32_t manualCctRange_[2] = {6500, 6500};
    uint32_t iterations_ = 0;
    uint32_t runs3A_ = 0;
    uint32_t exposuresSent_ = 0;
};

}  // namespace Engine
