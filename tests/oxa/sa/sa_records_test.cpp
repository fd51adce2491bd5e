// The shading adaptor's settings, initialisation, persisted correction table (records 8 and 7),
// fall-off grids and the bracketing of keyed lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "oxa/sa/sa_internal.h"
#include "qv/qv_mkn.h"
#include "sa_fixture.h"
#include "tuning/oxad_handler.h"

namespace qvtest {
namespace {

// Checks what the shading adaptor holds once it has started and before it runs. A layout describes
// a tuning, SaTuning turns it into a context, and SaModule starts a block on that context whose
// settings, results, persisted table and fall-off grids the tests then read directly. For stored
// data, Payload builds the bytes by hand and Persisted puts them into a handler that the module
// reads while it starts. The grid profiles and the key bracketing are called on their own, without
// a module.
SaTuningLayout TwoLights()
{
    SaTuningLayout s;
    s.lights = {{3, k2800K}, {7, k6500K}};
    return s;
}

TEST(SaSettings, RecordTimesAndDefaults)
{
    // Milliseconds in the tuning become microseconds in the settings, and the transition is never
    // longer than the period: 800 ms against a period of 500 ms gives 500000, while 500 ms against
    // 800 ms stays 500000. The first row has no 262 table and expects the defaults.
    struct Case {
        bool with_262;
        uint16_t period_ms, second_ms;
        uint16_t mode;
        uint32_t period_us, transition_us;
    } cases[] = {
        {false, 0, 0, 2, 1000000, 300000},
        {true, 500, 800, 3, 500000, 500000},
        {true, 800, 500, 3, 800000, 500000},
    };
    for (const Case& c : cases) {
        SaTuningLayout layout = TwoLights();
        layout.with_262 = c.with_262;
        // Set in every case, also in the one without the 262 table, where mode 2 and tolerance
        // 6553 must come out all the same.
        layout.mode = 3;
        layout.tolerance = 1000;
        layout.period_ms = c.period_ms;
        layout.second_ms = c.second_ms;
        SaTuning t(layout);
        SaModule m(t.context());
        ASSERT_NE(m.block, nullptr);
        EXPECT_EQ(m.block->settings.mode, c.mode);
        EXPECT_EQ(m.block->settings.cct_tolerance, c.with_262 ? 1000 : 6553);
        EXPECT_EQ(m.block->settings.update_period, c.period_us);
        EXPECT_EQ(m.block->settings.transition_time, c.transition_us);
        // Only mode 3 and above keep a persisted table.
        qv_binary_data rec{};
        sa_get_oxad_record(&rec, m.block, OXAD_ID_SA_DATA);
        EXPECT_EQ(rec.data != nullptr, c.with_262);
    }
}

TEST(SaInit, RefusesWhatItCannotServe)
{
    SaTuningLayout off = TwoLights();
    off.with_262 = true;
    off.mode = 0;
    SaTuningLayout none;
    SaTuningLayout many;
    // The kinds run from 1 to 20 and the last light wraps to kind 1 again (20 % 20 + 1), so no
    // kind lies outside that range.
    for (int i = 0; i < 21; ++i)
        many.lights.push_back({static_cast<uint16_t>(i % 20 + 1), k5000K});
    for (const SaTuningLayout* s : {&off, &none, &many}) {
        SaTuning t(*s);
        EXPECT_EQ(sa_init(t.context(), nullptr, 24, 18, nullptr, nullptr), nullptr);
    }
    EXPECT_EQ(sa_init(nullptr, nullptr, 24, 18, nullptr, nullptr), nullptr);
    sa_deinit(nullptr);
}

TEST(SaInit, ResultRecordNamesTheTunedLights)
{
    SaTuning t(TwoLights());
    SaModule m(t.context());
    ASSERT_NE(m.block, nullptr);
    const qv_oxa_sa_results* r = sa_results(m.block);
    // The result grid has the size of the tuned tables, 9 x 7, and updated stays 0 until a run has
    // produced planes.
    EXPECT_EQ(r->width, 9);
    EXPECT_EQ(r->height, 7);
    EXPECT_EQ(r->updated, 0);
    EXPECT_EQ(r->light_sources[0].kind, 3u);
    EXPECT_EQ(r->light_sources[1].kind, 7u);
    EXPECT_NE(m.block->adaptive, nullptr);
}

// The persisted data as the handler would hold it: header {version, 0}, then the payload.
struct Persisted {
    Persisted(uint32_t version, std::vector<uint8_t> payload) : bytes(std::move(payload))
    {
        handler = oxad_handler_init(nullptr, nullptr);
        input = static_cast<oxad_module_input*>(calloc(1, sizeof(oxad_module_input)));
        // calloc has zeroed the input, so copying only the four version bytes leaves the second
        // header word at 0.
        std::memcpy(input->header, &version, 4);
        input->data.data = static_cast<uint8_t*>(malloc(bytes.size()));
        std::memcpy(input->data.data, bytes.data(), bytes.size());
        input->data.size = static_cast<uint32_t>(bytes.size());
        // From here on the input and its data hang on the handler; the destructor releases nothing
        // but the handler.
        handler->sa = input;
    }
    ~Persisted() { oxad_handler_deinit(handler); }
    std::vector<uint8_t> bytes;
    oxad_handler* handler;
    oxad_module_input* input;
};

// A payload of w x h grids for the kinds, every correction `value`.
std::vector<uint8_t> Payload(uint16_t w, uint16_t h, const std::vector<uint16_t>& kinds, uint16_t value,
                             size_t size = 0)
{
    // Four planes of 16-bit corrections make 8 bytes per cell and light. For 9 x 7 and two kinds
    // that is 1008, already a multiple of 8, and 320 more give 1328. A size other than 0 replaces
    // this sum.
    const size_t grids = static_cast<size_t>(w) * h * 8 * kinds.size();
    std::vector<uint8_t> p(size != 0 ? size : ((grids + 7) & ~size_t{7}) + 320, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        p[at] = static_cast<uint8_t>(v);
        p[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Width, height and light count fill the first three 16-bit fields, the kinds start at byte 14
    // and the corrections at byte 296; bytes that are not written stay 0.
    put16(0, w);
    put16(2, h);
    put16(4, static_cast<uint16_t>(kinds.size()));
    for (size_t i = 0; i < kinds.size(); ++i)
        put16(14 + 2 * i, kinds[i]);
    // The second condition keeps the writes inside a shortened payload. With 1327 bytes it never
    // applies: the last of the 504 corrections ends at byte 1303, so that case holds every
    // correction and differs only in its size.
    for (size_t c = 0; c < grids / 2 && 296 + 2 * c + 1 < p.size(); ++c)
        put16(296 + 2 * c, value);
    return p;
}

uint16_t FirstCorrection(const sa_block* b)
{
    uint16_t v;
    // Copies the two bytes rather than casting the pointer, so alignment does not matter. The
    // block must have a persisted table, which the caller asserts first.
    std::memcpy(&v, b->persisted->payload + 296, 2);
    return v;
}

// A refused table does not make the start fail: the module comes up with its own neutral table, in
// which 1024 stands for a factor of 1.0. An accepted table has its corrections held between 512
// and 2048, that is 0.5 to 2.0.
TEST(SaPersisted, TakesOnlyATableOfThisTuning)
{
    SaTuningLayout layout = TwoLights();
    layout.with_262 = true;
    layout.mode = 3;
    const uint16_t w = layout.width, h = layout.height;
    struct Case {
        const char* what;
        uint32_t version;
        std::vector<uint8_t> payload;
        uint16_t expected;
    } cases[] = {
        {"matching", 100, Payload(w, h, {3, 7}, 1100), 1100},
        {"another version", 101, Payload(w, h, {3, 7}, 1100), 1024},
        {"one byte short", 100, Payload(w, h, {3, 7}, 1100, 1328 - 1), 1024},
        // Same size P, width and height swapped.
        {"swapped grid", 100, Payload(h, w, {3, 7}, 1100), 1024},
        {"other kinds", 100, Payload(w, h, {3, 8}, 1100), 1024},
        // A wrapped or corrupt correction comes back clamped.
        {"wrapped cells", 100, Payload(w, h, {3, 7}, 65000), 2048},
        {"vanished cells", 100, Payload(w, h, {3, 7}, 3), 512},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaTuning t(layout);
        Persisted p(c.version, c.payload);
        // Declared last and therefore destroyed first, so the module is gone before the handler
        // and the tuning it was started with.
        SaModule m(t.context(), p.handler);
        ASSERT_NE(m.block, nullptr);
        ASSERT_NE(m.block->persisted, nullptr);
        EXPECT_EQ(m.block->persisted->size, 1328u);  // up8(9 x 7 x 8 x 2) + 320
        EXPECT_EQ(FirstCorrection(m.block), c.expected);
    }
}

TEST(SaPersisted, RecordsEightAndSevenDescribeTheTable)
{
    SaTuningLayout layout = TwoLights();
    layout.with_262 = true;
    layout.mode = 3;
    SaTuning t(layout);
    SaModule m(t.context());
    ASSERT_NE(m.block, nullptr);
    qv_binary_data header{}, data{}, other{};
    sa_get_oxad_record(&header, m.block, 8);
    sa_get_oxad_record(&data, m.block, 7);
    sa_get_oxad_record(&other, m.block, 5);
    ASSERT_EQ(header.size, 8u);
    // Version 100 as a little-endian 32-bit word, followed by the zero word.
    const uint8_t expected_header[8] = {100, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(header.data, expected_header, 8), 0);
    ASSERT_EQ(data.size, 1328u);
    // The neutral table: grid size, light count, kinds and 1024 everywhere.
    const std::vector<uint8_t> neutral = Payload(9, 7, {3, 7}, 1024);
    // Compares the whole record, so the unused bytes between the kinds and the corrections and
    // those at the end must be 0 as well.
    EXPECT_EQ(std::memcmp(data.data, neutral.data(), neutral.size()), 0);
    EXPECT_EQ(other.data, nullptr);
    EXPECT_EQ(other.size, 0u);
    sa_get_oxad_record(&other, nullptr, 7);
    EXPECT_EQ(other.data, nullptr);
}

TEST(SaFalloff, GridProfiles)
{
    std::vector<float> g(16);
    sa_falloff_grid(4, 4, g.data(), 1.0f);
    for (float v : g)
        EXPECT_FLOAT_EQ(v, 1.0f);
    // Even sides: the corners lie beyond rmax and come out 0, never not-a-number; the four
    // centre cells are divided up to 1.0.
    sa_falloff_grid(4, 4, g.data(), 0.5f);
    // Cells are numbered row by row: 5 and 6 are the middle of row 1, 9 and 10 the middle of row
    // 2.
    for (int i : {5, 6, 9, 10})
        EXPECT_FLOAT_EQ(g[i], 1.0f);
    for (int i : {0, 3, 12, 15})
        EXPECT_EQ(g[i], 0.0f);
    for (float v : g)
        EXPECT_FALSE(std::isnan(v));
    // Odd sides: the centre cell is 1.0 already, the corner reaches the base itself.
    std::vector<float> odd(15);
    sa_falloff_grid(5, 3, odd.data(), 0.5f);
    EXPECT_FLOAT_EQ(odd[7], 1.0f);
    EXPECT_NEAR(odd[0], 0.5f, 1e-6f);
    // A tuned value above 100 is held to no fall-off.
    sa_falloff_grid(5, 3, odd.data(), 1.5f);
    for (float v : odd)
        EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST(SaFalloff, BracketingKeys)
{
    const sa_pair pairs[4] = {{3000, 1}, {5000, 2}, {5000, 3}, {6500, 4}};
    // The bounds are indices into pairs, not keys. Of the two entries with key 5000 the later one,
    // index 2, is taken, both for an exact hit and as the upper neighbour of 4000. Outside the
    // keys both bounds fall on the nearest end.
    struct Case {
        uint32_t x, lower, upper;
    } cases[] = {{5000, 2, 2}, {2000, 0, 0}, {7000, 3, 3}, {4000, 0, 2}, {6000, 2, 3}};
    for (const Case& c : cases) {
        // 99 is no valid index, so a bound that was not written would show.
        uint32_t lo = 99, hi = 99;
        EXPECT_EQ(sa_bracket_light_sources(pairs, 4, c.x, &lo, &hi), 0);
        EXPECT_EQ(lo, c.lower) << c.x;
        EXPECT_EQ(hi, c.upper) << c.x;
    }
    uint32_t lo, hi;
    EXPECT_EQ(sa_bracket_light_sources(nullptr, 4, 1, &lo, &hi), 32);
}

TEST(SaFalloff, InitBuildsOneGridPerListEntry)
{
    SaTuningLayout layout = TwoLights();
    layout.with_262 = true;
    layout.version_262 = 103;
    layout.falloff = {{0, 100}, {400, 50}};
    SaTuning t(layout);
    SaModule m(t.context());
    ASSERT_NE(m.block, nullptr);
    ASSERT_EQ(m.block->falloff_count, 2);
    EXPECT_EQ(m.block->falloff_pairs[1].key, 400);
    EXPECT_EQ(m.block->falloff_pairs[1].value, 50);
    // The grids lie one after the other, so the second starts 63 floats in. The listed values are
    // percentages: 100 keeps the first grid at 1.0 even in its corner, while 50 brings the corner
    // of the second down to about 0.5.
    const float* second = m.block->falloff_grids + 9 * 7;
    EXPECT_FLOAT_EQ(m.block->falloff_grids[0], 1.0f);
    EXPECT_FLOAT_EQ(second[3 * 9 + 4], 1.0f);  // centre cell of 9 x 7
    EXPECT_LT(second[0], 0.6f);
}

}  // namespace
}  // namespace qvtest

namespace qvtest {
namespace {

// The simulated camera's tuning: the adaptor interpolates (mode 1) over four lights whose tables
// name their kinds and chromaticities, at the temperatures of A, TL84, D50 and D65.
TEST(SaInit, SimulatedCameraTuning)
{
    std::vector<uint8_t> blob = DefaultTuningBlob();
    qv_binary_data view = View(blob);
    qv_cmc_t* cmc = qv_cmc_parser_init(&view);
    oxa_tuning_context* context = oxa_tuning_context_init(&view, nullptr, cmc, nullptr, nullptr);
    {
        // The inner scope ends the module before the context and the parser it was built on are
        // released below.
        SaModule m(context, nullptr, 80, 60);
        ASSERT_NE(m.block, nullptr);
        EXPECT_EQ(m.block->settings.mode, 1);
        EXPECT_EQ(m.block->adaptive, nullptr);
        EXPECT_EQ(m.block->falloff_count, 3);
        // The tolerance and the two times equal the defaults expected in the settings test without
        // a 262 table.
        EXPECT_EQ(m.block->settings.cct_tolerance, 6553);
        EXPECT_EQ(m.block->settings.update_period, 1000000u);
        EXPECT_EQ(m.block->settings.transition_time, 300000u);
        ASSERT_EQ(m.block->shading.count, 4);
        const uint32_t expected[4] = {2856, 4000, 5000, 6500};
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(sa_light_cct(&m.block->shading, i, nullptr), expected[i], 60.0) << i;
        EXPECT_EQ(m.block->bayer_order, 1);
        EXPECT_EQ(m.block->sensor_width, 4208);
    }
    oxa_tuning_context_deinit(context);
    qv_cmc_parser_deinit(cmc);
}

}  // namespace
}  // namespace qvtest
