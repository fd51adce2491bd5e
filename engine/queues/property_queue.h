// The driver's property-request queue: the application requests that the driver queued
// (808-byte records, read one by one until the queue is empty) turned into engine state by one
// dispatcher table of (set, id) handlers, with the records the driver must get back. The queue
// is one-way: nothing answers a request, and a request of a set or id the table does not hold
// is dropped without stopping the drain.
//
// Locks: the dispatcher holds none. A handler marked as locked runs under the engine's 3A
// lock; the others reach objects that take their own lock first (the shared control's), which
// the lock order puts outside the 3A lock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/critical_section.h"
#include "base/device_kind.h"
#include "engine/capture/change_confirmation.h"
#include "engine/driver_protocol.h"

namespace Engine {

class FrameLoop;
struct EngineConfig;
struct EngineControls;

// White-balance modes of the engine.
constexpr uint32_t kWbAutomatic = 0;
constexpr uint32_t kWbManualTemperature = 5;
constexpr uint32_t kWbIlluminant = 6;   // a fixed light source, by light-source index
constexpr uint32_t kWbSpot = 9;         // measured on a point of the frame
constexpr uint32_t kWbPresetOnly = 10;  // presets 10, 11, 12 set modes 10, 11, 12
constexpr uint32_t kWbDriverDefault = 11;

// Focus modes of the engine.
constexpr uint32_t kFocusContinuous = 0;
constexpr uint32_t kFocusSingle = 1;
constexpr uint32_t kFocusManual = 2;
constexpr uint32_t kFocusLocked = 3;
constexpr uint32_t kFocusRegion = 4;

// Focus-timer delays of a continuous or single run, milliseconds.
constexpr uint32_t kFocusTimerMs = 3500;
constexpr uint32_t kLongFocusTimerMs = 20000;

// Rounds of white balance a spot measurement lasts after it started.
constexpr uint32_t kSpotRounds = 4;

// The request state the handlers write; read by the 3A iteration, the timer road and the
// control interfaces. Written under the 3A lock.
struct RequestState {
    // Video proc-amp: the bytes without a place in the runtime records.
    uint8_t saturation = 0;
    uint8_t sharpness = 0;
    uint32_t backlight = 0;   // 0 off, 1, 2 on
    uint32_t powerLine = 3;   // 0 off, 1 50 Hz, 2 60 Hz, 3 automatic
    float zoomFactor = 1.0f;  // the f32 of camera-control id 24

    // Exposure.
    bool exposureManual = false;
    int32_t exposureIndex = 0;       // exposure time 2^index seconds
    uint32_t exposureTime100ns = 0;  // of the manual exposure
    bool exposureLocked = false;
    uint32_t shutterPriority = 0;  // 0 none, else the capture-mode value 1 to 3
    float evBias = 0.0f;           // EV
    uint8_t isoRequest[Driver::kIsoRequestBytes] = {};
    uint64_t isoAdvanced = 0;
    uint32_t isoPreset = 0;  // ISO of the last exposure preset; 0 automatic
    uint32_t autoExposurePriority = 0;
    uint32_t frameDurationLimitUs = 0;  // 0: no limit
    uint32_t variableFrameRate = 0;

    // White balance.
    uint32_t whiteBalanceMode = kWbAutomatic;
    uint32_t requestedTemperature = 0;  // kelvin
    uint32_t appliedTemperature = 0;
    uint32_t lightSource = 0;  // 0 none, else the illuminant of the preset
    uint32_t illuminantPreset = 0;  // the extended control's preset 1 to 6 of the illuminant
    bool whiteBalanceLocked = false;
    bool spotActive = false;
    uint32_t spotSavedMode = kWbAutomatic;
    int32_t spotPoint[2] = {};  // 3A coordinates, 1/8192 of the frame
    uint32_t spotRoundsLeft = 0;

    // Focus.
    uint32_t focusMode = kFocusContinuous;
    int32_t lensPosition = 0;
    uint32_t focusPriority = 0;
    bool focusRunCancelled = false;

    // Torch and flash.
    bool torchOn = false;
    uint32_t torchPower = 0;
    uint64_t flashFlags = 0;
    bool stillFlash = true;  // cleared by a flash-off request with flag 256

    // Still request of the video-control mode: its first 32 bytes.
    bool stillPending = false;
    uint8_t pendingStill[Driver::kPendingStillBytes] = {};

    // Scene mode of the extended control.
    uint64_t sceneMode = 0;

    // Private sets.
    uint32_t runtimeWord = 0;  // KSPROPSETID_P852903F0, byte 96 of both runtime records
    uint32_t lowLightMode = 0;
    uint8_t privateRecord[Driver::kPrivateRequestBytes] = {};  // KSPROPSETID_P71811F15
    double privateDouble = 0.0;
    float privateFloat = 0.0f;
    uint64_t ring[3] = {};
    uint32_t ringNext = 0;

    // Regions of interest.
    bool regionActive = false;
    bool regionExposureLock = false;
    bool hasExposurePoint = false;
    int32_t exposurePoint[2] = {};  // sensor pixels
    bool hasFocusWindow = false;
    RECT focusWindow = {};  // sensor pixels
    uint32_t focusModeBeforeRegion = kFocusContinuous;

    // Face-based 3A.
    bool faceAe = false;
};

// What a request reaches beyond the engine state: the roads of the capture states, digital
// zoom, timers and side loops, the photo sequence, the application controls, the face, HDR and
// low-light objects and the shared control. Each default is the road while it is absent: it
// does nothing, and a query answers that the object is not there.
class PropertyServices {
public:
    virtual ~PropertyServices() = default;

    // Digital zoom to the driver's zoom value.
    virtual void DigitalZoom(int32_t) {}
    // A still trigger (the request as queued): the pre-capture checks, then the capture state
    // machine from its start.
    virtual void StartStillCapture(const Driver::DriverPropertyRequest&) {}

    // The focus timer armed with a delay, and the focus and exposure region timers stopped.
    virtual void ArmFocusTimer(uint32_t) {}
    virtual void StopRegionTimers() {}
    // The exposure point and focus window of the region request leave the 3A inputs.
    virtual void ClearRegionResults() {}
    // A state change the timer road confirms to the driver (kConfirm* bits).
    virtual void ConfirmChange(uint32_t) {}
    // A region request for the timer road to confirm: whether it set an exposure region (and
    // asks for the exposure locked on it) and a focus region.
    virtual void BeginRegionRequest(bool, bool, bool) {}
    // The single focus run of a focus region.
    virtual void StartRegionFocusRun() {}
    // One focus run now; false when none could run. The lens position it reached.
    virtual bool RunFocusOnce(int32_t*) { return false; }
    // The focus state kept before a region request, put back.
    virtual void RestoreFocusState() {}
    // The lens range of the tuning (near and far ends); false without one.
    virtual bool LensRange(int32_t*, int32_t*) const { return false; }
    virtual bool HasAutoFocus() const { return true; }
    // The sensor frame regions are clamped to; false when unknown.
    virtual bool FrameSize(uint32_t*, uint32_t*) const { return false; }
    // The current digital-zoom factor (1 without zoom).
    virtual float CurrentZoom() const { return 1.0f; }

    // The variable photo sequence.
    virtual bool PhotoSequencesEnabled() const { return false; }
    virtual void RefreshPhotoSequence() {}
    virtual void SetPhotoSequence(const uint8_t*, size_t) {}
    virtual void StartPhotoSequence() {}  // an idle or finished sequence to its start state
    virtual void StopPhotoSequence() {}   // counters cleared
    virtual void HandFocusToSequence(int32_t) {}

    // The application controls the requests share their operations with.
    virtual void ApplyAutoExposure() {}
    virtual void ApplyManualExposure(int32_t, uint32_t) {}  // index, time in 100 ns
    virtual void ApplyAntiFlicker(uint32_t) {}
    virtual void ApplyIso(const uint8_t (&)[Driver::kIsoRequestBytes]) {}
    virtual void ApplyEvBias(float) {}
    // Mode, and its colour temperature (kelvin) or, for an illuminant, its preset 1 to 6.
    virtual void ApplyWhiteBalance(uint32_t, uint32_t) {}
    virtual void ApplyFocus(uint32_t, int32_t) {}          // mode, lens position
    virtual void ApplyTorch(bool, uint32_t) {}             // on, power
    virtual void ApplySceneMode(uint64_t) {}
    virtual void PrepareFlash() {}
    virtual void ResetResults3A() {}
    virtual void SetFrameDurationLimit(uint32_t) {}   // microseconds, 0 lifts it
    virtual void SetVariableFrameRate(bool) {}        // read by the next stream start
    virtual uint32_t FrameRate() const { return 0; }  // 0 when unknown
    // The spot white-balance point in 3A coordinates (1/8192 of the frame).
    virtual void ApplyWhiteBalancePoint(int32_t, int32_t) {}

    // Face detection: the detector's mode (false without a detector) and its control.
    virtual bool FaceDetectorMode(uint32_t*) const { return false; }
    virtual void SetFaceDetectionControl(const uint8_t*, size_t, uint32_t) {}
    virtual void SetFaceAe(bool) {}

    // The HDR and low-light objects; false when absent.
    virtual bool StoreHdrRequest(const uint8_t (&)[Driver::kPrivateRequestBytes]) { return false; }
    virtual bool SetLowLightConfig(const uint8_t (&)[Driver::kPrivateRequestBytes]) { return false; }

    // The shared camera control.
    virtual void StoreJpegQuality(uint32_t) {}
    virtual void SetFaceDetectorValue(uint32_t) {}
    virtual void SetFdfbMode(uint32_t) {}
    virtual void SetStreamMode(uint32_t) {}
    virtual void SyncControlDefaults() {}
};

// The scene of an extended scene-mode request (its flags word) as an ADVCI_SCENE_MODE value;
// false for a word that names no scene of the engine.
bool SceneModeFromFlags(uint64_t flags, uint32_t* mode);

// What the queue works on and does not own.
struct PropertyContext {
    IKsControl* driver = nullptr;
    Sync::CriticalSection* lock3A = nullptr;  // null: handlers run unlocked (single-threaded tests)
    const EngineConfig* config = nullptr;
    EngineControls* controls = nullptr;
    FrameLoop* loop = nullptr;  // the runtime records and the capture mode; may be null
    PropertyServices* services = nullptr;
    bool longFocus = false;        // the engine's long-focus flag
    bool fixedFrameRate = false;   // the engine's fixed-rate flag
    bool mainAndInfrared = false;  // not read
};

class PropertyQueue {
public:
    PropertyQueue();
    PropertyQueue(const PropertyQueue&) = delete;
    PropertyQueue& operator=(const PropertyQueue&) = delete;

    void Bind(const PropertyContext& context);

    // Drains the driver's queue: a failed first read is returned at once; afterwards every full
    // record is dispatched, and the result of the last read is returned.
    HRESULT OnPropertyEvent();
    // One record through the dispatcher table; false when no handler took it.
    bool Dispatch(const Driver::DriverPropertyRequest& request);

    // One white-balance round of the 3A run: ends a spot measurement after its rounds.
    void OnWhiteBalanceRound();

    RequestState& State() { return state_; }
    const RequestState& State() const { return state_; }
    uint32_t Dispatched() const { return dispatched_; }
    uint32_t Dropped() const { return dropped_; }

    // ---- conversions, shared with the tests
    // Steps of the EV request per EV, and the clamp, by platform.
    struct EvRule {
        int32_t stepsPerEv;
        float limit;
    };
    EvRule EvRuleFor() const;
    float EvFromSteps(int32_t steps) const;
    // The exposure index of a time in 100 ns, within the platform's index bounds.
    int32_t IndexFromTime(uint32_t time100ns) const;
    // The exposure time in 100 ns of an index, within the platform's index bounds.
    uint32_t TimeFromIndex(int32_t index) const;
    // The platform's exposure-index bounds.
    void IndexBounds(int32_t* lower, int32_t* upper) const;

private:
    using Handler = void (PropertyQueue::*)(const Driver::DriverPropertyRequest& request);
    struct Route {
        const GUID* set;
        uint32_t id;  // kAnyId: every id of the set
        bool locked;
        Handler handler;
    };
    static constexpr uint32_t kAnyId = 0xFFFFFFFFu;
    static const Route kRoutes[];

    // Video proc-amp.
    void ProcAmpBrightness(const Driver::DriverPropertyRequest& r);
    void ProcAmpByte(const Driver::DriverPropertyRequest& r);
    void ProcAmpHue(const Driver::DriverPropertyRequest& r);
    void ProcAmpWhiteBalance(const Driver::DriverPropertyRequest& r);
    void ProcAmpBacklight(const Driver::DriverPropertyRequest& r);
    void ProcAmpZoom(const Driver::DriverPropertyRequest& r);
    void ProcAmpPowerLine(const Driver::DriverPropertyRequest& r);
    // Camera control.
    void CameraZoom(const Driver::DriverPropertyRequest& r);
    void CameraExposure(const Driver::DriverPropertyRequest& r);
    void CameraFocus(const Driver::DriverPropertyRequest& r);
    void CameraExposurePriority(const Driver::DriverPropertyRequest& r);
    void CameraZoomWithFactor(const Driver::DriverPropertyRequest& r);
    // Video control.
    void VideoControlMode(const Driver::DriverPropertyRequest& r);
    // Extended camera control.
    void ExtendedScene(const Driver::DriverPropertyRequest& r);
    void ExtendedTorch(const Driver::DriverPropertyRequest& r);
    void ExtendedFlash(const Driver::DriverPropertyRequest& r);
    void ExtendedWhiteBalance(const Driver::DriverPropertyRequest& r);
    void ExtendedExposure(const Driver::DriverPropertyRequest& r);
    void ExtendedFocus(const Driver::DriverPropertyRequest& r);
    void ExtendedIso(const Driver::DriverPropertyRequest& r);
    void ExtendedEv(const Driver::DriverPropertyRequest& r);
    void ExtendedFocusPriority(const Driver::DriverPropertyRequest& r);
    void ExtendedRegions(const Driver::DriverPropertyRequest& r);
    void ExtendedIsoAdvanced(const Driver::DriverPropertyRequest& r);
    void ExtendedFrameRate(const Driver::DriverPropertyRequest& r);
    void ExtendedFace(const Driver::DriverPropertyRequest& r);
    void FaceControl(const Driver::DriverPropertyRequest& r, uint32_t variant);
    // Sets of their own.
    void JpegQuality(const Driver::DriverPropertyRequest& r);
    void FaceDetection(const Driver::DriverPropertyRequest& r);
    void Feature(const Driver::DriverPropertyRequest& r);
    void PhotoSequence(const Driver::DriverPropertyRequest& r);
    // Private sets.
    void RuntimeWord(const Driver::DriverPropertyRequest& r);
    void Backlight(const Driver::DriverPropertyRequest& r);
    void FaceDetectorValue(const Driver::DriverPropertyRequest& r);
    void FdfbMode(const Driver::DriverPropertyRequest& r);
    void StreamMode(const Driver::DriverPropertyRequest& r);
    void ControlDefaults(const Driver::DriverPropertyRequest& r);
    void HdrRequest(const Driver::DriverPropertyRequest& r);
    void LowLightRequest(const Driver::DriverPropertyRequest& r);
    void PrivateRecord(const Driver::DriverPropertyRequest& r);
    void ExposurePreset(const Driver::DriverPropertyRequest& r);
    void WhiteBalancePreset(const Driver::DriverPropertyRequest& r);
    void BackToAutomatic(const Driver::DriverPropertyRequest& r);
    void SpotWhiteBalance(const Driver::DriverPropertyRequest& r);
    void RingEntry(const Driver::DriverPropertyRequest& r);
    void LockOnly(const Driver::DriverPropertyRequest& r);

    // The region list: read, walked inside its size, applied.
    void ReadRegions(uint32_t listSize);
    void EndRegions();
    bool ApplyRegionControl(const Driver::RegionControl& control, uint32_t width, uint32_t height);

    // Records to the driver.
    void SendStandard(const GUID& set, uint32_t id, int32_t value, uint32_t flags);
    void SendExtended(uint32_t id, uint64_t flags, uint64_t value, uint32_t word44 = 0, uint32_t word48 = 0);
    void SendExposureRecords();
    void SendIsoRecord();
    void SetFocusMode(uint32_t mode);
    void SetRuntimeBytes(size_t offset, uint8_t value);
    void ApplyWhiteBalanceMode(uint32_t mode, uint32_t temperature);
    void ApplyExposureIndex(int32_t index);
    bool TablePlatform() const;
    bool Brn1OrKind6() const;
    int32_t CaptureMode() const;
    uint32_t PlatformTag() const;
    DeviceKind Kind() const;
    PropertyServices& Services() { return *context_.services; }

    PropertyContext context_;
    PropertyServices absent_;
    RequestState state_;
    std::vector<uint8_t> regions_;  // grows to the largest list asked for
    uint32_t dispatched_ = 0;
    uint32_t dropped_ = 0;
};

}  // namespace Engine
