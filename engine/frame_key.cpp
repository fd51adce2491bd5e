#include "engine/frame_key.h"

#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

constexpr size_t kItemHeaderSize = 8;

}  // namespace

HRESULT ReadFrameKeyFromMetadata(const uint8_t* data, size_t length, FrameKey* key)
{
    if (data == nullptr || key == nullptr)
        return E_POINTER;
    if (length < kItemHeaderSize)
        return E_UNEXPECTED;
    size_t offset = 0;
    while (length - offset >= kItemHeaderSize) {
        const uint32_t id = ReadU32(data + offset);
        const uint32_t size = ReadU32(data + offset + 4);
        if (size < kItemHeaderSize || size > length - offset)
            return E_FAIL;
        if (id == kPrivateMetadataItemId) {
            if (size < kPrivateMetadataItemMinSize)
                return E_FAIL;
            FrameKey k = {};
            k.word0 = ReadU32(data + offset + 8);
            k.word1 = ReadU32(data + offset + 12);
            k.value = ReadU32(data + offset + 16);
            *key = k;
            return S_OK;
        }
        offset += size;
    }
    return E_FAIL;
}
