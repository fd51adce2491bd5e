// The engine's per-frame 3A loop: one iteration per statistics event of the driver (fetch,
// convert and hand over the statistics, claim the frame's metadata slot, run 3A and the ISP
// configuration, publish, advance the exposure index), the run of every algorithm in its
// fixed order with the driver records it causes, the AE bracketing ring, and the engine
// operations the streams call around it. The loop owns the per-frame state; the libraries
// and rings it works on come in through LoopContext. Callers hold the engine's 3A lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "engine/driver_protocol.h"
#include "engine/loop/loop_context.h"
#include "engine/loop/zoom_smoother.h"
#include "engine/setup/ae_result_ring.h"
#include "platform/wex/trn_wex.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_ae.h"
#include "qv/qv_oxa_af.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_pa.h"
#include "qv/qv_oxa_sa.h"
#include "qv/qv_exc.h"
#include "qv/qv_oxa_statistics.h"

struct FrameMetadataSlot;

namespace Engine {

// Sizes of the driver records the loop reads.
constexpr size_t kStatisticsBufferBytes = Driver::kStatisticsBufferSize;
constexpr size_t kSensorModeBytes = Driver::kSensorModeSize;
constexpr size_t kSensorModeWordOffset = 132;

// Notification bits of one frame, acted on by the notification step.
constexpr uint32_t kNotifyFocus = 1u << 0;
constexpr uint32_t kNotifyExposure = 1u << 1;
constexpr uint32_t kNotifyWhiteBalance = 1u << 2;
constexpr uint32_t kNotifyColourTemperature = 1u << 4;

// Focus states sent to the driver.
constexpr uint32_t kFocusSearching = 2;
constexpr uint32_t kFocusFocused = 3;
constexpr uint32_t kFocusFailed = 4;
constexpr uint32_t kLensValueWithoutAf = 100;

struct AlgorithmSwitches {
    bool ae = true;
    bool af = true;
    bool awb = true;
    bool gbce = true;
    bool dsd = true;
    bool paSa = true;
    bool stabilisation = false;
};

// The AE bracketing ring: four planned result slots fed to the sensor frame by frame.
struct BracketState {
    static constexpr uint32_t kSlots = 4;
    AeResultRing slots;  // planned sets; slot k at index k
    bool requested = false;
    bool running = false;
    uint16_t requestedCount = 1;
    uint16_t index = 0;
    uint32_t entryCounts[kSlots] = {};
    uint32_t framesPending = 0;
};

// What each step of one run found, for the steps after it.
struct RunFrame {
    uint32_t stillPipe = 0;
    const qv_oxa_af_results* af = nullptr;
    const qv_oxa_ae_results* ae = nullptr;
    const qv_oxa_gbce_results* gbce = nullptr;
    const qv_oxa_sa_results* sa = nullptr;
    bool aeApplied = false;
};

class FrameLoop {
public:
    FrameLoop();
    ~FrameLoop() = default;
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // The libraries and rings to work on; allocates the statistics buffer once. E_OUTOFMEMORY
    // when it cannot.
    HRESULT Bind(const LoopContext& context);
    const LoopContext& Context() const { return context_; }

    // ---- the iteration
    void OnStatisticsEvent();
    HRESULT ProcessStatistics();
    HRESULT FetchStatistics();
    HRESULT ReallocateStatisticsBuffer();
    // A kept copy of a driver statistics buffer handed to the 3A library once more (its grids
    // converted, its own timestamp); the next frame's statistics replace it as usual.
    HRESULT HandOverStatisticsCopy(const uint8_t* buffer, size_t size);
    // The sensor mode record just read: the mode's timing for the exposure module and the
    // exposure the sensor starts with for the results ring.
    void TakeSensorMode();
    void SetFrameKind(int32_t kind);

    // ---- one run
    void Run3AAndWex(uint32_t stillPipe);
    void ApplyAeResults(const qv_oxa_ae_results* result);

    // ---- the bracketing ring
    void InitBracketSlots();
    const qv_oxa_ae_results* RunBracketAe();
    void ApplyBracketAe();
    void PassThrough(uint32_t exposureCount, const qv_oxa_ae_results* result);
    void StartBracket(uint16_t requestedCount);

    // ---- operations the streams and the driver handlers call
    void GetStillExposureInfo(FrameMetadataSlot* slot);
    HRESULT ResetPrivateStillSettings();
    bool IsExposureReady();
    // Faces of the frame for 3A; null clears them (no face detection yet).
    void SetFaceResults(const qv_oxa_roi_list* faces);
    // Writes the persisted 3A data as "<folder>\<prefix>_oxad.bin".
    HRESULT DumpPersistedData(const wchar_t* folder, const wchar_t* prefix);
    // The multi-exposure set for the video-HDR controller; S_FALSE while there is none.
    HRESULT SendMultiExposureConfig(const qv_oxa_ae_results* result);
    // A stream start: the driver's capture mode; a change resets the results ring.
    void SetCaptureMode(int32_t mode);
    void SetFrameRate(uint32_t framesPerSecond) { frameRate_ = framesPerSecond; }
    // The engine's frame-duration limit (microseconds, -1 none) the exposure is bounded by,
    // from the stream start and the exposure-priority and frame-rate requests; until the engine
    // sets one the loop bounds by the frame time itself.
    void SetFrameDurationLimit(int32_t microseconds)
    {
        durationLimitUs_ = microseconds;
        durationLimitSet_ = true;
    }
    int32_t FrameDurationLimit() const { return durationLimitUs_; }
    void SetMultiExposure(uint16_t count);

    // ---- state read by the engine, camsim and tests
    int32_t CaptureMode() const { return captureMode_; }
    uint16_t ExposureIndex() const { return exposureIndex_; }
    uint16_t ExposureCount() const { return exposureCount_; }
    uint32_t Iterations() const { return iterations_; }
    bool StatisticsHandedOver() const { return statisticsHandedOver_; }
    uint32_t LastFocusState() const { return lastFocusState_; }
    uint32_t LastLensValue() const { return lastLens_; }
    uint32_t NotificationBits() const { return notifications_; }
    const qv_oxa_awb_results& WhiteBalanceCopy() const { return wbCopy_; }
    const qv_oxa_statistics_input& StatisticsInput() const { return statistics_; }
    const qv_exc_sensor_descriptor* SensorTiming() const { return aeInput_.sensor_descriptor; }
    const NPX3WEXRuntimeParams& MainParams() const { return mainParams_; }
    const NPX3WEXRuntimeParams& SecondParams() const { return secondParams_; }
    NPX3WEXRuntimeParams& MutableMainParams() { return mainParams_; }
    NPX3WEXRuntimeParams& MutableSecondParams() { return secondParams_; }
    const uint8_t* EngineBuffer() const { return engineBuffer_.data(); }
    const uint8_t* StatisticsBuffer() const { return statisticsBuffer_.data(); }
    ResultSlot* CurrentResultSlot();
    BracketState& Bracket() { return bracket_; }
    AlgorithmSwitches& Switches() { return switches_; }
    ZoomSmoother& Zoom() { return zoom_; }
    qv_oxa_ae_input& AeInput() { return aeInput_; }
    qv_oxa_af_input& AfInput() { return afInput_; }
    qv_oxa_awb_input& AwbInput() { return awbInput_; }
    qv_oxa_pa_input& PaInput() { return paInput_; }
    void SetSkipInterval(uint32_t n) { skipInterval_ = n; }
    void SetStatisticsPaused(bool paused) { statisticsPaused_ = paused; }
    void SetSkip3AOnce() { skip3AOnce_ = true; }
    void SetFocusNotifyRequest() { focusNotifyRequest_ = true; }

private:
    using Step = void (FrameLoop::*)(RunFrame& frame);
    struct NamedStep {
        const char* name;
        Step step;
    };
    static const NamedStep kRunSteps[];

    // Steps of one run, in order.
    void StepSensorEvents(RunFrame& frame);
    void StepSharing(RunFrame& frame);
    void StepAf(RunFrame& frame);
    void StepAe(RunFrame& frame);
    void StepRingValues(RunFrame& frame);
    void StepAwb(RunFrame& frame);
    void StepGbce(RunFrame& frame);
    void StepDsd(RunFrame& frame);
    void StepPaSa(RunFrame& frame);
    void StepIspConfiguration(RunFrame& frame);
    void StepSecondPipe(RunFrame& frame);
    void StepMakernote(RunFrame& frame);
    void StepMultiExposureCleanUp(RunFrame& frame);

    const OxaApi& Api() const { return *context_.api; }
    uint32_t Depth() const { return context_.ringDepth; }
    bool MultiExposure() const { return multiExposure_ && exposureCount_ > 1; }
    bool LastExposureOfSet() const { return exposureIndex_ + 1u >= exposureCount_; }
    bool InfraredKind() const;
    void ForgetLibraryResults();
    void AdvanceExposureIndex();
    void PublishIfPrepared(HRESULT prepared);
    HRESULT PrepareMetadataSlot();
    void SetFrameParameters(ResultSlot* slot);
    void SendExposureToSensor(const ResultSlot* slot);
    void SendLensForResult(const qv_oxa_af_results* result);
    void TakeLensPosition();
    void KeepIspInForce(const qv_oxa_pa_results& result);

    LoopContext context_;

    // Iteration.
    uint32_t iterations_ = 0;
    uint32_t eventPending_ = 0;
    int32_t captureMode_ = -1;
    uint32_t mode5Frames_ = 0;
    bool mode5Latch_ = false;
    uint32_t skipInterval_ = 0;
    uint32_t skipCounter_ = 0;
    bool statisticsPaused_ = false;
    bool skip3AOnce_ = false;
    bool ran3A_ = false;
    bool aeResultPresent_ = false;
    bool statisticsHandedOver_ = false;
    bool frameKeyRead_ = false;  // the buffer's header belongs to this frame
    uint32_t notifications_ = 0;
    uint16_t exposureIndex_ = 0;
    uint16_t exposureCount_ = 1;
    bool multiExposure_ = false;
    bool exposuresValid_ = false;
    bool focusCapturePending_ = false;
    uint32_t frameRate_ = 30;
    int32_t durationLimitUs_ = -1;
    bool durationLimitSet_ = false;
    std::vector<uint8_t> statisticsBuffer_;
    uint8_t sensorMode_[kSensorModeBytes] = {};
    qv_exc_sensor_descriptor sensorTiming_ = {};
    qv_oxa_statistics_input statistics_ = {};
    qv_oxa_frame_parameters frameParameters_ = {};
    // The white balance, colour matrix and black levels the ISP was last configured with: the
    // statistics of the next frame were taken through them.
    qv_oxa_isp_parameters ispInForce_ = {};
    bool hasIspInForce_ = false;
    qv_oxa_frame_kind frameKinds_[1] = {};
    qv_oxa_rgbs_grid* rgbsGrids_[3] = {};
    qv_oxa_af_grid* afGrids_[3] = {};
    qv_oxa_roi_list faces_ = {};
    qv_oxa_roi faceStorage_[QV_OXA_ROI_MAX] = {};
    ResultSlot* storedSetSlot_ = nullptr;
    ZoomSmoother zoom_;
    bool zoomRequest_ = false;

    // Run.
    AlgorithmSwitches switches_;
    qv_oxa_ae_input aeInput_ = {};
    qv_oxa_ae_manual_limits manualLimits_ = {};
    qv_oxa_af_input afInput_ = {};
    qv_oxa_af_manual afManual_ = {};
    qv_oxa_awb_input awbInput_ = {};
    qv_oxa_gbce_input gbceInput_ = {};
    qv_oxa_dsd_input dsdInput_ = {};
    qv_oxa_pa_input paInput_ = {};
    qv_oxa_sa_input saInput_ = {};
    static constexpr uint32_t kPaExposures = 3;
    qv_oxa_pa_input paInputs_[kPaExposures] = {};
    qv_oxa_pa_results paCopies_[kPaExposures] = {};
    const qv_oxa_gbce_results* lastGbce_ = nullptr;
    bool awbRunOn_ = true;
    qv_oxa_sensor_events sensorEvents_ = {};
    qv_oxa_sensor_event accelerometer_ = {};
    bool sensorEventsPending_ = false;
    qv_oxa_af_results afCopy_ = {};
    bool afLocked_ = false;
    bool afChanged_ = false;
    bool focusNotifyRequest_ = false;
    bool focusLockAfterConvergence_ = false;
    uint32_t lastFocusState_ = 0;
    uint32_t lastLens_ = kLensValueWithoutAf;
    int32_t lastLensSent_ = -1;
    uint64_t lastLensSentTime_ = 0;  // statistics clock of the frame whose result moved the lens
    uint32_t lastFlicker_ = 3;
    bool flickerChanged_ = false;
    uint32_t aeStatusFlags_ = 0;
    bool aeLocked_ = false;
    bool lockAeOnConvergence_ = false;
    bool exposureRequest_ = false;
    bool aeConvergedInCapture_ = false;
    bool captureStatesActive_ = false;
    bool applyAeLate_ = false;
    qv_oxa_awb_results wbCopy_ = {};
    bool copyWhiteBalance_ = true;
    uint32_t manualCctRange_[2] = {6500, 6500};
    uint32_t manualWbMode_ = 0;
    uint32_t lastCct_ = 6500;
    bool awbLocked_ = false;
    bool lockAwbOnConvergence_ = false;
    bool whiteBalanceRequest_ = false;
    uint32_t lastScene_ = 0;
    const qv_oxa_pa_results* currentPa_ = nullptr;
    const qv_oxa_awb_results* currentWb_ = nullptr;
    const qv_oxa_sa_results* currentSa_ = nullptr;
    NPX3WEXRuntimeParams mainParams_ = {};
    NPX3WEXRuntimeParams secondParams_ = {};
    NPX3WEXRuntimeParams multiParams_[2] = {};
    bool stillPipeEnabled_ = false;
    std::vector<uint8_t> engineBuffer_;
    ExposureTail currentTail_ = {};

    // Still.
    bool privateStillMode_ = false;
    bool exposureGateArmed_ = false;
    bool forcedReady_ = false;

    BracketState bracket_;
};

}  // namespace Engine
