// The processor's copy between a tightly packed buffer and a locked surface: the buffer's
// pitch from its length, the chroma plane, row-by-row and one-block copies, and buffers that
// are too short for their frame.
#include <gtest/gtest.h>

#include "encode/base_vpp.h"
#include "tests/encode/vpp_test_support.h"

using VppTest::Bytes;
using VppTest::PitchedFrame;
using VppTest::kNV12;
using VppTest::kYUY2;

namespace {

// Sets the frame descriptions the copy reads without a runtime.
class CopyVpp : public CBaseVpp {
public:
    void Describe(uint32_t fourcc, uint16_t width, uint16_t height)
    {
        for (vmqFrameInfo* d : {&params_.vpp.In, &params_.vpp.Out}) {
            d->FourCC = fourcc;
            d->Width = uint16_t((width + 15) & ~15);
            d->Height = uint16_t((height + 15) & ~15);
            d->CropW = width;
            d->CropH = height;
        }
    }
};

vmqFrameSurface SurfaceOver(PitchedFrame& frame)
{
    vmqFrameSurface s = {};
    s.Info.FourCC = frame.fourcc;
    s.Info.Width = uint16_t((frame.width + 15) & ~15u);
    s.Info.Height = uint16_t((frame.height + 15) & ~15u);
    s.Info.CropW = uint16_t(frame.width);
    s.Info.CropH = uint16_t(frame.height);
    s.Data.Y = frame.Y();
    s.Data.UV = frame.UV();
    s.Data.Pitch = uint16_t(frame.pitch);
    return s;
}

}  // namespace

TEST(VppBufferCopy, FullHdNv12BufferHasItsChromaAfterTheLumaRows)
{
    CopyVpp vpp;
    vpp.Describe(kNV12, 1920, 1080);
    Bytes buffer(3110400, 0);
    buffer[1919] = 0x11;     // last byte of luma row 0
    buffer[1920] = 0x22;     // first byte of luma row 1
    buffer[2073600] = 0x33;  // first chroma byte
    buffer[3110399] = 0x44;  // last chroma byte
    for (uint32_t pitch : {1920u, 2048u}) {  // one block, then row by row
        SCOPED_TRACE(pitch);
        PitchedFrame surfaceFrame(kNV12, 1920, 1080, pitch);
        vmqFrameSurface surface = SurfaceOver(surfaceFrame);
        ASSERT_EQ(vpp.CopyBuffer(&surface, buffer.data(), uint32_t(buffer.size()), 0, kNV12), S_OK);
        EXPECT_EQ(surfaceFrame.Y()[1919], 0x11);
        EXPECT_EQ(surfaceFrame.Y()[pitch], 0x22);
        EXPECT_EQ(surfaceFrame.UV()[0], 0x33);
        EXPECT_EQ(surfaceFrame.UV()[size_t{539} * pitch + 1919], 0x44);
        EXPECT_TRUE(surfaceFrame.GuardsIntact());
    }
}

TEST(VppBufferCopy, Yuy2RowsCarryTwoBytesPerPixel)
{
    CopyVpp vpp;
    vpp.Describe(kYUY2, 4, 2);
    Bytes buffer = VppTest::Yuy2Four();
    PitchedFrame surfaceFrame(kYUY2, 4, 2, 12);
    vmqFrameSurface surface = SurfaceOver(surfaceFrame);
    ASSERT_EQ(vpp.CopyBuffer(&surface, buffer.data(), uint32_t(buffer.size()), 0, kYUY2), S_OK);
    EXPECT_EQ(surfaceFrame.Tight(), buffer);
    EXPECT_TRUE(surfaceFrame.GuardsIntact());

    // And back, from the surface into a buffer.
    Bytes back(16 + 8, VppTest::kGuard);
    ASSERT_EQ(vpp.CopyBuffer(&surface, back.data(), 16, 1, kYUY2), S_OK);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 16), buffer);
    EXPECT_EQ(Bytes(back.begin() + 16, back.end()), Bytes(8, VppTest::kGuard));
}

TEST(VppBufferCopy, ABufferWithPaddedRowsHasItsChromaAfterItsOwnRows)
{
    // 24 bytes for a 4 x 2 NV12 frame: rows of 8 bytes, chroma at 2 x 8.
    CopyVpp vpp;
    vpp.Describe(kNV12, 4, 2);
    const Bytes buffer = {0x00, 0x01, 0x02, 0x03, 9, 9, 9, 9, 0x10, 0x11, 0x12, 0x13, 9, 9, 9, 9,
                          0x80, 0xC0, 0x81, 0xC1, 9, 9, 9, 9};
    PitchedFrame surfaceFrame(kNV12, 4, 2, 16);
    vmqFrameSurface surface = SurfaceOver(surfaceFrame);
    Bytes copy = buffer;
    ASSERT_EQ(vpp.CopyBuffer(&surface, copy.data(), uint32_t(copy.size()), 0, kNV12), S_OK);
    EXPECT_EQ(surfaceFrame.Tight(), VppTest::Nv12Four());
}

TEST(VppBufferCopy, BuffersTooShortForTheirFrameAreRefused)
{
    CopyVpp vpp;
    vpp.Describe(kNV12, 4, 2);
    PitchedFrame surfaceFrame(kNV12, 4, 2, 16);
    vmqFrameSurface surface = SurfaceOver(surfaceFrame);
    Bytes shortBuffer(11, 0x55);
    EXPECT_EQ(vpp.CopyBuffer(&surface, shortBuffer.data(), 11, 0, kNV12), E_INVALIDARG);
    EXPECT_EQ(vpp.CopyBuffer(&surface, shortBuffer.data(), 11, 1, kNV12), E_INVALIDARG);
    EXPECT_EQ(shortBuffer, Bytes(11, 0x55));
    EXPECT_EQ(surfaceFrame.storage, Bytes(surfaceFrame.storage.size(), VppTest::kGuard));
}

TEST(VppBufferCopy, OneBlockCopyStaysWithinTheSurfaceRows)
{
    // 17 bytes of YUY2 4 x 2: the pitch comes out as the surface's (8), one block is copied, and
    // it is the frame's rows, not the whole buffer.
    CopyVpp vpp;
    vpp.Describe(kYUY2, 4, 2);
    Bytes buffer = VppTest::Yuy2Four();
    buffer.push_back(0x77);
    PitchedFrame surfaceFrame(kYUY2, 4, 2, 8);
    vmqFrameSurface surface = SurfaceOver(surfaceFrame);
    ASSERT_EQ(vpp.CopyBuffer(&surface, buffer.data(), uint32_t(buffer.size()), 0, kYUY2), S_OK);
    EXPECT_EQ(surfaceFrame.Tight(), VppTest::Yuy2Four());
    EXPECT_TRUE(surfaceFrame.GuardsIntact());
}

TEST(VppBufferCopy, ArgumentsOutsideTheCopy)
{
    CopyVpp vpp;
    vpp.Describe(kNV12, 4, 2);
    PitchedFrame surfaceFrame(kNV12, 4, 2, 16);
    vmqFrameSurface surface = SurfaceOver(surfaceFrame);
    Bytes buffer = VppTest::Nv12Four();
    EXPECT_EQ(vpp.CopyBuffer(nullptr, buffer.data(), 12, 0, kNV12), E_POINTER);
    EXPECT_EQ(vpp.CopyBuffer(&surface, nullptr, 12, 0, kNV12), E_POINTER);
    EXPECT_EQ(vpp.CopyBuffer(&surface, buffer.data(), 0, 0, kNV12), E_INVALIDARG);
    EXPECT_EQ(vpp.CopyBuffer(&surface, buffer.data(), 12, 2, kNV12), E_INVALIDARG);
    EXPECT_EQ(vpp.CopyBuffer(&surface, buffer.data(), 12, 0, VMQ_MAKE_FOURCC('U', 'Y', 'V', 'Y')), E_NOTIMPL);
    EXPECT_EQ(surfaceFrame.storage, Bytes(surfaceFrame.storage.size(), VppTest::kGuard));
}
