// The engine of a sensor module with its own image processing (device kinds 1 and 2). It runs
// no 3A library and no ISP configuration and keeps no exposure, white-balance or scene state of
// its own: every control call becomes GET and SET requests of the standard Kernel Streaming
// camera controls, submitted as property records whose answer comes back in the same record.
// A GET the driver does not answer leaves the record zeroed, and the methods then report what
// a zero value gives.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "AdvCI.h"
#include "engine/driver_protocol.h"
#include "engine/setup/engine_3a.h"

namespace Engine {

class OwnIspControls;

class CAdvCI3AEISP final : public CAdvCI3A {
public:
    // The Win32 "not supported" error as the HRESULT the unsupported controls answer.
    static constexpr HRESULT kNotSupported = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

    explicit CAdvCI3AEISP(CAdvCIExtControl* owner);
    ~CAdvCI3AEISP() override;

    // Identifies the sensor only; E_POINTER for a null driver.
    HRESULT Init(IKsControl* driver) override;
    void Uninit() override;
    HRESULT QueryControlInterface(REFIID iid, void** out) override;
    HRESULT GetSceneMode(ADVCI_SCENE_MODE* mode) override;
    HRESULT SetSceneMode(ADVCI_SCENE_MODE mode) override;
    HRESULT GetColorFX(ADVCI_COLOR_EFFECT* effect) override;
    HRESULT SetColorFX(ADVCI_COLOR_EFFECT effect) override;
    HRESULT ResetPrivateStillSettings() override { return S_OK; }

    // The scene's white-balance, flicker and metering modes, applied through the controls'
    // own methods when apply is set. Above 11: E_INVALIDARG; 5: E_NOTIMPL.
    HRESULT ApplySceneMode(uint32_t mode, bool apply);

    // ---- the standard controls, under the 3A lock
    // A GET of the set and id: the driver's answer in *record (zeroed when it gives none).
    HRESULT Get(const GUID& set, uint32_t id, Driver::PropertyRecord* record);
    // A SET of the record's value area (its identifier made here).
    HRESULT Set(const GUID& set, uint32_t id, Driver::PropertyRecord* record);

    IAdvCIAEControl* Ae();
    IAdvCIAWBControl* Awb();

private:
    std::unique_ptr<OwnIspControls> controls_;
};

// Fields of the records (byte offsets of the 808-byte record).
namespace OwnIsp {
constexpr size_t kStandardValue = 24;   // i32
constexpr size_t kStandardFlags = 28;   // u32: 1 automatic, 2 manual
constexpr size_t kExtendedFlags = 32;   // u64
constexpr size_t kExtendedValue = 40;   // u32, or the u64 exposure time
constexpr size_t kExtendedMode = 44;    // u32
constexpr uint32_t kExtendedScene = 7, kExtendedWhiteBalance = 11, kExtendedExposure = 12,
                   kExtendedIso = 14, kExtendedEv = 16;
constexpr uint32_t kCameraExposure = 4, kProcAmpBacklight = 8, kProcAmpPowerLine = 13;
constexpr uint64_t kLockBit = 4;
}  // namespace OwnIsp

}  // namespace Engine
