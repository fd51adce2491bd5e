/*
 * Keeps 2-D textures in ordinary memory for the software device, with the planes of one array
 * slice packed one after another. Create picks the pitch first, because plane offsets, the slice
 * size and the storage all follow from it, and then copies in any initial data. From turns an API
 * resource back into its software object by asking for a private interface id. Each texture holds
 * a reference on its device and reports its creation and end to it.
 */
#include "platform/d3d11/soft_texture.h"

#include <cstring>
#include <new>

#include "platform/d3d11/soft_device.h"

namespace SoftD3D11 {

const GUID kSoftTextureIid = {0x4b0e8d6a, 0x93c1, 0x4f57, {0xb2, 0xa8, 0x0c, 0x7d, 0x5e, 0x1f, 0x3a, 0x62}};

namespace {

constexpr PlaneLayout kFull1 = {1, 1, 1, 1};
constexpr PlaneLayout kFull2 = {2, 1, 1, 1};
constexpr PlaneLayout kFull4 = {4, 1, 1, 1};

// The last two numbers are the width and height alignment: YUY2 shares chroma between two pixels
// of a row, so its width must be even but its height may be odd. Plane entries past planeCount are
// zero, divisors included, so indexing them would divide by zero.
const FormatLayout kFormats[] = {
    // Interleaved chroma: half the rows, as many bytes per row as luma.
    {DXGI_FORMAT_NV12, 2, {kFull1, {1, 1, 2, 1}}, 2, 2},
    // V plane, then U plane, each half the rows at half the pitch.
    {DXGI_FORMAT_420_OPAQUE, 3, {kFull1, {1, 2, 2, 2}, {1, 2, 2, 2}}, 2, 2},
    {DXGI_FORMAT_YUY2, 1, {kFull2}, 2, 1},
    {DXGI_FORMAT_R8G8_B8G8_UNORM, 1, {kFull2}, 2, 1},
    {DXGI_FORMAT_B8G8R8A8_UNORM, 1, {kFull4}, 1, 1},
    {DXGI_FORMAT_B8G8R8X8_UNORM, 1, {kFull4}, 1, 1},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 1, {kFull4}, 1, 1},
    {DXGI_FORMAT_R32_FLOAT, 1, {kFull4}, 1, 1},
    {DXGI_FORMAT_R8G8_UNORM, 1, {kFull2}, 1, 1},
    {DXGI_FORMAT_R8G8_SNORM, 1, {kFull2}, 1, 1},
    {DXGI_FORMAT_R8_UNORM, 1, {kFull1}, 1, 1},
    {DXGI_FORMAT_A8_UNORM, 1, {kFull1}, 1, 1},
    {DXGI_FORMAT_P8, 1, {kFull1}, 1, 1},
};

}  // namespace

const FormatLayout* FindFormatLayout(DXGI_FORMAT format)
{
    for (const FormatLayout& layout : kFormats)
        if (layout.format == format)
            return &layout;
    return nullptr;
}

SoftTexture2D::SoftTexture2D(SoftDevice* device, const D3D11_TEXTURE2D_DESC& desc, const FormatLayout& layout)
    : device_(device), desc_(desc), layout_(layout)
{
    device_->AddRef();
    device_->TextureMade();
}

SoftTexture2D::~SoftTexture2D()
{
    // Must precede Release, which may drop the last reference and destroy the device.
    device_->TextureGone();
    device_->Release();
}

// Passing planeCount gives the size of the whole slice. NV12 at pitch 1920 and height 1080 has
// plane 1 at 2073600 and ends at 3110400.
uint64_t SoftTexture2D::PlaneOffset(UINT plane) const
{
    uint64_t offset = 0;
    for (UINT p = 0; p < plane; ++p)
        offset += uint64_t{PlanePitch(p)} * PlaneRows(p);
    return offset;
}

HRESULT SoftTexture2D::Create(SoftDevice* device, const D3D11_TEXTURE2D_DESC& desc, const FormatLayout& layout,
                              const D3D11_SUBRESOURCE_DATA* initial, SoftTexture2D** out)
{
    *out = nullptr;
    SoftTexture2D* texture = new (std::nothrow) SoftTexture2D(device, desc, layout);
    if (texture == nullptr)
        return E_OUTOFMEMORY;
    const uint64_t rowBytes = texture->PlaneBytes(0, desc.Width);
    // Rounds up to a multiple of 64: a 100-pixel BGRA row has 400 bytes and gets a pitch of 448.
    const uint64_t pitch = (rowBytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
    texture->pitch_ = static_cast<UINT>(pitch);
    // Needs pitch_ set, since PlaneOffset multiplies by it.
    texture->subresourceSize_ = texture->PlaneOffset(layout.planeCount);
    try {
        texture->storage_.assign(texture->subresourceSize_ * desc.ArraySize, 0);
        texture->mappings_.resize(desc.ArraySize);
    } catch (const std::bad_alloc&) {
        // The count starts at 1, so this deletes the half-built texture and gives back its device
        // reference.
        texture->Release();
        return E_OUTOFMEMORY;
    }
    if (initial != nullptr)
        for (UINT i = 0; i < desc.ArraySize; ++i)
            texture->WriteSubresource(i, static_cast<const uint8_t*>(initial[i].pSysMem), initial[i].SysMemPitch);
    *out = texture;
    return S_OK;
}

void SoftTexture2D::WriteSubresource(UINT index, const uint8_t* source, UINT sourcePitch)
{
    uint8_t* target = Subresource(index);
    for (UINT p = 0; p < layout_.planeCount; ++p) {
        const UINT bytes = PlaneBytes(p, desc_.Width);
        const UINT targetPitch = PlanePitch(p);
        // The source is laid out like the texture but with its own pitch, so its chroma pitch is
        // derived by the same divisor.
        const UINT planePitch = sourcePitch / layout_.planes[p].pitchDivisor;
        uint8_t* row = target + PlaneOffset(p);
        // Copies pixel bytes only; the padding after each row stays as it was.
        for (UINT r = 0; r < PlaneRows(p); ++r)
            memcpy(row + uint64_t{r} * targetPitch, source + uint64_t{r} * planePitch, bytes);
        source += uint64_t{planePitch} * PlaneRows(p);
    }
}

SoftTexture2D* SoftTexture2D::From(ID3D11Resource* resource, const SoftDevice* device)
{
    if (resource == nullptr)
        return nullptr;
    void* object = nullptr;
    // A foreign resource does not know this id and fails here, so the cast below is reached only
    // by objects of this class.
    if (FAILED(resource->QueryInterface(kSoftTextureIid, &object)) || object == nullptr)
        return nullptr;
    auto* texture = static_cast<SoftTexture2D*>(object);
    texture->Release();  // the caller holds the resource
    return texture->device_ == device ? texture : nullptr;
}

STDMETHODIMP SoftTexture2D::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(ID3D11DeviceChild)) ||
        IsEqualIID(iid, __uuidof(ID3D11Resource)) || IsEqualIID(iid, __uuidof(ID3D11Texture2D)) ||
        IsEqualIID(iid, kSoftTextureIid)) {
        *out = static_cast<ID3D11Texture2D*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SoftTexture2D::AddRef() { return ++refs_; }

STDMETHODIMP_(ULONG) SoftTexture2D::Release()
{
    // Kept in a local because the members are gone after the delete.
    ULONG left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

void STDMETHODCALLTYPE SoftTexture2D::GetDevice(ID3D11Device** device)
{
    if (device == nullptr)
        return;
    device_->AddRef();
    *device = device_;
}

HRESULT STDMETHODCALLTYPE SoftTexture2D::GetPrivateData(REFGUID guid, UINT* size, void* data)
{
    return privateData_.Get(guid, size, data);
}

HRESULT STDMETHODCALLTYPE SoftTexture2D::SetPrivateData(REFGUID guid, UINT size, const void* data)
{
    return privateData_.Set(guid, size, data);
}

HRESULT STDMETHODCALLTYPE SoftTexture2D::SetPrivateDataInterface(REFGUID guid, const IUnknown* data)
{
    return privateData_.SetInterface(guid, data);
}

void STDMETHODCALLTYPE SoftTexture2D::GetType(D3D11_RESOURCE_DIMENSION* dimension)
{
    if (dimension != nullptr)
        *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}

void STDMETHODCALLTYPE SoftTexture2D::SetEvictionPriority(UINT priority) { evictionPriority_ = priority; }

UINT STDMETHODCALLTYPE SoftTexture2D::GetEvictionPriority() { return evictionPriority_; }

void STDMETHODCALLTYPE SoftTexture2D::GetDesc(D3D11_TEXTURE2D_DESC* desc)
{
    if (desc != nullptr)
        *desc = desc_;
}

}  // namespace SoftD3D11
