// The registry wrapper: type-checked reads with termination inside the buffer, walking down
// a path, keeping the old key on a failed open.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "encode/vmq_registry_key.h"
#include "tests/encode/vmq_fixture.h"

namespace {

const wchar_t kTestKey[] = L"Software\\Vemor\\Pixmor\\RegistryKeyTest";

// Stores the bytes as given: the registry API would add the terminator a writer left out.
void SetRawValue(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    struct CountedString {
        USHORT Length;
        USHORT MaximumLength;
        PWSTR Buffer;
    };
    using SetValueKeyFn = LONG(NTAPI*)(HANDLE, CountedString*, ULONG, ULONG, PVOID, ULONG);
    auto setValue = reinterpret_cast<SetValueKeyFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
    ASSERT_NE(setValue, nullptr);
    CountedString n = {USHORT(wcslen(name) * sizeof(wchar_t)), USHORT(wcslen(name) * sizeof(wchar_t)),
                       const_cast<PWSTR>(name)};
    ASSERT_EQ(setValue(key, &n, 0, type, const_cast<void*>(data), size), 0);
}

class VmqRegistryKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::DeleteTree(HKEY_CURRENT_USER, kTestKey);
        HKEY k = VmqTest::CreateKey(HKEY_CURRENT_USER, std::wstring(kTestKey) + L"\\Child\\Grandchild");
        VmqTest::SetDword(k, L"Number", 42);
        RegCloseKey(k);
        k = VmqTest::CreateKey(HKEY_CURRENT_USER, kTestKey);
        // Stored without terminators, as any writer may do.
        SetRawValue(k, L"Text", REG_SZ, L"abcd", 8);
        SetRawValue(k, L"Multi", REG_MULTI_SZ, L"ab\0cd", 10);
        VmqTest::SetDword(k, L"Number", 7);
        RegCloseKey(k);
        VmqTest::CreateKey(HKEY_CURRENT_USER, std::wstring(kTestKey) + L"\\Second");
    }
    void TearDown() override { TestSupport::DeleteTree(HKEY_CURRENT_USER, kTestKey); }
};

TEST_F(VmqRegistryKey, StringsAreTerminatedInsideTheBuffer)
{
    VMQ::RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kTestKey, VMQ::kRegistryRead));
    const struct {
        const char* name;
        const wchar_t* value;
        DWORD type;
        DWORD capacity;  // bytes
        bool ok;
        const wchar_t* text;  // what the buffer holds up to its first zero
    } cases[] = {
        {"room for the terminator", L"Text", REG_SZ, 12, true, L"abcd"},
        {"exactly filled: the last character gives way", L"Text", REG_SZ, 8, true, L"abc"},
        {"too small for the data", L"Text", REG_SZ, 6, false, nullptr},
        {"wrong type", L"Text", REG_DWORD, 12, false, nullptr},
        {"multi-string with room for two terminators", L"Multi", REG_MULTI_SZ, 16, true, L"ab"},
        {"multi-string exactly filled", L"Multi", REG_MULTI_SZ, 10, true, L"ab"},
        {"missing value", L"Absent", REG_SZ, 12, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t buffer[8];
        std::memset(buffer, 0x55, sizeof(buffer));
        DWORD size = c.capacity;
        EXPECT_EQ(key.Query(c.value, c.type, buffer, &size), c.ok);
        if (c.ok && c.text) {
            EXPECT_STREQ(buffer, c.text);
        }
    }
    // The exactly filled multi-string keeps "ab", a zero, then "c" and two zeros at its end.
    wchar_t multi[5];
    DWORD size = sizeof(multi);
    ASSERT_TRUE(key.Query(L"Multi", REG_MULTI_SZ, multi, &size));
    EXPECT_EQ(multi[3], L'\0');
    EXPECT_EQ(multi[4], L'\0');
    EXPECT_EQ(multi[2], L'\0');
    DWORD number = 0;
    size = sizeof(number);
    EXPECT_TRUE(key.Query(L"Number", REG_DWORD, &number, &size));
    EXPECT_EQ(number, 7u);
}

TEST_F(VmqRegistryKey, WalksDownAPathAndKeepsItsKeyOnAFailedOpen)
{
    VMQ::RegistryKey key;
    EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, L"Software\\Vemor\\Pixmor\\NoSuchKey", VMQ::kRegistryRead));
    EXPECT_EQ(key.Handle(), nullptr);
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kTestKey, VMQ::kRegistryRead));
    DWORD count = 0;
    ASSERT_TRUE(key.QueryInfo(&count));
    EXPECT_EQ(count, 2u);
    wchar_t name[256];
    DWORD length = 256;
    ASSERT_TRUE(key.EnumKey(0, name, &length));
    EXPECT_STREQ(name, L"Child");
    length = 256;
    EXPECT_FALSE(key.EnumKey(2, name, &length));

    EXPECT_FALSE(key.Open(key, L"Missing", VMQ::kRegistryRead));
    DWORD number = 0, size = sizeof(number);
    ASSERT_TRUE(key.Query(L"Number", REG_DWORD, &number, &size)) << "still the key it had";
    EXPECT_EQ(number, 7u);
    ASSERT_TRUE(key.Open(key, L"Child", VMQ::kRegistryRead));
    ASSERT_TRUE(key.Open(key, L"Grandchild", VMQ::kRegistryRead));
    size = sizeof(number);
    ASSERT_TRUE(key.Query(L"Number", REG_DWORD, &number, &size));
    EXPECT_EQ(number, 42u);
    key.Release();
    EXPECT_EQ(key.Handle(), nullptr);
    EXPECT_FALSE(key.QueryInfo(&count));
}

}  // namespace
