// The simulated camera's frame source and device transform: the test scene in each layout, the
// frame keys and device times the driver's metadata carries, the pins' media types and stores,
// and IKsControl answered by the simulated driver.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/driver_protocol.h"
#include "plugin/basic_stream.h"
#include "base/camera_defs.h"
#include "base/capture_metadata_defs.h"
#include "base/device_stream_defs.h"
#include "sim/frame_source.h"
#include "sim/model/video_jitter.h"
#include "sim/model/video_warp.h"
#include "sim/sim_device.h"

using Microsoft::WRL::ComPtr;

namespace {

class SimDeviceTest : public testing::Test {
protected:
    // Media Foundation has to be running before the tests create samples, buffers and media types.
    // One startup serves the whole suite, and MFShutdown balances it after the last test.
    static void SetUpTestSuite() { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK); }
    static void TearDownTestSuite() { MFShutdown(); }
};

// The frame's bytes as the CPU sees them: scan line 0 and pitch.
struct Locked {
    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMF2DBuffer> buffer2d;
    BYTE* scan = nullptr;
    LONG pitch = 0;
    DWORD length = 0;

    // Locks buffer 0 of the sample for the life of the object. IMF2DBuffer is preferred because it
    // reports the real pitch, which can be wider than a row of pixels. A plain Lock reports none,
    // so the caller's packedPitch stands in for it.
    Locked(IMFSample* sample, LONG packedPitch)
    {
        sample->GetBufferByIndex(0, &buffer);
        buffer->GetCurrentLength(&length);
        if (SUCCEEDED(buffer.As(&buffer2d))) {
            buffer2d->Lock2D(&scan, &pitch);
        } else {
            buffer->Lock(&scan, nullptr, nullptr);
            pitch = packedPitch;
        }
    }
    // Unlocks through the same interface that took the lock. The body runs before the ComPtr
    // members release, so the buffer still exists here. Pointers derived from scan are invalid
    // afterwards.
    ~Locked()
    {
        if (buffer2d)
            buffer2d->Unlock2D();
        else
            buffer->Unlock();
    }
};

TEST_F(SimDeviceTest, FramesCarryTheMovingSceneTheirKeyAndTheirDeviceTime)
{
    struct Case {
        uint32_t fourcc;
        Sim::FrameBufferKind kind;
        uint32_t width, height;
    } cases[] = {
        {kFourCCNV12, Sim::FrameBufferKind::Memory, 640, 480},
        {kFourCCNV12, Sim::FrameBufferKind::TwoD, 100, 60},
        {kFourCCQVNV, Sim::FrameBufferKind::Memory, 64, 32},
        {kFourCCYUY2, Sim::FrameBufferKind::Memory, 64, 32},
        {kFourCCYUY2, Sim::FrameBufferKind::TwoD, 1280, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(reinterpret_cast<const char*>(&c.fourcc), 4) << " " << c.width
                                        << "x" << c.height);
        const Sim::FrameFormat format = {c.fourcc, c.width, c.height, 30, 1};
        // The 7 is expected back as word1 of the frame keys, and 5000 as the time of frame 0.
        Sim::FrameSource source(format, c.kind, 7, 5000);
        const bool yuy2 = c.fourcc == kFourCCYUY2;
        // YUY2 stores two bytes per pixel, while the luma plane of the other two layouts stores
        // one: a row of 64 pixels takes 128 or 64 bytes.
        const uint32_t packedPitch = yuy2 ? c.width * 2 : c.width;
        for (uint64_t frame = 0; frame < 3; ++frame) {
            ComPtr<IMFSample> sample;
            ASSERT_EQ(source.NextSample(&sample), S_OK);
            LONGLONG time = 0, duration = 0;
            EXPECT_EQ(sample->GetSampleTime(&time), S_OK);
            EXPECT_EQ(sample->GetSampleDuration(&duration), S_OK);
            // Sample times count units of 100 ns. 10,000,000 / 30 truncates to 333333, so frame 2
            // is due at 5000 + 666666 = 671666.
            EXPECT_EQ(duration, 333333);
            EXPECT_EQ(time, 5000 + static_cast<LONGLONG>(frame) * 333333);
            UINT32 clean = 0;
            EXPECT_EQ(sample->GetUINT32(MFSampleExtension_CleanPoint, &clean), S_OK);
            EXPECT_EQ(clean, 1u);

            FrameKey key = {};
            ASSERT_EQ(CBasicStream::ReadFrameKey(sample.Get(), &key), S_OK);
            EXPECT_EQ(key.word0, frame);
            EXPECT_EQ(key.word1, 7u);
            EXPECT_EQ(key.value, frame);
            // The private item also holds the device time of the frame.
            ComPtr<IMFAttributes> store;
            ASSERT_EQ(sample->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&store)), S_OK);
            ComPtr<IMFMediaBuffer> raw;
            ASSERT_EQ(store->GetUnknown(MF_CAPTURE_METADATA_FRAME_RAWSTREAM, IID_PPV_ARGS(&raw)), S_OK);
            BYTE* items = nullptr;
            DWORD rawLength = 0;
            ASSERT_EQ(raw->Lock(&items, nullptr, &rawLength), S_OK);
            ASSERT_EQ(rawLength, 48u);
            Sim::PrivateFrameItem item = {};
            // The item is copied out because the raw bytes may only be read until Unlock. memcpy
            // also spares any assumption about the alignment at offset 16.
            std::memcpy(&item, items + 16, sizeof(item));
            raw->Unlock();
            EXPECT_EQ(item.deviceTime, static_cast<uint64_t>(time));

            // Declared after sample, so at the end of each pass the buffer is unlocked before the
            // sample is released.
            Locked pixels(sample.Get(), static_cast<LONG>(packedPitch));
            ASSERT_NE(pixels.scan, nullptr);
            if (c.kind == Sim::FrameBufferKind::Memory) {
                EXPECT_EQ(pixels.length, source.FrameBytes());
            }
            // Mismatches are counted and judged once, so a bad frame gives one failure instead of
            // thousands. The odd step of 3 visits even and odd columns, and so both luma positions
            // of a YUY2 pixel pair.
            int wrong = 0;
            for (uint32_t y = 0; y < c.height; y += 3)
                for (uint32_t x = 0; x < c.width; x += 3) {
                    // The cast keeps the product signed. With an unsigned y, the negative pitch of
                    // a bottom-up buffer would wrap to a huge offset.
                    const BYTE* row = pixels.scan + static_cast<LONG>(y) * pixels.pitch;
                    wrong += (yuy2 ? row[2 * x] : row[x]) != Sim::TestSceneLuma(format, frame, x, y);
                }
            EXPECT_EQ(wrong, 0);
            // Chroma: the left bar is neutral, the second is not.
            const BYTE* chroma = yuy2 ? pixels.scan : pixels.scan + static_cast<LONG>(c.height) * pixels.pitch;
            // Two pixels into the second eighth of the width, rounded down to even so that the
            // index meets the first chroma byte of a pixel pair. A width of 64 gives 10: byte 10
            // of the NV12 chroma row, byte 21 of the YUY2 row.
            const uint32_t bar2 = (c.width / 8 + 2) & ~1u;
            EXPECT_EQ(chroma[yuy2 ? 1 : 0], 128);
            EXPECT_NE(chroma[yuy2 ? 2 * bar2 + 1 : bar2], 128);
        }
        EXPECT_EQ(source.FramesMade(), 3u);
    }

    // The scene moves: the bright square is elsewhere in the next frame.
    const Sim::FrameFormat format = {kFourCCNV12, 640, 480, 30, 1};
    // Counts the columns of row 240 that have luma 235 in just one of frames 0 and 10. A square
    // that stood still would leave the count at 0.
    int moved = 0;
    for (uint32_t x = 0; x < 640; ++x)
        moved += (Sim::TestSceneLuma(format, 0, x, 240) == 235) != (Sim::TestSceneLuma(format, 10, x, 240) == 235);
    EXPECT_GT(moved, 0);
}

// A table whose every point fetches from its own output position moved right by dx pixels.
qvsim::MorphGrids ShiftedGrids(uint32_t width, uint32_t height, int dx)
{
    qvsim::MorphGrids g;
    // Two points more than the whole cells put the last point beyond the right edge, even where
    // the width is no multiple of the cell. The other three grid sizes follow the same rule.
    g.luma_width = width / g.luma_cell_width + 2;
    g.luma_height = height / g.luma_cell_height + 2;
    g.chroma_width = width / 2 / g.chroma_cell_width + 2;
    g.chroma_height = height / 2 / g.chroma_cell_height + 2;
    for (uint32_t j = 0; j < g.luma_height; ++j)
        for (uint32_t i = 0; i < g.luma_width; ++i) {
            // Luma coordinates are in 1/256 pixel, stored row by row: a dx of 6 adds 1536 to each
            // x. The y values stay at the point's own row.
            g.luma_x.push_back(static_cast<int32_t>((i * g.luma_cell_width + dx) * 256));
            g.luma_y.push_back(static_cast<int32_t>(j * g.luma_cell_height * 256));
        }
    for (uint32_t j = 0; j < g.chroma_height; ++j)
        for (uint32_t i = 0; i < g.chroma_width; ++i) {
            // The doubled cell width turns chroma samples into luma pixels, where dx is measured.
            // The factor 128 then halves the sum and scales it to 1/256 of a chroma sample, so a
            // dx of 6 adds 768, which is 3 samples. There is no vertical shift, so y needs no such
            // detour.
            g.chroma_x.push_back(static_cast<int32_t>((i * g.chroma_cell_width * 2 + dx) * 128));
            g.chroma_y.push_back(static_cast<int32_t>(j * g.chroma_cell_height * 256));
        }
    return g;
}

TEST_F(SimDeviceTest, TheVideoPinShowsTheFrameOfTheNewestTableWarpedByIt)
{
    constexpr uint32_t w = 320, h = 240;
    qvsim::Scene scene;
    scene.background.texture = {40, 0.5};
    // The pan makes successive frames differ, so showing the wrong frame fails the comparison.
    scene.motion.pan_x = 0.01;
    qvsim::ModelConfig quiet;
    // Without noise, a frame can be compared byte for byte with one rendered by a second model.
    quiet.noise = false;
    auto model = std::make_shared<qvsim::CameraModel>(scene, quiet);
    Sim::FrameSource source({kFourCCNV12, w, h, 30, 1}, Sim::FrameBufferKind::Memory, 1);
    source.UseModel(model);
    bool hasTable = false;
    uint32_t tableFrame = 0;
    const qvsim::MorphGrids shifted = ShiftedGrids(w, h, 6);
    // The callback captures hasTable and tableFrame by reference, so the test steers the source
    // between frames. It fills both outputs even when it returns false, so the source has to go by
    // the return value and not by what was written.
    source.UseWarp([&](uint32_t* frame, qvsim::MorphGrids* grids) {
        *frame = tableFrame;
        *grids = shifted;
        return hasTable;
    });
    qvsim::JitterMeter before, after;
    source.MeasureJitter(&before, &after);

    // What frame k of the scene looks like, and warped by the table.
    const auto expected = [&](uint32_t k, bool warped) {
        // Each call builds a fresh model and advances it k + 1 times, because frame 0 is the one
        // after the first NextFrame. The model shared with the source is left untouched, and the
        // order of the expected calls does not matter.
        qvsim::CameraModel reference(scene, quiet);
        for (uint32_t i = 0; i <= k; ++i)
            reference.NextFrame();
        std::vector<uint8_t> frame(w * h * 3 / 2), out(frame.size());
        reference.Render(kFourCCNV12, w, h, frame.data(), w);
        if (!warped)
            return frame;
        qvsim::WarpNv12(shifted, frame.data(), w, out.data(), w, w, h);
        return out;
    };
    // Fetches one frame and returns a copy of its pixels. The copy is complete before pixels
    // unlocks the buffer on return. Memory buffers are packed, so w serves as the pitch and luma
    // and chroma form one run of w * h * 3 / 2 bytes.
    const auto next = [&]() {
        ComPtr<IMFSample> sample;
        EXPECT_EQ(source.NextSample(&sample), S_OK);
        Locked pixels(sample.Get(), w);
        return std::vector<uint8_t>(pixels.scan, pixels.scan + w * h * 3 / 2);
    };

    // Before the first table the model runs on the pin's own clock, unwarped.
    EXPECT_TRUE(next() == expected(0, false));
    EXPECT_TRUE(next() == expected(1, false));
    // A table made for sensor frame 4: the model goes on to it and the frame is warped.
    hasTable = true;
    // The source has shown frames 0 and 1, so the model has to pass over 2 and 3 to reach the
    // table's frame.
    tableFrame = 4;
    EXPECT_TRUE(next() == expected(4, true));
    // No new table since: the same frame again (measured once).
    EXPECT_TRUE(next() == expected(4, true));
    // A frame the pin skips leaves the model to the tables.
    source.SkipFrame();
    // Frame 5 never gets a table. The jump from 4 to 6 shows that the table's frame number
    // decides, not the count of frames fetched or skipped.
    tableFrame = 6;
    EXPECT_TRUE(next() == expected(6, true));
    tableFrame = 7;
    EXPECT_TRUE(next() == expected(7, true));
    // Frames 4, 4 again, 6 and 7: a repeated frame counts as warped each time, while the two
    // frames before the first table do not count.
    EXPECT_EQ(source.FramesWarped(), 4u);
    // Frames 6 and 7 follow each other; 1 to 4 do not.
    EXPECT_EQ(before.Samples(), 0u);
    // Frame 8 extends the run to 6, 7, 8, after which exactly one sample is expected. The pixels
    // are not compared here; the call is made for the measurement alone.
    tableFrame = 8;
    next();
    EXPECT_EQ(after.Samples(), 1u);
}

TEST_F(SimDeviceTest, RenderRejectsLayoutsItCannotDraw)
{
    // 8192 bytes exceed what any case could touch: the largest, a pitch of 64 over 32 rows of
    // NV12, comes to 3072.
    uint8_t frame[64 * 64 * 2] = {};
    // After one valid layout, each case breaks a single rule: a pitch one byte short, a YUY2 pitch
    // that ignores the second byte per pixel, an odd width, no rows, and a format that is not
    // drawn.
    struct Case {
        Sim::FrameFormat format;
        int32_t pitch;
        HRESULT result;
    } cases[] = {
        {{kFourCCNV12, 32, 32}, 32, S_OK},
        {{kFourCCNV12, 32, 32}, 31, E_INVALIDARG},
        {{kFourCCYUY2, 32, 32}, 32, E_INVALIDARG},
        {{kFourCCNV12, 33, 32}, 64, E_INVALIDARG},
        {{kFourCCNV12, 32, 0}, 64, E_INVALIDARG},
        {{QvFourCC('Y', 'V', '1', '2'), 32, 32}, 64, E_INVALIDARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sim::RenderTestFrame(c.format, 0, frame, c.pitch), c.result) << c.format.width << " " << c.pitch;
    EXPECT_EQ(Sim::RenderTestFrame({kFourCCNV12, 32, 32}, 0, nullptr, 32), E_POINTER);
}

TEST_F(SimDeviceTest, DeviceTransformOffersEachPinsTypesAndPassesKsCallsToTheDriver)
{
    // The test holds this first reference until its last line. The devices created below share the
    // driver, and the final count shows whether they gave back what they took.
    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    struct Case {
        bool standard;
        DWORD stream;
        uint32_t types;
        uint32_t firstFourCC;
        UINT32 sourceTypes;
    } cases[] = {
        {true, 0, 6, kFourCCNV12, MFFrameSourceTypes_Color},
        {true, 1, 6, kFourCCNV12, MFFrameSourceTypes_Color},
        {true, 2, 2, kFourCCNV12, MFFrameSourceTypes_Color},
        {true, 4, 1, kFourCCNV12, MFFrameSourceTypes_Infrared},
        {false, 0, 3, kFourCCQVNV, MFFrameSourceTypes_Color},
        {false, 3, 1, kFourCCQVNV, MFFrameSourceTypes_Color},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "standard " << c.standard << " stream " << c.stream);
        Sim::SimDeviceTransform* device = nullptr;
        ASSERT_EQ(Sim::SimDeviceTransform::Create(driver, Sim::DefaultPins(c.standard), &device), S_OK);
        uint32_t count = 0;
        // Only MF_E_NO_MORE_TYPES ends the loop normally; any other failure aborts the test at the
        // assertion. The break comes before the increment, so count ends as the number of types
        // offered.
        for (;; ++count) {
            ComPtr<IMFMediaType> type;
            const HRESULT hr = device->GetOutputAvailableType(c.stream, count, &type);
            if (hr == MF_E_NO_MORE_TYPES)
                break;
            ASSERT_EQ(hr, S_OK);
            GUID subtype = GUID_NULL;
            type->GetGUID(MF_MT_SUBTYPE, &subtype);
            if (count == 0) {
                EXPECT_EQ(subtype.Data1, c.firstFourCC);
            }
            if (!c.standard) {
                EXPECT_NE(subtype.Data1, kFourCCYUY2);
            }
            UINT32 size = 0, stride = 0, w = 0, h = 0;
            type->GetUINT32(MF_MT_SAMPLE_SIZE, &size);
            type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride);
            MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
            EXPECT_EQ(size, subtype.Data1 == kFourCCYUY2 ? w * h * 2 : w * h * 3 / 2);
            EXPECT_EQ(stride, subtype.Data1 == kFourCCYUY2 ? w * 2 : w);
            // Exactly what the device offers can be set on its stream.
            if (count == 0) {
                EXPECT_EQ(device->SetOutputType(c.stream, type.Get(), 0), S_OK);
                ComPtr<IMFMediaType> current;
                EXPECT_EQ(device->GetOutputCurrentType(c.stream, &current), S_OK);
                ComPtr<IMFMediaType> other;
                // A copy of the accepted type with only the frame size changed to 2 x 2. Its
                // refusal shows that the size is compared too, not just the subtype.
                MFCreateMediaType(&other);
                type->CopyAllItems(other.Get());
                MFSetAttributeSize(other.Get(), MF_MT_FRAME_SIZE, 2, 2);
                EXPECT_EQ(device->SetOutputType(c.stream, other.Get(), 0), MF_E_INVALIDMEDIATYPE);
            }
        }
        EXPECT_EQ(count, c.types);

        // A pin transform's stream store as the pipeline fills it.
        ComPtr<IMFAttributes> pinStore;
        MFCreateAttributes(&pinStore, 2);
        ASSERT_EQ(device->ConnectPin(c.stream, pinStore.Get()), S_OK);
        UINT32 connected = 0;
        EXPECT_EQ(pinStore->GetUINT32(MFT_CONNECTED_TO_HW_STREAM, &connected), S_OK);
        EXPECT_EQ(connected, 1u);
        ComPtr<IMFAttributes> streamStore;
        ASSERT_EQ(pinStore->GetUnknown(MFT_CONNECTED_STREAM_ATTRIBUTE, IID_PPV_ARGS(&streamStore)), S_OK);
        // Starts at 99 so that a missing attribute cannot pass for stream 0.
        UINT32 id = 99, sources = 0;
        EXPECT_EQ(streamStore->GetUINT32(MF_DEVICESTREAM_STREAM_ID, &id), S_OK);
        EXPECT_EQ(id, c.stream);
        EXPECT_EQ(streamStore->GetUINT32(MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES, &sources), S_OK);
        EXPECT_EQ(sources, c.sourceTypes);
        ComPtr<IMFTransform> point;
        EXPECT_EQ(streamStore->GetUnknown(MF_DEVICESTREAM_EXTENSION_PLUGIN_CONNECTION_POINT, IID_PPV_ARGS(&point)),
                  S_OK);
        // The cast matters because an object with several COM interfaces has a different address
        // for each base, and point holds the IMFTransform one.
        EXPECT_EQ(point.Get(), static_cast<IMFTransform*>(device));
        EXPECT_EQ(device->ConnectPin(9, pinStore.Get()), E_INVALIDARG);
        // These hold references that lead back to the device: point directly, pinStore through
        // streamStore. All three have to go before the count below can be down to the one from
        // Create.
        point.Reset();
        streamStore.Reset();
        pinStore.Reset();
        device->Shutdown();
        EXPECT_EQ(device->References(), 1u);
        device->Release();
    }

    Sim::SimDeviceTransform* device = nullptr;
    ASSERT_EQ(Sim::SimDeviceTransform::Create(driver, Sim::DefaultPins(true), &device), S_OK);
    // The device's attribute store is where the pins share their control.
    ComPtr<IMFAttributes> attributes;
    ASSERT_EQ(device->GetAttributes(&attributes), S_OK);
    EXPECT_EQ(attributes.Get(), device->DeviceAttributes());

    // A failure scripted for the next type query, then the types again.
    device->FailNextTypeQuery(E_OUTOFMEMORY);
    ComPtr<IMFMediaType> type;
    // The scripted failure is used up by one query, so the identical call after it succeeds.
    EXPECT_EQ(device->GetOutputAvailableType(0, 0, &type), E_OUTOFMEMORY);
    EXPECT_EQ(device->GetOutputAvailableType(0, 0, &type), S_OK);
    EXPECT_EQ(device->GetOutputAvailableType(7, 0, &type), MF_E_INVALIDSTREAMNUMBER);

    // IKsControl is the driver's: values it holds, failures scripted on it, its call log.
    ComPtr<IKsControl> ks;
    ASSERT_EQ(device->QueryInterface(__uuidof(IKsControl), reinterpret_cast<void**>(ks.GetAddressOf())), S_OK);
    driver->SetPrivateFormatFlag(5);
    // Taken after the flag is set, so the difference below covers just the two property reads. The
    // read that is made to fail is logged as well.
    const size_t before = driver->CallCount();
    uint64_t value = 0;
    ULONG bytes = 0;
    EXPECT_EQ(Driver::GetProperty(ks.Get(), Driver::KSPROPSETID_P930BD568, 0, &value, sizeof(value), &bytes), S_OK);
    EXPECT_EQ(value, 5u);
    driver->FailNext(Sim::KsKind::Property, Driver::KSPROPSETID_P930BD568, 0, E_ACCESSDENIED);
    EXPECT_EQ(Driver::GetProperty(ks.Get(), Driver::KSPROPSETID_P930BD568, 0, &value, sizeof(value), &bytes),
              E_ACCESSDENIED);
    EXPECT_EQ(driver->CallCount(), before + 2);
    // The interfaces obtained from the device are dropped before it is shut down and released, so
    // nothing held here can keep a reference alive when the driver's count is checked.
    ks.Reset();
    attributes.Reset();
    device->Shutdown();
    device->Release();
    EXPECT_EQ(driver->References(), 1u);
    driver->Release();
}

}  // namespace
