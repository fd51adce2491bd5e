// White-balance initialisation and the colour-temperature tables: the results before any run,
// the module's absence, the table build at equal arc steps and its refusals, the lookups in and
// out of range.
#include <gtest/gtest.h>

#include "oxa/awb/awb_fixture.h"
#include "qv/qv_oxa.h"

namespace {

using awbtest::Module;
using awbtest::StraightWhite;
using awbtest::Tuning;

// Covers the results right after initialisation, before any run, with and without a
// characterisation.
TEST(AwbInit, ResultsBeforeTheFirstRun)
{
    // Tables: the initial 4500 K lies in bracket 15 (entries at 4500 and 4600 K).
    Module with{Tuning{}};
    ASSERT_NE(with.s(), nullptr);
    const qv_oxa_awb_results& r = with.s()->result;
    // With entries at 3000 + 100 x j K, 4500 K falls exactly on entry 15. The expected start is
    // still the mean of entries 15 and 16, so the seed is the middle of the bracket, not the white
    // of that one entry.
    const auto w15 = StraightWhite(15), w16 = StraightWhite(16);
    EXPECT_NEAR(r.accurate_r_per_g, (w15[0] + w16[0]) / 2, 1e-5f);
    EXPECT_NEAR(r.accurate_b_per_g, (w15[1] + w16[1]) / 2, 1e-5f);
    EXPECT_EQ(r.final_r_per_g, r.accurate_r_per_g);
    EXPECT_EQ(r.cct, 4500u);
    EXPECT_FLOAT_EQ(r.distance_from_convergence, 0.4f);
    EXPECT_EQ(with.Record<int32_t>(QV_MKN_FORMAT_S32, AWB_MKN_SETUP_COUNT), std::vector<int32_t>{1});
    EXPECT_EQ(with.Record<uint8_t>(QV_MKN_FORMAT_U8, AWB_MKN_BLOCK).size(), 440u);

    // Without a characterisation: the defaults, no tables.
    Module without{Tuning{}, false};
    // The module state exists even without tables; only the results differ: a neutral point, 5500
    // K, and a distance of 0 instead of 0.4.
    ASSERT_NE(without.s(), nullptr);
    const qv_oxa_awb_results& d = without.s()->result;
    EXPECT_EQ(d.accurate_r_per_g, 1.0f);
    EXPECT_EQ(d.accurate_b_per_g, 1.0f);
    EXPECT_EQ(d.final_r_per_g, 1.0f);
    EXPECT_EQ(d.final_b_per_g, 1.0f);
    EXPECT_EQ(d.cct, 5500u);
    EXPECT_EQ(d.distance_from_convergence, 0.0f);
}

// Each case breaks one property of an otherwise default tuning. Initialisation must still give a
// state, but one without tables, holding the 5500 K default.
TEST(AwbInit, TablesThatCannotBeBuiltAreReleased)
{
    struct Case {
        const char* what;
        Tuning tuning;
    };
    std::vector<Case> cases;
    {
        Tuning t;  // a second light source with one entry fewer than the first
        auto items = qvtest::AwbItems(awbtest::StraightLocus(), awbtest::kInner, awbtest::kMiddle, awbtest::kOuter);
        items.pop_back();
        t.tables.push_back({100, 0, items});
        cases.push_back({"unequal entry counts", t});
    }
    {
        Tuning t;
        // One entry leaves no segment along which arc steps could be measured.
        t.tables[0].items.resize(1);
        cases.push_back({"a single entry", t});
    }
    {
        Tuning t;
        t.Set(AWB_W_TABLE_ENTRIES, 1);
        cases.push_back({"one table entry", t});
    }
    {
        Tuning t;  // isotemperature points that coincide
        // The comma joins both copies into one loop body, so the two points of each item become
        // equal and no longer define a line.
        for (auto& item : t.tables[0].items)
            item[3] = item[1], item[4] = item[2];
        cases.push_back({"coincident points", t});
    }
    for (const Case& c : cases) {
        Module m{c.tuning};
        ASSERT_NE(m.s(), nullptr) << c.what;
        EXPECT_FALSE(m.s()->tables_ready) << c.what;
        // A refused build must leave no entries behind, not even for the first light source, which
        // is well formed in the unequal-counts case.
        EXPECT_EQ(m.s()->lights[0].entries, nullptr) << c.what;
        EXPECT_EQ(m.s()->result.cct, 5500u) << c.what;
        awb_location at;
        EXPECT_EQ(awb_locate(m.s(), {0.7f, 0.5f}, &at), 32) << c.what;
    }
}

// Two ways to have no light source: a record whose table list is empty, and no record at all.
TEST(AwbInit, NoLightSourceSetsNoModule)
{
    Tuning t;
    t.tables.clear();
    Module m{t};
    EXPECT_EQ(m.s(), nullptr);
    Tuning none;
    none.with_record = false;
    Module n{none};
    EXPECT_EQ(n.s(), nullptr);

    // Through the library: the run answers 0 with no result.
    std::vector<uint8_t> blob = awbtest::Blob(t);
    qv_binary_data tuning = qvtest::View(blob);
    qv_cmc_t* cmc = qv_cmc_parser_init(&tuning);
    qv_oxa_handle* h = qv_oxa_init(&tuning, nullptr, nullptr, 16, 12, 1, cmc, nullptr);
    ASSERT_NE(h, nullptr);
    qv_oxa_awb_input in{};
    // The output starts as a non-null dummy address, so finding nullptr afterwards proves that the
    // call wrote it. It is set again before each call because the previous one cleared it, and it
    // is never dereferenced.
    qv_oxa_awb_results* out = reinterpret_cast<qv_oxa_awb_results*>(&in);
    EXPECT_EQ(qv_oxa_awb_run(h, &in, &out), 0);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<qv_oxa_awb_results*>(&in);
    EXPECT_EQ(qv_oxa_awb_run(h, nullptr, &out), 32);
    EXPECT_EQ(out, nullptr);  // written before the argument checks answer
    out = reinterpret_cast<qv_oxa_awb_results*>(&in);
    EXPECT_EQ(qv_oxa_awb_run(nullptr, &in, &out), 32);
    EXPECT_EQ(out, nullptr);
    // The handle was created with cmc, so it is released first.
    qv_oxa_deinit(h);
    qv_cmc_parser_deinit(cmc);
}

TEST(AwbTables, ResampledAtEqualArcSteps)
{
    Module m{Tuning{}};
    ASSERT_TRUE(m.s()->tables_ready);
    ASSERT_EQ(m.s()->entry_count, 31u);
    const awb_entry* e = m.s()->lights[0].entries;
    // Both ends and the neighbours 10 and 11 are among the samples: entry 0 is 3000 K, entry 30 is
    // 6000 K.
    for (int j : {0, 5, 10, 11, 20, 30}) {
        const auto w = StraightWhite(j);
        EXPECT_NEAR(e[j].white.r, w[0], 1e-5f) << j;
        EXPECT_NEAR(e[j].white.b, w[1], 1e-5f) << j;
        EXPECT_EQ(e[j].kelvin, 3000 + 100 * j) << j;
    }
    // Strict order over the whole table also catches swapped or repeated temperatures between the
    // sampled entries.
    for (int j = 1; j < 31; ++j)
        EXPECT_GT(e[j].kelvin, e[j - 1].kelvin);
}

TEST(AwbTables, LookupsInAndOutOfRange)
{
    Module m{Tuning{}};
    // A fractional index j stands for 3000 + 100 x j K, so 10.2 gives 4020 K in bracket 10. Points
    // past an end are held at 3000 or 6000 K. The last case moves 0.08 along the unit vector (0.8,
    // 0.6) and must keep 4050 K.
    struct Case {
        const char* what;
        float r, b;
        uint32_t bracket;
        int32_t kelvin;
    } cases[] = {
        {"a fifth of the way from entry 10 to 11", StraightWhite(10.2f)[0], StraightWhite(10.2f)[1], 10, 4020},
        {"between entries 10 and 11", StraightWhite(10.5f)[0], StraightWhite(10.5f)[1], 10, 4050},
        {"between entries 29 and 30", StraightWhite(29.5f)[0], StraightWhite(29.5f)[1], 29, 5950},
        {"warmer than the table", 0.9f, 0.27f, 0, 3000},
        {"cooler than the table", 0.5f, 0.8f, 29, 6000},
        {"off the locus, same temperature", StraightWhite(10.5f)[0] + 0.08f * 0.8f,
         StraightWhite(10.5f)[1] + 0.08f * 0.6f, 10, 4050},
    };
    for (const Case& c : cases) {
        awb_location at;
        // The assertion stops the test on failure, before the uninitialised location is read.
        ASSERT_EQ(awb_locate(m.s(), {c.r, c.b}, &at), 0) << c.what;
        EXPECT_EQ(at.bracket, c.bracket) << c.what;
        EXPECT_EQ(at.kelvin, c.kelvin) << c.what;
    }
    // Temperatures beyond the table keep a bracket with two entries.
    struct Index {
        uint32_t kelvin, index;
    } indexes[] = {{1800, 0}, {3000, 0}, {3050, 0}, {4500, 15}, {5999, 29}, {6000, 29}, {12000, 29}};
    // A bracket is named by its lower entry: 4500 K opens bracket 15, while 6000 K, the last
    // entry, answers 29 because bracket 30 would have no upper entry.
    for (const Index& i : indexes)
        EXPECT_EQ(awb_cct_index(m.s(), i.kelvin), i.index) << i.kelvin;
}

TEST(AwbInit, DampingTimeSizesTheWhiteHistory)
{
    Module m{Tuning{}};
    ASSERT_NE(m.s(), nullptr);
    EXPECT_EQ(m.s()->white_history->length, 34u);  // 1 s by default
    struct Step {
        float damping;
        uint32_t length;
    } steps[] = {{1.0f, 34}, {0.995f, 34}, {2.0f, 68}, {-1.0f, 68}, {0.5f, 17}, {0.505f, 17}};
    // The steps share one module, so their order matters: -1 keeps the 68 left by 2 s, and 0.505
    // follows 0.5.
    for (const Step& st : steps) {
        m.Run(m.Grey(StraightWhite(10)[0], StraightWhite(10)[1]), 0, 0, nullptr, nullptr, st.damping);
        EXPECT_EQ(m.s()->white_history->length, st.length) << st.damping;
    }
    // The last step asked for 0.505, yet 0.5 is still stored: so small a change is not taken over.
    EXPECT_FLOAT_EQ(m.s()->block[AWB_W_TIME_CONSTANT_3].f, 0.5f);
}

}  // namespace
