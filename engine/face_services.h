// The face detector and the two face-detection feedback objects as the shared control and
// the capture streams use them. The control owns them; any may be absent.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstdint>
#include <memory>

#include "base/device_kind.h"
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
    virtual HRESULT SetMediaType(IMFMediaType* type) = 0;
    virtual HRESULT Enable(uint32_t mode) = 0;
    virtual HRESULT ApplyConfig(const uint8_t (&record)[Driver::kFdfbConfigSize]) = 0;
    virtual void SetD3DDevice(ID3D11Device* device) = 0;
    virtual HRESULT ProcessFrame(IMFSample* sample) = 0;
};

// What the face detector asks of the 3A engine. The engine's face hand-over implements it on
// the engine the control made; the detector keeps it for its life.
struct FaceResultView {
    uint32_t count;                 // faces in the arrays, at most kMaxReportedFaces
    const uint32_t (*faces)[8];     // 32-byte face records, pixels of the analysed frame
    const uint32_t (*eyes)[5];      // 20-byte eye records
    const uint32_t (*smiles)[2];    // 8-byte smile records
    const uint32_t (*blinks)[4];    // 16-byte blink records
};

class FaceEngineServices {
public:
    virtual ~FaceEngineServices() = default;
    // The faces of a frame of this size for 3A; previewFlag 1 for preview and private-pin
    // frames, 0 for video-capture frames.
    virtual void SetFaceResults(const FaceResultView& faces, uint32_t width, uint32_t height, uint32_t previewFlag) = 0;
    virtual DeviceKind Kind() const = 0;
    // Kind 9: analyse only the frames the driver marks.
    virtual bool MarkedFramesOnly() const = 0;
    // The engine forbids drawing face outlines into the frames.
    virtual bool OverlayVetoed() const = 0;
    // The 164-byte sensor descriptor (byte 161 camera position, 162 sensor orientation code).
    virtual HRESULT GetSensorDescriptor(uint8_t (&descriptor)[164]) = 0;
    // The device's turn from its accelerometer in degrees; -1 when none is known (the detector
    // then goes by the display).
    virtual int32_t DeviceOrientation() const { return -1; }
};
