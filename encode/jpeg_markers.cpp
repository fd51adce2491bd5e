// The header walk goes segment by segment, so bytes inside a segment (an EXIF thumbnail with
// its own SOI, a makernote that happens to hold FF E1) are never taken for markers, and it stops
// at the first start of scan, after which FF bytes belong to entropy-coded data.

#include "encode/jpeg_markers.h"

#include <cstring>

#include "qv/qv_err.h"

namespace {

// Markers followed by a length: C0..FE except RSTn, SOI and EOI (D0..D9).
bool HasSegment(uint8_t marker)
{
    return marker >= 0xC0 && marker != 0xFF && !(marker >= 0xD0 && marker <= 0xD9);
}

bool IsStandalone(uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

int32_t FindJpegMarkerEnd(const uint8_t* bytes, size_t length, uint8_t marker)
{
    if (bytes == nullptr || length < 1 || !HasSegment(marker))
        return -1;
    if (length < 2 || bytes[0] != 0xFF || bytes[1] != kJpegMarkerSoi)
        return -1;
    size_t pos = 2;
    int64_t first_marker = -1;
    for (;;) {
        // A marker: FF, optional FF fill bytes, then the code.
        const size_t start = pos;
        if (pos >= length || bytes[pos] != 0xFF)
            return -1;
        while (pos < length && bytes[pos] == 0xFF)
            ++pos;
        if (pos >= length)
            return -1;
        const uint8_t code = bytes[pos++];
        if (first_marker < 0)
            first_marker = static_cast<int64_t>(start);
        if (code == kJpegMarkerEoi)
            break;
        if (IsStandalone(code))
            continue;
        if (!HasSegment(code))
            return -1;  // FF 00, a second SOI or a reserved code: not a header
        if (length - pos < 2)
            return -1;
        const size_t segment = (static_cast<size_t>(bytes[pos]) << 8) | bytes[pos + 1];
        if (segment < 2 || segment > length - pos)
            return -1;
        const size_t end = pos + segment;
        if (code == marker)
            return end <= INT32_MAX ? static_cast<int32_t>(end) : -1;
        if (code == kJpegMarkerSos)
            break;
        pos = end;
    }
    return first_marker <= INT32_MAX ? static_cast<int32_t>(first_marker) : -1;
}

int32_t InsertAfterSoi(uint8_t* jpeg, uint32_t length, uint32_t capacity, const uint8_t* block,
                       uint32_t block_length, uint32_t* new_length)
{
    if (jpeg == nullptr || new_length == nullptr || (block == nullptr && block_length != 0))
        return QV_ERR_ARGUMENT;
    if (length < 2 || jpeg[0] != 0xFF || jpeg[1] != kJpegMarkerSoi)
        return QV_ERR_CORRUPTED;
    const uint64_t total = uint64_t{length} + block_length;
    if (total > capacity)
        return QV_ERR_ARGUMENT;
    if (block_length != 0) {
        std::memmove(jpeg + 2 + block_length, jpeg + 2, length - 2);
        std::memcpy(jpeg + 2, block, block_length);
    }
    *new_length = static_cast<uint32_t>(total);
    return QV_ERR_NONE;
}
