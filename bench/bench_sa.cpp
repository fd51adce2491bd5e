// Cost of one shading-adaptor run (qv_oxa_sa_run) on the simulated camera's tuning (four lights,
// 63 x 47 shading grids) at the statistics grids of 80 x 60 and 150 x 150: a steady frame (no
// change, the common case), and a frame that restarts the mix every time (the adaptive stage's
// global and windowed measure of every light, the table build and the planes), which happens
// about once a second. The goal is under 0.2 ms at 80 x 60; the frame budget of all of 3A is a
// few milliseconds of 33.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qv/qv_cmc.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_sa.h"
#include "qv/qv_oxa_statistics.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"

namespace {

void SaRun(benchmark::State& state, bool restart)
{
    const uint16_t w = static_cast<uint16_t>(state.range(0)), h = static_cast<uint16_t>(state.range(1));
    std::vector<uint8_t> blob = qvtest::DefaultTuningBlob();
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

BENCHMARK(BM_SaRunSteady)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaRunRestart)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
