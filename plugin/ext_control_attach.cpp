#include "plugin/ext_control_attach.h"

#include <wrl/client.h>

#include <cstring>

#include "engine/ext_control.h"
#include "base/camera_defs.h"
#include "plugin/statics.h"
#include "base/trace.h"

using Microsoft::WRL::ComPtr;

namespace SharedControl {

namespace {


HRESULT JoinExisting(IMFAttributes* store, IUnknown* stored, CAdvCIExtControl** control)
{
    HRESULT hr = CAdvCIExtControl::FromUnknown(stored, control);
    if (FAILED(hr))
        return hr;
    UINT32 users = 0;
    hr = store->GetUINT32(MF_ADVCI_EXTCONTROL_USERS, &users);
    if (SUCCEEDED(hr))
        hr = store->SetUINT32(MF_ADVCI_EXTCONTROL_USERS, users + 1);
    Trace::Write(Trace::kInfo, 0, "AttachSharedExtControl: joined, users %u, 0x%08lx", users,
                 static_cast<unsigned long>(hr));
    return hr;
}

HRESULT CreateShared(IMFTransform* deviceTransform, IMFAttributes* store, const AttachSettings& settings,
                     CAdvCIExtControl** control)
{
    ComPtr<IKsControl> driver;
    HRESULT hr = deviceTransform->QueryInterface(IID_PPV_ARGS(&driver));
    if (FAILED(hr))
        return hr;
    hr = CAdvCIExtControl::CreateInstance(control, driver.Get(), nullptr);
    if (FAILED(hr))
        return hr;
    CAdvCIExtControl* created = *control;

    created->SetCameraApplicationFlag(HostCameraApplicationFlag());
    if (settings.device != nullptr)
        created->SetD3DDevice(settings.device);

    ComPtr<IUnknown> unknown;
    hr = created->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = store->SetUnknown(MF_ADVCI_SHARED_EXTCONTROL, unknown.Get());
    if (SUCCEEDED(hr))
        hr = store->SetUINT32(MF_ADVCI_EXTCONTROL_USERS, 1);
    if (SUCCEEDED(hr)) {
        hr = created->Start(settings.workQueue, settings.priority);
        Trace::Write(Trace::kInfo, 0, "AttachSharedExtControl: created, start 0x%08lx", static_cast<unsigned long>(hr));
    }
    return hr;
}

}  // namespace

uint32_t CameraApplicationFlag(const char* executablePath)
{
    if (executablePath == nullptr)
        return 0;
    return std::strstr(executablePath, "Tovik.CameraApp.Win.exe") != nullptr ||
                   std::strstr(executablePath, "WindowsCamera.exe") != nullptr
               ? 1
               : 0;
}

uint32_t HostCameraApplicationFlag()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH - 1);
    Trace::Write(Trace::kInfo, 0, "host %s", path);
    return CameraApplicationFlag(path);
}

HRESULT Attach(IMFTransform* deviceTransform, const AttachSettings& settings, CAdvCIExtControl** control)
{
    if (control == nullptr)
        return E_POINTER;
    if (deviceTransform == nullptr)
        return E_FAIL;
    // Stream creation runs again after a failure; the control kept from the first attempt
    // is still counted once.
    if (*control != nullptr)
        return S_OK;

    Sync::ScopedLock lock(Plugin::Statics().attachLock);
    ComPtr<IMFAttributes> store;
    HRESULT hr = deviceTransform->GetAttributes(&store);
    if (FAILED(hr))
        return hr;
    if (!store)
        return E_FAIL;

    ComPtr<IUnknown> stored;
    hr = store->GetUnknown(MF_ADVCI_SHARED_EXTCONTROL, IID_PPV_ARGS(&stored));
    if (hr == S_OK)
        return JoinExisting(store.Get(), stored.Get(), control);
    if (hr == MF_E_ATTRIBUTENOTFOUND)
        return CreateShared(deviceTransform, store.Get(), settings, control);
    return hr;
}

void Detach(IMFTransform* deviceTransform, CAdvCIExtControl** control)
{
    if (control == nullptr || *control == nullptr || deviceTransform == nullptr)
        return;

    Sync::ScopedLock lock(Plugin::Statics().attachLock);
    ComPtr<IMFAttributes> store;
    if (FAILED(deviceTransform->GetAttributes(&store)) || !store)
        return;
    UINT32 users = 0;
    if (SUCCEEDED(store->GetUINT32(MF_ADVCI_EXTCONTROL_USERS, &users))) {
        if (users >= 2) {
            store->SetUINT32(MF_ADVCI_EXTCONTROL_USERS, users - 1);
        } else if (users == 1) {
            store->DeleteItem(MF_ADVCI_SHARED_EXTCONTROL);
            store->DeleteItem(MF_ADVCI_EXTCONTROL_USERS);
        } else {
            Trace::Write(Trace::kWarning, 0, "DetachSharedExtControl: users already 0");
        }
    }
    store.Reset();
    const ULONG left = (*control)->Release();
    *control = nullptr;
    Trace::Write(Trace::kInfo, 0, "DetachSharedExtControl: users %u, references left %lu", users,
                 static_cast<unsigned long>(left));
}

}  // namespace SharedControl
