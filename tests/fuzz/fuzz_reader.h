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
    // Little-endian; each call is its own statement so the bytes are taken in order (the order
    // of the operands of | is not fixed), the same under every compiler.
    uint16_t u16()
    {
        const uint16_t lo = u8();
        return static_cast<uint16_t>(lo | u8() << 8);
    }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | uint32_t{u16()} << 16;
    }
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
