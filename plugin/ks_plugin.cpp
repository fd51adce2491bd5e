/*
 * Exposes the camera extension control as a COM object meant to be aggregated by a host.
 * CreateInstance builds the object and FinalConstruct connects it: it takes the host's IKsControl,
 * creates the control on it, starts Media Foundation and then the control. The public IUnknown
 * methods go to the outer object, while the inner unknown keeps the real reference count and tears
 * everything down at zero. Scene, colour, feature and mute calls are forwarded to the control;
 * JPEG quality and burst calls are not implemented.
 */
#include "plugin/ks_plugin.h"

#include <mfapi.h>
#include <mftransform.h>
#include <wrl/client.h>

#include <new>

#include "engine/ext_control.h"
#include "base/camera_defs.h"
#include "base/trace.h"

using Microsoft::WRL::ComPtr;

namespace {

// Handed out from the control; the object's own map has IUnknown and IAdvCIExtControl.
const IID* const kControlInterfaces[] = {&IID_IAdvCIAEControl, &IID_IAdvCIAWBControl, &IID_IAdvCIAFControl,
                                         &IID_IAdvCIFlashControl, &IID_IAdvCITuningControl};

bool IsControlInterface(REFIID iid)
{
    for (const IID* known : kControlInterfaces) {
        if (IsEqualIID(iid, *known))
            return true;
    }
    return false;
}

}  // namespace

// An aggregating caller must ask for IUnknown, because it needs the inner unknown to control the
// object's lifetime.
HRESULT CKSPlugin::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    CKSPlugin* object = new (std::nothrow) CKSPlugin(outer);
    if (object == nullptr)
        return E_OUTOFMEMORY;

    // Construction calls out to the outer object and the control: keep the object alive.
    object->inner_.AddRef();
    HRESULT hr = object->FinalConstruct();
    // Dropping the only reference runs FinalRelease, which undoes whatever part of the
    // construction succeeded.
    if (FAILED(hr)) {
        object->inner_.Release();
        return hr;
    }
    // The construction reference passes to the outer object, so nothing is released here.
    if (outer != nullptr) {
        *out = static_cast<IUnknown*>(&object->inner_);
        return S_OK;
    }
    // The query takes its own reference before the construction one is dropped; if it fails, that
    // release destroys the object.
    hr = object->inner_.QueryInterface(iid, out);
    object->inner_.Release();
    return hr;
}

// Without an outer object the inner unknown takes its place, so the delegating methods need no
// special case. No reference is taken on the outer object, which owns this one; holding one would
// keep both alive forever.
CKSPlugin::CKSPlugin(IUnknown* outer) : outer_(outer != nullptr ? outer : &inner_) {}

CKSPlugin::~CKSPlugin() = default;

HRESULT CKSPlugin::FinalConstruct()
{
    Trace::Write(Trace::kInfo, 0, "CKSPlugin::FinalConstruct");
    // Cleared first, so that FinalRelease after an early failure undoes only what was done.
    control_ = nullptr;
    mediaFoundationStarted_ = false;

    // Meant for the camera filter: a pipeline transform is not a host.
    ComPtr<IMFTransform> transform;
    if (SUCCEEDED(outer_->QueryInterface(IID_PPV_ARGS(&transform))))
        return E_FAIL;

    // The interface has to come from the outer object. Without one the query lands in this class's
    // own map, which lacks it, and construction ends with E_NOINTERFACE.
    ComPtr<IKsControl> driver;
    HRESULT hr = outer_->QueryInterface(IID_PPV_ARGS(&driver));
    if (FAILED(hr))
        return hr;
    // The control is given the same controlling unknown, so that it shares one COM identity with
    // the host.
    hr = CAdvCIExtControl::CreateInstance(&control_, driver.Get(), GetControllingUnknown());
    if (FAILED(hr))
        return hr;
    hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    if (FAILED(hr))
        return hr;
    // Set only after a successful start, so that MFShutdown is called just when it has a matching
    // MFStartup.
    mediaFoundationStarted_ = true;

    control_->SetFilterInstanceWord(1);
    hr = control_->Start(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0);
    Trace::Write(Trace::kInfo, 0, "CKSPlugin: start 0x%08lx", static_cast<unsigned long>(hr));
    return hr;
}

void CKSPlugin::FinalRelease()
{
    Trace::Write(Trace::kInfo, 0, "CKSPlugin::FinalRelease");
    // The reverse of the set-up order: the control goes first, as it was started on a Media
    // Foundation queue.
    if (control_ != nullptr) {
        // The last reference: the control shuts its engine down.
        control_->InnerUnknown()->Release();
        control_ = nullptr;
    }
    if (mediaFoundationStarted_) {
        MFShutdown();
        mediaFoundationStarted_ = false;
    }
}

IUnknown* CKSPlugin::GetControllingUnknown()
{
    return outer_;
}

// ---- IUnknown

STDMETHODIMP CKSPlugin::QueryInterface(REFIID iid, void** out)
{
    return outer_->QueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) CKSPlugin::AddRef()
{
    return outer_->AddRef();
}

STDMETHODIMP_(ULONG) CKSPlugin::Release()
{
    return outer_->Release();
}

STDMETHODIMP CKSPlugin::CInner::QueryInterface(REFIID iid, void** out)
{
    return owner_->NonDelegatingQueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) CKSPlugin::CInner::AddRef()
{
    return ++owner_->references_;
}

STDMETHODIMP_(ULONG) CKSPlugin::CInner::Release()
{
    const ULONG left = --owner_->references_;
    if (left == 0) {
        // Calls made while tearing down must not bring the count back to zero.
        owner_->references_ = 1;
        owner_->FinalRelease();
        // The count was copied to a local beforehand, since the owner no longer exists at the
        // return.
        delete owner_;
    }
    return left;
}

// The object's real interface map. IUnknown yields the inner unknown and counts on it;
// IAdvCIExtControl counts through the outer object, where its callers will also release it.
HRESULT CKSPlugin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<IUnknown*>(&inner_);
        inner_.AddRef();
        return S_OK;
    }
    if (IsEqualIID(iid, IID_IAdvCIExtControl)) {
        *out = static_cast<IAdvCIExtControl*>(this);
        AddRef();
        return S_OK;
    }
    // These interfaces come from the control's own map, and only while the control exists.
    if (IsControlInterface(iid) && control_ != nullptr)
        return control_->NonDelegatingQueryInterface(iid, out);
    return E_NOINTERFACE;
}

// ---- IAdvCIExtControl

STDMETHODIMP CKSPlugin::GetSceneMode(ADVCI_SCENE_MODE* mode)
{
    // The forwarding methods use control_ unchecked: it is set once CreateInstance has succeeded
    // and stays so until FinalRelease.
    return control_->GetSceneMode(mode);
}

STDMETHODIMP CKSPlugin::SetSceneMode(ADVCI_SCENE_MODE mode)
{
    return control_->SetSceneMode(mode);
}

STDMETHODIMP CKSPlugin::SetColorFX(ADVCI_COLOR_EFFECT effect)
{
    return control_->SetColorFX(effect);
}

STDMETHODIMP CKSPlugin::GetColorFX(ADVCI_COLOR_EFFECT* effect)
{
    return control_->GetColorFX(effect);
}

STDMETHODIMP CKSPlugin::SetFeature(ADVCI_FEATURE_ID id, ULONG enable)
{
    return control_->SetFeature(id, enable);
}

STDMETHODIMP CKSPlugin::GetFeature(ADVCI_FEATURE_ID id, ULONG* enabled)
{
    return control_->GetFeature(id, enabled);
}

STDMETHODIMP CKSPlugin::SetJpegQuality(JPEG_QUALITY_LEVEL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKSPlugin::GetJpegQuality(JPEG_QUALITY_LEVEL*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKSPlugin::SetBurstCapture(LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKSPlugin::GetBurstCapture(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKSPlugin::SetBurstLength(ULONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKSPlugin::GetBurstLength(ULONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKSPlugin::SetMuteMode(LONG mode)
{
    return control_->SetMuteMode(mode);
}

STDMETHODIMP CKSPlugin::GetMuteMode(LONG* mode)
{
    return control_->GetMuteMode(mode);
}
