// One camera's frame buffers: a table of 16-byte-aligned system-memory blocks handed out and
// taken back by index, reused by size, and the GPU-kernel surface cache of the camera's
// Direct3D 11 device for copies of DXGI textures into them.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "plugin/gpu_surface_cache.h"

struct PoolBufferEntry {
    uint8_t* block;    // owned by the pool
    uint8_t* aligned;  // block rounded up to a multiple of 16: what callers get
    uint32_t size;     // the size asked for when the block was allocated
    uint32_t inUse;    // 1 while a caller holds the entry
};

class FrameBufferPool {
public:
    // device may be null: the pool then has no surface cache. Never fails: without a usable
    // GPU-kernel runtime the cache stays without copy queue.
    explicit FrameBufferPool(ID3D11Device* device);
    FrameBufferPool(const FrameBufferPool&) = delete;
    FrameBufferPool& operator=(const FrameBufferPool&) = delete;
    // The owner makes sure that no surface is mapped through the pool any more.
    ~FrameBufferPool();

    // The aligned block of an entry of at least size bytes, marked in use, its position in
    // index; null for size 0 (index untouched). A failed allocation throws std::bad_alloc.
    uint8_t* AcquirePoolBuffer(uint32_t size, int32_t& index);
    // Gives the entry back (an index outside the table is ignored); index is -1 afterwards.
    void ReleasePoolBuffer(int32_t& index);

    ID3D11Device* Device() const { return device_.Get(); }
    GpuSurfaceCache* Cache() const { return cache_.get(); }
    // 1 when the runtime device and its copy queue came up.
    uint32_t GpuCopyUsable() const { return gpuCopyUsable_; }
    size_t EntryCount();

private:
    std::mutex lock_;  // the table
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    std::unique_ptr<GpuSurfaceCache> cache_;
    uint32_t gpuCopyUsable_ = 0;
    std::vector<PoolBufferEntry> entries_;
};
