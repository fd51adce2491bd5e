// Camera declarations that mingw-w64's headers lack, from their public values, and the
// driver's private identifiers. Include after the Media Foundation headers.
#pragma once

#include "base/device_kind.h"

#include <windows.h>

#include <cstdint>

// FourCC as the driver and Media Foundation write it: first character in the low byte.
constexpr uint32_t QvFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Video subtype of a FourCC: {FourCC-0000-0010-8000-00AA00389B71}.
constexpr GUID QvFourCCSubtype(uint32_t fourcc)
{
    return GUID{static_cast<unsigned long>(fourcc), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

constexpr uint32_t kFourCCNV12 = QvFourCC('N', 'V', '1', '2');
constexpr uint32_t kFourCCYUY2 = QvFourCC('Y', 'U', 'Y', '2');
// The driver's private format: NV12 memory layout under its own FourCC.
constexpr uint32_t kFourCCQVNV = QvFourCC('Q', 'V', 'N', 'V');

inline constexpr GUID MFVideoFormat_QVNV = QvFourCCSubtype(kFourCCQVNV);

// Device-stream attribute, UINT32 of MFFrameSourceTypes. {17145FD1-1B2B-423C-8001-2B6833ED3588}
inline constexpr GUID MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES = {
    0x17145fd1, 0x1b2b, 0x423c, {0x80, 0x01, 0x2b, 0x68, 0x33, 0xed, 0x35, 0x88}};

enum MFFrameSourceTypes : UINT32 {
    MFFrameSourceTypes_Color = 0x0001,
    MFFrameSourceTypes_Infrared = 0x0002,
    MFFrameSourceTypes_Depth = 0x0004,
    MFFrameSourceTypes_Image = 0x0008,
    MFFrameSourceTypes_Custom = 0x0080,
};

// Pin categories (MF_DEVICESTREAM_STREAM_CATEGORY values).
inline constexpr GUID PINNAME_VIDEO_PREVIEW = {
    0xfb6c4282, 0x0353, 0x11d1, {0x90, 0x5f, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};
inline constexpr GUID PINNAME_VIDEO_CAPTURE = {
    0xfb6c4281, 0x0353, 0x11d1, {0x90, 0x5f, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};
inline constexpr GUID PINNAME_IMAGE = {0x38a0cd98, 0xd49b, 0x4ce8, {0xb4, 0x8a, 0x34, 0x46, 0x67, 0xa1, 0x78, 0x30}};
// The driver's two private pins.
inline constexpr GUID PINNAME_ADVCI_STREAM_A = {
    0x2172f3c4, 0x205a, 0x4a61, {0x9c, 0x5b, 0x2a, 0xff, 0x7c, 0x84, 0x2e, 0xfa}};
inline constexpr GUID PINNAME_ADVCI_STREAM_B = {
    0x3bb3ae5d, 0x9231, 0x4e9d, {0xaf, 0x12, 0x76, 0x0d, 0x35, 0x1c, 0xd8, 0xb2}};

// Pin index of a transform, from its category.
enum PinIndex : int {
    kPinPreview = 0,
    kPinCapture = 1,
    kPinImage = 2,
    kPinPrivateA = 3,
    kPinPrivateB = 4,
};

// ---- Kernel Streaming: the camera filter's control interface and the sets the system uses.
// ksmedia.h cannot sit beside this file (it declares the pin names above with C linkage), so
// the standard camera sets are declared here from their public values. ksproxy.h has to come
// after the Media Foundation headers, which is why this file does too.
#include <objbase.h>
#include <ks.h>
#include <ksproxy.h>

// mingw declares IKsControl without an interface id for __uuidof.
__CRT_UUID_DECL(IKsControl, 0x28f54685, 0x06fd, 0x11d2, 0xb2, 0x7a, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96)

// {C6E13360-30AC-11D0-A18C-00A0C9118956}
inline constexpr GUID PROPSETID_VIDCAP_VIDEOPROCAMP = {
    0xc6e13360, 0x30ac, 0x11d0, {0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56}};
// {C6E13370-30AC-11D0-A18C-00A0C9118956}
inline constexpr GUID PROPSETID_VIDCAP_CAMERACONTROL = {
    0xc6e13370, 0x30ac, 0x11d0, {0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56}};
// {6A2E0670-28E4-11D0-A18C-00A0C9118956}
inline constexpr GUID PROPSETID_VIDCAP_VIDEOCONTROL = {
    0x6a2e0670, 0x28e4, 0x11d0, {0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56}};
// Extended camera controls. {1CB79112-C0D2-4213-9CA6-CD4FDB927972}
inline constexpr GUID KSPROPERTYSETID_ExtendedCameraControl = {
    0x1cb79112, 0xc0d2, 0x4213, {0x9c, 0xa6, 0xcd, 0x4f, 0xdb, 0x92, 0x79, 0x72}};

// Camera-control property ids and value flags of PROPSETID_VIDCAP_CAMERACONTROL.
constexpr ULONG KSPROPERTY_CAMERACONTROL_PRIVACY = 8;
constexpr ULONG KSPROPERTY_CAMERACONTROL_FLAGS_AUTO = 1;
constexpr ULONG KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL = 2;
