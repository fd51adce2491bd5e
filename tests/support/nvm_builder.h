// NVM images written byte by byte from the record layouts: the library layout and every
// vendor layout, valid or broken on purpose. Tests, fuzz seeds and the simulated camera use
// them; nothing here calls the code that reads them.
#ifndef QV_TESTS_SUPPORT_NVM_BUILDER_H
#define QV_TESTS_SUPPORT_NVM_BUILDER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qv/qv_binary_data.h"

namespace qvtest {

struct NvmFocus {
    uint16_t near_ = 0, far_ = 0, start = 0, end = 0;
};

struct NvmLight {
    uint8_t cie_x = 0, cie_y = 0;  // as stored by the layout being built
    uint8_t bits = 8;              // gain fraction bits
    std::array<std::vector<uint16_t>, 4> grid;  // w x h gains per channel
    std::array<uint16_t, 4> awb{};              // sensitivity per channel
};

// What an NVM holds, whatever its layout.
struct NvmContent {
    uint8_t major = 1, minor = 1;
    int af_count = -1;  // the stored n; -1 writes focus.size()
    uint8_t vcm_param = 0, vcm_bits = 10;
    std::vector<NvmFocus> focus;  // one entry per orientation (BRN stores only the first)
    uint8_t w = 0, h = 0;
    std::vector<NvmLight> lights;

    uint8_t StoredAfCount() const { return static_cast<uint8_t>(af_count < 0 ? focus.size() : af_count); }
};

enum class Crc { kRight, kWrong };

// CRC-16/ARC, table-driven.
uint16_t Crc16Arc(const uint8_t* data, size_t size);

// A w x h grid whose gains rise with the distance from the centre: centre + step x (dx² + dy²).
std::vector<uint16_t> BowlGrid(uint8_t w, uint8_t h, uint16_t centre, uint16_t step);
// A light with four bowl grids (channel c adds c to every gain) and the given sensitivities.
NvmLight BowlLight(uint8_t w, uint8_t h, uint8_t bits, uint16_t centre, uint16_t step,
                   std::array<uint16_t, 4> awb, uint8_t cie_x = 100, uint8_t cie_y = 120);

// Library layout: gains are one byte for lights of at most 8 fraction bits, else two.
std::vector<uint8_t> LibraryNvm(const NvmContent& c, Crc crc = Crc::kRight);

// BRN kinds 3 and 4: focus header, one value each of near, far, start and end, manufacturer block.
struct BrnTail {
    std::array<uint8_t, 3> module_chars{};
    std::array<uint8_t, 12> part_number{};
    std::array<uint8_t, 12> serial{};
};
std::vector<uint8_t> BrnNvm(const NvmContent& c, const BrnTail& tail, Crc manufacture = Crc::kRight);

// BRN kind 5: no focus header, x/y pairs, calibration block with its own checksum.
struct BrnCalibrationTail {
    std::array<uint16_t, 4> ri{}, ru{};
    std::array<uint8_t, 32> fuse_id{};
    std::array<uint8_t, 12> info{};  // vendor, name, flex vendor, revision, year, month, day, 4 serial, version
};
std::vector<uint8_t> BrnCalibrationNvm(const NvmContent& c, const BrnCalibrationTail& tail,
                                       Crc calibration = Crc::kRight, Crc manufacture = Crc::kRight);

// TAL1 kinds 6 (prefix, header written but no focus arrays) and 7.
struct Tal1Tail {
    bool prefixed = false;
    std::array<uint8_t, 16> prefix{};
    std::array<uint8_t, 10> serial{};
};
std::vector<uint8_t> Tal1Nvm(const NvmContent& c, const Tal1Tail& tail, Crc manufacture = Crc::kRight);

// SAMSUNG kinds 8 (with_focus) and 9; cie_x and cie_y are the coordinate x 255.
std::vector<uint8_t> SamsungNvm(const NvmContent& c, bool with_focus);

inline qv_binary_data NvmView(std::vector<uint8_t>& bytes)
{
    return qv_binary_data{bytes.data(), static_cast<uint32_t>(bytes.size())};
}

}  // namespace qvtest

#endif
