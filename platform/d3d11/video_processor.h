// The video processor of the video layer: its enumerator, the processor with the state the
// video context sets on it, and the input and output views. A blit maps the input slice and
// the output slice through staging textures of the wrapped device and runs the pixel kernels
// of the runtime stand-in (rotation, then scaling, then format conversion).
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <atomic>

#include "platform/d3d11/private_data.h"

namespace SoftD3D11 {

// Declares the COM objects behind video processing: an enumerator, a processor, and input and
// output views. They share VideoChild, which supplies the reference count, the private data and
// the link to the owning device, so each class adds only its own data and identity. Objects come
// from static Create functions, and From leads back from a caller's interface pointer to the
// class. Settings live in the processor's VideoProcessorState, written through State(), while each
// view pins the texture and slice that it names for a Blt.
class VideoLayerDevice;

// State a video context sets on a processor. One input stream is offered.
struct VideoProcessorState {
    // Optional settings are a flag with the value beside it. The flag starts FALSE, so a zeroed
    // RECT or SIZE here means "not set", not an empty area.
    BOOL targetRectEnabled = FALSE;
    RECT targetRect = {};
    // Tells which half of the D3D11_VIDEO_COLOR union is valid: YCbCr when TRUE, RGBA when FALSE.
    // The two must be set together.
    BOOL backgroundYCbCr = FALSE;
    D3D11_VIDEO_COLOR background = {};
    D3D11_VIDEO_PROCESSOR_COLOR_SPACE outputColorSpace = {};
    D3D11_VIDEO_PROCESSOR_ALPHA_FILL_MODE alphaFillMode = D3D11_VIDEO_PROCESSOR_ALPHA_FILL_MODE_OPAQUE;
    // Matters only when the fill mode is SOURCE_STREAM.
    UINT alphaFillStream = 0;
    BOOL constrictionEnabled = FALSE;
    SIZE constriction = {};
    BOOL outputStereo = FALSE;

    // From here down are settings that the Direct3D API keeps per stream. They are stored once, so
    // offering a second stream would mean turning this half into an array.
    D3D11_VIDEO_FRAME_FORMAT frameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    D3D11_VIDEO_PROCESSOR_COLOR_SPACE streamColorSpace = {};
    D3D11_VIDEO_PROCESSOR_OUTPUT_RATE outputRate = D3D11_VIDEO_PROCESSOR_OUTPUT_RATE_NORMAL;
    BOOL repeatFrame = FALSE;
    // Meaningful only with the CUSTOM output rate; the 0/0 default is not a usable ratio.
    DXGI_RATIONAL customRate = {};
    BOOL sourceRectEnabled = FALSE;
    RECT sourceRect = {};
    BOOL destRectEnabled = FALSE;
    RECT destRect = {};
    BOOL alphaEnabled = FALSE;
    FLOAT alpha = 1.0f;
    BOOL aspectEnabled = FALSE;
    DXGI_RATIONAL sourceAspect = {};
    DXGI_RATIONAL destAspect = {};
    BOOL lumaKeyEnabled = FALSE;
    FLOAT lumaLower = 0.0f;
    FLOAT lumaUpper = 0.0f;
    // The one flag that starts TRUE, so it has to be switched off explicitly.
    BOOL autoProcessing = TRUE;
    BOOL rotationEnabled = FALSE;
    D3D11_VIDEO_PROCESSOR_ROTATION rotation = D3D11_VIDEO_PROCESSOR_ROTATION_IDENTITY;
};

// Answers the object itself to QueryInterface, so the layer tells its own objects from others.
extern const GUID kSoftVideoEnumeratorIid;
extern const GUID kSoftVideoProcessorIid;
extern const GUID kSoftVideoInputViewIid;
extern const GUID kSoftVideoOutputViewIid;

// The COM basics every child object of the layer shares.
template <typename Interface>
class VideoChild : public Interface {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The result of this thread's own decrement is kept in a local. Reading refs_ again could
        // see another thread's change, or memory already freed.
        ULONG left = --refs_;
        // The destructor is virtual, so deleting through this base also destroys the derived view,
        // processor or enumerator.
        if (left == 0)
            delete this;
        // The object may be gone by now, so only the local may be used here.
        return left;
    }
    // VideoLayerDevice is only forward-declared in this header, so code that uses its members has
    // to be defined where the full type is known.
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override
    {
        return privateData_.Get(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override
    {
        return privateData_.Set(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override
    {
        return privateData_.SetInterface(guid, data);
    }
    // Borrowed pointer: no reference is added, so it must not be kept beyond the life of this
    // object.
    VideoLayerDevice* Device() const { return device_; }

protected:
    explicit VideoChild(VideoLayerDevice* device);
    virtual ~VideoChild();
    // QueryInterface for the object's interfaces, ending with its own private id.
    HRESULT Query(REFIID iid, void** out, const IID& face, const GUID& own);

private:
    // Starts at 1, which is the creator's reference; handing a new object out needs no further
    // AddRef.
    std::atomic<ULONG> refs_{1};
    VideoLayerDevice* device_;  // one reference while the object lives
    PrivateData privateData_;
};

class SoftVideoProcessorEnumerator final : public VideoChild<ID3D11VideoProcessorEnumerator> {
public:
    static HRESULT Create(VideoLayerDevice* device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& desc,
                          ID3D11VideoProcessorEnumerator** out);
    // Callers can pass any implementation of the interface, so a plain static_cast would not do;
    // the private ids above make the distinction possible.
    static SoftVideoProcessorEnumerator* From(IUnknown* object);

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE GetVideoProcessorContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE CheckVideoProcessorFormat(DXGI_FORMAT format, UINT* flags) override;
    HRESULT STDMETHODCALLTYPE GetVideoProcessorCaps(D3D11_VIDEO_PROCESSOR_CAPS* caps) override;
    HRESULT STDMETHODCALLTYPE GetVideoProcessorRateConversionCaps(UINT index,
                                                                  D3D11_VIDEO_PROCESSOR_RATE_CONVERSION_CAPS* caps) override;
    HRESULT STDMETHODCALLTYPE GetVideoProcessorCustomRate(UINT index, UINT rateIndex,
                                                          D3D11_VIDEO_PROCESSOR_CUSTOM_RATE* rate) override;
    HRESULT STDMETHODCALLTYPE GetVideoProcessorFilterRange(D3D11_VIDEO_PROCESSOR_FILTER filter,
                                                           D3D11_VIDEO_PROCESSOR_FILTER_RANGE* range) override;

    // Refers into the enumerator; copy it if it has to outlive the object.
    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& Desc() const { return desc_; }

private:
    SoftVideoProcessorEnumerator(VideoLayerDevice* device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& desc)
        : VideoChild(device), desc_(desc)
    {
    }
    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc_;
};

class SoftVideoProcessor final : public VideoChild<ID3D11VideoProcessor> {
public:
    static HRESULT Create(VideoLayerDevice* device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& desc,
                          ID3D11VideoProcessor** out);
    static SoftVideoProcessor* From(IUnknown* object);

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    void STDMETHODCALLTYPE GetContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc) override;
    void STDMETHODCALLTYPE GetRateConversionCaps(D3D11_VIDEO_PROCESSOR_RATE_CONVERSION_CAPS* caps) override;

    // Gives direct write access to the stored settings. This class holds no lock for them, so a
    // setter and a Blt on the same processor must not overlap.
    VideoProcessorState& State() { return state_; }
    // One stream into the output view; null streams or views of another device are refused.
    HRESULT Blt(ID3D11VideoProcessorOutputView* view, UINT streamCount, const D3D11_VIDEO_PROCESSOR_STREAM* streams);

private:
    SoftVideoProcessor(VideoLayerDevice* device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& desc)
        : VideoChild(device), desc_(desc)
    {
    }
    // A copy of its own, so the processor does not depend on the enumerator staying alive.
    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc_;
    VideoProcessorState state_;
};

// A view of one array slice of a texture.
template <typename Interface, typename Desc>
class SoftVideoView : public VideoChild<Interface> {
public:
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override
    {
        if (resource == nullptr)
            return;
        // The caller receives a reference of its own and must release it. The null check comes
        // first so that no reference is added that nobody could release.
        texture_->AddRef();
        *resource = texture_.Get();
    }
    void STDMETHODCALLTYPE GetDesc(Desc* desc) override
    {
        if (desc != nullptr)
            *desc = desc_;
    }
    // Borrowed, unlike GetResource: valid while the view lives, with no reference to release.
    ID3D11Texture2D* Texture() const { return texture_.Get(); }
    UINT Slice() const { return slice_; }

protected:
    // The texture must not be null, because GetResource uses it unchecked.
    SoftVideoView(VideoLayerDevice* device, ID3D11Texture2D* texture, const Desc& desc, UINT slice)
        : VideoChild<Interface>(device), texture_(texture), desc_(desc), slice_(slice)
    {
    }

private:
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture_;
    const Desc desc_;
    // Kept apart from desc_ because input and output descriptions store the slice in different
    // fields; Slice() reads the same way for both.
    const UINT slice_;
};

// Storage and getters come from SoftVideoView. The inherited constructor stays protected, so
// outside code has to go through Create.
class SoftVideoInputView final
    : public SoftVideoView<ID3D11VideoProcessorInputView, D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC> {
public:
    static HRESULT Create(VideoLayerDevice* device, ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                          const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc, ID3D11VideoProcessorInputView** out);
    static SoftVideoInputView* From(IUnknown* object);
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

private:
    using SoftVideoView::SoftVideoView;
};

// A separate class with a private id of its own, so an input view cannot pass for an output view.
class SoftVideoOutputView final
    : public SoftVideoView<ID3D11VideoProcessorOutputView, D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC> {
public:
    static HRESULT Create(VideoLayerDevice* device, ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                          const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc, ID3D11VideoProcessorOutputView** out);
    static SoftVideoOutputView* From(IUnknown* object);
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

private:
    using SoftVideoView::SoftVideoView;
};

}  // namespace SoftD3D11
