#include <gtest/gtest.h>

#include "platform/com/registrar.h"
#include "support/registry_probe.h"

using Com::Registrar;
using TestSupport::DeleteTree;
using TestSupport::KeyExists;
using TestSupport::ReadValue;

namespace {

const wchar_t kBase[] = L"Software\\QvRegistrarTest";

class RegistrarTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteTree(HKEY_CURRENT_USER, kBase); }
    void TearDown() override { DeleteTree(HKEY_CURRENT_USER, kBase); }
    static std::wstring Path(const std::wstring& rest) { return std::wstring(kBase) + L"\\" + rest; }
};

TEST_F(RegistrarTest, RegistersKeysValuesAndReplacementsThenRemovesThem)
{
    Registrar r;
    r.AddReplacement(L"MODULE", L"C:\\x\\VemorCameraPlugin64.dll");
    r.AddReplacement(L"APPID", L"{325A0631-E4A1-424B-AA96-C57E2600CCA4}");
    const std::wstring script =
        L"HKCU { NoRemove Software { NoRemove QvRegistrarTest {\n"
        L"  ForceRemove Server = s 'Plugin Class' {\n"
        L"    InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Both' }\n"
        L"    val AppID = s '%appid%'\n"
        L"    val Count = d '0x10'\n"
        L"    val Plain = d 42\n"
        L"    val IID = b '00000000000000000000000000000000'\n"
        L"    val Many = m 'one\\0two'\n"
        L"    Quoted = s 'it''s 100%% done'\n"
        L"    {5CDB3151-134C-4622-8E44-FAA9158D2F4C} = s 'By class id'\n"
        L"  }\n"
        L"} } }";
    ASSERT_EQ(r.StringRegister(script), S_OK);

    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Path(L"Server"), L"").Text(), L"Plugin Class");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Path(L"Server\\InprocServer32"), L"").Text(),
              L"C:\\x\\VemorCameraPlugin64.dll");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Path(L"Server\\InprocServer32"), L"ThreadingModel").Text(), L"Both");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Path(L"Server"), L"AppID").Text(),
              L"{325A0631-E4A1-424B-AA96-C57E2600CCA4}");
    auto count = ReadValue(HKEY_CURRENT_USER, Path(L"Server"), L"Count");
    ASSERT_EQ(count.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(count.bytes.data()), 16u);
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(ReadValue(HKEY_CURRENT_USER, Path(L"Server"), L"Plain").bytes.data()),
              42u);
    auto iid = ReadValue(HKEY_CURRENT_USER, Path(L"Server"), L"IID");
    EXPECT_EQ(iid.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(iid.bytes, std::vector<BYTE>(16, 0));
    auto many = ReadValue(HKEY_CURRENT_USER, Path(L"Server"), L"Many");
    EXPECT_EQ(many.type, static_cast<DWORD>(REG_MULTI_SZ));
    const wchar_t expectMany[] = L"one\0two\0";
    EXPECT_EQ(many.bytes.size(), sizeof(expectMany));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Path(L"Server\\Quoted"), L"").Text(), L"it's 100% done");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Path(L"Server\\{5CDB3151-134C-4622-8E44-FAA9158D2F4C}"), L"").Text(),
              L"By class id");

    ASSERT_EQ(r.StringUnregister(script), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(L"Server")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kBase));  // NoRemove
}

TEST_F(RegistrarTest, ForceRemoveClearsOldContentAndDeleteRemovesAKey)
{
    Registrar r;
    ASSERT_EQ(r.StringRegister(L"HKCU { NoRemove Software { NoRemove QvRegistrarTest {"
                               L" Stale { Child = s 'old' } Doomed { X = s 'x' } } } }"),
              S_OK);
    ASSERT_EQ(r.StringRegister(L"HKCU { NoRemove Software { NoRemove QvRegistrarTest {"
                               L" ForceRemove Stale = s 'new' Delete Doomed } } }"),
              S_OK);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Path(L"Stale"), L"").Text(), L"new");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(L"Stale\\Child")));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(L"Doomed")));
}

TEST_F(RegistrarTest, UnregisterKeepsKeysThatHoldForeignSubkeys)
{
    Registrar r;
    const std::wstring script = L"HKCU { NoRemove Software { NoRemove QvRegistrarTest { Shared { val Ours = s 'a' } } } }";
    ASSERT_EQ(r.StringRegister(script), S_OK);
    ASSERT_EQ(r.StringRegister(L"HKCU { NoRemove Software { NoRemove QvRegistrarTest { Shared { Theirs } } } }"), S_OK);
    ASSERT_EQ(r.StringUnregister(script), S_OK);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path(L"Shared\\Theirs")));
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, Path(L"Shared"), L"Ours").found);
}

TEST_F(RegistrarTest, UnregisterOfAbsentKeysSucceeds)
{
    Registrar r;
    EXPECT_EQ(r.StringUnregister(L"HKCU { NoRemove Software { NoRemove QvRegistrarTest { Gone { Deeper } } } }"), S_OK);
}

TEST_F(RegistrarTest, MalformedScriptsFailAndWriteNothing)
{
    // Inside HKCU\Software\QvRegistrarTest unless the case is about the outer structure.
    const std::wstring in = L"HKCU { NoRemove Software { NoRemove QvRegistrarTest { ";
    const std::wstring out = L" } } }";
    const std::wstring kScripts[] = {
        in + L"A = s 'x'" + out + L" }",                 // extra close
        in + L"A = s 'x' } }",                           // missing close
        in + L"A = s 'unterminated" + out,
        in + L"A = q 'x'" + out,                         // unknown type
        in + L"A = s unquoted" + out,
        in + L"A { val V = d 'x1' }" + out,
        in + L"A { val V = d 4294967296 }" + out,
        in + L"A { val V = b '0' }" + out,
        in + L"A { val V = b 'zz' }" + out,
        in + L"A { val = s 'x' }" + out,                 // value without a name
        in + L"A = s '%UNKNOWN%'" + out,
        in + L"A = s '%OPEN'" + out,
        in + L"ForceRemove" + out,
        in + L"'' = s 'x'" + out,                        // empty key name
        in + L"A =" + out,
        L"HKCU { val V = s 'x' }",                       // value outside any key
        L"HKXX { A }",
        L"HKCU A",
        L"{ }",
    };
    for (const std::wstring& script : kScripts) {
        Registrar r;
        r.AddReplacement(L"MODULE", L"m");
        EXPECT_EQ(r.StringRegister(script), Com::kScriptSyntaxError) << testing::PrintToString(script);
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kBase)) << testing::PrintToString(script);
        EXPECT_EQ(r.StringUnregister(script), Com::kScriptSyntaxError);
    }
}

TEST_F(RegistrarTest, ReplacementValuesCannotChangeTheScriptStructure)
{
    Registrar r;
    r.AddReplacement(L"MODULE", L"x' } Injected = s 'y");
    ASSERT_EQ(r.StringRegister(L"HKCU { NoRemove Software { NoRemove QvRegistrarTest { A = s '%MODULE%' } } }"), S_OK);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Path(L"A"), L"").Text(), L"x' } Injected = s 'y");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(L"Injected")));
}

TEST_F(RegistrarTest, NestingBeyondTheLimitIsRefused)
{
    std::wstring script = L"HKCU { NoRemove Software { NoRemove QvRegistrarTest { ";
    for (int i = 0; i < 40; ++i)
        script += L"K { ";
    for (int i = 0; i < 40; ++i)
        script += L"} ";
    script += L"} } }";
    Registrar r;
    EXPECT_EQ(r.StringRegister(script), Com::kScriptSyntaxError);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kBase));
}

TEST_F(RegistrarTest, EmptyScriptAndEmptyRootBlockDoNothing)
{
    Registrar r;
    std::vector<Com::RegRoot> roots;
    EXPECT_EQ(r.Parse(L"", &roots), S_OK);
    EXPECT_TRUE(roots.empty());
    EXPECT_EQ(r.Parse(L"HKCR\r\n{\r\n}\r\n", &roots), S_OK);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_TRUE(roots[0].keys.empty());
}

}  // namespace
