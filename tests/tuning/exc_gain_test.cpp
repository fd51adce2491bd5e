#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "exc_test_records.h"
#include "qv/qv_exc.h"

namespace {

using exctest::AnalogRecord;
using exctest::AnalogView;
using exctest::DigitalRecord;
using exctest::DigitalView;
using exctest::Segment;

// Two segments with a gap between gains 6 and 8: a linear one, gain = code / 16 for codes 16 to 95,
// and a reciprocal one, gain = 256 / (256 - code) for codes 224 to 248 in steps of 2.
const std::vector<Segment> kSegments = {
    {1.0, 6.0, 16, 95, 1, 1, 0, 0, 16},
    {8.0, 32.0, 224, 248, 2, 0, 256, -1, 256},
};
const std::vector<exctest::Pair> kTable = {{1.0, 0x10}, {2.0, 0x20}, {4.0, 0x40}, {8.0, 0x80}};

struct AnalogFixture {
    explicit AnalogFixture(std::vector<uint8_t> r) : record(std::move(r)), conv(AnalogView(record)) {}
    std::vector<uint8_t> record;
    qv_exc_analog_gain_conversion conv;
};

uint16_t CodeOf(const qv_exc_analog_gain_conversion& c, float gain)
{
    uint16_t code = 0xAAAA;
    EXPECT_EQ(qv_exc_analog_gain_to_sensor_units(&c, gain, &code), 0) << gain;
    return code;
}

float GainOf(const qv_exc_analog_gain_conversion& c, uint16_t code)
{
    float gain = -7.0f;
    EXPECT_EQ(qv_exc_sensor_units_to_analog_gain(&c, code, &gain), 0) << code;
    return gain;
}

uint16_t Neighbour(const qv_exc_analog_gain_conversion& c, uint16_t code, int32_t direction)
{
    uint16_t out = 0xAAAA;
    EXPECT_EQ(qv_exc_get_analog_gain_code(&c, code, direction, &out), 0) << code << " " << direction;
    return out;
}

TEST(ExcAnalogGain, SegmentsGainToCode)
{
    const AnalogFixture f(AnalogRecord(1, kSegments, {}));
    const struct {
        float gain;
        uint16_t code;
    } cases[] = {
        {0.5f, 16},    // below the first segment: its code min
        {1.0f, 16},
        {2.53f, 40},   // 40.48 truncated
        {5.99f, 95},
        {7.0f, 95},    // in the gap: the code max of the segment below
        {8.0f, 224},   // (256 - 2048) / (-8)
        {9.0f, 226},   // 227.5 truncated to 227, down to the step grid from 224
        {11.0f, 232},  // 232.7
        {32.0f, 248},  // at the last segment's end: its code max
        {100.0f, 248},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeOf(f.conv, c.gain), c.code) << c.gain;
}

TEST(ExcAnalogGain, SegmentsCodeToGain)
{
    const AnalogFixture f(AnalogRecord(1, kSegments, {}));
    const struct {
        uint16_t code;
        float gain;
    } cases[] = {
        {16, 1.0f}, {40, 2.5f}, {95, 5.9375f}, {224, 8.0f}, {240, 16.0f}, {248, 32.0f},
        {100, 1.0f},  // between the segments: outside every segment gives unit gain
        {10, 1.0f},
        {256, 1.0f},  // where the reciprocal formula has no value, but outside its segment
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(GainOf(f.conv, c.code), c.gain) << c.code;
}

// Every code of both segments survives code -> gain -> code; the reciprocal one is the common
// sensor model the inverse formula has to get right.
TEST(ExcAnalogGain, SegmentCodesRoundTrip)
{
    const AnalogFixture f(AnalogRecord(1, kSegments, {}));
    for (uint16_t code = 16; code <= 95; ++code)
        EXPECT_EQ(CodeOf(f.conv, GainOf(f.conv, code)), code);
    for (uint16_t code = 224; code <= 248; code += 2)
        EXPECT_EQ(CodeOf(f.conv, GainOf(f.conv, code)), code);
}

// gain = 4 code / (code + 64): both a and c are non-zero. The inverse is
// (b - d gain) / (c gain - a); (d gain - b) / a would give 32, 48 and 56 for these.
TEST(ExcAnalogGain, RationalSegmentWithBothCoefficientsInverts)
{
    const AnalogFixture f(AnalogRecord(1, {{0.0, 4.0, 0, 511, 1, 4, 0, 1, 64}}, {}));
    const struct {
        uint16_t code;
        float gain;
    } cases[] = {{64, 2.0f}, {192, 3.0f}, {448, 3.5f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(GainOf(f.conv, c.code), c.gain);
        EXPECT_EQ(CodeOf(f.conv, c.gain), c.code);
    }
}

TEST(ExcAnalogGain, TableLookups)
{
    const AnalogFixture f(AnalogRecord(2, {}, kTable));
    const struct {
        float gain;
        uint16_t code;
    } to_code[] = {{0.5f, 0x10}, {1.0f, 0x10}, {1.5f, 0x10}, {2.0f, 0x20}, {3.99f, 0x20}, {8.0f, 0x80}, {9.0f, 0x80}};
    for (const auto& c : to_code)
        EXPECT_EQ(CodeOf(f.conv, c.gain), c.code) << c.gain;
    EXPECT_FLOAT_EQ(GainOf(f.conv, 0x40), 4.0f);
    EXPECT_FLOAT_EQ(GainOf(f.conv, 0x30), 1.0f);  // no pair has it
}

TEST(ExcAnalogGain, NeighbouringCodes)
{
    const AnalogFixture seg(AnalogRecord(1, kSegments, {}));
    const AnalogFixture table(AnalogRecord(2, {}, kTable));
    const struct {
        const char* what;
        const AnalogFixture* f;
        uint16_t code;
        int32_t direction;
        uint16_t expected;
    } cases[] = {
        {"lowest code of the first segment, down", &seg, 16, -1, 16},
        {"highest code of a segment, up", &seg, 95, 1, 224},
        {"lowest code of a later segment, down", &seg, 224, -1, 95},
        {"within a segment, up", &seg, 40, 1, 41},
        {"within a segment, down", &seg, 40, -1, 39},
        {"direction 0 counts as up", &seg, 40, 0, 41},
        {"by the segment's step", &seg, 226, 1, 228},
        {"highest code of the last segment, up", &seg, 248, 1, 248},
        {"a code no segment holds", &seg, 100, 1, 100},
        {"next pair", &table, 0x20, 1, 0x40},
        {"previous pair", &table, 0x20, -1, 0x10},
        {"two pairs on", &table, 0x20, 2, 0x80},
        {"clamped to the last pair", &table, 0x20, 5, 0x80},
        {"clamped to the first pair", &table, 0x10, -1, 0x10},
        {"a code no pair has", &table, 0x30, 1, 0x30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Neighbour(c.f->conv, c.code, c.direction), c.expected) << c.what;
}

TEST(ExcAnalogGain, RefusesWhatItCannotConvert)
{
    const AnalogFixture seg(AnalogRecord(1, kSegments, {}));
    const AnalogFixture other_kind(AnalogRecord(3, kSegments, kTable));
    const AnalogFixture table_without_pairs(AnalogRecord(2, kSegments, {}));
    AnalogFixture overstated(AnalogRecord(1, kSegments, {}));
    exctest::SetSize(overstated.record, 16 + 28);  // holds one of the two segments it counts
    qv_exc_analog_gain_conversion no_record = seg.conv;
    no_record.record_19 = nullptr;

    uint16_t code = 7;
    float gain = 7.0f;
    const qv_exc_analog_gain_conversion* refused[] = {nullptr, &no_record, &other_kind.conv,
                                                      &table_without_pairs.conv, &overstated.conv};
    for (const qv_exc_analog_gain_conversion* c : refused) {
        EXPECT_EQ(qv_exc_analog_gain_to_sensor_units(c, 2.0f, &code), 32);
        EXPECT_EQ(qv_exc_sensor_units_to_analog_gain(c, 40, &gain), 32);
        EXPECT_EQ(qv_exc_get_analog_gain_code(c, 40, 1, &code), 32);
    }
    EXPECT_EQ(qv_exc_analog_gain_to_sensor_units(&seg.conv, 2.0f, nullptr), 32);
    EXPECT_EQ(qv_exc_sensor_units_to_analog_gain(&seg.conv, 40, nullptr), 32);
    EXPECT_EQ(qv_exc_get_analog_gain_code(&seg.conv, 40, 1, nullptr), 32);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(gain, 7.0f);
}

// Module data that would divide by zero or read past its entries.
TEST(ExcAnalogGain, DegenerateCalibrationIsHandled)
{
    // gain = 256 / (256 - code) over codes up to 256: no gain at code 256.
    const AnalogFixture pole(AnalogRecord(1, {{1.0, 300.0, 0, 256, 1, 0, 256, -1, 256}}, {}));
    float gain = 7.0f;
    EXPECT_EQ(qv_exc_sensor_units_to_analog_gain(&pole.conv, 256, &gain), 32);
    EXPECT_EQ(gain, 7.0f);
    EXPECT_FLOAT_EQ(GainOf(pole.conv, 128), 2.0f);

    // A step of 0 keeps the truncated code. A constant-gain segment (a = c = 0, gain 4) has no
    // code for another gain, and both ends are as near: the code min.
    const AnalogFixture no_step(AnalogRecord(1, {{1.0, 8.0, 16, 127, 0, 1, 0, 0, 16}}, {}));
    EXPECT_EQ(CodeOf(no_step.conv, 2.53f), 40);
    EXPECT_EQ(Neighbour(no_step.conv, 40, 1), 40);
    const AnalogFixture flat(AnalogRecord(1, {{1.0, 8.0, 16, 127, 1, 0, 64, 0, 16}}, {}));
    EXPECT_EQ(CodeOf(flat.conv, 2.0f), 16);
    EXPECT_EQ(CodeOf(flat.conv, 5.0f), 16);
    // gain = 4 code / (code + 64) only tends to 4: asked for exactly 4, the code max, nearest.
    const AnalogFixture asymptote(AnalogRecord(1, {{0.0, 8.0, 0, 511, 1, 4, 0, 1, 64}}, {}));
    EXPECT_EQ(CodeOf(asymptote.conv, 4.0f), 511);

    // A table that names pairs but counts none: nothing to clamp to.
    AnalogFixture empty(AnalogRecord(2, {}, kTable));
    empty.record[14] = 0;  // pair count
    uint16_t code = 7;
    EXPECT_EQ(qv_exc_analog_gain_to_sensor_units(&empty.conv, 2.0f, &code), 32);
    EXPECT_FLOAT_EQ(GainOf(empty.conv, 0x20), 1.0f);
    EXPECT_EQ(Neighbour(empty.conv, 0x20, 1), 0x20);

    // Segments named but none counted: no end to clamp to; no code has a segment.
    AnalogFixture no_segments(AnalogRecord(1, kSegments, {}));
    no_segments.record[12] = 0;  // segment count
    EXPECT_EQ(qv_exc_analog_gain_to_sensor_units(&no_segments.conv, 2.0f, &code), 32);
    EXPECT_FLOAT_EQ(GainOf(no_segments.conv, 40), 1.0f);
    EXPECT_EQ(Neighbour(no_segments.conv, 40, 1), 40);

    // Gains far outside the table or NaN stay within it.
    const AnalogFixture table(AnalogRecord(2, {}, kTable));
    EXPECT_EQ(CodeOf(table.conv, 1e30f), 0x80);
    EXPECT_EQ(CodeOf(table.conv, -5.0f), 0x10);
    EXPECT_EQ(CodeOf(table.conv, std::nanf("")), 0x10);
}

TEST(ExcDigitalGain, FixedPointCodes)
{
    // 8 fraction bits, codes 256 to 4095 in steps of 4.
    std::vector<uint8_t> r = DigitalRecord(256, 4095, 4, 8);
    const qv_exc_digital_gain_conversion c = DigitalView(r);
    const struct {
        float gain;
        uint16_t code;
    } to_code[] = {
        {1.0f, 256}, {2.0f, 512}, {1.01f, 256} /* 258.56 to the grid */, {1.02f, 260}, {0.5f, 256}, {20.0f, 4095},
    };
    for (const auto& t : to_code) {
        uint16_t code = 0;
        EXPECT_EQ(qv_exc_digital_gain_to_sensor_units(&c, t.gain, &code), 0);
        EXPECT_EQ(code, t.code) << t.gain;
    }
    const struct {
        uint16_t code;
        float gain;
    } to_gain[] = {{512, 2.0f}, {300, 1.171875f}, {256, 1.0f}};
    for (const auto& t : to_gain) {
        float gain = 0;
        EXPECT_EQ(qv_exc_sensor_units_to_digital_gain(&c, t.code, &gain), 0);
        EXPECT_FLOAT_EQ(gain, t.gain) << t.code;
    }
    // On the grid, gain -> code -> gain -> code gives the code back.
    for (uint16_t code = 256; code <= 4092; code += 4) {
        float gain = 0;
        uint16_t back = 0;
        ASSERT_EQ(qv_exc_sensor_units_to_digital_gain(&c, code, &gain), 0);
        ASSERT_EQ(qv_exc_digital_gain_to_sensor_units(&c, gain, &back), 0);
        EXPECT_EQ(back, code);
    }
}

TEST(ExcDigitalGain, TableAndItsFallbacks)
{
    std::vector<uint8_t> r = DigitalRecord(256, 4095, 1, 8, 1, {{1.0, 0x100}, {2.0, 0x200}});
    const qv_exc_digital_gain_conversion table = DigitalView(r);
    uint16_t code = 0;
    float gain = 0;
    EXPECT_EQ(qv_exc_digital_gain_to_sensor_units(&table, 1.5f, &code), 0);
    EXPECT_EQ(code, 0x100);
    EXPECT_EQ(qv_exc_sensor_units_to_digital_gain(&table, 0x200, &gain), 0);
    EXPECT_FLOAT_EQ(gain, 2.0f);
    EXPECT_EQ(qv_exc_sensor_units_to_digital_gain(&table, 0x150, &gain), 0);
    EXPECT_FLOAT_EQ(gain, 1.0f);

    // Another kind word converts by fixed point, pairs or not.
    std::vector<uint8_t> k0 = DigitalRecord(256, 4095, 1, 8, 0, {{1.0, 0x100}, {2.0, 0x200}});
    const qv_exc_digital_gain_conversion fixed = DigitalView(k0);
    EXPECT_EQ(qv_exc_digital_gain_to_sensor_units(&fixed, 1.5f, &code), 0);
    EXPECT_EQ(code, 384);

    // A pair count beyond the record is refused, not read.
    std::vector<uint8_t> cut = DigitalRecord(256, 4095, 1, 8, 1, {{1.0, 0x100}, {2.0, 0x200}});
    exctest::SetSize(cut, 28);
    const qv_exc_digital_gain_conversion overstated = DigitalView(cut);
    EXPECT_EQ(qv_exc_digital_gain_to_sensor_units(&overstated, 1.5f, &code), 32);
    EXPECT_EQ(qv_exc_sensor_units_to_digital_gain(&overstated, 0x100, &gain), 32);

    qv_exc_digital_gain_conversion none = table;
    none.record_20 = nullptr;
    EXPECT_EQ(qv_exc_digital_gain_to_sensor_units(&none, 1.5f, &code), 32);
    EXPECT_EQ(qv_exc_sensor_units_to_digital_gain(nullptr, 0x100, &gain), 32);
    EXPECT_EQ(qv_exc_digital_gain_to_sensor_units(&table, 1.5f, nullptr), 32);
}

TEST(ExcDigitalGain, DegenerateRecordsAreHandled)
{
    // No step: the truncated code as it is.
    std::vector<uint8_t> no_step = DigitalRecord(256, 4095, 0, 8);
    const qv_exc_digital_gain_conversion c0 = DigitalView(no_step);
    uint16_t code = 0;
    EXPECT_EQ(qv_exc_digital_gain_to_sensor_units(&c0, 1.01f, &code), 0);
    EXPECT_EQ(code, 258);

    // 200 fraction bits: 2^200 overflows any integer; the code saturates to code max and codes
    // come back as (almost) nothing.
    std::vector<uint8_t> huge = DigitalRecord(0, 4095, 1, 200);
    const qv_exc_digital_gain_conversion ch = DigitalView(huge);
    float gain = -1;
    EXPECT_EQ(qv_exc_digital_gain_to_sensor_units(&ch, 1.0f, &code), 0);
    EXPECT_EQ(code, 4095);
    EXPECT_EQ(qv_exc_sensor_units_to_digital_gain(&ch, 300, &gain), 0);
    EXPECT_EQ(gain, 0.0f);
}

}  // namespace
