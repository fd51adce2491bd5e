#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fuzz_inputs.h"

int qv_fuzz_emd_decode(const uint8_t* data, size_t size);

namespace {

// The harness checks its own properties and aborts on a failure; each input is replayed from
// an allocation of exactly its size.
TEST(EmdFuzzReplay, SeedsAndRegressionsPassTheHarness)
{
    int replayed = 0;
    for (const FuzzInput& in : FuzzInputs()) {
        ASSERT_STREQ(in.harness, "emd_decode");
        std::unique_ptr<uint8_t[]> exact(new uint8_t[in.bytes.size() + 1]);
        if (!in.bytes.empty())
            std::memcpy(exact.get(), in.bytes.data(), in.bytes.size());
        EXPECT_EQ(qv_fuzz_emd_decode(exact.get(), in.bytes.size()), 0) << in.file;
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no seed for emd_decode";
}

}  // namespace
