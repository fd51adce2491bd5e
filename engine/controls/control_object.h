// The control interfaces are sub-objects of the engine: their IUnknown is the identity they
// are given (the shared camera control's, so that the reference count and QueryInterface are
// the control's), and every method runs under the engine's 3A lock.
#pragma once

#include <windows.h>

#include "base/critical_section.h"
#include "engine/controls/control_context.h"

namespace Engine {

class ControlIdentity {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~ControlIdentity() = default;
};

template <class Interface>
class ControlObject : public Interface {
public:
    ControlObject(ControlIdentity& identity, const ControlContext& context, ControlState& state)
        : identity_(identity), c_(context), s_(state)
    {
    }
    ControlObject(const ControlObject&) = delete;
    ControlObject& operator=(const ControlObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return identity_.QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return identity_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return identity_.Release(); }

protected:
    ~ControlObject() = default;
    Sync::CriticalSection& Lock() const { return *c_.lock; }
    uint32_t PlatformTag() const { return c_.config != nullptr ? c_.config->PlatformTag() : 0; }
    DeviceKind Kind() const { return c_.config != nullptr ? c_.config->deviceKind : kDeviceKindUnread; }

    ControlIdentity& identity_;
    const ControlContext& c_;
    ControlState& s_;
};

}  // namespace Engine
