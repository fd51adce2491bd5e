#ifndef QV_TUNING_CONTAINER_H
#define QV_TUNING_CONTAINER_H

/* The container format shared by makernotes ("MKNT"), the persisted 3A data, tuning blobs
 * ("OXAB") and camera parameter files ("CPFF"): a 24-byte header of six little-endian words
 * followed by size-prefixed records that tile the container up to its total size.
 *
 * These helpers are shared by every reader of the format inside the libraries; they are not
 * part of the exported interface. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_CONTAINER_HEADER_SIZE 24u
#define QV_RECORD_HEADER_SIZE 8u

#define QV_FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
     ((uint32_t)(uint8_t)(d) << 24))
#define QV_MAGIC_MKNT QV_FOURCC('M', 'K', 'N', 'T')
#define QV_MAGIC_OXAB QV_FOURCC('O', 'X', 'A', 'B')
#define QV_MAGIC_CPFF QV_FOURCC('C', 'P', 'F', 'F')

/* Byte offsets of the header words. */
enum {
    QV_CONTAINER_MAGIC = 0,
    QV_CONTAINER_TOTAL_SIZE = 4,
    QV_CONTAINER_VERSION1 = 8,
    QV_CONTAINER_VERSION2 = 12,
    QV_CONTAINER_TYPE = 16,
    QV_CONTAINER_CHECKSUM = 20
};

typedef struct qv_container_header {
    uint32_t magic;
    uint32_t total_size;
    uint32_t version1;
    uint32_t version2;
    uint32_t type;
    uint32_t checksum;
} qv_container_header;

/* Reads the six header words; false when fewer than 24 bytes are given. */
bool qv_container_read_header(const void* data, uint64_t size, qv_container_header* out);
void qv_container_write_header(void* dst, const qv_container_header* header);

/* The 32-bit wrapping sum of the bytes from offset 24 up to end - 1 (the record area); 0 when
 * end is 24 or less. The caller passes an end within the readable bytes. */
uint32_t qv_container_byte_sum(const void* data, uint32_t end);

/* The 32-bit wrapping sum of the little-endian words over size readable bytes. With pad_tail the
 * trailing size mod 4 bytes count as one more word, zero-padded above; else they are left out. */
uint32_t qv_container_word_sum(const void* data, uint32_t size, bool pad_tail);

/* The word rule: the words other than the checksum word add up to the checksum. */
bool qv_container_word_rule(const void* data, uint32_t size, uint32_t checksum, bool pad_tail);

/* The header test of each reader of the format. */
typedef enum qv_container_reader {
    /* qv_mkn_is_valid and the private-record reader: printable magic (and the given one, when
     * not 0), 24 <= total <= size, then header-only with checksum 0, the byte sum or the word rule. */
    QV_READER_MKN_VALIDITY,
    /* Makernote lookups, header listing, printing: printable magic, 0 < total <= size. */
    QV_READER_MKN_LOOKUP,
    /* Characterisation parser: the given magic, total == size exactly, word rule over whole words. */
    QV_READER_CMC,
    /* Tuning store: 4-byte aligned data, the given magic, total <= size, total a multiple of 4
     * and at least 32, word rule. */
    QV_READER_TUNING_STORE
} qv_container_reader;

bool qv_container_accepts(const void* data, uint64_t size, qv_container_reader reader, uint32_t magic);

/* One record as the walk finds it. */
typedef struct qv_record {
    uint32_t offset;       /* from the start of the container */
    uint32_t size;         /* record header included */
    uint8_t format;        /* element format, record version or record type by container kind */
    uint8_t tag;
    uint16_t id;
    const uint8_t* payload;
    uint32_t payload_size; /* size - 8 */
} qv_record;

typedef enum qv_walk_step {
    QV_WALK_RECORD,    /* *out holds the next record */
    QV_WALK_END,       /* the records tile the container up to its end */
    QV_WALK_MALFORMED  /* the record at the current offset is not well formed; the walk stays here */
} qv_walk_step;

/* The one bounded record walk every reader uses. It starts at offset 24 and ends at
 * bound = min(total_size, buffer_size); a record is well formed when its size is at least 8,
 * fits before the bound and is a multiple of size_multiple (1 or 4). With swapped, sizes and
 * ids are stored in the other byte order. */
typedef struct qv_record_walk {
    const uint8_t* base;
    uint32_t bound;
    uint32_t offset;
    uint32_t size_multiple;
    bool swapped;
    bool malformed;
} qv_record_walk;

void qv_record_walk_init(qv_record_walk* walk, const void* container, uint64_t buffer_size,
                         uint32_t total_size, uint32_t size_multiple, bool swapped);
qv_walk_step qv_record_walk_next(qv_record_walk* walk, qv_record* out);

#ifdef __cplusplus
}
#endif

#endif
