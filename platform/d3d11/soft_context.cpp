/*
 * Implements a D3D11 immediate context in which only texture transfers do real work: maps, copies
 * and updates run on the CPU against SoftTexture2D storage and are finished when the call returns.
 * Each transfer takes the device's lock, resolves the resource with SoftTexture2D::From, checks
 * its arguments and only then touches bytes; successful maps, copies and updates are also counted
 * on the device. Pipeline setters and draws have empty bodies, and the matching getters write null
 * or zero, so no binding is ever held. The context keeps no reference count of its own but uses
 * the device's.
 */
#include "platform/d3d11/soft_context.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/d3d11/soft_device.h"
#include "platform/d3d11/soft_texture.h"

namespace SoftD3D11 {

namespace {

// Writes a value-initialised T through an optional out pointer: null for an interface pointer, 0
// for a number or an enum. The previous value is overwritten without a Release, because an out
// parameter is not expected to carry a reference.
template <typename T>
void ClearOne(T* out)
{
    if (out != nullptr)
        *out = T{};
}

// The array form of ClearOne. out[0] stands for the caller's start slot, so count alone bounds the
// writes and the slot number never enters into it. A null array or a count of 0 writes nothing.
template <typename T>
void ClearArray(T* out, UINT count)
{
    if (out != nullptr)
        for (UINT i = 0; i < count; ++i) out[i] = T{};
}

// A FLOAT[4] parameter is really a pointer, so null can arrive here and the length of 4 is a
// promise by the caller that the compiler does not check.
void ClearFloats(FLOAT values[4])
{
    if (values != nullptr)
        for (int i = 0; i < 4; ++i) values[i] = 0.0f;
}

// Decides from usage and CPU access flags whether a map type is permitted. A staging texture with
// only the read flag can be mapped for READ, but READ_WRITE fails because it needs both flags.
bool MapAllowed(const D3D11_TEXTURE2D_DESC& desc, D3D11_MAP type)
{
    const bool read = (desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ) != 0;
    const bool write = (desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE) != 0;
    switch (desc.Usage) {
        case D3D11_USAGE_STAGING:
            return (type == D3D11_MAP_READ && read) || (type == D3D11_MAP_WRITE && write) ||
                   (type == D3D11_MAP_READ_WRITE && read && write);
        // Dynamic textures are write-only for the CPU and take just the two dynamic map types;
        // READ, READ_WRITE and plain WRITE are refused whatever the access flags say.
        case D3D11_USAGE_DYNAMIC:
            return (type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE) && write;
        // DEFAULT and IMMUTABLE usage end here. Their contents are read by copying into a staging
        // texture and mapping that one.
        default:
            return false;
    }
}

// The region [left, right) x [top, bottom) of a texture, checked against its size and its
// format's alignment. Null box: the whole texture.
bool Region(const SoftTexture2D& texture, const D3D11_BOX* box, D3D11_BOX& region)
{
    const D3D11_TEXTURE2D_DESC& desc = texture.Desc();
    if (box == nullptr) {
        // D3D11_BOX lists left, top, front, right, bottom, back, so this is the full width and
        // height with a depth of one slice.
        region = {0, 0, 0, desc.Width, desc.Height, 1};
        return true;
    }
    // The box is copied out before it is checked, so region holds unchecked values when the answer
    // is false and must not be used then.
    region = *box;
    const FormatLayout& layout = texture.Layout();
    // An empty or reversed box fails here, because left < right and top < bottom are strict. With
    // a widthAlign of 2, left 2 and right 6 pass while left 3 fails, which keeps a region from
    // splitting pixels that share data. The depth range must be exactly [0, 1), the only slice a
    // 2D texture has.
    return region.left < region.right && region.right <= desc.Width && region.top < region.bottom &&
           region.bottom <= desc.Height && region.front == 0 && region.back == 1 &&
           region.left % layout.widthAlign == 0 && region.right % layout.widthAlign == 0 &&
           region.top % layout.heightAlign == 0 && region.bottom % layout.heightAlign == 0;
}

}  // namespace

// Answers for the context's own interface chain only; asking for a device interface fails here,
// and GetDevice is the way to reach the device.
STDMETHODIMP SoftContext::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(ID3D11DeviceChild)) ||
        IsEqualIID(iid, __uuidof(ID3D11DeviceContext)) || IsEqualIID(iid, __uuidof(ID3D11DeviceContext1))) {
        *out = static_cast<ID3D11DeviceContext1*>(this);
        // COM requires that a pointer handed out carries a reference. It lands on the device's
        // count, as every context reference does.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    // The out pointer was nulled first, so a caller that ignores the result does not go on with a
    // stale pointer.
    return E_NOINTERFACE;
}

// Context and device share one lifetime: a reference to either keeps both usable. The number
// returned is therefore the device's count, not the number of references to the context.
STDMETHODIMP_(ULONG) SoftContext::AddRef()
{
    return static_cast<ID3D11Device1*>(device_)->AddRef();
}

// Gives back one device reference. If it was the last one, the device goes away, so nothing in
// this method may touch the context after the call.
STDMETHODIMP_(ULONG) SoftContext::Release()
{
    return static_cast<ID3D11Device1*>(device_)->Release();
}

void STDMETHODCALLTYPE SoftContext::GetDevice(ID3D11Device** device)
{
    if (device == nullptr)
        return;
    // The caller owns this reference and must release it, as with any COM getter.
    device_->AddRef();
    *device = device_;
}

// The context has its own store, so a GUID set here is not looked up in the device's data. The
// store does its own locking, which is why these three calls do not take the device lock.
HRESULT STDMETHODCALLTYPE SoftContext::GetPrivateData(REFGUID guid, UINT* size, void* data)
{
    return privateData_.Get(guid, size, data);
}

// Replaces whatever the GUID held before, bytes or interface; null data or a size of 0 just
// removes the entry.
HRESULT STDMETHODCALLTYPE SoftContext::SetPrivateData(REFGUID guid, UINT size, const void* data)
{
    return privateData_.Set(guid, size, data);
}

// The store holds one reference to the object until the entry is replaced or removed, or the
// context's store is destroyed. Null removes the entry.
HRESULT STDMETHODCALLTYPE SoftContext::SetPrivateDataInterface(REFGUID guid, const IUnknown* data)
{
    return privateData_.SetInterface(guid, data);
}

// Gives the CPU a pointer to one subresource. A READ map returns a private snapshot, while the
// write types and READ_WRITE return the texture's own storage, so writes take effect at once and
// Unmap has nothing to copy back. The checks run before any state changes, so a failed call leaves
// the subresource unmapped or as it was.
HRESULT STDMETHODCALLTYPE SoftContext::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType,
                                           UINT MapFlags, D3D11_MAPPED_SUBRESOURCE* pMappedResource)
{
    // Held for the call only, not until Unmap. It guards the mapping record and the snapshot
    // against other calls on this device, but not the caller's later use of the pointer.
    std::lock_guard<std::recursive_mutex> hold(device_->Lock());
    SoftTexture2D* texture = SoftTexture2D::From(pResource, device_);
    // The index is checked before MappingOf and Subresource use it. A resource that From does not
    // resolve to a texture for this device is rejected the same way.
    if (texture == nullptr || pMappedResource == nullptr || Subresource >= texture->SubresourceCount())
        return E_INVALIDARG;
    // DO_NOT_WAIT is the only flag understood; any other bit fails the call. Usage and access
    // flags are then matched against the map type.
    if ((MapFlags & ~static_cast<UINT>(D3D11_MAP_FLAG_DO_NOT_WAIT)) != 0 || !MapAllowed(texture->Desc(), MapType))
        return E_INVALIDARG;
    SoftTexture2D::Mapping& mapping = texture->MappingOf(Subresource);
    // A subresource can be mapped once at a time. A second map would overwrite the stored type and
    // could reallocate the snapshot a reader is still using.
    if (mapping.mapped)
        return E_INVALIDARG;
    // Asked only when the caller passed DO_NOT_WAIT, and only after the arguments proved valid.
    // The && order matters: a blocking or invalid map never reaches TakeStillDrawing. The caller
    // sees the usual busy answer and may try again.
    if ((MapFlags & D3D11_MAP_FLAG_DO_NOT_WAIT) != 0 && device_->TakeStillDrawing())
        return DXGI_ERROR_WAS_STILL_DRAWING;
    uint8_t* data = texture->Subresource(Subresource);
    // The snapshot keeps a reader's view stable: a copy or update into the texture during the map
    // does not change what it sees, and anything written through the pointer does not reach the
    // texture.
    if (MapType == D3D11_MAP_READ) {
        try {
            mapping.copy.assign(data, data + texture->SubresourceSize());
        } catch (const std::bad_alloc&) {
            // mapping.mapped is still false here, so the caller may retry the map and owes no
            // Unmap.
            return E_OUTOFMEMORY;
        }
        data = mapping.copy.data();
    }
    // Set only once nothing can fail any more, because a true flag makes every later map of this
    // subresource fail until Unmap clears it.
    mapping.mapped = true;
    mapping.type = MapType;
    // For a READ map this points into mapping.copy and dies at Unmap; for the other types it
    // points into the texture.
    pMappedResource->pData = data;
    // Rows are Pitch() bytes apart, which can be more than the visible width, so callers must step
    // by RowPitch and not by a computed row size. The snapshot keeps the same layout because it
    // copies the subresource whole.
    pMappedResource->RowPitch = texture->Pitch();
    // The byte size of the whole subresource with all its planes, not just the first one.
    pMappedResource->DepthPitch = static_cast<UINT>(texture->SubresourceSize());
    device_->CountMap();
    return S_OK;
}

// Ends a map and drops the snapshot if there was one. Unmapping a subresource that is not mapped
// changes nothing, since the flag is already false and the snapshot already empty.
void STDMETHODCALLTYPE SoftContext::Unmap(ID3D11Resource* pResource, UINT Subresource)
{
    std::lock_guard<std::recursive_mutex> hold(device_->Lock());
    SoftTexture2D* texture = SoftTexture2D::From(pResource, device_);
    if (texture == nullptr || Subresource >= texture->SubresourceCount())
        return;
    SoftTexture2D::Mapping& mapping = texture->MappingOf(Subresource);
    mapping.mapped = false;
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // Pointers from a READ map are invalid from here on.
    std::vector<uint8_t>().swap(mapping.copy);
}

// Copies a region plane by plane between two subresources of one format and answers false, with
// nothing written, if any check fails. It takes no lock itself; CopySubresourceRegion holds the
// device lock around it. The target's position is x, y and its size is that of the source region,
// so nothing is ever scaled or converted.
bool SoftContext::CopyRegion(SoftTexture2D& target, UINT targetIndex, UINT x, UINT y, SoftTexture2D& source,
                             UINT sourceIndex, const D3D11_BOX* box)
{
    D3D11_BOX region;
    const FormatLayout& layout = source.Layout();
    // Equal formats let the source's layout describe both textures below. Two slices of one
    // texture may be copied to each other, but a subresource may not be copied onto itself, since
    // memcpy does not allow overlap. Region comes last and fills region, which is read only if the
    // whole test passes.
    if (target.Desc().Format != source.Desc().Format || target.Desc().Usage == D3D11_USAGE_IMMUTABLE ||
        targetIndex >= target.SubresourceCount() || sourceIndex >= source.SubresourceCount() ||
        (&target == &source && targetIndex == sourceIndex) || !Region(source, box, region))
        return false;
    const UINT width = region.right - region.left;
    const UINT height = region.bottom - region.top;
    // The target position obeys the same alignment as the box. The sums are made in 64 bits
    // because x is the caller's: x = 0xFFFFFFFE with width 4 would wrap to 2 in 32 bits and pass
    // the size test. A region that sticks out is refused whole, not clipped.
    if (x % layout.widthAlign != 0 || y % layout.heightAlign != 0 || uint64_t{x} + width > target.Desc().Width ||
        uint64_t{y} + height > target.Desc().Height)
        return false;
    uint8_t* to = target.Subresource(targetIndex);
    const uint8_t* from = source.Subresource(sourceIndex);
    for (UINT p = 0; p < layout.planeCount; ++p) {
        // The number of picture rows that share one row of this plane: 1 for a full-height plane,
        // 2 for one with half the rows.
        const UINT divisor = layout.planes[p].rowDivisor;
        // The width in bytes is the difference of two byte positions, so the plane's own sampling
        // is already in it. If a plane takes 4 bytes a pixel, left 2 and right 6 give 24 - 8 = 16
        // bytes.
        const UINT bytes = source.PlaneBytes(p, region.right) - source.PlaneBytes(p, region.left);
        // First byte of the region in this plane: start of the plane, then whole rows down, then
        // bytes across. With top 4 and a divisor of 2 the copy starts at plane row 2. Widening to
        // 64 bits keeps row times pitch from overflowing.
        const uint8_t* fromRow = from + source.PlaneOffset(p) + uint64_t{region.top / divisor} * source.PlanePitch(p) +
                                 source.PlaneBytes(p, region.left);
        // The same sum for the target, with its own offsets and pitches, because the two textures
        // may differ in size even though their format is the same.
        uint8_t* toRow =
            to + target.PlaneOffset(p) + uint64_t{y / divisor} * target.PlanePitch(p) + target.PlaneBytes(p, x);
        // Goes row by row, as the pitches may differ and the bytes beside the region must stay
        // untouched. A height of 6 with a divisor of 2 copies 3 rows.
        for (UINT r = 0; r < height / divisor; ++r)
            memcpy(toRow + uint64_t{r} * target.PlanePitch(p), fromRow + uint64_t{r} * source.PlanePitch(p), bytes);
    }
    // Counted once per copy, not per plane, and not at all for a refused one.
    device_->CountCopy();
    return true;
}

// Resolves both resources and leaves the remaining checks to CopyRegion. Its result is dropped
// because the D3D11 call returns void, so a refused copy shows only as an unchanged target.
void STDMETHODCALLTYPE SoftContext::CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                                          UINT DstY, UINT DstZ, ID3D11Resource* pSrcResource,
                                                          UINT SrcSubresource, const D3D11_BOX* pSrcBox)
{
    std::lock_guard<std::recursive_mutex> hold(device_->Lock());
    SoftTexture2D* target = SoftTexture2D::From(pDstResource, device_);
    SoftTexture2D* source = SoftTexture2D::From(pSrcResource, device_);
    // A 2D texture has no depth, so the only valid target slice is 0.
    if (target == nullptr || source == nullptr || DstZ != 0)
        return;
    CopyRegion(*target, DstSubresource, DstX, DstY, *source, SrcSubresource, pSrcBox);
}

// Copies all subresources in one go. Unlike CopyRegion it needs no box or alignment checks, as it
// moves the textures whole. Copying a texture onto itself is refused.
void STDMETHODCALLTYPE SoftContext::CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource)
{
    std::lock_guard<std::recursive_mutex> hold(device_->Lock());
    SoftTexture2D* target = SoftTexture2D::From(pDstResource, device_);
    SoftTexture2D* source = SoftTexture2D::From(pSrcResource, device_);
    // The platform copies only between resources of one size, format and slice count.
    if (target == nullptr || source == nullptr || target == source || target->Desc().Width != source->Desc().Width ||
        target->Desc().Height != source->Desc().Height || target->Desc().ArraySize != source->Desc().ArraySize ||
        target->Desc().Format != source->Desc().Format || target->Desc().Usage == D3D11_USAGE_IMMUTABLE)
        return;
    // Relies on the slices lying one after another from subresource 0, and on equal size and
    // format giving equal layouts. With two slices of 3000 bytes each, 6000 bytes move, row
    // padding included.
    memcpy(target->Subresource(0), source->Subresource(0), source->SubresourceSize() * source->SubresourceCount());
    device_->CountCopy();
}

// Shared body of UpdateSubresource and UpdateSubresource1: writes caller memory into a region of
// one subresource. Only rowPitch describes the source, so the caller's buffer must hold every
// plane of the region at that pitch; its length cannot be checked here.
void SoftContext::Update(ID3D11Resource* resource, UINT index, const D3D11_BOX* box, const void* data, UINT rowPitch)
{
    std::lock_guard<std::recursive_mutex> hold(device_->Lock());
    SoftTexture2D* texture = SoftTexture2D::From(resource, device_);
    D3D11_BOX region;
    // Dynamic textures are written through Map and immutable ones not at all, so both are refused.
    // The null test on texture must stay first, since the later tests go through it. Region is
    // called last and fills region only for a valid index and usage.
    if (texture == nullptr || data == nullptr || index >= texture->SubresourceCount() ||
        texture->Desc().Usage == D3D11_USAGE_DYNAMIC || texture->Desc().Usage == D3D11_USAGE_IMMUTABLE ||
        !Region(*texture, box, region))
        return;
    // Source planes follow one another as in a map of the region, at the given pitch.
    const FormatLayout& layout = texture->Layout();
    // Points at the region's first byte, not at the texture's origin. The source is therefore
    // never offset by the box, only the target is.
    const uint8_t* from = static_cast<const uint8_t*>(data);
    uint8_t* to = texture->Subresource(index);
    for (UINT p = 0; p < layout.planeCount; ++p) {
        const UINT divisor = layout.planes[p].rowDivisor;
        // Rows of this plane within the region: 480 picture rows give 480 with a divisor of 1 and
        // 240 with a divisor of 2.
        const UINT rows = (region.bottom - region.top) / divisor;
        // The caller gives one pitch, that of the first plane, and the others derive from it. With
        // rowPitch 640, a plane whose pitchDivisor is 2 is read at 320 bytes a row.
        const UINT sourcePitch = rowPitch / layout.planes[p].pitchDivisor;
        const UINT bytes = texture->PlaneBytes(p, region.right) - texture->PlaneBytes(p, region.left);
        // Target address of the region in this plane, built as in CopyRegion from plane offset,
        // row and byte position.
        uint8_t* toRow = to + texture->PlaneOffset(p) + uint64_t{region.top / divisor} * texture->PlanePitch(p) +
                         texture->PlaneBytes(p, region.left);
        // Only bytes are written per row; what lies between them and the next source row is
        // skipped, so padding in the caller's buffer never reaches the texture.
        for (UINT r = 0; r < rows; ++r)
            memcpy(toRow + uint64_t{r} * texture->PlanePitch(p), from + uint64_t{r} * sourcePitch, bytes);
        // Moves to the next source plane. For a 480-row region at pitch 640 with a first plane of
        // full height, the second plane is read from byte 307200. This must follow the row loop,
        // which still uses the old start.
        from += uint64_t{rows} * sourcePitch;
    }
    // Reached only when the bytes were written, so refused updates are not counted.
    device_->CountUpdate();
}

// SrcDepthPitch is not used: it separates the slices of a 3D region, and this writes one 2D
// subresource.
void STDMETHODCALLTYPE SoftContext::UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                      const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                                      UINT SrcDepthPitch)
{
    Update(pDstResource, DstSubresource, pDstBox, pSrcData, SrcRowPitch);
}

// CopyFlags is ignored. The flags are hints about whether old contents may be dropped or are in
// use, and a copy that completes under the lock gives the same pixels either way.
void STDMETHODCALLTYPE SoftContext::CopySubresourceRegion1(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                                           UINT DstY, UINT DstZ, ID3D11Resource* pSrcResource,
                                                           UINT SrcSubresource, const D3D11_BOX* pSrcBox,
                                                           UINT CopyFlags)
{
    CopySubresourceRegion(pDstResource, DstSubresource, DstX, DstY, DstZ, pSrcResource, SrcSubresource, pSrcBox);
}

// Same path as UpdateSubresource, with CopyFlags dropped. A dynamic texture is still refused by
// Update, whichever flag is passed.
void STDMETHODCALLTYPE SoftContext::UpdateSubresource1(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                       const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                                       UINT SrcDepthPitch, UINT CopyFlags)
{
    Update(pDstResource, DstSubresource, pDstBox, pSrcData, SrcRowPitch);
}

// pData is left untouched, so callers must look at the result before they read it.
HRESULT STDMETHODCALLTYPE SoftContext::GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize,
                                               UINT GetDataFlags)
{
    return E_NOTIMPL;  // the device makes no queries
}

// Fits the way the transfers work: each call acts at once and none is recorded for later.
D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE SoftContext::GetType()
{
    return D3D11_DEVICE_CONTEXT_IMMEDIATE;
}

UINT STDMETHODCALLTYPE SoftContext::GetContextFlags()
{
    return 0;
}

// The list pointer is nulled before the failure is returned, so the caller has nothing to release.
HRESULT STDMETHODCALLTYPE SoftContext::FinishCommandList(WINBOOL RestoreDeferredContextState,
                                                         ID3D11CommandList** ppCommandList)
{
    ClearOne(ppCommandList);
    return DXGI_ERROR_INVALID_CALL;  // only deferred contexts record
}

// 0 is the D3D11 default and means no clamp. It stays the answer after SetResourceMinLOD, which
// stores nothing.
FLOAT STDMETHODCALLTYPE SoftContext::GetResourceMinLOD(ID3D11Resource* pResource)
{
    return 0.0f;
}

// Reports zero viewports and leaves pViewports unwritten, so the count is what a caller must go
// by.
void STDMETHODCALLTYPE SoftContext::RSGetViewports(UINT* pNumViewports, D3D11_VIEWPORT* pViewports)
{
    ClearOne(pNumViewports);
}

// As with the viewports, only the count is written; the rectangles keep whatever the caller had in
// them.
void STDMETHODCALLTYPE SoftContext::RSGetScissorRects(UINT* pNumRects, D3D11_RECT* pRects)
{
    ClearOne(pNumRects);
}

// Work is done when a call returns: nothing is ever pending.
void STDMETHODCALLTYPE SoftContext::Flush() {}

// Nothing to reset, since no pipeline state is kept. Private data and open maps are not pipeline
// state and stay as they are.
void STDMETHODCALLTYPE SoftContext::ClearState() {}

// Pipeline state and drawing.
void STDMETHODCALLTYPE SoftContext::VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers)
{}

// Takes no reference on the views, so binding one does not extend its life. The same holds for the
// other setters here, and the getters accordingly hand out null.
void STDMETHODCALLTYPE SoftContext::PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView* const* ppShaderResourceViews)
{}

void STDMETHODCALLTYPE SoftContext::PSSetShader(ID3D11PixelShader* pPixelShader,
                                                ID3D11ClassInstance* const* ppClassInstances, UINT NumClassInstances)
{}

void STDMETHODCALLTYPE SoftContext::PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                  ID3D11SamplerState* const* ppSamplers)
{}

void STDMETHODCALLTYPE SoftContext::VSSetShader(ID3D11VertexShader* pVertexShader,
                                                ID3D11ClassInstance* const* ppClassInstances, UINT NumClassInstances)
{}

// Draws run no shaders and write no pixels; texture contents change only through a write map, a
// copy or an update.
void STDMETHODCALLTYPE SoftContext::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) {}

void STDMETHODCALLTYPE SoftContext::Draw(UINT VertexCount, UINT StartVertexLocation) {}

void STDMETHODCALLTYPE SoftContext::PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers)
{}

void STDMETHODCALLTYPE SoftContext::IASetInputLayout(ID3D11InputLayout* pInputLayout) {}

void STDMETHODCALLTYPE SoftContext::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                                       ID3D11Buffer* const* ppVertexBuffers, const UINT* pStrides,
                                                       const UINT* pOffsets)
{}

void STDMETHODCALLTYPE SoftContext::IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) {}

void STDMETHODCALLTYPE SoftContext::DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount,
                                                         UINT StartIndexLocation, INT BaseVertexLocation,
                                                         UINT StartInstanceLocation)
{}

void STDMETHODCALLTYPE SoftContext::DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount,
                                                  UINT StartVertexLocation, UINT StartInstanceLocation)
{}

void STDMETHODCALLTYPE SoftContext::GSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers)
{}

void STDMETHODCALLTYPE SoftContext::GSSetShader(ID3D11GeometryShader* pShader,
                                                ID3D11ClassInstance* const* ppClassInstances, UINT NumClassInstances)
{}

void STDMETHODCALLTYPE SoftContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) {}

void STDMETHODCALLTYPE SoftContext::VSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView* const* ppShaderResourceViews)
{}

void STDMETHODCALLTYPE SoftContext::VSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                  ID3D11SamplerState* const* ppSamplers)
{}

// Begin and End accept any object without recording it, in line with GetData, which has no results
// to give.
void STDMETHODCALLTYPE SoftContext::Begin(ID3D11Asynchronous* pAsync) {}

void STDMETHODCALLTYPE SoftContext::End(ID3D11Asynchronous* pAsync) {}

// The predicate is not stored, so GetPredication goes on reporting none.
void STDMETHODCALLTYPE SoftContext::SetPredication(ID3D11Predicate* pPredicate, WINBOOL PredicateValue) {}

void STDMETHODCALLTYPE SoftContext::GSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView* const* ppShaderResourceViews)
{}

void STDMETHODCALLTYPE SoftContext::GSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                  ID3D11SamplerState* const* ppSamplers)
{}

// A texture bound as render target is not marked in any way, so it can still be mapped or copied
// afterwards under the usual checks.
void STDMETHODCALLTYPE SoftContext::OMSetRenderTargets(UINT NumViews,
                                                       ID3D11RenderTargetView* const* ppRenderTargetViews,
                                                       ID3D11DepthStencilView* pDepthStencilView)
{}

void STDMETHODCALLTYPE SoftContext::OMSetRenderTargetsAndUnorderedAccessViews(
    UINT NumRTVs, ID3D11RenderTargetView* const* ppRenderTargetViews, ID3D11DepthStencilView* pDepthStencilView,
    UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
    const UINT* pUAVInitialCounts)
{}

void STDMETHODCALLTYPE SoftContext::OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                                    UINT SampleMask)
{}

void STDMETHODCALLTYPE SoftContext::OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState, UINT StencilRef)
{}

void STDMETHODCALLTYPE SoftContext::SOSetTargets(UINT NumBuffers, ID3D11Buffer* const* ppSOTargets,
                                                 const UINT* pOffsets)
{}

void STDMETHODCALLTYPE SoftContext::DrawAuto() {}

void STDMETHODCALLTYPE SoftContext::DrawIndexedInstancedIndirect(ID3D11Buffer* pBufferForArgs,
                                                                 UINT AlignedByteOffsetForArgs)
{}

void STDMETHODCALLTYPE SoftContext::DrawInstancedIndirect(ID3D11Buffer* pBufferForArgs, UINT AlignedByteOffsetForArgs)
{}

// No compute work runs, so resources meant as its output keep their contents.
void STDMETHODCALLTYPE SoftContext::Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY, UINT ThreadGroupCountZ) {}

void STDMETHODCALLTYPE SoftContext::DispatchIndirect(ID3D11Buffer* pBufferForArgs, UINT AlignedByteOffsetForArgs) {}

void STDMETHODCALLTYPE SoftContext::RSSetState(ID3D11RasterizerState* pRasterizerState) {}

void STDMETHODCALLTYPE SoftContext::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) {}

void STDMETHODCALLTYPE SoftContext::RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects) {}

void STDMETHODCALLTYPE SoftContext::CopyStructureCount(ID3D11Buffer* pDstBuffer, UINT DstAlignedByteOffset,
                                                       ID3D11UnorderedAccessView* pSrcView)
{}

// The view's texture keeps its pixels. To fill a texture, use an update, a copy or a write map.
void STDMETHODCALLTYPE SoftContext::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                          const FLOAT ColorRGBA[4])
{}

void STDMETHODCALLTYPE SoftContext::ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                                 const UINT Values[4])
{}

void STDMETHODCALLTYPE SoftContext::ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                                  const FLOAT Values[4])
{}

void STDMETHODCALLTYPE SoftContext::ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                                          FLOAT Depth, UINT8 Stencil)
{}

void STDMETHODCALLTYPE SoftContext::GenerateMips(ID3D11ShaderResourceView* pShaderResourceView) {}

void STDMETHODCALLTYPE SoftContext::SetResourceMinLOD(ID3D11Resource* pResource, FLOAT MinLOD) {}

// Moves no bytes and is not counted as a copy, unlike CopySubresourceRegion.
void STDMETHODCALLTYPE SoftContext::ResolveSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                       ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                       DXGI_FORMAT Format)
{}

// This context hands out no command lists, as FinishCommandList always fails, and a list from
// elsewhere is ignored.
void STDMETHODCALLTYPE SoftContext::ExecuteCommandList(ID3D11CommandList* pCommandList, WINBOOL RestoreContextState) {}

void STDMETHODCALLTYPE SoftContext::HSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView* const* ppShaderResourceViews)
{}

void STDMETHODCALLTYPE SoftContext::HSSetShader(ID3D11HullShader* pHullShader,
                                                ID3D11ClassInstance* const* ppClassInstances, UINT NumClassInstances)
{}

void STDMETHODCALLTYPE SoftContext::HSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                  ID3D11SamplerState* const* ppSamplers)
{}

void STDMETHODCALLTYPE SoftContext::HSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers)
{}

void STDMETHODCALLTYPE SoftContext::DSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView* const* ppShaderResourceViews)
{}

void STDMETHODCALLTYPE SoftContext::DSSetShader(ID3D11DomainShader* pDomainShader,
                                                ID3D11ClassInstance* const* ppClassInstances, UINT NumClassInstances)
{}

void STDMETHODCALLTYPE SoftContext::DSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                  ID3D11SamplerState* const* ppSamplers)
{}

void STDMETHODCALLTYPE SoftContext::DSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers)
{}

void STDMETHODCALLTYPE SoftContext::CSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView* const* ppShaderResourceViews)
{}

void STDMETHODCALLTYPE SoftContext::CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                              ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                                              const UINT* pUAVInitialCounts)
{}

void STDMETHODCALLTYPE SoftContext::CSSetShader(ID3D11ComputeShader* pComputeShader,
                                                ID3D11ClassInstance* const* ppClassInstances, UINT NumClassInstances)
{}

void STDMETHODCALLTYPE SoftContext::CSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                  ID3D11SamplerState* const* ppSamplers)
{}

void STDMETHODCALLTYPE SoftContext::CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers)
{}

// Every slot reads as empty, so StartSlot makes no difference. The caller's array is still
// cleared, or it would go on to release whatever garbage it held.
void STDMETHODCALLTYPE SoftContext::VSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers)
{
    ClearArray(ppConstantBuffers, NumBuffers);
}

void STDMETHODCALLTYPE SoftContext::PSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView** ppShaderResourceViews)
{
    ClearArray(ppShaderResourceViews, NumViews);
}

// Reports that no shader and no class instances are bound. Each of the three pointers may be null
// on its own.
void STDMETHODCALLTYPE SoftContext::PSGetShader(ID3D11PixelShader** ppPixelShader,
                                                ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances)
{
    // On entry the count is the capacity of the caller's array, so the array must be cleared
    // before the count is. In the other order the count would read 0 and the array would keep its
    // old contents. Without a count the capacity is unknown and the array is left alone.
    ClearArray(ppClassInstances, pNumClassInstances ? *pNumClassInstances : 0);
    ClearOne(ppPixelShader);
    ClearOne(pNumClassInstances);
}

void STDMETHODCALLTYPE SoftContext::PSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers)
{
    ClearArray(ppSamplers, NumSamplers);
}

void STDMETHODCALLTYPE SoftContext::VSGetShader(ID3D11VertexShader** ppVertexShader,
                                                ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances)
{
    // Array first, count last, for the reason given in PSGetShader: a caller passing 4 gets four
    // null entries and then a count of 0.
    ClearArray(ppClassInstances, pNumClassInstances ? *pNumClassInstances : 0);
    ClearOne(ppVertexShader);
    ClearOne(pNumClassInstances);
}

void STDMETHODCALLTYPE SoftContext::PSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers)
{
    ClearArray(ppConstantBuffers, NumBuffers);
}

void STDMETHODCALLTYPE SoftContext::IAGetInputLayout(ID3D11InputLayout** ppInputLayout)
{
    ClearOne(ppInputLayout);
}

// The three arrays run in parallel with NumBuffers entries each. A caller may pass null for those
// it does not want, as each is tested separately.
void STDMETHODCALLTYPE SoftContext::IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppVertexBuffers,
                                                       UINT* pStrides, UINT* pOffsets)
{
    ClearArray(ppVertexBuffers, NumBuffers);
    ClearArray(pStrides, NumBuffers);
    ClearArray(pOffsets, NumBuffers);
}

// The zeroed format is DXGI_FORMAT_UNKNOWN, which goes with the null buffer.
void STDMETHODCALLTYPE SoftContext::IAGetIndexBuffer(ID3D11Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset)
{
    ClearOne(pIndexBuffer);
    ClearOne(Format);
    ClearOne(Offset);
}

void STDMETHODCALLTYPE SoftContext::GSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers)
{
    ClearArray(ppConstantBuffers, NumBuffers);
}

void STDMETHODCALLTYPE SoftContext::GSGetShader(ID3D11GeometryShader** ppGeometryShader,
                                                ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances)
{
    // The capacity is read here, before the last line sets it to 0.
    ClearArray(ppClassInstances, pNumClassInstances ? *pNumClassInstances : 0);
    ClearOne(ppGeometryShader);
    ClearOne(pNumClassInstances);
}

// The zero value is D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED, what D3D11 reports when no topology was
// set.
void STDMETHODCALLTYPE SoftContext::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* pTopology)
{
    ClearOne(pTopology);
}

void STDMETHODCALLTYPE SoftContext::VSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView** ppShaderResourceViews)
{
    ClearArray(ppShaderResourceViews, NumViews);
}

void STDMETHODCALLTYPE SoftContext::VSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers)
{
    ClearArray(ppSamplers, NumSamplers);
}

// A null predicate means that drawing is unconditional, so the value of FALSE beside it carries no
// meaning.
void STDMETHODCALLTYPE SoftContext::GetPredication(ID3D11Predicate** ppPredicate, WINBOOL* pPredicateValue)
{
    ClearOne(ppPredicate);
    ClearOne(pPredicateValue);
}

void STDMETHODCALLTYPE SoftContext::GSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView** ppShaderResourceViews)
{
    ClearArray(ppShaderResourceViews, NumViews);
}

void STDMETHODCALLTYPE SoftContext::GSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers)
{
    ClearArray(ppSamplers, NumSamplers);
}

// NumViews covers the colour targets only; the depth view is a single pointer and is cleared even
// when NumViews is 0.
void STDMETHODCALLTYPE SoftContext::OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView** ppRenderTargetViews,
                                                       ID3D11DepthStencilView** ppDepthStencilView)
{
    ClearOne(ppDepthStencilView);
    ClearArray(ppRenderTargetViews, NumViews);
}

// Two arrays with separate lengths: NumRTVs bounds the render targets and NumUAVs the unordered
// access views. Mixing them up would write past the shorter one.
void STDMETHODCALLTYPE SoftContext::OMGetRenderTargetsAndUnorderedAccessViews(
    UINT NumRTVs, ID3D11RenderTargetView** ppRenderTargetViews, ID3D11DepthStencilView** ppDepthStencilView,
    UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView** ppUnorderedAccessViews)
{
    ClearArray(ppUnorderedAccessViews, NumUAVs);
    ClearOne(ppDepthStencilView);
    ClearArray(ppRenderTargetViews, NumRTVs);
}

// Blend factor and sample mask come back as zeros beside the null state. Each output is optional,
// including the factor array.
void STDMETHODCALLTYPE SoftContext::OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4],
                                                    UINT* pSampleMask)
{
    ClearOne(ppBlendState);
    ClearFloats(BlendFactor);
    ClearOne(pSampleMask);
}

void STDMETHODCALLTYPE SoftContext::OMGetDepthStencilState(ID3D11DepthStencilState** ppDepthStencilState,
                                                           UINT* pStencilRef)
{
    ClearOne(ppDepthStencilState);
    ClearOne(pStencilRef);
}

void STDMETHODCALLTYPE SoftContext::SOGetTargets(UINT NumBuffers, ID3D11Buffer** ppSOTargets)
{
    ClearArray(ppSOTargets, NumBuffers);
}

// Null is how D3D11 reports the default rasterizer state, so a caller that saves and later
// restores it passes null back to RSSetState.
void STDMETHODCALLTYPE SoftContext::RSGetState(ID3D11RasterizerState** ppRasterizerState)
{
    ClearOne(ppRasterizerState);
}

void STDMETHODCALLTYPE SoftContext::HSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView** ppShaderResourceViews)
{
    ClearArray(ppShaderResourceViews, NumViews);
}

void STDMETHODCALLTYPE SoftContext::HSGetShader(ID3D11HullShader** ppHullShader, ID3D11ClassInstance** ppClassInstances,
                                                UINT* pNumClassInstances)
{
    // Needs the incoming count as capacity, so it stays ahead of the line that clears the count.
    ClearArray(ppClassInstances, pNumClassInstances ? *pNumClassInstances : 0);
    ClearOne(ppHullShader);
    ClearOne(pNumClassInstances);
}

void STDMETHODCALLTYPE SoftContext::HSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers)
{
    ClearArray(ppSamplers, NumSamplers);
}

void STDMETHODCALLTYPE SoftContext::HSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers)
{
    ClearArray(ppConstantBuffers, NumBuffers);
}

void STDMETHODCALLTYPE SoftContext::DSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView** ppShaderResourceViews)
{
    ClearArray(ppShaderResourceViews, NumViews);
}

void STDMETHODCALLTYPE SoftContext::DSGetShader(ID3D11DomainShader** ppDomainShader,
                                                ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances)
{
    // Uses the count before it is cleared, as in the other shader getters.
    ClearArray(ppClassInstances, pNumClassInstances ? *pNumClassInstances : 0);
    ClearOne(ppDomainShader);
    ClearOne(pNumClassInstances);
}

void STDMETHODCALLTYPE SoftContext::DSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers)
{
    ClearArray(ppSamplers, NumSamplers);
}

void STDMETHODCALLTYPE SoftContext::DSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers)
{
    ClearArray(ppConstantBuffers, NumBuffers);
}

void STDMETHODCALLTYPE SoftContext::CSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView** ppShaderResourceViews)
{
    ClearArray(ppShaderResourceViews, NumViews);
}

// The initial counts given to CSSetUnorderedAccessViews cannot be read back in D3D11, so the views
// are the only output.
void STDMETHODCALLTYPE SoftContext::CSGetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                              ID3D11UnorderedAccessView** ppUnorderedAccessViews)
{
    ClearArray(ppUnorderedAccessViews, NumUAVs);
}

void STDMETHODCALLTYPE SoftContext::CSGetShader(ID3D11ComputeShader** ppComputeShader,
                                                ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances)
{
    // With a null count nothing is written to ppClassInstances, even if that pointer is valid.
    ClearArray(ppClassInstances, pNumClassInstances ? *pNumClassInstances : 0);
    ClearOne(ppComputeShader);
    ClearOne(pNumClassInstances);
}

void STDMETHODCALLTYPE SoftContext::CSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers)
{
    ClearArray(ppSamplers, NumSamplers);
}

void STDMETHODCALLTYPE SoftContext::CSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers)
{
    ClearArray(ppConstantBuffers, NumBuffers);
}

// Contents survive a discard. D3D11 leaves them undefined after this call, so keeping them is
// allowed, but callers should not count on it.
void STDMETHODCALLTYPE SoftContext::DiscardResource(ID3D11Resource* pResource) {}

void STDMETHODCALLTYPE SoftContext::DiscardView(ID3D11View* pResourceView) {}

void STDMETHODCALLTYPE SoftContext::VSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer* const* ppConstantBuffers,
                                                          const UINT* pFirstConstant, const UINT* pNumConstants)
{}

void STDMETHODCALLTYPE SoftContext::HSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer* const* ppConstantBuffers,
                                                          const UINT* pFirstConstant, const UINT* pNumConstants)
{}

void STDMETHODCALLTYPE SoftContext::DSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer* const* ppConstantBuffers,
                                                          const UINT* pFirstConstant, const UINT* pNumConstants)
{}

void STDMETHODCALLTYPE SoftContext::GSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer* const* ppConstantBuffers,
                                                          const UINT* pFirstConstant, const UINT* pNumConstants)
{}

void STDMETHODCALLTYPE SoftContext::PSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer* const* ppConstantBuffers,
                                                          const UINT* pFirstConstant, const UINT* pNumConstants)
{}

void STDMETHODCALLTYPE SoftContext::CSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer* const* ppConstantBuffers,
                                                          const UINT* pFirstConstant, const UINT* pNumConstants)
{}

// Buffers, first constants and constant counts are parallel arrays of NumBuffers entries. An empty
// slot reads as a null buffer with a range of 0 constants from 0, and either range array may be
// null.
void STDMETHODCALLTYPE SoftContext::VSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                          UINT* pNumConstants)
{
    ClearArray(ppConstantBuffers, NumBuffers);
    ClearArray(pFirstConstant, NumBuffers);
    ClearArray(pNumConstants, NumBuffers);
}

void STDMETHODCALLTYPE SoftContext::HSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                          UINT* pNumConstants)
{
    ClearArray(ppConstantBuffers, NumBuffers);
    ClearArray(pFirstConstant, NumBuffers);
    ClearArray(pNumConstants, NumBuffers);
}

void STDMETHODCALLTYPE SoftContext::DSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                          UINT* pNumConstants)
{
    ClearArray(ppConstantBuffers, NumBuffers);
    ClearArray(pFirstConstant, NumBuffers);
    ClearArray(pNumConstants, NumBuffers);
}

void STDMETHODCALLTYPE SoftContext::GSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                          UINT* pNumConstants)
{
    ClearArray(ppConstantBuffers, NumBuffers);
    ClearArray(pFirstConstant, NumBuffers);
    ClearArray(pNumConstants, NumBuffers);
}

void STDMETHODCALLTYPE SoftContext::PSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                          UINT* pNumConstants)
{
    ClearArray(ppConstantBuffers, NumBuffers);
    ClearArray(pFirstConstant, NumBuffers);
    ClearArray(pNumConstants, NumBuffers);
}

// The compute stage keeps no buffer ranges either: offsets passed to CSSetConstantBuffers1 are not
// remembered, so zeros come back here.
void STDMETHODCALLTYPE SoftContext::CSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                          ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                          UINT* pNumConstants)
{
    ClearArray(ppConstantBuffers, NumBuffers);
    ClearArray(pFirstConstant, NumBuffers);
    ClearArray(pNumConstants, NumBuffers);
}

// pState is neither stored nor referenced. The previous state is null, so a caller that swaps back
// later must be ready to pass null.
void STDMETHODCALLTYPE SoftContext::SwapDeviceContextState(ID3DDeviceContextState* pState,
                                                           ID3DDeviceContextState** ppPreviousState)
{
    ClearOne(ppPreviousState);
}

// Like the other clears this leaves the pixels alone, whatever rectangles are given.
void STDMETHODCALLTYPE SoftContext::ClearView(ID3D11View* pView, const FLOAT Color[4], const D3D11_RECT* pRect,
                                              UINT NumRects)
{}

void STDMETHODCALLTYPE SoftContext::DiscardView1(ID3D11View* pResourceView, const D3D11_RECT* pRects, UINT NumRects) {}

}  // namespace SoftD3D11
