// Direct3D 11 devices and textures for Windows tests: the software device of platform/d3d11 or
// Wine's own (under Xvfb), textures made from and read back into packed bytes (rows of the
// format's row bytes, NV12 chroma rows after the luma rows), and byte patterns.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <mfapi.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d11/soft_d3d11.h"

namespace TestSupport {

using Microsoft::WRL::ComPtr;

inline ComPtr<ID3D11Device> MakeSoftDevice()
{
    ComPtr<ID3D11Device> device;
    SoftD3D11CreateDevice(nullptr, 0, 0, &device, nullptr, nullptr);
    return device;
}

// Null when Wine gives no device (no display).
inline ComPtr<ID3D11Device> MakeWineDevice()
{
    ComPtr<ID3D11Device> device;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, &level, 1,
                      D3D11_SDK_VERSION, &device, nullptr, nullptr);
    return device;
}

inline ComPtr<ISoftD3D11Control> ControlOf(ID3D11Device* device)
{
    ComPtr<ISoftD3D11Control> control;
    device->QueryInterface(IID_PPV_ARGS(&control));
    return control;
}

// Row bytes of plane 0 and the number of rows of all planes, for the formats the tests use.
inline UINT RowBytes(UINT width, DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_YUY2:
        return width * 2;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return width * 4;
    default:
        return width;  // NV12 luma and chroma, R8
    }
}

inline UINT PackedRows(UINT height, DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_NV12 ? height + height / 2 : height;
}

inline size_t PackedSize(UINT width, UINT height, DXGI_FORMAT format)
{
    return size_t{RowBytes(width, format)} * PackedRows(height, format);
}

// Bytes that differ from row to row and from column to column.
inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + seed);
    return bytes;
}

inline D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, DXGI_FORMAT format, UINT arraySize = 1)
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = arraySize;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    return desc;
}

// A default texture; with packed bytes (one run per slice, slice 0 first) as its initial content.
inline ComPtr<ID3D11Texture2D> MakeTexture(ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format,
                                           const std::vector<uint8_t>& packed = {}, UINT arraySize = 1)
{
    D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height, format, arraySize);
    std::vector<D3D11_SUBRESOURCE_DATA> initial(arraySize);
    const size_t slice = PackedSize(width, height, format);
    if (!packed.empty() && packed.size() < slice * arraySize)
        return nullptr;
    for (UINT i = 0; i < arraySize; ++i)
        initial[i] = {packed.empty() ? nullptr : packed.data() + i * slice, RowBytes(width, format), 0};
    ComPtr<ID3D11Texture2D> texture;
    device->CreateTexture2D(&desc, packed.empty() ? nullptr : initial.data(), &texture);
    return texture;
}

// A sample whose one buffer is the texture's first subresource; null when a step fails.
inline ComPtr<IMFSample> TextureSample(ID3D11Texture2D* texture)
{
    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMFSample> sample;
    if (FAILED(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture, 0, FALSE, &buffer)) ||
        FAILED(MFCreateSample(&sample)) || FAILED(sample->AddBuffer(buffer.Get())))
        return nullptr;
    return sample;
}

// The packed content of one slice, through a staging copy; empty when a step fails.
inline std::vector<uint8_t> ReadTexture(ID3D11Device* device, ID3D11Texture2D* texture, UINT subresource = 0)
{
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    D3D11_TEXTURE2D_DESC stagingDesc = TextureDesc(desc.Width, desc.Height, desc.Format);
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    if (FAILED(device->CreateTexture2D(&stagingDesc, nullptr, &staging)))
        return {};
    context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, subresource, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped)))
        return {};
    const UINT rowBytes = RowBytes(desc.Width, desc.Format);
    const UINT rows = PackedRows(desc.Height, desc.Format);
    std::vector<uint8_t> packed(size_t{rowBytes} * rows);
    for (UINT r = 0; r < rows; ++r)
        memcpy(packed.data() + size_t{r} * rowBytes, static_cast<uint8_t*>(mapped.pData) + size_t{r} * mapped.RowPitch,
               rowBytes);
    context->Unmap(staging.Get(), 0);
    return packed;
}

// Rows of rowBytes taken from memory laid out at pitch.
inline std::vector<uint8_t> PackRows(const uint8_t* data, int64_t pitch, UINT rowBytes, UINT rows)
{
    std::vector<uint8_t> packed(size_t{rowBytes} * rows);
    for (UINT r = 0; r < rows; ++r)
        memcpy(packed.data() + size_t{r} * rowBytes, data + pitch * r, rowBytes);
    return packed;
}

}  // namespace TestSupport
