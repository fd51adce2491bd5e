#include "support/tuning_blob_writer.h"

#include <cmath>
#include <cstring>

namespace qvtest {

Bytes& Bytes::u8(uint8_t v)
{
    bytes_.push_back(v);
    return *this;
}

Bytes& Bytes::u16(uint16_t v)
{
    return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8));
}

Bytes& Bytes::u32(uint32_t v)
{
    return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16));
}

Bytes& Bytes::f32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u32(bits);
}

Bytes& Bytes::fill(size_t n, uint8_t v)
{
    bytes_.insert(bytes_.end(), n, v);
    return *this;
}

Bytes& Bytes::raw(const std::vector<uint8_t>& v)
{
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    return *this;
}

Bytes& Bytes::text(const std::string& s, bool terminated)
{
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    if (terminated)
        bytes_.push_back(0);
    return *this;
}

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

}  // namespace

std::vector<uint8_t> RecordWithSize(uint32_t size, uint16_t id, uint8_t version, const Bytes& payload)
{
    Bytes r;
    r.u32(size).u8(version).u8(0).u16(id).raw(payload.data());
    return r.data();
}

std::vector<uint8_t> Record(uint16_t id, uint8_t version, const Bytes& payload, uint32_t pad)
{
    size_t size = 8 + payload.size();
    if (pad > 1)
        size = (size + pad - 1) / pad * pad;
    std::vector<uint8_t> r = RecordWithSize(static_cast<uint32_t>(size), id, version, payload);
    r.resize(size, 0);
    return r;
}

TuningBlobWriter& TuningBlobWriter::Add(uint16_t id, uint8_t version, const Bytes& payload, uint32_t pad)
{
    return AddRaw(Record(id, version, payload, pad));
}

TuningBlobWriter& TuningBlobWriter::AddRaw(const std::vector<uint8_t>& record)
{
    records_.insert(records_.end(), record.begin(), record.end());
    return *this;
}

void FixChecksum(std::vector<uint8_t>& blob)
{
    Put32(blob, 20, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= blob.size(); i += 4)
        sum += Get32(blob, i);
    Put32(blob, 20, sum);
}

std::vector<uint8_t> TuningBlobWriter::Blob() const
{
    Bytes h;
    h.text("OXAB", false).u32(static_cast<uint32_t>(24 + records_.size())).u32(0x13091302u).u32(0x14012702u).u32(0).u32(0);
    std::vector<uint8_t> blob = h.data();
    blob.insert(blob.end(), records_.begin(), records_.end());
    FixChecksum(blob);
    return blob;
}

std::vector<uint8_t> Break(std::vector<uint8_t> blob, Broken how)
{
    switch (how) {
    case Broken::kMagic:
        blob[3] = 'C';
        FixChecksum(blob);
        break;
    case Broken::kSizeWordAbove:
        Put32(blob, 4, static_cast<uint32_t>(blob.size() + 1));
        FixChecksum(blob);
        break;
    case Broken::kSizeWordBelow:
        Put32(blob, 4, static_cast<uint32_t>(blob.size() - 1));
        FixChecksum(blob);
        break;
    case Broken::kChecksum:
        Put32(blob, 20, Get32(blob, 20) + 1);
        break;
    case Broken::kTruncated:
        blob.pop_back();
        break;
    }
    return blob;
}

// ---- Characterisation ----

Bytes GeneralPayload(const std::array<uint8_t, 16>& data, const std::string& name)
{
    Bytes b;
    b.raw(std::vector<uint8_t>(data.begin(), data.end())).text(name);
    return b;
}

Bytes SensorPayload(uint16_t width, uint16_t height, uint16_t bits, uint16_t bayer_order)
{
    Bytes b;
    b.u16(width).u16(height).u16(bits).u16(bayer_order);
    return b;
}

Bytes BlackLevelPayload(const std::vector<BlackLevel>& entries)
{
    Bytes b;
    b.u32(static_cast<uint32_t>(entries.size()));
    for (const BlackLevel& e : entries) {
        b.u32(e.exposure_us).u32(e.gain_q16);
        for (uint16_t l : e.levels)
            b.u16(l);
    }
    return b;
}

Bytes Record6Payload(const std::array<uint8_t, 4>& counts, const std::vector<uint16_t>& values)
{
    Bytes b;
    b.fill(4);
    for (uint8_t c : counts)
        b.u8(c);
    for (uint16_t v : values)
        b.u16(v);
    return b;
}

Bytes SensitivityPayload(uint16_t base_iso)
{
    Bytes b;
    b.u16(base_iso).fill(6);
    return b;
}

std::vector<uint16_t> ShadingCells(uint16_t w, uint16_t h, uint16_t centre, uint16_t corner)
{
    std::vector<uint16_t> cells;
    cells.reserve(4u * w * h);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double far = cx * cx + cy * cy;
    for (int plane = 0; plane < 4; ++plane)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double d = far > 0 ? ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / far : 0.0;
                cells.push_back(static_cast<uint16_t>(centre + (corner - centre) * d + plane));
            }
    return cells;
}

Bytes ActiveShadingPayload(uint16_t type, uint16_t w, uint16_t h, const std::vector<ActiveTable>& tables,
                           const std::vector<uint32_t>& extra)
{
    Bytes b;
    b.u16(type).u16(static_cast<uint16_t>(tables.size())).u16(w).u16(h);
    for (const ActiveTable& t : tables) {
        b.u16(t.a).u16(t.b).u32(t.c);
        for (uint16_t v : t.cells)
            b.u16(v);
    }
    for (uint32_t v : extra)
        b.u32(v);
    return b;
}

Bytes ReferenceShadingPayload(uint16_t w, uint16_t h, const std::vector<ReferenceTable>& tables)
{
    Bytes b;
    b.u16(static_cast<uint16_t>(tables.size())).u16(w).u16(h);
    for (const ReferenceTable& t : tables) {
        b.u16(t.light).u16(t.a).u16(t.b).u32(t.c);
        for (uint16_t v : t.cells)
            b.u16(v);
    }
    return b;
}

Bytes OpticsPayload(const std::vector<uint8_t>& calibration, const std::vector<uint16_t>& f_numbers)
{
    Bytes b;
    std::vector<uint8_t> cal = calibration;
    cal.resize(62, 0);
    b.raw(cal).u16(static_cast<uint16_t>(f_numbers.size()));
    for (uint16_t f : f_numbers)
        b.u16(f);
    return b;
}

Bytes Record14Payload(uint16_t first, uint16_t last, uint16_t step, const std::vector<uint64_t>& entries)
{
    Bytes b;
    b.u16(first).u16(last).u16(step);
    for (uint64_t e : entries)
        b.u32(static_cast<uint32_t>(e)).u32(static_cast<uint32_t>(e >> 32));
    return b;
}

Bytes LightSourcesPayload(const std::vector<std::array<uint64_t, 3>>& items, const std::vector<LightPoint>& points,
                          const std::vector<Curve>* curves)
{
    Bytes b;
    b.u16(static_cast<uint16_t>(items.size())).u16(static_cast<uint16_t>(points.size()));
    for (int a = 0; a < 3; ++a)
        for (const auto& it : items)
            b.u32(static_cast<uint32_t>(it[a])).u32(static_cast<uint32_t>(it[a] >> 32));
    for (const LightPoint& p : points)
        b.u16(p.x).u16(p.y).u16(p.red_gain).u16(p.blue_gain);
    if (curves != nullptr) {
        b.u16(static_cast<uint16_t>(curves->size()));
        for (const Curve& c : *curves) {
            b.raw(std::vector<uint8_t>(c.head.begin(), c.head.end())).u16(static_cast<uint16_t>(c.values_1.size()));
            for (uint16_t v : c.values_1)
                b.u16(v);
            for (uint16_t v : c.values_2)
                b.u16(v);
        }
    }
    return b;
}

Bytes WhitePointPayload(uint16_t red, uint16_t blue, const std::vector<std::pair<uint16_t, uint16_t>>& pairs)
{
    Bytes b;
    b.u16(red).u16(blue).u16(static_cast<uint16_t>(pairs.size()));
    for (const auto& p : pairs)
        b.u16(p.first).u16(p.second);
    return b;
}

Bytes ModulePayload(uint16_t bayer_order, uint16_t flip, const std::vector<uint16_t>& option)
{
    Bytes b;
    b.u16(0).u16(bayer_order).u16(flip);
    for (uint16_t v : option)
        b.u16(v);
    return b;
}

Bytes ColourMatricesPayload(const std::vector<ColourMatrix>& entries, const std::vector<uint8_t>& extra)
{
    Bytes b;
    b.u16(static_cast<uint16_t>(entries.size()));
    for (const ColourMatrix& e : entries) {
        b.u16(e.x256).u16(e.y256).u16(e.x).u16(e.y);
        for (int32_t v : e.first)
            b.i32(v);
        for (int32_t v : e.second)
            b.i32(v);
        b.fill(4);
    }
    b.raw(extra);
    return b;
}

Bytes AnalogGainPayload(uint16_t kind, const std::vector<GainSegment>& segments,
                        const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
{
    Bytes b;
    b.u16(kind).u16(0).u16(static_cast<uint16_t>(segments.size())).u16(static_cast<uint16_t>(pairs.size()));
    for (const GainSegment& s : segments)
        b.u32(s.gain_start).u32(s.gain_end).u32(s.code_min).u32(s.code_max).u32(s.code_step).i16(s.a).i16(s.b).i16(s.c).i16(s.d);
    for (const auto& p : pairs)
        b.u32(p.first).u32(p.second);
    return b;
}

Bytes DigitalGainPayload(uint16_t code_min, uint16_t code_max, uint8_t step, uint8_t fraction_bits, bool with_table,
                         uint16_t kind, const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
{
    Bytes b;
    b.u16(code_min).u16(code_max).u8(step).u8(fraction_bits);
    if (with_table) {
        b.u16(kind).u16(static_cast<uint16_t>(pairs.size())).u16(0);
        for (const auto& p : pairs)
            b.u32(p.first).u32(p.second);
    }
    return b;
}

Bytes EmbeddedDataPayload(uint16_t slots, const std::vector<EmbeddedField>& fields)
{
    Bytes b;
    b.u16(static_cast<uint16_t>(fields.size())).u16(slots).fill(4);
    for (const EmbeddedField& f : fields)
        b.u32(f.byte_offset)
            .u16(f.fragments)
            .u16(f.fragment_index)
            .u8(f.kept)
            .u8(f.parameter)
            .u8(f.mask)
            .u8(static_cast<uint8_t>(f.shift_1))
            .u8(f.format)
            .u8(0)
            .u8(static_cast<uint8_t>(f.shift_2))
            .u8(f.line);
    return b;
}

Bytes Record22Payload(int16_t w, int16_t h, const std::vector<GridPair>& entries)
{
    Bytes b;
    b.fill(4).i16(w).i16(h).fill(4).u16(static_cast<uint16_t>(entries.size()));
    for (const GridPair& e : entries) {
        b.u16(e.value);
        for (uint32_t v : e.grid_1)
            b.u32(v);
        for (uint32_t v : e.grid_2)
            b.u32(v);
    }
    return b;
}

Bytes IntegrationLimitsPayload(const std::array<uint32_t, 4>& words)
{
    Bytes b;
    for (uint32_t w : words)
        b.u32(w);
    return b;
}

Bytes LightSourceListPayload(const std::vector<ListLight>& lights, int stored_count)
{
    Bytes b;
    b.fill(6).u16(static_cast<uint16_t>(stored_count < 0 ? lights.size() : static_cast<size_t>(stored_count)));
    for (const ListLight& l : lights) {
        b.u16(0).u16(static_cast<uint16_t>(l.values.size())).u16(l.x1024).u16(l.y1024).fill(8);
        for (uint32_t v : l.values)
            b.u32(v);
    }
    return b;
}

Bytes ColourMatrixSetsPayload(const std::vector<uint32_t>& values, const std::vector<MatrixSet>& sets)
{
    Bytes b;
    b.u16(static_cast<uint16_t>(sets.size())).u16(static_cast<uint16_t>(values.size()));
    for (uint32_t v : values)
        b.u32(v);
    for (const MatrixSet& s : sets) {
        for (float v : s.chromaticity)
            b.f32(v);
        for (float v : s.matrix)
            b.f32(v);
        for (const auto& m : s.further)
            for (float v : m)
                b.f32(v);
    }
    return b;
}

Bytes Record27Payload(uint16_t planes, uint16_t w, uint16_t h, const std::vector<PlaneEntry>& entries)
{
    Bytes b;
    b.fill(16).u16(static_cast<uint16_t>(entries.size())).u16(planes).u16(w).u16(h);
    for (const PlaneEntry& e : entries) {
        b.raw(std::vector<uint8_t>(e.item.begin(), e.item.end()));
        for (uint16_t v : e.grid)
            b.u16(v);
    }
    return b;
}

Bytes OpaquePayload(size_t n, uint8_t first)
{
    Bytes b;
    for (size_t i = 0; i < n; ++i)
        b.u8(static_cast<uint8_t>(first + i));
    return b;
}

// ---- Private records ----

Table258 MakeTable258(uint16_t values, uint16_t trailing, uint16_t rows, uint16_t first_value)
{
    Table258 t;
    for (int i = 0; i < 14; ++i)
        t.header[i] = static_cast<uint16_t>(100 + i);
    t.header[11] = values;
    t.header[12] = trailing;
    t.header[13] = rows;
    for (uint16_t r = 0; r < rows; ++r) {
        std::vector<uint16_t> row;
        row.push_back(0xAAAA);  // leading word, skipped
        for (uint16_t v = 0; v < values; ++v)
            row.push_back(static_cast<uint16_t>(first_value + r * values + v));
        row.insert(row.end(), trailing, 0xBBBB);
        t.rows.push_back(row);
    }
    for (int i = 0; i < 7; ++i)
        t.v101[i] = static_cast<uint16_t>(200 + i);
    t.v102 = {300, 301};
    t.v103_word = 400;
    t.v103_value = 500000;
    return t;
}

Bytes Table258Payload(uint8_t version, const std::vector<Table258>& tables)
{
    Bytes b;
    for (const Table258& t : tables) {
        for (uint16_t w : t.header)
            b.u16(w);
        for (const auto& row : t.rows)
            for (uint16_t w : row)
                b.u16(w);
        if (version >= 101) {
            for (uint16_t w : t.v101)
                b.u16(w);
            b.fill(2, 0xEE);
        }
        if (version >= 102)
            b.u16(t.v102[0]).u16(t.v102[1]);
        if (version >= 103)
            b.u16(t.v103_word).u32(t.v103_value);
    }
    return b;
}

Bytes AfPayload(uint16_t flags, uint8_t factor_1, uint8_t factor_2)
{
    Bytes b;
    b.u16(flags).fill(24).u8(factor_1).u8(factor_2).fill(4);
    return b;
}

Bytes AfTuningPayload(const AfTuning& t)
{
    Bytes b;
    b.u16(t.flags).u16(t.step_scale).u32(t.threshold_base).u16(t.scale_1).u16(t.scale_2).u16(t.count).u8(t.limit).u8(0);
    for (uint16_t s : t.limit_scales)
        b.u16(s);
    b.u16(t.low_light).u16(t.brightness_2);
    for (uint8_t g : t.grid)
        b.u8(g);
    return b.fill(2);
}

Bytes AwbPayload(uint8_t version, const Awb260& r)
{
    Bytes b;
    b.u16(r.mode).raw(std::vector<uint8_t>(r.params.begin(), r.params.end()));
    b.u16(static_cast<uint16_t>(r.items8.size()))
        .u16(static_cast<uint16_t>(r.stored_b < 0 ? r.tables.size() : static_cast<size_t>(r.stored_b)))
        .u16(static_cast<uint16_t>(r.words.size()))
        .u16(static_cast<uint16_t>(r.items18.size()));
    for (uint64_t v : r.items8)
        b.u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
    for (const AwbSubTable& t : r.tables) {
        b.u16(t.w0).u16(t.w1).u16(static_cast<uint16_t>(t.items.size()));
        for (const auto& item : t.items)
            for (uint16_t v : item)
                b.u16(v);
    }
    for (uint32_t w : r.words)
        b.u32(w);
    for (const auto& item : r.items18)
        b.raw(std::vector<uint8_t>(item.begin(), item.end()));
    if (version >= 101)
        b.raw(std::vector<uint8_t>(r.extra.begin(), r.extra.end()));
    if (version >= 102)
        b.u16(r.flag);
    return b;
}

namespace {

// Field widths of record 261's later groups, by version (114 holds the grids).
const std::vector<std::pair<int, std::vector<int>>>& ExposureGroups()
{
    static const std::vector<std::pair<int, std::vector<int>>> groups = {
        {102, {2, 2}},    {103, {2}},          {104, {2, 2, 2, 2}}, {105, {2}},    {106, {4, 2}},
        {107, {2, 2, 2}}, {108, {2, 2}},       {109, {2}},          {110, {2, 2, 2}},
        {111, {2, 2, 2, 2, 2}}, {112, {4, 4}}, {113, {2, 2}},       {114, {}},     {115, {2, 2}},
    };
    return groups;
}

}  // namespace

Bytes ExposurePayload(uint8_t version, const Exposure261& r)
{
    Bytes b;
    if (version < 100)
        return b;
    std::array<uint8_t, 64> head = r.head;
    head[62] = static_cast<uint8_t>(r.items48.size());
    head[63] = static_cast<uint8_t>(r.items4.size());
    b.raw(std::vector<uint8_t>(head.begin(), head.end()));
    if (version < 101)
        return b;
    for (const auto& item : r.items48)
        for (uint32_t v : item)
            b.u32(v);
    for (const auto& item : r.items4)
        b.raw(std::vector<uint8_t>(item.begin(), item.end()));
    b.u32(r.value_72);
    for (const auto& item : r.items12)
        for (uint32_t v : item)
            b.u32(v);
    size_t next = 0;
    for (const auto& g : ExposureGroups()) {
        if (version < g.first)
            break;
        if (g.first == 114) {
            b.u16(static_cast<uint16_t>(r.grids.size()));
            for (const auto& grid : r.grids)
                b.u16(grid.index).u16(grid.width).u16(grid.height).raw(grid.weights);
            continue;
        }
        for (int width : g.second) {
            const uint32_t v = next < r.later.size() ? r.later[next] : 0;
            ++next;
            if (width == 4)
                b.u32(v);
            else
                b.u16(static_cast<uint16_t>(v));
        }
    }
    return b;
}

Bytes ShadingAdaptorPayload(uint8_t version, const std::array<uint8_t, 8>& params, uint16_t mode,
                            const std::vector<std::pair<uint16_t, uint16_t>>& list)
{
    Bytes b;
    if (version < 100)
        return b;
    b.raw(std::vector<uint8_t>(params.begin(), params.end()));
    if (version < 101)
        return b;
    b.u16(mode);
    if (version < 103)
        return b;
    b.u16(static_cast<uint16_t>(list.size()));
    for (const auto& item : list)
        b.u16(item.first).u16(item.second);
    // The reader wants room for two items whatever the count.
    if (b.size() < 20)
        b.fill(20 - b.size());
    return b;
}

Bytes PaPayload(uint16_t enable, const std::vector<uint32_t>& words, const std::vector<PaEntry>& entries)
{
    Bytes b;
    b.u16(enable).u16(static_cast<uint16_t>(entries.size())).u16(static_cast<uint16_t>(words.size())).u16(0);
    for (uint32_t w : words)
        b.u32(w);
    for (const PaEntry& e : entries) {
        for (float v : e.chromaticity)
            b.f32(v);
        for (float v : e.matrix)
            b.f32(v);
        for (const auto& m : e.further)
            for (float v : m)
                b.f32(v);
    }
    return b;
}

// ---- The simulated camera's tuning ----

namespace {

constexpr uint16_t kWidth = 4208, kHeight = 3120;
constexpr uint16_t kGridW = 63, kGridH = 47;

// Four calibration lights: CIE x, y and the white-balance gains of a typical RGGB module.
struct Light {
    double x, y, red_gain, blue_gain;
    uint32_t cct;
};
const Light kLights[4] = {
    {0.4476, 0.4074, 1.25, 2.60, 2856},  // A
    {0.3805, 0.3768, 1.55, 2.05, 4000},  // TL84
    {0.3457, 0.3585, 1.80, 1.75, 5000},  // D50
    {0.3127, 0.3290, 2.05, 1.50, 6500},  // D65
};

uint16_t Q(double v, int bits)
{
    return static_cast<uint16_t>(std::lround(v * (1 << bits)));
}

int32_t Q16(double v)
{
    return static_cast<int32_t>(std::lround(v * 65536.0));
}

const std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A tone-curve table as the library's defaults have it: the percentiles, levels and ramps of the
// control points, and one row of 256 display values (0 to 1023) per gamma, from the row for the
// lowest strength to the one for the highest.
Table258 ToneCurveTable(const std::vector<double>& gammas)
{
    Table258 t;
    // The statistics are linear and the exposure puts a mean grey at 18 %: the white stretch
    // stops at 192 of 256 (a third of a stop), so a flat scene keeps its level.
    t.header = {2, 65470, 65077, 12451, 9175, 49152, 327, 786, 2228, 10, 100, 256, 0,
                static_cast<uint16_t>(gammas.size())};
    for (double g : gammas) {
        std::vector<uint16_t> row{0};  // leading word, skipped
        for (int i = 0; i < 256; ++i)
            row.push_back(static_cast<uint16_t>(std::lround(1023.0 * std::pow(i / 255.0, 1.0 / g))));
        t.rows.push_back(row);
    }
    // Strength ramps: by contrast (P90 / P10 x 255 / P99.9 in Q10), none for a flat scene at that
    // exposure (about 7000), full for a window over a dark room (30000 and more); by brightness in
    // this sensor's unit (about 1.3 per lux), lifting from dim rooms (100) on, fully from bright ones
    // (400), and held down only in low light (below 100, fully at 20).
    t.v101 = {8000, 24000, 100, 400, 5, 25, 128};
    t.v102 = {0, 0};        // tone mapping off, no EV bias
    t.v103_word = 8192;     // a face below a quarter of the span keeps its black
    t.v103_value = 24576;   // above three quarters its white
    return t;
}

}  // namespace

std::vector<std::array<uint16_t, 13>> AwbItems(const std::vector<AwbWhite>& whites, double inner, double middle,
                                               double outer)
{
    std::vector<std::array<uint16_t, 13>> items;
    const size_t n = whites.size();
    for (size_t k = n; k-- > 0;) {
        const AwbWhite& lo = whites[k > 0 ? k - 1 : k];
        const AwbWhite& hi = whites[k + 1 < n ? k + 1 : k];
        double ur = hi.r - lo.r, ub = hi.b - lo.b;
        const double len = std::sqrt(ur * ur + ub * ub);
        ur /= len;
        ub /= len;
        const double dr = ub, db = -ur;  // the locus direction turned clockwise
        std::array<uint16_t, 13> item{};
        item[0] = whites[k].kelvin;
        const double widths[3] = {inner, middle, outer};
        for (int p = 0; p < 3; ++p) {
            const double h = widths[p];
            item[1 + 4 * p] = Q(whites[k].r - h * dr, 10);
            item[2 + 4 * p] = Q(whites[k].b - h * db, 10);
            item[3 + 4 * p] = Q(whites[k].r + h * dr, 10);
            item[4 + 4 * p] = Q(whites[k].b + h * db, 10);
        }
        items.push_back(item);
    }
    return items;
}

uint64_t AwbGamutItem(double r, double b, uint16_t kind)
{
    return static_cast<uint64_t>(Q(r, 10)) | (static_cast<uint64_t>(Q(b, 10)) << 16) |
           (static_cast<uint64_t>(kind) << 32);
}

AwbWhite SimulatedWhite(double kelvin)
{
    const double m = 1e6 / kelvin;
    // The segment of the calibration lights (ascending in kelvin) that holds the light, the end
    // ones beyond them.
    int k = 0;
    while (k < 2 && kelvin >= kLights[k + 1].cct)
        ++k;
    const Light& a = kLights[k];
    const Light& b = kLights[k + 1];
    const double ma = 1e6 / a.cct, mb = 1e6 / b.cct;
    const double w = (m - ma) / (mb - ma);
    return AwbWhite{static_cast<uint16_t>(kelvin), (1 - w) / a.red_gain + w / b.red_gain,
                    (1 - w) / a.blue_gain + w / b.blue_gain};
}

std::vector<AwbWhite> DefaultLocus()
{
    std::vector<AwbWhite> whites;
    for (double k : {2300.0, 2600.0, 2856.0, 3200.0, 3600.0, 4000.0, 4500.0, 5000.0, 5750.0, 6500.0, 7500.0})
        whites.push_back(SimulatedWhite(k));
    return whites;
}

std::vector<uint8_t> DefaultTuningBlob()
{
    TuningBlobWriter w;
    std::array<uint8_t, 16> module_id{};
    std::memcpy(module_id.data(), "VMC13A4208\0\0\1\0\0\0", 16);
    w.Add(1, 100, GeneralPayload(module_id, "VMC13A 4208x3120 RGGB10 camera module"));
    w.Add(2, 100, SensorPayload(kWidth, kHeight, 10, 1));
    // The model's sensor holds its black level at 64 DN whatever the exposure and gain: both
    // measured points, at the shortest and at the longest exposure with the highest gain, say so.
    w.Add(3, 100, BlackLevelPayload({{0, 0x10000, {Q(64, 8), Q(64, 8), Q(64, 8), Q(64, 8)}},
                                     {33333, 0x100000, {Q(64, 8), Q(64, 8), Q(64, 8), Q(64, 8)}}}));
    w.Add(5, 100, OpaquePayload(8, 0x50));
    w.Add(6, 100, Record6Payload({2, 2, 2, 2}, {64, 1023, 64, 1023, 64, 1023, 64, 1023}));
    w.Add(7, 100, SensitivityPayload(100));
    w.Add(8, 100, OpaquePayload(8, 0x80));
    w.Add(9, 100, OpaquePayload(24, 0x90));

    std::vector<ActiveTable> active;
    std::vector<ReferenceTable> reference;
    std::vector<uint32_t> extra;
    // The shading adaptor reads each table's header as {kind code, scalar, CIE x, CIE y}; the
    // kinds name the lights (1 A, 6 TL84, 8 D50, 10 D65), none of them linked to another.
    const uint16_t kinds[4] = {1, 6, 8, 10};
    for (int i = 0; i < 4; ++i) {
        const uint16_t corner = static_cast<uint16_t>(4096 * (2.2 - 0.1 * i));
        const uint32_t chromaticity = Q(kLights[i].x, 16) | (static_cast<uint32_t>(Q(kLights[i].y, 16)) << 16);
        active.push_back({kinds[i], 0, chromaticity, ShadingCells(kGridW, kGridH, 4096, corner)});
        reference.push_back(
            {static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 1), 0, kLights[i].cct,
             ShadingCells(kGridW, kGridH, 4096, corner)});
        extra.push_back(static_cast<uint32_t>(Q(1.0 / kLights[i].red_gain, 8)) |
                        (static_cast<uint32_t>(Q(1.0 / kLights[i].blue_gain, 8)) << 16));
    }
    w.Add(10, 101, ActiveShadingPayload(1, kGridW, kGridH, active, extra));
    w.Add(11, 100, ReferenceShadingPayload(kGridW, kGridH, reference));
    w.Add(12, 100, OpaquePayload(16, 0xC0));
    // The simulated lens: voice-coil positions 0 to 1023, 1.55 positions per micrometre of lens
    // travel from infinity at 154 (4.39 mm focal length): calibration points at 0 and 195 um,
    // entries 2 to 9 at 6, 12, 16, 30, 50, 154, 196 and 196 um, and 75 positions below infinity.
    std::vector<uint8_t> lens(62, 0);
    auto lens16 = [&lens](int offset, uint16_t v) {
        lens[offset - 8] = static_cast<uint8_t>(v);
        lens[offset - 7] = static_cast<uint8_t>(v >> 8);
    };
    lens[9 - 8] = 1;  // no offset mode
    lens16(14, 439);  // focal length, 1/100 mm
    lens16(16, 240);
    lens16(18, 240);  // f-number x 100
    lens16(24, 60);
    lens16(26, 75);
    const uint16_t travel[8] = {196, 154, 50, 30, 16, 12, 6, 196};  // entries 8 down to 2, then 9
    for (int i = 0; i < 7; ++i)
        lens16(28 + 2 * i, travel[i]);
    lens16(46, travel[7]);
    lens16(42, 0);
    lens16(44, 195);
    lens16(52, 154);
    lens16(54, 456);
    lens16(56, 1023);  // lens maximum; offset 0
    lens16(64, 2000);  // settle time per lens step, us
    lens16(68, 10);    // closest distance x 10 mm
    w.Add(13, 100, OpticsPayload(lens, {200}));
    w.Add(14, 100, Record14Payload(0, 1023, 128, {1, 2, 3, 4, 5, 6, 7, 8}));

    std::vector<std::array<uint64_t, 3>> items;
    std::vector<LightPoint> points;
    for (int i = 0; i < 4; ++i) {
        items.push_back({kLights[i].cct, static_cast<uint64_t>(i), 0x100 + static_cast<uint64_t>(i)});
        points.push_back({Q(kLights[i].x, 16), Q(kLights[i].y, 16), Q(kLights[i].red_gain, 10),
                          Q(kLights[i].blue_gain, 10)});
    }
    std::vector<Curve> curves(1);
    curves[0].head = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
    for (uint16_t i = 0; i < 8; ++i) {
        curves[0].values_1.push_back(static_cast<uint16_t>(2500 + 500 * i));
        curves[0].values_2.push_back(static_cast<uint16_t>(1000 - 50 * i));
    }
    w.Add(15, 100, LightSourcesPayload(items, points, &curves));
    w.Add(16, 100, WhitePointPayload(Q(1.8, 10), Q(1.6, 10), {{Q(1.25, 10), Q(2.6, 10)}, {Q(2.05, 10), Q(1.5, 10)}}));
    w.Add(17, 101, ModulePayload(1, 0, {1, 0}));

    std::vector<ColourMatrix> ccm;
    for (int i = 0; i < 4; ++i) {
        ColourMatrix m{};
        m.x256 = Q(kLights[i].x, 8);
        m.y256 = Q(kLights[i].y, 8);
        m.x = Q(kLights[i].x, 16);
        m.y = Q(kLights[i].y, 16);
        m.first = {Q16(1.6), Q16(-0.45), Q16(-0.15), Q16(-0.25), Q16(1.45), Q16(-0.2), Q16(0.0), Q16(-0.55), Q16(1.55)};
        m.second = m.first;
        ccm.push_back(m);
    }
    w.Add(18, 101, ColourMatricesPayload(ccm, {1, 0, 0, 0}));
    w.Add(19, 100,
          AnalogGainPayload(1, {{0x10000, 0x100000, 0, 960, 1, 0, 1024, -1, 1024}},
                            {{0x10000, 0}, {0x20000, 512}, {0x40000, 768}, {0x80000, 896}}));
    w.Add(20, 102, DigitalGainPayload(256, 4095, 1, 8, true, 1,
                                      {{0x10000, 256}, {0x20000, 512}, {0x40000, 1024}, {0x80000, 2048}}));
    w.Add(21, 100,
          EmbeddedDataPayload(3, {{10, 2, 0, 0, 1, 0xFF, 8, 0, 0, 0},
                                  {12, 2, 1, 0, 1, 0xFF, 0, 0, 0, 0},
                                  {14, 2, 0, 0, 2, 0xFF, 8, 0, 0, 0},
                                  {16, 2, 1, 0, 2, 0xFF, 0, 0, 0, 0},
                                  {18, 2, 0, 0, 3, 0xFF, 8, 0, 0, 0},
                                  {20, 2, 1, 0, 3, 0xFF, 0, 0, 0, 0}}));
    std::vector<GridPair> dvs;
    for (uint16_t e = 0; e < 2; ++e) {
        GridPair g{static_cast<uint16_t>(100 * (e + 1)), {}, {}};
        for (uint32_t c = 0; c < 8 * 6; ++c) {
            g.grid_1.push_back(0x10000 + c + 1000 * e);
            g.grid_2.push_back(0x20000 + c + 1000 * e);
        }
        dvs.push_back(g);
    }
    w.Add(22, 100, Record22Payload(8, 6, dvs));
    w.Add(23, 100, IntegrationLimitsPayload({4, kHeight + 60 - 8, 0, 4572 - 256}));
    std::vector<ListLight> list;
    for (int i = 0; i < 4; ++i)
        list.push_back({Q(kLights[i].x, 10), Q(kLights[i].y, 10), {kLights[i].cct, static_cast<uint32_t>(i)}});
    w.Add(24, 100, LightSourceListPayload(list));
    std::vector<MatrixSet> sets;
    for (int i = 0; i < 4; i += 3) {
        MatrixSet s{};
        s.chromaticity = {static_cast<float>(kLights[i].cct), static_cast<float>(kLights[i].x),
                          static_cast<float>(kLights[i].y), static_cast<float>(kLights[i].x),
                          static_cast<float>(kLights[i].y)};
        s.matrix = {1.6f, -0.45f, -0.15f, -0.25f, 1.45f, -0.2f, 0.0f, -0.55f, 1.55f};
        s.further = {kIdentity};
        sets.push_back(s);
    }
    w.Add(25, 100, ColourMatrixSetsPayload({0x10000}, sets));
    w.Add(26, 100, OpaquePayload(8, 0xD0));
    std::vector<PlaneEntry> planes;
    for (uint16_t e = 0; e < 2; ++e) {
        PlaneEntry p{};
        for (int i = 0; i < 20; ++i)
            p.item[i] = static_cast<uint8_t>(e * 20 + i);
        for (uint16_t c = 0; c < 4 * 4 * 3; ++c)
            p.grid.push_back(static_cast<uint16_t>(1024 + c + 100 * e));
        planes.push_back(p);
    }
    w.Add(27, 100, Record27Payload(4, 4, 3, planes));

    // Private records of the 3A library.
    w.Add(257, 100, OpaquePayload(16, 0x30));
    // Preview and video: one 1/2.2 row; stills: rows for holding, keeping and lifting shadows.
    w.Add(258, 103, Table258Payload(103, {ToneCurveTable({2.2}), ToneCurveTable({1.8, 2.2, 2.6})}));
    // Focus: the lens table from the calibration, the record's own tuning, a 5 x 3 grid over 70 x 67 %.
    // A window in focus on the model's textures sums from about 250 (a face before a soft wall)
    // to 1.5e5 once the exposure has settled, a blurred one 50 to 110, and a window of a flat
    // card at 300 lux stays under 180 with its noise: the threshold base 512 puts the floor T0 at
    // 192, above the noise and under the softest curve the model shows.
    // The model's focus curves fall to a tenth within about 15 lens steps of the peak: the limit
    // scales 171 raise the coarse-step divisors 14, 20, 12 to 20, 29 and 17: steps of 15, 10 and 18 over
    // the 303 steps from infinity to the closest focus.
    w.Add(259, 101, AfTuningPayload({0x06, 256, 0x0200, 256, 256, 18, 30, {171, 171, 171}, 50, 75, {5, 3, 70, 67}}));
    // White balance: the sensor's locus, an indoor set (key 0) with wider bands and an outdoor
    // set (scene brightness 20000) with narrower ones, the gamut around the locus and the fixed
    // calibrated white point at D50.
    Awb260 awb;
    const std::vector<AwbWhite> locus = DefaultLocus();
    awb.tables.push_back({0, 0, AwbItems(locus, 0.03, 0.06, 0.10)});
    awb.tables.push_back({20000, 0, AwbItems(locus, 0.02, 0.04, 0.07)});
    const AwbWhite& warm = locus.front();
    const AwbWhite& cool = locus.back();
    for (const AwbWhite* e : {&warm, &cool})
        for (double side : {-0.12, 0.12})
            awb.items8.push_back(AwbGamutItem(e->r + side * 0.7, e->b + side * 0.7));
    const AwbWhite mid = SimulatedWhite(4000);
    awb.items8.push_back(AwbGamutItem(mid.r + 0.1, mid.b + 0.1));
    awb.items8.push_back(AwbGamutItem(mid.r - 0.1, mid.b - 0.1));
    const AwbWhite d50 = SimulatedWhite(5000);
    awb.items8.push_back(AwbGamutItem(d50.r, d50.b, 1));
    awb.words = {260};
    awb.extra.fill(0x46);
    awb.flag = 1;
    w.Add(260, 102, AwbPayload(102, awb));
    Exposure261 ex;
    // The library's own exposure defaults, written out as a tuning tool would store them.
    // Feature word 4: faces, the regions of interest, are metered.
    const std::pair<int, uint32_t> head32[] = {{8, 1},        {12, 4},     {16, 15000}, {20, 0x10000}, {24, 0x10000},
                                               {28, 65077},   {32, 52428}, {36, 45875}, {40, 0x20000}};
    const std::pair<int, uint16_t> head16[] = {{44, 100}, {46, 10},  {48, 24576}, {50, 1966},  {52, 6226}, {54, 32},
                                               {56, 500}, {58, 384}, {60, 384},   {62, 32768}, {64, 256},   {66, 1}};
    for (const auto& v : head32)
        for (int i = 0; i < 4; ++i)
            ex.head[v.first - 8 + i] = static_cast<uint8_t>(v.second >> (8 * i));
    for (const auto& v : head16)
        for (int i = 0; i < 2; ++i)
            ex.head[v.first - 8 + i] = static_cast<uint8_t>(v.second >> (8 * i));
    ex.head[68 - 8] = 1;
    ex.head[69 - 8] = 2;
    ex.later = {2621, 3,     256,   3932,  13107, 9830, 21299, 0,    0,   3276,  3,   32,  32,  655, 29491,
                16384, 30000, 15000, 32768, 7536,  7536, 13107, 13107, 13107, 500, 150000, 20, 200, 8192, 1};
    ex.items48 = {{66, 10000, 25000, 66666, 33333, 66666, 0x10000, 0x100000, 0x20000, 0x40000, 0x10000, 0x40000},
                  {66, 10000, 33333, 33333, 33333, 33333, 0x10000, 0x80000, 0x20000, 0x40000, 0x10000, 0x20000}};
    ex.items4 = {{0, 0, 1, 0}, {1, 0, 2, 0}};
    ex.items12 = {{100000, 100000, 0}, {133332, 133332, 0}};
    for (uint16_t g = 0; g < 2; ++g) {
        Exposure261::Grid grid{g, 16, 12, std::vector<uint8_t>(16 * 12, static_cast<uint8_t>(8 + g))};
        ex.grids.push_back(grid);
    }
    w.Add(261, 115, ExposurePayload(115, ex));
    // Shading adaptor: mode 1, interpolation by colour temperature. This module's shading differs
    // between lights in strength only, not in colour, so a grey frame cannot tell the lights apart
    // and there is nothing for the adaptive stage to measure or learn. Tolerance 6553 / 65536,
    // update period 1000 ms, transition 300 ms; the fall-off list keeps the vignetting correction
    // whole at every brightness (bases of 1.0).
    w.Add(262, 103, ShadingAdaptorPayload(103, {1, 0, 0x99, 0x19, 0xE8, 0x03, 0x2C, 0x01}, 1,
                                          {{0, 100}, {200, 100}, {800, 100}}));
    w.Add(263, 100, OpaquePayload(12, 0x63));
    PaEntry pa{{5000.0f, 0.3457f, 0.3585f, 0.3457f, 0.3585f}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {kIdentity}};
    w.Add(264, 100, PaPayload(1, {0x5000}, {pa, pa}));
    return w.Blob();
}

}  // namespace qvtest
