#include "engine/queues/notification_queue.h"

#include <cstring>

#include "base/trace.h"
#include "engine/engine_services.h"

namespace Engine {

namespace {

uint32_t PayloadWord(const Driver::DriverNotification& record)
{
    uint32_t value;
    std::memcpy(&value, record.payload, sizeof(value));
    return value;
}

constexpr uint8_t kBackModule = 5;

bool IsVideoHdrKind(const GUID& kind)
{
    return IsEqualGUID(kind, Driver::KSNOTIFY_VhdrStart) || IsEqualGUID(kind, Driver::KSNOTIFY_VhdrStop) ||
           IsEqualGUID(kind, Driver::KSNOTIFY_Vhdr3) || IsEqualGUID(kind, Driver::KSNOTIFY_Vhdr4);
}

// The 3A mode of a capture mode: 1 still, 3 video, 2 the first burst mode, else 0.
uint32_t Mode3AOf(int32_t captureMode)
{
    switch (captureMode) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 2;
    default:
        return 0;
    }
}

}  // namespace

HRESULT NotificationQueue::OnNotificationEvent(CriticalSection& engineLock, CriticalSection& videoHdrLock)
{
    IKsControl* driver = host_->NotificationDriver();
    // Records behind one of unknown kind are read on: a notice the engine does not know must
    // not hold back the ones after it until a signal that may never come.
    const HRESULT hr = Driver::DrainQueue(driver, Driver::kQueueReadNotification, sizeof(Driver::DriverNotification),
                                          true, [&](const uint8_t* bytes, ULONG) {
                                              Driver::DriverNotification record;
                                              std::memcpy(&record, bytes, sizeof(record));
                                              Dispatch(record, engineLock, videoHdrLock);
                                              return true;
                                          });
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS))
        Trace::Write(Trace::kVerbose, 0, "notification queue read 0x%08lx", static_cast<unsigned long>(hr));
    return hr;
}

bool NotificationQueue::Dispatch(const Driver::DriverNotification& record, CriticalSection& engineLock,
                                 CriticalSection& videoHdrLock)
{
    const GUID& kind = record.kind;
    if (IsEqualGUID(kind, Driver::KSNOTIFY_StreamStart)) {
        Driver::StreamDescriptor descriptor;
        std::memcpy(&descriptor, record.payload, sizeof(descriptor));
        OnStreamStart(descriptor);
    } else if (IsEqualGUID(kind, Driver::KSNOTIFY_PBC84FE62)) {
        OnStreamStopped();
    } else if (IsEqualGUID(kind, Driver::KSNOTIFY_VideoProcAmp)) {
        host_->OnControlNotice(PROPSETID_VIDCAP_VIDEOPROCAMP, record.payload, sizeof(record.payload));
    } else if (IsEqualGUID(kind, Driver::KSNOTIFY_CameraControl)) {
        host_->OnControlNotice(PROPSETID_VIDCAP_CAMERACONTROL, record.payload, sizeof(record.payload));
    } else if (IsEqualGUID(kind, Driver::KSNOTIFY_P04119DC4)) {
        OnStillInVideo(PayloadWord(record));
    } else if (IsEqualGUID(kind, Driver::KSNOTIFY_P78DD1F73)) {
        OnCaptureModeValue(PayloadWord(record));
    } else if (IsEqualGUID(kind, Driver::KSNOTIFY_P6D0E9971)) {
        host_->OnStillFrameDue();
    } else if (IsVideoHdrKind(kind)) {
        RunVideoHdr(kind, record.payload, engineLock, videoHdrLock);
    } else {
        ++skipped_;
        Trace::Write(Trace::kWarning, 0, "notification of unknown kind %08lx skipped",
                     static_cast<unsigned long>(kind.Data1));
        return false;
    }
    return true;
}

void NotificationQueue::RunVideoHdr(const GUID& kind, const uint8_t* payload, CriticalSection& engineLock,
                                    CriticalSection& videoHdrLock)
{
    VideoHdrService* vhdr = host_->VideoHdr();
    if (vhdr == nullptr) {
        Trace::Write(Trace::kVerbose, 0, "notification: video HDR notice without video HDR");
        return;
    }
    engineLock.Leave();
    videoHdrLock.Enter();
    if (IsEqualGUID(kind, Driver::KSNOTIFY_VhdrStart)) {
        videoHdrActive_ = true;
        vhdr->Start();
    } else if (IsEqualGUID(kind, Driver::KSNOTIFY_VhdrStop)) {
        vhdr->Stop();
        videoHdrActive_ = false;
    } else if (IsEqualGUID(kind, Driver::KSNOTIFY_Vhdr3)) {
        vhdr->OnDriverStopped();
    } else {
        vhdr->OnPreComposeBufferReady(payload, sizeof(Driver::DriverNotification::payload));
    }
    videoHdrLock.Leave();
    engineLock.Enter();
}

void NotificationQueue::OnStreamStart(const Driver::StreamDescriptor& d)
{
    ++streamStarts_;
    const int32_t old = captureMode_;
    const int32_t mode = static_cast<int32_t>(d.words[Driver::kStreamCaptureMode]);
    Trace::Write(Trace::kInfo, 0, "stream start: capture mode %d after %d, %u fps", mode, old,
                 d.words[Driver::kStreamFrameRate]);

    // 1, 2: a new stream counts its frames from 0, and takes no zoom along.
    frameCounter_ = 0;
    stillFlags_[0] = stillFlags_[1] = false;
    host_->CancelZoom();

    // 3, 4: the same preview or burst mode again starts 3A over; a new mode starts the results
    // over, keeping the last preview slot for the still that follows it.
    bool restart = mode == old && (old == 0 || old == 4);
    if (mode != old)
        host_->ResetResults(mode == 1 && old == 0);

    // 5: leaving the still mode gives the exposure priority of the stream back; the DVK1
    // sensor is set up anew going into or out of video (video HDR keeps its own set-up).
    if (old == 1 && mode != 1)
        host_->RestoreExposurePriority();
    const uint32_t tag = host_->PlatformTag();
    if (tag == kPlatformDVK1 && !videoHdrActive_ && old != -1 && (old == 2) != (mode == 2))
        host_->ReloadSensorSettings();

    // 6: another crop or binning of the sensor outside the still mode.
    if (hasDescriptor_ && mode != 1 &&
        (d.words[Driver::kStreamCrop] != descriptor_.words[Driver::kStreamCrop] ||
         d.words[Driver::kStreamBinning] != descriptor_.words[Driver::kStreamBinning]))
        restart = true;
    if (restart)
        host_->Restart3A();

    // 7: cold start only into a first video or burst stream.
    coldStart_ = coldStartEnabled_ && old == -1 && (mode == 2 || mode == 4) && d.words[Driver::kStreamSkipFlag] == 0;

    // 8, 9
    startFlag_ = true;
    tunedStart_ = d.words[Driver::kStreamStartFlags] != 0;
    descriptor_ = d;
    hasDescriptor_ = true;
    captureMode_ = mode;
    fullHdVideo_ = tag == kPlatformBRN1 && host_->ModulePosition() == kBackModule && mode == 2 && !videoHdrActive_ &&
                   d.words[Driver::kStreamOutputWidth] == 1920 && d.words[Driver::kStreamOutputHeight] == 1080;

    // 10, 11: 3A on one frame in three at 60 to 100 frames per second; the frame time bounds
    // the exposure above 30 frames per second and in fixed-rate video.
    frameRate_ = d.words[Driver::kStreamFrameRate];
    if (frameRate_ >= kSkipRateLow && frameRate_ <= kSkipRateHigh && host_->SkipInterval() == 0)
        host_->SetSkipInterval(kSkipFrames);
    const uint32_t rate = frameRate_ != 0 ? frameRate_ : 30;
    durationLimitUs_ = frameRate_ > 30 || (mode == 2 && !variableFrameRate_) ? static_cast<int32_t>(1000000u / rate) : -1;
    host_->SetStreamTiming(mode, frameRate_, durationLimitUs_);

    // 12: the sensor mode of the stream, and the ISP made for it.
    host_->SendStreamPairList();
    uint8_t sensorMode[Driver::kSensorModeSize] = {};
    ULONG bytes = 0;
    HRESULT hr = Driver::SendMethod(host_->NotificationDriver(), Driver::KSMETHODSETID_3AData,
                                    Driver::k3ADataSensorMode, sensorMode, sizeof(sensorMode), &bytes);
    if (SUCCEEDED(hr) && bytes < sizeof(sensorMode))
        hr = Driver::kBadDriverData;
    if (SUCCEEDED(hr)) {
        std::memcpy(sensorMode_, sensorMode, sizeof(sensorMode_));
        mode3A_ = Mode3AOf(mode);
        host_->SetStillFlashState(0);
        if (mode == 2 && d.words[Driver::kStreamFrameSkip] != 0)
            host_->SetSkipInterval(d.words[Driver::kStreamFrameSkip]);
        hr = host_->RebuildIsp(sensorMode_, sizeof(sensorMode_));
    }
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "stream start: sensor mode 0x%08lx, configuration invalid",
                     static_cast<unsigned long>(hr));
        configurationState_ = kConfigurationInvalid;
        return;
    }
    configurationState_ = 0;

    // 13: the first run of the stream.
    host_->RunFirst3A(mode == 1 && stillPending_);
    host_->DeriveTorchState();
    host_->ClearRegionAndZoom();
}

void NotificationQueue::OnStreamStopped()
{
    configurationState_ = kConfigurationStopped;
    const bool torch = host_->TorchOn();
    if (captureMode_ == 1)
        host_->SetStillFlashState(torch ? 1 : 0);
    else if (captureMode_ == 2 && stillFlags_[1] && !torch)
        host_->SetStillFlashState(2);
    host_->DumpPersistedDataIfAsked();
    if (host_->PlatformTag() == kPlatformDVK1)
        host_->ReloadSensorSettings();
}

void NotificationQueue::OnStillInVideo(uint32_t value)
{
    if (captureMode_ != 2 || stillFlags_[1] || host_->TorchOn())
        return;
    if (value == 0) {
        host_->SetStillFlashState(2);
        return;
    }
    host_->SetStillFlashState(0);
    host_->RunStill3A();
    host_->SetStillFlashState(host_->FlashModeOn() ? 1 : 2);
}

void NotificationQueue::OnCaptureModeValue(uint32_t value)
{
    // HDR, when enabled, or else low light, when active, takes the value instead.
    StillEnhancementServices* still = host_->StillEnhancements();
    if (still != nullptr && (still->HdrEnabled() || still->UllActive())) {
        const HRESULT hr = still->OnCaptureModeChange(value, host_->TuningData());
        if (FAILED(hr))
            Trace::Write(Trace::kWarning, 0, "capture mode %u: still enhancement 0x%08lx", value,
                         static_cast<unsigned long>(hr));
        return;
    }
    if (value == 0) {
        host_->EndPendingFlashStill();
        host_->RestoreExposurePriority();
    } else {
        host_->SaveExposurePriority();
    }
}

}  // namespace Engine
