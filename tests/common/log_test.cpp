/*
 * Checks where qv_log sends each level, with callbacks installed and without, and which text
 * qv_log_strerror gives for a code. The callbacks append to g_seen through Record, so one string
 * comparison covers text, tag and order of calls. The fixture empties that string before a test
 * and removes the callbacks after it; the stream test depends on this, as it does not call
 * qv_log_init itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qv/qv_log.h"

namespace {

std::string g_seen;

void Record(const char* tag, const char* format, va_list args)
{
    char text[256];
    vsnprintf(text, sizeof(text), format, args);
    g_seen += tag;
    g_seen += text;
    // The separator marks the end of one call, so a newline added by the logger would show before
    // it.
    g_seen += '|';
}
void OnDebug(const char* f, va_list a) { Record("D:", f, a); }
void OnError(const char* f, va_list a) { Record("E:", f, a); }
void OnInfo(const char* f, va_list a) { Record("I:", f, a); }

class LogSink : public ::testing::Test {
protected:
    void SetUp() override { g_seen.clear(); }
    void TearDown() override { qv_log_deinit(); }
};

TEST_F(LogSink, CallbacksGetEachLevelWithoutAddedNewline)
{
    // The structure's order is debug, error, info, while the levels run 0 error, 1 debug, 2 info.
    qv_log_env env{OnDebug, OnError, OnInfo};
    ASSERT_EQ(qv_log_init(&env), 0);
    qv_log(0, "e%d", 1);
    qv_log(1, "d%s", "x");
    qv_log(2, "i%u", 7u);
    qv_log(3, "never");
    qv_log(-1, "never");
    EXPECT_EQ(g_seen, "E:e1|D:dx|I:i7|");
}

TEST_F(LogSink, NullCallbackDropsItsLevelWithoutFallingBackToStreams)
{
    qv_log_env env{OnDebug, nullptr, nullptr};
    ASSERT_EQ(qv_log_init(&env), 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    qv_log(0, "dropped error");
    qv_log(2, "dropped info");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_seen, "");
}

TEST_F(LogSink, SecondInitReplacesTheCallbacks)
{
    // Had this set stayed in force, its null error callback would have dropped "now".
    qv_log_env first{nullptr, nullptr, nullptr};
    qv_log_env second{nullptr, OnError, nullptr};
    ASSERT_EQ(qv_log_init(&first), 0);
    ASSERT_EQ(qv_log_init(&second), 0);
    qv_log(0, "now");
    EXPECT_EQ(g_seen, "E:now|");
}

TEST_F(LogSink, WithoutCallbacksErrorsGoToStderrOthersToStdoutEachWithNewline)
{
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    qv_log(0, "bad %d", 8);
    qv_log(1, "debug");
    qv_log(2, "info");
    qv_log(3, "never");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "debug\ninfo\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad 8\n");
}

TEST(LogStrerror, TextsOfTheResultCodes)
{
    const struct { uint32_t code; const char* text; } cases[] = {
        {0, "No error."},        {2, "General error."},   {4, "Out of memory."},
        {8, "Corrupted data."},  {16, "Error in code."},  {32, "Invalid argument for a function."},
        {1, "Undefined error."}, {3, "Undefined error."}, {0xFFFFFFFFu, "Undefined error."},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(qv_log_strerror(c.code), c.text) << c.code;
}

}  // namespace
