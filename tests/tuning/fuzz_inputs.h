// Inputs of the fuzz harnesses kept in tests/fuzz (seed corpus and crash regressions), embedded
// at configure time.
#ifndef QV_TESTS_TUNING_FUZZ_INPUTS_H
#define QV_TESTS_TUNING_FUZZ_INPUTS_H

#include <cstdint>
#include <vector>

struct FuzzInput {
    const char* harness;
    const char* file;
    std::vector<uint8_t> bytes;
};

const std::vector<FuzzInput>& FuzzInputs();

#endif
