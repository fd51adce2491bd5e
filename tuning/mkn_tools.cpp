// Tools on finished makernotes: take a blob back into a container, merge containers, swap the
// byte order of a blob.

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <mutex>
#include <vector>

#include "common/byte_reader.h"
#include "qv/qv_err.h"
#include "qv/qv_mkn.h"
#include "tuning/container.h"
#include "tuning/makernote_internal.h"
#include "tuning/mkn_format.h"

namespace {

constexpr uint32_t kHeader = QV_CONTAINER_HEADER_SIZE;
constexpr uint32_t kRecordHeader = QV_RECORD_HEADER_SIZE;
constexpr uint32_t kTakenOver = 2;

uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void reverse_bytes(uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n / 2; ++i) {
        uint8_t t = p[i];
        p[i] = p[n - 1 - i];
        p[n - 1 - i] = t;
    }
}

// A copy of one section's records, taken under the source's lock.
struct SectionCopy {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
};

// Adds the records of a section copy; the copy was made from a handle, so its records tile it,
// but each step is still bounded by the copy.
void add_section(qv_mkn* target, const SectionCopy& section, uint32_t name_bits)
{
    const uint8_t* p = section.bytes.data();
    const uint32_t end = static_cast<uint32_t>(section.bytes.size());
    uint32_t off = 0;
    for (uint32_t i = 0; i < section.count && end - off >= kRecordHeader; ++i) {
        uint32_t size = qv_load_u32le(p + off);
        if (size < kRecordHeader || size > end - off)
            break;
        uint8_t format = p[off + 4];
        uint16_t id = qv_load_u16le(p + off + 6);
        uint32_t elements = (size - kRecordHeader) / qv_mkn_format_element_size(format);
        qv_mkn_internal::add_locked(target, format, name_bits | id, p + off + kRecordHeader, elements, nullptr);
        off += size;
    }
}

}  // namespace

extern "C" {

qv_mkn* qv_mknt_to_mkn(const qv_binary_data* blob)
{
    if (blob == nullptr || blob->data == nullptr || blob->size < kHeader)
        return nullptr;
    qv_container_header h;
    qv_container_read_header(blob->data, blob->size, &h);

    // The records become section 1 up to the first one that is not well formed.
    qv_record_walk walk;
    qv_record_walk_init(&walk, blob->data, blob->size, h.total_size, 1, false);
    qv_record rec;
    uint32_t records = 0;
    uint32_t used = 0;
    while (qv_record_walk_next(&walk, &rec) == QV_WALK_RECORD) {
        ++records;
        used += rec.size;
    }

    qv_mkn* mkn = qv_mkn_internal::allocate(blob->size - kHeader);
    if (mkn == nullptr)
        return nullptr;
    // A blob may hold the same format and id twice; adds then search from the start.
    mkn->unique = false;
    qv_record_walk_init(&walk, blob->data, blob->size, h.total_size, 1, false);
    while (qv_record_walk_next(&walk, &rec) == QV_WALK_RECORD)
        qv_mkn_internal::mark_present(mkn, 0, rec.id);
    std::memcpy(mkn->blob, blob->data, blob->size);
    qv_store_u32le(mkn->blob + QV_CONTAINER_TYPE, h.type | kTakenOver);
    mkn->enabled = 1;
    mkn->count1 = records;
    mkn->used1 = used;
    mkn->size1 = blob->size - kHeader;
    // Section 2 is empty and has no room.
    mkn->used2 = mkn->size1;
    mkn->cursor[1] = mkn->size1;
    mkn->end2 = 0;
    return mkn;
}

int32_t qv_mkn_merge(qv_mkn* target, const qv_mkn* source)
{
    if (target == nullptr || source == nullptr)
        return QV_ERR_ARGUMENT;
    // Copy the source's records under its lock, then add them under the target's; holding both
    // at once could deadlock two merges in opposite directions. The copy also lets a container
    // merge into itself: each record is added again as any source record is (tag cleared, a
    // trailing part element dropped), replacing itself.
    SectionCopy first, second;
    {
        qv_mkn* src = const_cast<qv_mkn*>(source);
        std::unique_lock<std::mutex> guard(src->lock);
        if (src->size1 == 0 && src->end2 == 0)
            return QV_ERR_NONE;
        const uint8_t* d = src->data();
        first.bytes.assign(d, d + src->used1);
        first.count = src->count1;
        if (src->used2 != 0) {
            const uint8_t* base = d + src->size1 - src->shift2;
            second.bytes.assign(base, base + (src->used2 - src->size1));
            second.count = src->count2;
        }
    }
    std::unique_lock<std::mutex> guard(target->lock);
    add_section(target, first, 0);
    add_section(target, second, QV_MKN_SECTION2);
    return QV_ERR_NONE;
}

int32_t qv_mkn_change_endianness(qv_binary_data* blob)
{
    if (blob == nullptr || blob->data == nullptr || blob->size < kHeader)
        return QV_ERR_ARGUMENT;
    uint8_t* p = static_cast<uint8_t*>(blob->data);
    const uint32_t magic = qv_load_u32le(p);
    bool swapped;
    if (magic == QV_MAGIC_MKNT)
        swapped = false;
    else if (magic == swap32(QV_MAGIC_MKNT))
        swapped = true;
    else
        return QV_ERR_CORRUPTED;
    uint32_t total = qv_load_u32le(p + QV_CONTAINER_TOTAL_SIZE);
    if (swapped)
        total = swap32(total);
    // A total beyond the blob would steer the walk outside it: nothing is converted.
    if (total > blob->size)
        return QV_ERR_CORRUPTED;

    for (uint32_t off = 0; off < kHeader; off += 4)
        reverse_bytes(p + off, 4);

    // Sizes are read in the incoming order; the walk ends at the first record below 8 bytes
    // or past the total, as every walk of the format does.
    qv_record_walk walk;
    qv_record_walk_init(&walk, p, blob->size, total, 1, swapped);
    qv_record rec;
    while (qv_record_walk_next(&walk, &rec) == QV_WALK_RECORD) {
        uint8_t* r = p + rec.offset;
        // Every format has elements of 1, 2, 4 or 8 bytes; a trailing part element stays as is.
        const uint32_t element = qv_mkn_format_element_size(rec.format);
        reverse_bytes(r, 4);
        reverse_bytes(r + 6, 2);
        uint8_t* payload = r + kRecordHeader;
        for (uint64_t i = 0; i + element <= rec.payload_size; i += element)
            reverse_bytes(payload + i, element);
    }
    return QV_ERR_NONE;
}

}  // extern "C"
