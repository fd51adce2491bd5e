/*
 * Runs a video processor's blit on the CPU. Blt copies the input and output slices into staging
 * textures, maps them, lets VppKernels::Process fill the destination rectangle, and copies the
 * output slice back. The enumerator, the processor and the two views share VideoChild, which holds
 * the layer device and answers QueryInterface. Interface pointers passed in by callers are turned
 * back into these classes by From, through a private id, so foreign objects come out as null.
 * Device, format and slice are checked when a view is made; rectangles and rotation are read from
 * state_ at each Blt.
 */
#include "platform/d3d11/video_processor.h"

#include <new>
#include <type_traits>

#include "platform/d3d11/video_device.h"
#include "platform/vmq/vpp_kernels.h"

using Microsoft::WRL::ComPtr;

namespace SoftD3D11 {

// {8c2f61d0-4e0b-4b8e-9a11-5f3c2d7e6a01} .. 04
const GUID kSoftVideoEnumeratorIid = {0x8c2f61d0, 0x4e0b, 0x4b8e, {0x9a, 0x11, 0x5f, 0x3c, 0x2d, 0x7e, 0x6a, 0x01}};
// Each class needs an id of its own: OwnObject casts on the strength of the id alone, so two
// classes answering to the same one would be mistaken for each other.
const GUID kSoftVideoProcessorIid = {0x8c2f61d0, 0x4e0b, 0x4b8e, {0x9a, 0x11, 0x5f, 0x3c, 0x2d, 0x7e, 0x6a, 0x02}};
const GUID kSoftVideoInputViewIid = {0x8c2f61d0, 0x4e0b, 0x4b8e, {0x9a, 0x11, 0x5f, 0x3c, 0x2d, 0x7e, 0x6a, 0x03}};
const GUID kSoftVideoOutputViewIid = {0x8c2f61d0, 0x4e0b, 0x4b8e, {0x9a, 0x11, 0x5f, 0x3c, 0x2d, 0x7e, 0x6a, 0x04}};

namespace {

// The one gate for formats: views are refused and CheckVideoProcessorFormat reports no support for
// whatever fails here. A further format also needs its own case in FourCCOf and in
// MappedSlice::Picture.
bool ProcessorFormat(DXGI_FORMAT format) { return format == DXGI_FORMAT_NV12 || format == DXGI_FORMAT_YUY2; }

// Whatever is not NV12 is taken for YUY2, so the format must have passed ProcessorFormat first;
// ViewTexture sees to that for every view.
uint32_t FourCCOf(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_NV12 ? VppKernels::kFourCCNV12 : VppKernels::kFourCCYUY2;
}

// The object behind an interface of the layer's own, found by its private id.
template <typename Object>
Object* OwnObject(IUnknown* object, const GUID& own)
{
    if (object == nullptr)
        return nullptr;
    void* found = nullptr;
    if (FAILED(object->QueryInterface(own, &found)) || found == nullptr)
        return nullptr;
    // Query stores an Interface pointer, and this cast from void* goes straight to the concrete
    // class. It holds as long as the interface base starts at the object's own address, so a class
    // with another base in front of it would break the lookup.
    auto* typed = static_cast<Object*>(found);
    // QueryInterface added a reference; dropping it at once makes the result a borrowed pointer,
    // valid only while the caller's own reference lasts.
    typed->Release();  // the caller holds the object
    return typed;
}

// A texture of the wrapped device that the processor takes, and the slice the view names.
HRESULT ViewTexture(VideoLayerDevice* device, ID3D11Resource* resource, ComPtr<ID3D11Texture2D>& texture,
                    D3D11_TEXTURE2D_DESC& desc)
{
    // Ownership is tested first because the staging copies are made on the wrapped device and its
    // context, which cannot copy another device's resource. The query then turns away buffers and
    // 1D or 3D textures.
    if (resource == nullptr || !device->Owns(resource) || FAILED(resource->QueryInterface(IID_PPV_ARGS(&texture))))
        return E_INVALIDARG;
    texture->GetDesc(&desc);
    return ProcessorFormat(desc.Format) ? S_OK : E_INVALIDARG;
}

// One slice of a texture, copied into a staging texture and mapped.
class MappedSlice {
public:
    // The three pointers are borrowed without a reference, so device, context and texture must
    // outlive this object. Call Map first, then Picture, then WriteBack if the slice was written.
    MappedSlice(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture, UINT slice)
        : device_(device), context_(context), texture_(texture), slice_(slice)
    {
    }
    // Covers the paths that never reach WriteBack: the read-only input, and an output whose
    // processing failed. The staging copy is then dropped and the texture keeps its old pixels.
    ~MappedSlice()
    {
        if (mapped_)
            context_->Unmap(staging_.Get(), 0);
    }
    MappedSlice(const MappedSlice&) = delete;
    MappedSlice& operator=(const MappedSlice&) = delete;

    HRESULT Map(bool write)
    {
        texture_->GetDesc(&desc_);
        D3D11_TEXTURE2D_DESC desc = desc_;
        // A single mip level and array element put the copied slice in subresource 0, which the
        // Map, Unmap and copy calls below all name. Width, height and format stay those of the
        // texture, since Picture finds the planes from them.
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Usage = D3D11_USAGE_STAGING;
        // A staging texture may have no bind flags, and sharing flags taken over from the original
        // would make the creation fail.
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | (write ? D3D11_CPU_ACCESS_WRITE : 0);
        desc.MiscFlags = 0;
        HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &staging_);
        if (FAILED(hr))
            return hr;
        // The output keeps what lies outside the destination rectangle.
        context_->CopySubresourceRegion(staging_.Get(), 0, 0, 0, 0, texture_, slice_, nullptr);
        // Without the do-not-wait flag this blocks until the copy above has finished, so the
        // pixels are complete when it returns.
        hr = context_->Map(staging_.Get(), 0, write ? D3D11_MAP_READ_WRITE : D3D11_MAP_READ, 0, &mapped_data_);
        // Set only on success, so that the destructor never unmaps a texture that was not mapped.
        mapped_ = SUCCEEDED(hr);
        return hr;
    }

    void WriteBack()
    {
        // The staging texture has to be unmapped before it can be the source of a copy. Clearing
        // the flag keeps the destructor from unmapping it a second time.
        context_->Unmap(staging_.Get(), 0);
        mapped_ = false;
        context_->CopySubresourceRegion(texture_, slice_, 0, 0, 0, staging_.Get(), 0, nullptr);
    }

    // Describes the rectangle as pointers into the mapped memory, with no copy, so the frame dies
    // with the mapping. The rectangle must have passed UsableRect, as nothing is checked here.
    VppKernels::Frame Picture(const RECT& r) const
    {
        auto* base = static_cast<uint8_t*>(mapped_data_.pData);
        const size_t pitch = mapped_data_.RowPitch;
        VppKernels::Frame f = {};
        f.fourcc = FourCCOf(desc_.Format);
        f.width = UINT(r.right - r.left);
        f.height = UINT(r.bottom - r.top);
        f.pitch = pitch;
        if (desc_.Format == DXGI_FORMAT_NV12) {
            f.y = base + size_t(r.top) * pitch + size_t(r.left);
            // The interleaved chroma plane follows all the luma rows and has half as many. One U,V
            // pair serves two pixels, so the byte offset in a row equals left. With height 48,
            // pitch 256 and a rectangle starting at (16, 8), luma starts at 8*256+16 = 2064 and
            // chroma at 48*256+4*256+16 = 13328.
            f.uv = base + size_t(desc_.Height) * pitch + size_t(r.top / 2) * pitch + size_t(r.left);
        } else {
            // YUY2 packs two bytes per pixel in one plane, so left 16, top 8 and pitch 256 give
            // 8*256+32 = 2080. The uv pointer stays null.
            f.y = base + size_t(r.top) * pitch + 2 * size_t(r.left);
        }
        return f;
    }

private:
    ID3D11Device* device_;
    ID3D11DeviceContext* context_;
    ID3D11Texture2D* texture_;
    UINT slice_;
    D3D11_TEXTURE2D_DESC desc_ = {};
    ComPtr<ID3D11Texture2D> staging_;
    D3D11_MAPPED_SUBRESOURCE mapped_data_ = {};
    bool mapped_ = false;
};

// A rectangle the kernels take: inside the texture, even corners (the chroma is subsampled).
bool UsableRect(const RECT& r, const D3D11_TEXTURE2D_DESC& desc)
{
    // The sign and order tests come first, so right and bottom are known to be positive before the
    // casts to UINT. Empty rectangles fail too. In a 64x48 texture (0, 0, 64, 48) passes, while a
    // right edge of 63 fails as odd and 66 as outside.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= desc.Width &&
           UINT(r.bottom) <= desc.Height && r.left % 2 == 0 && r.top % 2 == 0 && r.right % 2 == 0 &&
           r.bottom % 2 == 0;
}

// Hands a new object to the caller (out is checked and cleared already).
template <typename Object, typename Interface>
HRESULT Handed(Object* made, Interface** out)
{
    // Expects the result of a nothrow new, where null means no memory. No reference is added here,
    // so the object must start out with the one the caller will release.
    if (made == nullptr)
        return E_OUTOFMEMORY;
    *out = made;
    return S_OK;
}

// What every view is made from: an out pointer, a description, an enumerator of this device and
// a texture of the wrapped device the processor takes.
template <typename Interface, typename Desc>
HRESULT ViewStart(VideoLayerDevice* device, ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                  const Desc* desc, Interface** out, ComPtr<ID3D11Texture2D>& texture, D3D11_TEXTURE2D_DESC& textureDesc)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // From gives null for a null or foreign enumerator. One made by another layer device is
    // refused as well, which keeps a view, its enumerator and its texture on the same device.
    SoftVideoProcessorEnumerator* own = SoftVideoProcessorEnumerator::From(enumerator);
    if (desc == nullptr || own == nullptr || own->Device() != device)
        return E_INVALIDARG;
    return ViewTexture(device, resource, texture, textureDesc);
}

uint32_t Degrees(D3D11_VIDEO_PROCESSOR_ROTATION rotation)
{
    switch (rotation) {
    case D3D11_VIDEO_PROCESSOR_ROTATION_90:
        return 90;
    case D3D11_VIDEO_PROCESSOR_ROTATION_180:
        return 180;
    case D3D11_VIDEO_PROCESSOR_ROTATION_270:
        return 270;
    // Identity and unknown values both mean no rotation.
    default:
        return 0;
    }
}

}  // namespace

template <typename Interface>
VideoChild<Interface>::VideoChild(VideoLayerDevice* device) : device_(device)
{
    // Each child holds a reference on the layer device, so the device and its wrapped context
    // outlive every view and processor made from it.
    static_cast<ID3D11Device*>(device_)->AddRef();
}

template <typename Interface>
VideoChild<Interface>::~VideoChild()
{
    static_cast<ID3D11Device*>(device_)->Release();
}

template <typename Interface>
void STDMETHODCALLTYPE VideoChild<Interface>::GetDevice(ID3D11Device** device)
{
    if (device == nullptr)
        return;
    // The caller gets the layer device, not the wrapped one, with a reference to release.
    static_cast<ID3D11Device*>(device_)->AddRef();
    *device = device_;
}

template <typename Interface>
HRESULT VideoChild<Interface>::Query(REFIID iid, void** out, const IID& face, const GUID& own)
{
    if (out == nullptr)
        return E_POINTER;
    // ID3D11View is answered only where the interface derives from it, that is by the two views
    // and not by the enumerator or the processor. The private id yields the same pointer as the
    // public face.
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(ID3D11DeviceChild)) ||
        IsEqualIID(iid, face) || IsEqualIID(iid, own) ||
        (std::is_base_of<ID3D11View, Interface>::value && IsEqualIID(iid, __uuidof(ID3D11View)))) {
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The template's members are defined in this file, so other files can link only against the
// instantiations listed here. A new kind of child needs a line of its own.
template class VideoChild<ID3D11VideoProcessorEnumerator>;
template class VideoChild<ID3D11VideoProcessor>;
template class VideoChild<ID3D11VideoProcessorInputView>;
template class VideoChild<ID3D11VideoProcessorOutputView>;

// Enumerator.

HRESULT SoftVideoProcessorEnumerator::Create(VideoLayerDevice* device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& desc,
                                             ID3D11VideoProcessorEnumerator** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // The sizes are tested for zero and later handed back on request; Blt takes its sizes from the
    // textures, not from this description.
    if (desc.InputWidth == 0 || desc.InputHeight == 0 || desc.OutputWidth == 0 || desc.OutputHeight == 0)
        return E_INVALIDARG;
    // Interlaced content is refused here, so the processing further on has no fields to deal with.
    if (desc.InputFrameFormat != D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE)
        return E_NOTIMPL;
    return Handed(new (std::nothrow) SoftVideoProcessorEnumerator(device, desc), out);
}

SoftVideoProcessorEnumerator* SoftVideoProcessorEnumerator::From(IUnknown* object)
{
    return OwnObject<SoftVideoProcessorEnumerator>(object, kSoftVideoEnumeratorIid);
}

STDMETHODIMP SoftVideoProcessorEnumerator::QueryInterface(REFIID iid, void** out)
{
    return Query(iid, out, __uuidof(ID3D11VideoProcessorEnumerator), kSoftVideoEnumeratorIid);
}

HRESULT STDMETHODCALLTYPE SoftVideoProcessorEnumerator::GetVideoProcessorContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc)
{
    if (desc == nullptr)
        return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SoftVideoProcessorEnumerator::CheckVideoProcessorFormat(DXGI_FORMAT format, UINT* flags)
{
    // An unsupported format is a successful answer with zero flags, not an error.
    if (flags == nullptr)
        return E_INVALIDARG;
    *flags = ProcessorFormat(format)
                 ? D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT | D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT
                 : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SoftVideoProcessorEnumerator::GetVideoProcessorCaps(D3D11_VIDEO_PROCESSOR_CAPS* caps)
{
    if (caps == nullptr)
        return E_INVALIDARG;
    *caps = D3D11_VIDEO_PROCESSOR_CAPS{};
    caps->FeatureCaps = D3D11_VIDEO_PROCESSOR_FEATURE_CAPS_ROTATION;
    // These counts match what the other methods accept: rate conversion index 0 alone, and exactly
    // one stream in Blt. Fields left at zero promise nothing.
    caps->RateConversionCapsCount = 1;
    caps->MaxInputStreams = 1;
    caps->MaxStreamStates = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SoftVideoProcessorEnumerator::GetVideoProcessorRateConversionCaps(
    UINT index, D3D11_VIDEO_PROCESSOR_RATE_CONVERSION_CAPS* caps)
{
    if (caps == nullptr || index != 0)
        return E_INVALIDARG;
    *caps = D3D11_VIDEO_PROCESSOR_RATE_CONVERSION_CAPS{};
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SoftVideoProcessorEnumerator::GetVideoProcessorCustomRate(UINT, UINT,
                                                                                   D3D11_VIDEO_PROCESSOR_CUSTOM_RATE*)
{
    return E_INVALIDARG;  // no custom rates
}

HRESULT STDMETHODCALLTYPE SoftVideoProcessorEnumerator::GetVideoProcessorFilterRange(D3D11_VIDEO_PROCESSOR_FILTER,
                                                                                    D3D11_VIDEO_PROCESSOR_FILTER_RANGE*)
{
    return E_INVALIDARG;  // no filters
}

// Processor.

HRESULT SoftVideoProcessor::Create(VideoLayerDevice* device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& desc,
                                   ID3D11VideoProcessor** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    return Handed(new (std::nothrow) SoftVideoProcessor(device, desc), out);
}

SoftVideoProcessor* SoftVideoProcessor::From(IUnknown* object)
{
    return OwnObject<SoftVideoProcessor>(object, kSoftVideoProcessorIid);
}

STDMETHODIMP SoftVideoProcessor::QueryInterface(REFIID iid, void** out)
{
    return Query(iid, out, __uuidof(ID3D11VideoProcessor), kSoftVideoProcessorIid);
}

void STDMETHODCALLTYPE SoftVideoProcessor::GetContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc)
{
    if (desc != nullptr)
        *desc = desc_;
}

void STDMETHODCALLTYPE SoftVideoProcessor::GetRateConversionCaps(D3D11_VIDEO_PROCESSOR_RATE_CONVERSION_CAPS* caps)
{
    if (caps != nullptr)
        *caps = D3D11_VIDEO_PROCESSOR_RATE_CONVERSION_CAPS{};
}

HRESULT SoftVideoProcessor::Blt(ID3D11VideoProcessorOutputView* view, UINT streamCount,
                                const D3D11_VIDEO_PROCESSOR_STREAM* streams)
{
    if (view == nullptr || streams == nullptr || streamCount != 1)
        return E_INVALIDARG;
    const D3D11_VIDEO_PROCESSOR_STREAM& stream = streams[0];
    // A disabled stream succeeds and leaves the output as it was, before the views are even looked
    // at.
    if (!stream.Enable)
        return S_OK;
    SoftVideoInputView* input = SoftVideoInputView::From(stream.pInputSurface);
    SoftVideoOutputView* output = SoftVideoOutputView::From(view);
    // Both views must come from this processor's device, because the copies below run on that
    // device's wrapped context.
    if (input == nullptr || output == nullptr || input->Device() != Device() || output->Device() != Device())
        return E_INVALIDARG;

    D3D11_TEXTURE2D_DESC inDesc = {}, outDesc = {};
    input->Texture()->GetDesc(&inDesc);
    output->Texture()->GetDesc(&outDesc);
    // Without an enabled rectangle the whole texture is used. The default goes through UsableRect
    // as well, so a texture with an odd side is refused unless an even rectangle is set.
    const RECT source = state_.sourceRectEnabled ? state_.sourceRect : RECT{0, 0, LONG(inDesc.Width), LONG(inDesc.Height)};
    const RECT dest = state_.destRectEnabled ? state_.destRect : RECT{0, 0, LONG(outDesc.Width), LONG(outDesc.Height)};
    if (!UsableRect(source, inDesc) || !UsableRect(dest, outDesc))
        return E_INVALIDARG;
    const uint32_t angle = state_.rotationEnabled ? Degrees(state_.rotation) : 0;

    ID3D11Device* inner = Device()->Inner();
    ID3D11DeviceContext* context = Device()->InnerContext();
    // Input and output get separate staging copies, so the source pixels stay unchanged during
    // processing even when both views name the same slice.
    MappedSlice from(inner, context, input->Texture(), input->Slice());
    MappedSlice to(inner, context, output->Texture(), output->Slice());
    HRESULT hr = from.Map(false);
    if (SUCCEEDED(hr))
        hr = to.Map(true);
    if (FAILED(hr))
        return hr;
    // Only success writes back. On either failure the destructors unmap both copies and the output
    // texture is untouched.
    switch (VppKernels::Process(from.Picture(source), to.Picture(dest), angle)) {
    case VppKernels::kOk:
        to.WriteBack();
        return S_OK;
    case VppKernels::kNoMemory:
        return E_OUTOFMEMORY;
    default:
        return E_INVALIDARG;
    }
}

// Views.

HRESULT SoftVideoInputView::Create(VideoLayerDevice* device, ID3D11Resource* resource,
                                   ID3D11VideoProcessorEnumerator* enumerator,
                                   const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc, ID3D11VideoProcessorInputView** out)
{
    ComPtr<ID3D11Texture2D> texture;
    D3D11_TEXTURE2D_DESC textureDesc = {};
    HRESULT hr = ViewStart(device, resource, enumerator, desc, out, texture, textureDesc);
    if (FAILED(hr))
        return hr;
    // A FourCC of zero means the texture's own format; overriding it is not supported. The slice
    // is checked against the array size here because Blt uses it as it stands.
    if (desc->ViewDimension != D3D11_VPIV_DIMENSION_TEXTURE2D || desc->FourCC != 0 || desc->Texture2D.MipSlice != 0 ||
        desc->Texture2D.ArraySlice >= textureDesc.ArraySize)
        return E_INVALIDARG;
    return Handed(new (std::nothrow) SoftVideoInputView(device, texture.Get(), *desc, desc->Texture2D.ArraySlice),
                  out);
}

SoftVideoInputView* SoftVideoInputView::From(IUnknown* object)
{
    return OwnObject<SoftVideoInputView>(object, kSoftVideoInputViewIid);
}

STDMETHODIMP SoftVideoInputView::QueryInterface(REFIID iid, void** out)
{
    return Query(iid, out, __uuidof(ID3D11VideoProcessorInputView), kSoftVideoInputViewIid);
}

HRESULT SoftVideoOutputView::Create(VideoLayerDevice* device, ID3D11Resource* resource,
                                    ID3D11VideoProcessorEnumerator* enumerator,
                                    const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                    ID3D11VideoProcessorOutputView** out)
{
    ComPtr<ID3D11Texture2D> texture;
    D3D11_TEXTURE2D_DESC textureDesc = {};
    HRESULT hr = ViewStart(device, resource, enumerator, desc, out, texture, textureDesc);
    if (FAILED(hr))
        return hr;
    // A plain 2D view has no slice field and stands for slice 0, even on an array texture.
    UINT slice = 0;
    if (desc->ViewDimension == D3D11_VPOV_DIMENSION_TEXTURE2D) {
        if (desc->Texture2D.MipSlice != 0)
            return E_INVALIDARG;
    } else if (desc->ViewDimension == D3D11_VPOV_DIMENSION_TEXTURE2DARRAY) {
        const D3D11_TEX2D_ARRAY_VPOV& a = desc->Texture2DArray;
        // One blit writes one slice, so a view spanning several is refused. For an array of 4,
        // FirstArraySlice 3 with ArraySize 1 passes, while 4 is out of range.
        if (a.MipSlice != 0 || a.ArraySize != 1 || a.FirstArraySlice >= textureDesc.ArraySize)
            return E_INVALIDARG;
        slice = a.FirstArraySlice;
    } else {
        return E_INVALIDARG;
    }
    return Handed(new (std::nothrow) SoftVideoOutputView(device, texture.Get(), *desc, slice), out);
}

SoftVideoOutputView* SoftVideoOutputView::From(IUnknown* object)
{
    return OwnObject<SoftVideoOutputView>(object, kSoftVideoOutputViewIid);
}

STDMETHODIMP SoftVideoOutputView::QueryInterface(REFIID iid, void** out)
{
    return Query(iid, out, __uuidof(ID3D11VideoProcessorOutputView), kSoftVideoOutputViewIid);
}

}  // namespace SoftD3D11
