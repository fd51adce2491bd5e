// A 2-D texture of the software device: every array slice is one subresource held in system
// memory with the layout a map hands out (rows of the pitch; for NV12 the interleaved chroma
// rows follow the luma rows, for 4:2:0 opaque the V and then the U plane at half pitch).
#pragma once

#include <windows.h>
#include <d3d11.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/d3d11/private_data.h"

namespace SoftD3D11 {

class SoftDevice;

// One plane of a format: bytes of a row of width w are w * bytesNum / bytesDen; the plane has
// height / rowDivisor rows of pitch / pitchDivisor bytes.
struct PlaneLayout {
    UINT bytesNum;
    UINT bytesDen;
    UINT rowDivisor;
    UINT pitchDivisor;
};

struct FormatLayout {
    DXGI_FORMAT format;
    UINT planeCount;
    PlaneLayout planes[3];
    UINT widthAlign;   // width, and x of every copy, is a multiple of this
    UINT heightAlign;  // height, and y of every copy, is a multiple of this
};

// The formats the device keeps; null for any other.
const FormatLayout* FindFormatLayout(DXGI_FORMAT format);

// Pitch of plane 0: its row bytes rounded up to this, so that code reading the mapped rows
// must honour the pitch it is given.
constexpr UINT kPitchAlignment = 64;

// {4b0e8d6a-93c1-4f57-b2a8-0c7d5e1f3a62}: answers the object itself, so the device can tell its
// own textures from foreign ones.
extern const GUID kSoftTextureIid;

class SoftTexture2D final : public ID3D11Texture2D {
public:
    // The description must have been checked by the device.
    static HRESULT Create(SoftDevice* device, const D3D11_TEXTURE2D_DESC& desc, const FormatLayout& layout,
                          const D3D11_SUBRESOURCE_DATA* initial, SoftTexture2D** out);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // ID3D11DeviceChild
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override;
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override;
    // ID3D11Resource
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override;
    void STDMETHODCALLTYPE SetEvictionPriority(UINT priority) override;
    UINT STDMETHODCALLTYPE GetEvictionPriority() override;
    // ID3D11Texture2D
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override;

    // The software texture behind a resource of the given device, or null. No reference.
    static SoftTexture2D* From(ID3D11Resource* resource, const SoftDevice* device);

    const D3D11_TEXTURE2D_DESC& Desc() const { return desc_; }
    const FormatLayout& Layout() const { return layout_; }
    UINT Pitch() const { return pitch_; }
    UINT SubresourceCount() const { return desc_.ArraySize; }
    uint64_t SubresourceSize() const { return subresourceSize_; }
    uint8_t* Subresource(UINT index) { return storage_.data() + index * subresourceSize_; }
    UINT PlaneRows(UINT plane) const { return desc_.Height / layout_.planes[plane].rowDivisor; }
    UINT PlanePitch(UINT plane) const { return pitch_ / layout_.planes[plane].pitchDivisor; }
    uint64_t PlaneOffset(UINT plane) const;
    // Row bytes of plane p for a span of width luma pixels.
    UINT PlaneBytes(UINT plane, UINT width) const
    {
        return static_cast<UINT>(uint64_t{width} * layout_.planes[plane].bytesNum / layout_.planes[plane].bytesDen);
    }

    // Map state of one subresource; a read map hands out a copy, so that CPU writes through it
    // never reach the texture, as with a read-back buffer of a real driver.
    struct Mapping {
        bool mapped = false;
        D3D11_MAP type = D3D11_MAP_READ;
        std::vector<uint8_t> copy;
    };
    Mapping& MappingOf(UINT index) { return mappings_[index]; }

    // Copies a subresource between its map layout (pitch given) and the texture.
    void WriteSubresource(UINT index, const uint8_t* source, UINT sourcePitch);

private:
    SoftTexture2D(SoftDevice* device, const D3D11_TEXTURE2D_DESC& desc, const FormatLayout& layout);
    ~SoftTexture2D();

    std::atomic<ULONG> refs_{1};
    SoftDevice* device_;  // one reference while the texture lives
    D3D11_TEXTURE2D_DESC desc_;
    const FormatLayout& layout_;
    UINT pitch_ = 0;
    uint64_t subresourceSize_ = 0;
    UINT evictionPriority_ = 0;
    std::vector<uint8_t> storage_;
    std::vector<Mapping> mappings_;
    PrivateData privateData_;
};

}  // namespace SoftD3D11
