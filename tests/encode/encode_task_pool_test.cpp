// The encode task pool on a session of the test's own (sync answers scripted per point), the
// frame loads into surfaces, and the EXIF insertion after the start-of-image marker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "encode/encode_task_pool.h"
#include "encode/jpeg_encoder_exif.h"

namespace {

// Sync points are small integers; each answers its scripted status (0 when none) and logs.
class ScriptedSession : public EncTaskSession {
public:
    // The call is logged before its answer is looked up, so a failing or busy poll is recorded
    // too. Using find keeps an unscripted point from being added to the map, and a point gives the
    // same answer however often it is asked.
    vmqStatus SyncOperation(vmqSyncPoint syncp, uint32_t wait) override
    {
        calls.push_back({syncp, wait});
        auto found = answers.find(syncp);
        return found == answers.end() ? VMQ_ERR_NONE : found->second;
    }
    std::map<vmqSyncPoint, vmqStatus> answers;
    std::vector<std::pair<vmqSyncPoint, uint32_t>> calls;
};

// The value only has to compare equal to itself; nothing here dereferences it. Points start at 1
// because Point(0) would be a null pointer, which is how a free task looks.
vmqSyncPoint Point(uintptr_t n) { return reinterpret_cast<vmqSyncPoint>(n); }

TEST(EncodeTaskPool, InitRejectsMissingSessionAndEmptySizes)
{
    ScriptedSession session;
    CEncTaskPool pool;
    EXPECT_EQ(pool.Init(nullptr, 1, 64), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(pool.Init(&session, 0, 64), VMQ_ERR_NOT_FOUND);
    EXPECT_EQ(pool.Init(&session, 1, 0), VMQ_ERR_NOT_FOUND);
    EncTask* task = nullptr;
    // None of the three failed Init calls may leave the pool half set up, so each operation still
    // reports it as uninitialised.
    EXPECT_EQ(pool.GetFreeTask(&task), VMQ_ERR_NOT_INITIALIZED);
    EXPECT_EQ(pool.SynchronizeFirstTask(&task), VMQ_ERR_NOT_INITIALIZED);
    EXPECT_EQ(pool.CompleteFirstTask(), VMQ_ERR_NOT_INITIALIZED);
    // The null argument is checked before the pool's state: the same uninitialised pool answered
    // VMQ_ERR_NOT_INITIALIZED for a valid pointer.
    EXPECT_EQ(pool.GetFreeTask(nullptr), VMQ_ERR_NULL_PTR);
}

TEST(EncodeTaskPool, GrowsByOneWhenEveryTaskIsBusyAndKeepsEarlierTasksInPlace)
{
    ScriptedSession session;
    CEncTaskPool pool;
    ASSERT_EQ(pool.Init(&session, 1, 64), VMQ_ERR_NONE);
    EncTask* first = nullptr;
    ASSERT_EQ(pool.GetFreeTask(&first), VMQ_ERR_NONE);
    EXPECT_EQ(first->bitstream.MaxLength, 64u);
    EXPECT_EQ(pool.GetFreeTask(&first), VMQ_ERR_NONE);  // still free: the same task
    // Setting the sync point is what makes a task busy. GetFreeTask reserves nothing, so a caller
    // that does not set it gets the same task handed out again.
    first->syncPoint = Point(1);
    // A marker byte, checked after two growths to show that the buffer's content survived them.
    first->bitstream.Data[0] = 0xAB;
    // With the only task busy, no index below the count is free, so the answer is the count
    // itself, 1.
    EXPECT_EQ(pool.GetFreeTaskIndex(), 1u);

    EncTask* second = nullptr;
    ASSERT_EQ(pool.GetFreeTask(&second), VMQ_ERR_NONE);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->syncPoint, nullptr);
    EXPECT_EQ(second->bitstream.MaxLength, 64u);
    EXPECT_EQ(pool.TaskCount(), 2u);
    // The encode in flight still owns its task after the growth.
    second->syncPoint = Point(2);
    // Both tasks are busy now, so this grows the pool from 2 to 3. The pointer first is still
    // dereferenced below, so growth must not move existing tasks: a caller holds such a pointer
    // for as long as its encode runs.
    EncTask* third = nullptr;
    ASSERT_EQ(pool.GetFreeTask(&third), VMQ_ERR_NONE);
    EXPECT_EQ(first->syncPoint, Point(1));
    EXPECT_EQ(first->bitstream.Data[0], 0xAB);
    EXPECT_EQ(pool.TaskCount(), 3u);
}

TEST(EncodeTaskPool, CompletesOnlySynchronisedTasksInRoundRobinOrder)
{
    ScriptedSession session;
    CEncTaskPool pool;
    ASSERT_EQ(pool.Init(&session, 3, 16), VMQ_ERR_NONE);
    EncTask* task = nullptr;
    EXPECT_EQ(pool.SynchronizeFirstTask(&task), VMQ_ERR_NOT_FOUND);  // nothing encoded yet

    std::vector<EncTask*> tasks;
    for (uintptr_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(pool.GetFreeTask(&task), VMQ_ERR_NONE);
        task->syncPoint = Point(i);
        // Stands for five bytes written by an encode, so that the reset to 0 on completion can be
        // seen.
        task->bitstream.DataLength = 5;
        tasks.push_back(task);
    }
    // Completing frees the oldest task for reuse, so it is refused until that task has been
    // synchronised; otherwise output still being written could be overwritten.
    EXPECT_EQ(pool.CompleteFirstTask(), VMQ_ERR_UNKNOWN);  // never synchronised: kept
    EXPECT_EQ(tasks[0]->syncPoint, Point(1));

    ASSERT_EQ(pool.SynchronizeFirstTask(&task), VMQ_ERR_NONE);
    EXPECT_EQ(task, tasks[0]);
    // The oldest task's own sync point gets the full wait, unlike the dependencies of an aborted
    // encode, which are asked with a wait of 0.
    EXPECT_EQ(session.calls.back().second, kTaskSyncWaitMs);
    ASSERT_EQ(pool.CompleteFirstTask(), VMQ_ERR_NONE);
    EXPECT_EQ(tasks[0]->syncPoint, nullptr);
    EXPECT_EQ(tasks[0]->bitstream.DataLength, 0u);
    // Completion moves the reading position on by one, from index 0 to 1. It does not depend on
    // where the next free task is.
    EXPECT_EQ(pool.CurrentIndex(), 1u);

    // The freed first task takes the next encode; it is read after the two older ones.
    ASSERT_EQ(pool.GetFreeTask(&task), VMQ_ERR_NONE);
    EXPECT_EQ(task, tasks[0]);
    task->syncPoint = Point(4);
    // The ring is now read from index 1: points 2 and 3 sit at indices 1 and 2, then reading wraps
    // to index 0, where point 4 reused the first task. Index order alone would wrongly give 4
    // first.
    const vmqSyncPoint expected[] = {Point(2), Point(3), Point(4)};
    for (vmqSyncPoint point : expected) {
        ASSERT_EQ(pool.SynchronizeFirstTask(&task), VMQ_ERR_NONE);
        EXPECT_EQ(session.calls.back().first, point);
        ASSERT_EQ(pool.CompleteFirstTask(), VMQ_ERR_NONE);
    }
    // Nothing outstanding: the next encode goes to the first free task, which is read next.
    ASSERT_EQ(pool.GetFreeTask(&task), VMQ_ERR_NONE);
    // The loop completed indices 1, 2 and 0, so reading has moved past the slots it emptied. The
    // check goes by sync point, so it holds whichever task was handed out, as long as the next
    // synchronise finds it.
    task->syncPoint = Point(5);
    ASSERT_EQ(pool.SynchronizeFirstTask(&task), VMQ_ERR_NONE);
    EXPECT_EQ(session.calls.back().first, Point(5));
}

TEST(EncodeTaskPool, AbortedEncodeSettlesItsDependencies)
{
    struct Case {
        vmqStatus dependencyAnswer;
        vmqStatus expected;
        size_t dependenciesLeft;
    };
    // In both rows the encode itself is rejected and point 11 is settled; only the answer of point
    // 12 differs. In the second row 11 is dropped from the list and 12 stays, so a later call can
    // ask for it again.
    const Case cases[] = {
        {VMQ_ERR_NONE, VMQ_ERR_REJECTED, 0},            // all settled: the abort is reported
        {VMQ_WRN_DEVICE_BUSY, VMQ_WRN_DEVICE_BUSY, 1},  // the second one is not done: its status
    };
    // A new session and pool for each row keep the call log and the remaining dependencies from
    // carrying over.
    for (const Case& c : cases) {
        ScriptedSession session;
        session.answers[Point(1)] = VMQ_ERR_REJECTED;
        session.answers[Point(11)] = VMQ_ERR_NONE;
        session.answers[Point(12)] = c.dependencyAnswer;
        CEncTaskPool pool;
        ASSERT_EQ(pool.Init(&session, 1, 16), VMQ_ERR_NONE);
        EncTask* task = nullptr;
        ASSERT_EQ(pool.GetFreeTask(&task), VMQ_ERR_NONE);
        task->syncPoint = Point(1);
        task->dependencies = {Point(11), Point(12)};
        EncTask* out = nullptr;
        EXPECT_EQ(pool.SynchronizeFirstTask(&out), c.expected);
        EXPECT_EQ(task->dependencies.size(), c.dependenciesLeft);
        EXPECT_EQ(session.calls.back().second, 0u);  // dependencies are only polled
        // A synchronise that ended in an error does not count as one, so the task cannot be
        // completed in either row.
        EXPECT_EQ(pool.CompleteFirstTask(), VMQ_ERR_UNKNOWN);
    }
    // Without dependencies the abort (or a timeout) is returned as it stands.
    ScriptedSession session;
    session.answers[Point(1)] = VMQ_ERR_REJECTED;
    CEncTaskPool pool;
    ASSERT_EQ(pool.Init(&session, 1, 16), VMQ_ERR_NONE);
    EncTask* task = nullptr;
    ASSERT_EQ(pool.GetFreeTask(&task), VMQ_ERR_NONE);
    task->syncPoint = Point(1);
    EXPECT_EQ(pool.SynchronizeFirstTask(&task), VMQ_ERR_REJECTED);
    // Exactly one call: with no dependencies there is nothing to poll, and the rejected point is
    // not asked again.
    EXPECT_EQ(session.calls.size(), 1u);
}

TEST(EncodeTaskPool, ExtendingABitstreamKeepsItsUnreadBytesAtOffsetZero)
{
    vmqBitstream bs = {};
    bs.Data = static_cast<uint8_t*>(std::calloc(8, 1));
    bs.MaxLength = 8;
    // The literal has exactly eight characters and its terminator is not copied. With offset 2 and
    // length 5 the unread part is ABCDE; "xx" lies before it and "y" after it.
    std::memcpy(bs.Data, "xxABCDEy", 8);
    bs.DataOffset = 2;
    bs.DataLength = 5;
    EXPECT_EQ(ExtendBitstreamBuffer(nullptr, 16), VMQ_ERR_NULL_PTR);
    // The new size must be larger than the present one, so 8 for an 8-byte buffer is refused. The
    // buffer stays usable, as the next call shows.
    EXPECT_EQ(ExtendBitstreamBuffer(&bs, 8), VMQ_ERR_UNSUPPORTED);
    ASSERT_EQ(ExtendBitstreamBuffer(&bs, 16), VMQ_ERR_NONE);
    EXPECT_EQ(bs.MaxLength, 16u);
    EXPECT_EQ(bs.DataOffset, 0u);
    EXPECT_EQ(bs.DataLength, 5u);
    EXPECT_EQ(std::memcmp(bs.Data, "ABCDE", 5), 0);
    FreeBitstreamBuffer(&bs);
    EXPECT_EQ(bs.Data, nullptr);
}

TEST(EncodeTaskPool, FindsTheFirstUnlockedSurface)
{
    vmqFrameSurface s[3] = {};
    s[0].Data.Locked = 1;
    s[1].Data.Locked = 2;
    // A lock count of 1 or 2 alike means the surface is in use; only 0 counts as free.
    EXPECT_EQ(FindFreeSurface(s, 3), 2);
    // The count bounds the search: the free surface at index 2 is outside the first two.
    EXPECT_EQ(FindFreeSurface(s, 2), kNoFreeSurface);
    EXPECT_EQ(FindFreeSurface(nullptr, 3), kNoFreeSurface);
    EXPECT_EQ(FindFreeSurface(s, 0), kNoFreeSurface);
    EXPECT_EQ(WaitForFreeSurface(s, 3), 2);
}

// A surface with its own planes, pitch wider than the picture.
struct TestSurface {
    // Each plane gets pitch x height bytes, which is more than 4:2:0 chroma needs. The zero fill
    // makes stray writes into row padding visible. The surface holds raw pointers into the two
    // vectors, so it must be used in place: a copy would still point at the first object's planes.
    // For YUY2 the pitch must be at least twice the width.
    TestSurface(uint32_t fourcc, uint16_t w, uint16_t h, uint16_t pitch) : luma(size_t(pitch) * h, 0), chroma(size_t(pitch) * h, 0)
    {
        s.Info.FourCC = fourcc;
        s.Info.Width = w;
        s.Info.Height = h;
        s.Info.CropW = w;
        s.Info.CropH = h;
        s.Data.Pitch = pitch;
        s.Data.Y = luma.data();
        // UV and U share their field.
        if (fourcc == VMQ_FOURCC_YV12) {
            // YV12 stores V before U. For a 4 x 2 surface at pitch 16 the chroma buffer is 32
            // bytes, so V starts at 0 and U at 16.
            s.Data.V = chroma.data();
            s.Data.U = chroma.data() + chroma.size() / 2;
        } else {
            s.Data.UV = chroma.data();
        }
    }
    vmqFrameSurface s = {};
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;
};

// A mapped frame: padded pitch, chroma after an aligned height, bytes numbered by position.
struct MappedFrame {
    MappedFrame(uint16_t w, uint16_t h, uint32_t pitch, uint32_t chromaRows, uint32_t chromaAt)
        : bytes(size_t(chromaAt) + size_t(pitch) * chromaRows)
    {
        // Seven is odd, so the first 251 bytes are all different and a copy from a wrong position
        // shows. Beyond that, the i / 251 term keeps bytes 256 positions apart from being equal.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + i / 251);
        frame = EncodeFrame{bytes.data(), uint32_t(bytes.size()), w, h, pitch, chromaAt};
    }
    std::vector<uint8_t> bytes;
    EncodeFrame frame;
};

TEST(EncodeTaskPool, Nv12LoadFollowsTheFramePitchAndChromaOffset)
{
    // 6 x 4 picture mapped at pitch 16 with chroma after 8 rows (a GPU copy's aligned texture).
    MappedFrame mapped(6, 4, 16, 2, 16 * 8);
    // The surface pitch of 32 differs from the frame's 16, so a load that copied the plane as one
    // block would put every row after the first in the wrong place.
    TestSurface surface(VMQ_FOURCC_NV12, 6, 4, 32);
    ASSERT_EQ(LoadNv12Frame(&surface.s, &mapped.frame), VMQ_ERR_NONE);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(surface.luma[y * 32 + x], mapped.bytes[y * 16 + x]) << x << "," << y;
    // NV12 chroma has half the rows, but each row is still 6 bytes wide, because it holds three
    // interleaved U and V pairs.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(surface.chroma[y * 32 + x], mapped.bytes[16 * 8 + y * 16 + x]) << x << "," << y;
    // The source byte at position 6 is 42, so copying even one byte of the frame's padding would
    // show here.
    EXPECT_EQ(surface.luma[6], 0);  // nothing beyond the picture's row
}

TEST(EncodeTaskPool, Yv12AndYuy2LoadsFollowTheFramePitch)
{
    // YV12 4 x 2 at pitch 8: V rows (pitch 4) from 16, U rows after them.
    MappedFrame yv12(4, 2, 8, 1, 16);
    TestSurface planar(VMQ_FOURCC_YV12, 4, 2, 16);
    ASSERT_EQ(LoadYv12Frame(&planar.s, &yv12.frame), VMQ_ERR_NONE);
    // Second row, fourth pixel: position 16 + 3 in the surface comes from 8 + 3 in the frame.
    EXPECT_EQ(planar.luma[16 + 3], yv12.bytes[8 + 3]);
    EXPECT_EQ(planar.s.Data.V[1], yv12.bytes[16 + 1]);
    // One V row of 4 bytes starts at 16, so U starts at 20 and its second byte is at 21.
    EXPECT_EQ(planar.s.Data.U[1], yv12.bytes[16 + 4 + 1]);

    // YUY2 4 x 3 at pitch 12.
    MappedFrame yuy2(4, 3, 12, 0, 36);
    TestSurface packed(VMQ_FOURCC_YUY2, 4, 3, 8);
    ASSERT_EQ(LoadYuy2Frame(&packed.s, &yuy2.frame), VMQ_ERR_NONE);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(packed.luma[y * 8 + x], yuy2.bytes[y * 12 + x]);
}

TEST(EncodeTaskPool, LoadsRefuseFramesThatDoNotCoverThePicture)
{
    struct Case {
        const char* what;
        uint16_t width, height;
        // Zero for pitch or chromaAt stands for the packed layout: the pitch is the width and the
        // chroma follows the luma. For the padded row, 4 x 8 = 32 luma bytes, one full chroma row
        // of 8 and a last one of 6 give 46. With chroma at 40 the same sum is 54, more than the 50
        // given.
        uint32_t pitch, chromaAt, size;
        vmqStatus expected;
    };
    // The surface's picture is 6 x 4 NV12; a packed frame of it is 36 bytes.
    const Case cases[] = {
        {"packed, exact size", 6, 4, 0, 0, 36, VMQ_ERR_NONE},
        {"one byte short", 6, 4, 0, 0, 35, VMQ_ERR_REJECTED},
        {"narrower than the picture", 4, 4, 0, 0, 36, VMQ_ERR_REJECTED},
        {"shorter than the picture", 6, 2, 0, 0, 36, VMQ_ERR_REJECTED},
        {"pitch below the width", 6, 4, 5, 0, 36, VMQ_ERR_REJECTED},
        {"chroma inside the luma", 6, 4, 0, 12, 36, VMQ_ERR_REJECTED},
        {"chroma past the end", 6, 4, 8, 40, 50, VMQ_ERR_REJECTED},
        {"padded, last row unpadded", 6, 4, 8, 32, 46, VMQ_ERR_NONE},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.size, 1);
        EncodeFrame frame{bytes.data(), c.size, c.width, c.height, c.pitch, c.chromaAt};
        TestSurface surface(VMQ_FOURCC_NV12, 6, 4, 32);
        EXPECT_EQ(LoadNv12Frame(&surface.s, &frame), c.expected) << c.what;
    }
    TestSurface surface(VMQ_FOURCC_NV12, 6, 4, 32);
    EXPECT_EQ(LoadNv12Frame(&surface.s, nullptr), VMQ_ERR_NULL_PTR);
    // The size claims 36 bytes but the pointer is null, so the pointer has to be checked on its
    // own.
    EncodeFrame empty{nullptr, 36, 6, 4, 0, 0};
    EXPECT_EQ(LoadNv12Frame(&surface.s, &empty), VMQ_ERR_NULL_PTR);
    // A YUY2 row is 2 bytes a pixel: 6 x 4 needs 48.
    std::vector<uint8_t> bytes(47);
    EncodeFrame shortYuy2{bytes.data(), 47, 6, 4, 0, 0};
    TestSurface packed(VMQ_FOURCC_YUY2, 6, 4, 16);
    EXPECT_EQ(LoadYuy2Frame(&packed.s, &shortYuy2), VMQ_ERR_REJECTED);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

TEST(JpegExifInsertion, PutsTheBlockRightAfterStartOfImage)
{
    const std::vector<uint8_t> jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x01, 0xFF, 0xD9});
    // The segment length 0x0004 counts its own two bytes and the two payload bytes, but not the
    // marker.
    std::vector<uint8_t> app1 = Bytes({0xFF, 0xE1, 0x00, 0x04, 0xAA, 0xBB});
    ExifBlock block{app1.data(), uint32_t(app1.size()), uint32_t(app1.size())};
    const std::vector<uint8_t> expected = Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xDB, 0x01, 0xFF, 0xD9});

    for (uint32_t capacity : {16u, 7u}) {  // room in place; no room: a new buffer of the exact length
        // The buffer comes from malloc because the call may replace it. Whichever buffer is in
        // bytes afterwards is released with free.
        auto* buffer = static_cast<uint8_t*>(std::malloc(capacity));
        std::memcpy(buffer, jpeg.data(), jpeg.size());
        uint8_t* bytes = buffer;
        uint32_t length = uint32_t(jpeg.size()), cap = capacity;
        ASSERT_EQ(InsertExifAfterSoi(&bytes, &block, &length, &cap), VMQ_ERR_NONE);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), expected) << capacity;
        // 7 stream bytes plus 6 block bytes make 13. A capacity of 16 holds them and stays as it
        // is; a capacity of 7 does not, and becomes 13.
        EXPECT_EQ(cap, capacity == 16 ? 16u : 13u);
        EXPECT_EQ(bytes == buffer, capacity == 16);
        std::free(bytes);
    }
}

TEST(JpegExifInsertion, RefusesWhatIsNoJpeg)
{
    std::vector<uint8_t> app1 = Bytes({0xFF, 0xE1, 0x00, 0x02});
    ExifBlock block{app1.data(), 4, 4};
    struct Case {
        std::vector<uint8_t> stream;
        uint32_t length;
        vmqStatus expected;
    };
    // The first row is the control: the same four bytes with a correct length are accepted, so the
    // rejections below come from the changed byte or length alone.
    const Case cases[] = {
        {Bytes({0xFF, 0xD8, 0xFF, 0xD9}), 4, VMQ_ERR_NONE},
        {Bytes({0x00, 0xD8, 0xFF, 0xD9}), 4, VMQ_ERR_REJECTED},  // no start of image
        {Bytes({0xFF, 0xD8, 0xFF, 0xD9}), 1, VMQ_ERR_REJECTED},  // shorter than the marker
        {Bytes({0xFF, 0xD8, 0xFF, 0xD9}), 9, VMQ_ERR_REJECTED},  // length beyond the buffer
    };
    for (const Case& c : cases) {
        auto* buffer = static_cast<uint8_t*>(std::malloc(c.stream.size()));
        std::memcpy(buffer, c.stream.data(), c.stream.size());
        // The capacity is the true size of the allocation, 4, so a length of 9 contradicts it and
        // must be refused before anything is read.
        uint32_t length = c.length, capacity = uint32_t(c.stream.size());
        EXPECT_EQ(InsertExifAfterSoi(&buffer, &block, &length, &capacity), c.expected);
        std::free(buffer);
    }
    uint32_t length = 4, capacity = 4;
    EXPECT_EQ(InsertExifAfterSoi(nullptr, &block, &length, &capacity), VMQ_ERR_NULL_PTR);
}

}  // namespace
