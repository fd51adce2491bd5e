/* Embedded-metadata decoder. At init the descriptor's field entries are grouped into value
 * slots: the fragments of one parameter share a slot, and a parameter's last fragment moves on
 * to the next slot. Each run masks and shifts every fragment's byte out of the embedded lines,
 * ORs the fragments of a value together, stores each filled slot by its parameter id, and
 * derives the exposure record from the decoded sensor units with the characterisation's
 * conversions.
 *
 * The descriptor comes from the module's tuning and the lines from the sensor: the field entries
 * are checked against the descriptor record and their slots against the slot count once at
 * init (a descriptor that fails is refused), and every entry's byte against the embedded data
 * before a run changes anything (a run that fails leaves the previous results). */

#include "qv/qv_emd.h"

#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "qv/qv_err.h"
#include "common/saturate.h"

#define EMD_FIELDS_OFFSET 16u
#define EMD_FIELD_SIZE 16u
#define EMD_FORMAT_BYTE_CODE 2u

typedef struct emd_field {
    uint32_t byte_offset;
    uint16_t fragment_count;
    uint16_t fragment_index;
    uint8_t kept;
    uint8_t parameter_id;
    uint8_t mask;
    int shift; /* the two parts' sum, as a signed 8-bit number */
    uint8_t format;
    uint8_t line;
} emd_field;

static const uint8_t* emd_descriptor(const qv_cmc_t* cmc, uint32_t* field_count, uint32_t* slot_count)
{
    const uint8_t* rec = (const uint8_t*)cmc->embedded_data;
    const uint32_t size = cmc->embedded_data->size;
    if (size < EMD_FIELDS_OFFSET)
        return NULL;
    *field_count = qv_load_u16le(rec + 8);
    *slot_count = qv_load_u16le(rec + 10);
    if (EMD_FIELDS_OFFSET + (uint64_t)*field_count * EMD_FIELD_SIZE > size)
        return NULL;
    return rec;
}

static emd_field emd_field_at(const uint8_t* rec, uint32_t i)
{
    const uint8_t* p = rec + EMD_FIELDS_OFFSET + (uint64_t)i * EMD_FIELD_SIZE;
    emd_field f;
    f.byte_offset = qv_load_u32le(p);
    f.fragment_count = qv_load_u16le(p + 4);
    f.fragment_index = qv_load_u16le(p + 6);
    f.kept = p[8];
    f.parameter_id = p[9];
    f.mask = p[10];
    const uint8_t sum = (uint8_t)(p[11] + p[14]);
    f.shift = sum < 128 ? sum : sum - 256;
    f.format = p[12];
    f.line = p[15];
    return f;
}

static size_t emd_up8(size_t n)
{
    return (n + 7u) & ~(size_t)7u;
}

/* The deep copy leaves a member null when its allocation fails; a copy that lost a record the
 * decoder reads would decode silently wrong, so it counts as a failed allocation. (The copy may
 * have members the source lacks: it derives them from the records again.) */
static int emd_copy_complete(const qv_cmc_t* from, const qv_cmc_t* copy)
{
#define EMD_KEPT(m) (from->m == NULL || copy->m != NULL)
    return EMD_KEPT(embedded_data) && EMD_KEPT(record_19) && EMD_KEPT(record_19_items) &&
           EMD_KEPT(record_19_pairs) && EMD_KEPT(record_20) && EMD_KEPT(record_20_extra) &&
           EMD_KEPT(record_20_items) && EMD_KEPT(sensitivity) && EMD_KEPT(optics) && EMD_KEPT(optics_f_numbers);
#undef EMD_KEPT
}

qv_emd_decoder* qv_emd_decoder_init(const qv_cmc_t* cmc)
{
    if (cmc == NULL || cmc->embedded_data == NULL)
        return NULL;
    qv_cmc_t* copy = qv_cmc_deep_copy(cmc);
    uint32_t nf = 0, ns = 0;
    const uint8_t* rec = copy != NULL && emd_copy_complete(cmc, copy) ? emd_descriptor(copy, &nf, &ns) : NULL;
    if (rec == NULL) {
        qv_cmc_parser_deinit(copy);
        return NULL;
    }

    uint32_t max_id = 0;
    for (uint32_t i = 0; i < nf; ++i) {
        const uint8_t id = emd_field_at(rec, i).parameter_id;
        if (id > max_id)
            max_id = id;
    }

    /* One zero-filled block: the handle, the slot table, the slots. */
    const size_t table_at = emd_up8(sizeof(qv_emd_decoder));
    const size_t slots_at = table_at + emd_up8((max_id + 1u) * sizeof(uint16_t));
    uint8_t* block = (uint8_t*)calloc(1, slots_at + (size_t)ns * sizeof(qv_emd_slot));
    if (block == NULL) {
        qv_cmc_parser_deinit(copy);
        return NULL;
    }
    qv_emd_decoder* d = (qv_emd_decoder*)block;
    d->tag = QV_EMD_DECODER_TAG;
    d->cmc = copy;
    d->max_parameter_id = (uint16_t)max_id;
    d->slot_of_parameter = (uint16_t*)(block + table_at);
    d->slots = ns != 0 ? (qv_emd_slot*)(block + slots_at) : NULL;

    /* A value's fragments share a slot; its last fragment moves on to the next one. */
    uint32_t slot = 0;
    for (uint32_t p = 0; p <= max_id; ++p)
        for (uint32_t i = 0; i < nf; ++i) {
            const emd_field f = emd_field_at(rec, i);
            if (f.parameter_id != p)
                continue;
            d->slot_of_parameter[p] = (uint16_t)slot;
            if ((int32_t)f.fragment_index >= (int32_t)f.fragment_count - 1)
                ++slot;
        }
    for (uint32_t i = 0; i < nf; ++i)
        if (d->slot_of_parameter[emd_field_at(rec, i).parameter_id] >= ns) {
            qv_emd_decoder_deinit(d);
            return NULL;
        }
    return d;
}

void qv_emd_decoder_deinit(qv_emd_decoder* decoder)
{
    if (decoder == NULL)
        return;
    qv_cmc_parser_deinit(decoder->cmc);
    free(decoder);
}

static uint64_t emd_fragment(const emd_field* f, uint8_t byte)
{
    const uint64_t b = byte & f->mask;
    /* Bits shifted past the 64-bit value are lost, as for any shorter shift. */
    if (f->shift > 0)
        return f->shift < 64 ? b << f->shift : 0;
    return -f->shift < 64 ? b >> -f->shift : 0;
}

static uint16_t emd_gain_code(const qv_emd_slot* s)
{
    return s->format == EMD_FORMAT_BYTE_CODE ? (uint8_t)s->value : (uint16_t)s->value;
}

/* Stores the filled slots by parameter id; tells whether the exposure time was given. */
static int emd_store(qv_emd_decoder* d, uint32_t slot_count)
{
    int time_given = 0;
    qv_emd_sensor_units* u = &d->sensor_units;
    for (uint32_t i = 0; i < slot_count; ++i) {
        const qv_emd_slot* s = &d->slots[i];
        if (!s->filled)
            continue;
        switch (s->parameter_id) {
        case QV_EMD_FINE_INTEGRATION: u->fine_integration = (uint16_t)s->value; break;
        case QV_EMD_COARSE_INTEGRATION: u->coarse_integration = (uint16_t)s->value; break;
        case QV_EMD_ANALOG_GAIN_CODE: u->analog_gain_code = emd_gain_code(s); break;
        case QV_EMD_DIGITAL_GAIN_CODE: u->digital_gain_code = emd_gain_code(s); break;
        case QV_EMD_SENSOR_WORD_5: u->word_5 = (uint16_t)s->value; break;
        case QV_EMD_SENSOR_WORD_6: u->word_6 = (uint16_t)s->value; break;
        case QV_EMD_EXTRA_VALUE: d->extra_values.value = (uint32_t)s->value; break;
        case QV_EMD_EXTRA_FIRST: d->extra_values.first = (uint16_t)s->value; break;
        case QV_EMD_EXTRA_SECOND: d->extra_values.second = (uint16_t)s->value; break;
        case QV_EMD_EXPOSURE_TIME: {
            const uint32_t t = (uint32_t)s->value;
            d->exposure.exposure_time_us = t > INT32_MAX ? INT32_MAX : (int32_t)t;
            time_given = 1;
            break;
        }
        default: break;
        }
    }
    return time_given;
}

/* Gains of the decoded codes, ISO and the aperture's share of the total exposure. */
static void emd_exposure(qv_emd_decoder* d, const qv_exc_sensor_descriptor* sensor, int time_given)
{
    const qv_cmc_t* cmc = d->cmc;
    qv_oxa_exposure_record* e = &d->exposure;
    const qv_emd_sensor_units* u = &d->sensor_units;
    if (!time_given) {
        uint32_t t;
        if (qv_exc_sensor_units_to_exposure_time(sensor, u->coarse_integration, u->fine_integration, &t) ==
            QV_ERR_NONE)
            e->exposure_time_us = t > INT32_MAX ? INT32_MAX : (int32_t)t;
    }

    const qv_exc_digital_gain_conversion digital = {cmc->record_20, cmc->record_20_extra, cmc->record_20_items};
    const qv_exc_analog_gain_conversion analog = {cmc->record_19, cmc->record_19_items, cmc->record_19_pairs};
    float gain;
    if (qv_exc_sensor_units_to_digital_gain(&digital, u->digital_gain_code, &gain) == QV_ERR_NONE)
        e->digital_gain = gain;
    if (qv_exc_sensor_units_to_analog_gain(&analog, u->analog_gain_code, &gain) == QV_ERR_NONE)
        e->analog_gain = gain;

    if (cmc->sensitivity != NULL)
        e->iso = qv_sat_f32_to_i32(e->digital_gain * e->analog_gain * (float)cmc->sensitivity->base_iso);
    e->nd_filter = 0;

    if (cmc->optics != NULL && cmc->optics_f_numbers != NULL) {
        const float f = (float)qv_load_u16le((const uint8_t*)cmc->optics_f_numbers);
        e->aperture_fn = f / 100.0f;
        const float ap = e->aperture_fn > 0.0f ? (f * f / 10000.0f) / (e->aperture_fn * e->aperture_fn) : 1.0f;
        e->total_target_exposure =
            qv_sat_f32_to_i32((float)e->exposure_time_us * e->analog_gain * e->digital_gain * ap + 0.5f);
    }
}

int32_t qv_emd_decoder_run(const qv_binary_data* embedded_data, const qv_emd_line_geometry* geometry,
                           const qv_exc_sensor_descriptor* sensor, qv_emd_decoder* decoder)
{
    if (embedded_data == NULL || geometry == NULL || sensor == NULL || decoder == NULL ||
        embedded_data->data == NULL || embedded_data->size == 0 || decoder->tag != QV_EMD_DECODER_TAG ||
        decoder->cmc == NULL || decoder->cmc->embedded_data == NULL || !(sensor->pixel_clock > 0.0f))
        return QV_ERR_ARGUMENT;
    uint32_t nf = 0, ns = 0;
    const uint8_t* rec = emd_descriptor(decoder->cmc, &nf, &ns);
    if (rec == NULL)
        return QV_ERR_ARGUMENT;
    const uint8_t* bytes = (const uint8_t*)embedded_data->data;
    const uint64_t size = embedded_data->size;
    for (uint32_t i = 0; i < nf; ++i) {
        const emd_field f = emd_field_at(rec, i);
        if ((uint64_t)f.line * geometry->bytes_per_line + f.byte_offset >= size)
            return QV_ERR_ARGUMENT;
    }

    if (ns != 0)
        memset(decoder->slots, 0, (size_t)ns * sizeof(qv_emd_slot));
    for (uint32_t i = 0; i < nf; ++i) {
        const emd_field f = emd_field_at(rec, i);
        qv_emd_slot* s = &decoder->slots[decoder->slot_of_parameter[f.parameter_id]];
        const uint64_t v = emd_fragment(&f, bytes[(uint64_t)f.line * geometry->bytes_per_line + f.byte_offset]);
        s->value = f.fragment_index == 0 ? v : s->value | v;
        s->kept = f.kept;
        s->parameter_id = f.parameter_id;
        s->format = f.format;
        s->filled = 1;
    }

    memset(&decoder->sensor_units, 0, sizeof decoder->sensor_units);
    memset(&decoder->exposure, 0, sizeof decoder->exposure);
    emd_exposure(decoder, sensor, emd_store(decoder, ns));
    return QV_ERR_NONE;
}
