// Tuning and calibration context: a tuning blob and an NVM written byte by byte from the record
// layouts and parsed by the characterisation and NVM parsers, then the context's copy, its lens
// table, the unit's shading and white-balance corrections and the makernote records that tell
// what was applied.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "oxa/tuning_context.h"
#include "qv/qv_cmc.h"
#include "qv/qv_mkn.h"
#include "qv/qv_nvm.h"
#include "support/nvm_builder.h"

namespace {

// Little-endian bytes of a record body (the bytes after its 8-byte header).
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(unsigned v) { b.push_back(uint8_t(v)); return *this; }
    Bytes& u16(unsigned v) { return u8(v).u8(v >> 8); }
    Bytes& i16(int v) { return u16(uint16_t(v)); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& i32(int32_t v) { return u32(uint32_t(v)); }
    Bytes& fill(size_t n) { b.insert(b.end(), n, 0); return *this; }
    Bytes& words(const std::vector<uint16_t>& w) { for (uint16_t v : w) u16(v); return *this; }
};

// An "OXAB" container of records, each padded to a multiple of 8 bytes, with its word checksum.
class TuningBlob {
public:
    void Add(uint16_t id, uint8_t version, const Bytes& body)
    {
        const size_t size = (8 + body.b.size() + 7) / 8 * 8;
        Bytes r;
        r.u32(uint32_t(size)).u8(version).u8(0).u16(id);
        r.b.insert(r.b.end(), body.b.begin(), body.b.end());
        r.fill(size - r.b.size());
        records_.insert(records_.end(), r.b.begin(), r.b.end());
    }
    std::vector<uint8_t> Blob() const
    {
        Bytes h;
        h.u32(0x4241584F).u32(uint32_t(24 + records_.size())).u32(0x13091302).u32(0x14012702).u32(0).u32(0);
        std::vector<uint8_t> out = h.b;
        out.insert(out.end(), records_.begin(), records_.end());
        uint32_t sum = 0;
        for (size_t i = 0; i < out.size(); i += 4)
            sum += uint32_t(out[i] | out[i + 1] << 8 | out[i + 2] << 16 | uint32_t(out[i + 3]) << 24);
        for (int i = 0; i < 4; ++i) out[20 + i] = uint8_t(sum >> (8 * i));
        return out;
    }

private:
    std::vector<uint8_t> records_;
};

constexpr uint8_t kW = 7, kH = 5;  // shading grid, the same as the NVM's
constexpr size_t kCells = size_t(kW) * kH;

// A camera unit: characterisation and private records of the tuning blob, and its NVM. The
// module's planes are R Gr Gb B (code 1), the sensor's B Gb Gr R (code 2).
struct Unit {
    // Characterisation.
    uint16_t sensor_bayer = 2, module_bayer = 1, module_flip = 0, shading_option = 0;
    uint16_t shading_type = 2;
    uint16_t active_tables = 2;
    std::array<uint16_t, 4> black = {16 << 8, 16 << 8, 16 << 8, 16 << 8};  // in the sensor's order
    struct Golden {
        uint16_t x, y, red_gain, blue_gain;
    };
    // Light B (about 4000 K) first, light A (about 2850 K) second: matched by chromaticity.
    std::vector<Golden> golden = {{24932, 24706, 512, 512}, {29342, 26685, 512, 512}};
    uint16_t wp_red = 700, wp_blue = 500;
    std::vector<std::array<uint16_t, 2>> wp_pairs = {{800, 600}, {60000, 100}};
    bool with_optics = true;
    // Private records.
    int af_flags = 0xA;  // -1: no record 259
    uint16_t awb_mode = 3;
    std::vector<std::array<uint16_t, 13>> awb_items = {
        {1000, 1000, 3000, 2000, 4000, 60000, 5000, 0, 0, 0, 0, 0, 0},
        {30000, 1000, 3000, 2000, 4000, 60000, 5000, 0, 0, 0, 0, 0, 0},
        {3400, 1000, 3000, 2000, 4000, 60000, 5000, 0, 0, 0, 0, 0, 0},
    };
    int sa_mode = -1;  // -1: no record 262
    // NVM: light A then light B.
    qvtest::NvmContent nvm;

    Unit()
    {
        nvm.focus = {qvtest::NvmFocus{320, 120, 100, 400}};
        nvm.w = kW;
        nvm.h = kH;
        // Module order R, G, G, B; black level 16: A gives ratios 288 / 256 and 240 / 256, B
        // gives 360 / 256 and 192 / 256 against golden gains of 0.5.
        nvm.lights.push_back(qvtest::BowlLight(kW, kH, 8, 40, 2, {304, 528, 528, 256}, 206, 159));
        nvm.lights.push_back(qvtest::BowlLight(kW, kH, 8, 60, 3, {376, 528, 528, 208}, 128, 124));
    }

    std::vector<uint8_t> Blob() const
    {
        TuningBlob w;
        w.Add(2, 100, Bytes().u16(4208).u16(3120).u16(10).u16(sensor_bayer));
        w.Add(3, 100, Bytes().u32(1).u32(0).u32(0x10000).words({black[0], black[1], black[2], black[3]}));
        Bytes active;
        active.u16(shading_type).u16(active_tables).u16(kW).u16(kH);
        for (int n = 0; n < active_tables; ++n)
            active.u16(0x0101).u16(0x0202).u32(0x03030303).words(std::vector<uint16_t>(4 * kCells, 1111));
        w.Add(10, 100, active);
        // Reference set: light 2 then light 1, every gain 4096.
        Bytes reference;
        reference.u16(2).u16(kW).u16(kH);
        reference.u16(2).u16(10).u16(20).u32(0x30000).words(std::vector<uint16_t>(4 * kCells, 4096));
        reference.u16(1).u16(11).u16(21).u32(0x30001).words(std::vector<uint16_t>(4 * kCells, 4096));
        w.Add(11, 100, reference);
        if (with_optics) {
            // Lens calibration: p(x) = 2x + 80 through (10, 100) and (110, 300), no offset mode.
            Bytes o;
            o.u8(0).u8(1).fill(14).u16(7).u16(15);
            for (uint16_t a : {100, 80, 60, 40, 20, 10, 5}) o.u16(a);  // offsets 28..40: entries 8..2
            o.u16(10).u16(110).u16(130).fill(4).i16(100).i16(300).i32(1023).i32(0);
            o.fill(6).u16(0);  // no f-numbers
            w.Add(13, 100, o);
        }
        Bytes lights;
        lights.u16(0).u16(uint16_t(golden.size()));
        for (const Golden& g : golden) lights.u16(g.x).u16(g.y).u16(g.red_gain).u16(g.blue_gain);
        w.Add(15, 100, lights);
        Bytes wp;
        wp.u16(wp_red).u16(wp_blue).u16(uint16_t(wp_pairs.size()));
        for (const auto& p : wp_pairs) wp.u16(p[0]).u16(p[1]);
        w.Add(16, 100, wp);
        w.Add(17, 101, Bytes().u16(0).u16(module_bayer).u16(module_flip).u16(shading_option));
        if (af_flags >= 0) w.Add(259, 100, Bytes().u16(uint16_t(af_flags)).fill(30));
        // Record 260: mode, module parameters, counts A = 0, B = 1, C = 0, D = 0, one sub-table.
        Bytes awb;
        awb.u16(awb_mode).fill(60).u16(0).u16(1).u16(0).u16(0);
        awb.u16(7).u16(8).u16(uint16_t(awb_items.size()));
        for (const auto& item : awb_items) awb.words(std::vector<uint16_t>(item.begin(), item.end()));
        w.Add(260, 100, awb);
        if (sa_mode >= 0) w.Add(262, 101, Bytes().fill(8).u16(uint16_t(sa_mode)));
        return w.Blob();
    }
};

struct Makernote {
    qv_mkn* h = qv_mkn_init(1, 56000, 0x1B000);
    ~Makernote() { qv_mkn_uninit(h); }
    // The payload of record `name` of `format`, or nothing when absent.
    template <typename T>
    std::vector<T> Get(uint8_t format, uint16_t name)
    {
        qv_binary_data blob = qv_mkn_prepare(h, 0);
        qv_mkn_record_header q{0, format, 0, name};
        if (qv_mkn_get_record(&blob, nullptr, &q, nullptr) != 0) return {};
        std::vector<T> out(q.size / sizeof(T));
        if (qv_mkn_get_record(&blob, nullptr, &q, out.data()) != 0) return {};
        return out;
    }
    std::vector<int16_t> Source() { return Get<int16_t>(QV_MKN_FORMAT_S16, OXA_MKN_SHADING_SOURCE); }
};

// Parses the unit's blob and NVM and builds a context from them.
struct Built {
    std::vector<uint8_t> blob, nvm_bytes;
    qv_cmc_t* cmc = nullptr;
    qv_nvm* nvm = nullptr;
    oxa_tuning_context* ctx = nullptr;
    Makernote mkn;

    explicit Built(const Unit& u, bool with_nvm = true)
    {
        blob = u.Blob();
        qv_binary_data b{blob.data(), uint32_t(blob.size())};
        cmc = qv_cmc_parser_init(&b);
        EXPECT_NE(cmc, nullptr) << "the characterisation parser refused the fixture";
        if (with_nvm) {
            nvm_bytes = qvtest::LibraryNvm(u.nvm);
            qv_binary_data n = qvtest::NvmView(nvm_bytes);
            EXPECT_EQ(qv_nvm_parse(&n, &nvm), 0) << "the NVM parser refused the fixture";
        }
        ctx = oxa_tuning_context_init(&b, nvm, cmc, mkn.h, nullptr);
    }
    ~Built()
    {
        oxa_tuning_context_deinit(ctx);
        qv_nvm_deinit(nvm);
        qv_cmc_parser_deinit(cmc);
    }
    uint16_t Active(const qv_cmc_t* c, int table, int plane, size_t cell) const
    {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(c->active_shading) + 16 + table * (8 + 8 * kCells);
        const uint8_t* g = t + 8 + 2 * (plane * kCells + cell);
        return uint16_t(g[0] | g[1] << 8);
    }
    uint16_t ActiveWord(const qv_cmc_t* c, int table, size_t byte) const
    {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(c->active_shading) + 16 + table * (8 + 8 * kCells);
        return uint16_t(t[byte] | t[byte + 1] << 8);
    }
    std::vector<uint16_t> Item(int k) const
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(ctx->records->awb_tables[0].items) + 26 * k;
        std::vector<uint16_t> w(13);
        for (int i = 0; i < 13; ++i) w[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
        return w;
    }
};

std::vector<uint16_t> Words(const std::array<uint16_t, 13>& a) { return std::vector<uint16_t>(a.begin(), a.end()); }

TEST(TuningContext, WithoutTuningBlobDefaultsOnly)
{
    Makernote mkn;
    for (const qv_binary_data& none : {qv_binary_data{nullptr, 16}, qv_binary_data{&mkn, 0}}) {
        oxa_tuning_context* ctx = oxa_tuning_context_init(&none, nullptr, nullptr, mkn.h, nullptr);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->cmc, nullptr);
        EXPECT_EQ(ctx->lens_table, nullptr);
        ASSERT_NE(ctx->records, nullptr);
        EXPECT_EQ(ctx->records->sa_mode, 65535);  // a default of the private records
        oxa_tuning_context_deinit(ctx);
    }
    EXPECT_EQ(mkn.Source(), std::vector<int16_t>{-1});
    oxa_tuning_context_deinit(nullptr);
}

TEST(TuningContext, OwnCopyAndLensTableFromCalibrationAndNvm)
{
    Unit u;
    Built b(u);
    ASSERT_NE(b.ctx, nullptr);
    ASSERT_NE(b.ctx->cmc, nullptr);
    EXPECT_NE(b.ctx->cmc, b.cmc);
    EXPECT_NE(b.ctx->cmc->active_shading, b.cmc->active_shading);
    ASSERT_NE(b.ctx->lens_table, nullptr);
    // NVM a = 320, b = 120 on the calibration's abscissas: 2x + 100, margin 40.
    const int32_t expected[10] = {60, 100, 110, 120, 140, 180, 220, 260, 300, 360};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.ctx->lens_table->position[i], expected[i]) << i;
    EXPECT_EQ(b.ctx->lens_table->from_nvm, 1);
}

TEST(TuningContext, Record259WithoutSourceBitsGivesTheDefaultTable)
{
    Unit u;
    u.af_flags = 0x1;
    Built b(u);
    ASSERT_NE(b.ctx->lens_table, nullptr);
    const int32_t expected[10] = {79, 154, 164, 173, 179, 200, 232, 392, 457, 457};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.ctx->lens_table->position[i], expected[i]) << i;
    EXPECT_EQ(b.ctx->lens_table->from_nvm, 1);
}

// Gain of the NVM's bowl light at plane p (in module order) and cell (x, y): centre + p +
// step x (dx^2 + dy^2), stored with 8 fraction bits.
unsigned Bowl(unsigned centre, unsigned step, int p, int x, int y)
{
    const int dx = x - kW / 2, dy = y - kH / 2;
    return centre + p + step * (dx * dx + dy * dy);
}

TEST(TuningContext, BicubicShadingMultipliesTheUnitsGainsIntoTheCopy)
{
    Unit u;
    u.shading_option = 1;
    Built b(u);
    const qv_cmc_t* c = b.ctx->cmc;
    ASSERT_NE(c, nullptr);
    // Table 0 is light 2 (centre 60, step 3), table 1 light 1 (centre 40, step 2). The sensor's
    // plane q is the module's plane 3 - q; with gains v / 256 + 1 over 4096: 4096 + 16 v.
    struct Cell {
        int x, y;
    };
    for (const Cell cell : {Cell{3, 2}, Cell{0, 0}, Cell{6, 4}, Cell{5, 1}})
        for (int q = 0; q < 4; ++q) {
            const size_t i = size_t(cell.y) * kW + cell.x;
            EXPECT_EQ(b.Active(c, 0, q, i), 4096 + 16 * Bowl(60, 3, 3 - q, cell.x, cell.y)) << q;
            EXPECT_EQ(b.Active(c, 1, q, i), 4096 + 16 * Bowl(40, 2, 3 - q, cell.x, cell.y)) << q;
        }
    EXPECT_EQ(b.Active(c, 1, 0, 2 * kW + 3), 4784);  // centre of light 1, module plane 3: 40 + 3
    // Header words come from the reference tables.
    EXPECT_EQ(b.ActiveWord(c, 0, 0), 10);
    EXPECT_EQ(b.ActiveWord(c, 1, 2), 21);
    EXPECT_EQ(b.mkn.Source(), std::vector<int16_t>{1});
    // The engine's characterisation stays as tuned.
    EXPECT_EQ(b.Active(b.cmc, 0, 0, 0), 1111);
}

TEST(TuningContext, ShadingVariantChoice)
{
    struct Case {
        const char* name;
        uint16_t option;
        int sa_mode;
        int16_t source;
    };
    const Case cases[] = {
        {"fit by default", 0, -1, 0},
        {"bicubic by the shading option", 1, -1, 1},
        {"bicubic by the shading adaptor's mode", 0, 1, 1},
        {"fit with another mode", 2, 0, 0},
    };
    for (const Case& k : cases) {
        Unit u;
        u.shading_option = k.option;
        u.sa_mode = k.sa_mode;
        Built b(u);
        EXPECT_EQ(b.mkn.Source(), std::vector<int16_t>{k.source}) << k.name;
        // The fit of a bowl is the bowl again, up to rounding in single precision.
        const size_t centre = 2 * kW + 3;
        EXPECT_NEAR(b.Active(b.ctx->cmc, 1, 0, centre), 4784, 1) << k.name;
        EXPECT_NEAR(b.Active(b.ctx->cmc, 0, 3, 0), 4096 + 16 * Bowl(60, 3, 0, 0, 0), 1) << k.name;
    }
}

TEST(TuningContext, ShadingLeftAsTunedWhenItCannotBeCorrected)
{
    struct Case {
        const char* name;
        uint16_t type;
        uint8_t nvm_w;
        bool with_nvm;
    };
    const Case cases[] = {
        {"no NVM", 2, kW, false},
        {"type 1 tables are not made from NVM", 1, kW, true},
        {"NVM grid wider than the shading grid (bicubic)", 2, 9, true},
    };
    for (const Case& k : cases) {
        Unit u;
        u.shading_type = k.type;
        u.shading_option = 1;
        if (k.nvm_w != kW) {
            u.nvm.w = k.nvm_w;
            for (auto& l : u.nvm.lights) l = qvtest::BowlLight(k.nvm_w, kH, 8, 40, 2, l.awb, l.cie_x, l.cie_y);
        }
        Built b(u, k.with_nvm);
        ASSERT_NE(b.ctx->cmc, nullptr) << k.name;
        EXPECT_EQ(b.mkn.Source(), std::vector<int16_t>{-1}) << k.name;
        EXPECT_EQ(b.Active(b.ctx->cmc, 0, 0, 0), 1111) << k.name;
        EXPECT_EQ(b.Active(b.ctx->cmc, 1, 3, kCells - 1), 1111) << k.name;
    }
}

TEST(TuningContext, SingleTableTypeSetsTheFlagWordToOne)
{
    Unit u;
    u.shading_type = 0;
    Built b(u);
    EXPECT_EQ(b.ctx->cmc->active_shading->table_count, 1);
    EXPECT_EQ(b.cmc->active_shading->table_count, 2);  // the engine's copy keeps its word
    EXPECT_EQ(b.mkn.Source(), std::vector<int16_t>{-1});

    // A set without tables keeps its word: the record holds no table for readers to count.
    Unit empty;
    empty.shading_type = 0;
    empty.active_tables = 0;
    Built e(empty);
    ASSERT_NE(e.ctx->cmc->active_shading, nullptr);
    EXPECT_EQ(e.ctx->cmc->active_shading->table_count, 0);
}

TEST(TuningContext, WhiteBalanceScaledByTheUnitsSensitivity)
{
    Unit u;
    Built b(u);
    // Light A (lowest temperature): 1.125 and 0.9375, so 1152 and 960. Light B: 1.40625 and 0.75,
    // bounded to 1.35 and 0.8, so 1382 and 819.
    EXPECT_EQ(b.Item(0), (std::vector<uint16_t>{1000, 1125, 2812, 2250, 3750, 65535, 4687, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b.Item(1), (std::vector<uint16_t>{30000, 1349, 2399, 2699, 3199, 65535, 3999, 0, 0, 0, 0, 0, 0}));
    // Between the two lights the gains lie between theirs.
    const std::vector<uint16_t> mid = b.Item(2);
    EXPECT_GT(mid[1], 1125);
    EXPECT_LT(mid[1], 1349);
    EXPECT_LT(mid[2], 2812);
    EXPECT_GT(mid[2], 2399);

    std::vector<uint16_t> tuned;
    for (const auto& item : u.awb_items)
        for (uint16_t w : item) tuned.push_back(w);
    EXPECT_EQ(b.mkn.Get<uint16_t>(QV_MKN_FORMAT_U16, OXA_MKN_WB_ITEMS_TUNED), tuned);
    std::vector<uint16_t> corrected;
    for (int k = 0; k < 3; ++k)
        for (uint16_t w : b.Item(k)) corrected.push_back(w);
    EXPECT_EQ(b.mkn.Get<uint16_t>(QV_MKN_FORMAT_U16, OXA_MKN_WB_ITEMS_CORRECTED), corrected);

    // 5500 K lies above both lights: light B alone, before the bounds.
    EXPECT_EQ(b.mkn.Get<float>(QV_MKN_FORMAT_FLOAT, OXA_MKN_WB_UNIT_RATIOS),
              (std::vector<float>{1.40625f, 0.75f, 1.40625f, 0.75f}));
    const qv_cmc_t* c = b.ctx->cmc;
    EXPECT_EQ(c->white_point->red, 944);   // 700 x 1382 >> 10
    EXPECT_EQ(c->white_point->blue, 399);  // 500 x 819 >> 10
    EXPECT_EQ(c->white_point_pairs[0].red, 1079);
    EXPECT_EQ(c->white_point_pairs[0].blue, 479);
    EXPECT_EQ(c->white_point_pairs[1].red, 65535);
    EXPECT_EQ(c->white_point_pairs[1].blue, 79);
    EXPECT_EQ(b.cmc->white_point->red, 700);  // the engine's copy is untouched
}

TEST(TuningContext, ImplausibleRatiosCountAsOne)
{
    // Golden red gain 0.25 makes light A's red ratio 2.25: both its ratios become 1.0, so an
    // item below every light keeps its values (x 1024 >> 10).
    Unit u;
    u.golden[1].red_gain = 256;
    u.golden[0].blue_gain = 0;  // and a golden gain of 0 gives no ratio for light B
    Built b(u);
    EXPECT_EQ(b.Item(0), Words(u.awb_items[0]));
    EXPECT_EQ(b.Item(1), Words(u.awb_items[1]));
    EXPECT_EQ(b.mkn.Get<float>(QV_MKN_FORMAT_FLOAT, OXA_MKN_WB_UNIT_RATIOS), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_FALSE(b.mkn.Get<uint16_t>(QV_MKN_FORMAT_U16, OXA_MKN_WB_ITEMS_CORRECTED).empty());
}

TEST(TuningContext, LightsMatchOnlyWithinTheDistance)
{
    struct Case {
        const char* name;
        int shift;  // of the golden x of light A, in 1/65536
        bool a_matched;
    };
    const Case cases[] = {
        {"0.0049 apart", 321, true},
        {"0.0051 apart", 334, false},
    };
    for (const Case& k : cases) {
        Unit u;
        u.golden[1].x = uint16_t(u.golden[1].x + k.shift);
        Built b(u);
        // The coldest item takes light A when it matched, else light B alone.
        EXPECT_EQ(b.Item(0)[1], k.a_matched ? 1125 : 1349) << k.name;
    }
    // No light matches: the items stay as tuned and records 123 and 125 are not written.
    Unit u;
    u.golden[0].x = uint16_t(u.golden[0].x + 400);
    u.golden[1].x = uint16_t(u.golden[1].x + 400);
    Built b(u);
    EXPECT_EQ(b.Item(0), Words(u.awb_items[0]));
    EXPECT_TRUE(b.mkn.Get<uint16_t>(QV_MKN_FORMAT_U16, OXA_MKN_WB_ITEMS_CORRECTED).empty());
    EXPECT_TRUE(b.mkn.Get<float>(QV_MKN_FORMAT_FLOAT, OXA_MKN_WB_UNIT_RATIOS).empty());
    EXPECT_FALSE(b.mkn.Get<uint16_t>(QV_MKN_FORMAT_U16, OXA_MKN_WB_ITEMS_TUNED).empty());
    EXPECT_EQ(b.ctx->cmc->white_point->red, 700);
}

TEST(TuningContext, NothingCorrectedWhenALightSitsAtItsBlackLevel)
{
    // The sensor's first level is blue (code 2): 208 is light B's blue value.
    Unit u;
    u.black[0] = 208 << 8;
    Built b(u);
    EXPECT_EQ(b.Item(0), Words(u.awb_items[0]));
    EXPECT_TRUE(b.mkn.Get<uint16_t>(QV_MKN_FORMAT_U16, OXA_MKN_WB_ITEMS_CORRECTED).empty());
    EXPECT_EQ(b.ctx->cmc->white_point->blue, 500);
}

TEST(TuningContext, WhiteBalanceNeedsModeThree)
{
    Unit u;
    u.awb_mode = 2;
    Built b(u);
    EXPECT_EQ(b.Item(0), Words(u.awb_items[0]));
    EXPECT_TRUE(b.mkn.Get<uint16_t>(QV_MKN_FORMAT_U16, OXA_MKN_WB_ITEMS_CORRECTED).empty());
    EXPECT_FALSE(b.mkn.Get<uint16_t>(QV_MKN_FORMAT_U16, OXA_MKN_WB_ITEMS_TUNED).empty());
}

TEST(TuningContext, WithoutCharacterisationOnlyTheRecordsAndTheLensTable)
{
    // The blob carries data but the engine has no characterisation: no copy, no correction,
    // the lens table from the NVM alone and the tuned white-balance items still recorded.
    Unit u;
    std::vector<uint8_t> blob = u.Blob();
    qv_binary_data b{blob.data(), uint32_t(blob.size())};
    std::vector<uint8_t> nvm_bytes = qvtest::LibraryNvm(u.nvm);
    qv_binary_data n = qvtest::NvmView(nvm_bytes);
    qv_nvm* nvm = nullptr;
    ASSERT_EQ(qv_nvm_parse(&n, &nvm), 0);
    Makernote mkn;
    oxa_tuning_context* ctx = oxa_tuning_context_init(&b, nvm, nullptr, mkn.h, nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->cmc, nullptr);
    ASSERT_NE(ctx->lens_table, nullptr);
    EXPECT_EQ(ctx->lens_table->from_nvm, 1);
    // NVM a = 320, b = 120 on the built-in abscissas, less 80.
    EXPECT_EQ(ctx->lens_table->position[1], -8);
    EXPECT_EQ(ctx->lens_table->position[9], 308);
    EXPECT_EQ(mkn.Source(), std::vector<int16_t>{-1});
    EXPECT_EQ(mkn.Get<uint16_t>(QV_MKN_FORMAT_U16, OXA_MKN_WB_ITEMS_TUNED).size(), 3u * 13);
    EXPECT_TRUE(mkn.Get<uint16_t>(QV_MKN_FORMAT_U16, OXA_MKN_WB_ITEMS_CORRECTED).empty());
    oxa_tuning_context_deinit(ctx);
    qv_nvm_deinit(nvm);
}

}  // namespace
