#ifndef QV_OXA_AE_AE_RUN_H
#define QV_OXA_AE_AE_RUN_H

/* One exposure run: targets, plans, flash and the result record. */

#include <stdint.h>

#include "oxa/ae/ae_metering.h"
#include "oxa/ae/ae_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The input record's fields that the run reads. */
typedef struct ae_run_input {
    uint32_t frame_kind;
    uint32_t program_mode;
    uint32_t metering_mode;
    const int32_t* exposure_point;
    const qv_oxa_rect* exposure_window;
    uint32_t priority_mode;
    uint32_t flicker_mode;
    int32_t flash_mode;
    const int32_t* features;
    const qv_exc_sensor_descriptor* sensor_descriptor;
    float ev_shift;
    int32_t manual_exposure_time_us;
    float manual_analog_gain;
    int16_t manual_iso;
    const qv_oxa_ae_manual_limits* manual_limits;
    uint32_t exposure_count;
    uint32_t drive_command;
    float damping_time;
} ae_run_input;

/* 0, or 32 for a null state or an exposure count of 0 or above 10. */
int32_t ae_run_internal(oxa_statistics_slot* stats, ae_state* s, const ae_run_input* in);

typedef struct ae_convergence_result {
    float distance; /* EV */
    uint8_t converged;
} ae_convergence_result;

/* Distance in EV from level to the target band [a, b] (0 inside it), damped for tiny totals and
 * small differences; converged within the threshold, or when forced. */
ae_convergence_result ae_convergence(int32_t level, int32_t a, int32_t b, int32_t total, int32_t step,
                                     float threshold, int force);
/* The target total from the metered level: current x B / level, the ratio held to 8 below the
 * knees so that a nearly black frame does not jump to the longest exposure. */
int32_t ae_exposure_from_ratio(const ae_metering* m, int32_t level, int32_t current);
/* Three-stage smoother of a slot's target that holds one frame when the trend reverses. */
int32_t ae_smooth_target(ae_state* s, oxa_statistics_slot* stats, uint32_t slot, int32_t x, int32_t previous);
/* Convergence-threshold hysteresis, then S = T and T = the smoothed target; the new T. */
int32_t ae_update_threshold(ae_state* s, oxa_statistics_slot* stats, uint32_t slot, int32_t target,
                            int window_changed);
void ae_smoother_reset(ae_state* s, uint32_t slot);
/* The result entry of an exposure slot (the entries are sorted by total after each run). */
qv_oxa_ae_exposure_result* ae_entry_of(ae_state* s, uint32_t slot);

/* Bracketing of exposure_count > 1 exposures over luma ranges of the histogram. */
void ae_bracket_targets(ae_state* s, oxa_statistics_slot* stats, int smooth, uint32_t frame_kind, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
