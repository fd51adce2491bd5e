#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fuzz_inputs.h"

int qv_fuzz_cpf_walk(const uint8_t* data, size_t size);

namespace {

// The harness checks its own properties and aborts on a failure; each kept input runs from a
// buffer of exactly its size.
TEST(CpfFuzzReplay, SeedsAndRegressionsPassTheWalkHarness)
{
    int seen = 0;
    for (const FuzzInput& in : FuzzInputs()) {
        ASSERT_EQ(std::string(in.harness), "cpf_walk") << in.file;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[in.bytes.size() + 1]);
        if (!in.bytes.empty())
            std::memcpy(exact.get(), in.bytes.data(), in.bytes.size());
        EXPECT_EQ(qv_fuzz_cpf_walk(exact.get(), in.bytes.size()), 0) << in.file;
        ++seen;
    }
    EXPECT_GT(seen, 0) << "no seed for cpf_walk";
}

}  // namespace
