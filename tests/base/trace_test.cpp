#include <gtest/gtest.h>

#include "base/trace.h"

namespace {

TEST(TraceProvider, RegistersOnceAndUnregistersEverything)
{
    ASSERT_EQ(Trace::Register(GetModuleHandleW(nullptr)), static_cast<ULONG>(ERROR_SUCCESS));
    EXPECT_TRUE(Trace::IsRegistered());
    EXPECT_EQ(Trace::Register(GetModuleHandleW(nullptr)), static_cast<ULONG>(ERROR_SUCCESS));
    // No controller has enabled the provider: records cost a test and write nothing.
    EXPECT_FALSE(Trace::Enabled(Trace::kError, 0));
    Trace::Write(Trace::kError, 0, "not enabled %d", 1);
    Trace::UnregisterAll();
    EXPECT_FALSE(Trace::IsRegistered());
    Trace::UnregisterAll();
}

}  // namespace
