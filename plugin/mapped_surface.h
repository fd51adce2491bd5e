// The pixels of one buffer of a sample in CPU memory: a DXGI texture is copied into a pool
// block by the GPU-kernel runtime or mapped through a staging texture, any other buffer is
// locked. After a successful LockSurface, data is scan line 0 of the whole frame and pitch
// the distance between rows, until UnlockSurface or ReleaseSurface.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <mfobjects.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>

#include "plugin/buffer_lock_2d.h"

class FrameBufferPool;

enum class SurfaceLockKind : uint32_t {
    None = 0,
    Staging = 1,     // a staging texture is mapped
    GpuCopy = 2,     // the texture was copied into a pool block by the GPU-kernel runtime
    BufferLock = 3,  // the media buffer itself is locked
};

// Owned by the caller, usually on its stack, for one buffer at a time.
struct MappedSurface {
    MappedSurface(FrameBufferPool* owner, IMFMediaBuffer* media) : pool(owner), buffer(media) {}
    MappedSurface(const MappedSurface&) = delete;
    MappedSurface& operator=(const MappedSurface&) = delete;
    // Releases a mapping that is still held (nothing is written back).
    ~MappedSurface();

    FrameBufferPool* pool;
    IMFMediaBuffer* buffer;  // not owned
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;  // staging road
    SurfaceLockKind kind = SurfaceLockKind::None;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;  // behind a DXGI buffer
    UINT subresource = 0;                             // of the texture, behind a DXGI buffer
    Microsoft::WRL::ComPtr<ID3D11Texture2D> staging;
    uint8_t* poolBlock = nullptr;  // GPU-copy road
    int32_t poolIndex = -1;
    uint32_t width = 0;   // bytes per row on the GPU-copy road
    uint32_t height = 0;  // rows on the GPU-copy road
    std::unique_ptr<BufferLock2D> bufferLock;  // plain road
    uint32_t locked = 0;
};

// defaultStride and height are the caller's idea of the frame (from its media type); they serve
// only the plain road. E_POINTER for a null output, a surface without buffer, a failed pool
// block or a staging road without device or context; E_FAIL for a locked surface; E_NOTIMPL
// for a GPU copy of a texture neither NV12 nor YUY2; other failures as the platform gave them.
// A failed GPU copy falls back to the plain lock. Every failure leaves the surface released.
HRESULT LockSurface(MappedSurface* surface, int32_t defaultStride, uint32_t height, uint8_t** data, int32_t* pitch);

// Ends a mapping; with writeBack the CPU's changes go into the texture first. Nothing happens
// to a surface that is not locked.
void UnlockSurface(MappedSurface* surface, int32_t writeBack);

// Drops the texture, staging texture, context, pool block and buffer lock without writing
// anything back. The locked flag stays as it is.
void ReleaseSurface(MappedSurface* surface);
