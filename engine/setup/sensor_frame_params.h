// The sensor-frame records of the ISP-configuration library's runtime parameters: the frame
// descriptor scaled by the mode's binning, the pair taken from it, and the crop window centred
// in the mode's output. The records are made on first use and reused.
#pragma once

#include <cstdint>

namespace Engine {

struct SensorFrameRecords {
    static constexpr uint32_t kFrameDescriptorBytes = 14;
    static constexpr uint32_t kPairWords = 3;  // 6 bytes, the first two words used
    static constexpr uint32_t kCropWords = 7;

    SensorFrameRecords() = default;
    ~SensorFrameRecords();
    SensorFrameRecords(const SensorFrameRecords&) = delete;
    SensorFrameRecords& operator=(const SensorFrameRecords&) = delete;

    uint8_t* frameDescriptor = nullptr;
    uint16_t* pair = nullptr;
    uint16_t* crop = nullptr;  // x, y, width, height, two offsets, the engine frame value
    uint16_t mode = 0;
};

// The frame record as the driver gives it: an 8-byte and a 4-byte value.
struct SensorFrameInput {
    uint8_t first[8];
    uint8_t second[4];
};

// What the records take from the sensor mode.
struct SensorModeGeometry {
    uint16_t outputWidth;
    uint16_t outputHeight;
    uint8_t horizontalBinning;  // 0 from the driver is taken as 1
    uint8_t verticalBinning;
};

// Crop window of the mode: a mode value, width, height and two offsets.
struct CropWindow {
    uint16_t words[5];
};

// False when a record could not be made; those filled before stay.
bool FillSensorFrameParams(SensorFrameRecords* records, const SensorFrameInput& frame,
                           const SensorModeGeometry& mode, const CropWindow& crop, uint16_t frameValue);
// The IR channel of an RGB-IR camera: every crop value halved; no binning for an unbinned
// IR sensor.
bool FillSensorFrameParamsHalved(SensorFrameRecords* records, const SensorFrameInput& frame,
                                 const SensorModeGeometry& mode, const CropWindow& crop, uint16_t frameValue,
                                 bool unbinnedSensor);

}  // namespace Engine
