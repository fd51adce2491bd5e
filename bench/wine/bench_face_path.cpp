// The face detector's own work per frame under Wine, the vision library's search left out: a
// 1080p NV12 frame of the two-face scene through CAdvCIFace::ProcessFrame. Frames the cadence
// skips cost the map and the cadence; analysed frames add the search, the records, the
// engine hand-over and the driver report, and the search alone (the same bytes through the
// stand-in's search) is timed beside them and taken off.
#include <windows.h>
#include <mfapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "features/face/face_detector.h"
#include "platform/vision/core/face_finder.h"
#include "sim/model/camera_model.h"
#include "sim/model/scene.h"
#include "sim/sim_driver.h"

namespace {

constexpr uint32_t kW = 1920, kH = 1080;
// One call in five is counted as analysed: 200 samples against 800 skipped ones.
constexpr int kFrames = 1000;

// Scales before dividing, in double, so fractions survive: 25 ticks at 10 MHz give 2.5.
double Microseconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER frequency)
{
    return static_cast<double>(b.QuadPart - a.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// Takes its own copy, so sorting leaves the caller's samples in order. An even count gives the
// upper middle value: for 200 samples, index 100. No samples give 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Answers the detector's questions with fixed values so that the engine side adds next to nothing
// to the time. It keeps the face count of the latest report, not a sum.
struct CountingEngine final : FaceEngineServices {
    uint32_t faces = 0;
    void SetFaceResults(const FaceResultView& f, uint32_t, uint32_t, uint32_t) override { faces = f.count; }
    DeviceKind Kind() const override { return DeviceKind::Main; }
    bool MarkedFramesOnly() const override { return false; }
    bool OverlayVetoed() const override { return false; }
    HRESULT GetSensorDescriptor(uint8_t (&d)[164]) override
    {
        // d is a reference to the array, so sizeof gives all 164 bytes and not a pointer's size.
        std::memset(d, 0, sizeof(d));
        return S_OK;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means a bad argument or scene file, 1 a failed set-up.
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_face_path <two_faces.json>\n");
        return 2;
    }
    MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET);
    qvsim::Scene scene;
    std::string error;
    if (!qvsim::LoadSceneFile(argv[1], &scene, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    qvsim::CameraModel model(scene);
    model.NextFrame();
    const qvsim::GroundTruth truth = model.Last().truth;
    // Exposure is capped at 30000 and the rest passes to the second setting: a reference of 60000
    // gives 30000 and 2.0, while one of 10000 gives 10000 and 1.0.
    const double t = std::min(truth.exposure_reference, 30000.0);
    model.SetSensor(qvsim::SettingsFor(t, std::max(1.0, truth.exposure_reference / t), 1.0));
    // Each gain is the reciprocal of the scene's white ratio to green, so white renders neutral: a
    // ratio of 0.5 needs a gain of 2.
    model.Isp().wb_gains[1] = float(1.0 / truth.white_r_per_g);
    model.Isp().wb_gains[2] = float(1.0 / truth.white_b_per_g);
    for (int i = 0; i < 4; ++i)
        model.NextFrame();
    std::vector<uint8_t> frame(size_t(kW) * kH * 3 / 2);
    model.Render(qvsim::FourCC('N', 'V', '1', '2'), kW, kH, frame.data(), int32_t(kW));

    IMFMediaBuffer* buffer = nullptr;
    MFCreateMemoryBuffer(DWORD(frame.size()), &buffer);
    BYTE* p = nullptr;
    buffer->Lock(&p, nullptr, nullptr);
    std::memcpy(p, frame.data(), frame.size());
    buffer->Unlock();
    // A new memory buffer reports a current length of zero until it is set, whatever was copied
    // into it.
    buffer->SetCurrentLength(DWORD(frame.size()));
    IMFSample* sample = nullptr;
    MFCreateSample(&sample);
    sample->AddBuffer(buffer);
    // The sample holds its own reference from AddBuffer, so this one can go.
    buffer->Release();
    IMFMediaType* type = nullptr;
    MFCreateMediaType(&type);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    // Width sits in the high 32 bits and height in the low 32, the packing this attribute uses.
    type->SetUINT64(MF_MT_FRAME_SIZE, (uint64_t(kW) << 32) | kH);
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, kW);

    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    driver->SetCallLog(false);
    auto engine = std::make_unique<CountingEngine>();
    // Taken before the move empties engine; it is read for the last time before the detector is
    // deleted.
    CountingEngine* counting = engine.get();
    FaceDetectorServices* services = nullptr;
    if (FAILED(Features::CAdvCIFace::Create(driver, std::move(engine), &services)))
        return 1;
    auto* face = static_cast<Features::CAdvCIFace*>(services);
    // Both destinations are switched on so that analysed frames include the engine hand-over and
    // the driver report.
    const Features::FaceDetectionRequest request = {10, 0, Features::kFaceToEngine | Features::kFaceToDriver};
    if (FAILED(face->SetFaceDetectionControl(&request, FALSE))) {
        std::fprintf(stderr, "no vision library\n");
        return 1;
    }
    face->SetMediaType(&PINNAME_VIDEO_PREVIEW, type);

    LARGE_INTEGER frequency, a, b;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> skipped, analysed, search;
    // Counting from 1 puts calls 5, 10 and so on up to 1000 among the analysed. The split goes by
    // call number alone, so the 5 here and in the search loop has to agree with the detector's
    // cadence.
    for (int i = 1; i <= kFrames; ++i) {
        QueryPerformanceCounter(&a);
        face->ProcessFrame(sample, {1, 0, 0});
        QueryPerformanceCounter(&b);
        (i % 5 == 0 ? analysed : skipped).push_back(Microseconds(a, b, frequency));
    }
    // Points at frame's own bytes, the same picture that was copied into the sample, so both
    // timings search identical input.
    const qvvision::Image image{frame.data(), frame.size(), kW, kH, qvvision::Layout::kNv12, kW, 0};
    std::vector<qvvision::Face> faces;
    for (int i = 0; i < kFrames / 5; ++i) {
        QueryPerformanceCounter(&a);
        qvvision::FindFaces(image, {}, &faces);
        QueryPerformanceCounter(&b);
        search.push_back(Microseconds(a, b, frequency));
    }
    std::vector<uint8_t> copy(frame.size());
    std::vector<double> copies;
    for (int i = 0; i < 200; ++i) {
        QueryPerformanceCounter(&a);
        std::memcpy(copy.data(), frame.data(), frame.size());
        QueryPerformanceCounter(&b);
        copies.push_back(Microseconds(a, b, frequency));
    }
    std::printf("face path, 1080p NV12, %d frames, %u faces found\n", kFrames, counting->faces);
    std::printf("  skipped frame (map, cadence):               %8.2f us median\n", Median(skipped));
    std::printf("  analysed frame, all:                        %8.2f us median\n", Median(analysed));
    std::printf("  the search alone:                           %8.2f us median\n", Median(search));
    // A difference of two medians, not a median of differences, since the two loops' samples are
    // not paired.
    std::printf("  analysed frame less the search (records,\n"
                "    hand-over, driver report, map):           %8.2f us\n",
                Median(analysed) - Median(search));
    std::printf("  memcpy of the frame's %zu bytes:         %8.2f us median\n", frame.size(), Median(copies));
    // The detector was created with the driver, so it goes before the driver's reference is
    // released; MFShutdown comes last, after the Media Foundation objects.
    delete face;
    sample->Release();
    type->Release();
    driver->Release();
    MFShutdown();
    return 0;
}
