/*
 * Builds the control objects over one shared context and state and hands them out by interface id.
 * A reference taken through any of these objects comes back to this set, which passes it to the
 * outer object or counts it itself. The controls keep references to the set's own context copy, so
 * a driver set later reaches them all without rebuilding.
 */
#include "engine/controls/control_set.h"

namespace Engine {

ControlSet::ControlSet(const ControlContext& context)
    : context_(context),
      ae_(*this, context_, state_),
      awb_(*this, context_, state_),
      af_(*this, context_, state_),
      flash_(*this, context_, state_),
      scenes_(context_, state_, ae_, awb_, af_, flash_)
{
}

// Returns a borrowed pointer; the caller takes the reference. The tuning pointer may still be
// null, which callers see as an unknown interface.
IUnknown* ControlSet::Lookup(REFIID iid)
{
    if (IsEqualIID(iid, IID_IAdvCIAEControl))
        return static_cast<IAdvCIAEControl*>(&ae_);
    if (IsEqualIID(iid, IID_IAdvCIAWBControl))
        return static_cast<IAdvCIAWBControl*>(&awb_);
    if (IsEqualIID(iid, IID_IAdvCIAFControl))
        return static_cast<IAdvCIAFControl*>(&af_);
    if (IsEqualIID(iid, IID_IAdvCIFlashControl))
        return static_cast<IAdvCIFlashControl*>(&flash_);
    if (IsEqualIID(iid, IID_IAdvCITuningControl))
        return tuning_;
    return nullptr;
}

HRESULT ControlSet::QueryControlInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    IUnknown* object = Lookup(iid);
    if (object == nullptr)
        return E_NOINTERFACE;
    // The reference is taken through the object, so it lands on the outer object's count when
    // there is one.
    object->AddRef();
    *out = object;
    return S_OK;
}

HRESULT ControlSet::QueryInterface(REFIID iid, void** out)
{
    // With an outer object every request goes there, the set's own interfaces included, so that
    // all of them share one COM identity.
    if (context_.outer != nullptr)
        return context_.outer->QueryInterface(iid, out);
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown)) {
        // Without an outer object the exposure interface stands for the set's identity.
        *out = static_cast<IUnknown*>(static_cast<IAdvCIAEControl*>(&ae_));
        AddRef();
        return S_OK;
    }
    return QueryControlInterface(iid, out);
}

ULONG ControlSet::AddRef()
{
    if (context_.outer != nullptr)
        return context_.outer->AddRef();
    return ++references_;
}

ULONG ControlSet::Release()
{
    if (context_.outer != nullptr)
        return context_.outer->Release();
    // The count starts at 1 and nothing is destroyed at 0; the caller is then told 1.
    const ULONG left = --references_;
    return left == 0 ? 1 : left;
}

}  // namespace Engine
