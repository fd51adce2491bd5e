// Cost of the video stabiliser per frame, two of which run per camera at 30 or 60 fps inside a
// frame budget of 33 or 17 ms shared with 3A: one execute (classes, the fit, 1000 sample-consensus
// iterations each scoring every candidate, path smoothing) against the candidate count (195 is
// what the corner converter hands out at most; 5000 what the interface takes), one morph table at
// 1280 x 720 with a distortion grid (goal under 0.2 ms), and one corner conversion.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dvs/corner_generator.h"
#include "dvs/dvs_fixture.h"
#include "qv/qv_dvs.h"
#include "qv/qv_log.h"

namespace {

qv_dvs_configuration Configuration(int32_t in_w, int32_t in_h, int32_t out_w, int32_t out_h, uint32_t mode)
{
    return dvstest::UnitScaleConfiguration(in_w, in_h, out_w, out_h, mode);
}

// Vectors of a translation with noise and one outlier in ten, spread over the frame.
std::vector<qv_dvs_motion_vector> Vectors(uint32_t n, uint32_t frame)
{
    std::vector<qv_dvs_motion_vector> v(n);
    uint32_t s = 12345u + frame;
    const auto rnd = [&s]() {
        s = s * 1103515245u + 12345u;
        return static_cast<float>((s >> 8) & 0xFFFF) / 32767.5f - 1.0f;
    };
    const float dx = 0.005f * std::sin(0.7f * frame), dy = 0.003f * std::cos(0.5f * frame);
    for (uint32_t i = 0; i < n; ++i) {
        const float x = 0.8f * rnd(), y = 0.45f * rnd();
        const bool outlier = i % 10 == 9;
        v[i] = {x, y, x + (outlier ? 0.03f * rnd() : dx + 0.0005f * rnd()),
                y + (outlier ? 0.03f * rnd() : dy + 0.0005f * rnd()), 1.0f};
    }
    return v;
}

void BM_DvsExecute(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    qv_dvs_handle* h = nullptr;
    qv_dvs_init(&h, nullptr, nullptr);
    const qv_dvs_configuration c = Configuration(960, 540, 768, 416, 4);
    qv_dvs_config(h, &c, 1.0f);
    std::vector<std::vector<qv_dvs_motion_vector>> frames;
    for (uint32_t f = 0; f < 16; ++f)
        frames.push_back(Vectors(n, f));
    // Past the warm-up, so every execute runs the whole path.
    for (uint32_t f = 0; f < 20; ++f) {
        qv_dvs_statistics s = {n, frames[f % 16].data()};
        qv_dvs_set_statistics(h, &s, nullptr, nullptr, nullptr);
        qv_dvs_execute(h, 0);
    }
    uint32_t f = 0;
    for (auto _ : state) {
        qv_dvs_statistics s = {n, frames[f++ % 16].data()};
        qv_dvs_set_statistics(h, &s, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(qv_dvs_execute(h, 0));
    }
    state.SetLabel("candidates " + std::to_string(n));
    qv_dvs_deinit(h);
}
BENCHMARK(BM_DvsExecute)->Arg(50)->Arg(195)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_DvsMorphTable(benchmark::State& state)
{
    qv_dvs_handle* h = nullptr;
    qv_dvs_init(&h, nullptr, nullptr);
    qv_dvs_configuration c = Configuration(1344, 760, 1280, 720, 4);
    c.distortion_correction = 1;
    c.distortion_reference = {0, 0, 1344, 760};
    c.second_grid_set = static_cast<uint8_t>(state.range(0));
    c.warp_check_variant = 1;
    qv_dvs_config(h, &c, 1.0f);
    // A barrel-like grid of 44 x 24 nodes of 64 doubled pixels.
    std::vector<float> gx(44 * 24), gy(44 * 24);
    for (int j = 0; j < 24; ++j)
        for (int i = 0; i < 44; ++i) {
            const float x = (i - 21.5f) / 21.5f, y = (j - 11.5f) / 11.5f, r2 = x * x + y * y;
            gx[j * 44 + i] = 6.0f * x * r2;
            gy[j * 44 + i] = 6.0f * y * r2;
        }
    const qv_dvs_distortion_config d = {0, 0, 44, 24, 64, 64, 0, gx.data(), gy.data()};
    qv_dvs_set_distortion_config(h, &d);
    qv_dvs_morph_table* t = nullptr;
    qv_dvs_allocate_morph_table(h, &t);
    for (auto _ : state)
        benchmark::DoNotOptimize(qv_dvs_get_morph_table(h, t));
    state.SetLabel(state.range(0) ? "1280x720, distortion, second grid set" : "1280x720, distortion");
    qv_dvs_free_morph_table(t);
    qv_dvs_deinit(h);
}
BENCHMARK(BM_DvsMorphTable)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CornerConvert(benchmark::State& state)
{
    // The converter traces every call; the host's sink is not what is measured.
    const qv_log_env quiet = {nullptr, nullptr, nullptr};
    qv_log_init(&quiet);
    qv_me_corner* h = nullptr;
    qv_me_corner_init(&h);
    const qv_me_corner_resolution r = {960, 540};
    qv_me_corner_config(h, &r);
    qv_me_corner_statistics_config* cfg = nullptr;
    qv_me_corner_get_statistics_config(h, &cfg);
    qv_me_corner_statistics* s = nullptr;
    qv_me_corner_allocate_statistics(&s);
    dvstest::Lcg rng(3);
    dvstest::Motion m;
    m.dx = 2.5;
    m.dy = -1.0;
    dvstest::FillCorners(*cfg, 960, 540, m, rng, s);
    qv_dvs_statistics* out = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(qv_me_corner_convert_statistics(h, s, &out));
    state.SetLabel("195 blocks, 960x540");
    qv_me_corner_free_statistics(s);
    qv_me_corner_deinit(h);
    qv_log_deinit();
}
BENCHMARK(BM_CornerConvert)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
