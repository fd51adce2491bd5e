// Shared helpers of the characterisation tests: parsing owned blobs and reading qv_cmc_t members
// by their position, which is part of the table's interface.
#ifndef QV_TESTS_TUNING_CMC_TEST_UTIL_H
#define QV_TESTS_TUNING_CMC_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qv/qv_cmc.h"
#include "support/tuning_blob_writer.h"

namespace cmctest {

struct CmcFree {
    void operator()(qv_cmc_t* c) const { qv_cmc_parser_deinit(c); }
};
using CmcPtr = std::unique_ptr<qv_cmc_t, CmcFree>;

inline CmcPtr Parse(std::vector<uint8_t> blob)
{
    qv_binary_data v = qvtest::View(blob);
    return CmcPtr(qv_cmc_parser_init(&v));
}

inline const uint8_t* Member(const qv_cmc_t* c, int index)
{
    const uint8_t* p;
    std::memcpy(&p, reinterpret_cast<const char*>(c) + index * sizeof(void*), sizeof p);
    return p;
}

inline uint32_t Load32(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline uint16_t Load16(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// A record of exactly size bytes (payload cut or zero-padded) whose size word says so.
inline std::vector<uint8_t> Exact(uint16_t id, uint8_t version, const qvtest::Bytes& payload, uint32_t size)
{
    std::vector<uint8_t> r = qvtest::RecordWithSize(size, id, version, payload);
    r.resize(size, 0);
    return r;
}

inline std::vector<uint8_t> BlobOf(const std::vector<std::vector<uint8_t>>& records)
{
    qvtest::TuningBlobWriter w;
    for (const auto& r : records)
        w.AddRaw(r);
    return w.Blob();
}

// Member groups of qv_cmc_t by position: the record (or, for record 24, its table) and the
// members that point into it or hang off it.
struct Group {
    uint16_t id;
    int first;
    int count;
};
inline const std::vector<Group>& Groups()
{
    static const std::vector<Group> groups = {
        {1, 0, 2},   {2, 2, 1},   {3, 3, 2},   {5, 5, 1},   {6, 6, 2},   {7, 8, 1},   {8, 9, 1},
        {9, 10, 1},  {10, 11, 4}, {11, 15, 3}, {12, 18, 1}, {13, 19, 2}, {14, 21, 2}, {15, 23, 6},
        {16, 29, 2}, {17, 31, 2}, {18, 33, 3}, {19, 36, 3}, {20, 39, 3}, {22, 42, 2}, {23, 44, 1},
        {24, 45, 1}, {21, 46, 1}, {25, 47, 3}, {26, 50, 1}, {27, 51, 2},
    };
    return groups;
}

}  // namespace cmctest

#endif
