// The makernote container and the readers of finished makernote blobs.
//
// Records of a section are kept back to back from the section's start, so a finished blob is
// the header plus section 1 (and, joined behind it, section 2) with no copy. A frame holds a few
// hundred records, most adds replace one in place, and the modules add them in the same order
// every frame: a search starts behind the record found last, and an id never added to the
// section needs no search at all.

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "common/byte_reader.h"
#include "qv/qv_err.h"
#include "qv/qv_mkn.h"
#include "tuning/container.h"
#include "tuning/makernote_internal.h"
#include "tuning/mkn_format.h"
#include "tuning/mkn_scramble.h"

namespace {

constexpr uint32_t kVersion1 = 0x13091302u;
constexpr uint32_t kVersion2 = 0x14012702u;
constexpr uint32_t kHeader = QV_CONTAINER_HEADER_SIZE;
constexpr uint32_t kRecordHeader = QV_RECORD_HEADER_SIZE;

void write_record_header(uint8_t* at, uint32_t size, uint8_t format, uint8_t tag, uint16_t id)
{
    qv_store_u32le(at, size);
    at[4] = format;
    at[5] = tag;
    qv_store_u16le(at + 6, id);
}

// Offset of the first record of [from, to) with this format and id, or -1. The section's
// records were written by this container or taken over by a bounded walk, so they tile it; the
// bounds checks only keep a damaged handle from reading outside its data area.
int64_t scan(const uint8_t* data, uint32_t from, uint32_t to, uint8_t format, uint16_t id)
{
    uint32_t off = from;
    while (off < to && to - off >= kRecordHeader) {
        uint32_t size = qv_load_u32le(data + off);
        if (size < kRecordHeader || size > to - off)
            break;
        if (data[off + 4] == format && qv_load_u16le(data + off + 6) == id)
            return off;
        off += size;
    }
    return -1;
}

bool maybe_present(const qv_mkn* mkn, int section, uint16_t id)
{
    return (mkn->present[section][id >> 6] >> (id & 63)) & 1u;
}

// The first record of the section with this format and id, or -1.
int64_t find_record(const qv_mkn* mkn, int section, uint32_t start, uint32_t used, uint8_t format, uint16_t id)
{
    if (!maybe_present(mkn, section, id))
        return -1;
    const uint8_t* d = mkn->data();
    const uint32_t cursor = mkn->cursor[section];
    if (mkn->unique && cursor > start && cursor < used) {
        int64_t at = scan(d, cursor, used, format, id);
        return at >= 0 ? at : scan(d, start, cursor, format, id);
    }
    return scan(d, start, used, format, id);
}

bool blob_usable(const qv_binary_data* blob)
{
    return blob != nullptr && blob->data != nullptr;
}

}  // namespace

namespace qv_mkn_internal {

qv_mkn* allocate(uint64_t data_size)
{
    if (data_size > UINT32_MAX - kHeader)
        return nullptr;
    void* block = std::calloc(1, sizeof(qv_mkn) + kHeader + data_size);
    if (block == nullptr)
        return nullptr;
    qv_mkn* mkn = new (block) qv_mkn();
    mkn->blob = reinterpret_cast<uint8_t*>(mkn + 1);
    mkn->unique = true;
    return mkn;
}

void mark_present(qv_mkn* mkn, int section, uint16_t id)
{
    mkn->present[section][id >> 6] |= uint64_t{1} << (id & 63);
}

void restore_section2(qv_mkn* mkn)
{
    if (mkn->shift2 == 0)
        return;
    uint8_t* d = mkn->data();
    std::memmove(d + mkn->size1, d + mkn->size1 - mkn->shift2, mkn->used2 - mkn->size1);
    mkn->shift2 = 0;
}

void add_locked(qv_mkn* mkn, uint8_t format, uint32_t name, const void* payload, uint32_t count, const char* key)
{
    if (mkn->enabled == 0)
        return;
    restore_section2(mkn);

    const uint64_t payload_size = uint64_t{qv_mkn_format_element_size(format)} * count;
    const uint64_t size = kRecordHeader + payload_size;
    const bool second = (name & QV_MKN_SECTION2) != 0;
    const uint16_t id = static_cast<uint16_t>(name & 0xFFFFu);
    const int section = second ? 1 : 0;
    const uint32_t start = second ? mkn->size1 : 0;
    uint32_t& used = second ? mkn->used2 : mkn->used1;
    uint32_t& records = second ? mkn->count2 : mkn->count1;
    uint32_t& cursor = mkn->cursor[section];
    uint8_t* d = mkn->data();

    int64_t found = find_record(mkn, section, start, used, format, id);
    bool in_place = false;
    if (found >= 0) {
        uint32_t at = static_cast<uint32_t>(found);
        uint32_t old_size = qv_load_u32le(d + at);
        if (old_size == size) {
            in_place = true;
        } else {
            // A record of another size moves to the section's end; it stays removed even when
            // the new one does not fit.
            std::memmove(d + at, d + at + old_size, used - (at + old_size));
            used -= old_size;
            records -= 1;
            if (cursor > at)
                cursor = cursor - at >= old_size ? cursor - old_size : at;
        }
    }
    // An in-place overwrite needs no free room.
    if (!in_place) {
        uint64_t room = second ? (mkn->end2 > used ? mkn->end2 - used : 0) : mkn->size1 - used;
        if (size > room)
            return;
    }
    const uint32_t at = in_place ? static_cast<uint32_t>(found) : used;
    const uint8_t tag = key != nullptr ? qv_mkn_key_tag(qv_mkn_scramble_build_tables(), key) : 0;
    write_record_header(d + at, static_cast<uint32_t>(size), format, tag, id);
    if (payload_size != 0)
        std::memmove(d + at + kRecordHeader, payload, static_cast<size_t>(payload_size));
    if (key != nullptr) {
        const qv_mkn_scramble_tables* tables = qv_mkn_scramble_build_tables();
        uint32_t seed = qv_mkn_key_seed(tables, key);
        qv_mkn_scramble(tables, &seed, d + at + kRecordHeader, payload_size);  // 32 for an empty payload
    }
    if (!in_place) {
        records += 1;
        used += static_cast<uint32_t>(size);
        mark_present(mkn, section, id);
    }
    cursor = at + static_cast<uint32_t>(size);
}

}  // namespace qv_mkn_internal

extern "C" {

qv_mkn* qv_mkn_init(uint32_t type, uint32_t size1, uint32_t end2)
{
    qv_mkn* mkn = qv_mkn_internal::allocate(uint64_t{size1} + end2);
    if (mkn == nullptr)
        return nullptr;
    mkn->size1 = size1;
    mkn->end2 = end2;
    mkn->used2 = size1;
    mkn->cursor[1] = size1;
    mkn->enabled = 1;
    qv_container_header h{QV_MAGIC_MKNT, kHeader, kVersion1, kVersion2, type, 0};
    qv_container_write_header(mkn->blob, &h);
    return mkn;
}

void qv_mkn_uninit(qv_mkn* mkn)
{
    if (mkn == nullptr)
        return;
    // Lets an operation that is still running on another thread finish first.
    mkn->lock.lock();
    mkn->lock.unlock();
    mkn->~qv_mkn();
    std::free(mkn);
}

int32_t qv_mkn_reset(qv_mkn* mkn)
{
    if (mkn == nullptr)
        return QV_ERR_ARGUMENT;
    std::unique_lock<std::mutex> guard(mkn->lock);
    mkn->used1 = 0;
    mkn->used2 = mkn->size1;
    mkn->count1 = 0;
    mkn->count2 = 0;
    mkn->shift2 = 0;
    std::memset(mkn->present, 0, sizeof(mkn->present));
    mkn->cursor[0] = 0;
    mkn->cursor[1] = mkn->size1;
    qv_store_u32le(mkn->blob + QV_CONTAINER_TOTAL_SIZE, kHeader);
    std::memset(mkn->data(), 0, uint64_t{mkn->size1} + mkn->end2);
    return QV_ERR_NONE;
}

int32_t qv_mkn_enable(qv_mkn* mkn, uint8_t enable)
{
    if (mkn == nullptr)
        return QV_ERR_ARGUMENT;
    std::unique_lock<std::mutex> guard(mkn->lock);
    mkn->enabled = enable;
    return QV_ERR_NONE;
}

int32_t qv_mkn_add_record(qv_mkn* mkn, uint8_t format, uint32_t name, const void* data, uint32_t count,
                          const char* key)
{
    if (mkn == nullptr || data == nullptr)
        return QV_ERR_ARGUMENT;
    std::unique_lock<std::mutex> guard(mkn->lock);
    qv_mkn_internal::add_locked(mkn, format, name, data, count, key);
    return QV_ERR_NONE;
}

qv_binary_data qv_mkn_prepare(qv_mkn* mkn, int32_t section)
{
    if (mkn == nullptr)
        return qv_binary_data{nullptr, 0};
    std::unique_lock<std::mutex> guard(mkn->lock);
    qv_mkn_internal::restore_section2(mkn);
    uint8_t* d = mkn->data();
    uint32_t area = mkn->used1;
    if (static_cast<uint32_t>(section) == QV_MKN_SECTION2 && mkn->count2 > 0) {
        const uint32_t gap = mkn->size1 - mkn->used1;
        if (gap >= kRecordHeader) {
            // The filler keeps the records tiling the blob; its payload is the gap as it is.
            write_record_header(d + mkn->used1, gap, 0, 0, 0);
        } else if (gap != 0) {
            // Too small for a filler record: close the gap by moving section 2 down.
            std::memmove(d + mkn->used1, d + mkn->size1, mkn->used2 - mkn->size1);
            mkn->shift2 = gap;
        }
        area = mkn->used2 - mkn->shift2;
    }
    qv_store_u32le(mkn->blob + QV_CONTAINER_TOTAL_SIZE, kHeader + area);
    qv_store_u32le(mkn->blob + QV_CONTAINER_CHECKSUM, qv_container_byte_sum(mkn->blob, kHeader + area));
    return qv_binary_data{mkn->blob, kHeader + area};
}

bool qv_mkn_is_valid(const qv_binary_data* blob, uint32_t magic)
{
    return blob_usable(blob) && qv_container_accepts(blob->data, blob->size, QV_READER_MKN_VALIDITY, magic);
}

int32_t qv_mkn_get_record(const qv_binary_data* blob, const char* key, qv_mkn_record_header* query, void* out)
{
    if (!blob_usable(blob) || query == nullptr)
        return QV_ERR_ARGUMENT;
    if (!qv_container_accepts(blob->data, blob->size, QV_READER_MKN_LOOKUP, 0))
        return QV_ERR_CORRUPTED;
    if (query->size != 0 && out == nullptr)
        return QV_ERR_ARGUMENT;
    qv_container_header h;
    qv_container_read_header(blob->data, blob->size, &h);
    qv_record_walk walk;
    qv_record_walk_init(&walk, blob->data, blob->size, h.total_size, 1, false);
    qv_record rec;
    while (qv_record_walk_next(&walk, &rec) == QV_WALK_RECORD) {
        if (rec.format != query->format || rec.id != query->name)
            continue;
        if (query->size == 0) {
            query->size = rec.payload_size;
            return QV_ERR_NONE;
        }
        if (rec.payload_size < query->size)
            continue;
        std::memcpy(out, rec.payload, query->size);
        if (key != nullptr) {
            const qv_mkn_scramble_tables* tables = qv_mkn_scramble_build_tables();
            uint32_t seed = qv_mkn_key_seed(tables, key);
            qv_mkn_scramble(tables, &seed, out, query->size);
        }
        return QV_ERR_NONE;
    }
    return QV_ERR_ARGUMENT;
}

int32_t qv_mkn_get_record_headers(const qv_binary_data* blob, int32_t* count, void* out)
{
    if (!blob_usable(blob) || count == nullptr)
        return QV_ERR_ARGUMENT;
    if (!qv_container_accepts(blob->data, blob->size, QV_READER_MKN_LOOKUP, 0))
        return QV_ERR_CORRUPTED;
    qv_container_header h;
    qv_container_read_header(blob->data, blob->size, &h);

    // The whole walk is checked first, so a malformed blob copies nothing.
    qv_record_walk walk;
    qv_record_walk_init(&walk, blob->data, blob->size, h.total_size, 1, false);
    qv_record rec;
    qv_walk_step step;
    int64_t records = 0;
    while ((step = qv_record_walk_next(&walk, &rec)) == QV_WALK_RECORD)
        ++records;
    if (step == QV_WALK_MALFORMED)
        return QV_ERR_CORRUPTED;
    if (out == nullptr) {
        *count = records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
        return QV_ERR_NONE;
    }
    int64_t wanted = *count < records ? *count : records;
    qv_record_walk_init(&walk, blob->data, blob->size, h.total_size, 1, false);
    uint8_t* dst = static_cast<uint8_t*>(out);
    for (int64_t i = 0; i < wanted && qv_record_walk_next(&walk, &rec) == QV_WALK_RECORD; ++i)
        std::memcpy(dst + 8 * i, rec.payload - kRecordHeader, kRecordHeader);
    return QV_ERR_NONE;
}

}  // extern "C"
