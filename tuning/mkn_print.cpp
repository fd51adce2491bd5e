// Prints makernote records as text (or their raw payload) on standard output, for tools and
// debugging. Names come from an enum body in a header text the caller supplies.

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "common/byte_reader.h"
#include "qv/qv_err.h"
#include "qv/qv_mkn.h"
#include "tuning/container.h"
#include "tuning/mkn_enum.h"
#include "tuning/mkn_format.h"
#include "tuning/mkn_scramble.h"

namespace {

// Reads a payload front to back, descrambling on the way when a seed is given; no copy of the
// blob is made and the blob stays unchanged.
struct PayloadReader {
    const uint8_t* p;
    uint32_t left;
    const qv_mkn_scramble_tables* tables;  // null for a plain read
    uint32_t seed;

    void take(uint8_t* out, uint32_t n)
    {
        std::memcpy(out, p, n);
        if (tables != nullptr)
            qv_mkn_scramble(tables, &seed, out, n);
        p += n;
        left -= n;
    }
};

void print_element(uint8_t format, const uint8_t* e, bool first)
{
    switch (format) {
    case 2: std::printf(" %u", static_cast<unsigned>(e[0])); break;
    case 3: std::printf(" %d", static_cast<int>(static_cast<int16_t>(qv_load_u16le(e)))); break;
    case 4: std::printf(" %u", static_cast<unsigned>(qv_load_u16le(e))); break;
    case 5: std::printf(" %d", static_cast<int>(static_cast<int32_t>(qv_load_u32le(e)))); break;
    case 6: std::printf(" %u", static_cast<unsigned>(qv_load_u32le(e))); break;
    case 7: std::printf(" %lld", static_cast<long long>(static_cast<int64_t>(qv_load_u64le(e)))); break;
    case 8: std::printf(" %llu", static_cast<unsigned long long>(qv_load_u64le(e))); break;
    case 9:
        if (first)
            std::printf(" ");
        std::printf("%c", static_cast<char>(e[0]));
        break;
    case 14: {
        uint32_t bits = qv_load_u32le(e);
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        std::printf(" %f", static_cast<double>(f));
        break;
    }
    case 15: {
        uint64_t bits = qv_load_u64le(e);
        double d;
        std::memcpy(&d, &bits, sizeof(d));
        std::printf(" %f", d);
        break;
    }
    case 16:
    case 17:
        std::printf(" %f", static_cast<int32_t>(qv_load_u32le(e)) / 65536.0);
        break;
    case 18:
    case 19:
        std::printf(" %f", static_cast<int16_t>(qv_load_u16le(e)) / 256.0);
        break;
    default:
        // 1, 10 to 13 and unknown formats: one signed byte.
        std::printf(" %d", static_cast<int>(static_cast<int8_t>(e[0])));
        break;
    }
}

void print_raw(PayloadReader& in)
{
    std::fflush(stdout);
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    uint8_t chunk[4096];
    while (in.left != 0) {
        uint32_t n = in.left < sizeof(chunk) ? in.left : static_cast<uint32_t>(sizeof(chunk));
        in.take(chunk, n);
        std::fwrite(chunk, 1, n, stdout);
    }
}

}  // namespace

extern "C" int32_t qv_mkn_print_record(const qv_binary_data* blob, const char* header_text, const char* enum_name,
                                       int32_t name_filter, uint8_t raw, const char* key)
{
    if (blob == nullptr || blob->data == nullptr)
        return QV_ERR_ARGUMENT;
    if (!qv_container_accepts(blob->data, blob->size, QV_READER_MKN_LOOKUP, 0))
        return QV_ERR_CORRUPTED;
    qv_mkn_enum names;
    if (qv_mkn_enum_parse(header_text, enum_name, &names) != 0)
        return QV_ERR_NO_MEMORY;

    const qv_mkn_scramble_tables* tables = qv_mkn_scramble_build_tables();
    const uint8_t key_tag = key != nullptr ? qv_mkn_key_tag(tables, key) : 0;
    const uint32_t key_seed = key != nullptr ? qv_mkn_key_seed(tables, key) : 0;

    qv_container_header h;
    qv_container_read_header(blob->data, blob->size, &h);
    qv_record_walk walk;
    qv_record_walk_init(&walk, blob->data, blob->size, h.total_size, 1, false);
    qv_record rec;
    while (qv_record_walk_next(&walk, &rec) == QV_WALK_RECORD) {
        const bool wanted = name_filter == 0 ? rec.id != 0 : static_cast<int32_t>(rec.id) == name_filter;
        if (!wanted)
            continue;
        if (key != nullptr && rec.tag != 0 && rec.tag != key_tag)
            continue;
        if (raw == 0) {
            const char* name = qv_mkn_enum_name(&names, rec.id);
            if (name != nullptr)
                std::printf("%s", name);
            else if (names.found)
                std::printf("Unknown_%d: ", static_cast<int>(rec.id));
            else
                std::printf("%d: ", static_cast<int>(rec.id));
        }
        const bool descramble = key != nullptr && rec.tag != 0;
        PayloadReader in{rec.payload, rec.payload_size, descramble ? tables : nullptr, key_seed};
        if (raw != 0) {
            print_raw(in);
            continue;
        }
        const uint32_t element = qv_mkn_format_element_size(rec.format);
        uint8_t e[8];
        for (bool first = true; in.left >= element; first = false) {
            in.take(e, element);
            print_element(rec.format, e, first);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    qv_mkn_enum_free(&names);
    return QV_ERR_NONE;
}
