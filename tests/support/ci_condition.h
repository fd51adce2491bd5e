// Conditions the CI machine must provide. A test that needs one skips where it is missing on a
// developer's machine, and fails in CI (.ci/run sets QV_CI), where a missing condition would
// otherwise leave the test silently not run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace qvtest {

inline bool InCi()
{
    const char* v = std::getenv("QV_CI");
    return v != nullptr && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
}

}  // namespace qvtest

// Ends the test: a skip, or in CI a failure that names the missing condition.
#define QV_SKIP_OUTSIDE_CI(reason)                                       \
    do {                                                                 \
        if (qvtest::InCi()) {                                            \
            GTEST_FAIL() << reason << " (CI must provide this)";         \
        } else {                                                         \
            GTEST_SKIP() << reason;                                      \
        }                                                                \
    } while (0)
