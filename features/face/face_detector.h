// Face detection of one camera: faces (and on request eyes, smiles, blinks) found in preview,
// video and private-pin frames by the vision library loaded at run time, handed to the 3A
// engine, reported to the driver and, on request, outlined in the frame.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstdint>
#include <memory>

#include "base/critical_section.h"
#include "engine/driver_protocol.h"
#include "engine/face_services.h"

namespace Features {

constexpr uint32_t kMaxFaces = 10;

struct FaceRecord {
    int32_t left, top, right, bottom;
    uint32_t words[4];  // word 5 goes to the eye detector, word 7 to the smile detector
};
struct EyeRecord {
    int32_t leftX, leftY, rightX, rightY;
    uint32_t word4;
};
struct SmileRecord {
    uint32_t words[2];
};
struct BlinkRecord {
    uint32_t words[4];  // 0 left eye, 2 right eye
};
static_assert(sizeof(FaceRecord) == 32 && sizeof(EyeRecord) == 20 && sizeof(SmileRecord) == 8 &&
                  sizeof(BlinkRecord) == 16,
              "vision library records");

struct FaceResultSet {
    int32_t count;
    FaceRecord* faces;
    EyeRecord* eyes;
    SmileRecord* smiles;
    BlinkRecord* blinks;
};

// One per pin; the first 32 bytes are the vision library's image descriptor.
struct FaceImage {
    uint8_t* data;
    uint32_t size;
    uint32_t width;
    uint32_t height;
    uint32_t layout;  // 4 YUY2, else 0
    uint32_t pitch;
    uint32_t rotation;
    uint64_t zero;
    uint32_t defaultStride;
    uint32_t streamFormat;
};
static_assert(sizeof(FaceImage) == 48 && offsetof(FaceImage, rotation) == 28 && offsetof(FaceImage, defaultStride) == 40,
              "face image");

struct FaceDetectionValue {
    uint32_t zero0[3];
    uint32_t maxCount;
    uint32_t zero16;
    uint32_t mode;
    uint32_t count;
    uint32_t entries[kMaxFaces][11];
    uint8_t zero468[316];
};
static_assert(sizeof(FaceDetectionValue) == 784 && offsetof(FaceDetectionValue, entries) == 28, "driver record");

// A request as the application's layout from its value offset 12: word 0 count, word 2 flags.
struct FaceDetectionRequest {
    uint32_t count;
    uint32_t reserved;
    uint32_t flags;
};

// Private-control flags.
constexpr uint32_t kFaceToEngine = 1u << 0;
constexpr uint32_t kFaceToDriver = 1u << 1;
constexpr uint32_t kFaceDrawOutlines = 1u << 2;
constexpr uint32_t kFaceBlinks = 1u << 3;
constexpr uint32_t kFaceSmiles = 1u << 4;

// Vision library results as HRESULTs.
HRESULT VisionResultToHResult(int32_t result);
// The rotation of the faces in the frame for the display's orientation (degrees) and panel
// size, the reverse flag and the sensor orientation code.
uint32_t FrameRotation(uint32_t displayDegrees, uint32_t panelWidth, uint32_t panelHeight, bool reverse,
                       uint32_t sensorCode);
// Outlines into an NV12 or YUY2 frame; only boxes that fit inside the frame are drawn.
HRESULT DrawFaceBoxes(const FaceResultSet* faces, const FaceImage* image);

class CAdvCIFace final : public FaceDetectorServices {
public:
    // The control's factory: a detector on the engine's hand-over (null: no engine to report to).
    static HRESULT Create(IKsControl* driver, std::unique_ptr<FaceEngineServices> engine,
                          FaceDetectorServices** out);

    CAdvCIFace(HRESULT* hr, IKsControl* driver, std::unique_ptr<FaceEngineServices> engine);
    ~CAdvCIFace() override;
    CAdvCIFace(const CAdvCIFace&) = delete;
    CAdvCIFace& operator=(const CAdvCIFace&) = delete;

    HRESULT SetMediaType(const GUID* pin, IMFMediaType* type);
    HRESULT SetFaceDetectionControl(const FaceDetectionRequest* request, BOOL standardControl);
    HRESULT ProcessFrame(IMFSample* sample, const FaceFrameRequest& info) override;
    // The device's orientation in degrees, in place of the engine's accelerometer's and the
    // display's; a negative value goes back to them.
    void SetDeviceOrientation(int32_t degrees);

    // FaceDetectorServices
    void SetMediaType(int pinIndex, IMFMediaType* type) override;
    void SetSettingsValue(uint32_t value) override;
    void SetDetectionSettings(uint32_t flags, uint32_t count) override;
    void SetFrameBufferPool(std::shared_ptr<FrameBufferPool> pool) override;
    void GetResult(FaceDetectionResult* result) override;
    uint32_t FlagWord() const override { return privateFlags_; }

    // For tests.
    uint32_t MaximumCount() const { return maxCount_; }
    uint32_t FaceInterval() const { return faceInterval_; }
    uint32_t SecondaryInterval() const { return secondaryInterval_; }
    const FaceImage& Image(int pinIndex) const { return images_[pinIndex]; }
    const Driver::DriverPropertyRequest& OutgoingRecord() const { return outgoing_; }

private:
    HRESULT LoadVisionLibrary();
    HRESULT ApplyDetectionSettings(uint32_t maxCount);
    uint32_t GetFrameRotation(bool reverse);
    HRESULT SendFaceResults();
    FaceDetectionValue* Value() { return reinterpret_cast<FaceDetectionValue*>(outgoing_.value); }

    struct Entries;
    Sync::CriticalSection lock_;
    IKsControl* driver_;
    std::unique_ptr<FaceEngineServices> engine_;
    std::shared_ptr<FrameBufferPool> pool_;
    FaceResultSet results_ = {};
    uint32_t privateFlags_ = 0;
    uint32_t standardFlags_ = 0;
    Driver::DriverPropertyRequest outgoing_ = {};
    uint32_t maxCount_ = kMaxFaces;
    uint32_t minFaceRatio_ = 0, ripCoverage_ = 0, ropCoverage_ = 0, dropFrames_ = 0, secondaryDropFrames_ = 0;
    uint32_t frameCounter_ = 0;
    uint32_t faceInterval_ = 5;
    uint32_t secondaryInterval_ = 2;
    FaceImage images_[4] = {};  // preview, video capture, still, private pin
    uint32_t settingsValue_ = 0;
    bool libraryLoaded_ = false;
    HMODULE module_ = nullptr;
    void* handles_[4] = {};  // face, eye, smile, blink
    std::unique_ptr<Entries> entries_;
    bool reverseRotation_ = false;
    bool active_ = false;
    uint32_t sensorOrientation_ = 0;
    int32_t deviceOrientation_ = -1;
};

}  // namespace Features
