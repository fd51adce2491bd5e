// The records the control interfaces tell the driver their changes with (808-byte property
// records submitted to the driver's request queue, flags SET), and the window array check the
// exposure and focus windows share.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>

#include "engine/driver_protocol.h"

namespace Engine {

// Extended camera-control ids the controls send.
constexpr uint32_t kExtendedScene = 7;
constexpr uint32_t kExtendedTorch = 8;
constexpr uint32_t kExtendedFlash = 9;
constexpr uint32_t kExtendedWhiteBalance = 11;
constexpr uint32_t kExtendedExposure = 12;
constexpr uint32_t kExtendedFocus = 13;
constexpr uint32_t kExtendedEvCompensation = 16;
constexpr uint32_t kExtendedIso = 26;
// Standard control ids.
constexpr uint32_t kCameraControlExposure = 4;
constexpr uint32_t kProcAmpBacklight = 8;
constexpr uint32_t kProcAmpPowerLine = 13;
// Sets written straight on the driver (not queued).
constexpr uint32_t kTorchPowerProperty = 1;  // KSPROPSETID_P0C2AF61E
constexpr uint32_t kNightProperty = 8;       // KSPROPSETID_KSPlugin

// An extended camera-control record: u64 0 at 24, the flag word at 32, the value at 40 (u32
// or u64), the mode word at 44 and a further value at 48. Only the value's width is written.
struct ExtendedValue {
    uint64_t flags = 0;
    uint64_t value = 0;
    bool wideValue = false;  // u64 at 40, else u32
    uint32_t mode = 0;       // u32 at 44 (u32 values only)
    uint32_t value48 = 0;    // u32 at 48
};
HRESULT SubmitExtended(IKsControl* driver, uint32_t id, const ExtendedValue& value);
// A standard proc-amp or camera-control record: i32 value at 24, u32 flags at 28.
HRESULT SubmitStandard(IKsControl* driver, const GUID& set, uint32_t id, int32_t value, uint32_t flags);
// A record of a private set whose payload sits at a record offset.
HRESULT SubmitPayload(IKsControl* driver, const GUID& set, uint32_t id, size_t offset, const void* payload,
                      size_t size);

// The window of the exposure and focus controls: a one-dimensional array of 4-byte elements
// spanning exactly five of them. Null: E_POINTER; any other shape: E_INVALIDARG.
constexpr LONG kWindowElements = 5;
HRESULT CheckWindowArray(SAFEARRAY* window);

}  // namespace Engine
