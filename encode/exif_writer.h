#ifndef QV_ENCODE_EXIF_WRITER_H
#define QV_ENCODE_EXIF_WRITER_H

// EXIF block of a still: an item container filled from the frame's exposure information, and a
// big-endian ("MM") serialiser that writes either a JPEG APP1 segment (IFD0, Exif IFD, IFD1 with
// the thumbnail) followed by the makernote APP2 segment, or the bare TIFF structure that
// uncompressed stills carry as capture metadata.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// TIFF field types.
enum ExifType : uint32_t {
    kExifTypeByte = 1,
    kExifTypeAscii = 2,
    kExifTypeShort = 3,
    kExifTypeLong = 4,
    kExifTypeRational = 5,
    kExifTypeSByte = 6,
    kExifTypeUndefined = 7,
    kExifTypeSShort = 8,
    kExifTypeSLong = 9,
    kExifTypeSRational = 10
};

enum ExifDirectory : uint32_t {
    kExifIfd0 = 0,
    kExifIfdExif = 1,
    kExifIfd1 = 2
};
constexpr uint32_t kExifDirectoryCount = 3;

// The still stream's EXIF buffer; the serialiser refuses a block that does not fit it.
constexpr uint32_t kExifBlockCapacity = 1u << 20;
// Prefix of the makernote APP2 segment, terminator included.
constexpr char kExifMakernotePrefix[12] = {'V', 'e', 'm', 'o', 'r', 'M', 'k', 'n', 'o', 't', 'e', '\0'};
// A JPEG segment's length field counts itself: at most 65,535.
constexpr uint32_t kJpegSegmentMaxLength = 65535;
// Largest makernote its own APP2 segment can hold (length field = size + 14).
constexpr uint32_t kExifMakernoteMaxSize = kJpegSegmentMaxLength - 14;

// The exposure part of the frame's metadata slot, as the engine fills it.
struct StillExposureInfo {
    uint32_t exposure_mode;       // 1 manual; modes 1 and 2 carry the 100-ns exposure time
    uint32_t metering_mode;
    uint32_t bracketing;
    int32_t exposure_compensation_steps;
    uint32_t pair[2];
    float exposure_compensation_ev;
    float f_number;
    int32_t exposure_time_us;
    uint32_t exposure_time_100ns;
    float analog_gain;
    float digital_gain;
    int32_t iso_speed;
    uint32_t iso_setting;         // kExifIsoAutomatic: automatic
    uint32_t white_balance_mode;
    uint32_t flash_fired;
    uint32_t flash_energy;        // 100 or 0
    uint32_t scene_mode;
    int32_t brightness;
    float digital_zoom;
    char sensor_name[16];         // not necessarily terminated
    const uint8_t* makernote;
    uint32_t makernote_size;
};
static_assert(sizeof(void*) == 8, "the still records are laid out for 64-bit builds");
static_assert(offsetof(StillExposureInfo, metering_mode) == 4, "layout");
static_assert(offsetof(StillExposureInfo, bracketing) == 8, "layout");
static_assert(offsetof(StillExposureInfo, exposure_compensation_steps) == 12, "layout");
static_assert(offsetof(StillExposureInfo, pair) == 16, "layout");
static_assert(offsetof(StillExposureInfo, exposure_compensation_ev) == 24, "layout");
static_assert(offsetof(StillExposureInfo, f_number) == 28, "layout");
static_assert(offsetof(StillExposureInfo, exposure_time_us) == 32, "layout");
static_assert(offsetof(StillExposureInfo, exposure_time_100ns) == 36, "layout");
static_assert(offsetof(StillExposureInfo, analog_gain) == 40, "layout");
static_assert(offsetof(StillExposureInfo, iso_speed) == 48, "layout");
static_assert(offsetof(StillExposureInfo, iso_setting) == 52, "layout");
static_assert(offsetof(StillExposureInfo, white_balance_mode) == 56, "layout");
static_assert(offsetof(StillExposureInfo, flash_fired) == 60, "layout");
static_assert(offsetof(StillExposureInfo, flash_energy) == 64, "layout");
static_assert(offsetof(StillExposureInfo, scene_mode) == 68, "layout");
static_assert(offsetof(StillExposureInfo, brightness) == 72, "layout");
static_assert(offsetof(StillExposureInfo, digital_zoom) == 76, "layout");
static_assert(offsetof(StillExposureInfo, sensor_name) == 80, "layout");
static_assert(offsetof(StillExposureInfo, makernote) == 96, "layout");
static_assert(offsetof(StillExposureInfo, makernote_size) == 104, "layout");
static_assert(sizeof(StillExposureInfo) == 112, "layout");

constexpr uint32_t kExifIsoAutomatic = 0xFFFFFFFFu;

// The engine's camera information record.
struct ExifCameraInfo {
    uint32_t focal_length_35mm;
    uint32_t focal_length_hundredths;  // of a millimetre
    char platform_tag[4];              // "DVK1", "BRN1", "BRN2", ...
};
static_assert(offsetof(ExifCameraInfo, focal_length_hundredths) == 4, "layout");
static_assert(offsetof(ExifCameraInfo, platform_tag) == 8, "layout");
static_assert(sizeof(ExifCameraInfo) == 12, "layout");

// One tag with its value. The value bytes are not owned: they live in the writer context (or in
// the frame's makernote), in native byte order.
struct ExifItem {
    uint32_t tag;
    uint32_t type;
    const void* data;
    uint64_t count;
};

class ExifItems {
public:
    virtual ~ExifItems();
};

// Three item lists (IFD0, Exif IFD, IFD1) in the order the items were added, with the tag table
// that gives each tag its type, maximum count and directory.
class ExifInfo : public ExifItems {
public:
    ExifInfo();
    ~ExifInfo() override;
    ExifInfo(const ExifInfo&) = delete;
    ExifInfo& operator=(const ExifInfo&) = delete;

    // Appends the item to the directory's list: the type comes from the table (0 for an unknown
    // tag, which the serialiser skips) and a count at or above the table's maximum becomes the
    // maximum. No sorting, no replacement. False for a directory outside 0..2. Throws
    // std::bad_alloc when out of memory.
    virtual bool AddItem(uint32_t tag, const void* data, uint64_t count, uint32_t directory);
    // The same with the table's directory (IFD0 for an unknown tag).
    virtual bool AddItem(uint32_t tag, const void* data, uint64_t count);

    const std::vector<std::unique_ptr<ExifItem>>& Items(uint32_t directory) const;
    bool Empty() const;

private:
    struct TagRow {
        uint32_t type;
        uint32_t max_count;
        uint32_t directory;
    };
    std::map<uint32_t, TagRow> tags_;
    std::vector<std::unique_ptr<ExifItem>> lists_[kExifDirectoryCount];
};

// Where the serialiser writes: the caller's buffer, its capacity and the block length.
struct ExifBlock {
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t length;
};

// Storage of every value the builder adds; the items point here.
struct ExifValues {
    uint8_t flashpix_version[4];
    uint8_t exif_version[4];
    uint16_t orientation;
    char make[64];
    char model[64];
    char software[64];
    uint16_t iso_speed;
    uint32_t x_resolution[2];
    uint32_t y_resolution[2];
    uint16_t resolution_unit;
    uint16_t ycbcr_positioning;
    uint16_t color_space;
    uint32_t exposure_time[2];
    uint32_t f_number[2];
    char date_time[64];
    char sub_sec_time[64];
    int32_t shutter_speed[2];
    uint32_t aperture[2];
    int32_t brightness[2];
    int32_t exposure_bias[2];
    uint16_t metering_mode;
    uint16_t flash;
    uint16_t light_source;
    uint32_t focal_length[2];
    uint16_t exposure_mode;
    uint16_t white_balance;
    uint32_t digital_zoom[2];
    uint16_t focal_length_35mm;
    uint16_t scene_capture_type;
    uint16_t exposure_program;
    uint8_t components[4];
    uint8_t scene_type;
    uint32_t pixel_x;
    uint32_t pixel_y;
    uint32_t image_width;
    uint32_t image_length;
    uint16_t compression;
};

// One per still, owned by the caller; it must outlive the serialisation and the encode that
// inserts the block.
class ExifWriterContext {
public:
    ExifWriterContext() = default;
    ~ExifWriterContext();
    ExifWriterContext(const ExifWriterContext&) = delete;
    ExifWriterContext& operator=(const ExifWriterContext&) = delete;

    // Gives the context an owned output buffer; on failure the capacity stays 0 and the
    // serialiser writes nothing.
    bool AllocateBuffer(uint32_t capacity);

    ExifInfo* info = nullptr;  // owned
    ExifBlock block{};
    ExifValues values{};

private:
    std::unique_ptr<uint8_t[]> owned_;
};

// Builds the items for one still into the context (deleting any previous container). Null when
// the context or the exposure is null or memory runs out.
ExifInfo* BuildExifInfo(ExifWriterContext* context, const StillExposureInfo* exposure, uint32_t width,
                        uint32_t height, const ExifCameraInfo* camera);

// Serialises the items into the context's buffer and returns the context's block (null only for
// a null context). The length is 0 when there are no items or the block would not fit the
// capacity. In JPEG mode a thumbnail (bytes and a positive size) goes into IFD1 and the exposure's
// makernote, when it has one, follows as its own APP2 segment. A segment that would outgrow the
// 65,535-byte limit first loses the thumbnail, then the MakerNote tag; a makernote too large for
// its segment is left out.
ExifBlock* WriteExifApp1(ExifWriterContext* context, const StillExposureInfo* exposure, const ExifInfo* items,
                         const uint8_t* thumbnail, uint32_t thumbnail_size, bool raw_mode);

#endif
