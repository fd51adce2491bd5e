// The still road's encode stage for one 4208 x 3120 NV12 frame at quality 95, in Mpixel/s of
// the frame: the encoder's load of a mapped frame (pitch rounded up to 64) into its surface,
// then the runtime stand-in's encode call and sync, as the encoder drives them through the
// dispatcher (the dispatcher itself only forwards each call). Beside it libjpeg-turbo's
// compressor on the same picture at the same quality and subsampling, single-threaded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "encode/encode_task_pool.h"
#include "platform/vmq/vmq_jpeg_session.h"
#include "platform/vmq_jpeg/jpeg_test_pictures.h"

#if QV_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

constexpr uint16_t kWidth = 4208;
constexpr uint16_t kHeight = 3120;
constexpr uint16_t kQuality = 95;
constexpr uint32_t kPitch = 4224;

// A plain scene with a little sensor noise, as bench_jpeg uses.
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
BENCHMARK(BM_TurboJpegCompress420Q95)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
