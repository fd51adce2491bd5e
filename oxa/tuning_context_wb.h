#ifndef QV_OXA_TUNING_CONTEXT_WB_H
#define QV_OXA_TUNING_CONTEXT_WB_H

/* The tuning context's white-balance unit correction (private to the context). */

#include <stdbool.h>
#include <stdint.h>

#include "qv/qv_cmc.h"
#include "qv/qv_mkn.h"
#include "qv/qv_nvm.h"
#include "tuning/oxa_tuning_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record 260 holds its sub-tables. */
bool oxa_wb_has_tables(const oxa_tuning_records* records);

/* Adds the items of the first record-260 sub-table as the u16 record `name`; nothing when there
 * is no such item. */
void oxa_wb_record_items(const oxa_tuning_records* records, qv_mkn* mkn, uint32_t name);

/* Scales record 260's sub-table items and the characterisation's white point by the unit's red
 * and blue sensitivity relative to the golden module, when every input is there; writes the
 * makernote records of what it did. */
void oxa_wb_unit_correction(qv_cmc_t* cmc, oxa_tuning_records* records, const qv_nvm* nvm, qv_mkn* mkn);

#ifdef __cplusplus
}
#endif

#endif
