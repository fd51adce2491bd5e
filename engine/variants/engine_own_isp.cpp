/*
 * Turns camera control calls into property requests to the driver, for a module that does its own
 * image processing, so no 3A runs on the host. A call that reaches the driver takes the engine's
 * 3A lock, reads the present state where its decision depends on it, and sends a record through
 * the engine's Get or Set. Modes, lock bits and values are not cached here but decoded from the
 * driver's answer on each call. The engine owns the controls object, which in turn uses the engine
 * for the lock and the driver. Scene modes sit on top: they call the same control methods, then
 * write the scene word. Init must supply the driver before the controls are used.
 */
#include "engine/variants/engine_own_isp.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "base/trace.h"
#include "engine/controls/control_set.h"
#include "engine/controls/ks_conversions.h"
#include "engine/ext_control.h"
#include "engine/setup/identification.h"

namespace Engine {

using namespace OwnIsp;

namespace {

// Offsets count from the start of the whole record, not from its value area. The copy through
// memcpy avoids alignment and aliasing trouble at whatever offset is asked for.
uint64_t U64(const Driver::PropertyRecord& r, size_t offset)
{
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof(v));
    return v;
}

uint32_t U32(const Driver::PropertyRecord& r, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof(v));
    return v;
}

int32_t I32(const Driver::PropertyRecord& r, size_t offset)
{
    return static_cast<int32_t>(U32(r, offset));
}

// The number of bytes written follows from T, so callers name the type. The flag word of an
// extended control is 64 bits wide: a plain int literal without Put<uint64_t> would write only
// four bytes of it.
template <class T>
void Put(Driver::PropertyRecord* r, size_t offset, T v)
{
    std::memcpy(reinterpret_cast<uint8_t*>(r) + offset, &v, sizeof(v));
}

// Reports the refusal twice, as the thread's last error and as the returned HRESULT. The tuning
// methods return the same HRESULT but leave the last error alone.
HRESULT NotSupported()
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return CAdvCI3AEISP::kNotSupported;
}

const GUID& Extended()
{
    return KSPROPERTYSETID_ExtendedCameraControl;
}

// The exposure index as a time in 100-ns units, on the driver's 500-us grid.
uint64_t ExposureTime100ns(int32_t index)
{
    // The index is a power of two in seconds, and adding half a grid step before the division
    // rounds to the nearest step. Index -5 gives 312500 + 2500 = 315000, which is 63 whole steps,
    // so 31.5 ms. Index -11 gives about 7382, one step, so 0.5 ms instead of 0.488 ms.
    const double t = std::ldexp(1.0, index) * 10000000.0 + 2500.0;
    const uint64_t time = static_cast<uint64_t>(t);
    return time / 5000u * 5000u;
}

// White-balance, flicker and metering modes of a scene (index 0..11; 5 has none).
struct SceneModes {
    // The numbers are cast to the interface enums and passed to the matching setters, so they
    // follow the setters' numbering: flicker 3, for example, is the value SetFlickerMode sends as
    // automatic.
    uint32_t awb, flicker, metering;
};
// Indexed directly by scene number. The zeros at index 5 only hold the place so that later scenes
// line up; ApplySceneMode turns that scene away before it reads the table.
constexpr SceneModes kSceneModes[12] = {{0, 3, 0}, {0, 3, 2}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                        {0, 0, 2}, {0, 3, 2}, {8, 0, 0}, {6, 0, 0}, {0, 3, 0}, {0, 3, 2}};

}  // namespace

// The five control interfaces of the own-ISP engine in one object; reference counts and
// QueryInterface are the shared control's when there is one.
class OwnIspControls final : public IAdvCIAEControl,
                             public IAdvCIAWBControl,
                             public IAdvCIAFControl,
                             public IAdvCIFlashControl,
                             public IAdvCITuningControl {
public:
    // Only stores the two pointers, which matters because the engine passes itself while it is
    // still being constructed. The outer object gets no AddRef here.
    OwnIspControls(CAdvCI3AEISP* engine, IUnknown* outer) : e_(engine), outer_(outer) {}

    // Answers for this object's own interfaces without asking the outer object, so an outer
    // QueryInterface can come here without being sent back to itself. The result is cleared first,
    // so an unknown id leaves null behind. IUnknown is not answered here, only in QueryInterface.
    // A hit carries a reference that the caller must release.
    HRESULT Lookup(REFIID iid, void** out)
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IAdvCIAEControl))
            *out = static_cast<IAdvCIAEControl*>(this);
        else if (IsEqualIID(iid, IID_IAdvCIAWBControl))
            *out = static_cast<IAdvCIAWBControl*>(this);
        else if (IsEqualIID(iid, IID_IAdvCIAFControl))
            *out = static_cast<IAdvCIAFControl*>(this);
        else if (IsEqualIID(iid, IID_IAdvCIFlashControl))
            *out = static_cast<IAdvCIFlashControl*>(this);
        else if (IsEqualIID(iid, IID_IAdvCITuningControl))
            *out = static_cast<IAdvCITuningControl*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    // ---- IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (outer_ != nullptr)
            return outer_->QueryInterface(iid, out);
        // Each interface base brings its own IUnknown, so a direct cast would be ambiguous. Going
        // through the same base each time also gives one stable identity pointer, as COM demands.
        if (out != nullptr && IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(static_cast<IAdvCIAEControl*>(this));
            AddRef();
            return S_OK;
        }
        return Lookup(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_ != nullptr ? outer_->AddRef() : ++references_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        if (outer_ != nullptr)
            return outer_->Release();
        // The engine owns the object.
        const ULONG left = --references_;
        // A count of zero is reported as 1 and nothing is deleted, so an extra Release by a client
        // cannot destroy the object while the engine still holds it.
        return left == 0 ? 1 : left;
    }

    // ---- IAdvCIAEControl
    STDMETHODIMP GetExposure(ADVCI_EXPOSURE_PARAM param, LONG* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        ScopedLock guard(e_->Lock3A());
        Driver::PropertyRecord r;
        if (param == ADVCI_EXPOSURE_PARAM_TIME) {
            e_->Get(PROPSETID_VIDCAP_CAMERACONTROL, kCameraExposure, &r);
            *value = I32(r, kStandardValue);
            return S_OK;
        }
        if (param == ADVCI_EXPOSURE_PARAM_ISO) {
            e_->Get(Extended(), kExtendedIso, &r);
            uint32_t iso = 0;
            IsoToKs(static_cast<uint32_t>(U64(r, kExtendedFlags)), &iso, kFromDriver);
            *value = static_cast<LONG>(iso);
            return S_OK;
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP SetExposure(ADVCI_EXPOSURE_PARAM param, LONG value) override
    {
        ScopedLock guard(e_->Lock3A());
        // The lock bit is tested before the argument, so while exposure is locked even an
        // out-of-range value gives E_FAIL and not E_INVALIDARG.
        if (Locked(kExtendedExposure))
            return E_FAIL;
        ADVCI_AE_MODE mode = ADVCI_AE_AUTO;
        // GetAEMode takes the 3A lock again while this method holds it. The methods here nest like
        // this in many places, so the lock has to be one its owning thread can re-enter.
        GetAEMode(&mode);
        Driver::PropertyRecord r = {};
        if (param == ADVCI_EXPOSURE_PARAM_ISO) {
            if (value < 100 || value > 3200)
                return E_INVALIDARG;
            // In these modes the driver picks the ISO, so a valid value is accepted and dropped:
            // the caller sees S_OK and nothing is sent. The time branch below does the same for
            // modes other than 1 and 2.
            if (mode == 0 || mode == 2)
                return S_OK;
            uint32_t flags = 0;
            if (FAILED(IsoToKs(static_cast<uint32_t>(value), &flags, kToDriver)))
                flags = 0;
            Put<uint64_t>(&r, kExtendedFlags, flags);
            e_->Set(Extended(), kExtendedIso, &r);
            return S_OK;
        }
        if (param == ADVCI_EXPOSURE_PARAM_TIME) {
            if (value < -11 || value > -1)
                return E_INVALIDARG;
            if (mode != 1 && mode != 2)
                return S_OK;
            // The time goes out twice, in two forms, so that both controls agree. Index -5 is sent
            // as 315000 units in the extended control and as -5 in the standard one, which is
            // where GetExposure reads it back; flag 2 marks both as manual.
            Put<uint64_t>(&r, kExtendedFlags, 2);
            Put<uint64_t>(&r, kExtendedValue, ExposureTime100ns(value));
            e_->Set(Extended(), kExtendedExposure, &r);
            SendStandard(PROPSETID_VIDCAP_CAMERACONTROL, kCameraExposure, value, 2);
            return S_OK;
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP GetExposureRange(ADVCI_EXPOSURE_PARAM param, ADVCI_EXPOSURE_RANGE range, LONG* min,
                                  LONG* max) override
    {
        return e_->ControlInterfaces().Ae().GetExposureRange(param, range, min, max);
    }
    // Derives one mode from two flag words, where 1 means automatic and 2 manual time. Exposure 1
    // with ISO 1 is auto, exposure 1 with another ISO word is mode 3, exposure 2 with ISO 1 is
    // mode 2, and exposure 2 with another ISO word is manual. The whole exposure word is compared,
    // so a zero from a failed read or a word with further bits set reads as auto.
    STDMETHODIMP GetAEMode(ADVCI_AE_MODE* mode) override
    {
        if (mode == nullptr)
            return E_POINTER;
        ScopedLock guard(e_->Lock3A());
        Driver::PropertyRecord iso, exposure;
        e_->Get(Extended(), kExtendedIso, &iso);
        e_->Get(Extended(), kExtendedExposure, &exposure);
        const uint64_t isoWord = U64(iso, kExtendedFlags);
        const uint64_t exposureWord = U64(exposure, kExtendedFlags);
        if (exposureWord == 1)
            *mode = isoWord == 1 ? ADVCI_AE_AUTO : static_cast<ADVCI_AE_MODE>(3);
        else if (exposureWord == 2)
            *mode = isoWord == 1 ? static_cast<ADVCI_AE_MODE>(2) : ADVCI_AE_MANUAL;
        else
            *mode = ADVCI_AE_AUTO;
        return S_OK;
    }
    STDMETHODIMP SetAEMode(ADVCI_AE_MODE mode) override
    {
        ScopedLock guard(e_->Lock3A());
        if (Locked(kExtendedExposure))
            return E_FAIL;
        ADVCI_AE_MODE current = ADVCI_AE_AUTO;
        GetAEMode(&current);
        if (current == mode)
            return S_OK;
        // The unsigned cast makes negative values large, so this one comparison rejects both ends
        // of the range.
        const uint32_t m = static_cast<uint32_t>(mode);
        if (m >= 8)
            return E_INVALIDARG;
        // The present time and ISO word are read before anything is written, because the records
        // below carry them over. Entering a manual-time mode thus starts from the time the driver
        // reports, rounded to the 500-us grid.
        LONG index = 0;
        GetExposure(ADVCI_EXPOSURE_PARAM_TIME, &index);
        const uint64_t time = ExposureTime100ns(index);
        Driver::PropertyRecord iso;
        e_->Get(Extended(), kExtendedIso, &iso);
        const uint64_t currentIso = U64(iso, kExtendedFlags);

        const bool manualTime = m == 1 || m == 2;
        const bool autoIso = m == 0 || m == 2 || m >= 4;
        Driver::PropertyRecord r = {};
        Put<uint64_t>(&r, kExtendedFlags, manualTime ? 2 : 1);
        if (manualTime)
            Put<uint64_t>(&r, kExtendedValue, time);
        e_->Set(Extended(), kExtendedExposure, &r);
        SendStandard(PROPSETID_VIDCAP_CAMERACONTROL, kCameraExposure, index, m == 0 || m == 3 ? 1 : 2);
        Driver::PropertyRecord isoSet = {};
        Put<uint64_t>(&isoSet, kExtendedFlags, autoIso ? 1 : currentIso);
        e_->Set(Extended(), kExtendedIso, &isoSet);
        return S_OK;
    }
    // The driver counts compensation in sixths of a stop, so a stored 3 reads as 0.5.
    STDMETHODIMP GetEVCompensation(float* ev) override
    {
        if (ev == nullptr)
            return E_POINTER;
        ScopedLock guard(e_->Lock3A());
        Driver::PropertyRecord r;
        e_->Get(Extended(), kExtendedEv, &r);
        *ev = static_cast<float>(I32(r, kExtendedValue) / 6.0);
        return S_OK;
    }
    STDMETHODIMP SetEVCompensation(float ev) override
    {
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(ev >= -2.0f && ev <= 2.0f))
            return E_INVALIDARG;
        ScopedLock guard(e_->Lock3A());
        float current = 0.0f;
        GetEVCompensation(&current);
        // A value that already matches is not sent again. The tolerance absorbs float rounding of
        // the sixths: 0.333 against a stored 2, which is 0.33333, counts as equal.
        if (std::fabs(ev - current) <= 0.001f)
            return S_OK;
        Driver::PropertyRecord r = {};
        // The cast cuts towards zero: 1.9 becomes 11.4, is sent as 11 and reads back as about
        // 1.83. The accepted range maps to -12 to 12.
        Put<int32_t>(&r, kExtendedValue, static_cast<int32_t>(ev * 6.0f));
        e_->Set(Extended(), kExtendedEv, &r);
        return S_OK;
    }
    STDMETHODIMP GetMeteringMode(ADVCI_METERING_MODE*) override { return NotSupported(); }
    STDMETHODIMP SetMeteringMode(ADVCI_METERING_MODE) override { return NotSupported(); }
    STDMETHODIMP GetFlickerMode(ADVCI_FLICKER_MODE* mode) override
    {
        if (mode == nullptr)
            return E_POINTER;
        ScopedLock guard(e_->Lock3A());
        Driver::PropertyRecord r;
        e_->Get(PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpPowerLine, &r);
        *mode = U32(r, kStandardFlags) == 1 ? ADVCI_FLICKER_AUTO
                                            : static_cast<ADVCI_FLICKER_MODE>(I32(r, kStandardValue));
        return S_OK;
    }
    STDMETHODIMP SetFlickerMode(ADVCI_FLICKER_MODE mode) override
    {
        const uint32_t m = static_cast<uint32_t>(mode);
        if (m >= 4)
            return E_INVALIDARG;
        ScopedLock guard(e_->Lock3A());
        // Automatic is not a value of the power-line control but a flag: it is sent as value 0
        // with flag 1, while modes 0 to 2 go out as their own number with flag 2. GetFlickerMode
        // therefore looks at the flag before the value.
        if (m == 3)
            SendStandard(PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpPowerLine, 0, 1);
        else
            SendStandard(PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpPowerLine, static_cast<int32_t>(m), 2);
        return S_OK;
    }
    STDMETHODIMP GetBacklightCompensation(LONG* enabled) override
    {
        if (enabled == nullptr)
            return E_POINTER;
        ScopedLock guard(e_->Lock3A());
        Driver::PropertyRecord r;
        e_->Get(PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpBacklight, &r);
        *enabled = I32(r, kStandardValue) == 1 ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP SetBacklightCompensation(LONG enable) override
    {
        ScopedLock guard(e_->Lock3A());
        SendStandard(PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpBacklight, enable != 0 ? 1 : 0, 2);
        return S_OK;
    }
    STDMETHODIMP SetAELock(LONG lock) override
    {
        ScopedLock guard(e_->Lock3A());
        SetLockBit(kExtendedExposure, lock != 0, true);
        return S_OK;
    }
    // Returns the lock bit itself rather than 1, so callers should test for nonzero. GetAWBLock
    // does the same.
    STDMETHODIMP GetAELock(LONG* locked) override
    {
        if (locked == nullptr)
            return E_POINTER;
        ScopedLock guard(e_->Lock3A());
        *locked = Locked(kExtendedExposure) ? static_cast<LONG>(kLockBit) : 0;
        return S_OK;
    }
    STDMETHODIMP SetExposureWindow(LPSAFEARRAY) override { return S_OK; }
    STDMETHODIMP GetExposureWindow(LPSAFEARRAY*) override { return S_OK; }
    STDMETHODIMP SetExposureRegions(LONG count, LONG flags, LPSAFEARRAY regions) override
    {
        return e_->ControlInterfaces().Ae().SetExposureRegions(count, flags, regions);
    }
    STDMETHODIMP GetExposureRegions(LONG* count, LONG* flags, LPSAFEARRAY* regions) override
    {
        return e_->ControlInterfaces().Ae().GetExposureRegions(count, flags, regions);
    }

    // ---- IAdvCIAWBControl
    STDMETHODIMP SetAWBMode(ADVCI_AWB_MODE mode) override
    {
        ScopedLock guard(e_->Lock3A());
        // A locked white balance swallows the request with S_OK, unlike the exposure setters,
        // which return E_FAIL.
        if (Locked(kExtendedWhiteBalance))
            return S_OK;
        const uint32_t m = static_cast<uint32_t>(mode);
        Driver::PropertyRecord r = {};
        if (m == 0 || m == 10 || m == 11) {
            Put<uint64_t>(&r, kExtendedFlags, 1);
        } else if (m == 5) {
            // The temperature is read back before the record is built. Coming from automatic or a
            // preset, GetColorTemperature has none to report and gives its floor, so this mode
            // then starts at 2500 K.
            LONG kelvin = 0;
            GetColorTemperature(&kelvin);
            Put<uint64_t>(&r, kExtendedFlags, 2);
            Put<uint32_t>(&r, kExtendedValue, static_cast<uint32_t>(kelvin));
            Put<uint32_t>(&r, kExtendedMode, 1);
        } else {
            // The mode word tells the driver how to read the value: 1 for a temperature in kelvin,
            // 2 for a preset. A mode without a preset goes out with flag word 0.
            uint32_t preset = 0;
            const bool known = SUCCEEDED(AwbModeToKs(m, &preset, kToDriver));
            Put<uint64_t>(&r, kExtendedFlags, known ? 2 : 0);
            Put<uint32_t>(&r, kExtendedValue, preset);
            Put<uint32_t>(&r, kExtendedMode, 2);
        }
        e_->Set(Extended(), kExtendedWhiteBalance, &r);
        return S_OK;
    }
    STDMETHODIMP GetAWBMode(ADVCI_AWB_MODE* mode) override
    {
        if (mode == nullptr)
            return E_POINTER;
        ScopedLock guard(e_->Lock3A());
        Driver::PropertyRecord r;
        e_->Get(Extended(), kExtendedWhiteBalance, &r);
        const uint64_t flags = U64(r, kExtendedFlags);
        const uint32_t modeWord = U32(r, kExtendedMode);
        // Stays 0, automatic, unless the flag word is exactly 2. Modes 10 and 11 are sent as plain
        // automatic by SetAWBMode, so they read back as 0.
        uint32_t m = 0;
        if (flags == 2 && modeWord == 1)
            m = 5;
        else if (flags == 2 && modeWord == 2)
            AwbModeToKs(U32(r, kExtendedValue), &m, kFromDriver);
        *mode = static_cast<ADVCI_AWB_MODE>(m);
        return S_OK;
    }
    STDMETHODIMP SetAWBReservedMode(ADVCI_AWB_RESERVED_MODE) override { return E_NOTIMPL; }
    STDMETHODIMP GetAWBReservedMode(ADVCI_AWB_RESERVED_MODE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAWBLock(LONG lock) override
    {
        ScopedLock guard(e_->Lock3A());
        SetLockBit(kExtendedWhiteBalance, lock != 0, false);
        return S_OK;
    }
    STDMETHODIMP GetAWBLock(LONG* locked) override
    {
        if (locked == nullptr)
            return E_POINTER;
        ScopedLock guard(e_->Lock3A());
        *locked = Locked(kExtendedWhiteBalance) ? static_cast<LONG>(kLockBit) : 0;
        return S_OK;
    }
    STDMETHODIMP SetColorTemperature(LONG kelvin) override
    {
        if (kelvin < 2500 || kelvin > 12500)
            return E_INVALIDARG;
        ScopedLock guard(e_->Lock3A());
        ADVCI_AWB_MODE mode = ADVCI_AWB_AUTO;
        GetAWBMode(&mode);
        // A temperature only counts in mode 5. In other modes a value within range is dropped with
        // S_OK, so the caller has to select the mode first.
        if (mode != 5)
            return S_OK;
        Driver::PropertyRecord r = {};
        Put<uint64_t>(&r, kExtendedFlags, 2);
        Put<uint32_t>(&r, kExtendedValue, static_cast<uint32_t>(kelvin));
        Put<uint32_t>(&r, kExtendedMode, 1);
        e_->Set(Extended(), kExtendedWhiteBalance, &r);
        return S_OK;
    }
    STDMETHODIMP GetColorTemperature(LONG* kelvin) override
    {
        if (kelvin == nullptr)
            return E_POINTER;
        ScopedLock guard(e_->Lock3A());
        Driver::PropertyRecord r;
        e_->Get(Extended(), kExtendedWhiteBalance, &r);
        LONG value = 0;
        if (U64(r, kExtendedFlags) == 2 && U32(r, kExtendedMode) == 1)
            value = static_cast<LONG>(U32(r, kExtendedValue));
        *kelvin = value < 2500 ? 2500 : value;
        return S_OK;
    }

    // ---- IAdvCIAFControl: the module focuses by itself.
    STDMETHODIMP SetFocusMode(ADVCI_FOCUS_MODE) override { return NotSupported(); }
    STDMETHODIMP GetFocusMode(ADVCI_FOCUS_MODE*) override { return NotSupported(); }
    STDMETHODIMP BeginFocus(IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP EndFocus(IMFAsyncResult*) override { return E_NOTIMPL; }
    STDMETHODIMP SetFocusLock(LONG) override { return NotSupported(); }
    STDMETHODIMP GetFocusLock(LONG*) override { return NotSupported(); }
    STDMETHODIMP SetFocusWindow(LPSAFEARRAY) override { return E_NOTIMPL; }
    STDMETHODIMP GetFocusWindow(LPSAFEARRAY*) override { return E_NOTIMPL; }

    // ---- IAdvCIFlashControl
    STDMETHODIMP SetFlashMode(ADVCI_FLASH_MODE) override { return NotSupported(); }
    STDMETHODIMP GetFlashMode(ADVCI_FLASH_MODE*) override { return NotSupported(); }
    STDMETHODIMP SetTorch(LONG) override { return NotSupported(); }
    STDMETHODIMP GetTorch(LONG*) override { return NotSupported(); }
    STDMETHODIMP SetTorchPower(LONG) override { return NotSupported(); }
    STDMETHODIMP GetTorchPower(LONG*) override { return NotSupported(); }

    // ---- IAdvCITuningControl: no tuning on the host.
    STDMETHODIMP GetParameter(const GUID*, LONG*) override { return CAdvCI3AEISP::kNotSupported; }
    STDMETHODIMP SetParameter(const GUID*, LONG) override { return CAdvCI3AEISP::kNotSupported; }
    STDMETHODIMP GetSensorDescriptor(ADVCI_SENSOR_DESCRIPTOR*) override { return CAdvCI3AEISP::kNotSupported; }
    STDMETHODIMP ReloadTuning(BSTR, ADVCI_SENSOR_DESCRIPTOR*) override { return CAdvCI3AEISP::kNotSupported; }
    STDMETHODIMP GetString(const GUID*, BSTR*) override { return CAdvCI3AEISP::kNotSupported; }
    STDMETHODIMP GetMakernote(ADVCI_BUFFER_DESC*, LONG, BYTE*) override { return CAdvCI3AEISP::kNotSupported; }
    STDMETHODIMP SetFrameOverride(ADVCI_FRAME_OVERRIDE*) override { return CAdvCI3AEISP::kNotSupported; }
    STDMETHODIMP GetSensorExposure(ADVCI_SENSOR_EXPOSURE*) override { return CAdvCI3AEISP::kNotSupported; }
    STDMETHODIMP SetFrameOverrideRecord(ADVCI_OVERRIDE_RECORD*) override { return CAdvCI3AEISP::kNotSupported; }
    STDMETHODIMP GetMakernoteSection(ADVCI_BUFFER_DESC*, LONG, LONG, LONG, BYTE*) override
    {
        return CAdvCI3AEISP::kNotSupported;
    }

private:
    bool Locked(uint32_t id)
    {
        Driver::PropertyRecord r;
        e_->Get(Extended(), id, &r);
        return (U64(r, kExtendedFlags) & kLockBit) != 0;
    }
    // The lock bit of an extended control's flag word; the exposure's is only cleared when set.
    void SetLockBit(uint32_t id, bool lock, bool onlyWhenChanged)
    {
        Driver::PropertyRecord r;
        e_->Get(Extended(), id, &r);
        const uint64_t flags = U64(r, kExtendedFlags);
        if (onlyWhenChanged && !lock && (flags & kLockBit) == 0)
            return;
        Put<uint64_t>(&r, kExtendedFlags, lock ? flags | kLockBit : flags & ~kLockBit);
        e_->Set(Extended(), id, &r);
    }
    void SendStandard(const GUID& set, uint32_t id, int32_t value, uint32_t flags)
    {
        Driver::PropertyRecord r = {};
        Put<int32_t>(&r, kStandardValue, value);
        Put<uint32_t>(&r, kStandardFlags, flags);
        e_->Set(set, id, &r);
    }

    // A plain back pointer, valid because the engine that owns this object is the one it points
    // to.
    CAdvCI3AEISP* e_;
    IUnknown* outer_;
    // Starts at 1 for the engine's own hold; used only when there is no outer object.
    std::atomic<ULONG> references_{1};
};

CAdvCI3AEISP::CAdvCI3AEISP(CAdvCIExtControl* owner)
    : CAdvCI3A(owner),
      controls_(new OwnIspControls(this, owner != nullptr ? static_cast<IAdvCIExtControl*>(owner) : nullptr))
{
}

CAdvCI3AEISP::~CAdvCI3AEISP()
{
    // Inside a destructor this call runs this class's own Uninit, not one of a further derived
    // class.
    Uninit();
}

HRESULT CAdvCI3AEISP::Init(IKsControl* driver)
{
    if (driver == nullptr)
        return E_POINTER;
    ScopedLock guard(Lock3A());
    driver_ = driver;
    QueryModuleInfo();
    // A sensor that cannot be identified is only traced. Init still succeeds, since the controls
    // need the driver and not the sensor's identity.
    const HRESULT hr = IdentifySensor(driver_, &config_, &depth_);
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "own-ISP engine: sensor 0x%08lx", static_cast<unsigned long>(hr));
    Trace::Write(Trace::kInfo, 0, "own-ISP engine: kind %d, no 3A on the host", static_cast<int>(config_.deviceKind));
    return S_OK;
}

void CAdvCI3AEISP::Uninit()
{
    // Waits for the lock, so a control call already holding it finishes its driver requests before
    // the pointer is cleared.
    ScopedLock guard(Lock3A());
    driver_ = nullptr;
}

// Hands out the pointer without adding a reference, as Awb does; QueryControlInterface is the path
// that adds one.
IAdvCIAEControl* CAdvCI3AEISP::Ae()
{
    return controls_.get();
}

IAdvCIAWBControl* CAdvCI3AEISP::Awb()
{
    return controls_.get();
}

HRESULT CAdvCI3AEISP::QueryControlInterface(REFIID iid, void** out)
{
    return controls_->Lookup(iid, out);
}

HRESULT CAdvCI3AEISP::Get(const GUID& set, uint32_t id, Driver::PropertyRecord* record)
{
    // Clears the whole record, so callers may pass an uninitialised one.
    std::memset(record, 0, sizeof(*record));
    record->id.set = set;
    record->id.id = id;
    record->id.flags = Driver::kPropertyGet;
    const HRESULT hr = Driver::SubmitPropertyRecord(driver_, record);
    // The value area is cleared again because a failed request may have left part of an answer in
    // it. The getters ignore the HRESULT and decode the record, so they rely on these zeros.
    if (FAILED(hr)) {
        // What a zero answer gives.
        std::memset(record->value, 0, sizeof(record->value));
        Trace::Write(Trace::kVerbose, 0, "own-ISP GET %u: 0x%08lx", id, static_cast<unsigned long>(hr));
    }
    return hr;
}

// Fills in only the header. Unlike Get it does not clear the rest, so the caller must pass a
// zeroed record or one that Get has filled.
HRESULT CAdvCI3AEISP::Set(const GUID& set, uint32_t id, Driver::PropertyRecord* record)
{
    record->id.set = set;
    record->id.id = id;
    record->id.flags = Driver::kPropertySet;
    const HRESULT hr = Driver::SubmitPropertyRecord(driver_, record);
    if (FAILED(hr))
        Trace::Write(Trace::kVerbose, 0, "own-ISP SET %u: 0x%08lx", id, static_cast<unsigned long>(hr));
    return hr;
}

// With apply false this only checks that the scene can be set. It takes no lock for the sequence
// as a whole; SetSceneMode holds the 3A lock around it so that the separate writes stay together.
HRESULT CAdvCI3AEISP::ApplySceneMode(uint32_t mode, bool apply)
{
    if (mode > 11)
        return E_INVALIDARG;
    if (mode == 5)
        return E_NOTIMPL;
    if (!apply)
        return S_OK;
    const SceneModes& modes = kSceneModes[mode];
    // Scene 7, {0, 3, 2}, asks for automatic white balance, automatic flicker and automatic
    // exposure. The results are ignored, so a locked white balance or exposure keeps its state and
    // the scene still succeeds. The metering call sends nothing to the driver: SetMeteringMode
    // just reports not supported.
    controls_->SetAWBMode(static_cast<ADVCI_AWB_MODE>(modes.awb));
    controls_->SetFlickerMode(static_cast<ADVCI_FLICKER_MODE>(modes.flicker));
    controls_->SetAEMode(ADVCI_AE_AUTO);
    controls_->SetMeteringMode(static_cast<ADVCI_METERING_MODE>(modes.metering));
    return S_OK;
}

HRESULT CAdvCI3AEISP::GetSceneMode(ADVCI_SCENE_MODE* mode)
{
    if (mode == nullptr)
        return E_POINTER;
    ScopedLock guard(Lock3A());
    Driver::PropertyRecord r;
    Get(KSPROPERTYSETID_ExtendedCameraControl, kExtendedScene, &r);
    uint32_t scene = 0;
    SceneModeToKs(static_cast<uint32_t>(U64(r, kExtendedFlags)), &scene, kFromDriver);
    *mode = static_cast<ADVCI_SCENE_MODE>(scene);
    return S_OK;
}

HRESULT CAdvCI3AEISP::SetSceneMode(ADVCI_SCENE_MODE mode)
{
    ScopedLock guard(Lock3A());
    // The parts are applied first, so a refused scene returns before the driver's scene word
    // changes. Negative values turn into large unsigned ones and fail the range check there.
    const HRESULT hr = ApplySceneMode(static_cast<uint32_t>(mode), true);
    if (FAILED(hr))
        return hr;
    uint32_t flags = 0;
    SceneModeToKs(static_cast<uint32_t>(mode), &flags, kToDriver);
    Driver::PropertyRecord r = {};
    Put<uint64_t>(&r, kExtendedFlags, flags);
    Set(KSPROPERTYSETID_ExtendedCameraControl, kExtendedScene, &r);
    return S_OK;
}

HRESULT CAdvCI3AEISP::GetColorFX(ADVCI_COLOR_EFFECT*)
{
    return NotSupported();
}

HRESULT CAdvCI3AEISP::SetColorFX(ADVCI_COLOR_EFFECT)
{
    return NotSupported();
}

}  // namespace Engine
