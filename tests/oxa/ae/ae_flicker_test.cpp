// Anti-flicker detection: the decision rules, the period analysis on synthetic ripples, and the
// detector over frames banded by 100 Hz and 120 Hz light as a rolling shutter records them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "oxa/ae/ae_fixture.h"
#include "oxa/ae/ae_flicker.h"
#include "oxa/maths/history_filter.h"
#include "oxa/statistics_input.h"
#include "oxa/statistics_store.h"

namespace qvtest {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The detector's memory on vectors, as the exposure module carves it.
struct Detector {
    explicit Detector(uint32_t rows)
        : row(7, std::vector<int32_t>(rows)), profile(4 * rows), three(6 * rows), four(8 * rows)
    {
        f.valley_values = row[0].data();
        f.peak_values = row[1].data();
        f.valley_refined = reinterpret_cast<float*>(row[2].data());
        f.peak_refined = reinterpret_cast<float*>(row[3].data());
        f.valley_positions = reinterpret_cast<float*>(row[4].data());
        f.peak_positions = reinterpret_cast<float*>(row[5].data());
        f.listed = reinterpret_cast<float*>(row[6].data());
        f.row_profile = profile.data();
        f.ratio_signal = three.data();
        f.ratio_smoothed = three.data() + 3 * rows;
        f.row_average = four.data();
        f.row_highpass = four.data() + 4 * rows;
        f.rows_max = rows;
        f.frequency_history = history_create_u32(OXA_HISTORY_MEDIAN, 5, nullptr, 1);
    }
    ~Detector() { history_free(f.frequency_history); }
    ae_flicker_state f{};
    std::vector<std::vector<int32_t>> row;
    std::vector<uint32_t> profile;
    std::vector<int32_t> three, four;
};

TEST(AeFlickerDecide, TwoDecisionsInARowForTheSameMainsFrequency)
{
    const struct {
        int32_t frequency;
        uint32_t previous, answer, next;
    } cases[] = {
        {52, 3, 3, 1}, {52, 1, 1, 1}, {53, 1, 3, 3}, {55, 1, 3, 3}, {48, 1, 1, 1},
        {58, 2, 2, 2}, {62, 3, 3, 2}, {0, 2, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        uint32_t previous = c.previous;
        EXPECT_EQ(flicker_frequency_decide(c.frequency, &previous), c.answer);
        EXPECT_EQ(previous, c.next);
    }
}

TEST(AeFlickerDecide, FrequencyFromTheHalfPeriodThroughTheReadoutTime)
{
    // 9.25 rows of 541 us: a 10 ms light period, 50 Hz mains.
    EXPECT_EQ(flicker_frequency_from_period(9.25f, 32460, 60), 50);
    EXPECT_EQ(flicker_frequency_from_period(7.7f, 32460, 60), 60);
    EXPECT_EQ(flicker_frequency_from_period(9.25f, 0, 60), 0);
    EXPECT_EQ(flicker_frequency_from_period(-1.0f, 32460, 60), 0);
    EXPECT_EQ(flicker_frequency_from_period(9.25f, 32460, 0), 0);
}

TEST(AeFlickerPeriod, ARegularRippleGivesItsHalfPeriod)
{
    Detector d(64);
    std::vector<int32_t> x(60);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int32_t>(std::lround(200.0 * std::sin(2.0 * kPi * static_cast<double>(i) / 18.0)));
    const float mean = flicker_period_analyze(&d.f, x.data(), 60, 16, 14.0f, 0, 0.12f, 1);
    EXPECT_NEAR(mean, 9.0f, 0.5f);
}

TEST(AeFlickerPeriod, AWiggleInTheFirstValleyMakesNoPeakOfItsOwn)
{
    // Starts at the bottom of a valley; one sample rises a little before the fall goes on, as
    // quantised bands do. Without a peak before it, that step must not pair with the cleared
    // peak memory: the half-period would be negative and spoil the frame.
    Detector d(64);
    std::vector<int32_t> x(48);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int32_t>(std::lround(-140.0 * std::cos(2.0 * kPi * (static_cast<double>(i) - 2.0) / 12.0)));
    x[2] = x[1] + 3;
    const float mean = flicker_period_analyze(&d.f, x.data(), 48, 16, 11.0f, 0, 0.12f, 1);
    EXPECT_NEAR(mean, 6.0f, 0.5f);
    EXPECT_GT(d.f.sum_a[0], 0.0f);
    EXPECT_GT(d.f.sum_b[0], 0.0f);
}

TEST(AeFlickerPeriod, NoiseAndFlatStartsGiveNoPeriodAndReadNothingBeforeTheSignal)
{
    Detector d(64);
    // A flat run at the very start (the flat-extremum rule looks back two and three samples).
    std::vector<int32_t> flat(60, 0);
    flat[10] = 5;
    EXPECT_LT(flicker_period_analyze(&d.f, flat.data(), 60, 16, 14.0f, 1, 0.12f, 1), 0.0f);
    std::vector<int32_t> edge = {7, 7, 7, 3, 9, 9, 1};
    flicker_period_analyze(&d.f, edge.data(), static_cast<uint32_t>(edge.size()), 0, 2.0f, 2, 0.15f, 0);
    // Too few samples for any extremum.
    EXPECT_LT(flicker_period_analyze(&d.f, edge.data(), 2, 0, 2.0f, 2, 0.15f, 0), 0.0f);
}

// Frames of a store, for the detector alone.
class AeFlickerDetector : public ::testing::Test {
protected:
    void SetUp() override
    {
        store_ = oxa_statistics_init(nullptr, 80, 60, 1, nullptr, nullptr);
        ASSERT_NE(store_, nullptr);
    }
    void TearDown() override { oxa_statistics_deinit(store_); }
    oxa_statistics_slot* Frame(uint64_t id, uint16_t height = 60)
    {
        StatsFrame f(id, id * 33333);
        f.add_entry(0, 5000);
        f.add_rgbs(80, height, {128, 128, 128, 128, 0});
        oxa_statistics_slot* slot = nullptr;
        oxa_statistics_take(store_, nullptr, f.input(), &slot);
        return slot;
    }
    oxa_statistics_store* store_ = nullptr;
};

TEST_F(AeFlickerDetector, FirstCallsAnswerUndecidedAndARepeatedFrameIsCached)
{
    Detector d(60);
    for (uint64_t id = 1; id <= 3; ++id)
        EXPECT_EQ(ae_flicker_detect(&d.f, Frame(id), 32460, 1), 3u);
    EXPECT_EQ(d.f.frame_counter, 3);
    oxa_statistics_slot* slot = Frame(4);
    ae_flicker_detect(&d.f, slot, 32460, 1);
    EXPECT_EQ(d.f.frame_counter, 4);
    EXPECT_EQ(ae_flicker_detect(&d.f, slot, 32460, 1), d.f.result);
    EXPECT_EQ(d.f.frame_counter, 4);
}

TEST_F(AeFlickerDetector, MissingGridsAndTallGridsAreNoAnswer)
{
    Detector small(40);
    EXPECT_EQ(ae_flicker_detect(&small.f, nullptr, 32460, 1), 0u);
    EXPECT_EQ(ae_flicker_detect(&small.f, Frame(1), 32460, 1), 0u); // 60 rows, sized for 40
    EXPECT_EQ(small.f.frame_counter, 0);
}

TEST_F(AeFlickerDetector, ShortReadoutWindowsWiderThanTheRowsAreSkipped)
{
    // 1 ms readout: the high-pass window (about 470 rows) does not fit 60 rows.
    Detector d(60);
    for (uint64_t id = 1; id <= 8; ++id)
        EXPECT_EQ(ae_flicker_detect(&d.f, Frame(id), 1000, 1), 3u);
}

// The module in a loop under mains-powered light: row gains as a rolling shutter integrates a
// light pulsing at twice the mains frequency.
class AeFlickerLoop : public AeFixture {
protected:
    std::vector<float> Bands(double light_hz, double depth, const qv_oxa_exposure_parameters& e) const
    {
        const double readout = (sensor_.frame_length_lines - sensor_.blanking_lines) *
                               static_cast<double>(sensor_.line_length) / sensor_.pixel_clock;
        std::vector<float> gains(kH, 1.0f);
        const double exposure = std::max(1, e.exposure_time_us) * 1e-6;
        for (uint32_t r = 0; r < kH; ++r) {
            const double t0 = (static_cast<double>(timestamp_ + 33333) + r * readout / kH) * 1e-6;
            const double w = 2.0 * kPi * light_hz;
            const double mean = (std::cos(w * t0) - std::cos(w * (t0 + exposure))) / (w * exposure);
            gains[r] = static_cast<float>(1.0 + depth * mean);
        }
        return gains;
    }
    // Frames until the flicker mode used is decided, or -1.
    int Detect(double light_hz, double depth, int frames, uint32_t* mode, int32_t* time)
    {
        input_.flicker_mode = 3;
        input_.sensor_descriptor = &sensor_;
        // Settles near 13 ms at gain 2: no whole number of periods of either light.
        scene_.assign(static_cast<size_t>(kW) * kH, 18.5f);
        for (size_t c = 0; c < scene_.size(); ++c) // a little texture across the rows
            scene_[c] *= 1.0f + 0.1f * static_cast<float>(static_cast<int>(c % 7) - 3) / 3.0f;
        qv_oxa_exposure_parameters e = Exposure(14000);
        for (int i = 0; i < frames; ++i) {
            const std::vector<float> bands = Bands(light_hz, depth, e);
            Feed(e, depth > 0 ? &bands : nullptr);
            const qv_oxa_ae_results* r = Run();
            e = Planned(r);
            *mode = r->flicker_mode_used;
            *time = e.exposure_time_us;
            if (*mode == 1 || *mode == 2)
                return i + 1;
        }
        return -1;
    }
};

TEST_F(AeFlickerLoop, FiftyAndSixtyHertzLightIsFoundAndTheTimeRounded)
{
    const struct {
        double light_hz;
        uint32_t mode;
        int32_t period;
    } cases[] = {{100.0, 1, 10000}, {120.0, 2, 8333}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.light_hz);
        TearDown();
        SetUp();
        uint32_t mode = 0;
        int32_t time = 0;
        const int frames = Detect(c.light_hz, 0.5, 60, &mode, &time);
        std::printf("%.0f Hz light: detected after %d frames, exposure %d us\n", c.light_hz, frames, time);
        ASSERT_GT(frames, 0);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(time % c.period, 0);
    }
}

TEST_F(AeFlickerLoop, SteadyLightDecidesNothing)
{
    uint32_t mode = 0;
    int32_t time = 0;
    EXPECT_EQ(Detect(100.0, 0.0, 60, &mode, &time), -1);
    EXPECT_EQ(mode, 3u);
}

}  // namespace
}  // namespace qvtest
