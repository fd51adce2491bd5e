// The EXIF writer with fuzzed exposure information, image size, makernote and thumbnail sizes
// (each buffer exactly its claimed size, up to past the 65,535-byte segment limit), in JPEG and
// raw mode. A JPEG-mode block is then inserted after the start of image of a small stream, and
// the marker scan must find the end of its APP1 segment where the segment's length says.
#include <cstring>
#include <memory>
#include <vector>

#include "encode/exif_writer.h"
#include "encode/jpeg_markers.h"
#include "fuzz_harness.h"
#include "fuzz_reader.h"

namespace {

using qv_fuzz::Reader;

// Sizes around the limits that matter more often than a uniform draw would give them.
uint32_t Size(Reader& in)
{
    static const uint32_t kEdges[] = {0, 1, kExifMakernoteMaxSize - 1, kExifMakernoteMaxSize,
                                      kExifMakernoteMaxSize + 1, kJpegSegmentMaxLength, 70000};
    const uint8_t pick = in.u8();
    if (pick < sizeof kEdges / sizeof kEdges[0])
        return kEdges[pick];
    return in.u32() % 70001;
}

}  // namespace

QV_FUZZ_TARGET(exif_write)
{
    Reader in{data, size};
    StillExposureInfo e{};
    std::vector<uint8_t> fields = in.bytes(offsetof(StillExposureInfo, makernote));
    std::memcpy(&e, fields.data(), fields.size());
    const uint32_t width = in.u32(), height = in.u32();
    ExifCameraInfo camera{};
    std::vector<uint8_t> cam = in.bytes(sizeof camera);
    std::memcpy(&camera, cam.data(), cam.size());
    const uint8_t mode = in.u8();
    const bool raw = mode & 1;

    const uint32_t makernote_size = Size(in);
    const uint32_t thumbnail_size = Size(in);
    std::unique_ptr<uint8_t[]> makernote(makernote_size ? new uint8_t[makernote_size] : nullptr);
    std::unique_ptr<uint8_t[]> thumbnail(thumbnail_size ? new uint8_t[thumbnail_size] : nullptr);
    for (uint32_t i = 0; i < makernote_size; ++i)
        makernote[i] = static_cast<uint8_t>(i * 31 + mode);
    for (uint32_t i = 0; i < thumbnail_size; ++i)
        thumbnail[i] = static_cast<uint8_t>(i * 17 + mode);
    if (mode & 2) {
        e.makernote = makernote.get();
        e.makernote_size = makernote_size;
    }

    ExifWriterContext ctx;
    const uint32_t capacity = (mode & 4) ? in.u32() % (kExifBlockCapacity + 1) : kExifBlockCapacity;
    if (!ctx.AllocateBuffer(capacity))
        return 0;
    ExifInfo* items = BuildExifInfo(&ctx, &e, width, height, (mode & 8) ? &camera : nullptr);
    QV_FUZZ_CHECK(items != nullptr);
    ExifBlock* b = WriteExifApp1(&ctx, &e, items, thumbnail.get(), thumbnail_size, raw);
    QV_FUZZ_CHECK(b != nullptr);
    QV_FUZZ_CHECK(b->length <= b->capacity);
    qv_fuzz::Touch(b->buffer, b->length);
    if (raw || b->length == 0)
        return 0;

    // APP1 first, its length field within the segment limit and the block.
    QV_FUZZ_CHECK(b->length >= 4 && b->buffer[0] == 0xFF && b->buffer[1] == kJpegMarkerApp1);
    const uint32_t app1 = uint32_t{b->buffer[2]} << 8 | b->buffer[3];
    QV_FUZZ_CHECK(app1 >= 2 && app1 + 2 <= b->length);

    static const uint8_t kStream[] = {0xFF, kJpegMarkerSoi, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00,
                                      0xFF, kJpegMarkerSos, 0x00, 0x02, 0x12, 0xFF, kJpegMarkerEoi};
    const uint32_t total = sizeof kStream + b->length;
    std::unique_ptr<uint8_t[]> jpeg(new uint8_t[total]);
    std::memcpy(jpeg.get(), kStream, sizeof kStream);
    uint32_t length = 0;
    QV_FUZZ_CHECK(InsertAfterSoi(jpeg.get(), sizeof kStream, total, b->buffer, b->length, &length) == 0);
    QV_FUZZ_CHECK(length == total);
    QV_FUZZ_CHECK(FindJpegMarkerEnd(jpeg.get(), length, kJpegMarkerApp1) == static_cast<int32_t>(2 + 2 + app1));
    return 0;
}
