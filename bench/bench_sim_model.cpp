// The simulated camera's frame: statistics only (the 3A loop's need, at the model's 64 x 48 grid
// and at the largest 80 x 60) and with the 1080p NV12 render (camsim's need), each beside memcpy of
// the bytes the frame writes. 30 frames per second leave 33 ms a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/model/camera_model.h"

namespace {

qvsim::Scene BenchScene()
{
    qvsim::Scene s;
    std::string error;
    qvsim::LoadSceneFile(QV_SCENE_DIR "/two_faces.json", &s, &error);
    return s;
}

void BM_StatisticsFrame(benchmark::State& state)
{
    qvsim::ModelConfig config;
    if (state.range(0) == 80) {
        config.geometry.rgbs_width = 80;
        config.geometry.rgbs_height = 60;
        config.geometry.rgbs_exponent = 6;  // 32-pixel blocks
    }
    qvsim::CameraModel model(BenchScene(), config);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.NextFrame().statistics.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(model.Last().statistics.size()));
}
BENCHMARK(BM_StatisticsFrame)->Arg(64)->Arg(80)->Unit(benchmark::kMicrosecond);

void BM_StatisticsFrameMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> a(136520, 1), b(136520);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_StatisticsFrameMemcpy)->Unit(benchmark::kMicrosecond);

void BM_FrameWithNv12Render1080p(benchmark::State& state)
{
    qvsim::ModelConfig config;
    config.noise = state.range(0) != 0;
    qvsim::CameraModel model(BenchScene(), config);
    std::vector<uint8_t> image(1920 * 1080 * 3 / 2);
    for (auto _ : state) {
        model.NextFrame();
        model.Render(qvsim::FourCC('N', 'V', '1', '2'), 1920, 1080, image.data(), 1920);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_FrameWithNv12Render1080p)->ArgName("noise")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Nv12Memcpy1080p(benchmark::State& state)
{
    std::vector<uint8_t> a(1920 * 1080 * 3 / 2, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_Nv12Memcpy1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
