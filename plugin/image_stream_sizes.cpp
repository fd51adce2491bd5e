/*
 * Computes still-image sizes from power-of-two shifts, so each result comes with a downscale code
 * for the same reduction, and maps quality levels to JPEG quality.
 */
#include "plugin/image_stream_sizes.h"

namespace {

constexpr uint32_t kExifThumbnailWidth = 160;

uint32_t RoundUpEven(uint32_t v)
{
    return (v + 1) & ~1u;
}

}  // namespace

ExifThumbnailSize ChooseExifThumbnailSize(uint32_t width, uint32_t height)
{
    uint32_t shift = 4;
    uint32_t best = kExifThumbnailWidth;
    // Width 1920 gives 120, 240, 480 and 960; 120 is nearest 160, so 1920 x 1080 becomes 120 x 68
    // with code 8. Width 1280 hits 160 exactly at shift 3.
    for (uint32_t s = 4; s >= 1; --s) {
        const uint32_t w = width >> s;
        const uint32_t d = w > kExifThumbnailWidth ? w - kExifThumbnailWidth : kExifThumbnailWidth - w;
        if (d < best) {
            best = d;
            shift = s;
        }
    }
    return {RoundUpEven(width >> shift), RoundUpEven(height >> shift), 1u << (shift - 1)};
}

bool ChoosePhotoThumbnailSize(uint32_t scaleCode, uint32_t width, uint32_t height, PhotoThumbnailSize* size)
{
    uint32_t shift = 0;
    switch (scaleCode) {
    case 1:
        shift = 1;
        break;
    case 2:
        shift = 2;
        break;
    case 4:
        // Small frames get a gentler reduction than the code asks for: at 640 x 480, codes 4 and 8
        // both give 160 x 120.
        shift = height == 480 ? 2 : 3;
        break;
    case 8:
        shift = height == 480 ? 2 : (height == 720 || height == 960) ? 3 : 4;
        break;
    default:
        return false;
    }
    *size = {RoundUpEven(width >> shift), RoundUpEven(height >> shift), 1u << (shift - 1)};
    return true;
}

uint16_t JpegQualityOfLevel(uint32_t level)
{
    switch (level) {
    case 0:  // super fine
        return 98;
    case 1:  // fine
        return 70;
    case 2:  // normal
        return 50;
    default:
        return 98;
    }
}

