// Cost of one white-balance run and one parameter-adaptor run on the default tuning, at the
// engine's usual 80 x 60 statistics grid and at the 150 x 150 maximum: a chart of neutral and
// coloured patches under fluorescent light, with a little noise so that every cell is a distinct
// candidate. The white-balance run is timed as a still (every call a full estimate: candidates,
// five estimators, window, bands) and as a video frame (most calls stopped by the rate gate).
// The statistics are set once; their own cost is bench_statistics'. Goals at 80 x 60: white
// balance under 0.2 ms, the parameter adaptor under 0.05 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qv/qv_cmc.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_pa.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"

namespace {

class Scene {
public:
    Scene(uint16_t w, uint16_t h) : bytes_(qvtest::DefaultTuningBlob()), frame_(1, 1000000)
    {
        tuning_ = qvtest::View(bytes_);
        cmc_ = qv_cmc_parser_init(&tuning_);
        handle = qv_oxa_init(&tuning_, nullptr, nullptr, w, h, 2, cmc_, nullptr);
        const qvtest::AwbWhite light = qvtest::SimulatedWhite(4000);
        const double patches[8][3] = {{0.85, 0.85, 0.85}, {0.45, 0.45, 0.45}, {0.20, 0.20, 0.20},
                                      {0.55, 0.15, 0.12}, {0.15, 0.45, 0.15}, {0.12, 0.18, 0.50},
                                      {0.60, 0.55, 0.10}, {0.55, 0.40, 0.32}};
        frame_.add_entry(0);
        frame_.add_rgbs(w, h);
        for (uint16_t y = 0; y < h; ++y)
            for (uint16_t x = 0; x < w; ++x) {
                const double* p = patches[x * 8 / w];
                const double noise = 1.0 + 0.02 * (double(((y * w + x) * 2654435761u) >> 24) / 255.0 - 0.5);
                const double g = 140.0 * p[1] * noise;
                auto byte = [](double v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0), 255.0))); };
                frame_.set_cell(0, x, y, {byte(g), byte(g * p[0] / p[1] * light.r), byte(g * p[2] / p[1] * light.b),
                                          byte(g), 0});
            }
        qv_oxa_statistics_set(handle, frame_.input());
    }
    ~Scene()
    {
        qv_oxa_deinit(handle);
        qv_cmc_parser_deinit(cmc_);
    }
    // The next frame: the same cells a frame later.
    void Next()
    {
        ++frame_.frame_id();
        qv_oxa_statistics_input in = *frame_.input();
        in.timestamp = 1000000 + 33333 * in.frame_id;
        qv_oxa_statistics_set(handle, &in);
    }
    const qv_oxa_exposure_record* exposure() { return frame_.input()->frame_parameters->entries[0].exposure; }
    qv_oxa_handle* handle = nullptr;

private:
    std::vector<uint8_t> bytes_;
    qv_binary_data tuning_{};
    qv_cmc_t* cmc_ = nullptr;
    qvtest::StatsFrame frame_;
};

void AwbStill(benchmark::State& state)
{
    Scene scene(uint16_t(state.range(0)), uint16_t(state.range(1)));
    qv_oxa_awb_input in{1, 0, nullptr, nullptr, -1.0f};
    qv_oxa_awb_results* out = nullptr;
    for (auto _ : state) {
        qv_oxa_awb_run(scene.handle, &in, &out);
        benchmark::DoNotOptimize(out);
    }
}

void AwbVideo(benchmark::State& state)
{
    Scene scene(uint16_t(state.range(0)), uint16_t(state.range(1)));
    qv_oxa_awb_input in{0, 0, nullptr, nullptr, -1.0f};
    qv_oxa_awb_results* out = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        scene.Next();
        state.ResumeTiming();
        qv_oxa_awb_run(scene.handle, &in, &out);
        benchmark::DoNotOptimize(out);
    }
}

void Pa(benchmark::State& state)
{
    Scene scene(uint16_t(state.range(0)), uint16_t(state.range(1)));
    qv_oxa_awb_input awb_in{1, 0, nullptr, nullptr, -1.0f};
    qv_oxa_awb_results* awb = nullptr;
    qv_oxa_awb_run(scene.handle, &awb_in, &awb);
    qv_oxa_pa_input in{awb, scene.exposure(), nullptr};
    qv_oxa_pa_results* out = nullptr;
    for (auto _ : state) {
        qv_oxa_pa_run(scene.handle, &in, &out);
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

BENCHMARK(AwbStill)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);
BENCHMARK(AwbVideo)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);
BENCHMARK(Pa)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
