#include "plugin/gpu_surface_cache.h"

#include "plugin/kx_device.h"
#include "plugin/kx_loader.h"

namespace {

// Copy option of the runtime's strided copies.
constexpr uint32_t kCopyOption = 1;

}  // namespace

GpuSurfaceCache::~GpuSurfaceCache()
{
    DestroyAllSurfaces();
    if (device_ != nullptr)
        DestroyKxDeviceWrapper(device_);
}

KxSurface2D* GpuSurfaceCache::SurfaceOf(ID3D11Texture2D* texture)
{
    const uint64_t key = reinterpret_cast<uintptr_t>(texture);
    auto found = surfaces_.find(key);
    if (found != surfaces_.end())
        return found->second;
    if (device_ == nullptr)
        return nullptr;
    KxSurface2D* surface = nullptr;
    if (device_->CreateSurface2D(texture, surface) != 0 || surface == nullptr)
        return nullptr;
    surfaces_[key] = surface;
    uint32_t index = 0;
    if (surface->GetIndex(index) != 0)
        return nullptr;  // the surface stays recorded
    indexes_[surface] = index;
    return surface;
}

KxSurface2D* GpuSurfaceCache::GetSurface(ID3D11Texture2D* texture)
{
    std::lock_guard<std::mutex> hold(lock_);
    return SurfaceOf(texture);
}

HRESULT GpuSurfaceCache::CopyGpuToCpu(void* memory, uint32_t width, uint32_t height, ID3D11Texture2D* texture)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (queue_ == nullptr || texture == nullptr || memory == nullptr)
        return E_FAIL;
    KxSurface2D* surface = SurfaceOf(texture);
    if (surface == nullptr)
        return E_POINTER;
    KxEvent* event = KxNoEvent();
    return queue_->EnqueueCopyGPUToCPU(surface, memory, width, height, kCopyOption, event) == 0 ? S_OK : E_FAIL;
}

HRESULT GpuSurfaceCache::CopyCpuToGpu(ID3D11Texture2D* texture, const void* memory, uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (queue_ == nullptr || texture == nullptr || memory == nullptr)
        return E_FAIL;
    KxSurface2D* surface = SurfaceOf(texture);
    if (surface == nullptr)
        return E_POINTER;
    KxEvent* event = KxNoEvent();
    return queue_->EnqueueCopyCPUToGPU(surface, memory, width, height, kCopyOption, event) == 0 ? S_OK : E_FAIL;
}

void GpuSurfaceCache::DestroyAllSurfaces()
{
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& entry : surfaces_) {
        KxSurface2D* surface = entry.second;
        if (device_ != nullptr)
            device_->DestroySurface(surface);
    }
    surfaces_.clear();
    indexes_.clear();
}
