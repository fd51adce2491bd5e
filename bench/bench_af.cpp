// Cost of one focus run per frame without a search (the auto mode's frame flow: region, layout,
// window statistics, history, per-window evaluation, window limits, logs and makernote records)
// at the default 5 x 3 window grid, over AF and RGBS grids of 16 x 12 and 80 x 60 cells with two
// AF planes. The statistics of each frame are stored outside the timed part. Through the 3A
// interface the run is the frame's first reader of the derived statistics (brightness, luma map,
// frame difference), which every module shares; the module figure has them computed before.
// Goal: under 0.1 ms.
#include <benchmark/benchmark.h>

#include <deque>

#include "oxa/af/af_internal.h"
#include "oxa/statistics_derived.h"
#include "oxa/statistics_input.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_af.h"
#include "support/stats_generator.h"

namespace {

std::deque<qvtest::StatsFrame> Frames(uint16_t w, uint16_t h)
{
    std::deque<qvtest::StatsFrame> frames;
    for (uint64_t k = 0; k < 8; ++k) {
        frames.emplace_back(k + 1, 33333 * (k + 1));
        qvtest::StatsFrame& f = frames.back();
        f.add_entry(0, 10000);
        f.add_rgbs(w, h);
        f.fill_ramp(0);
        f.add_af(w, h, 0);
        f.fill_af_texture(0, 20000, 40000, static_cast<uint32_t>(k + 3));
    }
    return frames;
}

void BM_AfRun(benchmark::State& state)
{
    const uint16_t w = static_cast<uint16_t>(state.range(0)), h = static_cast<uint16_t>(state.range(1));
    const bool with_mkn = state.range(2) != 0;
    qv_mkn* mkn = with_mkn ? qv_mkn_init(1, 1u << 20, 0) : nullptr;
    qv_oxa_handle* oxa = qv_oxa_init(nullptr, nullptr, nullptr, w, h, 1, nullptr, mkn);
    std::deque<qvtest::StatsFrame> frames = Frames(w, h);
    qv_oxa_af_input in{};
    in.range_word = 2;
    in.assist_mode = 2;
    in.lens_position = 200;
    qv_oxa_af_results* out = nullptr;
    uint64_t id = 1;
    for (auto _ : state) {
        state.PauseTiming();
        qvtest::StatsFrame& f = frames[id % frames.size()];
        f.frame_id() = id++;
        qv_oxa_statistics_set(oxa, f.input());
        if (mkn != nullptr)
            qv_mkn_reset(mkn);
        state.ResumeTiming();
        benchmark::DoNotOptimize(qv_oxa_af_run(oxa, &in, &out));
    }
    qv_oxa_deinit(oxa);
    if (mkn != nullptr)
        qv_mkn_uninit(mkn);
}

void BM_AfModule(benchmark::State& state)
{
    const uint16_t w = static_cast<uint16_t>(state.range(0)), h = static_cast<uint16_t>(state.range(1));
    oxa_statistics_store* store = oxa_statistics_init(nullptr, w, h, 1, nullptr, nullptr);
    oxa_af_state* af = af_init(nullptr, nullptr, nullptr, nullptr);
    std::deque<qvtest::StatsFrame> frames = Frames(w, h);
    uint64_t id = 1;
    for (auto _ : state) {
        state.PauseTiming();
        qvtest::StatsFrame& f = frames[id % frames.size()];
        f.frame_id() = id++;
        oxa_statistics_slot* slot = nullptr;
        oxa_statistics_take(store, nullptr, f.input(), &slot);
        oxa_statistics_brightness_filtered_get(slot);
        oxa_statistics_luma_grid_get(slot, 0);
        oxa_statistics_frame_difference_get(slot);
        oxa_statistics_total_exposure_get(slot, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(af_run_internal(slot, af, 0, 0, 2, 0, 2, nullptr, 200, 0, nullptr, 0));
    }
    af_deinit(af);
    oxa_statistics_deinit(store);
}

}  // namespace

BENCHMARK(BM_AfModule)->Args({16, 12})->Args({80, 60})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AfRun)->Args({16, 12, 0})->Args({16, 12, 1})->Args({80, 60, 0})->Args({80, 60, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
