// Hand-made container blobs for the tests: words and records written byte by byte in little
// endian, so fixtures never come from the code under test.
#ifndef QV_TESTS_TUNING_BLOB_BUILDER_H
#define QV_TESTS_TUNING_BLOB_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "qv/qv_binary_data.h"

namespace qvtest {

constexpr uint32_t kVersion1 = 0x13091302u;
constexpr uint32_t kVersion2 = 0x14012702u;

class BlobBuilder {
public:
    BlobBuilder& u8(uint8_t v)
    {
        bytes_.push_back(v);
        return *this;
    }
    BlobBuilder& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    BlobBuilder& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    BlobBuilder& raw(std::initializer_list<uint8_t> v)
    {
        bytes_.insert(bytes_.end(), v);
        return *this;
    }
    BlobBuilder& magic(const char* m) { return u8(m[0]).u8(m[1]).u8(m[2]).u8(m[3]); }
    // The six header words.
    BlobBuilder& header(const char* m, uint32_t total, uint32_t type, uint32_t checksum)
    {
        return magic(m).u32(total).u32(kVersion1).u32(kVersion2).u32(type).u32(checksum);
    }
    // A record header {size, format, tag, id} and its payload.
    BlobBuilder& record(uint32_t size, uint8_t format, uint8_t tag, uint16_t id,
                        std::initializer_list<uint8_t> payload = {})
    {
        return u32(size).u8(format).u8(tag).u16(id).raw(payload);
    }

    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

inline qv_binary_data View(std::vector<uint8_t>& bytes)
{
    return qv_binary_data{bytes.data(), static_cast<uint32_t>(bytes.size())};
}

}  // namespace qvtest

#endif
