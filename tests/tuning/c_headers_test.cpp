/*
 * Runs the C round trip under GoogleTest and expects 0.
 */
#include <gtest/gtest.h>

extern "C" int qv_c_headers_round_trip(void);

TEST(CHeadersTest, LibraryIsUsableFromC)
{
    EXPECT_EQ(qv_c_headers_round_trip(), 0);
}
