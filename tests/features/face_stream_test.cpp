// The capture stream with the real face detector and the vision stand-in: the camera model's
// two-face frames go through the preview and video pins, the detector finds both faces in the
// pixels, hands them to the engine on its cadence, and every frame out after the first search
// carries them as its face regions, within a few pixels of the rendered faces.
#include "tests/support/stream_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "features/face/face_detector.h"
#include "features/face/face_feeder.h"
#include "sim/model/camera_model.h"
#include "sim/model/scene.h"
#include "sim/sim_driver.h"
#include "support/face_frames.h"

using Microsoft::WRL::ComPtr;
using namespace StreamTest;

namespace {

constexpr uint32_t kW = 640, kH = 480;
constexpr uint32_t kSensorKey = 1;
// The scene's faces on this frame (worked out in the vision stand-in's own test), largest first.
constexpr FaceRect kFaces[2] = {{126, 120, 242, 288}, {385, 144, 488, 298}};

struct EngineCall {
    uint32_t count, width, height, preview;
};

// What the engine is told; the hand-over to 3A itself has its own tests.
struct RecordingEngine final : FaceEngineServices {
    std::mutex* lock;
    std::vector<EngineCall>* calls;
    RecordingEngine(std::mutex* l, std::vector<EngineCall>* c) : lock(l), calls(c) {}
    void SetFaceResults(const FaceResultView& f, uint32_t w, uint32_t h, uint32_t preview) override
    {
        std::lock_guard<std::mutex> guard(*lock);
        calls->push_back({f.count, w, h, preview});
    }
    DeviceKind Kind() const override { return DeviceKind::Main; }
    bool MarkedFramesOnly() const override { return false; }
    bool OverlayVetoed() const override { return false; }
    HRESULT GetSensorDescriptor(uint8_t (&d)[164]) override
    {
        std::fill(std::begin(d), std::end(d), uint8_t(0));
        return S_OK;
    }
};

std::mutex g_lock;
std::vector<EngineCall> g_calls;

HRESULT MakeRealDetector(EngineServices*, IKsControl* driver, CAdvCIExtControl*, FaceDetectorServices** out)
{
    return Features::CAdvCIFace::Create(driver, std::make_unique<RecordingEngine>(&g_lock, &g_calls), out);
}

// The two-face scene exposed and white balanced as the loop settles it.
std::shared_ptr<qvsim::CameraModel> TwoFaceModel()
{
    return qv_test::SettledTwoFaceModel(3);
}

// The frame's face regions in pixels; empty without them.
std::vector<FaceRect> FaceRegions(IMFAttributes* store)
{
    std::vector<FaceRect> out;
    FaceRegionRecord record = {};
    UINT32 size = 0;
    if (store == nullptr ||
        FAILED(store->GetBlob(MF_CAPTURE_METADATA_FACEROIS, reinterpret_cast<UINT8*>(&record), sizeof(record), &size)))
        return out;
    EXPECT_EQ(size, 8 + 20 * record.count);
    auto px = [](uint32_t q31, uint32_t extent) { return int32_t((uint64_t(q31) * extent + (1u << 30)) >> 31); };
    for (uint32_t i = 0; i < record.count && i < 10; ++i) {
        const FaceRegionEntry& e = record.faces[i];
        out.push_back({px(e.left, kW), px(e.top, kH), px(e.right, kW), px(e.bottom, kH)});
    }
    return out;
}

bool Near(const FaceRect& got, const FaceRect& want)
{
    return std::abs(got.left - want.left) <= 4 && std::abs(got.top - want.top) <= 4 &&
           std::abs(got.right - want.right) <= 4 && std::abs(got.bottom - want.bottom) <= 4;
}

// The frames' type as the plugin hands it on: NV12 of the stream's size.
ComPtr<IMFMediaType> Nv12Type()
{
    ComPtr<IMFMediaType> type;
    if (FAILED(MFCreateMediaType(&type)))
        return nullptr;
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, kW, kH);
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, kW);
    return type;
}

class FaceStreamTest : public StreamFixture {
protected:
    // A frame of plain exposure (10 ms at unit gains) published for the stream.
    static void PublishPlainFrame(EngineScript& engine, uint32_t frame)
    {
        FrameMetadataSlot values = {};
        values.exposureTime = 10000;
        values.analogGain = 1.0f;
        values.digitalGain = 1.0f;
        PublishFrame(engine, frame, kSensorKey, values);
    }
    void SetUp() override
    {
        StreamFixture::SetUp();
        CAdvCIExtControl::SetFaceFactories(&MakeRealDetector, nullptr);
        std::lock_guard<std::mutex> guard(g_lock);
        g_calls.clear();
    }
};

TEST_F(FaceStreamTest, PreviewAndVideoFramesCarryTheFacesFoundInTheirPixels)
{
    EngineScript& engine = UseEngine();
    // The camera's settings: faces for 3A, up to ten, from the start.
    engine.faceSettings = true;
    engine.faceFirst = Features::kFaceToEngine;
    engine.faceSecond = 10;
    MakeCamera();
    ASSERT_NE(control_->FaceDetector(), nullptr);
    ASSERT_EQ(engine.ring.Init(driver_), S_OK);
    engine.useRing = true;

    const struct {
        int pin;
        uint32_t previewFlag;
    } pins[] = {{kPinPreview, 1}, {kPinCapture, 0}};
    for (const auto& p : pins) {
        SCOPED_TRACE(testing::Message() << "pin " << p.pin);
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_calls.clear();
        }
        auto stream = MakeStream(p.pin);
        ASSERT_EQ(SetOutput(*stream, kW, kH, kFourCCNV12), S_OK);
        // The type goes to the control as the plugin hands it on.
        const ComPtr<IMFMediaType> type = Nv12Type();
        ASSERT_TRUE(type);
        ASSERT_EQ(control_->SetStreamMediaType(p.pin == kPinPreview ? PINNAME_VIDEO_PREVIEW : PINNAME_VIDEO_CAPTURE,
                                               type.Get(), type.Get()),
                  S_OK);
        Sim::FrameSource source({kFourCCNV12, kW, kH, 30, 1}, Sim::FrameBufferKind::Memory, kSensorKey);
        source.UseModel(TwoFaceModel());
        uint32_t withFaces = 0;
        for (uint32_t i = 0; i < 10; ++i) {
            PublishPlainFrame(engine, i);
            ComPtr<IMFSample> frame;
            ASSERT_EQ(source.NextSample(&frame), S_OK);
            ASSERT_EQ(stream->ProcessInput(0, frame.Get(), 0), S_OK);
            ComPtr<IMFSample> out = TakeOutput(*stream);
            ASSERT_TRUE(out);
            const std::vector<FaceRect> faces = FaceRegions(MetadataOf(out.Get()).Get());
            // The detector looks at every fifth frame and its last result stays.
            if (i < 4) {
                EXPECT_TRUE(faces.empty()) << "frame " << i;
                continue;
            }
            ASSERT_EQ(faces.size(), 2u) << "frame " << i;
            for (int f = 0; f < 2; ++f)
                EXPECT_TRUE(Near(faces[f], kFaces[f]))
                    << "frame " << i << " face " << f << ": " << faces[f].left << "," << faces[f].top << " "
                    << faces[f].right << "," << faces[f].bottom;
            ++withFaces;
        }
        EXPECT_EQ(withFaces, 6u);
        std::lock_guard<std::mutex> guard(g_lock);
        ASSERT_EQ(g_calls.size(), 2u);  // frames 5 and 10
        for (const EngineCall& c : g_calls) {
            EXPECT_EQ(c.count, 2u);
            EXPECT_EQ(c.width, kW);
            EXPECT_EQ(c.height, kH);
            EXPECT_EQ(c.preview, p.previewFlag);
        }
        Destroy(stream);
    }
}

std::vector<uint8_t> BytesOf(IMFSample* sample)
{
    ComPtr<IMFMediaBuffer> buffer;
    if (FAILED(sample->GetBufferByIndex(0, &buffer)))
        return {};
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(buffer->Lock(&data, nullptr, &length)))
        return {};
    std::vector<uint8_t> out(data, data + length);
    buffer->Unlock();
    return out;
}

// Wine's devices offer no video device, so the GPU feeders the control makes stay unsupported:
// frames go through both pins untouched, and the faces are still found on the CPU.
TEST_F(FaceStreamTest, WithoutAVideoDeviceTheFeedersLetFramesThroughUntouched)
{
    CAdvCIExtControl::SetFaceFactories(&MakeRealDetector, &Features::CAdvCIFDFB::Create);
    EngineScript& engine = UseEngine();
    engine.faceSettings = true;
    engine.faceFirst = Features::kFaceToEngine;
    engine.faceSecond = 10;
    MakeCamera();
    ASSERT_EQ(engine.ring.Init(driver_), S_OK);
    engine.useRing = true;
    const uint32_t on = 1;
    EXPECT_EQ(control_->SetFDFBMode(&on), S_OK);

    for (int pin : {kPinPreview, kPinCapture}) {
        SCOPED_TRACE(testing::Message() << "pin " << pin);
        auto* feeder = dynamic_cast<Features::CAdvCIFDFB*>(control_->FaceFeedback(pin == kPinPreview ? 0 : 1));
        ASSERT_NE(feeder, nullptr);
        auto stream = MakeStream(pin);
        ASSERT_EQ(SetOutput(*stream, kW, kH, kFourCCNV12), S_OK);
        const ComPtr<IMFMediaType> type = Nv12Type();
        ASSERT_TRUE(type);
        ASSERT_EQ(control_->SetStreamMediaType(pin == kPinPreview ? PINNAME_VIDEO_PREVIEW : PINNAME_VIDEO_CAPTURE,
                                               type.Get(), type.Get()),
                  S_OK);
        EXPECT_FALSE(feeder->Supported());
        Sim::FrameSource source({kFourCCNV12, kW, kH, 30, 1}, Sim::FrameBufferKind::Memory, kSensorKey);
        source.UseModel(TwoFaceModel());
        for (uint32_t i = 0; i < 5; ++i) {
            PublishPlainFrame(engine, i);
            ComPtr<IMFSample> frame;
            ASSERT_EQ(source.NextSample(&frame), S_OK);
            const std::vector<uint8_t> before = BytesOf(frame.Get());
            ASSERT_FALSE(before.empty());
            ASSERT_EQ(stream->ProcessInput(0, frame.Get(), 0), S_OK);
            ComPtr<IMFSample> out = TakeOutput(*stream);
            ASSERT_TRUE(out);
            EXPECT_TRUE(BytesOf(out.Get()) == before) << "frame " << i;
            if (i == 4) {
                EXPECT_EQ(FaceRegions(MetadataOf(out.Get()).Get()).size(), 2u);
            }
        }
        Destroy(stream);
    }
}

// The simulated camera of a turned device: the scene lies turned the other way, fitted to the
// frame's height on a quarter turn with black at the sides, and the face search turned with the
// device finds both faces in it.
TEST_F(FaceStreamTest, ATurnedDevicesCameraSeesTheSceneTurnedAndTheTurnedSearchFindsTheFaces)
{
    const struct {
        uint32_t turns;
        uint32_t sceneW, sceneH;  // the scene as rendered before it is turned
    } cases[] = {{1, 480, 360}, {2, kW, kH}, {3, 480, 360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quarter turns " << c.turns);
        // Two models of the same scene step alike: one behind the source, one rendered here.
        std::shared_ptr<qvsim::CameraModel> seen = TwoFaceModel(), upright = TwoFaceModel();
        Sim::FrameSource source({kFourCCNV12, kW, kH, 30, 1}, Sim::FrameBufferKind::Memory, kSensorKey);
        source.UseModel(seen);
        source.TurnDevice(c.turns);
        ComPtr<IMFSample> frame;
        ASSERT_EQ(source.NextSample(&frame), S_OK);
        const std::vector<uint8_t> got = BytesOf(frame.Get());
        ASSERT_EQ(got.size(), size_t{kW} * kH * 3 / 2);
        upright->NextFrame();
        std::vector<uint8_t> scene(size_t{c.sceneW} * c.sceneH * 3 / 2);
        ASSERT_TRUE(upright->Render(qvsim::FourCC('N', 'V', '1', '2'), c.sceneW, c.sceneH, scene.data(),
                                    int32_t(c.sceneW)));
        const std::vector<uint8_t> turned = qv_test::TurnNv12(scene, c.sceneW, c.sceneH, 4 - c.turns);
        const uint32_t cw = (c.turns & 1) ? c.sceneH : c.sceneW, ch = (c.turns & 1) ? c.sceneW : c.sceneH;
        const uint32_t x0 = (kW - cw) / 2, y0 = (kH - ch) / 2;
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const bool inside = x >= x0 && x < x0 + cw && y >= y0 && y < y0 + ch;
                const uint8_t want = inside ? turned[size_t{y - y0} * cw + (x - x0)] : 16;
                wrong += got[size_t{y} * kW + x] != want ? 1 : 0;
            }
        for (uint32_t y = 0; y < kH / 2; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const bool inside = x >= x0 && x < x0 + cw && y >= y0 / 2 && y < (y0 + ch) / 2;
                const uint8_t want = inside ? turned[size_t{cw} * ch + size_t{y - y0 / 2} * cw + (x - x0)] : 128;
                wrong += got[size_t{kW} * kH + size_t{y} * kW + x] != want ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0u);

        Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
        FaceDetectorServices* services = nullptr;
        ASSERT_EQ(Features::CAdvCIFace::Create(driver, std::make_unique<RecordingEngine>(&g_lock, &g_calls), &services),
                  S_OK);
        std::unique_ptr<Features::CAdvCIFace> face(static_cast<Features::CAdvCIFace*>(services));
        const Features::FaceDetectionRequest request = {10, 0, Features::kFaceToEngine};
        ASSERT_EQ(face->SetFaceDetectionControl(&request, FALSE), S_OK);
        face->SetDeviceOrientation(int32_t(90 * c.turns));
        const ComPtr<IMFMediaType> type = Nv12Type();
        ASSERT_TRUE(type);
        ASSERT_EQ(face->SetMediaType(&PINNAME_VIDEO_PREVIEW, type.Get()), S_OK);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(face->ProcessFrame(frame.Get(), {1, 0, 0}), S_OK);
        FaceDetectionResult result = {};
        face->GetResult(&result);
        EXPECT_TRUE(result.valid);
        EXPECT_EQ(result.count, 2u);
        face.reset();
        driver->Release();
    }
}

}  // namespace
