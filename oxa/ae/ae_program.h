#ifndef QV_OXA_AE_AE_PROGRAM_H
#define QV_OXA_AE_AE_PROGRAM_H

/* The exposure program: limits, the split of a total exposure into time and gains, flicker
 * rounding, sensor register units and the flicker mode of a run. */

#include <stdint.h>

#include "oxa/ae/ae_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Words of a 48-byte program (gains Q16). */
enum {
    AE_PROG_MIN_TIME, AE_PROG_KNEE1_TIME, AE_PROG_KNEE2_TIME, AE_PROG_MAX_TIME, AE_PROG_FRAME_TIME,
    AE_PROG_MAX_FRAME_TIME, AE_PROG_MIN_ANALOG, AE_PROG_MAX_ANALOG, AE_PROG_KNEE1_GAIN, AE_PROG_KNEE2_GAIN,
    AE_PROG_MIN_DIGITAL, AE_PROG_MAX_DIGITAL, AE_PROG_WORDS
};

typedef struct ae_program {
    uint32_t w[AE_PROG_WORDS];
} ae_program;

/* Flicker periods in microseconds. */
enum { AE_FLICKER_PERIOD_50HZ = 10000, AE_FLICKER_PERIOD_60HZ = 8333 };

/* The default program and thresholds, then those of the first selector entry with both keys
 * (an index of 0 or past the arrays never matches); the selector's entry count. */
uint32_t ae_select_program(const ae_state* s, uint32_t frame_kind, uint32_t program_mode, ae_program* program,
                           uint32_t* thresholds);
uint32_t ae_flash_threshold(const ae_state* s, uint32_t frame_kind, uint32_t program_mode);

void ae_apply_time_limits(const ae_state* s, const qv_exc_sensor_descriptor* desc,
                          const qv_oxa_ae_manual_limits* limits, int32_t manual_time, ae_program* p);
void ae_apply_gain_limits(const ae_state* s, const qv_oxa_ae_manual_limits* limits, int16_t manual_iso,
                          float manual_gain, ae_program* p);
/* Shortens the knee times by the frame difference (0..100). */
void ae_shorten_for_motion(uint32_t frame_difference, ae_program* p);

void ae_split_exposure(const ae_program* p, int32_t total, qv_oxa_exposure_parameters* e);
void ae_clamp_exposure(const ae_program* p, qv_oxa_exposure_parameters* e, int locked);
/* Without an aperture record: time x analog x digital, rounded. */
void ae_total_exposure(qv_oxa_exposure_parameters* e);
/* 1 when the time was rounded to the period of the mode (and so is locked), else 0. */
int ae_flicker_round(uint32_t mode, qv_oxa_exposure_parameters* e, const ae_program* p, int32_t last);

/* Sensor units of an exposure; the exposure takes the time and gains the units give. */
void ae_to_sensor_units(const ae_state* s, const qv_exc_sensor_descriptor* desc, const ae_program* p, int32_t step,
                        int manual_gain, int locked, qv_oxa_exposure_parameters* e, qv_oxa_sensor_exposure* out,
                        int32_t last_target);
/* The smallest exposure-time change of the sensor, at least 1 (1 without a descriptor). */
int32_t ae_min_exposure_step(const qv_exc_sensor_descriptor* desc);

/* The flicker mode of this run (running the detector while automatic detection is undecided). */
uint32_t ae_flicker_mode(oxa_statistics_slot* stats, ae_state* s, const qv_exc_sensor_descriptor* desc,
                         uint32_t mode);
/* The vote of the persisted ring: 1, 2 or 3. */
uint32_t ae_flicker_vote(const ae_persisted* record);

#ifdef __cplusplus
}
#endif

#endif
