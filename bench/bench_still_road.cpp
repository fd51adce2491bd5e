// One 4208 x 3120 NV12 still through the still stream's stages, each on its own: the EXIF
// thumbnail's downscale (code 8, 264 x 196 at its own even pitch) and encode, the EXIF block
// (items and serialisation with the thumbnail and a 56,024-byte makernote), the main encode at
// quality 98 by the runtime stand-in's encoder, and the block's insertion after SOI.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encode/exif_writer.h"
#include "encode/jpeg_encoder_exif.h"
#include "platform/vmq/jpeg/jpeg_encoder.h"
#include "plugin/image_stream_sizes.h"
#include "plugin/pixel/downscale.h"
#include "qv/qv_log.h"

namespace {

// The NV12 frame these give is 4208 x 3120 x 3/2 = 19,693,440 bytes.
constexpr uint32_t kWidth = 4208;
constexpr uint32_t kHeight = 3120;
constexpr uint32_t kMakernoteSize = 56024;

// Installed for all three log levels, this swallows the messages that qv_log would otherwise
// format and print to stdout or stderr inside the timed loop.
void Quiet(const char*, va_list) {}

// A camera-like frame: smooth luma and chroma with some texture.
const std::vector<uint8_t>& Frame()
{
    // Built on the first call and shared afterwards, so pointers from Frame().data() stay valid
    // for the whole run.
    static const std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> f(size_t(kWidth) * kHeight * 3 / 2);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                f[size_t(y) * kWidth + x] = uint8_t((x / 7 + y / 5 + ((x * y) & 15)) & 0xFF);
        // The interleaved chroma follows the luma plane; its values run from 96 to 159, each held
        // for 97 bytes.
        for (size_t i = size_t(kWidth) * kHeight; i < f.size(); ++i)
            f[i] = uint8_t(96 + (i / 97) % 64);
        return f;
    }();
    return frame;
}

// Takes tightly packed NV12: both strides equal w and the chroma starts at w * h, so a padded
// picture would be read wrongly. The allocation and the final trim are part of what callers time.
std::vector<uint8_t> Encode(const uint8_t* nv12, uint32_t w, uint32_t h, uint32_t quality)
{
    std::vector<uint8_t> out(Vmq::JpegMaxEncodedSize(w, h));
    Vmq::JpegPicture p = {Vmq::JpegFormat::kNv12, w, h, quality, nv12, w, nv12 + size_t(w) * h, w, nullptr, 0};
    // Starts at zero, so a call that reports no size yields an empty vector.
    size_t written = 0;
    Vmq::EncodeJpeg(p, out.data(), out.size(), &written);
    out.resize(written);
    return out;
}

std::vector<uint8_t> Thumbnail()
{
    const ExifThumbnailSize size = ChooseExifThumbnailSize(kWidth, kHeight);
    // Two bytes a pixel is more than NV12's one and a half: 264 x 196 gets 103,488 bytes where the
    // picture fills 77,616.
    std::vector<uint8_t> small(size_t(2) * size.width * size.height);
    DownscaleRequest r = {kDownscaleNv12, size.scaleCode, Frame().data(), small.data(), kWidth, kHeight,
                          int32_t(kWidth), {Frame().data(), Frame().size()}, small.size()};
    DownscaleContext c = {};
    DownscaleFrame(r, &c);
    return small;
}

void ThumbnailDownscale(benchmark::State& state)
{
    const ExifThumbnailSize size = ChooseExifThumbnailSize(kWidth, kHeight);
    std::vector<uint8_t> small(size_t(2) * size.width * size.height);
    DownscaleRequest r = {kDownscaleNv12, size.scaleCode, Frame().data(), small.data(), kWidth, kHeight,
                          int32_t(kWidth), {Frame().data(), Frame().size()}, small.size()};
    for (auto _ : state) {
        // A fresh zeroed context each time keeps one iteration's state out of the next.
        DownscaleContext c = {};
        benchmark::DoNotOptimize(DownscaleFrame(r, &c));
        // Makes the compiler treat the pixels written to small as observed, since only the return
        // value is consumed above.
        benchmark::ClobberMemory();
    }
}

void ThumbnailEncode(benchmark::State& state)
{
    const ExifThumbnailSize size = ChooseExifThumbnailSize(kWidth, kHeight);
    // Downscaled once before the loop, so only the encode is timed.
    const std::vector<uint8_t> small = Thumbnail();
    for (auto _ : state)
        benchmark::DoNotOptimize(Encode(small.data(), size.width, size.height, 98));
}

void ExifBlockBuild(benchmark::State& state)
{
    qv_log_env quiet{Quiet, Quiet, Quiet};
    qv_log_init(&quiet);
    const ExifThumbnailSize size = ChooseExifThumbnailSize(kWidth, kHeight);
    // The temporary from Thumbnail() lives until the end of this statement, long enough for Encode
    // to read it.
    const std::vector<uint8_t> thumbnail = Encode(Thumbnail().data(), size.width, size.height, 98);
    std::vector<uint8_t> makernote(kMakernoteSize, 0x5A);
    StillExposureInfo e{};
    e.f_number = 2.0f;
    e.exposure_time_us = 33333;
    e.iso_speed = 400;
    e.iso_setting = kExifIsoAutomatic;
    e.digital_zoom = 1.0f;
    // Copies nine characters without a terminator; the zeroed e supplies it.
    std::memcpy(e.sensor_name, "simsensor", 9);
    // Only the pointer is stored, so makernote has to outlive the loop.
    e.makernote = makernote.data();
    e.makernote_size = kMakernoteSize;
    const ExifCameraInfo camera = {0, 265, {'B', 'R', 'N', '1'}};
    for (auto _ : state) {
        // Made anew each iteration, so the block's allocation and release count in the time along
        // with the items and the serialisation.
        ExifWriterContext context;
        context.AllocateBuffer(kExifBlockCapacity);
        ExifInfo* items = BuildExifInfo(&context, &e, kWidth, kHeight, &camera);
        benchmark::DoNotOptimize(WriteExifApp1(&context, &e, items, thumbnail.data(), uint32_t(thumbnail.size()), false));
    }
    // Drops the silent callbacks so that later benchmarks log as before.
    qv_log_deinit();
}

void MainEncode(benchmark::State& state)
{
    // Kept outside the loop because the counter reports the size of the last encode.
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> jpeg = Encode(Frame().data(), kWidth, kHeight, 98);
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["bytes"] = double(bytes);
}

void ExifInsertion(benchmark::State& state)
{
    const std::vector<uint8_t> jpeg = Encode(Frame().data(), kWidth, kHeight, 98);
    // 56,024 + 30,000 = 86,024 bytes of filler; just the first two bytes matter here, as the APP1
    // marker.
    std::vector<uint8_t> block(kMakernoteSize + 30000, 0x11);
    block[0] = 0xFF;
    block[1] = 0xE1;
    ExifBlock exif = {block.data(), uint32_t(block.size()), uint32_t(block.size())};
    // The encoder's bitstream has room (4 bytes a pixel), so the block goes in place.
    const uint32_t capacity = kWidth * kHeight * 4;
    // InsertExifAfterSoi receives the address of this pointer, so the free below takes whatever
    // value the last call left in it.
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(capacity));
    for (auto _ : state) {
        // Insertion alters the stream and its length, so both are restored with the clock stopped;
        // otherwise each iteration would add a block to the previous result.
        state.PauseTiming();
        std::memcpy(buffer, jpeg.data(), jpeg.size());
        uint32_t length = uint32_t(jpeg.size());
        uint32_t cap = capacity;
        state.ResumeTiming();
        benchmark::DoNotOptimize(InsertExifAfterSoi(&buffer, &exif, &length, &cap));
    }
    std::free(buffer);
}

// In a full run this one goes first and builds Frame() in its set-up, so MainEncode finds the
// picture ready inside its timed loop.
BENCHMARK(ThumbnailDownscale)->Unit(benchmark::kMillisecond);
BENCHMARK(ThumbnailEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(ExifBlockBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(MainEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(ExifInsertion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
