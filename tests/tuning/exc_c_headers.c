/* The exposure and embedded-metadata headers, compiled as strict C and called from C. */
#include "qv/qv_emd.h"
#include "qv/qv_exc.h"

int qv_exc_c_headers_call(void);

int qv_exc_c_headers_call(void)
{
    const qv_exc_sensor_descriptor sensor = {100.0f, 1000, 0, 0, 10, 100, 1, 0};
    uint16_t coarse = 0, fine = 0;
    uint32_t time_us = 0;
    if (qv_exc_exposure_time_to_sensor_units(NULL, &sensor, 1000, &coarse, &fine) != 0 || coarse != 99 || fine != 900)
        return 1;
    if (qv_exc_sensor_units_to_exposure_time(&sensor, coarse, fine, &time_us) != 0 || time_us != 999)
        return 2;
    /* A characterisation without an embedded-data descriptor has no decoder. */
    qv_cmc_t cmc = {0};
    if (qv_emd_decoder_init(&cmc) != NULL)
        return 3;
    qv_emd_decoder_deinit(NULL);
    return 0;
}
