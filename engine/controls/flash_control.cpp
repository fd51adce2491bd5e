/*
 * Keeps the flash mode and torch state in step between the application, the AE input and the
 * driver, all under the 3A lock. Setters first check the configured capabilities, then update the
 * shared state and send a record only when something changed. Torch power takes another path: it
 * is written directly to the driver, remembered on success, and carried as the value of later
 * torch records.
 */
#include "engine/controls/flash_control.h"

#include "base/trace.h"
#include "engine/controls/control_records.h"

namespace Engine {

namespace {

using Sync::ScopedLock;

constexpr uint32_t kTorchCapability = 1u << 1;
constexpr uint32_t kTorchOn = 1;
constexpr uint32_t kTorchOff = 2;
constexpr uint64_t kTorchOnFlags = 2;

// Interface mode -> the AE input's flash mode and the extended flash control's flag word.
struct FlashEntry {
    uint32_t code;  // 0 automatic, 1 forced, 2 never
    uint64_t flags;
};
// Indexed by interface mode, and the codes are not in the same order: mode 1 gives code 2 with
// flags 0, mode 2 gives code 1 with flags 1. kModeOfCode must stay the inverse of this table.
constexpr FlashEntry kFlashModes[] = {{0, 4}, {2, 0}, {1, 1}};
constexpr uint32_t kFlashModeCount = 3;
// The interface value of each code.
constexpr ADVCI_FLASH_MODE kModeOfCode[] = {ADVCI_FLASH_AUTO, ADVCI_FLASH_ON, ADVCI_FLASH_OFF};

}  // namespace

bool FlashControl::HasFlash() const
{
    return c_.config != nullptr && c_.config->flashCapabilities != 0;
}

bool FlashControl::HasTorch() const
{
    // The torch needs its own bit: capabilities 1 mean a flash without a torch, while 2 passes
    // both this test and HasFlash.
    return c_.config != nullptr && (c_.config->flashCapabilities & kTorchCapability) != 0;
}

STDMETHODIMP FlashControl::SetFlashMode(ADVCI_FLASH_MODE mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetFlashMode %d", static_cast<int>(mode));
    if (!HasFlash())
        return E_FAIL;
    const uint32_t m = static_cast<uint32_t>(mode);
    if (m >= kFlashModeCount)
        return E_INVALIDARG;
    const FlashEntry& entry = kFlashModes[m];
    // The AE input is refreshed on every valid call, even when the mode is unchanged and the
    // driver is not told.
    c_.controls->flashModeForAe = entry.code;
    c_.ae->flash_mode = static_cast<int32_t>(entry.code);
    // Comparing the code as well as the mode catches a code that was changed in the engine's
    // controls since the last call; the driver is then told again.
    if (m != s_.flashMode || entry.code != c_.controls->flashModeCode) {
        s_.flashMode = m;
        c_.controls->flashModeCode = entry.code;
        ExtendedValue v;
        v.flags = entry.flags;
        SubmitExtended(c_.driver, kExtendedFlash, v);
    }
    return S_OK;
}

STDMETHODIMP FlashControl::GetFlashMode(ADVCI_FLASH_MODE* mode)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetFlashMode");
    if (mode == nullptr)
        return E_POINTER;
    if (!HasFlash())
        return E_FAIL;
    const uint32_t code = c_.controls->flashModeCode;
    // The code is shared engine state, so it is range-checked before it indexes the three-entry
    // table.
    if (code > 2)
        return E_FAIL;
    *mode = kModeOfCode[code];
    return S_OK;
}

STDMETHODIMP FlashControl::SetTorch(LONG on)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetTorch %ld", static_cast<long>(on));
    if (!HasTorch() || s_.torchBusy != 0)
        return E_FAIL;
    const uint32_t wanted = on != 0 ? kTorchOn : kTorchOff;
    // The state starts at 0, unknown, which matches neither wanted value. The first call therefore
    // sends a record even for off (2 against 0), and a repeated call sends none.
    if (wanted != s_.torchState) {
        ExtendedValue v;
        v.flags = wanted == kTorchOn ? kTorchOnFlags : 0;
        v.value = s_.torchPower;
        SubmitExtended(c_.driver, kExtendedTorch, v);
    }
    s_.torchState = wanted;
    return S_OK;
}

STDMETHODIMP FlashControl::GetTorch(LONG* on)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetTorch");
    if (on == nullptr)
        return E_POINTER;
    if (!HasTorch())
        return E_FAIL;
    *on = s_.torchState == kTorchOn ? 1 : 0;
    return S_OK;
}

STDMETHODIMP FlashControl::SetTorchPower(LONG power)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kInfo, 0, "SetTorchPower %ld", static_cast<long>(power));
    if (!HasTorch())
        return E_FAIL;
    if (c_.driver == nullptr)
        return E_UNEXPECTED;
    const HRESULT hr =
        Driver::SetProperty(c_.driver, Driver::KSPROPSETID_P0C2AF61E, kTorchPowerProperty, &power, sizeof(power));
    // A refused power leaves the old one in place, so GetTorchPower and the next torch record use
    // the last value the driver accepted.
    if (SUCCEEDED(hr))
        s_.torchPower = static_cast<uint32_t>(power);
    return hr;
}

STDMETHODIMP FlashControl::GetTorchPower(LONG* power)
{
    ScopedLock guard(Lock());
    Trace::Write(Trace::kVerbose, 0, "GetTorchPower");
    if (power == nullptr)
        return E_POINTER;
    if (!HasTorch())
        return E_FAIL;
    *power = static_cast<LONG>(s_.torchPower);
    return S_OK;
}

}  // namespace Engine
