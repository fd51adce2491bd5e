// The video processor's pixel work, shared by the runtime stand-in (frames in system memory)
// and the software video processor of platform/d3d11 (frames in textures): a frame is rotated
// clockwise in its own format, then scaled, then converted to the output format.
//
// Quarter turns and the YUY2 split are the system's own software kernels (plugin/pixel), so
// the processor gives the bytes of the software fallback; a quarter turn of YUY2 averages the
// chroma of the two source rows that become one output pixel pair, rounding up. Scaling is bilinear with centred samples and 8-bit weights, each plane on its own
// grid. YUY2 to NV12 takes the chroma of the even rows; NV12 to YUY2 repeats each chroma row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VppKernels {

constexpr uint32_t kFourCCNV12 = 0x3231564E;  // "NV12"
constexpr uint32_t kFourCCYUY2 = 0x32595559;  // "YUY2"

// A picture: NV12 (luma rows, then interleaved chroma rows at the same pitch) or YUY2 (packed).
// y and uv point at the picture's first byte in each plane; uv is unused for YUY2.
struct Frame {
    uint32_t fourcc;
    uint32_t width;
    uint32_t height;
    uint8_t* y;
    uint8_t* uv;
    size_t pitch;
};

enum Result { kOk = 0, kUnsupported = 1, kNoMemory = 2 };

bool IsSupportedFourCC(uint32_t fourcc);
// Sizes the kernels take: a supported format, a non-zero even width and height, and rows that
// fit the pitch.
bool IsValidFrame(const Frame& frame);

// in rotated by angle degrees clockwise (0, 90, 180 or 270), scaled to out's size and
// converted to out's format. The frames must not overlap.
Result Process(const Frame& in, const Frame& out, uint32_t angle);

}  // namespace VppKernels
