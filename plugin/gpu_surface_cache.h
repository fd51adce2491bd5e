// One GPU-kernel runtime surface per texture and the two strided copies between a texture and
// system memory, on the runtime device and copy queue of one frame-buffer pool.
#pragma once

#include <windows.h>
#include <d3d11.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/kx/kx_runtime.h"

class KxDevice;

class GpuSurfaceCache {
public:
    GpuSurfaceCache() = default;
    GpuSurfaceCache(const GpuSurfaceCache&) = delete;
    GpuSurfaceCache& operator=(const GpuSurfaceCache&) = delete;
    // Destroys the cached surfaces and then the runtime device (the queue goes with it).
    ~GpuSurfaceCache();

    // Filled by the pool when it makes the runtime device and its copy queue.
    KxDevice*& DeviceSlot() { return device_; }
    KxCopyQueue*& QueueSlot() { return queue_; }
    KxDevice* Device() const { return device_; }
    KxCopyQueue* Queue() const { return queue_; }

    // The surface of a texture, made on first use; null when the runtime cannot make it or its
    // index.
    KxSurface2D* GetSurface(ID3D11Texture2D* texture);

    // Rows of width bytes, height rows, then the chroma rows of an NV12 texture. E_FAIL without
    // queue, texture or memory or when the copy fails; E_POINTER without a surface.
    HRESULT CopyGpuToCpu(void* memory, uint32_t width, uint32_t height, ID3D11Texture2D* texture);
    HRESULT CopyCpuToGpu(ID3D11Texture2D* texture, const void* memory, uint32_t width, uint32_t height);

    void DestroyAllSurfaces();

private:
    KxSurface2D* SurfaceOf(ID3D11Texture2D* texture);

    KxDevice* device_ = nullptr;
    KxCopyQueue* queue_ = nullptr;
    // Several streams and face detection lock surfaces through one pool: the maps and the queue
    // are used under this lock.
    std::mutex lock_;
    // Keyed by the texture's address: the capture pipeline recycles its textures, and a
    // runtime surface keeps its texture alive until the cache is destroyed.
    std::map<uint64_t, KxSurface2D*> surfaces_;
    std::map<KxSurface2D*, uint32_t> indexes_;
};
