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

Driver::DriverNotification StreamStartRecord(int32_t captureMode)
{
    Driver::DriverNotification record;
    std::memset(&record, 0, sizeof(record));
    record.kind = Driver::KSNOTIFY_StreamStart;
    std::memcpy(record.payload + 4, &captureMode, sizeof(captureMode));
    return record;
}

}  // namespace

void SimCameraDriver::AttachModel(std::shared_ptr<qvsim::CameraModel> model)
{
    std::lock_guard<std::mutex> guard(lock_);
    model_ = std::move(model);
}

void SimCameraDriver::AddSettingsListener(std::shared_ptr<qvsim::CameraModel> model)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (model != nullptr)
        listeners_.push_back(std::move(model));
}

void SimCameraDriver::SetIspReader(IspReader reader)
{
    std::lock_guard<std::mutex> guard(lock_);
    ispReader_ = reader;
}

void SimCameraDriver::SetSensorMode(const std::vector<uint8_t>& record)
{
    std::lock_guard<std::mutex> guard(lock_);
    sensorMode_ = record;
}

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
        statistics_.assign(frame.statistics.begin(), frame.statistics.end());
    } else if (statistics_.size() >= Driver::kStatisticsBufferSize) {
        // A fixed buffer: each frame its own number and time.
        uint32_t number = 0;
        uint64_t time = 0;
        std::memcpy(&number, statistics_.data() + 16, sizeof(number));
        std::memcpy(&time, statistics_.data() + 8, sizeof(time));
        ++number;
        time += kFramePeriod100ns;
        std::memcpy(statistics_.data() + 16, &number, sizeof(number));
        std::memcpy(statistics_.data() + 8, &time, sizeof(time));
    } else {
        return E_FAIL;
    }
    if (statistics_.size() >= 24)
        std::memcpy(statistics_.data() + 20, &kSensorKeyWord, sizeof(kSensorKeyWord));
    for (const EnabledEvent& e : events_) {
        if (IsEqualGUID(e.set, Driver::KSEVENTSETID_PluginStatistics))
            return SetEvent(e.handle) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    return S_OK;
}

HRESULT SimCameraDriver::StartStream(int32_t captureMode)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        streaming_ = true;
        streamMode_ = captureMode;
    }
    PushNotification(StreamStartRecord(captureMode));
    return SignalEvent(Driver::KSEVENTSETID_PluginNotify);
}

void SimCameraDriver::RestartStreamLocked()
{
    if (!streaming_)
        return;
    // The newest notification event belongs to the engine that just enabled its events.
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        if (IsEqualGUID(it->set, Driver::KSEVENTSETID_PluginNotify)) {
            notifications_.push_back(StreamStartRecord(streamMode_));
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
    if (out == nullptr || offset > parameters_.size() || size > parameters_.size() - offset)
        return false;
    std::memcpy(out, parameters_.data() + offset, size);
    return true;
}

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

bool SimCameraDriver::CameraMethodLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes,
                                         HRESULT* result)
{
    if (!IsEqualGUID(id.set, Driver::KSMETHODSETID_3AData))
        return false;
    switch (id.id) {
    case Driver::k3ADataStatistics:
        if (statistics_.empty())
            return false;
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
        const size_t n = sensorMode_.size() < Driver::kSensorModeSize ? sensorMode_.size() : Driver::kSensorModeSize;
        if (n != 0)
            std::memcpy(data, sensorMode_.data(), n);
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
        parameters_.assign(p, p + dataLength);
        ++parameterBuffers_;
        if (ispReader_ != nullptr) {
            if (model_ != nullptr)
                ispReader_(parameters_.data(), parameters_.size(), &model_->Isp());
            for (const auto& listener : listeners_)
                ispReader_(parameters_.data(), parameters_.size(), &listener->Isp());
        }
        *bytes = dataLength;
        *result = S_OK;
        return true;
    }
    default:
        return false;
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
    if (settings.coarse != 0) {
        if (model_ != nullptr)
            model_->SetSensor(settings);
        for (const auto& listener : listeners_)
            listener->SetSensor(settings);
    }
    *result = S_OK;
    return true;
}

void SimCameraDriver::CameraRecordLocked(const Driver::PropertyRecord& record)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    if (IsEqualGUID(record.id.set, KSPROPERTYSETID_ExtendedCameraControl) &&
        record.id.id == Driver::kExtendedFocusState) {
        uint32_t word = 0;
        std::memcpy(&word, bytes + Driver::kFocusStateOffset, sizeof(word));
        focusState_ = (word >> Driver::kFocusStateShift) & 7u;
        return;
    }
    if (!IsEqualGUID(record.id.set, Driver::KSPROPSETID_FocusDriver))
        return;
    uint32_t move = 0;
    int32_t position = 0;
    std::memcpy(&move, bytes + Driver::kLensMoveOffset, sizeof(move));
    std::memcpy(&position, bytes + Driver::kLensPositionOffset, sizeof(position));
    if (move == 0)
        return;
    lens_ = position;
    if (model_ != nullptr)
        model_->SetLensPosition(position);
    for (const auto& listener : listeners_)
        listener->SetLensPosition(position);
}

}  // namespace Sim
