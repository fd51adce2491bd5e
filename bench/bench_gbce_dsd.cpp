// Cost of one brightness-contrast run (both stages: control points and the 1024-point curves)
// and one scene-detection run, on an 80 x 60 statistics grid whose derived statistics the store
// has already computed for the frame (what the modules add to the frame's 3A time). The goal for
// each is below 0.1 ms of the 33 ms frame.
//   - GBCE: the default tuning, the plain curve and the tone-map gain curve.
//   - DSD: the engine's default request on a backlit room (every detector up to backlight), and
//     the worst case: every scene requested on a near, still page with bars, so that the
//     document and the barcode tests (normalisation, line counts, closing, labelling) both run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "oxa/dsd/dsd.h"
#include "oxa/gbce/gbce.h"
#include "oxa/statistics_input.h"
#include "oxa/tuning_context.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"

namespace {

struct Setup {
    Setup()
        : blob(qvtest::DefaultTuningBlob()), store(oxa_statistics_init(nullptr, 80, 60, 2, nullptr, nullptr))
    {
        qv_binary_data b = qvtest::View(blob);
        context = oxa_tuning_context_init(&b, nullptr, nullptr, nullptr, nullptr);
        gbce = gbce_init(context, store, nullptr, nullptr);
        dsd = dsd_init(store);
    }
    ~Setup()
    {
        gbce_deinit(gbce);
        dsd_deinit(dsd);
        oxa_tuning_context_deinit(context);
        oxa_statistics_deinit(store);
    }
    oxa_statistics_slot* take(qvtest::StatsFrame& f)
    {
        oxa_statistics_slot* slot = nullptr;
        oxa_statistics_take(store, nullptr, f.input(), &slot);
        return slot;
    }
    std::vector<uint8_t> blob;
    oxa_statistics_store* store;
    oxa_tuning_context* context = nullptr;
    gbce_state* gbce = nullptr;
    dsd_state* dsd = nullptr;
};

void BacklitRoom(qvtest::StatsFrame& f)
{
    f.add_entry(0);
    f.add_rgbs(80, 60);
    f.fill_bright_top(0, 20, 230, 30);
    f.add_af(80, 60);
    f.fill_af_texture(0, 8000, 4000, 5);
}

void GbceRun(benchmark::State& state)
{
    Setup s;
    qvtest::StatsFrame f(1, 1000);
    BacklitRoom(f);
    oxa_statistics_slot* slot = s.take(f);
    const qv_oxa_gbce_input in{GBCE_KEEP_MODE, static_cast<uint32_t>(state.range(0)), 0, 0.0f};
    for (auto _ : state) {
        gbce_run_internal(slot, &in, s.gbce);
        benchmark::DoNotOptimize(gbce_run_tuned_stage(s.gbce, &in));
    }
}
BENCHMARK(GbceRun)->Arg(0)->Arg(1)->ArgName("tone_map")->Unit(benchmark::kMicrosecond);

void DsdDefaultRequest(benchmark::State& state)
{
    Setup s;
    qvtest::StatsFrame f(1, 1000);
    BacklitRoom(f);
    oxa_statistics_slot* slot = s.take(f);
    for (auto _ : state)
        benchmark::DoNotOptimize(dsd_run_internal(s.dsd, slot, nullptr, DSD_DEFAULT_REQUEST));
}
BENCHMARK(DsdDefaultRequest)->Unit(benchmark::kMicrosecond);

void DsdEveryScene(benchmark::State& state)
{
    Setup s;
    qvtest::StatsFrame f(1, 1000);
    f.add_entry(0);
    f.add_rgbs(80, 60, {200, 200, 200, 200, 0});
    f.add_af(80, 60, 0);
    int32_t* focus = f.input()->af_grids[0]->planes[0];
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            focus[y * 80 + x] = (y % 4 < 2 || (x % 3 == 0 && y > 40)) ? 1000 : 0;
    oxa_statistics_slot* slot = s.take(f);
    alignas(8) uint8_t af[24] = {};
    const uint16_t distance = 150;
    std::memcpy(af + 4, &distance, 2);
    const qv_oxa_af_results* focus_result = reinterpret_cast<const qv_oxa_af_results*>(af);
    for (auto _ : state)
        benchmark::DoNotOptimize(dsd_run_internal(s.dsd, slot, focus_result, 0xFFFu));
}
BENCHMARK(DsdEveryScene)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
