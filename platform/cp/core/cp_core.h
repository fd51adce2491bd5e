// The computational-photography stand-in's image work, portable: exposure fusion of bracketed
// NV12 frames into one HDR still, and the aligned multi-frame average of an ultra-low-light
// still. The DLL's merge entries call these; native tests and benchmarks call them directly.
//
// The calls are pure apart from their own scratch memory: no global state, safe from any thread.
#pragma once

#include <cstdint>

namespace qvcp {

enum class Status : int32_t {
    kOk = 0,
    kInvalidArgument = 1,  // a null plane, odd or zero size, short pitch, count out of range
    kOutOfMemory = 2
};

// One NV12 picture: luma rows, then interleaved U V rows at half height. Pitches are bytes from
// one row to the next and at least the width.
struct Nv12View {
    uint8_t* y;
    uint8_t* uv;
    uint32_t width;  // even, 2 .. kMaxDimension
    uint32_t height; // even, 2 .. kMaxDimension
    uint32_t y_pitch;
    uint32_t uv_pitch;
};

constexpr uint32_t kMaxDimension = 16384;
constexpr uint32_t kMaxFrames = 8;

// Exposure fusion: each frame's pixels weighed by local contrast (luma Laplacian), colour
// saturation (chroma magnitude) and well-exposedness (closeness of luma to mid-grey), the
// weights normalised across the frames and blended over Laplacian pyramids, so that seams
// between frames fall below visibility at every scale.
struct FusionParams {
    float contrast_weight = 1.0f;   // exponents of the three measures
    float saturation_weight = 1.0f;
    float exposure_weight = 1.0f;
    float exposure_sigma = 0.2f;    // width of the well-exposed band, luma 0..1
};

// Fuses count (2 .. kMaxFrames) frames of one size into out, which has the same size and may
// not alias an input.
Status FuseExposures(const Nv12View* frames, uint32_t count, const Nv12View& out, const FusionParams& params = {});

// Ultra-low light: every frame is aligned to the reference by a global translation (coarse
// search on a quarter-size luma, refined at full size), then averaged with it block by block;
// a block whose aligned content differs from the reference by more than the frames' noise
// explains is taken from the reference alone, so that moving objects leave no ghosts.
struct LowLightReport {
    int32_t shift_x[kMaxFrames];     // translation found per frame (reference: 0)
    int32_t shift_y[kMaxFrames];
    uint32_t rejected_blocks[kMaxFrames];  // 8 x 8 luma blocks refused by the motion test
    uint32_t blocks;                 // blocks per frame
};

constexpr int32_t kMaxShift = 64;  // pixels, each direction

// Merges count (1 .. kMaxFrames) frames of one size into out (same size, not aliasing an input)
// around frames[reference]. report may be null.
Status MergeLowLight(const Nv12View* frames, uint32_t count, uint32_t reference, const Nv12View& out,
                     LowLightReport* report);

}  // namespace qvcp
