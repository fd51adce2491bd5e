#ifndef QV_TUNING_LSC_NVM_H
#define QV_TUNING_LSC_NVM_H

/* Lens shading of one camera unit from its NVM: the unit's per-light shading grids (four small
 * planes in the module's channel order, value v standing for the gain 1 + v / 2^b) turned into
 * gain planes of the characterisation's shading grid in the sensor's channel order, and
 * multiplied into the reference shading tables to give the unit's active tables.
 *
 * Two ways to bring the small grids to the shading grid: a bicubic enlargement (exact at the NVM
 * cells, refuses to shrink) and a least-squares surface of degree 4 (smooths the measurement
 * noise, samples at any size). The tuning context chooses one. */

#include <stdint.h>

#include "qv/qv_cmc.h"
#include "qv/qv_err.h"
#include "qv/qv_nvm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per-light gain planes, 1.0 = no change. lights[l] is one allocation of four planes of
 * width x height floats, in the sensor's channel order. */
typedef struct lsc_nvm_gains {
    uint8_t light_count;
    uint16_t width;
    uint16_t height;
    float** lights;
} lsc_nvm_gains;

/* Cell type of the planes given to lsc_planes_to_gains. */
typedef enum lsc_sample_kind {
    LSC_SAMPLE_U8 = 0,
    LSC_SAMPLE_U16 = 1,
    LSC_SAMPLE_FLOAT = 2
} lsc_sample_kind;

/* Bicubic variant. Null on a missing input (NVM, description, shading records, a zero side), a
 * grid side above 255 or below 2, an NVM grid larger than the shading grid, a gain bit depth
 * above 16, an order or flip code outside 0..3, or a failed allocation. */
lsc_nvm_gains* lsc_calibration_from_nvm(uint16_t width, uint16_t height, const qv_nvm* nvm,
                                        const qv_cmc_sensor* sensor, const qv_cmc_module* module);

/* Polynomial-fit variant; null as above, except that any shading grid size up to 255 is served
 * and the NVM grid must be at least 5 x 5 (a degree-4 surface needs five cells a side). */
lsc_nvm_gains* lsc_calibration_from_nvm_fit(uint16_t width, uint16_t height, const qv_nvm* nvm,
                                            const qv_cmc_sensor* sensor, const qv_cmc_module* module);

/* Frees every light's planes, the array and the result; null does nothing. */
void lsc_nvm_gains_free(lsc_nvm_gains* gains);

/* Active table n = reference table n times the gains of its light (light number - 1), for the
 * tables both sets hold, until a light number of 0 or one above the gain count. Products are
 * truncated and saturated to 0..65535. 32 for a null argument, or when the two sets and the
 * gains do not share one grid size (nothing written); else 0. */
qv_err lsc_apply_nvm_calibration(qv_cmc_active_shading* active, const qv_cmc_reference_shading* reference,
                                 const lsc_nvm_gains* gains);

/* The four plane pointers of src (in the channel order of Bayer-order code src_code) in the
 * order of dst_code: 0 Gr R B Gb, 1 R Gr Gb B, 2 B Gb Gr R, 3 Gb B R Gr. 8 for a code outside
 * 0..3 (out untouched). */
qv_err lsc_planes_reorder(const void* const src[4], uint16_t src_code, uint16_t dst_code, const void* out[4]);

/* dst = src / divisor + 1.0 over four width x height planes, read with the module's flip: 0 as
 * stored, 1 rows mirrored, 2 rows in reverse order, 3 both. 8 for another flip code (nothing
 * written). */
qv_err lsc_planes_to_gains(const void* const src[4], lsc_sample_kind kind, const qv_cmc_module* module,
                           float* const dst[4], uint16_t width, uint16_t height, float divisor);

#ifdef __cplusplus
}
#endif

#endif
