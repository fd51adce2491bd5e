#include "encode/jpeg_encoder_exif.h"

#include <cstdlib>
#include <cstring>

vmqStatus InsertExifAfterSoi(uint8_t** bytes, const ExifBlock* block, uint32_t* length, uint32_t* capacity)
{
    if (!bytes || !*bytes || !block || !length || !capacity)
        return VMQ_ERR_NULL_PTR;
    uint8_t* jpeg = *bytes;
    if (*length < 2 || *length > *capacity || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return VMQ_ERR_REJECTED;
    if (block->length == 0)
        return VMQ_ERR_NONE;
    if (!block->buffer || block->length > block->capacity)
        return VMQ_ERR_REJECTED;
    const uint64_t grown = uint64_t(*length) + block->length;
    if (grown > UINT32_MAX)
        return VMQ_ERR_REJECTED;
    if (grown > *capacity) {
        auto* out = static_cast<uint8_t*>(std::malloc(size_t(grown)));
        if (!out)
            return VMQ_ERR_MEMORY_ALLOC;
        out[0] = 0xFF;
        out[1] = 0xD8;
        std::memcpy(out + 2, block->buffer, block->length);
        std::memcpy(out + 2 + block->length, jpeg + 2, *length - 2);
        std::free(jpeg);
        *bytes = out;
        *length = *capacity = uint32_t(grown);
        return VMQ_ERR_NONE;
    }
    std::memmove(jpeg + 2 + block->length, jpeg + 2, *length - 2);
    std::memcpy(jpeg + 2, block->buffer, block->length);
    *length = uint32_t(grown);
    return VMQ_ERR_NONE;
}
