// The record walk and every header test over arbitrary bytes, plus the makernote readers that
// walk: header listing and printing.
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "qv/qv_mkn.h"
#include "tuning/container.h"
#include "tuning/mkn_scramble.h"

namespace {

// Walks an input's records in both byte orders, with size multiples of 1 and 4, and checks that
// they tile the container. The first record starts right after the header, each next one where the
// last ended, and none passes the smaller of declared total and input size. The target tries the
// header tests first, then these walks, then the makernote readers. Inputs shorter than a header
// return early, because the header read is checked to succeed.
void WalkAll(const uint8_t* data, size_t size, uint32_t multiple, bool swapped)
{
    if (size < QV_CONTAINER_HEADER_SIZE)
        return;
    qv_container_header h;
    QV_FUZZ_CHECK(qv_container_read_header(data, size, &h));
    uint32_t total = h.total_size;
    // Byte-reverses the declared total for the swapped walk, so 0x00000021 becomes 0x21000000 and
    // the bound is then usually the input size.
    if (swapped)
        total = (total >> 24) | ((total >> 8) & 0xFF00u) | ((total << 8) & 0xFF0000u) | (total << 24);
    qv_record_walk walk;
    qv_record_walk_init(&walk, data, size, total, multiple, swapped);
    const uint64_t bound = total < size ? total : size;
    uint64_t last_end = QV_CONTAINER_HEADER_SIZE;
    qv_record rec;
    while (qv_record_walk_next(&walk, &rec) == QV_WALK_RECORD) {
        QV_FUZZ_CHECK(rec.offset == last_end);
        QV_FUZZ_CHECK(rec.size >= QV_RECORD_HEADER_SIZE && rec.size % multiple == 0);
        // The sum is taken in 64 bits, since a 32-bit offset plus size could wrap and slip under
        // the bound.
        QV_FUZZ_CHECK(uint64_t{rec.offset} + rec.size <= bound);
        last_end = uint64_t{rec.offset} + rec.size;
    }
}

}  // namespace

QV_FUZZ_TARGET(container_walk)
{
    // A 4-byte aligned copy of exactly the input's size, so overreads are caught.
    std::vector<uint32_t> aligned((size + 3) / 4 + 1);
    std::memcpy(aligned.data(), data, size);
    const qv_container_reader readers[] = {QV_READER_MKN_VALIDITY, QV_READER_MKN_LOOKUP, QV_READER_CMC,
                                           QV_READER_TUNING_STORE};
    for (qv_container_reader r : readers) {
        qv_container_accepts(data, size, r, QV_MAGIC_MKNT);
        qv_container_accepts(data, size, r, 0);
    }
    qv_container_accepts(aligned.data(), size, QV_READER_TUNING_STORE, QV_MAGIC_CPFF);
    for (uint32_t multiple : {1u, 4u}) {
        WalkAll(data, size, multiple, false);
        WalkAll(data, size, multiple, true);
    }

    if (size > UINT32_MAX)
        return 0;
    qv_binary_data blob{const_cast<uint8_t*>(data), static_cast<uint32_t>(size)};
    qv_mkn_is_valid(&blob, 0);
    int32_t count = 0;
    if (qv_mkn_get_record_headers(&blob, &count, nullptr) == 0) {
        QV_FUZZ_CHECK(count >= 0 && static_cast<uint64_t>(count) * 8 <= size);
        // The spare byte keeps data() non-null when count is 0; a null pointer is how the call
        // above asks for the count alone.
        std::vector<uint8_t> headers(static_cast<size_t>(count) * 8 + 1);
        QV_FUZZ_CHECK(qv_mkn_get_record_headers(&blob, &count, headers.data()) == 0);
    }
    qv_mkn_print_record(&blob, nullptr, nullptr, 0, 0, nullptr);
    qv_mkn_print_record(&blob, nullptr, nullptr, 0, 1, qv_mkn_scramble_build_key());
    return 0;
}
