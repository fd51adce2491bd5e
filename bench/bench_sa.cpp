// Cost of one shading-adaptor run (qv_oxa_sa_run) at the statistics grids of 80 x 60 and
// 150 x 150, over four lights on 63 x 47 shading grids: a steady frame (no change, the common
// case), and a frame that restarts the mix every time, which happens about once a second. The
// restart is measured with the simulated camera's tuning (interpolation only) and with an
// adaptive tuning (mode 3: the adaptive stage's global and windowed measure of both bracketing
// lights, segmentation and the fit, then the table build and the planes). The restart includes
// the statistics store's frame record and brightness, which the run asks for first. The goal is
// under 0.2 ms at 80 x 60; the frame budget of all of 3A is a few milliseconds of 33.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qv/qv_cmc.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_sa.h"
#include "qv/qv_oxa_statistics.h"
#include "oxa/sa/sa_fixture.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"

namespace {

// Four lights on the camera's grid whose red and blue planes vignette differently, learning on.
std::vector<uint8_t> AdaptiveTuning()
{
    qvtest::SaTuningLayout layout;
    layout.width = 63;
    layout.height = 47;
    const qvtest::Chromaticity cs[4] = {qvtest::k2800K, qvtest::k4000K, qvtest::k5000K, qvtest::k6500K};
    for (int i = 0; i < 4; ++i)
        layout.lights.push_back({static_cast<uint16_t>(i + 1), cs[i], [i](int p, int x, int y) {
                                   const double dx = (x - 31) / 31.0, dy = (y - 23) / 23.0;
                                   const double k = p == 1 ? 1.2 - 0.1 * i : (p == 2 ? 0.8 + 0.1 * i : 1.0);
                                   return static_cast<uint16_t>(4096 * (1.0 + 0.5 * k * (dx * dx + dy * dy)));
                               }});
    layout.with_262 = true;
    layout.mode = 3;
    layout.sensor_width = 4208;
    layout.sensor_height = 3120;
    qvtest::SaTuning t(layout);
    const qv_binary_data b = t.blob();
    const uint8_t* p = static_cast<const uint8_t*>(b.data);
    return std::vector<uint8_t>(p, p + b.size);
}

void SaRun(benchmark::State& state, bool restart, bool adaptive = false)
{
    const uint16_t w = static_cast<uint16_t>(state.range(0)), h = static_cast<uint16_t>(state.range(1));
    std::vector<uint8_t> blob = adaptive ? AdaptiveTuning() : qvtest::DefaultTuningBlob();
    qv_binary_data tuning = qvtest::View(blob);
    qv_cmc_t* cmc = qv_cmc_parser_init(&tuning);
    qv_oxa_handle* handle = qv_oxa_init(&tuning, nullptr, nullptr, w, h, 2, cmc, nullptr);
    qvtest::StatsFrame frame(1, 1000);
    frame.add_entry(0);
    frame.add_rgbs(w, h, {120, 110, 100, 120, 0});
    frame.fill_ramp(0);
    frame.add_af(w / 4, h / 4, 100);
    frame.fill_af_texture(0, 100, 300, 5);
    qv_oxa_awb_results awb{1, 1, 1, 1, 3500, 0};
    qv_oxa_sa_input input{0, nullptr, &awb};
    qv_oxa_sa_results* out = nullptr;
    uint64_t now = 1000;
    for (auto _ : state) {
        if (restart) {
            // A colour-temperature jump past the threshold, late enough to count.
            now += 200000;
            awb.cct = awb.cct == 3500 ? 5800 : 3500;
            frame.frame_id() += 1;
            state.PauseTiming();
            qvtest::StatsFrame next(frame.frame_id(), now);
            next.add_entry(0);
            next.add_rgbs(w, h, {120, 110, 100, 120, 0});
            next.fill_ramp(0);
            next.add_af(w / 4, h / 4, 100);
            next.fill_af_texture(0, 100, 300, static_cast<uint32_t>(now));
            next.set_rgbs_flags(0, 1);
            qv_oxa_statistics_set(handle, next.input());
            state.ResumeTiming();
        } else if (now == 1000) {
            qv_oxa_statistics_set(handle, frame.input());
            now += 1;
        }
        qv_oxa_sa_run(handle, &input, &out);
        benchmark::DoNotOptimize(out);
    }
    if (out == nullptr || (restart && !out->updated))
        state.SkipWithError("the run produced no planes");
    qv_oxa_deinit(handle);
    qv_cmc_parser_deinit(cmc);
}

void BM_SaRunSteady(benchmark::State& state)
{
    SaRun(state, false);
}

void BM_SaRunRestart(benchmark::State& state)
{
    SaRun(state, true);
}

void BM_SaRunRestartAdaptive(benchmark::State& state)
{
    SaRun(state, true, true);
}

BENCHMARK(BM_SaRunSteady)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaRunRestart)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaRunRestartAdaptive)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
