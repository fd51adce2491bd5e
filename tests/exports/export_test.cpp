// Every function the public headers declare can be found in the module that exports the imaging
// libraries, as a caller that loads it at run time would look it up.
#include <gtest/gtest.h>

#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

extern const char* const kExportedNames[];
extern const std::size_t kExportedNameCount;

namespace {

TEST(ExportTest, EveryFunctionOfThePublicHeadersIsExported)
{
    ASSERT_GT(kExportedNameCount, 0u) << "no declarations found in include/qv";
#ifdef _WIN32
    // Only the export table is asked: the module's start-up and shut-down (trace provider, the
    // platform libraries it imports) are not run, so the check cannot wait on them.
    HMODULE module = LoadLibraryExW(QV_EXPORTING_MODULE, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    for (std::size_t i = 0; i < kExportedNameCount; ++i)
        EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(module, kExportedNames[i])), nullptr) << kExportedNames[i];
    FreeLibrary(module);
#else
    void* module = dlopen(QV_EXPORTING_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (std::size_t i = 0; i < kExportedNameCount; ++i)
        EXPECT_NE(dlsym(module, kExportedNames[i]), nullptr) << kExportedNames[i];
    dlclose(module);
#endif
}

}  // namespace
