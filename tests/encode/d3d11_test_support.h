// Small helpers for tests on Direct3D 11 textures: the software device, and reading and
// writing one slice of a texture in its map layout.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d11/soft_d3d11.h"

namespace EncodeTest {

using Microsoft::WRL::ComPtr;
using Bytes = std::vector<uint8_t>;

inline ComPtr<ID3D11Device> SoftDevice()
{
    ComPtr<ID3D11Device> device;
    EXPECT_EQ(SoftD3D11CreateDevice(nullptr, 0, 0, &device, nullptr, nullptr), S_OK);
    return device;
}

inline SoftD3D11Counters CountersOf(ID3D11Device* device)
{
    SoftD3D11Counters counters = {};
    ComPtr<ISoftD3D11Control> control;
    if (SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(&control))))
        control->GetCounters(&counters);
    return counters;
}

inline ComPtr<ID3D11Texture2D> MakeTexture(ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format,
                                           UINT arraySize = 1, UINT bind = D3D11_BIND_RENDER_TARGET)
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = arraySize;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    return texture;
}

// Rows of a slice as a map lays them out: luma rows (YUY2: packed rows), then for NV12 the
// chroma rows, each rowBytes long (the pitch padding left out).
inline Bytes ReadSlice(ID3D11Texture2D* texture, UINT slice)
{
    ComPtr<ID3D11Device> device;
    texture->GetDevice(&device);
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    desc.ArraySize = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    if (!staging)
        return {};
    context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, slice, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const bool packed = desc.Format == DXGI_FORMAT_YUY2;
    const UINT rowBytes = packed ? 2 * desc.Width : desc.Width;
    const UINT rows = desc.Format == DXGI_FORMAT_NV12 ? desc.Height * 3 / 2 : desc.Height;
    Bytes out;
    for (UINT r = 0; r < rows; ++r) {
        const uint8_t* row = static_cast<const uint8_t*>(mapped.pData) + size_t{r} * mapped.RowPitch;
        out.insert(out.end(), row, row + rowBytes);
    }
    context->Unmap(staging.Get(), 0);
    return out;
}

// Writes a slice from the layout ReadSlice gives.
inline void WriteSlice(ID3D11Texture2D* texture, UINT slice, const Bytes& bytes)
{
    ComPtr<ID3D11Device> device;
    texture->GetDevice(&device);
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    const UINT rowBytes = desc.Format == DXGI_FORMAT_YUY2 ? 2 * desc.Width : desc.Width;
    context->UpdateSubresource(texture, slice, nullptr, bytes.data(), rowBytes, 0);
}

}  // namespace EncodeTest
