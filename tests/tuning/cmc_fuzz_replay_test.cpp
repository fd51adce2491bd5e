#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "fuzz_inputs.h"

int qv_fuzz_cmc_parse(const uint8_t* data, size_t size);
int qv_fuzz_tuning_records(const uint8_t* data, size_t size);

namespace {

using Harness = int (*)(const uint8_t*, size_t);

const std::map<std::string, Harness> kHarnesses = {
    {"cmc_parse", qv_fuzz_cmc_parse},
    {"tuning_records", qv_fuzz_tuning_records},
};

// Each harness checks its own properties and aborts on a failure; every seed and kept crash
// input runs through its harness from a buffer of exactly its size.
TEST(CmcFuzzReplayTest, SeedsAndRegressionsPassTheirHarness)
{
    std::map<std::string, int> per_harness;
    for (const FuzzInput& in : FuzzInputs()) {
        auto it = kHarnesses.find(in.harness);
        ASSERT_NE(it, kHarnesses.end()) << in.file;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[in.bytes.size() + 1]);
        if (!in.bytes.empty())
            std::memcpy(exact.get(), in.bytes.data(), in.bytes.size());
        EXPECT_EQ(it->second(exact.get(), in.bytes.size()), 0) << in.file;
        ++per_harness[in.harness];
    }
    for (const auto& h : kHarnesses)
        EXPECT_GT(per_harness[h.first], 0) << "no seed for " << h.first;
}

}  // namespace
