/*
 * Implements one context object with two faces: the ordinary device context, whose calls go
 * unchanged to the wrapped inner_, and the video context, which is answered here. Video-processor
 * setters find the state kept on the caller's processor and write into it; getters copy it back
 * out, and both cope with a processor for which no state is found. The blit is handed to the same
 * kind of processor object after a check that it belongs to this device. Decoder and
 * content-protection calls are refused or do nothing. The context has no reference count of its
 * own and uses the device's.
 */
#include "platform/d3d11/video_context.h"

#include <algorithm>

#include "platform/d3d11/video_device.h"
#include "platform/d3d11/video_processor.h"

namespace SoftD3D11 {

namespace {

// The state of one of the layer's processors, or null (another device's, or none).
VideoProcessorState* StateOf(ID3D11VideoProcessor* processor)
{
    // The address points into the processor, so it is good only while the caller's processor
    // lives. The methods below use it within one call and do not store it.
    SoftVideoProcessor* own = SoftVideoProcessor::From(processor);
    return own != nullptr ? &own->State() : nullptr;
}

// Stream state exists for stream 0 only.
VideoProcessorState* StreamStateOf(ID3D11VideoProcessor* processor, UINT stream)
{
    // Any stream but 0 is treated like an unknown processor: setters drop the call and getters
    // report defaults. Setting alpha to 0.5 on stream 1, for example, changes nothing, and reading
    // stream 1 afterwards still gives the default alpha.
    return stream == 0 ? StateOf(processor) : nullptr;
}

// What a getter reports: the processor's state, or the defaults for another device's or none.
VideoProcessorState StateOrDefaults(VideoProcessorState* state)
{
    // Returning a copy gives the getters a single path without null checks, since there is an
    // object to read whether or not a state was found. The copy also means that a getter cannot
    // change the processor.
    return state != nullptr ? *state : VideoProcessorState{};
}

// T is deduced from both arguments, so the pointer's target and the value must have exactly the
// same type. A field whose type differs from the API's out parameter fails to compile instead of
// being converted silently.
template <typename T>
void Put(T* out, const T& value)
{
    // A null pointer means the caller does not want that value, so a getter with several outputs
    // can fill some and skip others.
    if (out != nullptr)
        *out = value;
}

}  // namespace

// Answers for the layer itself and does not ask inner_, so a caller cannot get past the layer to
// the wrapped context this way. An interface that is not listed, such as a later version of the
// device context, is refused even if inner_ has it.
STDMETHODIMP VideoLayerContext::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // The two context interfaces are separate bases with separate method tables, so each id needs
    // its own cast. IUnknown goes through the device context whichever face the caller asks from,
    // because COM identifies an object by comparing its IUnknown pointers.
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(ID3D11DeviceChild)) ||
        IsEqualIID(iid, __uuidof(ID3D11DeviceContext))) {
        *out = static_cast<ID3D11DeviceContext*>(this);
    } else if (IsEqualIID(iid, __uuidof(ID3D11VideoContext))) {
        *out = static_cast<ID3D11VideoContext*>(this);
    } else {
        *out = nullptr;
        // Leaves before AddRef, so a failed query adds no reference that the caller would have to
        // drop.
        return E_NOINTERFACE;
    }
    // The reference lands on the device, as do all others on this context, so it does not matter
    // through which of the two interfaces it is released later.
    AddRef();
    return S_OK;
}

// Holding the context keeps the device alive, and the number returned is the device's count, not
// one for the context alone. The cast picks the interface through which the device is counted;
// Release must use the same count or the two would not balance.
STDMETHODIMP_(ULONG) VideoLayerContext::AddRef() { return static_cast<ID3D11Device*>(device_)->AddRef(); }

// May end the device, and with it whatever the device owns, so no member may be touched after this
// call.
STDMETHODIMP_(ULONG) VideoLayerContext::Release() { return static_cast<ID3D11Device*>(device_)->Release(); }

// Answered here and not forwarded: inner_ would name its own device, and a caller going from
// context to device and back would then lose the video interfaces of the layer.
void STDMETHODCALLTYPE VideoLayerContext::GetDevice(ID3D11Device** device)
{
    if (device == nullptr)
        return;
    // The reference is taken for the caller, who must release the device, as is usual for COM
    // getters.
    static_cast<ID3D11Device*>(device_)->AddRef();
    *device = device_;
}

// Private data lives in the wrapped context alone. The three private-data methods must keep going
// to the same place, or data set through one would not be found through another.
HRESULT STDMETHODCALLTYPE VideoLayerContext::GetPrivateData(REFGUID guid, UINT* size, void* data)
{
    return inner_->GetPrivateData(guid, size, data);
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::SetPrivateData(REFGUID guid, UINT size, const void* data)
{
    return inner_->SetPrivateData(guid, size, data);
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::SetPrivateDataInterface(REFGUID guid, const IUnknown* data)
{
    return inner_->SetPrivateDataInterface(guid, data);
}

// ID3D11DeviceContext, forwarded.

void STDMETHODCALLTYPE VideoLayerContext::VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers)
{
    // This and the forwarders that follow pass arguments on untouched, object pointers included.
    // Buffers, views and shaders must therefore be ones that inner_ itself accepts; nothing is
    // unwrapped on the way. No pipeline state is remembered here either, so the matching getters
    // have to ask inner_ too.
    inner_->VSSetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::PSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews)
{
    inner_->PSSetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::PSSetShader(ID3D11PixelShader *pPixelShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances)
{
    // The class instance array and its count belong together and go on as a pair; the array may be
    // null when the count is 0.
    inner_->PSSetShader(pPixelShader, ppClassInstances, NumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers)
{
    inner_->PSSetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::VSSetShader(ID3D11VertexShader *pVertexShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances)
{
    inner_->VSSetShader(pVertexShader, ppClassInstances, NumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation)
{
    inner_->DrawIndexed(IndexCount, StartIndexLocation, BaseVertexLocation);
}

void STDMETHODCALLTYPE VideoLayerContext::Draw(UINT VertexCount, UINT StartVertexLocation)
{
    inner_->Draw(VertexCount, StartVertexLocation);
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::Map(ID3D11Resource *pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags, D3D11_MAPPED_SUBRESOURCE *pMappedResource)
{
    // The caller gets the pointer and pitches exactly as inner_ filled them in, and the result
    // code as well. Failures such as a map that would have to wait can then be told apart by the
    // caller.
    return inner_->Map(pResource, Subresource, MapType, MapFlags, pMappedResource);
}

void STDMETHODCALLTYPE VideoLayerContext::Unmap(ID3D11Resource *pResource, UINT Subresource)
{
    // Has to reach the same context that did the Map, with the same subresource index, as the
    // mapping is recorded there and not in the layer.
    inner_->Unmap(pResource, Subresource);
}

void STDMETHODCALLTYPE VideoLayerContext::PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers)
{
    inner_->PSSetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::IASetInputLayout(ID3D11InputLayout *pInputLayout)
{
    inner_->IASetInputLayout(pInputLayout);
}

void STDMETHODCALLTYPE VideoLayerContext::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppVertexBuffers, const UINT *pStrides, const UINT *pOffsets)
{
    // The three arrays run in parallel, one entry per buffer slot, and NumBuffers is the length of
    // each.
    inner_->IASetVertexBuffers(StartSlot, NumBuffers, ppVertexBuffers, pStrides, pOffsets);
}

void STDMETHODCALLTYPE VideoLayerContext::IASetIndexBuffer(ID3D11Buffer *pIndexBuffer, DXGI_FORMAT Format, UINT Offset)
{
    // Format gives the width of one index and Offset is in bytes, whereas the start index of the
    // draw calls counts indices.
    inner_->IASetIndexBuffer(pIndexBuffer, Format, Offset);
}

void STDMETHODCALLTYPE VideoLayerContext::DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount, UINT StartIndexLocation, INT BaseVertexLocation, UINT StartInstanceLocation)
{
    inner_->DrawIndexedInstanced(IndexCountPerInstance, InstanceCount, StartIndexLocation, BaseVertexLocation, StartInstanceLocation);
}

void STDMETHODCALLTYPE VideoLayerContext::DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation, UINT StartInstanceLocation)
{
    inner_->DrawInstanced(VertexCountPerInstance, InstanceCount, StartVertexLocation, StartInstanceLocation);
}

void STDMETHODCALLTYPE VideoLayerContext::GSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers)
{
    inner_->GSSetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::GSSetShader(ID3D11GeometryShader *pShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances)
{
    inner_->GSSetShader(pShader, ppClassInstances, NumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology)
{
    inner_->IASetPrimitiveTopology(Topology);
}

void STDMETHODCALLTYPE VideoLayerContext::VSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews)
{
    inner_->VSSetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::VSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers)
{
    inner_->VSSetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::Begin(ID3D11Asynchronous *pAsync)
{
    // Begin, End and GetData for one query must all go to inner_, which does the measuring; the
    // layer keeps no record of open queries.
    inner_->Begin(pAsync);
}

void STDMETHODCALLTYPE VideoLayerContext::End(ID3D11Asynchronous *pAsync)
{
    inner_->End(pAsync);
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::GetData(ID3D11Asynchronous *pAsync, void *pData, UINT DataSize, UINT GetDataFlags)
{
    // The result must be returned as it is: S_FALSE, meaning that the data is not ready yet,
    // counts as success for SUCCEEDED, and polling callers tell it from S_OK by its exact value.
    return inner_->GetData(pAsync, pData, DataSize, GetDataFlags);
}

void STDMETHODCALLTYPE VideoLayerContext::SetPredication(ID3D11Predicate *pPredicate, WINBOOL PredicateValue)
{
    // Affects later drawing on inner_ only. The video processor blit below does not pass through
    // inner_ in this class, so no predicate is applied to it here.
    inner_->SetPredication(pPredicate, PredicateValue);
}

void STDMETHODCALLTYPE VideoLayerContext::GSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews)
{
    inner_->GSSetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::GSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers)
{
    inner_->GSSetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView *const *ppRenderTargetViews, ID3D11DepthStencilView *pDepthStencilView)
{
    // Setting targets here has no bearing on the video blit, which names its own output view in
    // each call.
    inner_->OMSetRenderTargets(NumViews, ppRenderTargetViews, pDepthStencilView);
}

void STDMETHODCALLTYPE VideoLayerContext::OMSetRenderTargetsAndUnorderedAccessViews(UINT NumRTVs, ID3D11RenderTargetView *const *ppRenderTargetViews, ID3D11DepthStencilView *pDepthStencilView, UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView *const *ppUnorderedAccessViews, const UINT *pUAVInitialCounts)
{
    // NumRTVs and NumUAVs can hold special all-ones values that mean "keep what is bound", so they
    // must not be checked or clamped as ordinary counts. An initial count of -1 likewise asks to
    // keep a view's hidden counter.
    inner_->OMSetRenderTargetsAndUnorderedAccessViews(NumRTVs, ppRenderTargetViews, pDepthStencilView, UAVStartSlot, NumUAVs, ppUnorderedAccessViews, pUAVInitialCounts);
}

void STDMETHODCALLTYPE VideoLayerContext::OMSetBlendState(ID3D11BlendState *pBlendState, const FLOAT BlendFactor[4], UINT SampleMask)
{
    // Despite its array notation BlendFactor is a plain pointer and may be null, which selects the
    // default factors. It is passed on without being read.
    inner_->OMSetBlendState(pBlendState, BlendFactor, SampleMask);
}

void STDMETHODCALLTYPE VideoLayerContext::OMSetDepthStencilState(ID3D11DepthStencilState *pDepthStencilState, UINT StencilRef)
{
    inner_->OMSetDepthStencilState(pDepthStencilState, StencilRef);
}

void STDMETHODCALLTYPE VideoLayerContext::SOSetTargets(UINT NumBuffers, ID3D11Buffer *const *ppSOTargets, const UINT *pOffsets)
{
    // An offset of -1 asks to append after the data written earlier, so the offsets too must go on
    // unaltered.
    inner_->SOSetTargets(NumBuffers, ppSOTargets, pOffsets);
}

void STDMETHODCALLTYPE VideoLayerContext::DrawAuto()
{
    // Takes no vertex count because the runtime knows how much was streamed out; that knowledge
    // sits with inner_, which also received the SOSetTargets call.
    inner_->DrawAuto();
}

void STDMETHODCALLTYPE VideoLayerContext::DrawIndexedInstancedIndirect(ID3D11Buffer *pBufferForArgs, UINT AlignedByteOffsetForArgs)
{
    // The counts are read from the buffer when the draw runs, so the layer has no numbers to look
    // at here. AlignedByteOffsetForArgs is in bytes and must be a multiple of 4.
    inner_->DrawIndexedInstancedIndirect(pBufferForArgs, AlignedByteOffsetForArgs);
}

void STDMETHODCALLTYPE VideoLayerContext::DrawInstancedIndirect(ID3D11Buffer *pBufferForArgs, UINT AlignedByteOffsetForArgs)
{
    inner_->DrawInstancedIndirect(pBufferForArgs, AlignedByteOffsetForArgs);
}

void STDMETHODCALLTYPE VideoLayerContext::Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY, UINT ThreadGroupCountZ)
{
    inner_->Dispatch(ThreadGroupCountX, ThreadGroupCountY, ThreadGroupCountZ);
}

void STDMETHODCALLTYPE VideoLayerContext::DispatchIndirect(ID3D11Buffer *pBufferForArgs, UINT AlignedByteOffsetForArgs)
{
    inner_->DispatchIndirect(pBufferForArgs, AlignedByteOffsetForArgs);
}

void STDMETHODCALLTYPE VideoLayerContext::RSSetState(ID3D11RasterizerState *pRasterizerState)
{
    inner_->RSSetState(pRasterizerState);
}

void STDMETHODCALLTYPE VideoLayerContext::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT *pViewports)
{
    // Replaces the whole set: viewports beyond NumViewports are no longer defined after the call.
    inner_->RSSetViewports(NumViewports, pViewports);
}

void STDMETHODCALLTYPE VideoLayerContext::RSSetScissorRects(UINT NumRects, const D3D11_RECT *pRects)
{
    inner_->RSSetScissorRects(NumRects, pRects);
}

void STDMETHODCALLTYPE VideoLayerContext::CopySubresourceRegion(ID3D11Resource *pDstResource, UINT DstSubresource, UINT DstX, UINT DstY, UINT DstZ, ID3D11Resource *pSrcResource, UINT SrcSubresource, const D3D11_BOX *pSrcBox)
{
    // A null pSrcBox means the whole source subresource, so null is a valid value and goes on as
    // such. The destination is given only by its corner, as the copy does not scale.
    inner_->CopySubresourceRegion(pDstResource, DstSubresource, DstX, DstY, DstZ, pSrcResource, SrcSubresource, pSrcBox);
}

void STDMETHODCALLTYPE VideoLayerContext::CopyResource(ID3D11Resource *pDstResource, ID3D11Resource *pSrcResource)
{
    // Copies every subresource, which requires both resources to match in type and size; the call
    // returns nothing, so a mismatch cannot be reported to the caller.
    inner_->CopyResource(pDstResource, pSrcResource);
}

void STDMETHODCALLTYPE VideoLayerContext::UpdateSubresource(ID3D11Resource *pDstResource, UINT DstSubresource, const D3D11_BOX *pDstBox, const void *pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch)
{
    // pSrcData points at the first byte to be written into the box, not at the start of a full
    // image. With a box whose left edge is 16, the byte at pSrcData lands at x = 16.
    inner_->UpdateSubresource(pDstResource, DstSubresource, pDstBox, pSrcData, SrcRowPitch, SrcDepthPitch);
}

void STDMETHODCALLTYPE VideoLayerContext::CopyStructureCount(ID3D11Buffer *pDstBuffer, UINT DstAlignedByteOffset, ID3D11UnorderedAccessView *pSrcView)
{
    inner_->CopyStructureCount(pDstBuffer, DstAlignedByteOffset, pSrcView);
}

void STDMETHODCALLTYPE VideoLayerContext::ClearRenderTargetView(ID3D11RenderTargetView *pRenderTargetView, const FLOAT ColorRGBA[4])
{
    // Clears the whole view; the scissor rectangles and viewports set above do not limit it.
    inner_->ClearRenderTargetView(pRenderTargetView, ColorRGBA);
}

void STDMETHODCALLTYPE VideoLayerContext::ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView *pUnorderedAccessView, const UINT Values[4])
{
    inner_->ClearUnorderedAccessViewUint(pUnorderedAccessView, Values);
}

void STDMETHODCALLTYPE VideoLayerContext::ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView *pUnorderedAccessView, const FLOAT Values[4])
{
    // Differs from the Uint variant in how the values reach memory: floats are converted to the
    // view's format, whereas integers are written by their bits. The two cannot stand in for each
    // other.
    inner_->ClearUnorderedAccessViewFloat(pUnorderedAccessView, Values);
}

void STDMETHODCALLTYPE VideoLayerContext::ClearDepthStencilView(ID3D11DepthStencilView *pDepthStencilView, UINT ClearFlags, FLOAT Depth, UINT8 Stencil)
{
    // ClearFlags selects depth, stencil or both, and the value for a part that is not selected is
    // ignored.
    inner_->ClearDepthStencilView(pDepthStencilView, ClearFlags, Depth, Stencil);
}

void STDMETHODCALLTYPE VideoLayerContext::GenerateMips(ID3D11ShaderResourceView *pShaderResourceView)
{
    inner_->GenerateMips(pShaderResourceView);
}

void STDMETHODCALLTYPE VideoLayerContext::SetResourceMinLOD(ID3D11Resource *pResource, FLOAT MinLOD)
{
    inner_->SetResourceMinLOD(pResource, MinLOD);
}

FLOAT STDMETHODCALLTYPE VideoLayerContext::GetResourceMinLOD(ID3D11Resource *pResource)
{
    // Reads back what SetResourceMinLOD stored, so both have to go to the same context.
    return inner_->GetResourceMinLOD(pResource);
}

void STDMETHODCALLTYPE VideoLayerContext::ResolveSubresource(ID3D11Resource *pDstResource, UINT DstSubresource, ID3D11Resource *pSrcResource, UINT SrcSubresource, DXGI_FORMAT Format)
{
    inner_->ResolveSubresource(pDstResource, DstSubresource, pSrcResource, SrcSubresource, Format);
}

void STDMETHODCALLTYPE VideoLayerContext::ExecuteCommandList(ID3D11CommandList *pCommandList, WINBOOL RestoreContextState)
{
    // The command list must come from a context that inner_ can work with, such as one returned by
    // FinishCommandList below. When RestoreContextState is false, inner_ is left in its default
    // state, and callers must bind everything again.
    inner_->ExecuteCommandList(pCommandList, RestoreContextState);
}

void STDMETHODCALLTYPE VideoLayerContext::HSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews)
{
    inner_->HSSetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::HSSetShader(ID3D11HullShader *pHullShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances)
{
    inner_->HSSetShader(pHullShader, ppClassInstances, NumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::HSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers)
{
    inner_->HSSetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::HSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers)
{
    inner_->HSSetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::DSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews)
{
    inner_->DSSetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::DSSetShader(ID3D11DomainShader *pDomainShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances)
{
    inner_->DSSetShader(pDomainShader, ppClassInstances, NumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::DSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers)
{
    inner_->DSSetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::DSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers)
{
    inner_->DSSetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::CSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView *const *ppShaderResourceViews)
{
    inner_->CSSetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs, ID3D11UnorderedAccessView *const *ppUnorderedAccessViews, const UINT *pUAVInitialCounts)
{
    // As with the output-merger variant, an initial count of -1 keeps the present counter, so the
    // array is handed on unread.
    inner_->CSSetUnorderedAccessViews(StartSlot, NumUAVs, ppUnorderedAccessViews, pUAVInitialCounts);
}

void STDMETHODCALLTYPE VideoLayerContext::CSSetShader(ID3D11ComputeShader *pComputeShader, ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances)
{
    inner_->CSSetShader(pComputeShader, ppClassInstances, NumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::CSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers)
{
    inner_->CSSetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppConstantBuffers)
{
    inner_->CSSetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::VSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers)
{
    // The getters from here on return whatever inner_ has bound. Each non-null object that they
    // hand out carries a new reference, which the caller must release; the layer adds none of its
    // own.
    inner_->VSGetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::PSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews)
{
    inner_->PSGetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::PSGetShader(ID3D11PixelShader **ppPixelShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances)
{
    // pNumClassInstances works both ways: the caller puts the array's capacity in, and the number
    // of instances comes out. The same variable must reach inner_, not a copy of it.
    inner_->PSGetShader(ppPixelShader, ppClassInstances, pNumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::PSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers)
{
    inner_->PSGetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::VSGetShader(ID3D11VertexShader **ppVertexShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances)
{
    inner_->VSGetShader(ppVertexShader, ppClassInstances, pNumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::PSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers)
{
    inner_->PSGetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::IAGetInputLayout(ID3D11InputLayout **ppInputLayout)
{
    inner_->IAGetInputLayout(ppInputLayout);
}

void STDMETHODCALLTYPE VideoLayerContext::IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppVertexBuffers, UINT *pStrides, UINT *pOffsets)
{
    // Any of the three arrays may be null when the caller does not need it, and null is passed on
    // for inner_ to skip.
    inner_->IAGetVertexBuffers(StartSlot, NumBuffers, ppVertexBuffers, pStrides, pOffsets);
}

void STDMETHODCALLTYPE VideoLayerContext::IAGetIndexBuffer(ID3D11Buffer **pIndexBuffer, DXGI_FORMAT *Format, UINT *Offset)
{
    inner_->IAGetIndexBuffer(pIndexBuffer, Format, Offset);
}

void STDMETHODCALLTYPE VideoLayerContext::GSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers)
{
    inner_->GSGetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::GSGetShader(ID3D11GeometryShader **ppGeometryShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances)
{
    inner_->GSGetShader(ppGeometryShader, ppClassInstances, pNumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY *pTopology)
{
    inner_->IAGetPrimitiveTopology(pTopology);
}

void STDMETHODCALLTYPE VideoLayerContext::VSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews)
{
    inner_->VSGetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::VSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers)
{
    inner_->VSGetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::GetPredication(ID3D11Predicate **ppPredicate, WINBOOL *pPredicateValue)
{
    inner_->GetPredication(ppPredicate, pPredicateValue);
}

void STDMETHODCALLTYPE VideoLayerContext::GSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews)
{
    inner_->GSGetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::GSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers)
{
    inner_->GSGetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView **ppRenderTargetViews, ID3D11DepthStencilView **ppDepthStencilView)
{
    inner_->OMGetRenderTargets(NumViews, ppRenderTargetViews, ppDepthStencilView);
}

void STDMETHODCALLTYPE VideoLayerContext::OMGetRenderTargetsAndUnorderedAccessViews(UINT NumRTVs, ID3D11RenderTargetView **ppRenderTargetViews, ID3D11DepthStencilView **ppDepthStencilView, UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView **ppUnorderedAccessViews)
{
    // The render targets and the unordered access views share one range of output slots, so
    // UAVStartSlot must be at least the number of render targets asked for.
    inner_->OMGetRenderTargetsAndUnorderedAccessViews(NumRTVs, ppRenderTargetViews, ppDepthStencilView, UAVStartSlot, NumUAVs, ppUnorderedAccessViews);
}

void STDMETHODCALLTYPE VideoLayerContext::OMGetBlendState(ID3D11BlendState **ppBlendState, FLOAT BlendFactor[4], UINT *pSampleMask)
{
    inner_->OMGetBlendState(ppBlendState, BlendFactor, pSampleMask);
}

void STDMETHODCALLTYPE VideoLayerContext::OMGetDepthStencilState(ID3D11DepthStencilState **ppDepthStencilState, UINT *pStencilRef)
{
    inner_->OMGetDepthStencilState(ppDepthStencilState, pStencilRef);
}

void STDMETHODCALLTYPE VideoLayerContext::SOGetTargets(UINT NumBuffers, ID3D11Buffer **ppSOTargets)
{
    inner_->SOGetTargets(NumBuffers, ppSOTargets);
}

void STDMETHODCALLTYPE VideoLayerContext::RSGetState(ID3D11RasterizerState **ppRasterizerState)
{
    inner_->RSGetState(ppRasterizerState);
}

void STDMETHODCALLTYPE VideoLayerContext::RSGetViewports(UINT *pNumViewports, D3D11_VIEWPORT *pViewports)
{
    // The count goes in as the array's capacity and comes out as the number of viewports. With a
    // null array only the count is returned, which callers use to size the array before a second
    // call.
    inner_->RSGetViewports(pNumViewports, pViewports);
}

void STDMETHODCALLTYPE VideoLayerContext::RSGetScissorRects(UINT *pNumRects, D3D11_RECT *pRects)
{
    // Follows the same two-way count as RSGetViewports.
    inner_->RSGetScissorRects(pNumRects, pRects);
}

void STDMETHODCALLTYPE VideoLayerContext::HSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews)
{
    inner_->HSGetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::HSGetShader(ID3D11HullShader **ppHullShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances)
{
    inner_->HSGetShader(ppHullShader, ppClassInstances, pNumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::HSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers)
{
    inner_->HSGetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::HSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers)
{
    inner_->HSGetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::DSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews)
{
    inner_->DSGetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::DSGetShader(ID3D11DomainShader **ppDomainShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances)
{
    inner_->DSGetShader(ppDomainShader, ppClassInstances, pNumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::DSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers)
{
    inner_->DSGetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::DSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers)
{
    inner_->DSGetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::CSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView **ppShaderResourceViews)
{
    inner_->CSGetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void STDMETHODCALLTYPE VideoLayerContext::CSGetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs, ID3D11UnorderedAccessView **ppUnorderedAccessViews)
{
    // Reports the views but not their hidden counters, so a caller that saves and restores
    // bindings should pass -1 as the initial counts when setting them again.
    inner_->CSGetUnorderedAccessViews(StartSlot, NumUAVs, ppUnorderedAccessViews);
}

void STDMETHODCALLTYPE VideoLayerContext::CSGetShader(ID3D11ComputeShader **ppComputeShader, ID3D11ClassInstance **ppClassInstances, UINT *pNumClassInstances)
{
    inner_->CSGetShader(ppComputeShader, ppClassInstances, pNumClassInstances);
}

void STDMETHODCALLTYPE VideoLayerContext::CSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState **ppSamplers)
{
    inner_->CSGetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void STDMETHODCALLTYPE VideoLayerContext::CSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer **ppConstantBuffers)
{
    inner_->CSGetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void STDMETHODCALLTYPE VideoLayerContext::ClearState()
{
    // Resets the pipeline bindings of inner_ only. Video processor settings are kept on the
    // processors, so rectangles, colour spaces and the like survive this call.
    inner_->ClearState();
}

void STDMETHODCALLTYPE VideoLayerContext::Flush()
{
    // Only submits work queued in inner_; it does not wait for that work to finish.
    inner_->Flush();
}

D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE VideoLayerContext::GetType()
{
    // The wrapped context decides whether this is an immediate or a deferred context, so the
    // answer agrees with how it treats FinishCommandList and Map.
    return inner_->GetType();
}

UINT STDMETHODCALLTYPE VideoLayerContext::GetContextFlags()
{
    return inner_->GetContextFlags();
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::FinishCommandList(WINBOOL RestoreDeferredContextState, ID3D11CommandList **ppCommandList)
{
    // On a deferred context this closes the recording and hands out a list that the caller owns.
    // An immediate context refuses the call, and that refusal reaches the caller as it is.
    return inner_->FinishCommandList(RestoreDeferredContextState, ppCommandList);
}

// ID3D11VideoContext: decoding and content protection.

HRESULT STDMETHODCALLTYPE VideoLayerContext::GetDecoderBuffer(ID3D11VideoDecoder*, D3D11_VIDEO_DECODER_BUFFER_TYPE,
                                                             UINT* buffer_size, void** buffer)
{
    // The outputs are cleared although the call fails, so a caller that ignores the result sees a
    // null buffer of size 0 and not leftover values. UINT(0) and the cast below are needed because
    // Put wants the exact type; a bare 0 would be an int.
    Put(buffer_size, UINT(0));
    Put(buffer, static_cast<void*>(nullptr));
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::ReleaseDecoderBuffer(ID3D11VideoDecoder*, D3D11_VIDEO_DECODER_BUFFER_TYPE)
{
    // Matches GetDecoderBuffer, which hands out no buffer, so there is nothing to give back.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::DecoderBeginFrame(ID3D11VideoDecoder*, ID3D11VideoDecoderOutputView*, UINT,
                                                              const void*)
{
    // Fails at the first step of a frame, which lets a caller stop before it fills and submits any
    // buffers.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::DecoderEndFrame(ID3D11VideoDecoder*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE VideoLayerContext::SubmitDecoderBuffers(ID3D11VideoDecoder*, UINT,
                                                                 const D3D11_VIDEO_DECODER_BUFFER_DESC*)
{
    // The descriptors are not read, and nothing is queued for a later DecoderEndFrame.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::DecoderExtension(ID3D11VideoDecoder*, const D3D11_VIDEO_DECODER_EXTENSION*)
{
    // The extension structure carries output pointers of its own; these are not written.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::NegotiateCryptoSessionKeyExchange(ID3D11CryptoSession*, UINT, void*)
{
    return E_NOTIMPL;
}

// The interface gives this method no return value, so the refusal cannot be reported. The
// destination texture keeps its contents.
void STDMETHODCALLTYPE VideoLayerContext::EncryptionBlt(ID3D11CryptoSession*, ID3D11Texture2D*, ID3D11Texture2D*, UINT,
                                                        void*)
{
}

// Like EncryptionBlt, leaves the destination as it was; the block info, the key and the counter
// data are not read.
void STDMETHODCALLTYPE VideoLayerContext::DecryptionBlt(ID3D11CryptoSession*, ID3D11Texture2D*, ID3D11Texture2D*,
                                                        D3D11_ENCRYPTED_BLOCK_INFO*, UINT, const void*, UINT, void*)
{
}

// Does not write the random number that the caller's buffer is meant to receive; the matching
// finish call has nothing to complete either.
void STDMETHODCALLTYPE VideoLayerContext::StartSessionKeyRefresh(ID3D11CryptoSession*, UINT, void*) {}

void STDMETHODCALLTYPE VideoLayerContext::FinishSessionKeyRefresh(ID3D11CryptoSession*) {}

// The key buffer is left unwritten, so its contents mean nothing after the call.
HRESULT STDMETHODCALLTYPE VideoLayerContext::GetEncryptionBltKey(ID3D11CryptoSession*, UINT, void*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE VideoLayerContext::NegotiateAuthenticatedChannelKeyExchange(ID3D11AuthenticatedChannel*, UINT,
                                                                                     void*)
{
    return E_NOTIMPL;
}

// Only the return value tells the caller that there is no answer: the output buffer is not
// cleared, unlike the outputs of GetDecoderBuffer.
HRESULT STDMETHODCALLTYPE VideoLayerContext::QueryAuthenticatedChannel(ID3D11AuthenticatedChannel*, UINT, const void*,
                                                                      UINT, void*)
{
    return E_NOTIMPL;
}

// No setting is stored and the output structure is not filled in, so its status fields must not be
// read after this failure.
HRESULT STDMETHODCALLTYPE VideoLayerContext::ConfigureAuthenticatedChannel(ID3D11AuthenticatedChannel*, UINT,
                                                                          const void*,
                                                                          D3D11_AUTHENTICATED_CONFIGURE_OUTPUT*)
{
    return E_NOTIMPL;
}

// ID3D11VideoContext: output state.

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetOutputTargetRect(ID3D11VideoProcessor* processor,
                                                                            WINBOOL enable, const RECT* rect)
{
    // The setters share this shape: a processor without a state makes the call a silent no-op,
    // because the interface offers no return value to report it.
    if (VideoProcessorState* s = StateOf(processor)) {
        s->targetRectEnabled = enable;
        // Switching the rectangle off also wipes it. After setting {10, 10, 100, 100} and then
        // disabling, the getter reports FALSE and {0, 0, 0, 0}, not the old corners.
        s->targetRect = enable && rect != nullptr ? *rect : RECT{};
    }
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetOutputBackgroundColor(ID3D11VideoProcessor* processor,
                                                                                 WINBOOL y_cb_cr,
                                                                                 const D3D11_VIDEO_COLOR* color)
{
    VideoProcessorState* s = StateOf(processor);
    // D3D11_VIDEO_COLOR is a union of a YCbCr and an RGBA form, and y_cb_cr tells which one is
    // meant. Flag and colour therefore change together or, when color is null, not at all;
    // updating one alone would make the old colour be read in the wrong form.
    if (s != nullptr && color != nullptr) {
        s->backgroundYCbCr = y_cb_cr;
        s->background = *color;
    }
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetOutputColorSpace(
    ID3D11VideoProcessor* processor, const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* color_space)
{
    VideoProcessorState* s = StateOf(processor);
    // A null pointer leaves the earlier colour space in place; it does not reset it to the
    // default.
    if (s != nullptr && color_space != nullptr)
        s->outputColorSpace = *color_space;
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetOutputAlphaFillMode(
    ID3D11VideoProcessor* processor, D3D11_VIDEO_PROCESSOR_ALPHA_FILL_MODE alpha_fill_mode, UINT stream_idx)
{
    if (VideoProcessorState* s = StateOf(processor)) {
        // The stream index matters only for the mode that takes alpha from a source stream, but it
        // is stored in every mode, so the getter gives back exactly what was set. It is not
        // limited to stream 0 here, since it is a value and not a choice of state.
        s->alphaFillMode = alpha_fill_mode;
        s->alphaFillStream = stream_idx;
    }
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetOutputConstriction(ID3D11VideoProcessor* processor,
                                                                              WINBOOL enable, SIZE size)
{
    if (VideoProcessorState* s = StateOf(processor)) {
        // Unlike the target rectangle, the size is kept even when enable is false, so a reader
        // must look at the flag before using it.
        s->constrictionEnabled = enable;
        s->constriction = size;
    }
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetOutputStereoMode(ID3D11VideoProcessor* processor,
                                                                            WINBOOL enable)
{
    if (VideoProcessorState* s = StateOf(processor))
        s->outputStereo = enable;
}

// No extension is known, so the GUID is not examined and the data is not read. The caller learns
// this from the result, which the other output setters cannot give.
HRESULT STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetOutputExtension(ID3D11VideoProcessor*, const GUID*, UINT,
                                                                             void*)
{
    return E_NOTIMPL;
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetOutputTargetRect(ID3D11VideoProcessor* processor,
                                                                            WINBOOL* enabled, RECT* rect)
{
    // Works on a snapshot of the state, or on the defaults when there is none, so each requested
    // output is written in either case and the caller does not see uninitialised values.
    const VideoProcessorState s = StateOrDefaults(StateOf(processor));
    Put(enabled, s.targetRectEnabled);
    Put(rect, s.targetRect);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetOutputBackgroundColor(ID3D11VideoProcessor* processor,
                                                                                 WINBOOL* y_cb_cr,
                                                                                 D3D11_VIDEO_COLOR* color)
{
    // The flag has to be read along with the colour, since it says which form of the union was
    // stored.
    const VideoProcessorState s = StateOrDefaults(StateOf(processor));
    Put(y_cb_cr, s.backgroundYCbCr);
    Put(color, s.background);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetOutputColorSpace(
    ID3D11VideoProcessor* processor, D3D11_VIDEO_PROCESSOR_COLOR_SPACE* color_space)
{
    const VideoProcessorState s = StateOrDefaults(StateOf(processor));
    Put(color_space, s.outputColorSpace);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetOutputAlphaFillMode(
    ID3D11VideoProcessor* processor, D3D11_VIDEO_PROCESSOR_ALPHA_FILL_MODE* alpha_fill_mode, UINT* stream_idx)
{
    // Both values come from one snapshot. The index is reported even when the mode makes no use of
    // it.
    const VideoProcessorState s = StateOrDefaults(StateOf(processor));
    Put(alpha_fill_mode, s.alphaFillMode);
    Put(stream_idx, s.alphaFillStream);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetOutputConstriction(ID3D11VideoProcessor* processor,
                                                                              WINBOOL* enabled, SIZE* size)
{
    // The size may be nonzero while the flag is FALSE, because the setter stores it regardless of
    // enable.
    const VideoProcessorState s = StateOrDefaults(StateOf(processor));
    Put(enabled, s.constrictionEnabled);
    Put(size, s.constriction);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetOutputStereoMode(ID3D11VideoProcessor* processor,
                                                                            WINBOOL* enabled)
{
    const VideoProcessorState s = StateOrDefaults(StateOf(processor));
    Put(enabled, s.outputStereo);
}

// Fails without writing to the data buffer, in line with the setter, which stores nothing.
HRESULT STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetOutputExtension(ID3D11VideoProcessor*, const GUID*, UINT,
                                                                             void*)
{
    return E_NOTIMPL;
}

// ID3D11VideoContext: stream state.

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamFrameFormat(ID3D11VideoProcessor* processor,
                                                                             UINT stream_idx,
                                                                             D3D11_VIDEO_FRAME_FORMAT format)
{
    // From here on the setters go through StreamStateOf, so a stream index other than 0 is dropped
    // in the same silent way as an unknown processor.
    if (VideoProcessorState* s = StreamStateOf(processor, stream_idx))
        s->frameFormat = format;
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamColorSpace(
    ID3D11VideoProcessor* processor, UINT stream_idx, const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* color_space)
{
    VideoProcessorState* s = StreamStateOf(processor, stream_idx);
    // The stream's colour space is a field apart from the output's: the two describe the input and
    // the result of a conversion, and setting one leaves the other alone.
    if (s != nullptr && color_space != nullptr)
        s->streamColorSpace = *color_space;
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamOutputRate(ID3D11VideoProcessor* processor,
                                                                            UINT stream_idx,
                                                                            D3D11_VIDEO_PROCESSOR_OUTPUT_RATE rate,
                                                                            WINBOOL repeat,
                                                                            const DXGI_RATIONAL* custom_rate)
{
    if (VideoProcessorState* s = StreamStateOf(processor, stream_idx)) {
        // All three values are replaced in each call. The custom rate is stored whatever the rate
        // mode is, and a null pointer stores 0/0, so a ratio from an earlier call does not linger.
        s->outputRate = rate;
        s->repeatFrame = repeat;
        s->customRate = custom_rate != nullptr ? *custom_rate : DXGI_RATIONAL{};
    }
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamSourceRect(ID3D11VideoProcessor* processor,
                                                                            UINT stream_idx, WINBOOL enable,
                                                                            const RECT* rect)
{
    if (VideoProcessorState* s = StreamStateOf(processor, stream_idx)) {
        // The flag is set only if a rectangle was really given, so code that finds it set can rely
        // on sourceRect holding the caller's values. Enabling with a null pointer therefore ends
        // up as disabled. The expression also turns any nonzero enable, such as 5, into plain 1.
        s->sourceRectEnabled = enable && rect != nullptr;
        // Tests the flag just computed and not enable, which is what keeps a null rect from being
        // dereferenced; the order of these two lines matters.
        s->sourceRect = s->sourceRectEnabled ? *rect : RECT{};
    }
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamDestRect(ID3D11VideoProcessor* processor,
                                                                          UINT stream_idx, WINBOOL enable,
                                                                          const RECT* rect)
{
    if (VideoProcessorState* s = StreamStateOf(processor, stream_idx)) {
        // Follows the same rule as the source rectangle: the flag implies a real rectangle, and
        // disabling clears the stored one. Source and destination are independent, so either may
        // be enabled without the other.
        s->destRectEnabled = enable && rect != nullptr;
        s->destRect = s->destRectEnabled ? *rect : RECT{};
    }
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamAlpha(ID3D11VideoProcessor* processor,
                                                                       UINT stream_idx, WINBOOL enable, float alpha)
{
    if (VideoProcessorState* s = StreamStateOf(processor, stream_idx)) {
        // The alpha value is kept even when disabled and is stored as given, without a range check
        // at this point. Setting FALSE with 0.25 reads back as FALSE and 0.25.
        s->alphaEnabled = enable;
        s->alpha = alpha;
    }
}

// No palette formats are processed.
void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamPalette(ID3D11VideoProcessor*, UINT, UINT,
                                                                         const UINT*)
{
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamPixelAspectRatio(ID3D11VideoProcessor* processor,
                                                                                  UINT stream_idx, WINBOOL enable,
                                                                                  const DXGI_RATIONAL* src_aspect_ratio,
                                                                                  const DXGI_RATIONAL* dst_aspect_ratio)
{
    if (VideoProcessorState* s = StreamStateOf(processor, stream_idx)) {
        // The ratios are stored even when disabled. A null pointer becomes 0/0, so code that
        // divides by a denominator must look out for zero, even while the flag is set.
        s->aspectEnabled = enable;
        s->sourceAspect = src_aspect_ratio != nullptr ? *src_aspect_ratio : DXGI_RATIONAL{};
        s->destAspect = dst_aspect_ratio != nullptr ? *dst_aspect_ratio : DXGI_RATIONAL{};
    }
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamLumaKey(ID3D11VideoProcessor* processor,
                                                                         UINT stream_idx, WINBOOL enable, float lower,
                                                                         float upper)
{
    if (VideoProcessorState* s = StreamStateOf(processor, stream_idx)) {
        // Both bounds are stored as given and are not compared, so lower may be above upper in the
        // state. They are also kept when the key is disabled.
        s->lumaKeyEnabled = enable;
        s->lumaLower = lower;
        s->lumaUpper = upper;
    }
}

// Stereo input is not offered (the caps say so).
void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamStereoFormat(ID3D11VideoProcessor*, UINT, WINBOOL,
                                                                              D3D11_VIDEO_PROCESSOR_STEREO_FORMAT,
                                                                              WINBOOL, WINBOOL,
                                                                              D3D11_VIDEO_PROCESSOR_STEREO_FLIP_MODE,
                                                                              int)
{
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamAutoProcessingMode(ID3D11VideoProcessor* processor,
                                                                                    UINT stream_idx, WINBOOL enable)
{
    // Has a getter that differs from the others in what it reports without a state; see
    // VideoProcessorGetStreamAutoProcessingMode.
    if (VideoProcessorState* s = StreamStateOf(processor, stream_idx))
        s->autoProcessing = enable;
}

// No filters are offered (the caps say so).
void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamFilter(ID3D11VideoProcessor*, UINT,
                                                                        D3D11_VIDEO_PROCESSOR_FILTER, WINBOOL, int)
{
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamExtension(ID3D11VideoProcessor*, UINT, const GUID*,
                                                                             UINT, void*)
{
    // Reports the refusal through the result; neither the stream index nor the GUID is looked at.
    return E_NOTIMPL;
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamFrameFormat(ID3D11VideoProcessor* processor,
                                                                             UINT stream_idx,
                                                                             D3D11_VIDEO_FRAME_FORMAT* format)
{
    // The stream getters use the same lookup as the setters, so for any stream but 0 they report
    // the defaults and not the settings of stream 0.
    const VideoProcessorState s = StateOrDefaults(StreamStateOf(processor, stream_idx));
    Put(format, s.frameFormat);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamColorSpace(
    ID3D11VideoProcessor* processor, UINT stream_idx, D3D11_VIDEO_PROCESSOR_COLOR_SPACE* color_space)
{
    // Reads the stream's own field; the output colour space has a separate getter above.
    const VideoProcessorState s = StateOrDefaults(StreamStateOf(processor, stream_idx));
    Put(color_space, s.streamColorSpace);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamOutputRate(ID3D11VideoProcessor* processor,
                                                                            UINT stream_idx,
                                                                            D3D11_VIDEO_PROCESSOR_OUTPUT_RATE* rate,
                                                                            WINBOOL* repeat, DXGI_RATIONAL* custom_rate)
{
    // Each of the three outputs may be null on its own. The custom rate reads 0/0 if the last
    // setter call passed none, whichever rate mode was chosen.
    const VideoProcessorState s = StateOrDefaults(StreamStateOf(processor, stream_idx));
    Put(rate, s.outputRate);
    Put(repeat, s.repeatFrame);
    Put(custom_rate, s.customRate);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamSourceRect(ID3D11VideoProcessor* processor,
                                                                            UINT stream_idx, WINBOOL* enabled,
                                                                            RECT* rect)
{
    // When the flag comes back as FALSE after a setter call, the rectangle is empty, as the setter
    // clears it.
    const VideoProcessorState s = StateOrDefaults(StreamStateOf(processor, stream_idx));
    Put(enabled, s.sourceRectEnabled);
    Put(rect, s.sourceRect);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamDestRect(ID3D11VideoProcessor* processor,
                                                                          UINT stream_idx, WINBOOL* enabled, RECT* rect)
{
    // An enable with a null rectangle reads back here as FALSE, since the setter records it as
    // disabled.
    const VideoProcessorState s = StateOrDefaults(StreamStateOf(processor, stream_idx));
    Put(enabled, s.destRectEnabled);
    Put(rect, s.destRect);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamAlpha(ID3D11VideoProcessor* processor,
                                                                       UINT stream_idx, WINBOOL* enabled, float* alpha)
{
    // A caller that saves and restores settings gets the alpha back even while it is disabled.
    const VideoProcessorState s = StateOrDefaults(StreamStateOf(processor, stream_idx));
    Put(enabled, s.alphaEnabled);
    Put(alpha, s.alpha);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamPalette(ID3D11VideoProcessor*, UINT, UINT entry_count,
                                                                         UINT* entries)
{
    // The palette setter stores nothing, so the answer is all zeros for any processor and stream.
    // The caller's array must have room for entry_count values; a count of 0 writes nothing.
    if (entries != nullptr)
        std::fill(entries, entries + entry_count, 0u);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamPixelAspectRatio(ID3D11VideoProcessor* processor,
                                                                                  UINT stream_idx, WINBOOL* enabled,
                                                                                  DXGI_RATIONAL* src_aspect_ratio,
                                                                                  DXGI_RATIONAL* dst_aspect_ratio)
{
    // The ratios are reported whether or not the flag is set, and 0/0 stands for a ratio that was
    // passed as null.
    const VideoProcessorState s = StateOrDefaults(StreamStateOf(processor, stream_idx));
    Put(enabled, s.aspectEnabled);
    Put(src_aspect_ratio, s.sourceAspect);
    Put(dst_aspect_ratio, s.destAspect);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamLumaKey(ID3D11VideoProcessor* processor,
                                                                         UINT stream_idx, WINBOOL* enabled,
                                                                         float* lower, float* upper)
{
    // Returns the bounds as they were set, in the same order and without swapping them.
    const VideoProcessorState s = StateOrDefaults(StreamStateOf(processor, stream_idx));
    Put(enabled, s.lumaKeyEnabled);
    Put(lower, s.lumaLower);
    Put(upper, s.lumaUpper);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamStereoFormat(
    ID3D11VideoProcessor*, UINT, WINBOOL* enabled, D3D11_VIDEO_PROCESSOR_STEREO_FORMAT* format,
    WINBOOL* left_view_frame0, WINBOOL* base_view_frame0, D3D11_VIDEO_PROCESSOR_STEREO_FLIP_MODE* flip_mode,
    int* mono_offset)
{
    // Fixed answers that fit the setter, which ignores its arguments: stereo stays off, whatever
    // was requested before. Processor and stream are not looked up, so the reply is the same for a
    // null processor.
    Put(enabled, FALSE);
    Put(format, D3D11_VIDEO_PROCESSOR_STEREO_FORMAT_MONO);
    Put(left_view_frame0, FALSE);
    Put(base_view_frame0, FALSE);
    Put(flip_mode, D3D11_VIDEO_PROCESSOR_STEREO_FLIP_NONE);
    Put(mono_offset, 0);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamAutoProcessingMode(ID3D11VideoProcessor* processor,
                                                                                    UINT stream_idx, WINBOOL* enabled)
{
    // Off, unlike a new processor's default, when the processor is not one of the layer's.
    VideoProcessorState* s = StreamStateOf(processor, stream_idx);
    // Tests the state directly and bypasses StateOrDefaults, whose fresh state would report the
    // default of a new processor. A stream index other than 0 also ends up here as FALSE.
    Put(enabled, s != nullptr ? s->autoProcessing : FALSE);
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamFilter(ID3D11VideoProcessor*, UINT,
                                                                        D3D11_VIDEO_PROCESSOR_FILTER, WINBOOL* enabled,
                                                                        int* level)
{
    // The same reply for every filter, in line with the setter, which stores no level.
    Put(enabled, FALSE);
    Put(level, 0);
}

HRESULT STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamExtension(ID3D11VideoProcessor*, UINT, const GUID*,
                                                                             UINT, void*)
{
    // Nothing is written to the data buffer, so the caller must go by the result.
    return E_NOTIMPL;
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorSetStreamRotation(ID3D11VideoProcessor* processor,
                                                                          UINT stream_idx, WINBOOL enable,
                                                                          D3D11_VIDEO_PROCESSOR_ROTATION rotation)
{
    if (VideoProcessorState* s = StreamStateOf(processor, stream_idx)) {
        // The angle is stored even when rotation is disabled, so code that uses it must test
        // rotationEnabled first and not just compare the angle with the identity.
        s->rotationEnabled = enable;
        s->rotation = rotation;
    }
}

void STDMETHODCALLTYPE VideoLayerContext::VideoProcessorGetStreamRotation(ID3D11VideoProcessor* processor,
                                                                          UINT stream_idx, WINBOOL* enable,
                                                                          D3D11_VIDEO_PROCESSOR_ROTATION* rotation)
{
    // The angle can be other than the identity while the flag is FALSE, as the setter keeps both
    // as given.
    const VideoProcessorState s = StateOrDefaults(StreamStateOf(processor, stream_idx));
    Put(enable, s.rotationEnabled);
    Put(rotation, s.rotation);
}

// ID3D11VideoContext: the blit.

HRESULT STDMETHODCALLTYPE VideoLayerContext::VideoProcessorBlt(ID3D11VideoProcessor* processor,
                                                              ID3D11VideoProcessorOutputView* view, UINT,
                                                              UINT stream_count,
                                                              const D3D11_VIDEO_PROCESSOR_STREAM* streams)
{
    SoftVideoProcessor* own = SoftVideoProcessor::From(processor);
    // Compares devices as well as the kind of object: a processor made by another device of the
    // layer is recognised by From but refused here. The null test must come first, since Device is
    // called on the result.
    if (own == nullptr || own->Device() != device_)
        return E_INVALIDARG;
    // The processor does the work and its result is returned as it is. Settings have to be made
    // before this call, on the same processor object that is passed here.
    return own->Blt(view, stream_count, streams);
}

}  // namespace SoftD3D11
