// The camera settings reader against the prefix's real registry, and the clock.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/camera_registry.h"
#include "plugin/clock.h"
#include "support/ci_condition.h"

namespace {

const wchar_t kKey[] = L"SOFTWARE\\Vemor\\Camera";
const DWORD kDefault = 0xA5A5A5A5;

bool CameraKeyExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Writes test values under the camera key and removes them again; the key itself goes only
// when this fixture created it.
class CameraRegistry : public testing::Test {
protected:
    void SetUp() override { keyExisted_ = CameraKeyExists(); }
    void TearDown() override
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
            for (const auto& name : written_)
                RegDeleteValueW(key, name.c_str());
            RegCloseKey(key);
        }
        if (!keyExisted_)
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0);
    }
    void Write(const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        written_.push_back(name);
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    bool keyExisted_ = false;
    std::vector<std::wstring> written_;
};

TEST_F(CameraRegistry, AbsentKeyKeepsTheDefault)
{
    if (keyExisted_)
        QV_SKIP_OUTSIDE_CI("the camera key exists in this prefix");
    DWORD value = kDefault;
    EXPECT_FALSE(ReadCameraRegistryValue(L"DumpPreview", &value));
    EXPECT_EQ(value, kDefault);
}

TEST_F(CameraRegistry, ValuesAndFailures)
{
    const DWORD zero = 0;
    const DWORD seven = 7;
    const ULONGLONG wide = 0x1122334455667788ull;
    const BYTE shortValue[2] = {0x34, 0x12};
    const wchar_t text[] = L"1";  // 4 bytes with its terminator
    Write(L"QvTestZero", REG_DWORD, &zero, sizeof(zero));
    Write(L"QvTestSeven", REG_DWORD, &seven, sizeof(seven));
    Write(L"QvTestQword", REG_QWORD, &wide, sizeof(wide));
    Write(L"QvTestShort", REG_BINARY, shortValue, sizeof(shortValue));
    Write(L"QvTestText", REG_SZ, text, sizeof(text));

    const struct {
        const wchar_t* name;
        bool found;
        DWORD value;
    } cases[] = {
        {L"QvTestZero", true, 0},
        {L"QvTestSeven", true, 7},
        {L"QvTestAbsent", false, kDefault},
        // Longer than 4 bytes: refused, and the platform's partial copy never reaches the caller.
        {L"QvTestQword", false, kDefault},
        // Shorter: only its own bytes change.
        {L"QvTestShort", true, 0xA5A51234},
        // The stored type is not checked: the text's bytes are taken as they are.
        {L"QvTestText", true, 0x00000031},
    };
    for (const auto& c : cases) {
        DWORD value = kDefault;
        EXPECT_EQ(ReadCameraRegistryValue(c.name, &value), c.found) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    EXPECT_FALSE(ReadCameraRegistryValue(L"QvTestSeven", nullptr));
}

TEST(Clock, TwoReadingsTenMillisecondsApart)
{
    double first = GetTimeSeconds();
    Sleep(10);
    double second = GetTimeSeconds();
    EXPECT_GE(second - first, 0.009);
    EXPECT_LT(second - first, 1.0);
}

TEST(Clock, TickFallbackKeepsMilliseconds)
{
    const struct {
        uint64_t ms;
        double seconds;
    } cases[] = {
        {0, 0.0},
        {1500, 1.5},
        // Past 2^24 ms (4.7 hours) a single-precision conversion would give 16777.216.
        {16777217, 16777.217},
        {4000000000001ull, 4000000000.001},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TickCountToSeconds(c.ms), c.seconds) << c.ms;
}

}  // namespace
