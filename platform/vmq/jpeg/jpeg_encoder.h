#ifndef QV_VMQ_JPEG_ENCODER_H
#define QV_VMQ_JPEG_ENCODER_H

// Baseline JPEG encoder of the runtime stand-in: one NV12, YV12 or YUY2 picture in, one
// interchange-format stream out (SOI, DQT, SOF0, DHT, SOS, EOI; 4:2:0, the Annex K tables
// scaled by quality, one interleaved scan, no restart markers). There is no APP0: the still
// road puts its EXIF APP1 right after SOI, and Exif files carry no JFIF segment.
//
// The call is pure: no allocation, no global state, safe from any thread.

#include <cstddef>
#include <cstdint>

namespace Vmq {

// The runtime's colour-format numbers.
enum class JpegFormat : uint32_t {
    kNv12 = 0,
    kYv12 = 1,
    kYuy2 = 2
};

// The same values as the runtime's statuses, so that it can return them as they stand.
enum class JpegStatus : int32_t {
    kOk = 0,
    kNullPointer = -2,
    kUnsupportedFormat = -3,
    kBufferTooSmall = -5,
    kInvalidArgument = -12
};

constexpr uint32_t kJpegMaxDimension = 65535;  // SOF0 holds 16-bit sizes
constexpr uint32_t kJpegMinQuality = 1;
constexpr uint32_t kJpegMaxQuality = 100;

// Planes by format; pitches are bytes from one row to the next, at least the row's bytes:
//   NV12: y (width), u = the interleaved U V rows (2 x ceil(width / 2)), ceil(height / 2) rows.
//   YV12: y (width), u and v each ceil(width / 2) wide, ceil(height / 2) rows.
//   YUY2: y = the packed Y0 U Y1 V rows (4 x ceil(width / 2)), height rows.
// Unused planes are ignored.
struct JpegPicture {
    JpegFormat format;
    uint32_t width;    // 1 .. kJpegMaxDimension
    uint32_t height;   // 1 .. kJpegMaxDimension
    uint32_t quality;  // kJpegMinQuality .. kJpegMaxQuality, the usual IJG scale
    const uint8_t* y;
    size_t y_pitch;
    const uint8_t* u;
    size_t u_pitch;
    const uint8_t* v;
    size_t v_pitch;
};

// Largest stream any picture of this size can give at any quality (every coefficient coded with
// the longest code, every byte stuffed); 0 for a size out of range.
uint64_t JpegMaxEncodedSize(uint32_t width, uint32_t height);

// Encodes into out[0, capacity). Nothing is written at or past out + capacity; on kBufferTooSmall
// the bytes before it are unspecified. *written gets the stream length on success, else 0.
JpegStatus EncodeJpeg(const JpegPicture& picture, uint8_t* out, size_t capacity, size_t* written);

}  // namespace Vmq

#endif  // QV_VMQ_JPEG_ENCODER_H
