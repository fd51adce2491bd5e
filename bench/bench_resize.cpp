// Throughput of the grid resizes and the resize exports in output Mpixel/s, each beside
// OpenCV's cv::resize on the same sizes and cell types (single-threaded, as the 3A code
// runs). The results differ by design (corner-aligned positions, Catmull-Rom with
// extrapolated borders, area sums over the nominal block area); only the work compares.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "oxa/maths/area_downscale.h"
#include "oxa/maths/bicubic_u16p10.h"
#include "oxa/maths/grid_resize.h"
#include "qv/qv_resize.h"

#if QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

template <typename T>
std::vector<T> Pattern(size_t n, uint32_t modulo, float scale = 1.0f)
{
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = T(float((i * 2654435761u) % modulo) * scale);
    return v;
}

void SetRate(benchmark::State& state, size_t out_pixels)
{
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(out_pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// ---- Float bilinear 32 x 24 -> 200 x 150 ----

void BM_FloatBilinear(benchmark::State& state)
{
    const std::vector<float> src = Pattern<float>(32 * 24, 1000, 0.01f);
    std::vector<float> dst(200 * 150);
    for (auto _ : state) {
        resize_2d_array_float(src.data(), 32, 24, dst.data(), 200, 150);
        benchmark::DoNotOptimize(dst.data());
    }
    SetRate(state, dst.size());
}
BENCHMARK(BM_FloatBilinear);

// ---- Integer bilinear 32 x 24 -> 200 x 150 ----

template <typename T, qv_err (*Fn)(const T*, int32_t, int32_t, T*, int32_t, int32_t),
          uint32_t Modulo = 250>
void BM_FixedBilinear(benchmark::State& state)
{
    const std::vector<T> src = Pattern<T>(32 * 24, Modulo);
    std::vector<T> dst(200 * 150);
    for (auto _ : state) {
        Fn(src.data(), 32, 24, dst.data(), 200, 150);
        benchmark::DoNotOptimize(dst.data());
    }
    SetRate(state, dst.size());
}
BENCHMARK_TEMPLATE(BM_FixedBilinear, uint8_t, resize_2d_array_uint8)->Name("BM_U8Bilinear");
BENCHMARK_TEMPLATE(BM_FixedBilinear, uint16_t, resize_2d_array_uint16)->Name("BM_U16Bilinear");
BENCHMARK_TEMPLATE(BM_FixedBilinear, uint32_t, resize_2d_array_uint32)->Name("BM_U32Bilinear");
// Cells of 256 and above need the 64-bit sums.
BENCHMARK_TEMPLATE(BM_FixedBilinear, uint32_t, resize_2d_array_uint32, 4000000000u)
    ->Name("BM_U32Bilinear_LargeCells");

// ---- Bicubic export 17 x 13 -> 64 x 48 ----

template <qv_err (*Fn)(const float*, uint16_t, uint16_t, uint16_t*, uint16_t, uint16_t)>
void BM_Bicubic(benchmark::State& state)
{
    const std::vector<float> src = Pattern<float>(17 * 13, 4000, 0.001f);
    std::vector<uint16_t> dst(64 * 48);
    for (auto _ : state) {
        Fn(src.data(), 13, 17, dst.data(), 48, 64);
        benchmark::DoNotOptimize(dst.data());
    }
    SetRate(state, dst.size());
}
BENCHMARK_TEMPLATE(BM_Bicubic, bicubic_resize_32f_to_u16p10)->Name("BM_BicubicExport");
BENCHMARK_TEMPLATE(BM_Bicubic, bicubic_resize_32f_to_u16p10_reference)
    ->Name("BM_BicubicExport_PerCellReference");

// ---- Area downscale, 4 planes 200 x 150 -> 32 x 24 ----

template <qv_err (*Fn)(const float* const*, uint16_t* const*, uint16_t, uint16_t, uint16_t,
                       uint16_t, uint16_t, const qv_resize_crop*)>
void BM_Downscale(benchmark::State& state)
{
    std::vector<std::vector<float>> planes;
    std::vector<std::vector<uint16_t>> outs(4, std::vector<uint16_t>(32 * 24));
    for (uint32_t p = 0; p < 4; ++p)
        planes.push_back(Pattern<float>(200 * 150, 3000 + p, 0.001f));
    const float* src[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    uint16_t* dst[4] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
    for (auto _ : state) {
        Fn(src, dst, 200, 150, 32, 24, 4, nullptr);
        benchmark::DoNotOptimize(dst[3]);
    }
    SetRate(state, 4 * 32 * 24);
}
BENCHMARK_TEMPLATE(BM_Downscale, image_downscale_32f_to_u16p10)->Name("BM_AreaDownscale4");
BENCHMARK_TEMPLATE(BM_Downscale, image_downscale_32f_to_u16p10_reference)
    ->Name("BM_AreaDownscale4_PerCellReference");

#if QV_HAVE_OPENCV

// cv::resize into a preallocated destination, as the routines above write caller memory.
void BM_OpenCV(benchmark::State& state, int type, cv::Size from, cv::Size to, int interpolation)
{
    cv::Mat src(from, type);
    cv::randu(src, 0, 250);
    cv::Mat dst(to, type);
    for (auto _ : state) {
        cv::resize(src, dst, to, 0, 0, interpolation);
        benchmark::DoNotOptimize(dst.data);
    }
    SetRate(state, size_t(to.area()));
}
BENCHMARK_CAPTURE(BM_OpenCV, FloatLinear, CV_32F, cv::Size(32, 24), cv::Size(200, 150),
                  cv::INTER_LINEAR);
BENCHMARK_CAPTURE(BM_OpenCV, U8Linear, CV_8U, cv::Size(32, 24), cv::Size(200, 150),
                  cv::INTER_LINEAR);
BENCHMARK_CAPTURE(BM_OpenCV, U16Linear, CV_16U, cv::Size(32, 24), cv::Size(200, 150),
                  cv::INTER_LINEAR);
// OpenCV has no 32-bit integer bilinear; its 32-bit float one is the nearest work.
BENCHMARK_CAPTURE(BM_OpenCV, U32AsFloatLinear, CV_32F, cv::Size(32, 24), cv::Size(200, 150),
                  cv::INTER_LINEAR);

// Float plane to u16 cells with 10 fractional bits: resize, then scale and convert.
void BM_OpenCV_CubicToU16p10(benchmark::State& state)
{
    cv::Mat src(cv::Size(17, 13), CV_32F);
    cv::randu(src, 0.0f, 4.0f);
    cv::Mat big(cv::Size(64, 48), CV_32F), dst(cv::Size(64, 48), CV_16U);
    for (auto _ : state) {
        cv::resize(src, big, big.size(), 0, 0, cv::INTER_CUBIC);
        big.convertTo(dst, CV_16U, 1024.0);
        benchmark::DoNotOptimize(dst.data);
    }
    SetRate(state, 64 * 48);
}
BENCHMARK(BM_OpenCV_CubicToU16p10);

void BM_OpenCV_Area4ToU16p10(benchmark::State& state)
{
    std::vector<cv::Mat> src(4), small(4), dst(4);
    for (int p = 0; p < 4; ++p) {
        src[p].create(cv::Size(200, 150), CV_32F);
        cv::randu(src[p], 0.0f, 4.0f);
        small[p].create(cv::Size(32, 24), CV_32F);
        dst[p].create(cv::Size(32, 24), CV_16U);
    }
    for (auto _ : state) {
        for (int p = 0; p < 4; ++p) {
            cv::resize(src[p], small[p], small[p].size(), 0, 0, cv::INTER_AREA);
            small[p].convertTo(dst[p], CV_16U, 1024.0);
        }
        benchmark::DoNotOptimize(dst[3].data);
    }
    SetRate(state, 4 * 32 * 24);
}
BENCHMARK(BM_OpenCV_Area4ToU16p10);

// Ours and cv::resize timed alternately in one loop on the same cells, so that both see the same
// load from the rest of the machine: the best time of each over the run, their ratio (ours /
// OpenCV, below 1 means ours is faster) and the spread of the per-round ratios (quartiles).
void RunResizePair(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    using Clock = std::chrono::steady_clock;
    // Rounds of a few calls each, so that one round outlasts the clock's resolution.
    constexpr int kCalls = 16;
    std::vector<double> ratios;
    double bestOurs = 1e30, bestTheirs = 1e30;
    bool oursFirst = true;
    for (auto _ : state) {
        double t[2] = {0.0, 0.0};
        for (int turn = 0; turn < 2; ++turn) {
            const bool runOurs = (turn == 0) == oursFirst;
            const auto t0 = Clock::now();
            for (int k = 0; k < kCalls; ++k)
                (runOurs ? ours : theirs)();
            benchmark::ClobberMemory();
            t[runOurs ? 0 : 1] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kCalls;
        }
        bestOurs = std::min(bestOurs, t[0]);
        bestTheirs = std::min(bestTheirs, t[1]);
        ratios.push_back(t[0] / t[1]);
        oursFirst = !oursFirst;
    }
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&ratios](double q) { return ratios[size_t(q * double(ratios.size() - 1))]; };
    state.counters["ours_us"] = bestOurs;
    state.counters["opencv_us"] = bestTheirs;
    state.counters["ratio"] = bestOurs / bestTheirs;
    state.counters["ratio_q1"] = at(0.25);
    state.counters["ratio_median"] = at(0.5);
    state.counters["ratio_q3"] = at(0.75);
}

// 32 x 24 -> 200 x 150, as the grid benchmarks above; OpenCV's float bilinear for both, as it
// has no 32-bit integer one.
void BM_Pair_FloatBilinear(benchmark::State& state)
{
    const std::vector<float> src = Pattern<float>(32 * 24, 1000, 0.01f);
    std::vector<float> dst(200 * 150);
    cv::Mat cvSrc(cv::Size(32, 24), CV_32F, const_cast<float*>(src.data()));
    cv::Mat cvDst(cv::Size(200, 150), CV_32F);
    RunResizePair(
        state, [&] { resize_2d_array_float(src.data(), 32, 24, dst.data(), 200, 150); },
        [&] { cv::resize(cvSrc, cvDst, cvDst.size(), 0, 0, cv::INTER_LINEAR); });
}
BENCHMARK(BM_Pair_FloatBilinear)->Iterations(2000);

void BM_Pair_U32Bilinear(benchmark::State& state)
{
    const std::vector<uint32_t> src = Pattern<uint32_t>(32 * 24, 250);
    std::vector<uint32_t> dst(200 * 150);
    cv::Mat cvSrc(cv::Size(32, 24), CV_32F);
    cv::randu(cvSrc, 0, 250);
    cv::Mat cvDst(cv::Size(200, 150), CV_32F);
    RunResizePair(
        state, [&] { resize_2d_array_uint32(src.data(), 32, 24, dst.data(), 200, 150); },
        [&] { cv::resize(cvSrc, cvDst, cvDst.size(), 0, 0, cv::INTER_LINEAR); });
}
BENCHMARK(BM_Pair_U32Bilinear)->Iterations(2000);

#endif

}  // namespace

int main(int argc, char** argv)
{
#if QV_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
