// Cost of the exposure module per frame: a statistics frame set and one qv_oxa_ae_run on the
// 80 x 60 grid the engine usually gets and on a 150 x 150 grid, with the dark-region analysis
// switched on for the worst case, against the set alone (the difference is what exposure adds,
// its derived statistics included); and the anti-flicker detector alone on a banded frame. The
// goal is under 0.15 ms a frame at 80 x 60 for all of exposure (3A's budget for its seven
// modules is 1 ms). The dark-region analysis, off in the default tuning, is measured alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <vector>

#include "oxa/ae/ae_flicker.h"
#include "oxa/ae/ae_grid.h"
#include "oxa/ae/ae_init.h"
#include "oxa/statistics_input.h"
#include "qv/qv_exc.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_ae.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"

namespace {

// Two frames with a bright top over texture and 100 Hz banding, fed alternately.
std::deque<qvtest::StatsFrame> MakeFrames(uint16_t w, uint16_t h)
{
    std::deque<qvtest::StatsFrame> frames;
    for (int k = 0; k < 2; ++k) {
        frames.emplace_back(1 + k, 1000 + 33333 * k);
        qvtest::StatsFrame& f = frames.back();
        f.add_entry(0, 12000, 2.0f);
        std::vector<uint8_t>& cells = f.add_rgbs(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const double band = 1.0 + 0.2 * std::sin(6.2831853 * (y + 6.0 * k) / 18.5);
                const uint8_t v = static_cast<uint8_t>(std::min(255.0, (y < h / 3 ? 220.0 : 40.0 + (x * 7 + y * 3) % 60) * band));
                for (int c = 0; c < 4; ++c)
                    cells[(y * w + x) * QV_OXA_RGBS_CELL_BYTES + c] = v;
            }
    }
    return frames;
}

void AeFrames(benchmark::State& state, bool run_ae)
{
    const uint16_t side_w = static_cast<uint16_t>(state.range(0)), side_h = static_cast<uint16_t>(state.range(1));
    std::vector<uint8_t> blob = qvtest::DefaultTuningBlob();
    qv_binary_data tuning = qvtest::View(blob);
    qv_oxa_handle* h = qv_oxa_init(&tuning, nullptr, nullptr, side_w, side_h, 1, nullptr, nullptr);
    std::deque<qvtest::StatsFrame> frames = MakeFrames(side_w, side_h);
    const qv_exc_sensor_descriptor sensor = {436.18f, 4572, 3180, 60, 0, 256, 4, 8};
    qv_oxa_ae_input in{};
    in.exposure_count = 1;
    in.flicker_mode = 3;
    in.sensor_descriptor = &sensor;
    in.damping_time = -1.0f;
    uint64_t id = 1;
    for (auto _ : state) {
        qvtest::StatsFrame& f = frames[id & 1];
        f.frame_id() = ++id;
        qv_oxa_statistics_set(h, f.input());
        if (run_ae) {
            qv_oxa_ae_results* out = nullptr;
            qv_oxa_ae_run(h, &in, &out);
            benchmark::DoNotOptimize(out);
        }
    }
    qv_oxa_deinit(h);
}

void BM_StatisticsSetOnly(benchmark::State& state)
{
    AeFrames(state, false);
}
void BM_StatisticsSetAndAeRun(benchmark::State& state)
{
    AeFrames(state, true);
}
BENCHMARK(BM_StatisticsSetOnly)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatisticsSetAndAeRun)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);

// The detector on one banded 80 x 60 frame, its per-frame mark cleared each time.
void BM_FlickerDetector(benchmark::State& state)
{
    std::vector<uint8_t> blob = qvtest::DefaultTuningBlob();
    qv_binary_data tuning = qvtest::View(blob);
    std::deque<qvtest::StatsFrame> frames = MakeFrames(80, 60);
    oxa_statistics_store* store = oxa_statistics_init(nullptr, 80, 60, 1, nullptr, nullptr);
    oxa_statistics_slot* slot = nullptr;
    oxa_statistics_take(store, nullptr, frames[0].input(), &slot);
    // The module's state, for its detector memory.
    oxa_tuning_context* context = oxa_tuning_context_init(&tuning, nullptr, nullptr, nullptr, nullptr);
    ae_state* s = ae_init(context, nullptr, store, nullptr, nullptr);
    s->flicker.frame_counter = 10;
    for (auto _ : state) {
        s->flicker.computed = 0;
        benchmark::DoNotOptimize(ae_flicker_detect(&s->flicker, slot, 32700, 1));
    }
    ae_deinit(s);
    oxa_tuning_context_deinit(context);
    oxa_statistics_deinit(store);
}
BENCHMARK(BM_FlickerDetector)->Unit(benchmark::kMicrosecond);

// The dark-region analysis alone (feature bit 1, off in the default tuning) on a dark subject
// rising from the bottom of a bright grid: 80 x 60 and 150 x 150, the threshold history warm.
void BM_GridAnalysis(benchmark::State& state)
{
    const uint16_t w = static_cast<uint16_t>(state.range(0)), h = static_cast<uint16_t>(state.range(1));
    std::vector<uint8_t> blob = qvtest::DefaultTuningBlob();
    qv_binary_data tuning = qvtest::View(blob);
    oxa_tuning_context* context = oxa_tuning_context_init(&tuning, nullptr, nullptr, nullptr, nullptr);
    oxa_statistics_store* store = oxa_statistics_init(nullptr, w, h, 1, nullptr, nullptr);
    ae_state* s = ae_init(context, nullptr, store, nullptr, nullptr);
    qvtest::StatsFrame f(1, 1000);
    f.add_entry(0);
    std::vector<uint8_t>& cells = f.add_rgbs(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double u = (x - w / 2.0) / (w * 0.15);
            const bool dark = y >= h * 0.8 || (std::abs(u) < 1.0 && y >= h * (0.8 - 0.5 * std::sqrt(1.0 - u * u)));
            for (int c = 0; c < 4; ++c)
                cells[(y * w + x) * QV_OXA_RGBS_CELL_BYTES + c] = dark ? 10 : 200;
        }
    oxa_statistics_slot* slot = nullptr;
    oxa_statistics_take(store, nullptr, f.input(), &slot);
    ae_grid_result r{};
    for (auto _ : state) {
        ae_grid_analysis(s, slot, 1, &r);
        benchmark::DoNotOptimize(r);
    }
    state.counters["score"] = r.score;
    ae_deinit(s);
    oxa_statistics_deinit(store);
    oxa_tuning_context_deinit(context);
}
BENCHMARK(BM_GridAnalysis)->Args({80, 60})->Args({150, 150})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
