// Inputs of the fuzz harnesses kept in tests/fuzz (seed corpus and crash regressions) and the
// harnesses themselves, embedded at configure time for the replay tests.
#ifndef QV_TESTS_SUPPORT_FUZZ_REPLAY_H
#define QV_TESTS_SUPPORT_FUZZ_REPLAY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FuzzInput {
    const char* harness;
    const char* file;
    std::vector<uint8_t> bytes;
};

using FuzzHarness = int (*)(const uint8_t* data, size_t size);

const std::vector<FuzzInput>& FuzzInputs();
const std::map<std::string, FuzzHarness>& FuzzHarnesses();

#endif
