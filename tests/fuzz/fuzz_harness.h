// Shared frame of the fuzz harnesses. Each harness is a function qv_fuzz_<name>; the fuzz build
// wraps it in LLVMFuzzerTestOneInput, the unit tests call it directly to replay the seed corpus
// and the kept crash inputs.
#ifndef QV_TESTS_FUZZ_HARNESS_H
#define QV_TESTS_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define QV_FUZZ_CHECK(cond)                                                          \
    do {                                                                             \
        if (!(cond)) {                                                               \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

#if defined(QV_FUZZ_REPLAY)
#define QV_FUZZ_ENTRY(name)
#else
// The printer writes to standard output; a fuzz run does not want it.
#define QV_FUZZ_ENTRY(name)                                                          \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                               \
    {                                                                                \
        if (std::freopen("/dev/null", "w", stdout) == nullptr)                       \
            std::abort();                                                            \
        return 0;                                                                    \
    }                                                                                \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)          \
    {                                                                                \
        return qv_fuzz_##name(data, size);                                           \
    }
#endif

#define QV_FUZZ_TARGET(name)                                   \
    int qv_fuzz_##name(const uint8_t* data, size_t size);      \
    QV_FUZZ_ENTRY(name)                                        \
    int qv_fuzz_##name(const uint8_t* data, size_t size)

namespace qv_fuzz {

inline uint32_t Load32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint16_t Load16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline volatile uint32_t g_sink;

// Reads every byte of n at p, so that the sanitizers see a kept array that is shorter than it says.
inline void Touch(const void* p, uint64_t n)
{
    if (n == 0)
        return;
    QV_FUZZ_CHECK(p != nullptr);
    const uint8_t* b = static_cast<const uint8_t*>(p);
    uint32_t s = 0;
    for (uint64_t i = 0; i < n; ++i)
        s += b[i];
    g_sink = s;
}

}  // namespace qv_fuzz

#endif
