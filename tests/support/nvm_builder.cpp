/*
 * Builds NVM images by appending fields in stored order to one private byte buffer, which each
 * layout function hands out at the end. Small helpers write the blocks that layouts share; the
 * layout functions differ in which blocks they call, in what order and with which checksums. A
 * checksum covers bytes already appended, so moving a call changes both the layout and what is
 * covered. Counts, dimensions and grid lengths are not compared with each other, so a caller can
 * describe an inconsistent image.
 */
#include "support/nvm_builder.h"

#include <cstdlib>

namespace qvtest {
namespace {

class Bytes {
public:
    // A value that does not fit its field is a broken fixture, not a test case.
    void u8(unsigned v)
    {
        if (v > 0xFF) std::abort();
        b_.push_back(static_cast<uint8_t>(v));
    }
    // Low byte first: 0x0102 is appended as 02 01.
    void u16(unsigned v)
    {
        if (v > 0xFFFF) std::abort();
        b_.push_back(static_cast<uint8_t>(v));
        b_.push_back(static_cast<uint8_t>(v >> 8));
    }
    template <size_t N>
    void raw(const std::array<uint8_t, N>& a)
    {
        b_.insert(b_.end(), a.begin(), a.end());
    }
    // The checksum of bytes [from, end) appended, one bit flipped for Crc::kWrong.
    void crc(size_t from, Crc kind)
    {
        // Computed before u16 appends anything, so the checksum never covers itself. The flipped
        // bit sits in the high byte, the second one stored.
        uint16_t v = Crc16Arc(b_.data() + from, b_.size() - from);
        u16(kind == Crc::kWrong ? v ^ 0x0100u : v);
    }
    std::vector<uint8_t> take() { return std::move(b_); }

private:
    std::vector<uint8_t> b_;
};

// Stored by column, not by entry: two entries give near, near, far, far, start, start, end, end,
// 16 bytes. The length follows focus.size(), so an af_count override changes the header but not
// these arrays.
void FocusArrays(Bytes& b, const NvmContent& c)
{
    for (const auto& f : c.focus) b.u16(f.near_);
    for (const auto& f : c.focus) b.u16(f.far_);
    for (const auto& f : c.focus) b.u16(f.start);
    for (const auto& f : c.focus) b.u16(f.end);
}

void FocusHeader(Bytes& b, const NvmContent& c)
{
    b.u8(c.StoredAfCount());
    b.u8(c.vcm_param);
    b.u8(c.vcm_bits);
}

void SplitChroma(Bytes& b, const NvmContent& c)
{
    b.u8(static_cast<unsigned>(c.lights.size()));
    for (const auto& l : c.lights) b.u8(l.cie_x);
    for (const auto& l : c.lights) b.u8(l.cie_y);
}

// Vendor shading: fraction bits and four one-byte grids per light.
void ByteShading(Bytes& b, const NvmContent& c)
{
    // Gains go through u8 whatever l.bits says, so one above 255 aborts.
    for (const auto& l : c.lights) {
        b.u8(l.bits);
        for (const auto& g : l.grid)
            for (uint16_t v : g) b.u8(v);
    }
}

// Channels are the outer loop: channel 0 of every light, then channel 1. slot is the bytes per
// value; 4 stores 0x0123 as 23 01 00 00.
void Awb(Bytes& b, const NvmContent& c, unsigned slot)
{
    for (int ch = 0; ch < 4; ++ch)
        for (const auto& l : c.lights) {
            b.u16(l.awb[ch]);
            for (unsigned i = 2; i < slot; ++i) b.u8(0);
        }
}

}  // namespace

uint16_t Crc16Arc(const uint8_t* data, size_t size)
{
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned v = i;
            // Bits leave at the low end, hence the reflected polynomial; entry 1 becomes 0xC0C1.
            for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xA001u : v >> 1;
            t[i] = static_cast<uint16_t>(v);
        }
        return t;
    }();
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

std::vector<uint16_t> BowlGrid(uint8_t w, uint8_t h, uint16_t centre, uint16_t step)
{
    std::vector<uint16_t> g(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For an even width the centre lies right of the middle: w = 4 gives dx from -2 to 1.
            const int dx = x - w / 2, dy = y - h / 2;
            g[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(centre + step * (dx * dx + dy * dy));
        }
    return g;
}

NvmLight BowlLight(uint8_t w, uint8_t h, uint8_t bits, uint16_t centre, uint16_t step, std::array<uint16_t, 4> awb,
                   uint8_t cie_x, uint8_t cie_y)
{
    NvmLight l;
    l.cie_x = cie_x;
    l.cie_y = cie_y;
    l.bits = bits;
    for (int ch = 0; ch < 4; ++ch) l.grid[ch] = BowlGrid(w, h, static_cast<uint16_t>(centre + ch), step);
    l.awb = awb;
    return l;
}

std::vector<uint8_t> LibraryNvm(const NvmContent& c, Crc crc)
{
    Bytes b;
    b.u8(c.major);
    b.u8(c.minor);
    FocusHeader(b, c);
    FocusArrays(b, c);
    SplitChroma(b, c);
    b.u8(c.w);
    b.u8(c.h);
    // With no lights or a zero dimension the whole block goes, including each light's bits byte;
    // the sensitivities below depend on the lights alone.
    if (!c.lights.empty() && c.w != 0 && c.h != 0)
        for (const auto& l : c.lights) {
            b.u8(l.bits);
            for (const auto& g : l.grid)
                for (uint16_t v : g) l.bits > 8 ? b.u16(v) : b.u8(v);
        }
    if (!c.lights.empty()) Awb(b, c, 2);
    b.crc(0, crc);
    return b.take();
}

std::vector<uint8_t> BrnNvm(const NvmContent& c, const BrnTail& tail, Crc manufacture)
{
    Bytes b;
    b.u8(c.major);
    b.u8(c.minor);
    FocusHeader(b, c);
    // A nonzero stored count writes exactly one set, zeros if focus is empty; a zero count leaves
    // out all eight bytes.
    if (c.StoredAfCount() != 0) {
        const NvmFocus f = c.focus.empty() ? NvmFocus{} : c.focus[0];
        b.u16(f.near_);
        b.u16(f.far_);
        b.u16(f.start);
        b.u16(f.end);
    }
    SplitChroma(b, c);
    b.u8(c.w);
    b.u8(c.h);
    ByteShading(b, c);
    Awb(b, c, 2);
    b.raw(tail.module_chars);
    b.raw(tail.part_number);
    b.raw(tail.serial);
    b.crc(0, manufacture);
    return b.take();
}

std::vector<uint8_t> BrnCalibrationNvm(const NvmContent& c, const BrnCalibrationTail& tail, Crc calibration,
                                       Crc manufacture)
{
    Bytes b;
    b.u8(c.major);
    b.u8(c.minor);
    b.u8(static_cast<unsigned>(c.lights.size()));
    for (const auto& l : c.lights) {
        b.u8(l.cie_x);
        b.u8(l.cie_y);
    }
    b.u8(c.w);
    b.u8(c.h);
    ByteShading(b, c);
    Awb(b, c, 2);
    for (uint16_t v : tail.ri) b.u16(v);
    for (uint16_t v : tail.ru) b.u16(v);
    b.crc(0, calibration);
    b.raw(tail.fuse_id);
    b.raw(tail.info);
    // Covers everything so far, including the calibration checksum as stored, so a wrong
    // calibration checksum still leaves this one right.
    b.crc(0, manufacture);
    return b.take();
}

std::vector<uint8_t> Tal1Nvm(const NvmContent& c, const Tal1Tail& tail, Crc manufacture)
{
    Bytes b;
    if (tail.prefixed) b.raw(tail.prefix);
    // The checksum starts at the major byte, leaving out the 16 prefix bytes.
    const size_t start = tail.prefixed ? tail.prefix.size() : 0;
    b.u8(c.major);
    b.u8(c.minor);
    FocusHeader(b, c);
    if (!tail.prefixed) FocusArrays(b, c);
    SplitChroma(b, c);
    b.u8(c.w);
    b.u8(c.h);
    ByteShading(b, c);
    Awb(b, c, 2);
    b.raw(tail.serial);
    b.crc(start, manufacture);
    return b.take();
}

std::vector<uint8_t> SamsungNvm(const NvmContent& c, bool with_focus)
{
    Bytes b;
    b.u8(c.major);
    b.u8(c.minor);
    if (with_focus) {
        FocusHeader(b, c);
        FocusArrays(b, c);
    }
    b.u8(static_cast<unsigned>(c.lights.size()));
    for (const auto& l : c.lights) {
        // Each coordinate fills two bytes, the second zero: 100 becomes 0x64 0x00.
        b.u8(l.cie_x);
        b.u8(0);
        b.u8(l.cie_y);
        b.u8(0);
    }
    Awb(b, c, 4);
    b.u8(c.w);
    b.u8(c.h);
    ByteShading(b, c);
    return b.take();
}

}  // namespace qvtest
