// The records a still stream hands to its JPEG encoder: the encoder's set-up and one frame.
#pragma once

#include <cstdint>

// Input colour formats of JpegEncodeParams.
enum : uint32_t { kJpegColorNv12 = 0, kJpegColorYv12 = 1, kJpegColorYuy2 = 2 };

struct JpegEncodeParams {
    uint32_t reserved;
    uint32_t colorFormat;   // kJpegColor*
    uint16_t width;
    uint16_t height;
    uint16_t outputWidth;
    uint16_t outputHeight;
    uint16_t quality;       // 1 .. 100
    uint16_t taskCount;
};
static_assert(sizeof(JpegEncodeParams) == 20, "encoder set-up record");

// One frame to encode. A mapped frame rarely has pitch = width: a 2-D lock pads rows, a GPU
// copy puts the chroma after the texture's (aligned) height. So the pitch and where the chroma
// starts travel with the pixels.
//   NV12: luma rows, then interleaved chroma rows at chromaOffset, both at pitch.
//   YV12: luma rows, then V then U rows from chromaOffset, each at pitch / 2.
//   YUY2: packed rows at pitch; chromaOffset unused.
struct EncodeFrame {
    const uint8_t* pixels;
    uint32_t size;          // bytes readable from pixels
    uint16_t width;
    uint16_t height;
    uint32_t pitch;         // 0: packed (width, or 2 x width for YUY2)
    uint32_t chromaOffset;  // 0: right after height rows
};
