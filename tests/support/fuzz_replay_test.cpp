#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "fuzz_replay.h"

namespace {

// Each harness checks its own properties and aborts on a failure; here every kept input runs
// through its harness from a buffer of exactly its size, so a read past the end is caught by
// the sanitizers.
TEST(FuzzReplay, SeedsAndRegressionsPassTheirHarness)
{
    std::map<std::string, int> per_harness;
    for (const FuzzInput& in : FuzzInputs()) {
        auto it = FuzzHarnesses().find(in.harness);
        ASSERT_NE(it, FuzzHarnesses().end()) << in.file;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[in.bytes.size()]);
        if (!in.bytes.empty())
            std::memcpy(exact.get(), in.bytes.data(), in.bytes.size());
        // The printers and parsers report on the standard streams.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(it->second(exact.get(), in.bytes.size()), 0) << in.file;
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        ++per_harness[in.harness];
    }
    for (const auto& h : FuzzHarnesses())
        EXPECT_GT(per_harness[h.first], 0) << "no seed for " << h.first;
}

}  // namespace
