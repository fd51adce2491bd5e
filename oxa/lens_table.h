#ifndef QV_OXA_LENS_TABLE_H
#define QV_OXA_LENS_TABLE_H

/* The AF's ten characteristic lens positions, from below infinity focus to the closest focus,
 * built from the module's lens calibration (characterisation record 13), the unit's NVM focus
 * values, both, or built-in values. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "qv/qv_cmc.h"
#include "qv/qv_nvm.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    OXA_LENS_TABLE_ENTRIES = 10,
    OXA_LENS_TABLE_INFINITY = 1, /* entry used by the infinity mode */
    OXA_LENS_TABLE_CLOSEST = 9,
    OXA_LENS_ABSCISSAS = 8       /* entries 2 to 9 are interpolated at these */
};

typedef struct oxa_lens_table {
    /* 0: lowest search position; 1: infinity; 2..9: towards close focus, 9 the closest. */
    int32_t position[OXA_LENS_TABLE_ENTRIES];
    uint8_t inverted; /* the lens driver's scale runs the other way */
    uint8_t from_nvm; /* the unit's NVM focus values took part */
} oxa_lens_table;

#if defined(__cplusplus)
static_assert(sizeof(oxa_lens_table) == 44 && offsetof(oxa_lens_table, inverted) == 40 &&
                  offsetof(oxa_lens_table, from_nvm) == 41, "lens table layout");
#else
_Static_assert(sizeof(oxa_lens_table) == 44 && offsetof(oxa_lens_table, inverted) == 40 &&
                   offsetof(oxa_lens_table, from_nvm) == 41, "lens table layout");
#endif

/* Entries 1 to 9 on the line through (d0, p0) and (d1, p1): entry 1 at abscissa 0 (infinity),
 * entries 2 to 9 at the eight abscissas in order; integer arithmetic truncated toward zero.
 * Nothing is written when d0 = d1. Entry 0 is left to the builder. */
void af_lens_positions_from_calibration(uint16_t d0, uint16_t d1, int32_t p0, int32_t p1,
                                        const uint16_t abscissas[OXA_LENS_ABSCISSAS], oxa_lens_table* table);

/* From the lens calibration alone. */
void af_lens_table_from_cmc(const qv_cmc_optics* calibration, oxa_lens_table* table);
/* From the lens calibration's abscissas with the unit's NVM focus values as the two positions;
 * the NVM must hold its first two focus arrays with at least one value (else nothing is
 * written). */
void af_lens_table_from_cmc_nvm(const qv_cmc_optics* calibration, const qv_nvm* nvm, oxa_lens_table* table);
/* From the NVM's two focus values on the built-in abscissas (the built-in pair 200 and 392 when
 * the values are equal or absent). */
void af_lens_table_from_nvm(const qv_nvm* nvm, oxa_lens_table* table);
/* The built-in table 79, 154, 164, 173, 179, 200, 232, 392, 457, 457. */
void af_lens_table_default(oxa_lens_table* table);

/* Entry 1 below entry 9 and entries 3 and 7 apart: the AF divides by those spans. A calibration
 * whose two points share one abscissa never gives such a table. */
bool af_lens_table_usable(const oxa_lens_table* table);

#ifdef __cplusplus
}
#endif

#endif
