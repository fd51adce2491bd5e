/* Exposure time to and from the sensor's integration time: whole lines (coarse) plus pixel
 * periods within the last line (fine). The fine part is used only when the sensor lets it vary;
 * the coarse part never goes below the sensor's minimum, and both are capped at the module's
 * integration limits and at the 16 bits of the sensor registers. */

#include "qv/qv_exc.h"

#include "common/byte_reader.h"
#include "qv/qv_err.h"
#include "common/saturate.h"

/* Record 23: four u32 words after the header; word 1 caps coarse, word 3 fine. */
#define EXC_LIMITS_SIZE 24u
#define EXC_LIMIT_COARSE_OFFSET 12u
#define EXC_LIMIT_FINE_OFFSET 20u

static uint16_t exc_cap(uint32_t limit)
{
    return limit > UINT16_MAX ? UINT16_MAX : (uint16_t)limit;
}

int32_t qv_exc_exposure_time_to_sensor_units(const qv_cmc_record_header* integration_limits,
                                             const qv_exc_sensor_descriptor* sensor, int32_t exposure_time_us,
                                             uint16_t* coarse, uint16_t* fine)
{
    if (sensor == NULL || coarse == NULL || fine == NULL || sensor->line_length == 0 || exposure_time_us < 0)
        return QV_ERR_ARGUMENT;
    uint16_t coarse_cap = UINT16_MAX, fine_cap = UINT16_MAX;
    if (integration_limits != NULL) {
        if (integration_limits->size < EXC_LIMITS_SIZE)
            return QV_ERR_ARGUMENT;
        const uint8_t* rec = (const uint8_t*)integration_limits;
        coarse_cap = exc_cap(qv_load_u32le(rec + EXC_LIMIT_COARSE_OFFSET));
        fine_cap = exc_cap(qv_load_u32le(rec + EXC_LIMIT_FINE_OFFSET));
    }

    const int64_t line = sensor->line_length;
    const int64_t fine_min = sensor->fine_integration_min;
    /* A count of pixel periods: a negative (or NaN) product of a broken clock counts as none. */
    int64_t ticks = qv_sat_f32_to_i64((float)exposure_time_us * sensor->pixel_clock);
    if (ticks < 0)
        ticks = 0;

    int64_t c = ticks < fine_min ? 0 : (ticks - fine_min) / line;
    if (c < sensor->coarse_integration_min)
        c = sensor->coarse_integration_min;

    int64_t fine_max = line - sensor->fine_integration_margin;
    if (fine_max < fine_min)
        fine_max = fine_min;
    /* Signed: a coarse part raised to the minimum can leave less than nothing. */
    const int64_t remainder = ticks - line * c;
    int64_t f = fine_min;
    if (fine_max != fine_min && remainder >= fine_min)
        f = remainder < fine_max ? remainder : fine_max;

    *coarse = c > coarse_cap ? coarse_cap : (uint16_t)c;
    *fine = f > fine_cap ? fine_cap : (uint16_t)f;
    return QV_ERR_NONE;
}

int32_t qv_exc_sensor_units_to_exposure_time(const qv_exc_sensor_descriptor* sensor, uint16_t coarse, uint16_t fine,
                                             uint32_t* exposure_time_us)
{
    /* The clock is a divisor; NaN fails the test too. */
    if (sensor == NULL || exposure_time_us == NULL || !(sensor->pixel_clock > 0.0f))
        return QV_ERR_ARGUMENT;
    /* At most 65535 x 65535 + 65535, within 32 bits. */
    const uint32_t ticks = (uint32_t)sensor->line_length * coarse + fine;
    *exposure_time_us = qv_sat_f32_to_u32((float)ticks / sensor->pixel_clock);
    return QV_ERR_NONE;
}
