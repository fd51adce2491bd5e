// Encoding one 4208 x 3120 NV12 still at quality 90 (4:2:0), in Mpixel/s of the frame, beside
// libjpeg-turbo's compressor on the same frame at the same quality and subsampling, fed from the
// planar YUV it takes (the NV12 chroma split outside the timed loop) with its default accurate
// integer DCT. Single-threaded, as one still work item runs. "bits/pixel" shows that both
// encoders do comparable work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/vmq/jpeg/jpeg_encoder.h"
#include "platform/vmq_jpeg/jpeg_test_pictures.h"

#if QV_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

constexpr uint32_t kWidth = 4208;
constexpr uint32_t kHeight = 3120;
constexpr uint32_t kQuality = 90;

// A plain scene with sensor noise on it (a few levels in luma, less in chroma): the noise is
// what keeps a camera frame from compressing to nothing at quality 90.
const vmq_jpeg_test::Content& Scene()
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

void SetCounters(benchmark::State& state, size_t bytes)
{
    state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
    state.counters["bits/pixel"] = 8.0 * double(bytes) / (double(kWidth) * kHeight);
}

// NV12 with the pitch rounded up to 64, as the platform's buffers have it.
void BM_VmqJpegEncodeNv12(benchmark::State& state)
{
    const vmq_jpeg_test::Laid laid = vmq_jpeg_test::LayNv12(Scene(), (64 - kWidth % 64) % 64, 0);
    Vmq::JpegPicture picture = laid.picture;
    picture.quality = kQuality;
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    size_t written = 0;
    for (auto _ : state) {
        if (Vmq::EncodeJpeg(picture, out.data(), out.size(), &written) != Vmq::JpegStatus::kOk) {
            state.SkipWithError("encode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state, written);
}
BENCHMARK(BM_VmqJpegEncodeNv12)->Unit(benchmark::kMillisecond);

#if QV_HAVE_TURBOJPEG
void BM_TurboJpegCompress420(benchmark::State& state)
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
        if (tjCompressFromYUVPlanes(tj, planes, kWidth, strides, kHeight, TJSAMP_420, &buffer, &size, kQuality,
                                    TJFLAG_NOREALLOC) != 0) {
            state.SkipWithError(tjGetErrorStr2(tj));
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(tj);
    SetCounters(state, size);
}
BENCHMARK(BM_TurboJpegCompress420)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
