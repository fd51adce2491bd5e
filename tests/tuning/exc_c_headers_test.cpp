/*
 * Runs the C-compiled checks under GoogleTest; a result of 1, 2 or 3 tells which step failed.
 */
#include <gtest/gtest.h>

extern "C" int qv_exc_c_headers_call(void);

TEST(ExcCHeaders, UsableFromC)
{
    EXPECT_EQ(qv_exc_c_headers_call(), 0);
}
