// Parameter adaptor: gains, saturation, black levels by bracketing and Bayer placement, colour
// matrices and the record-264 set, through qv_oxa_pa_run on small hand-written tunings.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "oxa/pa/pa.h"
#include "oxa/statistics_colour.h"
#include "qv/qv_cmc.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_pa.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"

namespace {

using qvtest::BlackLevel;
using qvtest::Bytes;

struct PaTuning {
    uint16_t bayer_order = 0;
    // One entry at 10000 microseconds and gain 1.0 in 16.16 fixed point. Being single, it applies
    // at any other exposure as well.
    std::vector<BlackLevel> black = {{10000, 0x10000, {10, 20, 30, 40}}};
    bool with_263 = false;
    uint16_t enable_263 = 1;
    std::vector<std::pair<uint16_t, uint16_t>> pairs_263;
    uint32_t matrices_264 = 0; // 0: no record 264
    uint16_t enable_264 = 1;
    bool with_lut = false;     // record 27: 2 x 2 planes, entries at (0.5, 0.5) of 1000 and (0.7, 0.5) of 2000
};

std::vector<uint8_t> Blob(const PaTuning& t)
{
    qvtest::TuningBlobWriter w;
    w.Add(2, 100, qvtest::SensorPayload(4208, 3120, 10, t.bayer_order));
    w.Add(3, 100, qvtest::BlackLevelPayload(t.black));
    qvtest::ColourMatrix m{};
    m.x256 = 128;
    m.y256 = 128;
    // Fixed point with 65536 for 1.0, so the first element reads back as 2.0. The two matrices are
    // equal, so a choice or blend between them cannot change the result.
    m.first = {65536 * 2, 0, 0, 0, 65536, 0, 0, 0, 65536};
    m.second = m.first;
    w.Add(18, 100, qvtest::ColourMatricesPayload({m}, {}));
    if (t.with_263) {
        Bytes b;
        b.u16(t.enable_263).u16(static_cast<uint16_t>(t.pairs_263.size()));
        for (const auto& p : t.pairs_263)
            b.u16(p.first).u16(p.second);
        w.Add(263, 100, b);
    }
    if (t.with_lut) {
        std::vector<qvtest::PlaneEntry> entries;
        const float at[2] = {0.5f, 0.7f};
        for (int e = 0; e < 2; ++e) {
            qvtest::PlaneEntry p{};
            const float chromaticity[5] = {5000.0f, at[e], 0.5f, at[e], 0.5f};
            std::memcpy(p.item.data(), chromaticity, sizeof chromaticity);
            // All 12 cells of the 3 planes of 2 x 2 hold one number, 1000 for the first entry and
            // 2000 for the second, so the output depends on the weights of the entries and not on
            // the cell read.
            p.grid.assign(3 * 2 * 2, uint16_t(1000 * (e + 1)));
            entries.push_back(p);
        }
        w.Add(27, 100, qvtest::Record27Payload(3, 2, 2, entries));
    }
    if (t.matrices_264 != 0) {
        // 3 on the diagonal differs from the 2 of record 18, so a test can tell which record
        // supplied the matrix.
        qvtest::PaEntry e{{5000.0f, 0.5f, 0.5f, 0.5f, 0.5f}, {3, 0, 0, 0, 3, 0, 0, 0, 3}, {}};
        std::vector<uint32_t> keys;
        for (uint32_t k = 0; k < t.matrices_264; ++k) {
            keys.push_back(1000 + k);
            // Matrix k carries k in its first element, so the flat index 9 * k must read k; its
            // key is 1000 + k.
            e.further.push_back({static_cast<float>(k), 0, 0, 0, 1, 0, 0, 0, 1});
        }
        w.Add(264, 100, qvtest::PaPayload(t.enable_264, keys, {e}));
    }
    return w.Blob();
}

// An engine on a hand-written tuning, with the parser, makernote and frame it works with. Pa owns
// them all, and the tuning bytes live as a member because tuning_ refers to them without holding
// them.
class Pa {
public:
    explicit Pa(const PaTuning& t) : bytes_(Blob(t))
    {
        tuning_ = qvtest::View(bytes_);
        cmc_ = qv_cmc_parser_init(&tuning_);
        mkn_ = qv_mkn_init(1, 56000, 0);
        h_ = qv_oxa_init(&tuning_, nullptr, nullptr, 16, 12, 2, cmc_, mkn_);
    }
    ~Pa()
    {
        // The engine goes first because it was given the parser and the makernote.
        qv_oxa_deinit(h_);
        qv_cmc_parser_deinit(cmc_);
        qv_mkn_uninit(mkn_);
    }
    qv_oxa_pa_results* Run(const qv_oxa_pa_input& in)
    {
        qv_oxa_pa_results* out = nullptr;
        EXPECT_EQ(qv_oxa_pa_run(h_, &in, &out), 0);
        return out;
    }
    void Frame(uint8_t level)
    {
        frame_.add_entry(0);
        frame_.add_rgbs(16, 12, {level, level, level, level, 0});
        ASSERT_EQ(qv_oxa_statistics_set(h_, frame_.input()), 0);
    }
    // The floats of a makernote record.
    std::vector<float> Record(uint16_t name)
    {
        // Two calls: the first passes no destination and gets the size in bytes through q, the
        // second copies into v, which holds size / 4 floats. A record that is not found comes back
        // as an empty vector.
        qv_binary_data blob = qv_mkn_prepare(mkn_, 0);
        qv_mkn_record_header q{0, QV_MKN_FORMAT_FLOAT, 0, name};
        if (qv_mkn_get_record(&blob, nullptr, &q, nullptr) != 0)
            return {};
        std::vector<float> v(q.size / 4);
        if (!v.empty())
            qv_mkn_get_record(&blob, nullptr, &q, v.data());
        return v;
    }
    qv_oxa_handle* h_ = nullptr;

private:
    std::vector<uint8_t> bytes_;
    qv_binary_data tuning_{};
    qv_cmc_t* cmc_ = nullptr;
    qv_mkn* mkn_ = nullptr;
    qvtest::StatsFrame frame_;
};

qv_oxa_awb_results Awb(float r, float b)
{
    return qv_oxa_awb_results{r, b, r, b, 5000, 0.0f};
}

TEST(Pa, GainsFromTheFinalPointTimesTheFactors)
{
    Pa pa{PaTuning{}};
    // The gains are 1, 1/r, 1/b, 1, divided by the smallest of them so that none falls below 1.
    // For r = 2 and b = 1.5 that is {1, 0.5, 0.667, 1} / 0.5 = {2, 1, 1.333, 2}.
    struct Case {
        float r, b;
        std::array<float, 4> gains;
    } cases[] = {
        {0.5f, 0.8f, {1.0f, 2.0f, 1.25f, 1.0f}},
        {2.0f, 1.5f, {2.0f, 1.0f, 2.0f / 1.5f, 2.0f}},
        {1.0f, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        const qv_oxa_awb_results awb = Awb(c.r, c.b);
        qv_oxa_pa_input in{&awb, nullptr, nullptr};
        qv_oxa_pa_results* out = pa.Run(in);
        ASSERT_NE(out, nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(out->wb_gains[k], c.gains[k]) << c.r << " " << c.b << " gain " << k;
    }
    const qv_oxa_awb_results awb = Awb(0.5f, 0.8f);
    const float factors[4] = {1.0f, 1.1f, 0.9f, 2.0f};
    qv_oxa_pa_results* out = pa.Run({&awb, nullptr, factors});
    EXPECT_FLOAT_EQ(out->wb_gains[1], 2.2f);
    EXPECT_FLOAT_EQ(out->wb_gains[2], 1.125f);
    EXPECT_FLOAT_EQ(out->wb_gains[3], 2.0f);
}

TEST(Pa, AbsentInputsKeepWhatTheyFeed)
{
    Pa pa{PaTuning{}};
    const qv_oxa_awb_results awb = Awb(0.5f, 0.8f);
    const qv_oxa_exposure_record ex{10000, 1.0f, 1.0f, 0.0f, 10000, 0, {}, 100};
    qv_oxa_pa_results* out = pa.Run({&awb, &ex, nullptr});
    ASSERT_NE(out, nullptr);
    // A copy, so that the comparison below holds up even if the next run writes into the same
    // result.
    const qv_oxa_pa_results before = *out;
    EXPECT_FLOAT_EQ(before.color_matrix[0], 2.0f);  // the single light's matrix
    EXPECT_FLOAT_EQ(before.black_level[0], 10.0f / 256.0f);
    EXPECT_FLOAT_EQ(before.mean_level, 0.5f);       // no frame record
    out = pa.Run({nullptr, nullptr, nullptr});
    // Compared byte for byte: white balance feeds the gains and the matrix, the exposure feeds the
    // black levels, and a null input leaves its part as it was.
    EXPECT_EQ(std::memcmp(out->wb_gains, before.wb_gains, sizeof before.wb_gains), 0);
    EXPECT_EQ(std::memcmp(out->color_matrix, before.color_matrix, sizeof before.color_matrix), 0);
    EXPECT_EQ(std::memcmp(out->black_level, before.black_level, sizeof before.black_level), 0);
    EXPECT_EQ(out->lut, nullptr);
}

TEST(Pa, RunArgumentsAndAbsentModule)
{
    Pa pa{PaTuning{}};
    qv_oxa_pa_input in{};
    // Any non-null address will do; it is there so that the null seen afterwards proves the call
    // cleared it.
    qv_oxa_pa_results* out = reinterpret_cast<qv_oxa_pa_results*>(&in);
    EXPECT_EQ(qv_oxa_pa_run(pa.h_, nullptr, &out), 32);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(qv_oxa_pa_run(pa.h_, &in, nullptr), 32);
    // Without a characterisation there is no module.
    qv_oxa_handle* bare = qv_oxa_init(nullptr, nullptr, nullptr, 16, 12, 1, nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    out = reinterpret_cast<qv_oxa_pa_results*>(&in);
    EXPECT_EQ(qv_oxa_pa_run(bare, &in, &out), 8);
    EXPECT_EQ(out, nullptr);
    qv_oxa_deinit(bare);
}

TEST(Pa, SaturationFollowsTheBrightnessPairs)
{
    // Pairs {key, factor x 100} as little-endian u16.
    const std::vector<uint8_t> pairs = {100, 0, 80, 0, 44, 1, 120, 0};  // {100, 80}, {300, 120}
    // Between two keys the percent is linear: at 150, 80 + 50 * 40 / 200 = 90. Outside the keys
    // the nearest end holds, 80 at 50 and 120 at 400.
    struct Case {
        uint16_t b;
        uint32_t value;
    } cases[] = {{200, 100}, {50, 80}, {400, 120}, {100, 80}, {300, 120}, {150, 90}};
    for (const Case& c : cases)
        EXPECT_EQ(pa_saturation_value(pairs.data(), 2, c.b), c.value) << c.b;
    // No pairs means 100 percent, which leaves the saturation unchanged.
    EXPECT_EQ(pa_saturation_value(pairs.data(), 0, 200), 100u);
    // A falling curve stays right in unsigned arithmetic: {0, 150}, {1000, 50} at 500 gives 100.
    const std::vector<uint8_t> falling = {0, 0, 150, 0, 0xE8, 3, 50, 0};
    EXPECT_EQ(pa_saturation_value(falling.data(), 2, 500), 100u);

    PaTuning off;
    off.with_263 = true;
    off.enable_263 = 0;
    // If these pairs were used, the factor would be 0.5 at any brightness up to 60000, so 1.0
    // shows that the enable flag was obeyed. The factor is logged all the same.
    off.pairs_263 = {{0, 50}, {60000, 50}};
    Pa pa{off};
    const qv_oxa_exposure_record ex{10000, 1.0f, 1.0f, 0.0f, 10000, 0, {}, 100};
    EXPECT_FLOAT_EQ(pa.Run({nullptr, &ex, nullptr})->saturation_factor, 1.0f);
    EXPECT_EQ(pa.Record(PA_MKN_SATURATION), std::vector<float>{1.0f});
}

TEST(Pa, SaturationIsReducedInTheDark)
{
    // At levels 3 and 5 the factor is 0.5, from 20 on it is 1, and it is linear between 5 and 20:
    // level 13 gives 0.5 + 8/15 * 0.5 = 0.767.
    struct Case {
        uint8_t level;
        float factor;
    } cases[] = {{5, 0.5f}, {3, 0.5f}, {13, 0.5f + 8.0f / 15.0f * 0.5f}, {20, 1.0f}, {120, 1.0f}};
    for (const Case& c : cases) {
        // A new engine for each case, so no earlier frame can affect the level; the frame must be
        // set before the run that reads it.
        Pa pa{PaTuning{}};
        pa.Frame(c.level);
        const qv_oxa_awb_results awb = Awb(1.0f, 1.0f);
        qv_oxa_pa_results* out = pa.Run({&awb, nullptr, nullptr});
        EXPECT_FLOAT_EQ(out->saturation_factor, c.factor) << int(c.level);
        EXPECT_NEAR(out->mean_level, c.level / 256.0f, 1e-6f) << int(c.level);
    }
}

TEST(Pa, BlackLevelsBracketTheExposure)
{
    auto entry = [](uint32_t t, uint32_t g, uint16_t v) {
        qv_cmc_black_level_entry e{};
        for (int i = 0; i < 4; ++i) {
            // The time and the gain sit in the reserved bytes, both little-endian: bytes 0 to 3
            // and 4 to 7.
            e.reserved[i] = uint8_t(t >> (8 * i));
            e.reserved[4 + i] = uint8_t(g >> (8 * i));
        }
        // The channels lie 256 apart at each corner, and interpolation keeps that distance, hence
        // the levels[0] + 768 checked in levels[3].
        for (int k = 0; k < 4; ++k)
            e.levels[k] = uint16_t(v + k * 256);
        return e;
    };
    // Four corners: (10 ms, 1x) 1000, (10 ms, 3x) 3000, (30 ms, 1x) 5000, (30 ms, 3x) 9000.
    const std::vector<qv_cmc_black_level_entry> corners = {entry(10000, 0x10000, 1000), entry(10000, 0x30000, 3000),
                                                           entry(30000, 0x10000, 5000), entry(30000, 0x30000, 9000)};
    // Time and gain are held to the table's range before blending: at 20 ms and gain 5 the 3x
    // entries are used, (3000 + 9000) / 2 = 6000.
    struct Case {
        const char* what;
        std::vector<qv_cmc_black_level_entry> table;
        uint32_t t, g;
        uint16_t level0;
    } cases[] = {
        {"centre: bilinear", corners, 20000, 0x20000, 4500},  // (2000 + 7000) / 2
        {"a corner itself", corners, 10000, 0x30000, 3000},
        {"below every time: C and D only", corners, 5000, 0x20000, 2000},  // the 10 ms pair at 2x
        {"above every gain: the upper edge", corners, 20000, 0x50000, 6000},
        {"a single entry", {entry(10000, 0x10000, 777)}, 99999, 0x80000, 777},
        {"no entry", {}, 10000, 0x10000, 0},
        {"equal keys: the later entry", {entry(10000, 0x10000, 100), entry(10000, 0x10000, 200)}, 10000, 0x10000, 200},
    };
    for (const Case& c : cases) {
        // Filled with 1, so the empty table has to write its 0 and not just leave the array alone.
        uint16_t levels[4] = {1, 1, 1, 1};
        pa_black_levels_bracket(c.table.empty() ? nullptr : c.table.data(), uint32_t(c.table.size()), {c.t, c.g},
                                levels);
        EXPECT_EQ(levels[0], c.level0) << c.what;
        if (!c.table.empty()) {
            EXPECT_EQ(levels[3], c.level0 + 768) << c.what;
        }
    }
}

TEST(Pa, BlackLevelsLandInGrRBGbForEveryBayerOrder)
{
    // Table values {10, 20, 30, 40} in the sensor's order; the result is Gr, R, B, Gb.
    const std::array<std::array<float, 4>, 5> expected = {{
        {10, 20, 30, 40},  // 0: Gr R B Gb
        {20, 10, 40, 30},  // 1: R Gr Gb B
        {30, 40, 10, 20},  // 2: B Gb Gr R
        {40, 30, 20, 10},  // 3: Gb B R Gr
        {10, 20, 30, 40},  // another code keeps the order
    }};
    const qv_oxa_exposure_record ex{10000, 1.0f, 1.0f, 0.0f, 10000, 0, {}, 100};
    for (uint16_t order = 0; order < 5; ++order) {
        PaTuning t;
        t.bayer_order = order;
        Pa pa{t};
        qv_oxa_pa_results* out = pa.Run({nullptr, &ex, nullptr});
        ASSERT_NE(out, nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(out->black_level[k], expected[order][k] / 256.0f) << "order " << order << " pos " << k;
        // One convention with the library's channel map: R, Gr, Gb, B sit at map[0..3].
        uint8_t map[4];
        if (bayer_order_channel_map(order, map) != 0)
            continue;
        const float table[4] = {10, 20, 30, 40};
        // For order 1 the sensor reads R, Gr, Gb, B, so map is 0, 1, 2, 3 and Gr is table[1] = 20,
        // as in the expected row.
        EXPECT_FLOAT_EQ(out->black_level[0] * 256.0f, table[map[1]]);
        EXPECT_FLOAT_EQ(out->black_level[1] * 256.0f, table[map[0]]);
        EXPECT_FLOAT_EQ(out->black_level[2] * 256.0f, table[map[3]]);
        EXPECT_FLOAT_EQ(out->black_level[3] * 256.0f, table[map[2]]);
    }
}

TEST(Pa, TunedMatrixSetIsInterpolatedAndLoggedUpTo36)
{
    PaTuning t;
    // More than the 36 matrices the makernote takes; the result itself still carries all 40.
    t.matrices_264 = 40;
    Pa pa{t};
    const qv_oxa_awb_results awb = Awb(0.6f, 0.7f);
    qv_oxa_pa_results* out = pa.Run({&awb, nullptr, nullptr});
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->matrix_set, nullptr);
    EXPECT_EQ(out->matrix_set->count, 40u);
    ASSERT_NE(out->matrix_set->keys, nullptr);
    EXPECT_EQ(out->matrix_set->keys[39], 1039u);
    EXPECT_FLOAT_EQ(out->color_matrix[0], 3.0f);  // the record's own matrix, one entry
    EXPECT_FLOAT_EQ(out->matrix_set->matrices[9 * 7], 7.0f);
    EXPECT_EQ(pa.Record(PA_MKN_MATRIX_SET).size(), 36u * 9u);
    EXPECT_EQ(pa.Record(PA_MKN_COLOR_MATRIX).size(), 9u);
    EXPECT_EQ(pa.Record(PA_MKN_LIGHT_WEIGHTS), std::vector<float>{1.0f});

    // The record is still in the tuning but switched off. The matrix then starts with 1, neither 3
    // from this record nor 2 from record 18.
    t.enable_264 = 0;
    Pa disabled{t};
    out = disabled.Run({&awb, nullptr, nullptr});
    EXPECT_FLOAT_EQ(out->color_matrix[0], 1.0f);
    EXPECT_FLOAT_EQ(out->matrix_set->matrices[9 * 7], 1.0f);
}

TEST(Pa, LookupPlanesFollowTheAccuratePoint)
{
    PaTuning t;
    t.with_lut = true;
    Pa pa{t};
    struct Case {
        float r;
        uint16_t value;
    } cases[] = {{0.5f, 1000}, {0.7f, 2000}, {0.6f, 1500}};
    // 0.6 is halfway between the entries at 0.5 and 0.7, hence 1500; b stays at the entries' 0.5
    // so r alone moves the point.
    for (const Case& c : cases) {
        const qv_oxa_awb_results awb = Awb(c.r, 0.5f);
        qv_oxa_pa_results* out = pa.Run({&awb, nullptr, nullptr});
        ASSERT_NE(out->lut, nullptr);
        EXPECT_EQ(out->lut->width, 2u);
        EXPECT_EQ(out->lut->height, 2u);
        for (int p = 0; p < 3; ++p)
            EXPECT_NEAR(out->lut->planes[p][3], c.value, 1) << c.r << " plane " << p;
    }
}

}  // namespace
