// Plugin storages: registry entries, plugin folders with "plugin.cfg", the default plugin next
// to a runtime.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "encode/vmq_plugin_storage.h"
#include "tests/encode/vmq_fixture.h"

namespace {

const uint32_t kApi = VMQ_MAKE_VERSION(1, 19);
const uint8_t kGuid[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

class VmqPlugins : public ::testing::Test {
protected:
    void SetUp() override { VmqTest::ClearVmqKeys(); }
    void TearDown() override { VmqTest::ClearVmqKeys(); }
};

enum Missing { kNone, kNoDefault, kNoGuid, kZeroVersion, kNoCodec };

void WritePlugin(HKEY root, const std::wstring& key, Missing missing, DWORD isDefault)
{
    HKEY k = VmqTest::CreateKey(root, key);
    VmqTest::SetDword(k, L"Type", 3);
    if (missing != kNoCodec)
        VmqTest::SetDword(k, L"CodecID", 0x4745504A);
    if (missing != kNoGuid)
        RegSetValueExW(k, L"GUID", 0, REG_BINARY, kGuid, sizeof(kGuid));
    VmqTest::SetString(k, L"Path", L"C:\\plugins\\jpeg64.dll");
    if (missing != kNoDefault)
        VmqTest::SetDword(k, L"Default", isDefault);
    VmqTest::SetDword(k, L"PluginVersion", missing == kZeroVersion ? 0 : 7);
    VmqTest::SetDword(k, L"APIVersion", 0x0113);  // 1.19
    RegCloseKey(k);
}

bool IsZero(const VMQ::PluginDescriptionRecord& r)
{
    static const VMQ::PluginDescriptionRecord zero = {};
    return std::memcmp(&r, &zero, sizeof(r)) == 0;
}

TEST_F(VmqPlugins, HiveRecordsSitAtTheirEnumerationIndex)
{
    // Subkeys enumerate in name order.
    const std::wstring base = VmqTest::kPluginKey;
    WritePlugin(HKEY_CURRENT_USER, base + L"\\A_whole", kNone, 1);
    WritePlugin(HKEY_CURRENT_USER, base + L"\\B_no_default", kNoDefault, 1);
    WritePlugin(HKEY_CURRENT_USER, base + L"\\C_no_guid", kNoGuid, 1);
    WritePlugin(HKEY_CURRENT_USER, base + L"\\D_zero_version", kZeroVersion, 1);
    WritePlugin(HKEY_CURRENT_USER, base + L"\\E_no_codec", kNoCodec, 0);

    VMQ::VMQPluginsInHive hive(0, nullptr, kApi);
    ASSERT_EQ(hive.Count(), 5u);
    const VMQ::PluginDescriptionRecord& a = hive[0];
    EXPECT_EQ(a.type, 3u);
    EXPECT_EQ(a.codecId, 0x4745504Au);
    EXPECT_EQ(std::memcmp(a.uid, kGuid, 16), 0);
    EXPECT_STREQ(a.path, L"C:\\plugins\\jpeg64.dll");
    EXPECT_EQ(a.isDefault, 1);
    EXPECT_EQ(a.pluginVersion, 7);
    EXPECT_EQ(a.apiMajor, 1);
    EXPECT_EQ(a.apiMinor, 19);
    EXPECT_EQ(a.inFolder, 0);
    EXPECT_TRUE(IsZero(hive[1])) << "without Default";
    EXPECT_TRUE(IsZero(hive[2])) << "without GUID";
    EXPECT_TRUE(IsZero(hive[3])) << "PluginVersion 0";
    EXPECT_EQ(hive[4].codecId, 0u) << "CodecID is optional";
    EXPECT_EQ(hive[4].isDefault, 0);
    EXPECT_EQ(hive[4].type, 3u);

    EXPECT_EQ(VMQ::VMQPluginsInHive(1, nullptr, kApi).Count(), 0u) << "nothing under the machine's key";
    EXPECT_EQ(VMQ::VMQPluginsInHive(2, nullptr, kApi).Count(), 0u) << "not a registry storage";
}

TEST_F(VmqPlugins, HiveUnderADispatchEntry)
{
    WritePlugin(HKEY_LOCAL_MACHINE, std::wstring(VmqTest::kDispatchKey) + L"\\Runtime1\\Plugin\\P", kNone, 0);
    VMQ::VMQPluginsInHive hive(1, L"Runtime1", kApi);
    ASSERT_EQ(hive.Count(), 1u);
    EXPECT_EQ(hive[0].pluginVersion, 7);
    EXPECT_EQ(VMQ::VMQPluginsInHive(1, L"Runtime2", kApi).Count(), 0u);
    EXPECT_EQ(VMQ::VMQPluginsInHive(0, L"Runtime1", kApi).Count(), 0u);
}

TEST_F(VmqPlugins, SubkeysBeyondTheCountReadEarlierAreLeftOut)
{
    const std::wstring base = VmqTest::kPluginKey;
    WritePlugin(HKEY_CURRENT_USER, base + L"\\A", kNone, 1);
    WritePlugin(HKEY_CURRENT_USER, base + L"\\B", kNone, 1);
    WritePlugin(HKEY_CURRENT_USER, base + L"\\C", kNone, 1);
    VMQ::RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, base.c_str(), VMQ::kRegistryRead));
    // As if two subkeys were added after a count of 1 was read.
    VMQ::VMQPluginsInHive hive(2, nullptr, kApi);
    hive.ReadEntries(key, 1);
    ASSERT_EQ(hive.Count(), 1u);
    EXPECT_EQ(hive[0].pluginVersion, 7);
}

TEST(VmqPluginFolders, ConfigFilesTable)
{
    VmqTest::TempFolder root(L"pluginfs");
    const struct {
        const wchar_t* folder;
        const char* config;  // nullptr: no plugin.cfg
    } folders[] = {
        {L"0123456789abcdef0123456789ABCDEF",
         "# jpeg\nPluginVersion=3\nAPIVersion=275\nFileName64=\"jpeg_plugin64.dll\"\n"},
        {L"0g23456789abcdef0123456789abcdef", "PluginVersion=3\nAPIVersion=275\nFileName64=\"a.dll\"\n"},
        {L"00000000000000000000000000000001", "PluginVersion=3\nAPIVersion=275\nFileName64=\"sub\\a.dll\"\n"},
        {L"00000000000000000000000000000002", "PluginVersion=3\nAPIVersion=275\nFileName64=a.dll\n"},
        {L"00000000000000000000000000000003", "PluginVersion=0\nAPIVersion=275\n"},
        {L"00000000000000000000000000000004", "PluginVersion=x\nAPIVersion=275\n"},
        {L"00000000000000000000000000000005", nullptr},
        {L"0123456789abcdef0123456789abcde", "PluginVersion=3\nAPIVersion=275\n"},  // 31 digits
    };
    for (const auto& f : folders) {
        std::wstring sub = root.Sub(f.folder);
        if (f.config)
            VmqTest::WriteFile(sub + L"plugin.cfg", f.config);
    }
    // A file, not a folder, with a 32-digit name.
    VmqTest::WriteFile(root.Path() + L"fedcba9876543210fedcba9876543210", "PluginVersion=3\n");

    VMQ::VMQPluginsInFS storage(kApi, root.Path());
    ASSERT_EQ(storage.Count(), 1u);
    const VMQ::PluginDescriptionRecord& r = storage[0];
    const uint8_t uid[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(std::memcmp(r.uid, uid, 16), 0);
    EXPECT_EQ(r.pluginVersion, 3);
    EXPECT_EQ(r.apiMajor, 1);   // 275 = 0x113
    EXPECT_EQ(r.apiMinor, 19);
    EXPECT_EQ(r.inFolder, 1);
    EXPECT_EQ(r.isDefault, 0);
    EXPECT_EQ(std::wstring(r.path), root.Path() + L"0123456789abcdef0123456789ABCDEF\\jpeg_plugin64.dll");
}

TEST(VmqPluginFolders, FolderTooLongForAPluginPathGivesNothing)
{
    std::wstring folder = L"C:\\" + std::wstring(4096 - 42 - 3, L'a') + L"\\";
    EXPECT_EQ(VMQ::VMQPluginsInFS(kApi, folder).Count(), 0u);
}

TEST(VmqDefaultPluginsTest, PluginBesideTheRuntimeOfItsKind)
{
    VmqTest::TempFolder root(L"defplugin");
    VmqTest::RuntimeCopy runtime(L"libvmqsw64.dll", root.Path(), L"libvmqsw64.dll");
    EXPECT_EQ(VMQ::VMQDefaultPlugins(kApi, runtime.Module(), 1).Count(), 0u) << "no plugin file yet";

    VmqTest::WriteFile(root.Path() + L"vmqplugin64_sw.dll", "MZ");
    // The last error left by a failed call before must not empty the list.
    SetLastError(ERROR_FILE_NOT_FOUND);
    VMQ::VMQDefaultPlugins software(kApi, runtime.Module(), 1);
    ASSERT_EQ(software.Count(), 1u);
    EXPECT_EQ(std::wstring(software[0].path), root.Path() + L"vmqplugin64_sw.dll");
    EXPECT_EQ(software[0].isDefault, 1);
    EXPECT_EQ(software[0].apiMajor, 1);
    EXPECT_EQ(software[0].apiMinor, 19);
    EXPECT_EQ(VMQ::VMQDefaultPlugins(kApi, runtime.Module(), 0).Count(), 0u) << "no hardware plugin there";
    EXPECT_EQ(VMQ::VMQDefaultPlugins(kApi, nullptr, 1).Count(), 0u);
}

}  // namespace
