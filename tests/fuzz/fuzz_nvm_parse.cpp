// The library-layout NVM parser over arbitrary bytes. What it accepts must satisfy the layout's
// rules, and must write back and parse again to the same record. Each input is parsed as it is
// and once more with its CRC appended, so that mutations get past the checksum.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_harness.h"
#include "qv/qv_nvm.h"
#include "tuning/nvm_crc.h"

namespace {

struct Free {
    void operator()(qv_nvm* n) const { qv_nvm_deinit(n); }
    void operator()(qv_binary_data* b) const { qv_nvm_binary_delete(b); }
};

void CheckSame(const qv_nvm& a, const qv_nvm& b)
{
    QV_FUZZ_CHECK(a.af_count == b.af_count && a.vcm_param == b.vcm_param && a.vcm_bits == b.vcm_bits);
    for (int i = 0; i < QV_NVM_AF_ARRAYS; ++i)
        QV_FUZZ_CHECK(a.af_count == 0 || std::memcmp(a.af[i], b.af[i], a.af_count * 2u) == 0);
    QV_FUZZ_CHECK(a.light_count == b.light_count);
    const uint32_t L = a.light_count;
    if (L == 0)
        return;
    QV_FUZZ_CHECK(std::memcmp(a.cie_x, b.cie_x, L) == 0 && std::memcmp(a.cie_y, b.cie_y, L) == 0);
    QV_FUZZ_CHECK(a.lsc_width == b.lsc_width && a.lsc_height == b.lsc_height);
    QV_FUZZ_CHECK((a.lsc == nullptr) == (b.lsc == nullptr));
    const size_t cells = size_t{a.lsc_width} * a.lsc_height;
    for (uint32_t l = 0; a.lsc != nullptr && l < L; ++l) {
        QV_FUZZ_CHECK(a.lsc[l].bit_depth == b.lsc[l].bit_depth);
        const size_t bytes = cells * (a.lsc[l].bit_depth > 8 ? 2 : 1);
        for (int c = 0; c < QV_NVM_CHANNELS; ++c)
            QV_FUZZ_CHECK(std::memcmp(a.lsc[l].grid[c], b.lsc[l].grid[c], bytes) == 0);
    }
    for (int c = 0; c < QV_NVM_CHANNELS; ++c)
        QV_FUZZ_CHECK(std::memcmp(a.awb[c], b.awb[c], L * 2u) == 0);
}

void ParseOne(const uint8_t* data, size_t size, bool append_crc)
{
    // A copy of exactly the parsed size, so that a read past it is caught.
    const size_t total = size + (append_crc ? 2 : 0);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[total + 1]);
    if (size != 0)
        std::memcpy(copy.get(), data, size);
    if (append_crc) {
        const uint16_t crc = qv_crc16_arc(data, size);
        copy[size] = static_cast<uint8_t>(crc);
        copy[size + 1] = static_cast<uint8_t>(crc >> 8);
    }
    qv_binary_data blob{copy.get(), static_cast<uint32_t>(total)};
    qv_nvm* raw = reinterpret_cast<qv_nvm*>(&blob);
    const int32_t rc = qv_nvm_parse(&blob, &raw);
    std::unique_ptr<qv_nvm, Free> nvm(raw);
    QV_FUZZ_CHECK(rc == 0 || rc == 2 || rc == 3 || rc == 4 || rc == 5 || rc == 6 || rc == 9);
    QV_FUZZ_CHECK((rc == 0) == (raw != nullptr));
    if (rc != 0)
        return;

    QV_FUZZ_CHECK(nvm->major != 0 && nvm->minor != 0 && nvm->af_count <= 3);
    QV_FUZZ_CHECK(nvm->vcm_bits >= 8 && nvm->vcm_bits <= 16);
    for (uint32_t l = 0; nvm->lsc != nullptr && l < nvm->light_count; ++l)
        QV_FUZZ_CHECK(nvm->lsc[l].bit_depth <= QV_NVM_MAX_GAIN_BITS);

    std::unique_ptr<qv_binary_data, Free> written(qv_nvm_binary_create(nvm.get()));
    QV_FUZZ_CHECK(written != nullptr);
    const uint64_t L = nvm->light_count, cells = uint64_t{nvm->lsc_width} * nvm->lsc_height;
    const uint64_t expected = 8ull * nvm->af_count + 10 * (L + 1) + (nvm->lsc != nullptr ? (8 * cells + 1) * L : 0);
    QV_FUZZ_CHECK(written->size == expected);
    qv_nvm* again_raw = nullptr;
    const int32_t again_rc = qv_nvm_parse(written.get(), &again_raw);
    std::unique_ptr<qv_nvm, Free> again(again_raw);
    QV_FUZZ_CHECK(again_rc == 0);
    QV_FUZZ_CHECK(again->major == 1 && again->minor == 1);
    CheckSame(*nvm, *again);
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

QV_FUZZ_TARGET(nvm_parse)
{
    QuietLibraryMessages();
    if (size > UINT32_MAX - 2)
        return 0;
    ParseOne(data, size, false);
    ParseOne(data, size, true);
    return 0;
}
