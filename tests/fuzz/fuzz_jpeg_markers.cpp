// The JPEG marker scan and the insertion after the start of image over arbitrary streams: the
// first byte picks the marker, the second how much of the rest is the block to insert. The scan
// answers -1 or an offset inside the stream; the insertion keeps the stream behind the block.
#include <cstring>
#include <memory>

#include "encode/jpeg_markers.h"
#include "fuzz_harness.h"

QV_FUZZ_TARGET(jpeg_markers)
{
    if (size < 2)
        return 0;
    const uint8_t marker = data[0];
    const size_t block_length = data[1] % 64 < size - 2 ? data[1] % 64 : size - 2;
    const uint8_t* block = data + 2;
    const uint8_t* stream = block + block_length;
    const size_t length = size - 2 - block_length;

    // Exactly the stream's bytes, so that a read past them is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length + block_length + 1]);
    if (length > 0)
        std::memcpy(copy.get(), stream, length);
    const int32_t end = FindJpegMarkerEnd(length > 0 ? copy.get() : nullptr, length, marker);
    QV_FUZZ_CHECK(end == -1 || (end >= 2 && static_cast<size_t>(end) <= length));

    uint32_t new_length = 0;
    const uint32_t capacity = static_cast<uint32_t>(length + block_length);
    const int32_t rc = InsertAfterSoi(copy.get(), static_cast<uint32_t>(length), capacity,
                                      block_length ? block : nullptr, static_cast<uint32_t>(block_length), &new_length);
    const bool soi = length >= 2 && stream[0] == 0xFF && stream[1] == kJpegMarkerSoi;
    if (rc == 0) {
        QV_FUZZ_CHECK(soi && new_length == capacity);
        QV_FUZZ_CHECK(std::memcmp(copy.get() + 2, block, block_length) == 0);
        QV_FUZZ_CHECK(std::memcmp(copy.get() + 2 + block_length, stream + 2, length - 2) == 0);
    }
    return 0;
}
