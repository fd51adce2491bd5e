// The frame-buffer pool: reuse of its blocks by size and index, alignment, and what it makes
// of the GPU-kernel runtime it finds for its device.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>

#include <cstring>

#include "plugin/frame_buffer_pool.h"
#include "plugin/kx_device.h"
#include "tests/support/d3d11_fixture.h"
#include "tests/support/kx_fixture.h"

using Microsoft::WRL::ComPtr;

TEST(FrameBufferPoolBlocks, AreReusedBySizeAndIndex)
{
    // Without a device the pool still hands out CPU blocks, so these cases need no Direct3D.
    FrameBufferPool pool(nullptr);
    int32_t index = 7;
    EXPECT_EQ(pool.AcquirePoolBuffer(0, index), nullptr);
    EXPECT_EQ(index, 7) << "size 0 leaves the index";
    EXPECT_EQ(pool.EntryCount(), 0u);

    int32_t a = -1, b = -1;
    uint8_t* blockA = pool.AcquirePoolBuffer(1000, a);
    uint8_t* blockB = pool.AcquirePoolBuffer(1000, b);
    ASSERT_NE(blockA, nullptr);
    ASSERT_NE(blockB, nullptr);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_NE(blockA, blockB);

    // Given back, the entry serves the same or a smaller size at the same address.
    pool.ReleasePoolBuffer(a);
    // Release takes the index by reference and sets it to -1, so the caller cannot give the same
    // entry back twice through that variable.
    EXPECT_EQ(a, -1);
    int32_t again = -1;
    EXPECT_EQ(pool.AcquirePoolBuffer(1000, again), blockA);
    EXPECT_EQ(again, 0);
    pool.ReleasePoolBuffer(again);
    // 10 bytes fit in the block made for 1000, so the address stays the same instead of a smaller
    // block being made.
    EXPECT_EQ(pool.AcquirePoolBuffer(10, again), blockA);
    EXPECT_EQ(again, 0);

    // A larger size takes the first free entry with a new block; the table does not grow.
    pool.ReleasePoolBuffer(again);
    int32_t larger = -1;
    // Entry 0 is free but its block was made for 1000 bytes, and entry 1 is still held by b. Entry
    // 0 therefore gets a new block and the count stays at 2. blockA must not be used from here on.
    uint8_t* blockLarger = pool.AcquirePoolBuffer(5000, larger);
    ASSERT_NE(blockLarger, nullptr);
    EXPECT_EQ(larger, 0);
    EXPECT_EQ(pool.EntryCount(), 2u);
    memset(blockLarger, 0x5A, 5000 - 15);  // the whole usable block is there

    // With every entry held, a new one is appended.
    int32_t third = -1;
    // Entry 0 is held by larger and entry 1 by b, so even 10 bytes need a new entry, which gets
    // index 2.
    ASSERT_NE(pool.AcquirePoolBuffer(10, third), nullptr);
    EXPECT_EQ(third, 2);
    EXPECT_EQ(pool.EntryCount(), 3u);

    // With three entries the valid indexes are 0 to 2, so 3 is the first one past the end.
    // Out-of-range indexes, negative ones too, release no entry but are still set to -1.
    int32_t outside = 3;
    pool.ReleasePoolBuffer(outside);
    EXPECT_EQ(outside, -1);
    int32_t negative = -5;
    pool.ReleasePoolBuffer(negative);
    EXPECT_EQ(negative, -1);
    EXPECT_EQ(pool.EntryCount(), 3u);
}

TEST(FrameBufferPoolBlocks, AreAlignedTo16Bytes)
{
    FrameBufferPool pool(nullptr);
    // The requests run from 17 to 80 bytes, which covers each remainder by 16 several times. No
    // block is given back, so each turn gets a fresh entry and alignment is not checked on one
    // reused address.
    for (uint32_t size = 1; size <= 64; ++size) {
        int32_t index = -1;
        // The 16 extra bytes leave room for moving the start up to a 16-byte boundary, after which
        // size bytes can still be written.
        uint8_t* block = pool.AcquirePoolBuffer(size + 16, index);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        memset(block, 0xA5, size);
    }
}

TEST(FrameBufferPoolDevice, WithoutDeviceThereIsNoSurfaceCache)
{
    FrameBufferPool pool(nullptr);
    EXPECT_EQ(pool.Device(), nullptr);
    EXPECT_EQ(pool.Cache(), nullptr);
    EXPECT_EQ(pool.GpuCopyUsable(), 0u);
}

// Loads the runtime and makes a software device for each test. The pools are locals of the tests,
// so they are gone before these members are destroyed.
class FrameBufferPoolRuntime : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.Loaded());
        device_ = TestSupport::MakeSoftDevice();
        ASSERT_NE(device_, nullptr);
    }

    TestSupport::InstallPathValue installPath_;
    TestSupport::KxStandIn runtime_;
    ComPtr<ID3D11Device> device_;
};

TEST_F(FrameBufferPoolRuntime, GpuCopyIsUsableWithARuntimeOfVersion100OrLater)
{
    // Has to come before the pools are made, as a pool looks for its runtime when it is
    // constructed.
    installPath_.Set(TestSupport::ExeFolder());
    struct Case {
        const char* what;
        uint32_t version;
        int32_t queueResult;
        bool deviceKept;
        uint32_t usable;
    };
    // 99 and 100 sit on either side of the version limit. The last row has a good version but a
    // failing queue, so usability depends on both. In the two failing rows the device is still
    // kept.
    const Case cases[] = {
        {"current runtime", 400, 0, true, 1},
        {"oldest accepted", 100, 0, true, 1},
        {"too old: device kept, no queue", 99, 0, true, 0},
        {"no copy queue", 400, -1, true, 0},
    };
    for (const Case& c : cases) {
        // Starting from the defaults each time keeps the settings of one row from leaking into the
        // next.
        KxStandInBehaviour behaviour = TestSupport::KxStandIn::Defaults();
        behaviour.version = c.version;
        behaviour.queueResult = c.queueResult;
        runtime_.Configure(&behaviour);
        {
            // The inner scope ends the pool's life before the last check, which expects the live
            // device count to be back at 0.
            FrameBufferPool pool(device_.Get());
            EXPECT_EQ(pool.Device(), device_.Get()) << c.what;
            ASSERT_NE(pool.Cache(), nullptr) << c.what;
            EXPECT_EQ(pool.Cache()->Device() != nullptr, c.deviceKept) << c.what;
            EXPECT_EQ(pool.Cache()->Queue() != nullptr, c.usable == 1) << c.what;
            EXPECT_EQ(pool.GpuCopyUsable(), c.usable) << c.what;
            EXPECT_EQ(runtime_.Counters().liveDevices, 1u) << c.what;
            EXPECT_EQ(runtime_.Counters().lastOption, 1u) << c.what;
        }
        EXPECT_EQ(runtime_.Counters().liveDevices, 0u) << c.what << ": destroyed with the pool";
    }
}

TEST_F(FrameBufferPoolRuntime, WithoutRuntimeTheCacheHasNoDevice)
{
    // No install path is set here. The cache object still exists, so callers have to check its
    // device or GpuCopyUsable and not just the cache pointer.
    FrameBufferPool pool(device_.Get());
    ASSERT_NE(pool.Cache(), nullptr);
    EXPECT_EQ(pool.Cache()->Device(), nullptr);
    EXPECT_EQ(pool.GpuCopyUsable(), 0u);
}
