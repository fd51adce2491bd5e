/*
 * Hands out video frames as integer ids and resolves them through two tables: a list that owns
 * each allocation's textures, and a vector indexed by id that points into the list.
 * AllocateResponseMemory fills both, FindFrame turns an id back into a texture and subresource for
 * the map, unmap and handle calls, and FreeResponseMemory drops an allocation's textures. Init
 * must come first, because it supplies the device for allocating and the immediate context for
 * mapping.
 */
#include "encode/d3d11_frame_allocator.h"

#include <new>

using Microsoft::WRL::ComPtr;

namespace {

// This code asks for a plain buffer, while VMQ_FOURCC_P8_TEXTURE asks for a texture, so
// TextureFormat leaves it out.
constexpr uint32_t kFourCCP8Buffer = VMQ_FOURCC_P8;

bool TextureFormat(uint32_t fourcc, DXGI_FORMAT* format)
{
    switch (fourcc) {
    case VMQ_FOURCC_NV12:
        *format = DXGI_FORMAT_NV12;
        return true;
    case VMQ_FOURCC_YV12:
        *format = DXGI_FORMAT_420_OPAQUE;
        return true;
    case VMQ_FOURCC_YUY2:
        *format = DXGI_FORMAT_YUY2;
        return true;
    case VMQ_FOURCC_P8_TEXTURE:
        *format = DXGI_FORMAT_P8;
        return true;
    default:
        return false;
    }
}

bool MappableFormat(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_NV12 || format == DXGI_FORMAT_420_OPAQUE || format == DXGI_FORMAT_YUY2 ||
           format == DXGI_FORMAT_P8;
}

// The id is a number stored in a pointer-sized handle, never an address to follow.
vmqMemId IdValue(uint64_t id) { return reinterpret_cast<vmqMemId>(static_cast<uintptr_t>(id)); }

}  // namespace

// Close runs here while this class's overrides are still in force; in the base destructor, virtual
// calls would no longer reach them.
D3D11FrameAllocator::~D3D11FrameAllocator() { Close(); }

vmqStatus D3D11FrameAllocator::Init(vmqAllocatorParams* params)
{
    // Parameters of another type make the cast yield null, so they are refused just like a missing
    // device.
    auto* d3d = dynamic_cast<D3D11AllocatorParams*>(params);
    if (!d3d || !d3d->device)
        return VMQ_ERR_NOT_INITIALIZED;
    params_.device = d3d->device;
    params_.singleTexture = d3d->singleTexture;
    context_.Reset();
    params_.device->GetImmediateContext(&context_);
    return VMQ_ERR_NONE;
}

ID3D11Device* D3D11FrameAllocator::GetD3D11Device() { return params_.device; }

vmqStatus D3D11FrameAllocator::ValidateRequestType(const vmqFrameAllocRequest* request)
{
    vmqStatus st = BaseFrameAllocator::ValidateRequestType(request);
    if (st != VMQ_ERR_NONE)
        return st;
    // One of the two video memory bits is enough; a request for system memory alone is refused.
    const uint16_t video = VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET | VMQ_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET;
    return (request->Type & video) ? VMQ_ERR_NONE : VMQ_ERR_UNSUPPORTED;
}

vmqStatus D3D11FrameAllocator::AllocateResponseMemory(vmqFrameAllocRequest* request, vmqFrameAllocResponse* response)
{
    ID3D11Device* device = params_.device;
    const vmqFrameInfo& info = request->Info;
    const uint16_t count = request->NumFrameSuggested;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    const bool buffer = info.FourCC == kFourCCP8Buffer;
    if (!buffer && !TextureFormat(info.FourCC, &format))
        return VMQ_ERR_UNSUPPORTED;
    if (!device)
        return VMQ_ERR_NOT_INITIALIZED;

    // Everything is built in this local first, so an early return releases the textures made so
    // far and leaves both tables untouched.
    TextureResource made;
    try {
        if (buffer) {
            // All frames of such a request share one CPU-readable buffer of width times height
            // bytes. It gets no staging texture, and MapFrame takes that absence as the sign to
            // map the buffer directly.
            D3D11_BUFFER_DESC desc = {};
            desc.ByteWidth = uint32_t{info.Width} * info.Height;
            desc.Usage = D3D11_USAGE_STAGING;
            desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            ComPtr<ID3D11Buffer> b;
            if (FAILED(device->CreateBuffer(&desc, nullptr, &b)))
                return VMQ_ERR_MEMORY_ALLOC;
            made.textures.push_back(b);
        } else {
            D3D11_TEXTURE2D_DESC desc = {};
            desc.Width = info.Width;
            // A height of 1080 becomes 1088, and 1088 becomes 1120, so plane offsets must come
            // from the texture's height and not from the requested one.
            desc.Height = (uint32_t{info.Height} + 32u) & ~31u;  // the next multiple of 32 above
            desc.MipLevels = 1;
            desc.ArraySize = params_.singleTexture ? count : 1;
            desc.Format = format;
            desc.SampleDesc.Count = 1;
            desc.Usage = D3D11_USAGE_DEFAULT;
            const uint16_t type = request->Type;
            // YUY2 input to the processor needs a render target, whereas NV12 input falls through
            // to the decoder binding unless another of these bits is set.
            const bool renderTarget = ((type & VMQ_MEMTYPE_FROM_VPPIN) && format == DXGI_FORMAT_YUY2) ||
                                      (type & VMQ_MEMTYPE_FROM_VPPOUT) ||
                                      (type & VMQ_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET);
            if (format == DXGI_FORMAT_P8)
                desc.BindFlags = 0;
            else if (renderTarget)
                desc.BindFlags = D3D11_BIND_RENDER_TARGET;
            else
                desc.BindFlags = D3D11_BIND_DECODER;
            if (desc.BindFlags == D3D11_BIND_RENDER_TARGET && desc.ArraySize > 2)
                return VMQ_ERR_MEMORY_ALLOC;
            // For four frames this makes one texture of four slices in single-texture mode, or
            // else four textures of one slice.
            for (UINT i = 0; i < count / desc.ArraySize; ++i) {
                ComPtr<ID3D11Texture2D> t;
                if (FAILED(device->CreateTexture2D(&desc, nullptr, &t)))
                    return VMQ_ERR_MEMORY_ALLOC;
                made.textures.push_back(t);
            }
            // Read and write access: a locked frame that is written is copied back from here.
            desc.ArraySize = 1;
            desc.Usage = D3D11_USAGE_STAGING;
            desc.BindFlags = 0;
            desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
            if (FAILED(device->CreateTexture2D(&desc, nullptr, &made.staging)))
                return VMQ_ERR_MEMORY_ALLOC;
        }
        // Ids run on across allocations: after one of three frames (1 to 3), the next starts at 4.
        // Freed entries stay in the table, so its size still gives the next unused id.
        const uint64_t first = idTable_.size() + 1;
        made.ids.reserve(count);
        for (uint16_t i = 0; i < count; ++i)
            made.ids.push_back(IdValue(first + i));
        made.live = true;
        // The table keeps raw pointers to list elements, which stay put as the list grows; a
        // vector of resources would move them and leave the pointers dangling.
        resources_.push_back(std::move(made));
        TextureResource* resource = &resources_.back();
        try {
            idTable_.insert(idTable_.end(), count, resource);
        } catch (const std::bad_alloc&) {
            // The failed insert left the table as it was, so removing the new resource brings the
            // two back into step.
            resources_.pop_back();
            return VMQ_ERR_MEMORY_ALLOC;
        }
        response->mids = resource->ids.data();
        response->NumFrameActual = count;
        return VMQ_ERR_NONE;
    } catch (const std::bad_alloc&) {
        return VMQ_ERR_MEMORY_ALLOC;
    }
}

bool D3D11FrameAllocator::FindFrame(vmqMemId mid, Frame* frame)
{
    uint8_t mode = 0;
    const uint64_t id = ResolveMemId(mid, &mode);
    if (id == 0 || id > idTable_.size())
        return false;
    TextureResource* resource = idTable_[id - 1];
    if (!resource->live || resource->ids.empty() || resource->textures.empty())
        return false;
    // With ids 5 to 8, id 7 has index 2. Four separate textures give texture 2, subresource 0; a
    // single array gives texture 0, subresource 2, the slice number, since there is one mip level.
    const uint64_t index = id - reinterpret_cast<uintptr_t>(resource->ids.front());
    const uint64_t textures = resource->textures.size();
    ID3D11Resource* texture = resource->textures[index % textures].Get();
    if (!texture)
        return false;
    *frame = {resource, id, texture, UINT(index / textures), mode};
    return true;
}

vmqStatus D3D11FrameAllocator::MapFrame(vmqMemId mid, vmqFrameData* data)
{
    Frame f;
    if (!FindFrame(mid, &f) || !context_)
        return VMQ_ERR_LOCK_MEMORY;
    if (!data)
        return VMQ_ERR_NULL_PTR;
    // One staging texture serves every frame of the allocation: one lock at a time.
    if (f.resource->mappedId != 0)
        return VMQ_ERR_LOCK_MEMORY;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    DXGI_FORMAT format = DXGI_FORMAT_P8;
    UINT height = 0;
    if (f.resource->staging) {
        D3D11_TEXTURE2D_DESC desc = {};
        static_cast<ID3D11Texture2D*>(f.texture)->GetDesc(&desc);
        if (!MappableFormat(desc.Format))
            return VMQ_ERR_LOCK_MEMORY;
        format = desc.Format;
        height = desc.Height;
        // A write-only lock skips the fetch, so the staging texture may still hold another frame's
        // pixels. The writer must then fill the whole frame, because the unlock copies all of it
        // back.
        const bool fetch = f.mode == kLockReadWrite || (f.mode & kLockRead);
        const bool writeBack = f.mode == kLockReadWrite || (f.mode & kLockWrite);
        if (fetch)
            context_->CopySubresourceRegion(f.resource->staging.Get(), 0, 0, 0, 0, f.texture, f.subresource, nullptr);
        const D3D11_MAP type = fetch && writeBack ? D3D11_MAP_READ_WRITE : (writeBack ? D3D11_MAP_WRITE : D3D11_MAP_READ);
        HRESULT hr;
        do {
            hr = context_->Map(f.resource->staging.Get(), 0, type, 0, &mapped);
        } while (hr == DXGI_ERROR_WAS_STILL_DRAWING);
        if (FAILED(hr))
            return VMQ_ERR_LOCK_MEMORY;
    } else if (FAILED(context_->Map(f.texture, f.subresource, D3D11_MAP_READ, 0, &mapped))) {
        return VMQ_ERR_LOCK_MEMORY;
    }
    // Set only once the map has succeeded, so a failed lock does not block the next one.
    f.resource->mappedId = f.id;

    auto* p = static_cast<uint8_t*>(mapped.pData);
    // Uses the padded texture height: 1088 rows at a pitch of 2048 put the second plane 2,228,224
    // bytes in. For the 4:2:0 planar layout, V comes first and U follows a quarter of that size
    // later.
    const size_t planeBytes = size_t{height} * mapped.RowPitch;
    data->Pitch = uint16_t(mapped.RowPitch);
    switch (format) {
    case DXGI_FORMAT_NV12:
        data->Y = p;
        data->UV = p + planeBytes;
        data->V = data->UV + 1;
        break;
    case DXGI_FORMAT_420_OPAQUE:
        data->Y = p;
        data->V = p + planeBytes;
        data->U = data->V + planeBytes / 4;
        break;
    case DXGI_FORMAT_YUY2:
        // Packed pixels repeat as Y, U, Y, V, hence the offsets 0, 1 and 3.
        data->Y = p;
        data->U = p + 1;
        data->V = p + 3;
        break;
    default:
        data->Y = p;
        data->U = nullptr;
        data->V = nullptr;
        break;
    }
    return VMQ_ERR_NONE;
}

vmqStatus D3D11FrameAllocator::UnmapFrame(vmqMemId mid, vmqFrameData* data)
{
    Frame f;
    if (!FindFrame(mid, &f) || !context_)
        return VMQ_ERR_LOCK_MEMORY;
    // Writing back a frame that is not mapped would copy another frame's bytes into it.
    if (f.resource->mappedId != f.id)
        return VMQ_ERR_LOCK_MEMORY;
    f.resource->mappedId = 0;
    if (f.resource->staging) {
        // The staging texture must be unmapped before the copy, as the device cannot use a
        // resource while it is mapped.
        context_->Unmap(f.resource->staging.Get(), 0);
        // The mode is read from the id passed to this call and is not remembered from the lock, so
        // both calls need the same tagged id.
        if (f.mode == kLockReadWrite || (f.mode & kLockWrite))
            context_->CopySubresourceRegion(f.texture, f.subresource, 0, 0, 0, f.resource->staging.Get(), 0, nullptr);
    } else {
        context_->Unmap(f.texture, f.subresource);
    }
    if (data) {
        data->Pitch = 0;
        data->Y = nullptr;
        data->U = nullptr;
        data->V = nullptr;
        data->A = nullptr;
    }
    return VMQ_ERR_NONE;
}

vmqStatus D3D11FrameAllocator::GetFrameHandle(vmqMemId mid, vmqHDLPair* handle)
{
    if (!handle)
        return VMQ_ERR_INVALID_HANDLE;
    Frame f;
    if (!FindFrame(mid, &f))
        return VMQ_ERR_INVALID_HANDLE;
    // No reference is added; the texture pointer is good only while the allocation lives.
    handle->first = f.texture;
    handle->second = reinterpret_cast<vmqHDL>(static_cast<uintptr_t>(f.subresource));
    return VMQ_ERR_NONE;
}

vmqStatus D3D11FrameAllocator::FreeResponseMemory(vmqFrameAllocResponse* response)
{
    if (!response)
        return VMQ_ERR_NULL_PTR;
    if (!response->mids || response->NumFrameActual == 0)
        return VMQ_ERR_NONE;
    // The first id stands for the whole allocation, which is freed as one.
    const uint64_t id = ResolveMemId(response->mids[0], nullptr);
    if (id == 0 || id > idTable_.size())
        return VMQ_ERR_NULL_PTR;
    TextureResource* resource = idTable_[id - 1];
    if (resource->textures.empty() || !resource->textures.front())
        return VMQ_ERR_NULL_PTR;
    if (resource->mappedId != 0 && resource->staging && context_)
        context_->Unmap(resource->staging.Get(), 0);
    resource->textures.clear();
    resource->staging.Reset();
    // The entry stays in the table marked dead, so FindFrame refuses its ids while other
    // allocations keep theirs.
    resource->live = false;
    resource->mappedId = 0;
    // The ids array may go with the list below; the caller's copy must not point at it.
    response->mids = nullptr;
    response->NumFrameActual = 0;
    bool anyLive = false;
    for (const TextureResource& r : resources_)
        anyLive = anyLive || r.live;
    // Only with nothing live can the tables be emptied, after which ids start again from 1; an id
    // must not be kept beyond its allocation.
    if (!anyLive) {
        resources_.clear();
        idTable_.clear();
    }
    return VMQ_ERR_NONE;
}

void D3D11FrameAllocator::ReleaseAll()
{
    for (TextureResource& r : resources_) {
        if (r.mappedId != 0 && r.staging && context_)
            context_->Unmap(r.staging.Get(), 0);
    }
    resources_.clear();
    idTable_.clear();
}

vmqStatus D3D11FrameAllocator::Close()
{
    BaseFrameAllocator::Close();
    // Must precede the context's release, since unmapping staging textures still needs it.
    ReleaseAll();
    context_.Reset();
    return VMQ_ERR_NONE;
}
