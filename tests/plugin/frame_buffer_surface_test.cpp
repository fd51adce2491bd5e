// Mapping frames into CPU memory: plain and 2-D buffers, DXGI textures by GPU-kernel copy and
// by staging texture, write-back, the lock state rules and the failing roads, with the pixels
// checked exactly (NV12 and YUY2 on the software device, BGRA and R8 on Wine's own device).
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <cstring>
#include <vector>

#include "plugin/frame_buffer_pool.h"
#include "plugin/mapped_surface.h"
#include "tests/support/d3d11_fixture.h"
#include "tests/support/kx_fixture.h"
#include "support/ci_condition.h"

using Microsoft::WRL::ComPtr;
using TestSupport::MakeTexture;
using TestSupport::Pattern;
using TestSupport::ReadTexture;
using Bytes = std::vector<uint8_t>;

namespace {

// The default subresource 0 is the first array slice. A helper that returns a value cannot use
// ASSERT, so on failure it reports and hands back an empty pointer.
ComPtr<IMFMediaBuffer> DxgiBuffer(ID3D11Texture2D* texture, UINT subresource = 0)
{
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture, subresource, FALSE, &buffer), S_OK);
    return buffer;
}

ComPtr<IMFMediaBuffer> MemoryBuffer(DWORD length)
{
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateMemoryBuffer(length, &buffer), S_OK);
    return buffer;
}

// What a surface still holds after a failure or a release.
void ExpectReleased(const MappedSurface& surface, const char* what)
{
    // The locked flag is left out on purpose: a record that was locked twice has released
    // everything and still counts as locked until it is unlocked.
    EXPECT_EQ(surface.texture, nullptr) << what;
    EXPECT_EQ(surface.staging, nullptr) << what;
    EXPECT_EQ(surface.context, nullptr) << what;
    EXPECT_EQ(surface.poolBlock, nullptr) << what;
    EXPECT_EQ(surface.poolIndex, -1) << what;
    EXPECT_EQ(surface.bufferLock, nullptr) << what;
}

SoftD3D11Counters CountersOf(ID3D11Device* device)
{
    SoftD3D11Counters counters = {};
    TestSupport::ControlOf(device)->GetCounters(&counters);
    return counters;
}

}  // namespace

// Gives each test a started Media Foundation, a loaded runtime and a software device. Which road
// LockSurface takes is then decided by the pool the test makes and by the kind of buffer.
class MappedSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET), S_OK);
        ASSERT_TRUE(runtime_.Loaded());
        device_ = TestSupport::MakeSoftDevice();
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override { MFShutdown(); }

    // A pool whose GPU copy works (runtime in the install folder) or not (no runtime).
    std::unique_ptr<FrameBufferPool> MakePool(bool withRuntime, ID3D11Device* device = nullptr)
    {
        // The path is set or removed before the pool is constructed, because the pool makes up its
        // mind about the runtime there and a later change would not reach it.
        if (withRuntime)
            installPath_.Set(TestSupport::ExeFolder());
        else
            installPath_.Remove();
        auto pool = std::make_unique<FrameBufferPool>(device != nullptr ? device : device_.Get());
        // Checked at once, so that a test meant for one road does not quietly run on the other.
        EXPECT_EQ(pool->GpuCopyUsable(), withRuntime ? 1u : 0u);
        return pool;
    }

    TestSupport::InstallPathValue installPath_;
    TestSupport::KxStandIn runtime_;
    ComPtr<ID3D11Device> device_;
};

TEST_F(MappedSurfaceTest, PlainBufferRowsMustLieInsideTheBuffer)
{
    // 2560-byte rows, 100 of them: bottom-up, scan line 0 is the last row in memory.
    ComPtr<IMFMediaBuffer> buffer = MemoryBuffer(2560 * 100);
    BYTE* start = nullptr;
    // Locked once only to learn the address of the memory, which stays the same for the life of
    // the buffer; the data pointers below are measured against it.
    ASSERT_EQ(buffer->Lock(&start, nullptr, nullptr), S_OK);
    buffer->Unlock();
    struct Case {
        int32_t stride;
        uint32_t height;
        HRESULT expected;
        ptrdiff_t offset;
    };
    const Case cases[] = {
        {2560, 100, S_OK, 0},
        {-2560, 100, S_OK, 2560 * 99},
        {-2560, 1, S_OK, 0},
        {2560, 101, MF_E_BUFFERTOOSMALL, 0},
        {-2560, 101, MF_E_BUFFERTOOSMALL, 0},
        {-2560, 0, E_INVALIDARG, 0},
        {INT32_MIN, 2, MF_E_BUFFERTOOSMALL, 0},
    };
    for (const Case& c : cases) {
        // A plain memory buffer is locked directly, so the record needs no pool.
        MappedSurface surface(nullptr, buffer.Get());
        // Both outputs start at 1 so that a failing lock is seen to reset them to null and 0.
        uint8_t* data = reinterpret_cast<uint8_t*>(1);
        int32_t pitch = 1;
        EXPECT_EQ(LockSurface(&surface, c.stride, c.height, &data, &pitch), c.expected) << c.stride << " " << c.height;
        if (c.expected == S_OK) {
            EXPECT_EQ(data, start + c.offset) << c.stride << " " << c.height;
            EXPECT_EQ(pitch, c.stride);
            EXPECT_EQ(surface.kind, SurfaceLockKind::BufferLock);
            EXPECT_EQ(surface.locked, 1u);
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(pitch, 0);
            ExpectReleased(surface, "failed plain lock");
        }
        // Also reached after a failed lock, so releasing a record that holds nothing has to be
        // harmless.
        ReleaseSurface(&surface);
        EXPECT_EQ(surface.bufferLock, nullptr);
    }
}

TEST_F(MappedSurfaceTest, TwoDimensionalBufferAnswersItsOwnPitch)
{
    ComPtr<IMFMediaBuffer> buffer;
    // NV12 of 100 x 4 has 4 luma rows and 2 chroma rows, so 6 rows of 100 bytes, 600 in all. The
    // platform chooses the pitch, which may be wider than 100.
    ASSERT_EQ(MFCreate2DMediaBuffer(100, 4, MAKEFOURCC('N', 'V', '1', '2'), FALSE, &buffer), S_OK);
    ComPtr<IMF2DBuffer> buffer2d;
    ASSERT_EQ(buffer.As(&buffer2d), S_OK);
    BYTE* line = nullptr;
    LONG linePitch = 0;
    ASSERT_EQ(buffer2d->Lock2D(&line, &linePitch), S_OK);
    const Bytes frame = Pattern(600, 5);
    // Filled row by row, since one copy of 600 bytes would put the rows in the wrong place as soon
    // as the pitch is not 100.
    for (int r = 0; r < 6; ++r)
        memcpy(line + r * linePitch, frame.data() + r * 100, 100);
    buffer2d->Unlock2D();

    MappedSurface surface(nullptr, buffer.Get());
    uint8_t* data = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(LockSurface(&surface, 100, 4, &data, &pitch), S_OK);
    EXPECT_EQ(surface.kind, SurfaceLockKind::BufferLock);
    EXPECT_EQ(pitch, linePitch) << "the buffer's pitch, not the default stride";
    EXPECT_EQ(TestSupport::PackRows(data, pitch, 100, 6), frame);
    UnlockSurface(&surface, 1);
    EXPECT_EQ(surface.locked, 0u);
}

TEST_F(MappedSurfaceTest, GpuCopyGivesContiguousFramesOfTheTexture)
{
    auto pool = MakePool(true);
    struct Case {
        DXGI_FORMAT format;
        UINT width, height;
        int32_t pitch;
        size_t bytes;
    };
    // NV12 takes 640 * 480 * 3 / 2 = 460800 bytes, YUY2 two bytes a pixel, so 614400 bytes and a
    // pitch of 1280. The smaller frame comes first so that the second has to outgrow the pooled
    // block.
    const Case cases[] = {{DXGI_FORMAT_NV12, 640, 480, 640, 460800}, {DXGI_FORMAT_YUY2, 640, 480, 1280, 614400}};
    for (const Case& c : cases) {
        const Bytes frame = Pattern(c.bytes, 9);
        ComPtr<ID3D11Texture2D> texture = MakeTexture(device_.Get(), c.width, c.height, c.format, frame);
        ASSERT_NE(texture, nullptr);
        ComPtr<IMFMediaBuffer> buffer = DxgiBuffer(texture.Get());
        MappedSurface surface(pool.get(), buffer.Get());
        uint8_t* data = nullptr;
        int32_t pitch = 0;
        // Stride and height are passed as 0: on this road both come from the texture, not from the
        // caller.
        ASSERT_EQ(LockSurface(&surface, 0, 0, &data, &pitch), S_OK) << c.format;
        EXPECT_EQ(surface.kind, SurfaceLockKind::GpuCopy);
        EXPECT_EQ(pitch, c.pitch) << c.format;
        // The record's width is in bytes, so for YUY2 it is 1280 and not the 640 pixels of the
        // texture.
        EXPECT_EQ(surface.width, static_cast<uint32_t>(c.pitch));
        EXPECT_EQ(surface.height, c.height);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        // Compared as one run of bytes without regard to a pitch, which holds only because the
        // copied rows lie without gaps.
        EXPECT_EQ(Bytes(data, data + c.bytes), frame) << c.format;
        ReleaseSurface(&surface);
        ExpectReleased(surface, "released GPU copy");
    }
    EXPECT_EQ(pool->EntryCount(), 1u) << "the NV12 block was too small for YUY2 and was replaced";
}

TEST_F(MappedSurfaceTest, GpuCopyWritesBackOnlyWhenAsked)
{
    auto pool = MakePool(true);
    const Bytes frame = Pattern(48, 1);
    ComPtr<ID3D11Texture2D> texture = MakeTexture(device_.Get(), 8, 4, DXGI_FORMAT_NV12, frame);
    ComPtr<IMFMediaBuffer> buffer = DxgiBuffer(texture.Get());
    const Bytes changed = Pattern(48, 200);
    // The turn without write-back has to come first: it must leave the texture as it was, which
    // could not be told once the second turn has stored the changed bytes.
    for (int32_t writeBack : {0, 1}) {
        MappedSurface surface(pool.get(), buffer.Get());
        uint8_t* data = nullptr;
        int32_t pitch = 0;
        ASSERT_EQ(LockSurface(&surface, 0, 0, &data, &pitch), S_OK);
        memcpy(data, changed.data(), changed.size());
        UnlockSurface(&surface, writeBack);
        EXPECT_EQ(surface.locked, 0u);
        ExpectReleased(surface, "unlocked");
        EXPECT_EQ(ReadTexture(device_.Get(), texture.Get()), writeBack ? changed : frame) << writeBack;
    }
    // One copy for two unlocks: the turn with writeBack 0 must not even start a copy to the GPU.
    EXPECT_EQ(runtime_.Counters().copiesToGpu, 1u);
}

TEST_F(MappedSurfaceTest, GpuCopyServesNv12AndYuy2Only)
{
    auto pool = MakePool(true);
    ComPtr<ID3D11Texture2D> texture = MakeTexture(device_.Get(), 8, 4, DXGI_FORMAT_B8G8R8A8_UNORM);
    ComPtr<IMFMediaBuffer> buffer = DxgiBuffer(texture.Get());
    MappedSurface surface(pool.get(), buffer.Get());
    uint8_t* data = nullptr;
    int32_t pitch = 0;
    // A format the GPU copy does not serve ends in E_NOTIMPL although stride and height are valid.
    // There is no fallback to the buffer lock here, unlike after a copy that fails.
    EXPECT_EQ(LockSurface(&surface, 32, 4, &data, &pitch), E_NOTIMPL);
    EXPECT_EQ(surface.locked, 0u);
    ExpectReleased(surface, "unsupported format");
}

TEST_F(MappedSurfaceTest, FailedGpuCopyFallsBackToTheBufferLock)
{
    auto pool = MakePool(true);
    // Set once the pool has found its runtime usable, so LockSurface does choose the GPU copy and
    // meets the failure only in the copy itself.
    runtime_.Set(&KxStandInBehaviour::copyResult, -1);
    const Bytes frame = Pattern(48, 4);
    ComPtr<ID3D11Texture2D> texture = MakeTexture(device_.Get(), 8, 4, DXGI_FORMAT_NV12, frame);
    ComPtr<IMFMediaBuffer> buffer = DxgiBuffer(texture.Get());
    MappedSurface surface(pool.get(), buffer.Get());
    uint8_t* data = nullptr;
    int32_t pitch = 0;
    // The stride and height have to be right this time, because the fallback locks the buffer with
    // them.
    ASSERT_EQ(LockSurface(&surface, 8, 4, &data, &pitch), S_OK);
    EXPECT_EQ(surface.kind, SurfaceLockKind::BufferLock);
    EXPECT_EQ(surface.texture, nullptr);
    EXPECT_EQ(surface.poolIndex, -1) << "the pool block was given back";
    EXPECT_EQ(TestSupport::PackRows(data, pitch, 8, 6), frame);
    ReleaseSurface(&surface);
}

TEST_F(MappedSurfaceTest, LockStateRules)
{
    auto pool = MakePool(true);
    const Bytes frame = Pattern(48, 6);
    ComPtr<ID3D11Texture2D> texture = MakeTexture(device_.Get(), 8, 4, DXGI_FORMAT_NV12, frame);
    ComPtr<IMFMediaBuffer> buffer = DxgiBuffer(texture.Get());
    uint8_t* data = nullptr;
    int32_t pitch = 0;

    // Unlocked: unlock with write-back does nothing.
    MappedSurface surface(pool.get(), buffer.Get());
    UnlockSurface(&surface, 1);
    EXPECT_EQ(runtime_.Counters().copiesToGpu, 0u);

    // Locked twice: E_FAIL, and the first mapping is released with its pool block.
    ASSERT_EQ(LockSurface(&surface, 0, 0, &data, &pitch), S_OK);
    // Remembered so that the pool can be asked later whether this very block came back.
    uint8_t* first = data;
    EXPECT_EQ(LockSurface(&surface, 0, 0, &data, &pitch), E_FAIL);
    EXPECT_EQ(data, nullptr);
    ExpectReleased(surface, "locked twice");
    int32_t index = -1;
    // Getting the same address shows that the entry is free again and that its block holds at
    // least 48 + 16 = 64 bytes; a smaller one would have been replaced.
    EXPECT_EQ(pool->AcquirePoolBuffer(48 + 16, index), first);
    pool->ReleasePoolBuffer(index);
    // The record still counts as locked until it is unlocked; unlocking it writes nothing.
    UnlockSurface(&surface, 1);
    EXPECT_EQ(surface.locked, 0u);
    EXPECT_EQ(runtime_.Counters().copiesToGpu, 0u);
    EXPECT_EQ(ReadTexture(device_.Get(), texture.Get()), frame);

    // A record that goes out of scope locked gives its block back.
    {
        // Nothing unlocks this record, so the return of its block is left to its destructor.
        MappedSurface scoped(pool.get(), buffer.Get());
        ASSERT_EQ(LockSurface(&scoped, 0, 0, &data, &pitch), S_OK);
        EXPECT_EQ(scoped.poolIndex, 0);
    }
    EXPECT_EQ(pool->AcquirePoolBuffer(48 + 16, index), first);
    EXPECT_EQ(index, 0);
    pool->ReleasePoolBuffer(index);

    // Outputs and buffer are required; a DXGI buffer needs a device in the pool.
    MappedSurface noBuffer(pool.get(), nullptr);
    EXPECT_EQ(LockSurface(&noBuffer, 0, 0, &data, &pitch), E_POINTER);
    EXPECT_EQ(LockSurface(&surface, 0, 0, nullptr, &pitch), E_POINTER);
    EXPECT_EQ(LockSurface(&surface, 0, 0, &data, nullptr), E_POINTER);
    EXPECT_EQ(LockSurface(nullptr, 0, 0, &data, &pitch), E_POINTER);
    FrameBufferPool withoutDevice(nullptr);
    MappedSurface noDevice(&withoutDevice, buffer.Get());
    // Stride and height are valid here, so E_POINTER can only come from the pool having no device.
    EXPECT_EQ(LockSurface(&noDevice, 8, 4, &data, &pitch), E_POINTER);
    ExpectReleased(noDevice, "pool without device");
}

TEST_F(MappedSurfaceTest, StagingRoadMapsWithoutRuntimeAndWritesBack)
{
    // Without a usable runtime (none, or one older than version 100) the pool's device maps.
    for (uint32_t version : {0u, 99u}) {
        // Version 0 is the loop's mark for no runtime at all and is not passed on, while 99 is a
        // runtime just below the limit. Both must end on the staging road.
        std::unique_ptr<FrameBufferPool> pool;
        if (version == 0) {
            pool = MakePool(false);
        } else {
            runtime_.SetVersion(version);
            installPath_.Set(TestSupport::ExeFolder());
            // Built by hand, because MakePool(true) expects a usable GPU copy and would report a
            // failure for this version.
            pool = std::make_unique<FrameBufferPool>(device_.Get());
            ASSERT_EQ(pool->GpuCopyUsable(), 0u);
        }
        // 100 x 4 NV12: mapped rows are 128 bytes apart on the software device.
        const Bytes frame = Pattern(600, 8);
        ComPtr<ID3D11Texture2D> texture = MakeTexture(device_.Get(), 100, 4, DXGI_FORMAT_NV12, frame);
        ComPtr<IMFMediaBuffer> buffer = DxgiBuffer(texture.Get());
        const Bytes changed = Pattern(600, 77);
        for (int32_t writeBack : {0, 1}) {
            MappedSurface surface(pool.get(), buffer.Get());
            uint8_t* data = nullptr;
            int32_t pitch = 0;
            ASSERT_EQ(LockSurface(&surface, 100, 4, &data, &pitch), S_OK) << version;
            EXPECT_EQ(surface.kind, SurfaceLockKind::Staging);
            // Each 100-byte row is followed by 28 bytes of padding, which is why the checks and
            // the writes below go row by row.
            EXPECT_EQ(pitch, 128);
            EXPECT_EQ(TestSupport::PackRows(data, pitch, 100, 6), frame) << version;
            for (int r = 0; r < 6; ++r)
                memcpy(data + r * pitch, changed.data() + r * 100, 100);
            UnlockSurface(&surface, writeBack);
            ExpectReleased(surface, "staging unlocked");
            // Without write-back the changes stay in the staging texture and are lost with it; the
            // texture must still show the first frame.
            EXPECT_EQ(ReadTexture(device_.Get(), texture.Get()), writeBack ? changed : frame) << version;
        }
        runtime_.Configure(nullptr);
    }
}

TEST_F(MappedSurfaceTest, StagingRoadPollsABusyMapAndReportsFailedCreation)
{
    auto pool = MakePool(false);
    const Bytes frame = Pattern(48, 2);
    ComPtr<ID3D11Texture2D> texture = MakeTexture(device_.Get(), 8, 4, DXGI_FORMAT_NV12, frame);
    ComPtr<IMFMediaBuffer> buffer = DxgiBuffer(texture.Get());
    ComPtr<ISoftD3D11Control> control = TestSupport::ControlOf(device_.Get());
    uint8_t* data = nullptr;
    int32_t pitch = 0;

    // The map has to find the GPU busy three times and try again each time. The counter of exactly
    // 3 shows that the lock kept polling and neither gave up nor took another road.
    control->SetStillDrawing(3);
    MappedSurface surface(pool.get(), buffer.Get());
    ASSERT_EQ(LockSurface(&surface, 8, 4, &data, &pitch), S_OK);
    EXPECT_EQ(CountersOf(device_.Get()).stillDrawing, 3u);
    EXPECT_EQ(TestSupport::PackRows(data, pitch, 8, 6), frame);
    UnlockSurface(&surface, 0);

    // Armed only after the source texture exists, so that the one creation to fail is the staging
    // texture of the next lock.
    control->FailTextureCreation(1, E_OUTOFMEMORY);
    MappedSurface failing(pool.get(), buffer.Get());
    // The device's own error reaches the caller unchanged, and no other road is tried after it.
    EXPECT_EQ(LockSurface(&failing, 8, 4, &data, &pitch), E_OUTOFMEMORY);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(failing.locked, 0u);
    ExpectReleased(failing, "staging texture not made");
}

TEST_F(MappedSurfaceTest, StagingRoadMapsTheBuffersArraySlice)
{
    auto pool = MakePool(false);
    // A 4 x 2 NV12 slice has 3 rows of 4 bytes, so 12 bytes: slice 0 is bytes 0 to 11 and slice 1
    // is bytes 12 to 23.
    const Bytes slices = Pattern(24, 3);  // two 4 x 2 NV12 slices
    ComPtr<ID3D11Texture2D> texture = MakeTexture(device_.Get(), 4, 2, DXGI_FORMAT_NV12, slices, 2);
    ASSERT_NE(texture, nullptr);
    // The texture has one mip level, so subresource 1 is the second slice. A lock that ignored the
    // index would return the first 12 bytes.
    ComPtr<IMFMediaBuffer> buffer = DxgiBuffer(texture.Get(), 1);
    MappedSurface surface(pool.get(), buffer.Get());
    uint8_t* data = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(LockSurface(&surface, 4, 2, &data, &pitch), S_OK);
    EXPECT_EQ(TestSupport::PackRows(data, pitch, 4, 3), Bytes(slices.begin() + 12, slices.end()));
    // Only the first row is cleared, so the read-back can tell a write to the right place from one
    // that overwrote the whole slice.
    memset(data, 0, 4);
    UnlockSurface(&surface, 1);
    // Slice 0 has to keep its bytes: write-back must go to the buffer's own slice and not to the
    // start of the texture.
    EXPECT_EQ(ReadTexture(device_.Get(), texture.Get(), 0), Bytes(slices.begin(), slices.begin() + 12));
    Bytes slice1(slices.begin() + 12, slices.end());
    memset(slice1.data(), 0, 4);
    EXPECT_EQ(ReadTexture(device_.Get(), texture.Get(), 1), slice1);
}

// Wine's own device maps BGRA and R8 textures exactly.
TEST_F(MappedSurfaceTest, StagingRoadOnWineDevice)
{
    ComPtr<ID3D11Device> wine = TestSupport::MakeWineDevice();
    if (!wine)
        QV_SKIP_OUTSIDE_CI("no Direct3D 11 device");
    // Without a runtime the pool maps by staging texture, and it must do so on the device that
    // owns the textures, hence the Wine device is passed in.
    auto pool = MakePool(false, wine.Get());
    struct Case {
        DXGI_FORMAT format;
        UINT width, height, rowBytes;
    };
    // The rows are 5 * 4 = 20 and 7 bytes, odd sizes that a device is likely to pad, so code that
    // took the row length for the pitch would be caught.
    for (const Case& c : {Case{DXGI_FORMAT_B8G8R8A8_UNORM, 5, 3, 20}, Case{DXGI_FORMAT_R8_UNORM, 7, 3, 7}}) {
        const Bytes frame = Pattern(size_t{c.rowBytes} * c.height, 12);
        ComPtr<ID3D11Texture2D> texture = MakeTexture(wine.Get(), c.width, c.height, c.format, frame);
        ASSERT_NE(texture, nullptr) << c.format;
        ComPtr<IMFMediaBuffer> buffer = DxgiBuffer(texture.Get());
        MappedSurface surface(pool.get(), buffer.Get());
        uint8_t* data = nullptr;
        int32_t pitch = 0;
        // The stride argument is only the caller's idea of the row length. The pitch to step by is
        // the one handed back, which the loops below use.
        ASSERT_EQ(LockSurface(&surface, static_cast<int32_t>(c.rowBytes), c.height, &data, &pitch), S_OK) << c.format;
        EXPECT_EQ(surface.kind, SurfaceLockKind::Staging);
        EXPECT_EQ(TestSupport::PackRows(data, pitch, c.rowBytes, c.height), frame) << c.format;
        // Another seed gives bytes that differ from the first frame, so the final comparison fails
        // if write-back did nothing.
        const Bytes changed = Pattern(frame.size(), 99);
        for (UINT r = 0; r < c.height; ++r)
            memcpy(data + r * pitch, changed.data() + r * c.rowBytes, c.rowBytes);
        UnlockSurface(&surface, 1);
        EXPECT_EQ(ReadTexture(wine.Get(), texture.Get()), changed) << c.format;
    }
}
