// Multi-picture join. Every image of the table is outside data (the encoder's bitstreams and the
// offset found in the first one), so sizes, the insertion offset and the total are checked
// before anything is copied, in 64-bit arithmetic.

#include "encode/multi_picture.h"

#include <cstdlib>
#include <cstring>

#include "qv/qv_log.h"

namespace {

constexpr uint32_t kIndividualImageAttribute = 0x00020002u;
constexpr uint32_t kMpEntrySize = 16;
constexpr uint32_t kByteOrderField = 8;  // offset of "MM" within the segment

void PutU16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Writes one 12-byte IFD entry, big-endian: tag and type in two bytes each, count and value in
// four. Data longer than four bytes cannot sit in the entry, so value then holds its offset from
// the byte-order field.
void PutEntry(uint8_t* p, uint32_t tag, uint32_t type, uint32_t count, uint32_t value)
{
    PutU16(p, tag);
    PutU16(p + 2, type);
    PutU32(p + 4, count);
    PutU32(p + 8, value);
}

}  // namespace

// Finishes every check and builds the segment in a scratch area before the first byte of output is
// written, so a failure leaves output untouched. The pieces go in by memcpy, so output must not
// overlap any of the images.
int32_t BuildMultiPictureJpeg(const MultiPictureTable* table, uint8_t* output, uint32_t capacity,
                              uint32_t* length)
{
    if (table == nullptr || output == nullptr || capacity == 0 || length == nullptr)
        return kMpfInvalidArg;
    *length = 0;
    const int32_t n = table->count;
    if (n < 1 || n > kMultiPictureMaxImages) {
        qv_log(QV_LOG_ERROR, "MPF: image count %d outside 1..%d", n, kMultiPictureMaxImages);
        return kMpfInvalidArg;
    }
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const MultiPictureEntry& e = table->entries[i];
        if (e.bytes == nullptr || e.size < 1) {
            qv_log(QV_LOG_ERROR, "MPF: image %d has no bytes", i);
            return kMpfInvalidArg;
        }
        // Sixteen sizes of almost 2 GiB each come to almost 32 GiB, more than 32 bits can hold.
        sum += static_cast<uint64_t>(e.size);
    }
    const MultiPictureEntry& first = table->entries[0];
    // The segment must go after SOI and inside the first image.
    if (first.insertion_offset < 2 || first.insertion_offset > first.size) {
        qv_log(QV_LOG_ERROR, "MPF: insertion offset %d outside [2, %d]", first.insertion_offset, first.size);
        return kMpfInvalidArg;
    }
    const uint32_t segment = MultiPictureSegmentSize(static_cast<uint32_t>(n));
    const uint64_t total = sum + segment;
    // Passing this check also means that the sizes and offsets stored below fit their 32-bit
    // fields.
    if (total > capacity) {
        qv_log(QV_LOG_ERROR, "MPF: file of %llu bytes does not fit %u", static_cast<unsigned long long>(total),
               capacity);
        return kMpfBufferTooSmall;
    }

    // The segment takes at most 58 + 16 * 16 = 314 bytes of this area. The zero fill matters: some
    // fields of the image entries are never written below.
    uint8_t* work = static_cast<uint8_t*>(std::calloc(1, kMultiPictureWorkArea));
    if (work == nullptr)
        return kMpfOutOfMemory;

    PutU16(work, 0xFFE2);
    // A JPEG segment length counts its own two bytes but not the marker: two images give 90 - 2 =
    // 88.
    PutU16(work + 2, segment - 2);
    std::memcpy(work + 4, "MPF", 4);
    static constexpr uint8_t kHeader[8] = {0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08};
    std::memcpy(work + kByteOrderField, kHeader, sizeof(kHeader));
    PutU16(work + 16, 3);
    PutEntry(work + 18, 0xB000, 7, 4, 0);
    // The four version characters fit in the entry itself, so they replace its value field at 18 +
    // 8.
    std::memcpy(work + 26, "0100", 4);
    PutEntry(work + 30, 0xB001, 4, 1, static_cast<uint32_t>(n));
    // The image entries start at byte 58 of the segment, which is 50 past the byte-order field at
    // byte 8.
    PutEntry(work + 42, 0xB002, 7, kMpEntrySize * static_cast<uint32_t>(n), 50);
    PutU32(work + 54, 0);

    // Image offsets count from the byte-order field of the segment in the joined file.
    const uint64_t origin = static_cast<uint64_t>(first.insertion_offset) + kByteOrderField;
    // Start of the second image in the joined file. With a first image of 1000 bytes, insertion at
    // 20 and two images, position is 1000 + 90 = 1090, origin is 28 and the stored offset is 1062.
    uint64_t position = static_cast<uint64_t>(first.size) + segment;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* entry = work + 58 + kMpEntrySize * static_cast<uint32_t>(i);
        const MultiPictureEntry& e = table->entries[i];
        PutU32(entry, kIndividualImageAttribute);
        if (i == 0) {
            // The first image contains the segment in the joined file, so its recorded size grows
            // by it.
            PutU32(entry + 4, static_cast<uint32_t>(e.size) + segment);
            PutU32(entry + 8, 0);
        } else {
            PutU32(entry + 4, static_cast<uint32_t>(e.size));
            PutU32(entry + 8, static_cast<uint32_t>(position - origin));
            position += static_cast<uint64_t>(e.size);
        }
        // Two dependent-image entries of 0: already zero.
    }

    uint8_t* out = output;
    const size_t head = static_cast<size_t>(first.insertion_offset);
    std::memcpy(out, first.bytes, head);
    out += head;
    std::memcpy(out, work, segment);
    out += segment;
    // The rest of the first image; nothing is copied when the insertion offset equals its size.
    std::memcpy(out, first.bytes + head, static_cast<size_t>(first.size) - head);
    out += static_cast<size_t>(first.size) - head;
    for (int32_t i = 1; i < n; ++i) {
        std::memcpy(out, table->entries[i].bytes, static_cast<size_t>(table->entries[i].size));
        out += static_cast<size_t>(table->entries[i].size);
    }
    std::free(work);
    *length = static_cast<uint32_t>(total);
    return kMpfOk;
}
