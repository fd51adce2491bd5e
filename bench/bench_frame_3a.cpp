// One whole 3A frame as the engine runs it: the simulated camera's driver statistics through the
// statistics converter and the embedded-data decoder into qv_oxa_statistics_set, then the seven
// module runs in the engine's order (focus, exposure, white balance, tone, scene detection,
// parameter and shading adaptation), each module's results applied to the model as the loop does.
// Three scenes (grey card, backlit window, handheld pan), at the 80 x 60 grid the driver's buffer
// holds and at 150 x 150 (the store's largest: the converted grids enlarged by nearest neighbour
// before they are set, so that the scene stays the model's). Rendering the model's frame is not
// timed. Reported per stage and in total, p50 and p99 over the frames after the first ones, with
// the heap allocations made per frame by the 3A stages (an allocation counter of this program).
// Building the input (the simulator places the scene's faces as regions; enlarging the grids)
// is neither timed nor counted.
// Goals: at 80 x 60 a total under 1 ms at p50 and 2 ms at p99; under 3 ms at p99 at 150 x 150.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qv/qv_oxa_statistics.h"
#include "sim/qvsim/closed_loop.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

// Counted while a frame's 3A stages run.
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

void Count()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Every heap allocation of the program, C and C++, goes through these.
extern "C" void* malloc(size_t n)
{
    Count();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size)
{
    Count();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n)
{
    Count();
    return __libc_realloc(p, n);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t n)
{
    Count();
    void* p = __libc_memalign(alignment, n);
    if (p == nullptr)
        return 12;  // ENOMEM
    *out = p;
    return 0;
}
extern "C" void* aligned_alloc(size_t alignment, size_t n)
{
    Count();
    return __libc_memalign(alignment, n);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStages = qvsim::kLoopStageCount;
const char* const kStageNames[kStages] = {"frame", "convert", "input", "set", "af",
                                           "ae",    "awb",     "gbce",  "dsd", "pa", "sa"};

// The converted grids enlarged to the store's largest grid, kept for the frame.
struct Enlarged {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> cells;
    qv_oxa_rgbs_grid rgbs{};
    const qv_oxa_rgbs_grid* rgbs_list[1] = {};

    void Apply(qv_oxa_statistics_input* in)
    {
        if (in->rgbs_grid_count == 0 || in->rgbs_grids[0] == nullptr)
            return;
        const qv_oxa_rgbs_grid& g = *in->rgbs_grids[0];
        cells.resize(size_t(width) * height * QV_OXA_RGBS_CELL_BYTES);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t sx = x * g.width / width, sy = y * g.height / height;
                std::copy_n(g.cells + (size_t(sy) * g.width + sx) * QV_OXA_RGBS_CELL_BYTES, QV_OXA_RGBS_CELL_BYTES,
                            &cells[(size_t(y) * width + x) * QV_OXA_RGBS_CELL_BYTES]);
            }
        rgbs = qv_oxa_rgbs_grid{cells.data(), width, height, g.flags};
        rgbs_list[0] = &rgbs;
        in->rgbs_grids = rgbs_list;
    }
};

double Percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[size_t(q * double(v.size() - 1) + 0.5)];
}

// Args: scene index, grid (80 or 150).
void BM_Frame3A(benchmark::State& state)
{
    static const char* const kScenes[] = {"grey_card", "backlit_window", "handheld_pan"};
    const char* scene_name = kScenes[state.range(0)];
    const bool large = state.range(1) == 150;
    qvsim::Scene scene;
    std::string error;
    if (!qvsim::LoadSceneFile(std::string(QV_SCENE_DIR "/") + scene_name + ".json", &scene, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    qvsim::LoopOptions options;
    options.model.geometry.rgbs_width = 80;
    options.model.geometry.rgbs_height = 60;
    options.model.geometry.rgbs_exponent = 6;  // 32-pixel blocks
    Enlarged enlarged;
    enlarged.width = enlarged.height = 150;
    // Each stage runs from the previous one's end to its own.
    Clock::time_point ends[kStages];
    options.after_stage = [&](qvsim::LoopStage stage, qv_oxa_statistics_input* input) {
        if (stage == qvsim::kStageInput && large && input != nullptr)
            enlarged.Apply(input);
        ends[stage] = Clock::now();
        // Neither the model's frame nor the simulator's placing of the scene's faces is the
        // engine's work; the other stages are.
        g_counting.store(stage != qvsim::kStageSa && stage != qvsim::kStageConvert, std::memory_order_relaxed);
    };
    auto loop = qvsim::ClosedLoop::Create(scene, options, &error);
    if (!loop) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The first frames converge and fill the histories; they are not counted.
    constexpr int kWarmup = 60;
    for (int i = 0; i < kWarmup; ++i)
        loop->Step();
    g_counting = false;
    std::vector<double> stage_us[kStages], total_us;
    uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocations.load();
        loop->Step();
        g_counting = false;
        allocations += g_allocations.load() - before;
        ++frames;
        double total = 0.0;
        for (int k = qvsim::kStageConvert; k < kStages; ++k) {
            const double us = std::chrono::duration<double, std::micro>(ends[k] - ends[k - 1]).count();
            stage_us[k].push_back(us);
            if (k != qvsim::kStageInput)
                total += us;
        }
        total_us.push_back(total);
    }
    state.counters["p50_us"] = Percentile(total_us, 0.5);
    state.counters["p99_us"] = Percentile(total_us, 0.99);
    state.counters["allocs_per_frame"] = frames > 0 ? double(allocations) / double(frames) : 0.0;
    std::string line = std::string("   ") + scene_name + (large ? " 150x150" : " 80x60") + " p50/p99 us:";
    for (int k = qvsim::kStageConvert; k < kStages; ++k) {
        if (k == qvsim::kStageInput)
            continue;
        char part[64];
        std::snprintf(part, sizeof part, " %s %.0f/%.0f", kStageNames[k], Percentile(stage_us[k], 0.5),
                      Percentile(stage_us[k], 0.99));
        line += part;
    }
    std::printf("%s\n", line.c_str());
}
BENCHMARK(BM_Frame3A)
    ->ArgNames({"scene", "grid"})
    ->ArgsProduct({{0, 1, 2}, {80, 150}})
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
