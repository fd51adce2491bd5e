#ifndef QV_OXA_STATISTICS_INPUT_H
#define QV_OXA_STATISTICS_INPUT_H

/* A frame's statistics input, handed to the store and recorded in the makernote. */

#include <stdint.h>

#include "oxa/statistics_store.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa_statistics.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The store takes the frame (a null store takes nothing), *slot receives the view of the slot
 * written or null when the frame was rejected, then the frame's makernote records go into mkn
 * (when given), rejected or not. 32 for a null input or slot pointer, else 0. */
int32_t oxa_statistics_take(oxa_statistics_store* store, qv_mkn* mkn, const qv_oxa_statistics_input* input,
                            oxa_statistics_slot** slot);

/* The makernote records of a frame's statistics input, none scrambled: the first RGBS grid
 * (cells, size) and the second one of a two-grid frame, the first AF grid (header and planes,
 * only when the frame parameters carry an entry), the first entry's exposure record, the weight
 * grid (weights, size), and the first histogram (its record with the pointer fields zeroed, and
 * the bins of channels 0 to 3). */
void oxa_statistics_input_log(qv_mkn* mkn, const qv_oxa_statistics_input* input);

#ifdef __cplusplus
}
#endif

#endif
