/* ISO to and from gain codes. The module's base ISO is the sensitivity at unit gain; the
 * analog stage takes as much of a wanted gain as its codes allow, and the digital stage makes
 * up what the analog code fell short by. Neither stage goes below unit gain. */

#include "qv/qv_exc.h"

#include "qv/qv_err.h"
#include "common/saturate.h"

#define EXC_NO_CODE 0xFFFFFFFFu
#define EXC_SENSITIVITY_SIZE 10u /* header and the base ISO */

static int exc_base_iso(const qv_cmc_sensitivity* sensitivity, float* base)
{
    if (sensitivity == NULL || sensitivity->header.size < EXC_SENSITIVITY_SIZE)
        return 0;
    *base = (float)sensitivity->base_iso;
    return 1;
}

int32_t qv_exc_convert_iso_to_gains(const qv_exc_analog_gain_conversion* analog,
                                    const qv_exc_digital_gain_conversion* digital,
                                    const qv_cmc_sensitivity* sensitivity, int32_t iso, float* analog_gain,
                                    uint32_t* analog_code, float* digital_gain, uint32_t* digital_code)
{
    float base;
    if (!exc_base_iso(sensitivity, &base) || analog_gain == NULL || analog_code == NULL || digital_gain == NULL ||
        digital_code == NULL || iso <= 0 || base == 0.0f)
        return QV_ERR_ARGUMENT;
    *analog_gain = -1.0f;
    *analog_code = EXC_NO_CODE;
    *digital_gain = -1.0f;
    *digital_code = EXC_NO_CODE;

    const float total = (float)iso / base;
    const float wanted = total > 1.0f ? total : 1.0f;
    float achieved = 1.0f;
    uint16_t code;
    if (analog != NULL && qv_exc_analog_gain_to_sensor_units(analog, wanted, &code) == QV_ERR_NONE) {
        const int32_t rc = qv_exc_sensor_units_to_analog_gain(analog, code, &achieved);
        if (rc != QV_ERR_NONE)
            return rc;
        *analog_gain = achieved;
        *analog_code = code;
    }
    if (digital != NULL) {
        /* The digital share divides by the analog gain; a module whose analog code gives no
         * positive gain cannot be split. */
        if (!(achieved > 0.0f))
            return QV_ERR_ARGUMENT;
        if (qv_exc_digital_gain_to_sensor_units(digital, wanted / achieved, &code) == QV_ERR_NONE) {
            float gain;
            const int32_t rc = qv_exc_sensor_units_to_digital_gain(digital, code, &gain);
            if (rc != QV_ERR_NONE)
                return rc;
            *digital_gain = gain;
            *digital_code = code;
        }
    }
    return (*analog_code == EXC_NO_CODE && *digital_code == EXC_NO_CODE) ? QV_ERR_ARGUMENT : QV_ERR_NONE;
}

int32_t qv_exc_convert_gain_codes_to_iso(const qv_exc_analog_gain_conversion* analog,
                                         const qv_exc_digital_gain_conversion* digital,
                                         const qv_cmc_sensitivity* sensitivity, int32_t analog_code,
                                         int32_t digital_code, int32_t* iso)
{
    float base;
    if (!exc_base_iso(sensitivity, &base) || iso == NULL || (analog == NULL && digital == NULL) ||
        (analog_code < 0 && digital_code < 0))
        return QV_ERR_ARGUMENT;
    /* Sensor codes are 16-bit; a larger one would alias another code. */
    const int use_analog = analog != NULL && analog_code >= 0;
    const int use_digital = digital != NULL && digital_code >= 0;
    if ((use_analog && analog_code > UINT16_MAX) || (use_digital && digital_code > UINT16_MAX))
        return QV_ERR_ARGUMENT;
    *iso = -1;

    float a = 1.0f, d = 1.0f;
    if (use_analog) {
        const int32_t rc = qv_exc_sensor_units_to_analog_gain(analog, (uint16_t)analog_code, &a);
        if (rc != QV_ERR_NONE)
            return rc;
    }
    if (use_digital) {
        const int32_t rc = qv_exc_sensor_units_to_digital_gain(digital, (uint16_t)digital_code, &d);
        if (rc != QV_ERR_NONE)
            return rc;
    }
    *iso = qv_sat_f32_to_i32(d * a * base);
    return QV_ERR_NONE;
}
