// Cost of the 3A statistics per frame: the store's copy of a frame (typical 80 x 60 grid with one
// input; worst case five inputs of 200 x 200 with AF planes to resize (or of the same size), a
// weight grid that changes every frame, a shading record to resize and ten faces), the same with
// the frame's makernote records, the frame record alone, and every derived statistic the modules
// ask for in a frame (every index's frame record, ROIs and a luma range, three rectangles, the
// exposure values, motion, frame difference and the scene-detection features). memcpy of the grid and
// AF bytes of a frame is the floor any copy pays. The frame budget is 33 ms at 30 fps, of which a
// few milliseconds are all of 3A.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

#include "oxa/dsd_features.h"
#include "oxa/histogram.h"
#include "oxa/region_statistics.h"
#include "oxa/statistics_derived.h"
#include "oxa/statistics_input.h"
#include "oxa/statistics_store.h"
#include "qv/qv_mkn.h"
#include "support/stats_generator.h"

extern "C" void ref_oxa_histogram_rect(const qv_oxa_rgbs_grid* grid, const oxa_roi_mask* gate,
                                       const oxa_grid_rect* rect, const float* gains, const float* matrix,
                                       const oxa_weight_copy* weights, qv_oxa_histogram* histogram);
extern "C" void ref_oxa_histograms_from_rgbs(const qv_oxa_rgbs_grid* grid, const uint8_t* luma, const float* gains,
                                             const float* matrix, const oxa_weight_copy* weights,
                                             qv_oxa_histogram* raw, qv_oxa_histogram* processed,
                                             qv_oxa_histogram* weighted, oxa_statistics_frame* frame);

namespace {

struct Shape {
    uint16_t width, height;
    uint32_t inputs;
    bool worst;
    bool af_half; // AF grids at half size, resized by the store
};

const Shape kTypical = {80, 60, 1, false, false};
const Shape kWorst = {200, 200, 5, true, true};
const Shape kWorstAfCopied = {200, 200, 5, true, false};

// Two frames of the shape whose weight grids differ, so that the worst case resizes every time.
std::deque<qvtest::StatsFrame> MakeFrames(const Shape& s)
{
    std::deque<qvtest::StatsFrame> frames;
    for (int k = 0; k < 2; ++k) {
        frames.emplace_back(1 + k, 1000 + 33000 * k);
        qvtest::StatsFrame& f = frames.back();
        for (uint32_t i = 0; i < s.inputs; ++i) {
            f.add_entry(i, 10000 * (i + 1));
            f.add_rgbs(s.width, s.height);
            f.fill_bright_top(i, s.height / 3, 200, 60);
            // AF grids at half size are resized to the RGBS grid.
            const uint16_t aw = s.af_half ? s.width / 2 : s.width, ah = s.af_half ? s.height / 2 : s.height;
            f.add_af(aw, ah, 1000);
            f.fill_af_texture(i, 1000, 50000, 11 + k, k);
            f.add_histogram(256, s.width * s.height);
        }
        f.set_weight_grid(s.worst ? 16 : s.width, s.worst ? 12 : s.height, static_cast<uint8_t>(1 + k));
        qv_oxa_isp_parameters& isp = f.isp();
        isp.wb_gains[1] = 1.8f;
        isp.wb_gains[2] = 1.4f;
        const int faces = s.worst ? 10 : 1;
        for (int i = 0; i < faces; ++i)
            f.add_face(400 + 700 * i, 2000, 1100 + 700 * i, 4000, i);
        if (s.worst)
            f.set_shading(64, 48, 1.2f);
        f.input();
    }
    return frames;
}

oxa_statistics_store* MakeStore(const Shape& s, qv_mkn* mkn)
{
    oxa_statistics_calibration c{};
    c.shading_width = 32;
    c.shading_height = 24;
    oxa_statistics_store* store = oxa_statistics_init(&c, s.width, s.height, s.inputs, mkn, nullptr);
    oxa_statistics_request_percentile(store, 0, 0.5f);
    oxa_statistics_request_percentile(store, 0, 0.95f);
    oxa_statistics_request_percentile(store, 1, 0.5f);
    oxa_statistics_request_percentile(store, 2, 0.5f);
    return store;
}

oxa_statistics_slot* SetFrame(oxa_statistics_store* store, qv_mkn* mkn, qvtest::StatsFrame& f, uint64_t id)
{
    f.frame_id() = id;
    oxa_statistics_slot* slot = nullptr;
    if (mkn != nullptr)
        oxa_statistics_take(store, mkn, f.input(), &slot);
    else
        slot = oxa_statistics_set_internal(store, id, f.input()->timestamp, f.input()->frame_parameters,
                                           f.input()->frame_flags, f.input()->rgbs_grids, f.input()->rgbs_grid_count,
                                           f.input()->af_grids, f.input()->af_grid_count, f.input()->histograms,
                                           f.input()->histogram_count, f.input()->roi_list,
                                           f.input()->roi_orientation, f.input()->isp_parameters, f.input()->shading,
                                           f.input()->white_point);
    return slot;
}

// Out of line, so that a profiler can count its calls.
__attribute__((noinline)) uint64_t AllDerived(oxa_statistics_slot* view, uint32_t inputs)
{
    uint64_t sink = 0;
    for (uint32_t i = 0; i < inputs; ++i) {
        sink += oxa_statistics_frame_get(view, i) != nullptr;
        sink += oxa_statistics_total_exposure_get(view, i);
        const oxa_roi_result* rois = oxa_statistics_roi_get(view, i);
        sink += rois != nullptr ? rois->count : 0;
        const oxa_luma_range_statistics* range = oxa_statistics_luma_range_get(view, 100, 255, i);
        sink += range != nullptr;
    }
    sink += oxa_statistics_brightness_get(view);
    sink += oxa_statistics_brightness_filtered_get(view);
    sink += oxa_statistics_is_low_light(view);
    sink += oxa_statistics_af_motion_get(view);
    sink += oxa_statistics_frame_difference_get(view);
    const oxa_dsd_features* features = oxa_statistics_dsd_features_get(view);
    sink += features != nullptr ? features->region_share : 0;
    const int32_t rects[3][4] = {{0, 0, 8192, 8192}, {2048, 2048, 6144, 6144}, {0, 0, 4096, 2048}};
    for (const auto& r : rects)
        sink += oxa_statistics_rect_get(view, r) != nullptr;
    qv_oxa_sensor_event events[20];
    sink += oxa_sensor_events_get(view, 0, 0, 20, events);
    return sink;
}

void StoreSet(benchmark::State& state, const Shape& s, bool with_makernote)
{
    qv_mkn* mkn = with_makernote ? qv_mkn_init(1, 1u << 20, 0) : nullptr;
    oxa_statistics_store* store = MakeStore(s, mkn);
    std::deque<qvtest::StatsFrame> frames = MakeFrames(s);
    uint64_t id = 10;
    for (auto _ : state) {
        oxa_statistics_slot* slot = SetFrame(store, mkn, frames[id & 1], id);
        benchmark::DoNotOptimize(slot);
        ++id;
    }
    oxa_statistics_deinit(store);
    qv_mkn_uninit(mkn);
}

double Percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[size_t(q * double(v.size() - 1) + 0.5)];
}

// With the p50 and p99 of the frames (the worst case's goal: under 3 ms at p99).
void SetAndDerive(benchmark::State& state, const Shape& s)
{
    oxa_statistics_store* store = MakeStore(s, nullptr);
    std::deque<qvtest::StatsFrame> frames = MakeFrames(s);
    uint64_t id = 10;
    std::vector<double> us;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        oxa_statistics_slot* slot = SetFrame(store, nullptr, frames[id & 1], id);
        benchmark::DoNotOptimize(AllDerived(slot, s.inputs));
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        ++id;
    }
    state.counters["p50_us"] = Percentile(us, 0.5);
    state.counters["p99_us"] = Percentile(us, 0.99);
    oxa_statistics_deinit(store);
}

// The frame record alone (histogram sets, percentiles and means) of statistics index 0.
void SetAndFrameRecord(benchmark::State& state, const Shape& s)
{
    oxa_statistics_store* store = MakeStore(s, nullptr);
    std::deque<qvtest::StatsFrame> frames = MakeFrames(s);
    uint64_t id = 10;
    for (auto _ : state) {
        oxa_statistics_slot* slot = SetFrame(store, nullptr, frames[id & 1], id);
        benchmark::DoNotOptimize(oxa_statistics_frame_get(slot, 0));
        ++id;
    }
    oxa_statistics_deinit(store);
}

// The floor: copying the RGBS and AF bytes of a frame.
void CopyFloor(benchmark::State& state, const Shape& s)
{
    const size_t rgbs = static_cast<size_t>(s.width) * s.height * 5 * s.inputs;
    const size_t af = static_cast<size_t>(s.width) * s.height * 8 * s.inputs;
    std::vector<uint8_t> src(rgbs + af, 7), dst(rgbs + af);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

// The frame histogram kernel alone on the worst case's first grid (weighted, with a colour
// matrix), beside its earlier form (the test's reference), so that the two are timed in one run.
template <bool Reference>
void FrameHistograms(benchmark::State& state)
{
    const uint16_t w = static_cast<uint16_t>(state.range(0)), h = static_cast<uint16_t>(state.range(1));
    qvtest::StatsFrame f(1, 1000);
    f.add_entry(0, 10000);
    f.add_rgbs(w, h);
    f.fill_bright_top(0, h / 3, 200, 60);
    const qv_oxa_rgbs_grid* grid = f.input()->rgbs_grids[0];
    // Third argument: each cell the copy of the one to its left every other column, as in a grid
    // enlarged by nearest neighbour.
    if (state.range(2) != 0) {
        uint8_t* cells = const_cast<uint8_t*>(grid->cells);
        for (size_t i = 1; i < size_t(w) * h; i += 2)
            std::memcpy(cells + i * QV_OXA_RGBS_CELL_BYTES, cells + (i - 1) * QV_OXA_RGBS_CELL_BYTES,
                        QV_OXA_RGBS_CELL_BYTES);
    }
    std::vector<uint8_t> luma(size_t(w) * h), weights(size_t(w) * h);
    oxa_grid_luma_map(grid, luma.data());
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = static_cast<uint8_t>(1 + i % 5);
    const oxa_weight_copy wc{weights.data(), w, h};
    const float gains[4] = {1.0f, 1.8f, 1.4f, 1.0f};
    const float matrix[9] = {1.4f, -0.3f, -0.1f, -0.2f, 1.5f, -0.3f, 0.05f, -0.6f, 1.55f};
    std::vector<uint32_t> bins(3 * 6 * 256);
    qv_oxa_histogram sets[3] = {};
    for (int s = 0; s < 3; ++s)
        for (int ch = 0; ch < 6; ++ch)
            sets[s].channels[ch] = &bins[size_t(s * 6 + ch) * 256];
    oxa_statistics_frame frame{};
    for (auto _ : state) {
        if (Reference)
            ref_oxa_histograms_from_rgbs(grid, luma.data(), gains, matrix, &wc, &sets[0], &sets[1], &sets[2], &frame);
        else
            oxa_histograms_from_rgbs(grid, luma.data(), gains, matrix, &wc, &sets[0], &sets[1], &sets[2], &frame);
        benchmark::DoNotOptimize(bins.data());
        benchmark::ClobberMemory();
    }
}

// The region histogram kernel alone on the same grid: the whole grid, then ten gated face
// rectangles of the worst case, beside its earlier form.
template <bool Reference>
void RegionHistograms(benchmark::State& state)
{
    const uint16_t w = 200, h = 200;
    qvtest::StatsFrame f(1, 1000);
    f.add_entry(0, 10000);
    f.add_rgbs(w, h);
    f.fill_bright_top(0, h / 3, 200, 60);
    const qv_oxa_rgbs_grid* grid = f.input()->rgbs_grids[0];
    std::vector<uint8_t> gate(size_t(w) * h);
    for (size_t i = 0; i < gate.size(); ++i)
        gate[i] = i % w % 17 < 2 ? 0 : 1;  // each face's outer columns left out
    const oxa_roi_mask mask{gate.data(), w, h};
    const float gains[4] = {1.0f, 1.8f, 1.4f, 1.0f};
    const float matrix[9] = {1.4f, -0.3f, -0.1f, -0.2f, 1.5f, -0.3f, 0.05f, -0.6f, 1.55f};
    std::vector<uint32_t> bins(6 * 256);
    qv_oxa_histogram hist{};
    for (int ch = 3; ch < 6; ++ch)
        hist.channels[ch] = &bins[size_t(ch) * 256];
    auto run = Reference ? ref_oxa_histogram_rect : oxa_histogram_rect;
    for (auto _ : state) {
        const oxa_grid_rect all{0, 0, w, h};
        run(grid, nullptr, &all, gains, matrix, nullptr, &hist);
        for (int i = 0; i < 10; ++i) {
            const oxa_grid_rect face{(400 + 700 * i) * w / 8192, 2000 * h / 8192, (1100 + 700 * i) * w / 8192,
                                     4000 * h / 8192};
            run(grid, &mask, &face, gains, matrix, nullptr, &hist);
        }
        benchmark::DoNotOptimize(bins.data());
        benchmark::ClobberMemory();
    }
}

void BM_StoreSet_80x60(benchmark::State& state) { StoreSet(state, kTypical, false); }
void BM_StoreSet_200x200x5(benchmark::State& state) { StoreSet(state, kWorst, false); }
void BM_StoreSet_200x200x5_AfSameSize(benchmark::State& state) { StoreSet(state, kWorstAfCopied, false); }
void BM_StoreSetWithMakernote_80x60(benchmark::State& state) { StoreSet(state, kTypical, true); }
void BM_StoreSetWithMakernote_200x200x5(benchmark::State& state) { StoreSet(state, kWorst, true); }
void BM_SetAndAllDerived_80x60(benchmark::State& state) { SetAndDerive(state, kTypical); }
void BM_SetAndAllDerived_200x200x5(benchmark::State& state) { SetAndDerive(state, kWorst); }
void BM_SetAndFrameRecord_80x60(benchmark::State& state) { SetAndFrameRecord(state, kTypical); }
void BM_SetAndFrameRecord_200x200x5(benchmark::State& state) { SetAndFrameRecord(state, kWorst); }
void BM_MemcpyFloor_80x60(benchmark::State& state) { CopyFloor(state, kTypical); }
void BM_MemcpyFloor_200x200x5(benchmark::State& state) { CopyFloor(state, kWorst); }

} // namespace

BENCHMARK(BM_StoreSet_80x60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreSet_200x200x5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreSet_200x200x5_AfSameSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreSetWithMakernote_80x60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreSetWithMakernote_200x200x5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetAndAllDerived_80x60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetAndAllDerived_200x200x5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetAndFrameRecord_80x60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetAndFrameRecord_200x200x5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFloor_80x60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFloor_200x200x5)->Unit(benchmark::kMicrosecond);

BENCHMARK_TEMPLATE(FrameHistograms, false)
    ->ArgsProduct({{80, 200}, {60, 200}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(FrameHistograms, true)
    ->ArgsProduct({{80, 200}, {60, 200}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_TEMPLATE(RegionHistograms, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(RegionHistograms, true)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
