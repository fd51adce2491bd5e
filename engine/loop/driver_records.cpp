/*
 * Turns 3A results into driver property calls and reads two kinds of driver record. Focus state,
 * flicker, scene and lens moves share one path: Record makes a zeroed record with its identifier,
 * PutU32 places values by byte offset, and SubmitPropertyRecord sends it. Sensor exposure and the
 * lens readback go through SetProperty and GetProperty with buffers of their own. No state is kept
 * between calls, and the senders pass the driver call's HRESULT on unchanged.
 */
#include "engine/loop/driver_records.h"

#include <cstring>

#include "base/camera_defs.h"
#include "engine/driver_protocol.h"

namespace Engine {

namespace {

Driver::PropertyRecord Record(const GUID& set, ULONG id)
{
    Driver::PropertyRecord record;
    // Fields that a sender does not set therefore go out as 0.
    std::memset(&record, 0, sizeof(record));
    record.id.set = set;
    record.id.id = id;
    record.id.flags = Driver::kPropertySet;
    return record;
}

// The offset counts from the start of the record, identifier included, and is not checked: offset
// plus 4 must stay within PropertyRecord.
void PutU32(Driver::PropertyRecord& record, size_t recordOffset, uint32_t value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + recordOffset, &value, sizeof(value));
}

}  // namespace

HRESULT SendFocusState(IKsControl* driver, uint32_t state)
{
    Driver::PropertyRecord record = Record(::KSPROPERTYSETID_ExtendedCameraControl, kExtendedFocusState);
    // Only the low three bits are sent, so 3 stays 3 and 11 would also go out as 3; the shift then
    // moves them to their place in the word.
    PutU32(record, Driver::kFocusStateOffset, (state & 7u) << Driver::kFocusStateShift);
    return Driver::SubmitPropertyRecord(driver, &record);
}

HRESULT SendFlicker(IKsControl* driver, uint32_t flickerModeUsed)
{
    Driver::PropertyRecord record = Record(::PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpPowerLine);
    PutU32(record, 24, flickerModeUsed);
    PutU32(record, 28, 1);
    return Driver::SubmitPropertyRecord(driver, &record);
}

HRESULT SendScene(IKsControl* driver, uint32_t scene)
{
    Driver::PropertyRecord record = Record(Driver::KSPROPSETID_P27C4BF77, 0);
    PutU32(record, kSceneRecordOffset, scene);
    return Driver::SubmitPropertyRecord(driver, &record);
}

HRESULT SendSensorExposure(IKsControl* driver, const qv_oxa_exposure_record& exposure,
                           const qv_oxa_sensor_exposure& sensor)
{
    // Timing and gain codes come from the sensor values, while the time in microseconds and the
    // total gain come from the exposure record.
    SensorExposureRecord record = {};
    record.fineIntegration = sensor.fine_integration_time;
    record.coarseIntegration = sensor.coarse_integration_time;
    record.analogGainCode = sensor.analog_gain_code;
    record.digitalGainCode = sensor.digital_gain_code;
    record.lineLength = sensor.line_length_pixels;
    record.frameLength = sensor.frame_length_lines;
    record.exposureTimeUs = exposure.exposure_time_us;
    // The two gains multiply: analog 2 with digital 1.5 gives 3.
    record.totalGain = exposure.analog_gain * exposure.digital_gain;
    return Driver::SetProperty(driver, Driver::KSPROPSETID_SensorControl, Driver::kSensorControlExposureSet, &record,
                               sizeof(record));
}

HRESULT SendLensPosition(IKsControl* driver, int32_t position)
{
    Driver::PropertyRecord record = Record(Driver::KSPROPSETID_FocusDriver, 0);
    // The cast keeps the bit pattern, so a negative position arrives as its two's complement.
    PutU32(record, Driver::kLensPositionOffset, static_cast<uint32_t>(position));
    PutU32(record, Driver::kLensMoveOffset, 1);
    PutU32(record, Driver::kFocusDriverMaskOffset, 1);
    return Driver::SubmitPropertyRecord(driver, &record);
}

HRESULT SendZeroLensRecord(IKsControl* driver)
{
    // Same set and id as a lens move, but the position, move and mask words all stay 0.
    Driver::PropertyRecord record = Record(Driver::KSPROPSETID_FocusDriver, 0);
    return Driver::SubmitPropertyRecord(driver, &record);
}

// The outputs are written only on S_OK; after a failure they still hold the caller's values.
HRESULT ReadLensRecord(IKsControl* driver, int32_t* position, uint64_t* moveTime)
{
    if (position == nullptr || moveTime == nullptr)
        return E_POINTER;
    uint8_t record[Driver::kLensRecordSize] = {};
    ULONG returned = 0;
    const HRESULT hr = Driver::GetProperty(driver, Driver::KSPROPSETID_SensorControl, Driver::kSensorControlLens,
                                           record, sizeof(record), &returned);
    if (FAILED(hr))
        return hr;
    // A reply too short for both fields is not a lens record.
    if (returned < Driver::kLensRecordMoveTimeOffset + sizeof(uint64_t))
        return E_FAIL;
    // The fields are copied out because a byte array promises no alignment for wider types.
    std::memcpy(position, record + Driver::kLensRecordPositionOffset, sizeof(*position));
    std::memcpy(moveTime, record + Driver::kLensRecordMoveTimeOffset, sizeof(*moveTime));
    return S_OK;
}

}  // namespace Engine

namespace Engine {

bool ReadStreamStartMode(const uint8_t* record, size_t size, int32_t* mode)
{
    if (record == nullptr || mode == nullptr || size < Driver::kStreamStartModeOffset + sizeof(int32_t))
        return false;
    GUID kind;
    // Copied to a local GUID, since the record pointer may not be aligned for one.
    std::memcpy(&kind, record, sizeof(kind));
    if (!IsEqualGUID(kind, Driver::KSNOTIFY_StreamStart))
        return false;
    // Reached only for a stream-start record, so on false the caller's mode is unchanged.
    std::memcpy(mode, record + Driver::kStreamStartModeOffset, sizeof(*mode));
    return true;
}

}  // namespace Engine
