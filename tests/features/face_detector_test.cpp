// The face detector over the vision stand-in: the two-face scene found, handed to the engine
// and reported to the driver; outlines drawn only inside the frame; the rotation and result
// tables; the engine's records of the faces.
#include <gtest/gtest.h>

#include <mfapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/setup/face_hand_over.h"
#include "features/face/face_detector.h"
#include "sim/model/camera_model.h"
#include "sim/model/scene.h"
#include "sim/sim_driver.h"
#include "support/face_frames.h"

namespace {

using namespace Features;

constexpr uint32_t kW = 640, kH = 480;
// The scene's face boxes on this frame, worked out in the vision stand-in's own test.
constexpr FaceRect kLeftFace = {126, 120, 242, 288};
// The edges run left, top, right, bottom. The comparison allows a few pixels, so these boxes need
// not match the detector's output exactly.
constexpr FaceRect kRightFace = {385, 144, 488, 298};

// The detector takes ownership of this object, so it writes into a vector that belongs to the
// fixture. The records can then be read however long the detector keeps its engine.
struct RecordingEngine final : FaceEngineServices {
    struct Call {
        uint32_t count, width, height, preview;
        FaceRect first;
    };
    std::vector<Call>* calls;
    DeviceKind kind = DeviceKind::Main;
    explicit RecordingEngine(std::vector<Call>* c) : calls(c) {}
    void SetFaceResults(const FaceResultView& f, uint32_t w, uint32_t h, uint32_t preview) override
    {
        // Stays all zero when no face is reported; the face array is read only after the count has
        // been checked.
        FaceRect first = {};
        if (f.count > 0)
            first = {int32_t(f.faces[0][0]), int32_t(f.faces[0][1]), int32_t(f.faces[0][2]), int32_t(f.faces[0][3])};
        calls->push_back({f.count, w, h, preview, first});
    }
    DeviceKind Kind() const override { return kind; }
    bool MarkedFramesOnly() const override { return false; }
    bool OverlayVetoed() const override { return false; }
    HRESULT GetSensorDescriptor(uint8_t (&d)[164]) override
    {
        std::memset(d, 0, sizeof(d));
        return S_OK;
    }
};

std::vector<uint8_t> TwoFaceFrame()
{
    return qv_test::TwoFaceFrame(kW, kH);
}

// The caller owns the returned type and releases it. The frame size packs the width into the upper
// 32 bits and the height into the lower, here 640 and 480, and the stride equals the width, so the
// rows have no padding.
IMFMediaType* Nv12Type()
{
    IMFMediaType* type = nullptr;
    EXPECT_HRESULT_SUCCEEDED(MFCreateMediaType(&type));
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    type->SetUINT64(MF_MT_FRAME_SIZE, (uint64_t(kW) << 32) | kH);
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, kW);
    return type;
}

IMFSample* SampleOf(const std::vector<uint8_t>& bytes)
{
    IMFMediaBuffer* buffer = nullptr;
    EXPECT_HRESULT_SUCCEEDED(MFCreateMemoryBuffer(DWORD(bytes.size()), &buffer));
    BYTE* p = nullptr;
    buffer->Lock(&p, nullptr, nullptr);
    std::memcpy(p, bytes.data(), bytes.size());
    buffer->Unlock();
    // A new memory buffer has a current length of 0, so without this the sample would appear to
    // hold no data.
    buffer->SetCurrentLength(DWORD(bytes.size()));
    IMFSample* sample = nullptr;
    MFCreateSample(&sample);
    sample->AddBuffer(buffer);
    // The sample took its own reference in AddBuffer, so the local one is given back. The sample
    // itself goes to the caller, who releases it.
    buffer->Release();
    return sample;
}

// Each edge may be off by up to 4 pixels, enough for rounding in the detector but far less than
// the distance between the two faces.
void ExpectNear(const FaceRect& got, const FaceRect& want)
{
    EXPECT_LE(std::abs(got.left - want.left), 4);
    EXPECT_LE(std::abs(got.top - want.top), 4);
    EXPECT_LE(std::abs(got.right - want.right), 4);
    EXPECT_LE(std::abs(got.bottom - want.bottom), 4);
}

class FaceDetectorTest : public ::testing::Test {
protected:
    void SetUp() override { MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET); }
    // Takes down in reverse order: the detector first, as it was created on the driver, then the
    // driver, then Media Foundation. Both pointers may still be null if a test ends before Make.
    void TearDown() override
    {
        delete detector;
        if (driver != nullptr)
            driver->Release();
        MFShutdown();
    }
    // Call it once per test, because a second call would overwrite the pointers that TearDown
    // frees. The cast goes from the interface that Create returns to the class behind it, whose
    // further methods the tests call.
    CAdvCIFace* Make()
    {
        driver = new Sim::SimCameraDriver();
        auto engine = std::make_unique<RecordingEngine>(&calls);
        FaceDetectorServices* out = nullptr;
        EXPECT_HRESULT_SUCCEEDED(CAdvCIFace::Create(driver, std::move(engine), &out));
        detector = static_cast<CAdvCIFace*>(out);
        return detector;
    }
    Sim::SimCameraDriver* driver = nullptr;
    CAdvCIFace* detector = nullptr;
    std::vector<RecordingEngine::Call> calls;
};

TEST_F(FaceDetectorTest, FindsTheTwoFacesEveryFifthFrameForTheEngineAndTheDriver)
{
    CAdvCIFace* face = Make();
    // The request asks for 25 faces and MaximumCount answers 10, so the count is capped and the
    // request still succeeds. The capped number is also what the driver receives below.
    const FaceDetectionRequest request = {25, 0, kFaceToEngine | kFaceToDriver};
    ASSERT_HRESULT_SUCCEEDED(face->SetFaceDetectionControl(&request, FALSE));
    EXPECT_EQ(face->MaximumCount(), 10u);
    IMFMediaType* type = Nv12Type();
    EXPECT_EQ(face->SetMediaType(&PINNAME_VIDEO_PREVIEW, type), S_OK);
    const GUID unknown = {0x1234, 0, 0, {0}};
    // A pin the detector does not know gets S_FALSE, which still counts as success for a caller
    // that only tests for failure.
    EXPECT_EQ(face->SetMediaType(&unknown, type), S_FALSE);
    type->Release();

    IMFSample* sample = SampleOf(TwoFaceFrame());
    // Four frames are accepted without a report, and the fifth, the same sample again, brings
    // exactly one.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(face->ProcessFrame(sample, {1, 0, 0}), S_OK);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(face->ProcessFrame(sample, {1, 0, 0}), S_OK);
    sample->Release();

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].count, 2u);
    EXPECT_EQ(calls[0].width, kW);
    EXPECT_EQ(calls[0].preview, 1u);
    ExpectNear(calls[0].first, kLeftFace);

    const std::vector<Driver::PropertyRecord> sent = driver->SubmittedRecords();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(sent[0].id.set, Driver::KSPROPSETID_FaceDetection));
    const auto* value = reinterpret_cast<const FaceDetectionValue*>(sent[0].value);
    EXPECT_EQ(value->count, 2u);
    EXPECT_EQ(value->maxCount, 10u);
    EXPECT_EQ(value->mode, kFaceToEngine | kFaceToDriver);
    // The second entry is the right face and the first one seen by the engine is the left, so the
    // faces arrive ordered from left to right in this scene.
    ExpectNear({int32_t(value->entries[1][0]), int32_t(value->entries[1][1]), int32_t(value->entries[1][2]),
                int32_t(value->entries[1][3])},
               kRightFace);

    FaceDetectionResult result;
    face->GetResult(&result);
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.count, 2u);

    // Count 0 turns detection off: frames pass untouched and nobody hears of them.
    const FaceDetectionRequest off = {0, 0, kFaceToEngine};
    EXPECT_EQ(face->SetFaceDetectionControl(&off, FALSE), S_OK);
    // The flag word is 0 although the request still names the engine: a count of 0 overrides the
    // destinations.
    EXPECT_EQ(face->FlagWord(), 0u);
}

// 32 x 16 NV12 frames with guard bytes on both sides.
struct SmallFrame {
    static constexpr uint32_t kFw = 32, kFh = 16, kGuard = 64;
    // 64 guard bytes, 512 of luma, 256 of chroma and 64 guard bytes make 896. A write just outside
    // the picture lands in a guard and is caught there without touching foreign memory.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kGuard * 2 + kFw * kFh * 3 / 2, 0);
    uint8_t* Frame() { return bytes.data() + kGuard; }
    uint8_t Y(uint32_t x, uint32_t y) { return Frame()[y * kFw + x]; }
    uint8_t C(uint32_t x, uint32_t row) { return Frame()[kFw * kFh + row * kFw + x]; }
    bool GuardsClear() const
    {
        return std::all_of(bytes.begin(), bytes.begin() + kGuard, [](uint8_t b) { return b == 0; }) &&
               std::all_of(bytes.end() - kGuard, bytes.end(), [](uint8_t b) { return b == 0; });
    }
    // The image only points into this frame, which has to outlive it. Format 6 stores two bytes
    // per pixel, so its pitch is 64 where format 4 has 32.
    FaceImage Image(uint32_t format)
    {
        FaceImage im = {};
        im.data = Frame();
        im.width = kFw;
        im.height = kFh;
        im.pitch = format == 6 ? kFw * 2 : kFw;
        im.streamFormat = format;
        return im;
    }
};

TEST(DrawFaceBoxes, Nv12OutlinesStayInsideTheFrame)
{
    SmallFrame f;
    FaceRecord faces[4] = {{4, 2, 12, 10, {}},    // drawn whole
                           {0, 4, 8, 12, {}},     // at the left edge: not drawn
                           {20, 4, 40, 30, {}},   // past the right and bottom: clamped
                           {2, 6, 10, 1, {}}};    // bottom above top: nothing to draw
    FaceResultSet set = {4, faces, nullptr, nullptr, nullptr};
    const FaceImage image = f.Image(4);
    ASSERT_EQ(DrawFaceBoxes(&set, &image), S_OK);
    EXPECT_TRUE(f.GuardsClear());
    // Face 0: rows 2, 3, 8, 9 over columns 4..11; columns 4, 5, 10, 11 on rows 2..9.
    for (uint32_t x = 4; x < 12; ++x)
        for (uint32_t y : {2u, 3u, 8u, 9u})
            EXPECT_EQ(f.Y(x, y), 195) << x << "," << y;
    for (uint32_t y = 2; y < 10; ++y)
        for (uint32_t x : {4u, 5u, 10u, 11u})
            EXPECT_EQ(f.Y(x, y), 195) << x << "," << y;
    EXPECT_EQ(f.Y(7, 5), 0);
    EXPECT_EQ(f.C(4, 1), 150);
    EXPECT_EQ(f.C(5, 1), 124);
    EXPECT_EQ(f.C(6, 2), 0);  // inside, chroma row of line 4
    // Face 1 at the edge left nothing; face 2 ends at the frame's last column and row.
    EXPECT_EQ(f.Y(1, 6), 0);
    EXPECT_EQ(f.Y(31, 15), 195);
    EXPECT_EQ(f.Y(20, 10), 195);
    EXPECT_EQ(f.Y(25, 10), 0);
}

TEST(DrawFaceBoxes, Yuy2PairsAndRefusals)
{
    SmallFrame f;
    // Two bytes per pixel need 1024 bytes of picture, more than the NV12 layout reserves, so the
    // buffer is assigned anew to keep the rear guard behind the picture.
    f.bytes.assign(SmallFrame::kGuard * 2 + 32 * 16 * 2, 0);
    FaceRecord faces[1] = {{4, 2, 12, 10, {}}};
    FaceResultSet set = {1, faces, nullptr, nullptr, nullptr};
    const FaceImage image = f.Image(6);
    ASSERT_EQ(DrawFaceBoxes(&set, &image), S_OK);
    // A line is 64 bytes here and a pixel two, so the pair at x = 4 starts at byte 8 and the pair
    // at x = 10 at byte 20. Byte 24 is pixel 12, the first one right of the box.
    const uint8_t* row2 = f.Frame() + 2 * 64;
    const uint8_t pattern[4] = {0xC3, 0x96, 0xC3, 0x7C};
    EXPECT_EQ(std::memcmp(row2 + 8, pattern, 4), 0);   // pixel pair at x = 4
    EXPECT_EQ(std::memcmp(row2 + 20, pattern, 4), 0);  // the last pair, x = 10
    EXPECT_EQ(row2[24], 0);
    const uint8_t* row5 = f.Frame() + 5 * 64;
    EXPECT_EQ(std::memcmp(row5 + 8, pattern, 4), 0);
    EXPECT_EQ(row5[12], 0);
    EXPECT_TRUE(f.GuardsClear());

    FaceImage other = image;
    other.streamFormat = 3;
    EXPECT_EQ(DrawFaceBoxes(&set, &other), E_UNEXPECTED);
    EXPECT_EQ(DrawFaceBoxes(nullptr, &image), E_POINTER);
}

TEST(FaceTables, ResultsAndRotations)
{
    // The results fall into three groups: some have a matching system error, while -6, -8 and -9
    // are passed on as the raw number, so -9 becomes 0xFFFFFFF7. The rest, such as -5 and the
    // positive 3, become E_UNEXPECTED.
    const struct {
        int32_t result;
        HRESULT hr;
    } results[] = {{0, S_OK}, {-1, E_FAIL}, {-2, E_NOTIMPL}, {-3, E_INVALIDARG}, {-4, E_INVALIDARG},
                   {-7, E_OUTOFMEMORY}, {-9, HRESULT(0xFFFFFFF7)}, {-8, HRESULT(0xFFFFFFF8)},
                   {-6, HRESULT(0xFFFFFFFA)}, {-5, E_UNEXPECTED}, {3, E_UNEXPECTED}};
    for (const auto& c : results)
        EXPECT_EQ(VisionResultToHResult(c.result), c.hr) << c.result;

    // Degrees alone do not settle the result. At 0 degrees an upright 1080 x 1920 frame needs 270,
    // or 90 when reversed, while the wide frame needs 0. The code can override this: code 2 turns
    // the first row to 90, and code 6 brings 270 degrees down to 0.
    const struct {
        uint32_t degrees, w, h;
        bool reverse;
        uint32_t code, rotation;
    } rotations[] = {
        {0, 1920, 1080, false, 2, 90},   {0, 1920, 1080, false, 0, 0},    {0, 1080, 1920, false, 0, 270},
        {0, 1080, 1920, true, 0, 90},    {90, 1080, 1920, false, 0, 270}, {180, 1920, 1080, false, 0, 180},
        {270, 1080, 1920, false, 0, 90}, {270, 1080, 1920, false, 6, 0},  {45, 1920, 1080, false, 2, 0},
    };
    for (const auto& c : rotations)
        EXPECT_EQ(FrameRotation(c.degrees, c.w, c.h, c.reverse, c.code), c.rotation) << c.degrees << " " << c.code;
}

TEST(FaceHandOver, FacesBecomeThreeARecordsOnTheEngineFrame)
{
    uint32_t faces[2][8] = {{320, 240, 640, 480, 0, 0, 0, 90}, {0, 0, 64, 48, 0, 0, 0, 70}};
    uint32_t eyes[2][5] = {}, smiles[2][2] = {}, blinks[2][4] = {};
    const FaceResultView view = {2, faces, eyes, smiles, blinks};
    Engine::FaceRecordsForThreeA out;
    Engine::MapFaceResults(view, 640, 480, DeviceKind::Main, &out);
    ASSERT_EQ(out.list.count, 2u);
    // Coordinates are scaled from the frame to a range of 8192: 320 of 640 gives 4096, and 64 of
    // 640 gives 819.2, cut to 819.
    EXPECT_EQ(out.records[0].left, 4096);
    EXPECT_EQ(out.records[0].top, 4096);
    EXPECT_EQ(out.records[0].right, 8192);
    EXPECT_EQ(out.records[0].bottom, 8192);
    EXPECT_EQ(out.records[1].right, 819);
    EXPECT_EQ(out.records[0].words[2], 90u);  // the confidence weighs the face in 3A
    Engine::MapFaceResults(view, 640, 480, DeviceKind::Infrared, &out);
    // The same two faces give one record for the infrared camera, so the count depends on the
    // device kind and not just on the input.
    EXPECT_EQ(out.list.count, 1u);
}

}  // namespace
