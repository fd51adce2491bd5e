// The runtime stand-in's video processor, called through the dispatcher as the system calls
// it: frames in system memory by their planes or through a registered allocator, bit-exact
// against results worked out by hand, and the answers to records it does not take.
#include <gtest/gtest.h>

#include <cstring>

#include "encode/sysmem_frame_allocator.h"
#include "platform/d3d11/soft_d3d11.h"
#include "tests/encode/vpp_test_support.h"

using VppTest::Bytes;
using VppTest::FrameCase;
using VppTest::PitchedFrame;
using VppTest::kNV12;
using VppTest::kYUY2;

namespace {

// Both directions are set together, because the runtime refuses a pattern that mixes system memory
// on one side with video memory on the other.
constexpr uint16_t kSystem = VMQ_IOPATTERN_IN_SYSTEM_MEMORY | VMQ_IOPATTERN_OUT_SYSTEM_MEMORY;
constexpr uint16_t kVideo = VMQ_IOPATTERN_IN_VIDEO_MEMORY | VMQ_IOPATTERN_OUT_VIDEO_MEMORY;

// Builds one side of a set-up record. The true picture size goes into the crop fields and the
// rounded one into Width and Height, so the two differ unless the size is already a multiple of
// 16.
vmqFrameInfo Describe(uint32_t fourcc, uint32_t width, uint32_t height)
{
    vmqFrameInfo d = {};
    d.FourCC = fourcc;
    // Rounds up to the next multiple of 16: a width of 6 gives (6 + 15) & ~15 = 16, while 16 stays
    // 16.
    d.Width = uint16_t((width + 15) & ~15u);
    d.Height = uint16_t((height + 15) & ~15u);
    d.CropW = uint16_t(width);
    d.CropH = uint16_t(height);
    d.FrameRateExtN = 30;
    d.FrameRateExtD = 1;
    d.PicStruct = VMQ_PICSTRUCT_PROGRESSIVE;
    d.ChromaFormat = VMQ_CHROMAFORMAT_YUV420;
    return d;
}

// Holds one open session per test, and the extension records that a set-up record points to. They
// are members because the record Params returns carries pointers to them, which must stay valid
// after Params has returned.
class VppRuntime : public VppTest::RuntimeFixture {
protected:
    void SetUp() override
    {
        RuntimeFixture::SetUp();
        vmqVersion version = {};
        version.Major = 1;
        ASSERT_EQ(VMQInit(VMQ_IMPL_HARDWARE | VMQ_IMPL_VIA_D3D11, &version, &session_), VMQ_ERR_NONE);
    }
    void TearDown() override
    {
        // The session is null when VMQInit failed or when a test has closed it itself and cleared
        // the member.
        if (session_)
            VMQClose(session_);
        RuntimeFixture::TearDown();
    }

    // Fills a set-up record for a case. For a turned case it also rewrites the fixture's extension
    // records, so an earlier record with an angle shares them and sees the new values; use one
    // such record at a time.
    vmqVideoParam Params(const FrameCase& c, uint16_t pattern)
    {
        vmqVideoParam par = {};
        par.AsyncDepth = 1;
        par.vpp.In = Describe(c.inFourCC, c.inWidth, c.inHeight);
        par.vpp.Out = Describe(c.outFourCC, c.outWidth, c.outHeight);
        par.IOPattern = pattern;
        // Without a turn no extension is attached: ExtParam stays null and NumExtParam zero,
        // whatever an earlier call left in the members.
        if (c.angle != 0) {
            algorithm_ = VMQ_EXTBUFF_VPP_ROTATION;
            doUse_ = vmqExtVPPDoUse{};
            // The size in each header must cover the whole structure; the refusal test shortens
            // one and gets VMQ_ERR_REJECTED.
            doUse_.Header = {VMQ_EXTBUFF_VPP_DOUSE, sizeof(vmqExtVPPDoUse)};
            doUse_.NumAlg = 1;
            doUse_.AlgList = &algorithm_;
            rotation_ = vmqExtVPPRotation{};
            rotation_.Header = {VMQ_EXTBUFF_VPP_ROTATION, sizeof(vmqExtVPPRotation)};
            rotation_.Angle = uint16_t(c.angle);
            // The array holds pointers to the headers inside the members, so a later change to
            // doUse_ or rotation_ reaches the runtime through the same record.
            ext_[0] = &doUse_.Header;
            ext_[1] = &rotation_.Header;
            par.ExtParam = ext_;
            par.NumExtParam = 2;
        }
        return par;
    }

    // One frame, in to out; the status of the run, then of its sync.
    vmqStatus Run(vmqFrameSurface* in, vmqFrameSurface* out)
    {
        vmqSyncPoint sync = nullptr;
        vmqStatus st = VMQVideoVPP_RunFrameVPPAsync(session_, in, out, nullptr, &sync);
        // A refused frame has nothing to wait for, so its status is returned as it is and no sync
        // call is counted.
        if (st != VMQ_ERR_NONE)
            return st;
        return VMQVideoCORE_SyncOperation(session_, sync, 1000);
    }

    vmqSession session_ = nullptr;
    uint32_t algorithm_ = 0;
    vmqExtVPPDoUse doUse_ = {};
    vmqExtVPPRotation rotation_ = {};
    vmqExtBuffer* ext_[2] = {};
};

// Finds a shared case by its exact name. A misspelt name marks the test as failed but still
// returns the first case, so that the caller has a valid reference to go on with.
const FrameCase& CaseNamed(const char* name)
{
    for (const FrameCase& c : VppTest::FrameCases())
        if (strcmp(c.name, name) == 0)
            return c;
    ADD_FAILURE() << name;
    return VppTest::FrameCases().front();
}

}  // namespace

TEST_F(VppRuntime, FramesInSystemMemoryAreProcessedBitExact)
{
    for (const FrameCase& c : VppTest::FrameCases()) {
        SCOPED_TRACE(c.name);
        vmqVideoParam par = Params(c, kSystem);
        // Each case has its own formats and sizes, so the processor is set up anew; this works
        // only because the loop closes it at the end of each round.
        ASSERT_EQ(VMQVideoVPP_Init(session_, &par), VMQ_ERR_NONE);
        // Pitches wider than the rows, so the planes must be walked by their pitch.
        PitchedFrame in(c.inFourCC, c.inWidth, c.inHeight, VppTest::RowBytes(c.inFourCC, c.inWidth) + 8, &c.in);
        // The output has a different margin from the input. For NV12 rows of 6 bytes the pitches
        // are 14 and 10, so using one pitch for both frames would show up in the pixels.
        PitchedFrame out(c.outFourCC, c.outWidth, c.outHeight, VppTest::RowBytes(c.outFourCC, c.outWidth) + 4);
        vmqFrameSurface inSurface = {}, outSurface = {};
        inSurface.Info = par.vpp.In;
        inSurface.Data.Y = in.Y();
        inSurface.Data.UV = in.UV();
        inSurface.Data.Pitch = uint16_t(in.pitch);
        outSurface.Info = par.vpp.Out;
        outSurface.Data.Y = out.Y();
        outSurface.Data.UV = out.UV();
        outSurface.Data.Pitch = uint16_t(out.pitch);
        EXPECT_EQ(Run(&inSurface, &outSurface), VMQ_ERR_NONE);
        EXPECT_EQ(out.Tight(), c.expected);
        // Correct pixels alone would not reveal a write into the padding, so the guard bytes are
        // checked as well.
        EXPECT_TRUE(out.GuardsIntact());
        EXPECT_EQ(VMQVideoVPP_Close(session_), VMQ_ERR_NONE);
    }
    VmqStandInVppRecord record = Record();
    // One run and one sync per case: the counts go on across the Close and Init of the loop.
    EXPECT_EQ(record.framesProcessed, VppTest::FrameCases().size());
    EXPECT_EQ(record.syncCalls, VppTest::FrameCases().size());
}

TEST_F(VppRuntime, CropOffsetsPickThePictureOutOfALargerFrame)
{
    const FrameCase& c = CaseNamed("NV12 quarter turn");
    vmqVideoParam par = Params(c, kSystem);
    // The offset picture still lies inside the described frame: the width of 6 was rounded to 16,
    // and 2 + 6 = 8 is within it. Both offsets are even, so they fall on whole chroma samples.
    par.vpp.In.CropX = 2;
    par.vpp.In.CropY = 2;
    ASSERT_EQ(VMQVideoVPP_Init(session_, &par), VMQ_ERR_NONE);
    // The 6 x 4 picture at column 2, row 2 of a 10 x 8 frame of pitch 16.
    PitchedFrame in(kNV12, 10, 8, 16);
    // Luma row r lands at byte (r + 2) * 16 + 2, so the first row starts at byte 34. The rest of
    // the frame is not picture, and would spoil the result if the offsets were ignored.
    for (uint32_t r = 0; r < 4; ++r)
        memcpy(in.Y() + (r + 2) * 16 + 2, c.in.data() + r * 6, 6);
    // The chroma plane follows the 8 luma rows, at byte 8 * 16 = 128.
    uint8_t* chroma = in.Y() + 8 * 16;
    // Chroma has half the rows, so luma row 2 becomes chroma row 1. The column stays at byte 2,
    // because U and V are interleaved and one pair covers two pixels. In the packed source chroma
    // starts after 6 * 4 = 24 luma bytes.
    for (uint32_t r = 0; r < 2; ++r)
        memcpy(chroma + (r + 1) * 16 + 2, c.in.data() + 24 + r * 6, 6);
    // The quarter turn makes the 6 x 4 picture 4 wide and 6 high; the pitch equals the row here.
    PitchedFrame out(kNV12, 4, 6, 4);
    vmqFrameSurface inSurface = {}, outSurface = {};
    inSurface.Info = par.vpp.In;
    inSurface.Data.Y = in.Y();
    inSurface.Data.UV = in.UV();
    inSurface.Data.Pitch = 16;
    outSurface.Info = par.vpp.Out;
    outSurface.Data.Y = out.Y();
    outSurface.Data.UV = out.UV();
    outSurface.Data.Pitch = 4;
    EXPECT_EQ(Run(&inSurface, &outSurface), VMQ_ERR_NONE);
    EXPECT_EQ(out.Tight(), c.expected);
}

TEST_F(VppRuntime, FramesOfTheRegisteredAllocatorAreReachedThroughItsLock)
{
    SysMemFrameAllocator allocator;
    ASSERT_EQ(allocator.Init(nullptr), VMQ_ERR_NONE);
    // The allocator is registered before the set-up, and the frames below carry only memory ids,
    // which mean something to the runtime through this table alone.
    ASSERT_EQ(VMQVideoCORE_SetFrameAllocator(session_, allocator.Table()), VMQ_ERR_NONE);
    const FrameCase& c = CaseNamed("YUY2 quarter turn");
    vmqVideoParam par = Params(c, kSystem);
    vmqFrameAllocRequest requests[2] = {};
    // The first request describes the input frames and the second the output frames; each is
    // passed on to the allocator unchanged.
    ASSERT_EQ(VMQVideoVPP_QueryIOSurf(session_, &par, requests), VMQ_ERR_NONE);
    vmqFrameAllocResponse inFrames = {}, outFrames = {};
    ASSERT_EQ(allocator.AllocateFrames(&requests[0], &inFrames), VMQ_ERR_NONE);
    ASSERT_EQ(allocator.AllocateFrames(&requests[1], &outFrames), VMQ_ERR_NONE);
    ASSERT_EQ(VMQVideoVPP_Init(session_, &par), VMQ_ERR_NONE);

    // The allocator chooses the pitch, so it is read from the mapping. A YUY2 pixel takes 2 bytes:
    // the 4 x 2 input has 2 rows of 8 bytes, and the turned 2 x 4 output has 4 rows of 4.
    vmqFrameData data = {};
    ASSERT_EQ(allocator.MapFrame(inFrames.mids[0], &data), VMQ_ERR_NONE);
    for (uint32_t r = 0; r < 2; ++r)
        memcpy(data.Y + r * data.Pitch, c.in.data() + r * 8, 8);
    ASSERT_EQ(allocator.UnmapFrame(inFrames.mids[0], &data), VMQ_ERR_NONE);

    vmqFrameSurface in = {}, out = {};
    in.Info = par.vpp.In;
    // Only the memory id is set. The plane pointers stay null, so the runtime has to lock the
    // frame to reach its pixels.
    in.Data.MemId = inFrames.mids[0];
    out.Info = par.vpp.Out;
    out.Data.MemId = outFrames.mids[0];
    ASSERT_EQ(Run(&in, &out), VMQ_ERR_NONE);
    EXPECT_EQ(in.Data.Y, nullptr);  // the surfaces themselves stay as they were

    ASSERT_EQ(allocator.MapFrame(outFrames.mids[0], &data), VMQ_ERR_NONE);
    Bytes result;
    for (uint32_t r = 0; r < 4; ++r)
        result.insert(result.end(), data.Y + r * data.Pitch, data.Y + r * data.Pitch + 4);
    EXPECT_EQ(result, c.expected);
    allocator.UnmapFrame(outFrames.mids[0], &data);
    // Closed here because the allocator is a local: it is gone before TearDown closes the session.
    EXPECT_EQ(VMQVideoVPP_Close(session_), VMQ_ERR_NONE);
}

TEST_F(VppRuntime, QueriesDescribeTheFramesItNeeds)
{
    const FrameCase& c = CaseNamed("NV12 to YUY2");
    vmqVideoParam par = Params(c, kSystem);
    // The depth shows in the suggested frame count, 3, while the minimum stays at 1.
    par.AsyncDepth = 3;
    vmqFrameAllocRequest requests[2] = {};
    ASSERT_EQ(VMQVideoVPP_QueryIOSurf(session_, &par, requests), VMQ_ERR_NONE);
    EXPECT_EQ(requests[0].Type, VMQ_MEMTYPE_EXTERNAL_FRAME | VMQ_MEMTYPE_SYSTEM_MEMORY | VMQ_MEMTYPE_FROM_VPPIN);
    EXPECT_EQ(requests[1].Type, VMQ_MEMTYPE_EXTERNAL_FRAME | VMQ_MEMTYPE_SYSTEM_MEMORY | VMQ_MEMTYPE_FROM_VPPOUT);
    EXPECT_EQ(requests[0].NumFrameMin, 1);
    EXPECT_EQ(requests[0].NumFrameSuggested, 3);
    EXPECT_EQ(requests[0].Info.FourCC, kNV12);
    EXPECT_EQ(requests[1].Info.FourCC, kYUY2);
    EXPECT_EQ(requests[1].Info.CropW, 4);

    // The query answers for video memory although no allocator or device is registered; Init on
    // the same pattern would refuse that.
    par.IOPattern = kVideo;
    ASSERT_EQ(VMQVideoVPP_QueryIOSurf(session_, &par, requests), VMQ_ERR_NONE);
    EXPECT_EQ(requests[1].Type,
              VMQ_MEMTYPE_EXTERNAL_FRAME | VMQ_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET | VMQ_MEMTYPE_FROM_VPPOUT);

    // With no input record the query fills a mask, in which 1 marks a field that can be set. With
    // an input record, as below, it returns the values themselves.
    vmqVideoParam mask = {};
    ASSERT_EQ(VMQVideoVPP_Query(session_, nullptr, &mask), VMQ_ERR_NONE);
    EXPECT_EQ(mask.AsyncDepth, 1);
    EXPECT_EQ(mask.IOPattern, 1);
    EXPECT_EQ(mask.vpp.Out.CropW, 1);
    vmqVideoParam echo = {};
    par.IOPattern = kSystem;
    EXPECT_EQ(VMQVideoVPP_Query(session_, &par, &echo), VMQ_ERR_NONE);
    EXPECT_EQ(echo.vpp.In.CropW, 4);
    EXPECT_EQ(VMQVideoVPP_Query(session_, &par, nullptr), VMQ_ERR_NULL_PTR);
}

TEST_F(VppRuntime, RefusesRecordsItCannotServe)
{
    const FrameCase& c = CaseNamed("NV12 quarter turn");
    // One change to a valid record and the status it must give. The extension records are passed
    // too, because the set-up record reaches them only through base header pointers.
    struct Change {
        const char* name;
        void (*apply)(vmqVideoParam&, vmqExtVPPDoUse&, vmqExtVPPRotation&);
        vmqStatus expected;
    };
    // The base case has a quarter turn, so both extension buffers are present for the entries to
    // damage. The crop entry fails because 12 + 6 = 18 exceeds the frame width of 16.
    const Change changes[] = {
        {"UYVY input", [](vmqVideoParam& p, vmqExtVPPDoUse&, vmqExtVPPRotation&) {
             p.vpp.In.FourCC = VMQ_MAKE_FOURCC('U', 'Y', 'V', 'Y');
         }, VMQ_ERR_UNSUPPORTED},
        {"mixed memory kinds", [](vmqVideoParam& p, vmqExtVPPDoUse&, vmqExtVPPRotation&) { p.IOPattern = 0x12; },
         VMQ_ERR_UNSUPPORTED},
        {"crop beyond the frame", [](vmqVideoParam& p, vmqExtVPPDoUse&, vmqExtVPPRotation&) { p.vpp.In.CropX = 12; },
         VMQ_ERR_REJECTED},
        {"odd crop", [](vmqVideoParam& p, vmqExtVPPDoUse&, vmqExtVPPRotation&) { p.vpp.Out.CropW = 5; },
         VMQ_ERR_REJECTED},
        {"interlaced", [](vmqVideoParam& p, vmqExtVPPDoUse&, vmqExtVPPRotation&) { p.vpp.In.PicStruct = 2; },
         VMQ_ERR_UNSUPPORTED},
        {"45 degrees", [](vmqVideoParam&, vmqExtVPPDoUse&, vmqExtVPPRotation& r) { r.Angle = 45; },
         VMQ_ERR_UNSUPPORTED},
        {"short rotation buffer", [](vmqVideoParam&, vmqExtVPPDoUse&, vmqExtVPPRotation& r) { r.Header.BufferSz = 24; },
         VMQ_ERR_REJECTED},
        {"unknown algorithm asked for", [](vmqVideoParam&, vmqExtVPPDoUse& d, vmqExtVPPRotation&) {
             d.AlgList[0] = VMQ_MAKE_FOURCC('D', 'N', 'I', 'S');
         }, VMQ_ERR_UNSUPPORTED},
        {"unknown extension buffer", [](vmqVideoParam&, vmqExtVPPDoUse& d, vmqExtVPPRotation&) {
             d.Header.BufferId = VMQ_MAKE_FOURCC('N', 'U', 'S', 'E');
         }, VMQ_ERR_UNSUPPORTED},
        {"extension count without buffers", [](vmqVideoParam& p, vmqExtVPPDoUse&, vmqExtVPPRotation&) {
             // NumExtParam still says 2, so the runtime has to notice the missing array before it
             // reads from it.
             p.ExtParam = nullptr;
         }, VMQ_ERR_NULL_PTR},
        {"video memory without a frame allocator", [](vmqVideoParam& p, vmqExtVPPDoUse&, vmqExtVPPRotation&) {
             // This answer depends on no allocator being registered yet, so the table must run
             // before the SetFrameAllocator call further down.
             p.IOPattern = 0x11;
         }, VMQ_ERR_INVALID_HANDLE},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Params rewrites the extension records on each round, which undoes what the previous
        // entry changed in them.
        vmqVideoParam par = Params(c, kSystem);
        change.apply(par, doUse_, rotation_);
        EXPECT_EQ(VMQVideoVPP_Init(session_, &par), change.expected);
        // A refused Init must leave nothing set up, so there is nothing to close and the next
        // round can start.
        EXPECT_EQ(VMQVideoVPP_Close(session_), VMQ_ERR_NOT_INITIALIZED);
    }
    EXPECT_EQ(VMQVideoVPP_Init(session_, nullptr), VMQ_ERR_NULL_PTR);

    // Video memory needs a device that offers video processing.
    SysMemFrameAllocator allocator;
    ASSERT_EQ(VMQVideoCORE_SetFrameAllocator(session_, allocator.Table()), VMQ_ERR_NONE);
    vmqVideoParam video = Params(c, kVideo);
    // An allocator alone is not enough: with no device handle the answer is still
    // VMQ_ERR_INVALID_HANDLE. Once a device without video processing is set, it becomes
    // VMQ_ERR_UNSUPPORTED.
    EXPECT_EQ(VMQVideoVPP_Init(session_, &video), VMQ_ERR_INVALID_HANDLE);
    ID3D11Device* plain = nullptr;
    ASSERT_EQ(SoftD3D11CreateDevice(nullptr, 0, 0, &plain, nullptr, nullptr), S_OK);
    ASSERT_EQ(VMQVideoCORE_SetHandle(session_, VMQ_HANDLE_D3D11_DEVICE, plain), VMQ_ERR_NONE);
    EXPECT_EQ(VMQVideoVPP_Init(session_, &video), VMQ_ERR_UNSUPPORTED);
    // The session is closed while its device and allocator still exist, and the member is cleared
    // so that TearDown does not close it a second time.
    VMQClose(session_);
    session_ = nullptr;
    plain->Release();
}

TEST_F(VppRuntime, AnswersInTheOrderOfItsLifecycle)
{
    const FrameCase& c = CaseNamed("NV12 half turn");
    vmqFrameSurface in = {}, out = {};
    vmqSyncPoint sync = nullptr;
    EXPECT_EQ(VMQVideoVPP_RunFrameVPPAsync(session_, &in, &out, nullptr, &sync), VMQ_ERR_NOT_INITIALIZED);
    EXPECT_EQ(VMQVideoVPP_Close(session_), VMQ_ERR_NOT_INITIALIZED);
    vmqVideoParam par = Params(c, kSystem);
    ASSERT_EQ(VMQVideoVPP_Init(session_, &par), VMQ_ERR_NONE);
    // A second Init is refused and the first set-up stays in force, as the parameters read back
    // below show.
    EXPECT_EQ(VMQVideoVPP_Init(session_, &par), VMQ_ERR_REJECTED);
    EXPECT_EQ(Record().lastAngle, 180u);
    vmqVideoParam back = {};
    ASSERT_EQ(VMQVideoVPP_GetVideoParam(session_, &back), VMQ_ERR_NONE);
    EXPECT_EQ(memcmp(&back.vpp, &par.vpp, sizeof(par.vpp)), 0);
    EXPECT_EQ(back.IOPattern, kSystem);
    EXPECT_EQ(back.ExtParam, nullptr);  // the caller's own field is left as it was
    EXPECT_EQ(VMQVideoVPP_RunFrameVPPAsync(session_, nullptr, &out, nullptr, &sync), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(VMQVideoVPP_RunFrameVPPAsync(session_, &in, &out, nullptr, nullptr), VMQ_ERR_NULL_PTR);
    // A surface of another format than the set-up's.
    in.Info = par.vpp.In;
    // Only the format differs from the set-up; everything else in the surface description matches.
    in.Info.FourCC = kYUY2;
    out.Info = par.vpp.Out;
    EXPECT_EQ(VMQVideoVPP_RunFrameVPPAsync(session_, &in, &out, nullptr, &sync), VMQ_ERR_REJECTED);
    EXPECT_EQ(VMQVideoCORE_SyncOperation(session_, nullptr, 0), VMQ_ERR_NULL_PTR);
    // The address of a local surface stands for a sync point the session never handed out. It is
    // answered with VMQ_ERR_NOT_FOUND, unlike a null one.
    EXPECT_EQ(VMQVideoCORE_SyncOperation(session_, reinterpret_cast<vmqSyncPoint>(&in), 0), VMQ_ERR_NOT_FOUND);
    // The extended call is refused as a whole, so null arguments give VMQ_ERR_UNSUPPORTED here and
    // not VMQ_ERR_NULL_PTR.
    EXPECT_EQ(VMQVideoVPP_RunFrameVPPAsyncEx(session_, nullptr, nullptr, nullptr, nullptr), VMQ_ERR_UNSUPPORTED);
    EXPECT_EQ(VMQVideoVPP_Close(session_), VMQ_ERR_NONE);
    EXPECT_EQ(VMQVideoVPP_Close(session_), VMQ_ERR_NOT_INITIALIZED);
}
