#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "exc_test_records.h"
#include "qv/qv_emd.h"

namespace {

using exctest::Field;

// Embedded lines as a sensor sends them: a filler byte, and register values where the
// descriptor expects them.
class Lines {
public:
    Lines(uint32_t bytes_per_line, uint32_t count) : bpl_(bytes_per_line), bytes_(bytes_per_line * count, 0x0A) {}
    Lines& Put(uint32_t line, uint32_t offset, uint8_t v)
    {
        bytes_.at(line * bpl_ + offset) = v;
        return *this;
    }
    qv_binary_data View() { return {bytes_.data(), static_cast<uint32_t>(bytes_.size())}; }
    qv_emd_line_geometry Geometry() const { return {0, bpl_}; }

private:
    uint32_t bpl_;
    std::vector<uint8_t> bytes_;
};

// Field entry: {byte offset, fragments, fragment index, parameter, mask, shift 1, shift 2, format,
// line, kept}. Listed out of id order; the slot table orders them by id.
const std::vector<Field> kFields = {
    {4, 2, 0, 1, 0xFF, 4, 4, 0, 0, 0},     // coarse, high byte (shift 4 + 4)
    {6, 2, 1, 1, 0xFF, 0, 0, 0, 0, 0},     // coarse, low byte
    {8, 2, 0, 0, 0x0F, 8, 0, 0, 0, 0},     // fine, high nibble
    {10, 2, 1, 0, 0xFF, 0, 0, 0, 0, 0},    // fine, low byte
    {12, 2, 0, 2, 0xFF, 8, 0, 2, 0, 0},    // analog code, one-byte format: the high part is dropped
    {14, 2, 1, 2, 0xFF, 0, 0, 2, 0, 0},
    {2, 2, 0, 3, 0x0F, 8, 0, 0, 1, 0},     // digital code
    {3, 2, 1, 3, 0xFF, 0, 0, 0, 1, 0},
    {5, 1, 0, 29, 0xF0, -1, -3, 0, 1, 0},  // fifth word: high nibble, shift -4
    {6, 1, 0, 28, 0xFF, 3, -3, 0, 1, 0},   // sixth word: shift sum 0
    {7, 4, 0, 30, 0xFF, 12, 12, 0, 1, 7},  // extra u32, most significant byte first
    {8, 4, 1, 30, 0xFF, 16, 0, 0, 1, 7},
    {9, 4, 2, 30, 0xFF, 8, 0, 0, 1, 7},
    {10, 4, 3, 30, 0xFF, 0, 0, 0, 1, 7},
    {11, 1, 0, 31, 0xFF, 0, 0, 0, 1, 0},
    {12, 1, 0, 32, 0xFF, 0, 0, 0, 1, 0},
    {13, 1, 0, 50, 0xFF, 0, 0, 0, 1, 0},   // an id the decoder does not store
};
constexpr uint16_t kSlots = 10;  // ids 0, 1, 2, 3, 28, 29, 30, 31, 32, 50

Lines FrameLines()
{
    Lines l(32, 2);
    l.Put(0, 4, 0x01).Put(0, 6, 0x23);   // coarse 0x0123 = 291
    l.Put(0, 8, 0xF3).Put(0, 10, 0x45);  // fine 0x0345 = 837
    l.Put(0, 12, 0x01).Put(0, 14, 0x40); // analog 0x140, kept as 0x40
    l.Put(1, 2, 0xE1).Put(1, 3, 0x80);   // digital 0x180 = 384
    l.Put(1, 5, 0xB7).Put(1, 6, 0x5C);
    l.Put(1, 7, 0x12).Put(1, 8, 0x34).Put(1, 9, 0x56).Put(1, 10, 0x78);
    l.Put(1, 11, 0x99).Put(1, 12, 0x42).Put(1, 13, 0xEE);
    return l;
}

// 10 us lines: 1000 pixel periods at 100 per microsecond.
constexpr qv_exc_sensor_descriptor kSensor = {100.0f, 1000, 0, 0, 10, 100, 1, 0};

struct Module {
    std::vector<uint8_t> descriptor;
    bool analog = true, digital = true, sensitivity = true;
    std::vector<uint16_t> f_numbers = {280};
};

struct DecoderFree {
    void operator()(qv_emd_decoder* d) const { qv_emd_decoder_deinit(d); }
};
using DecoderPtr = std::unique_ptr<qv_emd_decoder, DecoderFree>;

// A characterisation built by hand around the descriptor: analog gains 1, 2, 4 by table, digital
// gain in 1/256, base ISO 100. The records go out of scope before the decoder is used, so the
// decoder can only work from its own copy.
DecoderPtr MakeDecoder(const Module& m)
{
    std::vector<uint8_t> descriptor = m.descriptor;
    std::vector<uint8_t> analog = exctest::AnalogRecord(2, {}, {{1.0, 0x10}, {2.0, 0x20}, {4.0, 0x40}});
    std::vector<uint8_t> digital = exctest::DigitalRecord(0, 4095, 1, 8);
    std::vector<uint8_t> sensitivity = exctest::SensitivityRecord(100);
    std::vector<uint8_t> optics = exctest::OpticsRecord(m.f_numbers);
    qv_cmc_t cmc{};
    cmc.embedded_data = exctest::As<qv_cmc_record_header>(descriptor);
    if (m.analog) {
        const qv_exc_analog_gain_conversion a = exctest::AnalogView(analog);
        cmc.record_19 = const_cast<qv_cmc_record_19*>(a.record_19);
        cmc.record_19_pairs = const_cast<uint8_t*>(a.record_19_pairs);
    }
    if (m.digital) {
        const qv_exc_digital_gain_conversion d = exctest::DigitalView(digital);
        cmc.record_20 = const_cast<qv_cmc_record_20*>(d.record_20);
        cmc.record_20_extra = const_cast<uint16_t*>(d.record_20_extra);
    }
    if (m.sensitivity)
        cmc.sensitivity = exctest::As<qv_cmc_sensitivity>(sensitivity);
    if (!m.f_numbers.empty()) {
        cmc.optics = exctest::As<qv_cmc_optics>(optics);
        cmc.optics_f_numbers = reinterpret_cast<uint16_t*>(optics.data() + 72);
    }
    DecoderPtr d(qv_emd_decoder_init(&cmc));
    std::memset(descriptor.data(), 0xCD, descriptor.size());
    return d;
}

int32_t Decode(Lines& lines, qv_emd_decoder* d, const qv_exc_sensor_descriptor& sensor = kSensor)
{
    const qv_binary_data data = lines.View();
    const qv_emd_line_geometry geometry = lines.Geometry();
    return qv_emd_decoder_run(&data, &geometry, &sensor, d);
}

TEST(EmdDecoder, DecodesASyntheticLine)
{
    DecoderPtr d = MakeDecoder({exctest::EmbeddedRecord(kSlots, kFields)});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->tag, 0x15080711u);
    EXPECT_EQ(d->max_parameter_id, 50);
    EXPECT_EQ(d->slot_of_parameter[0], 0);  // fine: both fragments share slot 0
    EXPECT_EQ(d->slot_of_parameter[1], 1);
    EXPECT_EQ(d->slot_of_parameter[30], 6);
    EXPECT_EQ(d->slot_of_parameter[50], 9);

    Lines lines = FrameLines();
    ASSERT_EQ(Decode(lines, d.get()), 0);
    const qv_emd_sensor_units& u = d->sensor_units;
    EXPECT_EQ(u.fine_integration, 0x0345);
    EXPECT_EQ(u.coarse_integration, 0x0123);
    EXPECT_EQ(u.analog_gain_code, 0x40);
    EXPECT_EQ(u.digital_gain_code, 0x0180);
    EXPECT_EQ(u.word_5, 0x0B);
    EXPECT_EQ(u.word_6, 0x5C);
    EXPECT_EQ(d->extra_values.value, 0x12345678u);
    EXPECT_EQ(d->extra_values.first, 0x99);
    EXPECT_EQ(d->extra_values.second, 0x42);
    EXPECT_EQ(d->slots[6].kept, 7);
    EXPECT_EQ(d->slots[9].parameter_id, 50);
    EXPECT_EQ(d->slots[9].value, 0xEEu);

    // (291 x 1000 + 837) / 100 = 2918.37 us; gains 4.0 (table) and 384 / 256; ISO 1.5 x 4 x 100;
    // f/2.8 scales the total by (2.8 x 2.8) / (2.8 x 2.8): 2918 x 4 x 1.5 + 0.5.
    const qv_oxa_exposure_record& e = d->exposure;
    EXPECT_EQ(e.exposure_time_us, 2918);
    EXPECT_FLOAT_EQ(e.analog_gain, 4.0f);
    EXPECT_FLOAT_EQ(e.digital_gain, 1.5f);
    EXPECT_EQ(e.iso, 600);
    EXPECT_FLOAT_EQ(e.aperture, 2.8f);
    EXPECT_EQ(e.total_exposure, 17508);
    EXPECT_EQ(e.nd_filter, 0);
}

// A tuning blob ("OXAB", word checksum) of the records the decoder and the conversions read.
std::vector<uint8_t> TuningBlob(const std::vector<std::vector<uint8_t>>& records)
{
    std::vector<uint8_t> blob(24, 0);
    const char magic[4] = {'O', 'X', 'A', 'B'};
    std::memcpy(blob.data(), magic, 4);
    for (const auto& r : records)
        blob.insert(blob.end(), r.begin(), r.end());
    const uint32_t total = static_cast<uint32_t>(blob.size());
    for (int i = 0; i < 4; ++i)
        blob[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    uint32_t sum = 0;
    for (size_t i = 0; i < blob.size(); i += 4)
        sum += uint32_t{blob[i]} | uint32_t{blob[i + 1]} << 8 | uint32_t{blob[i + 2]} << 16 |
               uint32_t{blob[i + 3]} << 24;
    for (int i = 0; i < 4; ++i)
        blob[20 + i] = static_cast<uint8_t>(sum >> (8 * i));
    return blob;
}

// The same synthetic frame, with the characterisation parsed from a tuning blob: analog gain by
// a linear segment (code / 64), digital gain by a version-102 table, and the parser's own copy of
// every record freed before the run.
TEST(EmdDecoder, DecodesWithAParsedCharacterisation)
{
    std::vector<uint8_t> blob = TuningBlob({
        exctest::SensitivityRecord(50),
        exctest::OpticsRecord({200, 280}),
        exctest::AnalogRecord(1, {{1.0, 16.0, 64, 1023, 1, 1, 0, 0, 64}}, {}),
        exctest::DigitalRecord(0, 4095, 1, 8, 1, {{1.0, 0x100}, {1.5, 0x180}, {2.0, 0x200}}),
        exctest::EmbeddedRecord(kSlots, kFields),
        exctest::LimitsRecord(200, 600),
    });
    qv_binary_data view = {blob.data(), static_cast<uint32_t>(blob.size())};
    qv_cmc_t* cmc = qv_cmc_parser_init(&view);
    ASSERT_NE(cmc, nullptr);
    ASSERT_NE(cmc->embedded_data, nullptr);
    ASSERT_NE(cmc->record_19_items, nullptr);
    ASSERT_NE(cmc->record_20_items, nullptr);
    DecoderPtr d(qv_emd_decoder_init(cmc));

    // The conversions over the parsed members: the limits cap 291 lines at 200 and fine at 600.
    const qv_exc_analog_gain_conversion analog = {cmc->record_19, cmc->record_19_items, cmc->record_19_pairs};
    const qv_exc_digital_gain_conversion digital = {cmc->record_20, cmc->record_20_extra, cmc->record_20_items};
    uint16_t coarse = 0, fine = 0, code = 0;
    EXPECT_EQ(qv_exc_exposure_time_to_sensor_units(cmc->record_23, &kSensor, 2918, &coarse, &fine), 0);
    EXPECT_EQ(coarse, 200);
    EXPECT_EQ(fine, 600);
    EXPECT_EQ(qv_exc_analog_gain_to_sensor_units(&analog, 2.5f, &code), 0);
    EXPECT_EQ(code, 160);
    EXPECT_EQ(qv_exc_digital_gain_to_sensor_units(&digital, 1.7f, &code), 0);
    EXPECT_EQ(code, 0x180);
    qv_cmc_parser_deinit(cmc);
    std::memset(blob.data(), 0xCD, blob.size());

    ASSERT_NE(d, nullptr);
    Lines lines = FrameLines();
    ASSERT_EQ(Decode(lines, d.get()), 0);
    EXPECT_EQ(d->sensor_units.coarse_integration, 0x0123);
    EXPECT_EQ(d->sensor_units.fine_integration, 0x0345);
    // Analog code 0x40 is gain 1.0 by the segment; digital code 0x180 is 1.5 by the table; ISO
    // 1.5 x 50; the first f-number, f/2.0.
    const qv_oxa_exposure_record& e = d->exposure;
    EXPECT_EQ(e.exposure_time_us, 2918);
    EXPECT_FLOAT_EQ(e.analog_gain, 1.0f);
    EXPECT_FLOAT_EQ(e.digital_gain, 1.5f);
    EXPECT_EQ(e.iso, 75);
    EXPECT_FLOAT_EQ(e.aperture, 2.0f);
    EXPECT_EQ(e.total_exposure, 4377);  // 2918 x 1.5 + 0.5
}

TEST(EmdDecoder, GivenExposureTimeWinsOverLines)
{
    std::vector<Field> fields = kFields;
    fields.push_back({20, 2, 0, 19, 0xFF, 8, 0, 0, 1, 0});  // 0x8235 = 33333 us
    fields.push_back({21, 2, 1, 19, 0xFF, 0, 0, 0, 1, 0});
    DecoderPtr d = MakeDecoder({exctest::EmbeddedRecord(kSlots + 1, fields)});
    ASSERT_NE(d, nullptr);
    Lines lines = FrameLines();
    lines.Put(1, 20, 0x82).Put(1, 21, 0x35);
    ASSERT_EQ(Decode(lines, d.get()), 0);
    EXPECT_EQ(d->sensor_units.coarse_integration, 0x0123);
    EXPECT_EQ(d->exposure.exposure_time_us, 33333);
    EXPECT_EQ(d->exposure.total_exposure, 199998);  // 33333 x 4 x 1.5
}

TEST(EmdDecoder, MissingRecordsLeaveTheirValuesAtZero)
{
    Lines lines = FrameLines();
    {
        // No slots and no fields: nothing decoded, time 0; code 0 is in no table pair (gain 1) and
        // is 0 in fixed point.
        DecoderPtr d = MakeDecoder({exctest::EmbeddedRecord(0, {})});
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(Decode(lines, d.get()), 0);
        EXPECT_EQ(d->exposure.exposure_time_us, 0);
        EXPECT_FLOAT_EQ(d->exposure.analog_gain, 1.0f);
        EXPECT_FLOAT_EQ(d->exposure.digital_gain, 0.0f);
        EXPECT_EQ(d->exposure.iso, 0);
    }
    {
        Module m{exctest::EmbeddedRecord(kSlots, kFields)};
        m.f_numbers.clear();
        DecoderPtr d = MakeDecoder(m);
        ASSERT_EQ(Decode(lines, d.get()), 0);
        EXPECT_EQ(d->exposure.aperture, 0.0f);
        EXPECT_EQ(d->exposure.total_exposure, 0);
        EXPECT_EQ(d->exposure.iso, 600);
    }
    {
        Module m{exctest::EmbeddedRecord(kSlots, kFields)};
        m.sensitivity = false;
        m.analog = false;  // a failed conversion leaves the gain 0
        DecoderPtr d = MakeDecoder(m);
        ASSERT_EQ(Decode(lines, d.get()), 0);
        EXPECT_EQ(d->exposure.iso, 0);
        EXPECT_EQ(d->exposure.analog_gain, 0.0f);
        EXPECT_FLOAT_EQ(d->exposure.digital_gain, 1.5f);
        EXPECT_EQ(d->exposure.total_exposure, 0);
    }
}

// Slots no field entry maps to are empty, not values of parameter 0: a descriptor that counts
// two slots more than it uses still decodes the fine integration time.
TEST(EmdDecoder, UnusedSlotsDoNotOverwriteValues)
{
    DecoderPtr d = MakeDecoder({exctest::EmbeddedRecord(kSlots + 2, kFields)});
    ASSERT_NE(d, nullptr);
    Lines lines = FrameLines();
    ASSERT_EQ(Decode(lines, d.get()), 0);
    EXPECT_EQ(d->sensor_units.fine_integration, 0x0345);
    EXPECT_EQ(d->exposure.exposure_time_us, 2918);
}

TEST(EmdDecoder, ShiftsBeyondTheValueLoseTheirBits)
{
    const std::vector<Field> fields = {
        {0, 1, 0, 40, 0xFF, 60, 3, 0, 0, 0},     // 63: the byte's low bit becomes bit 63
        {0, 1, 0, 41, 0xFF, 32, 32, 0, 0, 0},    // 64: nothing is left
        {0, 1, 0, 42, 0xFF, 100, 100, 0, 0, 0},  // 200 as a signed 8-bit number: -56
        {0, 1, 0, 43, 0xFF, -64, -64, 0, 0, 0},  // -128
    };
    DecoderPtr d = MakeDecoder({exctest::EmbeddedRecord(4, fields)});
    ASSERT_NE(d, nullptr);
    Lines lines(4, 1);
    lines.Put(0, 0, 0xFF);
    ASSERT_EQ(Decode(lines, d.get()), 0);
    EXPECT_EQ(d->slots[0].value, 0x8000000000000000ull);
    EXPECT_EQ(d->slots[1].value, 0u);
    EXPECT_EQ(d->slots[2].value, 0u);
    EXPECT_EQ(d->slots[3].value, 0u);
}

TEST(EmdDecoder, RefusesDescriptorsThatReachOutside)
{
    EXPECT_EQ(qv_emd_decoder_init(nullptr), nullptr);
    qv_cmc_t empty{};
    EXPECT_EQ(qv_emd_decoder_init(&empty), nullptr);

    const struct {
        const char* what;
        std::vector<uint8_t> descriptor;
    } cases[] = {
        // Eighteen entries counted, seventeen present.
        {"field entries past the record", exctest::EmbeddedRecord(kSlots, kFields, 18)},
        {"more values than slots", exctest::EmbeddedRecord(kSlots - 1, kFields)},
        {"fields but no slots", exctest::EmbeddedRecord(0, kFields)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeDecoder({c.descriptor}), nullptr) << c.what;
    EXPECT_NE(MakeDecoder({exctest::EmbeddedRecord(kSlots, kFields)}), nullptr);
}

TEST(EmdDecoder, RefusedRunsKeepThePreviousResults)
{
    DecoderPtr d = MakeDecoder({exctest::EmbeddedRecord(kSlots, kFields)});
    ASSERT_NE(d, nullptr);
    Lines good = FrameLines();
    ASSERT_EQ(Decode(good, d.get()), 0);

    // The last field byte is line 1, offset 13, byte 45: 46 bytes are enough, 45 are not.
    Lines short_lines(32, 2);
    qv_binary_data cut = short_lines.View();
    cut.size = 45;
    const qv_emd_line_geometry geometry = good.Geometry();
    EXPECT_EQ(qv_emd_decoder_run(&cut, &geometry, &kSensor, d.get()), 32);
    // Line 1 at 2^32 - 1 bytes per line lies far beyond the data; the position does not wrap.
    const qv_emd_line_geometry huge_lines = {0, 0xFFFFFFFFu};
    qv_binary_data whole = good.View();
    EXPECT_EQ(qv_emd_decoder_run(&whole, &huge_lines, &kSensor, d.get()), 32);

    qv_exc_sensor_descriptor no_clock = kSensor;
    no_clock.pixel_clock = 0.0f;
    EXPECT_EQ(Decode(good, d.get(), no_clock), 32);
    qv_binary_data no_bytes = {nullptr, 64}, zero = {whole.data, 0};
    EXPECT_EQ(qv_emd_decoder_run(&no_bytes, &geometry, &kSensor, d.get()), 32);
    EXPECT_EQ(qv_emd_decoder_run(&zero, &geometry, &kSensor, d.get()), 32);
    EXPECT_EQ(qv_emd_decoder_run(nullptr, &geometry, &kSensor, d.get()), 32);
    EXPECT_EQ(qv_emd_decoder_run(&whole, nullptr, &kSensor, d.get()), 32);
    EXPECT_EQ(qv_emd_decoder_run(&whole, &geometry, nullptr, d.get()), 32);
    EXPECT_EQ(qv_emd_decoder_run(&whole, &geometry, &kSensor, nullptr), 32);

    EXPECT_EQ(d->sensor_units.coarse_integration, 0x0123);
    EXPECT_EQ(d->exposure.exposure_time_us, 2918);
    EXPECT_EQ(d->exposure.iso, 600);

    Lines exact = FrameLines();
    qv_binary_data exact_view = exact.View();
    exact_view.size = 46;
    EXPECT_EQ(qv_emd_decoder_run(&exact_view, &geometry, &kSensor, d.get()), 0);
    qv_emd_decoder_deinit(nullptr);
}

}  // namespace
