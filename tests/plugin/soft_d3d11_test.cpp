// The software Direct3D 11 device: the platform's rules for textures and maps, copies and
// updates of every plane with exact bytes, its test controls, and the Media Foundation pieces
// that take it (DXGI surface buffers and the DXGI device manager).
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d10.h>
#include <d3d11_1.h>
#include <dxgi.h>
#include <mfapi.h>
#include <mfidl.h>

#include <vector>

#include "tests/support/d3d11_fixture.h"

using Microsoft::WRL::ComPtr;
using TestSupport::MakeSoftDevice;
using TestSupport::MakeTexture;
using TestSupport::ReadTexture;
using TestSupport::TextureDesc;
using Bytes = std::vector<uint8_t>;

namespace {

ComPtr<ID3D11DeviceContext> ContextOf(ID3D11Device* device)
{
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    return context;
}

ComPtr<ID3D11Texture2D> MakeStaging(ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format, UINT access)
{
    D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height, format);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = access;
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    return texture;
}

// A 4 x 2 NV12 frame: luma 1..8, chroma 9..12.
const Bytes kNv12Frame4x2 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

}  // namespace

TEST(SoftD3D11Device, OffersOneIdentityAndTheAskedFeatureLevel)
{
    const D3D_FEATURE_LEVEL asked[] = {D3D_FEATURE_LEVEL_12_0, D3D_FEATURE_LEVEL_11_0};
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL(0);
    ASSERT_EQ(SoftD3D11CreateDevice(asked, 2, 0, &device, &level, &context), S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
    const D3D_FEATURE_LEVEL only12 = D3D_FEATURE_LEVEL_12_0;
    ComPtr<ID3D11Device> none;
    EXPECT_EQ(SoftD3D11CreateDevice(&only12, 1, 0, &none, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);

    ComPtr<IUnknown> identity, viaMultithread;
    ComPtr<ID3D11Device1> device1;
    ComPtr<ID3D10Multithread> multithread;
    ComPtr<IDXGIDevice> dxgi;
    ASSERT_EQ(device.As(&identity), S_OK);
    ASSERT_EQ(device.As(&device1), S_OK);
    ASSERT_EQ(device.As(&multithread), S_OK);
    ASSERT_EQ(device.As(&dxgi), S_OK);
    ASSERT_EQ(multithread.As(&viaMultithread), S_OK);
    EXPECT_EQ(identity, viaMultithread);
    // No video device yet: the frame code must see it as absent, not broken.
    ComPtr<ID3D11VideoDevice> video;
    EXPECT_EQ(device.As(&video), E_NOINTERFACE);
    ComPtr<IDXGIAdapter> adapter;
    EXPECT_EQ(dxgi->GetAdapter(&adapter), DXGI_ERROR_UNSUPPORTED);

    ComPtr<ID3D11DeviceContext1> context1;
    device1->GetImmediateContext1(&context1);
    EXPECT_EQ(static_cast<ID3D11DeviceContext*>(context1.Get()), context.Get());
    ComPtr<ID3D11Device> owner;
    context->GetDevice(&owner);
    EXPECT_EQ(owner, device);

    EXPECT_FALSE(multithread->SetMultithreadProtected(TRUE));
    EXPECT_TRUE(multithread->GetMultithreadProtected());
}

TEST(SoftD3D11Texture, CreationFollowsThePlatformRules)
{
    ComPtr<ID3D11Device> device = MakeSoftDevice();
    ASSERT_NE(device, nullptr);
    struct Case {
        const char* what;
        void (*change)(D3D11_TEXTURE2D_DESC&);
        HRESULT expected;
    };
    const Case cases[] = {
        {"NV12 default", [](D3D11_TEXTURE2D_DESC&) {}, S_OK},
        {"NV12 odd width", [](D3D11_TEXTURE2D_DESC& d) { d.Width = 641; }, E_INVALIDARG},
        {"NV12 odd height", [](D3D11_TEXTURE2D_DESC& d) { d.Height = 479; }, E_INVALIDARG},
        {"YUY2 odd width", [](D3D11_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_YUY2, d.Width = 3; }, E_INVALIDARG},
        {"R8 odd width", [](D3D11_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_R8_UNORM, d.Width = 3; }, S_OK},
        {"width 0", [](D3D11_TEXTURE2D_DESC& d) { d.Width = 0; }, E_INVALIDARG},
        {"width above 16384", [](D3D11_TEXTURE2D_DESC& d) { d.Width = 16386; }, E_INVALIDARG},
        {"staging readable",
         [](D3D11_TEXTURE2D_DESC& d) { d.Usage = D3D11_USAGE_STAGING, d.CPUAccessFlags = D3D11_CPU_ACCESS_READ; },
         S_OK},
        {"staging bound",
         [](D3D11_TEXTURE2D_DESC& d) {
             d.Usage = D3D11_USAGE_STAGING, d.CPUAccessFlags = D3D11_CPU_ACCESS_READ,
             d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
         },
         E_INVALIDARG},
        {"staging without CPU access", [](D3D11_TEXTURE2D_DESC& d) { d.Usage = D3D11_USAGE_STAGING; }, E_INVALIDARG},
        {"default with CPU access", [](D3D11_TEXTURE2D_DESC& d) { d.CPUAccessFlags = D3D11_CPU_ACCESS_READ; },
         E_INVALIDARG},
        {"immutable without data", [](D3D11_TEXTURE2D_DESC& d) { d.Usage = D3D11_USAGE_IMMUTABLE; }, E_INVALIDARG},
        {"decoder binding", [](D3D11_TEXTURE2D_DESC& d) { d.BindFlags = D3D11_BIND_DECODER; }, S_OK},
        {"mip chain", [](D3D11_TEXTURE2D_DESC& d) { d.MipLevels = 2; }, E_NOTIMPL},
        {"multisampled", [](D3D11_TEXTURE2D_DESC& d) { d.SampleDesc.Count = 4; }, E_NOTIMPL},
        {"unkept format", [](D3D11_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_R16_UNORM; }, E_NOTIMPL},
        {"unknown format", [](D3D11_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_UNKNOWN; }, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        D3D11_TEXTURE2D_DESC desc = TextureDesc(640, 480, DXGI_FORMAT_NV12);
        c.change(desc);
        ComPtr<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), c.expected) << c.what;
        EXPECT_EQ(texture != nullptr, c.expected == S_OK) << c.what;
    }
    D3D11_TEXTURE2D_DESC desc = TextureDesc(640, 480, DXGI_FORMAT_NV12);
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, nullptr), S_FALSE);
}

TEST(SoftD3D11Texture, MapHandsOutTheInitialDataAtThePitch)
{
    ComPtr<ID3D11Device> device = MakeSoftDevice();
    ASSERT_NE(device, nullptr);
    // 6 x 4 NV12, source pitch 8: luma rows 10.., 20.., 30.., 40..; chroma rows 50.., 60...
    const Bytes source = {10, 11, 12, 13, 14, 15, 0, 0, 20, 21, 22, 23, 24, 25, 0, 0, 30, 31, 32, 33, 34, 35, 0, 0,
                          40, 41, 42, 43, 44, 45, 0, 0, 50, 51, 52, 53, 54, 55, 0, 0, 60, 61, 62, 63, 64, 65, 0, 0};
    D3D11_TEXTURE2D_DESC desc = TextureDesc(6, 4, DXGI_FORMAT_NV12);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    const D3D11_SUBRESOURCE_DATA initial = {source.data(), 8, 0};
    ComPtr<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, &initial, &texture), S_OK);
    ComPtr<ID3D11DeviceContext> context = ContextOf(device.Get());
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(context->Map(texture.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Rows padded to 64 bytes; the chroma rows follow the 4 luma rows.
    EXPECT_EQ(mapped.RowPitch, 64u);
    const auto* p = static_cast<const uint8_t*>(mapped.pData);
    EXPECT_EQ(TestSupport::PackRows(p, 64, 6, 6), Bytes({10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25,
                                                         30, 31, 32, 33, 34, 35, 40, 41, 42, 43, 44, 45,
                                                         50, 51, 52, 53, 54, 55, 60, 61, 62, 63, 64, 65}));
    context->Unmap(texture.Get(), 0);
}

TEST(SoftD3D11Texture, MapsFollowUsageAndOnlyWritableMapsKeepWrites)
{
    ComPtr<ID3D11Device> device = MakeSoftDevice();
    ASSERT_NE(device, nullptr);
    ComPtr<ID3D11DeviceContext> context = ContextOf(device.Get());
    const UINT both = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    ComPtr<ID3D11Texture2D> staging = MakeStaging(device.Get(), 4, 2, DXGI_FORMAT_NV12, both);
    ComPtr<ID3D11Texture2D> readOnly = MakeStaging(device.Get(), 4, 2, DXGI_FORMAT_NV12, D3D11_CPU_ACCESS_READ);
    ComPtr<ID3D11Texture2D> gpuOnly = MakeTexture(device.Get(), 4, 2, DXGI_FORMAT_NV12);
    D3D11_MAPPED_SUBRESOURCE mapped;
    EXPECT_EQ(context->Map(readOnly.Get(), 0, D3D11_MAP_READ_WRITE, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(context->Map(readOnly.Get(), 0, D3D11_MAP_WRITE, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(context->Map(gpuOnly.Get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(context->Map(staging.Get(), 1, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);

    // Written through a read map: lost, as from a driver's read-back copy.
    ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG) << "mapped twice";
    static_cast<uint8_t*>(mapped.pData)[0] = 0xAA;
    context->Unmap(staging.Get(), 0);
    ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[0], 0);
    context->Unmap(staging.Get(), 0);

    // Written through a read-write map: kept, and copied on into a GPU texture.
    ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ_WRITE, 0, &mapped), S_OK);
    auto* p = static_cast<uint8_t*>(mapped.pData);
    for (UINT r = 0; r < 3; ++r)
        memcpy(p + r * mapped.RowPitch, kNv12Frame4x2.data() + r * 4, 4);
    context->Unmap(staging.Get(), 0);
    context->CopyResource(gpuOnly.Get(), staging.Get());
    EXPECT_EQ(ReadTexture(device.Get(), gpuOnly.Get()), kNv12Frame4x2);
}

TEST(SoftD3D11Context, CopiesRegionsOfEveryPlane)
{
    ComPtr<ID3D11Device> device = MakeSoftDevice();
    ASSERT_NE(device, nullptr);
    ComPtr<ID3D11DeviceContext> context = ContextOf(device.Get());
    ComPtr<ID3D11Texture2D> source = MakeTexture(device.Get(), 4, 2, DXGI_FORMAT_NV12, kNv12Frame4x2);
    ComPtr<ID3D11Texture2D> target = MakeTexture(device.Get(), 4, 4, DXGI_FORMAT_NV12, Bytes(24, 0));

    // The right half of the source to the lower left of the target: luma 2 x 2, chroma one row.
    const D3D11_BOX rightHalf = {2, 0, 0, 4, 2, 1};
    context->CopySubresourceRegion(target.Get(), 0, 0, 2, 0, source.Get(), 0, &rightHalf);
    const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0, 7, 8, 0, 0,   // luma rows 0..3
                            0, 0, 0, 0, 11, 12, 0, 0};                        // chroma rows 0..1
    EXPECT_EQ(ReadTexture(device.Get(), target.Get()), expected);

    // Not copied: an odd box edge of a 4:2:0 format, a region past the target, different sizes.
    const D3D11_BOX odd = {1, 0, 0, 3, 2, 1};
    context->CopySubresourceRegion(target.Get(), 0, 0, 0, 0, source.Get(), 0, &odd);
    context->CopySubresourceRegion(target.Get(), 0, 2, 4, 0, source.Get(), 0, &rightHalf);
    context->CopyResource(target.Get(), source.Get());
    EXPECT_EQ(ReadTexture(device.Get(), target.Get()), expected);

    // Array slices are subresources of their own.
    ComPtr<ID3D11Texture2D> array = MakeTexture(device.Get(), 4, 2, DXGI_FORMAT_NV12, Bytes(24, 0), 2);
    context->CopySubresourceRegion(array.Get(), 1, 0, 0, 0, source.Get(), 0, nullptr);
    EXPECT_EQ(ReadTexture(device.Get(), array.Get(), 0), Bytes(12, 0));
    EXPECT_EQ(ReadTexture(device.Get(), array.Get(), 1), kNv12Frame4x2);
}

TEST(SoftD3D11Context, UpdatesFromPlanesAtTheSourcePitch)
{
    ComPtr<ID3D11Device> device = MakeSoftDevice();
    ASSERT_NE(device, nullptr);
    ComPtr<ID3D11DeviceContext> context = ContextOf(device.Get());
    ComPtr<ID3D11Texture2D> target = MakeTexture(device.Get(), 4, 2, DXGI_FORMAT_NV12, Bytes(12, 0));
    // Pitch 6: two luma rows, then the chroma row.
    const Bytes source = {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0, 9, 10, 11, 12, 0, 0};
    context->UpdateSubresource(target.Get(), 0, nullptr, source.data(), 6, 0);
    EXPECT_EQ(ReadTexture(device.Get(), target.Get()), kNv12Frame4x2);

    // A box of the left half: 2 x 2 luma and one chroma pair.
    const Bytes half = {21, 22, 23, 24, 25, 26};
    const D3D11_BOX leftHalf = {0, 0, 0, 2, 2, 1};
    context->UpdateSubresource(target.Get(), 0, &leftHalf, half.data(), 2, 0);
    EXPECT_EQ(ReadTexture(device.Get(), target.Get()), Bytes({21, 22, 3, 4, 23, 24, 7, 8, 25, 26, 11, 12}));
}

TEST(SoftD3D11Control, InjectsBusyMapsAndFailingCreations)
{
    ComPtr<ID3D11Device> device = MakeSoftDevice();
    ASSERT_NE(device, nullptr);
    ComPtr<ISoftD3D11Control> control = TestSupport::ControlOf(device.Get());
    ASSERT_NE(control, nullptr);
    ComPtr<ID3D11DeviceContext> context = ContextOf(device.Get());
    ComPtr<ID3D11Texture2D> staging = MakeStaging(device.Get(), 4, 2, DXGI_FORMAT_NV12, D3D11_CPU_ACCESS_READ);

    control->SetStillDrawing(2);
    D3D11_MAPPED_SUBRESOURCE mapped;
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped),
              DXGI_ERROR_WAS_STILL_DRAWING);
    // A map that may wait is never turned away.
    ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    context->Unmap(staging.Get(), 0);
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped),
              DXGI_ERROR_WAS_STILL_DRAWING);
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped), S_OK);
    context->Unmap(staging.Get(), 0);

    control->FailTextureCreation(1, E_OUTOFMEMORY);
    const D3D11_TEXTURE2D_DESC desc = TextureDesc(4, 2, DXGI_FORMAT_NV12);
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), E_OUTOFMEMORY);
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);

    SoftD3D11Counters counters = {};
    control->GetCounters(&counters);
    EXPECT_EQ(counters.stillDrawing, 2u);
    EXPECT_EQ(counters.maps, 2u);
    EXPECT_EQ(counters.texturesCreated, 2u);
    EXPECT_EQ(counters.liveTextures, 2u);
    staging.Reset();
    texture.Reset();
    control->GetCounters(&counters);
    EXPECT_EQ(counters.liveTextures, 0u);
}

class SoftD3D11MediaFoundation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET), S_OK); }
    void TearDown() override { MFShutdown(); }
};

TEST_F(SoftD3D11MediaFoundation, DxgiSurfaceBufferCarriesTheTexture)
{
    ComPtr<ID3D11Device> device = MakeSoftDevice();
    ASSERT_NE(device, nullptr);
    Bytes slices(12, 0);
    slices.insert(slices.end(), kNv12Frame4x2.begin(), kNv12Frame4x2.end());
    ComPtr<ID3D11Texture2D> texture = MakeTexture(device.Get(), 4, 2, DXGI_FORMAT_NV12, slices, 2);
    ASSERT_NE(texture, nullptr);
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 1, FALSE, &buffer), S_OK);
    ComPtr<IMFDXGIBuffer> dxgi;
    ASSERT_EQ(buffer.As(&dxgi), S_OK);
    ComPtr<ID3D11Texture2D> resource;
    ASSERT_EQ(dxgi->GetResource(IID_PPV_ARGS(&resource)), S_OK);
    EXPECT_EQ(resource, texture);
    UINT index = 0;
    ASSERT_EQ(dxgi->GetSubresourceIndex(&index), S_OK);
    EXPECT_EQ(index, 1u);

    // Media Foundation's own 2-D lock reads the slice through the device.
    ComPtr<IMF2DBuffer> buffer2d;
    ASSERT_EQ(buffer.As(&buffer2d), S_OK);
    BYTE* line = nullptr;
    LONG pitch = 0;
    ASSERT_EQ(buffer2d->Lock2D(&line, &pitch), S_OK);
    EXPECT_EQ(TestSupport::PackRows(line, pitch, 4, 3), kNv12Frame4x2);
    buffer2d->Unlock2D();
}

TEST_F(SoftD3D11MediaFoundation, DeviceManagerServesTheDevice)
{
    ComPtr<ID3D11Device> device = MakeSoftDevice();
    ASSERT_NE(device, nullptr);
    UINT token = 0;
    ComPtr<IMFDXGIDeviceManager> manager;
    ASSERT_EQ(MFCreateDXGIDeviceManager(&token, &manager), S_OK);
    ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
    HANDLE handle = nullptr;
    ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
    ComPtr<ID3D11Device> served;
    EXPECT_EQ(manager->GetVideoService(handle, IID_PPV_ARGS(&served)), S_OK);
    EXPECT_EQ(served, device);
    manager->CloseDeviceHandle(handle);
}
