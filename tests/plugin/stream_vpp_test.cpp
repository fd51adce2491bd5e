// The capture stream with the module's video processors over the runtime stand-in: rotation by
// the processor against the stream's own software rotation, on memory, 2-D and texture frames
// (the software device and Wine's, which offer no video device, through the video layer), the
// fall back to software when the processor's set-up fails, and a custom conversion of the
// driver's map through the copy processor.
#include "tests/support/stream_fixture.h"

#include <cstring>
#include <string>

#include "encode/d3d11_video_device.h"
#include "encode/vmq_dispatcher.h"
#include "platform/d3d11/video_device.h"
#include "plugin/frame_buffer_pool.h"
#include "plugin/pixel/pixel.h"
#include "plugin/stream_vpp.h"
#include "tests/encode/vmq_fixture.h"
#include "tests/support/d3d11_fixture.h"

using Microsoft::WRL::ComPtr;
using namespace StreamTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Any FourCC other than YUY2 is laid out as NV12, whose luma row and interleaved chroma row both
// take width bytes. A width of 46 gives 46 bytes for NV12 and 92 for YUY2.
uint32_t RowBytes(uint32_t fourcc, uint32_t width) { return fourcc == kFourCCYUY2 ? 2 * width : width; }
// NV12 adds half as many chroma rows below the luma, so 70 lines make 105 rows. The halving needs
// an even height, since the division drops a remainder.
uint32_t Rows(uint32_t fourcc, uint32_t height) { return fourcc == kFourCCYUY2 ? height : height * 3 / 2; }
// The size of a frame without row padding. At 46 x 70 this is 46 * 105 = 4830 bytes for NV12 and
// 92 * 70 = 6440 for YUY2, and the same again with the two sides swapped.
size_t FrameBytes(uint32_t fourcc, uint32_t width, uint32_t height)
{
    return size_t{RowBytes(fourcc, width)} * Rows(fourcc, height);
}

// The bytes depend on the seed alone, so a failing frame can be made again. Each byte comes from
// bits 16 to 23 of the state because the low bits of such a generator repeat after a few steps.
// The unsigned arithmetic wraps by design.
Bytes RandomFrame(uint32_t fourcc, uint32_t width, uint32_t height, uint32_t seed)
{
    Bytes b(FrameBytes(fourcc, width, height));
    for (uint8_t& v : b) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// The stream's software rotation of a packed frame: a quarter turn clockwise.
Bytes SoftwareQuarterTurn(const Bytes& in, uint32_t fourcc, uint32_t width, uint32_t height)
{
    // A quarter turn keeps the byte count, so the input's size serves for the output: NV12 at 46 x
    // 70 and at 70 x 46 are both 4830 bytes.
    Bytes out(in.size(), 0);
    const auto inPitch = static_cast<int32_t>(RowBytes(fourcc, width));
    // The turned frame is as wide as the source is high, so its pitch comes from the height. The
    // width and height handed to the rotation remain those of the source.
    const auto outPitch = static_cast<int32_t>(RowBytes(fourcc, height));
    const PixelBuffer from = {in.data(), in.size()};
    const PixelBuffer to = {out.data(), out.size()};
    const PixelResult r =
        fourcc == kFourCCNV12 ? RotateNv12Clockwise(out.data(), outPitch, in.data(), inPitch, width, height, to, from)
                              : RotateYuy2Clockwise(out.data(), outPitch, in.data(), inPitch, width, height, to, from);
    EXPECT_EQ(r, kPixelOk);
    return out;
}

// The stand-in's conversion of NV12 to YUY2 at one size: each row takes the chroma of its pair.
Bytes Nv12ToYuy2(const Bytes& in, uint32_t width, uint32_t height)
{
    // Two bytes per pixel, against one and a half in the input, because chroma rows are repeated.
    // The width must be even, as one step of the inner loop writes two pixels in four bytes.
    Bytes out(size_t{2} * width * height);
    const uint8_t* chroma = in.data() + size_t{width} * height;
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t p = 0; p < width / 2; ++p) {
            // For width 64, row 3 and pair 1, the output offset is 3 * 128 + 4 = 388. The luma
            // comes from offsets 194 and 195, and the chroma from offsets 66 and 67 of the chroma
            // plane, which row 2 reads as well.
            uint8_t* o = &out[size_t{r} * 2 * width + 4 * p];
            o[0] = in[size_t{r} * width + 2 * p];
            o[1] = chroma[size_t{r / 2} * width + 2 * p];
            o[2] = in[size_t{r} * width + 2 * p + 1];
            o[3] = chroma[size_t{r / 2} * width + 2 * p + 1];
        }
    return out;
}

enum class Frames { Memory, TwoD };

// The packed bytes must hold a whole frame of this format and size, as both branches copy without
// a length check of their own. The expectations are non-fatal because a function that returns a
// value cannot use the ASSERT forms.
ComPtr<IMFSample> MakeFrame(Frames kind, uint32_t fourcc, uint32_t width, uint32_t height, const Bytes& packed,
                            LONGLONG time)
{
    ComPtr<IMFMediaBuffer> buffer;
    if (kind == Frames::Memory) {
        EXPECT_EQ(MFCreateMemoryBuffer(static_cast<DWORD>(packed.size()), &buffer), S_OK);
        BYTE* data = nullptr;
        EXPECT_EQ(buffer->Lock(&data, nullptr, nullptr), S_OK);
        std::memcpy(data, packed.data(), packed.size());
        buffer->Unlock();
        // A new memory buffer reports a current length of zero, whatever was written to it, so the
        // length has to be set for a reader to see the frame.
        buffer->SetCurrentLength(static_cast<DWORD>(packed.size()));
    } else {
        EXPECT_EQ(MFCreate2DMediaBuffer(width, height, fourcc, FALSE, &buffer), S_OK);
        ComPtr<IMF2DBuffer> twoD;
        EXPECT_EQ(buffer.As(&twoD), S_OK);
        BYTE* data = nullptr;
        LONG pitch = 0;
        EXPECT_EQ(twoD->Lock2D(&data, &pitch), S_OK);
        const uint32_t row = RowBytes(fourcc, width);
        // Rows are copied one at a time because the buffer's pitch may be larger than the row. The
        // chroma rows of NV12 follow the luma at the same pitch, so one loop over all 105 rows of
        // a 70-line frame fills both planes.
        for (uint32_t r = 0; r < Rows(fourcc, height); ++r)
            std::memcpy(data + static_cast<ptrdiff_t>(r) * pitch, &packed[size_t{r} * row], row);
        twoD->Unlock2D();
    }
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(&sample), S_OK);
    // The sample takes its own reference to the buffer, which therefore outlives the local
    // pointer.
    sample->AddBuffer(buffer.Get());
    sample->SetSampleTime(time);
    return sample;
}

// The packed frame of an output sample's memory or 2-D buffer.
Bytes PackedOf(IMFSample* sample, uint32_t fourcc, uint32_t width, uint32_t height)
{
    ComPtr<IMFMediaBuffer> buffer;
    // A missing sample or buffer gives an empty result, not a test failure, so a caller comparing
    // two results must first make sure that one of them is not empty.
    if (sample == nullptr || FAILED(sample->GetBufferByIndex(0, &buffer)))
        return {};
    const uint32_t row = RowBytes(fourcc, width);
    Bytes out(FrameBytes(fourcc, width, height));
    ComPtr<IMF2DBuffer> twoD;
    BYTE* data = nullptr;
    // This default holds for plain memory, where rows lie back to back. Lock2D replaces it with
    // the buffer's real pitch.
    LONG pitch = static_cast<LONG>(row);
    if (SUCCEEDED(buffer.As(&twoD))) {
        if (FAILED(twoD->Lock2D(&data, &pitch)))
            return {};
    } else {
        DWORD length = 0;
        if (FAILED(buffer->Lock(&data, &length, nullptr)) || length < out.size())
            return {};
    }
    for (uint32_t r = 0; r < Rows(fourcc, height); ++r)
        std::memcpy(&out[size_t{r} * row], data + static_cast<ptrdiff_t>(r) * pitch, row);
    // The unlock has to match the lock taken above: twoD is set exactly when the 2-D interface was
    // found and used.
    if (twoD)
        twoD->Unlock2D();
    else
        buffer->Unlock();
    return out;
}

// The module's processors and device stand-in over a copy of the hardware runtime stand-in in a
// private system folder, whose behaviour the tests set.
class StreamVppTest : public StreamFixture {
protected:
    // The runtime copy must be loaded before its behaviour can be set, and the folders are pointed
    // at it last. Each test thus starts with the default behaviour. If the copy fails to load, the
    // fatal assertion keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        StreamFixture::SetUp();
        SetStreamProcessorFactory(&MakeVppStreamProcessor);
        SetD3D11DeviceFactory(&VideoStandInD3D11CreateDevice);
        module_ = root_.Sub(L"module");
        system_ = root_.Sub(L"system");
        runtime_.reset(new VmqTest::RuntimeCopy(L"libvmqhw64.dll", system_, L"libvmqhw64.dll"));
        ASSERT_NE(runtime_->Module(), nullptr);
        ConfigureVpp(VmqStandInVppBehaviour{});
        VMQ::SetRuntimeFolders(module_.c_str(), system_.c_str());
    }
    // The runtime copy is let go last, after the base fixture has shut down, so that it outlives
    // whatever the base still holds at that point.
    void TearDown() override
    {
        VMQ::SetRuntimeFolders(nullptr, nullptr);
        SetD3D11DeviceFactory(nullptr);
        StreamFixture::TearDown();
        runtime_.reset();
    }

    void ConfigureVpp(const VmqStandInVppBehaviour& behaviour) { runtime_->ConfigureVpp(behaviour); }
    // The record comes back by value, so a count read from it stays fixed while later frames raise
    // the runtime's own count.
    VmqStandInVppRecord Record() { return runtime_->VppRecord(); }

    // A rotating preview stream of the device frame width x height, started.
    std::unique_ptr<CCaptureStream> RotatingPreview(uint32_t fourcc, uint32_t width, uint32_t height)
    {
        auto stream = MakeStream(kPinPreview);
        // The sides are swapped on purpose: asking for 70 x 46 from a 46 x 70 device frame is what
        // calls for a turn. The processor is set up in the start of stream that follows, so
        // RotationByProcessor tells the outcome only after that.
        EXPECT_EQ(SetOutput(*stream, height, width, fourcc), S_OK);
        stream->PrepareStartOfStream();
        return stream;
    }

    // One frame in, the processed frame out.
    ComPtr<IMFSample> Through(CCaptureStream& stream, IMFSample* frame)
    {
        // A refused input is reported here without stopping the test, so callers check the
        // returned sample for null before they use it.
        EXPECT_EQ(stream.ProcessInput(0, frame, 0), S_OK);
        return TakeOutput(stream);
    }

    // Declared before runtime_ and so destroyed after it: the folder is still there when the
    // runtime copy goes.
    VmqTest::TempFolder root_{L"stream_vpp"};
    std::wstring module_;
    std::wstring system_;
    std::unique_ptr<VmqTest::RuntimeCopy> runtime_;
};

Sim::FrameFormat Format(uint32_t fourcc, uint32_t width, uint32_t height) { return {fourcc, width, height, 30, 1}; }

// Frame sizes no multiple of 16, so that the processor's rounded frames are cropped.
constexpr uint32_t kWidth = 46;
// Both sides are even, as the halved chroma of NV12 needs, and they differ, so a mix-up of width
// and height shows. Rounded up to 16 they become 48 and 80.
constexpr uint32_t kHeight = 70;

}  // namespace

TEST_F(StreamVppTest, ProcessorRotationOfMemoryFramesMatchesTheSoftwareRotation)
{
    EngineScript& engine = UseEngine();
    engine.rotation = true;
    MakeCameraWithPins(0, {{PINNAME_VIDEO_PREVIEW, 0,
                            {Format(kFourCCNV12, kWidth, kHeight), Format(kFourCCYUY2, kWidth, kHeight)}}});
    const struct {
        const char* name;
        uint32_t fourcc;
        Frames kind;
    } cases[] = {
        {"NV12 memory", kFourCCNV12, Frames::Memory},
        {"NV12 2-D", kFourCCNV12, Frames::TwoD},
        {"YUY2 memory", kFourCCYUY2, Frames::Memory},
        {"YUY2 2-D", kFourCCYUY2, Frames::TwoD},
    };
    // The seed runs on across the cases, so the twelve frames use seeds 8 to 19 and output left
    // over from an earlier frame would not pass for the current one.
    uint32_t seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each case, because the software stream below leaves the factory null. Both
        // streams are therefore made from the same format and differ only in the factory in force.
        SetStreamProcessorFactory(&MakeVppStreamProcessor);
        auto byProcessor = RotatingPreview(c.fourcc, kWidth, kHeight);
        ASSERT_TRUE(byProcessor->RotationByProcessor());
        SetStreamProcessorFactory(nullptr);
        auto bySoftware = RotatingPreview(c.fourcc, kWidth, kHeight);
        ASSERT_FALSE(bySoftware->RotationByProcessor());
        // The runtime's count carries over from case to case, so only the difference from this
        // value belongs to the current one.
        const uint32_t before = Record().framesProcessed;
        for (LONGLONG i = 0; i < 3; ++i) {
            const Bytes packed = RandomFrame(c.fourcc, kWidth, kHeight, ++seed);
            ComPtr<IMFSample> frame = MakeFrame(c.kind, c.fourcc, kWidth, kHeight, packed, i * 333333);
            // One sample feeds both streams, the processor's first. If the processor wrote into
            // its input, the software stream would turn altered bytes and the comparison would
            // fail.
            ComPtr<IMFSample> turned = Through(*byProcessor, frame.Get());
            ComPtr<IMFSample> reference = Through(*bySoftware, frame.Get());
            ASSERT_TRUE(turned && reference);
            LONGLONG time = 0;
            turned->GetSampleTime(&time);
            EXPECT_EQ(time, i * 333333);
            const Bytes result = PackedOf(turned.Get(), c.fourcc, kHeight, kWidth);
            // Without this check, two unreadable outputs would both be empty and compare as equal.
            ASSERT_FALSE(result.empty());
            EXPECT_TRUE(result == PackedOf(reference.Get(), c.fourcc, kHeight, kWidth)) << "frame " << i;
            // Comparing the streams alone would miss a mistake they share, such as reading the
            // input at a wrong pitch. This check starts from the packed bytes and bypasses the
            // streams.
            EXPECT_TRUE(result == SoftwareQuarterTurn(packed, c.fourcc, kWidth, kHeight)) << "frame " << i;
        }
        // The frames went through the runtime, at a quarter turn.
        EXPECT_EQ(Record().framesProcessed - before, 3u);
        EXPECT_EQ(Record().lastAngle, 90u);
        Destroy(byProcessor);
        Destroy(bySoftware);
        // The count is taken after both streams are destroyed, and in each case, so a session left
        // open is traced to the format that left it.
        EXPECT_EQ(runtime_->OpenSessions(), 0u);
    }
}

// Texture frames stay on the transform's device: the software device (NV12) and Wine's own
// (YUY2: Wine loses the chroma of NV12 textures on copies); neither has a video device of its
// own, so the processor runs on the video layer over it.
TEST_F(StreamVppTest, ProcessorRotatesTextureFramesOnTheTransformsDevice)
{
    EngineScript& engine = UseEngine();
    engine.rotation = true;
    MakeCameraWithPins(0, {{PINNAME_VIDEO_PREVIEW, 0,
                            {Format(kFourCCNV12, kWidth, kHeight), Format(kFourCCYUY2, kWidth, kHeight)}}});
    const struct {
        const char* name;
        ComPtr<ID3D11Device> device;
        uint32_t fourcc;
    } cases[] = {
        {"software device NV12", TestSupport::MakeSoftDevice(), kFourCCNV12},
        {"Wine's device YUY2", TestSupport::MakeWineDevice(), kFourCCYUY2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.device);
        ComPtr<ID3D11VideoDevice> none;
        // Guards the premise of the test: with a video device of its own, the device would not
        // need the video layer and the case would prove nothing about it.
        ASSERT_EQ(c.device.As(&none), E_NOINTERFACE);
        // The device is in place before the stream is made and started. This is a raw pointer, and
        // the cases array holds the reference that keeps the device alive.
        owner_.device = c.device.Get();
        auto preview = RotatingPreview(c.fourcc, kWidth, kHeight);
        ASSERT_TRUE(preview->RotationByProcessor());
        const DXGI_FORMAT format = c.fourcc == kFourCCNV12 ? DXGI_FORMAT_NV12 : DXGI_FORMAT_YUY2;
        const Bytes packed = RandomFrame(c.fourcc, kWidth, kHeight, 99);
        ComPtr<ID3D11Texture2D> texture = TestSupport::MakeTexture(c.device.Get(), kWidth, kHeight, format, packed);
        ASSERT_TRUE(texture);
        ComPtr<IMFSample> frame = TestSupport::TextureSample(texture.Get());
        ASSERT_TRUE(frame);
        const uint32_t before = Record().framesProcessed;
        ComPtr<IMFSample> out = Through(*preview, frame.Get());
        ASSERT_TRUE(out);
        EXPECT_EQ(Record().framesProcessed - before, 1u);

        ComPtr<IMFMediaBuffer> outBuffer;
        ASSERT_EQ(out->GetBufferByIndex(0, &outBuffer), S_OK);
        ComPtr<IMFDXGIBuffer> dxgi;
        ASSERT_EQ(outBuffer.As(&dxgi), S_OK);
        ComPtr<ID3D11Texture2D> turned;
        ASSERT_EQ(dxgi->GetResource(IID_PPV_ARGS(&turned)), S_OK);
        ComPtr<ID3D11Device> owner;
        turned->GetDevice(&owner);
        // Compares object identity: the output texture must belong to the very device that was
        // handed in, not to a layer wrapped around it.
        EXPECT_EQ(owner.Get(), c.device.Get());
        D3D11_TEXTURE2D_DESC desc = {};
        turned->GetDesc(&desc);
        ASSERT_EQ(desc.Width, 80u);  // the output width rounded up to 16
        ASSERT_EQ(desc.Height, 48u);
        // The frame's rows of the texture: luma at the top, NV12 chroma after the texture's rows.
        const Bytes all = TestSupport::ReadTexture(c.device.Get(), turned.Get());
        // The frame's row is shorter than the texture's: 70 of 80 bytes for NV12 and 140 of 160
        // for YUY2. The loop keeps the first part of each row and drops the padding.
        const uint32_t row = RowBytes(c.fourcc, kHeight);
        const uint32_t textureRow = RowBytes(c.fourcc, desc.Width);
        Bytes result;
        for (uint32_t r = 0; r < Rows(c.fourcc, kWidth); ++r) {
            // The turned NV12 frame has 46 luma rows and 23 chroma rows. Rows 0 to 45 are read in
            // place, while rows 46 to 68 are read from texture rows 48 to 70, past the two padding
            // rows. YUY2 has just 46 rows and never takes the second branch.
            const uint32_t at = r < kWidth ? r : desc.Height + (r - kWidth);
            ASSERT_LE(size_t{at + 1} * textureRow, all.size());
            result.insert(result.end(), all.begin() + size_t{at} * textureRow,
                          all.begin() + size_t{at} * textureRow + row);
        }
        EXPECT_TRUE(result == SoftwareQuarterTurn(packed, c.fourcc, kWidth, kHeight));
        Destroy(preview);
        // Cleared once the stream is gone, so that no pointer to the device stays behind when the
        // cases array releases it.
        owner_.device = nullptr;
    }
}

// A processor that cannot be set up leaves the frames to the software rotation, which turns
// them all the same; nothing of the runtime stays open.
TEST_F(StreamVppTest, FailedProcessorSetUpFallsBackToTheSoftwareRotation)
{
    EngineScript& engine = UseEngine();
    engine.rotation = true;
    MakeCameraWithPins(0, {{PINNAME_VIDEO_PREVIEW, 0, {Format(kFourCCNV12, kWidth, kHeight)}}});
    // The two cases fail at different steps of the set-up, the surface query and the
    // initialisation, with the other step left to succeed.
    const struct {
        const char* name;
        vmqStatus queryIOSurf;
        vmqStatus init;
    } cases[] = {
        {"runtime refuses the set-up", VMQ_ERR_NONE, VMQ_ERR_UNSUPPORTED},
        {"runtime refuses the surfaces", VMQ_ERR_REJECTED, VMQ_ERR_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VmqStandInVppBehaviour refusing = {};
        refusing.queryIOSurfStatus = c.queryIOSurf;
        refusing.initStatus = c.init;
        ConfigureVpp(refusing);
        auto preview = RotatingPreview(kFourCCNV12, kWidth, kHeight);
        EXPECT_FALSE(preview->RotationByProcessor());
        // Checked while the stream is still alive: a failed set-up has to close its session at
        // once and not leave that to the stream's destruction.
        EXPECT_EQ(runtime_->OpenSessions(), 0u);
        const Bytes packed = RandomFrame(kFourCCNV12, kWidth, kHeight, 5);
        ComPtr<IMFSample> out = Through(*preview, MakeFrame(Frames::Memory, kFourCCNV12, kWidth, kHeight, packed, 0).Get());
        ASSERT_TRUE(out);
        EXPECT_TRUE(PackedOf(out.Get(), kFourCCNV12, kHeight, kWidth) ==
                    SoftwareQuarterTurn(packed, kFourCCNV12, kWidth, kHeight));
        // Zero holds in the second case too, because the processor that the first case sets up at
        // its end is destroyed without having been given a frame.
        EXPECT_EQ(Record().framesProcessed, 0u);

        // Once the runtime takes it again, the next start of stream sets the processor up.
        ConfigureVpp(VmqStandInVppBehaviour{});
        // The same stream is started again, which shows that an earlier failure does not bind it
        // to software for good.
        preview->PrepareStartOfStream();
        EXPECT_TRUE(preview->RotationByProcessor());
        Destroy(preview);
    }
    EXPECT_EQ(runtime_->OpenSessions(), 0u);
}

// The driver's map turns the device's NV12 frames into YUY2 of the same size: the copy
// processor converts them. A set-up the runtime refuses turns the conversion off.
TEST_F(StreamVppTest, CustomConversionRunsThroughTheCopyProcessor)
{
    UseEngine();
    // Both sides are already multiples of 16, so no cropping comes into play and the output can be
    // compared with a plain conversion.
    constexpr uint32_t kW = 64, kH = 48;
    const CustomMediaTypeMapEntry entries[] = {{kW, kH, kFourCCNV12, kW, kH, kFourCCYUY2}};
    Bytes map(sizeof(entries));
    std::memcpy(map.data(), entries, sizeof(entries));
    // The map is handed over as raw bytes, before the camera and its streams are made, so it is
    // there whenever they ask for it.
    driver_->SetCustomMediaTypeMap(0, map);
    MakeCameraWithPins(0, {{PINNAME_VIDEO_PREVIEW, 0, {Format(kFourCCNV12, kW, kH)}}});

    auto preview = MakeStream(kPinPreview);
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(preview->GetOutputAvailableType(0, &type), S_OK);
    ASSERT_EQ(SetOutput(*preview, kW, kH, kFourCCYUY2), S_OK);
    EXPECT_TRUE(preview->ConversionActive());
    // The set-up may still be running when the output type has been set. The conversion already
    // counts as active then, and only after this wait is the answer final and the runtime's record
    // of the set-up ready to read.
    ASSERT_TRUE(preview->WaitConversionIdle(3000));
    EXPECT_TRUE(preview->ConversionActive());
    EXPECT_EQ(Record().lastInit.vpp.In.FourCC, static_cast<uint32_t>(kFourCCNV12));
    EXPECT_EQ(Record().lastInit.vpp.Out.FourCC, static_cast<uint32_t>(kFourCCYUY2));
    EXPECT_EQ(Record().lastInit.NumExtParam, 0);

    // The two kinds use different seeds, so the second frame cannot pass on the output of the
    // first.
    for (Frames kind : {Frames::Memory, Frames::TwoD}) {
        SCOPED_TRACE(kind == Frames::Memory ? "memory" : "2-D");
        const Bytes packed = RandomFrame(kFourCCNV12, kW, kH, kind == Frames::Memory ? 11 : 12);
        ComPtr<IMFSample> out = Through(*preview, MakeFrame(kind, kFourCCNV12, kW, kH, packed, 0).Get());
        ASSERT_TRUE(out);
        EXPECT_TRUE(PackedOf(out.Get(), kFourCCYUY2, kW, kH) == Nv12ToYuy2(packed, kW, kH));
    }
    // An absolute count works here because the runtime copy is new for each test and this is the
    // first use of it.
    EXPECT_EQ(Record().framesProcessed, 2u);
    Destroy(preview);

    VmqStandInVppBehaviour refusing = {};
    refusing.initStatus = VMQ_ERR_UNSUPPORTED;
    ConfigureVpp(refusing);
    // A new stream is needed to meet the refusal, as the behaviour was changed after the first one
    // had been set up. Its conversion state is read only after the wait, since before that the
    // refusal may not have arrived.
    auto refused = MakeStream(kPinPreview);
    ASSERT_EQ(refused->GetOutputAvailableType(0, &type), S_OK);
    ASSERT_EQ(SetOutput(*refused, kW, kH, kFourCCYUY2), S_OK);
    ASSERT_TRUE(refused->WaitConversionIdle(3000));
    EXPECT_FALSE(refused->ConversionActive());
    Destroy(refused);
    EXPECT_EQ(runtime_->OpenSessions(), 0u);
}

namespace {

// Holding a reference keeps the address from being reused by a later device, which could make the
// pointer comparison in the test true by chance.
ComPtr<ID3D11Device> g_platformDevice;  // the last device the platform handed out, kept

HRESULT WINAPI PlatformWithVideo(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                                 const D3D_FEATURE_LEVEL* levels, UINT count, UINT sdk, ID3D11Device** device,
                                 D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context)
{
    const HRESULT hr = SoftVideoD3D11CreateDevice(adapter, type, software, flags, levels, count, sdk, device, level,
                                                  context);
    // The assignment adds a reference of its own, and the caller's stays untouched.
    g_platformDevice = device != nullptr ? *device : nullptr;
    return hr;
}

// Passes on only the levels and flags. The device it makes has no video interface, which is the
// case that the routing has to detect.
HRESULT WINAPI PlatformWithoutVideo(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT flags, const D3D_FEATURE_LEVEL* levels,
                                    UINT count, UINT, ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                    ID3D11DeviceContext** context)
{
    const HRESULT hr = SoftD3D11CreateDevice(levels, count, flags, device, level, context);
    g_platformDevice = device != nullptr ? *device : nullptr;
    return hr;
}

HRESULT WINAPI NoPlatformDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                                ID3D11Device** device, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**)
{
    if (device != nullptr)
        *device = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

}  // namespace

// The platform's device is taken when it offers video; otherwise, or without one, the stand-in
// with the video layer comes at the level asked. A device handed in is kept when it has video
// and wrapped when not.
TEST(VideoDeviceRouting, PlatformDeviceFirstThenTheStandIn)
{
    // A low level, so a device made at some higher default would show up when the level reached is
    // compared with it.
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_9_3;
    const struct {
        const char* name;
        PFN_D3D11_CREATE_DEVICE platform;
        bool standIn;
    } cases[] = {
        {"platform with video", PlatformWithVideo, false},
        {"platform without video", PlatformWithoutVideo, true},
        {"no platform device", NoPlatformDevice, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_platformDevice.Reset();
        SetPlatformD3D11DeviceFactory(c.platform);
        ComPtr<ID3D11Device> device;
        D3D_FEATURE_LEVEL reached = D3D_FEATURE_LEVEL(0);
        ASSERT_EQ(VideoStandInD3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, 7, &device,
                                                &reached, nullptr),
                  S_OK);
        EXPECT_EQ(reached, level);
        ComPtr<ID3D11VideoDevice> video;
        EXPECT_EQ(device.As(&video), S_OK);
        EXPECT_EQ(device.Get() == g_platformDevice.Get(), !c.standIn);

        ComPtr<ID3D11Device> same;
        // Whichever way the device came, it now offers video, so asking again has to return the
        // same object and not add a second layer.
        ASSERT_EQ(VideoCapableDevice(device.Get(), &same), S_OK);
        EXPECT_EQ(same.Get(), device.Get());
    }
    SetPlatformD3D11DeviceFactory(nullptr);

    // Through the system's device maker, as the processors make their own.
    SetD3D11DeviceFactory(&VideoStandInD3D11CreateDevice);
    SetPlatformD3D11DeviceFactory(PlatformWithoutVideo);
    // A raw pointer, because the release function takes its address. The video interface queried
    // from the device is dropped first, so the test holds no further reference when the device is
    // released.
    ID3D11Device* own = nullptr;
    ASSERT_EQ(CreateD3D11VideoDevice(&own), S_OK);
    ComPtr<ID3D11VideoDevice> ownVideo;
    EXPECT_EQ(own->QueryInterface(IID_PPV_ARGS(&ownVideo)), S_OK);
    ownVideo.Reset();
    ReleaseD3D11VideoDevice(&own);
    SetPlatformD3D11DeviceFactory(nullptr);
    SetD3D11DeviceFactory(nullptr);
    g_platformDevice.Reset();

    ComPtr<ID3D11Device> soft = TestSupport::MakeSoftDevice();
    ComPtr<ID3D11Device> wrapped;
    ASSERT_EQ(VideoCapableDevice(soft.Get(), &wrapped), S_OK);
    // The plain software device has no video interface, so it must come back as a different object
    // that has one.
    EXPECT_NE(wrapped.Get(), soft.Get());
    ComPtr<ID3D11VideoDevice> video;
    EXPECT_EQ(wrapped.As(&video), S_OK);
    ComPtr<ID3D11Device> nothing;
    EXPECT_EQ(VideoCapableDevice(nullptr, &nothing), E_INVALIDARG);
    EXPECT_EQ(VideoCapableDevice(soft.Get(), nullptr), E_POINTER);
}
