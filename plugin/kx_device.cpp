#include "plugin/kx_device.h"

#include "base/camera_defs.h"

namespace {

// Where each flavour keeps the wrapper's slot; -1 when it has no such operation.
int RuntimeSlot(uint32_t mode, int slot)
{
    switch (mode) {
    case 1:
        if (slot <= 1)
            return slot;
        return slot <= 49 ? slot + 1 : -1;
    case 2:
        if (slot == 0)
            return 43;
        if (slot == 1)
            return 0;
        return slot <= 42 ? slot : slot + 1;
    case 3:
        if (slot == 0)
            return -1;
        if (slot == 1)
            return 0;
        return slot <= 49 ? slot : -1;
    default:
        return -1;
    }
}

struct FormatPair {
    uint32_t code;
    uint32_t dxgi;
};

const FormatPair kSurfaceFormats[] = {
    {0, DXGI_FORMAT_UNKNOWN},
    {21, DXGI_FORMAT_B8G8R8A8_UNORM},  // D3DFMT_A8R8G8B8
    {22, DXGI_FORMAT_B8G8R8X8_UNORM},  // D3DFMT_X8R8G8B8
    {28, DXGI_FORMAT_A8_UNORM},        // D3DFMT_A8
    {41, DXGI_FORMAT_P8},              // D3DFMT_P8
    {60, DXGI_FORMAT_R8G8_SNORM},      // D3DFMT_V8U8
    {114, DXGI_FORMAT_R32_FLOAT},      // D3DFMT_R32F
    {kFourCCNV12, DXGI_FORMAT_NV12},
    {kFourCCYUY2, DXGI_FORMAT_YUY2},
    {QvFourCC('U', 'Y', 'V', 'Y'), DXGI_FORMAT_R8G8_B8G8_UNORM},
};

}  // namespace

uint32_t MapSurfaceFormat(uint32_t code)
{
    for (const FormatPair& pair : kSurfaceFormats)
        if (pair.code == code)
            return pair.dxgi;
    return DXGI_FORMAT_UNKNOWN;
}

// The runtime's device is an object of another library: its operations are reached by their
// position in its table of virtual functions, which is what differs between flavours.
template <typename... Args>
int32_t KxDeviceImpl::Forward(int slot, Args... args)
{
    const int target = RuntimeSlot(mode, slot);
    if (target < 0 || inner == nullptr)
        return kKxNoSuchOperation;
    using Entry = int32_t (*)(KxRuntimeDevice*, Args...);
    void* const* table = *reinterpret_cast<void* const* const*>(inner);
    return reinterpret_cast<Entry>(table[target])(inner, args...);
}

int32_t KxDeviceImpl::ForwardGeneric(int slot, KxArg a0, KxArg a1, KxArg a2, KxArg a3, KxArg a4, KxArg a5)
{
    // The Direct3D 11 flavour takes DXGI formats where the older ones took Direct3D 9 codes.
    if (mode == 2) {
        if (slot == 3 || slot == 27 || slot == 28)
            a2 = MapSurfaceFormat(static_cast<uint32_t>(a2));
        else if (slot == 4)
            a3 = MapSurfaceFormat(static_cast<uint32_t>(a3));
    }
    return Forward(slot, a0, a1, a2, a3, a4, a5);
}

int32_t KxDeviceImpl::CreateSurface2D(ID3D11Texture2D* texture, KxSurface2D*& surface)
{
    return Forward<ID3D11Texture2D*, KxSurface2D**>(2, texture, &surface);
}

int32_t KxDeviceImpl::DestroySurface(KxSurface2D*& surface) { return Forward<KxSurface2D**>(6, &surface); }

int32_t KxDeviceImpl::CreateQueue(KxCopyQueue*& queue) { return Forward<KxCopyQueue**>(8, &queue); }
