// What the 3A run tells the driver: the focus state, the detected flicker and the detected
// scene as property records, and the sensor exposure and lens position of each AE and AF
// result.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/driver_protocol.h"
#include "qv/qv_oxa_statistics.h"

struct IKsControl;

namespace Engine {

// Ids the loop sends on the driver's sets.
constexpr ULONG kExtendedFocusState = Driver::kExtendedFocusState;
constexpr ULONG kProcAmpPowerLine = 13;
constexpr ULONG kSensorControlPrivateStill = 14;
constexpr ULONG kPrivateStillBytes = 156;
constexpr size_t kSceneRecordOffset = 652;

using Driver::SensorExposureRecord;

HRESULT SendFocusState(IKsControl* driver, uint32_t state);
HRESULT SendFlicker(IKsControl* driver, uint32_t flickerModeUsed);
HRESULT SendScene(IKsControl* driver, uint32_t scene);
HRESULT SendSensorExposure(IKsControl* driver, const qv_oxa_exposure_record& exposure,
                           const qv_oxa_sensor_exposure& sensor);
HRESULT SendLensPosition(IKsControl* driver, int32_t position);
// The 32-byte zeroed lens record (capture mode 5 on BRN1).
HRESULT SendZeroLensRecord(IKsControl* driver);
// Where the lens stands for the newest frame and when it last moved, as the driver reports it.
HRESULT ReadLensRecord(IKsControl* driver, int32_t* position, uint64_t* moveTime);

}  // namespace Engine

namespace Engine {

// The capture mode of a stream-start record; false for another kind or a short record.
bool ReadStreamStartMode(const uint8_t* record, size_t size, int32_t* mode);

}  // namespace Engine
