// Characterisation records of the exposure tests, written byte by byte from their layouts: the
// analog (19) and digital (20) gain conversions, integration limits (23), sensitivity (7), optics
// (13) and the embedded-data descriptor (21), and the conversion views over them.
#ifndef QV_TESTS_TUNING_EXC_TEST_RECORDS_H
#define QV_TESTS_TUNING_EXC_TEST_RECORDS_H

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "qv/qv_cmc.h"
#include "qv/qv_exc.h"

namespace exctest {

class Le {
public:
    Le& u8(uint8_t v)
    {
        b_.push_back(v);
        return *this;
    }
    Le& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Le& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    Le& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    Le& zeros(size_t n)
    {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return b_; }

private:
    std::vector<uint8_t> b_;
};

// A record: {u32 size, u8 version, u8 tag, u16 id} and the payload, zero-padded to a multiple of 8
// as the characterisation's size checks expect.
inline std::vector<uint8_t> Record(uint16_t id, uint8_t version, const Le& payload)
{
    Le r;
    const uint32_t n = static_cast<uint32_t>((8 + payload.bytes().size() + 7) / 8 * 8);
    r.u32(n).u8(version).u8(0).u16(id);
    std::vector<uint8_t> out = r.bytes();
    out.insert(out.end(), payload.bytes().begin(), payload.bytes().end());
    out.resize(n, 0);
    return out;
}

// The record's size word set to size, whatever its bytes.
inline void SetSize(std::vector<uint8_t>& r, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<uint8_t>(size >> (8 * i));
}

struct Segment {
    double gain_start, gain_end;  // as gains; stored x 65536
    uint32_t code_min, code_max, code_step;
    int16_t a, b, c, d;
};
using Pair = std::pair<double, uint32_t>;  // gain, code

inline uint32_t Q16(double gain)
{
    return static_cast<uint32_t>(gain * 65536.0);
}

inline std::vector<uint8_t> AnalogRecord(uint16_t kind, const std::vector<Segment>& segments,
                                         const std::vector<Pair>& pairs)
{
    Le p;
    p.u16(kind).u16(0).u16(static_cast<uint16_t>(segments.size())).u16(static_cast<uint16_t>(pairs.size()));
    for (const Segment& s : segments)
        p.u32(Q16(s.gain_start)).u32(Q16(s.gain_end)).u32(s.code_min).u32(s.code_max).u32(s.code_step)
            .i16(s.a).i16(s.b).i16(s.c).i16(s.d);
    for (const Pair& q : pairs)
        p.u32(Q16(q.first)).u32(q.second);
    return Record(19, 100, p);
}

// Version 102 with a table when pairs are given (kind at 14, count at 16, pairs from 20).
inline std::vector<uint8_t> DigitalRecord(uint16_t code_min, uint16_t code_max, uint8_t step, uint8_t fraction_bits,
                                          uint16_t kind = 0, const std::vector<Pair>& pairs = {})
{
    Le p;
    p.u16(code_min).u16(code_max).u8(step).u8(fraction_bits);
    p.u16(kind).u16(static_cast<uint16_t>(pairs.size())).u16(0);
    for (const Pair& q : pairs)
        p.u32(Q16(q.first)).u32(q.second);
    return Record(20, 102, p);
}

inline std::vector<uint8_t> LimitsRecord(uint32_t max_coarse, uint32_t max_fine)
{
    return Record(23, 100, Le().u32(0).u32(max_coarse).u32(0).u32(max_fine));
}

inline std::vector<uint8_t> SensitivityRecord(uint16_t base_iso)
{
    return Record(7, 100, Le().u16(base_iso).zeros(6));
}

inline std::vector<uint8_t> OpticsRecord(const std::vector<uint16_t>& f_numbers)
{
    Le p;
    p.zeros(62).u16(static_cast<uint16_t>(f_numbers.size()));
    for (uint16_t f : f_numbers)
        p.u16(f);
    return Record(13, 100, p);
}

struct Field {
    uint32_t byte_offset;
    uint16_t fragments, fragment_index;
    uint8_t parameter, mask;
    int8_t shift_1, shift_2;
    uint8_t format;
    uint8_t line;
    uint8_t kept;
};

inline std::vector<uint8_t> EmbeddedRecord(uint16_t slots, const std::vector<Field>& fields, uint16_t field_count = 0)
{
    Le p;
    p.u16(field_count != 0 ? field_count : static_cast<uint16_t>(fields.size())).u16(slots).zeros(4);
    for (const Field& f : fields)
        p.u32(f.byte_offset).u16(f.fragments).u16(f.fragment_index).u8(f.kept).u8(f.parameter).u8(f.mask)
            .u8(static_cast<uint8_t>(f.shift_1)).u8(f.format).u8(0).u8(static_cast<uint8_t>(f.shift_2)).u8(f.line);
    return Record(21, 100, p);
}

// Views of the records as the conversions and qv_cmc_t take them; the vectors must outlive them.
inline qv_exc_analog_gain_conversion AnalogView(std::vector<uint8_t>& r)
{
    const auto* rec = reinterpret_cast<const qv_cmc_record_19*>(r.data());
    const uint8_t* items = rec->item_count != 0 ? r.data() + 16 : nullptr;
    const uint8_t* pairs = rec->pair_count != 0 ? r.data() + 16 + 28 * rec->item_count : nullptr;
    return {rec, items, pairs};
}

inline qv_exc_digital_gain_conversion DigitalView(std::vector<uint8_t>& r)
{
    const auto* rec = reinterpret_cast<const qv_cmc_record_20*>(r.data());
    const auto* extra = reinterpret_cast<const uint16_t*>(r.data() + 14);
    return {rec, extra, extra[1] != 0 ? r.data() + 20 : nullptr};
}

template <typename T>
T* As(std::vector<uint8_t>& r)
{
    return reinterpret_cast<T*>(r.data());
}

}  // namespace exctest

#endif
