// The geometry of the infrared channel of an RGB-IR camera: the crop the colour stream hands
// over, the stabiliser's configuration for the infrared stream and the sensor-frame records of
// the infrared ISP configuration. Plain functions over the driver's byte records, so that
// every value can be checked against a hand-made record.
//
// Driver values used as divisors (binning bytes, half sizes, the factors of the non-blank
// ratio) may be zero: binning 0 is taken as 1, a zero half size refuses the geometry, and a
// ratio that is not finite is not handed to the stabiliser.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/setup/sensor_frame_params.h"
#include "qv/qv_dvs.h"

namespace Engine {
namespace Infrared {

constexpr size_t kSensorModeBytes = 684;
constexpr size_t kStreamRecordBytes = 144;
constexpr size_t kExtraRecordBytes = 20;

// {u16 x, y, width, height; u32 flag}.
struct CropRecord {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    uint32_t flag;
};
static_assert(sizeof(CropRecord) == 12, "driver record");

// What the colour engine hands over at a stream start, as the infrared engine keeps it.
struct StreamGeometry {
    uint8_t stream[kStreamRecordBytes];
    CropRecord crop;
    uint8_t extra[kExtraRecordBytes];
};

// Sensor-mode fields (u32 at these offsets).
constexpr size_t kModeWord = 588;
constexpr size_t kEnvelopeWidth = 608, kEnvelopeHeight = 612;
constexpr size_t kModeCode = 632;
constexpr uint32_t kModeCodeTrimmed = 53;  // its input is 6 columns narrower
constexpr size_t kMode640 = 640, kMode644 = 644, kMode648 = 648, kMode652 = 652;
constexpr size_t kInputWidth = 656, kInputHeight = 660;
constexpr size_t kFrameValue = 664;
constexpr size_t kOutputWidth = 668, kOutputHeight = 672;

// Stream-record fields (u16 unless said).
constexpr size_t kStreamX0 = 16, kStreamY0 = 18, kStreamX1 = 20, kStreamY1 = 22;
constexpr size_t kStreamWidth = 24, kStreamHeight = 26;
constexpr size_t kStreamBinningX = 28, kStreamBinningY = 29;  // u8
constexpr size_t kStreamHalfCropWidth = 30, kStreamHalfCropHeight = 32;
constexpr size_t kStreamMode = 110;
constexpr size_t kStreamCropWidth = 112, kStreamCropHeight = 114;
constexpr size_t kStreamOffsetX = 116, kStreamOffsetY = 118;
constexpr size_t kStreamFrameRate = 140;  // u32, the record's last word
// Extra-record field: the divisor of the non-blank ratio (u32).
constexpr size_t kExtraRatioDivisor = 0;

// The colour engine's three records copied, the crop made from the stream's window: width and
// height of the window halved, its origin placed as the stream's crop sits in its frame. False,
// and nothing changed, when the stream's half width or half height is zero.
bool ApplyStreamGeometry(StreamGeometry* geometry, const uint8_t (&stream)[kStreamRecordBytes],
                         const CropRecord& crop, const uint8_t (&extra)[kExtraRecordBytes]);

// The stabiliser's configuration for the infrared stream from the sensor mode and the stream
// geometry (zero-filled first).
void FillStabilisationConfiguration(const uint8_t (&mode)[kSensorModeBytes], const StreamGeometry& geometry,
                                    qv_dvs_configuration* out);

// (input height / 2 + 2 x (envelope height / 2)) x crop height / stream height / the stream's
// crop height / the extra record's divisor. False when it is not finite (a zero divisor).
bool NonBlankRatio(const uint8_t (&mode)[kSensorModeBytes], const StreamGeometry& geometry, float* ratio);

// The sensor-frame records of the infrared runtime record: the crop record with its width and
// height divided by the stream's binning, the pair taken from it, and the crop window centred
// in the stream at half size. False when a record could not be made.
bool FillWexGeometry(SensorFrameRecords* records, const uint8_t (&mode)[kSensorModeBytes],
                     const StreamGeometry& geometry);

}  // namespace Infrared
}  // namespace Engine
