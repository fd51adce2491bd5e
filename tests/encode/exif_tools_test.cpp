// Files written with the EXIF and multi-picture writers, read by independent tools: exiftool
// (-validate), exiv2 and djpeg. Real baseline JPEGs for the main images and the thumbnail come
// from cjpeg. `make test` installs the tools; a missing tool fails the test.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "encode/exif_writer.h"
#include "encode/jpeg_markers.h"
#include "encode/multi_picture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ToolRun {
    // Stays -1 when the command could not be started; otherwise it is the wait status from pclose,
    // so only the comparison with 0 is meaningful as it stands.
    int status = -1;
    std::string out;  // standard output and standard error together
};

// The command runs through the shell, so callers quote their paths. When a command already sends
// its output to a file, the added redirection sends its error messages into that file as well, and
// a later byte comparison would notice them.
ToolRun Shell(const std::string& command)
{
    ToolRun r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[4096];
    size_t n;
    // Reads to the end before pclose: a child with much output would otherwise block on a full
    // pipe.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        r.out.append(buf, n);
    r.status = pclose(p);
    return r;
}

bool HaveTool(const char* name)
{
    return Shell(std::string("command -v ") + name).status == 0;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty result and no error, so callers have to check for
// that or compare the content.
Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class ExifToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing tool is reported
        // once by name and not as a row of failed commands.
        for (const char* tool : {"exiftool", "exiv2", "cjpeg", "djpeg"})
            ASSERT_TRUE(HaveTool(tool)) << tool << " is missing: install libimage-exiftool-perl, exiv2 and "
                                        << "libjpeg-turbo-progs (make test does)";
        // Set only after the tool check. The process id keeps test processes running at the same
        // time out of each other's directory.
        dir_ = ::testing::TempDir() + "qv_exif_tools_" + std::to_string(::getpid()) + "/";
        ASSERT_EQ(Shell("mkdir -p '" + dir_ + "'").status, 0);
    }
    void TearDown() override
    {
        // dir_ is still empty when SetUp stopped at a missing tool, and then there is nothing to
        // remove.
        if (!dir_.empty())
            Shell("rm -rf '" + dir_ + "'");
    }

    // A baseline JPEG of a colour gradient, made by cjpeg.
    Bytes Jpeg(int width, int height, int seed)
    {
        std::ostringstream ppm;
        ppm << "P6\n" << width << " " << height << "\n255\n";
        std::string pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Red grows with x and green with y: at width 96 the last column has red 95 * 255
                // / 96 = 252. Blue is the seed times 40, so images of one size differ by seed; it
                // fits a byte up to seed 6.
                pixels.push_back(static_cast<char>((x * 255) / width));
                pixels.push_back(static_cast<char>((y * 255) / height));
                pixels.push_back(static_cast<char>(seed * 40));
            }
        // The name depends on the seed alone, so a second call with the same seed overwrites the
        // first one's files.
        const std::string name = dir_ + "src" + std::to_string(seed);
        std::ofstream(name + ".ppm", std::ios::binary) << ppm.str() << pixels;
        EXPECT_EQ(Shell("cjpeg -quality 90 -baseline -outfile '" + name + ".jpg' '" + name + ".ppm'").status, 0);
        return ReadFile(name + ".jpg");
    }

    // The main JPEG with the block inserted after SOI, as the encoder delivers the still.
    Bytes WithExif(const Bytes& jpeg, const ExifBlock& block)
    {
        // The buffer is made large enough for both parts first, because the insertion moves the
        // JPEG's tail within it. The call gets the used length and the full capacity separately,
        // and reports the final length, to which the file is then cut.
        Bytes file(jpeg.size() + block.length);
        std::copy(jpeg.begin(), jpeg.end(), file.begin());
        uint32_t length = 0;
        EXPECT_EQ(InsertAfterSoi(file.data(), static_cast<uint32_t>(jpeg.size()), static_cast<uint32_t>(file.size()),
                                 block.buffer, block.length, &length),
                  0);
        file.resize(length);
        return file;
    }

    // exiftool's validation lines, less the two it gives for any maker's private data: the
    // system's own makernote segment, and (only where the makernote is also in the MakerNote
    // tag) a makernote format it does not know.
    std::string ValidationProblems(const std::string& path, bool makernote_tag)
    {
        const ToolRun r = Shell("exiftool -validate -warning -error -a -s '" + path + "'");
        EXPECT_EQ(r.status, 0) << r.out;
        std::string problems;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            // The summary line also counts the warnings accepted below, so it cannot be compared
            // with a clean result. The rfind call with position 0 is a prefix test.
            if (line.rfind("Validate", 0) == 0)
                continue;
            if (line.find("[minor] Unknown APP2 'VemorMknote' segment") != std::string::npos)
                continue;
            if (makernote_tag && line.find("[minor] Unrecognized MakerNotes") != std::string::npos)
                continue;
            // Whatever was not accepted above is kept in full, so a failed comparison with ""
            // prints the offending lines.
            problems += line + "\n";
        }
        return problems;
    }

    std::string dir_;
};

StillExposureInfo Exposure(const Bytes& makernote)
{
    // Zero-initialised first, so fields not set here have a defined value and the six characters
    // copied into sensor_name are followed by zeros.
    StillExposureInfo e{};
    e.metering_mode = 1;
    e.exposure_compensation_ev = -0.5f;
    e.f_number = 2.0f;
    // 33333 microseconds is what exiftool shows as 1/30 in the values compared below.
    e.exposure_time_us = 33333;
    e.iso_speed = 400;
    e.iso_setting = kExifIsoAutomatic;
    e.white_balance_mode = 2;
    e.digital_zoom = 1.0f;
    std::memcpy(e.sensor_name, "imx258", 6);
    // Only the pointer is stored, so the caller's vector must outlive the returned struct; a
    // temporary must not be passed. An empty vector gives null and size 0.
    e.makernote = makernote.empty() ? nullptr : makernote.data();
    e.makernote_size = static_cast<uint32_t>(makernote.size());
    return e;
}

TEST_F(ExifToolsTest, StillWithExifThumbnailAndMakernoteReadsCleanly)
{
    const Bytes main_jpeg = Jpeg(96, 64, 1);
    const Bytes thumbnail = Jpeg(24, 16, 2);
    ASSERT_FALSE(main_jpeg.empty());
    ASSERT_FALSE(thumbnail.empty());
    Bytes makernote(3000);
    // A varying pattern, so that a shifted or truncated makernote fails the byte comparison at the
    // end.
    for (size_t i = 0; i < makernote.size(); ++i)
        makernote[i] = static_cast<uint8_t>(i * 13);

    for (const char* platform : {"DVK1", "BRN2", "BRN1"}) {
        SCOPED_TRACE(platform);
        ExifCameraInfo camera{23, 279, {}};
        std::memcpy(camera.platform_tag, platform, 4);
        const StillExposureInfo e = Exposure(makernote);
        // A new context for each platform keeps one block's state out of the next. The buffer is
        // allocated before the info is built, and the info is built before the segment is written
        // from it.
        ExifWriterContext ctx;
        ASSERT_TRUE(ctx.AllocateBuffer(kExifBlockCapacity));
        ASSERT_NE(BuildExifInfo(&ctx, &e, 96, 64, &camera), nullptr);
        const ExifBlock* block =
            WriteExifApp1(&ctx, &e, ctx.info, thumbnail.data(), static_cast<uint32_t>(thumbnail.size()), false);
        ASSERT_GT(block->length, 0u);
        const std::string path = dir_ + "still_" + platform + ".jpg";
        WriteFile(path, WithExif(main_jpeg, *block));

        // Only the file for BRN1 has no makernote in the MakerNote tag, so the
        // unrecognised-makernote warning is tolerated for the other two and counts as a problem
        // there.
        const bool makernote_tag = std::strcmp(platform, "BRN1") != 0;
        EXPECT_EQ(ValidationProblems(path, makernote_tag), "");

        const ToolRun exiv2 = Shell("exiv2 -pa '" + path + "'");
        EXPECT_EQ(exiv2.status, 0) << exiv2.out;
        EXPECT_EQ(exiv2.out.find("Warning"), std::string::npos) << exiv2.out;
        EXPECT_EQ(exiv2.out.find("Error"), std::string::npos) << exiv2.out;
        EXPECT_NE(exiv2.out.find("Exif.Photo.ExposureTime"), std::string::npos) << exiv2.out;
        EXPECT_NE(exiv2.out.find("Exif.Thumbnail.JPEGInterchangeFormat"), std::string::npos) << exiv2.out;

        // Three -s options print bare values, one per line in the order asked, and an absent tag
        // prints no line. That is why the expected ISO text for DVK1 is an empty string and not an
        // empty line. For BRN1 the model is the sensor name.
        const ToolRun values = Shell("exiftool -s -s -s -Make -Model -ExposureTime -FNumber -ISO -ExifImageWidth '" + path + "'");
        const bool brantwick = std::strcmp(platform, "BRN1") != 0;
        const std::string iso = std::strcmp(platform, "DVK1") == 0 ? "" : "400\n";
        EXPECT_EQ(values.out, std::string(brantwick ? "Brantwick Corporation\nQuorlane\n" : "Vemor Corporation\nimx258\n") +
                                  "1/30\n2.0\n" + iso + "96\n");

        // The thumbnail comes back byte for byte and decodes.
        const std::string thumb_path = dir_ + "thumb_" + platform + ".jpg";
        EXPECT_EQ(Shell("exiftool -q -q -b -ThumbnailImage '" + path + "' > '" + thumb_path + "'").status, 0);
        EXPECT_EQ(ReadFile(thumb_path), thumbnail);
        EXPECT_EQ(Shell("djpeg -outfile /dev/null '" + thumb_path + "'").status, 0);
        const ToolRun decode = Shell("djpeg -outfile /dev/null '" + path + "'");
        EXPECT_EQ(decode.status, 0) << decode.out;
        EXPECT_EQ(decode.out, "");

        // The makernote segment right after the APP1 segment, with its prefix.
        const Bytes file = ReadFile(path);
        // The APP1 length at bytes 4 and 5 counts itself but not the marker. With 2 bytes of SOI
        // and 2 of marker before it, the next segment starts at 4 + length: a length of 1000 puts
        // it at 1004.
        const size_t app2 = 4 + ((size_t{file[4]} << 8) | file[5]);
        // The + 1 allows the makernote to end exactly at the end of the file. The 16 bytes are the
        // marker (2), the length (2) and the prefix (12).
        ASSERT_LT(app2 + 16 + makernote.size(), file.size() + 1);
        EXPECT_EQ(file[app2], 0xFF);
        EXPECT_EQ(file[app2 + 1], 0xE2);
        // Twelve bytes are compared: the eleven letters and the terminating NUL, which belongs to
        // the prefix.
        EXPECT_EQ(std::memcmp(&file[app2 + 4], "VemorMknote", 12), 0);
        EXPECT_EQ(Bytes(file.begin() + app2 + 16, file.begin() + app2 + 16 + makernote.size()), makernote);
    }
}

TEST_F(ExifToolsTest, MultiPictureFileListsItsImages)
{
    const Bytes first = Jpeg(96, 64, 1);
    const Bytes second = Jpeg(96, 64, 3);
    const Bytes third = Jpeg(96, 64, 5);
    const Bytes thumbnail = Jpeg(24, 16, 2);
    const Bytes makernote(500, 0x42);
    const StillExposureInfo e = Exposure(makernote);
    ExifWriterContext ctx;
    ASSERT_TRUE(ctx.AllocateBuffer(kExifBlockCapacity));
    ASSERT_NE(BuildExifInfo(&ctx, &e, 96, 64, nullptr), nullptr);
    const ExifBlock* block =
        WriteExifApp1(&ctx, &e, ctx.info, thumbnail.data(), static_cast<uint32_t>(thumbnail.size()), false);
    const Bytes carrier = WithExif(first, *block);

    MultiPictureTable table{};
    table.count = 3;
    table.width = 96;
    table.height = 64;
    const int32_t at = FindJpegMarkerEnd(carrier.data(), carrier.size(), kJpegMarkerApp1);
    // The marker's end is worked out again from the segment's own length field: SOI, marker, then
    // the length, which includes its two bytes.
    ASSERT_EQ(at, static_cast<int32_t>(2 + 2 + ((carrier[4] << 8) | carrier[5])));
    // The table refers to the three vectors by pointer, so they must stay alive and unchanged
    // until the file is built. Only the first image gets a non-zero offset, the end of its APP1
    // segment.
    table.entries[0] = {carrier.data(), static_cast<int32_t>(carrier.size()), at};
    table.entries[1] = {second.data(), static_cast<int32_t>(second.size()), 0};
    table.entries[2] = {third.data(), static_cast<int32_t>(third.size()), 0};
    // Sized for the three images plus the writer's work area, then cut to the length the writer
    // reports.
    Bytes out(carrier.size() + second.size() + third.size() + kMultiPictureWorkArea);
    uint32_t length = 0;
    ASSERT_EQ(BuildMultiPictureJpeg(&table, out.data(), static_cast<uint32_t>(out.size()), &length), kMpfOk);
    out.resize(length);
    const std::string path = dir_ + "burst.jpg";
    WriteFile(path, out);

    EXPECT_EQ(ValidationProblems(path, false), "");
    const ToolRun mpf = Shell("exiftool -s -s -s -NumberOfImages -MPImageStart -MPImageLength -a '" + path + "'");
    // NumberOfImages, then the three starts, then the three lengths; the first image gains the
    // 106-byte segment.
    const size_t first_length = carrier.size() + 106;
    // Starts are offsets in the whole file. If the carrier were 5000 bytes and the second image
    // 3000, the first would become 5106 long and the starts would be 0, 5106 and 8106.
    std::ostringstream expected;
    expected << "3\n0\n" << first_length << "\n" << first_length + second.size() << "\n" << first_length << "\n"
             << second.size() << "\n" << third.size() << "\n";
    EXPECT_EQ(mpf.out, expected.str());
    // Each later image comes back whole.
    const std::string two = dir_ + "mp2.jpg";
    const std::string three = dir_ + "mp3.jpg";
    EXPECT_EQ(Shell("exiftool -q -q -b -MPImage2 '" + path + "' > '" + two + "'").status, 0);
    EXPECT_EQ(Shell("exiftool -q -q -b -MPImage3 '" + path + "' > '" + three + "'").status, 0);
    // Compared with the JPEGs as cjpeg made them: a start or length wrong by a single byte would
    // fail here.
    EXPECT_EQ(ReadFile(two), second);
    EXPECT_EQ(ReadFile(three), third);
    const ToolRun exiv2 = Shell("exiv2 -pa '" + path + "'");
    EXPECT_EQ(exiv2.status, 0) << exiv2.out;
    EXPECT_EQ(Shell("djpeg -outfile /dev/null '" + path + "'").status, 0);
}

}  // namespace
