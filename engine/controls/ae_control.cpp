/*
 * Turns exposure, ISO, compensation, metering, flicker and lock requests into the input of the
 * auto-exposure run, and tells the driver about changes. The chosen values live in s_, the run's
 * input in c_.ae, where -1 leaves time or ISO automatic. A value is kept in s_ even while the mode
 * does not use it, and ApplyAeMode rebuilds the input from there. The public methods take the
 * engine's lock first, and some call each other while holding it, so the same thread must be able
 * to take it twice.
 */
#include "engine/controls/ae_control.h"

#include <cmath>
#include <cstring>

#include "base/trace.h"
#include "engine/controls/control_records.h"
#include "engine/controls/ks_conversions.h"
#include "engine/engine_services.h"

namespace Engine {

namespace {

using Sync::ScopedLock;

// Exposure times of the table platforms, 100-ns units, one row per power-line mode (off, 50 Hz,
// 60 Hz), one entry per index from the lower bound. The infrared sensor has one row for all.
constexpr uint32_t kTableSteps = 9;
// Entry 0 belongs to index -13 and entry 8 to -5, the table bounds that Bounds() gives; widening
// those needs more entries here.
constexpr uint32_t kInfraredTimes[kTableSteps] = {2500, 5000, 10000, 18700, 37500, 75000, 100000, 150000, 160000};
// Mains light flickers at twice the line frequency. The long times in the 50 Hz row are therefore
// multiples of 10 ms, and those in the 60 Hz row multiples of about 8.33 ms.
constexpr uint32_t kSensorTimes[3][kTableSteps] = {
    {375, 1250, 5000, 12500, 25000, 83333, 166667, 333333, 666667},
    {375, 1250, 5000, 12500, 25000, 100000, 200000, 300000, 600000},
    {375, 1250, 5000, 12500, 25000, 83333, 166667, 333333, 666667},
};

// Exposure flag words of the extended controls.
constexpr uint64_t kExposureAuto = 1;
constexpr uint64_t kExposureManual = 2;
constexpr uint64_t kExposureAutoLocked = 5;
// Flag bit of a manual ISO value in a queued ISO request.
constexpr uint64_t kIsoManualValue = 1ull << 55;

constexpr uint32_t kPowerLine50Hz = 1;
constexpr uint32_t kPowerLineAutomatic = 3;
constexpr uint32_t kFlickerModes = 4;
constexpr uint32_t kAeModes = 8;
// Length of each axis in the coordinates of the metering point, whatever the frame size.
constexpr int32_t kPointSpace = 8192;
constexpr uint32_t kDefaultFrameWidth = 448;
constexpr uint32_t kDefaultFrameHeight = 252;

// AE modes 1 and 2 fix the time, 1 and 3 the ISO; mode 0 leaves both automatic.
bool ManualTime(uint32_t mode)
{
    return mode == 1 || mode == 2;
}

// Without the clamp an ISO above 32767 would turn negative in 16 bits and could read as automatic:
// 65535 would become -1.
int16_t IsoForInput(uint32_t iso)
{
    return static_cast<int16_t>(iso > 0x7FFF ? 0x7FFF : iso);
}

}  // namespace

bool AeControl::IsIrSensor() const
{
    return c_.config != nullptr && c_.config->irSensorFlag != 0;
}

// The fields are the lowest index, the upper index of the normal range, that of the extended
// range, and whether times come from the tables. The platform check for BRN1 comes before the
// device kind, so its infrared camera gets the same bounds.
ExposureBounds AeControl::Bounds() const
{
    if (PlatformTag() == kPlatformBRN1)
        return {-13, -6, -5, true};
    if (Kind() == DeviceKind::Infrared)
        return IsIrSensor() ? ExposureBounds{-13, -6, -5, true} : ExposureBounds{-11, -6, -6, false};
    if (PlatformTag() == kPlatformDVK1)
        return {-11, -5, -2, false};
    return {-11, -5, -1, false};
}

// Gives the time in 100-ns units, or 0 for an index outside the extended range. The range check
// also keeps the table step below within its nine entries.
uint32_t AeControl::TimeForIndex(int32_t index)
{
    const ExposureBounds b = Bounds();
    if (index < b.lower || index > b.upperRange1)
        return 0;
    if (b.timeFromTable) {
        // Automatic is not only read as 50 Hz but also written back as such, so this call can
        // change the shared power-line mode.
        uint32_t p = c_.powerLineMode != nullptr ? *c_.powerLineMode : kPowerLine50Hz;
        if (p == kPowerLineAutomatic && c_.powerLineMode != nullptr)
            *c_.powerLineMode = kPowerLine50Hz;
        // Anything else outside the three rows is read as 50 Hz, never used as an index.
        if (p > 2)
            p = kPowerLine50Hz;
        // Index -7 with lower bound -13 gives step 6, which in the 50 Hz row is 200000, or 20 ms.
        const uint32_t step = static_cast<uint32_t>(index - b.lower);
        return IsIrSensor() ? kInfraredTimes[step] : kSensorTimes[p][step];
    }
    // The nearest multiple of half a millisecond, halves up.
    const double t = std::ldexp(1.0, index) * 10000000.0 + 2500.0;
    // Adding 2500 before the cut does the rounding. Index -5 is 1/32 s or 312500 units; 315000 /
    // 5000 is 63, so the result is 315000. Index -11 gives 4882.8, which becomes 5000.
    return static_cast<uint32_t>(t) / 5000u * 5000u;
}

// 0 when both time and ISO are manual, else -1. It is derived from the run's input, so it has to
// follow any change to either value there.
void AeControl::RefreshFullManual()
{
    if (PlatformTag() != kPlatformDVK1)
        return;
    s_.fullManualExposure = c_.ae->manual_exposure_time_us > 0 && c_.ae->manual_iso > 0 ? 0 : -1;
}

// Writes only the run's input; storing the mode in s_ is left to the caller. An invalid mode is
// refused before anything changes.
HRESULT AeControl::ApplyAeMode(uint32_t mode)
{
    if (mode >= kAeModes)
        return E_INVALIDARG;
    qv_oxa_ae_input& ae = *c_.ae;
    // From 100-ns units to microseconds: 333333 becomes 33333.
    const int32_t time = static_cast<int32_t>(s_.exposureTime100ns / 10u);
    const int16_t iso = IsoForInput(s_.isoValue);
    // Modes 4 to 7 become programs 1 to 4; the lower modes use program 0.
    ae.program_mode = mode >= 4 ? mode - 3 : 0;
    ae.manual_exposure_time_us = ManualTime(mode) ? time : -1;
    ae.manual_iso = mode == 1 || mode == 3 ? iso : -1;
    RefreshFullManual();
    return S_OK;
}

// Takes an ISO request in one of three forms: automatic, a plain number marked by bit 55, or a
// preset flag that IsoToKs converts. The time side of the mode is kept, so a manual ISO leads to
// mode 3 when the time was automatic (0 or 3) and to mode 1 otherwise. Nothing is sent to the
// driver from here.
HRESULT AeControl::ApplyIsoRequest(uint64_t flags, uint32_t value)
{
    uint32_t iso = value;
    uint32_t mode = 0;
    if (flags == kExposureAuto) {
        // Dropping the manual ISO leaves mode 2 if the time is manual, else full automatic.
        mode = ManualTime(s_.aeMode) ? 2 : 0;
    } else if ((flags & kIsoManualValue) != 0) {
        if (s_.aeMode != 0 && s_.aeMode != 3) {
            s_.isoValue = iso;
            s_.aeMode = 1;
            ApplyAeMode(1);
            return S_OK;
        }
        mode = 3;
    } else {
        // A preset that cannot be converted returns here, before s_ or the run's input has
        // changed.
        const HRESULT hr = IsoToKs(static_cast<uint32_t>(flags), &iso, kFromDriver);
        if (FAILED(hr))
            return hr;
        mode = s_.aeMode == 0 || s_.aeMode == 3 ? 3 : 1;
    }
    // Stored before ApplyAeMode, which reads the ISO from s_.
    s_.isoValue = iso;
    s_.aeMode = mode;
    return ApplyAeMode(mode);
}

// Maps a point of the zoomed picture to the whole frame and scales it to 0..8192. With width 448
// and factor 0.5 the picture covers the middle half: x = 448 gives 112 + 224 = 336, which scales
// to 6144, and x = 0 gives 2048.
void AeControl::MapPoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const
{
    uint32_t w = 0;
    uint32_t h = 0;
    // The fallback size also keeps the division in the mapping from meeting a zero width or
    // height.
    if (c_.hooks == nullptr || !c_.hooks->FrameSize(&w, &h) || w == 0 || h == 0) {
        w = kDefaultFrameWidth;
        h = kDefaultFrameHeight;
    }
    const float z = c_.hooks != nullptr ? c_.hooks->ZoomFactor() : 1.0f;
    auto axis = [z](int32_t v, uint32_t size) {
        const float half = static_cast<float>(size / 2u);
        const float origin = std::trunc(half - half * z);
        const int64_t mapped = static_cast<int64_t>(std::trunc(origin + static_cast<float>(v) * z));
        return static_cast<int32_t>(mapped * kPointSpace / static_cast<int64_t>(size));
    };
    *outX = axis(x, w);
    *outY = axis(y, h);
}

// ---- IAdvCIAEControl

STDMETHODIMP AeControl::GetExposure(ADVCI_EXPOSURE_PARAM param, LONG* value)
{
    // Reports the kept settings, not what the sensor applies: for the time an index, and in
    // automatic modes the value last kept.
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetExposure %d", static_cast<int>(param));
    if (value == nullptr)
        return E_POINTER;
    if (param == ADVCI_EXPOSURE_PARAM_TIME)
        *value = s_.exposureIndex;
    else if (param == ADVCI_EXPOSURE_PARAM_ISO)
        *value = static_cast<LONG>(s_.isoValue);
    else
        return E_INVALIDARG;
    return S_OK;
}

STDMETHODIMP AeControl::SetExposure(ADVCI_EXPOSURE_PARAM param, LONG value)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetExposure %d %ld", static_cast<int>(param), static_cast<long>(value));
    // While the exposure is locked the run's input holds frozen values, which a new setting would
    // overwrite.
    if (s_.aeLock != 0)
        return E_FAIL;
    HRESULT hr = S_OK;
    if (param == ADVCI_EXPOSURE_PARAM_ISO) {
        const uint32_t isoMin = c_.config->isoMin;
        const uint32_t isoMax = c_.config->isoMax;
        if (value < 0 || static_cast<uint32_t>(value) < isoMin || static_cast<uint32_t>(value) > isoMax) {
            hr = E_INVALIDARG;
        } else {
            const uint32_t previous = s_.isoValue;
            s_.isoValue = static_cast<uint32_t>(value);
            // Modes 0 and 2 leave the ISO automatic, so the value is only kept for a later mode
            // that uses it.
            if (s_.aeMode != 0 && s_.aeMode != 2) {
                c_.ae->manual_iso = IsoForInput(s_.isoValue);
                // The driver hears only of a real change; setting the same ISO again sends
                // nothing.
                if (s_.isoValue != previous) {
                    ExtendedValue v;
                    v.flags = s_.isoFlags;
                    v.value = s_.isoValue;
                    v.wideValue = true;
                    SubmitExtended(c_.driver, kExtendedIso, v);
                }
            }
        }
    } else if (param == ADVCI_EXPOSURE_PARAM_TIME) {
        const ExposureBounds b = Bounds();
        if (value < b.lower || value > b.upperRange1) {
            hr = E_INVALIDARG;
        } else {
            const int32_t previous = s_.exposureIndex;
            // Index and time are stored as a pair, so that the time always matches the current
            // index in the messages below.
            s_.exposureIndex = value;
            s_.exposureTime100ns = TimeForIndex(value);
            if (s_.aeMode != 0 && s_.aeMode != 3)
                c_.ae->manual_exposure_time_us = static_cast<int32_t>(s_.exposureTime100ns / 10u);
            // The driver has two exposure controls and both are told: the extended one gets the
            // time in 100-ns units, the standard one the index.
            if (ManualTime(s_.aeMode) && s_.exposureIndex != previous) {
                ExtendedValue v;
                v.flags = kExposureManual;
                v.value = s_.exposureTime100ns;
                v.wideValue = true;
                SubmitExtended(c_.driver, kExtendedExposure, v);
                SubmitStandard(c_.driver, PROPSETID_VIDCAP_CAMERACONTROL, kCameraControlExposure, s_.exposureIndex,
                               Driver::kControlManual);
            }
        }
    } else {
        hr = E_INVALIDARG;
    }
    RefreshFullManual();
    return hr;
}

STDMETHODIMP AeControl::GetExposureRange(ADVCI_EXPOSURE_PARAM param, ADVCI_EXPOSURE_RANGE range, LONG* min,
                                         LONG* max)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetExposureRange %d %d", static_cast<int>(param), static_cast<int>(range));
    if (min == nullptr || max == nullptr)
        return E_POINTER;
    if (range != ADVCI_EXPOSURE_RANGE_NORMAL && range != ADVCI_EXPOSURE_RANGE_EXTENDED)
        return E_INVALIDARG;
    if (param == ADVCI_EXPOSURE_PARAM_ISO) {
        *min = static_cast<LONG>(c_.config->isoMin);
        *max = static_cast<LONG>(c_.config->isoMax);
    } else if (param == ADVCI_EXPOSURE_PARAM_TIME) {
        // Normal and extended differ only in the upper time index, for example -5 and -1 in the
        // default bounds. For the ISO both ranges are the same.
        const ExposureBounds b = Bounds();
        *min = b.lower;
        *max = range == ADVCI_EXPOSURE_RANGE_NORMAL ? b.upperRange0 : b.upperRange1;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

STDMETHODIMP AeControl::GetAEMode(ADVCI_AE_MODE* mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetAEMode");
    if (mode == nullptr)
        return E_POINTER;
    *mode = static_cast<ADVCI_AE_MODE>(s_.aeMode);
    return S_OK;
}

STDMETHODIMP AeControl::SetAEMode(ADVCI_AE_MODE mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetAEMode %d", static_cast<int>(mode));
    if (s_.aeLock != 0)
        return E_FAIL;
    const uint32_t m = static_cast<uint32_t>(mode);
    // Runs even when the mode is unchanged, which SetAELock relies on to rebuild the input after
    // an unlock. It also checks the mode before s_ takes it.
    const HRESULT hr = ApplyAeMode(m);
    if (FAILED(hr))
        return hr;
    // The driver gets messages only when the mode changes: extended exposure, standard exposure,
    // then ISO.
    if (m != s_.aeMode) {
        s_.aeMode = m;
        ExtendedValue exposure;
        exposure.wideValue = true;
        if (ManualTime(m)) {
            exposure.flags = kExposureManual;
            exposure.value = s_.exposureTime100ns;
        } else {
            exposure.flags = kExposureAuto;
        }
        SubmitExtended(c_.driver, kExtendedExposure, exposure);
        const uint32_t flags = m == 0 || m == 3 ? Driver::kControlAutomatic : Driver::kControlManual;
        SubmitStandard(c_.driver, PROPSETID_VIDCAP_CAMERACONTROL, kCameraControlExposure, s_.exposureIndex, flags);
        ExtendedValue iso;
        iso.wideValue = true;
        if (m == 1 || m == 3) {
            iso.flags = s_.isoFlags;
            iso.value = s_.isoValue;
        } else {
            s_.isoFlags = kExposureAuto;
            iso.flags = s_.isoFlags;
        }
        SubmitExtended(c_.driver, kExtendedIso, iso);
    }
    return hr;
}

STDMETHODIMP AeControl::GetEVCompensation(float* ev)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetEVCompensation");
    if (ev == nullptr)
        return E_POINTER;
    *ev = c_.ae->ev_shift;
    return S_OK;
}

// The multiplier is the number of steps in one EV, and the step flag tells the driver which size
// is meant. An ev of 0.5 makes 3 steps at 6 per EV and 2 at 4 per EV; with whole steps it is cut
// to 0.
STDMETHODIMP AeControl::SetEVCompensation(float ev)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetEVCompensation %d/100", static_cast<int>(std::isfinite(ev) ? ev * 100.0f : 0.0f));
    float multiplier = 6.0f;
    float bound = 2.0f;
    uint64_t stepFlag = 1;
    if (PlatformTag() == kPlatformBRN1 || Kind() == DeviceKind::Infrared) {
        multiplier = 4.0f;
        bound = 3.0f;
        stepFlag = 2;
    } else if (PlatformTag() == kPlatformDVK1) {
        multiplier = 1.0f;
        stepFlag = 16;
    }
    s_.evCompensationStepFlags = stepFlag;
    // Steps are kept before the range check; a value no step count can hold keeps none.
    const float steps = ev * multiplier;
    // Converting a float that does not fit an int32_t is undefined in C++, hence the test for
    // finite and moderate values first.
    s_.evCompensationSteps = std::isfinite(steps) && std::fabs(steps) < 1.0e6f ? static_cast<int32_t>(steps) : 0;
    // Written as a negation so that NaN, for which both comparisons are false, is refused as well.
    if (!(ev >= -bound && ev <= bound))
        return E_INVALIDARG;
    // A change of 0.001 or less is stored below but not sent.
    if (std::fabs(c_.ae->ev_shift - ev) > 0.001f) {
        ExtendedValue v;
        v.flags = s_.evCompensationStepFlags;  // the step size the steps count in
        // Negative steps travel as their 32-bit pattern: -3 goes out as 0xFFFFFFFD.
        v.value = static_cast<uint32_t>(s_.evCompensationSteps);
        SubmitExtended(c_.driver, kExtendedEvCompensation, v);
    }
    c_.ae->ev_shift = ev;
    s_.evShiftCopy = ev;
    return S_OK;
}

STDMETHODIMP AeControl::GetMeteringMode(ADVCI_METERING_MODE* mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetMeteringMode");
    if (mode == nullptr)
        return E_POINTER;
    *mode = static_cast<ADVCI_METERING_MODE>(s_.meteringMode);
    return S_OK;
}

STDMETHODIMP AeControl::SetMeteringMode(ADVCI_METERING_MODE mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetMeteringMode %d", static_cast<int>(mode));
    const uint32_t m = static_cast<uint32_t>(mode);
    if (m != s_.meteringMode) {
        qv_oxa_ae_input& ae = *c_.ae;
        switch (m) {
        case 0:
            ae.metering_mode = 0;
            ae.exposure_point = nullptr;
            break;
        case 1:
            ae.metering_mode = 0;
            // The run gets a pointer, not a copy. A later SetExposureWindow therefore moves the
            // spot without another call here, and s_ has to live as long as the run's input uses
            // it.
            ae.exposure_point = s_.spotPoint;
            break;
        case 2:
            ae.metering_mode = 1;
            ae.exposure_point = nullptr;
            break;
        default:
            // Returns before the mode is stored, so an unknown mode leaves the metering as it was.
            return E_INVALIDARG;
        }
    }
    s_.meteringMode = m;
    return S_OK;
}

STDMETHODIMP AeControl::GetFlickerMode(ADVCI_FLICKER_MODE* mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetFlickerMode");
    if (mode == nullptr)
        return E_POINTER;
    *mode = static_cast<ADVCI_FLICKER_MODE>(c_.ae->flicker_mode);
    return S_OK;
}

STDMETHODIMP AeControl::SetFlickerMode(ADVCI_FLICKER_MODE mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetFlickerMode %d", static_cast<int>(mode));
    const uint32_t m = static_cast<uint32_t>(mode);
    if (m >= kFlickerModes)
        return E_INVALIDARG;
    // Compared with the old mode, so this has to stay ahead of the assignment below. Mode 3 goes
    // out with the automatic flag, 0 to 2 as manual.
    if (m != c_.ae->flicker_mode) {
        const uint32_t flags = m <= 2 ? Driver::kControlManual : Driver::kControlAutomatic;
        SubmitStandard(c_.driver, PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpPowerLine, static_cast<int32_t>(m), flags);
    }
    c_.ae->flicker_mode = m;
    if (c_.controls != nullptr)
        c_.controls->flickerMode = m;
    return S_OK;
}

STDMETHODIMP AeControl::GetBacklightCompensation(LONG* enabled)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetBacklightCompensation");
    if (enabled == nullptr)
        return E_POINTER;
    *enabled = c_.ae->priority_mode == 2 ? 1 : 0;
    return S_OK;
}

STDMETHODIMP AeControl::SetBacklightCompensation(LONG enable)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetBacklightCompensation %ld", static_cast<long>(enable));
    const bool was = c_.ae->priority_mode == 2;
    const bool on = enable != 0;
    // Priority mode 2 stands for backlight compensation on; switching off writes 0, whatever other
    // value was there.
    c_.ae->priority_mode = on ? 2 : 0;
    if (on != was)
        SubmitStandard(c_.driver, PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpBacklight, on ? 1 : 0, Driver::kControlManual);
    return S_OK;
}

STDMETHODIMP AeControl::SetAELock(LONG lock)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetAELock %ld", static_cast<long>(lock));
    const bool want = lock != 0;
    HRESULT hr = S_OK;
    // The driver is asked first, and the lock changes only if it accepts. Asking for the state
    // already in force sends nothing.
    if (want != (s_.aeLock != 0)) {
        ExtendedValue v;
        v.wideValue = true;
        if (s_.aeMode != 0) {
            v.flags = kExposureManual;
            v.value = s_.exposureTime100ns;
        } else {
            // In mode 0 the driver keeps an automatic exposure, either locked or free.
            v.flags = want ? kExposureAutoLocked : kExposureAuto;
        }
        hr = SubmitExtended(c_.driver, kExtendedExposure, v);
        if (SUCCEEDED(hr))
            s_.aeLock = want ? 1 : 0;
    }
    // Decided by the lock now in force, not by the one asked for: after a refused lock the mode's
    // own values are applied again and the error is returned.
    if (s_.aeLock != 0) {
        // Frozen at what the sensor has now.
        uint32_t timeUs = 0;
        uint16_t iso = 0;
        if (c_.hooks != nullptr)
            c_.hooks->AppliedExposure(&timeUs, &iso);
        // s_ keeps its mode and values while the input is frozen, so an unlock can restore them.
        c_.ae->program_mode = 0;
        c_.ae->manual_exposure_time_us = static_cast<int32_t>(timeUs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeUs);
        c_.ae->manual_iso = IsoForInput(iso);
    } else {
        // Works only because the lock is already off here, as SetAEMode refuses while it is on.
        // The mode is the current one, so the input is rebuilt and the driver hears nothing more.
        SetAEMode(static_cast<ADVCI_AE_MODE>(s_.aeMode));
    }
    return hr;
}

STDMETHODIMP AeControl::GetAELock(LONG* locked)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetAELock");
    if (locked == nullptr)
        return E_POINTER;
    *locked = static_cast<LONG>(s_.aeLock);
    return S_OK;
}

STDMETHODIMP AeControl::SetExposureWindow(LPSAFEARRAY window)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetExposureWindow");
    HRESULT hr = CheckWindowArray(window);
    if (FAILED(hr))
        return hr;
    ADVCI_METERING_MODE metering = ADVCI_METERING_AVERAGE;
    // Takes the lock a second time on this thread. A window is accepted only in spot metering, the
    // one mode whose input points at the spot.
    GetMeteringMode(&metering);
    if (metering != ADVCI_METERING_SPOT)
        return E_FAIL;
    LONG* data = nullptr;
    hr = SafeArrayAccessData(window, reinterpret_cast<void**>(&data));
    if (FAILED(hr))
        return hr;
    // The array's order is left, right, top, bottom, while exposureWindow holds left, top, right,
    // bottom; GetExposureWindow swaps back.
    const LONG left = data[0];
    const LONG right = data[1];
    const LONG top = data[2];
    const LONG bottom = data[3];
    // Released as soon as the values are copied, so the returns below cannot leave the array
    // locked.
    SafeArrayUnaccessData(window);
    uint32_t w = 0;
    uint32_t h = 0;
    // Without a known frame size the limits are zero, and only a window of four zeros passes.
    if (c_.hooks == nullptr || !c_.hooks->FrameSize(&w, &h)) {
        w = 0;
        h = 0;
    }
    // Negative corners lie outside the frame as much as corners past its size do.
    if (left < 0 || top < 0 || left > right || top > bottom || static_cast<uint32_t>(right) > w ||
        static_cast<uint32_t>(bottom) > h)
        return E_INVALIDARG;
    s_.exposureWindow[0] = static_cast<uint32_t>(left);
    s_.exposureWindow[1] = static_cast<uint32_t>(top);
    s_.exposureWindow[2] = static_cast<uint32_t>(right);
    s_.exposureWindow[3] = static_cast<uint32_t>(bottom);
    // Half the width is added to the left edge, so the sum of both edges is never formed. Edges
    // 100 and 301 give 100 + 100 = 200.
    const int32_t cx = left + ((right - left) >> 1);
    const int32_t cy = top + ((bottom - top) >> 1);
    // Writes straight into the point the run's input refers to in spot metering, so the new spot
    // needs no further step.
    MapPoint(cx, cy, &s_.spotPoint[0], &s_.spotPoint[1]);
    return S_OK;
}

STDMETHODIMP AeControl::GetExposureWindow(LPSAFEARRAY* window)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetExposureWindow");
    if (window == nullptr)
        return E_POINTER;
    // The caller supplies the array; it is checked and filled in place, and none is created here.
    HRESULT hr = CheckWindowArray(*window);
    if (FAILED(hr))
        return hr;
    LONG* data = nullptr;
    hr = SafeArrayAccessData(*window, reinterpret_cast<void**>(&data));
    if (FAILED(hr))
        return hr;
    data[0] = static_cast<LONG>(s_.exposureWindow[0]);
    data[1] = static_cast<LONG>(s_.exposureWindow[2]);
    data[2] = static_cast<LONG>(s_.exposureWindow[1]);
    data[3] = static_cast<LONG>(s_.exposureWindow[3]);
    SafeArrayUnaccessData(*window);
    return S_OK;
}

STDMETHODIMP AeControl::SetExposureRegions(LONG, LONG, LPSAFEARRAY)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetExposureRegions");
    // Regions are refused whatever the arguments.
    return E_INVALIDARG;
}

STDMETHODIMP AeControl::GetExposureRegions(LONG* count, LONG* flags, LPSAFEARRAY* regions)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetExposureRegions");
    // Null pointers are reported before the missing support, and the outputs stay untouched in
    // both cases.
    if (count == nullptr || flags == nullptr || regions == nullptr)
        return E_POINTER;
    return E_NOTIMPL;
}

}  // namespace Engine
