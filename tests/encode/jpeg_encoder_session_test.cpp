// The runtime stand-in's encoder behind the SDK encode calls, driven directly (both builds, so
// the sanitizers see its bitstream and plane handling): set-up checks, the frame request, the
// bitstream bounds, too-small answers, sync points and the capability answer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/vmq/vmq_jpeg_session.h"

namespace {

namespace Jpeg = VmqStandIn::Jpeg;

vmqSession Session(uintptr_t n) { return reinterpret_cast<vmqSession>(n); }

vmqVideoParam Params(uint32_t fourcc, uint16_t w, uint16_t h, uint16_t quality)
{
    vmqVideoParam par = {};
    vmqInfoMFX& mfx = *vmqVideoParamMfx(&par);
    mfx.CodecId = VMQ_CODEC_JPEG;
    mfx.CodecProfile = VMQ_PROFILE_JPEG_BASELINE;
    mfx.Quality = quality;
    mfx.FrameInfo.FourCC = fourcc;
    mfx.FrameInfo.Width = uint16_t((w + 15) & ~15);
    mfx.FrameInfo.Height = uint16_t((h + 1) & ~1);
    mfx.FrameInfo.CropW = w;
    mfx.FrameInfo.CropH = h;
    par.IOPattern = VMQ_IOPATTERN_IN_SYSTEM_MEMORY;
    return par;
}

// An NV12 surface of its own memory, mid-grey with a ramp.
struct Nv12Surface {
    Nv12Surface(uint16_t w, uint16_t h, uint16_t pitch) : bytes(size_t(pitch) * h * 3 / 2)
    {
        for (size_t i = 0; i < size_t(pitch) * h; ++i)
            bytes[i] = uint8_t(i % pitch);
        for (size_t i = size_t(pitch) * h; i < bytes.size(); ++i)
            bytes[i] = 128;
        s.Info.FourCC = VMQ_FOURCC_NV12;
        s.Info.Width = w;
        s.Info.Height = h;
        s.Data.Pitch = pitch;
        s.Data.Y = bytes.data();
        s.Data.UV = bytes.data() + size_t(pitch) * h;
    }
    std::vector<uint8_t> bytes;
    vmqFrameSurface s = {};
};

class JpegSessionTest : public ::testing::Test {
protected:
    void SetUp() override { Jpeg::Configure(nullptr); }
    void TearDown() override
    {
        Jpeg::DropSession(Session(1));
        Jpeg::DropSession(Session(2));
    }
};

TEST_F(JpegSessionTest, SetUpChecksTheParameters)
{
    struct Case {
        const char* what;
        void (*change)(vmqVideoParam&);
        vmqStatus expected;
    };
    const Case cases[] = {
        {"as the encoder sends them", [](vmqVideoParam&) {}, VMQ_ERR_NONE},
        {"another codec", [](vmqVideoParam& p) { vmqVideoParamMfx(&p)->CodecId = VMQ_MAKE_FOURCC('A', 'V', 'C', ' '); }, VMQ_ERR_UNSUPPORTED},
        {"another profile", [](vmqVideoParam& p) { vmqVideoParamMfx(&p)->CodecProfile = 2; }, VMQ_ERR_UNSUPPORTED},
        {"RGB input", [](vmqVideoParam& p) { vmqVideoParamMfx(&p)->FrameInfo.FourCC = VMQ_FOURCC_RGB4; }, VMQ_ERR_UNSUPPORTED},
        {"quality 0", [](vmqVideoParam& p) { vmqVideoParamMfx(&p)->Quality = 0; }, VMQ_ERR_REJECTED},
        {"quality 101", [](vmqVideoParam& p) { vmqVideoParamMfx(&p)->Quality = 101; }, VMQ_ERR_REJECTED},
        {"crop beyond the frame", [](vmqVideoParam& p) { vmqVideoParamMfx(&p)->FrameInfo.CropW = 65; }, VMQ_ERR_REJECTED},
        {"empty crop", [](vmqVideoParam& p) { vmqVideoParamMfx(&p)->FrameInfo.CropH = 0; }, VMQ_ERR_REJECTED},
        {"side beyond the maximum", [](vmqVideoParam& p) { vmqVideoParamMfx(&p)->FrameInfo.Width = Jpeg::kMaxSide + 16; }, VMQ_ERR_REJECTED},
        {"no memory pattern", [](vmqVideoParam& p) { p.IOPattern = 0; }, VMQ_ERR_REJECTED},
    };
    for (const Case& c : cases) {
        vmqVideoParam par = Params(VMQ_FOURCC_NV12, 64, 48, 90);
        c.change(par);
        EXPECT_EQ(Jpeg::Init(Session(1), &par, nullptr), c.expected) << c.what;
        Jpeg::Close(Session(1));
    }
    vmqVideoParam par = Params(VMQ_FOURCC_NV12, 64, 48, 90);
    ASSERT_EQ(Jpeg::Init(Session(1), &par, nullptr), VMQ_ERR_NONE);
    EXPECT_EQ(Jpeg::Init(Session(1), &par, nullptr), VMQ_ERR_REJECTED);  // close or reset first
    EXPECT_EQ(Jpeg::Init(Session(1), nullptr, nullptr), VMQ_ERR_NULL_PTR);
    // Frames in video memory are reached only through an allocator.
    par.IOPattern = VMQ_IOPATTERN_IN_VIDEO_MEMORY;
    EXPECT_EQ(Jpeg::Init(Session(2), &par, nullptr), VMQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(Jpeg::Close(Session(1)), VMQ_ERR_NONE);
    EXPECT_EQ(Jpeg::Close(Session(1)), VMQ_ERR_NOT_INITIALIZED);
}

TEST_F(JpegSessionTest, FrameRequestAndCapability)
{
    vmqVideoParam par = Params(VMQ_FOURCC_YUY2, 100, 50, 90);
    par.AsyncDepth = 3;
    vmqFrameAllocRequest request = {};
    ASSERT_EQ(Jpeg::QueryIOSurf(&par, &request), VMQ_ERR_NONE);
    EXPECT_EQ(request.Info.FourCC, VMQ_FOURCC_YUY2);
    EXPECT_EQ(request.Info.Width, 112);
    EXPECT_EQ(request.Info.CropW, 100);
    EXPECT_EQ(request.Type, VMQ_MEMTYPE_EXTERNAL_FRAME | VMQ_MEMTYPE_FROM_ENCODE | VMQ_MEMTYPE_SYSTEM_MEMORY);
    EXPECT_EQ(request.NumFrameMin, 1);
    EXPECT_EQ(request.NumFrameSuggested, 3);
    EXPECT_EQ(Jpeg::QueryIOSurf(nullptr, &request), VMQ_ERR_NULL_PTR);

    vmqVideoParam cap = {};
    ASSERT_EQ(Jpeg::Query(nullptr, &cap), VMQ_ERR_NONE);
    EXPECT_EQ(vmqVideoParamMfx(&cap)->FrameInfo.Width, Jpeg::kMaxSide);
    EXPECT_EQ(vmqVideoParamMfx(&cap)->FrameInfo.Height, Jpeg::kMaxSide);
    EXPECT_EQ(vmqVideoParamMfx(&cap)->CodecProfile, 1 << VMQ_PROFILE_JPEG_BASELINE);
    VmqStandInJpegBehaviour partial = {};
    partial.queryStatus = VMQ_WRN_PARTIAL;
    Jpeg::Configure(&partial);
    EXPECT_EQ(Jpeg::Query(nullptr, &cap), VMQ_WRN_PARTIAL);
}

TEST_F(JpegSessionTest, EncodesIntoTheBitstreamWithinItsBounds)
{
    vmqVideoParam par = Params(VMQ_FOURCC_NV12, 40, 30, 75);
    ASSERT_EQ(Jpeg::Init(Session(1), &par, nullptr), VMQ_ERR_NONE);
    Nv12Surface surface(48, 30, 64);
    std::vector<uint8_t> buffer(4096, 0xCC);
    vmqBitstream bs = {};
    bs.Data = buffer.data();
    bs.MaxLength = 4096;
    bs.DataOffset = 10;  // appended after what is already there
    bs.DataLength = 6;
    vmqSyncPoint point = nullptr;
    ASSERT_EQ(Jpeg::EncodeFrameAsync(Session(1), nullptr, nullptr, &surface.s, &bs, &point), VMQ_ERR_NONE);
    ASSERT_NE(point, nullptr);
    EXPECT_GT(bs.DataLength, 6u + 600);
    EXPECT_EQ(buffer[16], 0xFF);
    EXPECT_EQ(buffer[17], 0xD8);
    EXPECT_EQ(buffer[15], 0xCC);
    EXPECT_EQ(buffer[10 + bs.DataLength], 0xCC);  // nothing past the stream

    vmqStatus status = VMQ_ERR_UNKNOWN;
    EXPECT_FALSE(Jpeg::Sync(Session(1), reinterpret_cast<vmqSyncPoint>(&bs), &status));  // not an encode's
    EXPECT_TRUE(Jpeg::Sync(Session(2), point, &status));
    EXPECT_EQ(status, VMQ_ERR_NOT_FOUND);  // another session's
    EXPECT_TRUE(Jpeg::Sync(Session(1), point, &status));
    EXPECT_EQ(status, VMQ_ERR_NONE);
    EXPECT_FALSE(Jpeg::Sync(Session(1), point, &status));  // answered once

    vmqEncodeStat stat = {};
    ASSERT_EQ(Jpeg::GetEncodeStat(Session(1), &stat), VMQ_ERR_NONE);
    EXPECT_EQ(stat.NumFrame, 1u);
    EXPECT_EQ(stat.NumBit, uint64_t(bs.DataLength - 6) * 8);

    // Offsets beyond the capacity, null records, an encoder never set up.
    bs.DataOffset = 4000;
    bs.DataLength = 100;
    EXPECT_EQ(Jpeg::EncodeFrameAsync(Session(1), nullptr, nullptr, &surface.s, &bs, &point), VMQ_ERR_REJECTED);
    EXPECT_EQ(Jpeg::EncodeFrameAsync(Session(1), nullptr, nullptr, nullptr, &bs, &point), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(Jpeg::EncodeFrameAsync(Session(2), nullptr, nullptr, &surface.s, &bs, &point), VMQ_ERR_NOT_INITIALIZED);
    // A pitch below the picture's row, a surface smaller than the picture.
    bs.DataOffset = bs.DataLength = 0;
    surface.s.Data.Pitch = 32;
    EXPECT_EQ(Jpeg::EncodeFrameAsync(Session(1), nullptr, nullptr, &surface.s, &bs, &point), VMQ_ERR_REJECTED);
    surface.s.Data.Pitch = 64;
    surface.s.Info.Height = 20;
    EXPECT_EQ(Jpeg::EncodeFrameAsync(Session(1), nullptr, nullptr, &surface.s, &bs, &point), VMQ_ERR_REJECTED);
}

TEST_F(JpegSessionTest, TooSmallBitstreamIsAnsweredAndTheReportedSizeHoldsTheFrame)
{
    vmqVideoParam par = Params(VMQ_FOURCC_NV12, 16, 2, 100);
    ASSERT_EQ(Jpeg::Init(Session(1), &par, nullptr), VMQ_ERR_NONE);
    Nv12Surface surface(16, 2, 16);
    std::vector<uint8_t> small(128);
    vmqBitstream bs = {};
    bs.Data = small.data();
    bs.MaxLength = 128;
    vmqSyncPoint point = nullptr;
    EXPECT_EQ(Jpeg::EncodeFrameAsync(Session(1), nullptr, nullptr, &surface.s, &bs, &point), VMQ_ERR_NOT_ENOUGH_BUFFER);
    EXPECT_EQ(bs.DataLength, 0u);
    EXPECT_EQ(point, nullptr);

    vmqVideoParam current = {};
    ASSERT_EQ(Jpeg::GetVideoParam(Session(1), &current), VMQ_ERR_NONE);
    const uint32_t room = uint32_t(vmqVideoParamMfx(&current)->BufferSizeInKB) * 1000;
    ASSERT_GT(room, 128u);
    std::vector<uint8_t> grown(room);
    bs.Data = grown.data();
    bs.MaxLength = room;
    EXPECT_EQ(Jpeg::EncodeFrameAsync(Session(1), nullptr, nullptr, &surface.s, &bs, &point), VMQ_ERR_NONE);
    VmqStandInJpegRecord record = {};
    Jpeg::GetRecord(&record);
    EXPECT_EQ(record.tooSmallAnswers, 1u);
    EXPECT_EQ(record.framesEncoded, 1u);
}

// Frames in video memory: the surface carries only a memory id, which the caller's allocator
// locks for the encode and unlocks after it.
struct LockingAllocator {
    static vmqStatus Lock(void* pthis, vmqMemId mid, vmqFrameData* data)
    {
        auto* self = static_cast<LockingAllocator*>(pthis);
        ++self->locks;
        if (mid != self->frame->s.Data.MemId)
            return VMQ_ERR_INVALID_HANDLE;
        data->Y = self->frame->s.Data.Y;
        data->UV = self->frame->s.Data.UV;
        data->Pitch = self->frame->s.Data.Pitch;
        return self->lockStatus;
    }
    static vmqStatus Unlock(void* pthis, vmqMemId, vmqFrameData* data)
    {
        ++static_cast<LockingAllocator*>(pthis)->unlocks;
        data->Y = data->UV = nullptr;
        return VMQ_ERR_NONE;
    }
    Nv12Surface* frame = nullptr;
    vmqStatus lockStatus = VMQ_ERR_NONE;
    int locks = 0, unlocks = 0;
};

TEST_F(JpegSessionTest, VideoMemoryFramesAreLockedThroughTheAllocator)
{
    Nv12Surface planes(32, 16, 64);
    planes.s.Data.MemId = reinterpret_cast<vmqMemId>(uintptr_t(0x77));
    LockingAllocator context;
    context.frame = &planes;
    vmqFrameAllocator table = {};
    table.pthis = &context;
    table.Lock = LockingAllocator::Lock;
    table.Unlock = LockingAllocator::Unlock;

    vmqVideoParam par = Params(VMQ_FOURCC_NV12, 32, 16, 80);
    par.IOPattern = VMQ_IOPATTERN_IN_VIDEO_MEMORY;
    ASSERT_EQ(Jpeg::Init(Session(1), &par, &table), VMQ_ERR_NONE);
    vmqFrameSurface surface = {};
    surface.Info = planes.s.Info;
    surface.Data.MemId = planes.s.Data.MemId;
    std::vector<uint8_t> out(8192);
    vmqBitstream bs = {};
    bs.Data = out.data();
    bs.MaxLength = uint32_t(out.size());
    vmqSyncPoint point = nullptr;
    ASSERT_EQ(Jpeg::EncodeFrameAsync(Session(1), &table, nullptr, &surface, &bs, &point), VMQ_ERR_NONE);
    EXPECT_EQ(context.locks, 1);
    EXPECT_EQ(context.unlocks, 1);
    EXPECT_GT(bs.DataLength, 600u);
    EXPECT_EQ(surface.Data.Y, nullptr);  // the caller's surface is left as it was

    // A failed lock is the encode's answer; no allocator, an invalid handle.
    context.lockStatus = VMQ_ERR_LOCK_MEMORY;
    EXPECT_EQ(Jpeg::EncodeFrameAsync(Session(1), &table, nullptr, &surface, &bs, &point), VMQ_ERR_LOCK_MEMORY);
    EXPECT_EQ(Jpeg::EncodeFrameAsync(Session(1), nullptr, nullptr, &surface, &bs, &point), VMQ_ERR_INVALID_HANDLE);
}

TEST_F(JpegSessionTest, SessionsEncodeConcurrently)
{
    constexpr int kSessions = 4, kFrames = 20;
    std::vector<int> encoded(kSessions, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kSessions; ++t)
        threads.emplace_back([t, &encoded] {
            const vmqSession session = Session(100 + t);
            vmqVideoParam par = Params(VMQ_FOURCC_NV12, 32, 16, uint16_t(50 + t));
            if (Jpeg::Init(session, &par, nullptr) != VMQ_ERR_NONE)
                return;
            Nv12Surface surface(32, 16, 32);
            std::vector<uint8_t> out(8192);
            for (int i = 0; i < kFrames; ++i) {
                vmqBitstream bs = {};
                bs.Data = out.data();
                bs.MaxLength = uint32_t(out.size());
                vmqSyncPoint point = nullptr;
                vmqStatus status = VMQ_ERR_UNKNOWN;
                if (Jpeg::EncodeFrameAsync(session, nullptr, nullptr, &surface.s, &bs, &point) == VMQ_ERR_NONE &&
                    Jpeg::Sync(session, point, &status) && status == VMQ_ERR_NONE && out[0] == 0xFF)
                    ++encoded[t];
            }
            Jpeg::Close(session);
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kSessions; ++t)
        EXPECT_EQ(encoded[t], kFrames) << t;
}

}  // namespace
