#ifndef QV_ENCODE_MULTI_PICTURE_H
#define QV_ENCODE_MULTI_PICTURE_H

// A burst of JPEG stills joined into one Multi-Picture Format file (CIPA DC-007): the first
// image receives an APP2 "MPF" segment with the MP index IFD, the others follow it unchanged.

#include <cstddef>
#include <cstdint>

constexpr int32_t kMultiPictureMaxImages = 16;
// Work area the segment is built in; callers give a capacity of the images' sum plus this.
constexpr uint32_t kMultiPictureWorkArea = 65536;

// HRESULT values as the platform defines them (the header stays free of windows.h).
constexpr int32_t kMpfOk = 0;
constexpr int32_t kMpfInvalidArg = static_cast<int32_t>(0x80070057u);         // E_INVALIDARG
constexpr int32_t kMpfOutOfMemory = static_cast<int32_t>(0x8007000Eu);        // E_OUTOFMEMORY
constexpr int32_t kMpfBufferTooSmall = static_cast<int32_t>(0x8007007Au);     // ERROR_INSUFFICIENT_BUFFER

struct MultiPictureEntry {
    const uint8_t* bytes;
    int32_t size;
    int32_t insertion_offset;  // first image: where the MPF segment goes (end of its APP1)
};
static_assert(offsetof(MultiPictureEntry, size) == 8, "layout");
static_assert(offsetof(MultiPictureEntry, insertion_offset) == 12, "layout");
static_assert(sizeof(MultiPictureEntry) == 16, "layout");

struct MultiPictureTable {
    MultiPictureEntry entries[kMultiPictureMaxImages];
    int32_t count;
    int32_t width;
    int32_t height;
};
static_assert(offsetof(MultiPictureTable, count) == 256, "layout");
static_assert(offsetof(MultiPictureTable, width) == 260, "layout");
static_assert(offsetof(MultiPictureTable, height) == 264, "layout");

// Bytes of the MPF segment for n images, marker included.
constexpr uint32_t MultiPictureSegmentSize(uint32_t n)
{
    return 58 + 16 * n;
}

// Writes the joined file into output and its length into *length. kMpfInvalidArg for a null
// table, output or length, a zero capacity, a count outside 1..16, an image without bytes or
// with a size below 1, or a first-image insertion offset outside [2, size];
// kMpfBufferTooSmall when the file would not fit the capacity; kMpfOutOfMemory when the work
// area cannot be allocated.
int32_t BuildMultiPictureJpeg(const MultiPictureTable* table, uint8_t* output, uint32_t capacity,
                              uint32_t* length);

#endif
