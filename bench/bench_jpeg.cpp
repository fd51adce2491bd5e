// Encoding one 4208 x 3120 NV12 still at quality 90 (4:2:0), in Mpixel/s of the frame, beside
// libjpeg-turbo's compressor on the same frame at the same quality and subsampling, fed from the
// planar YUV it takes (the NV12 chroma split outside the timed loop) with its default accurate
// integer DCT. Single-threaded, as one still work item runs. "bits/pixel" shows that both
// encoders do comparable work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "jpeg_bench_scene.h"
#include "platform/vmq/jpeg/jpeg_encoder.h"

namespace {

using jpeg_bench::kHeight;
using jpeg_bench::kWidth;
using jpeg_bench::Scene;
using jpeg_bench::SetCounters;
constexpr uint32_t kQuality = 90;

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
    jpeg_bench::TurboJpegCompress420(state, kQuality);
}
BENCHMARK(BM_TurboJpegCompress420)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
