/*
 * Puts a layer over a Direct3D 11 device so that it also answers ID3D11VideoDevice, and supplies
 * creation functions that decide when the layer is needed. VideoLayerDevice passes ordinary device
 * work to the wrapped inner_, makes video processor objects itself, and declines decoders and
 * content protection. Its Create must fill the inner pointers before the object is handed out,
 * since the forwarding methods use them unchecked. VideoStandInD3D11CreateDevice tries the
 * platform factory first and keeps its device only if OffersVideo accepts it. Otherwise control
 * goes through SoftVideoD3D11CreateDevice to CreateVideoLayerDevice, which hides Create behind a
 * plain ID3D11Device pointer.
 */
#include "platform/d3d11/video_device.h"

#include <new>

#include "platform/d3d11/soft_d3d11.h"
#include "platform/d3d11/video_context.h"
#include "platform/d3d11/video_processor.h"

using Microsoft::WRL::ComPtr;

namespace SoftD3D11 {

// Builds the layer in one call and hands the new object's own reference to the caller, so there is
// no AddRef on success. The out pointer must not be null; it is cleared first, so every failure
// leaves null there.
HRESULT VideoLayerDevice::Create(ID3D11Device* inner, VideoLayerDevice** out)
{
    *out = nullptr;
    if (inner == nullptr)
        return E_INVALIDARG;
    // Fetched before anything is allocated, so a device without this interface is turned away with
    // nothing to clean up. Enter, Leave and the protection methods later use the pointer without a
    // null check.
    ComPtr<ID3D10Multithread> multithread;
    if (FAILED(inner->QueryInterface(IID_PPV_ARGS(&multithread))))
        return E_NOINTERFACE;
    // The nothrow form turns a failed allocation into E_OUTOFMEMORY instead of letting an
    // exception cross the COM boundary.
    auto* device = new (std::nothrow) VideoLayerDevice;
    if (device == nullptr)
        return E_OUTOFMEMORY;
    // inner_ takes a reference of its own, so the caller may release its pointer as soon as Create
    // returns.
    device->inner_ = inner;
    device->innerMultithread_ = multithread;
    // The result is deliberately allowed to fail: innerDxgi_ then stays null, and QueryInterface
    // withholds the two DXGI interfaces.
    inner->QueryInterface(IID_PPV_ARGS(&device->innerDxgi_));
    inner->GetImmediateContext(&device->innerContext_);
    // The layer's context needs the inner immediate context, so that one has to be fetched first.
    device->context_.reset(new (std::nothrow) VideoLayerContext(device, device->innerContext_.Get()));
    if (!device->innerContext_ || !device->context_) {
        // Release rather than delete, so that the half-built object goes through the normal end of
        // life and its members drop the inner references they already hold.
        device->Release();
        return E_OUTOFMEMORY;
    }
    *out = device;
    return S_OK;
}

// Destroying context_ needs the complete VideoLayerContext type, which is included here.
VideoLayerDevice::~VideoLayerDevice() = default;

// Tells whether a resource came from the wrapped device. Creation calls on the layer are
// forwarded, so a resource made through it names the inner device as its owner, and the comparison
// is with inner_ rather than this. The resource must not be null.
bool VideoLayerDevice::Owns(ID3D11Resource* resource) const
{
    ComPtr<ID3D11Device> owner;
    resource->GetDevice(&owner);
    if (!owner)
        return false;
    // COM promises a stable pointer per object only for IUnknown; two other interface pointers to
    // one device may differ. Both sides are therefore converted before comparing. Testing a first
    // keeps two failed conversions, null and null, from counting as a match.
    ComPtr<IUnknown> a, b;
    owner.As(&a);
    inner_.As(&b);
    // mingw's ComPtr has no operator==: compare the pointers.
    return a && a.Get() == b.Get();
}

// Answers from a fixed table and never passes an unknown request to the inner device, because a
// pointer obtained there would bypass the layer. An interface missing from the table, such as
// ID3D11Device1, gives E_NOINTERFACE and a null result.
STDMETHODIMP VideoLayerDevice::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // One row of the table: an interface id and the conversion that yields its pointer. The class
    // has several COM bases at different addresses, and void* carries no type, so each row must
    // cast to the exact base before the type is lost.
    struct Face {
        const IID& iid;
        void* (*cast)(VideoLayerDevice*);
        bool dxgi;  // offered when the wrapped device has its DXGI face
    };
    // IUnknown and ID3D11Device share one cast on purpose: IUnknown is reachable through several
    // bases, and COM identity requires the same address every time. A new interface needs a row
    // here as well as a base class.
    static const Face kFaces[] = {
        {__uuidof(IUnknown), [](VideoLayerDevice* d) -> void* { return static_cast<ID3D11Device*>(d); }, false},
        {__uuidof(ID3D11Device), [](VideoLayerDevice* d) -> void* { return static_cast<ID3D11Device*>(d); }, false},
        {__uuidof(ID3D10Multithread), [](VideoLayerDevice* d) -> void* { return static_cast<ID3D10Multithread*>(d); },
         false},
        {__uuidof(IDXGIObject), [](VideoLayerDevice* d) -> void* { return static_cast<IDXGIDevice*>(d); }, true},
        {__uuidof(IDXGIDevice), [](VideoLayerDevice* d) -> void* { return static_cast<IDXGIDevice*>(d); }, true},
        {__uuidof(ID3D11VideoDevice), [](VideoLayerDevice* d) -> void* { return static_cast<ID3D11VideoDevice*>(d); },
         false},
    };
    for (const Face& face : kFaces) {
        // A DXGI request with innerDxgi_ null matches no row and falls out of the loop to
        // E_NOINTERFACE. This is what lets the IDXGIDevice methods below use innerDxgi_ without
        // checking it.
        if (IsEqualIID(iid, face.iid) && (!face.dxgi || innerDxgi_)) {
            *out = face.cast(this);
            // All interfaces share the one count in refs_, so it does not matter through which of
            // them the reference is later released.
            AddRef();
            return S_OK;
        }
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) VideoLayerDevice::AddRef() { return ++refs_; }

STDMETHODIMP_(ULONG) VideoLayerDevice::Release()
{
    // The new count is kept in a local because refs_ is gone once the object has deleted itself.
    ULONG left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

// Returns the layer's own context, not innerContext_, so that the caller's work keeps passing
// through the layer.
void STDMETHODCALLTYPE VideoLayerDevice::GetImmediateContext(ID3D11DeviceContext** context)
{
    if (context == nullptr)
        return;
    // context_ remains owned by the device; this adds the reference that the caller must release.
    context_->AddRef();
    *context = context_.get();
}

// IDXGIObject and IDXGIDevice.

HRESULT STDMETHODCALLTYPE VideoLayerDevice::GetParent(REFIID riid, void** parent)
{
    // Reached through an IDXGIObject or IDXGIDevice pointer, which QueryInterface gives out only
    // when innerDxgi_ is set. The same holds for the DXGI forwards that follow.
    return innerDxgi_->GetParent(riid, parent);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::GetAdapter(IDXGIAdapter** adapter) { return innerDxgi_->GetAdapter(adapter); }

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateSurface(const DXGI_SURFACE_DESC* desc, UINT surface_count,
                                                          DXGI_USAGE usage, const DXGI_SHARED_RESOURCE* shared_resource,
                                                          IDXGISurface** surface)
{
    return innerDxgi_->CreateSurface(desc, surface_count, usage, shared_resource, surface);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::QueryResourceResidency(IUnknown* const* resources, DXGI_RESIDENCY* residency,
                                                                   UINT resource_count)
{
    return innerDxgi_->QueryResourceResidency(resources, residency, resource_count);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::SetGPUThreadPriority(INT priority)
{
    return innerDxgi_->SetGPUThreadPriority(priority);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::GetGPUThreadPriority(INT* priority)
{
    return innerDxgi_->GetGPUThreadPriority(priority);
}

// ID3D11VideoDevice.

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* pDesc,
                                                                           ID3D11VideoProcessorEnumerator** ppEnum)
{
    // Create takes the description by reference, so a null one has to be refused before it is
    // dereferenced. The out pointer is cleared here because Create, which would otherwise receive
    // it, is not called.
    if (pDesc == nullptr) {
        if (ppEnum != nullptr)
            *ppEnum = nullptr;
        return E_INVALIDARG;
    }
    return SoftVideoProcessorEnumerator::Create(this, *pDesc, ppEnum);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateVideoProcessor(ID3D11VideoProcessorEnumerator* pEnum,
                                                                 UINT RateConversionIndex,
                                                                 ID3D11VideoProcessor** ppVideoProcessor)
{
    // Cleared before the arguments are judged, so a rejected call does not leave an old pointer
    // behind.
    if (ppVideoProcessor != nullptr)
        *ppVideoProcessor = nullptr;
    SoftVideoProcessorEnumerator* own = SoftVideoProcessorEnumerator::From(pEnum);
    // The enumerator must be recognised by From and must belong to this very device; one made by
    // another layer device is refused. Zero is the only rate conversion index accepted, so index 1
    // gives E_INVALIDARG even with a good enumerator.
    if (own == nullptr || own->Device() != this || RateConversionIndex != 0)
        return E_INVALIDARG;
    // The processor is built from the enumerator's description, which is why the enumerator has to
    // be converted to its concrete class first.
    return SoftVideoProcessor::Create(this, own->Desc(), ppVideoProcessor);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateVideoProcessorInputView(ID3D11Resource* pResource,
                                                                          ID3D11VideoProcessorEnumerator* pEnum,
                                                                          const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* pDesc,
                                                                          ID3D11VideoProcessorInputView** ppVPIView)
{
    // Nothing is checked here: the arguments, null ones included, reach the view's Create as
    // given, together with this device.
    return SoftVideoInputView::Create(this, pResource, pEnum, pDesc, ppVPIView);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateVideoProcessorOutputView(
    ID3D11Resource* pResource, ID3D11VideoProcessorEnumerator* pEnum, const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* pDesc,
    ID3D11VideoProcessorOutputView** ppVPOView)
{
    return SoftVideoOutputView::Create(this, pResource, pEnum, pDesc, ppVPOView);
}

// Decoders and content protection are not offered.

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateVideoDecoder(const D3D11_VIDEO_DECODER_DESC*,
                                                               const D3D11_VIDEO_DECODER_CONFIG*,
                                                               ID3D11VideoDecoder** ppDecoder)
{
    // Each refused creation call still clears its out pointer, so a caller that looks at the
    // pointer instead of the result sees null.
    if (ppDecoder != nullptr)
        *ppDecoder = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateAuthenticatedChannel(D3D11_AUTHENTICATED_CHANNEL_TYPE,
                                                                       ID3D11AuthenticatedChannel** ppAuthenticatedChannel)
{
    if (ppAuthenticatedChannel != nullptr)
        *ppAuthenticatedChannel = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateCryptoSession(const GUID*, const GUID*, const GUID*,
                                                                ID3D11CryptoSession** ppCryptoSession)
{
    if (ppCryptoSession != nullptr)
        *ppCryptoSession = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateVideoDecoderOutputView(ID3D11Resource*,
                                                                         const D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC*,
                                                                         ID3D11VideoDecoderOutputView** ppVDOVView)
{
    if (ppVDOVView != nullptr)
        *ppVDOVView = nullptr;
    return E_NOTIMPL;
}

// A count of zero leaves no valid index, which is why GetVideoDecoderProfile refuses whatever
// index it is given.
UINT STDMETHODCALLTYPE VideoLayerDevice::GetVideoDecoderProfileCount() { return 0; }

HRESULT STDMETHODCALLTYPE VideoLayerDevice::GetVideoDecoderProfile(UINT, GUID*) { return E_INVALIDARG; }

// Writes FALSE as well as failing, so a caller reading only the flag also learns that the format
// is unsupported.
HRESULT STDMETHODCALLTYPE VideoLayerDevice::CheckVideoDecoderFormat(const GUID*, DXGI_FORMAT, WINBOOL* pSupported)
{
    if (pSupported != nullptr)
        *pSupported = FALSE;
    return E_INVALIDARG;
}

// The zero count agrees with GetVideoDecoderConfig, which has no configuration to return for any
// index.
HRESULT STDMETHODCALLTYPE VideoLayerDevice::GetVideoDecoderConfigCount(const D3D11_VIDEO_DECODER_DESC*, UINT* pCount)
{
    if (pCount != nullptr)
        *pCount = 0;
    return E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::GetVideoDecoderConfig(const D3D11_VIDEO_DECODER_DESC*, UINT,
                                                                  D3D11_VIDEO_DECODER_CONFIG*)
{
    return E_INVALIDARG;
}

// The caps structure is left untouched, so its contents mean nothing after this call.
HRESULT STDMETHODCALLTYPE VideoLayerDevice::GetContentProtectionCaps(const GUID*, const GUID*,
                                                                     D3D11_VIDEO_CONTENT_PROTECTION_CAPS*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CheckCryptoKeyExchange(const GUID*, const GUID*, UINT, GUID*)
{
    return E_NOTIMPL;
}

// ID3D11Device and ID3D10Multithread, forwarded.

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateBuffer(const D3D11_BUFFER_DESC *pDesc, const D3D11_SUBRESOURCE_DATA *pInitialData, ID3D11Buffer **ppBuffer)
{
    // What this and the following creation forwards return belongs to the inner device, not to the
    // layer; Owns depends on that.
    return inner_->CreateBuffer(pDesc, pInitialData, ppBuffer);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateTexture1D(const D3D11_TEXTURE1D_DESC *pDesc, const D3D11_SUBRESOURCE_DATA *pInitialData, ID3D11Texture1D **ppTexture1D)
{
    return inner_->CreateTexture1D(pDesc, pInitialData, ppTexture1D);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC *pDesc, const D3D11_SUBRESOURCE_DATA *pInitialData, ID3D11Texture2D **ppTexture2D)
{
    return inner_->CreateTexture2D(pDesc, pInitialData, ppTexture2D);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateTexture3D(const D3D11_TEXTURE3D_DESC *pDesc, const D3D11_SUBRESOURCE_DATA *pInitialData, ID3D11Texture3D **ppTexture3D)
{
    return inner_->CreateTexture3D(pDesc, pInitialData, ppTexture3D);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateShaderResourceView(ID3D11Resource *pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC *pDesc, ID3D11ShaderResourceView **ppSRView)
{
    return inner_->CreateShaderResourceView(pResource, pDesc, ppSRView);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateUnorderedAccessView(ID3D11Resource *pResource, const D3D11_UNORDERED_ACCESS_VIEW_DESC *pDesc, ID3D11UnorderedAccessView **ppUAView)
{
    return inner_->CreateUnorderedAccessView(pResource, pDesc, ppUAView);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateRenderTargetView(ID3D11Resource *pResource, const D3D11_RENDER_TARGET_VIEW_DESC *pDesc, ID3D11RenderTargetView **ppRTView)
{
    return inner_->CreateRenderTargetView(pResource, pDesc, ppRTView);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateDepthStencilView(ID3D11Resource *pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC *pDesc, ID3D11DepthStencilView **ppDepthStencilView)
{
    return inner_->CreateDepthStencilView(pResource, pDesc, ppDepthStencilView);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *pInputElementDescs, UINT NumElements, const void *pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength, ID3D11InputLayout **ppInputLayout)
{
    return inner_->CreateInputLayout(pInputElementDescs, NumElements, pShaderBytecodeWithInputSignature, BytecodeLength, ppInputLayout);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateVertexShader(const void *pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage *pClassLinkage, ID3D11VertexShader **ppVertexShader)
{
    return inner_->CreateVertexShader(pShaderBytecode, BytecodeLength, pClassLinkage, ppVertexShader);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateGeometryShader(const void *pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage *pClassLinkage, ID3D11GeometryShader **ppGeometryShader)
{
    return inner_->CreateGeometryShader(pShaderBytecode, BytecodeLength, pClassLinkage, ppGeometryShader);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateGeometryShaderWithStreamOutput(const void *pShaderBytecode, SIZE_T BytecodeLength, const D3D11_SO_DECLARATION_ENTRY *pSODeclaration, UINT NumEntries, const UINT *pBufferStrides, UINT NumStrides, UINT RasterizedStream, ID3D11ClassLinkage *pClassLinkage, ID3D11GeometryShader **ppGeometryShader)
{
    return inner_->CreateGeometryShaderWithStreamOutput(pShaderBytecode, BytecodeLength, pSODeclaration, NumEntries, pBufferStrides, NumStrides, RasterizedStream, pClassLinkage, ppGeometryShader);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreatePixelShader(const void *pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage *pClassLinkage, ID3D11PixelShader **ppPixelShader)
{
    return inner_->CreatePixelShader(pShaderBytecode, BytecodeLength, pClassLinkage, ppPixelShader);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateHullShader(const void *pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage *pClassLinkage, ID3D11HullShader **ppHullShader)
{
    return inner_->CreateHullShader(pShaderBytecode, BytecodeLength, pClassLinkage, ppHullShader);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateDomainShader(const void *pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage *pClassLinkage, ID3D11DomainShader **ppDomainShader)
{
    return inner_->CreateDomainShader(pShaderBytecode, BytecodeLength, pClassLinkage, ppDomainShader);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateComputeShader(const void *pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage *pClassLinkage, ID3D11ComputeShader **ppComputeShader)
{
    return inner_->CreateComputeShader(pShaderBytecode, BytecodeLength, pClassLinkage, ppComputeShader);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateClassLinkage(ID3D11ClassLinkage **ppLinkage)
{
    return inner_->CreateClassLinkage(ppLinkage);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateBlendState(const D3D11_BLEND_DESC *pBlendStateDesc, ID3D11BlendState **ppBlendState)
{
    return inner_->CreateBlendState(pBlendStateDesc, ppBlendState);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *pDepthStencilDesc, ID3D11DepthStencilState **ppDepthStencilState)
{
    return inner_->CreateDepthStencilState(pDepthStencilDesc, ppDepthStencilState);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC *pRasterizerDesc, ID3D11RasterizerState **ppRasterizerState)
{
    return inner_->CreateRasterizerState(pRasterizerDesc, ppRasterizerState);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateSamplerState(const D3D11_SAMPLER_DESC *pSamplerDesc, ID3D11SamplerState **ppSamplerState)
{
    return inner_->CreateSamplerState(pSamplerDesc, ppSamplerState);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateQuery(const D3D11_QUERY_DESC *pQueryDesc, ID3D11Query **ppQuery)
{
    return inner_->CreateQuery(pQueryDesc, ppQuery);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreatePredicate(const D3D11_QUERY_DESC *pPredicateDesc, ID3D11Predicate **ppPredicate)
{
    return inner_->CreatePredicate(pPredicateDesc, ppPredicate);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateCounter(const D3D11_COUNTER_DESC *pCounterDesc, ID3D11Counter **ppCounter)
{
    return inner_->CreateCounter(pCounterDesc, ppCounter);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CreateDeferredContext(UINT ContextFlags, ID3D11DeviceContext **ppDeferredContext)
{
    // The inner device's deferred context is returned as it is; only the immediate context is
    // replaced by the layer's own.
    return inner_->CreateDeferredContext(ContextFlags, ppDeferredContext);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::OpenSharedResource(HANDLE hResource, REFIID ReturnedInterface, void **ppResource)
{
    return inner_->OpenSharedResource(hResource, ReturnedInterface, ppResource);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CheckFormatSupport(DXGI_FORMAT Format, UINT *pFormatSupport)
{
    // The support bits are the inner device's answer, unchanged; the layer adds none for its video
    // processor.
    return inner_->CheckFormatSupport(Format, pFormatSupport);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount, UINT *pNumQualityLevels)
{
    return inner_->CheckMultisampleQualityLevels(Format, SampleCount, pNumQualityLevels);
}

void STDMETHODCALLTYPE VideoLayerDevice::CheckCounterInfo(D3D11_COUNTER_INFO *pCounterInfo)
{
    inner_->CheckCounterInfo(pCounterInfo);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CheckCounter(const D3D11_COUNTER_DESC *pDesc, D3D11_COUNTER_TYPE *pType, UINT *pActiveCounters, LPSTR szName, UINT *pNameLength, LPSTR szUnits, UINT *pUnitsLength, LPSTR szDescription, UINT *pDescriptionLength)
{
    return inner_->CheckCounter(pDesc, pType, pActiveCounters, szName, pNameLength, szUnits, pUnitsLength, szDescription, pDescriptionLength);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::CheckFeatureSupport(D3D11_FEATURE Feature, void *pFeatureSupportData, UINT FeatureSupportDataSize)
{
    return inner_->CheckFeatureSupport(Feature, pFeatureSupportData, FeatureSupportDataSize);
}

// IDXGIObject declares the three private data methods with the same signatures as ID3D11Device, so
// one override serves both. Data set through either interface lands in inner_ and can be read back
// through the other.
HRESULT STDMETHODCALLTYPE VideoLayerDevice::GetPrivateData(REFGUID guid, UINT *pDataSize, void *pData)
{
    return inner_->GetPrivateData(guid, pDataSize, pData);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::SetPrivateData(REFGUID guid, UINT DataSize, const void *pData)
{
    return inner_->SetPrivateData(guid, DataSize, pData);
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::SetPrivateDataInterface(REFGUID guid, const IUnknown *pData)
{
    return inner_->SetPrivateDataInterface(guid, pData);
}

D3D_FEATURE_LEVEL STDMETHODCALLTYPE VideoLayerDevice::GetFeatureLevel()
{
    return inner_->GetFeatureLevel();
}

UINT STDMETHODCALLTYPE VideoLayerDevice::GetCreationFlags()
{
    return inner_->GetCreationFlags();
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::GetDeviceRemovedReason()
{
    return inner_->GetDeviceRemovedReason();
}

HRESULT STDMETHODCALLTYPE VideoLayerDevice::SetExceptionMode(UINT RaiseFlags)
{
    return inner_->SetExceptionMode(RaiseFlags);
}

UINT STDMETHODCALLTYPE VideoLayerDevice::GetExceptionMode()
{
    return inner_->GetExceptionMode();
}

// Takes the inner device's lock, as the layer adds none here. Code that locks through the layer
// and code that locks the inner device directly therefore exclude each other. Each Enter needs a
// matching Leave.
void STDMETHODCALLTYPE VideoLayerDevice::Enter()
{
    innerMultithread_->Enter();
}

void STDMETHODCALLTYPE VideoLayerDevice::Leave()
{
    innerMultithread_->Leave();
}

WINBOOL STDMETHODCALLTYPE VideoLayerDevice::SetMultithreadProtected(WINBOOL bMTProtect)
{
    return innerMultithread_->SetMultithreadProtected(bMTProtect);
}

WINBOOL STDMETHODCALLTYPE VideoLayerDevice::GetMultithreadProtected()
{
    return innerMultithread_->GetMultithreadProtected();
}
}  // namespace SoftD3D11

// Wraps any device that has ID3D10Multithread, without asking whether it already offers video;
// VideoCapableDevice makes that check. A null device comes back as E_INVALIDARG from Create.
HRESULT CreateVideoLayerDevice(ID3D11Device* device, ID3D11Device** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // A local of the concrete type is needed because Create writes a VideoLayerDevice pointer. The
    // assignment to out then converts it to the ID3D11Device base, adjusting the address if
    // necessary.
    SoftD3D11::VideoLayerDevice* layer = nullptr;
    HRESULT hr = SoftD3D11::VideoLayerDevice::Create(device, &layer);
    if (SUCCEEDED(hr))
        *out = layer;
    return hr;
}

// Has the parameter list of D3D11CreateDevice so that it can stand in for it, but ignores the
// adapter, driver type, software module and SDK version. Both device and context may be null when
// the caller does not want them.
HRESULT WINAPI SoftVideoD3D11CreateDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT flags,
                                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT,
                                          ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                          ID3D11DeviceContext** context)
{
    if (device != nullptr)
        *device = nullptr;
    if (context != nullptr)
        *context = nullptr;
    ComPtr<ID3D11Device> soft;
    // No context is requested, since the one from this device would not be the layer's. The
    // context is taken from the layer further down.
    HRESULT hr = SoftD3D11CreateDevice(levels, levelCount, flags, &soft, level, nullptr);
    if (FAILED(hr))
        return hr;
    // The layer holds its own reference to the wrapped device, so soft can let go of its reference
    // on return.
    ComPtr<ID3D11Device> layer;
    hr = CreateVideoLayerDevice(soft.Get(), &layer);
    if (FAILED(hr))
        return hr;
    // Must come before Detach, which empties layer.
    if (context != nullptr)
        layer->GetImmediateContext(context);
    // Detach passes the reference to the caller. If no device was wanted, layer releases it on
    // return instead.
    if (device != nullptr)
        *device = layer.Detach();
    return S_OK;
}

namespace {

// Null means that D3D11CreateDevice is used. Being atomic, the pointer can be replaced on one
// thread while another is creating a device.
std::atomic<PFN_D3D11_CREATE_DEVICE> g_platformFactory{nullptr};

// Asks the device itself and drops the reference at once. A VideoLayerDevice passes too, as its
// interface table lists ID3D11VideoDevice, so VideoCapableDevice hands such a device back instead
// of wrapping it a second time.
bool OffersVideo(ID3D11Device* device)
{
    ComPtr<ID3D11VideoDevice> video;
    return SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(&video)));
}

}  // namespace

// Affects only later calls to VideoStandInD3D11CreateDevice; a null factory brings back
// D3D11CreateDevice.
void SetPlatformD3D11DeviceFactory(PFN_D3D11_CREATE_DEVICE factory) { g_platformFactory = factory; }

// Returns the given device itself when it has video, or a layer around it when it does not. Either
// way the caller receives a new reference to release and keeps the one it already had.
HRESULT VideoCapableDevice(ID3D11Device* device, ID3D11Device** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (device == nullptr)
        return E_INVALIDARG;
    if (OffersVideo(device)) {
        device->AddRef();
        *out = device;
        return S_OK;
    }
    return CreateVideoLayerDevice(device, out);
}

HRESULT WINAPI VideoStandInD3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                             UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount,
                                             UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                             ID3D11DeviceContext** context)
{
    if (device != nullptr)
        *device = nullptr;
    if (context != nullptr)
        *context = nullptr;
    // Loaded once into a local, so the pointer tested for null is the same one that gets called
    // even if the factory changes in between.
    PFN_D3D11_CREATE_DEVICE create = g_platformFactory.load();
    if (create == nullptr)
        create = D3D11CreateDevice;
    ComPtr<ID3D11Device> platform;
    D3D_FEATURE_LEVEL reached = D3D_FEATURE_LEVEL(0);
    HRESULT hr = create(adapter, driverType, software, flags, levels, levelCount, sdkVersion, &platform, &reached,
                        nullptr);
    // Success alone is not enough: a factory may report it without delivering a device, and
    // OffersVideo would then call through null.
    if (SUCCEEDED(hr) && platform && OffersVideo(platform.Get())) {
        if (level != nullptr)
            *level = reached;
        // The context has to be fetched while platform still holds the device, before Detach
        // empties it.
        if (context != nullptr)
            platform->GetImmediateContext(context);
        if (device != nullptr)
            *device = platform.Detach();
        return S_OK;
    }
    // No platform device, or one without video: the stand-in at the same levels.
    platform.Reset();
    return SoftVideoD3D11CreateDevice(adapter, driverType, software, flags, levels, levelCount, sdkVersion, device,
                                      level, context);
}
