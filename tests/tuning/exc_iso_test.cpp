/*
 * Checks how an ISO value is split into analog and digital gain codes, and how a pair of codes is
 * turned back into an ISO. Requests run through Split over the conversions of one IsoFixture, and
 * the round-trip test feeds the resulting codes to the reverse call. Outputs start at 7, so a
 * refusal that leaves them alone can be told from one that first resets them to -1 or 0xFFFFFFFF.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "exc_test_records.h"
#include "qv/qv_exc.h"

namespace {

using exctest::As;

// Base ISO 100; analog gains 1, 2, 4 and 8 by table; digital gain in 1/256 from 1.0 to 16.
struct IsoFixture {
    // The three records must stay declared above the views: members initialise in declaration
    // order, and the views point into the vectors' storage. A copied fixture would still point
    // into the original's records.
    std::vector<uint8_t> analog_record = exctest::AnalogRecord(2, {}, {{1.0, 0x10}, {2.0, 0x20}, {4.0, 0x40}, {8.0, 0x80}});
    std::vector<uint8_t> digital_record = exctest::DigitalRecord(256, 4095, 1, 8);
    std::vector<uint8_t> sensitivity_record = exctest::SensitivityRecord(100);
    qv_exc_analog_gain_conversion analog = exctest::AnalogView(analog_record);
    qv_exc_digital_gain_conversion digital = exctest::DigitalView(digital_record);
    const qv_cmc_sensitivity* sensitivity = As<qv_cmc_sensitivity>(sensitivity_record);
};

// Field order matters, as the case tables fill this by position. A gain of -1 with code 0xFFFFFFFF
// marks a share that was not produced.
struct Gains {
    int32_t rc;
    float analog_gain;
    uint32_t analog_code;
    float digital_gain;
    uint32_t digital_code;
};

Gains Split(const qv_exc_analog_gain_conversion* a, const qv_exc_digital_gain_conversion* d,
            const qv_cmc_sensitivity* s, int32_t iso)
{
    Gains g{0, 7.0f, 7, 7.0f, 7};
    g.rc = qv_exc_convert_iso_to_gains(a, d, s, iso, &g.analog_gain, &g.analog_code, &g.digital_gain, &g.digital_code);
    return g;
}

TEST(ExcIso, IsoSplitsIntoAnalogThenDigitalGain)
{
    const IsoFixture f;
    const struct {
        const char* what;
        bool analog, digital;
        int32_t iso;
        Gains expected;
    } cases[] = {
        {"ISO 50 asks for unit gain, never less", true, true, 50, {0, 1.0f, 0x10, 1.0f, 256}},
        {"analog 2 of 3, digital makes up 1.5", true, true, 300, {0, 2.0f, 0x20, 1.5f, 384}},
        {"analog at its top, the rest digital", true, true, 1600, {0, 8.0f, 0x80, 2.0f, 512}},
        {"analog only", true, false, 300, {0, 2.0f, 0x20, -1.0f, 0xFFFFFFFF}},
        {"digital only", false, true, 300, {0, -1.0f, 0xFFFFFFFF, 3.0f, 768}},
        {"neither conversion", false, false, 300, {32, -1.0f, 0xFFFFFFFF, -1.0f, 0xFFFFFFFF}},
    };
    for (const auto& c : cases) {
        const Gains g = Split(c.analog ? &f.analog : nullptr, c.digital ? &f.digital : nullptr, f.sensitivity, c.iso);
        EXPECT_EQ(g.rc, c.expected.rc) << c.what;
        EXPECT_FLOAT_EQ(g.analog_gain, c.expected.analog_gain) << c.what;
        EXPECT_EQ(g.analog_code, c.expected.analog_code) << c.what;
        EXPECT_FLOAT_EQ(g.digital_gain, c.expected.digital_gain) << c.what;
        EXPECT_EQ(g.digital_code, c.expected.digital_code) << c.what;
    }
}

TEST(ExcIso, IsoToGainsRefusals)
{
    const IsoFixture f;
    std::vector<uint8_t> zero_base = exctest::SensitivityRecord(0);
    for (int32_t iso : {0, -100}) {
        const Gains g = Split(&f.analog, &f.digital, f.sensitivity, iso);
        EXPECT_EQ(g.rc, 32) << iso;
        EXPECT_EQ(g.analog_code, 7u) << "outputs untouched";
    }
    EXPECT_EQ(Split(&f.analog, &f.digital, nullptr, 100).rc, 32);
    // The base ISO is the divisor of the request, so 0 yields no gain.
    EXPECT_EQ(Split(&f.analog, &f.digital, As<qv_cmc_sensitivity>(zero_base), 100).rc, 32);
    float ag, dg;
    uint32_t ac, dc;
    EXPECT_EQ(qv_exc_convert_iso_to_gains(&f.analog, &f.digital, f.sensitivity, 100, nullptr, &ac, &dg, &dc), 32);
    EXPECT_EQ(qv_exc_convert_iso_to_gains(&f.analog, &f.digital, f.sensitivity, 100, &ag, &ac, &dg, nullptr), 32);

    // A calibration whose analog code has no positive gain leaves nothing to divide the digital
    // share by: gain = 0 / 1 at every code.
    std::vector<uint8_t> dead = exctest::AnalogRecord(1, {{0.0, 8.0, 0, 255, 1, 0, 0, 0, 1}}, {});
    const qv_exc_analog_gain_conversion dead_analog = exctest::AnalogView(dead);
    const Gains g = Split(&dead_analog, &f.digital, f.sensitivity, 300);
    EXPECT_EQ(g.rc, 32);
    // The marker rather than 7: the outputs had been reset before the analog gain turned out to be
    // 0.
    EXPECT_EQ(g.digital_code, 0xFFFFFFFFu);
}

TEST(ExcIso, GainCodesToIso)
{
    const IsoFixture f;
    const struct {
        const char* what;
        int32_t analog_code, digital_code;
        int32_t rc, iso;
    } cases[] = {
        {"both codes", 0x20, 384, 0, 300},
        {"negative analog code counts as unit gain", -1, 512, 0, 200},
        {"negative digital code counts as unit gain", 0x40, -1, 0, 400},
        {"both negative", -1, -1, 32, 7},
        {"analog code beyond 16 bits", 0x10020, 384, 32, 7},
    };
    for (const auto& c : cases) {
        int32_t iso = 7;
        EXPECT_EQ(qv_exc_convert_gain_codes_to_iso(&f.analog, &f.digital, f.sensitivity, c.analog_code, c.digital_code,
                                                   &iso),
                  c.rc)
            << c.what;
        EXPECT_EQ(iso, c.iso) << c.what;
    }

    int32_t iso = 7;
    EXPECT_EQ(qv_exc_convert_gain_codes_to_iso(nullptr, nullptr, f.sensitivity, 0x20, 384, &iso), 32);
    EXPECT_EQ(qv_exc_convert_gain_codes_to_iso(&f.analog, &f.digital, nullptr, 0x20, 384, &iso), 32);
    EXPECT_EQ(qv_exc_convert_gain_codes_to_iso(&f.analog, &f.digital, f.sensitivity, 0x20, 384, nullptr), 32);
    // Only the digital conversion: the analog code is not read.
    EXPECT_EQ(qv_exc_convert_gain_codes_to_iso(nullptr, &f.digital, f.sensitivity, 0x10020, 512, &iso), 0);
    EXPECT_EQ(iso, 200);

    // A conversion error is passed on, with the ISO left at -1.
    std::vector<uint8_t> unknown = exctest::AnalogRecord(3, {}, {{1.0, 0x10}});
    const qv_exc_analog_gain_conversion bad = exctest::AnalogView(unknown);
    EXPECT_EQ(qv_exc_convert_gain_codes_to_iso(&bad, &f.digital, f.sensitivity, 0x10, 384, &iso), 32);
    // iso held 200 from the call before, so the -1 was written by the failing call itself.
    EXPECT_EQ(iso, -1);
}

// ISO -> codes -> ISO comes back exactly wherever the gains can reach it.
TEST(ExcIso, IsoRoundTrips)
{
    const IsoFixture f;
    // Each value leaves a digital share that is an exact multiple of 1/256: 1200 is 8 x 1.5, 3200
    // is 8 x 4. ISO 110 would need code 281.6, which is truncated, and anything below 100 is
    // raised to unit gain.
    for (int32_t iso : {100, 150, 200, 300, 800, 1200, 3200}) {
        const Gains g = Split(&f.analog, &f.digital, f.sensitivity, iso);
        ASSERT_EQ(g.rc, 0) << iso;
        int32_t back = 0;
        ASSERT_EQ(qv_exc_convert_gain_codes_to_iso(&f.analog, &f.digital, f.sensitivity,
                                                   static_cast<int32_t>(g.analog_code),
                                                   static_cast<int32_t>(g.digital_code), &back),
                  0);
        EXPECT_EQ(back, iso);
    }
}

}  // namespace
