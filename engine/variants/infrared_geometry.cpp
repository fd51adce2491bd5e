/*
 * Turns the driver's byte records into halved and quartered sizes for the infrared stream.
 * ApplyStreamGeometry comes first: it builds the StreamGeometry that the stabiliser configuration,
 * the non-blank ratio and the sensor-frame records are then computed from, together with the raw
 * sensor-mode bytes. The functions keep no state of their own; results go into structures the
 * caller passes in. Integer steps drop remainders, so the order of halving, multiplying and
 * dividing affects the values.
 */
#include "engine/variants/infrared_geometry.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Engine {
namespace Infrared {

namespace {

// Copies the bytes instead of casting the pointer, so an offset need not be aligned. The value is
// read in host byte order and no bound is checked: offset + 4 must lie within the record.
uint32_t U32(const uint8_t* record, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, record + offset, sizeof(v));
    return v;
}

uint16_t U16(const uint8_t* record, size_t offset)
{
    uint16_t v;
    std::memcpy(&v, record + offset, sizeof(v));
    return v;
}

void PutU16(uint8_t* record, size_t offset, uint16_t v)
{
    std::memcpy(record + offset, &v, sizeof(v));
}

// A binning byte of 0 from the driver divides as 1.
uint32_t Binning(uint8_t value)
{
    return value != 0 ? value : 1u;
}

// The record's signed 32-bit field from a 64-bit value (driver values halve into range).
int32_t Field(int64_t v)
{
    // Keeps the low 32 bits, so a small negative survives: -4 becomes 0xFFFFFFFC and reads back as
    // -4. A value outside the range wraps and is not clamped.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

}  // namespace

bool ApplyStreamGeometry(StreamGeometry* geometry, const uint8_t (&stream)[kStreamRecordBytes],
                         const CropRecord& crop, const uint8_t (&extra)[kExtraRecordBytes])
{
    if (geometry == nullptr)
        return false;
    const int32_t x0 = U16(stream, kStreamX0), y0 = U16(stream, kStreamY0);
    const int32_t x1 = U16(stream, kStreamX1), y1 = U16(stream, kStreamY1);
    const int32_t a = U16(stream, kStreamWidth) / 2, c = U16(stream, kStreamHeight) / 2;
    const uint16_t b = U16(stream, kStreamCropWidth), d = U16(stream, kStreamCropHeight);
    // Both serve as divisors below, and a stream width or height of 1 also halves to zero. The
    // test precedes the first write, so a refused call leaves the earlier geometry intact.
    if (a == 0 || c == 0)
        return false;
    std::memcpy(geometry->stream, stream, sizeof(geometry->stream));
    std::memcpy(geometry->extra, extra, sizeof(geometry->extra));
    geometry->crop = crop;
    // Must follow the copy of the stream, which would overwrite these two words. They receive the
    // crop size unhalved, despite the constants' names, and NonBlankRatio divides by the height
    // stored here.
    PutU16(geometry->stream, kStreamHalfCropWidth, b);
    PutU16(geometry->stream, kStreamHalfCropHeight, d);
    // The window's end coordinates are inclusive, hence the + 1: 8 to 3847 is 3840 columns, giving
    // 1920.
    const int32_t cw = (x1 - x0 + 1) / 2;
    const int32_t ch = (y1 - y0 + 1) / 2;
    geometry->crop.width = static_cast<uint16_t>(cw);
    geometry->crop.height = static_cast<uint16_t>(ch);
    // Scales the centred crop's offset from stream to window units, then adds half the window's
    // origin. Stream width 1920, crop width 1280 and window 8 to 3847 give (960 - 640) / 2 = 160,
    // 160 * 1920 / 960 = 320, plus 4 = 324. Multiplying before dividing keeps precision, and the
    // product of 16-bit inputs fits in 32 bits.
    geometry->crop.x = static_cast<uint16_t>(((a - b / 2) / 2 * cw) / a + x0 / 2);
    geometry->crop.y = static_cast<uint16_t>(((c - d / 2) / 2 * ch) / c + y0 / 2);
    geometry->crop.flag = 0xFFFFFFFFu;
    return true;
}

void FillStabilisationConfiguration(const uint8_t (&mode)[kSensorModeBytes], const StreamGeometry& geometry,
                                    qv_dvs_configuration* out)
{
    if (out == nullptr)
        return;
    std::memset(out, 0, sizeof(*out));
    const uint8_t* r = mode;
    // Input sizes are quartered, while output and envelope sizes are halved.
    const int64_t inputWidth = U32(r, kInputWidth) >> 2;
    const int64_t inputHeight = U32(r, kInputHeight) >> 2;
    const int64_t outputWidth = U32(r, kOutputWidth) >> 1;
    const int64_t outputHeight = U32(r, kOutputHeight) >> 1;
    // Widened to signed before the subtraction, so an envelope under 8 gives a negative margin
    // instead of a huge unsigned one.
    int64_t marginX = static_cast<int64_t>(U32(r, kEnvelopeWidth) >> 1) - 4;
    int64_t marginY = static_cast<int64_t>(U32(r, kEnvelopeHeight) >> 1) - 4;
    // The margins leave at most 1.45 output sizes of input beside them.
    const int64_t keptWidth = static_cast<int64_t>(1.45 * static_cast<double>(outputWidth));
    const int64_t keptHeight = static_cast<int64_t>(1.45 * static_cast<double>(outputHeight));
    // Raises the margin until input - margin - 4 equals the kept size. Input 3840, output 1282 and
    // envelope 40 give 960, 641 and margin 16; 1.45 * 641 truncates to 929, and 960 - 16 - 4 = 940
    // exceeds it, so the margin becomes 27.
    if (inputWidth - marginX - 4 > keptWidth)
        marginX = inputWidth - keptWidth - 4;
    if (inputHeight - marginY - 4 > keptHeight)
        marginY = inputHeight - keptHeight - 4;

    out->mode = 0;
    // The 6 columns come off the reported width only; the margin above was worked out from the
    // untrimmed one.
    out->input_width = Field(U32(r, kModeCode) == kModeCodeTrimmed ? inputWidth - 6 : inputWidth);
    out->input_height = Field(inputHeight);
    out->output_width = Field(outputWidth);
    out->output_height = Field(outputHeight);
    out->margin_x = Field(marginX);
    out->margin_y = Field(marginY);
    // The same 4 that was taken off the margins, so margin plus envelope is half the driver's
    // envelope unless the limit above applied.
    out->envelope_x = 4;
    out->envelope_y = 4;
    out->grid_offset_x = 0;
    out->luma_cell_width = 64;
    out->luma_cell_height = 32;
    out->chroma_cell_width = 64;
    out->chroma_cell_height = 16;
    out->warp_check_margin = 2;
    out->distortion_correction = 1;
    out->frame_rate = U32(geometry.stream, kStreamFrameRate);
    // In the mode record the size pair (640, 644) comes before the origin pair (648, 652), so the
    // offsets do not follow the order of the placement fields.
    out->placement.x = Field(U32(r, kMode648) >> 1);
    out->placement.y = Field(U32(r, kMode652) >> 1);
    out->placement.width = Field(U32(r, kMode640) >> 1);
    out->placement.height = Field(U32(r, kMode644) >> 1);

    // The crop origin in the binned frame, moved by the centred window's offset.
    const int64_t binX = Binning(geometry.stream[kStreamBinningX]);
    const int64_t binY = Binning(geometry.stream[kStreamBinningY]);
    const int64_t offsetX = (static_cast<int64_t>(U16(geometry.stream, kStreamWidth) / 2) -
                             static_cast<int64_t>(U16(geometry.stream, kStreamCropWidth) / 2)) / 2;
    const int64_t offsetY = (static_cast<int64_t>(U16(geometry.stream, kStreamHeight) / 2) -
                             static_cast<int64_t>(U16(geometry.stream, kStreamCropHeight) / 2)) / 2;
    // With crop.x 320, binning 2 and offset 160 this is (160 + 160) >> 1 = 160.
    out->distortion_reference.x = Field((geometry.crop.x / binX + offsetX) >> 1);
    out->distortion_reference.y = Field((geometry.crop.y / binY + offsetY) >> 1);
    out->distortion_reference.width = geometry.crop.width >> 1;
    out->distortion_reference.height = geometry.crop.height >> 1;
}

bool NonBlankRatio(const uint8_t (&mode)[kSensorModeBytes], const StreamGeometry& geometry, float* ratio)
{
    if (ratio == nullptr)
        return false;
    // Each envelope height is halved before doubling, so an odd one loses a line: 41 counts as 40.
    const float lines = static_cast<float>((U32(mode, kInputHeight) >> 1) + 2u * (U32(mode, kEnvelopeHeight) >> 1));
    const float a = geometry.crop.height;
    const float b = U16(geometry.stream, kStreamHeight);
    const float c = U16(geometry.stream, kStreamHalfCropHeight);
    const float d = static_cast<float>(U32(geometry.extra, kExtraRatioDivisor));
    const float value = lines * a / b / c / d;
    // The floating-point divisions run unguarded; a zero divisor shows up here as infinity or NaN,
    // and *ratio is then left untouched. A zero numerator over non-zero divisors is accepted as
    // ratio 0.
    if (!std::isfinite(value))
        return false;
    *ratio = value;
    return true;
}

bool FillWexGeometry(SensorFrameRecords* records, const uint8_t (&mode)[kSensorModeBytes],
                     const StreamGeometry& geometry)
{
    if (records == nullptr)
        return false;
    const uint8_t* s = geometry.stream;
    // Each buffer is made, zeroed, on first need and reused by later calls. If a later allocation
    // fails, those already made stay attached to the records, and records->mode is not updated.
    if (records->frameDescriptor == nullptr)
        records->frameDescriptor = new (std::nothrow) uint8_t[SensorFrameRecords::kFrameDescriptorBytes]();
    if (records->frameDescriptor == nullptr)
        return false;
    uint8_t* frame = records->frameDescriptor;
    std::memcpy(frame, &geometry.crop, sizeof(geometry.crop));
    frame[8] = static_cast<uint8_t>(frame[8] / Binning(s[kStreamBinningX]));
    frame[10] = static_cast<uint8_t>(frame[10] / Binning(s[kStreamBinningY]));

    if (records->pair == nullptr)
        records->pair = new (std::nothrow) uint16_t[SensorFrameRecords::kPairWords]();
    if (records->pair == nullptr)
        return false;
    // Words 4 and 6 of the descriptor are the width and height of the CropRecord copied into it.
    records->pair[0] = U16(frame, 4);
    records->pair[1] = U16(frame, 6);

    if (records->crop == nullptr)
        records->crop = new (std::nothrow) uint16_t[SensorFrameRecords::kCropWords]();
    if (records->crop == nullptr)
        return false;
    uint16_t* crop = records->crop;
    // Stream width 1920 and crop width 1280 give an origin of (960 - 640) / 2 = 160 and, in
    // crop[2], a width of 640.
    crop[0] = static_cast<uint16_t>((U16(s, kStreamWidth) / 2 - U16(s, kStreamCropWidth) / 2) / 2);
    crop[1] = static_cast<uint16_t>((U16(s, kStreamHeight) / 2 - U16(s, kStreamCropHeight) / 2) / 2);
    crop[2] = static_cast<uint16_t>(U16(s, kStreamCropWidth) / 2);
    crop[3] = static_cast<uint16_t>(U16(s, kStreamCropHeight) / 2);
    crop[4] = static_cast<uint16_t>(U16(s, kStreamOffsetX) / 2);
    crop[5] = static_cast<uint16_t>(U16(s, kStreamOffsetY) / 2);
    crop[6] = static_cast<uint16_t>(U32(mode, kFrameValue) / 2);
    records->mode = U16(s, kStreamMode);
    return true;
}

}  // namespace Infrared
}  // namespace Engine
