// The 3A engine as the rest of the system sees it: what the shared control drives at set-up,
// and what the transform and the streams read and call per pin and per frame. The engine
// classes implement it; the control holds one (or none, for devices without an engine).
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstdint>

#include "AdvCI.h"
#include "engine/frame_metadata_ring.h"
#include "base/camera_defs.h"

// The module platform tag as a little-endian word of its four characters.
constexpr uint32_t kPlatformBRN1 = QvFourCC('B', 'R', 'N', '1');
constexpr uint32_t kPlatformBRN2 = QvFourCC('B', 'R', 'N', '2');
constexpr uint32_t kPlatformDVK1 = QvFourCC('D', 'V', 'K', '1');

// The engine's camera information for EXIF.
struct CameraInfo {
    uint32_t focalLength35mm;  // 0 unless the platform gives one
    uint32_t focalLength;      // hundredths of a millimetre
    uint32_t platformTag;
};

// Words the capture stream's video start-up gate and face work test.
struct CaptureGateWords {
    uint32_t featureWord;
    uint32_t firstReadiness;
    uint32_t forcedReady;
    float readinessValue;
    uint32_t previewFaceSkip;  // 2: no face work on preview frames
};

// Rotation words the still stream tests before the base's rotation step.
struct StillRotationWords {
    uint32_t rotationEnabled;
    uint32_t pinModeAdjust[3];
};

// Private still mode set from a driver request: multi-image stills while mode is nonzero.
struct PrivateStillSettings {
    uint32_t mode;
    uint32_t imageCount;
};

// A frame makernote handed out by the engine; valid until the caller has copied it.
struct MakernoteView {
    const uint8_t* data;
    uint32_t size;  // 0: no makernote
};

class EngineServices {
public:
    virtual ~EngineServices() = default;

    // ---- set-up, driven by the shared control

    virtual HRESULT Init(IKsControl* driver) = 0;
    // Shut-down: stops the callbacks, disables the driver events, frees the libraries.
    virtual void Uninit() = 0;
    // The work-queue and timer callbacks on the transform's queue (main engine kinds only).
    virtual HRESULT Start(DWORD workQueue, LONG priority) = 0;
    // One of the five control interfaces, with a reference; E_NOINTERFACE for other ids.
    virtual HRESULT QueryControlInterface(REFIID iid, void** out) = 0;
    virtual HRESULT GetSceneMode(ADVCI_SCENE_MODE* mode) = 0;
    virtual HRESULT SetSceneMode(ADVCI_SCENE_MODE mode) = 0;
    virtual HRESULT GetColorFX(ADVCI_COLOR_EFFECT* effect) = 0;
    virtual HRESULT SetColorFX(ADVCI_COLOR_EFFECT effect) = 0;
    // The engine's input-type selection for a pin (its global flag, or the pin's own for
    // pins 0 to 2): the face objects then get the pin's input type.
    virtual bool SelectsInputType(int pinIndex) const = 0;
    // The HDR and low-light objects learn every pin's type.
    virtual void SetEnhancementMediaType(int pinIndex, IMFMediaType* type) = 0;
    // The tuning store's face-detection settings, when its block enables them.
    virtual bool GetFaceDetectionSettings(uint32_t* first, uint32_t* second) const = 0;

    // ---- read by the transform and the streams

    virtual uint32_t PlatformTag() const = 0;
    // Frames of every pin but private pin A are rotated by 90 degrees.
    virtual bool RotationEnabled() const = 0;
    // Set by the stream of pins 0 to 2 when it read a custom media type map.
    virtual bool CustomTypeFlag(int pinIndex) const = 0;
    virtual void SetCustomTypeFlag(int pinIndex, bool mapRead) = 0;
    // Nonzero: the transform asks for the next input before its first output.
    virtual uint32_t SensorModeWord() const = 0;
    // Null when the engine keeps no ring for the streams.
    virtual FrameMetadataRing* MetadataRing() = 0;
    virtual bool IsExposureReady() = 0;
    virtual CaptureGateWords GetCaptureGateWords() const = 0;
    // The frame makernote of private pin A for a frame of this size and output format.
    virtual HRESULT BuildFrameMakernote(MakernoteView* out, uint32_t width, uint32_t height,
                                        uint32_t streamFormat) = 0;

    // Still stream.
    virtual void GetStillExposureInfo(FrameMetadataSlot* slot) = 0;
    virtual HRESULT ResetPrivateStillSettings() = 0;
    virtual PrivateStillSettings GetPrivateStillSettings() const = 0;
    // Frames of the variable photo sequence; 0 without one.
    virtual uint32_t PhotoSequenceLength() const = 0;
    // Time of the frame that carried the flash (asks the driver when a flash was requested
    // and no time is known yet).
    virtual uint64_t GetFlashFrameTime() = 0;
    virtual CameraInfo GetCameraInfo() const = 0;
    virtual StillRotationWords GetStillRotationWords() const = 0;
};
