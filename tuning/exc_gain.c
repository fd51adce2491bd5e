/* Analog and digital gain to and from the sensor's gain codes, by the module's conversion
 * records: a table of (gain, code) pairs, piecewise segments with a rational gain formula
 * gain = (a x code + b) / (c x code + d) that hold a code range on a step grid, or for digital
 * gain plain fixed point. Lookups clamp to the table's or the segments' ends; gaps between
 * segments fall to the code max of the segment below.
 *
 * Counts come from the records: every read is bounded by the count the record states and
 * that count by the record's own size, and no segment, step or denominator of the module's
 * data is divided by without a test. */

#include "qv/qv_exc.h"

#include <math.h>

#include "common/byte_reader.h"
#include "qv/qv_err.h"
#include "common/saturate.h"

enum { EXC_KIND_SEGMENTS = 1, EXC_KIND_TABLE = 2 };
enum { EXC_DIGITAL_KIND_TABLE = 1 };

#define EXC_SEGMENT_SIZE 28u
#define EXC_PAIR_SIZE 8u
#define EXC_RECORD_19_FIXED 16u
#define EXC_RECORD_20_FIXED 14u  /* code min, code max, step, fraction bits */
#define EXC_RECORD_20_EXTRA_END 18u
#define EXC_RECORD_20_PAIRS 20u
#define EXC_Q16 65536.0f

typedef struct exc_segment {
    uint32_t gain_start, gain_end; /* gain x 65536; the end is exclusive */
    int64_t code_min, code_max, code_step;
    int16_t a, b, c, d;
} exc_segment;

typedef struct exc_pairs {
    const uint8_t* at;
    uint32_t count;
} exc_pairs;

static exc_segment exc_segment_at(const uint8_t* segments, uint32_t i)
{
    const uint8_t* p = segments + (uint64_t)i * EXC_SEGMENT_SIZE;
    exc_segment s;
    s.gain_start = qv_load_u32le(p);
    s.gain_end = qv_load_u32le(p + 4);
    s.code_min = qv_load_u32le(p + 8);
    s.code_max = qv_load_u32le(p + 12);
    s.code_step = qv_load_u32le(p + 16);
    s.a = (int16_t)qv_load_u16le(p + 20);
    s.b = (int16_t)qv_load_u16le(p + 22);
    s.c = (int16_t)qv_load_u16le(p + 24);
    s.d = (int16_t)qv_load_u16le(p + 26);
    return s;
}

static uint32_t exc_pair_gain(exc_pairs t, uint32_t i)
{
    return qv_load_u32le(t.at + (uint64_t)i * EXC_PAIR_SIZE);
}

static uint32_t exc_pair_code(exc_pairs t, uint32_t i)
{
    return qv_load_u32le(t.at + (uint64_t)i * EXC_PAIR_SIZE + 4);
}

static uint16_t exc_code_out(uint32_t code)
{
    return code > UINT16_MAX ? UINT16_MAX : (uint16_t)code;
}

/* Raised to code min, down to the step grid counted from code min, capped at code max. A step
 * of 0 leaves the code where it is. */
static uint16_t exc_code_on_grid(int64_t code, int64_t code_min, int64_t code_max, int64_t step)
{
    if (code < code_min)
        code = code_min;
    if (step != 0)
        code -= (code - code_min) % step;
    if (code > code_max)
        code = code_max;
    return qv_sat_i64_to_u16(code);
}

/* The pair table: below the first gain the first code, above the last the last code, else the
 * code of the last pair at or below the gain. */
static int32_t exc_table_gain_to_code(exc_pairs t, float gain, uint16_t* code)
{
    if (t.count == 0)
        return QV_ERR_ARGUMENT;
    const uint32_t g = qv_sat_f32_to_u32(gain * EXC_Q16);
    const uint32_t last = t.count - 1;
    uint32_t found = 0;
    if (g > exc_pair_gain(t, last)) {
        found = last;
    } else if (g >= exc_pair_gain(t, 0)) {
        for (uint32_t i = 0; i <= last; ++i)
            if (exc_pair_gain(t, i) <= g)
                found = i;
    }
    *code = exc_code_out(exc_pair_code(t, found));
    return QV_ERR_NONE;
}

/* Gain of the first pair with that code; unit gain when none has it. */
static float exc_table_code_to_gain(exc_pairs t, uint16_t code)
{
    for (uint32_t i = 0; i < t.count; ++i)
        if (exc_pair_code(t, i) == code)
            return (float)exc_pair_gain(t, i) / EXC_Q16;
    return 1.0f;
}

/* ---- Analog ---- */

typedef struct exc_analog {
    uint16_t kind;
    const uint8_t* segments; /* null when absent */
    uint32_t segment_count;
    exc_pairs pairs;         /* .at null when absent */
} exc_analog;

static int32_t exc_analog_open(const qv_exc_analog_gain_conversion* conv, exc_analog* out)
{
    if (conv == NULL || conv->record_19 == NULL)
        return QV_ERR_ARGUMENT;
    const qv_cmc_record_19* r = conv->record_19;
    if (r->header.size < EXC_RECORD_19_FIXED)
        return QV_ERR_ARGUMENT;
    const uint64_t holds =
        EXC_RECORD_19_FIXED + (uint64_t)r->item_count * EXC_SEGMENT_SIZE + (uint64_t)r->pair_count * EXC_PAIR_SIZE;
    if (holds > r->header.size)
        return QV_ERR_ARGUMENT;
    out->kind = r->kind;
    out->segments = conv->record_19_items;
    out->segment_count = r->item_count;
    out->pairs.at = conv->record_19_pairs;
    out->pairs.count = r->pair_count;
    return QV_ERR_NONE;
}

/* The segment's gain at a code; 0 where its denominator vanishes. */
static int exc_segment_gain(const exc_segment* s, int64_t code, float* gain)
{
    const int64_t num = (int64_t)s->a * code + s->b;
    const int64_t den = (int64_t)s->c * code + s->d;
    if (den == 0)
        return 0;
    *gain = (float)num / (float)den;
    return 1;
}

/* The code whose gain the segment's formula gives: gain = (a x + b) / (c x + d) solved for x,
 * x = (b - d g) / (c g - a). This is (d g - b) / a for c = 0 and (b - d g) / (c g) for a = 0, and
 * stays right when both are non-zero. Where c g = a no code has the gain (a constant segment, or
 * the value the formula only tends to): the end of the segment whose gain lies nearer. */
static uint16_t exc_segment_gain_to_code(const exc_segment* s, float gain)
{
    const float a = s->a, b = s->b, c = s->c, d = s->d;
    const float den = c * gain - a;
    int64_t x;
    if (den != 0.0f) {
        x = qv_sat_f32_to_i64((b - d * gain) / den);
    } else {
        float at_min = 0.0f, at_max = 0.0f;
        const int lo = exc_segment_gain(s, s->code_min, &at_min);
        const int hi = exc_segment_gain(s, s->code_max, &at_max);
        x = hi && (!lo || fabsf(at_max - gain) < fabsf(at_min - gain)) ? s->code_max : s->code_min;
    }
    return exc_code_on_grid(x, s->code_min, s->code_max, s->code_step);
}

static int32_t exc_segments_gain_to_code(const exc_analog* an, float gain, uint16_t* code)
{
    const uint32_t n = an->segment_count;
    if (n == 0)
        return QV_ERR_ARGUMENT;
    const uint32_t g = qv_sat_f32_to_u32(gain * EXC_Q16);
    const exc_segment first = exc_segment_at(an->segments, 0);
    const exc_segment last = exc_segment_at(an->segments, n - 1);
    if (g < first.gain_start) {
        *code = qv_sat_i64_to_u16(first.code_min);
        return QV_ERR_NONE;
    }
    if (g >= last.gain_end) {
        *code = qv_sat_i64_to_u16(last.code_max);
        return QV_ERR_NONE;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const exc_segment s = exc_segment_at(an->segments, i);
        if (s.gain_end <= g)
            continue;
        if (g < s.gain_start) {
            /* A gap below this segment: the top of the one before. The first segment starts
             * at or below g, so this is never the first. */
            *code = qv_sat_i64_to_u16(exc_segment_at(an->segments, i - 1).code_max);
            return QV_ERR_NONE;
        }
        *code = exc_segment_gain_to_code(&s, gain);
        return QV_ERR_NONE;
    }
    /* Not reached: the last segment ends above g. */
    *code = qv_sat_i64_to_u16(last.code_max);
    return QV_ERR_NONE;
}

int32_t qv_exc_analog_gain_to_sensor_units(const qv_exc_analog_gain_conversion* conversion, float gain,
                                           uint16_t* code)
{
    exc_analog an;
    if (code == NULL || exc_analog_open(conversion, &an) != QV_ERR_NONE)
        return QV_ERR_ARGUMENT;
    if (an.kind == EXC_KIND_TABLE && an.pairs.at != NULL)
        return exc_table_gain_to_code(an.pairs, gain, code);
    if (an.kind == EXC_KIND_SEGMENTS && an.segments != NULL)
        return exc_segments_gain_to_code(&an, gain, code);
    return QV_ERR_ARGUMENT;
}

int32_t qv_exc_sensor_units_to_analog_gain(const qv_exc_analog_gain_conversion* conversion, uint16_t code, float* gain)
{
    exc_analog an;
    if (gain == NULL || exc_analog_open(conversion, &an) != QV_ERR_NONE)
        return QV_ERR_ARGUMENT;
    if (an.kind == EXC_KIND_TABLE && an.pairs.at != NULL) {
        *gain = exc_table_code_to_gain(an.pairs, code);
        return QV_ERR_NONE;
    }
    if (an.kind != EXC_KIND_SEGMENTS || an.segments == NULL)
        return QV_ERR_ARGUMENT;
    for (uint32_t i = 0; i < an.segment_count; ++i) {
        const exc_segment s = exc_segment_at(an.segments, i);
        if (code < s.code_min || code > s.code_max)
            continue;
        /* A code where the formula has no value is a calibration fault, not a gain. */
        return exc_segment_gain(&s, code, gain) ? QV_ERR_NONE : QV_ERR_ARGUMENT;
    }
    *gain = 1.0f;
    return QV_ERR_NONE;
}

int32_t qv_exc_get_analog_gain_code(const qv_exc_analog_gain_conversion* conversion, uint16_t code,
                                    int32_t direction, uint16_t* neighbour)
{
    exc_analog an;
    if (neighbour == NULL || exc_analog_open(conversion, &an) != QV_ERR_NONE)
        return QV_ERR_ARGUMENT;
    if (an.kind == EXC_KIND_TABLE && an.pairs.at != NULL) {
        *neighbour = code;
        for (uint32_t i = 0; i < an.pairs.count; ++i) {
            if (exc_pair_code(an.pairs, i) != code)
                continue;
            int64_t j = (int64_t)i + direction;
            if (j < 0)
                j = 0;
            if (j > (int64_t)an.pairs.count - 1)
                j = (int64_t)an.pairs.count - 1;
            *neighbour = exc_code_out(exc_pair_code(an.pairs, (uint32_t)j));
            break;
        }
        return QV_ERR_NONE;
    }
    if (an.kind != EXC_KIND_SEGMENTS || an.segments == NULL)
        return QV_ERR_ARGUMENT;
    const uint32_t n = an.segment_count;
    for (uint32_t i = 0; i < n; ++i) {
        const exc_segment s = exc_segment_at(an.segments, i);
        if (code < s.code_min || code > s.code_max)
            continue;
        const int64_t next = direction >= 0 ? (int64_t)code + s.code_step : (int64_t)code - s.code_step;
        if (next >= s.code_min && next <= s.code_max) {
            *neighbour = qv_sat_i64_to_u16(next);
            return QV_ERR_NONE;
        }
        if (next < s.code_min && i > 0) {
            *neighbour = qv_sat_i64_to_u16(exc_segment_at(an.segments, i - 1).code_max);
            return QV_ERR_NONE;
        }
        if (next > s.code_max && i + 1 < n) {
            *neighbour = qv_sat_i64_to_u16(exc_segment_at(an.segments, i + 1).code_min);
            return QV_ERR_NONE;
        }
    }
    *neighbour = code;
    return QV_ERR_NONE;
}

/* ---- Digital ---- */

typedef struct exc_digital {
    const qv_cmc_record_20* record;
    exc_pairs table; /* .at null unless the record converts by table */
} exc_digital;

static int32_t exc_digital_open(const qv_exc_digital_gain_conversion* conv, exc_digital* out)
{
    if (conv == NULL || conv->record_20 == NULL)
        return QV_ERR_ARGUMENT;
    const qv_cmc_record_20* r = conv->record_20;
    const uint32_t size = r->header.size;
    if (size < EXC_RECORD_20_FIXED)
        return QV_ERR_ARGUMENT;
    out->record = r;
    out->table.at = NULL;
    out->table.count = 0;
    const uint8_t* extra = (const uint8_t*)conv->record_20_extra;
    if (extra != NULL && conv->record_20_items != NULL && size >= EXC_RECORD_20_EXTRA_END &&
        qv_load_u16le(extra) == EXC_DIGITAL_KIND_TABLE) {
        const uint32_t k = qv_load_u16le(extra + 2);
        if (EXC_RECORD_20_PAIRS + (uint64_t)k * EXC_PAIR_SIZE > size)
            return QV_ERR_ARGUMENT;
        out->table.at = conv->record_20_items;
        out->table.count = k;
    }
    return QV_ERR_NONE;
}

int32_t qv_exc_digital_gain_to_sensor_units(const qv_exc_digital_gain_conversion* conversion, float gain,
                                            uint16_t* code)
{
    exc_digital dg;
    if (code == NULL || exc_digital_open(conversion, &dg) != QV_ERR_NONE)
        return QV_ERR_ARGUMENT;
    if (dg.table.at != NULL)
        return exc_table_gain_to_code(dg.table, gain, code);
    const qv_cmc_record_20* r = dg.record;
    /* Scaling by a power of two is exact; ldexpf also copes with fraction-bit counts that an
     * integer shift could not take. */
    const int64_t fixed = qv_sat_f32_to_i64(ldexpf(gain, r->fraction_bits));
    *code = exc_code_on_grid(fixed, r->code_min, r->code_max, r->code_step);
    return QV_ERR_NONE;
}

int32_t qv_exc_sensor_units_to_digital_gain(const qv_exc_digital_gain_conversion* conversion, uint16_t code,
                                            float* gain)
{
    exc_digital dg;
    if (gain == NULL || exc_digital_open(conversion, &dg) != QV_ERR_NONE)
        return QV_ERR_ARGUMENT;
    if (dg.table.at != NULL)
        *gain = exc_table_code_to_gain(dg.table, code);
    else
        *gain = ldexpf((float)code, -(int)dg.record->fraction_bits);
    return QV_ERR_NONE;
}
