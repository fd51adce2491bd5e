// One camera control for all pins of a camera: the transforms keep it, with the number of
// transforms that use it, in the attribute store of the camera's device transform. The first
// transform to attach makes and starts it; the last to detach takes it out of the store.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mferror.h>
#include <mftransform.h>

#include <cstdint>

struct ID3D11Device;
class CAdvCIExtControl;

// IUnknown: the control's own IUnknown. {5F582F12-BB09-4C5A-B71E-B6E5B43F7824}
inline constexpr GUID MF_ADVCI_SHARED_EXTCONTROL = {
    0x5f582f12, 0xbb09, 0x4c5a, {0xb7, 0x1e, 0xb6, 0xe5, 0xb4, 0x3f, 0x78, 0x24}};
// UINT32: transforms attached to it. {9817BBBD-6C50-480F-893B-645900549EC2}
inline constexpr GUID MF_ADVCI_EXTCONTROL_USERS = {
    0x9817bbbd, 0x6c50, 0x480f, {0x89, 0x3b, 0x64, 0x59, 0x00, 0x54, 0x9e, 0xc2}};

namespace SharedControl {

// What the transform that makes the control hands it.
struct AttachSettings {
    DWORD workQueue;      // from SetWorkQueueEx, 0xFFFFFFFF without
    LONG priority;        // -1 without
    ID3D11Device* device; // the transform's device, or null
};

// Finds the camera's control in the device transform's store (one more user) or makes,
// stores and starts it. *control receives one reference whenever a control was found or
// made, even when a later step failed (the result says so); the caller keeps it until
// Detach. A caller that already holds a control keeps it: nothing is counted twice.
HRESULT Attach(IMFTransform* deviceTransform, const AttachSettings& settings, CAdvCIExtControl** control);

// One user less; the last one removes the control from the store. Releases *control and
// clears it when the store could be reached.
void Detach(IMFTransform* deviceTransform, CAdvCIExtControl** control);

// 1 when the executable path names the camera application: a byte-wise, case-sensitive
// search for "Tovik.CameraApp.Win.exe" or "WindowsCamera.exe".
uint32_t CameraApplicationFlag(const char* executablePath);
// The same for the host process.
uint32_t HostCameraApplicationFlag();

}  // namespace SharedControl
