// Small engine operations of the main interface: whether the camera focuses (and the
// registry's word on it), the flash state the driver reports, and whether a frame of an
// RGB-IR or infrared camera is an infrared one.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/device_kind.h"

struct IKsControl;

namespace Engine {

struct AutoFocusAvailability {
    bool available = false;
    uint32_t afRunEnable = 0;
    uint32_t savedAfRunEnable = 0;
    bool registryOverride = false;  // EnableAutoFocus nonzero: focus mode and the next word 0
};

// PROPSETID_VIDCAP_CAMERACONTROL id 6 GET (40 bytes) succeeds: the camera focuses.
AutoFocusAvailability DetectAutoFocus(IKsControl* driver);

// The driver's flash state, cached: asked (KSPROPSETID_P0C2AF61E id 3, 8 bytes) only while
// querying is allowed and nothing is cached.
class FlashStateCache {
public:
    HRESULT GetFlashState(IKsControl* driver, uint64_t* out);
    void SetQueryAllowed(bool allowed) { allowed_ = allowed; }
    void Clear() { cached_ = 0; }

private:
    uint64_t cached_ = 0;
    bool allowed_ = true;
};

// The infrared test of a frame.
class InfraredFrameTest {
public:
    // Byte 136,512 of the statistics buffer marks the frame.
    static constexpr size_t kInfraredByte = 136512;

    // statistics: the driver buffer of the frame (size bytes); captureMode of the stream;
    // descriptorBits: the low bits the module kind is judged by.
    bool IsInfraredFrame(IKsControl* driver, DeviceKind kind, bool infraredFlag, int32_t captureMode,
                         const uint8_t* statistics, size_t size, bool descriptorPresent, uint8_t descriptorBits);

private:
    bool moduleKindRead_ = false;
    uint32_t moduleKind_ = 0;
};

}  // namespace Engine
