#ifndef QV_OXA_TUNING_CONTEXT_H
#define QV_OXA_TUNING_CONTEXT_H

/* The 3A instance's tuning and calibration context: its own copy of the characterisation,
 * corrected for this camera unit with the unit's NVM (lens shading, red and blue sensitivity),
 * the private tuning records and the AF lens-position table. Built once when the instance is
 * made, read-only afterwards. */

#include <stdint.h>

#include "oxa/lens_table.h"
#include "qv/qv_binary_data.h"
#include "qv/qv_cmc.h"
#include "qv/qv_mkn.h"
#include "qv/qv_nvm.h"
#include "tuning/oxa_tuning_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makernote records of the context (u16 items, four float ratios, i16 source). */
enum {
    OXA_MKN_WB_ITEMS_CORRECTED = 123, /* the first white-balance sub-table after the unit correction */
    OXA_MKN_WB_ITEMS_TUNED = 124,     /* the same before it */
    OXA_MKN_WB_UNIT_RATIOS = 125,     /* red, blue of the lower and the upper light at 5500 K */
    OXA_MKN_SHADING_SOURCE = 144      /* oxa_shading_source */
};

/* Where the active shading tables came from. */
typedef enum oxa_shading_source {
    OXA_SHADING_FROM_TUNING = -1, /* as tuned: no unit correction */
    OXA_SHADING_NVM_FIT = 0,
    OXA_SHADING_NVM_BICUBIC = 1
} oxa_shading_source;

typedef struct oxa_tuning_context {
    qv_cmc_t* cmc;               /* owned copy; null without a tuning blob */
    oxa_tuning_records* records; /* owned; defaults where the blob has no record */
    oxa_lens_table* lens_table;  /* owned; null without a tuning blob */
} oxa_tuning_context;

/* Null only when the context itself cannot be allocated; any other missing piece stays null or
 * its correction undone. nvm may be null. key is not used: the context's records are plain. */
oxa_tuning_context* oxa_tuning_context_init(const qv_binary_data* tuning, const qv_nvm* nvm, const qv_cmc_t* cmc,
                                            qv_mkn* mkn, const char* key);
/* Frees the context and everything it owns; null does nothing. */
void oxa_tuning_context_deinit(oxa_tuning_context* context);

/* A new table filled by exactly one builder, chosen by the sources present (the lens calibration
 * of cmc, the NVM focus values) and allowed by private record 259; null when it cannot be
 * allocated. A calibration that gives no usable table counts as absent. */
oxa_lens_table* oxa_lens_table_create(const qv_nvm* nvm, const qv_cmc_t* cmc, const oxa_tuning_records* records);

#ifdef __cplusplus
}
#endif

#endif
