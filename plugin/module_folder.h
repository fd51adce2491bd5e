#pragma once

#include <cstddef>
#include <string>

namespace Plugin {

constexpr size_t kModulePathMax = 259;
extern const char kModuleFileName[];  // "VemorCameraPlugin64.dll"

// The folder that tuning and data files are opened relative to; ends with the separator.
// A path that holds the module's own file name is cut there. Any other name (a renamed copy)
// is cut after its last separator, so the folder is still a folder.
std::string ModuleFolderFromPath(const std::string& modulePath);

// Remembered at process attach; empty when the path could not be read.
const char* ModuleFolder();
void SetModuleFolder(const std::string& folder);

}  // namespace Plugin
