// Layout detection and the vendor-layout conversions over arbitrary bytes. The first byte picks
// the kind (low bits), a report stream (0x80) and whether the manufacture checksum is appended
// (0x40) so that mutations get past it; the rest is the module's NVM. A conversion either fails
// without touching the output or hands out a library-layout blob.
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz_harness.h"
#include "qv/qv_nvm.h"
#include "tuning/nvm_crc.h"
#include "tuning/nvm_layouts.h"

namespace {

FILE* ReportSink()
{
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

// The parser reports every rejected input on standard error, and a fuzz run rejects millions.
// libFuzzer keeps its own handle on the original stream and the sanitizers write to the
// descriptor, so pointing the stdio stream elsewhere drops only the library's messages.
void QuietLibraryMessages()
{
#if !defined(QV_FUZZ_REPLAY)
    static FILE* sink = [] {
        FILE* f = std::fopen("/dev/null", "w");
        if (f != nullptr)
            stderr = f;
        return f;
    }();
    (void)sink;
#endif
}

}  // namespace

QV_FUZZ_TARGET(nvm_convert)
{
    QuietLibraryMessages();
    if (size < 1 || size > UINT32_MAX)
        return 0;
    const int32_t kind = (data[0] & 0x3F) % 11;
    const bool append_crc = (data[0] & 0x40) != 0;
    const size_t body = size - 1, n = body + (append_crc ? 2 : 0);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n + 1]);
    if (body != 0)
        std::memcpy(copy.get(), data + 1, body);
    if (append_crc) {
        const size_t from = kind == NVM_LAYOUT_TAL1_PREFIXED ? 16 : 0;
        const uint16_t crc = body > from ? qv_crc16_arc(copy.get() + from, body - from) : 0;
        copy[body] = static_cast<uint8_t>(crc);
        copy[body + 1] = static_cast<uint8_t>(crc >> 8);
    }
    qv_binary_data blob{copy.get(), static_cast<uint32_t>(n)};

    // Detection reads the id texts and the GUID as given; here the blob's first bytes.
    nvm_guid guid{};
    std::memcpy(&guid, copy.get(), n < sizeof(guid) ? n : sizeof(guid));
    char module[16] = {};
    std::memcpy(module, copy.get(), n < sizeof(module) - 1 ? n : sizeof(module) - 1);
    const int32_t detected = nvm_layout_detect(&blob, &guid, module);
    QV_FUZZ_CHECK(detected >= 0 && detected <= 9);

    qv_binary_data* const untouched = &blob;
    qv_binary_data* out = untouched;
    uint16_t focus[4];
    char chars[3];
    const int32_t rc = nvm_convert(kind, &blob, &out, focus, chars, (data[0] & 0x80) ? ReportSink() : nullptr);
    QV_FUZZ_CHECK(rc == 0 || rc == 2 || rc == 3 || rc == 6 || rc == 7 || rc == 8 || rc == 9);
    if (rc != 0) {
        QV_FUZZ_CHECK(out == untouched);
        return 0;
    }
    QV_FUZZ_CHECK(out != nullptr && out != untouched && out->data != nullptr && out->size >= 10);
    const uint8_t* b = static_cast<const uint8_t*>(out->data);
    QV_FUZZ_CHECK(b[0] == 1 && b[1] == 1);
    // Whatever the vendor data held, the blob reads back without crossing its end.
    qv_nvm* parsed = nullptr;
    qv_nvm_parse(out, &parsed);
    qv_nvm_deinit(parsed);
    qv_nvm_binary_delete(out);
    return 0;
}
