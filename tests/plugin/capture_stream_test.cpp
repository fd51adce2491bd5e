// The capture stream under Wine's Media Foundation: types per pin, frames through the serial
// work queue with the capture metadata of their ring slot, the video pin's start-up gate, the
// per-pin face work, the makernote of private pin A, rotation and the lifetime of every
// sample on the way.
#include "tests/support/stream_fixture.h"

#include <cstring>

#include "plugin/frame_buffer_pool.h"
#include "plugin/pixel/pixel.h"
#include "tests/support/d3d11_fixture.h"

using Microsoft::WRL::ComPtr;
using namespace StreamTest;

namespace {

constexpr uint32_t kSensorKey = 1;

Sim::FrameFormat Nv12(uint32_t width, uint32_t height)
{
    return {kFourCCNV12, width, height, 30, 1};
}

// Every slot went back: none has readers beyond the last-published role.
void ExpectSlotsReturned(const FrameMetadataRing& ring)
{
    for (uint32_t s = 0; s < ring.SlotCount(); ++s) {
        uint32_t state = 0;
        int32_t references = 0;
        ASSERT_TRUE(ring.GetSlotState(s, &state, &references)) << "slot " << s;
        EXPECT_LE(references, s == ring.LastPublishedIndex() ? 1 : 0) << "slot " << s;
    }
}

class CaptureStreamTest : public StreamFixture {
protected:
    // A stream of this pin with its output type set.
    std::unique_ptr<CCaptureStream> OpenPin(int pin, uint32_t width, uint32_t height, uint32_t fourcc = kFourCCNV12)
    {
        auto stream = MakeStream(pin);
        EXPECT_EQ(SetOutput(*stream, width, height, fourcc), S_OK);
        return stream;
    }

    ComPtr<IMFSample> NextFrame(Sim::FrameSource& source)
    {
        ComPtr<IMFSample> sample;
        EXPECT_EQ(source.NextSample(&sample), S_OK);
        return sample;
    }
};

TEST_F(CaptureStreamTest, OutputTypeSelectsTheMatchingInputTypeAndSizesTheStreamInfo)
{
    MakeCamera();
    auto preview = MakeStream(kPinPreview);

    MFT_OUTPUT_STREAM_INFO out = {};
    ASSERT_EQ(preview->GetOutputStreamInfo(&out), S_OK);
    EXPECT_EQ(out.dwFlags, 0x117u);
    EXPECT_EQ(out.cbSize, 0u);
    EXPECT_EQ(out.cbAlignment, 64u);
    EXPECT_EQ(preview->GetOutputStreamInfo(nullptr), E_POINTER);

    // An input type before the output type has nothing to be chosen for.
    ComPtr<IMFMediaType> first;
    ASSERT_EQ(preview->GetInputAvailableType(0, &first), S_OK);
    EXPECT_EQ(preview->SetInputType(first.Get()), MF_E_TRANSFORM_TYPE_NOT_SET);

    struct Case {
        int pin;
        uint32_t width, height, fourcc;
        uint32_t sampleSize;
    } cases[] = {
        {kPinPreview, 640, 480, kFourCCNV12, 460800},
        {kPinPreview, 1280, 720, kFourCCYUY2, 1843200},
        {kPinCapture, 1920, 1080, kFourCCNV12, 3110400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pin " << c.pin << " " << c.width << "x" << c.height);
        auto stream = MakeStream(c.pin);
        ASSERT_EQ(SetOutput(*stream, c.width, c.height, c.fourcc), S_OK);
        ComPtr<IMFMediaType> input;
        ASSERT_EQ(stream->GetInputCurrentType(&input, false), S_OK);
        UINT32 w = 0, h = 0;
        MFGetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, &w, &h);
        GUID subtype = GUID_NULL;
        input->GetGUID(MF_MT_SUBTYPE, &subtype);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(subtype.Data1, c.fourcc);
        ASSERT_EQ(stream->GetOutputStreamInfo(&out), S_OK);
        EXPECT_EQ(out.cbSize, c.sampleSize);
        MFT_INPUT_STREAM_INFO in = {};
        in.hnsMaxLatency = 99;
        ASSERT_EQ(stream->GetInputStreamInfo(&in), S_OK);
        EXPECT_EQ(in.dwFlags, 0xC0Bu);
        EXPECT_EQ(in.hnsMaxLatency, 0);
        EXPECT_EQ(in.cbSize, c.sampleSize);
        EXPECT_EQ(stream->OutputDefaultStride(), static_cast<int32_t>(c.fourcc == kFourCCYUY2 ? c.width * 2 : c.width));
        Destroy(stream);
    }
    Destroy(preview);
}

// Frames through preview and video with their ring slots published by the engine first: every
// output carries its own slot's values, each pin its own items, and no slot stays held.
TEST_F(CaptureStreamTest, FramesCarryTheCaptureMetadataOfTheirOwnRingSlot)
{
    EngineScript& engine = UseEngine();
    MakeCamera();
    ASSERT_EQ(engine.ring.Init(driver_), S_OK);
    engine.useRing = true;

    struct Case {
        int pin;
        bool focus;   // items of the preview list
        bool whiteBalanceGains;
        bool illumination;
    } cases[] = {
        {kPinPreview, true, true, false},
        {kPinCapture, false, false, false},
        {kPinPrivateB, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pin " << c.pin);
        auto stream = OpenPin(c.pin, 640, 480);
        Sim::FrameSource source(Nv12(640, 480), Sim::FrameBufferKind::Memory, kSensorKey);
        for (uint32_t i = 0; i < 3; ++i) {
            FrameMetadataSlot values = {};
            values.exposureTime = 1000 + static_cast<int32_t>(i);
            values.analogGain = 2.0f;
            values.digitalGain = 1.5f;
            values.isoSpeed = 100 + i;
            values.focusState = 3;
            values.whiteBalanceGains[0] = 1.25f;
            values.whiteBalanceGains[1] = 1.0f;
            values.whiteBalanceGains[2] = 1.75f;
            values.sensorFrameRate = 0x1E00000001ull;
            values.illumination = 1;
            values.sceneMode = 5;
            values.exposureCompensationSteps = -2;
            values.exposureCompensationFlags = 4;
            // The frame source numbers its frames from 0; the ring keeps older keys too.
            PublishFrame(engine, i, kSensorKey, values);

            ComPtr<IMFSample> frame = NextFrame(source);
            ASSERT_EQ(stream->ProcessInput(0, frame.Get(), 0), S_OK);
            ComPtr<IMFSample> out = TakeOutput(*stream);
            ASSERT_TRUE(out);
            ComPtr<IMFAttributes> store = MetadataOf(out.Get());
            ASSERT_TRUE(store);

            UINT64 exposure = 0;
            EXPECT_EQ(store->GetUINT64(MF_CAPTURE_METADATA_EXPOSURE_TIME, &exposure), S_OK);
            EXPECT_EQ(exposure, (1000u + i) * 10u);
            UINT32 iso = 0;
            EXPECT_EQ(store->GetUINT32(MF_CAPTURE_METADATA_ISO_SPEED, &iso), S_OK);
            EXPECT_EQ(iso, 100u + i);
            UINT32 focus = 0;
            EXPECT_EQ(SUCCEEDED(store->GetUINT32(MF_CAPTURE_METADATA_FOCUSSTATE, &focus)), c.focus);
            float gains[3] = {};
            UINT32 size = 0;
            const bool hasGains = SUCCEEDED(store->GetBlob(MF_CAPTURE_METADATA_WHITEBALANCE_GAINS,
                                                           reinterpret_cast<UINT8*>(gains), sizeof(gains), &size));
            EXPECT_EQ(hasGains, c.whiteBalanceGains);
            if (hasGains) {
                EXPECT_EQ(size, 12u);
                EXPECT_EQ(gains[2], 1.75f);
                float iso2[2] = {};
                ASSERT_EQ(store->GetBlob(MF_CAPTURE_METADATA_ISO_GAINS, reinterpret_cast<UINT8*>(iso2), 8, &size), S_OK);
                EXPECT_EQ(iso2[0], 2.0f);
                EXPECT_EQ(iso2[1], 1.5f);
                uint8_t record[16] = {};
                ASSERT_EQ(store->GetBlob(MF_CAPTURE_METADATA_EXPOSURE_COMPENSATION, record, 16, &size), S_OK);
                uint64_t flags = 0;
                int32_t value = 0;
                std::memcpy(&flags, record, 8);
                std::memcpy(&value, record + 8, 4);
                EXPECT_EQ(flags, 4u);
                EXPECT_EQ(value, -2);
                UINT64 rate = 0;
                EXPECT_EQ(store->GetUINT64(MF_CAPTURE_METADATA_SENSORFRAMERATE, &rate), S_OK);
                EXPECT_EQ(rate, 0x1E00000001ull);
            }
            UINT64 illumination = 0;
            EXPECT_EQ(SUCCEEDED(store->GetUINT64(MF_CAPTURE_METADATA_FRAME_ILLUMINATION, &illumination)),
                      c.illumination);
            // Items of the image pin only.
            UINT64 scene = 0;
            EXPECT_FALSE(SUCCEEDED(store->GetUINT64(MF_CAPTURE_METADATA_SCENE_MODE, &scene)));
            // Without a face detector there are no face regions.
            EXPECT_FALSE(SUCCEEDED(store->GetBlobSize(MF_CAPTURE_METADATA_FACEROIS, &size)));
        }
        Destroy(stream);
        ExpectSlotsReturned(engine.ring);
    }
}

// The video pin's start-up gate on a "BRN2" engine: the sample at which it opens, each one
// before it answered by a new need-input and never queued.
TEST_F(CaptureStreamTest, VideoStartUpGateOpensAtTheSampleTheEngineWordsAllow)
{
    struct Case {
        const char* name;
        uint32_t platform;
        uint32_t featureWord;
        bool exposureReady;
        uint32_t firstReadiness;
        uint32_t forcedReady;
        float readiness;
        int pin;
        uint32_t opensAt;  // 1: no gate
    } cases[] = {
        {"exposure never ready", kPlatformBRN2, 0, false, 1, 0, 0.5f, kPinCapture, 15},
        {"ready, readiness below 0.02", kPlatformBRN2, 0, true, 1, 0, 0.01f, kPinCapture, 2},
        {"ready, first readiness word 0", kPlatformBRN2, 0, true, 0, 0, 0.5f, kPinCapture, 2},
        {"ready, forced ready", kPlatformBRN2, 0, true, 1, 1, 0.5f, kPinCapture, 2},
        {"ready, readiness too high", kPlatformBRN2, 0, true, 1, 0, 0.02f, kPinCapture, 15},
        {"feature word set", kPlatformBRN2, 1, false, 1, 0, 0.5f, kPinCapture, 1},
        {"other platform", kPlatformDVK1, 0, false, 1, 0, 0.5f, kPinCapture, 1},
        {"preview pin", kPlatformBRN2, 0, false, 1, 0, 0.5f, kPinPreview, 1},
    };
    EngineScript& engine = UseEngine();
    MakeCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.platformTag = c.platform;
        engine.exposureReady = c.exposureReady;
        engine.gate = {c.featureWord, c.firstReadiness, c.forcedReady, c.readiness, 0};
        owner_.needInput = 0;
        owner_.haveOutput = 0;
        auto stream = OpenPin(c.pin, 640, 480);
        Sim::FrameSource source(Nv12(640, 480), Sim::FrameBufferKind::Memory);
        for (uint32_t n = 1; n < c.opensAt; ++n) {
            ComPtr<IMFSample> frame = NextFrame(source);
            ASSERT_EQ(stream->ProcessInput(0, frame.Get(), 0), S_OK);
            EXPECT_EQ(References(frame.Get()), 1u) << "sample " << n << " was kept";
        }
        EXPECT_EQ(owner_.needInput.load(), static_cast<int>(c.opensAt - 1));
        EXPECT_EQ(stream->InputSampleCount(), 0u);
        // The sample at which it opens and every later one pass.
        for (int n = 0; n < 2; ++n) {
            ComPtr<IMFSample> frame = NextFrame(source);
            ASSERT_EQ(stream->ProcessInput(0, frame.Get(), 0), S_OK);
            ComPtr<IMFSample> out = TakeOutput(*stream);
            EXPECT_EQ(out.Get(), frame.Get());
        }
        EXPECT_EQ(owner_.needInput.load(), static_cast<int>(c.opensAt - 1));
        EXPECT_TRUE(stream->GateOpen() || c.opensAt == 1);
        Destroy(stream);
    }
}

// Face work per pin: the request each pin hands the detector, the feedback object each uses,
// and the failures that end a work item. A frame whose item ended stays at the head of the
// input list with its reference and comes out whole with the next item.
TEST_F(CaptureStreamTest, FaceWorkFailureKeepsTheFrameQueuedIntactForTheNextItem)
{
    UseEngine();
    FaceScript& faces = UseFaces();
    MakeCamera();

    auto preview = OpenPin(kPinPreview, 640, 480);
    Sim::FrameSource source(Nv12(640, 480), Sim::FrameBufferKind::Memory);
    ComPtr<IMFSample> first = NextFrame(source);
    faces.feedbackResult[0] = E_ACCESSDENIED;
    ASSERT_EQ(preview->ProcessInput(0, first.Get(), 0), S_OK);
    LetWorkRun();
    EXPECT_EQ(faces.feedbackCalls[0].load(), 1);
    EXPECT_EQ(faces.detectorCalls.load(), 0);
    EXPECT_EQ(owner_.haveOutput.load(), 0);
    EXPECT_EQ(preview->InputSampleCount(), 1u);
    EXPECT_EQ(References(first.Get()), 2u);  // ours and the list's

    // The detector failing ends the item too.
    faces.feedbackResult[0] = S_OK;
    faces.detectorResult = E_UNEXPECTED;
    ComPtr<IMFSample> second = NextFrame(source);
    ASSERT_EQ(preview->ProcessInput(0, second.Get(), 0), S_OK);
    LetWorkRun();
    EXPECT_EQ(faces.detectorCalls.load(), 1);
    EXPECT_EQ(faces.lastRequest.first, 1u);
    EXPECT_EQ(faces.lastRequest.frameField, 0u);  // the first frame's key, still at the head
    EXPECT_EQ(faces.lastRequest.second, 0u);
    EXPECT_EQ(preview->InputSampleCount(), 2u);

    faces.detectorResult = S_OK;
    ComPtr<IMFSample> third = NextFrame(source);
    ASSERT_EQ(preview->ProcessInput(0, third.Get(), 0), S_OK);
    // Three items for three frames: the head goes first.
    EXPECT_EQ(TakeOutput(*preview).Get(), first.Get());
    EXPECT_EQ(preview->InputSampleCount(), 2u);
    EXPECT_EQ(References(first.Get()), 1u);
    preview->Flush();
    EXPECT_EQ(References(second.Get()), 1u);
    EXPECT_EQ(References(third.Get()), 1u);
    Destroy(preview);

    struct Case {
        int pin;
        FaceFrameRequest request;
        int feedback;  // -1: none
    } cases[] = {
        {kPinCapture, {0, 4, 0}, 1},
        {kPinPrivateB, {1, 4, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pin " << c.pin);
        faces.feedbackCalls[0] = 0;
        faces.feedbackCalls[1] = 0;
        faces.detectorCalls = 0;
        // The detector's failure does not stop these pins.
        faces.detectorResult = E_FAIL;
        auto stream = OpenPin(c.pin, 640, 480);
        Sim::FrameSource frames(Nv12(640, 480), Sim::FrameBufferKind::Memory);
        ComPtr<IMFSample> skipped[4];
        for (auto& s : skipped)
            frames.NextSample(&s);
        ComPtr<IMFSample> frame = NextFrame(frames);  // key field 4
        ASSERT_EQ(stream->ProcessInput(0, frame.Get(), 0), S_OK);
        EXPECT_EQ(TakeOutput(*stream).Get(), frame.Get());
        EXPECT_EQ(faces.detectorCalls.load(), 1);
        EXPECT_EQ(faces.lastRequest.first, c.request.first);
        EXPECT_EQ(faces.lastRequest.frameField, c.request.frameField);
        EXPECT_EQ(faces.lastRequest.second, c.request.second);
        EXPECT_EQ(faces.feedbackCalls[0].load(), 0);
        EXPECT_EQ(faces.feedbackCalls[1].load(), c.feedback == 1 ? 1 : 0);
        Destroy(stream);
    }
}

TEST_F(CaptureStreamTest, PreviewOnADeviceKindWithoutFaceDetectionFailsAndStaysQueued)
{
    MakeCamera(3);
    auto preview = OpenPin(kPinPreview, 640, 480);
    Sim::FrameSource source(Nv12(640, 480), Sim::FrameBufferKind::Memory);
    ComPtr<IMFSample> frame = NextFrame(source);
    ASSERT_EQ(preview->ProcessInput(0, frame.Get(), 0), S_OK);
    LetWorkRun();
    EXPECT_EQ(owner_.haveOutput.load(), 0);
    EXPECT_EQ(preview->InputSampleCount(), 1u);
    EXPECT_EQ(References(frame.Get()), 2u);
    // Every later item finds the same frame at the head.
    ComPtr<IMFSample> next = NextFrame(source);
    ASSERT_EQ(preview->ProcessInput(0, next.Get(), 0), S_OK);
    LetWorkRun();
    EXPECT_EQ(owner_.haveOutput.load(), 0);
    EXPECT_EQ(preview->InputSampleCount(), 2u);
    preview->Flush();
    EXPECT_EQ(References(frame.Get()), 1u);
    EXPECT_EQ(References(next.Get()), 1u);
    Destroy(preview);
}

// Private pin A: the engine's frame makernote, asked for the input frame's size, rides on the
// sample as a buffer of its own; an empty answer attaches nothing; no capture metadata items.
TEST_F(CaptureStreamTest, PrivatePinACarriesTheFrameMakernoteBuffer)
{
    EngineScript& engine = UseEngine();
    MakeCamera();
    ASSERT_EQ(engine.ring.Init(driver_), S_OK);
    engine.useRing = true;
    for (uint8_t i = 0; i < 100; ++i)
        engine.makernote.push_back(static_cast<uint8_t>(i * 3));

    auto pinA = OpenPin(kPinPrivateA, 640, 480);
    Sim::FrameSource source(Nv12(640, 480), Sim::FrameBufferKind::Memory, kSensorKey);
    PublishFrame(engine, 0, kSensorKey, FrameMetadataSlot{});
    ComPtr<IMFSample> frame = NextFrame(source);
    ASSERT_EQ(pinA->ProcessInput(0, frame.Get(), 0), S_OK);
    ComPtr<IMFSample> out = TakeOutput(*pinA);
    ASSERT_TRUE(out);
    EXPECT_EQ(engine.makernoteWidth, 640u);
    EXPECT_EQ(engine.makernoteHeight, 480u);
    EXPECT_EQ(engine.makernoteFormat, static_cast<uint32_t>(StreamFormat_NV12));
    ComPtr<IMFMediaBuffer> makernote;
    ASSERT_EQ(out->GetUnknown(MF_ADVCI_FRAME_MAKERNOTE, IID_PPV_ARGS(&makernote)), S_OK);
    BYTE* data = nullptr;
    DWORD length = 0;
    ASSERT_EQ(makernote->Lock(&data, nullptr, &length), S_OK);
    ASSERT_EQ(length, 100u);
    EXPECT_EQ(std::memcmp(data, engine.makernote.data(), 100), 0);
    makernote->Unlock();
    // Only the driver's raw item: this pin writes no capture metadata of its own.
    UINT32 items = 0;
    MetadataOf(out.Get())->GetCount(&items);
    EXPECT_EQ(items, 1u);

    engine.makernote.clear();
    ComPtr<IMFSample> second = NextFrame(source);
    ASSERT_EQ(pinA->ProcessInput(0, second.Get(), 0), S_OK);
    out = TakeOutput(*pinA);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetUnknown(MF_ADVCI_FRAME_MAKERNOTE, IID_PPV_ARGS(&makernote)), MF_E_ATTRIBUTENOTFOUND);
    Destroy(pinA);
}

// Rotation on a 90-degree sensor: the processor is set up from the output frame, frames come
// out as pool copies with time, duration, metadata and clean point, and the driver's samples
// go back. With 32 copies held downstream the next frame fails and waits at the head.
TEST_F(CaptureStreamTest, RotatedFramesComeFromThePoolAndPoolExhaustionKeepsTheFrame)
{
    EngineScript& engine = UseEngine();
    engine.rotation = true;
    ProcessorLog processors;
    ActiveProcessors() = &processors;
    MakeCameraWithPins(0, {{PINNAME_VIDEO_PREVIEW, 0, {Nv12(480, 640)}}});

    auto preview = OpenPin(kPinPreview, 640, 480);
    ComPtr<IMFMediaType> input;
    ASSERT_EQ(preview->GetInputCurrentType(&input, false), S_OK);
    UINT32 w = 0, h = 0;
    MFGetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, &w, &h);
    EXPECT_EQ(w, 480u);
    EXPECT_EQ(h, 640u);
    preview->PrepareStartOfStream();
    ASSERT_EQ(processors.rotationInits.size(), 1u);
    const ConversionRequest expected = {480, 640, kFourCCNV12, 90, 640, 480, kFourCCNV12};
    EXPECT_TRUE(processors.rotationInits[0] == expected);
    EXPECT_TRUE(preview->RotationByProcessor());

    Sim::FrameSource source(Nv12(480, 640), Sim::FrameBufferKind::Memory);
    std::vector<ComPtr<IMFSample>> held;
    for (uint32_t i = 0; i < kStreamPoolCapacity; ++i) {
        ComPtr<IMFSample> frame = NextFrame(source);
        ASSERT_EQ(preview->ProcessInput(0, frame.Get(), 0), S_OK);
        ComPtr<IMFSample> out = TakeOutput(*preview);
        ASSERT_TRUE(out);
        ASSERT_NE(out.Get(), frame.Get());
        EXPECT_EQ(References(frame.Get()), 1u);
        LONGLONG time = 0;
        EXPECT_EQ(out->GetSampleTime(&time), S_OK);
        EXPECT_EQ(time, static_cast<LONGLONG>(i) * source.FrameDuration());
        UINT32 clean = 0;
        EXPECT_EQ(out->GetUINT32(MFSampleExtension_CleanPoint, &clean), S_OK);
        // The copy has a metadata store of its own with the driver's items.
        ComPtr<IMFAttributes> copied = MetadataOf(out.Get());
        ASSERT_TRUE(copied);
        EXPECT_NE(copied.Get(), MetadataOf(frame.Get()).Get());
        EXPECT_EQ(copied->GetItem(MF_CAPTURE_METADATA_FRAME_RAWSTREAM, nullptr), S_OK);
        ComPtr<IMFMediaBuffer> buffer;
        ASSERT_EQ(out->GetBufferByIndex(0, &buffer), S_OK);
        DWORD length = 0;
        buffer->GetCurrentLength(&length);
        EXPECT_EQ(length, 460800u);
        held.push_back(out);
    }
    EXPECT_EQ(preview->PoolCount(kProcessRotate), kStreamPoolCapacity);

    ComPtr<IMFSample> waiting = NextFrame(source);
    ASSERT_EQ(preview->ProcessInput(0, waiting.Get(), 0), S_OK);
    LetWorkRun();
    EXPECT_EQ(preview->InputSampleCount(), 1u);
    EXPECT_EQ(References(waiting.Get()), 2u);

    // One copy comes back: it is reused for the waiting frame.
    held.erase(held.begin());
    ComPtr<IMFSample> next = NextFrame(source);
    ASSERT_EQ(preview->ProcessInput(0, next.Get(), 0), S_OK);
    ComPtr<IMFSample> out = TakeOutput(*preview);
    ASSERT_TRUE(out);
    LONGLONG time = 0;
    out->GetSampleTime(&time);
    EXPECT_EQ(time, 32 * source.FrameDuration());
    EXPECT_EQ(preview->PoolCount(kProcessRotate), kStreamPoolCapacity);
    EXPECT_EQ(References(waiting.Get()), 1u);
    Destroy(preview);
    EXPECT_EQ(References(next.Get()), 1u);
    // The pool's references went with the stream.
    EXPECT_EQ(References(out.Get()), 1u);
}

// Without a rotation processor the frame is turned in software.
TEST_F(CaptureStreamTest, SoftwareRotationTurnsTheFrameClockwise)
{
    EngineScript& engine = UseEngine();
    engine.rotation = true;
    ProcessorLog processors;
    processors.rotationInitResult = E_FAIL;
    ActiveProcessors() = &processors;
    const Sim::FrameFormat format = Nv12(48, 64);
    MakeCameraWithPins(0, {{PINNAME_VIDEO_PREVIEW, 0, {format}}});
    auto preview = OpenPin(kPinPreview, 64, 48);
    preview->PrepareStartOfStream();
    EXPECT_FALSE(preview->RotationByProcessor());

    for (Sim::FrameBufferKind kind : {Sim::FrameBufferKind::Memory, Sim::FrameBufferKind::TwoD}) {
        Sim::FrameSource source(format, kind);
        ComPtr<IMFSample> frame = NextFrame(source);
        ASSERT_EQ(preview->ProcessInput(0, frame.Get(), 0), S_OK);
        ComPtr<IMFSample> out = TakeOutput(*preview);
        ASSERT_TRUE(out);
        ComPtr<IMFMediaBuffer> buffer;
        ASSERT_EQ(out->GetBufferByIndex(0, &buffer), S_OK);
        BYTE* data = nullptr;
        LONG pitch = 64;
        ComPtr<IMF2DBuffer> buffer2d;
        if (SUCCEEDED(buffer.As(&buffer2d)))
            ASSERT_EQ(buffer2d->Lock2D(&data, &pitch), S_OK);
        else
            ASSERT_EQ(buffer->Lock(&data, nullptr, nullptr), S_OK);
        // Output row i, byte j is source row (63 - j), byte i.
        int wrong = 0;
        for (uint32_t i = 0; i < 48; ++i)
            for (uint32_t j = 0; j < 64; ++j)
                wrong += data[i * pitch + j] != Sim::TestSceneLuma(format, 0, i, 63 - j);
        EXPECT_EQ(wrong, 0);
        if (buffer2d)
            buffer2d->Unlock2D();
        else
            buffer->Unlock();
    }
    Destroy(preview);
}

// The frame's slot published while the stream waits for it (the engine runs beside the
// pins), and a frame whose slot never comes: that one gets the last published slot's values
// and leaves the ring as it found it.
TEST_F(CaptureStreamTest, StreamWaitsForItsFramesSlotAndFallsBackToTheLastPublished)
{
    EngineScript& engine = UseEngine();
    MakeCamera();
    ASSERT_EQ(engine.ring.Init(driver_), S_OK);
    engine.useRing = true;
    auto preview = OpenPin(kPinPreview, 640, 480);
    Sim::FrameSource source(Nv12(640, 480), Sim::FrameBufferKind::Memory, kSensorKey);

    auto isoOf = [](IMFSample* sample) {
        UINT32 iso = 0;
        ComPtr<IMFAttributes> store;
        if (sample != nullptr && SUCCEEDED(sample->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&store))))
            store->GetUINT32(MF_CAPTURE_METADATA_ISO_SPEED, &iso);
        return iso;
    };
    FrameMetadataSlot values = {};
    for (uint32_t frame = 0; frame < 4; ++frame) {
        ComPtr<IMFSample> sample = NextFrame(source);
        ASSERT_EQ(preview->ProcessInput(0, sample.Get(), 0), S_OK);
        values.isoSpeed = 200 + frame;
        PublishFrame(engine, frame, kSensorKey, values);
        EXPECT_EQ(isoOf(TakeOutput(*preview).Get()), 200u + frame) << "frame " << frame;
    }
    ComPtr<IMFSample> orphan = NextFrame(source);
    ASSERT_EQ(preview->ProcessInput(0, orphan.Get(), 0), S_OK);
    EXPECT_EQ(isoOf(TakeOutput(*preview).Get()), 203u);
    Destroy(preview);
    ExpectSlotsReturned(engine.ring);
}

// Frames in Direct3D textures on the software road: mapped through the engine's pool, turned,
// and written back into the output texture, whose height is rounded up to 16 rows so that its
// chroma rows start past the frame's.
TEST_F(CaptureStreamTest, SoftwareRotationOfTextureFramesWritesTheTurnedFrameBack)
{
    ComPtr<ID3D11Device> device = TestSupport::MakeSoftDevice();
    ASSERT_TRUE(device);
    CAdvCIExtControl::SetFrameBufferPoolHooks({[](ID3D11Device* d) { return new FrameBufferPool(d); },
                                               [](FrameBufferPool* pool) { delete pool; }});
    owner_.device = device.Get();
    EngineScript& engine = UseEngine();
    engine.rotation = true;
    const Sim::FrameFormat format = Nv12(40, 64);
    MakeCameraWithPins(0, {{PINNAME_VIDEO_PREVIEW, 0, {format}}});
    ASSERT_EQ(control_->SetD3DDevice(device.Get()), S_OK);
    auto preview = OpenPin(kPinPreview, 64, 40);
    preview->PrepareStartOfStream();
    EXPECT_FALSE(preview->RotationByProcessor());

    std::vector<uint8_t> packed(40 * 96);
    ASSERT_EQ(Sim::RenderTestFrame(format, 3, packed.data(), 40), S_OK);
    ComPtr<ID3D11Texture2D> texture = TestSupport::MakeTexture(device.Get(), 40, 64, DXGI_FORMAT_NV12, packed);
    ASSERT_TRUE(texture);
    ComPtr<IMFSample> frame = TestSupport::TextureSample(texture.Get());
    ASSERT_TRUE(frame);
    frame->SetSampleTime(1234);
    // Without the pipeline's device there is no texture to turn the frame into: it waits.
    owner_.device = nullptr;
    ASSERT_EQ(preview->ProcessInput(0, frame.Get(), 0), S_OK);
    LetWorkRun();
    EXPECT_EQ(preview->InputSampleCount(), 1u);
    EXPECT_EQ(preview->PoolCount(kProcessRotate), 0u);
    owner_.device = device.Get();
    // A second sample over the same texture.
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(frame->GetBufferByIndex(0, &buffer), S_OK);
    ComPtr<IMFSample> second;
    ASSERT_EQ(MFCreateSample(&second), S_OK);
    second->AddBuffer(buffer.Get());
    ASSERT_EQ(preview->ProcessInput(0, second.Get(), 0), S_OK);
    ComPtr<IMFSample> out = TakeOutput(*preview);
    ASSERT_TRUE(out);
    LONGLONG time = 0;
    out->GetSampleTime(&time);
    EXPECT_EQ(time, 1234);

    ComPtr<IMFMediaBuffer> outBuffer;
    ASSERT_EQ(out->GetBufferByIndex(0, &outBuffer), S_OK);
    ComPtr<IMFDXGIBuffer> dxgi;
    ASSERT_EQ(outBuffer.As(&dxgi), S_OK);
    ComPtr<ID3D11Texture2D> turned;
    ASSERT_EQ(dxgi->GetResource(IID_PPV_ARGS(&turned)), S_OK);
    D3D11_TEXTURE2D_DESC desc = {};
    turned->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 48u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_NV12);
    const std::vector<uint8_t> result = TestSupport::ReadTexture(device.Get(), turned.Get());
    ASSERT_EQ(result.size(), 64u * 72u);
    int wrong = 0;
    // Luma row i, byte j from source row 63 - j, byte i; chroma pair j of row i from source
    // chroma row 31 - j, pair i; the chroma rows start after the texture's 48 rows.
    for (uint32_t i = 0; i < 40; ++i)
        for (uint32_t j = 0; j < 64; ++j)
            wrong += result[i * 64 + j] != packed[(63 - j) * 40 + i];
    for (uint32_t i = 0; i < 20; ++i)
        for (uint32_t j = 0; j < 32; ++j)
            for (uint32_t k = 0; k < 2; ++k)
                wrong += result[(48 + i) * 64 + 2 * j + k] != packed[(64 + 31 - j) * 40 + 2 * i + k];
    EXPECT_EQ(wrong, 0);

    EXPECT_EQ(preview->InputSampleCount(), 1u);
    Destroy(preview);
    EXPECT_EQ(References(frame.Get()), 1u);
    EXPECT_EQ(References(second.Get()), 1u);
    control_->Release();
    control_ = nullptr;
    CAdvCIExtControl::SetFrameBufferPoolHooks({nullptr, nullptr});
}

// With the driver's private format flag clear its NV12 layout comes as "QVNV": private pin A
// offers it and keeps an NV12 form of it for the rest of the system.
TEST_F(CaptureStreamTest, PrivateNv12InputKeepsAStandardForm)
{
    driver_->SetPrivateFormatFlag(0);
    MakeCamera(0, false);
    auto pinA = MakeStream(kPinPrivateA);
    ASSERT_EQ(SetOutput(*pinA, 640, 480, kFourCCQVNV), S_OK);
    ComPtr<IMFMediaType> asSet;
    ComPtr<IMFMediaType> standard;
    ASSERT_EQ(pinA->GetInputCurrentType(&asSet, false), S_OK);
    ASSERT_EQ(pinA->GetInputCurrentType(&standard, true), S_OK);
    GUID subtype = GUID_NULL;
    asSet->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(subtype.Data1, kFourCCQVNV);
    standard->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(subtype.Data1, kFourCCNV12);
    UINT32 stride = 0;
    EXPECT_EQ(standard->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride), S_OK);
    EXPECT_EQ(stride, 640u);
    EXPECT_EQ(pinA->InputFormat(), StreamFormat_NV12);
    // The preview pin offers none of the private layout.
    auto preview = MakeStream(kPinPreview);
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(preview->GetOutputAvailableType(0, &type), MF_E_NO_MORE_TYPES);
    Destroy(preview);
    Destroy(pinA);
}

}  // namespace
