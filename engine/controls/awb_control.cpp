#include "engine/controls/awb_control.h"

#include <iterator>

#include "base/trace.h"
#include "engine/controls/control_records.h"
#include "engine/controls/ks_conversions.h"

namespace Engine {

namespace {

using Sync::ScopedLock;

// The white-balance module's mode of each application mode.
constexpr uint32_t kModeCodes[] = {0, 5, 1, 4, 2, 8, 11, 12, 6, 3, 7, 10, 13, 14};
constexpr uint32_t kModeCount = static_cast<uint32_t>(std::size(kModeCodes));

constexpr uint32_t kAwbManualTemperature = 5;
constexpr uint32_t kAwbSunset = 8;
constexpr uint32_t kModuleManualRange = 8;
constexpr uint32_t kMinKelvin = 2500;
constexpr uint32_t kMaxKelvin = 12500;

// Extended white-balance control: flag words and mode words.
constexpr uint64_t kWbAuto = 1;
constexpr uint64_t kWbManual = 2;
constexpr uint64_t kWbLock = 4;
constexpr uint64_t kWbAutoLocked = 5;
constexpr uint32_t kWbModeTemperature = 1;
constexpr uint32_t kWbModePreset = 2;

// Codes of the driver's private white-balance record.
constexpr uint32_t kRecordAuto = 1;
constexpr uint32_t kRecordTemperature = 2;
constexpr uint32_t kRecordPresetBase = 3;
constexpr uint32_t kRecordSunset = 10;

struct PrivateWbPayload {
    uint32_t code;
    uint32_t kelvin;
    uint8_t zero[20];
};
static_assert(sizeof(PrivateWbPayload) == 28, "driver record");

}  // namespace

HRESULT AwbControl::MapModeCode(uint32_t mode)
{
    s_.awbModeChanged = 1;
    if (mode >= kModeCount)
        return E_INVALIDARG;
    s_.awbModeCode = kModeCodes[mode];
    c_.awb->mode = s_.awbModeCode;
    if (s_.awbModeCode == kModuleManualRange) {
        // The temperature mode: a range of one temperature.
        s_.manualCctRange[0] = s_.colorTemperature;
        s_.manualCctRange[1] = s_.colorTemperature;
        c_.awb->manual_cct_range = s_.manualCctRange;
    }
    return S_OK;
}

STDMETHODIMP AwbControl::SetAWBMode(ADVCI_AWB_MODE mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetAWBMode %d", static_cast<int>(mode));
    if (s_.awbLock != 0)
        return S_OK;
    const uint32_t m = static_cast<uint32_t>(mode);
    const HRESULT mapped = MapModeCode(m);
    if (FAILED(mapped))
        return mapped;
    if (m != s_.awbMode) {
        ExtendedValue v;
        uint32_t code = kRecordAuto;
        if (m == 0 || m == 10 || m == 11) {
            v.flags = kWbAuto;
        } else if (m == kAwbManualTemperature) {
            v.flags = kWbManual;
            v.mode = kWbModeTemperature;
            v.value = s_.colorTemperature;
            code = kRecordTemperature;
        } else {
            uint32_t preset = 0;
            const HRESULT converted = AwbModeToKs(m, &preset, kToDriver);
            if (SUCCEEDED(converted)) {
                v.flags = kWbManual;
                v.mode = kWbModePreset;
                v.value = preset;
                code = preset + kRecordPresetBase;
            } else if (m == kAwbSunset) {
                v.flags = 0;
                code = kRecordSunset;
            } else {
                s_.awbMode = m;
                return mapped;
            }
        }
        if (SUCCEEDED(SubmitExtended(c_.driver, kExtendedWhiteBalance, v))) {
            PrivateWbPayload payload = {};
            payload.code = code;
            payload.kelvin = m == kAwbManualTemperature ? s_.colorTemperature : 0;
            SubmitPayload(c_.driver, Driver::KSPROPSETID_P0266B350, 0, Driver::kP0266B350Offset, &payload,
                          sizeof(payload));
        }
    }
    s_.awbMode = m;
    return mapped;
}

STDMETHODIMP AwbControl::GetAWBMode(ADVCI_AWB_MODE* mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetAWBMode");
    if (mode == nullptr)
        return E_POINTER;
    *mode = static_cast<ADVCI_AWB_MODE>(s_.awbMode);
    return S_OK;
}

STDMETHODIMP AwbControl::SetAWBReservedMode(ADVCI_AWB_RESERVED_MODE)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetAWBReservedMode");
    return E_NOTIMPL;
}

STDMETHODIMP AwbControl::GetAWBReservedMode(ADVCI_AWB_RESERVED_MODE* mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetAWBReservedMode");
    if (mode == nullptr)
        return E_POINTER;
    *mode = static_cast<ADVCI_AWB_RESERVED_MODE>(c_.controls != nullptr ? c_.controls->awbReservedMode : 0);
    return S_OK;
}

STDMETHODIMP AwbControl::SetAWBLock(LONG lock)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetAWBLock %ld", static_cast<long>(lock));
    const bool want = lock != 0;
    if (want == (s_.awbLock != 0))
        return S_OK;
    ExtendedValue v;
    if (s_.awbMode == 0) {
        v.flags = want ? kWbAutoLocked : kWbAuto;
    } else if (s_.awbMode == kAwbManualTemperature) {
        v.flags = want ? kWbLock : 0;
    } else {
        uint32_t preset = 0;
        const HRESULT converted = AwbModeToKs(s_.awbMode, &preset, kToDriver);
        if (FAILED(converted))
            return converted;
        v.flags = want ? kWbLock : 0;
        v.mode = kWbModePreset;
        v.value = preset;
    }
    const HRESULT hr = SubmitExtended(c_.driver, kExtendedWhiteBalance, v);
    if (SUCCEEDED(hr))
        s_.awbLock = want ? 1 : 0;
    return hr;
}

STDMETHODIMP AwbControl::GetAWBLock(LONG* locked)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetAWBLock");
    if (locked == nullptr)
        return E_POINTER;
    *locked = static_cast<LONG>(s_.awbLock);
    return S_OK;
}

STDMETHODIMP AwbControl::SetColorTemperature(LONG kelvin)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetColorTemperature %ld", static_cast<long>(kelvin));
    if (kelvin < static_cast<LONG>(kMinKelvin) || kelvin > static_cast<LONG>(kMaxKelvin))
        return E_INVALIDARG;
    const uint32_t k = static_cast<uint32_t>(kelvin);
    if (k != s_.colorTemperature && s_.awbMode == kAwbManualTemperature) {
        ExtendedValue v;
        v.flags = kWbManual;
        v.mode = kWbModeTemperature;
        v.value = k;
        SubmitExtended(c_.driver, kExtendedWhiteBalance, v);
    }
    s_.colorTemperature = k;
    s_.colorTemperatureCopy = k;
    s_.manualCctRange[0] = k;
    s_.manualCctRange[1] = k;
    return S_OK;
}

STDMETHODIMP AwbControl::GetColorTemperature(LONG* kelvin)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetColorTemperature");
    if (kelvin == nullptr)
        return E_POINTER;
    *kelvin = static_cast<LONG>(s_.colorTemperature < kMinKelvin ? kMinKelvin : s_.colorTemperature);
    return S_OK;
}

}  // namespace Engine
