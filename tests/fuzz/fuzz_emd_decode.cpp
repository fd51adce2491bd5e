// The embedded-metadata decoder over arbitrary descriptors, gain records and embedded lines, and
// the exposure and gain conversions over the records it decoded with. Input:
//   0 u16 descriptor payload length, 2 u16 analog record payload length, 4 u16 digital record
//   payload length (0: none), 6 u8 digital record version, 7 u8 flags (1 sensitivity, 2 optics),
//   8 u32 bytes per line, 12 f32 pixel clock, 16 u16 line length, 18 u16 fine minimum,
//   20 u16 fine margin, 22 u16 coarse minimum, 24 u16 base ISO, 26 u16 f-number,
//   (flag 4: bytes 8 to 23 are also the four words of an integration-limits record)
//   28 the three payloads (each cut to what is left), then the embedded data.
// Every record and the data sit in allocations of exactly their size, so a read past them is
// caught. Built with QV_EMD_WRITE_SEEDS it is instead the seed writer: fuzz_emd_seeds <corpus>.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_harness.h"
#include "qv/qv_emd.h"
#include "qv/qv_exc.h"

#if !defined(QV_EMD_WRITE_SEEDS)

namespace {

// Builds a set of sensor records from one input, decodes the embedded lines with them, and passes
// the decoded gain code and exposure time to the gain and exposure conversions. The conversions
// also run when decoding fails, on values taken straight from the input. The seed writer in the
// other half of the build emits the same 28-byte header, so a change to a field's offset has to be
// made in both halves.
constexpr size_t kHeader = 28;

uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift; a plain int would overflow on a top byte of 0x80 or more
// shifted by 24.
uint32_t U32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A record {u32 size, u8 version, u8 tag, u16 id} + payload in an allocation of exactly its size.
std::unique_ptr<uint8_t[]> MakeRecord(uint16_t id, uint8_t version, const uint8_t* payload, size_t n)
{
    // The size counts the 8 header bytes as well as the payload. Payload lengths come from 16-bit
    // fields or small constants, so the sum fits in 32 bits.
    const uint32_t size = static_cast<uint32_t>(8 + n);
    std::unique_ptr<uint8_t[]> r(new uint8_t[size]);
    const uint8_t head[8] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24),
                             version, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
    std::memcpy(r.get(), head, 8);
    if (n != 0)
        std::memcpy(r.get() + 8, payload, n);
    return r;
}

// One deleter serves both owners: unique_ptr picks the overload by pointer type, so a decoder and
// a deep-copied characterisation each reach their own release call.
struct DecoderFree {
    void operator()(qv_emd_decoder* d) const { qv_emd_decoder_deinit(d); }
    void operator()(qv_cmc_t* c) const { qv_cmc_parser_deinit(c); }
};

// Holds a successful decode to the records it had: a result that depends on an absent record must
// stay zero. The presence tests read the decoder's own cmc, not the one the target filled in.
void CheckResults(const qv_emd_decoder& d)
{
    const qv_oxa_exposure_record& e = d.exposure;
    QV_FUZZ_CHECK(e.nd_filter == 0 && e.exposure_time_us >= 0);
    if (d.cmc->sensitivity == nullptr)
        QV_FUZZ_CHECK(e.iso == 0);
    if (d.cmc->optics_f_numbers == nullptr)
        QV_FUZZ_CHECK(e.aperture_fn == 0.0f && e.total_target_exposure == 0);
    if (d.cmc->record_19 == nullptr)
        QV_FUZZ_CHECK(e.analog_gain == 0.0f);
}

// The conversions over the characterisation the decoder made, with values from the input.
void Convert(const qv_cmc_t& cmc, const qv_exc_sensor_descriptor& sensor, float gain, int32_t time_us, uint16_t code)
{
    // The conversion structs borrow pointers from cmc, and these are null where a record was left
    // out. The calls below must answer 0 or 32 in that case too.
    const qv_exc_analog_gain_conversion analog = {cmc.record_19, cmc.record_19_items, cmc.record_19_pairs};
    const qv_exc_digital_gain_conversion digital = {cmc.record_20, cmc.record_20_extra, cmc.record_20_items};
    uint16_t c = 0, f = 0;
    float g = 0;
    // The first gain is raw input bits, so it may be negative, infinite or NaN; the fixed values
    // add ordinary gains and one far too large for a 16-bit code.
    for (float v : {gain, 1.0f, 3.7f, 1e9f}) {
        int32_t rc = qv_exc_analog_gain_to_sensor_units(&analog, v, &c);
        QV_FUZZ_CHECK(rc == 0 || rc == 32);
        rc = qv_exc_digital_gain_to_sensor_units(&digital, v, &c);
        QV_FUZZ_CHECK(rc == 0 || rc == 32);
    }
    for (int32_t dir : {-1, 1, 1000}) {
        const int32_t rc = qv_exc_get_analog_gain_code(&analog, code, dir, &c);
        QV_FUZZ_CHECK(rc == 0 || rc == 32);
    }
    int32_t rc = qv_exc_sensor_units_to_analog_gain(&analog, code, &g);
    QV_FUZZ_CHECK(rc == 0 || rc == 32);
    rc = qv_exc_sensor_units_to_digital_gain(&digital, code, &g);
    QV_FUZZ_CHECK(rc == 0 || rc == 32);

    rc = qv_exc_exposure_time_to_sensor_units(cmc.record_23, &sensor, time_us, &c, &f);
    QV_FUZZ_CHECK(rc == 0 || rc == 32);
    uint32_t t = 0;
    // Takes whatever c and f hold by now. Both start at zero, so they are defined even if the
    // conversion before it failed.
    rc = qv_exc_sensor_units_to_exposure_time(&sensor, c, f, &t);
    QV_FUZZ_CHECK(rc == 0 || rc == 32);

    float ag, dg;
    uint32_t ac, dc;
    // The code is 16 bits wide, so the ISO value is at most 655,350 and cannot overflow.
    const int32_t iso = static_cast<int32_t>(code) * 10;
    rc = qv_exc_convert_iso_to_gains(&analog, &digital, cmc.sensitivity, iso, &ag, &ac, &dg, &dc);
    QV_FUZZ_CHECK(rc == 0 || rc == 32);
    int32_t back = 0;
    rc = qv_exc_convert_gain_codes_to_iso(&analog, &digital, cmc.sensitivity, code, code, &back);
    QV_FUZZ_CHECK(rc == 0 || rc == 32);
}

}  // namespace

QV_FUZZ_TARGET(emd_decode)
{
    // The header fields are read at fixed offsets without further tests, and the embedded data's
    // length is later narrowed to 32 bits; this line guards both.
    if (size < kHeader || size > UINT32_MAX)
        return 0;
    const uint8_t* at = data + kHeader;
    size_t left = size - kHeader;
    // Cuts the next payload off the front of what remains. With 10 bytes left, a request for 16
    // yields 10 and the next request yields none. The three calls must keep the payload order,
    // since at and left afterwards describe the embedded data.
    auto take = [&](size_t want) {
        const size_t n = want < left ? want : left;
        const uint8_t* p = at;
        at += n;
        left -= n;
        return std::pair<const uint8_t*, size_t>(p, n);
    };
    const auto desc = take(U16(data));
    const auto r19 = take(U16(data + 2));
    const auto r20 = take(U16(data + 4));
    const uint8_t flags = data[7];

    std::unique_ptr<uint8_t[]> descriptor = MakeRecord(21, 100, desc.first, desc.second);
    // A payload cut to nothing because the input ran out also leaves the record absent, just like
    // a stated length of 0.
    std::unique_ptr<uint8_t[]> analog = r19.second != 0 ? MakeRecord(19, 100, r19.first, r19.second) : nullptr;
    std::unique_ptr<uint8_t[]> digital = r20.second != 0 ? MakeRecord(20, data[6], r20.first, r20.second) : nullptr;
    const uint8_t sensitivity_payload[8] = {data[24], data[25]};
    std::unique_ptr<uint8_t[]> sensitivity = MakeRecord(7, 100, sensitivity_payload, sizeof sensitivity_payload);
    uint8_t optics_payload[66] = {};
    optics_payload[62] = 1;  // one f-number
    optics_payload[64] = data[26];
    optics_payload[65] = data[27];
    std::unique_ptr<uint8_t[]> optics = MakeRecord(13, 100, optics_payload, sizeof optics_payload);
    std::unique_ptr<uint8_t[]> limits = MakeRecord(23, 100, data + 8, 16);

    // cmc borrows the record buffers, which are declared before the decoder and so outlive it.
    // Only the record pointers are set here; the item, pair and f-number pointers stay null, so
    // Convert is given the decoder's cmc or a deep copy instead of this struct.
    qv_cmc_t cmc{};
    cmc.embedded_data = reinterpret_cast<qv_cmc_record_header*>(descriptor.get());
    cmc.record_19 = reinterpret_cast<qv_cmc_record_19*>(analog.get());
    cmc.record_20 = reinterpret_cast<qv_cmc_record_20*>(digital.get());
    if (flags & 1)
        cmc.sensitivity = reinterpret_cast<qv_cmc_sensitivity*>(sensitivity.get());
    if (flags & 2)
        cmc.optics = reinterpret_cast<qv_cmc_optics*>(optics.get());
    if (flags & 4)
        cmc.record_23 = reinterpret_cast<qv_cmc_record_header*>(limits.get());

    qv_exc_sensor_descriptor sensor{};
    // The clock is copied as raw bits, so the input can produce any float, including NaN and
    // infinities.
    const uint32_t clock_bits = U32(data + 12);
    std::memcpy(&sensor.pixel_clock, &clock_bits, sizeof clock_bits);
    sensor.line_length = U16(data + 16);
    sensor.fine_integration_min = U16(data + 18);
    sensor.fine_integration_margin = U16(data + 20);
    sensor.coarse_integration_min = U16(data + 22);
    const qv_emd_line_geometry geometry = {0, U32(data + 8)};

    std::unique_ptr<uint8_t[]> lines(new uint8_t[left + 1]);
    if (left != 0)
        std::memcpy(lines.get(), at, left);
    const qv_binary_data embedded = {lines.get(), static_cast<uint32_t>(left)};

    std::unique_ptr<qv_emd_decoder, DecoderFree> d(qv_emd_decoder_init(&cmc));
    // Fallback values for the conversions, replaced by the decoded ones when the run succeeds.
    uint16_t code = sensor.line_length;
    int32_t time_us = static_cast<int32_t>(U32(data + 8));
    if (d != nullptr) {
        QV_FUZZ_CHECK(d->tag == QV_EMD_DECODER_TAG && d->cmc != nullptr);
        const int32_t rc = qv_emd_decoder_run(&embedded, &geometry, &sensor, d.get());
        QV_FUZZ_CHECK(rc == 0 || rc == 32);
        if (rc == 0) {
            CheckResults(*d);
            // A second run over the same bytes decodes the same.
            const qv_emd_sensor_units units = d->sensor_units;
            const qv_oxa_exposure_record exposure = d->exposure;
            // The same decoder is reused on purpose of the check: state left by the first run must
            // not change the second. The results were copied beforehand because this call writes
            // to the same fields.
            QV_FUZZ_CHECK(qv_emd_decoder_run(&embedded, &geometry, &sensor, d.get()) == 0);
            QV_FUZZ_CHECK(std::memcmp(&units, &d->sensor_units, sizeof units) == 0);
            QV_FUZZ_CHECK(std::memcmp(&exposure, &d->exposure, sizeof exposure) == 0);
            code = d->sensor_units.analog_gain_code;
            time_us = d->exposure.exposure_time_us;
        }
        Convert(*d->cmc, sensor, sensor.pixel_clock, time_us, code);
    } else {
        // Without a decoder there is no cmc of its own to convert with, so a deep copy stands in
        // and the conversions are still exercised.
        std::unique_ptr<qv_cmc_t, DecoderFree> copy(qv_cmc_deep_copy(&cmc));
        QV_FUZZ_CHECK(copy != nullptr);
        Convert(*copy, sensor, sensor.pixel_clock, time_us, code);
    }
    return 0;
}

#else

#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_seed_file.h"

namespace {

// Appends values in little-endian order, matching how U16 and U32 read them back. Each call
// returns the object so that a layout can be written as one chain.
class Bytes {
public:
    Bytes& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    Bytes& f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return u32(bits);
    }
    Bytes& raw(const std::vector<uint8_t>& v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    std::vector<uint8_t> b;
};

// One descriptor entry. A value may be split over several entries with the same id, told apart by
// index. Masking comes before shifting: 0xF3 with mask 0x0F and shift 8 gives 0x300, and 0x45 from
// the second fragment completes 0x345. A negative shift moves right, so 0xB7 with mask 0xF0 and
// shift -4 gives 0xB.
struct FieldEntry {
    uint32_t offset;
    uint16_t fragments, index;
    uint8_t id, mask;
    int8_t shift;
    uint8_t format, line;
};

// Writes an 8-byte head and 16 bytes per entry, so the 13 fields of the main seed take 216 bytes.
// The order written is the record's, with zero bytes between members, and not the struct's memory
// layout.
std::vector<uint8_t> Descriptor(uint16_t slots, const std::vector<FieldEntry>& fields)
{
    Bytes p;
    p.u16(static_cast<uint16_t>(fields.size())).u16(slots).u32(0);
    for (const FieldEntry& f : fields)
        p.u32(f.offset).u16(f.fragments).u16(f.index).u8(0).u8(f.id).u8(f.mask).u8(static_cast<uint8_t>(f.shift))
            .u8(f.format).u8(0).u8(0).u8(f.line);
    return p.b;
}

std::vector<uint8_t> Input(const std::vector<uint8_t>& desc, const std::vector<uint8_t>& analog,
                           const std::vector<uint8_t>& digital, uint8_t digital_version, uint32_t bpl,
                           const std::vector<uint8_t>& lines, uint8_t flags = 3)
{
    Bytes in;
    // These values fill bytes 0 to 27 exactly as the target reads them. The default flags of 3
    // attach the sensitivity and optics records.
    in.u16(static_cast<uint16_t>(desc.size())).u16(static_cast<uint16_t>(analog.size()))
        .u16(static_cast<uint16_t>(digital.size())).u8(digital_version).u8(flags).u32(bpl).f32(100.0f)
        .u16(1000).u16(10).u16(100).u16(1).u16(100).u16(280);
    in.raw(desc).raw(analog).raw(digital).raw(lines);
    return in.b;
}

using qv_fuzz::Write;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "emd_decode";

    // Two lines of 32 bytes: coarse and fine in two fragments each, gain codes, further words.
    const std::vector<FieldEntry> fields = {
        {4, 2, 0, 1, 0xFF, 8, 0, 0},  {6, 2, 1, 1, 0xFF, 0, 0, 0},  {8, 2, 0, 0, 0x0F, 8, 0, 0},
        {10, 2, 1, 0, 0xFF, 0, 0, 0}, {12, 1, 0, 2, 0xFF, 0, 2, 0}, {2, 2, 0, 3, 0x0F, 8, 0, 1},
        {3, 2, 1, 3, 0xFF, 0, 0, 1},  {5, 1, 0, 29, 0xF0, -4, 0, 1}, {6, 1, 0, 28, 0xFF, 0, 0, 1},
        {7, 2, 0, 30, 0xFF, 8, 0, 1}, {8, 2, 1, 30, 0xFF, 0, 0, 1},  {11, 1, 0, 31, 0xFF, 0, 0, 1},
        {12, 1, 0, 32, 0xFF, 0, 0, 1},
    };
    std::vector<uint8_t> lines(64, 0x0A);
    const uint8_t values[][3] = {{0, 4, 0x01}, {0, 6, 0x23}, {0, 8, 0xF3}, {0, 10, 0x45}, {0, 12, 0x40},
                                 {1, 2, 0xE1}, {1, 3, 0x80}, {1, 5, 0xB7}, {1, 6, 0x5C}, {1, 7, 0x12},
                                 {1, 8, 0x34}, {1, 11, 0x99}, {1, 12, 0x42}};
    // Each row is line, offset in the line, value: {1, 2, 0xE1} lands at byte 34. Bytes without a
    // row keep the 0x0A fill.
    for (const auto& v : values)
        lines[v[0] * 32u + v[1]] = v[2];

    // Analog gain by table (kind 2) and by a linear and a reciprocal segment (kind 1).
    Bytes table;
    table.u16(2).u16(0).u16(0).u16(3);
    // Gains are 16.16 fixed point, so the pairs are 1.0, 2.0 and 4.0 with codes 0x10, 0x20 and
    // 0x40.
    for (uint32_t i = 0; i < 3; ++i)
        table.u32(65536u << i).u32(0x10u << i);
    Bytes segments;
    segments.u16(1).u16(0).u16(2).u16(0);
    // Gain 1.0 to 6.0 over codes 16 to 95 in steps of 1. The coefficients 1, 0, 0, 16 fit code /
    // 16, so code 16 gives 1.0.
    segments.u32(65536).u32(6 * 65536).u32(16).u32(95).u32(1).u16(1).u16(0).u16(0).u16(16);
    // Gain 8.0 to 32.0 over codes 224 to 248 in steps of 2. With 0xFFFF as -1 the coefficients fit
    // 256 / (256 - code): 224 gives 8 and 248 gives 32. Gains between 6.0 and 8.0 belong to
    // neither segment.
    segments.u32(8 * 65536).u32(32 * 65536).u32(224).u32(248).u32(2).u16(0).u16(256).u16(0xFFFF).u16(256);

    // Digital gain: fixed point with 8 fraction bits, and by a two-pair table (version 102).
    Bytes fixed;
    fixed.u16(0).u16(4095).u8(1).u8(8).u16(0).u16(0).u16(0);
    Bytes digital_table;
    digital_table.u16(0).u16(4095).u8(1).u8(8).u16(1).u16(2).u16(0).u32(65536).u32(0x100).u32(131072).u32(0x200);

    std::vector<FieldEntry> with_time = fields;
    // Adds a further value in two fragments on the second line; the bytes set below make it
    // 0x8235, which has its top bit set.
    with_time.push_back({20, 2, 0, 19, 0xFF, 8, 0, 1});
    with_time.push_back({21, 2, 1, 19, 0xFF, 0, 0, 1});
    std::vector<uint8_t> timed_lines = lines;
    timed_lines[32 + 20] = 0x82;
    timed_lines[32 + 21] = 0x35;

    // The writes are chained, so the first failure skips the rest and the program returns 1. The
    // last seed passes flags 7, which also turns header bytes 8 to 23 into the limits record.
    const bool ok = Write(dir / "frame", Input(Descriptor(10, fields), table.b, fixed.b, 102, 32, lines)) &&
                    Write(dir / "segments_time",
                          Input(Descriptor(11, with_time), segments.b, digital_table.b, 102, 32, timed_lines)) &&
                    Write(dir / "no_slots", Input(Descriptor(0, {}), table.b, fixed.b, 100, 32, lines)) &&
                    Write(dir / "limits", Input(Descriptor(10, fields), segments.b, fixed.b, 102, 32, lines, 7));
    return ok ? 0 : 1;
}

#endif
