// EXIF item container, builder and serialiser.
//
// The builder follows the camera's own conventions (APEX values truncated to two or three
// decimals, platform-specific identity). The serialiser writes what TIFF 6.0 and EXIF 2.3 readers
// demand of the file even where the item lists do not: entries sorted by tag, ASCII values ended
// by a NUL, values on even offsets, the resolution tags in IFD1, and in a JPEG no IFD0 tags that
// describe uncompressed data (the raw TIFF keeps them). It measures the block before it writes a byte, so a block
// that does not fit the caller's buffer, or a segment that would outgrow the JPEG length field,
// never gets written half-way.

#include "encode/exif_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "common/saturate.h"
#include "qv/qv_log.h"

namespace {

struct TagTableRow {
    uint32_t tag;
    uint32_t type;
    uint32_t max_count;
    uint32_t directory;
};

// clang-format off
constexpr TagTableRow kTagTable[] = {
    {0x010E, kExifTypeAscii, 0, kExifIfd0},         // ImageDescription
    {0x010F, kExifTypeAscii, 0, kExifIfd0},         // Make
    {0x0110, kExifTypeAscii, 0, kExifIfd0},         // Model
    {0x0112, kExifTypeShort, 1, kExifIfd0},         // Orientation
    {0x011A, kExifTypeRational, 1, kExifIfd0},      // XResolution
    {0x011B, kExifTypeRational, 1, kExifIfd0},      // YResolution
    {0x0128, kExifTypeShort, 1, kExifIfd0},         // ResolutionUnit
    {0x0131, kExifTypeAscii, 0, kExifIfd0},         // Software
    {0x0132, kExifTypeAscii, 20, kExifIfd0},        // DateTime
    {0x0213, kExifTypeShort, 1, kExifIfd0},         // YCbCrPositioning
    {0x0100, kExifTypeLong, 1, kExifIfd0},          // ImageWidth
    {0x0101, kExifTypeLong, 1, kExifIfd0},          // ImageLength
    {0x0103, kExifTypeShort, 1, kExifIfd0},         // Compression
    {0x829A, kExifTypeRational, 1, kExifIfdExif},   // ExposureTime
    {0x829D, kExifTypeRational, 1, kExifIfdExif},   // FNumber
    {0x8822, kExifTypeShort, 1, kExifIfdExif},      // ExposureProgram
    {0x8827, kExifTypeShort, 2, kExifIfdExif},      // ISOSpeedRatings
    {0x9000, kExifTypeUndefined, 4, kExifIfdExif},  // ExifVersion
    {0x9003, kExifTypeAscii, 20, kExifIfdExif},     // DateTimeOriginal
    {0x9004, kExifTypeAscii, 20, kExifIfdExif},     // DateTimeDigitized
    {0x9102, kExifTypeRational, 1, kExifIfdExif},   // CompressedBitsPerPixel
    {0x9201, kExifTypeSRational, 1, kExifIfdExif},  // ShutterSpeedValue
    {0x9202, kExifTypeRational, 1, kExifIfdExif},   // ApertureValue
    {0x9203, kExifTypeSRational, 1, kExifIfdExif},  // BrightnessValue
    {0x9204, kExifTypeSRational, 1, kExifIfdExif},  // ExposureBiasValue
    {0x9205, kExifTypeRational, 1, kExifIfdExif},   // MaxApertureValue
    {0x9207, kExifTypeShort, 1, kExifIfdExif},      // MeteringMode
    {0x9208, kExifTypeShort, 1, kExifIfdExif},      // LightSource
    {0x9209, kExifTypeShort, 1, kExifIfdExif},      // Flash
    {0x920A, kExifTypeRational, 1, kExifIfdExif},   // FocalLength
    {0x927C, kExifTypeUndefined, 0, kExifIfdExif},  // MakerNote
    {0xA000, kExifTypeUndefined, 4, kExifIfdExif},  // FlashpixVersion
    {0xA001, kExifTypeShort, 1, kExifIfdExif},      // ColorSpace
    {0xA002, kExifTypeLong, 1, kExifIfdExif},       // PixelXDimension
    {0xA003, kExifTypeLong, 1, kExifIfdExif},       // PixelYDimension
    {0xA402, kExifTypeShort, 1, kExifIfdExif},      // ExposureMode
    {0xA405, kExifTypeShort, 1, kExifIfdExif},      // FocalLengthIn35mmFilm
    {0xA403, kExifTypeShort, 1, kExifIfdExif},      // WhiteBalance
    {0xA217, kExifTypeShort, 1, kExifIfdExif},      // SensingMethod
    {0xA300, kExifTypeUndefined, 1, kExifIfdExif},  // FileSource
    {0xA406, kExifTypeShort, 1, kExifIfdExif},      // SceneCaptureType
    {0x9291, kExifTypeAscii, 0, kExifIfdExif},      // SubSecTimeOriginal
    {0x9292, kExifTypeAscii, 0, kExifIfdExif},      // SubSecTimeDigitized
    {0x9101, kExifTypeUndefined, 4, kExifIfdExif},  // ComponentsConfiguration
    {0xA404, kExifTypeRational, 1, kExifIfdExif},   // DigitalZoomRatio
    {0xA420, kExifTypeAscii, 16, kExifIfdExif},     // ImageUniqueID
    {0xA301, kExifTypeUndefined, 1, kExifIfdExif},  // SceneType
    {0x0201, kExifTypeLong, 1, kExifIfd1},          // JPEGInterchangeFormat
    {0x0202, kExifTypeLong, 1, kExifIfd1},          // JPEGInterchangeFormatLength
};
// clang-format on
static_assert(sizeof(kTagTable) / sizeof(kTagTable[0]) == 49, "the tag table has 49 rows");

enum : uint32_t {
    kTagOrientation = 0x0112,
    kTagMake = 0x010F,
    kTagModel = 0x0110,
    kTagXResolution = 0x011A,
    kTagYResolution = 0x011B,
    kTagResolutionUnit = 0x0128,
    kTagSoftware = 0x0131,
    kTagDateTime = 0x0132,
    kTagYCbCrPositioning = 0x0213,
    kTagImageWidth = 0x0100,
    kTagImageLength = 0x0101,
    kTagCompression = 0x0103,
    kTagExposureTime = 0x829A,
    kTagFNumber = 0x829D,
    kTagExposureProgram = 0x8822,
    kTagIsoSpeedRatings = 0x8827,
    kTagExifVersion = 0x9000,
    kTagDateTimeOriginal = 0x9003,
    kTagDateTimeDigitized = 0x9004,
    kTagShutterSpeedValue = 0x9201,
    kTagApertureValue = 0x9202,
    kTagBrightnessValue = 0x9203,
    kTagExposureBiasValue = 0x9204,
    kTagMaxApertureValue = 0x9205,
    kTagMeteringMode = 0x9207,
    kTagLightSource = 0x9208,
    kTagFlash = 0x9209,
    kTagFocalLength = 0x920A,
    kTagMakerNote = 0x927C,
    kTagFlashpixVersion = 0xA000,
    kTagColorSpace = 0xA001,
    kTagPixelXDimension = 0xA002,
    kTagPixelYDimension = 0xA003,
    kTagExposureMode = 0xA402,
    kTagFocalLengthIn35mmFilm = 0xA405,
    kTagWhiteBalance = 0xA403,
    kTagSceneCaptureType = 0xA406,
    kTagSubSecTimeOriginal = 0x9291,
    kTagSubSecTimeDigitized = 0x9292,
    kTagComponentsConfiguration = 0x9101,
    kTagDigitalZoomRatio = 0xA404,
    kTagSceneType = 0xA301,
    kTagExifIfdPointer = 0x8769,
    kTagJpegInterchangeFormat = 0x0201,
    kTagJpegInterchangeFormatLength = 0x0202,
};

constexpr char kMakeVemor[] = "Vemor Corporation";
constexpr char kMakeBrantwick[] = "Brantwick Corporation";
constexpr char kModelQuorlane[] = "Quorlane";
constexpr char kSoftware[] = "Exif Software Version 2.2";

// Truncation toward zero, kept inside the field's range. The log of a zero exposure time or
// aperture is infinite (or not a number for a negative one): such a value is written as 0
// rather than saturated.
int32_t TruncI32(double v)
{
    return std::isfinite(v) ? qv_sat_f64_to_i32(v) : 0;
}

uint32_t TruncU32(double v)
{
    return std::isfinite(v) ? qv_sat_f64_to_u32(v) : 0;
}

void SetPair(uint32_t* dst, uint32_t num, uint32_t den)
{
    dst[0] = num;
    dst[1] = den;
}

void SetPair(int32_t* dst, int32_t num, int32_t den)
{
    dst[0] = num;
    dst[1] = den;
}

bool PlatformIs(const ExifCameraInfo* camera, const char (&tag)[5])
{
    return camera != nullptr && std::memcmp(camera->platform_tag, tag, 4) == 0;
}

// Copies a text into its storage; the item count is the text length, 1 for an empty text.
uint64_t StoreText(char (&dst)[64], const char* src, size_t max_len)
{
    size_t n = 0;
    while (n < max_len && n < sizeof(dst) - 1 && src[n] != '\0')
        ++n;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return n == 0 ? 1 : n;
}

void FormatCaptureTime(ExifValues& v)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The digits of the sub-second tags are the milliseconds of the same clock reading.
    const auto since_epoch = now.time_since_epoch();
    int millis = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000);
    if (millis < 0)
        millis += 1000;
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    std::snprintf(v.date_time, sizeof(v.date_time), "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::snprintf(v.sub_sec_time, sizeof(v.sub_sec_time), "%03d", millis);
}

uint16_t MeteringModeFor(uint32_t metering)
{
    switch (metering) {
    case 1: return 3;
    case 2: return 2;
    default: return 1;
    }
}

uint16_t LightSourceFor(uint32_t white_balance_mode)
{
    switch (white_balance_mode) {
    case 1: return 3;
    case 2: return 1;
    case 3: return 2;
    case 4: return 10;
    case 7: return 4;
    default: return 0;
    }
}

uint16_t SceneCaptureTypeFor(uint32_t scene_mode)
{
    switch (scene_mode) {
    case 1: return 2;
    case 3: return 1;
    case 4: return 3;
    default: return 0;
    }
}

void AddItems(ExifInfo& info, ExifValues& v, const StillExposureInfo& e, uint32_t width, uint32_t height,
              const ExifCameraInfo* camera)
{
    const bool dvk1 = PlatformIs(camera, "DVK1");
    const bool brn2 = PlatformIs(camera, "BRN2");
    const bool has_makernote = e.makernote != nullptr && e.makernote_size != 0;

    std::memcpy(v.flashpix_version, "0100", 4);
    std::memcpy(v.exif_version, "0220", 4);
    v.orientation = 1;
    info.AddItem(kTagFlashpixVersion, v.flashpix_version, 4, kExifIfdExif);
    info.AddItem(kTagExifVersion, v.exif_version, 4, kExifIfdExif);
    info.AddItem(kTagOrientation, &v.orientation, 1, kExifIfd0);

    const uint32_t iso = e.iso_setting == kExifIsoAutomatic ? static_cast<uint32_t>(std::max(e.iso_speed, 0))
                                                           : e.iso_setting;
    v.iso_speed = qv_sat_i64_to_u16(iso);
    const uint64_t software_count = StoreText(v.software, kSoftware, sizeof(kSoftware));
    if (dvk1) {
        if (has_makernote)
            info.AddItem(kTagMakerNote, e.makernote, e.makernote_size);
        info.AddItem(kTagMake, v.make, StoreText(v.make, kMakeBrantwick, sizeof(kMakeBrantwick)));
        info.AddItem(kTagModel, v.model, StoreText(v.model, kModelQuorlane, sizeof(kModelQuorlane)));
        info.AddItem(kTagSoftware, v.software, software_count);
    } else if (brn2) {
        info.AddItem(kTagSoftware, v.software, software_count);
        info.AddItem(kTagIsoSpeedRatings, &v.iso_speed, 1);
        if (has_makernote)
            info.AddItem(kTagMakerNote, e.makernote, e.makernote_size);
        info.AddItem(kTagMake, v.make, StoreText(v.make, kMakeBrantwick, sizeof(kMakeBrantwick)));
        info.AddItem(kTagModel, v.model, StoreText(v.model, kModelQuorlane, sizeof(kModelQuorlane)));
    } else {
        info.AddItem(kTagMake, v.make, StoreText(v.make, kMakeVemor, sizeof(kMakeVemor)));
        info.AddItem(kTagModel, v.model, StoreText(v.model, e.sensor_name, sizeof(e.sensor_name)));
        info.AddItem(kTagSoftware, v.software, software_count);
        info.AddItem(kTagIsoSpeedRatings, &v.iso_speed, 1);
    }

    SetPair(v.x_resolution, 72, 1);
    SetPair(v.y_resolution, 72, 1);
    v.resolution_unit = 2;
    v.ycbcr_positioning = 1;
    v.color_space = 1;
    info.AddItem(kTagXResolution, v.x_resolution, 1);
    info.AddItem(kTagYResolution, v.y_resolution, 1);
    info.AddItem(kTagResolutionUnit, &v.resolution_unit, 1);
    info.AddItem(kTagYCbCrPositioning, &v.ycbcr_positioning, 1);
    info.AddItem(kTagColorSpace, &v.color_space, 1);

    const uint32_t exposure_numerator =
        (e.exposure_mode == 1 || e.exposure_mode == 2)
            ? e.exposure_time_100ns
            : qv_sat_i64_to_u32(int64_t{10} * e.exposure_time_us);
    SetPair(v.exposure_time, exposure_numerator, 10000000);
    info.AddItem(kTagExposureTime, v.exposure_time, 1);

    const float f_number = e.f_number;
    SetPair(v.f_number, TruncU32(f_number * 100.0f), 100);
    info.AddItem(kTagFNumber, v.f_number, 1);

    FormatCaptureTime(v);
    info.AddItem(kTagDateTime, v.date_time, 20, kExifIfd0);
    info.AddItem(kTagDateTimeOriginal, v.date_time, 20);
    info.AddItem(kTagDateTimeDigitized, v.date_time, 20);
    info.AddItem(kTagSubSecTimeOriginal, v.sub_sec_time, 3);
    info.AddItem(kTagSubSecTimeDigitized, v.sub_sec_time, 3);

    // APEX time value in single precision, as the camera computes it.
    const float t_seconds = static_cast<float>(e.exposure_time_us) * 10.0f / 10000000.0f;
    const float shutter = -std::log10(t_seconds) / std::log10(2.0f) * 1000.0f;
    SetPair(v.shutter_speed, TruncI32(shutter), 1000);
    info.AddItem(kTagShutterSpeedValue, v.shutter_speed, 1);

    const float aperture = 2.0f * std::log2(f_number) * 100.0f;
    SetPair(v.aperture, TruncU32(aperture), 100);
    info.AddItem(kTagApertureValue, v.aperture, 1);

    if (dvk1 && e.f_number > 0.0f && e.exposure_time_us > 0 && e.iso_speed > 0) {
        const double n = e.f_number;
        const double t = static_cast<double>(e.exposure_time_us) * 10.0 / 10000000.0;
        const double b = (2.0 * std::log2(n) - std::log2(t) - std::log2(e.iso_speed / 3.125)) * 100.0;
        SetPair(v.brightness, TruncI32(b), 100);
    } else {
        SetPair(v.brightness, TruncI32(static_cast<double>(e.brightness) * 100.0), 100);
    }
    info.AddItem(kTagBrightnessValue, v.brightness, 1);

    if (dvk1)
        SetPair(v.exposure_bias, TruncI32(static_cast<double>(e.exposure_compensation_steps) * 100.0), 100);
    else
        SetPair(v.exposure_bias, TruncI32(e.exposure_compensation_ev * 100.0f), 100);
    info.AddItem(kTagExposureBiasValue, v.exposure_bias, 1);

    v.metering_mode = dvk1 ? 2 : MeteringModeFor(e.metering_mode);
    info.AddItem(kTagMeteringMode, &v.metering_mode, 1);
    v.flash = e.flash_fired != 0 ? 1 : 0;
    info.AddItem(kTagFlash, &v.flash, 1);
    v.light_source = v.flash == 1 ? 4 : LightSourceFor(e.white_balance_mode);
    info.AddItem(kTagLightSource, &v.light_source, 1);

    SetPair(v.focal_length, camera != nullptr ? camera->focal_length_hundredths : 0, 100);
    info.AddItem(kTagFocalLength, v.focal_length, 1);

    v.exposure_mode = e.exposure_mode == 1 ? 1 : 0;
    if (e.bracketing != 0)
        v.exposure_mode = 2;
    info.AddItem(kTagExposureMode, &v.exposure_mode, 1);
    v.white_balance = e.white_balance_mode != 0 ? 1 : 0;
    info.AddItem(kTagWhiteBalance, &v.white_balance, 1);

    SetPair(v.digital_zoom, e.digital_zoom > 0.0f ? TruncU32(64.0f / e.digital_zoom) : 0, 64);
    info.AddItem(kTagDigitalZoomRatio, v.digital_zoom, 1);

    v.focal_length_35mm = qv_sat_i64_to_u16(camera != nullptr ? camera->focal_length_35mm : 0);
    info.AddItem(kTagFocalLengthIn35mmFilm, &v.focal_length_35mm, 1);
    v.scene_capture_type = SceneCaptureTypeFor(e.scene_mode);
    info.AddItem(kTagSceneCaptureType, &v.scene_capture_type, 1);
    v.exposure_program = e.exposure_mode == 1 ? (e.iso_setting != 0 ? 1 : 4) : 2;
    info.AddItem(kTagExposureProgram, &v.exposure_program, 1);

    const uint8_t components[4] = {1, 2, 3, 0};
    std::memcpy(v.components, components, 4);
    v.scene_type = 1;
    info.AddItem(kTagComponentsConfiguration, v.components, 4);
    info.AddItem(kTagSceneType, &v.scene_type, 1);

    v.pixel_x = width;
    v.pixel_y = height;
    v.image_width = width;
    v.image_length = height;
    info.AddItem(kTagPixelXDimension, &v.pixel_x, 1, kExifIfdExif);
    info.AddItem(kTagPixelYDimension, &v.pixel_y, 1, kExifIfdExif);
    info.AddItem(kTagImageWidth, &v.image_width, 1, kExifIfd0);
    info.AddItem(kTagImageLength, &v.image_length, 1, kExifIfd0);

    info.AddItem(kTagMaxApertureValue, v.aperture, 1, kExifIfdExif);
    v.compression = 6;
    info.AddItem(kTagCompression, &v.compression, 1, kExifIfd0);
}

// ---- serialiser ----

uint32_t ElementSize(uint32_t type)
{
    switch (type) {
    case kExifTypeByte:
    case kExifTypeAscii:
    case kExifTypeSByte:
    case kExifTypeUndefined: return 1;
    case kExifTypeShort:
    case kExifTypeSShort: return 2;
    case kExifTypeLong:
    case kExifTypeSLong: return 4;
    case kExifTypeRational:
    case kExifTypeSRational: return 8;
    default: return 0;
    }
}

// One entry as it goes into the file: an ASCII value gets a NUL when its last byte is not one.
struct Entry {
    uint32_t tag;
    uint32_t type;
    const uint8_t* data;
    uint64_t count;         // elements taken from data
    bool add_terminator;
    uint64_t file_count() const { return count + (add_terminator ? 1 : 0); }
    uint64_t value_size() const { return file_count() * ElementSize(type); }
};

struct Directory {
    std::vector<Entry> entries;
    uint64_t data_size = 0;  // out-of-line values, each padded to an even length

    uint64_t size(uint32_t extra_entries) const
    {
        return 2 + 12 * (entries.size() + extra_entries) + 4 + data_size;
    }
};

uint64_t Even(uint64_t n)
{
    return (n + 1) & ~uint64_t{1};
}

// Tags of IFD0 that describe uncompressed image data; EXIF does not record them for a JPEG.
bool UncompressedOnly(uint32_t tag)
{
    return tag == kTagImageWidth || tag == kTagImageLength || tag == kTagCompression;
}

Directory PlanDirectory(const ExifInfo& info, uint32_t directory, bool jpeg, bool skip_makernote)
{
    Directory dir;
    for (const auto& item : info.Items(directory)) {
        const uint32_t element = ElementSize(item->type);
        if (element == 0 || item->data == nullptr || item->count == 0)
            continue;
        if (skip_makernote && item->tag == kTagMakerNote)
            continue;
        if (jpeg && directory == kExifIfd0 && UncompressedOnly(item->tag))
            continue;
        Entry entry{item->tag, item->type, static_cast<const uint8_t*>(item->data), item->count, false};
        if (item->type == kExifTypeAscii && entry.data[item->count - 1] != '\0')
            entry.add_terminator = true;
        if (entry.value_size() > 4)
            dir.data_size += Even(entry.value_size());
        dir.entries.push_back(entry);
    }
    // TIFF readers look tags up in ascending order; the lists keep the order they were built in.
    std::stable_sort(dir.entries.begin(), dir.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    return dir;
}

// Big-endian writer over a buffer whose size was measured beforehand; it still refuses to
// cross the end so that a measuring mistake cannot become an overflow.
class Writer {
public:
    Writer(uint8_t* base, uint64_t size) : base_(base), size_(size) {}

    bool ok() const { return ok_; }
    uint64_t pos() const { return pos_; }

    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint32_t v)
    {
        const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        bytes(b, 2);
    }
    void u32(uint32_t v)
    {
        const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        bytes(b, 4);
    }
    void bytes(const void* p, uint64_t n)
    {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return;
        }
        if (n != 0)
            std::memcpy(base_ + pos_, p, static_cast<size_t>(n));
        pos_ += n;
    }
    void zeros(uint64_t n)
    {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return;
        }
        std::memset(base_ + pos_, 0, static_cast<size_t>(n));
        pos_ += n;
    }
    void put_u32_at(uint64_t at, uint32_t v)
    {
        if (!ok_ || at > size_ || size_ - at < 4) {
            ok_ = false;
            return;
        }
        base_[at] = static_cast<uint8_t>(v >> 24);
        base_[at + 1] = static_cast<uint8_t>(v >> 16);
        base_[at + 2] = static_cast<uint8_t>(v >> 8);
        base_[at + 3] = static_cast<uint8_t>(v);
    }

private:
    uint8_t* base_;
    uint64_t size_;
    uint64_t pos_ = 0;
    bool ok_ = true;
};

// The value in file order: native elements turned big-endian, then the NUL when one is added.
void WriteValue(Writer& w, const Entry& e)
{
    switch (ElementSize(e.type)) {
    case 1:
        w.bytes(e.data, e.count);
        break;
    case 2:
        for (uint64_t i = 0; i < e.count; ++i) {
            uint16_t v;
            std::memcpy(&v, e.data + 2 * i, 2);
            w.u16(v);
        }
        break;
    case 4:
    case 8:
        // Rationals are two 32-bit words, numerator first.
        for (uint64_t i = 0; i < e.count * (ElementSize(e.type) / 4); ++i) {
            uint32_t v;
            std::memcpy(&v, e.data + 4 * i, 4);
            w.u32(v);
        }
        break;
    default:
        break;
    }
    if (e.add_terminator)
        w.u8(0);
}

// Writes the directory at the writer's position, which is its TIFF offset plus tiff_start;
// extra entries (the Exif IFD pointer) come after the sorted list, whose tags are all lower.
void WriteDirectory(Writer& w, uint64_t tiff_start, const Directory& dir, const Entry* extra, uint32_t extra_value,
                    uint32_t next_ifd)
{
    const uint64_t ifd_offset = w.pos() - tiff_start;
    const uint32_t count = static_cast<uint32_t>(dir.entries.size() + (extra != nullptr ? 1 : 0));
    uint64_t data_offset = ifd_offset + 2 + 12 * uint64_t{count} + 4;
    w.u16(count);
    for (const Entry& e : dir.entries) {
        w.u16(e.tag);
        w.u16(e.type);
        w.u32(static_cast<uint32_t>(e.file_count()));
        const uint64_t size = e.value_size();
        if (size <= 4) {
            WriteValue(w, e);
            w.zeros(4 - size);
        } else {
            w.u32(static_cast<uint32_t>(data_offset));
            data_offset += Even(size);
        }
    }
    if (extra != nullptr) {
        w.u16(extra->tag);
        w.u16(extra->type);
        w.u32(1);
        w.u32(extra_value);
    }
    w.u32(next_ifd);
    for (const Entry& e : dir.entries) {
        const uint64_t size = e.value_size();
        if (size > 4) {
            WriteValue(w, e);
            w.zeros(Even(size) - size);
        }
    }
}

constexpr uint32_t kTiffHeaderSize = 8;
constexpr uint32_t kApp1HeaderSize = 10;   // FF E1, length, "Exif" 00 00
// IFD1: Compression, X/YResolution, ResolutionUnit, JPEGInterchangeFormat(Length), then the two
// resolution rationals.
constexpr uint32_t kIfd1Entries = 6;
constexpr uint32_t kIfd1Size = 2 + kIfd1Entries * 12 + 4 + 2 * 8;
constexpr uint32_t kMakernoteHeaderSize = 16;  // FF E2, length, prefix

struct Layout {
    Directory ifd0;
    Directory exif;
    bool thumbnail = false;
    uint64_t exif_offset = 0;  // TIFF offsets
    uint64_t ifd1_offset = 0;
    uint64_t tiff_size = 0;
    bool makernote_tag_dropped = false;
};

uint64_t App1Length(const Layout& l)
{
    return 2 + 6 + l.tiff_size;
}

Layout Plan(const ExifInfo& info, bool jpeg, bool skip_makernote, bool with_thumbnail, uint32_t thumbnail_size)
{
    Layout l;
    l.ifd0 = PlanDirectory(info, kExifIfd0, jpeg, skip_makernote);
    l.exif = PlanDirectory(info, kExifIfdExif, jpeg, skip_makernote);
    l.thumbnail = with_thumbnail;
    l.makernote_tag_dropped = skip_makernote;
    l.exif_offset = kTiffHeaderSize + l.ifd0.size(1);
    l.ifd1_offset = l.exif_offset + l.exif.size(0);
    l.tiff_size = l.ifd1_offset + (with_thumbnail ? kIfd1Size + uint64_t{thumbnail_size} : 0);
    return l;
}

bool WriteTiff(Writer& w, const Layout& l, const uint8_t* thumbnail, uint32_t thumbnail_size)
{
    static constexpr uint8_t kTiffHeader[kTiffHeaderSize] = {0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08};
    const uint64_t tiff_start = w.pos();
    w.bytes(kTiffHeader, sizeof(kTiffHeader));
    const Entry exif_pointer{kTagExifIfdPointer, kExifTypeLong, nullptr, 1, false};
    WriteDirectory(w, tiff_start, l.ifd0, &exif_pointer, static_cast<uint32_t>(l.exif_offset),
                   l.thumbnail ? static_cast<uint32_t>(l.ifd1_offset) : 0);
    WriteDirectory(w, tiff_start, l.exif, nullptr, 0, 0);
    if (l.thumbnail) {
        const uint32_t ifd1 = static_cast<uint32_t>(l.ifd1_offset);
        const uint32_t rationals = ifd1 + 2 + kIfd1Entries * 12 + 4;
        w.u16(kIfd1Entries);
        w.u16(kTagCompression);
        w.u16(kExifTypeShort);
        w.u32(1);
        w.u16(6);
        w.u16(0);
        w.u16(kTagXResolution);
        w.u16(kExifTypeRational);
        w.u32(1);
        w.u32(rationals);
        w.u16(kTagYResolution);
        w.u16(kExifTypeRational);
        w.u32(1);
        w.u32(rationals + 8);
        w.u16(kTagResolutionUnit);
        w.u16(kExifTypeShort);
        w.u32(1);
        w.u16(2);
        w.u16(0);
        w.u16(kTagJpegInterchangeFormat);
        w.u16(kExifTypeLong);
        w.u32(1);
        w.u32(ifd1 + kIfd1Size);
        w.u16(kTagJpegInterchangeFormatLength);
        w.u16(kExifTypeLong);
        w.u32(1);
        w.u32(thumbnail_size);
        w.u32(0);
        for (int i = 0; i < 2; ++i) {
            w.u32(72);
            w.u32(1);
        }
        w.bytes(thumbnail, thumbnail_size);
    }
    return w.ok() && w.pos() - tiff_start == l.tiff_size;
}

}  // namespace

ExifItems::~ExifItems() = default;

ExifInfo::ExifInfo()
{
    for (const TagTableRow& row : kTagTable)
        tags_.emplace(row.tag, TagRow{row.type, row.max_count, row.directory});
}

ExifInfo::~ExifInfo() = default;

bool ExifInfo::AddItem(uint32_t tag, const void* data, uint64_t count, uint32_t directory)
{
    if (directory >= kExifDirectoryCount)
        return false;
    uint32_t type = 0;
    const auto row = tags_.find(tag);
    if (row != tags_.end()) {
        type = row->second.type;
        if (row->second.max_count != 0 && count >= row->second.max_count)
            count = row->second.max_count;
    }
    lists_[directory].push_back(std::unique_ptr<ExifItem>(new ExifItem{tag, type, data, count}));
    return true;
}

bool ExifInfo::AddItem(uint32_t tag, const void* data, uint64_t count)
{
    const auto row = tags_.find(tag);
    return AddItem(tag, data, count, row != tags_.end() ? row->second.directory : kExifIfd0);
}

const std::vector<std::unique_ptr<ExifItem>>& ExifInfo::Items(uint32_t directory) const
{
    static const std::vector<std::unique_ptr<ExifItem>> kNone;
    return directory < kExifDirectoryCount ? lists_[directory] : kNone;
}

bool ExifInfo::Empty() const
{
    for (const auto& list : lists_)
        if (!list.empty())
            return false;
    return true;
}

ExifWriterContext::~ExifWriterContext()
{
    delete info;
}

bool ExifWriterContext::AllocateBuffer(uint32_t capacity)
{
    owned_.reset(new (std::nothrow) uint8_t[capacity == 0 ? 1 : capacity]);
    block.buffer = owned_.get();
    block.capacity = owned_ != nullptr ? capacity : 0;
    block.length = 0;
    return owned_ != nullptr;
}

ExifInfo* BuildExifInfo(ExifWriterContext* context, const StillExposureInfo* exposure, uint32_t width,
                        uint32_t height, const ExifCameraInfo* camera)
{
    if (context == nullptr)
        return nullptr;
    delete context->info;
    context->info = nullptr;
    if (exposure == nullptr)
        return nullptr;
    ExifInfo* info = nullptr;
    try {
        info = new ExifInfo();
        context->values = ExifValues{};
        AddItems(*info, context->values, *exposure, width, height, camera);
    } catch (const std::bad_alloc&) {
        delete info;
        qv_log(QV_LOG_ERROR, "EXIF: out of memory building the items");
        return nullptr;
    }
    context->info = info;
    return info;
}

ExifBlock* WriteExifApp1(ExifWriterContext* context, const StillExposureInfo* exposure, const ExifInfo* items,
                         const uint8_t* thumbnail, uint32_t thumbnail_size, bool raw_mode)
{
    if (context == nullptr)
        return nullptr;
    ExifBlock& block = context->block;
    block.length = 0;
    if (items == nullptr || items->Empty())
        return &block;

    const bool with_thumbnail = !raw_mode && thumbnail != nullptr && thumbnail_size > 0;
    const bool with_makernote =
        !raw_mode && exposure != nullptr && exposure->makernote != nullptr && exposure->makernote_size > 0;

    Layout layout;
    try {
        layout = Plan(*items, !raw_mode, false, with_thumbnail, thumbnail_size);
        if (!raw_mode && App1Length(layout) > kJpegSegmentMaxLength) {
            // What does not fit the APP1 length field goes: the thumbnail first, then the copy of
            // the makernote in the MakerNote tag (the makernote keeps its own segment).
            const bool fallbacks[][2] = {{false, false}, {true, with_thumbnail}, {true, false}};
            bool fits = false;
            for (const auto& f : fallbacks) {
                layout = Plan(*items, true, f[0], f[1], thumbnail_size);
                if (App1Length(layout) <= kJpegSegmentMaxLength) {
                    fits = true;
                    break;
                }
            }
            if (!fits) {
                qv_log(QV_LOG_ERROR, "EXIF: APP1 of %llu bytes exceeds a JPEG segment",
                       static_cast<unsigned long long>(App1Length(layout)));
                return &block;
            }
            qv_log(QV_LOG_ERROR, "EXIF: APP1 too large, left out:%s%s", with_thumbnail && !layout.thumbnail ? " thumbnail" : "",
                   layout.makernote_tag_dropped ? " MakerNote tag" : "");
        }
    } catch (const std::bad_alloc&) {
        qv_log(QV_LOG_ERROR, "EXIF: out of memory laying out the block");
        return &block;
    }

    bool makernote_segment = with_makernote;
    if (makernote_segment && exposure->makernote_size > kExifMakernoteMaxSize) {
        qv_log(QV_LOG_ERROR, "EXIF: makernote of %u bytes exceeds a JPEG segment, left out", exposure->makernote_size);
        makernote_segment = false;
    }
    uint64_t total = layout.tiff_size + (raw_mode ? 0 : kApp1HeaderSize);
    if (makernote_segment)
        total += kMakernoteHeaderSize + uint64_t{exposure->makernote_size};

    if (block.buffer == nullptr || total > block.capacity) {
        qv_log(QV_LOG_ERROR, "EXIF: block of %llu bytes does not fit the buffer of %u bytes",
               static_cast<unsigned long long>(total), block.buffer != nullptr ? block.capacity : 0u);
        return &block;
    }

    Writer w(block.buffer, total);
    if (!raw_mode) {
        w.u16(0xFFE1);
        w.u16(static_cast<uint32_t>(2 + 6 + layout.tiff_size));
        w.bytes("Exif\0\0", 6);
    }
    bool ok = WriteTiff(w, layout, thumbnail, thumbnail_size);
    if (ok && makernote_segment) {
        w.u16(0xFFE2);
        w.u16(exposure->makernote_size + 14);
        w.bytes(kExifMakernotePrefix, sizeof(kExifMakernotePrefix));
        w.bytes(exposure->makernote, exposure->makernote_size);
        ok = w.ok();
    }
    if (!ok || w.pos() != total) {
        qv_log(QV_LOG_ERROR, "EXIF: block layout mismatch, no block written");
        return &block;
    }
    block.length = static_cast<uint32_t>(total);
    return &block;
}
