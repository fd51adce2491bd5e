// IAdvCIAFControl: the application's focus mode and lock. The focus-mode application writes
// the focus module's mode, range and trigger words and its manual lens position for the next
// 3A run; changes are told to the driver as the standard focus control.
#pragma once

#include "AdvCI.h"
#include "engine/controls/control_object.h"

namespace Engine {

// The manual lens position without calibrated focus limits.
constexpr int32_t kDefaultManualLensPosition = 450;

class AfControl final : public ControlObject<IAdvCIAFControl> {
public:
    AfControl(ControlIdentity& identity, const ControlContext& context, ControlState& state);

    STDMETHODIMP SetFocusMode(ADVCI_FOCUS_MODE mode) override;
    STDMETHODIMP GetFocusMode(ADVCI_FOCUS_MODE* mode) override;
    STDMETHODIMP BeginFocus(IMFAsyncCallback* callback, IUnknown* state) override;
    STDMETHODIMP EndFocus(IMFAsyncResult* result) override;
    STDMETHODIMP SetFocusLock(LONG lock) override;
    STDMETHODIMP GetFocusLock(LONG* locked) override;
    STDMETHODIMP SetFocusWindow(LPSAFEARRAY window) override;
    STDMETHODIMP GetFocusWindow(LPSAFEARRAY* window) override;

    // The focus-mode application (also for the scene table and the driver's focus requests):
    // E_INVALIDARG for modes 9 and above, nothing changed. Callers hold the 3A lock.
    HRESULT ApplyFocusMode(uint32_t mode, bool apply);
    // The pending focus mode of a sequence of focus requests.
    void EnablePendingFocusMode(bool on) { s_.pendingFocusEnabled = on; }

private:
    bool HasAutoFocus() const;
};

}  // namespace Engine
