#ifndef QV_TUNING_CMC_INTERNAL_H
#define QV_TUNING_CMC_INTERNAL_H

/* The characterisation records as a table: one group of qv_cmc_t members per record id, with the
 * minimum sizes and the offsets of the members that point into the record copy. The parser's
 * dispatcher and the deep copy both derive a group's members through cmc_group_fill, so both
 * apply the same checks. */

#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#include "qv/qv_cmc.h"
#include "tuning/record_fields.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A field of a record's fixed part, in the notation of every tuning-record table. */
typedef qv_record_field cmc_field;

/* coef x the product of the used fields; coef 0 marks an unused term. */
typedef struct cmc_term {
    uint16_t coef;
    cmc_field f[3];
} cmc_term;

/* base + the sum of the terms, evaluated in 64 bits; a field past the record makes it unbounded. */
typedef struct cmc_expr {
    uint16_t base;
    cmc_term t[4];
} cmc_expr;

/* A member that points into the record copy. It is set when the record's version is at least
 * min_version, the record holds `needed` bytes (rounded up to a multiple of 8 with round8), the
 * member `after` (stored as index + 1; 0 for none) is set, length is non-zero and
 * [offset, offset + length) lies within the record. */
typedef struct cmc_into {
    uint8_t member;      /* 0 ends the list */
    uint8_t min_version;
    uint8_t round8;
    uint8_t after;
    cmc_expr offset;
    cmc_expr length;
    cmc_expr needed;
} cmc_into;

enum {
    /* The record's contents move into an owned table; the copy itself is released. */
    CMC_TABLE_ONLY = 1
};

typedef struct cmc_group {
    uint16_t id;
    uint8_t first;   /* member index of the record (or of its table) */
    uint8_t members; /* consecutive members of the group */
    uint8_t fixed;   /* bytes present before any count is read */
    uint8_t flags;
    cmc_expr needed; /* minimum size from the counts, rounded up to 8; all zero for none */
    cmc_into into[5];
    /* Further checks and the owned tables; false refuses the record after freeing what it made. */
    bool (*special)(qv_cmc_t* cmc, uint8_t* rec, uint32_t size);
} cmc_group;

extern const cmc_group cmc_groups[];
extern const size_t cmc_group_count;

/* Members of qv_cmc_t by position (the header asserts that member i sits at i pointers). */
static inline void* cmc_slot(const qv_cmc_t* cmc, unsigned index)
{
    void* p;
    memcpy(&p, (const char*)cmc + index * sizeof(void*), sizeof p);
    return p;
}

static inline void cmc_slot_set(qv_cmc_t* cmc, unsigned index, void* p)
{
    memcpy((char*)cmc + index * sizeof(void*), &p, sizeof p);
}

static inline uint64_t cmc_up8(uint64_t v)
{
    return v > UINT64_MAX - 7 ? UINT64_MAX : (v + 7) & ~(uint64_t)7;
}

/* The group of a record id, or null for ids the characterisation does not keep. */
const cmc_group* cmc_group_find(uint16_t id);

/* Checks a record copy of size bytes and stores its members. On false every member of the
 * group is null, nothing of the group stays allocated and the copy is not freed. */
bool cmc_group_fill(qv_cmc_t* cmc, const cmc_group* g, uint8_t* rec, uint32_t size);

/* Frees the group's owned tables and (unless it has none) its record copy; nulls its members. */
void cmc_group_release(qv_cmc_t* cmc, const cmc_group* g);

/* Takes a record copy; stores the record's members after its checks, replacing a record of the
 * same id. True when the table kept the copy; otherwise the caller frees it. */
bool cmc_record_dispatch(uint8_t* copy, qv_cmc_t* cmc);

/* Owned tables of records 24 and 27, copied for the deep copy; false leaves the group null. */
bool cmc_copy_light_source_list(qv_cmc_t* dst, const qv_cmc_t* src);
bool cmc_copy_record_27(qv_cmc_t* dst, const qv_cmc_t* src);

#ifdef __cplusplus
}
#endif

#endif
