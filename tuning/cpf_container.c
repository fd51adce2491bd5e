/*
 * Applies the tuning store's rules through the shared container code and turns the answers into
 * error codes. container_validate tests the checksum; container_find_record does not, and repeats
 * the alignment and size limits itself before it walks the records.
 */
#include "tuning/cpf_container.h"

#include <stddef.h>

#include "qv/qv_err.h"
#include "tuning/container.h"

uint32_t container_word_sum(const void* data, uint32_t size)
{
    return qv_container_word_sum(data, size, false);
}

int32_t container_validate(const void* data, uint64_t available, uint32_t magic)
{
    return qv_container_accepts(data, available, QV_READER_TUNING_STORE, magic) ? QV_ERR_NONE
                                                                                : QV_ERR_CORRUPTED;
}

int32_t container_find_record(const void* container, uint64_t available, uint16_t id, uint8_t type,
                              const uint8_t** payload, uint32_t* payload_size)
{
    *payload = NULL;
    *payload_size = 0;
    qv_container_header h;
    if (container == NULL || ((uintptr_t)container & 3u) != 0 ||
        !qv_container_read_header(container, available, &h))
        return QV_ERR_CORRUPTED;
    /* The total size comes from the data: the walk never goes past the bytes that hold it. */
    if (h.total_size > available || h.total_size % 4 != 0 || h.total_size < 32)
        return QV_ERR_CORRUPTED;
    qv_record_walk walk;
    qv_record_walk_init(&walk, container, available, h.total_size, 4, false);
    qv_record rec;
    qv_walk_step step;
    while ((step = qv_record_walk_next(&walk, &rec)) == QV_WALK_RECORD) {
        if ((id == 0 || rec.id == id) && (type == 0 || rec.format == type)) {
            *payload = rec.payload;
            *payload_size = rec.payload_size;
            return QV_ERR_NONE;
        }
    }
    /* Reaching the end means that all records were well formed and none matched. The caller tells
       this from a find by the null payload, not by the code. Records behind a match are not
       checked. */
    return step == QV_WALK_END ? QV_ERR_NONE : QV_ERR_CORRUPTED;
}
