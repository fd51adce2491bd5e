#ifndef QV_COMMON_BYTE_READER_H
#define QV_COMMON_BYTE_READER_H

/* Bounded little-endian access to outside data (files, driver buffers, blobs).
 *
 * Every parser reads through a qv_byte_reader: a read that would cross the end fails, leaves
 * the position where it was and stores nothing. Positions and lengths are 64-bit so that an
 * offset plus a length read from the data cannot wrap. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_byte_reader {
    const uint8_t* base;
    uint64_t pos;
    uint64_t end;
} qv_byte_reader;

static inline void qv_byte_reader_init(qv_byte_reader* r, const void* data, uint64_t size)
{
    r->base = (const uint8_t*)data;
    r->pos = 0;
    r->end = data != NULL ? size : 0;
}

static inline uint64_t qv_byte_reader_remaining(const qv_byte_reader* r)
{
    return r->pos < r->end ? r->end - r->pos : 0;
}

static inline bool qv_byte_reader_has(const qv_byte_reader* r, uint64_t n)
{
    return n <= qv_byte_reader_remaining(r);
}

/* Moves to an absolute position; the end itself is a valid position. */
static inline bool qv_byte_reader_seek(qv_byte_reader* r, uint64_t pos)
{
    if (pos > r->end)
        return false;
    r->pos = pos;
    return true;
}

static inline bool qv_byte_reader_skip(qv_byte_reader* r, uint64_t n)
{
    if (!qv_byte_reader_has(r, n))
        return false;
    r->pos += n;
    return true;
}

/* Pointer to the next n bytes, or null when fewer remain; advances past them. */
static inline const uint8_t* qv_byte_reader_take(qv_byte_reader* r, uint64_t n)
{
    if (r->base == NULL || !qv_byte_reader_has(r, n))
        return NULL;
    const uint8_t* p = r->base + r->pos;
    r->pos += n;
    return p;
}

static inline uint16_t qv_load_u16le(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static inline uint32_t qv_load_u32le(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline uint64_t qv_load_u64le(const uint8_t* p)
{
    return (uint64_t)qv_load_u32le(p) | ((uint64_t)qv_load_u32le(p + 4) << 32);
}

static inline void qv_store_u16le(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static inline void qv_store_u32le(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static inline bool qv_byte_reader_read_u8(qv_byte_reader* r, uint8_t* out)
{
    const uint8_t* p = qv_byte_reader_take(r, 1);
    if (p == NULL)
        return false;
    *out = p[0];
    return true;
}

static inline bool qv_byte_reader_read_u16le(qv_byte_reader* r, uint16_t* out)
{
    const uint8_t* p = qv_byte_reader_take(r, 2);
    if (p == NULL)
        return false;
    *out = qv_load_u16le(p);
    return true;
}

static inline bool qv_byte_reader_read_u32le(qv_byte_reader* r, uint32_t* out)
{
    const uint8_t* p = qv_byte_reader_take(r, 4);
    if (p == NULL)
        return false;
    *out = qv_load_u32le(p);
    return true;
}

static inline bool qv_byte_reader_read_u64le(qv_byte_reader* r, uint64_t* out)
{
    const uint8_t* p = qv_byte_reader_take(r, 8);
    if (p == NULL)
        return false;
    *out = qv_load_u64le(p);
    return true;
}

/* Copies n bytes out, or nothing when fewer remain. */
static inline bool qv_byte_reader_read_bytes(qv_byte_reader* r, void* out, uint64_t n)
{
    const uint8_t* p = qv_byte_reader_take(r, n);
    if (p == NULL)
        return false;
    if (n != 0)
        memcpy(out, p, (size_t)n);
    return true;
}

#ifdef __cplusplus
}
#endif

#endif
