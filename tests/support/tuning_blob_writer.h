// Tuning blobs ("OXAB" containers) written byte by byte from the record layouts: the records of
// the camera-module characterisation (ids below 64) and the 3A library's private records (257 to
// 264), valid or broken on purpose. Tests, fuzz seeds, benchmarks and the simulated camera use
// them; nothing here calls the code that reads them.
#ifndef QV_TESTS_SUPPORT_TUNING_BLOB_WRITER_H
#define QV_TESTS_SUPPORT_TUNING_BLOB_WRITER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qv/qv_binary_data.h"

namespace qvtest {

// Little-endian bytes of a record payload.
class Bytes {
public:
    Bytes& u8(uint8_t v);
    Bytes& u16(uint16_t v);
    Bytes& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    Bytes& u32(uint32_t v);
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& f32(float v);
    Bytes& fill(size_t n, uint8_t v = 0);
    Bytes& raw(const std::vector<uint8_t>& v);
    Bytes& text(const std::string& s, bool terminated = true);

    const std::vector<uint8_t>& data() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// A record {u32 size, u8 version, u8 tag, u16 id} + payload, zero-padded to a multiple of pad.
std::vector<uint8_t> Record(uint16_t id, uint8_t version, const Bytes& payload, uint32_t pad = 8);
// A record whose size word is given as it is, whatever the bytes that follow.
std::vector<uint8_t> RecordWithSize(uint32_t size, uint16_t id, uint8_t version, const Bytes& payload);

class TuningBlobWriter {
public:
    TuningBlobWriter& Add(uint16_t id, uint8_t version, const Bytes& payload, uint32_t pad = 8);
    // Any bytes as the next record (broken records, exact sizes).
    TuningBlobWriter& AddRaw(const std::vector<uint8_t>& record);
    // Header + records; total size = blob size, checksum by the word rule.
    std::vector<uint8_t> Blob() const;

private:
    std::vector<uint8_t> records_;
};

// The checksum word that makes the other whole words add up to it.
void FixChecksum(std::vector<uint8_t>& blob);

enum class Broken {
    kMagic,          // "OXAC"
    kSizeWordAbove,  // total-size word one byte more than the blob
    kSizeWordBelow,  // one byte less
    kChecksum,       // checksum one off
    kTruncated,      // last byte cut, header left as it was
};
std::vector<uint8_t> Break(std::vector<uint8_t> blob, Broken how);

inline qv_binary_data View(std::vector<uint8_t>& bytes)
{
    return qv_binary_data{bytes.data(), static_cast<uint32_t>(bytes.size())};
}

// ---- Characterisation records (payloads after the 8-byte header) ----

Bytes GeneralPayload(const std::array<uint8_t, 16>& data, const std::string& name);
Bytes SensorPayload(uint16_t width, uint16_t height, uint16_t bits, uint16_t bayer_order);

struct BlackLevel {
    uint32_t exposure_us;
    uint32_t gain_q16;
    std::array<uint16_t, 4> levels;  // 8 fraction bits
};
Bytes BlackLevelPayload(const std::vector<BlackLevel>& entries);
Bytes Record6Payload(const std::array<uint8_t, 4>& counts, const std::vector<uint16_t>& values);
Bytes SensitivityPayload(uint16_t base_iso);

// A w x h grid of four u16 planes (cells of four values), rising from centre to corners.
std::vector<uint16_t> ShadingCells(uint16_t w, uint16_t h, uint16_t centre, uint16_t corner);

struct ActiveTable {
    uint16_t a, b;
    uint32_t c;
    std::vector<uint16_t> cells;  // 4 x w x h
};
// extra: one u32 per table (written only when not empty).
Bytes ActiveShadingPayload(uint16_t type, uint16_t w, uint16_t h, const std::vector<ActiveTable>& tables,
                           const std::vector<uint32_t>& extra);
struct ReferenceTable {
    uint16_t light, a, b;
    uint32_t c;
    std::vector<uint16_t> cells;
};
Bytes ReferenceShadingPayload(uint16_t w, uint16_t h, const std::vector<ReferenceTable>& tables);
// 62 bytes of lens calibration (offsets 8 to 69), then the f-numbers x 100.
Bytes OpticsPayload(const std::vector<uint8_t>& calibration, const std::vector<uint16_t>& f_numbers);
Bytes Record14Payload(uint16_t first, uint16_t last, uint16_t step, const std::vector<uint64_t>& entries);

struct LightPoint {
    uint16_t x, y, red_gain, blue_gain;
};
struct Curve {
    std::array<uint8_t, 10> head{};  // header bytes 0 to 9; the value count follows
    std::vector<uint16_t> values_1, values_2;
};
// items: n 8-byte items for each of the three arrays (given as 3 x n u64).
Bytes LightSourcesPayload(const std::vector<std::array<uint64_t, 3>>& items, const std::vector<LightPoint>& points,
                          const std::vector<Curve>* curves);
Bytes WhitePointPayload(uint16_t red, uint16_t blue, const std::vector<std::pair<uint16_t, uint16_t>>& pairs);
// option: written from version 101.
Bytes ModulePayload(uint16_t bayer_order, uint16_t flip, const std::vector<uint16_t>& option);

struct ColourMatrix {
    uint16_t x256, y256, x, y;
    std::array<int32_t, 9> first, second;  // 16 fraction bits
};
Bytes ColourMatricesPayload(const std::vector<ColourMatrix>& entries, const std::vector<uint8_t>& extra);

struct GainSegment {
    uint32_t gain_start, gain_end, code_min, code_max, code_step;
    int16_t a, b, c, d;
};
Bytes AnalogGainPayload(uint16_t kind, const std::vector<GainSegment>& segments,
                        const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
// Digital gain; with_table writes the version-102 kind, count and pairs.
Bytes DigitalGainPayload(uint16_t code_min, uint16_t code_max, uint8_t step, uint8_t fraction_bits, bool with_table,
                         uint16_t kind, const std::vector<std::pair<uint32_t, uint32_t>>& pairs);

struct EmbeddedField {
    uint32_t byte_offset;
    uint16_t fragments, fragment_index;
    uint8_t kept, parameter, mask;
    int8_t shift_1;
    uint8_t format;
    int8_t shift_2;
    uint8_t line;
};
Bytes EmbeddedDataPayload(uint16_t slots, const std::vector<EmbeddedField>& fields);

struct GridPair {
    uint16_t value;
    std::vector<uint32_t> grid_1, grid_2;  // w x h each
};
Bytes Record22Payload(int16_t w, int16_t h, const std::vector<GridPair>& entries);
Bytes IntegrationLimitsPayload(const std::array<uint32_t, 4>& words);

struct ListLight {
    uint16_t x1024, y1024;
    std::vector<uint32_t> values;
};
// stored_count: the count word (defaults to the number of lights).
Bytes LightSourceListPayload(const std::vector<ListLight>& lights, int stored_count = -1);

struct MatrixSet {
    std::array<float, 5> chromaticity;
    std::array<float, 9> matrix;
    std::vector<std::array<float, 9>> further;  // m each
};
Bytes ColourMatrixSetsPayload(const std::vector<uint32_t>& values, const std::vector<MatrixSet>& sets);

struct PlaneEntry {
    std::array<uint8_t, 20> item;
    std::vector<uint16_t> grid;  // p x w x h
};
Bytes Record27Payload(uint16_t planes, uint16_t w, uint16_t h, const std::vector<PlaneEntry>& entries);
// Opaque bytes n, counting 1, 2, 3, ... so that copies can be recognised.
Bytes OpaquePayload(size_t n, uint8_t first = 1);

// ---- Private records ----

struct Table258 {
    std::array<uint16_t, 14> header{};  // [11] V, [12] T, [13] R
    std::vector<std::vector<uint16_t>> rows;  // R rows of 1 + V + T words as stored
    std::array<uint16_t, 7> v101{};
    std::array<uint16_t, 2> v102{};
    uint16_t v103_word = 0;
    uint32_t v103_value = 0;
};
// A table of rows rows of values values, each row {lead, values..., trailing...}.
Table258 MakeTable258(uint16_t values, uint16_t trailing, uint16_t rows, uint16_t first_value);
Bytes Table258Payload(uint8_t version, const std::vector<Table258>& tables);
// 32 payload bytes (record of 40): flags at offset 8, the two factors at 34 and 35.
Bytes AfPayload(uint16_t flags, uint8_t factor_1, uint8_t factor_2);
// The whole AF record: flags, the step-count scale, the threshold base and scales, the count and
// limits, the low-light limits and (version 101) the window grid with its area in percent.
struct AfTuning {
    uint16_t flags, step_scale;
    uint32_t threshold_base;
    uint16_t scale_1, scale_2, count;
    uint8_t limit;
    uint16_t limit_scales[3];
    uint16_t low_light, brightness_2;
    uint8_t grid[4];
};
Bytes AfTuningPayload(const AfTuning& t);

struct AwbSubTable {
    uint16_t w0, w1;
    std::vector<std::array<uint16_t, 13>> items;
};
struct Awb260 {
    uint16_t mode = 3;
    std::array<uint8_t, 60> params{};  // offsets 10 to 69
    std::vector<uint64_t> items8;
    std::vector<AwbSubTable> tables;
    int stored_b = -1;                  // the B word, when not the table count
    std::vector<uint32_t> words;
    std::vector<std::array<uint8_t, 18>> items18;
    std::array<uint8_t, 46> extra{};   // from version 101
    uint16_t flag = 0;                 // from version 102
};
Bytes AwbPayload(uint8_t version, const Awb260& r);

// A white point of the locus: R/G, B/G of grey under a light of the temperature.
struct AwbWhite {
    uint16_t kelvin;
    double r, b;
};
// The items of a white-balance sub-table around white points given in ascending temperature,
// written from the highest temperature down: the kelvin, then the pairs B, A (the isotemperature
// segment through the white point), F, E (the middle band) and D, C (the outer band), each pair
// across the locus at the half-width given, the second point of each pair along the locus
// direction (towards higher temperatures) turned clockwise. Values in 1/1024.
std::vector<std::array<uint16_t, 13>> AwbItems(const std::vector<AwbWhite>& whites, double inner, double middle,
                                               double outer);
// A gamut item of record 260: {u16 R/G, u16 B/G in 1/1024, u16 kind (1 the fixed calibrated
// white point), u16 0}.
uint64_t AwbGamutItem(double r, double b, uint16_t kind = 0);

// The simulated sensor's grey under a light: the inverse of the default tuning's calibration
// gains, interpolated in mired between its lights (and beyond them along the end segments).
AwbWhite SimulatedWhite(double kelvin);
// The white points of the default tuning's white-balance table, ascending.
std::vector<AwbWhite> DefaultLocus();

struct Exposure261 {
    std::array<uint8_t, 64> head{};  // offsets 8 to 71 (70, 71 are N48, N4 and set from the arrays)
    std::vector<std::array<uint32_t, 12>> items48;
    std::vector<std::array<uint8_t, 4>> items4;
    uint32_t value_72 = 0;
    std::vector<std::array<uint32_t, 3>> items12;  // as many as items48
    // The later fields in record order, as the versions add them: 102 two u16, 103 one, 104 four,
    // 105 one, 106 u32 + u16, 107 three, 108 two, 109 one, 110 three, 111 five, 112 two u32,
    // 113 two u16, (114 grids), 115 two u16.
    std::vector<uint32_t> later;
    struct Grid {
        uint16_t index, width, height;
        std::vector<uint8_t> weights;
    };
    std::vector<Grid> grids;
};
// Writes what the version holds, in record order.
Bytes ExposurePayload(uint8_t version, const Exposure261& r);
Bytes ShadingAdaptorPayload(uint8_t version, const std::array<uint8_t, 8>& params, uint16_t mode,
                            const std::vector<std::pair<uint16_t, uint16_t>>& list);

struct PaEntry {
    std::array<float, 5> chromaticity;
    std::array<float, 9> matrix;
    std::vector<std::array<float, 9>> further;  // M each
};
// enable word at 8, N at 10, M at 12, M words from 16, then the entries.
Bytes PaPayload(uint16_t enable, const std::vector<uint32_t>& words, const std::vector<PaEntry>& entries);

// The tuning of the simulated camera: a 4208 x 3120 sensor in RGGB order with 10-bit data, a
// four-light calibration (A, TL84, D50, D65), 63 x 47 shading grids, and every characterisation
// record the parser keeps plus the private records 257 to 264.
std::vector<uint8_t> DefaultTuningBlob();

}  // namespace qvtest

#endif
