// IAdvCIAWBControl: the application's white-balance mode, lock and colour temperature. The
// mode becomes the white-balance module's mode code for the next 3A run; each change is told
// to the driver as the standard white-balance control and as the driver's private mode record.
#pragma once

#include "AdvCI.h"
#include "engine/controls/control_object.h"

namespace Engine {

class AwbControl final : public ControlObject<IAdvCIAWBControl> {
public:
    using ControlObject::ControlObject;

    STDMETHODIMP SetAWBMode(ADVCI_AWB_MODE mode) override;
    STDMETHODIMP GetAWBMode(ADVCI_AWB_MODE* mode) override;
    STDMETHODIMP SetAWBReservedMode(ADVCI_AWB_RESERVED_MODE mode) override;
    STDMETHODIMP GetAWBReservedMode(ADVCI_AWB_RESERVED_MODE* mode) override;
    STDMETHODIMP SetAWBLock(LONG lock) override;
    STDMETHODIMP GetAWBLock(LONG* locked) override;
    STDMETHODIMP SetColorTemperature(LONG kelvin) override;
    STDMETHODIMP GetColorTemperature(LONG* kelvin) override;

    // The module's mode code of an application mode into the AWB input (also the driver's
    // white-balance requests use it); E_INVALIDARG outside 0..13, nothing changed but the
    // changed flag. Callers hold the 3A lock.
    HRESULT MapModeCode(uint32_t mode);
};

}  // namespace Engine
