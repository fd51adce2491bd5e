#include "encode/jpeg_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "encode/jpeg_encoder_exif.h"
#include "plugin/trace.h"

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

vmqStatus JpegSdkSession::Close()
{
    if (!session_)
        return VMQ_ERR_NONE;
    vmqStatus status = VMQClose(session_);
    session_ = nullptr;
    return status;
}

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
    if (params_.width == 0 || params_.height == 0)
        return VMQ_ERR_REJECTED;

    vmqVersion version = ApiVersion();
    vmqStatus status = session_.Init(videoMemory_ ? (VMQ_IMPL_AUTO_ANY | VMQ_IMPL_VIA_D3D11) : VMQ_IMPL_AUTO_ANY, &version);
    if (status < 0)
        return status;

    if (videoMemory_) {
        device_ = device;
        // No Direct3D 11 device of the encoder's own is made here.
        if (!device_)
            return kJpegDeviceFailed;
    }
    if ((status = CreateAllocator()) != VMQ_ERR_NONE || (status = InitEncParams()) != VMQ_ERR_NONE ||
        (status = InitVppParams()) != VMQ_ERR_NONE)
        return status;

    if (!encoder_) {
        encoder_ = new (std::nothrow) VMQVideoENCODE(session_);
        if (!encoder_)
            return VMQ_ERR_MEMORY_ALLOC;
    }
    vpp_ = NeedsVpp();

    status = encoder_->Close();
    if (status != VMQ_ERR_NONE && status != VMQ_ERR_NOT_INITIALIZED)
        return status;
    if (vpp_) {
        status = VMQVideoVPP_Close(session_);
        if (status != VMQ_ERR_NONE && status != VMQ_ERR_NOT_INITIALIZED)
            return status;
    }
    DeleteFrames();
    pool_.Close();
    if ((status = AllocFrames()) != VMQ_ERR_NONE)
        return status;

    if ((status = encoder_->Init(&encParams_)) < 0)
        return status;
    if (vpp_ && (status = VMQVideoVPP_Init(session_, &vppParams_)) < 0)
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
    return Init(&params_, device_);
}

vmqStatus CMJpegEncoder::InitEncParams()
{
    encParams_ = vmqVideoParam{};
    vmqInfoMFX& mfx = *vmqVideoParamMfx(&encParams_);
    mfx.CodecId = VMQ_CODEC_JPEG;
    mfx.CodecProfile = VMQ_PROFILE_JPEG_BASELINE;
    encParams_.IOPattern = videoMemory_ ? VMQ_IOPATTERN_IN_VIDEO_MEMORY : VMQ_IOPATTERN_IN_SYSTEM_MEMORY;
    vmqFrameInfo& fi = mfx.FrameInfo;
    fi.FourCC = FourCCOf(params_.colorFormat);
    fi.Width = Align(params_.width, 16);
    fi.Height = Align(params_.height, 2);
    // The picture is the frame; only the allocation is rounded, so no padding is encoded.
    fi.CropW = params_.width;
    fi.CropH = params_.height;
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
    const vmqFrameInfo& in = vmqVideoParamMfx(&encParams_)->FrameInfo;
    vppParams_.vpp.In = in;
    vmqFrameInfo& out = vppParams_.vpp.Out;
    out = in;
    out.FourCC = VMQ_FOURCC_NV12;
    out.Width = Align(in.Width, 16);
    out.Height = Align(in.Height, in.PicStruct == VMQ_PICSTRUCT_PROGRESSIVE ? 16 : 32);
    vppParams_.IOPattern = videoMemory_ ? (VMQ_IOPATTERN_IN_VIDEO_MEMORY | VMQ_IOPATTERN_OUT_VIDEO_MEMORY)
                                        : (VMQ_IOPATTERN_IN_SYSTEM_MEMORY | VMQ_IOPATTERN_OUT_SYSTEM_MEMORY);
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::CreateAllocator()
{
    if (videoMemory_) {
        if (!device_)
            return VMQ_ERR_NULL_PTR;
        vmqStatus status = session_.SetHandle(VMQ_HANDLE_D3D11_DEVICE, device_);
        if (status < 0)
            return status;
        // Frames in video memory need the Direct3D 11 frame allocator, which this build lacks.
        return VMQ_ERR_UNSUPPORTED;
    }
    allocator_ = true;
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::DeleteAllocator()
{
    allocator_ = false;
    externalAllocator_ = false;
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::MakeFrames(const vmqFrameAllocRequest& request, FrameSet* set)
{
    const uint32_t w = Align(request.Info.Width, 32), h = Align(request.Info.Height, 32);
    uint64_t bytes = 0;
    switch (request.Info.FourCC) {
    case VMQ_FOURCC_NV12:
    case VMQ_FOURCC_YV12: bytes = uint64_t(w) * h * 3 / 2; break;
    case VMQ_FOURCC_YUY2: bytes = uint64_t(w) * h * 2; break;
    default: return VMQ_ERR_UNSUPPORTED;
    }
    const uint16_t count = std::max<uint16_t>(1, request.NumFrameSuggested);
    for (uint16_t i = 0; i < count; ++i) {
        auto* block = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
        if (!block)
            return VMQ_ERR_MEMORY_ALLOC;
        set->blocks.push_back(block);
        vmqFrameSurface s = {};
        s.Info = request.Info;
        s.Data.Y = block;
        switch (request.Info.FourCC) {
        case VMQ_FOURCC_NV12:
            s.Data.Pitch = uint16_t(w);
            s.Data.UV = block + size_t(w) * h;
            s.Data.V = s.Data.UV + 1;
            break;
        case VMQ_FOURCC_YV12:
            s.Data.Pitch = uint16_t(w);
            s.Data.V = block + size_t(w) * h;
            s.Data.U = s.Data.V + size_t(w / 2) * (h / 2);
            break;
        default:
            s.Data.Pitch = uint16_t(2 * w);
            s.Data.U = block + 1;
            s.Data.V = block + 3;
            break;
        }
        set->surfaces.push_back(s);
    }
    return VMQ_ERR_NONE;
}

void CMJpegEncoder::FreeFrames(FrameSet* set)
{
    for (uint8_t* block : set->blocks)
        std::free(block);
    set->blocks.clear();
    set->surfaces.clear();
}

vmqStatus CMJpegEncoder::AllocFrames()
{
    vmqFrameAllocRequest encRequest = {};
    vmqFrameAllocRequest vppRequest[2] = {};
    vmqStatus status = encoder_->QueryIOSurf(&encParams_, &encRequest);
    if (status < 0)
        return status;
    const int tasks = params_.taskCount;
    int encCount = encRequest.NumFrameSuggested;
    const uint16_t memory = videoMemory_ ? VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET : VMQ_MEMTYPE_SYSTEM_MEMORY;
    if (vpp_) {
        status = VMQVideoVPP_QueryIOSurf(session_, &vppParams_, vppRequest);
        if (status < 0)
            return status;
        encCount += std::max<int>(1, vppRequest[1].NumFrameSuggested) + tasks - 2;
        vppRequest[0].NumFrameSuggested = uint16_t(std::max(1, vppRequest[0].NumFrameSuggested + tasks - 1));
        vppRequest[0].Type = uint16_t(VMQ_MEMTYPE_FROM_VPPIN | memory);
        // The encoder reads what the VPP writes.
        encRequest.Info = vppParams_.vpp.Out;
    } else {
        encCount += tasks - 1;
    }
    encRequest.NumFrameSuggested = uint16_t(std::max(1, encCount));
    encRequest.Type = uint16_t(VMQ_MEMTYPE_FROM_ENCODE | (vpp_ ? VMQ_MEMTYPE_FROM_VPPOUT : 0) | memory);

    if ((status = MakeFrames(encRequest, &encFrames_)) != VMQ_ERR_NONE)
        return status;
    if (vpp_ && (status = MakeFrames(vppRequest[0], &vppFrames_)) != VMQ_ERR_NONE)
        return status;
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::DeleteFrames()
{
    FreeFrames(&encFrames_);
    FreeFrames(&vppFrames_);
    return VMQ_ERR_NONE;
}

vmqStatus CMJpegEncoder::LoadFrame(vmqFrameSurface* surface, const EncodeFrame* frame)
{
    switch (params_.colorFormat) {
    case kJpegColorYv12: return LoadYv12Frame(surface, frame);
    case kJpegColorYuy2: return LoadYuy2Frame(surface, frame);
    default: return LoadNv12Frame(surface, frame);
    }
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

    const uint16_t encIndex = WaitForFreeSurface(encFrames_.surfaces.data(), uint32_t(encFrames_.surfaces.size()));
    if (encIndex == kNoFreeSurface)
        return VMQ_ERR_MEMORY_ALLOC;
    vmqFrameSurface* encSurface = &encFrames_.surfaces[encIndex];
    vmqFrameSurface* loadSurface = encSurface;
    if (vpp_) {
        const uint16_t vppIndex = WaitForFreeSurface(vppFrames_.surfaces.data(), uint32_t(vppFrames_.surfaces.size()));
        if (vppIndex == kNoFreeSurface)
            return VMQ_ERR_MEMORY_ALLOC;
        loadSurface = &vppFrames_.surfaces[vppIndex];
    }
    if ((status = LoadFrame(loadSurface, frame)) != VMQ_ERR_NONE)
        return status;

    if (vpp_) {
        vmqSyncPoint vppPoint = nullptr;
        while (!vppPoint) {
            status = VMQVideoVPP_RunFrameVPPAsync(session_, loadSurface, encSurface, nullptr, &vppPoint);
            if (status == VMQ_WRN_DEVICE_BUSY)
                Sleep(1);
            else if (status < 0 && status != -11)
                return status;
        }
        task->dependencies.push_back(vppPoint);
    }

    for (;;) {
        status = encoder_->EncodeFrameAsync(nullptr, encSurface, &task->bitstream, &task->syncPoint);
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
    delete encoder_;  // closes the runtime's encoder
    encoder_ = nullptr;
    if (vpp_)
        VMQVideoVPP_Close(session_);
    vpp_ = false;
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
    JpegSdkSession temporary;
    JpegSdkSession* session = &session_;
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
