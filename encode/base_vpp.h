// One frame at a time through the media SDK's video processor: an NV12 or YUY2 frame copied or
// converted, and resized, from one Media Foundation buffer into another. Buffers are Direct3D
// 11 textures (DXGI surface buffers), which stay on the device, or system memory, which is
// copied into and out of the processor's own frames. The processor runs on the caller's device
// or on one it makes itself.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <mfobjects.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>

#include "encode/d3d11_frame_allocator.h"
#include "encode/vmq_video_session.h"
#include "encode/vmq_video_vpp.h"

// Also the stream's conversion request (angle 0).
struct VppFrameInfo {
    uint32_t inputWidth;
    uint32_t inputHeight;
    uint32_t inputFourCC;
    uint32_t angle;  // degrees clockwise: 0, 90, 180 or 270
    uint32_t outputWidth;
    uint32_t outputHeight;
    uint32_t outputFourCC;
};
static_assert(sizeof(VppFrameInfo) == 28, "seven words");

class CBaseVpp {
public:
    CBaseVpp();
    virtual ~CBaseVpp();
    CBaseVpp(const CBaseVpp&) = delete;
    CBaseVpp& operator=(const CBaseVpp&) = delete;

    // device: the caller's device, or null for one of the processor's own. A set-up processor
    // answers S_OK and keeps its set-up until Close.
    virtual HRESULT Init(ID3D11Device* device, const VppFrameInfo& info);
    virtual HRESULT Process(IMFMediaBuffer* input, IMFMediaBuffer* output);
    virtual void Close();

    // Copies a tightly packed frame between a buffer and a locked surface: direction 0 from
    // the buffer into the surface, 1 from the surface into the buffer.
    HRESULT CopyBuffer(vmqFrameSurface* surface, uint8_t* buffer, uint32_t length, uint32_t direction,
                       uint32_t fourcc);

    bool IsInitialised() const { return initialised_; }
    bool UsesCallersDevice() const { return callersDevice_; }

protected:
    class Lock {
    public:
        explicit Lock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
        ~Lock() { LeaveCriticalSection(&cs_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        CRITICAL_SECTION& cs_;
    };

    HRESULT MakeOwnSurfaces();
    void FreeOwnSurfaces();
    // Locks a surface through the allocator with a lock mode, runs the copy, unlocks.
    HRESULT CopyThroughLock(vmqFrameSurface* surface, uint8_t* buffer, uint32_t length, uint32_t direction,
                            uint32_t fourcc, uint8_t mode);
    HRESULT RunFrame(vmqFrameSurface* input, vmqFrameSurface* output);

    bool initialised_ = false;
    bool callersDevice_ = false;
    vmqFrameAllocator* allocator_ = nullptr;   // what the runtime was given
    vmqFrameAllocator* ownTable_ = nullptr;    // the table of the caller's-device road
    D3D11FrameAllocator* frameAllocator_ = nullptr;
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    VppFrameInfo info_ = {};
    VMQVideoSession session_;
    std::unique_ptr<VMQVideoVPP> vpp_;
    vmqVideoParam params_ = {};
    vmqFrameSurface dxgiInput_ = {};
    vmqFrameSurface dxgiOutput_ = {};
    std::unique_ptr<vmqFrameSurface[]> ownInputs_;
    std::unique_ptr<vmqFrameSurface[]> ownOutputs_;
    uint16_t ownInputCount_ = 0;
    uint16_t ownOutputCount_ = 0;
    vmqFrameAllocResponse inputResponse_ = {};
    vmqFrameAllocResponse outputResponse_ = {};
    vmqExtVPPDoUse doUse_ = {};
    uint32_t algorithms_[1] = {};
    vmqExtBuffer* extBuffers_[2] = {};
    CRITICAL_SECTION lock_;
};
