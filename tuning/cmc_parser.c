/* Characterisation parser: validates a tuning blob and copies each record with an id below 64
 * into the table (see cmc_records.c for what each record must hold). Nothing points into the
 * caller's blob afterwards. No messages: every failure of the blob itself gives null. */

#include "qv/qv_cmc.h"

#include "common/byte_reader.h"
#include "tuning/cmc_alloc.h"
#include "tuning/cmc_internal.h"
#include "tuning/container.h"

#define CMC_LAST_ID 63u

qv_cmc_t* qv_cmc_parser_init(const qv_binary_data* tuning)
{
    if (tuning == NULL || tuning->data == NULL)
        return NULL;
    /* Magic, total size equal to the blob size, word rule over the whole words. */
    if (!qv_container_accepts(tuning->data, tuning->size, QV_READER_CMC, QV_MAGIC_OXAB))
        return NULL;
    qv_cmc_t* cmc = (qv_cmc_t*)cmc_calloc(1, sizeof *cmc);
    if (cmc == NULL)
        return NULL;

    /* A record that is not well formed ends the walk; the records before it stay. */
    qv_record_walk walk;
    qv_record_walk_init(&walk, tuning->data, tuning->size, tuning->size, 1, false);
    qv_record rec;
    while (qv_record_walk_next(&walk, &rec) == QV_WALK_RECORD) {
        if (rec.id > CMC_LAST_ID || cmc_group_find(rec.id) == NULL)
            continue;
        uint8_t* copy = (uint8_t*)cmc_malloc(rec.size);
        if (copy == NULL)
            continue;
        memcpy(copy, (const uint8_t*)tuning->data + rec.offset, rec.size);
        if (!cmc_record_dispatch(copy, cmc))
            cmc_free(copy);
    }
    return cmc;
}

void qv_cmc_parser_deinit(qv_cmc_t* cmc)
{
    if (cmc == NULL)
        return;
    for (size_t i = 0; i < cmc_group_count; ++i)
        cmc_group_release(cmc, &cmc_groups[i]);
    cmc_free(cmc);
}
