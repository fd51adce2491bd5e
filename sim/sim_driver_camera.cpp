// The simulated driver's camera: statistics from the camera model for every frame, and the
// sensor exposure, lens position and ISP parameter buffer the engine sends, handed to the
// model (and the pins' models) as a real driver hands them to the sensor and the ISP.
#include <cstring>

#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"

namespace Sim {

namespace {

constexpr uint64_t kFramePeriod100ns = 333333;  // 30 frames per second
constexpr uint32_t kSensorKeyWord = 1;         // the frames' second key word (FrameSource)

// The record is zeroed first, so everything except the kind and the capture mode at payload byte 4
// reads as zero.
Driver::DriverNotification StreamStartRecord(int32_t captureMode)
{
    Driver::DriverNotification record;
    std::memset(&record, 0, sizeof(record));
    record.kind = Driver::KSNOTIFY_StreamStart;
    std::memcpy(record.payload + 4, &captureMode, sizeof(captureMode));
    return record;
}

// The mode record of the model's sensor: its timing and the exposure it runs with now.
void ModelSensorMode(const qvsim::CameraModel& model, uint8_t* record)
{
    // The caller passes a zeroed record of kSensorModeSize bytes. Only the timing, the start
    // exposure and the word at byte 132 are written here, and the other bytes stay as they were.
    const qv_exc_sensor_descriptor d = qvsim::SensorDescriptor();
    Driver::SensorModeTiming timing = {d.pixel_clock,          d.line_length,           d.frame_length_lines,
                                       d.blanking_lines,       d.fine_integration_min,  d.fine_integration_margin,
                                       d.coarse_integration_min, d.coarse_integration_margin};
    // These are the settings applied to the model's last frame, not the newest ones sent. Time and
    // gains below are derived from the same settings, so the register codes and the physical
    // values in the record agree.
    const qvsim::SensorSettings s = model.Last().applied;
    Driver::SensorModeStartExposure start = {s.fine,
                                             s.coarse,
                                             s.analog_code,
                                             s.digital_code,
                                             d.line_length,
                                             d.frame_length_lines,
                                             static_cast<int32_t>(qvsim::ExposureTimeUs(s)),
                                             static_cast<float>(qvsim::AnalogGain(s.analog_code)),
                                             static_cast<float>(qvsim::DigitalGain(s.digital_code))};
    std::memcpy(record + Driver::kSensorModeTimingOffset, &timing, sizeof(timing));
    std::memcpy(record + Driver::kSensorModeStartExposureOffset, &start, sizeof(start));
    const uint32_t modeWord = 1;
    std::memcpy(record + 132, &modeWord, sizeof(modeWord));
}

}  // namespace

// Exposure and lens values received earlier are not replayed into the model here, unlike in
// AddSettingsListener. StartStream looks at model_ when it is called, so a model attached later
// does not make the first read of that stream announce a new mode.
void SimCameraDriver::AttachModel(std::shared_ptr<qvsim::CameraModel> model)
{
    std::lock_guard<std::mutex> guard(lock_);
    model_ = std::move(model);
}

// Brings the new model up to the current state before listing it, so it does not have to wait for
// the engine's next exposure, lens move or parameter buffer. Lock order is lock_ first, then the
// model's own mutex; code that holds modelLock must not call into the driver, or the two can
// deadlock.
void SimCameraDriver::AddSettingsListener(std::shared_ptr<qvsim::CameraModel> model,
                                          std::shared_ptr<std::mutex> modelLock)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (model == nullptr)
        return;
    {
        // Stays empty when the listener came without a mutex. The inner block releases the lock
        // before modelLock is moved into the list below.
        std::unique_lock<std::mutex> own;
        if (modelLock != nullptr)
            own = std::unique_lock<std::mutex>(*modelLock);
        if (hasSensorSettings_)
            model->SetSensor(sensorSettings_);
        // A negative lens_ means no position has been received, so the listener keeps its own.
        if (lens_ >= 0)
            model->SetLensPosition(lens_);
        // The ISP state is copied from the attached model, because parameter buffers are decoded
        // straight into the models.
        if (model_ != nullptr)
            model->Isp() = model_->Isp();
    }
    listeners_.push_back({std::move(model), std::move(modelLock)});
}

// Removes the first match only, so a model added twice keeps receiving settings until it is
// removed twice. An unknown model changes nothing.
void SimCameraDriver::RemoveSettingsListener(const std::shared_ptr<qvsim::CameraModel>& model)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->model == model) {
            listeners_.erase(it);
            return;
        }
    }
}

// With a null reader, parameter buffers are still stored and counted, but no model's ISP state
// changes.
void SimCameraDriver::SetIspReader(IspReader reader)
{
    std::lock_guard<std::mutex> guard(lock_);
    ispReader_ = reader;
}

// A non-empty record takes precedence over the one built from the model; an empty one gives the
// answer back to the model.
void SimCameraDriver::SetSensorMode(const std::vector<uint8_t>& record)
{
    std::lock_guard<std::mutex> guard(lock_);
    sensorMode_ = record;
}

// The buffer lasts only while no model is attached, since NextStatisticsFrame replaces it with the
// model's frame.
void SimCameraDriver::SetStatistics(const std::vector<uint8_t>& buffer)
{
    std::lock_guard<std::mutex> guard(lock_);
    statistics_ = buffer;
}

HRESULT SimCameraDriver::NextStatisticsFrame()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (model_ != nullptr) {
        const qvsim::Frame& frame = model_->NextFrame();
        // The driver keeps its own copy, so the stamps below do not alter the model's frame.
        statistics_.assign(frame.statistics.begin(), frame.statistics.end());
    } else if (statistics_.size() >= Driver::kStatisticsBufferSize) {
        // A fixed buffer: each frame its own number and time.
        uint32_t number = 0;
        uint64_t time = 0;
        std::memcpy(&number, statistics_.data() + 16, sizeof(number));
        std::memcpy(&time, statistics_.data() + 8, sizeof(time));
        // For example, number 41 at time 1000000 becomes number 42 at time 1333333. The number
        // wraps to 0 after its largest 32-bit value.
        ++number;
        time += kFramePeriod100ns;
        std::memcpy(statistics_.data() + 16, &number, sizeof(number));
        std::memcpy(statistics_.data() + 8, &time, sizeof(time));
    } else {
        return E_FAIL;
    }
    // The key word occupies bytes 20 to 23, hence the minimum of 24 bytes.
    if (statistics_.size() >= 24)
        std::memcpy(statistics_.data() + 20, &kSensorKeyWord, sizeof(kSensorKeyWord));
    // All stamping comes before the event is signalled, so a woken reader finds the finished
    // frame.
    StampFlashStatusLocked();
    for (const EnabledEvent& e : events_) {
        // Only the first enabled statistics event is signalled. With none enabled the call still
        // succeeds, as the new frame can be read without an event.
        if (IsEqualGUID(e.set, Driver::KSEVENTSETID_PluginStatistics))
            return SetEvent(e.handle) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    return S_OK;
}

HRESULT SimCameraDriver::StartStream(int32_t captureMode)
{
    {
        // The block ends the lock before the notification is pushed and signalled. The state is
        // set first, so an engine that reacts at once already finds the stream running.
        std::lock_guard<std::mutex> guard(lock_);
        streaming_ = true;
        streamMode_ = captureMode;
        // Only a model's stream makes its first statistics read answer kMoreData; a fixed buffer
        // is delivered straight away.
        modeChanged_ = model_ != nullptr;
    }
    PushNotification(StreamStartRecord(captureMode));
    return SignalEvent(Driver::KSEVENTSETID_PluginNotify);
}

// The caller holds lock_, which is why the record goes directly into notifications_. Without a
// running stream or an enabled notification event, nothing is queued and modeChanged_ keeps its
// value.
void SimCameraDriver::RestartStreamLocked()
{
    if (!streaming_)
        return;
    // The newest notification event belongs to the engine that just enabled its events.
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        if (IsEqualGUID(it->set, Driver::KSEVENTSETID_PluginNotify)) {
            notifications_.push_back(StreamStartRecord(streamMode_));
            modeChanged_ = model_ != nullptr;
            SetEvent(it->handle);
            return;
        }
    }
}

size_t SimCameraDriver::ParameterBuffersReceived() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return parameterBuffers_;
}

bool SimCameraDriver::ReadParameterBuffer(size_t offset, void* out, size_t size) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // The subtraction cannot wrap, because offset has already been checked against the size,
    // whereas offset + size could. In a 100-byte buffer, offset 96 with size 8 fails because 8 is
    // more than the 4 bytes left.
    if (out == nullptr || offset > parameters_.size() || size > parameters_.size() - offset)
        return false;
    std::memcpy(out, parameters_.data() + offset, size);
    return true;
}

// The bytes are copied even when the result is false, so the return value decides whether they
// came from the engine.
bool SimCameraDriver::LastSensorExposure(uint8_t (&record)[20]) const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::memcpy(record, exposure_, sizeof(record));
    return hasExposure_;
}

bool SimCameraDriver::SampleCamera(CameraSample* sample) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (sample == nullptr || model_ == nullptr)
        return false;
    // Reads the last frame without producing a new one. The white balance gains below come from
    // the current ISP state instead, so they can be newer than the frame.
    const qvsim::Frame& frame = model_->Last();
    sample->frame = frame.index;
    sample->exposureUs = frame.exposure_us;
    sample->analogGain = frame.analog_gain;
    sample->digitalGain = frame.digital_gain;
    sample->lensPosition = frame.lens_position;
    for (int i = 0; i < 4; ++i)
        sample->wbGains[i] = model_->Isp().wb_gains[i];
    sample->focusState = focusState_;
    sample->exposureReceived = hasExposure_;
    sample->lensReceived = lens_ >= 0;
    sample->parameterBuffers = parameterBuffers_;
    sample->truth = frame.truth;
    return true;
}

uint32_t SimCameraDriver::LastFocusState() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return focusState_;
}

int32_t SimCameraDriver::LastLensPosition() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return lens_;
}

// The return value says whether the request was handled here, and *result carries its outcome. The
// caller holds lock_.
bool SimCameraDriver::CameraMethodLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes,
                                         HRESULT* result)
{
    if (!IsEqualGUID(id.set, Driver::KSMETHODSETID_3AData))
        return false;
    switch (id.id) {
    case Driver::k3ADataStatistics:
        if (statistics_.empty())
            return false;
        // This comes before the buffer check, so even a large enough buffer gets kMoreData once,
        // together with the size needed. Clearing the flag lets the next read through.
        if (modeChanged_) {
            // The first read of a stream: the engine learns the sensor mode first.
            modeChanged_ = false;
            *bytes = static_cast<ULONG>(statistics_.size());
            *result = Driver::kMoreData;
            return true;
        }
        if (data == nullptr || dataLength < statistics_.size()) {
            *result = E_INVALIDARG;
            return true;
        }
        std::memcpy(data, statistics_.data(), statistics_.size());
        *bytes = static_cast<ULONG>(statistics_.size());
        *result = S_OK;
        return true;
    case Driver::k3ADataSensorMode: {
        if (data == nullptr || dataLength < Driver::kSensorModeSize) {
            *result = E_INVALIDARG;
            return true;
        }
        std::memset(data, 0, Driver::kSensorModeSize);
        // A longer scripted record is cut to kSensorModeSize; a shorter one leaves the zeros from
        // the memset behind it.
        const size_t n = sensorMode_.size() < Driver::kSensorModeSize ? sensorMode_.size() : Driver::kSensorModeSize;
        if (n != 0)
            std::memcpy(data, sensorMode_.data(), n);
        else if (model_ != nullptr)
            ModelSensorMode(*model_, static_cast<uint8_t*>(data));
        // The stream size is filled in only when no record was scripted, so a scripted one reaches
        // the engine unchanged.
        if (n == 0)
            StreamSizeIntoSensorModeLocked(static_cast<uint8_t*>(data));
        *bytes = static_cast<ULONG>(Driver::kSensorModeSize);
        *result = S_OK;
        return true;
    }
    case Driver::k3ADataParameters: {
        if (data == nullptr || dataLength == 0) {
            *result = E_INVALIDARG;
            return true;
        }
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // The buffer replaces the previous one, size included. It must be stored before the ISP
        // reader runs, since the reader is given this copy.
        parameters_.assign(p, p + dataLength);
        ++parameterBuffers_;
        TakeCornerConfigLocked();
        if (ispReader_ != nullptr) {
            if (model_ != nullptr)
                ispReader_(parameters_.data(), parameters_.size(), &model_->Isp());
            ChangeListenersLocked([this](qvsim::CameraModel& listener) {
                ispReader_(parameters_.data(), parameters_.size(), &listener.Isp());
            });
        }
        *bytes = dataLength;
        *result = S_OK;
        return true;
    }
    default:
        return StabilisationMethodLocked(id, data, dataLength, bytes, result);
    }
}

bool SimCameraDriver::CameraPropertyLocked(const Driver::KsIdentifier& id, const void* data, ULONG dataLength,
                                           HRESULT* result)
{
    if (!IsEqualGUID(id.set, Driver::KSPROPSETID_SensorControl) || id.id != Driver::kSensorControlExposureSet)
        return false;
    if (data == nullptr || dataLength < sizeof(Driver::SensorExposureRecord)) {
        *result = E_INVALIDARG;
        return true;
    }
    Driver::SensorExposureRecord record;
    std::memcpy(&record, data, sizeof(record));
    // The raw bytes are kept before they are interpreted, so LastSensorExposure also reports a
    // record that yields no usable settings.
    std::memcpy(exposure_, &record, sizeof(exposure_));
    hasExposure_ = true;
    qvsim::SensorSettings settings;
    settings.coarse = record.coarseIntegration;
    settings.fine = record.fineIntegration;
    settings.analog_code = record.analogGainCode;
    settings.digital_code = record.digitalGainCode;
    // Without register values (an exposure module without the sensor's units) the sensor takes
    // the nearest ones of the time and gain.
    if (settings.coarse == 0 && record.exposureTimeUs > 0 && record.totalGain > 0)
        settings = qvsim::SettingsFor(record.exposureTimeUs, record.totalGain, 1.0);
    // With coarse still 0 the models keep their earlier settings, yet the request succeeds and
    // counts as received.
    if (settings.coarse != 0) {
        // Kept for listeners that are added later.
        sensorSettings_ = settings;
        hasSensorSettings_ = true;
        if (model_ != nullptr)
            model_->SetSensor(settings);
        ChangeListenersLocked([&settings](qvsim::CameraModel& listener) { listener.SetSensor(settings); });
    }
    *result = S_OK;
    return true;
}

void SimCameraDriver::CameraRecordLocked(const Driver::PropertyRecord& record)
{
    // The offsets below count from the start of the whole record, not from its payload.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    if (IsEqualGUID(record.id.set, KSPROPERTYSETID_ExtendedCameraControl) &&
        record.id.id == Driver::kExtendedFocusState) {
        uint32_t word = 0;
        std::memcpy(&word, bytes + Driver::kFocusStateOffset, sizeof(word));
        // The mask keeps three bits, so the state lies between 0 and 7; a shifted word of 13 gives
        // 5.
        focusState_ = (word >> Driver::kFocusStateShift) & 7u;
        return;
    }
    if (!IsEqualGUID(record.id.set, Driver::KSPROPSETID_FocusDriver))
        return;
    uint32_t move = 0;
    int32_t position = 0;
    std::memcpy(&move, bytes + Driver::kLensMoveOffset, sizeof(move));
    std::memcpy(&position, bytes + Driver::kLensPositionOffset, sizeof(position));
    // A zero move word orders no movement, so the last position and its time stay valid.
    if (move == 0)
        return;
    lens_ = position;
    // The coil starts moving after the frame the engine answered; the model's next frame sees it.
    lensMoveTime_ = model_ != nullptr ? model_->Last().timestamp_100ns : 0;
    if (model_ != nullptr)
        model_->SetLensPosition(position);
    ChangeListenersLocked([position](qvsim::CameraModel& listener) { listener.SetLensPosition(position); });
}

bool SimCameraDriver::LensRecordLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes,
                                       HRESULT* result)
{
    // Only reads of the lens property are answered here; returning false leaves anything else to
    // the caller.
    if (!(id.flags & Driver::kPropertyGet) || !IsEqualGUID(id.set, Driver::KSPROPSETID_SensorControl) ||
        id.id != Driver::kSensorControlLens)
        return false;
    // A scripted lens record (SetPropertyValue) answers as any other property.
    if (properties_.count({id.set, id.id, 0}) != 0)
        return false;
    // There is neither a model nor a received position to report.
    if (model_ == nullptr && lens_ < 0) {
        *result = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return true;
    }
    // A missing or short buffer gets the size needed, so the caller can ask again with enough
    // room.
    if (data == nullptr || dataLength < Driver::kLensRecordSize) {
        *bytes = static_cast<ULONG>(Driver::kLensRecordSize);
        *result = Driver::kMoreData;
        return true;
    }
    uint8_t record[Driver::kLensRecordSize] = {};
    // A model reports where the lens stood in its last frame, so a move just ordered shows up only
    // after the next frame. Without a model, the ordered position is returned at once.
    const int32_t position = model_ != nullptr ? model_->Last().lens_position : lens_;
    std::memcpy(record + Driver::kLensRecordPositionOffset, &position, sizeof(position));
    std::memcpy(record + Driver::kLensRecordMoveTimeOffset, &lensMoveTime_, sizeof(lensMoveTime_));
    std::memcpy(data, record, sizeof(record));
    *bytes = static_cast<ULONG>(sizeof(record));
    *result = S_OK;
    return true;
}

}  // namespace Sim
