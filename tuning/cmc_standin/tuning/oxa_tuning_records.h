#ifndef QV_TUNING_OXA_TUNING_RECORDS_H
#define QV_TUNING_OXA_TUNING_RECORDS_H

/* Stand-in for the private tuning records while their parser is built elsewhere: the fields
 * the tuning context reads (records 259, 260 and 262), with the full parser's names. */

#include <stdint.h>

#include "qv/qv_binary_data.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A record-260 sub-table: its three leading words (words[2] the item count) and a copy of its
 * items of thirteen u16. */
typedef struct oxa_awb_table {
    uint16_t words[3];
    uint16_t* items;
} oxa_awb_table;

typedef struct oxa_tuning_records {
    uint8_t* af_record;        /* kept copy of record 259 (at least 40 bytes) */
    uint8_t* af_extra;         /* offset 34, from version 101 */
    uint8_t awb_header[80];    /* record 260's offsets 0 to 79 */
    oxa_awb_table* awb_tables; /* B sub-tables, B = u16 at header offset 72 */
    uint8_t sa_params[16];     /* record 262's offsets 0 to 15 */
    uint16_t sa_mode;
} oxa_tuning_records;

oxa_tuning_records* oxa_tuning_records_create(void);
int32_t oxa_tuning_records_parse(const qv_binary_data* tuning, oxa_tuning_records* records);
void oxa_tuning_records_free(oxa_tuning_records* records);

#ifdef __cplusplus
}
#endif

#endif
