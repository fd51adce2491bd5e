// JPEG encoding of one NV12, YV12 or YUY2 frame through the media SDK runtime, reached through
// the dispatcher, with an optional EXIF block placed right after the start-of-image marker.
// The still stream owns two encoders: the main image and the EXIF thumbnail.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include <d3d11.h>

#include "encode/d3d11_frame_allocator.h"
#include "encode/encode_task_pool.h"
#include "encode/exif_writer.h"
#include "encode/jpeg_encoder_types.h"
#include "encode/sysmem_frame_allocator.h"
#include "encode/vmq_video_session.h"
#include "encode/vmq_video_vpp.h"
#include "platform/vmq/vmq_sdk.h"

struct JpegEncoderCapability {
    uint16_t reserved;   // the runtime's profile bits (1 << profile) when it answered
    uint16_t maxWidth;
    uint16_t maxHeight;
    uint16_t hardware;   // 1: the runtime encodes on the hardware
};

// Statuses of the encoder beside the runtime's.
enum : int32_t { kJpegNoBitstream = -7, kJpegDeviceFailed = -17 };

class IVmqEncoder {
public:
    virtual vmqStatus Init(const JpegEncodeParams* params, vmqHDL device) = 0;
    virtual vmqStatus Reset() = 0;
    virtual vmqStatus QueryCapability(JpegEncoderCapability* capability) = 0;
    virtual vmqStatus Encode(const EncodeFrame* frame) = 0;
    virtual vmqStatus GetBitstream(uint8_t** bytes, uint32_t* length) = 0;
    virtual vmqStatus ReleaseTask() = 0;
    virtual vmqStatus Unused6() { return VMQ_ERR_UNSUPPORTED; }
    virtual vmqStatus Close() = 0;
    virtual vmqStatus UpdateParams(const JpegEncodeParams* params) = 0;
    virtual vmqStatus Unused9() { return VMQ_ERR_UNSUPPORTED; }
    virtual ~IVmqEncoder() = default;
    // The block is read by the next GetBitstream, which inserts it.
    virtual vmqStatus EncodeWithExif(const EncodeFrame* frame, const ExifBlock* exif) = 0;
};

// The encoder's session: the dispatcher session wrapper, which the task pool also syncs through.
class JpegEncoderSession final : public VMQVideoSession, public EncTaskSession {
public:
    vmqStatus SyncOperation(vmqSyncPoint syncp, uint32_t wait) override
    {
        return VMQVideoSession::SyncOperation(syncp, wait);
    }
};

// The runtime's encoder on one session; the destructor closes it.
class VMQVideoENCODE {
public:
    explicit VMQVideoENCODE(vmqSession session) : session_(session) {}
    virtual ~VMQVideoENCODE() { VMQVideoENCODE_Close(session_); }
    VMQVideoENCODE(const VMQVideoENCODE&) = delete;
    VMQVideoENCODE& operator=(const VMQVideoENCODE&) = delete;

    virtual vmqStatus Query(vmqVideoParam* in, vmqVideoParam* out) { return VMQVideoENCODE_Query(session_, in, out); }
    virtual vmqStatus QueryIOSurf(vmqVideoParam* par, vmqFrameAllocRequest* request)
    {
        return VMQVideoENCODE_QueryIOSurf(session_, par, request);
    }
    virtual vmqStatus Init(vmqVideoParam* par) { return VMQVideoENCODE_Init(session_, par); }
    virtual vmqStatus Reset(vmqVideoParam* par) { return VMQVideoENCODE_Reset(session_, par); }
    virtual vmqStatus Close() { return VMQVideoENCODE_Close(session_); }
    virtual vmqStatus GetVideoParam(vmqVideoParam* par) { return VMQVideoENCODE_GetVideoParam(session_, par); }
    virtual vmqStatus GetEncodeStat(vmqEncodeStat* stat) { return VMQVideoENCODE_GetEncodeStat(session_, stat); }
    virtual vmqStatus EncodeFrameAsync(vmqEncodeCtrl* ctrl, vmqFrameSurface* surface, vmqBitstream* bs, vmqSyncPoint* syncp)
    {
        return VMQVideoENCODE_EncodeFrameAsync(session_, ctrl, surface, bs, syncp);
    }

private:
    vmqSession session_;
};

class CMJpegEncoder : public IVmqEncoder {
public:
    CMJpegEncoder();
    ~CMJpegEncoder() override;
    CMJpegEncoder(const CMJpegEncoder&) = delete;
    CMJpegEncoder& operator=(const CMJpegEncoder&) = delete;

    vmqStatus Init(const JpegEncodeParams* params, vmqHDL device) override;
    vmqStatus Reset() override;
    vmqStatus QueryCapability(JpegEncoderCapability* capability) override;
    vmqStatus Encode(const EncodeFrame* frame) override;
    vmqStatus GetBitstream(uint8_t** bytes, uint32_t* length) override;
    vmqStatus ReleaseTask() override;
    vmqStatus Close() override;
    vmqStatus UpdateParams(const JpegEncodeParams* params) override;
    vmqStatus EncodeWithExif(const EncodeFrame* frame, const ExifBlock* exif) override;

    virtual vmqStatus InitEncParams();
    virtual vmqStatus InitVppParams();
    virtual vmqStatus CreateAllocator();
    virtual vmqStatus DeleteAllocator();
    virtual vmqStatus AllocFrames();
    virtual vmqStatus DeleteFrames();
    virtual vmqStatus ExtendBitstream(EncTask* task);

    bool Initialised() const { return initialised_; }
    bool VideoMemory() const { return videoMemory_; }
    const vmqVideoParam& EncoderParams() const { return encParams_; }
    uint32_t BitstreamCapacity() const { return pool_.Capacity(); }
    uint32_t TaskCount() const { return pool_.TaskCount(); }

    bool RunsVpp() const { return vpp_ != nullptr; }
    const vmqVideoParam& VppParams() const { return vppParams_; }
    // The device frames in video memory live on: the caller's, or one made for the encoder.
    vmqHDL Device() const { return device_; }

private:
    vmqStatus EncodeFrameNow(const EncodeFrame* frame);
    vmqStatus EncodeIntoTask(vmqFrameSurface* surface, EncTask* task);
    vmqStatus LoadFrame(vmqFrameSurface* surface, const EncodeFrame* frame);
    vmqStatus MakeSurfaces(const vmqFrameAllocRequest& request, vmqFrameAllocResponse* response,
                           std::vector<vmqFrameSurface>* surfaces);
    void DropSurfaces(vmqFrameAllocResponse* response, std::vector<vmqFrameSurface>* surfaces);
    bool NeedsVpp() const;

    bool initialised_ = false;
    JpegEncodeParams params_ = {};
    vmqHDL callerDevice_ = nullptr;  // as Init was given it; Reset hands it on
    vmqHDL device_ = nullptr;
    ID3D11Device* ownDevice_ = nullptr;
    CEncTaskPool pool_;
    JpegEncoderSession session_;
    VMQVideoENCODE* encoder_ = nullptr;
    VMQVideoVPP* vpp_ = nullptr;  // the runtime's VPP runs before the encoder (a size change)
    vmqVideoParam encParams_ = {};
    vmqVideoParam vppParams_ = {};
    bool videoMemory_ = true;
    bool externalAllocator_ = false;
    BaseFrameAllocator* allocator_ = nullptr;
    D3D11AllocatorParams d3d11Params_;
    SysMemAllocatorParams sysMemParams_;
    std::vector<vmqFrameSurface> encSurfaces_;
    std::vector<vmqFrameSurface> vppSurfaces_;
    vmqFrameAllocResponse encResponse_ = {};
    vmqFrameAllocResponse vppResponse_ = {};
    const ExifBlock* exif_ = nullptr;
};

// A new encoder; null out -> E_POINTER, no memory -> E_OUTOFMEMORY.
HRESULT CreateJpegEncoder(IVmqEncoder** encoder);
