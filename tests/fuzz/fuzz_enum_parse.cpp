// The enum-body parser over arbitrary header texts. Input: the enum name up to the first
// newline (none when empty), then the header text.
#include <cstring>
#include <string>

#include "fuzz_harness.h"
#include "qv/qv_mkn.h"
#include "tuning/mkn_enum.h"

QV_FUZZ_TARGET(enum_parse)
{
    const char* p = reinterpret_cast<const char*>(data);
    const char* newline = static_cast<const char*>(std::memchr(p, '\n', size));
    std::string name = newline != nullptr ? std::string(p, newline) : std::string();
    std::string text = newline != nullptr ? std::string(newline + 1, p + size) : std::string(p, size);
    // The parser sees C strings: up to the first NUL.
    name = std::string(name.c_str());
    text = std::string(text.c_str());

    qv_mkn_enum list;
    if (qv_mkn_enum_parse(text.c_str(), name.empty() ? nullptr : name.c_str(), &list) != 0)
        return 0;
    QV_FUZZ_CHECK(list.found || list.count == 0);
    for (uint32_t i = 0; i < list.count; ++i) {
        const char* entry = list.entries[i].name;
        QV_FUZZ_CHECK(entry != nullptr && std::strlen(entry) <= text.size());
        QV_FUZZ_CHECK(std::strchr(entry, ',') == nullptr && std::strchr(entry, '=') == nullptr);
    }
    for (uint32_t id = 0; id < 8; ++id)
        qv_mkn_enum_name(&list, id);
    qv_mkn_enum_free(&list);

    // The printer names records from the same text.
    uint8_t blob_bytes[24 + 9] = {'M', 'K', 'N', 'T', 33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                  9, 0, 0, 0, 2, 0, 1, 0, 7};
    qv_binary_data blob{blob_bytes, sizeof(blob_bytes)};
    QV_FUZZ_CHECK(qv_mkn_print_record(&blob, text.c_str(), name.empty() ? nullptr : name.c_str(), 0, 0, nullptr) == 0);
    return 0;
}
