/*
 * Creates a hardware Direct3D 11 device through a replaceable factory function and keeps only one
 * that offers the video interface. The device must then be accepted by a Media Foundation device
 * manager and take multithread protection before it is handed out, so a failure on the way leaves
 * the caller's pointer null.
 */
#include "encode/d3d11_video_device.h"

#include <d3d10.h>
#include <mfapi.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <atomic>

using Microsoft::WRL::ComPtr;

namespace {

std::atomic<PFN_D3D11_CREATE_DEVICE> g_factory{nullptr};

constexpr UINT kSdkVersion = 7;

}  // namespace

void SetD3D11DeviceFactory(PFN_D3D11_CREATE_DEVICE factory) { g_factory = factory; }

HRESULT CreateD3D11VideoDevice(ID3D11Device** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    PFN_D3D11_CREATE_DEVICE create = g_factory.load();
    if (!create)
        create = D3D11CreateDevice;
    static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_9_3};
    ComPtr<ID3D11Device> device;
    HRESULT hr = E_FAIL;
    // Levels are tried one per call, so a device made at 11_1 but lacking video still leads to an
    // attempt at 9_3. A single call with both levels would stop at the first that worked.
    for (D3D_FEATURE_LEVEL level : kLevels) {
        D3D_FEATURE_LEVEL reached = D3D_FEATURE_LEVEL(0);
        hr = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, kSdkVersion, &device, &reached,
                    nullptr);
        if (FAILED(hr))
            continue;
        ComPtr<ID3D11VideoDevice> video;
        if (SUCCEEDED(device.As(&video)))
            break;
        device.Reset();
        // A device without video support is no answer, even when it was made.
        hr = E_NOINTERFACE;
    }
    if (!device)
        return hr;

    UINT token = 0;
    ComPtr<IMFDXGIDeviceManager> manager;
    hr = MFCreateDXGIDeviceManager(&token, &manager);
    if (FAILED(hr))
        return hr;
    hr = manager->ResetDevice(device.Get(), token);
    if (FAILED(hr))
        return hr;
    ComPtr<ID3D10Multithread> multithread;
    hr = device.As(&multithread);
    if (FAILED(hr))
        return hr;
    multithread->SetMultithreadProtected(TRUE);
    *out = device.Detach();
    return S_OK;
}

void ReleaseD3D11VideoDevice(ID3D11Device** holder)
{
    if (holder && *holder) {
        (*holder)->Release();
        *holder = nullptr;
    }
}
