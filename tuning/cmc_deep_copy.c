/* Deep copy of a characterisation: every kept record is copied whole (its size word gives the
 * length) and its members derived again with the parser's own checks, so that no member of the
 * copy points into the source. Records 24 and 27, whose contents live in owned tables, are
 * copied table by table. A failed allocation leaves that group null. */

#include "qv/qv_cmc.h"

#include "common/byte_reader.h"
#include "tuning/cmc_alloc.h"
#include "tuning/cmc_internal.h"

qv_cmc_t* qv_cmc_deep_copy(const qv_cmc_t* src)
{
    if (src == NULL)
        return NULL;
    qv_cmc_t* dst = (qv_cmc_t*)cmc_calloc(1, sizeof *dst);
    if (dst == NULL)
        return NULL;
    for (size_t i = 0; i < cmc_group_count; ++i) {
        const cmc_group* g = &cmc_groups[i];
        if (g->id == 24) {
            cmc_copy_light_source_list(dst, src);
            continue;
        }
        if (g->id == 27) {
            cmc_copy_record_27(dst, src);
            continue;
        }
        const uint8_t* rec = (const uint8_t*)cmc_slot(src, g->first);
        if (rec == NULL)
            continue;
        const uint32_t size = qv_load_u32le(rec);
        uint8_t* copy = (uint8_t*)cmc_malloc(size);
        if (copy == NULL)
            continue;
        memcpy(copy, rec, size);
        if (!cmc_group_fill(dst, g, copy, size))
            cmc_free(copy);
    }
    return dst;
}
