// The demo's still: camsim runs a short session on the simulated camera and writes its JPEG.
// The file must be one that independent tools accept (exiftool, exiv2, djpeg, started from
// Wine), and its makernote segment must carry the 3A library's records of the frame the engine
// ran 3A on: what the still path copies into the frame's metadata slot.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qv/qv_mkn.h"
#include "qv/qv_oxa_statistics.h"
#include "support/unix_tools.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records the 3A library writes for every frame it is handed statistics for.
constexpr uint16_t kRecordRgbsSize = 129;     // u16 width, height of the first RGBS grid
constexpr uint16_t kRecordExposure = 130;     // the frame's exposure record
constexpr uint16_t kRecordAfGridHeader = 163; // u16 width, height, block width, block height

// camsim's session with the camera model's default statistics grids.
constexpr uint16_t kRgbsWidth = 64, kRgbsHeight = 48;
constexpr uint16_t kAfWidth = 32, kAfHeight = 24;

using qv_test::ReadWinFile;
using qv_test::UnixRun;
using qv_test::WinPath;

UnixRun RunUnix(const std::string& script)
{
    return qv_test::RunUnix(script, "/tmp/qv_camsim_still_runs_" + qv_test::RunTag() + "_");
}

std::wstring BesideThisTest(const wchar_t* file)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L"\\/") + 1) + file;
}

// Runs camsim to its end; its exit code, or -1 when it could not start or did not finish.
int RunCamsim(const std::wstring& arguments)
{
    std::wstring cmd = L"\"" + BesideThisTest(L"camsim.exe") + L"\" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    // The session, the preview's measuring run and the software JPEG road; a busy machine
    // makes them slow.
    const DWORD waited = WaitForSingleObject(pi.hProcess, 540000);
    DWORD code = static_cast<DWORD>(-1);
    if (waited == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

// The payload of the JPEG's makernote segment (APP2 "VemorMknote\0"); empty without one.
Bytes MakernoteOf(const Bytes& jpeg)
{
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        const size_t length = (size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (marker == 0xDA || length < 2 || at + 2 + length > jpeg.size())
            break;
        if (marker == 0xE2 && length >= 14 && std::memcmp(&jpeg[at + 4], "VemorMknote\0", 12) == 0)
            return Bytes(jpeg.begin() + at + 16, jpeg.begin() + at + 2 + length);
        at += 2 + length;
    }
    return Bytes();
}

// The payload of one record of the makernote; empty when it holds none of that format and name.
Bytes Record(Bytes& makernote, uint8_t format, uint16_t name)
{
    qv_binary_data blob = {makernote.data(), static_cast<uint32_t>(makernote.size())};
    qv_mkn_record_header query = {};
    query.format = format;
    query.name = name;
    if (qv_mkn_get_record(&blob, nullptr, &query, nullptr) != 0 || query.size == 0)
        return Bytes();
    Bytes out(query.size);
    if (qv_mkn_get_record(&blob, nullptr, &query, out.data()) != 0)
        return Bytes();
    return out;
}

uint16_t U16(const Bytes& b, size_t at)
{
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, sizeof(v));
    return v;
}

// One camsim run for the tests: a still at the preview's size and one at the sensor's full size.
class CamsimStill : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = "/tmp/qv_camsim_still_" + qv_test::RunTag();
        const std::string out = WinPath(dir_);
        exitCode_ = RunCamsim(L"--frames 30 --still-size 1920x1080,4208x3120 --out " +
                              std::wstring(out.begin(), out.end()));
    }
    void SetUp() override { ASSERT_EQ(exitCode_, 0) << "camsim failed"; }

    static std::string dir_;
    static int exitCode_;
};
std::string CamsimStill::dir_;
int CamsimStill::exitCode_ = -1;

TEST_F(CamsimStill, JpegCarriesTheFramesThreeARecordsAndIndependentToolsReadIt)
{
    const std::string& dir = dir_;
    const std::string jpegPath = dir + "/camsim_still.jpg";
    const Bytes jpeg = ReadWinFile(WinPath(jpegPath));
    ASSERT_GT(jpeg.size(), 1000u);
    Bytes makernote = MakernoteOf(jpeg);
    ASSERT_FALSE(makernote.empty()) << "no makernote segment";
    qv_binary_data blob = {makernote.data(), static_cast<uint32_t>(makernote.size())};
    EXPECT_TRUE(qv_mkn_is_valid(&blob, QV_MKN_MAGIC));
    int32_t count = 0;
    ASSERT_EQ(qv_mkn_get_record_headers(&blob, &count, nullptr), 0);
    EXPECT_GT(count, 3);

    // The statistics the frame's 3A run saw: the model's grids and the exposure that made it.
    const Bytes rgbs = Record(makernote, QV_MKN_FORMAT_U16, kRecordRgbsSize);
    ASSERT_EQ(rgbs.size(), 4u);
    EXPECT_EQ(U16(rgbs, 0), kRgbsWidth);
    EXPECT_EQ(U16(rgbs, 2), kRgbsHeight);
    const Bytes af = Record(makernote, QV_MKN_FORMAT_U16, kRecordAfGridHeader);
    ASSERT_EQ(af.size(), 8u);
    EXPECT_EQ(U16(af, 0), kAfWidth);
    EXPECT_EQ(U16(af, 2), kAfHeight);
    const Bytes exposure = Record(makernote, QV_MKN_FORMAT_U8, kRecordExposure);
    ASSERT_EQ(exposure.size(), sizeof(qv_oxa_exposure_record));
    qv_oxa_exposure_record e = {};
    std::memcpy(&e, exposure.data(), sizeof(e));
    EXPECT_GT(e.exposure_time_us, 0);
    EXPECT_GE(e.analog_gain, 1.0f);

    // exiftool finds no fault but the segment it cannot know; exiv2 and djpeg read the file.
    const UnixRun validate = RunUnix("exiftool -validate -warning -error -a -s " + jpegPath);
    EXPECT_EQ(validate.status, 0) << validate.out;
    EXPECT_NE(validate.out.find("Validate"), std::string::npos) << validate.out;
    EXPECT_EQ(validate.out.find("Error"), std::string::npos) << validate.out;
    const UnixRun exiv2 = RunUnix("exiv2 -pS " + jpegPath);
    EXPECT_EQ(exiv2.status, 0) << exiv2.out;
    EXPECT_NE(exiv2.out.find("APP2"), std::string::npos) << exiv2.out;
    const UnixRun djpeg = RunUnix("djpeg -outfile " + dir + "/still.ppm " + jpegPath + " && head -c 16 " + dir +
                                  "/still.ppm");
    EXPECT_EQ(djpeg.status, 0) << djpeg.out;
    EXPECT_NE(djpeg.out.find("1920 1080"), std::string::npos) << djpeg.out;
}

// The sensor's full size: the whole JPEG road at 4208x3120 (encoder, thumbnail, EXIF) gives a
// file the tools read at that size, with the frame's makernote.
TEST_F(CamsimStill, FullSensorSizeStillIsAValidJpegOfThatSize)
{
    const std::string jpegPath = dir_ + "/camsim_still_4208x3120.jpg";
    Bytes jpeg = ReadWinFile(WinPath(jpegPath));
    ASSERT_GT(jpeg.size(), 1000u);
    Bytes makernote = MakernoteOf(jpeg);
    EXPECT_EQ(Record(makernote, QV_MKN_FORMAT_U8, kRecordExposure).size(), sizeof(qv_oxa_exposure_record));

    const UnixRun validate = RunUnix("exiftool -validate -warning -error -a -s -ImageWidth -ImageHeight " + jpegPath);
    EXPECT_EQ(validate.status, 0) << validate.out;
    EXPECT_EQ(validate.out.find("Error"), std::string::npos) << validate.out;
    // The whole picture decodes, every row of it: djpeg fails on a truncated or corrupt scan.
    const UnixRun djpeg = RunUnix("djpeg -outfile " + dir_ + "/full.ppm " + jpegPath + " && head -c 16 " + dir_ +
                                  "/full.ppm && wc -c < " + dir_ + "/full.ppm");
    ASSERT_EQ(djpeg.status, 0) << djpeg.out;
    EXPECT_NE(djpeg.out.find("4208 3120"), std::string::npos) << djpeg.out;
    EXPECT_NE(djpeg.out.find(std::to_string(4208u * 3120u * 3u + 17u)), std::string::npos) << djpeg.out;
}

}  // namespace
