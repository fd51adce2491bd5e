#ifndef QV_OXA_PA_PA_H
#define QV_OXA_PA_PA_H

/* The parameter adaptor: turns the white-balance estimate, the frame's exposure and the
 * characterisation into the ISP's colour parameters for one frame (gains, colour matrix and
 * matrix set, colour lookup planes, black levels, saturation, mean level). It keeps no history:
 * each run recomputes what its inputs feed and leaves the rest as it was. */

#include <stdint.h>

#include "oxa/oxa_modules.h"
#include "oxa/statistics_calibration.h"
#include "qv/qv_cmc.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_pa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makernote records (floats, added without key). */
enum {
    PA_MKN_MATRIX_SET = 169,
    PA_MKN_COLOR_MATRIX = 117,
    PA_MKN_LIGHT_WEIGHTS = 114,
    PA_MKN_SATURATION = 141
};

#define PA_MATRIX_SET_LOGGED_MAX 36u

/* One zeroed block: the results first, so that the state's first field reaches them. */
typedef struct pa_state {
    qv_oxa_pa_results* results; /* -> result */
    qv_oxa_pa_results result;
    qv_mkn* mkn;
    uint32_t light_count;       /* L: weights, one per light source of the matrix source */
    float* light_weights;
    uint32_t logged_count;      /* lights of the matrix source used by the last run */
    oxa_ccm_light_table colour_matrices; /* characterisation record 18, bounded by its size */
    oxa_ccm_set_entry* tuned_entries;    /* record 264's entries */
    uint32_t tuned_entry_count;
    qv_oxa_pa_matrix_set matrix_set;
    oxa_ccm_plane_table lut_table;       /* characterisation record 27 */
    oxa_ccm_plane_entry* lut_entries;
    qv_oxa_lut_planes lut;
} pa_state;

/* Exposure query of the black-level bracketing: time in microseconds, gain in 1/65536. */
typedef struct pa_black_query {
    uint32_t exposure_us;
    uint32_t gain_q16;
} pa_black_query;

/* The four levels (table order) bracketed at the query over the table; zeros without entries. */
void pa_black_levels_bracket(const qv_cmc_black_level_entry* entries, uint32_t count, pa_black_query query,
                             uint16_t* levels);

/* Places four values given in the sensor's Bayer order (code 0 Gr R B Gb, 1 R Gr Gb B, 2 B Gb Gr R,
 * 3 Gb B R Gr) as Gr, R, B, Gb; another code keeps the order as it is. */
void pa_bayer_to_canonical(uint32_t bayer_order, const float* sensor_order, float* canonical);

/* Saturation value in percent from record 263's pairs {key, factor x 100} at brightness b. */
uint32_t pa_saturation_value(const uint8_t* pairs, uint32_t pair_count, uint16_t brightness);

/* One run (the seam's run); does nothing without module, tuning context or characterisation. */
int32_t pa_run_internal(struct oxa_statistics_store* store, void* state, struct oxa_tuning_context* context,
                        struct oxa_statistics_slot* stats, const qv_oxa_awb_results* awb_results, const void* exposure,
                        const float* gain_factors);

/* The module's table of the seam. */
extern const oxa_pa_ops oxa_pa_module_ops;

#ifdef __cplusplus
}
#endif

#endif
