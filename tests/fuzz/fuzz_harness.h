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

#endif
