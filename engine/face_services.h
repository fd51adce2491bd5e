// The face detector and the two face-detection feedback objects as the shared control and
// the capture streams use them. The control owns them; any may be absent.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstdint>
#include <memory>

#include "engine/driver_protocol.h"

struct ID3D11Device;
class FrameBufferPool;

constexpr uint32_t kMaxReportedFaces = 10;

struct FaceRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// A copy of the detector's latest result: rectangles in output pixels.
struct FaceDetectionResult {
    bool valid;
    uint32_t count;  // at most kMaxReportedFaces
    FaceRect rects[kMaxReportedFaces];
    uint32_t confidence[kMaxReportedFaces];
};

// {first word, the frame key's third field, second word}: {1, key, 0} preview,
// {0, key, 0} video capture, {1, key, 1} private pin B.
struct FaceFrameRequest {
    uint32_t first;
    uint32_t frameField;
    uint32_t second;
};

class FaceDetectorServices {
public:
    virtual ~FaceDetectorServices() = default;
    virtual void SetMediaType(int pinIndex, IMFMediaType* type) = 0;
    // The settings word of SetFaceDetectorValue, stored under the detector's lock.
    virtual void SetSettingsValue(uint32_t value) = 0;
    virtual void SetDetectionSettings(uint32_t first, uint32_t second) = 0;
    virtual void SetFrameBufferPool(std::shared_ptr<FrameBufferPool> pool) = 0;
    virtual HRESULT ProcessFrame(IMFSample* sample, const FaceFrameRequest& request) = 0;
    virtual void GetResult(FaceDetectionResult* result) = 0;
    // Bit 0x2: the detector also runs on the video pin when the engine's feature word is set.
    virtual uint32_t FlagWord() const = 0;
};

class FaceFeedbackServices {
public:
    virtual ~FaceFeedbackServices() = default;
    virtual void SetMediaType(IMFMediaType* type) = 0;
    virtual void Enable(uint32_t mode) = 0;
    virtual void ApplyConfig(const uint8_t (&record)[Driver::kFdfbConfigSize]) = 0;
    virtual void SetD3DDevice(ID3D11Device* device) = 0;
    virtual HRESULT ProcessFrame(IMFSample* sample) = 0;
};
