// The software device: creates the textures, owns the immediate context and the lock that
// serialises every context call (the multithread interface takes the same lock).
#pragma once

#include <windows.h>
#include <d3d10.h>
#include <d3d11_1.h>
#include <dxgi.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/d3d11/private_data.h"
#include "platform/d3d11/soft_d3d11.h"

namespace SoftD3D11 {

class SoftContext;

// One object behind four interface families. Each base brings its own IUnknown, and the single set
// of overrides below serves them all, so every interface shares one reference count. The class is
// final and its destructor is private and not virtual: objects live on the heap, come from Create
// and end in Release.
class SoftDevice final : public ID3D11Device1,
                         public ID3D10Multithread,
                         public IDXGIDevice,
                         public ISoftD3D11Control {
public:
    // The only way to get a device, since the constructor is private. It answers S_OK or
    // E_OUTOFMEMORY, and out must not be null because it is written without a test.
    static HRESULT Create(D3D_FEATURE_LEVEL level, UINT flags, SoftDevice** out);

    // IUnknown (one identity for every interface)
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // Returns the count that is left; at 0 the device is already destroyed and its context with
    // it.
    STDMETHODIMP_(ULONG) Release() override;

    // ID3D11Device
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                           ID3D11Buffer** buffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                              ID3D11Texture1D** texture) override;
    // The one creation method for resources that does real work. A null texture pointer asks only
    // whether the description is acceptable and gets S_FALSE if it is.
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                              ID3D11Texture2D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                              ID3D11Texture3D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                       ID3D11ShaderResourceView** view) override;
    HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource* resource,
                                                        const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                                        ID3D11UnorderedAccessView** view) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource,
                                                     const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                     ID3D11RenderTargetView** view) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* resource,
                                                     const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                     ID3D11DepthStencilView** view) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                                const void* bytecode, SIZE_T length,
                                                ID3D11InputLayout** layout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                                 ID3D11VertexShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                                   ID3D11GeometryShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateGeometryShaderWithStreamOutput(
        const void* bytecode, SIZE_T length, const D3D11_SO_DECLARATION_ENTRY* declaration, UINT entries,
        const UINT* strides, UINT strideCount, UINT rasterizedStream, ID3D11ClassLinkage* linkage,
        ID3D11GeometryShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                                ID3D11PixelShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateHullShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                               ID3D11HullShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateDomainShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                                 ID3D11DomainShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                                  ID3D11ComputeShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage** linkage) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                      ID3D11DepthStencilState** state) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                    ID3D11RasterizerState** state) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) override;
    HRESULT STDMETHODCALLTYPE CreatePredicate(const D3D11_QUERY_DESC* desc, ID3D11Predicate** predicate) override;
    HRESULT STDMETHODCALLTYPE CreateCounter(const D3D11_COUNTER_DESC* desc, ID3D11Counter** counter) override;
    HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) override;
    HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE resource, REFIID iid, void** out) override;
    // Answers E_FAIL and a support mask of 0 for a format that has no layout.
    HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
    // A sample count the device does not keep is not an error: the call succeeds and reports 0
    // levels.
    HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT samples, UINT* levels) override;
    void STDMETHODCALLTYPE CheckCounterInfo(D3D11_COUNTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE CheckCounter(const D3D11_COUNTER_DESC* desc, D3D11_COUNTER_TYPE* type, UINT* active,
                                           LPSTR name, UINT* nameLength, LPSTR units, UINT* unitsLength,
                                           LPSTR description, UINT* descriptionLength) override;
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) override;
    // ID3D11Device and IDXGIObject declare these three methods with identical signatures, so one
    // override fills the slot in both vtables.
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override;
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override;
    // Returns the level picked in SoftD3D11CreateDevice, which stays fixed for the life of the
    // device.
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override;
    UINT STDMETHODCALLTYPE GetCreationFlags() override;
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;
    // Adds a reference for the caller; a null output is ignored.
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override;
    // The flags are stored for GetExceptionMode and accepted without a check.
    HRESULT STDMETHODCALLTYPE SetExceptionMode(UINT flags) override;
    UINT STDMETHODCALLTYPE GetExceptionMode() override;

    // ID3D11Device1
    void STDMETHODCALLTYPE GetImmediateContext1(ID3D11DeviceContext1** context) override;
    HRESULT STDMETHODCALLTYPE CreateDeferredContext1(UINT flags, ID3D11DeviceContext1** context) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState1(const D3D11_BLEND_DESC1* desc, ID3D11BlendState1** state) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState1(const D3D11_RASTERIZER_DESC1* desc,
                                                     ID3D11RasterizerState1** state) override;
    HRESULT STDMETHODCALLTYPE CreateDeviceContextState(UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount,
                                                       UINT sdkVersion, REFIID emulated, D3D_FEATURE_LEVEL* chosen,
                                                       ID3DDeviceContextState** state) override;
    HRESULT STDMETHODCALLTYPE OpenSharedResource1(HANDLE resource, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE OpenSharedResourceByName(LPCWSTR name, DWORD access, REFIID iid, void** out) override;

    // ID3D10Multithread
    void STDMETHODCALLTYPE Enter() override;
    // Unlocking a mutex that the calling thread does not hold is undefined behaviour, so this must
    // follow an Enter on the same thread.
    void STDMETHODCALLTYPE Leave() override;
    // Returns the setting that was in force before the call, swapped in one atomic step.
    WINBOOL STDMETHODCALLTYPE SetMultithreadProtected(WINBOOL protect) override;
    WINBOOL STDMETHODCALLTYPE GetMultithreadProtected() override;

    // IDXGIObject and IDXGIDevice (private data is shared with the Direct3D face)
    HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override;
    // Clears the output and answers DXGI_ERROR_UNSUPPORTED, unlike the other refusals here, which
    // use E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** adapter) override;
    HRESULT STDMETHODCALLTYPE CreateSurface(const DXGI_SURFACE_DESC* desc, UINT count, DXGI_USAGE usage,
                                            const DXGI_SHARED_RESOURCE* shared, IDXGISurface** surface) override;
    // Reports every resource as resident, since system memory needs no paging in by a GPU.
    HRESULT STDMETHODCALLTYPE QueryResourceResidency(IUnknown* const* resources, DXGI_RESIDENCY* residency,
                                                     UINT count) override;
    // Refuses values outside -7 to 7 with E_INVALIDARG; the stored value changes nothing else in
    // the device.
    HRESULT STDMETHODCALLTYPE SetGPUThreadPriority(INT priority) override;
    HRESULT STDMETHODCALLTYPE GetGPUThreadPriority(INT* priority) override;

    // ISoftD3D11Control
    void STDMETHODCALLTYPE FailTextureCreation(UINT count, HRESULT hr) override;
    // The count is spent by TakeStillDrawing, one for each call that returns true.
    void STDMETHODCALLTYPE SetStillDrawing(UINT count) override;
    // Reading does not reset anything, so a test that wants the effect of one step compares two
    // readings.
    void STDMETHODCALLTYPE GetCounters(SoftD3D11Counters* counters) override;

    // For the context and the textures.
    std::recursive_mutex& Lock() { return lock_; }
    // Must be matched by exactly one TextureGone for each texture. The counter is unsigned, so a
    // surplus TextureGone at 0 would show 4294967295 live textures.
    void TextureMade() { ++liveTextures_; }
    void TextureGone() { --liveTextures_; }
    // True once for each still-drawing answer asked by SetStillDrawing.
    bool TakeStillDrawing();
    // This and the next two only add to a counter. The caller decides when an operation has
    // succeeded, so they belong after the last point of failure. Being atomic, they do not need
    // the lock.
    void CountMap() { ++maps_; }
    void CountCopy() { ++copies_; }
    void CountUpdate() { ++updates_; }

private:
    // Stores the level and flags only; Create adds the context, whose allocation can fail and
    // needs an error code to report it.
    SoftDevice(D3D_FEATURE_LEVEL level, UINT flags);
    ~SoftDevice();

    // Starts at 1, the reference that belongs to whoever called Create. Starting at 0 would let
    // the first balanced AddRef and Release destroy the device under its creator.
    std::atomic<ULONG> refs_{1};
    const D3D_FEATURE_LEVEL level_;
    const UINT flags_;
    // Set once in Create and not replaced afterwards, so GetImmediateContext can use it without a
    // null test. It is destroyed with the device, not by a Release on the context pointer held
    // here.
    std::unique_ptr<SoftContext> context_;
    // Recursive because a thread between Enter and Leave still makes context calls, and these take
    // the same lock again; a plain mutex would deadlock there.
    std::recursive_mutex lock_;
    // Kept only to be read back: turning it off does not stop any locking.
    std::atomic<WINBOOL> protected_{FALSE};
    UINT exceptionMode_ = 0;
    INT gpuThreadPriority_ = 0;
    // One store for both the Direct3D and the DXGI interface, so data set through one can be read
    // through the other.
    PrivateData privateData_;

    // Refusals still to be given by CreateTexture2D; 0 means normal operation.
    std::atomic<UINT> failCreations_{0};
    // Read only after a nonzero failCreations_, and FailTextureCreation writes both, so the
    // initial value is never handed out.
    std::atomic<HRESULT> failResult_{E_OUTOFMEMORY};
    // Busy answers still to be given. It counts down while stillDrawingAnswered_ counts up: after
    // SetStillDrawing(3) and two busy maps they stand at 1 and 2.
    std::atomic<UINT> stillDrawing_{0};
    // Only ever grows, whereas liveTextures_ also falls. A test can look for leaked textures by
    // checking that the live count returns to its earlier value.
    std::atomic<UINT> texturesCreated_{0};
    std::atomic<UINT> liveTextures_{0};
    std::atomic<UINT> maps_{0};
    std::atomic<UINT> stillDrawingAnswered_{0};
    std::atomic<UINT> copies_{0};
    std::atomic<UINT> updates_{0};
};

}  // namespace SoftD3D11
