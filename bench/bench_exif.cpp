// The EXIF road of one 4208 x 3120 still: building the items and serialising the block (with the
// engine's largest makernote and a 264 x 196 thumbnail), then placing the block after SOI of the
// encoded frame, beside a plain memcpy of the same frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "encode/exif_writer.h"
#include "encode/jpeg_markers.h"
#include "qv/qv_log.h"

namespace {

constexpr uint32_t kWidth = 4208;
constexpr uint32_t kHeight = 3120;
constexpr uint32_t kMakernoteSize = 56024;   // the engine's largest makernote
constexpr uint32_t kThumbnailSize = 12000;   // a 264 x 196 thumbnail at quality 98
constexpr size_t kJpegSize = 6u << 20;       // the frame at quality 98, about 4 bits per pixel

void Quiet(const char*, va_list) {}

std::vector<uint8_t> Filled(size_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 31);
    v[0] = 0xFF;
    v[1] = 0xD8;
    return v;
}

StillExposureInfo Exposure(const std::vector<uint8_t>& makernote)
{
    StillExposureInfo e{};
    e.metering_mode = 1;
    e.f_number = 2.0f;
    e.exposure_time_us = 33333;
    e.iso_speed = 400;
    e.iso_setting = kExifIsoAutomatic;
    e.white_balance_mode = 2;
    e.digital_zoom = 1.0f;
    std::memcpy(e.sensor_name, "imx258", 6);
    e.makernote = makernote.data();
    e.makernote_size = static_cast<uint32_t>(makernote.size());
    return e;
}

// Argument 0: makernote in its own segment only; 1: also in the MakerNote tag (DVK1), where the
// thumbnail no longer fits the APP1 segment.
void BM_ExifBlockBuild(benchmark::State& state)
{
    qv_log_env quiet{Quiet, Quiet, Quiet};
    qv_log_init(&quiet);
    const std::vector<uint8_t> makernote = Filled(kMakernoteSize, 3);
    const std::vector<uint8_t> thumbnail = Filled(kThumbnailSize, 7);
    const StillExposureInfo e = Exposure(makernote);
    ExifCameraInfo camera{23, 279, {'B', 'R', 'N', '1'}};
    if (state.range(0) == 1)
        std::memcpy(camera.platform_tag, "DVK1", 4);
    ExifWriterContext ctx;
    ctx.AllocateBuffer(kExifBlockCapacity);
    uint32_t length = 0;
    for (auto _ : state) {
        ExifInfo* info = BuildExifInfo(&ctx, &e, kWidth, kHeight, &camera);
        const ExifBlock* block = WriteExifApp1(&ctx, &e, info, thumbnail.data(), kThumbnailSize, false);
        length = block->length;
        benchmark::DoNotOptimize(block->buffer);
    }
    state.counters["block_bytes"] = length;
    qv_log_deinit();
}
BENCHMARK(BM_ExifBlockBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExifInsertAfterSoi(benchmark::State& state)
{
    const std::vector<uint8_t> makernote = Filled(kMakernoteSize, 3);
    const std::vector<uint8_t> thumbnail = Filled(kThumbnailSize, 7);
    const StillExposureInfo e = Exposure(makernote);
    ExifWriterContext ctx;
    ctx.AllocateBuffer(kExifBlockCapacity);
    const ExifBlock* block =
        WriteExifApp1(&ctx, &e, BuildExifInfo(&ctx, &e, kWidth, kHeight, nullptr), thumbnail.data(), kThumbnailSize, false);
    const std::vector<uint8_t> jpeg = Filled(kJpegSize, 11);
    std::vector<uint8_t> buffer(kJpegSize + block->length);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), jpeg.data(), kJpegSize);
        state.ResumeTiming();
        uint32_t length = 0;
        InsertAfterSoi(buffer.data(), kJpegSize, static_cast<uint32_t>(buffer.size()), block->buffer, block->length,
                       &length);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kJpegSize));
}
BENCHMARK(BM_ExifInsertAfterSoi)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the insertion: one copy of the frame.
void BM_FrameMemcpy(benchmark::State& state)
{
    const std::vector<uint8_t> jpeg = Filled(kJpegSize, 11);
    std::vector<uint8_t> buffer(kJpegSize + 65536);
    for (auto _ : state) {
        std::memcpy(buffer.data() + 65536, jpeg.data(), kJpegSize);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kJpegSize));
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
