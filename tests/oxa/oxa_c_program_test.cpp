/*
 * Runs the C caller under GoogleTest; 0 means no step failed.
 */
#include <gtest/gtest.h>

extern "C" int qv_test_oxa_c_program(void);

TEST(OxaCProgram, RunsAFrameThroughThePublicHeader)
{
    EXPECT_EQ(qv_test_oxa_c_program(), 0);
}
