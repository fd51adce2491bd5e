// The exposure program: the time/gain split along the knees, the clamp into the limits, flicker
// rounding with its extension, the manual limits, sensor units and the flicker vote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "oxa/ae/ae_program.h"

namespace {

constexpr uint32_t kUnit = 65536;

// t1 = 10 ms, t2 = 20 ms, tmax = 66.666 ms; g1 = 2.0, g2 = 4.0; analog 1..8, digital 1..2.
ae_program Program()
{
    ae_program p{};
    const uint32_t w[AE_PROG_WORDS] = {66,        10000,     20000,     66666,    33333, 66666,
                                       kUnit,     8 * kUnit, 2 * kUnit, 4 * kUnit, kUnit, 2 * kUnit};
    std::memcpy(p.w, w, sizeof w);
    return p;
}

qv_oxa_exposure_parameters Exposure(int32_t time, float gain)
{
    qv_oxa_exposure_parameters e{};
    e.exposure_time_us = time;
    e.analog_gain = gain;
    e.digital_gain = 1.0f;
    e.total_target_exposure = static_cast<int32_t>(static_cast<float>(time) * gain + 0.5f);
    return e;
}

TEST(AeProgram, SplitWalksTimeThenGainAlongTheKnees)
{
    const ae_program p = Program();
    const struct {
        int32_t total, time;
        float gain;
    } cases[] = {
        {5000, 5000, 1.0f},     // below the first knee: time only
        {15000, 10000, 1.5f},   // gain up to g1 at t1
        {20000, 10000, 2.0f},   // g1 reached
        {25000, 12500, 2.0f},   // time to t2 at g1
        {60000, 20000, 3.0f},   // gain to g2 at t2
        {66666 * 16, 66666, 16.0f}, // everything at its maximum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        qv_oxa_exposure_parameters e{};
        ae_split_exposure(&p, c.total, &e);
        EXPECT_EQ(e.exposure_time_us, c.time);
        EXPECT_NEAR(e.analog_gain, c.gain, 1e-4);
        EXPECT_EQ(e.total_target_exposure, c.total);
    }
}

TEST(AeProgram, SplitBetweenTheSecondKneeAndTheMaximumMovesTimeAndGainTogether)
{
    const ae_program p = Program();
    qv_oxa_exposure_parameters e{};
    // Halfway in total between t2 x g2 = 80000 and tmax x gmax = 1066656: time lands halfway
    // between 20000 and 66666.
    ae_split_exposure(&p, 573328, &e);
    EXPECT_EQ(e.exposure_time_us, 43333);
    EXPECT_NEAR(e.analog_gain * static_cast<float>(e.exposure_time_us), 573328.0f, 30.0f);
}

TEST(AeProgram, ClampKeepsTheProductWithinTheLimits)
{
    const ae_program p = Program();
    const struct {
        const char* what;
        int32_t time;
        float gain;
        int locked;
        int32_t want_time;
        float want_analog, want_digital;
    } cases[] = {
        {"time below the minimum costs gain", 33, 4.0f, 0, 66, 2.0f, 1.0f},
        {"gain below unit stretches nothing below the minimum time", 20, 1.0f, 0, 66, 1.0f, 1.0f},
        {"gain above the maximum moves into time", 10000, 32.0f, 0, 20000, 8.0f, 2.0f},
        {"a locked time keeps its length", 10000, 32.0f, 1, 10000, 8.0f, 2.0f},
        {"digital gain covers what analog cannot", 10000, 12.0f, 0, 10000, 8.0f, 1.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qv_oxa_exposure_parameters e = Exposure(c.time, c.gain);
        ae_clamp_exposure(&p, &e, c.locked);
        EXPECT_EQ(e.exposure_time_us, c.want_time);
        EXPECT_NEAR(e.analog_gain, c.want_analog, 1e-4);
        EXPECT_NEAR(e.digital_gain, c.want_digital, 1e-4);
    }
}

TEST(AeProgram, FlickerRoundingLandsOnWholePeriods)
{
    const struct {
        const char* what;
        uint32_t mode;
        int32_t time;
        float gain;
        uint32_t max_time;
        int rounded;
        int32_t want_time;
        float want_gain;
    } cases[] = {
        {"50 Hz rounds down, gain makes up", 1, 23000, 1.2f, 66666, 1, 20000, 1.38f},
        {"95 % of a period extends at enough gain", 1, 29500, 1.2f, 66666, 1, 30000, 1.18f},
        {"no extension past the longest time", 1, 29500, 1.2f, 29999, 1, 20000, 1.77f},
        {"60 Hz periods of 8333 us", 2, 23000, 1.2f, 66666, 1, 16666, 1.6561f},
        {"a total below the period is left", 1, 8000, 1.2f, 66666, 0, 8000, 1.2f},
        {"undecided mode rounds nothing", 3, 23000, 1.2f, 66666, 0, 23000, 1.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ae_program p = Program();
        p.w[AE_PROG_MAX_TIME] = c.max_time;
        qv_oxa_exposure_parameters e = Exposure(c.time, c.gain);
        EXPECT_EQ(ae_flicker_round(c.mode, &e, &p, 0), c.rounded);
        EXPECT_EQ(e.exposure_time_us, c.want_time);
        EXPECT_NEAR(e.analog_gain, c.want_gain, 1e-3);
    }
}

TEST(AeProgram, FlickerExtensionAtEightyPercentNeedsALongerLastTimeOnThePeriod)
{
    const ae_program p = Program();
    // 28500 us leaves 85 % of a period: extended only at gain >= 1.25 when the last rounded
    // time was longer and itself a multiple of the period.
    qv_oxa_exposure_parameters e = Exposure(28500, 1.3f);
    ae_flicker_round(1, &e, &p, 30000);
    EXPECT_EQ(e.exposure_time_us, 30000);
    e = Exposure(28500, 1.3f);
    ae_flicker_round(1, &e, &p, 31000);
    EXPECT_EQ(e.exposure_time_us, 20000);
    e = Exposure(28500, 1.2f);
    ae_flicker_round(1, &e, &p, 30000);
    EXPECT_EQ(e.exposure_time_us, 20000);
}

TEST(AeProgram, ManualLimitsAndTimeNarrowTheProgram)
{
    ae_program p = Program();
    const qv_oxa_ae_manual_limits limits = {1000, 30000, 0, 0, 0, 0};
    ae_apply_time_limits(nullptr, nullptr, &limits, 0, &p);
    EXPECT_EQ(p.w[AE_PROG_MIN_TIME], 1000u);
    EXPECT_EQ(p.w[AE_PROG_MAX_TIME], 30000u);
    EXPECT_EQ(p.w[AE_PROG_KNEE1_TIME], 10000u);
    EXPECT_EQ(p.w[AE_PROG_KNEE2_TIME], 20000u);

    p = Program();
    ae_apply_time_limits(nullptr, nullptr, nullptr, 5000, &p);
    EXPECT_EQ(p.w[AE_PROG_MIN_TIME], 5000u);
    EXPECT_EQ(p.w[AE_PROG_MAX_TIME], 5000u);
    EXPECT_EQ(p.w[AE_PROG_KNEE1_TIME], 5000u);
    EXPECT_EQ(p.w[AE_PROG_KNEE2_TIME], 5000u);
}

TEST(AeProgram, MotionShortensTheKneeTimes)
{
    ae_program p = Program();
    ae_shorten_for_motion(25, &p); // knee 1 halves at 25 % difference; knee 2 loses 25/33 of its span
    EXPECT_EQ(p.w[AE_PROG_KNEE1_TIME], 5000u);
    EXPECT_EQ(p.w[AE_PROG_KNEE2_TIME], 20000u - 10000u * 25u / 33u);
    p = Program();
    ae_shorten_for_motion(0, &p);
    EXPECT_EQ(p.w[AE_PROG_KNEE1_TIME], 10000u);
    EXPECT_EQ(p.w[AE_PROG_KNEE2_TIME], 20000u);
}

TEST(AeProgram, MinimumStepIsOneFinePeriodOrOneLine)
{
    qv_exc_sensor_descriptor d = {10.0f, 1000, 2000, 60, 0, 100, 4, 8};
    EXPECT_EQ(ae_min_exposure_step(nullptr), 1);
    EXPECT_EQ(ae_min_exposure_step(&d), 1); // one pixel period is 0.1 us: at least 1
    d.fine_integration_margin = 1000;       // no fine control: one line of 100 us
    EXPECT_EQ(ae_min_exposure_step(&d), 100);
}

TEST(AeProgram, VoteNeedsAClearMajorityAndANewestEntryThatAgrees)
{
    const struct {
        const char* what;
        uint32_t ones, twos; // entries at positions 0.. then after them
        uint32_t count;
        uint32_t want;
    } cases[] = {
        {"16 against 14 of nearly equal weight", 16, 14, 30, 3},
        {"all 50 Hz", 30, 0, 30, 1},
        {"all 60 Hz", 0, 30, 30, 2},
        {"nothing stored", 0, 0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ae_persisted r{};
        r.count = c.count;
        for (uint32_t k = 0; k < AE_VOTE_RING; ++k)
            r.ring[k] = k % 2 == 0 ? (k / 2 < c.ones ? 1 : (c.twos > 0 ? 2 : 0)) : (k / 2 < c.twos ? 2 : (c.ones > 0 ? 1 : 0));
        EXPECT_EQ(ae_flicker_vote(&r), c.want);
    }
    // A 50 Hz majority whose newest entry says 60 Hz gives no vote.
    ae_persisted r{};
    r.count = 30;
    std::memset(r.ring, 1, sizeof r.ring);
    r.ring[29] = 2;
    EXPECT_EQ(ae_flicker_vote(&r), 3);
}

}  // namespace
