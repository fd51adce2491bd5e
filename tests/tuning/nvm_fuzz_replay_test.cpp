/*
 * Replays fuzz inputs as an ordinary test. Each input names a harness, kHarnesses turns the name
 * into a function, and that function runs on a heap copy of the bytes with its stderr output
 * captured. An unknown name ends the test at once, and a harness that got no input fails it at the
 * end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "fuzz_inputs.h"

int qv_fuzz_nvm_parse(const uint8_t* data, size_t size);
int qv_fuzz_nvm_convert(const uint8_t* data, size_t size);

namespace {

using Harness = int (*)(const uint8_t*, size_t);

const std::map<std::string, Harness> kHarnesses = {
    {"nvm_parse", qv_fuzz_nvm_parse},
    {"nvm_convert", qv_fuzz_nvm_convert},
};

// Each harness checks its own properties and aborts on a failure.
TEST(NvmFuzzReplay, SeedsAndRegressionsPassTheirHarness)
{
    std::map<std::string, int> per_harness;
    for (const FuzzInput& in : FuzzInputs()) {
        auto it = kHarnesses.find(in.harness);
        ASSERT_NE(it, kHarnesses.end()) << in.file;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[in.bytes.size() + 1]);
        if (!in.bytes.empty())
            std::memcpy(exact.get(), in.bytes.data(), in.bytes.size());
        testing::internal::CaptureStderr();  // the parser's messages
        EXPECT_EQ(it->second(exact.get(), in.bytes.size()), 0) << in.file;
        testing::internal::GetCapturedStderr();
        ++per_harness[in.harness];
    }
    // Indexing per_harness creates a zero for a harness that no input named, so the comparison
    // fails there and the gap is reported.
    for (const auto& h : kHarnesses)
        EXPECT_GT(per_harness[h.first], 0) << "no seed for " << h.first;
}

}  // namespace
