/*
 * Reads, writes, checks and walks containers. qv_container_accepts takes the header through the
 * bounded reader, then applies the limits and checksum rule of the chosen reader. The sums rely on
 * the size they are given, so a case must test total_size against the buffer before it sums. The
 * record walk does not depend on that test: qv_record_walk_init sets the bound, and
 * qv_record_walk_next checks a record before it hands out a pointer into the caller's buffer.
 */
#include "tuning/container.h"

#include <stddef.h>

#include "common/byte_reader.h"

bool qv_container_read_header(const void* data, uint64_t size, qv_container_header* out)
{
    qv_byte_reader r;
    qv_byte_reader_init(&r, data, size);
    return qv_byte_reader_read_u32le(&r, &out->magic) && qv_byte_reader_read_u32le(&r, &out->total_size) &&
           qv_byte_reader_read_u32le(&r, &out->version1) && qv_byte_reader_read_u32le(&r, &out->version2) &&
           qv_byte_reader_read_u32le(&r, &out->type) && qv_byte_reader_read_u32le(&r, &out->checksum);
}

void qv_container_write_header(void* dst, const qv_container_header* h)
{
    uint8_t* p = (uint8_t*)dst;
    qv_store_u32le(p + QV_CONTAINER_MAGIC, h->magic);
    qv_store_u32le(p + QV_CONTAINER_TOTAL_SIZE, h->total_size);
    qv_store_u32le(p + QV_CONTAINER_VERSION1, h->version1);
    qv_store_u32le(p + QV_CONTAINER_VERSION2, h->version2);
    qv_store_u32le(p + QV_CONTAINER_TYPE, h->type);
    qv_store_u32le(p + QV_CONTAINER_CHECKSUM, h->checksum);
}

uint32_t qv_container_byte_sum(const void* data, uint32_t end)
{
    const uint8_t* p = (const uint8_t*)data;
    uint32_t sum = 0;
    for (uint32_t i = QV_CONTAINER_HEADER_SIZE; i < end; ++i)
        sum += p[i];
    return sum;
}

uint32_t qv_container_word_sum(const void* data, uint32_t size, bool pad_tail)
{
    const uint8_t* p = (const uint8_t*)data;
    uint32_t words = size / 4;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < words; ++i)
        sum += qv_load_u32le(p + 4 * (size_t)i);
    uint32_t tail = size % 4;
    if (pad_tail && tail != 0) {
        uint32_t last = 0;
        /* The lowest address goes into the lowest byte: leftover bytes 0x11, 0x22, 0x33 add the
           word 0x00332211. */
        for (uint32_t i = 0; i < tail; ++i)
            last |= (uint32_t)p[4 * (size_t)words + i] << (8 * i);
        sum += last;
    }
    return sum;
}

bool qv_container_word_rule(const void* data, uint32_t size, uint32_t checksum, bool pad_tail)
{
    /* The full sum includes the checksum word itself, so it is taken off once. If the other words
       add up to 50, the full sum is 100, and 100 - 50 equals 50. Unsigned arithmetic keeps this
       right when the sum wraps. */
    return qv_container_word_sum(data, size, pad_tail) - checksum == checksum;
}

static bool magic_printable(const uint8_t* p)
{
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E)
            return false;
    }
    return true;
}

bool qv_container_accepts(const void* data, uint64_t size, qv_container_reader reader, uint32_t magic)
{
    qv_container_header h;
    if (data == NULL || !qv_container_read_header(data, size, &h))
        return false;
    const uint8_t* p = (const uint8_t*)data;
    switch (reader) {
    case QV_READER_MKN_VALIDITY:
        if (!magic_printable(p) || (magic != 0 && h.magic != magic))
            return false;
        if (h.total_size < QV_CONTAINER_HEADER_SIZE || h.total_size > size)
            return false;
        if (h.total_size == QV_CONTAINER_HEADER_SIZE && h.checksum == 0)
            return true;
        return qv_container_byte_sum(p, h.total_size) == h.checksum ||
               qv_container_word_rule(p, h.total_size, h.checksum, true);
    case QV_READER_MKN_LOOKUP:
        return magic_printable(p) && h.total_size != 0 && h.total_size <= size;
    case QV_READER_CMC:
        /* The order matters: the word sum reads total_size bytes, so it runs only once that size
           is known to match the buffer. */
        return h.magic == magic && h.total_size == size &&
               qv_container_word_rule(p, h.total_size, h.checksum, false);
    case QV_READER_TUNING_STORE:
        if (((uintptr_t)data & 3u) != 0 || h.magic != magic)
            return false;
        /* The floor of 32 is the 24-byte header plus one 8-byte record header, so a container
           without records is refused. */
        if (h.total_size > size || h.total_size % 4 != 0 || h.total_size < 32)
            return false;
        return qv_container_word_rule(p, h.total_size, h.checksum, false);
    }
    return false;
}

void qv_record_walk_init(qv_record_walk* walk, const void* container, uint64_t buffer_size,
                         uint32_t total_size, uint32_t size_multiple, bool swapped)
{
    walk->base = (const uint8_t*)container;
    /* The cast cannot cut buffer_size, as it is reached only when buffer_size is at most
       total_size. A null container gets bound 0, so the first step answers QV_WALK_END. */
    walk->bound = container == NULL ? 0 : (total_size < buffer_size ? total_size : (uint32_t)buffer_size);
    walk->offset = QV_CONTAINER_HEADER_SIZE;
    /* qv_record_walk_next takes a remainder by this value, so 0 must not be stored; 1 admits any
       size. */
    walk->size_multiple = size_multiple == 0 ? 1 : size_multiple;
    walk->swapped = swapped;
    walk->malformed = false;
}

static uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

qv_walk_step qv_record_walk_next(qv_record_walk* walk, qv_record* out)
{
    if (walk->malformed)
        return QV_WALK_MALFORMED;
    if (walk->offset >= walk->bound)
        return QV_WALK_END;
    qv_byte_reader r;
    qv_byte_reader_init(&r, walk->base, walk->bound);
    uint32_t size = 0;
    uint8_t format = 0, tag = 0;
    uint16_t id = 0;
    /* A record header that does not fit before the bound cannot hold a well-formed size. */
    if (!qv_byte_reader_seek(&r, walk->offset) || !qv_byte_reader_read_u32le(&r, &size) ||
        !qv_byte_reader_read_u8(&r, &format) || !qv_byte_reader_read_u8(&r, &tag) ||
        !qv_byte_reader_read_u16le(&r, &id)) {
        walk->malformed = true;
        return QV_WALK_MALFORMED;
    }
    if (walk->swapped) {
        size = swap32(size);
        id = (uint16_t)((id >> 8) | (id << 8));
    }
    uint32_t room = walk->bound - walk->offset;
    /* The minimum of 8 keeps payload_size from wrapping and makes the offset advance, so a walk
       ends. With bound 40 and offset 24 the room is 16: a record of 16 ends exactly at the bound,
       one of 20 is malformed. */
    if (size < QV_RECORD_HEADER_SIZE || size > room || size % walk->size_multiple != 0) {
        walk->malformed = true;
        return QV_WALK_MALFORMED;
    }
    out->offset = walk->offset;
    out->size = size;
    out->format = format;
    out->tag = tag;
    out->id = id;
    out->payload = walk->base + walk->offset + QV_RECORD_HEADER_SIZE;
    out->payload_size = size - QV_RECORD_HEADER_SIZE;
    walk->offset += size;
    return QV_WALK_RECORD;
}
