#include "engine/controls/af_control.h"

#include "base/trace.h"
#include "engine/controls/control_records.h"
#include "engine/controls/ks_conversions.h"
#include "engine/engine_services.h"

namespace Engine {

namespace {

using Sync::ScopedLock;

constexpr uint32_t kFocusModes = 9;
constexpr uint32_t kRegionMode = 4;
constexpr uint64_t kFocusLockBit = 4;
constexpr uint64_t kFocusManualBit = 2;

// Lens-position sources of the focus module's manual record.
constexpr uint8_t kSourceHold = 0;
constexpr uint8_t kSourceDistance = 1;
constexpr uint8_t kSourceGiven = 2;
// The object distance the focus module starts with, millimetres.
constexpr int32_t kDefaultDistance = 5000;

struct FocusWords {
    uint32_t mode;
    uint32_t range;
};
// By focus mode; mode 4 keeps the range and sets the trigger.
constexpr FocusWords kFocusWords[kFocusModes] = {{0, 2}, {0, 2}, {1, 2}, {0, 1}, {0, 0},
                                                 {0, 0}, {2, 2}, {3, 2}, {3, 2}};

}  // namespace

AfControl::AfControl(ControlIdentity& identity, const ControlContext& context, ControlState& state)
    : ControlObject(identity, context, state)
{
    s_.manualFocus.distance = kDefaultDistance;
    s_.manualFocus.lens_position = kDefaultManualLensPosition;
}

bool AfControl::HasAutoFocus() const
{
    return c_.hooks != nullptr && c_.hooks->AutoFocusAvailable();
}

HRESULT AfControl::ApplyFocusMode(uint32_t mode, bool apply)
{
    if (mode >= kFocusModes)
        return E_INVALIDARG;
    qv_oxa_af_input& af = *c_.af;
    s_.manualFocus.kind = kSourceHold;
    af.manual = &s_.manualFocus;
    af.mode = kFocusWords[mode].mode;
    if (mode == kRegionMode)
        af.trigger = 1;
    else
        af.range_word = kFocusWords[mode].range;
    int32_t limits[2] = {};
    const bool calibrated = c_.hooks != nullptr && c_.hooks->FocusCalibrationLimits(&limits[0], &limits[1]);
    if (mode == 7) {
        const bool positiveLimits = calibrated && limits[0] > 0 && limits[1] > 0;
        s_.manualFocus.kind =
            PlatformTag() == kPlatformBRN1 && !positiveLimits ? kSourceDistance : kSourceGiven;
    } else if (mode == 8) {
        s_.manualFocus.kind = kSourceGiven;
        s_.manualFocus.lens_position = calibrated && limits[0] >= 1 && limits[1] >= 1
                                           ? (limits[0] > limits[1] ? limits[0] : limits[1])
                                           : kDefaultManualLensPosition;
    }
    if (apply)
        af.trigger = mode == kRegionMode ? 1 : 0;
    if (c_.controls != nullptr)
        c_.controls->focusMode = mode;
    return S_OK;
}

STDMETHODIMP AfControl::SetFocusMode(ADVCI_FOCUS_MODE mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetFocusMode %d", static_cast<int>(mode));
    const uint32_t m = static_cast<uint32_t>(mode);
    if (!HasAutoFocus() || m == kRegionMode)
        return E_FAIL;
    const uint32_t previous = c_.controls->focusMode;
    const HRESULT hr = ApplyFocusMode(m, true);
    if (FAILED(hr))
        return hr;
    if (m == 0 || m == 3 || m == 5)
        c_.af->reset = 1;  // the search starts again
    if (m != previous) {
        if (s_.pendingFocusEnabled)
            s_.pendingFocusMode = m;
        uint32_t word = 0;
        if (SUCCEEDED(FocusModeToKs(m, &word, kToDriver))) {
            ExtendedValue v;
            v.flags = word;
            SubmitExtended(c_.driver, kExtendedFocus, v);
        }
    }
    return hr;
}

STDMETHODIMP AfControl::GetFocusMode(ADVCI_FOCUS_MODE* mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetFocusMode");
    if (mode == nullptr)
        return E_POINTER;
    if (!HasAutoFocus())
        return E_FAIL;
    *mode = static_cast<ADVCI_FOCUS_MODE>(c_.controls->focusMode);
    return S_OK;
}

STDMETHODIMP AfControl::BeginFocus(IMFAsyncCallback*, IUnknown*)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "BeginFocus");
    return E_NOTIMPL;
}

STDMETHODIMP AfControl::EndFocus(IMFAsyncResult*)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "EndFocus");
    return E_NOTIMPL;
}

STDMETHODIMP AfControl::SetFocusLock(LONG lock)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetFocusLock %ld", static_cast<long>(lock));
    const uint32_t want = lock != 0 ? 1 : 0;
    if (want != s_.focusLock) {
        s_.focusLock = want;
        uint32_t word = 0;
        FocusModeToKs(c_.controls->focusMode, &word, kToDriver);
        uint64_t flags = word;
        if (want != 0 && (flags & kFocusManualBit) == 0)
            flags |= kFocusLockBit;
        ExtendedValue v;
        v.flags = flags;
        SubmitExtended(c_.driver, kExtendedFocus, v);
    }
    return S_OK;
}

STDMETHODIMP AfControl::GetFocusLock(LONG* locked)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetFocusLock");
    if (locked == nullptr)
        return E_POINTER;
    if (!HasAutoFocus())
        return E_FAIL;
    *locked = static_cast<LONG>(s_.focusLock);
    return S_OK;
}

STDMETHODIMP AfControl::SetFocusWindow(LPSAFEARRAY window)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetFocusWindow");
    if (!HasAutoFocus())
        return E_FAIL;
    const HRESULT hr = CheckWindowArray(window);
    return FAILED(hr) ? hr : E_NOTIMPL;
}

STDMETHODIMP AfControl::GetFocusWindow(LPSAFEARRAY*)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetFocusWindow");
    if (!HasAutoFocus())
        return E_FAIL;
    return E_NOTIMPL;
}

}  // namespace Engine
