/*
 * Tests the reader and the writer of qv_nvm on images built in memory. BaseContent gives valid
 * content, the tests edit it, and qvtest::LibraryNvm turns it into bytes, so an edit reaches the
 * parser inside an otherwise consistent image. Parse runs qv_nvm_parse on a heap copy and returns
 * the code, the captured messages and the record, which Parsed releases. The writer tests go the
 * other way through qv_nvm_binary_create, and two of them parse the result again, so both
 * directions must agree on sizes, byte order and CRC.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qv/qv_nvm.h"
#include "support/nvm_builder.h"
#include "tuning/nvm_crc.h"

namespace {

using qvtest::NvmContent;

// Two lights on a 7 x 5 grid, one with byte gains and one with 16-bit gains, one orientation.
NvmContent BaseContent(uint8_t w = 7, uint8_t h = 5)
{
    NvmContent c;
    c.vcm_param = 0x5A;
    c.vcm_bits = 10;
    // The third, second, first and fourth words have to run in one direction, rising or falling.
    // Here 50 < 100 < 300 < 400.
    c.focus = {{300, 100, 50, 400}};
    c.w = w;
    c.h = h;
    c.lights.push_back(qvtest::BowlLight(w, h, 8, 40, 3, {200, 300, 400, 500}, 11, 22));
    // 52 and 971 are the lowest and highest sensitivities the parser accepts, so tests that parse
    // this content also cover both limits.
    c.lights.push_back(qvtest::BowlLight(w, h, 10, 500, 20, {52, 971, 600, 700}, 33, 44));
    return c;
}

// Owns the parsed record. It travels in a unique_ptr because a copied Parsed would call
// qv_nvm_deinit twice on one record. After a failed parse nvm is null, which qv_nvm_deinit
// accepts.
struct Parsed {
    int32_t rc = -1;
    std::string err;
    qv_nvm* nvm = nullptr;
    ~Parsed() { qv_nvm_deinit(nvm); }
};

// Parses from a heap copy of exactly the given size, so that any read past it is caught.
std::unique_ptr<Parsed> Parse(const std::vector<uint8_t>& bytes)
{
    auto p = std::make_unique<Parsed>();
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    qv_binary_data blob{copy.get(), static_cast<uint32_t>(bytes.size())};
    // A non-null start value proves that a failing parse writes null itself. With null here, a
    // parser that left the output alone would look correct.
    p->nvm = reinterpret_cast<qv_nvm*>(1);
    testing::internal::CaptureStderr();
    p->rc = qv_nvm_parse(&blob, &p->nvm);
    p->err = testing::internal::GetCapturedStderr();
    return p;
}

std::string Msg(const char* text) { return std::string("QV NVM: ERROR: NVM: ") + text; }

// The library CRC and the one in the test support are held to the same literals, because an error
// in the helper would otherwise show up as a parser failure in the tests below. Empty input leaves
// the start value 0.
TEST(NvmCrc, KnownValues)
{
    struct {
        const char* text;
        uint16_t crc;
    } cases[] = {{"", 0x0000}, {"A", 0x30C0}, {"123456789", 0xBB3D}};
    for (const auto& c : cases) {
        EXPECT_EQ(qv_crc16_arc(c.text, std::strlen(c.text)), c.crc) << c.text;
        EXPECT_EQ(qvtest::Crc16Arc(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.crc) << c.text;
    }
}

// With both counts 0 the image is major, minor, orientation count, the two vcm bytes, light count,
// width and height, then the CRC with its low byte first: D2 D4 reads as 0xD4D2. A default
// NvmContent must build the same ten bytes.
TEST(NvmParse, SmallestImageIsTenBytes)
{
    const std::vector<uint8_t> bytes = {1, 1, 0, 0, 10, 0, 0, 0, 0xD2, 0xD4};
    auto p = Parse(bytes);
    ASSERT_EQ(p->rc, 0) << p->err;
    EXPECT_EQ(p->err, "");
    EXPECT_EQ(p->nvm->af_count, 0);
    EXPECT_EQ(p->nvm->light_count, 0);
    EXPECT_EQ(p->nvm->lsc, nullptr);
    EXPECT_EQ(p->nvm->crc, 0xD4D2);
    EXPECT_EQ(qvtest::LibraryNvm(NvmContent{}), bytes);
}

TEST(NvmParse, ReadsEveryField)
{
    const auto bytes = qvtest::LibraryNvm(BaseContent());
    auto p = Parse(bytes);
    ASSERT_EQ(p->rc, 0) << p->err;
    // In af and awb the first index is the value and the second the orientation or light: af[2][0]
    // is the third focus word of orientation 0, awb[1][1] the second sensitivity of light 1.
    const qv_nvm& n = *p->nvm;
    EXPECT_EQ(n.major, 1);
    EXPECT_EQ(n.minor, 1);
    EXPECT_EQ(n.af_count, 1);
    EXPECT_EQ(n.vcm_param, 0x5A);
    EXPECT_EQ(n.vcm_bits, 10);
    EXPECT_EQ(n.af[0][0], 300);
    EXPECT_EQ(n.af[1][0], 100);
    EXPECT_EQ(n.af[2][0], 50);
    EXPECT_EQ(n.af[3][0], 400);
    ASSERT_EQ(n.light_count, 2);
    EXPECT_EQ(n.cie_x[0], 11);
    EXPECT_EQ(n.cie_x[1], 33);
    EXPECT_EQ(n.cie_y[0], 22);
    EXPECT_EQ(n.cie_y[1], 44);
    EXPECT_EQ(n.lsc_width, 7);
    EXPECT_EQ(n.lsc_height, 5);
    ASSERT_NE(n.lsc, nullptr);
    EXPECT_EQ(n.lsc[0].bit_depth, 8);
    EXPECT_EQ(n.lsc[1].bit_depth, 10);
    // Centre (row 2, column 3) and the last corner: centre + step x 13, channel c adds c.
    const auto* g8 = static_cast<const uint8_t*>(n.lsc[0].grid[2]);
    // Row 2, column 3 is index 17. Channel 2 of the first light holds 40 + 2 = 42 there, and the
    // corner at index 34 holds 42 + 3 x 13 = 81.
    EXPECT_EQ(g8[2 * 7 + 3], 42);
    EXPECT_EQ(g8[34], 42 + 39);
    // A grid of depth 10 has 16-bit cells and one of depth 8 has bytes, so bit_depth decides which
    // cast of the untyped pointer is right.
    const auto* g16 = static_cast<const uint16_t*>(n.lsc[1].grid[3]);
    EXPECT_EQ(g16[2 * 7 + 3], 503);
    EXPECT_EQ(g16[0], 503 + 260);
    EXPECT_EQ(n.awb[0][0], 200);
    EXPECT_EQ(n.awb[3][0], 500);
    EXPECT_EQ(n.awb[0][1], 52);
    EXPECT_EQ(n.awb[1][1], 971);
    EXPECT_EQ(n.crc, bytes[bytes.size() - 2] | (bytes[bytes.size() - 1] << 8));
}

TEST(NvmParse, RejectsEachBrokenField)
{
    struct Case {
        const char* name;
        std::function<void(NvmContent&)> edit;
        int32_t rc;
        const char* message;  // null: accepted
    };
    // Copies the centre cell over the cell at index. On the 7 x 5 grid the centre is 2 x 7 + 3 =
    // 17, and 0, 28 and 34 are corners. A corner equal to the centre is refused with code 4.
    auto set_corner = [](NvmContent& c, int light, int ch, size_t index) {
        auto& g = c.lights[light].grid[ch];
        g[index] = g[(c.h / 2) * c.w + c.w / 2];
    };
    // Where a field has a limit the rows stand on both sides of it: register bits 8 and 16 pass, 7
    // and 17 fail. The width and height rows rebuild the content, since the gain vectors are sized
    // for the old grid. In the signed row the words are -10, -20, -30 and 5, so -30 < -20 < -10 <
    // 5 rises, while an unsigned comparison would break at the 5.
    const Case cases[] = {
        {"major 0", [](NvmContent& c) { c.major = 0; }, 9, "Version!\n"},
        {"minor 0", [](NvmContent& c) { c.minor = 0; }, 9, "Version!\n"},
        {"vendor version", [](NvmContent& c) { c.major = 3, c.minor = 7; }, 0, nullptr},
        {"four orientations", [](NvmContent& c) { c.focus.resize(4, c.focus[0]); }, 3, "Invalid AF orientation!\n"},
        {"three orientations", [](NvmContent& c) { c.focus.resize(3, c.focus[0]); }, 0, nullptr},
        {"register bits 7", [](NvmContent& c) { c.vcm_bits = 7; }, 3, "Invalid VMC register bit depth!\n"},
        {"register bits 8", [](NvmContent& c) { c.vcm_bits = 8; }, 0, nullptr},
        {"register bits 16", [](NvmContent& c) { c.vcm_bits = 16; }, 0, nullptr},
        {"register bits 17", [](NvmContent& c) { c.vcm_bits = 17; }, 3, "Invalid VMC register bit depth!\n"},
        {"focus falling", [](NvmContent& c) { c.focus[0] = {100, 300, 400, 50}; }, 0, nullptr},
        {"focus near equals far", [](NvmContent& c) { c.focus[0] = {300, 300, 50, 400}; }, 3,
         "Invalid AF calibration values!\n"},
        {"focus near above end", [](NvmContent& c) { c.focus[0] = {401, 100, 50, 400}; }, 3,
         "Invalid AF calibration values!\n"},
        {"focus compared signed", [](NvmContent& c) { c.focus[0] = {0xFFF6, 0xFFEC, 0xFFE2, 5}; }, 0, nullptr},
        {"second orientation out of order",
         [](NvmContent& c) { c.focus.push_back({100, 100, 100, 100}); }, 3, "Invalid AF calibration values!\n"},
        {"width 6", [](NvmContent& c) { c = BaseContent(6, 5); }, 4, "Invalid LSC width!\n"},
        {"width 5", [](NvmContent& c) { c = BaseContent(5, 5); }, 4, "Invalid LSC width!\n"},
        {"height 4", [](NvmContent& c) { c = BaseContent(7, 4); }, 4, "Invalid LSC height!\n"},
        {"height 3", [](NvmContent& c) { c = BaseContent(7, 3); }, 4, "Invalid LSC height!\n"},
        {"grid 9 x 7", [](NvmContent& c) { c = BaseContent(9, 7); }, 0, nullptr},
        {"first corner equals centre", [&](NvmContent& c) { set_corner(c, 0, 0, 0); }, 4, "Invalid LSC gains!\n"},
        {"last corner equals centre", [&](NvmContent& c) { set_corner(c, 0, 3, 34); }, 4, "Invalid LSC gains!\n"},
        {"16-bit corner equals centre", [&](NvmContent& c) { set_corner(c, 1, 1, 28); }, 4, "Invalid LSC gains!\n"},
        {"gain bits 16", [](NvmContent& c) { c.lights[1].bits = 16; }, 0, nullptr},
        {"gain bits 17", [](NvmContent& c) { c.lights[1].bits = 17; }, 4, "Invalid LSC gain bit depth!\n"},
        {"gain bits 255", [](NvmContent& c) { c.lights[1].bits = 255; }, 4, "Invalid LSC gain bit depth!\n"},
        {"sensitivity 51", [](NvmContent& c) { c.lights[1].awb[2] = 51; }, 5, "Invalid AWB sensitivities!\n"},
        {"sensitivity 972", [](NvmContent& c) { c.lights[0].awb[3] = 972; }, 5, "Invalid AWB sensitivities!\n"},
        {"sensitivity 0", [](NvmContent& c) { c.lights[0].awb[0] = 0; }, 5, "Invalid AWB sensitivities!\n"},
    };
    for (const auto& tc : cases) {
        // Fresh content per row keeps the edits apart. The image is built after the edit so that
        // its CRC covers the changed bytes; otherwise the accepted rows would fail with code 6.
        NvmContent c = BaseContent();
        tc.edit(c);
        auto p = Parse(qvtest::LibraryNvm(c));
        EXPECT_EQ(p->rc, tc.rc) << tc.name;
        EXPECT_EQ(p->err, tc.message ? Msg(tc.message) : "") << tc.name;
        EXPECT_EQ(p->nvm != nullptr, tc.rc == 0) << tc.name;
    }
}

// The content is valid, so code 6 can come only from the CRC comparison. The fields read before it
// must not reach the caller, hence the null record.
TEST(NvmParse, WrongCrcFails)
{
    auto p = Parse(qvtest::LibraryNvm(BaseContent(), qvtest::Crc::kWrong));
    EXPECT_EQ(p->rc, 6);
    EXPECT_EQ(p->err, Msg("CRC check failed!\n"));
    EXPECT_EQ(p->nvm, nullptr);
}

TEST(NvmParse, RejectsMissingInput)
{
    qv_nvm* out = reinterpret_cast<qv_nvm*>(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qv_nvm_parse(nullptr, &out), 2);
    // rfind with position 0 is a test for the start of the string. The rest of the message holds a
    // pointer value, which changes from run to run.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(Msg("Invalid NVM ptr: "), 0), 0u);
    EXPECT_EQ(out, nullptr);

    uint8_t bytes[9] = {1, 1};
    qv_binary_data no_data{nullptr, 100};
    qv_binary_data nine{bytes, 9};
    // One blob has a size but no data, the other has data but is one byte below the smallest
    // image. Both give code 2 and report the size.
    for (qv_binary_data* blob : {&no_data, &nine}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(qv_nvm_parse(blob, &out), 2);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(Msg("Invalid Data ptr: "), 0), 0u) << err;
        EXPECT_NE(err.find(" size: " + std::to_string(blob->size) + "\n"), std::string::npos) << err;
    }
    qv_binary_data ten{bytes, 10};
    EXPECT_EQ(qv_nvm_parse(&ten, nullptr), 2);
}

// A zero width means that the image carries no gains and lsc stays null, but the sensitivities
// must still be read and checked: changing one to 51 gives code 5.
TEST(NvmParse, LightsWithoutGridStillReadSensitivities)
{
    NvmContent c = BaseContent();
    c.w = 0;
    for (auto& l : c.lights) l.grid = {};
    auto ok = Parse(qvtest::LibraryNvm(c));
    ASSERT_EQ(ok->rc, 0) << ok->err;
    EXPECT_EQ(ok->nvm->lsc, nullptr);
    EXPECT_EQ(ok->nvm->awb[1][1], 971);

    c.lights[1].awb[1] = 51;
    EXPECT_EQ(Parse(qvtest::LibraryNvm(c))->rc, 5);
}

// 6 x 2 would give code 4 with a light present. Without lights no gains depend on the size, and it
// is stored as read.
TEST(NvmParse, GridSizeIsNotCheckedWithoutLights)
{
    NvmContent c;
    c.w = 6;
    c.h = 2;
    auto p = Parse(qvtest::LibraryNvm(c));
    EXPECT_EQ(p->rc, 0) << p->err;
    EXPECT_EQ(p->nvm->lsc_width, 6);
}

// The place of the CRC follows from the counts and sizes in the image, not from the blob size. The
// writer relies on this, as its blobs can end in zeros behind the CRC.
TEST(NvmParse, IgnoresBytesBehindTheCrc)
{
    auto bytes = qvtest::LibraryNvm(BaseContent());
    bytes.insert(bytes.end(), 40, 0xEE);
    EXPECT_EQ(Parse(bytes)->rc, 0);
}

TEST(NvmParse, EveryPrefixOfAValidImageIsShortInput)
{
    NvmContent c = BaseContent();
    c.focus.push_back({100, 300, 400, 50});
    const auto bytes = qvtest::LibraryNvm(c);
    ASSERT_EQ(Parse(bytes)->rc, 0);
    for (size_t k = 0; k < bytes.size(); ++k) {
        auto p = Parse(std::vector<uint8_t>(bytes.begin(), bytes.begin() + k));
        EXPECT_EQ(p->rc, 2) << k;
        EXPECT_EQ(p->nvm, nullptr) << k;
        // Shorter cuts fail at the first size check, whose message contains a pointer. From ten
        // bytes on the text is fixed and can be compared whole.
        if (k >= 10) {
            EXPECT_EQ(p->err, Msg("Not enough input data!\n")) << k;
        }
    }
}

// Writer -------------------------------------------------------------------------------------

struct BlobDeleter {
    void operator()(qv_binary_data* b) const { qv_nvm_binary_delete(b); }
};
using Blob = std::unique_ptr<qv_binary_data, BlobDeleter>;

std::vector<uint8_t> Bytes(const qv_binary_data& b)
{
    const auto* p = static_cast<const uint8_t*>(b.data);
    return std::vector<uint8_t>(p, p + b.size);
}

// The writer stores version 1.1 whatever was read, and sizes the blob as if both lights had 16-bit
// gains. The byte-gain light takes 1 + 4 x 35 = 141 bytes instead of 281, which leaves 140 zeros
// behind the CRC.
TEST(NvmWrite, ParsedImageWritesBackAsVersionOneOneWithRoomForWideGains)
{
    NvmContent c = BaseContent();
    c.major = 3;
    c.minor = 7;
    auto p = Parse(qvtest::LibraryNvm(c));
    ASSERT_EQ(p->rc, 0);
    Blob blob(qv_nvm_binary_create(p->nvm));
    ASSERT_TRUE(blob);
    // 8 n + 10 (L + 1) + (8 w h + 1) L = 8 + 30 + 281 x 2.
    ASSERT_EQ(blob->size, 600u);
    c.major = c.minor = 1;
    const auto expected = qvtest::LibraryNvm(c);  // 460 bytes: the byte-gain light is shorter
    ASSERT_EQ(expected.size(), 460u);
    const auto written = Bytes(*blob);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 460), expected);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 460, written.end()), std::vector<uint8_t>(140, 0));

    auto again = Parse(written);
    ASSERT_EQ(again->rc, 0) << again->err;
    EXPECT_EQ(again->nvm->crc, expected[458] | (expected[459] << 8));
}

TEST(NvmWrite, EmptyRecordGivesTheSmallestImage)
{
    qv_nvm rec{};
    rec.vcm_bits = 10;
    Blob blob(qv_nvm_binary_create(&rec));
    ASSERT_TRUE(blob);
    EXPECT_EQ(Bytes(*blob), (std::vector<uint8_t>{1, 1, 0, 0, 10, 0, 0, 0, 0xD2, 0xD4}));
}

// Without lsc the writer has to store 0, 0 as the grid size although the record says 7 and 5, or a
// reader would expect gains that the image does not hold.
TEST(NvmWrite, HandBuiltRecordWithoutGridsWritesNoGridSize)
{
    uint16_t af[4] = {300, 100, 50, 400};
    uint8_t x[2] = {10, 20}, y[2] = {30, 40};
    uint16_t awb[4][2] = {{100, 101}, {200, 201}, {300, 301}, {400, 401}};
    qv_nvm rec{};
    rec.af_count = 1;
    rec.vcm_bits = 16;
    for (int i = 0; i < 4; ++i) {
        // With one orientation a pointer to a single word is enough for af. The rows of awb hold
        // one value per light, and they are written row by row: 100, 101, 200, 201 and so on.
        rec.af[i] = &af[i];
        rec.awb[i] = awb[i];
    }
    rec.light_count = 2;
    rec.cie_x = x;
    rec.cie_y = y;
    rec.lsc_width = 7;  // but no shading entries
    rec.lsc_height = 5;
    Blob blob(qv_nvm_binary_create(&rec));
    ASSERT_TRUE(blob);
    ASSERT_EQ(blob->size, 8u + 30u);
    const auto w = Bytes(*blob);
    const std::vector<uint8_t> body = {1, 1, 1, 0, 16, 44, 1, 100, 0, 50, 0, 144, 1, 2, 10, 20, 30, 40, 0, 0,
                                       100, 0, 101, 0, 200, 0, 201, 0, 44, 1, 45, 1, 144, 1, 145, 1};
    EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 36), body);
    auto p = Parse(w);
    ASSERT_EQ(p->rc, 0) << p->err;
    EXPECT_EQ(p->nvm->awb[3][1], 401);
}

// A count above 0 with a null array must give null, not a read through that array. Both release
// functions must accept null as well.
TEST(NvmWrite, RefusesRecordsMissingArraysTheirCountsNeed)
{
    EXPECT_EQ(qv_nvm_binary_create(nullptr), nullptr);
    qv_nvm rec{};
    rec.af_count = 1;
    EXPECT_EQ(qv_nvm_binary_create(&rec), nullptr);
    rec.af_count = 0;
    rec.light_count = 1;
    EXPECT_EQ(qv_nvm_binary_create(&rec), nullptr);
    qv_nvm_binary_delete(nullptr);
    qv_nvm_deinit(nullptr);
}

}  // namespace
