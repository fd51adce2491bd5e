#ifndef QV_EMD_H
#define QV_EMD_H

/* Embedded-metadata decoder: sensors prepend to each frame a few lines of embedded data that
 * repeat the register values the frame was taken with. The characterisation's embedded-data
 * descriptor (record 21) says where each bit of the integration times, gain codes and a few
 * further values lies; the decoder collects them and turns them into an exposure record in
 * physical units.
 *
 * Descriptor (record 21): u16 field count F at byte 8, u16 slot count S at byte 10, then F field
 * entries of 16 bytes from byte 16: u32 byte offset within the line, u16 fragment count, u16
 * fragment index (0 first), u8 kept with the value, u8 parameter id, u8 mask, i8 first shift,
 * u8 value format (2: a gain code is one byte), u8 unused, i8 second shift, u8 line number.
 * A fragment is (byte & mask) shifted left by the two shifts' 8-bit sum (right when negative);
 * the fragments of a value are OR-ed into one slot.
 *
 * The handle holds no lock; one thread runs it at a time. */

#include <stddef.h>
#include <stdint.h>

#include "qv_api.h"
#include "qv_binary_data.h"
#include "qv_cmc.h"
#include "qv_exc.h"
#include "qv_oxa_statistics.h"

QV_EXTERN_C_BEGIN

#define QV_EMD_DECODER_TAG 0x15080711u

/* Parameter ids of the descriptor's field entries; other ids are carried but not stored. */
enum {
    QV_EMD_FINE_INTEGRATION = 0,
    QV_EMD_COARSE_INTEGRATION = 1,
    QV_EMD_ANALOG_GAIN_CODE = 2,
    QV_EMD_DIGITAL_GAIN_CODE = 3,
    QV_EMD_EXPOSURE_TIME = 19, /* microseconds, given directly */
    QV_EMD_SENSOR_WORD_6 = 28,
    QV_EMD_SENSOR_WORD_5 = 29,
    QV_EMD_EXTRA_VALUE = 30,
    QV_EMD_EXTRA_FIRST = 31,
    QV_EMD_EXTRA_SECOND = 32
};

/* Decoded register values. */
typedef struct qv_emd_sensor_units {
    uint16_t fine_integration;
    uint16_t coarse_integration;
    uint16_t analog_gain_code;
    uint16_t digital_gain_code;
    uint16_t word_5;
    uint16_t word_6;
} qv_emd_sensor_units;

typedef struct qv_emd_extra_values {
    uint32_t value;
    uint16_t first;
    uint16_t second;
} qv_emd_extra_values;

typedef struct qv_emd_slot {
    uint64_t value;
    uint8_t kept;         /* byte 8 of the field entry */
    uint8_t parameter_id;
    uint8_t format;
    uint8_t filled;       /* a field entry wrote the slot in this run */
} qv_emd_slot;

typedef struct qv_emd_decoder {
    uint32_t tag;                     /* QV_EMD_DECODER_TAG */
    qv_cmc_t* cmc;                    /* the decoder's own copy of the characterisation */
    uint16_t max_parameter_id;
    uint16_t* slot_of_parameter;      /* max_parameter_id + 1 entries */
    qv_emd_sensor_units sensor_units;
    qv_oxa_exposure_record exposure;  /* the 3A library's exposure of a statistics input */
    qv_emd_extra_values extra_values;
    qv_emd_slot* slots;               /* the descriptor's slot count */
} qv_emd_decoder;

/* Bytes of one embedded-data line; the first word is not read. */
typedef struct qv_emd_line_geometry {
    uint32_t reserved;
    uint32_t bytes_per_line;
} qv_emd_line_geometry;

/* A decoder over its own deep copy of the characterisation (the caller's may be freed). Null when
 * the characterisation is null or has no embedded-data descriptor, when the descriptor's field
 * entries reach past its record or map a value to a slot at or above its slot count, or when an
 * allocation fails. */
QV_API qv_emd_decoder* qv_emd_decoder_init(const qv_cmc_t* cmc);
/* Frees the decoder and its copy of the characterisation; null does nothing. */
QV_API void qv_emd_decoder_deinit(qv_emd_decoder* decoder);
/* Decodes one frame's embedded data into sensor_units, exposure and extra_values, which stay
 * until the next run. Only the pixel clock and the line length of the sensor descriptor are
 * read. 0, or 32 ("Invalid argument for a function.") when an argument is null, the data is
 * empty, a field entry's byte lies outside the data, or the pixel clock is not above 0; the
 * previous results then stay as they were. */
QV_API int32_t qv_emd_decoder_run(const qv_binary_data* embedded_data, const qv_emd_line_geometry* geometry,
                                  const qv_exc_sensor_descriptor* sensor, qv_emd_decoder* decoder);

QV_CMC_LAYOUT(sizeof(qv_emd_sensor_units) == 12 && sizeof(qv_emd_extra_values) == 8, "decoded values");
QV_CMC_LAYOUT(sizeof(qv_emd_slot) == 16 && offsetof(qv_emd_slot, kept) == 8 &&
                  offsetof(qv_emd_slot, parameter_id) == 9 && offsetof(qv_emd_slot, format) == 10,
              "value slot");

QV_EXTERN_C_END

#endif
