// Takes an arbitrary blob over into a container, reads it with the lookups, changes the
// container and checks that what prepare hands out still tiles.
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "qv/qv_mkn.h"
#include "tuning/container.h"
#include "tuning/mkn_scramble.h"

namespace {

// Works on a private copy of the input. The lookups run first, and the copy is compared with the
// input before qv_mknt_to_mkn takes it over. An input shorter than a container header must be
// refused, and any longer one must be accepted, however damaged. The container is then prepared as
// taken over, after six added records, and after a merge into a fresh container. CheckTiles judges
// each result: size and byte sum must agree with the header, and the record walk must stop on its
// end step.
void CheckTiles(qv_binary_data b)
{
    QV_FUZZ_CHECK(b.data != nullptr && b.size >= QV_CONTAINER_HEADER_SIZE);
    qv_container_header h;
    QV_FUZZ_CHECK(qv_container_read_header(b.data, b.size, &h));
    QV_FUZZ_CHECK(h.total_size == b.size);
    QV_FUZZ_CHECK(h.checksum == qv_container_byte_sum(b.data, b.size));
    qv_record_walk walk;
    qv_record_walk_init(&walk, b.data, b.size, h.total_size, 1, false);
    qv_record rec;
    qv_walk_step step;
    while ((step = qv_record_walk_next(&walk, &rec)) == QV_WALK_RECORD) {
    }
    QV_FUZZ_CHECK(step == QV_WALK_END);
}

}  // namespace

QV_FUZZ_TARGET(mknt_to_mkn)
{
    if (size > UINT32_MAX)
        return 0;
    // The lookups never change the blob.
    std::vector<uint8_t> copy(data, data + size);
    qv_binary_data blob{copy.data(), static_cast<uint32_t>(size)};
    const char* key = qv_mkn_scramble_build_key();

    int32_t count = 0;
    if (qv_mkn_get_record_headers(&blob, &count, nullptr) == 0 && count > 0) {
        std::vector<qv_mkn_record_header> headers(static_cast<size_t>(count));
        QV_FUZZ_CHECK(qv_mkn_get_record_headers(&blob, &count, headers.data()) == 0);
        for (const qv_mkn_record_header& h : headers) {
            // Size 0 and no output make this a size query: the call fills q.size, which then sizes
            // the buffer. The spare byte leaves room for the last lookup, which asks for one byte
            // more than the record holds and may answer anything.
            qv_mkn_record_header q{0, h.format, 0, h.name};
            QV_FUZZ_CHECK(qv_mkn_get_record(&blob, nullptr, &q, nullptr) == 0);
            std::vector<uint8_t> out(q.size + 1);
            if (q.size != 0) {
                QV_FUZZ_CHECK(qv_mkn_get_record(&blob, key, &q, out.data()) == 0);
                q.size += 1;
                qv_mkn_get_record(&blob, nullptr, &q, out.data());
            }
        }
    } else {
        qv_mkn_record_header q{4, 2, 0, 1};
        uint8_t out[4];
        qv_mkn_get_record(&blob, key, &q, out);
    }
    QV_FUZZ_CHECK(size == 0 || std::memcmp(copy.data(), data, size) == 0);

    qv_mkn* m = qv_mknt_to_mkn(&blob);
    if (size < QV_CONTAINER_HEADER_SIZE) {
        QV_FUZZ_CHECK(m == nullptr);
        return 0;
    }
    QV_FUZZ_CHECK(m != nullptr);
    CheckTiles(qv_mkn_prepare(m, 0));
    // Up to three elements of up to 8 bytes.
    const uint8_t bytes[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // Formats come from input bytes 4 to 9 and names from 6 to 11, with fixed values once the
    // input is too short. For i = 3 that is format data[7], name data[9] in section 2, one
    // element, and the only use of the key. An add may be refused, so its result is not checked.
    for (uint32_t i = 0; i < 6; ++i) {
        const uint8_t format = size > i + 4 ? data[i + 4] : 2;
        const uint32_t name = size > i + 6 ? data[i + 6] : i;
        qv_mkn_add_record(m, format, name | (i % 2 ? QV_MKN_SECTION2 : 0), bytes, 1 + i % 3, i == 3 ? key : nullptr);
    }
    CheckTiles(qv_mkn_prepare(m, QV_MKN_SECTION2));

    qv_mkn* target = qv_mkn_init(1, 256, 512);
    QV_FUZZ_CHECK(target != nullptr);
    QV_FUZZ_CHECK(qv_mkn_merge(target, m) == 0);
    CheckTiles(qv_mkn_prepare(target, QV_MKN_SECTION2));
    qv_mkn_uninit(target);
    qv_mkn_uninit(m);
    return 0;
}
