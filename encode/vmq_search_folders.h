// The places the dispatcher loads libraries from, and the checks on a path before it is
// loaded. Every load goes through a full path built here or checked here: a bare name would
// let the platform's search order pick a library from the current folder or PATH.
#pragma once

#include <windows.h>

#include <string>

namespace VMQ {

// The system folder, with a trailing backslash; empty when it cannot be read.
std::wstring SystemFolder();
// The folder of the module holding the dispatcher (the product DLL), with a trailing
// backslash, unless a test set another; empty when it cannot be read.
std::wstring DispatcherModuleFolder();
// Where runtimes are looked for by their default names: the system folder, unless a test set
// another.
std::wstring RuntimeSystemFolder();

// "C:\..." or "\\server\...": a path that no search order resolves.
bool IsAbsolutePath(const std::wstring& path);
// The path names an existing file (not a folder) whose file name is `name`, case ignored.
bool NamesExistingFile(const std::wstring& path, const wchar_t* name);

// Loads an absolute path with the critical-error dialogs suppressed; null for any other path.
HMODULE LoadLibraryFullPath(const std::wstring& path);

}  // namespace VMQ
