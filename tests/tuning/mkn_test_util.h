// Observers of finished makernote blobs for the tests, decoding the bytes by hand.
#ifndef QV_TESTS_TUNING_MKN_TEST_UTIL_H
#define QV_TESTS_TUNING_MKN_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qv/qv_binary_data.h"

namespace qvtest {

inline uint32_t Le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline std::vector<uint8_t> Bytes(qv_binary_data b)
{
    const uint8_t* p = static_cast<const uint8_t*>(b.data);
    return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + b.size);
}

// "format/id:size" of each record from offset 24 to the total size, or "!" where the records
// stop tiling the blob.
inline std::string Layout(qv_binary_data b)
{
    const uint8_t* p = static_cast<const uint8_t*>(b.data);
    if (p == nullptr || b.size < 24)
        return "no blob";
    const uint32_t total = Le32(p + 4);
    if (total != b.size)
        return "total " + std::to_string(total) + " != size " + std::to_string(b.size);
    std::string s;
    uint32_t off = 24;
    while (off < total) {
        if (total - off < 8)
            return s + "!";
        uint32_t size = Le32(p + off);
        if (size < 8 || size > total - off)
            return s + "!";
        if (!s.empty())
            s += ' ';
        s += std::to_string(p[off + 4]) + "/" + std::to_string(p[off + 6] | (p[off + 7] << 8)) + ":" +
             std::to_string(size);
        off += size;
    }
    return s;
}

// Payload of the n-th record (from 0) of a blob that tiles.
inline std::vector<uint8_t> Payload(qv_binary_data b, int n)
{
    const uint8_t* p = static_cast<const uint8_t*>(b.data);
    uint32_t off = 24;
    for (int i = 0; i < n; ++i)
        off += Le32(p + off);
    uint32_t size = Le32(p + off);
    return std::vector<uint8_t>(p + off + 8, p + off + size);
}

// Tag byte of the n-th record.
inline uint8_t Tag(qv_binary_data b, int n)
{
    const uint8_t* p = static_cast<const uint8_t*>(b.data);
    uint32_t off = 24;
    for (int i = 0; i < n; ++i)
        off += Le32(p + off);
    return p[off + 5];
}

}  // namespace qvtest

#endif
