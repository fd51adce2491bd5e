// The driver's notification queue: stream starts, capture-mode changes, controls the driver
// changed itself and the video-HDR notices, read one 744-byte record at a time and dispatched
// by kind. The engine's state that the notices change lives here (the stream descriptor, the
// configuration state, the still flags); what they do to the rest of the engine goes through
// NotificationHost, which the engine implements and tests replace.
//
// Locks: the drain runs with the engine's 3A lock held by its caller. The video-HDR notices are
// handed to the controller with the 3A lock left and the video-HDR lock held, so that the
// controller (which waits on driver buffers) never runs under the 3A lock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "base/critical_section.h"
#include "engine/driver_protocol.h"
#include "engine/still_enhancement_services.h"

namespace Engine {

using Sync::CriticalSection;

// The video-HDR controller as the notices reach it; absent (null) until video HDR is built.
class VideoHdrService {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void OnDriverStopped() = 0;
    virtual void OnPreComposeBufferReady(const uint8_t* notice, size_t size) = 0;

protected:
    ~VideoHdrService() = default;
};

// What a notice does to the rest of the engine.
class NotificationHost {
public:
    virtual IKsControl* NotificationDriver() = 0;
    // A change of capture mode: the metadata ring and the exposure results start again; with
    // keepLastPublished the slot last published stays for the streams.
    virtual void ResetResults(bool keepLastPublished) = 0;
    // The 3A modules start over from the current statistics (focus search, exposure slots).
    virtual void Restart3A() = 0;
    // A pending zoom ends where it stands.
    virtual void CancelZoom() = 0;
    virtual uint32_t SkipInterval() = 0;
    virtual void SetSkipInterval(uint32_t interval) = 0;
    // The capture mode, frame rate and exposure bound of the new stream for the frame loop;
    // durationLimitUs -1 for no bound.
    virtual void SetStreamTiming(int32_t captureMode, uint32_t frameRate, int32_t durationLimitUs) = 0;
    // The ISP configuration made again for the sensor mode just read.
    virtual HRESULT RebuildIsp(const uint8_t* sensorMode, size_t size) = 0;
    // The first 3A run of a stream; forCapture: for the pending flash still.
    virtual void RunFirst3A(bool forCapture) = 0;
    // The region requests and the zoom of the old stream are forgotten.
    virtual void ClearRegionAndZoom() = 0;
    // A driver-made control change, in the layout of a property request of that set.
    virtual void OnControlNotice(const GUID& set, const uint8_t* body, size_t size) = 0;
    // Still-flash state of the capture states (0 idle, 1 flash on, 2 done).
    virtual void SetStillFlashState(uint32_t state) = 0;
    virtual void RunStill3A() = 0;
    // Flash mode on, torch on, exposure priority of the capture mode.
    virtual bool FlashModeOn() = 0;
    virtual bool TorchOn() = 0;
    // A zero capture-mode value: a pending flash still ends.
    virtual void EndPendingFlashStill() = 0;
    virtual void SaveExposurePriority() = 0;
    virtual void RestoreExposurePriority() = 0;
    virtual VideoHdrService* VideoHdr() = 0;
    // The HDR and low-light stills and the tuning blob their sessions open with; null: none.
    virtual StillEnhancementServices* StillEnhancements() { return nullptr; }
    virtual const qv_binary_data* TuningData() { return nullptr; }
    // The still's frames are in: the HDR or low-light still merges them.
    virtual void OnStillFrameDue() {}
    // The module the engine runs on: its platform tag and position (5 the back camera).
    virtual uint32_t PlatformTag() { return 0; }
    virtual uint8_t ModulePosition() { return 0; }
    // The tuning's sensor settings told to the driver again (a new sensor set-up).
    virtual void ReloadSensorSettings() {}
    // The tuning's stream pair list (id 17) for the driver, at each stream start.
    virtual void SendStreamPairList() {}
    // The torch state of the new stream taken from the torch the requests left.
    virtual void DeriveTorchState() {}
    // The persisted 3A data written out when the dump flags ask for it.
    virtual void DumpPersistedDataIfAsked() {}

protected:
    ~NotificationHost() = default;
};

class NotificationQueue {
public:
    // Configuration state: 0 configured, 1 invalid (no sensor mode), 2 stopped by the driver.
    static constexpr uint32_t kConfigurationInvalid = 1;
    static constexpr uint32_t kConfigurationStopped = 2;
    // Frame rates whose 3A runs on one frame in three.
    static constexpr uint32_t kSkipRateLow = 56, kSkipRateHigh = 104, kSkipFrames = 3;

    explicit NotificationQueue(NotificationHost* host) : host_(host) {}

    // Drains the queue; engineLock is the 3A lock the caller holds. An unknown kind is traced
    // and skipped. Returns the result of the last read.
    HRESULT OnNotificationEvent(CriticalSection& engineLock, CriticalSection& videoHdrLock);
    // One record (the drain's body); false when its kind is unknown.
    bool Dispatch(const Driver::DriverNotification& record, CriticalSection& engineLock,
                  CriticalSection& videoHdrLock);

    // ---- the stream
    void OnStreamStart(const Driver::StreamDescriptor& descriptor);
    int32_t CaptureMode() const { return captureMode_; }
    uint32_t FrameRate() const { return frameRate_; }
    int32_t FrameDurationLimitUs() const { return durationLimitUs_; }
    uint32_t ConfigurationState() const { return configurationState_; }
    bool ConfigurationInvalid() const { return configurationState_ == kConfigurationInvalid; }
    // 0 none, 1 still, 3 video, 2 burst mode 3.
    uint32_t Mode3A() const { return mode3A_; }
    uint32_t FrameCounter() const { return frameCounter_; }
    bool SecondStillFlag() const { return stillFlags_[1]; }
    bool ColdStartArmed() const { return coldStart_; }
    bool VideoHdrActive() const { return videoHdrActive_; }
    // The 1080p video mode of the BRN1 back module (its own ISP settings in the run).
    bool FullHdVideoMode() const { return fullHdVideo_; }
    // The start flags of a stream whose descriptor asks for the tuned start (u32 181).
    bool TunedStart() const { return tunedStart_; }
    bool HasDescriptor() const { return hasDescriptor_; }
    const Driver::StreamDescriptor& Descriptor() const { return descriptor_; }
    const uint8_t* SensorMode() const { return sensorMode_; }
    uint32_t StreamStarts() const { return streamStarts_; }
    uint32_t SkippedRecords() const { return skipped_; }

    // Settings of the rest of the engine the stream start reads.
    void SetVariableFrameRate(bool on) { variableFrameRate_ = on; }
    void SetColdStartEnabled(bool on) { coldStartEnabled_ = on; }
    void SetStillPending(bool pending) { stillPending_ = pending; }

private:
    void OnStreamStopped();
    void OnStillInVideo(uint32_t value);
    void OnCaptureModeValue(uint32_t value);
    void RunVideoHdr(const GUID& kind, const uint8_t* payload, CriticalSection& engineLock,
                     CriticalSection& videoHdrLock);

    NotificationHost* host_;
    Driver::StreamDescriptor descriptor_ = {};
    bool hasDescriptor_ = false;
    int32_t captureMode_ = -1;
    uint32_t frameRate_ = 30;
    int32_t durationLimitUs_ = -1;
    uint32_t configurationState_ = 0;
    uint32_t mode3A_ = 0;
    uint32_t frameCounter_ = 0;
    bool stillFlags_[2] = {};
    bool coldStart_ = false;
    bool coldStartEnabled_ = false;
    bool variableFrameRate_ = false;
    bool stillPending_ = false;
    bool videoHdrActive_ = false;
    bool startFlag_ = false;
    bool tunedStart_ = false;
    bool fullHdVideo_ = false;
    uint32_t streamStarts_ = 0;
    uint32_t skipped_ = 0;
    uint8_t sensorMode_[Driver::kSensorModeSize] = {};
};

}  // namespace Engine
