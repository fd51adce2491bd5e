// The still stream's size and quality choices: the EXIF thumbnail, the photo thumbnail, the JPEG
// quality of an application level. Portable, so that the benchmarks make the same choices.
#pragma once

#include <cstdint>

// The EXIF thumbnail of a W x H still: the shift that brings the width nearest 160 pixels
// (4 unless a smaller one is strictly nearer), both sides rounded up to even, and the
// downscale code 1 << (shift - 1).
struct ExifThumbnailSize {
    uint32_t width;
    uint32_t height;
    uint32_t scaleCode;
};
ExifThumbnailSize ChooseExifThumbnailSize(uint32_t width, uint32_t height);

// The photo thumbnail for a scale code of the driver: its size and the downscale code that
// makes it. False for a code other than 1, 2, 4, 8.
struct PhotoThumbnailSize {
    uint32_t width;
    uint32_t height;
    uint32_t effectiveCode;
};
bool ChoosePhotoThumbnailSize(uint32_t scaleCode, uint32_t width, uint32_t height, PhotoThumbnailSize* size);

// JPEG quality of an application quality level: super fine 98, fine 70, normal 50, else 98.
uint16_t JpegQualityOfLevel(uint32_t level);

