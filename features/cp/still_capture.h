// What the HDR and low-light stills share: the still pin's format, the driver's capture-session
// requests (KSMETHODSETID_CpSession) and their records, and the 800 x 600 analysis copies made
// through the library's image calls.
#pragma once

#include <mfapi.h>
#include <mfidl.h>
#include <windows.h>

#include <cstdint>

#include "features/cp/acc_api.h"
#include "features/cp/cp_access.h"

namespace Features {

// StreamFormat codes the stills tell apart.
constexpr uint32_t kStreamFormatNv12 = 4;
constexpr uint32_t kStreamFormatYv12 = 3;
constexpr uint32_t kStreamFormatYuy2 = 6;
constexpr uint32_t kStreamFormatUyvy = 8;
constexpr uint32_t kStreamFormatOther = 7;
constexpr uint32_t kStreamFormatUnknown = 0;

struct StillFormat {
    uint32_t stride;
    uint32_t streamFormat;
    uint32_t frameBytes;
    uint32_t width;
    uint32_t height;
    uint32_t formatField;
    uint32_t strideField;
    uint32_t reserved;
};

// The still's stride (MF_MT_DEFAULT_STRIDE, or computed from the subtype), frame size and
// StreamFormat code, the private NV12 variant counted as NV12.
struct StillMediaType {
    uint32_t stride;
    uint32_t width;
    uint32_t height;
    uint32_t streamFormat;
};
HRESULT ReadStillMediaType(IMFMediaType* type, StillMediaType* out);

// ---- KSMETHODSETID_CpSession

enum CpSessionMethod : uint32_t {
    kCpSessionState = 0,
    kCpSessionGetOutput = 1,
    kCpSessionReturnResult = 2,
    kCpSessionInputBuffers = 3,
    kCpSessionEndOfCapture = 4,
};

struct CpSessionState {
    uint32_t enabled;
    uint32_t restartPending;
    uint32_t reserved;
    uint32_t last;
};
static_assert(sizeof(CpSessionState) == 16, "driver record");

struct CpSessionInputs {
    uint32_t frameBytes;
    uint32_t width;
    uint32_t height;
    uint32_t strideField;
    uint32_t count;
    uint32_t reserved;
    IspBufferRecord buffers[3];
};
static_assert(sizeof(CpSessionInputs) == 96 && offsetof(CpSessionInputs, buffers) == 24, "driver record");

struct CpSessionResult {
    uint32_t copyFlag;
    uint32_t reserved;
    IspBufferRecord buffer;
};
static_assert(sizeof(CpSessionResult) == 32, "driver record");

HRESULT SendCpSession(IKsControl* driver, uint32_t id, void* data, ULONG size);

// 1 when the camera setting `name` has a bit of `mask` set, else 0 (also when it is absent).
uint32_t FlagSet(const wchar_t* name, uint32_t mask);
// The mode word of a driver's 16-byte still-enhancement configuration: its first u32.
uint32_t ModeWordOf(const uint8_t (&config)[16]);

// The plane descriptor of an NV12 picture at address (chroma after height x stride rows).
CpPlaneDescriptor PlaneOf(uint64_t address, uint32_t width, uint32_t height, uint32_t stride);

// For each of count inputs: its picture into image A, A scaled into B, B into its small image.
void MakeSmallImages(const CpLibrary* library, const CpFrameSet& input, uint32_t count, void* imageA, void* imageB);

// The driver's output buffer, registered with the library's buffer table; null (and *hr set to
// E_OUTOFMEMORY) when it cannot be.
IspBufferRecord* RegisterOutput(CAccAPI* acc, const IspBufferRecord& out, HRESULT* hr);

// Hands the driver its frame after a merge that answered merged: its own output out, or for YUY2
// stills the host buffer the merge wrote (output's frame) with copy flag 1; on failure the second
// bracket with copy flag 1. Answers the merge's failure, else the driver's answer.
HRESULT ReturnMergedFrame(IKsControl* driver, CAccAPI* acc, HRESULT merged, const CpFrameSet& input,
                          const CpFrameSet& output, const IspBufferRecord& out, bool yuy2);

// Ends the capture in the driver, then unregisters and frees the output record and the images.
void EndCapture(IKsControl* driver, CAccAPI* acc, const CpLibrary* library, IspBufferRecord* registered,
                void* imageA, void* imageB);

// "<dump folder>\<name>" made below a created dump folder; empty when it cannot be.
bool DumpPath(const wchar_t* name, wchar_t (&path)[MAX_PATH]);

}  // namespace Features
