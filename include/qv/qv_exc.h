#ifndef QV_EXC_H
#define QV_EXC_H

/* Exposure and gain unit conversion: physical units (exposure time in microseconds, analog and
 * digital gain factors, ISO) to and from the sensor's register units (coarse integration time
 * in lines, fine integration time in pixel periods, analog and digital gain codes), from the
 * sensor timing and the characterisation's gain, integration-limit and sensitivity records.
 *
 * Every function is a pure computation: no state, no allocation, no logging. Each returns 0, or
 * 32 ("Invalid argument for a function.") for a null required argument, a record part that is
 * missing or that its record's size does not hold, an unknown conversion kind, or a calibration
 * value that cannot be divided by; outputs are written only on 0 unless said otherwise below.
 * Float-to-integer conversions truncate toward zero and saturate at the ends of the target type
 * (NaN gives 0). */

#include <stddef.h>
#include <stdint.h>

#include "qv_api.h"
#include "qv_cmc.h"

QV_EXTERN_C_BEGIN

/* Sensor timing, supplied by the caller. */
typedef struct qv_exc_sensor_descriptor {
    float pixel_clock;                  /* pixel periods per microsecond */
    uint16_t line_length;               /* pixel periods per line */
    uint16_t frame_length_lines;
    uint16_t blanking_lines;
    uint16_t fine_integration_min;
    uint16_t fine_integration_margin;   /* the largest fine value is the line length minus this */
    uint16_t coarse_integration_min;
    uint16_t coarse_integration_margin;
} qv_exc_sensor_descriptor;

/* Analog gain conversion: the record-19 members of a qv_cmc_t. The record holds the kind
 * (1 segments, 2 table) and the segment and pair counts; segments are 28 bytes {u32 gain start,
 * u32 gain end (exclusive), u32 code min, u32 code max, u32 code step, i16 a, b, c, d} with
 * gain = (a x code + b) / (c x code + d); pairs are 8 bytes {u32 gain x 65536, u32 code},
 * ascending by gain. */
typedef struct qv_exc_analog_gain_conversion {
    const qv_cmc_record_19* record_19;
    const uint8_t* record_19_items;
    const uint8_t* record_19_pairs;
} qv_exc_analog_gain_conversion;

/* Digital gain conversion: the record-20 members of a qv_cmc_t. record_20_extra is {u16 kind
 * (1 = table), u16 pair count} and record_20_items the pairs, as for the analog table; without
 * them the code is the gain in fixed point with the record's fraction bits. */
typedef struct qv_exc_digital_gain_conversion {
    const qv_cmc_record_20* record_20;
    const uint16_t* record_20_extra;
    const uint8_t* record_20_items;
} qv_exc_digital_gain_conversion;

/* Coarse and fine integration time of an exposure time. integration_limits (record 23 of the
 * characterisation, or null) caps coarse at its word 1 and fine at its word 3; without it the caps
 * are 65535, as they are for limits above 65535. 32 also for a zero line length, a negative time
 * or a limits record too short for its fourth word. */
QV_API int32_t qv_exc_exposure_time_to_sensor_units(const qv_cmc_record_header* integration_limits,
                                                    const qv_exc_sensor_descriptor* sensor, int32_t exposure_time_us,
                                                    uint16_t* coarse, uint16_t* fine);
/* (line length x coarse + fine) / pixel clock; 32 also when the pixel clock is not above 0. */
QV_API int32_t qv_exc_sensor_units_to_exposure_time(const qv_exc_sensor_descriptor* sensor, uint16_t coarse,
                                                    uint16_t fine, uint32_t* exposure_time_us);

QV_API int32_t qv_exc_analog_gain_to_sensor_units(const qv_exc_analog_gain_conversion* conversion, float gain,
                                                  uint16_t* code);
/* 1.0 for a code that no segment or pair holds; 32 for a segment whose denominator is 0 at the
 * code. */
QV_API int32_t qv_exc_sensor_units_to_analog_gain(const qv_exc_analog_gain_conversion* conversion, uint16_t code,
                                                  float* gain);
QV_API int32_t qv_exc_digital_gain_to_sensor_units(const qv_exc_digital_gain_conversion* conversion, float gain,
                                                   uint16_t* code);
QV_API int32_t qv_exc_sensor_units_to_digital_gain(const qv_exc_digital_gain_conversion* conversion, uint16_t code,
                                                   float* gain);
/* The analog code next to code in the direction's sign (a table moves by direction pairs);
 * code itself when there is none. */
QV_API int32_t qv_exc_get_analog_gain_code(const qv_exc_analog_gain_conversion* conversion, uint16_t code,
                                           int32_t direction, uint16_t* neighbour);

/* Splits an ISO into an analog gain (first) and a digital gain, never below unit gain. Once the
 * arguments pass, the four outputs are set to -1.0 and 0xFFFFFFFF; those of a conversion that is
 * absent or fails keep that. 32 also for an ISO of 0 or less, a base ISO of 0, an analog gain of 0 or less to
 * divide the digital share by, or when neither code could be set. */
QV_API int32_t qv_exc_convert_iso_to_gains(const qv_exc_analog_gain_conversion* analog,
                                           const qv_exc_digital_gain_conversion* digital,
                                           const qv_cmc_sensitivity* sensitivity, int32_t iso, float* analog_gain,
                                           uint32_t* analog_code, float* digital_gain, uint32_t* digital_code);
/* ISO of a pair of gain codes; a negative code (or an absent conversion) counts as unit gain.
 * Once the arguments pass, the ISO is set to -1. 32 also when both conversions are null, both
 * codes are negative, or a code to convert is above 65535; a conversion error is returned as it
 * is. */
QV_API int32_t qv_exc_convert_gain_codes_to_iso(const qv_exc_analog_gain_conversion* analog,
                                                const qv_exc_digital_gain_conversion* digital,
                                                const qv_cmc_sensitivity* sensitivity, int32_t analog_code,
                                                int32_t digital_code, int32_t* iso);

/* The descriptor is part of the 3A library's exposure input: its layout is fixed. */
QV_CMC_LAYOUT(sizeof(qv_exc_sensor_descriptor) == 20 && offsetof(qv_exc_sensor_descriptor, line_length) == 4 &&
                  offsetof(qv_exc_sensor_descriptor, fine_integration_min) == 10 &&
                  offsetof(qv_exc_sensor_descriptor, coarse_integration_min) == 14,
              "sensor descriptor");

QV_EXTERN_C_END

#endif
