#ifndef QV_TUNING_RECORD_FIELDS_H
#define QV_TUNING_RECORD_FIELDS_H

/* The table notation of the tuning-record readers: a record's fixed fields as {offset, width}
 * pairs, written U8(o), U16(o), U32(o) in the readers' tables. Loads and stores are
 * little-endian; the bounded reads go through the byte reader. */

#include <stdbool.h>
#include <stdint.h>

#include "common/byte_reader.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A little-endian field; width 0 marks an unused field. */
typedef struct qv_record_field {
    uint8_t offset;
    uint8_t width; /* 1, 2 or 4 */
} qv_record_field;

#define U8(o) {(o), 1}
#define U16(o) {(o), 2}
#define U32(o) {(o), 4}

/* The field at p + f.offset; the caller has checked that it lies in the buffer. */
static inline uint32_t qv_field_load(const uint8_t* p, qv_record_field f)
{
    p += f.offset;
    return f.width == 1 ? p[0] : f.width == 2 ? qv_load_u16le(p) : qv_load_u32le(p);
}

static inline void qv_field_store(uint8_t* p, qv_record_field f, uint32_t v)
{
    p += f.offset;
    if (f.width == 1)
        p[0] = (uint8_t)v;
    else if (f.width == 2)
        qv_store_u16le(p, (uint16_t)v);
    else
        qv_store_u32le(p, v);
}

/* Reads the next f.width bytes as a value of that width; false past the end. */
static inline bool qv_byte_reader_read_field(qv_byte_reader* r, qv_record_field f, uint32_t* out)
{
    const uint8_t* p = qv_byte_reader_take(r, f.width);
    if (p == NULL)
        return false;
    *out = f.width == 1 ? p[0] : f.width == 2 ? qv_load_u16le(p) : qv_load_u32le(p);
    return true;
}

#ifdef __cplusplus
}
#endif

#endif
