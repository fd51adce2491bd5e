/*
 * Turns one input surface into one output surface, either with the CPU kernels on mapped planes or
 * with the D3D11 video processor on textures. CheckVppParams accepts a configuration and extracts
 * the rotation angle from its extension buffers. VppFrames::Run then checks both surfaces against
 * that configuration and picks the path from its memory pattern. The device path builds its
 * processor on first use and keeps it until another device is passed. Run relies on par_ and
 * angle_ having passed CheckVppParams, since it tests only for the system pattern and treats
 * anything else as video memory.
 */
#include "platform/vmq/vmq_vpp_frames.h"

#include <initializer_list>

#include "platform/vmq/vpp_kernels.h"

using Microsoft::WRL::ComPtr;

namespace VmqStandIn {

namespace {

// Input and output must be in the same kind of memory: 0x11 here and 0x22 below are the two
// accepted patterns, and a mixed one such as 0x12 is refused.
constexpr uint16_t kVideoPattern = VMQ_IOPATTERN_IN_VIDEO_MEMORY | VMQ_IOPATTERN_OUT_VIDEO_MEMORY;
constexpr uint16_t kSystemPattern = VMQ_IOPATTERN_IN_SYSTEM_MEMORY | VMQ_IOPATTERN_OUT_SYSTEM_MEMORY;

bool IsEven(uint32_t v) { return v % 2 == 0; }

// A picture the kernels take: supported format, even crop inside the allocated size.
vmqStatus CheckFrameInfo(const vmqFrameInfo& info)
{
    // Unsupported formats are told apart from bad geometry by the status: VMQ_ERR_UNSUPPORTED
    // here, VMQ_ERR_REJECTED for sizes and crops.
    if (!VppKernels::IsSupportedFourCC(info.FourCC))
        return VMQ_ERR_UNSUPPORTED;
    // An empty size or crop is refused, as is a crop whose far edge passes the allocation: CropX
    // 1900 with CropW 40 ends at 1940 and fails for Width 1920. Later pointer arithmetic and
    // rectangles depend on this check.
    if (info.Width == 0 || info.Height == 0 || info.CropW == 0 || info.CropH == 0 || !IsEven(info.CropX) ||
        !IsEven(info.CropY) || !IsEven(info.CropW) || !IsEven(info.CropH) ||
        uint32_t{info.CropX} + info.CropW > info.Width || uint32_t{info.CropY} + info.CropH > info.Height)
        return VMQ_ERR_REJECTED;
    if (info.PicStruct != VMQ_PICSTRUCT_PROGRESSIVE)
        return VMQ_ERR_UNSUPPORTED;
    return VMQ_ERR_NONE;
}

// A surface of the configured format whose crop the kernels take.
vmqStatus CheckSurface(const vmqFrameSurface* surface, const vmqFrameInfo& configured)
{
    // Only the format has to match the configuration; size and crop are checked for consistency
    // within the surface itself and may differ from the configured ones. The surface pointer must
    // not be null.
    if (surface->Info.FourCC != configured.FourCC)
        return VMQ_ERR_REJECTED;
    return CheckFrameInfo(surface->Info);
}

DXGI_FORMAT TextureFormat(uint32_t fourcc)
{
    // Whatever is not NV12 maps to YUY2, so the format has to be checked with CheckFrameInfo
    // before this result means anything.
    return fourcc == VMQ_FOURCC_NV12 ? DXGI_FORMAT_NV12 : DXGI_FORMAT_YUY2;
}

RECT CropRect(const vmqFrameInfo& info)
{
    // RECT's right and bottom are exclusive: CropX 16 with CropW 640 gives 16 to 656.
    return RECT{LONG(info.CropX), LONG(info.CropY), LONG(info.CropX + info.CropW), LONG(info.CropY + info.CropH)};
}

// Planes of a frame in system memory: the surface's own pointers, or the allocator's lock.
class MappedFrame {
public:
    // Both pointers are borrowed and must outlive this object, because the destructor may still
    // call the allocator's Unlock.
    MappedFrame(vmqFrameAllocator* allocator, vmqFrameSurface* surface) : allocator_(allocator), surface_(surface) {}
    ~MappedFrame() { Unmap(); }
    // A copy would carry the locked flag along and unlock the same frame twice.
    MappedFrame(const MappedFrame&) = delete;
    MappedFrame& operator=(const MappedFrame&) = delete;

    vmqStatus Map()
    {
        // Pointers supplied by the surface win over its memory id. Nothing is locked then, so
        // locked_ stays false and Unmap does nothing.
        if (surface_->Data.Y != nullptr) {
            data_ = surface_->Data;
            return VMQ_ERR_NONE;
        }
        if (allocator_ == nullptr || allocator_->Lock == nullptr || surface_->Data.MemId == nullptr)
            return VMQ_ERR_NULL_PTR;
        vmqStatus st = allocator_->Lock(allocator_->pthis, surface_->Data.MemId, &data_);
        // Only negative values are errors. A positive status is a warning, and the frame counts as
        // locked.
        if (st < 0)
            return st;
        // Set before the plane pointer is tested, so a lock that yields no Y plane is still
        // released by Unmap.
        locked_ = true;
        return data_.Y != nullptr ? VMQ_ERR_NONE : VMQ_ERR_LOCK_MEMORY;
    }

    vmqStatus Unmap()
    {
        if (!locked_)
            return VMQ_ERR_NONE;
        // Cleared before the call, so the destructor does not unlock again after an explicit
        // Unmap, even one that failed.
        locked_ = false;
        return allocator_->Unlock ? allocator_->Unlock(allocator_->pthis, surface_->Data.MemId, &data_)
                                  : VMQ_ERR_NONE;
    }

    // Describes the crop alone, with plane pointers moved to its first pixel. Call it only after
    // Map has succeeded.
    VppKernels::Frame Picture() const
    {
        const vmqFrameInfo& info = surface_->Info;
        const bool packed = info.FourCC == VMQ_FOURCC_YUY2;
        VppKernels::Frame f = {};
        f.fourcc = info.FourCC;
        f.width = info.CropW;
        f.height = info.CropH;
        f.pitch = data_.Pitch;
        // With pitch 1024, CropX 4 and CropY 2, NV12 luma starts at 2 * 1024 + 4 = 2052; YUY2 has
        // two bytes per pixel and starts at 2056.
        f.y = data_.Y + size_t{info.CropY} * data_.Pitch + size_t{info.CropX} * (packed ? 2 : 1);
        // Chroma has half the rows, but a U and V pair spans two pixels in two bytes, so CropX is
        // not halved: the same crop starts at 1 * 1024 + 4 = 1028. An even CropX keeps the pointer
        // on a U byte. A missing plane stays null instead of becoming an offset from null.
        f.uv = packed || data_.UV == nullptr ? nullptr : data_.UV + size_t{info.CropY / 2u} * data_.Pitch + info.CropX;
        return f;
    }

private:
    vmqFrameAllocator* allocator_;
    vmqFrameSurface* surface_;
    vmqFrameData data_ = {};
    bool locked_ = false;
};

// The texture and array slice behind a frame in video memory.
vmqStatus FrameTexture(vmqFrameAllocator* allocator, const vmqFrameSurface* surface, ComPtr<ID3D11Texture2D>& texture,
                       UINT& slice)
{
    if (allocator == nullptr || allocator->GetHDL == nullptr)
        return VMQ_ERR_INVALID_HANDLE;
    vmqHDLPair pair = {};
    vmqStatus st = allocator->GetHDL(allocator->pthis, surface->Data.MemId, &pair);
    if (st < 0)
        return st;
    // The first handle is read as a COM interface pointer; QueryInterface confirms that it is a 2D
    // texture and takes a reference, which the caller's ComPtr releases.
    auto* resource = static_cast<IUnknown*>(pair.first);
    if (resource == nullptr || FAILED(resource->QueryInterface(IID_PPV_ARGS(&texture))))
        return VMQ_ERR_INVALID_HANDLE;
    // The second handle is no pointer but the array index stored in one: a value of 3 means slice
    // 3.
    slice = static_cast<UINT>(reinterpret_cast<uintptr_t>(pair.second));
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    const vmqFrameInfo& info = surface->Info;
    // The surface's description is only the caller's statement, so slice, format and crop are
    // compared with the real texture before views are made from them.
    if (slice >= desc.ArraySize || desc.Format != TextureFormat(info.FourCC) ||
        uint32_t{info.CropX} + info.CropW > desc.Width || uint32_t{info.CropY} + info.CropH > desc.Height)
        return VMQ_ERR_REJECTED;
    return VMQ_ERR_NONE;
}

}  // namespace

vmqStatus CheckVppParams(const vmqVideoParam* par, uint32_t* angle)
{
    if (par == nullptr)
        return VMQ_ERR_NULL_PTR;
    if (par->IOPattern != kVideoPattern && par->IOPattern != kSystemPattern)
        return VMQ_ERR_UNSUPPORTED;
    for (const vmqFrameInfo* info : {&par->vpp.In, &par->vpp.Out}) {
        vmqStatus st = CheckFrameInfo(*info);
        if (st != VMQ_ERR_NONE)
            return st;
    }
    // Without a rotation buffer the angle is 0. If several are given, the last one counts.
    uint32_t turn = 0;
    if (par->NumExtParam != 0 && par->ExtParam == nullptr)
        return VMQ_ERR_NULL_PTR;
    for (uint16_t i = 0; i < par->NumExtParam; ++i) {
        const vmqExtBuffer* b = par->ExtParam[i];
        if (b == nullptr)
            return VMQ_ERR_NULL_PTR;
        // This buffer lists the filters to use. Rotation is the only one accepted, and listing it
        // sets no angle; that comes from the rotation buffer itself.
        if (b->BufferId == VMQ_EXTBUFF_VPP_DOUSE) {
            if (b->BufferSz != sizeof(vmqExtVPPDoUse))
                return VMQ_ERR_REJECTED;
            auto* use = reinterpret_cast<const vmqExtVPPDoUse*>(b);
            if (use->NumAlg != 0 && use->AlgList == nullptr)
                return VMQ_ERR_NULL_PTR;
            for (uint32_t a = 0; a < use->NumAlg; ++a)
                if (use->AlgList[a] != VMQ_EXTBUFF_VPP_ROTATION)
                    return VMQ_ERR_UNSUPPORTED;
        } else if (b->BufferId == VMQ_EXTBUFF_VPP_ROTATION) {
            // The size is confirmed before the cast, because Angle is read through the larger
            // type.
            if (b->BufferSz != sizeof(vmqExtVPPRotation))
                return VMQ_ERR_REJECTED;
            turn = reinterpret_cast<const vmqExtVPPRotation*>(b)->Angle;
            if (turn != 0 && turn != 90 && turn != 180 && turn != 270)
                return VMQ_ERR_UNSUPPORTED;
        } else {
            return VMQ_ERR_UNSUPPORTED;
        }
    }
    // Written only once everything has passed, so a failed check leaves the caller's value
    // untouched. A null angle asks for the check alone.
    if (angle != nullptr)
        *angle = turn;
    return VMQ_ERR_NONE;
}

vmqStatus CheckVideoDevice(vmqHDL device)
{
    if (device == nullptr)
        return VMQ_ERR_INVALID_HANDLE;
    ComPtr<ID3D11VideoDevice> video;
    // The cast converts nothing, so the handle must hold an ID3D11Device pointer. The video
    // interface is queried only to see that it exists, and is released on return.
    if (FAILED(static_cast<ID3D11Device*>(device)->QueryInterface(IID_PPV_ARGS(&video))))
        return VMQ_ERR_UNSUPPORTED;
    return VMQ_ERR_NONE;
}

vmqStatus VppFrames::Run(vmqFrameAllocator* allocator, vmqHDL device, vmqFrameSurface* in, vmqFrameSurface* out)
{
    vmqStatus st = CheckSurface(in, par_.vpp.In);
    if (st == VMQ_ERR_NONE)
        st = CheckSurface(out, par_.vpp.Out);
    if (st != VMQ_ERR_NONE)
        return st;
    // The system-memory path returns before the device is looked at, so it works with a null
    // device.
    if (par_.IOPattern == kSystemPattern)
        return RunInMemory(allocator, in, out);
    if (device == nullptr)
        return VMQ_ERR_INVALID_HANDLE;
    return RunOnDevice(allocator, static_cast<ID3D11Device*>(device), in, out);
}

vmqStatus VppFrames::RunInMemory(vmqFrameAllocator* allocator, vmqFrameSurface* in, vmqFrameSurface* out)
{
    MappedFrame source(allocator, in);
    MappedFrame target(allocator, out);
    vmqStatus st = source.Map();
    // The target is locked only if the source could be mapped. The cleanup below is the same
    // either way, since Unmap ignores a frame that was not locked.
    if (st == VMQ_ERR_NONE)
        st = target.Map();
    if (st == VMQ_ERR_NONE) {
        const VppKernels::Frame from = source.Picture();
        const VppKernels::Frame to = target.Picture();
        if (!VppKernels::IsValidFrame(from) || !VppKernels::IsValidFrame(to))
            st = VMQ_ERR_REJECTED;
        else if (VppKernels::Process(from, to, angle_) != VppKernels::kOk)
            st = VMQ_ERR_MEMORY_ALLOC;
    }
    // Unmapped explicitly, not left to the destructors, so that a failing Unlock can be reported.
    // An earlier error takes precedence, then the target's status, then the source's.
    vmqStatus unmapped = target.Unmap();
    vmqStatus unmappedSource = source.Unmap();
    if (st == VMQ_ERR_NONE)
        st = unmapped != VMQ_ERR_NONE ? unmapped : unmappedSource;
    return st;
}

vmqStatus VppFrames::MakeProcessor(ID3D11Device* device)
{
    // The cache compares the device alone, so it relies on par_ staying unchanged while a
    // processor is held.
    if (processor_ && processorDevice_ == device)
        return VMQ_ERR_NONE;
    // Everything tied to the previous device is dropped first. If a later step fails, processor_
    // stays null and the next call starts over instead of using a half-built set.
    processor_.Reset();
    enumerator_.Reset();
    videoContext_.Reset();
    videoDevice_.Reset();
    processorDevice_ = nullptr;
    if (FAILED(device->QueryInterface(IID_PPV_ARGS(&videoDevice_))))
        return VMQ_ERR_UNSUPPORTED;
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    if (!context || FAILED(context.As(&videoContext_)))
        return VMQ_ERR_UNSUPPORTED;
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content = {};
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    content.InputFrameRate = {par_.vpp.In.FrameRateExtN, par_.vpp.In.FrameRateExtD};
    // The processor is described with the configured crop sizes, not the allocated ones: 1080 rows
    // for a picture in a 1088-row allocation.
    content.InputWidth = par_.vpp.In.CropW;
    content.InputHeight = par_.vpp.In.CropH;
    content.OutputFrameRate = {par_.vpp.Out.FrameRateExtN, par_.vpp.Out.FrameRateExtD};
    content.OutputWidth = par_.vpp.Out.CropW;
    content.OutputHeight = par_.vpp.Out.CropH;
    content.Usage = D3D11_VIDEO_USAGE_OPTIMAL_QUALITY;
    if (FAILED(videoDevice_->CreateVideoProcessorEnumerator(&content, &enumerator_)))
        return VMQ_ERR_DEVICE_FAILED;
    UINT inputFlags = 0, outputFlags = 0;
    // Support is asked per direction, as a device may read a format it cannot write. A successful
    // call is not enough; the matching flag must be set too.
    if (FAILED(enumerator_->CheckVideoProcessorFormat(TextureFormat(par_.vpp.In.FourCC), &inputFlags)) ||
        FAILED(enumerator_->CheckVideoProcessorFormat(TextureFormat(par_.vpp.Out.FourCC), &outputFlags)) ||
        (inputFlags & D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT) == 0 ||
        (outputFlags & D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT) == 0)
        return VMQ_ERR_UNSUPPORTED;
    if (FAILED(videoDevice_->CreateVideoProcessor(enumerator_.Get(), 0, &processor_)))
        return VMQ_ERR_DEVICE_FAILED;
    // Recorded last, so the device is remembered only together with a complete processor.
    processorDevice_ = device;
    return VMQ_ERR_NONE;
}

vmqStatus VppFrames::RunOnDevice(vmqFrameAllocator* allocator, ID3D11Device* device, vmqFrameSurface* in,
                                 vmqFrameSurface* out)
{
    ComPtr<ID3D11Texture2D> inTexture, outTexture;
    UINT inSlice = 0, outSlice = 0;
    vmqStatus st = FrameTexture(allocator, in, inTexture, inSlice);
    if (st == VMQ_ERR_NONE)
        st = FrameTexture(allocator, out, outTexture, outSlice);
    // Comes after both textures are resolved, so a bad surface does not cause a processor to be
    // built. The views below need the enumerator it creates.
    if (st == VMQ_ERR_NONE)
        st = MakeProcessor(device);
    if (st != VMQ_ERR_NONE)
        return st;

    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inDesc = {};
    inDesc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    inDesc.Texture2D.ArraySlice = inSlice;
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outDesc = {};
    D3D11_TEXTURE2D_DESC outTextureDesc = {};
    outTexture->GetDesc(&outTextureDesc);
    // The input view has a slice field of its own, but the plain 2D output view has none. An array
    // texture therefore needs the array form, limited to one slice; otherwise FrameTexture has
    // already ensured that the slice is 0.
    if (outTextureDesc.ArraySize > 1) {
        outDesc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2DARRAY;
        outDesc.Texture2DArray.FirstArraySlice = outSlice;
        outDesc.Texture2DArray.ArraySize = 1;
    } else {
        outDesc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
    }
    ComPtr<ID3D11VideoProcessorInputView> inView;
    ComPtr<ID3D11VideoProcessorOutputView> outView;
    if (FAILED(videoDevice_->CreateVideoProcessorInputView(inTexture.Get(), enumerator_.Get(), &inDesc, &inView)) ||
        FAILED(videoDevice_->CreateVideoProcessorOutputView(outTexture.Get(), enumerator_.Get(), &outDesc, &outView)))
        return VMQ_ERR_DEVICE_FAILED;

    const RECT source = CropRect(in->Info);
    const RECT target = CropRect(out->Info);
    ID3D11VideoProcessor* p = processor_.Get();
    // The processor keeps its state between blits, so format, rectangles and rotation are set
    // again for each frame, whose crops may differ from the last one's.
    videoContext_->VideoProcessorSetStreamFrameFormat(p, 0, D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE);
    videoContext_->VideoProcessorSetStreamSourceRect(p, 0, TRUE, &source);
    videoContext_->VideoProcessorSetStreamDestRect(p, 0, TRUE, &target);
    // The same rectangle as the stream's destination: the blit writes only inside the output crop,
    // with no border left to fill with background colour.
    videoContext_->VideoProcessorSetOutputTargetRect(p, TRUE, &target);
    D3D11_VIDEO_PROCESSOR_ROTATION rotation = D3D11_VIDEO_PROCESSOR_ROTATION_IDENTITY;
    if (angle_ == 90)
        rotation = D3D11_VIDEO_PROCESSOR_ROTATION_90;
    else if (angle_ == 180)
        rotation = D3D11_VIDEO_PROCESSOR_ROTATION_180;
    else if (angle_ == 270)
        rotation = D3D11_VIDEO_PROCESSOR_ROTATION_270;
    // The enable flag is passed as false for angle 0, which also turns off a rotation left from an
    // earlier state.
    videoContext_->VideoProcessorSetStreamRotation(p, 0, angle_ != 0, rotation);
    D3D11_VIDEO_PROCESSOR_STREAM stream = {};
    stream.Enable = TRUE;
    stream.pInputSurface = inView.Get();
    // One stream is submitted, with output frame index 0. Success means the device accepted the
    // blit; the GPU may finish it later.
    return SUCCEEDED(videoContext_->VideoProcessorBlt(p, outView.Get(), 0, 1, &stream)) ? VMQ_ERR_NONE
                                                                                       : VMQ_ERR_DEVICE_FAILED;
}

}  // namespace VmqStandIn
