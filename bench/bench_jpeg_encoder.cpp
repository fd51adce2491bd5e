// The still road's encode stage for one 4208 x 3120 NV12 frame at quality 95, in Mpixel/s of
// the frame: the encoder's load of a mapped frame (pitch rounded up to 64) into its surface,
// then the runtime stand-in's encode call and sync, as the encoder drives them through the
// dispatcher (the dispatcher itself only forwards each call). Beside it libjpeg-turbo's
// compressor on the same picture at the same quality and subsampling, single-threaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "encode/encode_task_pool.h"
#include "jpeg_bench_scene.h"
#include "platform/vmq/vmq_jpeg_session.h"

namespace {

constexpr uint16_t kWidth = uint16_t(jpeg_bench::kWidth);
constexpr uint16_t kHeight = uint16_t(jpeg_bench::kHeight);
constexpr uint16_t kQuality = 95;
constexpr uint32_t kPitch = 4224;
using jpeg_bench::Scene;
using jpeg_bench::SetCounters;

void BM_StillEncodeStage(benchmark::State& state)
{
    const vmq_jpeg_test::Content& c = Scene();
    std::vector<uint8_t> mapped(size_t(kPitch) * kHeight * 3 / 2, 0);
    for (uint32_t y = 0; y < kHeight; ++y)
        std::copy_n(&c.y[size_t(y) * kWidth], kWidth, &mapped[size_t(y) * kPitch]);
    for (uint32_t y = 0; y < c.chroma_height(); ++y)
        for (uint32_t x = 0; x < c.chroma_width(); ++x) {
            mapped[size_t(kPitch) * kHeight + size_t(y) * kPitch + 2 * x] = c.cb[size_t(y) * c.chroma_width() + x];
            mapped[size_t(kPitch) * kHeight + size_t(y) * kPitch + 2 * x + 1] = c.cr[size_t(y) * c.chroma_width() + x];
        }
    const EncodeFrame frame{mapped.data(), uint32_t(mapped.size()), kWidth, kHeight, kPitch, kPitch * kHeight};

    // The encoder's surface: sides rounded up to 32.
    const uint32_t w = 4224, h = 3136;
    std::vector<uint8_t> planes(size_t(w) * h * 3 / 2);
    vmqFrameSurface surface = {};
    surface.Info.FourCC = VMQ_FOURCC_NV12;
    surface.Info.Width = kWidth;
    surface.Info.Height = kHeight;
    surface.Info.CropW = kWidth;
    surface.Info.CropH = kHeight;
    surface.Data.Pitch = uint16_t(w);
    surface.Data.Y = planes.data();
    surface.Data.UV = planes.data() + size_t(w) * h;

    vmqVideoParam par = {};
    vmqInfoMFX& mfx = *vmqVideoParamMfx(&par);
    mfx.CodecId = VMQ_CODEC_JPEG;
    mfx.CodecProfile = VMQ_PROFILE_JPEG_BASELINE;
    mfx.Quality = kQuality;
    mfx.FrameInfo = surface.Info;
    par.IOPattern = VMQ_IOPATTERN_IN_SYSTEM_MEMORY;
    const vmqSession session = reinterpret_cast<vmqSession>(uintptr_t(1));
    namespace Jpeg = VmqStandIn::Jpeg;
    if (Jpeg::Init(session, &par, nullptr) != VMQ_ERR_NONE) {
        state.SkipWithError("encoder set-up failed");
        return;
    }
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
    vmqBitstream bs = {};
    bs.Data = out.data();
    bs.MaxLength = uint32_t(out.size());
    uint32_t written = 0;
    for (auto _ : state) {
        bs.DataLength = 0;
        vmqSyncPoint point = nullptr;
        vmqStatus status = VMQ_ERR_NONE;
        if (LoadNv12Frame(&surface, &frame) != VMQ_ERR_NONE ||
            Jpeg::EncodeFrameAsync(session, nullptr, nullptr, &surface, &bs, &point) != VMQ_ERR_NONE ||
            !Jpeg::Sync(session, point, &status) || status != VMQ_ERR_NONE) {
            state.SkipWithError("encode failed");
            break;
        }
        written = bs.DataLength;
        benchmark::DoNotOptimize(out.data());
    }
    Jpeg::DropSession(session);
    SetCounters(state, written);
}
BENCHMARK(BM_StillEncodeStage)->Unit(benchmark::kMillisecond);

#if QV_HAVE_TURBOJPEG
void BM_TurboJpegCompress420Q95(benchmark::State& state)
{
    jpeg_bench::TurboJpegCompress420(state, kQuality);
}
BENCHMARK(BM_TurboJpegCompress420Q95)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
