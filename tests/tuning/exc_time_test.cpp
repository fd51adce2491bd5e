#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "exc_test_records.h"
#include "qv/qv_exc.h"

namespace {

using exctest::LimitsRecord;

// 1000 pixel periods per line at 100 per microsecond (10 us a line), fine 10 to 900, coarse from 1.
constexpr qv_exc_sensor_descriptor kSensor = {100.0f, 1000, 0, 0, 10, 100, 1, 0};

struct Units {
    uint16_t coarse, fine;
};

Units ToUnits(const qv_exc_sensor_descriptor& s, int32_t time_us, const qv_cmc_record_header* limits = nullptr)
{
    Units u{0xAAAA, 0xAAAA};
    EXPECT_EQ(qv_exc_exposure_time_to_sensor_units(limits, &s, time_us, &u.coarse, &u.fine), 0) << time_us;
    return u;
}

uint32_t ToTime(const qv_exc_sensor_descriptor& s, uint16_t coarse, uint16_t fine)
{
    uint32_t t = 0xAAAAAAAA;
    EXPECT_EQ(qv_exc_sensor_units_to_exposure_time(&s, coarse, fine, &t), 0);
    return t;
}

TEST(ExcExposureTime, WorkedExample)
{
    // 1000 us = 100000 ticks: 99 lines, and the remainder of 1000 ticks capped at the fine maximum
    // 900; back, (1000 x 99 + 900) / 100 = 999 us.
    const Units u = ToUnits(kSensor, 1000);
    EXPECT_EQ(u.coarse, 99);
    EXPECT_EQ(u.fine, 900);
    EXPECT_EQ(ToTime(kSensor, 99, 900), 999u);
}

TEST(ExcExposureTime, TimeToLinesAndPixelPeriods)
{
    qv_exc_sensor_descriptor coarse_min_5 = kSensor;
    coarse_min_5.coarse_integration_min = 5;
    qv_exc_sensor_descriptor fixed_fine = kSensor;
    fixed_fine.fine_integration_margin = 990;  // fine maximum 10 = fine minimum: fine never varies
    qv_exc_sensor_descriptor margin_above_line = kSensor;
    margin_above_line.fine_integration_margin = 1200;
    qv_exc_sensor_descriptor fine_min_500 = kSensor;
    fine_min_500.fine_integration_min = 500;
    qv_exc_sensor_descriptor slow_clock = kSensor;
    slow_clock.pixel_clock = 0.5f;

    struct Case {
        const char* what;
        const qv_exc_sensor_descriptor* sensor;
        int32_t time_us;
        uint16_t coarse, fine;
    } cases[] = {
        {"zero time gives both minima", &kSensor, 0, 1, 10},
        {"remainder within the fine range", &kSensor, 1005, 100, 500},
        {"ticks below the fine minimum", &fine_min_500, 1, 1, 500},
        // 3000 ticks give 2 lines, raised to 5: the remainder 3000 - 5000 is negative and gives
        // the fine minimum, not the maximum.
        {"coarse raised to its minimum", &coarse_min_5, 30, 5, 10},
        {"fine fixed at its minimum", &fixed_fine, 1005, 100, 10},
        {"fine maximum below the minimum", &margin_above_line, 1005, 100, 10},
        // 2^31 x 100 ticks: far more lines than the register holds; the fine part is the true
        // remainder 800.
        {"coarse saturates at 16 bits", &kSensor, std::numeric_limits<int32_t>::max(), 65535, 800},
        // 5001 us x 0.5 = 2500.5 ticks, truncated to 2500: 2 lines and 500.
        {"ticks truncated", &slow_clock, 5001, 2, 500},
    };
    for (const Case& c : cases) {
        const Units u = ToUnits(*c.sensor, c.time_us);
        EXPECT_EQ(u.coarse, c.coarse) << c.what;
        EXPECT_EQ(u.fine, c.fine) << c.what;
    }
}

TEST(ExcExposureTime, IntegrationLimitsCapBothParts)
{
    std::vector<uint8_t> limits = LimitsRecord(50, 500);
    const auto* rec = exctest::As<qv_cmc_record_header>(limits);
    const Units u = ToUnits(kSensor, 1000, rec);
    EXPECT_EQ(u.coarse, 50);
    EXPECT_EQ(u.fine, 500);

    // Caps above the 16-bit registers cap at 65535.
    std::vector<uint8_t> wide = LimitsRecord(100000, 70000);
    const Units w = ToUnits(kSensor, std::numeric_limits<int32_t>::max(), exctest::As<qv_cmc_record_header>(wide));
    EXPECT_EQ(w.coarse, 65535);
    EXPECT_EQ(w.fine, 800);

    // A limits record too short for its fourth word is refused.
    std::vector<uint8_t> cut = LimitsRecord(50, 500);
    exctest::SetSize(cut, 20);
    uint16_t coarse = 7, fine = 7;
    EXPECT_EQ(qv_exc_exposure_time_to_sensor_units(exctest::As<qv_cmc_record_header>(cut), &kSensor, 1000, &coarse,
                                                   &fine),
              32);
    EXPECT_EQ(coarse, 7);
}

TEST(ExcExposureTime, RejectsWhatCannotBeConverted)
{
    qv_exc_sensor_descriptor no_line = kSensor;
    no_line.line_length = 0;
    uint16_t coarse = 7, fine = 7;
    EXPECT_EQ(qv_exc_exposure_time_to_sensor_units(nullptr, nullptr, 1000, &coarse, &fine), 32);
    EXPECT_EQ(qv_exc_exposure_time_to_sensor_units(nullptr, &no_line, 1000, &coarse, &fine), 32);
    EXPECT_EQ(qv_exc_exposure_time_to_sensor_units(nullptr, &kSensor, -1, &coarse, &fine), 32);
    EXPECT_EQ(qv_exc_exposure_time_to_sensor_units(nullptr, &kSensor, 1000, nullptr, &fine), 32);
    EXPECT_EQ(qv_exc_exposure_time_to_sensor_units(nullptr, &kSensor, 1000, &coarse, nullptr), 32);
    EXPECT_EQ(coarse, 7);
    EXPECT_EQ(fine, 7);

    // The pixel clock divides the way back: zero, negative and NaN clocks are refused.
    uint32_t t = 7;
    for (float clock : {0.0f, -100.0f, std::nanf("")}) {
        qv_exc_sensor_descriptor s = kSensor;
        s.pixel_clock = clock;
        EXPECT_EQ(qv_exc_sensor_units_to_exposure_time(&s, 99, 900, &t), 32) << clock;
    }
    EXPECT_EQ(qv_exc_sensor_units_to_exposure_time(nullptr, 99, 900, &t), 32);
    EXPECT_EQ(qv_exc_sensor_units_to_exposure_time(&kSensor, 99, 900, nullptr), 32);
    EXPECT_EQ(t, 7u);

    // On the way there a NaN or negative clock gives no ticks at all, whatever the time: both
    // minima. (-3e38 x 2^31 would otherwise be the most negative count, and take the lines off it.)
    for (float clock : {std::nanf(""), -100.0f, -3e38f}) {
        qv_exc_sensor_descriptor s = kSensor;
        s.pixel_clock = clock;
        const Units u = ToUnits(s, std::numeric_limits<int32_t>::max());
        EXPECT_EQ(u.coarse, 1) << clock;
        EXPECT_EQ(u.fine, 10) << clock;
    }
}

TEST(ExcExposureTime, TimeSaturatesAt32Bits)
{
    // 65535 lines of 65535 periods plus 65535 at a millionth of a period per microsecond.
    const qv_exc_sensor_descriptor s = {1e-6f, 65535, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ToTime(s, 65535, 65535), 0xFFFFFFFFu);
    EXPECT_EQ(ToTime(kSensor, 0, 0), 0u);
}

// At one pixel period per microsecond nothing is lost to truncation: lines and pixel periods
// within the fine range come back as they were, and times whose remainder fits the fine range too.
TEST(ExcExposureTime, RoundTripsAtOnePeriodPerMicrosecond)
{
    qv_exc_sensor_descriptor s = kSensor;
    s.pixel_clock = 1.0f;
    struct Case {
        uint16_t coarse, fine;
        uint32_t time_us;
    } cases[] = {{1, 10, 1010}, {12, 345, 12345}, {99, 900, 99900}, {9000, 10, 9000010}};
    for (const Case& c : cases) {
        EXPECT_EQ(ToTime(s, c.coarse, c.fine), c.time_us) << c.coarse << "/" << c.fine;
        const Units u = ToUnits(s, static_cast<int32_t>(c.time_us));
        EXPECT_EQ(u.coarse, c.coarse) << c.time_us;
        EXPECT_EQ(u.fine, c.fine) << c.time_us;
    }
    // A remainder above the fine maximum is cut to it: 12950 us comes back as 12900.
    const Units u = ToUnits(s, 12950);
    EXPECT_EQ(u.coarse, 12);
    EXPECT_EQ(u.fine, 900);
    EXPECT_EQ(ToTime(s, u.coarse, u.fine), 12900u);
}

}  // namespace
