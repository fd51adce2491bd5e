// Shared fixtures of the tuning-store tests: a store fed from memory, and a temporary folder
// whose files are written with names given both as wide text and in the native file system's
// own encoding (written out by hand), so that the store's path conversion is tested, not used.
#ifndef QV_TESTS_TUNING_CPF_TEST_UTIL_H
#define QV_TESTS_TUNING_CPF_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qv/qv_log.h"
#include "tuning/cpf_store.h"

namespace cpftest {

namespace fs = std::filesystem;

inline std::vector<uint8_t> Bytes(const void* data, uint64_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

// The store's trace records would fill the test output.
class QuietLog : public ::testing::Test {
protected:
    void SetUp() override { qv_log_init(nullptr); }
    void TearDown() override { qv_log_deinit(); }
};

// A store whose file is the given bytes, parsed as Load and cpf_store_create do after the read.
inline std::unique_ptr<CpfStore> StoreOver(const std::vector<uint8_t>& bytes, bool known = false)
{
    auto store = std::make_unique<CpfStore>();
    store->file = new ConfBlob(bytes.size());
    if (!bytes.empty())
        std::memcpy(store->file->data, bytes.data(), bytes.size());
    store->ExtractTuning(known);
    store->ExtractSettingsContainer(known);
    store->ExtractDriverContainer(known);
    store->FillSettingsBlock();
    store->BuildPairLists();
    return store;
}

// A file name as the store gets it and as the native file system spells it.
struct Name {
    std::wstring wide;
    std::string native;  // UTF-8 on the native build; unused on Windows
};

class TempFolder {
public:
    explicit TempFolder(const std::string& tag)
    {
        static int serial = 0;
        root_ = fs::temp_directory_path() / ("qv_cpf_" + tag + "_" + std::to_string(++serial));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path Path(const Name& name) const
    {
#if defined(_WIN32)
        return root_ / name.wide;
#else
        return root_ / name.native;
#endif
    }

    void Write(const Name& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    // The folder as the engine passes it: ending with a separator. The temporary folder's own
    // path is ASCII on both builds.
    std::wstring Wide() const
    {
#if defined(_WIN32)
        return root_.wstring() + L"\\";
#else
        const std::string s = root_.string();
        return std::wstring(s.begin(), s.end()) + L"/";
#endif
    }

    std::string Narrow() const
    {
        return root_.string() + (fs::path::preferred_separator == '\\' ? "\\" : "/");
    }

    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
};

inline Name Ascii(const char* s)
{
    return Name{std::wstring(s, s + std::strlen(s)), s};
}

}  // namespace cpftest

#endif
