// A Direct3D 11 device that keeps its textures in system memory. Wine's device loses the
// chroma plane of NV12 textures on every GPU copy, so the GPU roads of the frames run on this
// one in tests. It offers what the frame code uses: 2-D textures (default, staging, dynamic and
// immutable; NV12, 4:2:0 opaque, YUY2, RGB and 8-bit formats, arrays), resource and region
// copies, maps, subresource updates, the multithread interface and a DXGI device. Everything
// else answers E_NOTIMPL or does nothing.
#pragma once

#include <windows.h>
#include <d3d11.h>

// Test controls of a device, reached through QueryInterface on it.
struct SoftD3D11Counters {
    UINT texturesCreated;  // successful CreateTexture2D calls
    UINT liveTextures;     // textures not yet destroyed
    UINT maps;             // successful Map calls
    UINT stillDrawing;     // Map calls answered DXGI_ERROR_WAS_STILL_DRAWING
    UINT copies;           // CopyResource and CopySubresourceRegion calls that copied
    UINT updates;          // UpdateSubresource calls that wrote
};

MIDL_INTERFACE("6c1f4a3e-2b7d-4f0e-9a55-3d2e8b1c7f90")
ISoftD3D11Control : public IUnknown
{
    // The next count CreateTexture2D calls answer hr and create nothing.
    virtual void STDMETHODCALLTYPE FailTextureCreation(UINT count, HRESULT hr) = 0;
    // The next count maps asked with D3D11_MAP_FLAG_DO_NOT_WAIT answer
    // DXGI_ERROR_WAS_STILL_DRAWING, as a busy GPU does.
    virtual void STDMETHODCALLTYPE SetStillDrawing(UINT count) = 0;
    virtual void STDMETHODCALLTYPE GetCounters(SoftD3D11Counters* counters) = 0;
};
__CRT_UUID_DECL(ISoftD3D11Control, 0x6c1f4a3e, 0x2b7d, 0x4f0e, 0x9a, 0x55, 0x3d, 0x2e, 0x8b, 0x1c, 0x7f, 0x90)

// Makes a device in the manner of D3D11CreateDevice: the first of the asked feature levels
// that the device offers (11_1 down to 9_1) is taken; null levels ask for 11_1. Any output
// may be null. No acceptable level gives E_INVALIDARG.
HRESULT SoftD3D11CreateDevice(const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT flags,
                              ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                              ID3D11DeviceContext** context);
