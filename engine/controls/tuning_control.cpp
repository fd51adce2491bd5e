/*
 * Serves a tuning tool's calls on a running 3A engine: switches, tuning reload, names of the
 * loaded files, makernotes and exposure overrides. The tool's calls take the engine's 3A lock
 * before they look at their arguments, so they see one consistent engine state. The switches and
 * the twelve-byte override record are kept in this object for the engine to read back; the other
 * data stays in the engine and is fetched on each call. Caller-supplied paths, descriptors and
 * buffer sizes pass through the helpers at the top before they are used.
 */
#include "engine/controls/tuning_control.h"

#include <oleauto.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "base/trace.h"
#include "engine/controls/control_set.h"
#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_environment.h"
#include "qv/qv_mkn.h"
#include "tuning/cpf_store.h"

namespace Engine {

namespace {

struct SwitchId {
    const GUID* id;
    TuningSwitch which;
};
// Pairs each public GUID with its index into switches_. A GUID without a row here is refused by
// both GetParameter and SetParameter.
const SwitchId kSwitches[] = {
    {&TUNING_PARAM_SWITCH_A, kTuningSwitchA}, {&TUNING_PARAM_SWITCH_B, kTuningSwitchB},
    {&TUNING_PARAM_SWITCH_C, kTuningSwitchC}, {&TUNING_PARAM_SWITCH_D, kTuningSwitchD},
    {&TUNING_PARAM_SWITCH_E, kTuningSwitchE}, {&TUNING_PARAM_SWITCH_F, kTuningSwitchF},
};

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Compares the text only, ignoring case and treating both slashes as one: "C:/Cam/" equals
// "c:\cam\". Nothing is resolved, so "C:\Cam\x\..\" does not match "C:\Cam\". The equal-length
// check also keeps b[i] in range.
bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const wchar_t x = IsSeparator(a[i]) ? L'\\' : static_cast<wchar_t>(towlower(a[i]));
        const wchar_t y = IsSeparator(b[i]) ? L'\\' : static_cast<wchar_t>(towlower(b[i]));
        if (x != y)
            return false;
    }
    return true;
}

// The result is either empty or ends in a separator. ConfineToTuningFolder relies on both: it
// refuses an empty folder, and it appends the file name directly.
std::wstring TuningFolder()
{
    const EngineEnvironment environment = GetEngineEnvironment();
    const char* folder = environment.moduleFolder != nullptr ? environment.moduleFolder() : nullptr;
    if (folder == nullptr || folder[0] == '\0')
        return std::wstring();
    const int chars = MultiByteToWideChar(CP_ACP, 0, folder, -1, nullptr, 0);
    // With a length of -1 the count includes the terminator, so 1 means no text and 0 means the
    // conversion failed.
    if (chars <= 1)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_ACP, 0, folder, -1, &wide[0], chars);
    // Cuts the terminator that the conversion wrote. Left in place, it would hide the last
    // character from the separator check and end the joined path early. "C:\cam" counts 7, is cut
    // to 6, then gains its backslash.
    wide.resize(static_cast<size_t>(chars - 1));
    if (!IsSeparator(wide.back()))
        wide.push_back(L'\\');
    return wide;
}

// The descriptor's three strings end inside their fields whatever the caller sent.
SensorDescriptor TerminatedDescriptor(const ADVCI_SENSOR_DESCRIPTOR& record)
{
    static_assert(sizeof(ADVCI_SENSOR_DESCRIPTOR) == sizeof(SensorDescriptor), "descriptor record");
    SensorDescriptor d;
    std::memcpy(&d, record.data, sizeof(d));
    d.sensorName[sizeof(d.sensorName) - 1] = '\0';
    d.acpiId[sizeof(d.acpiId) - 1] = '\0';
    d.moduleName[sizeof(d.moduleName) - 1] = '\0';
    return d;
}

// Null means an unknown GUID, while a known GUID without a store gives a count of 0; GetString
// turns these into different errors. The pointer leads into the store itself, so it is good only
// while the lock keeps a reload from replacing that store.
const wchar_t* TuningString(const CpfStore* store, const GUID& id, size_t* chars)
{
    if (IsEqualGUID(id, TUNING_STRING_FIRST)) {
        *chars = store != nullptr ? wcsnlen(store->cpf_path, kCpfPathChars) : 0;
        return store != nullptr ? store->cpf_path : L"";
    }
    if (IsEqualGUID(id, TUNING_STRING_SECOND)) {
        *chars = store != nullptr ? wcsnlen(store->oxab_path, kCpfPathChars) : 0;
        return store != nullptr ? store->oxab_path : L"";
    }
    return nullptr;
}

}  // namespace

bool TuningSwitchFromGuid(const GUID& id, TuningSwitch* which)
{
    for (const SwitchId& s : kSwitches) {
        if (IsEqualGUID(id, *s.id)) {
            *which = s.which;
            return true;
        }
    }
    return false;
}

bool ConfineToTuningFolder(const wchar_t* path, size_t chars, const std::wstring& folder, std::wstring* confined)
{
    // A NUL inside the counted text makes wcsnlen stop short: three characters with a NUL in the
    // middle give 1, not 3. Such a name would be checked in full here but cut at the NUL by code
    // that reads it as a C string.
    if (path == nullptr || chars == 0 || folder.empty() || wcsnlen(path, chars) != chars)
        return false;
    const std::wstring text(path, chars);
    size_t nameStart = 0;
    const size_t last = text.find_last_of(L"\\/");
    if (last != std::wstring::npos) {
        // The separator stays in the compared part because the tuning folder ends in one too.
        if (!SameFolder(text.substr(0, last + 1), folder))
            return false;
        nameStart = last + 1;
    }
    const std::wstring name = text.substr(nameStart);
    if (name.empty() || name == L"." || name == L".." || name.find(L':') != std::wstring::npos)
        return false;
    for (wchar_t c : name) {
        if (c < 0x20)
            return false;
    }
    *confined = folder + name;
    return true;
}

// For 100 bytes of data, a first call with address 0 and size 0 gets size 100 and E_OUTOFMEMORY,
// which here means "allocate and call again". The second call brings a nonzero address, size 100
// and at least 100 bytes of capacity, and gets the data. The address is only tested for zero; the
// bytes go to out.
HRESULT CopyByTwoCallProtocol(const void* data, uint32_t dataSize, ADVCI_BUFFER_DESC* buffer, LONG capacity,
                              BYTE* out)
{
    if (data == nullptr || dataSize == 0)
        return E_FAIL;
    // The size field is signed, so larger data could not be reported in it, and a negative size
    // must not reach the unsigned comparison below.
    if (buffer->size < 0 || dataSize > 0x7FFFFFFFu)
        return E_INVALIDARG;
    if (buffer->address == 0) {
        if (buffer->size != 0)
            return E_INVALIDARG;
        buffer->size = static_cast<LONG>(dataSize);
        return E_OUTOFMEMORY;
    }
    if (static_cast<uint32_t>(buffer->size) != dataSize)
        return E_INVALIDARG;
    // The copy goes only where the call carries room for it.
    if (out == nullptr || capacity < buffer->size)
        return E_INVALIDARG;
    std::memcpy(out, data, dataSize);
    return S_OK;
}

CAdvCITuningControl::CAdvCITuningControl(CAdvCI3A* engine) : engine_(engine) {}

// COM expects one identity per object, so queries and reference counts all go to the control set.
// This object keeps no count of its own.
STDMETHODIMP CAdvCITuningControl::QueryInterface(REFIID iid, void** out)
{
    return engine_->ControlInterfaces().Identity().QueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) CAdvCITuningControl::AddRef()
{
    return engine_->ControlInterfaces().Identity().AddRef();
}

STDMETHODIMP_(ULONG) CAdvCITuningControl::Release()
{
    return engine_->ControlInterfaces().Identity().Release();
}

STDMETHODIMP CAdvCITuningControl::GetParameter(const GUID* param, LONG* value)
{
    Sync::ScopedLock guard(engine_->Lock3A());
    if (value == nullptr)
        return E_POINTER;
    TuningSwitch which;
    if (param == nullptr || !TuningSwitchFromGuid(*param, &which))
        return E_INVALIDARG;
    *value = static_cast<LONG>(switches_[which]);
    return S_OK;
}

STDMETHODIMP CAdvCITuningControl::SetParameter(const GUID* param, LONG value)
{
    Sync::ScopedLock guard(engine_->Lock3A());
    TuningSwitch which;
    if (param == nullptr || !TuningSwitchFromGuid(*param, &which))
        return E_INVALIDARG;
    // Any nonzero value is stored as 1, so setting -5 reads back as 1.
    switches_[which] = value != 0 ? 1u : 0u;
    Trace::Write(Trace::kInfo, 0, "tuning switch %d = %u", static_cast<int>(which), switches_[which]);
    // Switch C has no reader: the value is kept, the caller told.
    return which == kTuningSwitchC ? E_NOTIMPL : S_OK;
}

STDMETHODIMP CAdvCITuningControl::GetSensorDescriptor(ADVCI_SENSOR_DESCRIPTOR* descriptor)
{
    Sync::ScopedLock guard(engine_->Lock3A());
    if (descriptor == nullptr)
        return E_POINTER;
    std::memcpy(descriptor->data, &engine_->Config().descriptor, sizeof(descriptor->data));
    return S_OK;
}

STDMETHODIMP CAdvCITuningControl::ReloadTuning(BSTR path, ADVCI_SENSOR_DESCRIPTOR* descriptor)
{
    Sync::ScopedLock guard(engine_->Lock3A());
    if (descriptor == nullptr)
        return E_POINTER;
    // Everything the call names is checked before anything is released.
    const SensorDescriptor named = TerminatedDescriptor(*descriptor);
    std::wstring calibration;
    // SysStringLen gives the stored length of the BSTR and does not stop at a NUL, which lets the
    // path check notice an embedded one.
    const size_t chars = path != nullptr ? SysStringLen(path) : 0;
    if (!ConfineToTuningFolder(path, chars, TuningFolder(), &calibration)) {
        Trace::Write(Trace::kWarning, 0, "tuning reload: calibration path refused");
        return E_INVALIDARG;
    }
    // The flag is raised and dropped under the lock, and dropped before the result is examined, so
    // a failed reload does not leave it set.
    reloading_ = true;
    const HRESULT hr = engine_->ReloadTuningFiles(named, calibration);
    reloading_ = false;
    Trace::Write(Trace::kInfo, 0, "tuning reload 0x%08lx", static_cast<unsigned long>(hr));
    return hr;
}

// On success the caller owns the new string and frees it with SysFreeString. Once the pointer
// check has passed, a failure leaves it null.
STDMETHODIMP CAdvCITuningControl::GetString(const GUID* id, BSTR* value)
{
    Sync::ScopedLock guard(engine_->Lock3A());
    if (value == nullptr)
        return E_POINTER;
    *value = nullptr;
    size_t chars = 0;
    const wchar_t* text = id != nullptr ? TuningString(engine_->Tuning(), *id, &chars) : nullptr;
    if (text == nullptr)
        return E_INVALIDARG;
    // A path of one character or none counts as no file name.
    if (chars < 2)
        return E_FAIL;
    *value = SysAllocStringLen(text, static_cast<UINT>(chars));
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The makernote is prepared anew on both calls of the size protocol, and the lock is free between
// them. If its size has changed meanwhile, the second call gets E_INVALIDARG and the caller must
// ask for the size again.
STDMETHODIMP CAdvCITuningControl::GetMakernote(ADVCI_BUFFER_DESC* buffer, LONG capacity, BYTE* data)
{
    Sync::ScopedLock guard(engine_->Lock3A());
    if (buffer == nullptr)
        return E_POINTER;
    qv_mkn* makernote = engine_->Makernote();
    if (makernote == nullptr)
        return E_FAIL;
    const qv_binary_data blob = qv_mkn_prepare(makernote, static_cast<int32_t>(QV_MKN_SECTION2));
    return CopyByTwoCallProtocol(blob.data, blob.size, buffer, capacity, data);
}

STDMETHODIMP CAdvCITuningControl::SetFrameOverride(ADVCI_FRAME_OVERRIDE* record)
{
    Sync::ScopedLock guard(engine_->Lock3A());
    if (record == nullptr)
        return E_POINTER;
    ResultSlot* slot = engine_->GetResultSlot(engine_->Results().Index());
    if (slot == nullptr || slot->result.exposure_count == 0 || slot->result.exposures == nullptr ||
        slot->result.exposures[0].exposure == nullptr)
        return E_FAIL;
    // The override is written in place into the first exposure of the current result. Both
    // parameter sets are then pointed at that same structure, not at copies, so later changes to
    // it show through both.
    qv_oxa_exposure_parameters* exposure = slot->result.exposures[0].exposure;
    exposure->exposure_time_us = record->value0;
    exposure->analog_gain = record->value1;
    exposure->digital_gain = record->value2;
    exposure->aperture_fn = record->value3;
    exposure->iso = record->value4;
    engine_->Loop().MutableMainParams().exposure = exposure;
    engine_->Loop().MutableSecondParams().exposure = exposure;
    return S_OK;
}

STDMETHODIMP CAdvCITuningControl::GetSensorExposure(ADVCI_SENSOR_EXPOSURE* exposure)
{
    Sync::ScopedLock guard(engine_->Lock3A());
    if (exposure == nullptr)
        return E_POINTER;
    static_assert(sizeof(ADVCI_SENSOR_EXPOSURE) == sizeof(qv_oxa_sensor_exposure), "sensor exposure record");
    ResultSlot* slot = engine_->GetResultSlot(engine_->Results().Index());
    if (slot == nullptr || slot->result.exposure_count == 0 || slot->result.exposures == nullptr ||
        slot->result.exposures[0].sensor_exposure == nullptr)
        return E_POINTER;
    std::memcpy(exposure, slot->result.exposures[0].sensor_exposure, sizeof(*exposure));
    return S_OK;
}

STDMETHODIMP CAdvCITuningControl::SetFrameOverrideRecord(ADVCI_OVERRIDE_RECORD* record)
{
    // Under the lock: the 3A run reads the record, and a copy racing it would tear.
    Sync::ScopedLock guard(engine_->Lock3A());
    static_assert(sizeof(ADVCI_OVERRIDE_RECORD) == sizeof(overrideRecord_), "override record");
    // The flag follows only a successful copy. A failed call leaves it as it was, and no method
    // here clears it once set.
    const HRESULT hr = engine_->CopyTwelveBytes(overrideRecord_, record);
    if (SUCCEEDED(hr))
        overrideSet_ = true;
    return hr;
}

STDMETHODIMP CAdvCITuningControl::GetMakernoteSection(ADVCI_BUFFER_DESC* buffer, LONG a, LONG b, LONG capacity,
                                                      BYTE* data)
{
    Sync::ScopedLock guard(engine_->Lock3A());
    if (buffer == nullptr || a == 0 || b == 0)
        return E_POINTER;
    // Checked before the casts to unsigned, where -1 would turn into 4294967295.
    if (a < 0 || b < 0)
        return E_INVALIDARG;
    qv_binary_data blob = {};
    const HRESULT hr =
        engine_->BuildRawFrameMakernote(&blob, static_cast<uint32_t>(a), static_cast<uint32_t>(b), 0);
    if (FAILED(hr))
        return hr;
    return CopyByTwoCallProtocol(blob.data, blob.size, buffer, capacity, data);
}

bool CAdvCITuningControl::OverrideRecord(uint8_t (&record)[12]) const
{
    if (!overrideSet_)
        return false;
    // The parameter is a reference to an array, so sizeof gives the full 12 bytes and not the size
    // of a pointer. Before the first successful set, the caller's array is left untouched.
    std::memcpy(record, overrideRecord_, sizeof(record));
    return true;
}

}  // namespace Engine
