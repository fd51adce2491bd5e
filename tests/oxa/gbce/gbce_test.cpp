// Brightness-contrast enhancement: the control points of a few synthetic frames worked by hand,
// the properties of every curve it hands out (monotone, within 0..1, through the control
// points), the strength and set choices, tone mapping, and the guards of the bad-input cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../statistics_test_util.h"
#include "oxa/gbce/gbce.h"
#include "oxa/tuning_context.h"
#include "support/tuning_blob_writer.h"

namespace {

using qvtest::MknHandle;
using qvtest::StatsFrame;
using qvtest::StoreHandle;

// Members are built in the order they are declared, not as the initializer list reads. blob_ comes
// first and mkn before store, because store takes mkn.h. Moving store above mkn would hand it a
// handle that does not exist yet.
struct Gbce {
    explicit Gbce(std::vector<uint8_t> blob = {}) : blob_(std::move(blob)), store(80, 60, 2, nullptr, mkn.h)
    {
        qv_binary_data b = qvtest::View(blob_);
        // An empty vector becomes a null blob pointer, which is how the tests ask for the built-in
        // defaults instead of a tuning blob.
        ctx = oxa_tuning_context_init(blob_.empty() ? nullptr : &b, nullptr, nullptr, nullptr, nullptr);
        s = gbce_init(ctx, store.s, mkn.h, nullptr);
    }
    ~Gbce()
    {
        // The state was made from ctx, store and mkn, so it goes first, then the context. The two
        // handle members are destroyed after this body, store before mkn.
        gbce_deinit(s);
        oxa_tuning_context_deinit(ctx);
    }
    Gbce(const Gbce&) = delete;
    Gbce& operator=(const Gbce&) = delete;

    // Both stages on one frame.
    int32_t run(StatsFrame& f, const qv_oxa_gbce_input* in = nullptr)
    {
        // The first stage is expected to succeed, but without stopping, so the second stage runs
        // even after a failure. The caller gets just the second stage's code. Tests that need the
        // first stage's code call gbce_run_internal themselves.
        EXPECT_EQ(gbce_run_internal(store.set(f), in, s), 0);
        return gbce_run_tuned_stage(s, in);
    }
    // Returns a copy of the 1024 values, so a curve can still be compared after a later run has
    // changed what the results point to.
    std::vector<float> curve() const { return {s->results.r_gamma_lut, s->results.r_gamma_lut + 1024}; }

    std::vector<uint8_t> blob_;
    MknHandle mkn;
    StoreHandle store;
    oxa_tuning_context* ctx = nullptr;
    gbce_state* s = nullptr;
};

std::unique_ptr<StatsFrame> Uniform(uint64_t id, uint8_t level)
{
    // The frame's second argument grows in step with id, so frames with different ids also differ
    // there.
    auto f = std::make_unique<StatsFrame>(id, id * 33333);
    qvtest::one_input(*f, 40, 30, level);
    return f;
}

// A backlit room: the lower 70 % of the grid at 20, a window above at 230.
std::unique_ptr<StatsFrame> Backlit(uint64_t id)
{
    // The uniform frame already fills the 40 x 30 grid with 20, so just the window is overwritten:
    // rows 0 to 8, which is 9 of 30 rows or 30 % of the cells.
    auto f = Uniform(id, 20);
    for (uint16_t y = 0; y < 9; ++y)
        for (uint16_t x = 0; x < 40; ++x)
            f->set_cell(0, x, y, {230, 230, 230, 230, 0});
    return f;
}

// Reads the results and anchors of the latest run, so call it right after one. A fatal assertion
// here leaves this helper only and the calling test goes on, hence the label in each message.
void ExpectCurve(const gbce_state* s, const char* what)
{
    const float* c = s->results.r_gamma_lut;
    ASSERT_NE(c, nullptr) << what;
    EXPECT_EQ(s->results.gamma_lut_size, 1024u) << what;
    EXPECT_EQ(c[0], 0.0f) << what;
    for (int i = 1; i < 1024; ++i) {
        ASSERT_GE(c[i], c[i - 1]) << what << " at " << i;
        ASSERT_LE(c[i], 1.0f) << what << " at " << i;
    }
    // Through the control points: the toe at the black anchor, the shoulder at the white one.
    const int b = s->anchors[0], w = s->anchors[1];
    // Anchors are indices into the curve. A black anchor of 0 is already covered by the check that
    // the curve starts at 0. If both anchors were equal and inside the table, these two checks
    // would contradict each other, so a passing curve keeps them apart.
    if (b > 0) {
        EXPECT_FLOAT_EQ(c[b], 0.0157f) << what;
    }
    // 1024 is one past the last entry and means that the white point sits at the end of the range,
    // so there is no value to look up.
    if (w < 1024) {
        EXPECT_FLOAT_EQ(c[w], 0.9882f) << what;
    }
}

// Pins the fixed-point rounding: the position is first cut to whole 64ths of the range, then the
// product is cut again. For 13 in 10..20, 3 x 64 / 10 gives 19 and 1900 / 64 gives 29, where exact
// interpolation gives 30.
TEST(GbceTest, Interp)
{
    struct Case {
        int64_t v, lo, hi, a, b;
        int32_t expected;
    };
    // Values outside the range take the nearer end. With lo equal to hi there is no width to
    // divide by: 10 gives the low result 1 and 11 the high result 2.
    const Case cases[] = {
        {5, 10, 20, 0, 100, 0},      {10, 10, 20, 0, 100, 0},       {25, 10, 20, 0, 100, 100},
        {15, 10, 20, 0, 100, 50},    {13, 10, 20, 0, 100, 29},      // 19 / 64 steps: 1900 / 64
        {15, 10, 20, 0, -1024, -512}, {10, 10, 10, 1, 2, 1},        {11, 10, 10, 1, 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gbce_interp(c.v, c.lo, c.hi, c.a, c.b), c.expected) << c.v << " in " << c.lo << ".." << c.hi;
}

TEST(GbceTest, ReferenceCurveIsTheStandardEncoding)
{
    Gbce g;
    ASSERT_NE(g.s, nullptr);
    // Entries 3 and 4 lie on either side of the sRGB break at 0.0031308: 3 / 1023 is 0.00293, on
    // the linear part, and 4 / 1023 is 0.00391, on the power part.
    EXPECT_NEAR(g.s->reference_curve[3], 0.0378886f, 1e-6);  // 3 x 0.012629521
    EXPECT_NEAR(g.s->reference_curve[4], 0.049712f, 1e-4);   // 1.055 x (4 / 1023)^(1/2.4) - 0.055
    EXPECT_NEAR(g.s->reference_curve[1023], 1.0f, 1e-5);
}

TEST(GbceTest, LogCurveSolveFailsWithoutALowEnd)
{
    // Both outputs start at 0, so the 50 and 1000 below prove that the failing call writes its own
    // fallback values and does not leave them untouched.
    double error = 0.0, a = 0.0;
    EXPECT_NE(gbce_log_curve_solve(0.9, 0.0, 1e-10, &error, &a), 0);
    EXPECT_EQ(a, 50.0);
    EXPECT_EQ(error, 1000.0);
}

// The expected numbers follow from the default parameters, since no blob is given. Changing a
// default means working them out again.
TEST(GbceTest, ControlPointsOfAFlatFrame)
{
    // Grey 100: luminance 99 at every percentile. Black: P23 - 3 = 96, but R2 = 1.0 is below its
    // range, so 0. White: P27 99 + the low-contrast offset 48 = 147 (bright enough to keep it).
    Gbce g;
    auto f = Uniform(1, 100);
    ASSERT_EQ(g.run(*f), 0);
    EXPECT_EQ(g.s->current.black, 0);
    EXPECT_EQ(g.s->current.white, 147);
    // Strength: brightness 3030 gives 27 of 64 steps (432), contrast 1.0 x 255 / 99 = 2637 gives
    // 33 steps (528): (432 x 528 + 512) >> 10 = 223.
    EXPECT_EQ(g.s->current.strength, 223);
    ExpectCurve(g.s, "grey 100");
}

TEST(GbceTest, EvShiftOnlyInItsRange)
{
    // Just shifts from -10 to below 0 raise the white point, by 2 to the power of minus the shift.
    // -10.5 and 0.5 leave 147 alone, while -10 itself still counts. The product is cut, not
    // rounded: 207.9 becomes 207.
    struct Case {
        float ev_shift;
        int32_t white;
    };
    // From 147: 2^0.5 x 147 = 207.9; 2^2 x 147 is capped at 256.
    const Case cases[] = {{0.0f, 147}, {-10.5f, 147}, {0.5f, 147}, {-0.5f, 207}, {-2.0f, 256}, {-10.0f, 256}};
    for (const Case& c : cases) {
        // A new state for each shift, so the control points of one case cannot influence the next.
        Gbce g;
        auto f = Uniform(1, 100);
        const qv_oxa_gbce_input in{GBCE_KEEP_MODE, GBCE_KEEP_MODE, 0, c.ev_shift};
        // The first stage alone is enough, as it already settles current.white.
        ASSERT_EQ(gbce_run_internal(g.store.set(*f), &in, g.s), 0);
        EXPECT_EQ(g.s->current.white, c.white) << c.ev_shift;
    }
}

TEST(GbceTest, EveryCurveIsMonotoneAndPassesThroughItsControlPoints)
{
    for (bool tuned : {false, true}) {
        Gbce g(tuned ? qvtest::DefaultTuningBlob() : std::vector<uint8_t>{});
        ASSERT_NE(g.s, nullptr);
        // The frames go through one state in this order, so the curve must also hold its
        // properties across hard jumps, such as from all black to all white.
        std::vector<std::unique_ptr<StatsFrame>> frames;
        frames.push_back(Uniform(1, 100));
        frames.push_back(Backlit(2));
        // Levels 0 and 255 put the whole histogram at one end of the range, where black and white
        // points are most likely to run into a limit.
        frames.push_back(Uniform(3, 0));
        frames.push_back(Uniform(4, 255));
        auto ramp = Uniform(5, 0);
        ramp->fill_ramp(0);
        frames.push_back(std::move(ramp));
        for (auto& f : frames) {
            // Frame use 0 takes the first parameter set and 3 the second, so both sets are tried
            // on each frame.
            for (uint32_t use : {0u, 3u}) {
                const qv_oxa_gbce_input in{GBCE_KEEP_MODE, GBCE_KEEP_MODE, use, 0.0f};
                ASSERT_EQ(g.run(*f, &in), 0);
                ExpectCurve(g.s, tuned ? "tuned" : "defaults");
            }
        }
    }
}

TEST(GbceTest, StrengthLiftsOrHoldsTheShadowsBetweenFixedEnds)
{
    Gbce g;
    // The row belongs to the context inside g, so g has to live as long as the curves are being
    // built.
    const uint16_t* row = g.ctx->records->table_258_rows[0][0];
    const uint32_t length = g.ctx->records->table_258[0]->values_per_row;
    std::vector<float> curves[3];
    const int32_t strengths[3] = {-1024, 0, 1024};
    for (int k = 0; k < 3; ++k) {
        curves[k].resize(1024);
        // Control points count in 256 steps and the curve has 1024 entries, so anchors are four
        // times as large: 8 becomes 32 and 200 becomes 800.
        const gbce_control c{8, 200, strengths[k], {0, 0, 0}};
        int32_t anchors[2];
        gbce_build_curve(curves[k].data(), &row, 1, length, &g.s->sets[0], 1, 0, &c, anchors);
        EXPECT_EQ(anchors[0], 32);
        EXPECT_EQ(anchors[1], 800);
    }
    // These indices lie strictly between the anchors 32 and 800, where strength acts. The second
    // list holds the anchors and the ends, which it must not move.
    for (int i : {100, 200, 400, 700}) {
        EXPECT_LT(curves[0][i], curves[1][i]) << i;
        EXPECT_LT(curves[1][i], curves[2][i]) << i;
    }
    for (int i : {0, 32, 800, 1023}) {
        EXPECT_FLOAT_EQ(curves[0][i], curves[1][i]) << i;
        EXPECT_FLOAT_EQ(curves[2][i], curves[1][i]) << i;
    }
}

TEST(GbceTest, SeveralRowsAreTheStrengthSteps)
{
    // Three rows: full strength is the last row as it stands.
    std::vector<uint16_t> rows[3];
    // Row r follows a power curve with exponent 1 / 1.8, 1 / 2.2 or 1 / 2.6, so later rows are
    // brighter in the middle and the rows cannot be mistaken for each other.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 64; ++i)
            rows[r].push_back(static_cast<uint16_t>(1000.0 * std::pow(i / 63.0, 1.0 / (1.8 + 0.4 * r))));
    const uint16_t* all[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
    Gbce g;
    int32_t anchors[2];
    std::vector<float> strongest(1024), last_row(1024);
    // Black 0 and white 256 leave the range unstretched, so a difference can come just from how
    // rows and strength are combined. Strength 0 on a single row gives that row unchanged, which
    // makes it the yardstick.
    const gbce_control full{0, 256, 1024, {0, 0, 0}}, none{0, 256, 0, {0, 0, 0}};
    gbce_build_curve(strongest.data(), all, 3, 64, &g.s->sets[0], 1, 0, &full, anchors);
    gbce_build_curve(last_row.data(), &all[2], 1, 64, &g.s->sets[0], 1, 0, &none, anchors);
    // 33 x 31 is 1023, so the samples include both the first and the last entry.
    for (int i = 0; i < 1024; i += 31)
        EXPECT_FLOAT_EQ(strongest[i], last_row[i]) << i;
}

TEST(GbceTest, TheSecondSetServesFrameUseThree)
{
    Gbce g;
    // Changed in the live state after init. The two sets then give different anchors, which shows
    // which one a run has used.
    g.s->modes[1][0] = 0;  // the second set spans the whole range
    auto f = Uniform(1, 100);
    ASSERT_EQ(g.run(*f), 0);
    EXPECT_GT(g.s->anchors[1], 0);
    EXPECT_LT(g.s->anchors[1], 1024);
    const qv_oxa_gbce_input still{GBCE_KEEP_MODE, GBCE_KEEP_MODE, 3, 0.0f};
    ASSERT_EQ(g.run(*f, &still), 0);
    EXPECT_EQ(g.s->anchors[0], 0);
    EXPECT_EQ(g.s->anchors[1], 1024);
    // Going back to another frame use after 3 shows that the set is chosen anew for each run and
    // does not stick.
    const qv_oxa_gbce_input video{GBCE_KEEP_MODE, GBCE_KEEP_MODE, 2, 0.0f};
    ASSERT_EQ(g.run(*f, &video), 0);
    EXPECT_LT(g.s->anchors[1], 1024);
}

TEST(GbceTest, ToneMappingMovesTheCurveIntoAGain)
{
    Gbce g;
    auto f = Backlit(1);
    ASSERT_EQ(g.run(*f), 0);
    EXPECT_EQ(g.s->results.tone_map_lut, nullptr);
    EXPECT_EQ(g.s->results.tone_map_lut_size, 0u);
    EXPECT_EQ(g.s->results.r_gamma_lut, g.s->results.g_gamma_lut);
    EXPECT_EQ(g.s->results.g_gamma_lut, g.s->results.b_gamma_lut);
    // Kept from the unmapped run on the same frame, because the next run replaces the gamma tables
    // with the reference curve.
    const std::vector<float> gamma = g.curve();

    // The second field set to 1 turns tone mapping on. The curve is then split into a gain per
    // input code, followed by the standard encoding.
    const qv_oxa_gbce_input mapped{GBCE_KEEP_MODE, 1, 0, 0.0f};
    ASSERT_EQ(g.run(*f, &mapped), 0);
    ASSERT_NE(g.s->results.tone_map_lut, nullptr);
    EXPECT_EQ(g.s->results.tone_map_lut_size, 1024u);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(g.s->results.r_gamma_lut[i], g.s->reference_curve[i]) << i;
    // The gain reproduces the curve through the standard encoding, to within one input code.
    const float* tone = g.s->results.tone_map_lut;
    // Gain times input code gives the code at which the reference curve is read. The wanted value
    // must lie between that entry and the one two further on: one step for the cut to int, one for
    // the inversion. Index 0 is left out, as its product is always 0.
    for (int i = 64; i < 1024; i += 64) {
        const int code = static_cast<int>(tone[i] * i);
        EXPECT_LE(g.s->reference_curve[code], gamma[i] + 1e-6f) << i;
        EXPECT_GE(g.s->reference_curve[code + 2 < 1024 ? code + 2 : 1023], gamma[i] - 1e-6f) << i;
    }
}

TEST(GbceTest, ToneMapInversionStopsAtTheTablesEnd)
{
    // A curve at 1.0 over a reference that ends just below it.
    std::vector<float> curve(1024, 1.0f), reference(1024), tone(1024);
    for (int i = 0; i < 1024; ++i)
        reference[i] = 0.9999f * i / 1023.0f;
    Gbce g;
    gbce_tone_map_from_curve(tone.data(), curve.data(), reference.data(), &g.s->sets[0]);
    // No reference entry reaches 1.0, so the search ends at the last index, 1023, and yields the
    // code before it, 1022. Divided by the input code this is 1022 / 1023 at the top and 1022 at
    // code 1. Code 0 would divide by zero and takes its neighbour's gain.
    EXPECT_FLOAT_EQ(tone[1023], 1022.0f / 1023.0f);
    EXPECT_FLOAT_EQ(tone[1], 1022.0f);
    EXPECT_EQ(tone[0], tone[1]);
    // Over an identity reference a ramp maps code i to code i - 1.
    for (int i = 0; i < 1024; ++i)
        curve[i] = reference[i] = i / 1023.0f;
    gbce_tone_map_from_curve(tone.data(), curve.data(), reference.data(), &g.s->sets[0]);
    // The first reference entry that reaches the value of code 10 is entry 10, and the code before
    // it is 9, so the gain is 9 / 10.
    EXPECT_FLOAT_EQ(tone[10], 0.9f);
}

TEST(GbceTest, AFaceWithWhiteAtBlackSkipsTheFaceStep)
{
    Gbce g;
    // Edits the first set in place so that black and white both land on 127. White minus black is
    // then 0, the width that the face step must not divide by.
    gbce_params& p = g.s->sets[0];
    p.r2_range[0] = 0;  // black at its full value, from P23 127 of grey 128
    p.r2_range[1] = 1;
    p.black_offset = 0;
    p.black_max = 255;
    p.white_offsets[0] = p.white_offsets[1] = 0;  // white at P27, also 127
    auto f = Uniform(1, 128);
    f->add_face(2000, 2000, 6000, 6000, 1);
    ASSERT_EQ(g.run(*f), 0);
    EXPECT_EQ(g.s->current.black, 127);
    EXPECT_EQ(g.s->current.white, 127);
    ExpectCurve(g.s, "white at black");
}

std::vector<uint8_t> ShortRowBlob()
{
    qvtest::TuningBlobWriter w;
    // Table 258 is the blob's single entry, with rows of 8 values, half of the sixteen that a
    // curve needs.
    w.Add(258, 100, qvtest::Table258Payload(100, {qvtest::MakeTable258(8, 0, 1, 0)}));
    return w.Blob();
}

TEST(GbceTest, NoCurvesFromARowOfFewerThanSixteenValues)
{
    Gbce g(ShortRowBlob());
    // Init accepts the short row. The refusal comes from the second stage as code 32, while the
    // first stage still succeeds, as run() expects.
    ASSERT_NE(g.s, nullptr);
    auto f = Uniform(1, 100);
    EXPECT_EQ(g.run(*f), 32);

    // The interface says so and hands out nothing.
    std::vector<uint8_t> blob = ShortRowBlob();
    qv_binary_data b = qvtest::View(blob);
    qv_oxa_handle* h = qv_oxa_init(&b, nullptr, nullptr, 80, 60, 2, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qv_oxa_statistics_set(h, f->input()), 0);
    // Starts as null, so the check below shows that a failed run does not set it to a partly
    // filled result.
    qv_oxa_gbce_results* out = nullptr;
    EXPECT_EQ(qv_oxa_gbce_run(h, nullptr, &out), 32);
    EXPECT_EQ(out, nullptr);
    qv_oxa_deinit(h);
}

TEST(GbceTest, MakernoteHoldsNumbersOnly)
{
    Gbce g;
    // The two parameter sets, 42 words each, and nothing else of the state.
    const std::vector<uint8_t> sets = g.mkn.payload(2, GBCE_MKN_SETS);
    ASSERT_EQ(sets.size(), 2u * 42u * 4u);
    uint32_t mode = 0;
    std::memcpy(&mode, sets.data(), 4);
    EXPECT_EQ(mode, 2u);

    auto f = Uniform(1, 100);
    ASSERT_EQ(g.run(*f), 0);
    const std::vector<uint8_t> control = g.mkn.payload(5, GBCE_MKN_CONTROL);
    ASSERT_EQ(control.size(), 15u * 4u);
    int32_t values[3];
    // Copied out because a byte vector does not promise the alignment or type of an int32_t. The
    // first two words are the black and white points of the grey 100 frame, 0 and 147.
    std::memcpy(values, control.data(), sizeof values);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 147);
    EXPECT_EQ(g.mkn.size_of(6, GBCE_MKN_HISTORY), 3 * 64 * 4);
    EXPECT_EQ(g.mkn.size_of(5, GBCE_MKN_FILTERED), 3 * 4);
}

TEST(GbceTest, WithoutStatisticsTheFirstStageAnswers8AndTheCurveStays)
{
    Gbce g;
    StatsFrame empty(1, 1000);
    empty.add_entry(0);
    // The two failures have different codes: 8 for a frame without usable statistics, 32 for a
    // null frame.
    EXPECT_EQ(gbce_run_internal(g.store.set(empty), nullptr, g.s), 8);
    EXPECT_EQ(gbce_run_internal(nullptr, nullptr, g.s), 32);
    // A neutral curve from the tuned row alone.
    ASSERT_EQ(gbce_run_tuned_stage(g.s, nullptr), 0);
    EXPECT_EQ(g.s->anchors[0], 0);
    EXPECT_EQ(g.s->anchors[1], 1024);
    ExpectCurve(g.s, "neutral");
}

}  // namespace
