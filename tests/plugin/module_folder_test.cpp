#include <gtest/gtest.h>

#include "plugin/module_folder.h"

namespace {

TEST(ModuleFolder, CutsThePathBeforeTheFileName)
{
    const struct { const char* path; const char* folder; } cases[] = {
        {"C:\\Windows\\System32\\VemorCameraPlugin64.dll", "C:\\Windows\\System32\\"},
        {"Z:\\work\\bin\\VemorCameraPlugin64.dll", "Z:\\work\\bin\\"},
        // A renamed copy keeps a folder too, not its own file path.
        {"C:\\drivers\\Renamed.dll", "C:\\drivers\\"},
        {"C:/mixed/separators/copy.dll", "C:/mixed/separators/"},
        // The name is matched with its case, as the loader reported it.
        {"C:\\a\\vemorcameraplugin64.dll", "C:\\a\\"},
        {"NoSeparator.dll", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Plugin::ModuleFolderFromPath(c.path), c.folder) << c.path;
}

TEST(ModuleFolder, StoredFolderIsBoundedByThePathLimit)
{
    std::string longFolder(400, 'a');
    Plugin::SetModuleFolder(longFolder);
    EXPECT_EQ(std::string(Plugin::ModuleFolder()).size(), Plugin::kModulePathMax);
    Plugin::SetModuleFolder("C:\\x\\");
    EXPECT_STREQ(Plugin::ModuleFolder(), "C:\\x\\");
}

}  // namespace
