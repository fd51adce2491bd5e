#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "fuzz_inputs.h"

int qv_fuzz_container_walk(const uint8_t* data, size_t size);
int qv_fuzz_mknt_to_mkn(const uint8_t* data, size_t size);
int qv_fuzz_change_endianness(const uint8_t* data, size_t size);
int qv_fuzz_enum_parse(const uint8_t* data, size_t size);

namespace {

using Harness = int (*)(const uint8_t*, size_t);

const std::map<std::string, Harness> kHarnesses = {
    {"container_walk", qv_fuzz_container_walk},
    {"mknt_to_mkn", qv_fuzz_mknt_to_mkn},
    {"change_endianness", qv_fuzz_change_endianness},
    {"enum_parse", qv_fuzz_enum_parse},
};

// Each harness checks its own properties and aborts on a failure; here every kept input runs
// through its harness from a buffer of exactly its size.
TEST(FuzzReplayTest, SeedsAndRegressionsPassTheirHarness)
{
    ASSERT_FALSE(FuzzInputs().empty());
    std::map<std::string, int> per_harness;
    for (const FuzzInput& in : FuzzInputs()) {
        auto it = kHarnesses.find(in.harness);
        ASSERT_NE(it, kHarnesses.end()) << in.file;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[in.bytes.size()]);
        if (!in.bytes.empty())
            std::memcpy(exact.get(), in.bytes.data(), in.bytes.size());
        testing::internal::CaptureStdout();  // the printer's output
        EXPECT_EQ(it->second(exact.get(), in.bytes.size()), 0) << in.file;
        testing::internal::GetCapturedStdout();
        ++per_harness[in.harness];
    }
    for (const auto& h : kHarnesses)
        EXPECT_GT(per_harness[h.first], 0) << "no seed for " << h.first;
}

}  // namespace
