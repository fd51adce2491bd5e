#include "encode/jpeg_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "encode/d3d11_video_device.h"
#include "encode/jpeg_encoder_exif.h"
#include "base/trace.h"

namespace {

constexpr uint32_t kBitstreamTries = 100;
constexpr DWORD kBitstreamRetryMs = 10;

uint16_t Align(uint32_t v, uint32_t to) { return uint16_t((v + to - 1) & ~(to - 1)); }

uint32_t FourCCOf(uint32_t colorFormat)
{
    switch (colorFormat) {
    case kJpegColorYv12: return VMQ_FOURCC_YV12;
    case kJpegColorYuy2: return VMQ_FOURCC_YUY2;
    default: return VMQ_FOURCC_NV12;
    }
}

bool IsHardware(vmqIMPL impl)
{
    const uint32_t kind = impl & VMQ_IMPL_KIND_MASK;
    return kind == VMQ_IMPL_HARDWARE || (kind >= VMQ_IMPL_HARDWARE_ANY && kind <= VMQ_IMPL_HARDWARE4);
}

vmqVersion ApiVersion()
{
    vmqVersion v = {};
    v.Version = VMQ_MAKE_VERSION(1, 0);
    return v;
}

}  // namespace

HRESULT CreateJpegEncoder(IVmqEncoder** encoder)
{
    if (!encoder)
        return E_POINTER;
    *encoder = new (std::nothrow) CMJpegEncoder();
    if (!*encoder) {
        Trace::Write(Trace::kError, 0, "CreateJpegEncoder: out of memory");
        return E_OUTOFMEMORY;
    }
    Trace::Write(Trace::kVerbose, 0, "CreateJpegEncoder: %p", static_cast<void*>(*encoder));
    return S_OK;
}

CMJpegEncoder::CMJpegEncoder() { params_.quality = 50; }

CMJpegEncoder::~CMJpegEncoder()
{
    // Also frees what a failed Init left behind.
    Close();
}

bool CMJpegEncoder::NeedsVpp() const
{
    return params_.outputWidth != params_.width || params_.outputHeight != params_.height;
}

vmqStatus CMJpegEncoder::Init(const JpegEncodeParams* params, vmqHDL device)
{
    if (!params)
        return VMQ_ERR_NULL_PTR;
    params_ = *params;
    if (initialised_)
        return VMQ_ERR_NONE;
    // What a failed set-up left open goes first.
    Close();
    if (params_.width == 0 || params_.height == 0 || params_.outputWidth == 0 || params_.outputHeight == 0)
        return VMQ_ERR_REJECTED;

    vmqVersion version = ApiVersion();
    vmqStatus status = session_.Init(videoMemory_ ? (VMQ_IMPL_AUTO_ANY | VMQ_IMPL_VIA_D3D11) : VMQ_IMPL_AUTO_ANY, &version);
    if (status < 0)
        return status;

    callerDevice_ = device;
    device_ = device;
    // Frames in plain memory need no device.
    if (videoMemory_ && !device_) {
        if (FAILED(CreateD3D11VideoDevice(&ownDevice_)))
            return kJpegDeviceFailed;
        device_ = ownDevice_;
    }
    if ((status = CreateAllocator()) != VMQ_ERR_NONE || (status = InitEncParams()) != VMQ_ERR_NONE ||
        (status = InitVppParams()) != VMQ_ERR_NONE)
        return status;

    encoder_ = new (std::nothrow) VMQVideoENCODE(session_);
    if (!encoder_)
        return VMQ_ERR_MEMORY_ALLOC;
    if (NeedsVpp()) {
        vpp_ = new (std::nothrow) VMQVideoVPP(session_);
        if (!vpp_)
            return VMQ_ERR_MEMORY_ALLOC;
    }

    status = encoder_->Close();
    if (status != VMQ_ERR_NONE && status != VMQ_ERR_NOT_INITIALIZED)
        return status;
    if (vpp_) {
        status = vpp_->Close();
        if (status != VMQ_ERR_NONE && status != VMQ_ERR_NOT_INITIALIZED)
            return status;
    }
    DeleteFrames();
    pool_.Close();
    if ((status = AllocFrames()) != VMQ_ERR_NONE)
        return status;

    if ((status = encoder_->Init(&encParams_)) < 0)
        return status;
    if (vpp_ && (status = vpp_->Init(&vppParams_)) < 0)
        return status;

    const vmqFrameInfo& fi = vmqVideoParamMfx(&encParams_)->FrameInfo;
    status = pool_.Init(&session_, params_.taskCount, uint32_t(fi.Width) * fi.Height * 4);
    if (status != VMQ_ERR_NONE)
        return status;
    initialised_ = true;
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::Reset()
{
    if (!initialised_)
        return VMQ_ERR_NONE;
    Close();
    const JpegEncodeParams params = params_;
    return Init(&params, callerDevice_);
}

vmqStatus CMJpegEncoder::InitEncParams()
{
    encParams_ = vmqVideoParam{};
    vmqInfoMFX& mfx = *vmqVideoParamMfx(&encParams_);
    mfx.CodecId = VMQ_CODEC_JPEG;
    mfx.CodecProfile = VMQ_PROFILE_JPEG_BASELINE;
    encParams_.IOPattern = videoMemory_ ? VMQ_IOPATTERN_IN_VIDEO_MEMORY : VMQ_IOPATTERN_IN_SYSTEM_MEMORY;
    // Behind a VPP the encoder takes its NV12 output, at the output size.
    const bool vpp = NeedsVpp();
    const uint16_t w = vpp ? params_.outputWidth : params_.width;
    const uint16_t h = vpp ? params_.outputHeight : params_.height;
    vmqFrameInfo& fi = mfx.FrameInfo;
    fi.FourCC = vpp ? VMQ_FOURCC_NV12 : FourCCOf(params_.colorFormat);
    fi.Width = Align(w, 16);
    fi.Height = Align(h, 2);
    // The picture is the frame; only the allocation is rounded, so no padding is encoded.
    fi.CropW = w;
    fi.CropH = h;
    fi.FrameRateExtN = 30;
    fi.FrameRateExtD = 1;
    fi.PicStruct = VMQ_PICSTRUCT_PROGRESSIVE;
    fi.ChromaFormat = VMQ_CHROMAFORMAT_YUV420;
    mfx.Interleaved = VMQ_JPEG_INTERLEAVED;
    mfx.Quality = params_.quality;
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::InitVppParams()
{
    vppParams_ = vmqVideoParam{};
    if (!NeedsVpp())
        return VMQ_ERR_NONE;
    const vmqFrameInfo& encoded = vmqVideoParamMfx(&encParams_)->FrameInfo;
    vmqFrameInfo& in = vppParams_.vpp.In;
    in = encoded;
    in.FourCC = FourCCOf(params_.colorFormat);
    in.Width = Align(params_.width, 16);
    in.Height = Align(params_.height, 2);
    in.CropW = params_.width;
    in.CropH = params_.height;
    vmqFrameInfo& out = vppParams_.vpp.Out;
    out = encoded;
    out.FourCC = VMQ_FOURCC_NV12;
    out.Width = Align(encoded.CropW, 16);
    out.Height = Align(encoded.CropH, in.PicStruct == VMQ_PICSTRUCT_PROGRESSIVE ? 16 : 32);
    vppParams_.IOPattern = videoMemory_ ? (VMQ_IOPATTERN_IN_VIDEO_MEMORY | VMQ_IOPATTERN_OUT_VIDEO_MEMORY)
                                        : (VMQ_IOPATTERN_IN_SYSTEM_MEMORY | VMQ_IOPATTERN_OUT_SYSTEM_MEMORY);
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::CreateAllocator()
{
    vmqAllocatorParams* params = nullptr;
    if (videoMemory_) {
        if (!device_)
            return VMQ_ERR_NULL_PTR;
        vmqStatus status = session_.SetHandle(VMQ_HANDLE_D3D11_DEVICE, device_);
        if (status < 0)
            return status;
        auto* allocator = new (std::nothrow) D3D11FrameAllocator;
        if (!allocator)
            return VMQ_ERR_MEMORY_ALLOC;
        allocator_ = allocator;
        if ((status = session_.SetFrameAllocator(allocator_->Table())) < 0)
            return status;
        externalAllocator_ = true;
        d3d11Params_ = D3D11AllocatorParams(static_cast<ID3D11Device*>(device_), 1);
        params = &d3d11Params_;
    } else {
        allocator_ = new (std::nothrow) SysMemFrameAllocator;
        if (!allocator_)
            return VMQ_ERR_MEMORY_ALLOC;
        sysMemParams_ = SysMemAllocatorParams{};
        params = &sysMemParams_;
    }
    return allocator_->Init(params);
}

vmqStatus CMJpegEncoder::DeleteAllocator()
{
    delete allocator_;  // closes it
    allocator_ = nullptr;
    externalAllocator_ = false;
    ReleaseD3D11VideoDevice(&ownDevice_);
    device_ = nullptr;
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::MakeSurfaces(const vmqFrameAllocRequest& request, vmqFrameAllocResponse* response,
                                      std::vector<vmqFrameSurface>* surfaces)
{
    vmqFrameAllocRequest asked = request;
    vmqStatus status = allocator_->AllocateFrames(&asked, response);
    if (status != VMQ_ERR_NONE) {
        *response = vmqFrameAllocResponse{};
        return status;
    }
    surfaces->assign(response->NumFrameActual, vmqFrameSurface{});
    for (uint16_t i = 0; i < response->NumFrameActual; ++i) {
        vmqFrameSurface& s = (*surfaces)[i];
        s.Info = request.Info;
        s.Data.MemId = response->mids[i];
        // Frames in plain memory stay locked: the surface carries their planes.
        if (!externalAllocator_ && (status = allocator_->Lock(allocator_->pthis, s.Data.MemId, &s.Data)) != VMQ_ERR_NONE) {
            surfaces->resize(i);
            return status;
        }
    }
    return VMQ_ERR_NONE;
}

void CMJpegEncoder::DropSurfaces(vmqFrameAllocResponse* response, std::vector<vmqFrameSurface>* surfaces)
{
    if (allocator_) {
        if (!externalAllocator_)
            for (vmqFrameSurface& s : *surfaces)
                allocator_->Unlock(allocator_->pthis, s.Data.MemId, &s.Data);
        if (response->mids)
            allocator_->ReleaseFrames(response);
    }
    *response = vmqFrameAllocResponse{};
    surfaces->clear();
}

vmqStatus CMJpegEncoder::AllocFrames()
{
    if (!allocator_ || !encoder_)
        return VMQ_ERR_NOT_INITIALIZED;
    vmqFrameAllocRequest encRequest = {};
    vmqFrameAllocRequest vppRequest[2] = {};
    vmqStatus status = encoder_->QueryIOSurf(&encParams_, &encRequest);
    if (status < 0)
        return status;
    const int tasks = params_.taskCount;
    int encCount = encRequest.NumFrameSuggested;
    const uint16_t memory = videoMemory_ ? VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET : VMQ_MEMTYPE_SYSTEM_MEMORY;
    if (vpp_) {
        status = vpp_->QueryIOSurf(&vppParams_, vppRequest);
        if (status < 0)
            return status;
        encCount += std::max<int>(1, vppRequest[1].NumFrameSuggested) + tasks - 2;
        vppRequest[0].NumFrameSuggested = uint16_t(std::max(1, vppRequest[0].NumFrameSuggested + tasks - 1));
        vppRequest[0].NumFrameMin = std::min(vppRequest[0].NumFrameMin, vppRequest[0].NumFrameSuggested);
        vppRequest[0].Type = uint16_t(VMQ_MEMTYPE_FROM_VPPIN | memory);
    } else {
        encCount += tasks - 1;
    }
    encRequest.NumFrameSuggested = uint16_t(std::max(1, encCount));
    encRequest.NumFrameMin = std::min(encRequest.NumFrameMin, encRequest.NumFrameSuggested);
    encRequest.Type = uint16_t(VMQ_MEMTYPE_FROM_ENCODE | (vpp_ ? VMQ_MEMTYPE_FROM_VPPOUT : 0) | memory);

    if ((status = MakeSurfaces(encRequest, &encResponse_, &encSurfaces_)) != VMQ_ERR_NONE)
        return status;
    if (vpp_ && (status = MakeSurfaces(vppRequest[0], &vppResponse_, &vppSurfaces_)) != VMQ_ERR_NONE)
        return status;
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::DeleteFrames()
{
    DropSurfaces(&encResponse_, &encSurfaces_);
    DropSurfaces(&vppResponse_, &vppSurfaces_);
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::LoadFrame(vmqFrameSurface* surface, const EncodeFrame* frame)
{
    // A frame in video memory is locked for writing only: nothing is fetched before the copy.
    VmqTaggedMemId pair = {ResolveMemId(surface->Data.MemId, nullptr), kLockWrite};
    const vmqMemId tagged = TagMemId(&pair);
    if (externalAllocator_) {
        vmqStatus status = allocator_->Lock(allocator_->pthis, tagged, &surface->Data);
        if (status != VMQ_ERR_NONE)
            return status;
    }
    vmqStatus status;
    switch (params_.colorFormat) {
    case kJpegColorYv12: status = LoadYv12Frame(surface, frame); break;
    case kJpegColorYuy2: status = LoadYuy2Frame(surface, frame); break;
    default: status = LoadNv12Frame(surface, frame); break;
    }
    if (externalAllocator_) {
        vmqStatus unlocked = allocator_->Unlock(allocator_->pthis, tagged, &surface->Data);
        if (status == VMQ_ERR_NONE)
            status = unlocked;
    }
    return status;
}

vmqStatus CMJpegEncoder::Encode(const EncodeFrame* frame)
{
    // A block stored for an earlier frame belongs to that still, whose buffer may be gone.
    exif_ = nullptr;
    return EncodeFrameNow(frame);
}

vmqStatus CMJpegEncoder::EncodeWithExif(const EncodeFrame* frame, const ExifBlock* exif)
{
    exif_ = exif;
    return EncodeFrameNow(frame);
}

vmqStatus CMJpegEncoder::EncodeFrameNow(const EncodeFrame* frame)
{
    if (!frame)
        return VMQ_ERR_NULL_PTR;
    if (!initialised_)
        return VMQ_ERR_NOT_INITIALIZED;
    EncTask* task = nullptr;
    vmqStatus status = pool_.GetFreeTask(&task);
    if (status != VMQ_ERR_NONE)
        return status;

    const uint16_t encIndex = WaitForFreeSurface(encSurfaces_.data(), uint32_t(encSurfaces_.size()));
    if (encIndex == kNoFreeSurface)
        return VMQ_ERR_MEMORY_ALLOC;
    vmqFrameSurface* encSurface = &encSurfaces_[encIndex];
    vmqFrameSurface* loadSurface = encSurface;
    if (vpp_) {
        const uint16_t vppIndex = WaitForFreeSurface(vppSurfaces_.data(), uint32_t(vppSurfaces_.size()));
        if (vppIndex == kNoFreeSurface)
            return VMQ_ERR_MEMORY_ALLOC;
        loadSurface = &vppSurfaces_[vppIndex];
    }
    if ((status = LoadFrame(loadSurface, frame)) != VMQ_ERR_NONE)
        return status;

    if (vpp_) {
        vmqSyncPoint vppPoint = nullptr;
        while (!vppPoint) {
            status = vpp_->RunFrameVPPAsync(loadSurface, encSurface, nullptr, &vppPoint);
            if (status == VMQ_WRN_DEVICE_BUSY)
                Sleep(1);
            else if (status < 0 && status != -11)
                return status;
        }
        task->dependencies.push_back(vppPoint);
    }

    status = EncodeIntoTask(encSurface, task);
    // A task whose encode failed stays free: the next still must not inherit this one's VPP step.
    if (status != VMQ_ERR_NONE && !task->syncPoint)
        task->dependencies.clear();
    return status;
}

vmqStatus CMJpegEncoder::EncodeIntoTask(vmqFrameSurface* surface, EncTask* task)
{
    for (;;) {
        vmqStatus status = encoder_->EncodeFrameAsync(nullptr, surface, &task->bitstream, &task->syncPoint);
        if (status == VMQ_ERR_NONE)
            return VMQ_ERR_NONE;
        if (status == VMQ_ERR_NOT_ENOUGH_BUFFER) {
            if ((status = ExtendBitstream(task)) != VMQ_ERR_NONE)
                return status;
            continue;
        }
        if (status < 0)
            return status;
        if (task->syncPoint)
            return VMQ_ERR_NONE;
        if (status == VMQ_WRN_DEVICE_BUSY)
            Sleep(1);
    }
}

vmqStatus CMJpegEncoder::ExtendBitstream(EncTask* task)
{
    vmqVideoParam current = {};
    vmqStatus status = encoder_->GetVideoParam(&current);
    if (status < 0)
        return status;
    // A failed extension keeps the task's buffer: the next still can still use it.
    return ExtendBitstreamBuffer(&task->bitstream, uint32_t(vmqVideoParamMfx(&current)->BufferSizeInKB) * 1000);
}

vmqStatus CMJpegEncoder::GetBitstream(uint8_t** bytes, uint32_t* length)
{
    if (bytes)
        *bytes = nullptr;
    if (length)
        *length = 0;
    if (!bytes || !length)
        return VMQ_ERR_NULL_PTR;
    EncTask* task = nullptr;
    for (uint32_t attempt = 0; attempt < kBitstreamTries; ++attempt) {
        if (pool_.SynchronizeFirstTask(&task) == VMQ_ERR_NONE && task)
            break;
        task = nullptr;
        Sleep(kBitstreamRetryMs);
    }
    const ExifBlock* exif = exif_;
    exif_ = nullptr;
    if (!task)
        return kJpegNoBitstream;
    vmqBitstream& bs = task->bitstream;
    // An encode that produced nothing is no JPEG.
    if (bs.DataLength == 0)
        return kJpegNoBitstream;
    if (exif) {
        if (bs.DataOffset != 0) {
            std::memmove(bs.Data, bs.Data + bs.DataOffset, bs.DataLength);
            bs.DataOffset = 0;
        }
        vmqStatus status = InsertExifAfterSoi(&bs.Data, exif, &bs.DataLength, &bs.MaxLength);
        if (status != VMQ_ERR_NONE)
            return status;
    }
    *bytes = bs.Data + bs.DataOffset;
    *length = bs.DataLength;
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::ReleaseTask() { return pool_.CompleteFirstTask(); }

vmqStatus CMJpegEncoder::UpdateParams(const JpegEncodeParams* params)
{
    if (!params)
        return VMQ_ERR_NULL_PTR;
    if (params->width == params_.width && params->height == params_.height &&
        params->outputWidth == params_.outputWidth && params->outputHeight == params_.outputHeight &&
        params->quality == params_.quality)
        return VMQ_ERR_NONE;
    params_.width = params->width;
    params_.height = params->height;
    params_.outputWidth = params->outputWidth;
    params_.outputHeight = params->outputHeight;
    params_.quality = params->quality;
    return Reset();
}

vmqStatus CMJpegEncoder::Close()
{
    // The wrappers close the runtime's encoder and VPP.
    delete encoder_;
    encoder_ = nullptr;
    delete vpp_;
    vpp_ = nullptr;
    DeleteFrames();
    DeleteAllocator();
    pool_.Close();
    session_.Close();
    exif_ = nullptr;
    initialised_ = false;
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::QueryCapability(JpegEncoderCapability* capability)
{
    if (!capability)
        return VMQ_ERR_NULL_PTR;
    *capability = JpegEncoderCapability{};
    capability->hardware = 1;
    VMQVideoSession temporary;
    VMQVideoSession* session = &session_;
    if (!initialised_) {
        vmqVersion version = ApiVersion();
        vmqStatus status =
            temporary.Init(videoMemory_ ? (VMQ_IMPL_AUTO_ANY | VMQ_IMPL_VIA_D3D11) : VMQ_IMPL_AUTO_ANY, &version);
        if (status < 0)
            return status;
        session = &temporary;
    }
    vmqStatus status = VMQ_ERR_NONE;
    vmqIMPL impl = 0;
    if ((status = session->QueryIMPL(&impl)) < 0)
        return status;
    if (IsHardware(impl)) {
        vmqVideoParam answer = {};
        status = VMQVideoENCODE_Query(*session, nullptr, &answer);
        if (status == VMQ_ERR_NONE) {
            const vmqInfoMFX& mfx = *vmqVideoParamMfx(&answer);
            capability->maxWidth = mfx.FrameInfo.Width;
            capability->maxHeight = mfx.FrameInfo.Height;
            capability->reserved = mfx.CodecProfile;
        } else if (status == VMQ_WRN_PARTIAL) {
            capability->hardware = 0;
            status = VMQ_ERR_NONE;
        }
    } else {
        capability->hardware = 0;
    }
    videoMemory_ = capability->hardware != 0;
    return status;
}
