// The frame allocator tables and the system-memory allocators: the table the runtime calls,
// frame and buffer headers, plane layouts, partial and shared allocations, and the answers to
// requests and ids the allocator does not know.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "encode/d3d11_frame_allocator.h"
#include "encode/sysmem_frame_allocator.h"

namespace {

constexpr uint16_t kSystemForEncoder = VMQ_MEMTYPE_SYSTEM_MEMORY | VMQ_MEMTYPE_FROM_ENCODE;

vmqFrameAllocRequest Request(uint32_t fourcc, uint16_t width, uint16_t height, uint16_t type, uint16_t min,
                             uint16_t suggested)
{
    vmqFrameAllocRequest r = {};
    r.Info.FourCC = fourcc;
    r.Info.Width = width;
    r.Info.Height = height;
    r.Info.CropW = width;
    r.Info.CropH = height;
    r.Type = type;
    r.NumFrameMin = min;
    r.NumFrameSuggested = suggested;
    return r;
}

uint32_t U32At(const void* base, size_t offset)
{
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(v));
    return v;
}

// Plain buffers that count what is live and can be told to fail after a number of allocations.
class CountingBufferAllocator : public VMQBufferAllocator {
public:
    vmqStatus AllocateBuffer(uint32_t bytes, uint16_t type, vmqMemId* mid) override
    {
        if (failAfter >= 0 && allocations >= failAfter)
            return VMQ_ERR_MEMORY_ALLOC;
        vmqStatus st = inner.AllocateBuffer(bytes, type, mid);
        if (st == VMQ_ERR_NONE) {
            ++allocations;
            ++live;
        }
        return st;
    }
    vmqStatus MapBuffer(vmqMemId mid, uint8_t** pointer) override { return inner.MapBuffer(mid, pointer); }
    vmqStatus UnmapBuffer(vmqMemId mid) override { return inner.UnmapBuffer(mid); }
    vmqStatus FreeBuffer(vmqMemId mid) override
    {
        vmqStatus st = inner.FreeBuffer(mid);
        if (st == VMQ_ERR_NONE)
            --live;
        return st;
    }

    int failAfter = -1;
    int allocations = 0;
    int live = 0;
    SysMemBufferAllocator inner;
};

class SysMemFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        params_.bufferAllocator = &buffers_;
        ASSERT_EQ(allocator_.Init(&params_), VMQ_ERR_NONE);
    }

    CountingBufferAllocator buffers_;
    SysMemAllocatorParams params_;
    SysMemFrameAllocator allocator_;
};

}  // namespace

TEST(FrameAllocatorTable, SitsAfterTheVirtualTablePointerWithTheObjectAsContext)
{
    SysMemFrameAllocator frames;
    vmqFrameAllocator* table = frames.Table();
    EXPECT_EQ(reinterpret_cast<char*>(table) - reinterpret_cast<char*>(&frames), ptrdiff_t(sizeof(void*)));
    EXPECT_EQ(table->pthis, static_cast<void*>(&frames));
    SysMemBufferAllocator buffers;
    vmqBufferAllocator* bufferTable = buffers.Table();
    EXPECT_EQ(reinterpret_cast<char*>(bufferTable) - reinterpret_cast<char*>(&buffers), ptrdiff_t(sizeof(void*)));
    EXPECT_EQ(bufferTable->pthis, static_cast<void*>(&buffers));

    // Through the table, as the runtime calls it.
    ASSERT_EQ(frames.Init(nullptr), VMQ_ERR_NONE);
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 64, 32, kSystemForEncoder, 1, 1);
    vmqFrameAllocResponse response = {};
    ASSERT_EQ(table->Alloc(table->pthis, &request, &response), VMQ_ERR_NONE);
    vmqFrameData data = {};
    EXPECT_EQ(table->Lock(table->pthis, response.mids[0], &data), VMQ_ERR_NONE);
    EXPECT_EQ(data.Pitch, 64);
    EXPECT_EQ(table->Unlock(table->pthis, response.mids[0], &data), VMQ_ERR_NONE);
    vmqHDLPair pair = {};
    EXPECT_EQ(table->GetHDL(table->pthis, response.mids[0], &pair), VMQ_ERR_UNSUPPORTED);
    EXPECT_EQ(table->Free(table->pthis, &response), VMQ_ERR_NONE);
    EXPECT_EQ(frames.LiveResponseCount(), 0u);
}

TEST(FrameAllocatorTable, NullContextAnswersMinusFourAndTouchesNothing)
{
    SysMemFrameAllocator frames;
    SysMemBufferAllocator buffers;
    vmqFrameAllocator table = *frames.Table();
    vmqBufferAllocator bufferTable = *buffers.Table();
    table.pthis = nullptr;
    bufferTable.pthis = nullptr;

    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 64, 32, kSystemForEncoder, 1, 1);
    vmqFrameAllocResponse response = {};
    vmqFrameData data = {};
    vmqHDLPair pair = {};
    vmqMemId mid = nullptr;
    uint8_t* pointer = nullptr;
    const vmqMemId someId = reinterpret_cast<vmqMemId>(uintptr_t(1));
    EXPECT_EQ(table.Alloc(nullptr, &request, &response), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(table.Lock(nullptr, someId, &data), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(table.Unlock(nullptr, someId, &data), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(table.GetHDL(nullptr, someId, &pair), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(table.Free(nullptr, &response), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(bufferTable.Alloc(nullptr, 16, VMQ_MEMTYPE_SYSTEM_MEMORY, &mid), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(bufferTable.Lock(nullptr, someId, &pointer), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(bufferTable.Unlock(nullptr, someId), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(bufferTable.Free(nullptr, someId), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(response.mids, nullptr);
    EXPECT_EQ(data.Y, nullptr);
    EXPECT_EQ(pair.first, nullptr);
    EXPECT_EQ(mid, nullptr);
    EXPECT_EQ(pointer, nullptr);
}

TEST(FrameAllocatorTable, CallbacksForTablesOfACallersOwn)
{
    vmqFrameData data = {};
    EXPECT_EQ(UnsupportedCallback(nullptr, vmqMemId(nullptr), &data), VMQ_ERR_UNSUPPORTED);
    vmqFrameAllocResponse response = {};
    EXPECT_EQ(UnsupportedCallback(&data, &response), VMQ_ERR_UNSUPPORTED);

    const vmqMemId texture = reinterpret_cast<vmqMemId>(uintptr_t(0x12345678));
    EXPECT_EQ(PassThroughHandleCallback(nullptr, texture, nullptr), VMQ_ERR_INVALID_HANDLE);
    vmqHDLPair pair = {reinterpret_cast<vmqHDL>(uintptr_t(1)), reinterpret_cast<vmqHDL>(uintptr_t(2))};
    EXPECT_EQ(PassThroughHandleCallback(nullptr, texture, &pair), VMQ_ERR_NONE);
    EXPECT_EQ(pair.first, texture);
    EXPECT_EQ(pair.second, nullptr);
}

TEST(FrameAllocatorTable, TaggedIdsCarryTheirLockMode)
{
    VmqTaggedMemId pair = {7, kLockWrite};
    uint8_t mode = 0xFF;
    const vmqMemId tagged = TagMemId(&pair);
    EXPECT_NE(reinterpret_cast<uintptr_t>(tagged) & kTaggedMemIdBit, 0u);
    EXPECT_EQ(ResolveMemId(tagged, &mode), 7u);
    EXPECT_EQ(mode, kLockWrite);
    EXPECT_EQ(ResolveMemId(reinterpret_cast<vmqMemId>(uintptr_t(9)), &mode), 9u);
    EXPECT_EQ(mode, kLockReadWrite);
}

TEST_F(SysMemFrames, FullHdNv12FramesHaveTheirHeadersAndPlanes)
{
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 1920, 1080, kSystemForEncoder, 1, 2);
    vmqFrameAllocResponse response = {};
    ASSERT_EQ(allocator_.AllocateFrames(&request, &response), VMQ_ERR_NONE);
    ASSERT_EQ(response.NumFrameActual, 2);
    EXPECT_EQ(buffers_.live, 2);
    const uint8_t* block = static_cast<const uint8_t*>(response.mids[0]);
    EXPECT_EQ(U32At(block, 0), 0x46465542u);  // "BUFF"
    EXPECT_EQ(U32At(block, 4), 3133536u);     // 1920 x 1088 x 12 / 8 + 96
    EXPECT_EQ(U32At(block, 8) & 0xFFFF, uint32_t(kSystemForEncoder));
    EXPECT_EQ(U32At(block, 32), 0x454D5246u);  // "FRME"
    EXPECT_EQ(U32At(block, 32 + 4 + 32), VMQ_FOURCC_NV12);
    EXPECT_EQ(U32At(block, 32 + 4 + 36), 1920u | (1080u << 16));

    vmqFrameData data = {};
    ASSERT_EQ(allocator_.MapFrame(response.mids[1], &data), VMQ_ERR_NONE);
    EXPECT_EQ(data.Pitch, 1920);
    EXPECT_EQ(data.Y, static_cast<uint8_t*>(response.mids[1]) + 32 + 96);
    EXPECT_EQ(data.UV - data.Y, 2088960);
    EXPECT_EQ(data.V, data.UV + 1);
    EXPECT_EQ(allocator_.UnmapFrame(response.mids[1], &data), VMQ_ERR_NONE);
    EXPECT_EQ(allocator_.ReleaseFrames(&response), VMQ_ERR_NONE);
    EXPECT_EQ(buffers_.live, 0);
}

TEST_F(SysMemFrames, PlaneLayoutOfEachFormat)
{
    // 40 x 20 is allocated as 64 x 32.
    const struct {
        uint32_t fourcc;
        uint32_t bufferBytes;
        uint16_t pitch;
        ptrdiff_t y, u, v, a;  // offsets from the planes' start; -1 for none
    } cases[] = {
        {VMQ_FOURCC_NV12, 3072 + 96, 64, 0, 2048, 2049, -1},
        {VMQ_FOURCC_YV12, 3072 + 96, 64, 0, 2560, 2048, -1},
        {VMQ_FOURCC_YUY2, 4096 + 96, 128, 0, 1, 3, -1},
        {VMQ_FOURCC_RGB3, 6144 + 96, 192, 2, 1, 0, -1},
        {VMQ_FOURCC_RGB4, 8192 + 96, 256, 2, 1, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fourcc);
        vmqFrameAllocRequest request = Request(c.fourcc, 40, 20, kSystemForEncoder, 1, 1);
        vmqFrameAllocResponse response = {};
        ASSERT_EQ(allocator_.AllocateFrames(&request, &response), VMQ_ERR_NONE);
        EXPECT_EQ(U32At(response.mids[0], 4), c.bufferBytes);
        vmqFrameData data = {};
        ASSERT_EQ(allocator_.MapFrame(response.mids[0], &data), VMQ_ERR_NONE);
        const uint8_t* planes = static_cast<uint8_t*>(response.mids[0]) + 32 + 96;
        EXPECT_EQ(data.Pitch, c.pitch);
        EXPECT_EQ(data.Y - planes, c.y);
        EXPECT_EQ(data.U - planes, c.u);
        EXPECT_EQ(data.V - planes, c.v);
        if (c.a < 0)
            EXPECT_EQ(data.A, nullptr);
        else
            EXPECT_EQ(data.A - planes, c.a);
        // Unlock clears the pitch and the colour planes, and leaves the alpha plane.
        const uint8_t* alpha = data.A;
        EXPECT_EQ(allocator_.UnmapFrame(response.mids[0], &data), VMQ_ERR_NONE);
        EXPECT_EQ(data.Pitch, 0);
        EXPECT_EQ(data.Y, nullptr);
        EXPECT_EQ(data.U, nullptr);
        EXPECT_EQ(data.V, nullptr);
        EXPECT_EQ(data.A, alpha);
        EXPECT_EQ(allocator_.ReleaseFrames(&response), VMQ_ERR_NONE);
    }
    vmqFrameAllocRequest uyvy = Request(VMQ_MAKE_FOURCC('U', 'Y', 'V', 'Y'), 40, 20, kSystemForEncoder, 1, 1);
    vmqFrameAllocResponse none = {};
    EXPECT_EQ(allocator_.AllocateFrames(&uyvy, &none), VMQ_ERR_UNSUPPORTED);
    EXPECT_EQ(allocator_.LiveResponseCount(), 0u);
    EXPECT_EQ(buffers_.live, 0);
}

TEST_F(SysMemFrames, PartialAllocationReachingTheMinimumSucceeds)
{
    buffers_.failAfter = 3;
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 64, 32, kSystemForEncoder, 2, 5);
    vmqFrameAllocResponse response = {};
    ASSERT_EQ(allocator_.AllocateFrames(&request, &response), VMQ_ERR_NONE);
    EXPECT_EQ(response.NumFrameActual, 3);
    EXPECT_EQ(buffers_.live, 3);
    EXPECT_EQ(allocator_.ReleaseFrames(&response), VMQ_ERR_NONE);

    // Short of the minimum: nothing is kept and nothing is recorded.
    buffers_.allocations = 0;
    request.NumFrameMin = 4;
    vmqFrameAllocResponse failed = {};
    EXPECT_EQ(allocator_.AllocateFrames(&request, &failed), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(failed.mids, nullptr);
    EXPECT_EQ(buffers_.live, 0);
    EXPECT_EQ(allocator_.LiveResponseCount(), 0u);
}

TEST_F(SysMemFrames, SharedRequestIsAllocatedOnceAndFreedByItsLastRelease)
{
    const uint16_t shared = VMQ_MEMTYPE_EXTERNAL_FRAME | VMQ_MEMTYPE_FROM_DECODE | VMQ_MEMTYPE_SYSTEM_MEMORY;
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 64, 32, shared, 1, 2);
    vmqFrameAllocResponse first = {}, second = {};
    ASSERT_EQ(allocator_.AllocateFrames(&request, &first), VMQ_ERR_NONE);
    ASSERT_EQ(allocator_.AllocateFrames(&request, &second), VMQ_ERR_NONE);
    EXPECT_EQ(buffers_.allocations, 2);
    EXPECT_EQ(second.mids, first.mids);
    EXPECT_EQ(second.NumFrameActual, 2);
    EXPECT_EQ(allocator_.SharedUseCount(), 2u);
    EXPECT_EQ(allocator_.LiveResponseCount(), 0u);

    // More frames than the shared allocation holds.
    vmqFrameAllocRequest more = Request(VMQ_FOURCC_NV12, 64, 32, shared, 3, 3);
    vmqFrameAllocResponse refused = {};
    EXPECT_EQ(allocator_.AllocateFrames(&more, &refused), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_EQ(allocator_.SharedUseCount(), 2u);

    EXPECT_EQ(allocator_.ReleaseFrames(&first), VMQ_ERR_NONE);
    EXPECT_EQ(buffers_.live, 2);
    EXPECT_EQ(allocator_.ReleaseFrames(&second), VMQ_ERR_NONE);
    EXPECT_EQ(buffers_.live, 0);
    EXPECT_EQ(allocator_.SharedUseCount(), 0u);
}

TEST_F(SysMemFrames, RefusesWhatItCannotServe)
{
    vmqFrameAllocResponse response = {};
    vmqFrameAllocRequest good = Request(VMQ_FOURCC_NV12, 64, 32, kSystemForEncoder, 1, 1);
    vmqFrameAllocRequest noneSuggested = good;
    noneSuggested.NumFrameSuggested = 0;
    vmqFrameAllocRequest noRequester = Request(VMQ_FOURCC_NV12, 64, 32, VMQ_MEMTYPE_SYSTEM_MEMORY, 1, 1);
    vmqFrameAllocRequest videoMemory =
        Request(VMQ_FOURCC_NV12, 64, 32, VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET | VMQ_MEMTYPE_FROM_ENCODE, 1, 1);
    // Pitches that do not fit the 16-bit pitch of a frame.
    vmqFrameAllocRequest wideRgb = Request(VMQ_FOURCC_RGB4, 16384, 32, kSystemForEncoder, 1, 1);
    vmqFrameAllocRequest wideNv12 = Request(VMQ_FOURCC_NV12, 65530, 32, kSystemForEncoder, 1, 1);
    const struct {
        const char* name;
        vmqFrameAllocRequest* request;
        vmqFrameAllocResponse* response;
        vmqStatus expected;
    } cases[] = {
        {"null request", nullptr, &response, VMQ_ERR_MEMORY_ALLOC},
        {"null response", &good, nullptr, VMQ_ERR_MEMORY_ALLOC},
        {"no frame suggested", &noneSuggested, &response, VMQ_ERR_MEMORY_ALLOC},
        {"no requester", &noRequester, &response, VMQ_ERR_UNSUPPORTED},
        {"video memory", &videoMemory, &response, VMQ_ERR_UNSUPPORTED},
        {"RGB4 pitch above 16 bits", &wideRgb, &response, VMQ_ERR_UNSUPPORTED},
        {"NV12 width rounding past 16 bits", &wideNv12, &response, VMQ_ERR_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allocator_.AllocateFrames(c.request, c.response), c.expected);
    }
    EXPECT_EQ(buffers_.allocations, 0);
    EXPECT_EQ(allocator_.LiveResponseCount(), 0u);

    EXPECT_EQ(allocator_.ReleaseFrames(nullptr), VMQ_ERR_INVALID_HANDLE);
    vmqMemId stranger[1] = {reinterpret_cast<vmqMemId>(uintptr_t(0x1000))};
    vmqFrameAllocResponse neverReturned = {};
    neverReturned.mids = stranger;
    neverReturned.NumFrameActual = 1;
    EXPECT_EQ(allocator_.ReleaseFrames(&neverReturned), VMQ_ERR_INVALID_HANDLE);
    vmqHDLPair pair = {};
    EXPECT_EQ(allocator_.GetFrameHandle(stranger[0], &pair), VMQ_ERR_UNSUPPORTED);
    EXPECT_EQ(allocator_.FreeResponseMemory(nullptr), VMQ_ERR_NULL_PTR);

    // A buffer that holds no frame, and a lock without frame data.
    vmqMemId bare = nullptr;
    ASSERT_EQ(buffers_.AllocateBuffer(256, VMQ_MEMTYPE_SYSTEM_MEMORY, &bare), VMQ_ERR_NONE);
    vmqFrameData data = {};
    EXPECT_EQ(allocator_.MapFrame(bare, &data), VMQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(allocator_.MapFrame(bare, nullptr), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(buffers_.FreeBuffer(bare), VMQ_ERR_NONE);
}

TEST(SysMemFrameAllocator, InitTakesOnlyItsOwnParametersAndMakesABufferAllocatorWhenNoneIsGiven)
{
    SysMemFrameAllocator allocator;
    vmqFrameAllocRequest request = Request(VMQ_FOURCC_NV12, 64, 32, kSystemForEncoder, 1, 1);
    vmqFrameAllocResponse response = {};
    EXPECT_EQ(allocator.AllocateFrames(&request, &response), VMQ_ERR_NOT_INITIALIZED);
    vmqFrameData data = {};
    EXPECT_EQ(allocator.MapFrame(reinterpret_cast<vmqMemId>(uintptr_t(1)), &data), VMQ_ERR_NOT_INITIALIZED);

    D3D11AllocatorParams foreign;
    EXPECT_EQ(allocator.Init(&foreign), VMQ_ERR_NOT_INITIALIZED);
    SysMemAllocatorParams empty;  // no buffer allocator in it
    ASSERT_EQ(allocator.Init(&empty), VMQ_ERR_NONE);
    ASSERT_EQ(allocator.AllocateFrames(&request, &response), VMQ_ERR_NONE);
    EXPECT_EQ(U32At(response.mids[0], 0), 0x46465542u);
    EXPECT_EQ(allocator.Close(), VMQ_ERR_NONE);
    EXPECT_EQ(allocator.LiveResponseCount(), 0u);
}

TEST(SysMemFrameAllocator, CloseAndDestructionFreeWhatIsStillRecorded)
{
    CountingBufferAllocator buffers;
    SysMemAllocatorParams params;
    params.bufferAllocator = &buffers;
    {
        SysMemFrameAllocator allocator;
        ASSERT_EQ(allocator.Init(&params), VMQ_ERR_NONE);
        vmqFrameAllocRequest plain = Request(VMQ_FOURCC_YUY2, 64, 32, kSystemForEncoder, 1, 2);
        vmqFrameAllocRequest shared = Request(
            VMQ_FOURCC_NV12, 64, 32, VMQ_MEMTYPE_EXTERNAL_FRAME | VMQ_MEMTYPE_FROM_DECODE | VMQ_MEMTYPE_SYSTEM_MEMORY, 1, 3);
        vmqFrameAllocResponse a = {}, b = {};
        ASSERT_EQ(allocator.AllocateFrames(&plain, &a), VMQ_ERR_NONE);
        ASSERT_EQ(allocator.AllocateFrames(&shared, &b), VMQ_ERR_NONE);
        EXPECT_EQ(buffers.live, 5);
        EXPECT_EQ(allocator.Close(), VMQ_ERR_NONE);
        EXPECT_EQ(buffers.live, 0);

        ASSERT_EQ(allocator.Init(&params), VMQ_ERR_NONE);
        ASSERT_EQ(allocator.AllocateFrames(&plain, &a), VMQ_ERR_NONE);
        EXPECT_EQ(buffers.live, 2);
    }
    EXPECT_EQ(buffers.live, 0);  // the borrowed buffer allocator outlived it
}

TEST(SysMemBufferAllocator, BlocksAreTaggedZeroFilledSystemMemory)
{
    SysMemBufferAllocator buffers;
    vmqMemId mid = nullptr;
    EXPECT_EQ(buffers.AllocateBuffer(64, VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET, &mid), VMQ_ERR_UNSUPPORTED);
    EXPECT_EQ(buffers.AllocateBuffer(64, VMQ_MEMTYPE_SYSTEM_MEMORY, nullptr), VMQ_ERR_NULL_PTR);
    ASSERT_EQ(buffers.AllocateBuffer(64, VMQ_MEMTYPE_SYSTEM_MEMORY, &mid), VMQ_ERR_NONE);
    uint8_t* bytes = nullptr;
    ASSERT_EQ(buffers.MapBuffer(mid, &bytes), VMQ_ERR_NONE);
    EXPECT_EQ(bytes, static_cast<uint8_t*>(mid) + 32);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 64), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(buffers.MapBuffer(mid, nullptr), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(buffers.UnmapBuffer(mid), VMQ_ERR_NONE);

    uint8_t untagged[64] = {};
    for (vmqMemId bad : {vmqMemId(nullptr), vmqMemId(untagged)}) {
        EXPECT_EQ(buffers.MapBuffer(bad, &bytes), VMQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(buffers.UnmapBuffer(bad), VMQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(buffers.FreeBuffer(bad), VMQ_ERR_INVALID_HANDLE);
    }
    EXPECT_EQ(buffers.FreeBuffer(mid), VMQ_ERR_NONE);
}
