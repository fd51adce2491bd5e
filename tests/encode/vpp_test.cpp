// The rotation and copy processor over the runtime stand-in: set-up checks and the record the
// runtime receives, frames from memory buffers through the processor's own device and from
// DXGI surface buffers on the caller's device, the move to an own device, busy and warning
// answers, and a runtime that refuses.
#include <gtest/gtest.h>

#include <mfapi.h>
#include <mfidl.h>

#include <algorithm>
#include <cstring>

#include "encode/d3d11_video_device.h"
#include "encode/rotation_vpp.h"
#include "platform/d3d11/video_device.h"
#include "plugin/pixel/pixel.h"
#include "tests/encode/d3d11_test_support.h"
#include "tests/encode/vpp_test_support.h"

using EncodeTest::ComPtr;
using EncodeTest::MakeTexture;
using EncodeTest::ReadSlice;
using EncodeTest::WriteSlice;
using VppTest::Bytes;
using VppTest::FrameCase;
using VppTest::kNV12;
using VppTest::kYUY2;

namespace {

// Reaches the processor's own surfaces.
class InspectableVpp : public CRotationVpp {
public:
    // The array stays owned by the processor; index it only below OwnInputCount.
    vmqFrameSurface* OwnInputs() { return ownInputs_.get(); }
    uint16_t OwnInputCount() const { return ownInputCount_; }
};

// A device factory that always fails, with the signature of D3D11CreateDevice. It clears the
// device pointer, as a failed creation does, so a caller cannot go on with a stale one.
HRESULT WINAPI NoDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                        ID3D11Device** device, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**)
{
    if (device)
        *device = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

// The fields are given by position, input size, format and angle first and then the output, so the
// order here must follow the structure.
VppFrameInfo InfoOf(const FrameCase& c)
{
    return VppFrameInfo{c.inWidth, c.inHeight, c.inFourCC, c.angle, c.outWidth, c.outHeight, c.outFourCC};
}

// Makes a memory buffer with the given bytes at its start and guard bytes in the rest. The
// capacity must be at least the size of the bytes. With no bytes it serves as an output buffer,
// all guard and of current length 0.
ComPtr<IMFMediaBuffer> MemoryBuffer(const Bytes& bytes, size_t capacity)
{
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateMemoryBuffer(DWORD(capacity), &buffer), S_OK);
    if (!buffer)
        return buffer;
    BYTE* data = nullptr;
    EXPECT_EQ(buffer->Lock(&data, nullptr, nullptr), S_OK);
    memset(data, VppTest::kGuard, capacity);
    memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    buffer->SetCurrentLength(DWORD(bytes.size()));
    return buffer;
}

// Copies out what the buffer holds, limited by its capacity and not by its current length, so the
// bytes can be read even if the length was left at 0.
Bytes Contents(IMFMediaBuffer* buffer, size_t bytes)
{
    BYTE* data = nullptr;
    DWORD max = 0;
    EXPECT_EQ(buffer->Lock(&data, &max, nullptr), S_OK);
    Bytes out(data, data + std::min<size_t>(bytes, max));
    buffer->Unlock();
    return out;
}

// Wraps subresource 0 of the texture without copying it, so what the processor writes to the
// buffer is read back from the texture.
ComPtr<IMFMediaBuffer> SurfaceBuffer(ID3D11Texture2D* texture)
{
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture, 0, FALSE, &buffer), S_OK);
    return buffer;
}

// An unknown name fails the test without stopping it and gives the first case, since a reference
// has to be returned.
const FrameCase& CaseNamed(const char* name)
{
    for (const FrameCase& c : VppTest::FrameCases())
        if (strcmp(c.name, name) == 0)
            return c;
    ADD_FAILURE() << name;
    return VppTest::FrameCases().front();
}

// Runs each test with Media Foundation started, which the buffers need, and with a software device
// that offers video processing wherever the processor creates a device of its own.
class Vpp : public VppTest::RuntimeFixture {
protected:
    void SetUp() override
    {
        RuntimeFixture::SetUp();
        ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET), S_OK);
        SetD3D11DeviceFactory(SoftVideoD3D11CreateDevice);
    }
    void TearDown() override
    {
        // The factory is a setting outside the fixture, so it is reset here; this also removes the
        // failing one that a test may have put in its place.
        SetD3D11DeviceFactory(nullptr);
        MFShutdown();
        RuntimeFixture::TearDown();
    }

    // A memory frame through a processor of its own device; the output buffer's bytes.
    Bytes ThroughMemory(CBaseVpp& vpp, const FrameCase& c)
    {
        // The output buffer has exactly the size of one packed frame, with no room for padding
        // between rows.
        const size_t outBytes = VppTest::FrameBytes(c.outFourCC, c.outWidth, c.outHeight);
        ComPtr<IMFMediaBuffer> in = MemoryBuffer(c.in, c.in.size());
        ComPtr<IMFMediaBuffer> out = MemoryBuffer({}, outBytes);
        // A failure is recorded but does not end the helper, because the fatal assertions of gtest
        // work only in functions returning void. The output then still holds guard bytes and
        // differs from the expected frame too.
        EXPECT_EQ(vpp.Process(in.Get(), out.Get()), S_OK);
        return Contents(out.Get(), outBytes);
    }
};

}  // namespace

TEST_F(Vpp, RejectedFrameInfoLeavesTheProcessorClosed)
{
    // Each entry spoils one value of an otherwise valid description. In the last, 65521 + 15 =
    // 65536 no longer fits 16 bits and would wrap to 0; 65520 is the largest width that rounds to
    // itself within range.
    const VppFrameInfo cases[] = {
        {64, 48, kNV12, 45, 64, 48, kNV12},
        {64, 48, kNV12, 0, 0, 48, kNV12},
        {64, 48, VMQ_MAKE_FOURCC('U', 'Y', 'V', 'Y'), 0, 64, 48, kNV12},
        {64, 48, kNV12, 0, 64, 48, VMQ_MAKE_FOURCC('U', 'Y', 'V', 'Y')},
        {0, 48, kNV12, 0, 64, 48, kNV12},
        {65521, 48, kNV12, 0, 64, 48, kNV12},  // rounds past the 16-bit frame width
    };
    for (const VppFrameInfo& info : cases) {
        CRotationVpp vpp;
        EXPECT_EQ(vpp.Init(nullptr, info), E_INVALIDARG);
        EXPECT_FALSE(vpp.IsInitialised());
    }
    // Checked after the loop, so neither a refused Init nor the destructor may leave a session
    // behind.
    EXPECT_EQ(OpenSessions(), 0u);
}

TEST_F(Vpp, RuntimeReceivesTheSetUpRecord)
{
    // A quarter turn takes the input's height by width, whatever output size is asked.
    CRotationVpp vpp;
    // The 100 x 100 asked for is ignored: 6 x 4 turned by 90 degrees gives a 4 x 6 picture, and
    // both frames round up to 16 x 16.
    ASSERT_EQ(vpp.Init(nullptr, VppFrameInfo{6, 4, kNV12, 90, 100, 100, kYUY2}), S_OK);
    EXPECT_EQ(OpenSessions(), 1u);
    // Kept as a local copy, because the references below point into it and later calls change the
    // runtime's own record.
    const VmqStandInVppRecord record = Record();
    const vmqVideoParam& par = record.lastInit;
    EXPECT_EQ(par.AsyncDepth, 1);
    // Video memory on both sides, also for a processor that was given no device and works on its
    // own.
    EXPECT_EQ(par.IOPattern, 0x11);
    EXPECT_EQ(record.lastAngle, 90u);
    const vmqFrameInfo& in = par.vpp.In;
    const vmqFrameInfo& out = par.vpp.Out;
    EXPECT_EQ(in.FourCC, kNV12);
    EXPECT_EQ(in.Width, 16);
    EXPECT_EQ(in.Height, 16);
    EXPECT_EQ(in.CropW, 6);
    EXPECT_EQ(in.CropH, 4);
    EXPECT_EQ(out.FourCC, kYUY2);
    EXPECT_EQ(out.CropW, 4);
    EXPECT_EQ(out.CropH, 6);
    EXPECT_EQ(out.Width, 16);
    EXPECT_EQ(out.Height, 16);
    for (const vmqFrameInfo* d : {&in, &out}) {
        EXPECT_EQ(d->CropX, 0);
        EXPECT_EQ(d->CropY, 0);
        EXPECT_EQ(d->FrameRateExtN, 30u);
        EXPECT_EQ(d->FrameRateExtD, 1u);
        EXPECT_EQ(d->PicStruct, 1);
        EXPECT_EQ(d->ChromaFormat, 1);
    }

    // A second set-up without Close keeps the first.
    EXPECT_EQ(vpp.Init(nullptr, VppFrameInfo{8, 8, kYUY2, 180, 8, 8, kYUY2}), S_OK);
    // The runtime itself answers a second Init with VMQ_ERR_REJECTED. The processor returns S_OK
    // without asking it, so the count stays at 1 and the angle at 90.
    EXPECT_EQ(Record().initCalls, 1u);
    EXPECT_EQ(Record().lastAngle, 90u);
    vpp.Close();
    EXPECT_EQ(OpenSessions(), 0u);

    // The copy processor asks for no rotation, and keeps the output size at a half turn.
    CBaseVpp copy;
    // The angle of 180 is accepted but not passed on: no extension buffer is attached. The output
    // height of 240 is already 15 * 16 and needs no rounding.
    ASSERT_EQ(copy.Init(nullptr, VppFrameInfo{640, 480, kYUY2, 180, 320, 240, kNV12}), S_OK);
    EXPECT_EQ(Record().lastAngle, 0u);
    EXPECT_EQ(Record().lastInit.NumExtParam, 0);
    EXPECT_EQ(Record().lastInit.vpp.Out.CropW, 320);
    EXPECT_EQ(Record().lastInit.vpp.Out.Height, 240);
}

TEST_F(Vpp, MemoryFramesAreProcessedBitExact)
{
    for (const FrameCase& c : VppTest::FrameCases()) {
        SCOPED_TRACE(c.name);
        // A new processor for each case, since a second Init on the same one would keep the first
        // case's formats.
        CRotationVpp vpp;
        ASSERT_EQ(vpp.Init(nullptr, InfoOf(c)), S_OK);
        EXPECT_EQ(ThroughMemory(vpp, c), c.expected);
    }
}

// The rotation processor against the system's software rotation (the fallback of the rotation
// road), on a frame whose size is no multiple of 16: a half turn is two software quarter turns,
// three quarters are three (NV12 only: YUY2 chroma is averaged at each software turn).
TEST_F(Vpp, RotationMatchesTheSoftwareRotationBitExact)
{
    // 70 x 46 is stored in frames of 80 x 48, so a processor that took the frame size for the
    // picture size would give wrong bytes. Both numbers are even, as 4:2:0 chroma needs.
    constexpr uint32_t kWidth = 70;
    constexpr uint32_t kHeight = 46;
    // A fixed seed gives the same frames on every run. The generator is captured by reference, so
    // each case continues the sequence and gets a frame of its own.
    uint32_t seed = 12345;
    auto random = [&seed](size_t bytes) {
        Bytes b(bytes);
        for (uint8_t& v : b) {
            seed = seed * 1103515245u + 12345u;
            // Takes bits 16 to 23, because the low bits of such a generator repeat after very few
            // steps.
            v = uint8_t(seed >> 16);
        }
        return b;
    };
    // One software quarter turn of a tightly packed frame of width x height.
    auto quarter = [](const Bytes& in, uint32_t fourcc, uint32_t width, uint32_t height) {
        // A turn moves pixels but keeps their number, so the output is as large as the input.
        Bytes out(in.size(), 0);
        const bool nv12 = fourcc == kNV12;
        const auto inPitch = int32_t(nv12 ? width : 2 * width);
        // The turned frame is as wide as the input is high: an NV12 frame of 70 x 46 goes from
        // pitch 70 to pitch 46, a YUY2 one from 140 to 92.
        const auto outPitch = int32_t(nv12 ? height : 2 * height);
        const PixelBuffer from = {in.data(), in.size()};
        const PixelBuffer to = {out.data(), out.size()};
        const PixelResult r = nv12 ? RotateNv12Clockwise(out.data(), outPitch, in.data(), inPitch, width, height, to, from)
                                   : RotateYuy2Clockwise(out.data(), outPitch, in.data(), inPitch, width, height, to, from);
        EXPECT_EQ(r, kPixelOk);
        return out;
    };
    const struct {
        uint32_t fourcc;
        uint32_t angle;
    } cases[] = {{kNV12, 90}, {kNV12, 180}, {kNV12, 270}, {kYUY2, 90}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.fourcc == kNV12 ? "NV12 " : "YUY2 ") << k.angle);
        const Bytes source = random(VppTest::FrameBytes(k.fourcc, kWidth, kHeight));
        Bytes expected = source;
        uint32_t w = kWidth, h = kHeight;
        // One software turn for each 90 degrees: 270 passes the loop at 0, 90 and 180, which makes
        // three.
        for (uint32_t turned = 0; turned < k.angle; turned += 90) {
            expected = quarter(expected, k.fourcc, w, h);
            // The next turn has to read the frame by its new size. After two turns w and h are 70
            // and 46 again; after one or three they are 46 and 70, the output size the case needs.
            std::swap(w, h);
        }
        const FrameCase c = {"random", k.fourcc, kWidth, kHeight, k.angle, k.fourcc, w, h, source, expected};
        CRotationVpp vpp;
        ASSERT_EQ(vpp.Init(nullptr, InfoOf(c)), S_OK);
        EXPECT_EQ(ThroughMemory(vpp, c), expected);
    }
}

TEST_F(Vpp, SurfaceBuffersOnTheCallersDeviceStayOnTheDevice)
{
    ComPtr<ID3D11Device> device;
    ASSERT_EQ(SoftVideoD3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 7, &device,
                                         nullptr, nullptr),
              S_OK);
    for (const char* name : {"NV12 quarter turn", "YUY2 three quarter turn", "NV12 to YUY2"}) {
        SCOPED_TRACE(name);
        const FrameCase& c = CaseNamed(name);
        auto format = [](uint32_t fourcc) { return fourcc == kNV12 ? DXGI_FORMAT_NV12 : DXGI_FORMAT_YUY2; };
        ComPtr<ID3D11Texture2D> inTexture = MakeTexture(device.Get(), c.inWidth, c.inHeight, format(c.inFourCC));
        ComPtr<ID3D11Texture2D> outTexture = MakeTexture(device.Get(), c.outWidth, c.outHeight, format(c.outFourCC));
        WriteSlice(inTexture.Get(), 0, c.in);
        CRotationVpp vpp;
        ASSERT_EQ(vpp.Init(device.Get(), InfoOf(c)), S_OK);
        // Asked before and after the frame: a processor that had moved to its own device could
        // still give the right pixels, but not by the way tested here.
        EXPECT_TRUE(vpp.UsesCallersDevice());
        ComPtr<IMFMediaBuffer> in = SurfaceBuffer(inTexture.Get());
        ComPtr<IMFMediaBuffer> out = SurfaceBuffer(outTexture.Get());
        ASSERT_EQ(vpp.Process(in.Get(), out.Get()), S_OK);
        EXPECT_EQ(ReadSlice(outTexture.Get(), 0), c.expected);
        EXPECT_TRUE(vpp.UsesCallersDevice());
    }
}

// Wine's own device, refused without the video layer and served with it: YUY2 textures (Wine
// keeps them; it loses the chroma of NV12 on copies) processed on the caller's device.
TEST_F(Vpp, SurfaceBuffersOnWinesDeviceThroughTheVideoLayer)
{
    ComPtr<ID3D11Device> wine;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    // Calls the system function directly and not the fixture's factory, as this test needs Wine's
    // real device.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &wine,
                                nullptr, nullptr),
              S_OK);
    // Wine's device alone offers no video processing: the runtime refuses it.
    {
        // A scope of its own, so the refused processor is gone before the device is tried again
        // with the layer. The session count is read while it still exists, so Init itself must
        // have cleaned up.
        CRotationVpp vpp;
        EXPECT_EQ(vpp.Init(wine.Get(), InfoOf(CaseNamed("YUY2 quarter turn"))), E_FAIL);
        EXPECT_FALSE(vpp.IsInitialised());
        EXPECT_EQ(OpenSessions(), 0u);
    }
    ComPtr<ID3D11Device> device;
    // The layer is built on the same device that was refused above, so the different outcome comes
    // from the layer alone.
    ASSERT_EQ(CreateVideoLayerDevice(wine.Get(), &device), S_OK);
    for (const char* name : {"YUY2 quarter turn", "YUY2 half turn"}) {
        SCOPED_TRACE(name);
        const FrameCase& c = CaseNamed(name);
        ComPtr<ID3D11Texture2D> inTexture = MakeTexture(device.Get(), c.inWidth, c.inHeight, DXGI_FORMAT_YUY2, 1, 0);
        ComPtr<ID3D11Texture2D> outTexture = MakeTexture(device.Get(), c.outWidth, c.outHeight, DXGI_FORMAT_YUY2, 1, 0);
        ASSERT_TRUE(inTexture && outTexture);
        WriteSlice(inTexture.Get(), 0, c.in);
        // Reads the input back first: if the texture did not keep its bytes, the test stops here
        // and the processor is not blamed for it.
        ASSERT_EQ(ReadSlice(inTexture.Get(), 0), c.in);
        CRotationVpp vpp;
        ASSERT_EQ(vpp.Init(device.Get(), InfoOf(c)), S_OK);
        ComPtr<IMFMediaBuffer> in = SurfaceBuffer(inTexture.Get());
        ComPtr<IMFMediaBuffer> out = SurfaceBuffer(outTexture.Get());
        ASSERT_EQ(vpp.Process(in.Get(), out.Get()), S_OK);
        EXPECT_EQ(ReadSlice(outTexture.Get(), 0), c.expected);
    }
}

TEST_F(Vpp, MemoryInputMovesACallersDeviceProcessorToItsOwnDevice)
{
    ComPtr<ID3D11Device> device;
    ASSERT_EQ(SoftVideoD3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 7, &device,
                                         nullptr, nullptr),
              S_OK);
    const FrameCase& c = CaseNamed("NV12 three quarter turn");
    CRotationVpp vpp;
    // Set up on the caller's device, where the processor has no surfaces of its own to copy memory
    // frames through.
    ASSERT_EQ(vpp.Init(device.Get(), InfoOf(c)), S_OK);

    // Without surfaces of its own, a memory output cannot be served.
    ComPtr<ID3D11Texture2D> inTexture = MakeTexture(device.Get(), c.inWidth, c.inHeight, DXGI_FORMAT_NV12);
    ComPtr<IMFMediaBuffer> surface = SurfaceBuffer(inTexture.Get());
    ComPtr<IMFMediaBuffer> memoryOut = MemoryBuffer({}, c.expected.size());
    // A surface input does not start the move, so this frame fails, yet the processor stays set up
    // and can take the next one.
    EXPECT_EQ(vpp.Process(surface.Get(), memoryOut.Get()), E_FAIL);
    EXPECT_TRUE(vpp.IsInitialised());

    // A memory input moves it, for good, and the frame is processed (the rotation set again).
    EXPECT_EQ(ThroughMemory(vpp, c), c.expected);
    // The move lasts: the second memory frame below is processed on the same own device.
    EXPECT_FALSE(vpp.UsesCallersDevice());
    // The move sets the runtime up again, and the angle has to be handed over once more; without
    // it the frame would come out unturned.
    EXPECT_EQ(Record().lastAngle, 270u);
    // One session and not two: the one on the caller's device was closed in the move.
    EXPECT_EQ(OpenSessions(), 1u);
    EXPECT_EQ(ThroughMemory(vpp, c), c.expected);
}

TEST_F(Vpp, AFailedMoveToAnOwnDeviceClosesTheProcessor)
{
    ComPtr<ID3D11Device> device;
    ASSERT_EQ(SoftVideoD3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 7, &device,
                                         nullptr, nullptr),
              S_OK);
    const FrameCase& c = CaseNamed("NV12 copy");
    CBaseVpp vpp;
    ASSERT_EQ(vpp.Init(device.Get(), InfoOf(c)), S_OK);
    // Replaced only after Init, which used the caller's device. The memory input then makes the
    // processor ask the factory for its own device, and that fails.
    SetD3D11DeviceFactory(NoDevice);
    ComPtr<IMFMediaBuffer> in = MemoryBuffer(c.in, c.in.size());
    ComPtr<IMFMediaBuffer> out = MemoryBuffer({}, c.expected.size());
    EXPECT_EQ(vpp.Process(in.Get(), out.Get()), E_FAIL);
    // Unlike a memory output that cannot be served, a failed move closes the processor; it has to
    // be set up again before it can take frames.
    EXPECT_FALSE(vpp.IsInitialised());
    EXPECT_EQ(OpenSessions(), 0u);
}

TEST_F(Vpp, BusyRuntimeIsAskedAgainUntilItTakesTheFrame)
{
    const FrameCase& c = CaseNamed("YUY2 half turn");
    CRotationVpp vpp;
    ASSERT_EQ(vpp.Init(nullptr, InfoOf(c)), S_OK);
    VmqStandInVppBehaviour busy = {};
    // Three busy answers and then one accepted frame make the four run calls expected below, with
    // only one frame processed.
    busy.busyAnswers = 3;
    // Set after Init, so only the frame calls meet the busy answers.
    ConfigureVpp(busy);
    EXPECT_EQ(ThroughMemory(vpp, c), c.expected);
    EXPECT_EQ(Record().runCalls, 4u);
    EXPECT_EQ(Record().framesProcessed, 1u);
}

TEST_F(Vpp, SyncWarningsStartNewAttemptsUpToTen)
{
    const FrameCase& c = CaseNamed("NV12 copy");
    CBaseVpp vpp;
    ASSERT_EQ(vpp.Init(nullptr, InfoOf(c)), S_OK);
    VmqStandInVppBehaviour warning = {};
    warning.syncStatus = VMQ_WRN_PARTIAL;
    // The first two attempts end in a warning and the third is clean. The frame is submitted again
    // for each attempt, not just waited for again, which gives three run calls.
    warning.syncAnswers = 2;
    ConfigureVpp(warning);
    EXPECT_EQ(ThroughMemory(vpp, c), c.expected);
    EXPECT_EQ(Record().runCalls, 3u);

    warning.syncAnswers = VMQ_STANDIN_ALWAYS;
    // Configuring also starts the counts again: the calls below come to 10, not to 13 with the
    // three from before.
    ConfigureVpp(warning);
    ComPtr<IMFMediaBuffer> in = MemoryBuffer(c.in, c.in.size());
    ComPtr<IMFMediaBuffer> out = MemoryBuffer({}, c.expected.size());
    // The warning never ends, so the processor gives up after ten attempts and fails this frame
    // only; its set-up remains.
    EXPECT_EQ(vpp.Process(in.Get(), out.Get()), E_FAIL);
    EXPECT_EQ(Record().runCalls, 10u);
    EXPECT_EQ(Record().syncCalls, 10u);
    EXPECT_TRUE(vpp.IsInitialised());

    // Ends the constant warnings, so the next frame shows whether the failed one left a buffer or
    // surface locked.
    ConfigureVpp(VmqStandInVppBehaviour{});
    EXPECT_EQ(ThroughMemory(vpp, c), c.expected);  // every lock was given back
}

TEST_F(Vpp, RefusingRuntimeLeavesNothingOpen)
{
    const FrameCase& c = CaseNamed("NV12 quarter turn");
    // A refusal at either step of the set-up must fail Init, while a warning from the runtime's
    // Init counts as success.
    const struct {
        const char* name;
        vmqStatus queryIOSurf;
        vmqStatus init;
        HRESULT expected;
    } cases[] = {
        {"init refused", VMQ_ERR_NONE, VMQ_ERR_UNSUPPORTED, E_FAIL},
        {"surfaces refused", VMQ_ERR_REJECTED, VMQ_ERR_NONE, E_FAIL},
        {"init warning", VMQ_ERR_NONE, VMQ_WRN_PARTIAL, S_OK},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        VmqStandInVppBehaviour behaviour = {};
        behaviour.queryIOSurfStatus = k.queryIOSurf;
        behaviour.initStatus = k.init;
        // The behaviour has to be in place before Init, since both answers are given during
        // set-up.
        ConfigureVpp(behaviour);
        CRotationVpp vpp;
        EXPECT_EQ(vpp.Init(nullptr, InfoOf(c)), k.expected);
        EXPECT_EQ(vpp.IsInitialised(), SUCCEEDED(k.expected));
        // Read while the processor still exists: an accepted set-up holds one session, and a
        // refused one must have closed its session already.
        EXPECT_EQ(OpenSessions(), SUCCEEDED(k.expected) ? 1u : 0u);
    }
    // By now the processor of the warning case has been destroyed, and its session has to be gone
    // with it.
    EXPECT_EQ(OpenSessions(), 0u);
}

TEST_F(Vpp, FramesNeedAFreeSurfaceAndASetUp)
{
    const FrameCase& c = CaseNamed("NV12 copy");
    ComPtr<IMFMediaBuffer> in = MemoryBuffer(c.in, c.in.size());
    ComPtr<IMFMediaBuffer> out = MemoryBuffer({}, c.expected.size());
    InspectableVpp vpp;
    // Both buffers are valid here, so the failure comes from the missing set-up alone.
    EXPECT_EQ(vpp.Process(in.Get(), out.Get()), E_FAIL);
    ASSERT_EQ(vpp.Init(nullptr, InfoOf(c)), S_OK);
    EXPECT_EQ(vpp.Process(nullptr, out.Get()), E_POINTER);
    EXPECT_EQ(vpp.Process(in.Get(), nullptr), E_POINTER);
    // With no surfaces the loop below would lock nothing and the test would prove nothing.
    ASSERT_GT(vpp.OwnInputCount(), 0);
    // A nonzero lock count marks a surface as in use. With all inputs taken the frame fails, and
    // the runtime is not called.
    for (uint16_t i = 0; i < vpp.OwnInputCount(); ++i)
        vpp.OwnInputs()[i].Data.Locked = 1;
    EXPECT_EQ(vpp.Process(in.Get(), out.Get()), E_FAIL);
    EXPECT_EQ(Record().runCalls, 0u);
    // The failure was not lasting: once the surfaces are free, the same processor takes the same
    // buffers.
    for (uint16_t i = 0; i < vpp.OwnInputCount(); ++i)
        vpp.OwnInputs()[i].Data.Locked = 0;
    EXPECT_EQ(vpp.Process(in.Get(), out.Get()), S_OK);
}
