#ifndef QV_OXA_AE_AE_INIT_H
#define QV_OXA_AE_AE_INIT_H

/* Creation, release and persisted records of the exposure module. */

#include "oxa/ae/ae_state.h"
#include "qv/qv_binary_data.h"
#include "tuning/oxad_handler.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Null without a tuning context, its private records or their exposure record, for tuning
 * values the module would divide by when 0 (the validity word at byte 8, the default exposure
 * and its gains, the bracket bounds, the history length), without an exposure program, or when
 * an allocation or a percentile request fails. oxad, mkn and key may be null. */
ae_state* ae_init(oxa_tuning_context* context, oxad_handler* oxad, oxa_statistics_store* store, qv_mkn* mkn,
                  const char* key);
void ae_deinit(ae_state* state);
/* {pointer, size} of record 5 (the 40-byte persisted record) or 6 (the version pair); {null, 0}
 * for other ids. */
void ae_get_oxad_record(qv_binary_data* out, ae_state* state, uint32_t id);

#ifdef __cplusplus
}
#endif

#endif
