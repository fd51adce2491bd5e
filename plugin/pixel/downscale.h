// Box downscale of NV12 and YUY2 frames in system memory by 2, 4, 8 or 16 in each direction, for the
// still's EXIF thumbnail and its downscaled dumps.
#pragma once

#include <cstdint>

#include "plugin/pixel/pixel_buffer.h"

constexpr std::uint32_t kDownscaleNv12 = 1;
constexpr std::uint32_t kDownscaleYuy2 = 2;

struct DownscaleRequest {
    std::uint32_t format;      // kDownscaleNv12 or kDownscaleYuy2
    std::uint32_t factorCode;  // 1, 2, 4 or 8: the frame shrinks by 2 x code in each direction
    const std::uint8_t* source;  // the top row; an NV12 UV plane follows height rows further on
    std::uint8_t* destination;
    std::uint32_t width;   // pixels
    std::uint32_t height;  // rows
    std::int32_t pitch;    // bytes from a source row to the next one down; negative for bottom-up memory
    PixelBuffer sourceBuffer;         // the memory the source lies in
    std::uint64_t destinationSize;    // bytes writable at destination
};

// What the kernels ran with, and the packed frame they made: outputWidth x outputHeight pixels, rows
// outputWidth bytes (NV12) or 2 x outputWidth bytes (YUY2) apart, an NV12 UV plane right after the
// outputHeight luma rows.
struct DownscaleContext {
    const std::uint8_t* source;
    std::uint8_t* destination;
    std::uint32_t rowBytes;  // width for NV12, 2 x width for YUY2
    std::uint32_t height;
    std::int32_t pitch;
    std::uint32_t width;
    std::uint32_t outputWidth;   // (width / factor) rounded up to even
    std::uint32_t outputHeight;  // (height / factor) rounded up to even
    std::uint64_t outputSize;
};

// S_OK after the kernel ran. E_INVALIDARG (nothing written) for a null source or destination, a
// factor code other than 1, 2, 4, 8, a format other than 1 and 2, a frame narrower than two blocks
// (NV12: lower than two blocks, YUY2: than one), a pitch shorter than a row, a source that does not
// lie inside its buffer, or a destination smaller than the output. E_POINTER for a null context.
PixelResult DownscaleFrame(const DownscaleRequest& request, DownscaleContext* context);
