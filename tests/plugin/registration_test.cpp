// Registration through the platform's regsvr32: every key of the three scripts, the type
// library and the proxy/stub entries appear, and all of them go again on unregistration.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include "AdvCI.h"
#include "plugin_paths.h"
#include "support/registry_probe.h"

using TestSupport::KeyExists;
using TestSupport::ReadValue;

namespace {

const wchar_t kPluginClsid[] = L"CLSID\\{5CDB3151-134C-4622-8E44-FAA9158D2F4C}";
const wchar_t kKsClsid[] = L"CLSID\\{FEB9695C-C7DF-4D40-8019-00FA047288FF}";
const wchar_t kMediaInterface[] =
    L"SYSTEM\\CurrentControlSet\\Control\\MediaInterfaces\\{FEB9695C-C7DF-4D40-8019-00FA047288FF}";
const wchar_t kTypeLib[] = L"TypeLib\\{B9203556-CFBB-4023-87C9-E42A86BD48B3}";
const GUID kLibId = {0xb9203556, 0xcfbb, 0x4023, {0x87, 0xc9, 0xe4, 0x2a, 0x86, 0xbd, 0x48, 0xb3}};

std::wstring Lower(std::wstring s)
{
    CharLowerBuffW(&s[0], static_cast<DWORD>(s.size()));
    return s;
}

std::wstring Text(HKEY root, const std::wstring& key, const std::wstring& value = L"")
{
    return ReadValue(root, key, value).Text();
}

const wchar_t* const kInterfaceKeys[] = {
    L"Interface\\{E3AA60BE-6C7C-4CBF-8C76-ABE34432F817}",  // IAdvCIExtension
    L"Interface\\{826230C0-DB5C-43D3-AE9A-7E767B06E6CB}",  // IAdvCIExtControl
    L"Interface\\{CD04B478-169B-40AA-91D2-E0C4E041C703}",  // IAdvCIAEControl
    L"Interface\\{C342FB70-CDED-46EF-8F18-D2A2F7E9F9A8}",  // IAdvCIAWBControl
    L"Interface\\{4AAD740B-C637-4319-96AC-3071B589010B}",  // IAdvCIAFControl
    L"Interface\\{79F954AA-DBAC-440F-9C89-5F74B37A046C}",  // IAdvCIFlashControl
    L"Interface\\{B925C6BB-5CC3-40F0-B275-4124029D4E7E}",  // IAdvCITuningControl
};

void ExpectRegistered(const std::wstring& dll)
{
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kPluginClsid), L"Plugin Class");
    EXPECT_EQ(Lower(Text(HKEY_CLASSES_ROOT, std::wstring(kPluginClsid) + L"\\InprocServer32")), Lower(dll));
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::wstring(kPluginClsid) + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::wstring(kPluginClsid) + L"\\TypeLib"),
              L"{B9203556-CFBB-4023-87C9-E42A86BD48B3}");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::wstring(kPluginClsid) + L"\\Version"), L"1.0");

    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"CIPluginLib.KSPlugin.1"), L"KSPlugin Class");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"CIPluginLib.KSPlugin.1\\CLSID"), L"{FEB9695C-C7DF-4d40-8019-00FA047288FF}");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"CIPluginLib.KSPlugin"), L"KSPlugin Class");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"CIPluginLib.KSPlugin\\CLSID"), L"{FEB9695C-C7DF-4d40-8019-00FA047288FF}");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"CIPluginLib.KSPlugin\\CurVer"), L"CIPluginLib.KSPlugin.1");

    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kKsClsid), L"KSPlugin Class");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::wstring(kKsClsid) + L"\\ProgID"), L"CIPluginLib.KSPlugin.1");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::wstring(kKsClsid) + L"\\VersionIndependentProgID"), L"CIPluginLib.KSPlugin");
    EXPECT_EQ(Lower(Text(HKEY_CLASSES_ROOT, std::wstring(kKsClsid) + L"\\InprocServer32")), Lower(dll));
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::wstring(kKsClsid) + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::wstring(kKsClsid) + L"\\TypeLib"), L"{B9203556-CFBB-4023-87C9-E42A86BD48B3}");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::wstring(kKsClsid) + L"\\Version"), L"1.0");

    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kMediaInterface), L"Vemor Camera Imaging Control plug-in");
    auto iid = ReadValue(HKEY_LOCAL_MACHINE, kMediaInterface, L"IID");
    EXPECT_EQ(iid.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(iid.bytes, std::vector<BYTE>(16, 0));

    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(kTypeLib) + L"\\1.0"));
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, &lib), S_OK);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IAdvCIExtension, &info), S_OK);
    if (info)
        info->Release();
    info = nullptr;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IAdvCIExtControl, &info), S_OK);
    if (info)
        info->Release();
    lib->Release();

    for (const wchar_t* key : kInterfaceKeys)
        EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(key) + L"\\ProxyStubClsid32")) << key;
}

void ExpectUnregistered()
{
    for (const wchar_t* key : {kPluginClsid, kKsClsid, L"CIPluginLib.KSPlugin.1", L"CIPluginLib.KSPlugin", kTypeLib})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMediaInterface));
    // The parent keys of the media interface are shared with the system and stay.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\MediaInterfaces"));
    for (const wchar_t* key : kInterfaceKeys)
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(Registration, Regsvr32RegistersEveryKeyAndUnregistersThemAll)
{
    const std::wstring dll = TestSupport::PluginDllPath();
    ASSERT_EQ(TestSupport::RunSystemProgram(L"regsvr32.exe /s \"" + dll + L"\""), 0);
    ExpectRegistered(dll);
    ASSERT_EQ(TestSupport::RunSystemProgram(L"regsvr32.exe /u /s \"" + dll + L"\""), 0);
    ExpectUnregistered();
}

TEST_F(Registration, DllInstallRegistersAndUninstallRemoves)
{
    const std::wstring dll = TestSupport::PluginDllPath();
    HMODULE module = LoadLibraryW(dll.c_str());
    ASSERT_NE(module, nullptr);
    using InstallFn = HRESULT(WINAPI*)(BOOL, LPCWSTR);
    auto install = reinterpret_cast<InstallFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllInstall")));
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install(TRUE, L"ignored"), S_OK);
    ExpectRegistered(dll);
    EXPECT_EQ(install(FALSE, nullptr), S_OK);
    ExpectUnregistered();
    FreeLibrary(module);
}

TEST_F(Registration, UnregisteringAnUnregisteredServerSucceeds)
{
    HMODULE module = LoadLibraryW(TestSupport::PluginDllPath().c_str());
    ASSERT_NE(module, nullptr);
    using EntryFn = HRESULT(WINAPI*)();
    auto unregister = reinterpret_cast<EntryFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    ASSERT_NE(unregister, nullptr);
    EXPECT_EQ(unregister(), S_OK);
    EXPECT_EQ(unregister(), S_OK);
    ExpectUnregistered();
    FreeLibrary(module);
}

}  // namespace
