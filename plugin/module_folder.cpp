/*
 * Finds, stores and hands out the module's folder, held in one fixed static buffer.
 */
#include "plugin/module_folder.h"

#include <cstring>

namespace Plugin {

const char kModuleFileName[] = "VemorCameraPlugin64.dll";

namespace {
char g_moduleFolder[kModulePathMax + 1];
}

std::string ModuleFolderFromPath(const std::string& modulePath)
{
    // The match is case sensitive; other spellings take the separator path below, and a bare
    // "copy.dll" gives an empty folder.
    size_t at = modulePath.find(kModuleFileName);
    if (at != std::string::npos)
        return modulePath.substr(0, at);
    size_t sep = modulePath.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : modulePath.substr(0, sep + 1);
}

const char* ModuleFolder() { return g_moduleFolder; }

void SetModuleFolder(const std::string& folder)
{
    // Longer text is cut to 259 bytes, leaving room for the terminator.
    size_t n = folder.size() < kModulePathMax ? folder.size() : kModulePathMax;
    std::memcpy(g_moduleFolder, folder.data(), n);
    g_moduleFolder[n] = '\0';
}

}  // namespace Plugin
