// The computational-photography library as its callers see it: one table of entries returned
// by GetCpLibrary, the frame descriptors and sets the merges take, the plane descriptor the
// image copy accepts in place of an image, and the blocks handed to the merges.
//
// Every entry that answers a status gives 0 on success; a session or image entry given
// something it did not make, or a descriptor whose geometry does not hold, answers non-zero
// and touches nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qv/qv_binary_data.h"

#if defined(CP_LIBRARY_BUILD)
#define CP_LIBRARY_API __declspec(dllexport)
#else
#define CP_LIBRARY_API __declspec(dllimport)
#endif

extern "C" {

// One frame: host address, bytes, geometry, format code, stride in bytes.
struct CpFrameDescriptor {
    uint64_t address;
    uint32_t size;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t stride;
    uint32_t reserved;
};
static_assert(sizeof(CpFrameDescriptor) == 32, "frame descriptor");
static_assert(offsetof(CpFrameDescriptor, size) == 8 && offsetof(CpFrameDescriptor, format) == 20 &&
                  offsetof(CpFrameDescriptor, stride) == 24,
              "frame descriptor fields");

// Format codes of a frame descriptor.
enum : uint32_t {
    kCpFormatNv12 = 0,
    kCpFormatYuv420 = 1,
    kCpFormatYuv444 = 2,
    kCpFormatRaw = 3,
    kCpFormatRgba32 = 4,
    kCpFormatYuy2 = 5,
    kCpFormatRaw16 = 6,
    kCpFormatRgb16p = 7,
    kCpFormatVhdrInput = 8,
    kCpFormatVhdrOutput = 9,
};

constexpr uint32_t kCpSetFrames = 3;

// The frames of a merge and their 800 x 600 analysis copies.
struct CpFrameSet {
    CpFrameDescriptor frames[kCpSetFrames];
    CpFrameDescriptor small[kCpSetFrames];
    uint32_t count;
    uint32_t reserved;
};
static_assert(sizeof(CpFrameSet) == 200, "frame set");
static_assert(offsetof(CpFrameSet, small) == 96 && offsetof(CpFrameSet, count) == 192, "frame set fields");

// An NV12 picture in memory that the image copy reads or writes: chroma right after the luma.
struct CpPlaneDescriptor {
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint32_t format;  // 5
    uint32_t size;    // height x stride x 3 / 2
    uint32_t reserved;
    uint64_t luma;
    uint64_t chroma;      // luma + height x stride
    uint64_t chromaNext;  // chroma + 1
};
static_assert(sizeof(CpPlaneDescriptor) == 48 && offsetof(CpPlaneDescriptor, luma) == 24, "plane descriptor");

// The tone curves of an HDR merge: entries 0 .. 255 over the curve's input range.
struct CpToneCurves {
    uint16_t* first;
    uint16_t* second;
    uint16_t* third;
    uint32_t length;
    uint32_t reserved;
};
static_assert(sizeof(CpToneCurves) == 32, "tone-curve block");

// The ULL merge's block: the frame's exposure record as the engine gave it, then two words.
struct CpUllParameters {
    uint32_t exposure[7];
    uint32_t reserved;
    uint64_t zero;
    uint64_t one;
};
static_assert(sizeof(CpUllParameters) == 48 && offsetof(CpUllParameters, zero) == 32, "ULL block");

// Sizes the library's analysis copies have.
constexpr uint32_t kCpSmallWidth = 800;
constexpr uint32_t kCpSmallHeight = 600;

struct CpLibrary {
    int32_t (*init)(void** handle, void* accelerationTable, void* reserved, void* bufferPair);
    void (*deinit)(void* handle);
    int32_t (*prepareAcceleration)(void* handle);
    int32_t (*releaseAcceleration)(void* handle);
    int32_t (*openHdrSession)(void** session, void* handle, uint32_t width, uint32_t height,
                              const qv_binary_data* tuning, uint32_t reserved);
    int32_t (*closeHdrSession)(void* session);
    int32_t (*hdrMerge)(void* session, CpFrameDescriptor* output, CpFrameDescriptor* outputSmall,
                        const CpFrameDescriptor* inputs, const CpFrameDescriptor* inputSmall, uint32_t count,
                        const CpToneCurves* curves);
    int32_t (*openUllSession)(void** session, void* handle, uint32_t width, uint32_t height,
                              const qv_binary_data* tuning, uint32_t accelerated);
    int32_t (*closeUllSession)(void* session, uint32_t a, uint32_t b);
    int32_t (*ullMerge)(void* session, CpFrameDescriptor* output, CpFrameDescriptor* outputSmall,
                        const CpFrameDescriptor* inputs, const CpFrameDescriptor* inputSmall, uint32_t count,
                        const CpUllParameters* parameters);
    void* (*createImage)(uint32_t width, uint32_t height, uint32_t format);
    CpFrameDescriptor* (*createSmallImage)(uint32_t width, uint32_t height, uint32_t format);
    void (*destroyImage)(void* image);
    void (*freeSmallImage)(CpFrameDescriptor* image);
    // Source and destination: an image of createImage or a CpPlaneDescriptor.
    void (*copyImage)(const void* source, void* destination);
    void (*scaleImage)(const void* source, void* destination, uint32_t mode);
    int32_t (*openVhdrSession)(void** session, void* handle, uint32_t width, uint32_t height, uint32_t reserved,
                               uint32_t kind);
    int32_t (*closeVhdrSession)(void* session);
    int32_t (*vhdrCompose)(void* session, CpFrameDescriptor* output, const CpFrameDescriptor* inputs,
                           const void* configuration);
};
static_assert(offsetof(CpLibrary, hdrMerge) == 48 && offsetof(CpLibrary, createImage) == 80 &&
                  offsetof(CpLibrary, copyImage) == 112 && offsetof(CpLibrary, vhdrCompose) == 144,
              "library table offsets");

typedef const CpLibrary* (*GetCpLibraryFn)(void);
CP_LIBRARY_API const CpLibrary* GetCpLibrary(void);

}  // extern "C"
