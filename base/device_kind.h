// Device kinds: the signed byte 160 of the driver's sensor descriptor, and what each kind gets.
//
//   kind     engine                                   face objects  scene-mode get  metadata ring
//   0, 6, 9  the 3A engine (9 also the infrared one)  yes           yes             yes
//   1, 2     the engine over standard camera controls no            no              1 only
//   other    none                                     no            no              no
//
// Kind 6 is the infrared device: its frames carry illumination metadata and are infrared.
#pragma once

#include <cstdint>

enum class DeviceKind : int32_t {
    Main = 0,
    StandardControls = 1,
    StandardControlsNoRing = 2,
    Infrared = 6,
    MainAndInfrared = 9,
};

// The kind a camera has when its sensor descriptor cannot be read.
constexpr DeviceKind kDeviceKindUnread = DeviceKind::StandardControls;

// The descriptor's byte, read as a signed byte (kinds outside the table stay what they are).
constexpr DeviceKind DeviceKindFromDescriptor(uint8_t value)
{
    return static_cast<DeviceKind>(static_cast<int32_t>(static_cast<int8_t>(value)));
}

// Kinds that get an engine (and with it the control interfaces, the flash-time query and face
// detection on the pins).
constexpr bool HasEngine(DeviceKind kind)
{
    return kind == DeviceKind::Main || kind == DeviceKind::StandardControls ||
           kind == DeviceKind::StandardControlsNoRing || kind == DeviceKind::Infrared ||
           kind == DeviceKind::MainAndInfrared;
}

// Kinds whose engine is the 3A engine itself: face objects, scene-mode get, the engine's start.
constexpr bool HasMainEngine(DeviceKind kind)
{
    return kind == DeviceKind::Main || kind == DeviceKind::Infrared || kind == DeviceKind::MainAndInfrared;
}

// Kinds whose pins hand their frames to face detection.
constexpr bool HasFaceDetection(DeviceKind kind)
{
    return HasEngine(kind);
}

// Kinds whose engine can tell the time of the frame that carried the flash.
constexpr bool HasFlashTime(DeviceKind kind)
{
    return HasEngine(kind);
}

// Kinds whose streams use the engine's per-frame metadata ring (and hand it media types).
constexpr bool HasMetadataRing(DeviceKind kind)
{
    return kind != DeviceKind::StandardControlsNoRing;
}

// The infrared device: illumination metadata on every frame, infrared frame-source types.
constexpr bool IsInfrared(DeviceKind kind)
{
    return kind == DeviceKind::Infrared;
}
