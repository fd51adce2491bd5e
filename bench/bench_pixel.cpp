// The frame kernels at the sizes the still and rotation roads see, each beside the same work done
// by libyuv and beside memcpy of the bytes the kernel reads (the bandwidth limit). The last
// argument of our kernels is the instruction-set mask: 0 is the plain reference, 3 the optimised
// table this machine picks.
//
// Equivalents in libyuv: NV12Scale with kFilterBox for the NV12 box downscale; ARGBScale with
// kFilterBox over the YUY2 frame seen as width / 2 four-byte pixels (byte k of each output group
// averages byte k of the groups in the block, the same arithmetic shape, though at 1/8 and 1/16 it
// averages only 2 x 2 samples of each block), and ScalePlane with kFilterBox over the same bytes as
// a plane (a full box that reads every byte, as ours does); RotatePlane for luma with
// RotatePlane_16 for the chroma pairs (NV12 rotation); ARGBRotate over the YUY2 frame as four-byte
// pixels (the nearest libyuv has to a YUY2 rotation); YUY2ToNV12.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "plugin/pixel/pixel.h"

#ifdef QV_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace {

std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> v(size);
    std::uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return v;
}

[[maybe_unused]] std::uint32_t EvenUp(std::uint32_t v)
{
    return v + (v & 1u);
}

// A pattern source frame and a destination, timed under `work` (false: the kernel failed);
// bytes processed count the source.
template <typename Work>
void TimeFrame(benchmark::State& state, std::size_t srcBytes, std::size_t dstBytes, Work work)
{
    const auto src = Pattern(srcBytes);
    std::vector<std::uint8_t> dst(dstBytes);
    for (auto _ : state) {
        if (!work(src.data(), dst.data(), src.size(), dst.size()))
            state.SkipWithError("kernel failed");
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * srcBytes));
}

// Our kernels run with the instruction-set mask of the benchmark's argument, then all again.
struct CpuMask {
    explicit CpuMask(std::int64_t mask) { SetPixelCpuMask(static_cast<std::uint32_t>(mask)); }
    ~CpuMask() { SetPixelCpuMask(kPixelCpuAll); }
};

using Bytes = const std::uint8_t*;
using Out = std::uint8_t*;

// Args: width, height, factor code, mask.
void Downscale(benchmark::State& state, std::uint32_t format, std::uint32_t bytesPerPixelX2, std::uint32_t pitchX)
{
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    const auto code = static_cast<std::uint32_t>(state.range(2));
    const CpuMask mask(state.range(3));
    const std::size_t bytes = std::size_t{w} * h * bytesPerPixelX2 / 2;
    DownscaleContext context{};
    TimeFrame(state, bytes, bytes, [&](Bytes src, Out dst, std::size_t srcSize, std::size_t dstSize) {
        const DownscaleRequest request{format, code, src, dst, w, h, static_cast<std::int32_t>(pitchX * w),
                                       {src, srcSize}, dstSize};
        return DownscaleFrame(request, &context) == kPixelOk;
    });
}

void BM_DownscaleNv12(benchmark::State& state) { Downscale(state, kDownscaleNv12, 3, 1); }
void BM_DownscaleYuy2(benchmark::State& state) { Downscale(state, kDownscaleYuy2, 4, 2); }

// Args: width, height, bytes per pixel x 2 (3 for NV12, 4 for YUY2).
void BM_Memcpy(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * state.range(2) / 2;
    TimeFrame(state, bytes, bytes, [](Bytes src, Out dst, std::size_t size, std::size_t) {
        std::memcpy(dst, src, size);
        return true;
    });
}

constexpr std::uint32_t kW = 1920, kH = 1080;
constexpr std::size_t kNv12Bytes = std::size_t{kW} * kH * 3 / 2, kYuy2Bytes = std::size_t{kW} * kH * 2;

// Args: mask.
void BM_RotateNv12Clockwise(benchmark::State& state)
{
    const CpuMask mask(state.range(0));
    TimeFrame(state, kNv12Bytes, kNv12Bytes, [](Bytes src, Out dst, std::size_t srcSize, std::size_t dstSize) {
        RotateNv12Clockwise(dst, kH, src, kW, kW, kH, {dst, dstSize}, {src, srcSize});
        return true;
    });
}

void BM_RotateYuy2Clockwise(benchmark::State& state)
{
    const CpuMask mask(state.range(0));
    TimeFrame(state, kYuy2Bytes, kYuy2Bytes, [](Bytes src, Out dst, std::size_t srcSize, std::size_t dstSize) {
        RotateYuy2Clockwise(dst, 2 * kH, src, 2 * kW, kW, kH, {dst, dstSize}, {src, srcSize});
        return true;
    });
}

void BM_ConvertYuy2ToNv12(benchmark::State& state)
{
    const CpuMask mask(state.range(0));
    TimeFrame(state, kYuy2Bytes, kNv12Bytes, [](Bytes src, Out dst, std::size_t srcSize, std::size_t dstSize) {
        ConvertYuy2ToNv12(dst, kW, src, 2 * kW, kW, kH, {dst, dstSize}, {src, srcSize});
        return true;
    });
}

#ifdef QV_HAVE_LIBYUV

// Args: width, height, factor code (the frame shrinks by 2 x code).
struct Shrunk {
    int w, h, ow, oh;
    explicit Shrunk(const benchmark::State& state)
        : w(static_cast<int>(state.range(0))), h(static_cast<int>(state.range(1)))
    {
        const int f = 2 * static_cast<int>(state.range(2));
        ow = static_cast<int>(EvenUp(w / f));
        oh = static_cast<int>(EvenUp(h / f));
    }
};

void BM_Libyuv_NV12Scale(benchmark::State& state)
{
    const Shrunk s(state);
    const std::size_t bytes = std::size_t(s.w) * s.h * 3 / 2;
    TimeFrame(state, bytes, bytes, [&](Bytes src, Out dst, std::size_t, std::size_t) {
        libyuv::NV12Scale(src, s.w, src + std::size_t(s.w) * s.h, s.w, s.w, s.h, dst, s.ow,
                          dst + std::size_t(s.ow) * s.oh, s.ow, s.ow, s.oh, libyuv::kFilterBox);
        return true;
    });
}

void BM_Libyuv_ARGBScale_Yuy2(benchmark::State& state)
{
    const Shrunk s(state);
    const std::size_t bytes = std::size_t(s.w) * s.h * 2;
    TimeFrame(state, bytes, bytes, [&](Bytes src, Out dst, std::size_t, std::size_t) {
        libyuv::ARGBScale(src, 2 * s.w, s.w / 2, s.h, dst, 2 * s.ow, s.ow / 2, s.oh, libyuv::kFilterBox);
        return true;
    });
}

void BM_Libyuv_RotateNv12(benchmark::State& state)
{
    TimeFrame(state, kNv12Bytes, kNv12Bytes, [](Bytes src, Out dst, std::size_t, std::size_t) {
        const std::size_t luma = std::size_t{kW} * kH;
        libyuv::RotatePlane(src, kW, dst, kH, kW, kH, libyuv::kRotate90);
        libyuv::RotatePlane_16(reinterpret_cast<const std::uint16_t*>(src + luma), kW / 2,
                               reinterpret_cast<std::uint16_t*>(dst + luma), kH / 2, kW / 2, kH / 2,
                               libyuv::kRotate90);
        return true;
    });
}

void BM_Libyuv_ARGBRotate_Yuy2(benchmark::State& state)
{
    TimeFrame(state, kYuy2Bytes, kYuy2Bytes, [](Bytes src, Out dst, std::size_t, std::size_t) {
        libyuv::ARGBRotate(src, 2 * kW, dst, 4 * kH, kW / 2, kH, libyuv::kRotate90);
        return true;
    });
}

void BM_Libyuv_YUY2ToNV12(benchmark::State& state)
{
    TimeFrame(state, kYuy2Bytes, kNv12Bytes, [](Bytes src, Out dst, std::size_t, std::size_t) {
        libyuv::YUY2ToNV12(src, 2 * kW, dst, kW, dst + std::size_t{kW} * kH, kW, kW, kH);
        return true;
    });
}

// A full box over the same bytes: the YUY2 frame as one plane of 2 x width bytes (libyuv's
// ARGBScale reads only some rows of each block at 1/8 and 1/16).
void BM_Libyuv_ScalePlaneBox_Yuy2Bytes(benchmark::State& state)
{
    const Shrunk s(state);
    const std::size_t bytes = std::size_t(s.w) * s.h * 2;
    TimeFrame(state, bytes, bytes, [&](Bytes src, Out dst, std::size_t, std::size_t) {
        libyuv::ScalePlane(src, 2 * s.w, 2 * s.w, s.h, dst, 2 * s.ow, 2 * s.ow, s.oh, libyuv::kFilterBox);
        return true;
    });
}

// Our kernel and libyuv's equivalent timed alternately in one loop, each on its own buffers, so
// that both see the same load from the rest of the machine. Each iteration gives one ratio of the
// two adjacent runs (ours / libyuv: below 1 means ours is faster); the median of those ratios and
// their quartiles are the figures that hold still on a loaded machine, where the fastest single
// runs of either side may come from different quiet moments. The fastest time of each is reported
// too.
struct Pair {
    std::vector<std::uint8_t> oursSrc, oursDst, theirSrc, theirDst;
    std::function<void(const std::uint8_t*, std::uint8_t*)> ours, theirs;
};

void RunPair(benchmark::State& state, Pair& p)
{
    using Clock = std::chrono::steady_clock;
    double bestOurs = 1e9, bestTheirs = 1e9;
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double times[2] = {0, 0};  // ours, theirs
        for (int turn = 0; turn < 2; ++turn) {
            const bool runOurs = (turn == 0) == oursFirst;
            const auto t0 = Clock::now();
            if (runOurs)
                p.ours(p.oursSrc.data(), p.oursDst.data());
            else
                p.theirs(p.theirSrc.data(), p.theirDst.data());
            benchmark::ClobberMemory();
            times[runOurs ? 0 : 1] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        }
        bestOurs = std::min(bestOurs, times[0]);
        bestTheirs = std::min(bestTheirs, times[1]);
        ratios.push_back(times[0] / times[1]);
        oursFirst = !oursFirst;
    }
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&](double q) { return ratios.empty() ? 0.0 : ratios[std::size_t(q * double(ratios.size() - 1))]; };
    state.counters["ours_us"] = bestOurs;
    state.counters["libyuv_us"] = bestTheirs;
    state.counters["ratio"] = at(0.5);
    state.counters["ratio_p25"] = at(0.25);
    state.counters["ratio_p75"] = at(0.75);
}

Pair MakePair(std::size_t srcBytes, std::size_t dstBytes)
{
    Pair p;
    p.oursSrc = Pattern(srcBytes);
    p.theirSrc = p.oursSrc;
    p.oursDst.assign(dstBytes, 0);
    p.theirDst.assign(dstBytes, 0);
    return p;
}

// Args: width, height, factor code.
void BM_Pair_DownscaleNv12(benchmark::State& state)
{
    const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
    const auto code = static_cast<std::uint32_t>(state.range(2));
    const int ow = static_cast<int>(EvenUp(w / (2 * code))), oh = static_cast<int>(EvenUp(h / (2 * code)));
    const std::size_t bytes = std::size_t{w} * h * 3 / 2;
    Pair p = MakePair(bytes, bytes);
    p.ours = [=](const std::uint8_t* src, std::uint8_t* dst) {
        DownscaleContext context{};
        DownscaleFrame({kDownscaleNv12, code, src, dst, w, h, static_cast<std::int32_t>(w), {src, bytes}, bytes},
                       &context);
    };
    p.theirs = [=](const std::uint8_t* src, std::uint8_t* dst) {
        const int iw = static_cast<int>(w), ih = static_cast<int>(h);
        libyuv::NV12Scale(src, iw, src + bytes * 2 / 3, iw, iw, ih, dst, ow, dst + std::size_t(ow) * oh, ow, ow, oh,
                          libyuv::kFilterBox);
    };
    RunPair(state, p);
}

// Args: width, height, factor code, 0 for ARGBScale or 1 for ScalePlane over the bytes.
void BM_Pair_DownscaleYuy2(benchmark::State& state)
{
    const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
    const auto code = static_cast<std::uint32_t>(state.range(2));
    const bool plane = state.range(3) != 0;
    const int ow = static_cast<int>(EvenUp(w / (2 * code))), oh = static_cast<int>(EvenUp(h / (2 * code)));
    const std::size_t bytes = std::size_t{w} * h * 2;
    Pair p = MakePair(bytes, bytes);
    p.ours = [=](const std::uint8_t* src, std::uint8_t* dst) {
        DownscaleContext context{};
        DownscaleFrame({kDownscaleYuy2, code, src, dst, w, h, static_cast<std::int32_t>(2 * w), {src, bytes}, bytes},
                       &context);
    };
    p.theirs = [=](const std::uint8_t* src, std::uint8_t* dst) {
        const int iw = static_cast<int>(w), ih = static_cast<int>(h);
        if (plane)
            libyuv::ScalePlane(src, 2 * iw, 2 * iw, ih, dst, 2 * ow, 2 * ow, oh, libyuv::kFilterBox);
        else
            libyuv::ARGBScale(src, 2 * iw, iw / 2, ih, dst, 2 * ow, ow / 2, oh, libyuv::kFilterBox);
    };
    RunPair(state, p);
}

// Args: 0 NV12 rotation, 1 YUY2 rotation, 2 YUY2 to NV12 (all 1920 x 1080).
void BM_Pair_Convert(benchmark::State& state)
{
    const std::uint32_t w = 1920, h = 1080;
    const int kind = static_cast<int>(state.range(0));
    const std::size_t nv12 = std::size_t{w} * h * 3 / 2, yuy2 = std::size_t{w} * h * 2;
    Pair p = MakePair(kind == 0 ? nv12 : yuy2, kind == 1 ? yuy2 : nv12);
    const std::size_t srcBytes = p.oursSrc.size(), dstBytes = p.oursDst.size();
    if (kind == 0) {
        p.ours = [=](const std::uint8_t* src, std::uint8_t* dst) {
            RotateNv12Clockwise(dst, h, src, w, w, h, {dst, dstBytes}, {src, srcBytes});
        };
        p.theirs = [=](const std::uint8_t* src, std::uint8_t* dst) {
            libyuv::RotatePlane(src, w, dst, h, w, h, libyuv::kRotate90);
            libyuv::RotatePlane_16(reinterpret_cast<const std::uint16_t*>(src + std::size_t{w} * h), w / 2,
                                   reinterpret_cast<std::uint16_t*>(dst + std::size_t{w} * h), h / 2, w / 2, h / 2,
                                   libyuv::kRotate90);
        };
    } else if (kind == 1) {
        p.ours = [=](const std::uint8_t* src, std::uint8_t* dst) {
            RotateYuy2Clockwise(dst, 2 * h, src, 2 * w, w, h, {dst, dstBytes}, {src, srcBytes});
        };
        p.theirs = [=](const std::uint8_t* src, std::uint8_t* dst) {
            libyuv::ARGBRotate(src, 2 * w, dst, 4 * h, w / 2, h, libyuv::kRotate90);
        };
    } else {
        p.ours = [=](const std::uint8_t* src, std::uint8_t* dst) {
            ConvertYuy2ToNv12(dst, w, src, 2 * w, w, h, {dst, dstBytes}, {src, srcBytes});
        };
        p.theirs = [=](const std::uint8_t* src, std::uint8_t* dst) {
            libyuv::YUY2ToNV12(src, 2 * w, dst, w, dst + std::size_t{w} * h, w, w, h);
        };
    }
    RunPair(state, p);
}

#endif

// Each kernel beside its libyuv equivalent and memcpy of the same bytes, one after the other, so
// that the figures compared were taken close together.
void Register()
{
    using benchmark::RegisterBenchmark;
    const int all = static_cast<int>(kPixelCpuAll);
    // The fastest of the repetitions is the one least disturbed by the rest of the machine.
    auto us = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        });
    };
    for (auto size : {std::pair{4208, 3120}, std::pair{1920, 1080}}) {
        const int w = size.first, h = size.second;
        for (int code : {1, 2, 4, 8}) {
            us(RegisterBenchmark("BM_DownscaleNv12", BM_DownscaleNv12)->Args({w, h, code, 0}));
            us(RegisterBenchmark("BM_DownscaleNv12", BM_DownscaleNv12)->Args({w, h, code, all}));
#ifdef QV_HAVE_LIBYUV
            us(RegisterBenchmark("BM_Libyuv_NV12Scale", BM_Libyuv_NV12Scale)->Args({w, h, code}));
#endif
        }
        us(RegisterBenchmark("BM_Memcpy", BM_Memcpy)->Args({w, h, 3}));
        for (int code : {1, 2, 4, 8}) {
            us(RegisterBenchmark("BM_DownscaleYuy2", BM_DownscaleYuy2)->Args({w, h, code, 0}));
            us(RegisterBenchmark("BM_DownscaleYuy2", BM_DownscaleYuy2)->Args({w, h, code, all}));
#ifdef QV_HAVE_LIBYUV
            us(RegisterBenchmark("BM_Libyuv_ARGBScale_Yuy2", BM_Libyuv_ARGBScale_Yuy2)->Args({w, h, code}));
            us(RegisterBenchmark("BM_Libyuv_ScalePlaneBox_Yuy2Bytes", BM_Libyuv_ScalePlaneBox_Yuy2Bytes)
                   ->Args({w, h, code}));
#endif
        }
        us(RegisterBenchmark("BM_Memcpy", BM_Memcpy)->Args({w, h, 4}));
    }
    for (int mask : {0, all})
        us(RegisterBenchmark("BM_RotateNv12Clockwise", BM_RotateNv12Clockwise)->Arg(mask));
#ifdef QV_HAVE_LIBYUV
    us(RegisterBenchmark("BM_Libyuv_RotateNv12", BM_Libyuv_RotateNv12));
#endif
    us(RegisterBenchmark("BM_Memcpy", BM_Memcpy)->Args({1920, 1080, 3}));
    for (int mask : {0, all})
        us(RegisterBenchmark("BM_RotateYuy2Clockwise", BM_RotateYuy2Clockwise)->Arg(mask));
#ifdef QV_HAVE_LIBYUV
    us(RegisterBenchmark("BM_Libyuv_ARGBRotate_Yuy2", BM_Libyuv_ARGBRotate_Yuy2));
#endif
    for (int mask : {0, all})
        us(RegisterBenchmark("BM_ConvertYuy2ToNv12", BM_ConvertYuy2ToNv12)->Arg(mask));
#ifdef QV_HAVE_LIBYUV
    us(RegisterBenchmark("BM_Libyuv_YUY2ToNV12", BM_Libyuv_YUY2ToNV12));
#endif
    us(RegisterBenchmark("BM_Memcpy", BM_Memcpy)->Args({1920, 1080, 4}));
#ifdef QV_HAVE_LIBYUV
    for (auto size : {std::pair{4208, 3120}, std::pair{1920, 1080}}) {
        for (int code : {1, 2, 4, 8}) {
            RegisterBenchmark("BM_Pair_DownscaleNv12", BM_Pair_DownscaleNv12)->Args({size.first, size.second, code});
            for (int plane : {0, 1})
                RegisterBenchmark("BM_Pair_DownscaleYuy2", BM_Pair_DownscaleYuy2)
                    ->Args({size.first, size.second, code, plane});
        }
    }
    for (int kind : {0, 1, 2})
        RegisterBenchmark("BM_Pair_Convert", BM_Pair_Convert)->Arg(kind);
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
