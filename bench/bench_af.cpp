// Cost of one focus run per frame at the default 5 x 3 window grid, over AF and RGBS grids of
// 16 x 12 and 80 x 60 cells with two AF planes: while the monitor watches a steady scene (the
// auto mode's frame flow: region, layout, window statistics, history, per-window evaluation,
// the scene-change check, window limits, logs and makernote records; goal under 0.05 ms), and
// during a sweep, the lens following the run's
// answers and a new search started whenever one ends (goal under 0.2 ms). The statistics of
// each frame are stored outside the timed part. Through the 3A interface the run is the frame's
// first reader of the derived statistics (brightness, luma map, frame difference), which every
// module shares; the module figure has them computed before.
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

// A steady scene repeats one texture; otherwise every frame has its own.
std::deque<qvtest::StatsFrame> Frames(uint16_t w, uint16_t h, bool steady = false)
{
    std::deque<qvtest::StatsFrame> frames;
    for (uint64_t k = 0; k < 8; ++k) {
        frames.emplace_back(k + 1, 33333 * (k + 1));
        qvtest::StatsFrame& f = frames.back();
        f.add_entry(0, 10000);
        f.add_rgbs(w, h);
        f.fill_ramp(0);
        f.add_af(w, h, 0);
        f.fill_af_texture(0, 20000, 40000, static_cast<uint32_t>(steady ? 3 : k + 3));
    }
    return frames;
}

void BM_AfRun(benchmark::State& state)
{
    const uint16_t w = static_cast<uint16_t>(state.range(0)), h = static_cast<uint16_t>(state.range(1));
    const bool with_mkn = state.range(2) != 0;
    qv_mkn* mkn = with_mkn ? qv_mkn_init(1, 1u << 20, 0) : nullptr;
    qv_oxa_handle* oxa = qv_oxa_init(nullptr, nullptr, nullptr, w, h, 1, nullptr, mkn);
    std::deque<qvtest::StatsFrame> frames = Frames(w, h, true);
    qv_oxa_af_input in{};
    in.range_word = 2;
    in.assist_mode = 2;
    in.lens_position = 200;
    qv_oxa_af_results* out = nullptr;
    // The monitor holds the scene from its first frame: no search starts.
    qv_oxa_statistics_set(oxa, frames[0].input());
    qv_oxa_af_run(oxa, &in, &out);
    af_take_reference(const_cast<oxa_af_state*>(af_state_of_results(out)));
    uint64_t id = 2, watching = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qvtest::StatsFrame& f = frames[id % frames.size()];
        f.frame_id() = id++;
        qv_oxa_statistics_set(oxa, f.input());
        if (mkn != nullptr)
            qv_mkn_reset(mkn);
        state.ResumeTiming();
        benchmark::DoNotOptimize(qv_oxa_af_run(oxa, &in, &out));
        ++runs;
        watching += out->status != QV_OXA_AF_STATUS_SWEEP && out->status != QV_OXA_AF_STATUS_VERIFY;
    }
    state.counters["monitor_share"] = runs != 0 ? static_cast<double>(watching) / static_cast<double>(runs) : 0.0;
    qv_oxa_deinit(oxa);
    if (mkn != nullptr)
        qv_mkn_uninit(mkn);
}

void BM_AfModule(benchmark::State& state)
{
    const uint16_t w = static_cast<uint16_t>(state.range(0)), h = static_cast<uint16_t>(state.range(1));
    oxa_statistics_store* store = oxa_statistics_init(nullptr, w, h, 1, nullptr, nullptr);
    oxa_af_state* af = af_init(nullptr, nullptr, nullptr, nullptr);
    std::deque<qvtest::StatsFrame> frames = Frames(w, h, true);
    {
        oxa_statistics_slot* slot = nullptr;
        oxa_statistics_take(store, nullptr, frames[0].input(), &slot);
        af_run_internal(slot, af, 0, 0, 2, 0, 2, nullptr, 200, 0, nullptr, 0);
        af_take_reference(af);
    }
    uint64_t id = 2;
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

void BM_AfRunSweep(benchmark::State& state)
{
    const uint16_t w = static_cast<uint16_t>(state.range(0)), h = static_cast<uint16_t>(state.range(1));
    qv_mkn* mkn = qv_mkn_init(1, 1u << 20, 0);
    qv_oxa_handle* oxa = qv_oxa_init(nullptr, nullptr, nullptr, w, h, 1, nullptr, mkn);
    std::deque<qvtest::StatsFrame> frames = Frames(w, h);
    qv_oxa_af_input in{};
    in.range_word = 2;
    in.assist_mode = 2;
    in.trigger = 1;
    in.lens_position = 200;
    qv_oxa_af_results* out = nullptr;
    uint64_t id = 1, sweeping = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qvtest::StatsFrame& f = frames[id % frames.size()];
        f.frame_id() = id++;
        qv_oxa_statistics_set(oxa, f.input());
        qv_mkn_reset(mkn);
        if (out != nullptr) {
            in.lens_position = out->lens_position;
            in.reset = out->status != QV_OXA_AF_STATUS_SWEEP && out->status != QV_OXA_AF_STATUS_VERIFY;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(qv_oxa_af_run(oxa, &in, &out));
        ++runs;
        sweeping += out->status == QV_OXA_AF_STATUS_SWEEP || out->status == QV_OXA_AF_STATUS_VERIFY;
    }
    state.counters["sweep_share"] = runs != 0 ? static_cast<double>(sweeping) / static_cast<double>(runs) : 0.0;
    qv_oxa_deinit(oxa);
    qv_mkn_uninit(mkn);
}

}  // namespace

BENCHMARK(BM_AfRunSweep)->Args({16, 12})->Args({80, 60})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AfModule)->Args({16, 12})->Args({80, 60})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AfRun)->Args({16, 12, 0})->Args({16, 12, 1})->Args({80, 60, 0})->Args({80, 60, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
