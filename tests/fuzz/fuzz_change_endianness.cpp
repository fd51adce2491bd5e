// Byte-order conversion in place over arbitrary bytes; a blob whose records tile converts back
// to its first bytes.
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "qv/qv_mkn.h"
#include "tuning/container.h"

namespace {

uint32_t Swap(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The records, read in the blob's own order, tile it up to its total size.
bool Tiles(const std::vector<uint8_t>& b)
{
    qv_container_header h;
    if (!qv_container_read_header(b.data(), b.size(), &h))
        return false;
    const bool swapped = h.magic != QV_MAGIC_MKNT;
    const uint32_t total = swapped ? Swap(h.total_size) : h.total_size;
    qv_record_walk walk;
    qv_record_walk_init(&walk, b.data(), b.size(), total, 1, swapped);
    qv_record rec;
    qv_walk_step step;
    while ((step = qv_record_walk_next(&walk, &rec)) == QV_WALK_RECORD) {
    }
    return step == QV_WALK_END;
}

}  // namespace

QV_FUZZ_TARGET(change_endianness)
{
    if (size > UINT32_MAX)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    qv_binary_data blob{bytes.data(), static_cast<uint32_t>(size)};
    const bool tiles = Tiles(bytes);
    const int32_t result = qv_mkn_change_endianness(&blob);
    if (result != 0) {
        QV_FUZZ_CHECK(size == 0 || std::memcmp(bytes.data(), data, size) == 0);
        return 0;
    }
    if (tiles) {
        QV_FUZZ_CHECK(qv_mkn_change_endianness(&blob) == 0);
        QV_FUZZ_CHECK(std::memcmp(bytes.data(), data, size) == 0);
    }
    return 0;
}
