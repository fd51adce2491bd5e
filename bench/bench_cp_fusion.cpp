// HDR exposure fusion of three bracketed frames (the backlit window scene, two stops apart, as
// the model renders them) at the sensor's full size and at 1920 x 1080, in ms per merge, beside
// OpenCV's MergeMertens on the same frames (converted to BGR beforehand, outside the timing),
// once single-threaded as the stand-in runs and once with OpenCV's own threads. The stand-in
// fuses NV12 (luma at full size, chroma at a quarter); OpenCV fuses three full-size channels in
// float and leaves its result in float. The ultra-low-light merge of three frames is timed too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp/core/cp_core.h"
#include "sim/model/camera_model.h"
#include "sim/model/scene.h"

#if QV_HAVE_OPENCV_PHOTO
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#endif

namespace {

struct Bracket {
    uint32_t w, h;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> out;
    std::vector<qvcp::Nv12View> views;
    qvcp::Nv12View outView;
#if QV_HAVE_OPENCV_PHOTO
    std::vector<cv::Mat> bgr;
#endif
};

const Bracket& Frames(uint32_t w, uint32_t h)
{
    static std::map<std::pair<uint32_t, uint32_t>, Bracket> cache;
    auto it = cache.find({w, h});
    if (it != cache.end())
        return it->second;
    Bracket& b = cache[{w, h}];
    b.w = w;
    b.h = h;
    qvsim::Scene scene;
    std::string error;
    qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/backlit_window.json", &scene, &error);
    qvsim::CameraModel m(scene);
    m.Isp().tone = {0.0f, 1.0f};
    m.NextFrame();
    const double ref = m.Last().truth.exposure_reference;
    for (double t : {ref / 4, ref, ref * 4}) {
        const double gain = std::max(1.0, t / 32000.0);
        m.SetSensor(qvsim::SettingsFor(std::min(t, 32000.0), std::min(gain, 16.0), std::max(1.0, gain / 16.0)));
        for (int i = 0; i < 3; ++i)
            m.NextFrame();
        b.frames.emplace_back(size_t(w) * h * 3 / 2);
        m.Render(qvsim::FourCC('N', 'V', '1', '2'), w, h, b.frames.back().data(), int32_t(w));
    }
    for (auto& f : b.frames)
        b.views.push_back({f.data(), f.data() + size_t(w) * h, w, h, w, w});
    b.out.resize(size_t(w) * h * 3 / 2);
    b.outView = {b.out.data(), b.out.data() + size_t(w) * h, w, h, w, w};
#if QV_HAVE_OPENCV_PHOTO
    for (auto& f : b.frames) {
        cv::Mat nv12(int(h * 3 / 2), int(w), CV_8UC1, f.data());
        cv::Mat bgr;
        cv::cvtColor(nv12, bgr, cv::COLOR_YUV2BGR_NV12);
        b.bgr.push_back(bgr);
    }
#endif
    return b;
}

void StandInFusion(benchmark::State& state)
{
    const Bracket& b = Frames(uint32_t(state.range(0)), uint32_t(state.range(1)));
    for (auto _ : state) {
        qvcp::Status s = qvcp::FuseExposures(b.views.data(), 3, b.outView);
        benchmark::DoNotOptimize(s);
    }
}

void StandInLowLight(benchmark::State& state)
{
    const Bracket& b = Frames(uint32_t(state.range(0)), uint32_t(state.range(1)));
    for (auto _ : state) {
        qvcp::Status s = qvcp::MergeLowLight(b.views.data(), 3, 1, b.outView, nullptr);
        benchmark::DoNotOptimize(s);
    }
}

#if QV_HAVE_OPENCV_PHOTO
void OpenCvMergeMertens(benchmark::State& state)
{
    const Bracket& b = Frames(uint32_t(state.range(0)), uint32_t(state.range(1)));
    const int threads = cv::getNumThreads();
    if (state.range(2) == 1)
        cv::setNumThreads(1);
    // The same three measures at the same weights as the stand-in.
    cv::Ptr<cv::MergeMertens> merge = cv::createMergeMertens(1.0f, 1.0f, 1.0f);
    cv::Mat out;
    for (auto _ : state) {
        merge->process(b.bgr, out);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(threads);
}
#endif

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({4208, 3120})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(StandInFusion)->Apply(Sizes);
#if QV_HAVE_OPENCV_PHOTO
BENCHMARK(OpenCvMergeMertens)
    ->Args({4208, 3120, 1})
    ->Args({1920, 1080, 1})
    ->Args({4208, 3120, 0})
    ->Args({1920, 1080, 0})
    ->ArgNames({"w", "h", "single_thread"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif
BENCHMARK(StandInLowLight)->Apply(Sizes);

BENCHMARK_MAIN();
