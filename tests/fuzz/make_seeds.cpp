// Writes the seed corpus of the fuzz harnesses: small valid inputs of each kind, made with the
// library itself. Usage: fuzz_make_seeds <corpus folder>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qv/qv_mkn.h"
#include "tuning/mkn_scramble.h"

namespace {

// True only when every byte was written and the close succeeded; an existing file is overwritten.
bool Write(const std::string& path, const void* data, size_t size)
{
    std::error_code ec;
    // With ec passed, a folder that cannot be made does not throw; the fopen below then fails and
    // reports it. A folder that already exists is no error, which matters as several seeds share
    // one.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> Copy(qv_binary_data b)
{
    const uint8_t* p = static_cast<const uint8_t*>(b.data);
    return std::vector<uint8_t>(p, p + b.size);
}

// A frame-like makernote: records of several formats in both sections and one keyed record.
std::vector<uint8_t> Makernote(bool joined)
{
    qv_mkn* m = qv_mkn_init(1, 96, 200);
    const int32_t s32[3] = {-1, 2, 300000};
    const uint16_t u16[2] = {7, 65535};
    // Eight different bytes, so any change of byte order shows in the value.
    const uint64_t u64 = 0x0102030405060708ull;
    const float f = 1.5f;
    qv_mkn_add_record(m, 5, 1, s32, 3, nullptr);
    qv_mkn_add_record(m, 4, 2, u16, 2, nullptr);
    qv_mkn_add_record(m, 9, 10, "v1.0", 4, qv_mkn_scramble_build_key());
    qv_mkn_add_record(m, 8, QV_MKN_SECTION2 | 3, &u64, 1, nullptr);
    qv_mkn_add_record(m, 14, QV_MKN_SECTION2 | 4, &f, 1, nullptr);
    // The bytes are copied out before the uninit below, so the result does not depend on the
    // lifetime of m.
    std::vector<uint8_t> bytes = Copy(qv_mkn_prepare(m, joined ? QV_MKN_SECTION2 : 0));
    qv_mkn_uninit(m);
    return bytes;
}

// Puts a 24-byte header before the records: the magic in bytes 0 to 3, the total size in bytes 4
// to 7, lowest byte first, and zeros after that.
std::vector<uint8_t> Container(const char* magic, std::vector<uint8_t> records)
{
    std::vector<uint8_t> b(24, 0);
    std::memcpy(b.data(), magic, 4);
    b.insert(b.end(), records.begin(), records.end());
    // Taken after the insert, so the size counts the header too: 12 bytes of records give 36, no
    // records give 24.
    const uint32_t total = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i)
        b[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> joined = Makernote(true);
    const std::vector<uint8_t> first = Makernote(false);
    const std::vector<uint8_t> header_only = Container("MKNT", {});
    // The record opens with its own length, 12, lowest byte first.
    const std::vector<uint8_t> cpff = Container("CPFF", {12, 0, 0, 0, 1, 0, 2, 0, 9, 9, 9, 9});
    // A copy, because the swap works in place through the view and joined is still written as the
    // little-endian seed.
    std::vector<uint8_t> swapped = joined;
    qv_binary_data view{swapped.data(), static_cast<uint32_t>(swapped.size())};
    qv_mkn_change_endianness(&view);

    const char* enum_text =
        "\n/* names */\ntypedef enum {\n  Exposure = 1, // first\n  Text,\n  Last = 20,\n} qv_mkn_dnid;\n"
        "enum { F = 1, } qv_mkn_dfid;\n";
    const char* named_text = "my_names\nenum { A = 3, B, C } my_names;\n";

    // The entries only point into the vectors and texts above, which must stay unchanged until the
    // loop has written them. strlen leaves the closing zero out of the text seeds.
    struct Seed {
        const char* file;
        const void* data;
        size_t size;
    } seeds[] = {
        {"container_walk/joined", joined.data(), joined.size()},
        {"container_walk/header_only", header_only.data(), header_only.size()},
        {"container_walk/cpff", cpff.data(), cpff.size()},
        {"mknt_to_mkn/joined", joined.data(), joined.size()},
        {"mknt_to_mkn/section1", first.data(), first.size()},
        {"change_endianness/little", joined.data(), joined.size()},
        {"change_endianness/big", swapped.data(), swapped.size()},
        {"enum_parse/default_names", enum_text, std::strlen(enum_text)},
        {"enum_parse/given_name", named_text, std::strlen(named_text)},
    };
    // The first failure ends the run with 1; seeds already written stay on disk.
    for (const Seed& s : seeds) {
        if (!Write(dir + "/" + s.file, s.data, s.size)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), s.file);
            return 1;
        }
    }
    return 0;
}
