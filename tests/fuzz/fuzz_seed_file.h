// What the seed writers share: one seed input written to its file, folders made on the way.
#ifndef QV_TESTS_FUZZ_SEED_FILE_H
#define QV_TESTS_FUZZ_SEED_FILE_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qv_fuzz {

inline bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace qv_fuzz

#endif
