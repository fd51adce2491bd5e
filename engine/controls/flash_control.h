// IAdvCIFlashControl: the flash mode the exposure algorithm plans with, and the torch. Each
// change is told to the driver as the standard flash and torch controls; the torch power is
// set straight on the driver.
#pragma once

#include "AdvCI.h"
#include "engine/controls/control_object.h"

namespace Engine {

class FlashControl final : public ControlObject<IAdvCIFlashControl> {
public:
    using ControlObject::ControlObject;

    STDMETHODIMP SetFlashMode(ADVCI_FLASH_MODE mode) override;
    STDMETHODIMP GetFlashMode(ADVCI_FLASH_MODE* mode) override;
    STDMETHODIMP SetTorch(LONG on) override;
    STDMETHODIMP GetTorch(LONG* on) override;
    STDMETHODIMP SetTorchPower(LONG power) override;
    STDMETHODIMP GetTorchPower(LONG* power) override;

    // Non-zero while the engine itself drives the torch (focus assist): SetTorch refuses.
    void SetTorchBusy(bool busy) { s_.torchBusy = busy ? 1 : 0; }

private:
    bool HasFlash() const;
    bool HasTorch() const;
};

}  // namespace Engine
