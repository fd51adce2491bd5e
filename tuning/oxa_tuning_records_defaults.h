#ifndef QV_TUNING_OXA_TUNING_RECORDS_DEFAULTS_H
#define QV_TUNING_OXA_TUNING_RECORDS_DEFAULTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OXA_DEFAULT_CURVE_LENGTH 1024
#define OXA_DEFAULT_GRID_WIDTH 32
#define OXA_DEFAULT_GRID_HEIGHT 24

extern const uint16_t oxa_default_curve_258[OXA_DEFAULT_CURVE_LENGTH];
extern const uint8_t oxa_default_weights_centre[OXA_DEFAULT_GRID_WIDTH * OXA_DEFAULT_GRID_HEIGHT];
extern const uint8_t oxa_default_weights_spot[OXA_DEFAULT_GRID_WIDTH * OXA_DEFAULT_GRID_HEIGHT];

#ifdef __cplusplus
}
#endif

#endif
