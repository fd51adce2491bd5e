#ifndef QV_OXA_AE_H
#define QV_OXA_AE_H

/* The exposure module's result records, handed out by qv_oxa_ae_run. They live in the module's
 * memory until its next run or qv_oxa_deinit. An exposure result has the layout of a
 * frame-parameter entry of the statistics input, so that the engine can hand a planned exposure
 * back with the frame that shows it. */

#include <stddef.h>
#include <stdint.h>

#include "qv_oxa.h"
#include "qv_oxa_statistics.h"

QV_EXTERN_C_BEGIN

/* Exposure time, gains, f-number (-1.0 without an aperture), total, ND flag and ISO. */
typedef qv_oxa_exposure_record qv_oxa_exposure_parameters;
typedef qv_oxa_weight_grid qv_oxa_ae_weight_grid;

typedef struct qv_oxa_ae_exposure_result {
    uint32_t exposure_index;                /* 0-based order of planning */
    uint32_t reserved_4;
    qv_oxa_exposure_parameters* exposure;   /* plan_length entries */
    qv_oxa_sensor_exposure* sensor_exposure; /* plan_length entries */
    float distance_to_convergence;          /* EV */
    uint8_t converged;
    uint8_t reserved_29[3];
    uint32_t plan_length;                   /* 1, or 4 when the change is spread over four frames */
    uint32_t reserved_36;
    uint32_t* plan_frame_ids;               /* plan_length running sequence numbers */
} qv_oxa_ae_exposure_result;

/* state: 0 none, 1 forced outside a still, 2 decided for a still, 3 forced for a still or
 * decided, 4 held during a still sequence. */
typedef struct qv_oxa_ae_flash {
    uint32_t state;
    uint8_t power; /* 0 or 100 */
    uint8_t reserved_5[3];
} qv_oxa_ae_flash;

typedef struct qv_oxa_ae_drive_state {
    uint32_t reserved_0;
    int32_t drive_status;
    int32_t drive_level;
    uint32_t reserved_12;
} qv_oxa_ae_drive_state;

struct qv_oxa_ae_results {
    qv_oxa_ae_exposure_result* exposures; /* ascending by the first plan step's total */
    uint32_t exposure_count;
    uint32_t reserved_12;
    qv_oxa_ae_weight_grid* weight_grid;   /* the grid used for metering */
    qv_oxa_ae_flash* flashes;
    uint32_t flash_count;
    uint32_t scene_brightness;
    uint32_t status_flags;                /* bit 0: flash wanted; bit 1: saturation */
    uint32_t flicker_mode_used;           /* 1 50 Hz, 2 60 Hz, 3 none decided */
    qv_oxa_ae_drive_state* drive_state;
};

QV_OXA_LAYOUT(sizeof(qv_oxa_exposure_parameters) == 28 && offsetof(qv_oxa_exposure_parameters, iso) == 24,
              "qv_oxa_exposure_parameters layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_sensor_exposure) == 12, "qv_oxa_sensor_exposure layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_ae_exposure_result) == 48 && offsetof(qv_oxa_ae_exposure_result, exposure) == 8 &&
                  offsetof(qv_oxa_ae_exposure_result, sensor_exposure) == 16 &&
                  offsetof(qv_oxa_ae_exposure_result, distance_to_convergence) == 24 &&
                  offsetof(qv_oxa_ae_exposure_result, converged) == 28 &&
                  offsetof(qv_oxa_ae_exposure_result, plan_length) == 32 &&
                  offsetof(qv_oxa_ae_exposure_result, plan_frame_ids) == 40 &&
                  sizeof(qv_oxa_ae_exposure_result) == sizeof(qv_oxa_frame_parameter_entry),
              "qv_oxa_ae_exposure_result layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_ae_flash) == 8 && sizeof(qv_oxa_ae_drive_state) == 16, "flash and drive layouts");
QV_OXA_LAYOUT(sizeof(qv_oxa_ae_results) == 56 && offsetof(qv_oxa_ae_results, weight_grid) == 16 &&
                  offsetof(qv_oxa_ae_results, flashes) == 24 && offsetof(qv_oxa_ae_results, flash_count) == 32 &&
                  offsetof(qv_oxa_ae_results, status_flags) == 40 &&
                  offsetof(qv_oxa_ae_results, drive_state) == 48,
              "qv_oxa_ae_results layout");

QV_EXTERN_C_END

#endif
