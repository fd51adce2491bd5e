// Writes seed inputs for the NVM harnesses, made from the record layouts.
// Usage: fuzz_nvm_seeds <corpus folder>; writes <folder>/nvm_parse/* and <folder>/nvm_convert/*.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_seed_file.h"
#include "support/nvm_builder.h"

namespace {

using qv_fuzz::Write;

// Describes a few modules as NvmContent values, encodes them with the NVM builders and writes each
// result as one seed file. The nvm_parse seeds are bare blobs. The nvm_convert seeds get a control
// byte in front from Kind, because that harness takes its layout kind from the low six bits, a
// report stream from 0x80 and an appended checksum from 0x40. The exit code is 2 for a wrong
// argument count and 1 when a write fails.
std::vector<uint8_t> Kind(uint8_t kind, std::vector<uint8_t> bytes)
{
    bytes.insert(bytes.begin(), kind);
    return bytes;
}

// The harness appends the checksum itself when the kind byte has 0x40.
std::vector<uint8_t> ChecksumAppended(uint8_t kind, std::vector<uint8_t> bytes)
{
    // Drops the last two bytes, so that the pair the harness computes lands in their place. Needs
    // at least two bytes of input. Kind 3 is stored as 0x43, which the harness masks back to 3.
    bytes.resize(bytes.size() - 2);
    return Kind(static_cast<uint8_t>(kind | 0x40), std::move(bytes));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    using namespace qvtest;
    NvmContent c;
    c.vcm_bits = 10;
    c.focus = {{300, 100, 50, 400}};
    c.w = 7;
    c.h = 5;
    c.lights.push_back(BowlLight(7, 5, 8, 40, 3, {200, 300, 400, 500}));
    c.lights.push_back(BowlLight(7, 5, 10, 500, 20, {100, 600, 700, 800}));
    NvmContent small;
    small.focus = {{100, 300, 400, 50}};
    small.w = 0;
    small.lights.push_back(BowlLight(0, 0, 8, 0, 0, {100, 200, 300, 400}));

    // Vendor layouts keep one byte per gain.
    NvmContent vendor = c;
    // Only the second light differs from c: its 500 would not fit in one byte, 60 does.
    vendor.lights[1] = BowlLight(7, 5, 6, 60, 2, {100, 600, 700, 800});
    Tal1Tail prefixed;
    prefixed.prefixed = true;

    // The chain stops at the first failed write, so later seeds are then missing. 0x83 is kind 3
    // with the report stream on.
    bool ok = Write(root / "nvm_parse" / "library", LibraryNvm(c)) &&
              Write(root / "nvm_parse" / "no_grid", LibraryNvm(small)) &&
              Write(root / "nvm_parse" / "smallest", LibraryNvm(NvmContent{})) &&
              Write(root / "nvm_convert" / "library", Kind(2, LibraryNvm(c))) &&
              Write(root / "nvm_convert" / "brn", Kind(0x83, BrnNvm(vendor, BrnTail{}))) &&
              Write(root / "nvm_convert" / "brn_calibration", Kind(0x85, BrnCalibrationNvm(vendor, {}))) &&
              Write(root / "nvm_convert" / "tal1_prefixed", Kind(0x86, Tal1Nvm(vendor, prefixed))) &&
              Write(root / "nvm_convert" / "tal1", Kind(0x87, Tal1Nvm(vendor, {}))) &&
              Write(root / "nvm_convert" / "samsung_focus", Kind(0x88, SamsungNvm(vendor, true))) &&
              Write(root / "nvm_convert" / "samsung", Kind(0x89, SamsungNvm(vendor, false))) &&
              Write(root / "nvm_convert" / "brn_crc", ChecksumAppended(3, BrnNvm(vendor, BrnTail{}))) &&
              Write(root / "nvm_convert" / "tal1_prefixed_crc", ChecksumAppended(6, Tal1Nvm(vendor, prefixed))) &&
              Write(root / "nvm_convert" / "tal1_crc", ChecksumAppended(7, Tal1Nvm(vendor, {})));
    return ok ? 0 : 1;
}
