// IAdvCITuningControl: the tuning tool's road into the engine. It switches algorithms on and
// off, copies out the sensor descriptor, reloads tuning and calibration from the tuning
// folder, names the loaded tuning files, hands out the current makernote and a raw-frame
// makernote, and reads or overrides per-frame exposure values. A sub-object of the engine:
// its identity is that of the engine's control set (the shared control's), so it lives as
// long as the control does.
//
// The interface is marshalled, so its caller may sit in another apartment or process: the
// makernote getters write only into the sized buffer that travels with the call, reload names
// stay inside their fields and the calibration file inside the tuning folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "AdvCI.h"

namespace Engine {

class CAdvCI3A;

enum TuningSwitch : int {
    kTuningSwitchA,  // raw-frame dumps
    kTuningSwitchB,  // focus and capture handlers
    kTuningSwitchC,  // no reader
    kTuningSwitchD,  // raw-frame dumps
    kTuningSwitchE,  // the main 3A run
    kTuningSwitchF,  // the infrared 3A run
    kTuningSwitchCount
};

// The switch a parameter GUID names; false for any other GUID.
bool TuningSwitchFromGuid(const GUID& id, TuningSwitch* which);

// The calibration file a reload may read: a bare file name, or a path whose folder is the
// tuning folder itself, as a path in the tuning folder. False for anything that could leave
// it (separators below the folder, "..", drive or stream colons, embedded NULs, an empty name).
bool ConfineToTuningFolder(const wchar_t* path, size_t chars, const std::wstring& folder, std::wstring* confined);

// The two-call size protocol over data of dataSize bytes (see the IDL): answers what the
// call gets and copies into out (of capacity bytes) only when the caller gave a buffer of
// exactly the data's size.
HRESULT CopyByTwoCallProtocol(const void* data, uint32_t dataSize, ADVCI_BUFFER_DESC* buffer, LONG capacity,
                              BYTE* out);

class CAdvCITuningControl final : public IAdvCITuningControl {
public:
    explicit CAdvCITuningControl(CAdvCI3A* engine);
    CAdvCITuningControl(const CAdvCITuningControl&) = delete;
    CAdvCITuningControl& operator=(const CAdvCITuningControl&) = delete;

    // IUnknown: the identity of the engine's control set.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetParameter(const GUID* param, LONG* value) override;
    STDMETHODIMP SetParameter(const GUID* param, LONG value) override;
    STDMETHODIMP GetSensorDescriptor(ADVCI_SENSOR_DESCRIPTOR* descriptor) override;
    STDMETHODIMP ReloadTuning(BSTR path, ADVCI_SENSOR_DESCRIPTOR* descriptor) override;
    STDMETHODIMP GetString(const GUID* id, BSTR* value) override;
    STDMETHODIMP GetMakernote(ADVCI_BUFFER_DESC* buffer, LONG capacity, BYTE* data) override;
    STDMETHODIMP SetFrameOverride(ADVCI_FRAME_OVERRIDE* record) override;
    STDMETHODIMP GetSensorExposure(ADVCI_SENSOR_EXPOSURE* exposure) override;
    STDMETHODIMP SetFrameOverrideRecord(ADVCI_OVERRIDE_RECORD* record) override;
    STDMETHODIMP GetMakernoteSection(ADVCI_BUFFER_DESC* buffer, LONG a, LONG b, LONG capacity, BYTE* data) override;

    // For the engine's readers, under the 3A lock.
    bool Switch(TuningSwitch which) const { return switches_[which] != 0; }
    // The last override record set; false before any.
    bool OverrideRecord(uint8_t (&record)[12]) const;
    // Set from the start of a reload until it ends.
    bool Reloading() const { return reloading_; }

private:
    CAdvCI3A* engine_;
    uint32_t switches_[kTuningSwitchCount] = {0, 0, 0, 0, 1, 1};
    uint8_t overrideRecord_[12] = {};
    bool overrideSet_ = false;
    bool reloading_ = false;
};

}  // namespace Engine
