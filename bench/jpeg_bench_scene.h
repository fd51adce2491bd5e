// The 4208 x 3120 still both JPEG benchmarks encode, their counters, and libjpeg-turbo's
// compressor run over the same picture for comparison.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/vmq_jpeg/jpeg_test_pictures.h"

#if QV_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace jpeg_bench {

constexpr uint32_t kWidth = 4208;
constexpr uint32_t kHeight = 3120;

// A plain scene with sensor noise on it (a few levels in luma, less in chroma): the noise is
// what keeps a camera frame from compressing to nothing at high quality.
inline const vmq_jpeg_test::Content& Scene()
{
    static const vmq_jpeg_test::Content scene = [] {
        vmq_jpeg_test::Content c = vmq_jpeg_test::Smooth(kWidth, kHeight);
        uint32_t s = 12345;
        auto noise = [&s](int amplitude) {
            s = s * 1664525u + 1013904223u;
            return static_cast<int>((s >> 16) % (2 * amplitude + 1)) - amplitude;
        };
        auto add = [](uint8_t& v, int d) { v = vmq_jpeg_test::Clamp8(v + d); };
        for (uint8_t& v : c.y)
            add(v, noise(6));
        for (uint8_t& v : c.cb)
            add(v, noise(2));
        for (uint8_t& v : c.cr)
            add(v, noise(2));
        return c;
    }();
    return scene;
}

inline void SetCounters(benchmark::State& state, size_t bytes)
{
    state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
    state.counters["bits/pixel"] = 8.0 * double(bytes) / (double(kWidth) * kHeight);
}

#if QV_HAVE_TURBOJPEG
// 4:2:0 from the planar YUV TurboJPEG takes (the NV12 chroma split outside the timed loop),
// with its default accurate integer DCT.
inline void TurboJpegCompress420(benchmark::State& state, int quality)
{
    const vmq_jpeg_test::Content& scene = Scene();
    const unsigned char* planes[3] = {scene.y.data(), scene.cb.data(), scene.cr.data()};
    const int strides[3] = {int(kWidth), int(scene.chroma_width()), int(scene.chroma_width())};
    tjhandle tj = tjInitCompress();
    const unsigned long capacity = tjBufSize(kWidth, kHeight, TJSAMP_420);
    std::vector<unsigned char> out(capacity);
    unsigned long size = 0;
    for (auto _ : state) {
        unsigned char* buffer = out.data();
        size = capacity;
        if (tjCompressFromYUVPlanes(tj, planes, kWidth, strides, kHeight, TJSAMP_420, &buffer, &size, quality,
                                    TJFLAG_NOREALLOC) != 0) {
            state.SkipWithError(tjGetErrorStr2(tj));
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(tj);
    SetCounters(state, size);
}
#endif

}  // namespace jpeg_bench
