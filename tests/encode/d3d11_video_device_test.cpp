// The device with video support: the levels tried and the answers through the device seam,
// and the video layer that gives the software device its video device, context and processor.
#include <gtest/gtest.h>

#include <d3d10.h>

#include <vector>

#include "encode/d3d11_video_device.h"
#include "platform/d3d11/video_device.h"
#include "tests/encode/d3d11_test_support.h"

using EncodeTest::Bytes;
using EncodeTest::ComPtr;
using EncodeTest::MakeTexture;
using EncodeTest::ReadSlice;
using EncodeTest::WriteSlice;

namespace {

// How the scripted factory answers each level, and what it was asked.
struct FactoryScript {
    // The answer for level 11.1. Any other level gets at9_3, since the factory compares with 11.1
    // alone.
    HRESULT at11_1 = S_OK;
    HRESULT at9_3 = S_OK;
    // Chooses between a device with the video layer and the bare software device, which is created
    // successfully but has no video interface.
    bool video = true;
    // Levels in the order they were asked for, failed attempts included, so a test can check both
    // the retry and its order.
    std::vector<D3D_FEATURE_LEVEL> asked;
    bool wellFormed = true;  // every call asked for one level of a hardware device, SDK 7, no context
};
// The factory is a plain function with no argument for state of its own, so script and record are
// global. SetUp replaces them before each test of the fixture.
FactoryScript g_script;

HRESULT WINAPI ScriptedFactory(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                               const D3D_FEATURE_LEVEL* levels, UINT count, UINT sdk, ID3D11Device** device,
                               D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context)
{
    // The flag can only fall: one badly formed call keeps it false until the script is replaced,
    // even when later calls are correct.
    g_script.wellFormed = g_script.wellFormed && adapter == nullptr && type == D3D_DRIVER_TYPE_HARDWARE &&
                          software == nullptr && flags == 0 && count == 1 && sdk == 7 && context == nullptr;
    // Recorded before the planned result is looked at, so that refused levels are listed too.
    g_script.asked.push_back(levels[0]);
    HRESULT planned = levels[0] == D3D_FEATURE_LEVEL_11_1 ? g_script.at11_1 : g_script.at9_3;
    // A planned failure returns without touching the output pointers. If the caller's device
    // pointer is null afterwards, CreateD3D11VideoDevice itself has cleared it.
    if (FAILED(planned))
        return planned;
    if (g_script.video)
        return SoftVideoD3D11CreateDevice(adapter, type, software, flags, levels, count, sdk, device, level, context);
    return SoftD3D11CreateDevice(levels, count, flags, device, level, context);
}

class VideoDeviceSeam : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script is reset before the factory is installed, so no answer or record from an
        // earlier test is carried over.
        g_script = FactoryScript{};
        SetD3D11DeviceFactory(ScriptedFactory);
    }
    // The factory setting does not belong to the fixture object and would outlive it. TearDown
    // runs even when an assertion has ended the test early, so ScriptedFactory does not stay
    // installed for later tests.
    void TearDown() override { SetD3D11DeviceFactory(nullptr); }
};

}  // namespace

TEST_F(VideoDeviceSeam, TakesTheFirstLevelWithVideoAndProtectsTheDevice)
{
    ID3D11Device* device = nullptr;
    ASSERT_EQ(CreateD3D11VideoDevice(&device), S_OK);
    ASSERT_NE(device, nullptr);
    // Level 11.1 gave a device with video, so the search ended there and 9.3 was not asked for.
    EXPECT_EQ(g_script.asked, std::vector<D3D_FEATURE_LEVEL>{D3D_FEATURE_LEVEL_11_1});
    EXPECT_TRUE(g_script.wellFormed);
    EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_1);
    ComPtr<ID3D11VideoDevice> video;
    EXPECT_EQ(device->QueryInterface(IID_PPV_ARGS(&video)), S_OK);
    ComPtr<ID3D10Multithread> multithread;
    ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(&multithread)), S_OK);
    // A Direct3D 11 device starts with this protection off, so a true answer means that the
    // creating function switched it on.
    EXPECT_TRUE(multithread->GetMultithreadProtected());
    // The interfaces hold references to the device, so they are dropped before the device itself
    // is released.
    video.Reset();
    multithread.Reset();
    ReleaseD3D11VideoDevice(&device);
    EXPECT_EQ(device, nullptr);
    // The first release set the pointer to null. Releasing it again, or passing no address at all,
    // has to return quietly.
    ReleaseD3D11VideoDevice(&device);
    ReleaseD3D11VideoDevice(nullptr);
}

TEST_F(VideoDeviceSeam, TriesLevelNineThreeWhenElevenOneFails)
{
    g_script.at11_1 = E_FAIL;
    ID3D11Device* device = nullptr;
    ASSERT_EQ(CreateD3D11VideoDevice(&device), S_OK);
    // One attempt for each level, the higher first. The failure at 11.1 is not reported, because
    // 9.3 succeeded.
    EXPECT_EQ(g_script.asked, (std::vector<D3D_FEATURE_LEVEL>{D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_9_3}));
    EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_9_3);
    ReleaseD3D11VideoDevice(&device);
}

TEST_F(VideoDeviceSeam, DevicesWithoutVideoAreNoAnswer)
{
    // Both levels give a device, neither offers video: no device is handed out.
    g_script.video = false;
    // The pointer starts with a made-up value that is never followed. Finding null after the
    // failed call proves that the function clears the output and does not merely leave it alone.
    ID3D11Device* device = reinterpret_cast<ID3D11Device*>(uintptr_t(1));
    EXPECT_EQ(CreateD3D11VideoDevice(&device), E_NOINTERFACE);
    EXPECT_EQ(device, nullptr);
    // A device without video counts as a failed level, so the search moves on to 9.3 just as it
    // does after an error code.
    EXPECT_EQ(g_script.asked, (std::vector<D3D_FEATURE_LEVEL>{D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_9_3}));

    g_script = FactoryScript{};
    g_script.at11_1 = E_OUTOFMEMORY;
    g_script.at9_3 = DXGI_ERROR_UNSUPPORTED;
    // When both levels fail, the caller gets the error of the last attempt: DXGI_ERROR_UNSUPPORTED
    // from 9.3, not E_OUTOFMEMORY from 11.1.
    EXPECT_EQ(CreateD3D11VideoDevice(&device), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(device, nullptr);

    g_script.asked.clear();
    // The missing output pointer is noticed before any device is made, which the empty list on the
    // next line shows.
    EXPECT_EQ(CreateD3D11VideoDevice(nullptr), E_POINTER);
    EXPECT_TRUE(g_script.asked.empty());
}

TEST(VideoLayer, AddsTheVideoFacesToTheWrappedDevice)
{
    ComPtr<ID3D11Device> soft = EncodeTest::SoftDevice();
    ComPtr<ID3D11Device> layer;
    ASSERT_EQ(CreateVideoLayerDevice(soft.Get(), &layer), S_OK);
    ComPtr<ID3D11VideoDevice> video;
    ComPtr<ID3D10Multithread> multithread;
    ComPtr<IDXGIDevice> dxgi;
    ASSERT_EQ(layer.As(&video), S_OK);
    ASSERT_EQ(layer.As(&multithread), S_OK);
    ASSERT_EQ(layer.As(&dxgi), S_OK);
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(layer.As(&a), S_OK);
    ASSERT_EQ(video.As(&b), S_OK);
    // COM identity: asking any interface of one object for IUnknown must give the same pointer.
    // The layer's device and video faces therefore have to answer as a single object.
    EXPECT_EQ(a.Get(), b.Get());

    ComPtr<ID3D11DeviceContext> context;
    layer->GetImmediateContext(&context);
    ComPtr<ID3D11VideoContext> videoContext;
    ASSERT_EQ(context.As(&videoContext), S_OK);
    ComPtr<ID3D11Device> owner;
    videoContext->GetDevice(&owner);
    // The context leads back to the layer and not to the wrapped device, so code that starts from
    // a context can still reach the video interfaces.
    EXPECT_EQ(owner.Get(), layer.Get());
    // Resources are the wrapped device's; the layer's context copies them.
    ComPtr<ID3D11Texture2D> texture = MakeTexture(layer.Get(), 4, 2, DXGI_FORMAT_R8_UNORM);
    ComPtr<ID3D11Device> textureOwner;
    texture->GetDevice(&textureOwner);
    // Textures lead to the wrapped device instead. ReadSlice and WriteSlice get their device from
    // the texture and so work on the software device directly, and a caller that needs video must
    // keep hold of the layer.
    EXPECT_EQ(textureOwner.Get(), soft.Get());

    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content = {};
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    content.InputWidth = content.OutputWidth = 8;
    content.InputHeight = content.OutputHeight = 4;
    ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
    ASSERT_EQ(video->CreateVideoProcessorEnumerator(&content, &enumerator), S_OK);
    UINT flags = 0;
    EXPECT_EQ(enumerator->CheckVideoProcessorFormat(DXGI_FORMAT_YUY2, &flags), S_OK);
    EXPECT_EQ(flags, UINT(D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT | D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT));
    EXPECT_EQ(enumerator->CheckVideoProcessorFormat(DXGI_FORMAT_B8G8R8A8_UNORM, &flags), S_OK);
    // An unsupported format is no error: the call returns S_OK and the answer lies in the flags.
    // They were nonzero after the YUY2 query, so 0 must have been written by this one.
    EXPECT_EQ(flags, 0u);

    // Views only of NV12 or YUY2 textures of the wrapped device.
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inDesc = {};
    inDesc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    ComPtr<ID3D11VideoProcessorInputView> view;
    // This texture belongs to the right device, so its R8 format is what is refused. The next
    // attempt turns this round, with an accepted format on another device, and the third has both
    // right.
    EXPECT_EQ(video->CreateVideoProcessorInputView(texture.Get(), enumerator.Get(), &inDesc, &view), E_INVALIDARG);
    ComPtr<ID3D11Device> stranger = EncodeTest::SoftDevice();
    ComPtr<ID3D11Texture2D> foreign = MakeTexture(stranger.Get(), 8, 4, DXGI_FORMAT_NV12);
    EXPECT_EQ(video->CreateVideoProcessorInputView(foreign.Get(), enumerator.Get(), &inDesc, &view), E_INVALIDARG);
    ComPtr<ID3D11Texture2D> own = MakeTexture(layer.Get(), 8, 4, DXGI_FORMAT_NV12);
    EXPECT_EQ(video->CreateVideoProcessorInputView(own.Get(), enumerator.Get(), &inDesc, &view), S_OK);
    // The texture was made with one slice, so 0 is the only valid index and 1 is just past the
    // end.
    inDesc.Texture2D.ArraySlice = 1;
    ComPtr<ID3D11VideoProcessorInputView> beyond;
    EXPECT_EQ(video->CreateVideoProcessorInputView(own.Get(), enumerator.Get(), &inDesc, &beyond), E_INVALIDARG);

    // The software device alone has no video; a device without the multithread face is refused.
    ComPtr<ID3D11VideoDevice> none;
    EXPECT_EQ(soft.As(&none), E_NOINTERFACE);
    ComPtr<ID3D11Device> nothing;
    EXPECT_EQ(CreateVideoLayerDevice(nullptr, &nothing), E_INVALIDARG);
}

TEST(VideoLayer, BlitsTheSourceRectangleTurnedIntoTheDestinationRectangle)
{
    ComPtr<ID3D11Device> layer;
    ASSERT_EQ(SoftVideoD3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 7, &layer, nullptr,
                                         nullptr),
              S_OK);
    ComPtr<ID3D11VideoDevice> video;
    ASSERT_EQ(layer.As(&video), S_OK);
    ComPtr<ID3D11DeviceContext> context;
    layer->GetImmediateContext(&context);
    ComPtr<ID3D11VideoContext> videoContext;
    ASSERT_EQ(context.As(&videoContext), S_OK);

    // Input NV12 8 x 2: luma row r, column c = 16 r + c; chroma pairs (0x80 + p, 0xC0 + p).
    ComPtr<ID3D11Texture2D> input = MakeTexture(layer.Get(), 8, 2, DXGI_FORMAT_NV12);
    const Bytes in = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13,
                      0x14, 0x15, 0x16, 0x17, 0x80, 0xC0, 0x81, 0xC1, 0x82, 0xC2, 0x83, 0xC3};
    WriteSlice(input.Get(), 0, in);
    // Output: slice 1 of a two-slice NV12 array of 8 x 4, filled with 0xAA.
    ComPtr<ID3D11Texture2D> output = MakeTexture(layer.Get(), 8, 4, DXGI_FORMAT_NV12, 2);
    // 8 * 4 luma bytes and 8 * 2 chroma bytes make 48. The value 0xAA does not occur in the input,
    // so any byte the blit leaves alone can be recognised.
    WriteSlice(output.Get(), 1, Bytes(48, 0xAA));

    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content = {};
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    // The content sizes are those of the two rectangles used below, 4 x 2 in and 2 x 4 out, not
    // those of the textures.
    content.InputWidth = 4;
    content.InputHeight = 2;
    content.OutputWidth = 2;
    content.OutputHeight = 4;
    ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
    ComPtr<ID3D11VideoProcessor> processor;
    ASSERT_EQ(video->CreateVideoProcessorEnumerator(&content, &enumerator), S_OK);
    ASSERT_EQ(video->CreateVideoProcessor(enumerator.Get(), 0, &processor), S_OK);
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inDesc = {};
    inDesc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outDesc = {};
    // The array form of the view can pick a slice. The blit must land in slice 1 and leave slice 0
    // as it was.
    outDesc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2DARRAY;
    outDesc.Texture2DArray.FirstArraySlice = 1;
    outDesc.Texture2DArray.ArraySize = 1;
    ComPtr<ID3D11VideoProcessorInputView> inView;
    ComPtr<ID3D11VideoProcessorOutputView> outView;
    ASSERT_EQ(video->CreateVideoProcessorInputView(input.Get(), enumerator.Get(), &inDesc, &inView), S_OK);
    ASSERT_EQ(video->CreateVideoProcessorOutputView(output.Get(), enumerator.Get(), &outDesc, &outView), S_OK);

    // Columns 2-5 of the input, a quarter turn clockwise, into columns 4-5, rows 0-3.
    const RECT source = {2, 0, 6, 2};
    const RECT dest = {4, 0, 6, 4};
    videoContext->VideoProcessorSetStreamSourceRect(processor.Get(), 0, TRUE, &source);
    videoContext->VideoProcessorSetStreamDestRect(processor.Get(), 0, TRUE, &dest);
    videoContext->VideoProcessorSetStreamRotation(processor.Get(), 0, TRUE, D3D11_VIDEO_PROCESSOR_ROTATION_90);
    WINBOOL enabled = FALSE;
    D3D11_VIDEO_PROCESSOR_ROTATION rotation = D3D11_VIDEO_PROCESSOR_ROTATION_IDENTITY;
    // Both variables start with values other than the expected ones, so the getter has to write
    // each of them.
    videoContext->VideoProcessorGetStreamRotation(processor.Get(), 0, &enabled, &rotation);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(rotation, D3D11_VIDEO_PROCESSOR_ROTATION_90);
    D3D11_VIDEO_PROCESSOR_STREAM stream = {};
    stream.Enable = TRUE;
    stream.pInputSurface = inView.Get();
    ASSERT_EQ(videoContext->VideoProcessorBlt(processor.Get(), outView.Get(), 0, 1, &stream), S_OK);

    const uint8_t A = 0xAA;
    // Clockwise, each source column becomes a row, read from the bottom up: column 2 holds 0x02
    // above 0x12 and turns into 0x12, 0x02 in the first row. The chroma pairs of columns 2 to 5
    // lie side by side and end up one below the other. Each pair moves as a unit, so 0x81 stays in
    // front of 0xC1.
    const Bytes expected = {
        A, A, A, A, 0x12, 0x02, A, A,  // luma rows
        A, A, A, A, 0x13, 0x03, A, A,  //
        A, A, A, A, 0x14, 0x04, A, A,  //
        A, A, A, A, 0x15, 0x05, A, A,  //
        A, A, A, A, 0x81, 0xC1, A, A,  // chroma rows
        A, A, A, A, 0x82, 0xC2, A, A,
    };
    EXPECT_EQ(ReadSlice(output.Get(), 1), expected);
    EXPECT_EQ(ReadSlice(output.Get(), 0), Bytes(48, 0));

    // Rectangles outside the textures, odd corners and more than one stream are refused.
    const RECT outside = {4, 0, 10, 4};
    // The setter returns nothing, so a bad rectangle is reported only by the blit. This one ends
    // at column 10 of a texture 8 wide.
    videoContext->VideoProcessorSetStreamDestRect(processor.Get(), 0, TRUE, &outside);
    EXPECT_EQ(videoContext->VideoProcessorBlt(processor.Get(), outView.Get(), 0, 1, &stream), E_INVALIDARG);
    const RECT odd = {1, 0, 5, 2};
    // The valid destination is put back first, so that the source alone is at fault. Its size is
    // still 4 x 2, but it starts at column 1, and an NV12 chroma pair covers two columns, so the
    // edge would cut through a pair.
    videoContext->VideoProcessorSetStreamDestRect(processor.Get(), 0, TRUE, &dest);
    videoContext->VideoProcessorSetStreamSourceRect(processor.Get(), 0, TRUE, &odd);
    EXPECT_EQ(videoContext->VideoProcessorBlt(processor.Get(), outView.Get(), 0, 1, &stream), E_INVALIDARG);
    D3D11_VIDEO_PROCESSOR_STREAM two[2] = {stream, stream};
    EXPECT_EQ(videoContext->VideoProcessorBlt(processor.Get(), outView.Get(), 0, 2, two), E_INVALIDARG);
}
