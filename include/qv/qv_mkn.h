#ifndef QV_MKN_H
#define QV_MKN_H

/* Makernote container: an in-memory builder of "MKNT" containers in which the 3A library
 * records its inputs and outputs as small typed, named records, the functions that read
 * finished makernote blobs, and the tools that convert, merge and print them.
 *
 * Results are qv_err codes (qv_err.h). */

#include <stdbool.h>
#include <stdint.h>

#include "qv_api.h"
#include "qv_binary_data.h"

QV_EXTERN_C_BEGIN

/* "MKNT" as the first little-endian word of a makernote. */
#define QV_MKN_MAGIC 0x544E4B4Du
/* Name bit and prepare selector of the second section. */
#define QV_MKN_SECTION2 0x10000u

/* Element formats of a record (the byte at record offset 4). */
enum qv_mkn_format {
    QV_MKN_FORMAT_S8 = 1,
    QV_MKN_FORMAT_U8 = 2, /* also opaque byte blobs */
    QV_MKN_FORMAT_S16 = 3,
    QV_MKN_FORMAT_U16 = 4,
    QV_MKN_FORMAT_S32 = 5,
    QV_MKN_FORMAT_U32 = 6,
    QV_MKN_FORMAT_S64 = 7,
    QV_MKN_FORMAT_U64 = 8,
    QV_MKN_FORMAT_CHAR = 9,
    /* 10 to 13: one byte each */
    QV_MKN_FORMAT_FLOAT = 14,
    QV_MKN_FORMAT_DOUBLE = 15,
    QV_MKN_FORMAT_Q16_16 = 16, /* and 17: 32-bit, value / 65536 */
    QV_MKN_FORMAT_Q8_8 = 18    /* and 19: 16-bit, value / 256 */
};

/* The 8-byte record header as stored, also the query of qv_mkn_get_record. */
typedef struct qv_mkn_record_header {
    uint32_t size;  /* record size, header included; in a query the payload bytes wanted */
    uint8_t format;
    uint8_t tag;    /* 0 for a plain record */
    uint16_t name;
} qv_mkn_record_header;

typedef struct qv_mkn qv_mkn;

/* A container with section 1 of size1 bytes and section 2 ending at data offset end2. Null when
 * the allocation fails or 24 + size1 + end2 does not fit 32 bits. */
QV_API qv_mkn* qv_mkn_init(uint32_t type, uint32_t size1, uint32_t end2);
/* Waits for a running operation on the handle, then frees it; null is ignored. */
QV_API void qv_mkn_uninit(qv_mkn* mkn);
QV_API int32_t qv_mkn_reset(qv_mkn* mkn);
/* While disabled, adds store nothing. */
QV_API int32_t qv_mkn_enable(qv_mkn* mkn, uint8_t enable);
/* Adds count elements of the format, or replaces the record of the same format and name; bit
 * 0x10000 of the name selects section 2. key is null or the 16-character scrambling key. A record
 * that does not fit is dropped and 0 is still returned; 32 for a null handle or data. */
QV_API int32_t qv_mkn_add_record(qv_mkn* mkn, uint8_t format, uint32_t name, const void* data, uint32_t count,
                                 const char* key);
/* The finished blob inside the handle: section 1, or both sections with QV_MKN_SECTION2. It stays
 * valid until the next add, reset or uninit; {NULL, 0} for a null handle. */
QV_API qv_binary_data qv_mkn_prepare(qv_mkn* mkn, int32_t section);

/* The makernote validity test; magic 0 accepts any printable magic. */
QV_API bool qv_mkn_is_valid(const qv_binary_data* blob, uint32_t magic);
/* Two-call lookup by query->format and query->name: with query->size 0 stores the payload size,
 * otherwise copies query->size payload bytes of the first matching record that holds them. With
 * a key the copied bytes are descrambled. 8 for a blob that fails the header test, 32 when no
 * record matches or the walk meets a malformed record. */
QV_API int32_t qv_mkn_get_record(const qv_binary_data* blob, const char* key, qv_mkn_record_header* query,
                                 void* out);
/* With out null stores the number of records in *count; else copies the first *count record
 * headers (8 bytes each) to out. 8 for a blob that fails the header test or holds a malformed
 * record. */
QV_API int32_t qv_mkn_get_record_headers(const qv_binary_data* blob, int32_t* count, void* out);

/* A new container holding a copy of a finished blob, its records in section 1; null for a null
 * or short blob or a failed allocation. */
QV_API qv_mkn* qv_mknt_to_mkn(const qv_binary_data* blob);
/* Adds every record of source to target (the scramble tag is not carried over). */
QV_API int32_t qv_mkn_merge(qv_mkn* target, const qv_mkn* source);
/* Converts a blob between the byte orders in place; converting twice restores it. */
QV_API int32_t qv_mkn_change_endianness(qv_binary_data* blob);
/* Prints records to standard output, named from the enum body of header_text when given.
 * name_filter 0 prints every record but the filler, else the record of that name. raw writes
 * the payload bytes only. With a key, records of another key's tag are skipped and those of its
 * tag descrambled. */
QV_API int32_t qv_mkn_print_record(const qv_binary_data* blob, const char* header_text, const char* enum_name,
                                   int32_t name_filter, uint8_t raw, const char* key);

QV_EXTERN_C_END

#endif
