// A byte reader over a fuzz input that answers 0 once the input runs out, so that every input,
// however short, is a complete case.
#ifndef QV_TESTS_FUZZ_READER_H
#define QV_TESTS_FUZZ_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv_fuzz {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t u8()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return uint32_t{u16()} | uint32_t{u16()} << 16; }
    // n bytes of the input (zeros past its end) in a buffer of exactly that size.
    std::vector<uint8_t> bytes(size_t count)
    {
        std::vector<uint8_t> out(count);
        size_t take = count < n ? count : n;
        if (take > 0)
            std::memcpy(out.data(), p, take);
        p += take;
        n -= take;
        return out;
    }
};

}  // namespace qv_fuzz

#endif
