// What the simulated driver queues as the pipeline and an application would: stream starts at
// a frame rate, notices of a kind, and the application's still, flash, zoom and scene requests
// forwarded into the property-request queue. And the flash: a still the engine releases while
// the application has the flash on is lit by it.
#include <cstring>

#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"

namespace Sim {

namespace {

// Video-control mode request: the mode flags at record byte 28; 8 takes a still.
constexpr ULONG kVideoControlMode = 3;
constexpr size_t kVideoControlFlags = 28;
constexpr uint32_t kVideoControlTrigger = 8;
// Extended camera controls: u64 flags at record byte 32.
constexpr ULONG kExtendedSceneMode = 7;
constexpr ULONG kExtendedFlash = 9;
constexpr size_t kExtendedFlags = 32;
constexpr uint64_t kFlashOn = 1;
constexpr ULONG kCameraControlZoom = 3;
constexpr uint8_t kFlashStatusPreFlash = 1, kFlashStatusCharging = 2, kFlashStatusMain = 3;

// The whole record is zeroed before the identifier goes in, so the bytes a caller does not Put
// reach the engine as zeros.
Driver::PropertyRecord Request(const GUID& set, ULONG id)
{
    Driver::PropertyRecord record;
    std::memset(&record, 0, sizeof(record));
    record.id = Driver::MakeIdentifier(set, id, Driver::kPropertySet);
    return record;
}

// The width of T decides how many bytes are written: the 32-bit trigger fills bytes 28 to 31,
// 64-bit flags fill 32 to 39. There is no bounds check, so offset plus sizeof(T) must stay inside
// the record.
template <typename T>
void Put(Driver::PropertyRecord* record, size_t offset, T value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}

}  // namespace

HRESULT SimCameraDriver::StartStreamAt(int32_t captureMode, uint32_t framesPerSecond)
{
    Driver::DriverNotification record;
    std::memset(&record, 0, sizeof(record));
    record.kind = Driver::KSNOTIFY_StreamStart;
    // Words not set below stay zero. The output size is fixed; only the capture mode and frame
    // rate vary.
    Driver::StreamDescriptor descriptor = {};
    descriptor.words[Driver::kStreamCaptureMode] = static_cast<uint32_t>(captureMode);
    descriptor.words[Driver::kStreamFrameRate] = framesPerSecond;
    descriptor.words[Driver::kStreamOutputWidth] = 1920;
    descriptor.words[Driver::kStreamOutputHeight] = 1080;
    std::memcpy(record.payload, &descriptor, sizeof(descriptor));
    // Queue first, then signal, so that a thread woken by the event finds the record.
    PushNotification(record);
    return SignalEvent(Driver::KSEVENTSETID_PluginNotify);
}

// The fill callback runs while lock_ is held, and std::mutex is not recursive, so it must not call
// a driver method that takes lock_. The guard's scope ends before the notice is queued, and a
// failed capture queues no notice.
HRESULT SimCameraDriver::CaptureVideoHdrFrame(uint64_t value, uint32_t tag, uint32_t frameNumber, bool last,
                                              const SimVideoHdr::Fill& fill)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!videoHdr_.Capture(value, tag, frameNumber, last, fill))
            return E_FAIL;
    }
    return QueueNotice(Driver::KSNOTIFY_Vhdr4, frameNumber);
}

// The value takes the first four payload bytes; the rest of the payload stays zero.
HRESULT SimCameraDriver::QueueNotice(const GUID& kind, uint32_t value)
{
    Driver::DriverNotification record;
    std::memset(&record, 0, sizeof(record));
    record.kind = kind;
    std::memcpy(record.payload, &value, sizeof(value));
    PushNotification(record);
    return SignalEvent(Driver::KSEVENTSETID_PluginNotify);
}

// The caller holds lock_. Flash requests are noticed here, as they are queued, so flashOn_ changes
// before the engine has read the record, and later still triggers see the new state at once.
void SimCameraDriver::PushRequestLocked(const Driver::PropertyRecord& record)
{
    requests_.push_back(record);
    if (IsEqualGUID(record.id.set, KSPROPERTYSETID_ExtendedCameraControl) && record.id.id == kExtendedFlash) {
        uint64_t flags = 0;
        std::memcpy(&flags, reinterpret_cast<const uint8_t*>(&record) + kExtendedFlags, sizeof(flags));
        // Only the lowest bit counts: flags of 1 or 3 turn the flash on, 0 or 2 turn it off.
        flashOn_ = (flags & kFlashOn) != 0;
    }
}

HRESULT SimCameraDriver::QueueStillTrigger()
{
    Driver::PropertyRecord record = Request(PROPSETID_VIDCAP_VIDEOCONTROL, kVideoControlMode);
    Put(&record, kVideoControlFlags, kVideoControlTrigger);
    {
        // The request and the pre-flash count change under one lock, so no other holder of lock_
        // sees the trigger queued without its count. The event is signalled after the lock is
        // released.
        std::lock_guard<std::mutex> guard(lock_);
        PushRequestLocked(record);
        // The flash unit charges for a frame and fires its pre-flash in the next.
        if (flashOn_)
            preFlashFrames_ = 2;
    }
    return SignalEvent(Driver::KSEVENTSETID_PluginProperty);
}

HRESULT SimCameraDriver::QueueFlashMode(bool on)
{
    Driver::PropertyRecord record = Request(KSPROPERTYSETID_ExtendedCameraControl, kExtendedFlash);
    // Off is an explicit request with zero flags, which PushRequestLocked reads as clearing
    // flashOn_.
    Put(&record, kExtendedFlags, on ? kFlashOn : uint64_t{0});
    {
        std::lock_guard<std::mutex> guard(lock_);
        PushRequestLocked(record);
    }
    return SignalEvent(Driver::KSEVENTSETID_PluginProperty);
}

HRESULT SimCameraDriver::QueueZoom(int32_t value)
{
    Driver::PropertyRecord record = Request(PROPSETID_VIDCAP_CAMERACONTROL, kCameraControlZoom);
    Put(&record, offsetof(Driver::StandardControlRecord, value), value);
    Put(&record, offsetof(Driver::StandardControlRecord, controlFlags), KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL);
    {
        std::lock_guard<std::mutex> guard(lock_);
        PushRequestLocked(record);
    }
    return SignalEvent(Driver::KSEVENTSETID_PluginProperty);
}

HRESULT SimCameraDriver::QueueSceneMode(uint64_t mode)
{
    Driver::PropertyRecord record = Request(KSPROPERTYSETID_ExtendedCameraControl, kExtendedSceneMode);
    Put(&record, kExtendedFlags, mode);
    {
        std::lock_guard<std::mutex> guard(lock_);
        PushRequestLocked(record);
    }
    return SignalEvent(Driver::KSEVENTSETID_PluginProperty);
}

HRESULT SimCameraDriver::QueueHdrConfig(uint32_t mode)
{
    // The set is addressed through property id 0, and the mode is one 32-bit word at the offset
    // the protocol gives.
    Driver::PropertyRecord record = Request(Driver::KSPROPSETID_PDE06D635, 0);
    Put(&record, Driver::kPDE06D635Offset, mode);
    {
        std::lock_guard<std::mutex> guard(lock_);
        PushRequestLocked(record);
    }
    return SignalEvent(Driver::KSEVENTSETID_PluginProperty);
}

HRESULT SimCameraDriver::QueueLowLightConfig(uint32_t mode)
{
    Driver::PropertyRecord record = Request(Driver::KSPROPSETID_PBC2851D0, 0);
    Put(&record, Driver::kPBC2851D0Offset, mode);
    {
        std::lock_guard<std::mutex> guard(lock_);
        PushRequestLocked(record);
    }
    return SignalEvent(Driver::KSEVENTSETID_PluginProperty);
}

uint32_t SimCameraDriver::StillCapturesEnded() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return cpSession_.CapturesEnded();
}

bool SimCameraDriver::LastStillResult(SimCpSession::Result* result) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return cpSession_.LastResult(result);
}

bool SimCameraDriver::FlashModeOn() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return flashOn_;
}

// QueueStillTrigger alone does not raise this count; it rises when a trigger record passes through
// StillRecordLocked.
uint32_t SimCameraDriver::StillTriggersReceived() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return stillTriggers_;
}

uint32_t SimCameraDriver::FlashesFired() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return flashesFired_;
}

// Acts on a still trigger record and ignores other records; the caller holds lock_. The session
// notice and the flash are independent: the notice goes out with the flash off too, and the flash
// fires without a session.
void SimCameraDriver::StillRecordLocked(const Driver::PropertyRecord& record)
{
    if (!IsEqualGUID(record.id.set, PROPSETID_VIDCAP_VIDEOCONTROL) || record.id.id != kVideoControlMode)
        return;
    uint32_t flags = 0;
    std::memcpy(&flags, reinterpret_cast<const uint8_t*>(&record) + kVideoControlFlags, sizeof(flags));
    // A bit test, so other mode flags may come along: 12 contains 8 and passes, 4 does not.
    if ((flags & kVideoControlTrigger) == 0)
        return;
    ++stillTriggers_;
    if (cpSession_.SessionEnabled() && cpSession_.HasInputs()) {
        // The brackets are taken into the session's inputs; the engine hears they are due.
        Driver::DriverNotification notice;
        std::memset(&notice, 0, sizeof(notice));
        notice.kind = Driver::KSNOTIFY_P6D0E9971;
        // The notice is in the queue before the events are set, so a woken waiter finds it. Every
        // event registered for the plugin-notify set is signalled.
        notifications_.push_back(notice);
        for (const EnabledEvent& e : events_)
            if (IsEqualGUID(e.set, Driver::KSEVENTSETID_PluginNotify))
                SetEvent(e.handle);
    }
    if (!flashOn_)
        return;
    // The still's frame is the next one the sensor takes, with the flash lit through it.
    if (model_ != nullptr)
        model_->FireFlash(qvsim::Flash::kCandela);
    // Listeners are lit along with the main model, so their pictures show the same flash. However
    // many there are, and even with no model, this counts as one flash fired.
    ChangeListenersLocked([](qvsim::CameraModel& listener) { listener.FireFlash(qvsim::Flash::kCandela); });
    ++flashesFired_;
    flashStatus_ = kFlashStatusMain;
    // Clears what is left of the pre-flash sequence. If the trigger arrives while the count is
    // still 2, the next stamp says main flash, and no charging or pre-flash status follows it.
    preFlashFrames_ = 0;
    const uint64_t state = kFlashStatusMain;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&state);
    // The state is stored as a full 64-bit value, eight bytes with the 3 in the lowest; the entry
    // is created if it does not exist yet.
    properties_[{Driver::KSPROPSETID_P0C2AF61E, Driver::kFlashStateProperty, 0}].assign(bytes, bytes + sizeof(state));
}

// Each call uses up one step of the flash sequence; the caller holds lock_. With flashStatus_ at 0
// and a count of 2, three calls stamp 2 (charging), 1 (pre-flash) and 0.
void SimCameraDriver::StampFlashStatusLocked()
{
    uint8_t status = flashStatus_;
    // Taken and cleared together, so a main flash is stamped once only. It also takes precedence
    // over a running pre-flash count.
    flashStatus_ = 0;
    if (status == 0 && preFlashFrames_ > 0) {
        status = preFlashFrames_ == 2 ? kFlashStatusCharging : kFlashStatusPreFlash;
        --preFlashFrames_;
    }
    // Statistics too short to hold the status byte are left alone, but the sequence above has
    // still advanced.
    if (statistics_.size() > Driver::kStatisticsFlashStatus)
        statistics_[Driver::kStatisticsFlashStatus] = status;
}

}  // namespace Sim
