#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qv/qv_nvm.h"
#include "support/nvm_builder.h"
#include "tuning/nvm_layouts.h"

namespace {

using qvtest::NvmContent;
using qvtest::NvmLight;

// Sensor ids as their 16 bytes in memory (Data1 to Data3 little-endian).
const uint8_t kSensorBrnB[16] = {0xA4, 0x22, 0x3E, 0x71, 0xFB, 0xE6, 0x49, 0x45,
                                 0xBF, 0x3D, 0x09, 0x02, 0xA9, 0x06, 0x8B, 0x06};
const uint8_t kSensorBrnA[16] = {0xED, 0xF1, 0xE0, 0x3F, 0xD7, 0xD0, 0x01, 0xAA,
                                 0xD9, 0x29, 0xF7, 0x8E, 0xAD, 0x78, 0x92, 0x80};
const uint8_t kSensorBrnCal[16] = {0x1A, 0x87, 0xD6, 0xCD, 0xCA, 0x56, 0x86, 0x43,
                                   0xBA, 0xE7, 0xD2, 0x4B, 0x56, 0x43, 0x78, 0xA9};

nvm_guid Guid(const uint8_t (&bytes)[16])
{
    nvm_guid g;
    std::memcpy(&g, bytes, sizeof(g));
    return g;
}

struct BlobDeleter {
    void operator()(qv_binary_data* b) const { qv_nvm_binary_delete(b); }
};
using Blob = std::unique_ptr<qv_binary_data, BlobDeleter>;

qv_binary_data* const kUntouched = reinterpret_cast<qv_binary_data*>(0x1);

struct Converted {
    int32_t rc = -1;
    Blob out;
    bool out_written = false;
    uint16_t focus[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    char chars[3] = {'?', '?', '?'};
    std::string report;

    std::vector<uint8_t> Bytes() const
    {
        const auto* p = static_cast<const uint8_t*>(out->data);
        return std::vector<uint8_t>(p, p + out->size);
    }
};

std::string ReadBack(FILE* f)
{
    std::string text;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

// Converts a heap copy of exactly the given size, so that any read past it is caught.
Converted Convert(int32_t kind, const std::vector<uint8_t>& bytes, bool with_report = true)
{
    Converted c;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    qv_binary_data blob{copy.get(), static_cast<uint32_t>(bytes.size())};
    FILE* report = with_report ? std::tmpfile() : nullptr;
    if (with_report) {
        EXPECT_NE(report, nullptr);
    }
    qv_binary_data* out = kUntouched;
    c.rc = nvm_convert(kind, &blob, &out, c.focus, c.chars, report);
    if (out != kUntouched) {
        c.out_written = true;
        c.out.reset(out);
    }
    if (report) c.report = ReadBack(report);
    return c;
}

// The converted blob is the library image of the expected content, zero-filled behind it.
void ExpectLibraryImage(const Converted& c, const NvmContent& expected)
{
    ASSERT_EQ(c.rc, 0);
    ASSERT_TRUE(c.out);
    const auto image = qvtest::LibraryNvm(expected);
    const auto got = c.Bytes();
    ASSERT_GE(got.size(), image.size());
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + image.size()), image);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + image.size(), got.end()),
              std::vector<uint8_t>(got.size() - image.size(), 0));
    qv_nvm* parsed = nullptr;
    EXPECT_EQ(qv_nvm_parse(c.out.get(), &parsed), 0);
    qv_nvm_deinit(parsed);
}

// Two lights on a 7 x 5 grid of byte gains: what every vendor layout can carry.
NvmContent VendorContent()
{
    NvmContent c;
    c.major = 2;
    c.minor = 5;
    c.vcm_param = 12;
    c.vcm_bits = 10;
    c.focus = {{300, 100, 50, 400}};
    c.w = 7;
    c.h = 5;
    c.lights.push_back(qvtest::BowlLight(7, 5, 8, 40, 3, {200, 300, 400, 500}, 11, 22));
    c.lights.push_back(qvtest::BowlLight(7, 5, 6, 60, 2, {610, 620, 630, 640}, 33, 44));
    return c;
}

// The library content a conversion must give: version 1.1.
NvmContent AsLibrary(NvmContent c)
{
    c.major = c.minor = 1;
    c.af_count = -1;
    return c;
}

NvmContent WithoutFocus(NvmContent c)
{
    c.focus.clear();
    c.vcm_param = 0;
    c.vcm_bits = 10;
    return c;
}

qvtest::BrnTail Tail()
{
    qvtest::BrnTail t;
    t.module_chars = {10, 1, 34};
    for (int i = 0; i < 12; ++i) t.part_number[i] = static_cast<uint8_t>(i + 1);
    t.serial = {18, 23, 0, 35, 33, 9, 1, 2, 3, 4, 5, 6};
    return t;
}

TEST(NvmDetect, ModuleIdThenSensorIdThenSize)
{
    const nvm_guid brn_a = Guid(kSensorBrnA), brn_b = Guid(kSensorBrnB), brn_cal = Guid(kSensorBrnCal);
    uint8_t off_by_one[16];
    std::memcpy(off_by_one, kSensorBrnA, 16);
    off_by_one[15] ^= 1;
    const nvm_guid other = Guid(reinterpret_cast<const uint8_t(&)[16]>(off_by_one));
    struct Case {
        uint32_t size;
        const nvm_guid* sensor;
        const char* module;
        int32_t kind;
    } cases[] = {
        {431, nullptr, nullptr, 0},
        {432, nullptr, nullptr, 1},
        {433, nullptr, nullptr, 2},
        {432, &other, "OV1234", 1},
        {100, nullptr, "ZNRT0070", 6},
        {100, nullptr, "ZNRT0071", 7},
        {100, nullptr, "znrt0071", 7},
        {100, nullptr, "ZnRt0071", 7},
        {100, nullptr, "ZNRT0071X", 0},
        {100, nullptr, "ZNRT007", 0},
        {100, nullptr, "NSMM4D5", 8},
        {100, nullptr, "nsmm4d5", 8},
        {100, nullptr, "CM500RF05SW700", 9},
        {100, nullptr, "CM500RF05SW710", 9},
        {100, &brn_b, nullptr, 4},
        {100, &brn_a, nullptr, 3},
        {100, &brn_cal, nullptr, 5},
        {500, &other, nullptr, 2},
        {433, &brn_a, nullptr, 3},
        {432, &brn_cal, "", 5},
        {100, &brn_b, "ZNRT0070", 6},
        {432, &brn_a, "NSMM4D5", 8},
    };
    std::vector<uint8_t> bytes(600);
    for (const auto& c : cases) {
        qv_binary_data blob{bytes.data(), c.size};
        EXPECT_EQ(nvm_layout_detect(&blob, c.sensor, c.module), c.kind)
            << c.size << " " << (c.module ? c.module : "-");
    }
    qv_binary_data empty{bytes.data(), 0}, no_data{nullptr, 500};
    EXPECT_EQ(nvm_layout_detect(&empty, &brn_a, "ZNRT0070"), 0);
    EXPECT_EQ(nvm_layout_detect(&no_data, &brn_a, "ZNRT0070"), 0);
    EXPECT_EQ(nvm_layout_detect(nullptr, &brn_a, "ZNRT0070"), 0);
}

TEST(NvmConvert, KindsThatNeedNoConversion)
{
    std::vector<uint8_t> otp(432, 0x11);
    auto c = Convert(1, otp);
    EXPECT_EQ(c.rc, 8);
    EXPECT_EQ(c.report, "NVM: it's OTP data!");
    EXPECT_FALSE(c.out_written);

    std::vector<uint8_t> short_of_otp(431, 0x11);
    c = Convert(0, short_of_otp);
    EXPECT_EQ(c.rc, 9);
    EXPECT_EQ(c.report, "");

    std::vector<uint8_t> library(433, 0);
    const uint8_t words[8] = {0x2C, 0x01, 0x64, 0x00, 0x32, 0x00, 0x90, 0x01};
    std::memcpy(&library[5], words, 8);
    c = Convert(2, library);
    EXPECT_EQ(c.rc, 7);
    EXPECT_EQ(c.report, "NVM: no need to convert the NVM data!");
    EXPECT_EQ(c.focus[0], 300);
    EXPECT_EQ(c.focus[1], 100);
    EXPECT_EQ(c.focus[2], 50);
    EXPECT_EQ(c.focus[3], 400);
    EXPECT_FALSE(c.out_written);

    EXPECT_EQ(Convert(2, std::vector<uint8_t>(13, 0)).rc, 7);
    c = Convert(2, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(c.rc, 2);
    EXPECT_EQ(c.focus[0], 0xAAAA);
    EXPECT_EQ(Convert(10, otp).rc, 7);
    EXPECT_EQ(Convert(-1, otp).rc, 7);
}

TEST(NvmConvert, RefusesMissingInput)
{
    uint8_t byte = 1;
    qv_binary_data empty{&byte, 0}, no_data{nullptr, 10};
    qv_binary_data* out = kUntouched;
    for (int32_t kind : {0, 1, 2, 3, 7, 9}) {
        EXPECT_EQ(nvm_convert(kind, nullptr, &out, nullptr, nullptr, nullptr), 2) << kind;
        EXPECT_EQ(nvm_convert(kind, &empty, &out, nullptr, nullptr, nullptr), 2) << kind;
        EXPECT_EQ(nvm_convert(kind, &no_data, &out, nullptr, nullptr, nullptr), 2) << kind;
    }
    auto bytes = qvtest::BrnNvm(VendorContent(), Tail());
    qv_binary_data blob = qvtest::NvmView(bytes);
    EXPECT_EQ(nvm_convert(3, &blob, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(out, kUntouched);
}

TEST(NvmConvert, BrnWithFocusHeaderBecomesTheLibraryLayout)
{
    const NvmContent content = VendorContent();
    const auto bytes = qvtest::BrnNvm(content, Tail());
    for (int32_t kind : {3, 4}) {
        auto c = Convert(kind, bytes);
        ExpectLibraryImage(c, AsLibrary(content));
        EXPECT_EQ(c.focus[0], 300);
        EXPECT_EQ(c.focus[3], 400);
        EXPECT_EQ(std::string(c.chars, 3), "A10");
        EXPECT_EQ(c.report.rfind("NVM: it's BRN* data!\n=== NVM DATA START ===\n\nMajor Version: 2\nMinor Version: 5\n"
                                 "Number of AF Measurement Orientations (n_pos): 1\n",
                                 0),
                  0u);
        EXPECT_NE(c.report.find("vcm_af_near:  300\nvcm_af_far:   100\nvcm_af_start: 50\nvcm_af_end:   400\n\n"),
                  std::string::npos);
        EXPECT_NE(c.report.find("        [light source 1]: 640\n"
                                "Manufacturer-defined character value: A10\n"
                                "Manufacturer part number: 123456789ABC\n"
                                "Camera module serial number: JP00Z9123456\n"
                                "Original Manufacture Checksum: "),
                  std::string::npos);
        const size_t total = bytes.size() - 2;
        EXPECT_NE(c.report.find("\nTotal NVM data size (checksum not included): " + std::to_string(total) +
                                "\n\n==== NVM DATA END ====\n\n"),
                  std::string::npos);
    }
}

TEST(NvmConvert, BrnStoresOneFocusSetWhateverTheCount)
{
    NvmContent content = VendorContent();
    content.af_count = 2;
    auto c = Convert(3, qvtest::BrnNvm(content, Tail()));
    ExpectLibraryImage(c, AsLibrary(content));  // one orientation
    EXPECT_NE(c.report.find("(n_pos): 2\n"), std::string::npos);
}

TEST(NvmConvert, ChecksumRules)
{
    const NvmContent content = VendorContent();
    auto bad3 = Convert(3, qvtest::BrnNvm(content, Tail(), qvtest::Crc::kWrong));
    EXPECT_EQ(bad3.rc, 6);
    EXPECT_FALSE(bad3.out_written);
    EXPECT_EQ(std::string(bad3.chars, 3), "???");
    EXPECT_EQ(bad3.report.find("==== NVM DATA END"), std::string::npos);

    qvtest::BrnCalibrationTail tail;
    auto only_manufacture =
        Convert(5, qvtest::BrnCalibrationNvm(content, tail, qvtest::Crc::kRight, qvtest::Crc::kWrong));
    ExpectLibraryImage(only_manufacture, AsLibrary(WithoutFocus(content)));
    EXPECT_EQ(std::string(only_manufacture.chars, 3), "???");

    auto calibration = Convert(5, qvtest::BrnCalibrationNvm(content, tail, qvtest::Crc::kWrong));
    EXPECT_EQ(calibration.rc, 6);
    EXPECT_FALSE(calibration.out_written);
    EXPECT_EQ(calibration.report.find("Manuafacture information"), std::string::npos);

    qvtest::Tal1Tail tal1;
    auto bad7 = Convert(7, qvtest::Tal1Nvm(content, tal1, qvtest::Crc::kWrong));
    EXPECT_EQ(bad7.rc, 6);
    EXPECT_FALSE(bad7.out_written);
}

TEST(NvmConvert, BrnCalibrationReport)
{
    NvmContent content;
    content.major = 1;
    content.minor = 0;
    content.w = 1;
    content.h = 1;
    NvmLight light;
    light.cie_x = 90;
    light.cie_y = 100;
    light.bits = 6;
    light.grid = {{{7}, {8}, {9}, {10}}};
    light.awb = {60, 70, 80, 90};
    content.lights = {light};
    qvtest::BrnCalibrationTail tail;
    tail.ri = {1, 2, 3, 4};
    tail.ru = {5, 6, 7, 8};
    for (int i = 0; i < 32; ++i) tail.fuse_id[i] = static_cast<uint8_t>(i);
    tail.info = {1, 4, 2, 1, 5, 0x12, 0x31, 10, 1, 34, 0, 2};
    const auto bytes = qvtest::BrnCalibrationNvm(content, tail);
    ASSERT_EQ(bytes.size(), 84u);
    const std::string calibration = std::to_string(qvtest::Crc16Arc(bytes.data(), 36));
    const std::string manufacture = std::to_string(qvtest::Crc16Arc(bytes.data(), 82));

    auto c = Convert(5, bytes);
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.report,
              "NVM: it's BRN* data!\n"
              "=== NVM DATA START ===\n\n"
              "Major Version: 1\n"
              "Minor Version: 0\n"
              "\n/* !! No AF VCM Info, set default value as 0 !! */\n"
              "Number of AF Measurement Orientations (n_pos): 0\n"
              "VCM Lens Position Sensor Bit Depth (vcm_lps_bits, (0 if N/A)): 0\n"
              "VCM Register Bit Depth (vcm_bits, (8 - 16)): 10\n"
              "vcm_af_near:  0\n"
              "vcm_af_far:   0\n"
              "vcm_af_start: 0\n"
              "vcm_af_end:   0\n\n"
              "Number of lights: 1\n"
              "CIE X coords[light source:0]: 90\n"
              "CIE Y coords[light source:0]: 100\n"
              "\nLSC width: 1\n"
              "LSC height: 1\n"
              "LSC TABLE [light source 0]:\n"
              "    lsc_frac_bits = 6\n"
              "    value matrix:\n"
              "        [channel 0]:\n"
              "           7, \n\n"
              "        [channel 1]:\n"
              "           8, \n\n"
              "        [channel 2]:\n"
              "           9, \n\n"
              "        [channel 3]:\n"
              "          10, \n\n"
              "AWB Sensitivities:\n"
              "    Channel 0:\n"
              "        [light source 0]: 60\n"
              "    Channel 1:\n"
              "        [light source 0]: 70\n"
              "    Channel 2:\n"
              "        [light source 0]: 80\n"
              "    Channel 3:\n"
              "        [light source 0]: 90\n"
              "Relative Illumination and Uniformity(for 2nd light source):\n"
              "    RI valude of Channel: 0, value: 1\n"
              "    RI valude of Channel: 1, value: 2\n"
              "    RI valude of Channel: 2, value: 3\n"
              "    RI valude of Channel: 3, value: 4\n"
              "    RU valude of Channel: 0, value: 5\n"
              "    RU valude of Channel: 1, value: 6\n"
              "    RU valude of Channel: 2, value: 7\n"
              "    RU valude of Channel: 3, value: 8\n"
              "Original Calibration Checksum: " + calibration + "\n"
              "Calculated Calibration Checksum: " + calibration + "\n"
              "Manuafacture information: \n"
              "    Sensor Fuse ID: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 "
              "29 30 31 \n"
              "    CM Vendor(1): SEMCO\n"
              "    Module Name: 4\n"
              "    (Module Name codes: 3, 4, 5, 6)\n"
              "    Flex PCB Vendor(2): Other\n"
              "    Module Revision on Number(1=Rev1, 2=Rev2): 1\n"
              "    Manuafacturing Year(4=2014, 5=2015): 5\n"
              "    Manuafacturing Month: 12\n"
              "    Manuafacturing Date: 31\n"
              "    Serial Number 1: A\n"
              "    Serial Number 2: 1\n"
              "    Serial Number 3: 0\n"
              "    Serial Number 4: 0\n"
              "    EEPROM Format Version(0x01(Ver1), 0x02(Ver2)): 0x02\n"
              "Original Manufacture Checksum: " + manufacture + "\n"
              "Calculated Manuafacture Checksum: " + manufacture + "\n"
              "\nTotal NVM data size (checksum not included): 82\n"
              "\n==== NVM DATA END ====\n\n");
    EXPECT_EQ(c.focus[0], 0);
    EXPECT_EQ(c.focus[3], 0);
}

TEST(NvmConvert, FocusOrder)
{
    struct Case {
        qvtest::NvmFocus f;
        int32_t rc;
    } cases[] = {
        {{300, 100, 50, 400}, 0},         // rising
        {{100, 300, 400, 50}, 0},         // falling
        {{300, 300, 50, 400}, 3},         // near equals far
        {{300, 100, 50, 299}, 3},         // end below near
        {{300, 100, 100, 300}, 0},        // start at far, end at near
        {{0xFFF6, 0xFFEC, 0xFFE2, 5}, 0}, // -10, -20, -30, 5: signed
    };
    for (const auto& tc : cases) {
        NvmContent content = VendorContent();
        content.focus = {tc.f, {300, 100, 50, 400}};
        auto c = Convert(7, qvtest::Tal1Nvm(content, {}));
        EXPECT_EQ(c.rc, tc.rc) << tc.f.near_ << " " << tc.f.far_;
        EXPECT_EQ(c.out_written, tc.rc == 0);
        const uint16_t expected_near = tc.rc == 0 ? tc.f.near_ : 0;
        EXPECT_EQ(c.focus[0], expected_near);
    }
}

TEST(NvmConvert, Tal1AddsFortyEightToSensitivitiesAndKeepsAllOrientations)
{
    NvmContent content = VendorContent();
    content.focus = {{300, 100, 50, 400}, {310, 110, 60, 410}};
    content.lights[0].awb = {500, 52, 100, 923};
    auto c = Convert(7, qvtest::Tal1Nvm(content, {}));
    NvmContent expected = AsLibrary(content);
    expected.lights[0].awb = {548, 100, 148, 971};
    for (int ch = 0; ch < 4; ++ch) expected.lights[1].awb[ch] += 48;
    ExpectLibraryImage(c, expected);
    EXPECT_NE(c.report.find("    Channel 0:\n        [light source 0]: 500\n"), std::string::npos);
}

TEST(NvmConvert, Tal1Report)
{
    NvmContent content;
    content.vcm_param = 12;
    content.vcm_bits = 10;
    content.focus = {{300, 100, 50, 400}};
    content.w = content.h = 1;
    NvmLight light;
    light.cie_x = 5;
    light.cie_y = 6;
    light.grid = {{{1}, {2}, {3}, {4}}};
    light.awb = {500, 60, 70, 80};
    content.lights = {light};
    qvtest::Tal1Tail tail;
    tail.serial = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto bytes = qvtest::Tal1Nvm(content, tail);
    ASSERT_EQ(bytes.size(), 43u);
    const std::string crc = std::to_string(qvtest::Crc16Arc(bytes.data(), 41));
    const std::string without_serial = std::to_string(qvtest::Crc16Arc(bytes.data(), 31));

    auto c = Convert(7, bytes);
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.report,
              "NVM: it's TAL1 data!\n"
              "=== TAL1 NVM DATA START ===\n\n"
              "Major Version: 1\n"
              "Minor Version: 1\n"
              "Number of AF Measurement Orientations (n_pos): 1\n"
              "VCM Lens Position Sensor Bit Depth (vcm_lps_bits, (0 if N/A)): 12\n"
              "VCM Register Bit Depth (vcm_bits, (8 - 16)): 10\n"
              "vcm_af_near:  300\n"
              "vcm_af_far:   100\n"
              "vcm_af_start: 50\n"
              "vcm_af_end:   400\n\n"
              "Number of lights: 1\n"
              "CIE X coords[light source:0]: 5\n"
              "CIE Y coords[light source:0]: 6\n"
              "\nLSC width: 1\n"
              "LSC height: 1\n"
              "LSC TABLE [light source 0]:\n"
              "    lsc_frac_bits = 8\n"
              "    value matrix:\n"
              "        [channel 0]:\n"
              "           1, \n\n"
              "        [channel 1]:\n"
              "           2, \n\n"
              "        [channel 2]:\n"
              "           3, \n\n"
              "        [channel 3]:\n"
              "           4, \n\n"
              "AWB Sensitivities:\n"
              "    Channel 0:\n"
              "        [light source 0]: 500\n"
              "    Channel 1:\n"
              "        [light source 0]: 60\n"
              "    Channel 2:\n"
              "        [light source 0]: 70\n"
              "    Channel 3:\n"
              "        [light source 0]: 80\n"
              "\n"
              "Camera module serial number: 123456789A\n"
              "Original Manufacture Checksum: " + crc + "\n"
              "Calculated Manuafacture Checksum: " + crc + "\n"
              "Calculated checksum without serial number: " + without_serial + "\n"
              "\nTotal NVM data size (checksum not included): 41\n"
              "\n==== BW NVM DATA END ====\n\n");
}

TEST(NvmConvert, Tal1PrefixLiesOutsideTheChecksumAndTheFocusHeaderIsIgnored)
{
    NvmContent content = VendorContent();
    content.vcm_bits = 14;  // in the ignored header
    qvtest::Tal1Tail tail;
    tail.prefixed = true;
    const auto bytes = qvtest::Tal1Nvm(content, tail);
    auto c = Convert(6, bytes);
    NvmContent expected = AsLibrary(WithoutFocus(content));
    for (auto& l : expected.lights)
        for (auto& v : l.awb) v += 48;
    ExpectLibraryImage(c, expected);
    EXPECT_NE(c.report.find("\nTotal NVM data size (checksum not included): " + std::to_string(bytes.size() - 18)),
              std::string::npos);

    auto changed = bytes;
    changed[0] ^= 0xFF;
    changed[15] ^= 0x01;
    auto d = Convert(6, changed);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.Bytes(), c.Bytes());
    auto behind = bytes;
    behind[16] ^= 0x01;  // the major version is covered
    EXPECT_EQ(Convert(6, behind).rc, 6);
}

TEST(NvmConvert, SamsungChromaticityCodes)
{
    struct Case {
        uint8_t stored, code;
    } cases[] = {{0, 0}, {68, 0}, {69, 0}, {80, 50}, {124, 250}, {125, 255}, {255, 255}};
    NvmContent content = WithoutFocus(VendorContent());
    content.lights.clear();
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    // y takes the same bytes in reverse order.
    for (size_t i = 0; i < count; ++i)
        content.lights.push_back(qvtest::BowlLight(7, 5, 8, 40, 3, {100, 200, 300, 400}, cases[i].stored,
                                                   cases[count - 1 - i].stored));
    auto c = Convert(9, qvtest::SamsungNvm(content, false));
    NvmContent expected = AsLibrary(content);
    for (size_t i = 0; i < count; ++i) {
        expected.lights[i].cie_x = cases[i].code;
        expected.lights[i].cie_y = cases[count - 1 - i].code;
    }
    ExpectLibraryImage(c, expected);
}

TEST(NvmConvert, SamsungReport)
{
    NvmContent content;
    content.minor = 2;
    content.w = content.h = 2;
    NvmLight light;
    light.cie_x = 80;
    light.cie_y = 125;
    light.grid = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    light.awb = {100, 200, 300, 400};
    content.lights = {light};
    auto c = Convert(9, qvtest::SamsungNvm(content, false));
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.report,
              "NVM: it's SAMSUNG data!\n"
              "=== SAMSUNG NVM DATA START ===\n\n"
              "Major Version: 1\n"
              "Minor Version: 2\n"
              "\n/* !! No AF VCM Info, set default value as 0 !! */\n"
              "Number of AF Measurement Orientations (n_pos): 0\n"
              "VCM Lens Position Sensor Bit Depth (vcm_lps_bits, (0 if N/A)): 0\n"
              "VCM Register Bit Depth (vcm_bits, (8 - 16)): 10\n"
              "vcm_af_near:  0\n"
              "vcm_af_far:   0\n"
              "vcm_af_start: 0\n"
              "vcm_af_end:   0\n\n"
              "Number of lights: 1\n"
              "CIE X coords[light source:0]: 50\n"
              "CIE Y coords[light source:0]: 255\n"
              "AWB Sensitivities:\n"
              "    Channel 0:\n"
              "        [light source 0]: 100\n"
              "    Channel 1:\n"
              "        [light source 0]: 200\n"
              "    Channel 2:\n"
              "        [light source 0]: 300\n"
              "    Channel 3:\n"
              "        [light source 0]: 400\n"
              "\nLSC width: 2\n"
              "LSC height: 2\n"
              "LSC TABLE [light source 0]:\n"
              "    lsc_frac_bits = 8\n"
              "    value matrix:\n"
              "        [channel 0]:\n"
              "           1,    2, \n"
              "           3,    4, \n\n"
              "        [channel 1]:\n"
              "           5,    6, \n"
              "           7,    8, \n\n"
              "        [channel 2]:\n"
              "           9,   10, \n"
              "          11,   12, \n\n"
              "        [channel 3]:\n"
              "          13,   14, \n"
              "          15,   16, \n\n"
              "\nTotal NVM data size: 42\n"
              "\n==== NVM DATA END ====\n\n");
}

TEST(NvmConvert, SamsungWithFocusHeader)
{
    NvmContent content = VendorContent();
    content.focus = {{100, 300, 400, 50}, {110, 310, 410, 60}, {120, 320, 420, 70}};
    for (auto& l : content.lights) l.cie_x = l.cie_y = 80;
    auto c = Convert(8, qvtest::SamsungNvm(content, true));
    NvmContent expected = AsLibrary(content);
    for (auto& l : expected.lights) l.cie_x = l.cie_y = 50;
    ExpectLibraryImage(c, expected);
    EXPECT_EQ(c.focus[0], 100);
    EXPECT_EQ(c.focus[2], 400);

    content.major = content.minor = 0;
    EXPECT_EQ(Convert(8, qvtest::SamsungNvm(content, true)).rc, 2);
    content.minor = 1;
    EXPECT_EQ(Convert(8, qvtest::SamsungNvm(content, true)).rc, 0);
}

TEST(NvmConvert, GainsWithMoreThanEightFractionBitsAreWidened)
{
    NvmContent content = WithoutFocus(VendorContent());
    content.lights[1].bits = 12;
    auto c = Convert(9, qvtest::SamsungNvm(content, false));
    NvmContent expected = AsLibrary(content);
    expected.lights[0].cie_x = expected.lights[0].cie_y = 0;
    expected.lights[1].cie_x = expected.lights[1].cie_y = 0;
    ExpectLibraryImage(c, expected);  // light 1 as 16-bit gains of the same values

    content.lights[1].bits = 16;
    EXPECT_EQ(Convert(9, qvtest::SamsungNvm(content, false)).rc, 0);
    content.lights[1].bits = 17;
    auto refused = Convert(9, qvtest::SamsungNvm(content, false));
    EXPECT_EQ(refused.rc, 2);
    EXPECT_FALSE(refused.out_written);
}

TEST(NvmConvert, EveryPrefixOfEachLayoutIsBadInput)
{
    const NvmContent content = VendorContent();
    qvtest::Tal1Tail prefixed;
    prefixed.prefixed = true;
    struct Case {
        int32_t kind;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {3, qvtest::BrnNvm(content, Tail())},
        {5, qvtest::BrnCalibrationNvm(content, {})},
        {6, qvtest::Tal1Nvm(content, prefixed)},
        {7, qvtest::Tal1Nvm(content, {})},
        {8, qvtest::SamsungNvm(content, true)},
        {9, qvtest::SamsungNvm(content, false)},
    };
    for (const auto& tc : cases) {
        ASSERT_EQ(Convert(tc.kind, tc.bytes, false).rc, 0) << tc.kind;
        for (size_t k = 1; k < tc.bytes.size(); ++k) {
            auto c = Convert(tc.kind, std::vector<uint8_t>(tc.bytes.begin(), tc.bytes.begin() + k), k % 97 == 0);
            EXPECT_EQ(c.rc, 2) << tc.kind << " " << k;
            EXPECT_FALSE(c.out_written) << tc.kind << " " << k;
        }
    }
}

}  // namespace
