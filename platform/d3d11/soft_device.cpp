/*
 * Builds the device object, answers its COM interfaces and turns texture requests into
 * system-memory textures. SoftD3D11CreateDevice picks a feature level, SoftDevice::Create makes
 * the device together with its one immediate context, and CreateTexture2D checks a description
 * before SoftTexture2D allocates. Test controls sit in atomic counters: FailTextureCreation and
 * SetStillDrawing load a number of refusals, which CreateTexture2D and TakeStillDrawing use up one
 * at a time. The lock taken by Enter and Leave is the one handed out through Lock(). Creation
 * methods without support share one helper that clears the output and answers E_NOTIMPL.
 */
#include "platform/d3d11/soft_device.h"

#include <new>

#include "platform/d3d11/soft_context.h"
#include "platform/d3d11/soft_texture.h"

namespace SoftD3D11 {

namespace {

// Largest 2-D texture and array of feature level 11.
constexpr UINT kMaxDimension = 16384;
constexpr UINT kMaxArraySize = 2048;

// T is deduced from the output pointer, so one helper serves every interface type and also the
// void** outputs of GetParent and the OpenSharedResource calls.
template <typename T>
HRESULT NotOffered(T** out)
{
    // The output is cleared even on failure, so a caller that releases whatever it received finds
    // null rather than an uninitialised pointer.
    if (out != nullptr)
        *out = nullptr;
    return E_NOTIMPL;
}

// The platform's rules for a description, as far as this device keeps textures at all.
HRESULT CheckDescription(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                         const FormatLayout** layout)
{
    // Descriptions that are wrong in themselves answer E_INVALIDARG before the E_NOTIMPL test for
    // those this device does not keep. A sample count of 0 is therefore E_INVALIDARG, while a
    // count of 4 with quality 0 reaches the next test and gives E_NOTIMPL.
    if (desc.Format == DXGI_FORMAT_UNKNOWN || desc.Width == 0 || desc.Height == 0 || desc.Width > kMaxDimension ||
        desc.Height > kMaxDimension || desc.ArraySize == 0 || desc.ArraySize > kMaxArraySize ||
        desc.SampleDesc.Count == 0 || desc.SampleDesc.Quality != 0)
        return E_INVALIDARG;
    *layout = FindFormatLayout(desc.Format);
    // The null test has to come before the alignment test below, which reads through *layout.
    // MipLevels of 0, the request for a full mip chain, is refused here too, since exactly one
    // level is kept.
    if (*layout == nullptr || desc.MipLevels != 1 || desc.SampleDesc.Count != 1)
        return E_NOTIMPL;
    // Formats with subsampled chroma need whole blocks of pixels. Where widthAlign is 2, a width
    // of 641 leaves a remainder of 1 and is refused, while 640 passes.
    if (desc.Width % (*layout)->widthAlign != 0 || desc.Height % (*layout)->heightAlign != 0)
        return E_INVALIDARG;
    const UINT access = desc.CPUAccessFlags;
    switch (desc.Usage) {
    case D3D11_USAGE_DEFAULT:
        // The CPU cannot map a default texture here, so any access flag is a contradiction. Its
        // contents change through copies and UpdateSubresource.
        if (access != 0)
            return E_INVALIDARG;
        break;
    case D3D11_USAGE_IMMUTABLE:
        // An immutable texture cannot be written after creation, so it must bring its contents
        // with it.
        if (access != 0 || initial == nullptr)
            return E_INVALIDARG;
        break;
    case D3D11_USAGE_DYNAMIC:
        // Dynamic textures take write access exactly: read alone, or read and write together,
        // fails the comparison. They are also limited to a single array slice.
        if (access != D3D11_CPU_ACCESS_WRITE || desc.ArraySize != 1)
            return E_INVALIDARG;
        break;
    case D3D11_USAGE_STAGING:
        // Staging textures cannot be bound to the pipeline and need at least one CPU access flag.
        // Masking out read and write leaves only foreign bits, so any nonzero remainder is
        // refused.
        if (desc.BindFlags != 0 || access == 0 ||
            (access & ~static_cast<UINT>(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) != 0)
            return E_INVALIDARG;
        break;
    default:
        return E_INVALIDARG;
    }
    if (initial != nullptr) {
        // Bytes in one row of the first plane. The width is widened to 64 bits and multiplied
        // before the division, so a fractional ratio is not rounded away early: at 2/1 bytes a
        // pixel, 1920 pixels need 3840 bytes and a pitch of 3839 is refused.
        const uint64_t rowBytes = uint64_t{desc.Width} * (*layout)->planes[0].bytesNum / (*layout)->planes[0].bytesDen;
        // With one mip level, slice i is also subresource i, so the caller must supply ArraySize
        // entries in initial; the array's own length cannot be checked here.
        for (UINT i = 0; i < desc.ArraySize; ++i)
            if (initial[i].pSysMem == nullptr || initial[i].SysMemPitch < rowBytes)
                return E_INVALIDARG;
    }
    return S_OK;
}

}  // namespace

// The object is not usable yet after this: context_ is still null until Create fills it.
SoftDevice::SoftDevice(D3D_FEATURE_LEVEL level, UINT flags) : level_(level), flags_(flags) {}

// Defined here because unique_ptr needs the complete SoftContext to delete it, and the header only
// forward-declares that class.
SoftDevice::~SoftDevice() = default;

// On success the caller owns the single reference that refs_ starts with. On failure *out stays
// null and nothing is left allocated.
HRESULT SoftDevice::Create(D3D_FEATURE_LEVEL level, UINT flags, SoftDevice** out)
{
    *out = nullptr;
    SoftDevice* device = new (std::nothrow) SoftDevice(level, flags);
    if (device == nullptr)
        return E_OUTOFMEMORY;
    // The context receives a pointer to its device, so the device has to exist first. The nothrow
    // form turns a failed allocation into a null that is tested below, and no exception crosses
    // the COM boundary from the allocation itself.
    device->context_.reset(new (std::nothrow) SoftContext(device));
    if (!device->context_) {
        // Nobody else has seen the device yet, so it is deleted directly instead of through
        // Release.
        delete device;
        return E_OUTOFMEMORY;
    }
    *out = device;
    return S_OK;
}

STDMETHODIMP SoftDevice::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // Pairs an interface id with the cast that gives the matching pointer. With several base
    // classes each interface sits at its own address inside the object, so returning plain this
    // for all of them would hand out the wrong vtable.
    struct Face {
        const IID& iid;
        void* (*cast)(SoftDevice*);
    };
    // IUnknown goes through ID3D11Device1 by choice of one fixed base: COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object, so every query for it must
    // return the same address. A new interface needs both a base class and a row here.
    static const Face kFaces[] = {
        {__uuidof(IUnknown), [](SoftDevice* d) -> void* { return static_cast<ID3D11Device1*>(d); }},
        {__uuidof(ID3D11Device), [](SoftDevice* d) -> void* { return static_cast<ID3D11Device1*>(d); }},
        {__uuidof(ID3D11Device1), [](SoftDevice* d) -> void* { return static_cast<ID3D11Device1*>(d); }},
        {__uuidof(ID3D10Multithread), [](SoftDevice* d) -> void* { return static_cast<ID3D10Multithread*>(d); }},
        {__uuidof(IDXGIObject), [](SoftDevice* d) -> void* { return static_cast<IDXGIDevice*>(d); }},
        {__uuidof(IDXGIDevice), [](SoftDevice* d) -> void* { return static_cast<IDXGIDevice*>(d); }},
        {__uuidof(ISoftD3D11Control), [](SoftDevice* d) -> void* { return static_cast<ISoftD3D11Control*>(d); }},
    };
    for (const Face& face : kFaces) {
        if (IsEqualIID(iid, face.iid)) {
            *out = face.cast(this);
            // The returned pointer carries its own reference, which the caller has to release.
            AddRef();
            return S_OK;
        }
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SoftDevice::AddRef() { return ++refs_; }

STDMETHODIMP_(ULONG) SoftDevice::Release()
{
    // The new count is kept in a local because no member may be read once delete this has run. The
    // atomic decrement lets exactly one thread see 0, so the object is destroyed once.
    ULONG left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

// The order of the steps decides the answer: a null description, then a refusal loaded by a test,
// then the description rules, then the null output. A loaded refusal is thus used up even by a
// call with an invalid description or one that only asks for a check.
HRESULT STDMETHODCALLTYPE SoftDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                                      const D3D11_SUBRESOURCE_DATA* initial, ID3D11Texture2D** texture)
{
    if (texture != nullptr)
        *texture = nullptr;
    if (desc == nullptr)
        return E_INVALIDARG;
    // Takes one refusal without going below zero. A failed exchange reloads failing with the
    // current value and the loop tries again. After FailTextureCreation(2, hr) the first call
    // moves 2 to 1, the second 1 to 0, and the third reads 0 and goes on.
    UINT failing = failCreations_.load();
    while (failing != 0 && !failCreations_.compare_exchange_weak(failing, failing - 1)) {
    }
    // failing holds the count before this call's decrement, so the last refusal still sees 1 here
    // and is answered with the loaded result.
    if (failing != 0)
        return failResult_.load();
    const FormatLayout* layout = nullptr;
    HRESULT hr = CheckDescription(*desc, initial, &layout);
    if (FAILED(hr))
        return hr;
    if (texture == nullptr)
        return S_FALSE;  // the platform's answer to a description check
    // The pointer from SoftTexture2D::Create is passed on without a further AddRef, so its
    // reference becomes the caller's.
    SoftTexture2D* made = nullptr;
    hr = SoftTexture2D::Create(this, *desc, *layout, initial, &made);
    if (FAILED(hr))
        return hr;
    // Counted only after success, so refusals, failed checks and S_FALSE answers do not show up in
    // the total.
    ++texturesCreated_;
    *texture = made;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SoftDevice::CheckFormatSupport(DXGI_FORMAT format, UINT* support)
{
    if (support == nullptr)
        return E_INVALIDARG;
    // A format counts as supported when it has a layout, the same lookup CreateTexture2D relies
    // on, so the two cannot disagree about a format.
    if (FindFormatLayout(format) == nullptr) {
        *support = 0;
        return E_FAIL;
    }
    *support = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
    return S_OK;
}

// One quality level means that only quality 0 is valid, which matches the test in
// CheckDescription. Other sample counts and unknown formats report 0 levels, still with S_OK.
HRESULT STDMETHODCALLTYPE SoftDevice::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT samples, UINT* levels)
{
    if (levels == nullptr)
        return E_INVALIDARG;
    *levels = (samples == 1 && FindFormatLayout(format) != nullptr) ? 1 : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SoftDevice::GetPrivateData(REFGUID guid, UINT* size, void* data)
{
    return privateData_.Get(guid, size, data);
}

HRESULT STDMETHODCALLTYPE SoftDevice::SetPrivateData(REFGUID guid, UINT size, const void* data)
{
    return privateData_.Set(guid, size, data);
}

HRESULT STDMETHODCALLTYPE SoftDevice::SetPrivateDataInterface(REFGUID guid, const IUnknown* data)
{
    return privateData_.SetInterface(guid, data);
}

D3D_FEATURE_LEVEL STDMETHODCALLTYPE SoftDevice::GetFeatureLevel() { return level_; }

UINT STDMETHODCALLTYPE SoftDevice::GetCreationFlags() { return flags_; }

// There is no hardware to lose, so the device never reports removal.
HRESULT STDMETHODCALLTYPE SoftDevice::GetDeviceRemovedReason() { return S_OK; }

void STDMETHODCALLTYPE SoftDevice::GetImmediateContext(ID3D11DeviceContext** context)
{
    if (context == nullptr)
        return;
    // The device keeps its own hold on the context through context_; the caller gets a separate
    // reference and must release it.
    context_->AddRef();
    *context = context_.get();
}

void STDMETHODCALLTYPE SoftDevice::GetImmediateContext1(ID3D11DeviceContext1** context)
{
    if (context == nullptr)
        return;
    // SoftContext serves both context interfaces, so this hands out the same object as
    // GetImmediateContext.
    context_->AddRef();
    *context = context_.get();
}

HRESULT STDMETHODCALLTYPE SoftDevice::SetExceptionMode(UINT flags)
{
    exceptionMode_ = flags;
    return S_OK;
}

UINT STDMETHODCALLTYPE SoftDevice::GetExceptionMode() { return exceptionMode_; }

// The mutex is recursive: a thread may enter again while it holds the lock, and must call Leave
// once for each Enter, on that same thread.
void STDMETHODCALLTYPE SoftDevice::Enter() { lock_.lock(); }

void STDMETHODCALLTYPE SoftDevice::Leave() { lock_.unlock(); }

// Every context call is serialised whatever the setting; the flag is kept for callers that read it.
WINBOOL STDMETHODCALLTYPE SoftDevice::SetMultithreadProtected(WINBOOL protect) { return protected_.exchange(protect); }

WINBOOL STDMETHODCALLTYPE SoftDevice::GetMultithreadProtected() { return protected_.load(); }

HRESULT STDMETHODCALLTYPE SoftDevice::GetParent(REFIID iid, void** parent) { return NotOffered(parent); }

// No adapter stands behind the device.
HRESULT STDMETHODCALLTYPE SoftDevice::GetAdapter(IDXGIAdapter** adapter)
{
    if (adapter != nullptr)
        *adapter = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateSurface(const DXGI_SURFACE_DESC* desc, UINT count, DXGI_USAGE usage,
                                                    const DXGI_SHARED_RESOURCE* shared, IDXGISurface** surface)
{
    return NotOffered(surface);
}

HRESULT STDMETHODCALLTYPE SoftDevice::QueryResourceResidency(IUnknown* const* resources, DXGI_RESIDENCY* residency,
                                                             UINT count)
{
    if (resources == nullptr || residency == nullptr)
        return E_INVALIDARG;
    // The resources themselves are never looked at; count has to match the length of both arrays.
    for (UINT i = 0; i < count; ++i)
        residency[i] = DXGI_RESIDENCY_FULLY_RESIDENT;  // system memory is always there
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SoftDevice::SetGPUThreadPriority(INT priority)
{
    // DXGI allows -7 to 7, both ends included. A value outside leaves the earlier priority in
    // place.
    if (priority < -7 || priority > 7)
        return E_INVALIDARG;
    gpuThreadPriority_ = priority;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SoftDevice::GetGPUThreadPriority(INT* priority)
{
    if (priority == nullptr)
        return E_INVALIDARG;
    *priority = gpuThreadPriority_;
    return S_OK;
}

void STDMETHODCALLTYPE SoftDevice::FailTextureCreation(UINT count, HRESULT hr)
{
    // The result is stored before the count because CreateTexture2D reads them the other way
    // round: a thread that sees the new count then also sees the new result. The count replaces
    // what was left, so 0 cancels pending refusals.
    failResult_ = hr;
    failCreations_ = count;
}

// Replaces the remaining number instead of adding to it; 0 ends the busy answers.
void STDMETHODCALLTYPE SoftDevice::SetStillDrawing(UINT count) { stillDrawing_ = count; }

void STDMETHODCALLTYPE SoftDevice::GetCounters(SoftD3D11Counters* counters)
{
    if (counters == nullptr)
        return;
    // Each counter is read on its own, so the figures form a consistent set only while no other
    // thread is using the device.
    counters->texturesCreated = texturesCreated_;
    counters->liveTextures = liveTextures_;
    counters->maps = maps_;
    counters->stillDrawing = stillDrawingAnswered_;
    counters->copies = copies_;
    counters->updates = updates_;
}

bool SoftDevice::TakeStillDrawing()
{
    // Same scheme as in CreateTexture2D. A plain decrement would wrap an unsigned 0 to 4294967295
    // and keep the device busy; after SetStillDrawing(1) one call gets true and the next gets
    // false.
    UINT left = stillDrawing_.load();
    while (left != 0 && !stillDrawing_.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0)
        return false;
    // Counts the busy answers handed out, as opposed to stillDrawing_, which holds those yet to
    // come.
    ++stillDrawingAnswered_;
    return true;
}

// What the device does not offer.
HRESULT STDMETHODCALLTYPE SoftDevice::CreateBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                                   ID3D11Buffer** buffer)
{
    return NotOffered(buffer);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateTexture1D(const D3D11_TEXTURE1D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                                      ID3D11Texture1D** texture)
{
    return NotOffered(texture);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateTexture3D(const D3D11_TEXTURE3D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                                      ID3D11Texture3D** texture)
{
    return NotOffered(texture);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateShaderResourceView(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                                               ID3D11ShaderResourceView** view)
{
    return NotOffered(view);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateUnorderedAccessView(ID3D11Resource*,
                                                                const D3D11_UNORDERED_ACCESS_VIEW_DESC*,
                                                                ID3D11UnorderedAccessView** view)
{
    return NotOffered(view);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateRenderTargetView(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                                             ID3D11RenderTargetView** view)
{
    return NotOffered(view);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                                             ID3D11DepthStencilView** view)
{
    return NotOffered(view);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*, SIZE_T,
                                                        ID3D11InputLayout** layout)
{
    return NotOffered(layout);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateVertexShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                         ID3D11VertexShader** shader)
{
    return NotOffered(shader);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateGeometryShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                           ID3D11GeometryShader** shader)
{
    return NotOffered(shader);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateGeometryShaderWithStreamOutput(const void*, SIZE_T,
                                                                           const D3D11_SO_DECLARATION_ENTRY*, UINT,
                                                                           const UINT*, UINT, UINT, ID3D11ClassLinkage*,
                                                                           ID3D11GeometryShader** shader)
{
    return NotOffered(shader);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreatePixelShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                        ID3D11PixelShader** shader)
{
    return NotOffered(shader);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateHullShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                       ID3D11HullShader** shader)
{
    return NotOffered(shader);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateDomainShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                         ID3D11DomainShader** shader)
{
    return NotOffered(shader);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateComputeShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                          ID3D11ComputeShader** shader)
{
    return NotOffered(shader);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateClassLinkage(ID3D11ClassLinkage** linkage) { return NotOffered(linkage); }

HRESULT STDMETHODCALLTYPE SoftDevice::CreateBlendState(const D3D11_BLEND_DESC*, ID3D11BlendState** state)
{
    return NotOffered(state);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC*,
                                                              ID3D11DepthStencilState** state)
{
    return NotOffered(state);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC*,
                                                            ID3D11RasterizerState** state)
{
    return NotOffered(state);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateSamplerState(const D3D11_SAMPLER_DESC*, ID3D11SamplerState** state)
{
    return NotOffered(state);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateQuery(const D3D11_QUERY_DESC*, ID3D11Query** query)
{
    return NotOffered(query);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreatePredicate(const D3D11_QUERY_DESC*, ID3D11Predicate** predicate)
{
    return NotOffered(predicate);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateCounter(const D3D11_COUNTER_DESC*, ID3D11Counter** counter)
{
    return NotOffered(counter);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateDeferredContext(UINT, ID3D11DeviceContext** context)
{
    return NotOffered(context);
}

HRESULT STDMETHODCALLTYPE SoftDevice::OpenSharedResource(HANDLE, REFIID, void** out) { return NotOffered(out); }

void STDMETHODCALLTYPE SoftDevice::CheckCounterInfo(D3D11_COUNTER_INFO* info)
{
    // An all-zero structure tells the caller that there are no device counters.
    if (info != nullptr)
        *info = D3D11_COUNTER_INFO{};
}

HRESULT STDMETHODCALLTYPE SoftDevice::CheckCounter(const D3D11_COUNTER_DESC*, D3D11_COUNTER_TYPE*, UINT*, LPSTR, UINT*,
                                                   LPSTR, UINT*, LPSTR, UINT*)
{
    // None of the outputs are written, so callers must look at the result before reading them.
    return E_NOTIMPL;
}

// The caller's data buffer stays as it was, whatever feature is asked for.
HRESULT STDMETHODCALLTYPE SoftDevice::CheckFeatureSupport(D3D11_FEATURE, void*, UINT) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE SoftDevice::CreateDeferredContext1(UINT, ID3D11DeviceContext1** context)
{
    return NotOffered(context);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateBlendState1(const D3D11_BLEND_DESC1*, ID3D11BlendState1** state)
{
    return NotOffered(state);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateRasterizerState1(const D3D11_RASTERIZER_DESC1*,
                                                             ID3D11RasterizerState1** state)
{
    return NotOffered(state);
}

HRESULT STDMETHODCALLTYPE SoftDevice::CreateDeviceContextState(UINT, const D3D_FEATURE_LEVEL*, UINT, UINT, REFIID,
                                                               D3D_FEATURE_LEVEL* chosen,
                                                               ID3DDeviceContextState** state)
{
    // This method has a second output, which NotOffered does not reach, so it is cleared
    // separately.
    if (chosen != nullptr)
        *chosen = D3D_FEATURE_LEVEL(0);
    return NotOffered(state);
}

HRESULT STDMETHODCALLTYPE SoftDevice::OpenSharedResource1(HANDLE, REFIID, void** out) { return NotOffered(out); }

HRESULT STDMETHODCALLTYPE SoftDevice::OpenSharedResourceByName(LPCWSTR, DWORD, REFIID, void** out)
{
    return NotOffered(out);
}

}  // namespace SoftD3D11

HRESULT SoftD3D11CreateDevice(const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT flags, ID3D11Device** device,
                              D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context)
{
    static const D3D_FEATURE_LEVEL kOffered[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                                 D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                                 D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,
                                                 D3D_FEATURE_LEVEL_9_1};
    // All outputs are cleared before the first possible failure, so every error path leaves them
    // null or zero.
    if (device != nullptr)
        *device = nullptr;
    if (context != nullptr)
        *context = nullptr;
    if (level != nullptr)
        *level = D3D_FEATURE_LEVEL(0);
    const D3D_FEATURE_LEVEL kDefault = D3D_FEATURE_LEVEL_11_1;
    // With null levels the passed levelCount is ignored and the list becomes the single default
    // level.
    if (levels == nullptr) {
        levels = &kDefault;
        levelCount = 1;
    }
    // Zero marks that nothing is chosen yet; no offered level has that value. The caller's order
    // decides, not the highest level: for {9_3, 11_0} the result is 9_3. A level missing from
    // kOffered is passed over and the next one tried.
    D3D_FEATURE_LEVEL chosen = D3D_FEATURE_LEVEL(0);
    for (UINT i = 0; i < levelCount && chosen == 0; ++i)
        for (D3D_FEATURE_LEVEL offered : kOffered)
            if (levels[i] == offered)
                chosen = offered;
    // Also reached with a non-null list and a levelCount of 0, as the loop then never runs.
    if (chosen == 0)
        return E_INVALIDARG;
    if (level != nullptr)
        *level = chosen;
    // Without an output for a device or context this is only a question about the level, which is
    // already written; no device is built.
    if (device == nullptr && context == nullptr)
        return S_FALSE;
    SoftD3D11::SoftDevice* made = nullptr;
    HRESULT hr = SoftD3D11::SoftDevice::Create(chosen, flags, &made);
    if (FAILED(hr))
        return hr;
    // The context reference has to be taken before the Release below, which may destroy the
    // device.
    if (context != nullptr)
        made->GetImmediateContext(context);
    // The reference from Create moves to the caller here, or is given back when only the context
    // was asked for.
    if (device != nullptr)
        *device = made;
    else
        made->Release();
    return S_OK;
}
