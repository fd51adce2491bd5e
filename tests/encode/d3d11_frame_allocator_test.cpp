// The Direct3D 11 frame allocator on the software device (Wine's device loses NV12 chroma on
// copies): textures and arrays per request, memory ids, bindings, locks that fetch and write
// back through the staging texture as the lock mode says, and the answers to unknown ids.
#include <gtest/gtest.h>

#include "encode/d3d11_frame_allocator.h"
#include "encode/sysmem_frame_allocator.h"
#include "tests/encode/d3d11_test_support.h"

using EncodeTest::Bytes;
using EncodeTest::ComPtr;
using EncodeTest::CountersOf;
using EncodeTest::ReadSlice;
using EncodeTest::WriteSlice;

namespace {

// A memory type joins the kind of surface with who asks for it, and the allocator looks at both
// halves: the same surface bit without a requester is answered with VMQ_ERR_UNSUPPORTED in the
// binding table below.
constexpr uint16_t kDecoderForEncoder = VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET | VMQ_MEMTYPE_FROM_ENCODE;

// Minimum and suggested count are set to the same number, so an expected frame count holds
// whichever of the two the allocator goes by. Fields not named here stay zero.
vmqFrameAllocRequest Request(uint32_t fourcc, uint16_t width, uint16_t height, uint16_t type, uint16_t count)
{
    vmqFrameAllocRequest r = {};
    r.Info.FourCC = fourcc;
    r.Info.Width = width;
    r.Info.Height = height;
    r.Type = type;
    r.NumFrameMin = count;
    r.NumFrameSuggested = count;
    return r;
}

// Ids are small numbers carried in a pointer-sized handle, not addresses. The step through
// uintptr_t gives the number the width of a pointer before the cast, and nothing may dereference
// the result.
vmqMemId Id(uint64_t id) { return reinterpret_cast<vmqMemId>(static_cast<uintptr_t>(id)); }

class D3D11Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a new device, and the counters are read from that device. Exact
        // expectations such as two textures created rely on no earlier test having used it.
        device_ = EncodeTest::SoftDevice();
        ASSERT_TRUE(device_);
        Init(1);
    }
    // With single = 1 a request becomes one array texture with a slice per id; with 0 each id has
    // a texture of its own. A test that needs the second form calls this again before it allocates
    // anything, replacing the setting from SetUp.
    void Init(uint8_t single)
    {
        D3D11AllocatorParams params(device_.Get(), single);
        ASSERT_EQ(allocator_.Init(&params), VMQ_ERR_NONE);
    }
    // The texture and slice the allocator hands out for an id.
    ID3D11Texture2D* TextureOf(vmqMemId mid, UINT* slice)
    {
        // The second half of the pair holds the slice index as a number in a pointer, so it is
        // converted and not followed. The texture comes back as a bare pointer that the tests do
        // not release; it may be used only until its allocation is released.
        vmqHDLPair pair = {};
        // A function that returns a value cannot use ASSERT_EQ. After a failed lookup the zeroed
        // pair makes this return null and slice 0.
        EXPECT_EQ(allocator_.GetFrameHandle(mid, &pair), VMQ_ERR_NONE);
        *slice = static_cast<UINT>(reinterpret_cast<uintptr_t>(pair.second));
        return static_cast<ID3D11Texture2D*>(pair.first);
    }

    // Members are destroyed in reverse order, so the allocator goes first, while the device it was
    // given is still held here.
    ComPtr<ID3D11Device> device_;
    D3D11FrameAllocator allocator_;
};

}  // namespace

TEST_F(D3D11Frames, SingleTextureRequestIsOneArrayWithASlicePerId)
{
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 64, 1088, kDecoderForEncoder, 4);
    vmqFrameAllocResponse response = {};
    ASSERT_EQ(allocator_.AllocateFrames(&request, &response), VMQ_ERR_NONE);
    ASSERT_EQ(response.NumFrameActual, 4);
    EXPECT_EQ(CountersOf(device_.Get()).texturesCreated, 2u);  // the array and its staging texture
    ID3D11Texture2D* first = nullptr;
    for (UINT k = 0; k < 4; ++k) {
        EXPECT_EQ(response.mids[k], Id(k + 1));
        UINT slice = 99;
        ID3D11Texture2D* texture = TextureOf(response.mids[k], &slice);
        if (k == 0)
            first = texture;
        // The ids differ only in their slice: id 1 is slice 0, id 4 is slice 3, and the texture
        // pointer is the same for the four of them.
        EXPECT_EQ(texture, first);
        EXPECT_EQ(slice, k);
    }
    D3D11_TEXTURE2D_DESC desc = {};
    first->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    // 1088 is itself 34 * 32, yet the expected height is 35 * 32 = 1120, so the rounding goes
    // strictly upwards. The tests with height 16 get 32 by the same rule.
    EXPECT_EQ(desc.Height, 1120u);  // the next multiple of 32 above 1088
    EXPECT_EQ(desc.ArraySize, 4u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_NV12);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_DECODER));
    // Without CPU access the array cannot be mapped directly, which is why a staging texture is
    // created beside it.
    EXPECT_EQ(desc.CPUAccessFlags, 0u);

    vmqFrameData data = {};
    ASSERT_EQ(allocator_.MapFrame(response.mids[2], &data), VMQ_ERR_NONE);
    ASSERT_NE(data.Pitch, 0);
    // The chroma plane starts below the rows of the texture, not below the rows asked for: 1120 *
    // Pitch bytes after Y, where 1088 * Pitch would still point into luma. NV12 interleaves the
    // two chroma bytes, so V is one byte after UV.
    EXPECT_EQ(data.UV - data.Y, 1120 * data.Pitch);
    EXPECT_EQ(data.V, data.UV + 1);
    EXPECT_EQ(allocator_.UnmapFrame(response.mids[2], &data), VMQ_ERR_NONE);
    EXPECT_EQ(allocator_.ReleaseFrames(&response), VMQ_ERR_NONE);
    // Zero means that the staging texture went together with the array, and that the handles
    // fetched above left no reference behind. The pointer in first is dead from here on.
    EXPECT_EQ(CountersOf(device_.Get()).liveTextures, 0u);
}

TEST_F(D3D11Frames, IdsRunOnUntilEveryAllocationIsReleased)
{
    Init(0);
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_YUY2, 32, 16, kDecoderForEncoder, 3);
    vmqFrameAllocResponse a = {}, b = {}, c = {};
    ASSERT_EQ(allocator_.AllocateFrames(&request, &a), VMQ_ERR_NONE);
    ID3D11Texture2D* seen[3] = {};
    for (UINT k = 0; k < 3; ++k) {
        UINT slice = 99;
        seen[k] = TextureOf(a.mids[k], &slice);
        // A texture per id has a single slice, so the index is 0 for each frame and the textures
        // differ instead.
        EXPECT_EQ(slice, 0u);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    request.NumFrameSuggested = request.NumFrameMin = 2;
    ASSERT_EQ(allocator_.AllocateFrames(&request, &b), VMQ_ERR_NONE);
    // The first allocation took ids 1 to 3, so the next one starts at 4, whatever the size of
    // either request.
    EXPECT_EQ(b.mids[0], Id(4));
    EXPECT_EQ(b.mids[1], Id(5));

    // A released allocation keeps its ids counted while another one lives.
    ASSERT_EQ(allocator_.ReleaseFrames(&a), VMQ_ERR_NONE);
    vmqFrameData data = {};
    // Id 1 belonged to the released allocation. Because numbering does not restart while b lives,
    // the old id is refused instead of reaching a frame of a newer allocation.
    EXPECT_EQ(allocator_.MapFrame(Id(1), &data), VMQ_ERR_LOCK_MEMORY);
    ASSERT_EQ(allocator_.AllocateFrames(&request, &c), VMQ_ERR_NONE);
    // Ids 1 to 3 are free again, but b still holds 4 and 5, so c continues at 6 and does not fill
    // the gap.
    EXPECT_EQ(c.mids[0], Id(6));
    ASSERT_EQ(allocator_.ReleaseFrames(&b), VMQ_ERR_NONE);
    ASSERT_EQ(allocator_.ReleaseFrames(&c), VMQ_ERR_NONE);
    ASSERT_EQ(allocator_.AllocateFrames(&request, &a), VMQ_ERR_NONE);
    // With b and c released nothing is live and counting starts again at 1. An id kept from before
    // this point may therefore name a new frame.
    EXPECT_EQ(a.mids[0], Id(1));
}

TEST_F(D3D11Frames, BindingFollowsTheRequesterAndTheFormat)
{
    // Each row gives a request and the expected status and bind flags; for a refused request the
    // bind column is not looked at. The fixture asks for a single array, which is why the count
    // matters for VPP output: two frames in one array succeed, three give VMQ_ERR_MEMORY_ALLOC.
    // NV12 and YUY2 as VPP input differ in binding although their type is the same.
    const struct {
        const char* name;
        uint32_t fourcc;
        uint16_t type;
        uint16_t count;
        vmqStatus status;
        UINT bind;
    } cases[] = {
        {"encoder input", VMQ_FOURCC_NV12, kDecoderForEncoder, 1, VMQ_ERR_NONE, D3D11_BIND_DECODER},
        {"4:2:0 opaque", VMQ_FOURCC_YV12, kDecoderForEncoder, 1, VMQ_ERR_NONE, D3D11_BIND_DECODER},
        {"VPP input, YUY2", VMQ_FOURCC_YUY2, VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET | VMQ_MEMTYPE_FROM_VPPIN, 1,
         VMQ_ERR_NONE, D3D11_BIND_RENDER_TARGET},
        {"VPP input, NV12", VMQ_FOURCC_NV12, VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET | VMQ_MEMTYPE_FROM_VPPIN, 1,
         VMQ_ERR_NONE, D3D11_BIND_DECODER},
        {"VPP output, two frames", VMQ_FOURCC_NV12, VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET | VMQ_MEMTYPE_FROM_VPPOUT,
         2, VMQ_ERR_NONE, D3D11_BIND_RENDER_TARGET},
        {"VPP output, three frames in one array", VMQ_FOURCC_NV12,
         VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET | VMQ_MEMTYPE_FROM_VPPOUT, 3, VMQ_ERR_MEMORY_ALLOC, 0},
        {"processor target", VMQ_FOURCC_NV12, VMQ_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET | VMQ_MEMTYPE_FROM_ENCODE, 1,
         VMQ_ERR_NONE, D3D11_BIND_RENDER_TARGET},
        {"P8 texture", VMQ_FOURCC_P8_TEXTURE, kDecoderForEncoder, 1, VMQ_ERR_NONE, 0},
        {"RGB4", VMQ_FOURCC_RGB4, kDecoderForEncoder, 1, VMQ_ERR_UNSUPPORTED, 0},
        {"system memory", VMQ_FOURCC_NV12, VMQ_MEMTYPE_SYSTEM_MEMORY | VMQ_MEMTYPE_FROM_ENCODE, 1, VMQ_ERR_UNSUPPORTED,
         0},
        {"no requester", VMQ_FOURCC_NV12, VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET, 1, VMQ_ERR_UNSUPPORTED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vmqFrameAllocRequest request = Request(c.fourcc, 32, 16, c.type, c.count);
        vmqFrameAllocResponse response = {};
        ASSERT_EQ(allocator_.AllocateFrames(&request, &response), c.status);
        if (c.status != VMQ_ERR_NONE) {
            // A refused request leaves no id array behind, so there is nothing to release and the
            // loop can go straight to the next case.
            EXPECT_EQ(response.mids, nullptr);
            continue;
        }
        UINT slice = 0;
        D3D11_TEXTURE2D_DESC desc = {};
        TextureOf(response.mids[0], &slice)->GetDesc(&desc);
        EXPECT_EQ(desc.BindFlags, c.bind);
        // The requested height of 16 becomes 32 for each accepted format, not just for NV12.
        EXPECT_EQ(desc.Height, 32u);
        EXPECT_EQ(allocator_.ReleaseFrames(&response), VMQ_ERR_NONE);
    }
    // These totals cover the refused cases too: a request that fails must leave neither a record
    // nor a texture.
    EXPECT_EQ(allocator_.LiveResponseCount(), 0u);
    EXPECT_EQ(CountersOf(device_.Get()).liveTextures, 0u);
}

TEST_F(D3D11Frames, LockModeDecidesFetchAndWriteBack)
{
    // Two frames are needed so that the work on slice 1 can be told apart from slice 0, which has
    // to stay untouched until the end.
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 16, 16, kDecoderForEncoder, 2);
    vmqFrameAllocResponse response = {};
    ASSERT_EQ(allocator_.AllocateFrames(&request, &response), VMQ_ERR_NONE);
    UINT slice = 0;
    ID3D11Texture2D* texture = TextureOf(response.mids[1], &slice);
    ASSERT_EQ(slice, 1u);
    // 16 x 32 texture: 512 luma bytes, 256 chroma bytes.
    Bytes original(768);
    // The factor 7 is odd, so the pattern repeats only after 256 bytes and neighbouring bytes
    // differ. The bytes compared below are 3 at index 0, 122 at index 17 and 10 at index 513, so a
    // wrong row or plane offset shows up.
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = uint8_t(i * 7 + 3);
    WriteSlice(texture, 1, original);

    // A tagged id joins the frame id, here 2 for slice 1, with the lock mode. TagMemId is given
    // the address of the pair, and both pairs stay in scope until the last use of the ids made
    // from them.
    VmqTaggedMemId readPair = {2, kLockRead};
    VmqTaggedMemId writePair = {2, kLockWrite};
    const vmqMemId readId = TagMemId(&readPair);
    const vmqMemId writeId = TagMemId(&writePair);
    vmqFrameData data = {};

    // Read: the frame is fetched; what is written into the mapping stays there.
    UINT copies = CountersOf(device_.Get()).copies;
    ASSERT_EQ(allocator_.MapFrame(readId, &data), VMQ_ERR_NONE);
    // The device's copy counter makes a fetch visible: one copy from the texture to staging at
    // map. A write back would add another at unmap.
    EXPECT_EQ(CountersOf(device_.Get()).copies, copies + 1);
    EXPECT_EQ(data.Y[0], original[0]);
    // Rows in the mapping are Pitch bytes apart, which may be more than the width, while original
    // has its rows packed at 16 bytes. Row 1, column 1 is therefore index 17 there.
    EXPECT_EQ(data.Y[data.Pitch + 1], original[16 + 1]);
    EXPECT_EQ(data.UV[1], original[512 + 1]);
    // The byte was 3, so if the read lock wrote back, the comparison with original after the
    // unlock would fail.
    data.Y[0] = 0xEE;
    ASSERT_EQ(allocator_.UnmapFrame(readId, &data), VMQ_ERR_NONE);
    EXPECT_EQ(CountersOf(device_.Get()).copies, copies + 1);
    // Unmap clears the pitch and the pointers, so the caller is not left with addresses into a
    // mapping that has ended.
    EXPECT_EQ(data.Pitch, 0);
    EXPECT_EQ(data.Y, nullptr);
    EXPECT_EQ(data.UV, nullptr);
    EXPECT_EQ(ReadSlice(texture, 1), original);

    // Write: no fetch; the bytes written reach the texture at unlock.
    copies = CountersOf(device_.Get()).copies;
    // ReadSlice makes a copy of its own, so the count was taken afresh after it; comparing with
    // the earlier value would be off by one.
    ASSERT_EQ(allocator_.MapFrame(writeId, &data), VMQ_ERR_NONE);
    EXPECT_EQ(CountersOf(device_.Get()).copies, copies);
    // Only the first row of each plane is filled. With no fetch the rest of the staging texture
    // need not match the frame, so the checks below look at bytes 0 to 15 and 512 to 527 and at
    // nothing else.
    memset(data.Y, 0x55, 16);
    memset(data.UV, 0x66, 16);
    ASSERT_EQ(allocator_.UnmapFrame(writeId, &data), VMQ_ERR_NONE);
    EXPECT_EQ(CountersOf(device_.Get()).copies, copies + 1);
    Bytes written = ReadSlice(texture, 1);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 16), Bytes(16, 0x55));
    EXPECT_EQ(Bytes(written.begin() + 512, written.begin() + 528), Bytes(16, 0x66));

    // An untagged id both fetches and writes back.
    ASSERT_EQ(allocator_.MapFrame(Id(2), &data), VMQ_ERR_NONE);
    // Seeing 0x55 here proves the fetch, and finding 0x77 in the texture after the unlock proves
    // the write back.
    EXPECT_EQ(data.Y[0], 0x55);
    data.Y[1] = 0x77;
    ASSERT_EQ(allocator_.UnmapFrame(Id(2), &data), VMQ_ERR_NONE);
    EXPECT_EQ(ReadSlice(texture, 1)[1], 0x77);
    EXPECT_EQ(ReadSlice(texture, 0), Bytes(768, 0));  // the other slice untouched
}

TEST_F(D3D11Frames, OneFrameOfAnAllocationIsLockedAtATime)
{
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 16, 16, kDecoderForEncoder, 2);
    vmqFrameAllocResponse response = {};
    ASSERT_EQ(allocator_.AllocateFrames(&request, &response), VMQ_ERR_NONE);
    vmqFrameData first = {}, second = {};
    const UINT copies = CountersOf(device_.Get()).copies;
    // Unlocking a frame that is not locked would copy stale staging bytes into it.
    EXPECT_EQ(allocator_.UnmapFrame(Id(1), &first), VMQ_ERR_LOCK_MEMORY);
    EXPECT_EQ(CountersOf(device_.Get()).copies, copies);
    ASSERT_EQ(allocator_.MapFrame(Id(1), &first), VMQ_ERR_NONE);
    // The frames of an allocation share one staging texture. A second lock would put another
    // frame's bytes under the pointers already handed out in first, so it is refused for the other
    // frame and for the same one.
    EXPECT_EQ(allocator_.MapFrame(Id(2), &second), VMQ_ERR_LOCK_MEMORY);
    EXPECT_EQ(allocator_.MapFrame(Id(1), &second), VMQ_ERR_LOCK_MEMORY);
    // The refused unlock of frame 2 must not end the lock on frame 1; the next line can succeed
    // only if that lock is still held.
    EXPECT_EQ(allocator_.UnmapFrame(Id(2), &second), VMQ_ERR_LOCK_MEMORY);
    EXPECT_EQ(allocator_.UnmapFrame(Id(1), &first), VMQ_ERR_NONE);
    EXPECT_EQ(allocator_.MapFrame(Id(2), &second), VMQ_ERR_NONE);
    EXPECT_EQ(allocator_.UnmapFrame(Id(2), &second), VMQ_ERR_NONE);
}

TEST_F(D3D11Frames, UnknownReleasedAndMissingIdsAreRefused)
{
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 16, 16, kDecoderForEncoder, 1);
    vmqFrameAllocResponse live = {}, released = {};
    // The order fixes the ids: released gets 1 and live gets 2. Live also keeps the numbering from
    // restarting, so id 1 stays dead for the rest of the test.
    ASSERT_EQ(allocator_.AllocateFrames(&request, &released), VMQ_ERR_NONE);
    ASSERT_EQ(allocator_.AllocateFrames(&request, &live), VMQ_ERR_NONE);
    ASSERT_EQ(allocator_.ReleaseFrames(&released), VMQ_ERR_NONE);
    vmqFrameData data = {};
    vmqHDLPair pair = {};
    // Three ways to be unknown: 0 is below the first id, 1 was released, and 3 is one past the
    // last id handed out.
    for (uint64_t id : {uint64_t{0}, uint64_t{1}, uint64_t{3}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(allocator_.MapFrame(Id(id), &data), VMQ_ERR_LOCK_MEMORY);
        EXPECT_EQ(allocator_.UnmapFrame(Id(id), &data), VMQ_ERR_LOCK_MEMORY);
        EXPECT_EQ(allocator_.GetFrameHandle(Id(id), &pair), VMQ_ERR_INVALID_HANDLE);
    }
    // Id 2 is live, so it is the missing output pointer that is refused here.
    EXPECT_EQ(allocator_.GetFrameHandle(Id(2), nullptr), VMQ_ERR_INVALID_HANDLE);

    EXPECT_EQ(allocator_.FreeResponseMemory(nullptr), VMQ_ERR_NULL_PTR);
    vmqFrameAllocResponse empty = {};
    EXPECT_EQ(allocator_.FreeResponseMemory(&empty), VMQ_ERR_NONE);
    vmqMemId unknown[1] = {Id(9)};
    vmqFrameAllocResponse stranger = {};
    stranger.mids = unknown;
    stranger.NumFrameActual = 1;
    // The ids sit in a local array, which must never be freed, so an unknown response has to be
    // turned away before its memory is touched.
    EXPECT_EQ(allocator_.FreeResponseMemory(&stranger), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(allocator_.ReleaseFrames(&live), VMQ_ERR_NONE);
}

TEST_F(D3D11Frames, InitNeedsItsOwnParametersWithADevice)
{
    D3D11FrameAllocator other;
    SysMemAllocatorParams foreign;
    // Init takes either parameter type at compile time, so the mismatch can be found only at run
    // time. Foreign parameters, none at all and a missing device share one status.
    EXPECT_EQ(other.Init(&foreign), VMQ_ERR_NOT_INITIALIZED);
    EXPECT_EQ(other.Init(nullptr), VMQ_ERR_NOT_INITIALIZED);
    D3D11AllocatorParams noDevice(nullptr, 1);
    EXPECT_EQ(other.Init(&noDevice), VMQ_ERR_NOT_INITIALIZED);
    EXPECT_EQ(allocator_.GetD3D11Device(), device_.Get());
}

TEST_F(D3D11Frames, FailedCreationRecordsNothingAndCloseReleasesEverything)
{
    ComPtr<ISoftD3D11Control> control;
    ASSERT_EQ(device_.As(&control), S_OK);
    // The planned failure is used up by the first request: the same request succeeds a few lines
    // further down.
    control->FailTextureCreation(1, E_OUTOFMEMORY);
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 16, 16, kDecoderForEncoder, 2);
    vmqFrameAllocResponse response = {};
    EXPECT_EQ(allocator_.AllocateFrames(&request, &response), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(allocator_.LiveResponseCount(), 0u);
    EXPECT_EQ(CountersOf(device_.Get()).liveTextures, 0u);

    ASSERT_EQ(allocator_.AllocateFrames(&request, &response), VMQ_ERR_NONE);
    // The failed request used up no ids, so the first frame is still number 1.
    EXPECT_EQ(response.mids[0], Id(1));
    vmqFrameAllocResponse second = {};
    ASSERT_EQ(allocator_.AllocateFrames(&request, &second), VMQ_ERR_NONE);
    vmqFrameData data = {};
    ASSERT_EQ(allocator_.MapFrame(Id(3), &data), VMQ_ERR_NONE);  // Close also ends a lock
    // Two allocations, each with an array and its staging texture, make four. Id 3, locked above,
    // is the first frame of the second one.
    EXPECT_EQ(CountersOf(device_.Get()).liveTextures, 4u);
    EXPECT_EQ(allocator_.Close(), VMQ_ERR_NONE);
    EXPECT_EQ(CountersOf(device_.Get()).liveTextures, 0u);
    EXPECT_EQ(allocator_.LiveResponseCount(), 0u);
}

// Wine's device keeps plain buffers right; P8 requests are one read-back buffer.
TEST(D3D11FrameAllocatorOnWine, P8RequestIsOneReadBackBuffer)
{
    ComPtr<ID3D11Device> device;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    // This test stands outside the fixture because it needs the system's own device instead of the
    // software one. Without such a device it fails here, before the allocator is used.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &device,
                                nullptr, nullptr),
              S_OK);
    D3D11FrameAllocator allocator;
    D3D11AllocatorParams params(device.Get(), 1);
    ASSERT_EQ(allocator.Init(&params), VMQ_ERR_NONE);
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_P8, 64, 4, kDecoderForEncoder, 1);
    vmqFrameAllocResponse response = {};
    ASSERT_EQ(allocator.AllocateFrames(&request, &response), VMQ_ERR_NONE);
    vmqHDLPair pair = {};
    ASSERT_EQ(allocator.GetFrameHandle(response.mids[0], &pair), VMQ_ERR_NONE);
    ComPtr<ID3D11Buffer> buffer;
    // The handle is a buffer here, so the cast goes to the common base ID3D11Resource, and
    // QueryInterface confirms the real type. TextureOf would cast it to the wrong interface.
    ASSERT_EQ(static_cast<ID3D11Resource*>(pair.first)->QueryInterface(IID_PPV_ARGS(&buffer)), S_OK);
    D3D11_BUFFER_DESC desc = {};
    buffer->GetDesc(&desc);
    // 64 * 4 = 256: one byte for each element, and the height is not rounded up to 32 as it is for
    // textures, which would give 2048.
    EXPECT_EQ(desc.ByteWidth, 256u);
    // A staging buffer with read access can be mapped by itself. Direct3D allows no bind flags
    // with that usage.
    EXPECT_EQ(desc.Usage, D3D11_USAGE_STAGING);
    EXPECT_EQ(desc.CPUAccessFlags, UINT(D3D11_CPU_ACCESS_READ));
    EXPECT_EQ(desc.BindFlags, 0u);
    vmqFrameData data = {};
    ASSERT_EQ(allocator.MapFrame(response.mids[0], &data), VMQ_ERR_NONE);
    // The buffer has a single plane, so just Y is set and the chroma pointers stay null.
    EXPECT_NE(data.Y, nullptr);
    EXPECT_EQ(data.U, nullptr);
    EXPECT_EQ(data.V, nullptr);
    EXPECT_EQ(allocator.UnmapFrame(response.mids[0], &data), VMQ_ERR_NONE);
    EXPECT_EQ(allocator.ReleaseFrames(&response), VMQ_ERR_NONE);
}
