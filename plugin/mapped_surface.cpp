#include "plugin/mapped_surface.h"

#include <mfidl.h>

#include <new>

#include "plugin/frame_buffer_pool.h"
#include "plugin/gpu_surface_cache.h"
#include "base/trace.h"

using Microsoft::WRL::ComPtr;

namespace {

// Alignment of pool blocks costs up to this much.
constexpr uint64_t kPoolAlignmentSlack = 16;

// copyFailed: the runtime's copy failed and the caller falls back to the buffer lock.
HRESULT LockByGpuCopy(MappedSurface& surface, const D3D11_TEXTURE2D_DESC& desc, uint8_t** data, int32_t* pitch,
                      bool& copyFailed)
{
    copyFailed = false;
    // Sizes come from the texture's description; they are computed in 64 bits and must fit
    // the pool's 32-bit sizes.
    uint64_t width = desc.Width;
    const uint64_t height = desc.Height;
    uint64_t bytes = 0;
    if (desc.Format == DXGI_FORMAT_NV12) {
        bytes = width * height * 3 / 2;
    } else if (desc.Format == DXGI_FORMAT_YUY2) {
        width *= 2;
        bytes = height * width;
    } else {
        return E_NOTIMPL;
    }
    if (bytes + kPoolAlignmentSlack > UINT32_MAX)
        return E_INVALIDARG;
    surface.width = static_cast<uint32_t>(width);
    surface.height = static_cast<uint32_t>(height);
    surface.poolBlock =
        surface.pool->AcquirePoolBuffer(static_cast<uint32_t>(bytes + kPoolAlignmentSlack), surface.poolIndex);
    if (surface.poolBlock == nullptr)
        return E_POINTER;
    HRESULT hr =
        surface.pool->Cache()->CopyGpuToCpu(surface.poolBlock, surface.width, surface.height, surface.texture.Get());
    if (FAILED(hr)) {
        surface.texture.Reset();
        surface.pool->ReleasePoolBuffer(surface.poolIndex);
        surface.poolBlock = nullptr;
        Trace::Write(Trace::kWarning, 0, "LockSurface: GPU copy failed 0x%08lx, buffer lock instead",
                     static_cast<unsigned long>(hr));
        copyFailed = true;
        return hr;
    }
    *data = surface.poolBlock;
    *pitch = static_cast<int32_t>(surface.width);
    surface.kind = SurfaceLockKind::GpuCopy;
    return S_OK;
}

HRESULT LockByStaging(MappedSurface& surface, const D3D11_TEXTURE2D_DESC& desc, uint8_t** data, int32_t* pitch)
{
    ID3D11Device* device = surface.pool->Device();
    if (device == nullptr)
        return E_POINTER;
    device->GetImmediateContext(&surface.context);
    if (!surface.context)
        return E_POINTER;
    // Readable and writable, so that a write-back copies what the CPU wrote: writes through a
    // read-only mapping need not reach the staging texture.
    D3D11_TEXTURE2D_DESC stagingDesc = {};
    stagingDesc.Width = desc.Width;
    stagingDesc.Height = desc.Height;
    stagingDesc.MipLevels = 1;
    stagingDesc.ArraySize = 1;
    stagingDesc.Format = desc.Format;
    stagingDesc.SampleDesc.Count = 1;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    HRESULT hr = device->CreateTexture2D(&stagingDesc, nullptr, &surface.staging);
    if (FAILED(hr))
        return hr;
    // The buffer's own slice: a texture array does not copy whole into one staging slice.
    surface.context->CopySubresourceRegion(surface.staging.Get(), 0, 0, 0, 0, surface.texture.Get(),
                                           surface.subresource, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    do {
        hr = surface.context->Map(surface.staging.Get(), 0, D3D11_MAP_READ_WRITE, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped);
    } while (hr == DXGI_ERROR_WAS_STILL_DRAWING);
    surface.kind = SurfaceLockKind::Staging;
    if (FAILED(hr))
        return hr;
    *data = static_cast<uint8_t*>(mapped.pData);
    *pitch = static_cast<int32_t>(mapped.RowPitch);
    return S_OK;
}

HRESULT LockByBuffer(MappedSurface& surface, int32_t defaultStride, uint32_t height, uint8_t** data, int32_t* pitch)
{
    surface.bufferLock.reset(new BufferLock2D(surface.buffer));
    HRESULT hr = surface.bufferLock->Lock(defaultStride, height, *data, *pitch);
    if (FAILED(hr))
        return hr;
    surface.kind = SurfaceLockKind::BufferLock;
    return S_OK;
}

HRESULT Lock(MappedSurface& surface, int32_t defaultStride, uint32_t height, uint8_t** data, int32_t* pitch)
{
    ComPtr<IMFDXGIBuffer> dxgi;
    if (surface.buffer != nullptr)
        surface.buffer->QueryInterface(IID_PPV_ARGS(&dxgi));
    if (data == nullptr || pitch == nullptr)
        return E_POINTER;
    *data = nullptr;
    *pitch = 0;
    if (surface.buffer == nullptr)
        return E_POINTER;
    if (surface.locked != 0) {
        Trace::Write(Trace::kWarning, 0, "LockSurface: surface already locked");
        return E_FAIL;
    }
    if (!dxgi || surface.pool == nullptr)
        return LockByBuffer(surface, defaultStride, height, data, pitch);

    HRESULT hr = dxgi->GetResource(IID_PPV_ARGS(&surface.texture));
    if (FAILED(hr))
        return hr;
    hr = dxgi->GetSubresourceIndex(&surface.subresource);
    if (FAILED(hr))
        return hr;
    D3D11_TEXTURE2D_DESC desc;
    surface.texture->GetDesc(&desc);
    GpuSurfaceCache* cache = surface.pool->Cache();
    // Without a working runtime the pool's device maps the texture itself.
    if (cache == nullptr || surface.pool->GpuCopyUsable() == 0)
        return LockByStaging(surface, desc, data, pitch);
    bool copyFailed = false;
    hr = LockByGpuCopy(surface, desc, data, pitch, copyFailed);
    return copyFailed ? LockByBuffer(surface, defaultStride, height, data, pitch) : hr;
}

}  // namespace

MappedSurface::~MappedSurface()
{
    if (locked != 0)
        ReleaseSurface(this);
    locked = 0;
}

HRESULT LockSurface(MappedSurface* surface, int32_t defaultStride, uint32_t height, uint8_t** data, int32_t* pitch)
{
    if (surface == nullptr)
        return E_POINTER;
    HRESULT hr;
    try {
        hr = Lock(*surface, defaultStride, height, data, pitch);
    } catch (...) {
        ReleaseSurface(surface);
        throw;
    }
    if (FAILED(hr)) {
        ReleaseSurface(surface);
        return hr;
    }
    surface->locked = 1;
    return S_OK;
}

void UnlockSurface(MappedSurface* surface, int32_t writeBack)
{
    if (surface == nullptr || surface->locked == 0)
        return;
    switch (surface->kind) {
    case SurfaceLockKind::Staging:
        // A surface released while locked holds no staging texture any more.
        if (surface->context && surface->staging) {
            surface->context->Unmap(surface->staging.Get(), 0);
            if (writeBack != 0 && surface->texture)
                surface->context->CopySubresourceRegion(surface->texture.Get(), surface->subresource, 0, 0, 0,
                                                        surface->staging.Get(), 0, nullptr);
        }
        break;
    case SurfaceLockKind::GpuCopy:
        if (writeBack != 0 && surface->pool != nullptr && surface->pool->Cache() != nullptr)
            surface->pool->Cache()->CopyCpuToGpu(surface->texture.Get(), surface->poolBlock, surface->width,
                                                 surface->height);
        break;
    default:
        break;
    }
    ReleaseSurface(surface);
    surface->locked = 0;
}

void ReleaseSurface(MappedSurface* surface)
{
    if (surface == nullptr)
        return;
    surface->texture.Reset();
    surface->staging.Reset();
    surface->context.Reset();
    if (surface->poolBlock != nullptr && surface->poolIndex != -1) {
        surface->pool->ReleasePoolBuffer(surface->poolIndex);
        surface->poolBlock = nullptr;
    }
    surface->bufferLock.reset();
}
