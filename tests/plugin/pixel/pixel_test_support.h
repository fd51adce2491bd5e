// Buffers with guard bytes on both sides, frames laid top-down or bottom-up in them, and the kernel
// levels the machine offers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugin/pixel/pixel.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QV_TEST_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QV_TEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QV_TEST_POISON(p, n) ((void)(p), (void)(n))
#define QV_TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace pixeltest {

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

// size usable bytes between two guard zones; the usable part starts filled with `fill`. Writes into
// the guards show in GuardsIntact(); under the address sanitizer the guards are also poisoned, so
// that reads there stop the test too.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0x5A)
        : bytes_(size + 2 * kGuard, kGuardByte), size_(size)
    {
        std::fill(bytes_.begin() + kGuard, bytes_.end() - kGuard, fill);
        Poison();
    }
    ~GuardedBuffer() { Unpoison(); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    std::uint8_t* data() { return bytes_.data() + kGuard; }
    const std::uint8_t* data() const { return bytes_.data() + kGuard; }
    std::size_t size() const { return size_; }
    PixelBuffer range() const { return {data(), size_}; }
    bool GuardsIntact()
    {
        Unpoison();
        bool intact = true;
        for (std::size_t i = 0; i < kGuard; ++i)
            if (bytes_[i] != kGuardByte || bytes_[kGuard + size_ + i] != kGuardByte)
                intact = false;
        Poison();
        return intact;
    }
    std::vector<std::uint8_t> Contents() const { return {data(), data() + size_}; }

private:
    void Poison()
    {
        QV_TEST_POISON(bytes_.data(), kGuard);
        QV_TEST_POISON(bytes_.data() + kGuard + size_, kGuard);
    }
    void Unpoison() { QV_TEST_UNPOISON(bytes_.data(), bytes_.size()); }

    std::vector<std::uint8_t> bytes_;
    std::size_t size_;
};

// A frame of `rows` rows of `rowBytes` bytes each, `stride` bytes apart in memory, stored top-down
// or bottom-up; top() and pitch() are what a lock would hand out. The buffer ends right after the
// last row in memory, padding and all, so that any byte past the frame is a guard.
class Frame {
public:
    Frame(std::size_t rows, std::size_t rowBytes, std::size_t stride, bool bottomUp)
        : buffer_((rows - 1) * stride + rowBytes),
          rows_(rows),
          rowBytes_(rowBytes),
          stride_(stride),
          bottomUp_(bottomUp)
    {
    }
    std::uint8_t* top() { return bottomUp_ ? buffer_.data() + (rows_ - 1) * stride_ : buffer_.data(); }
    std::int32_t pitch() const
    {
        return bottomUp_ ? -static_cast<std::int32_t>(stride_) : static_cast<std::int32_t>(stride_);
    }
    std::uint8_t* row(std::size_t y) { return top() + static_cast<std::ptrdiff_t>(y) * pitch(); }
    PixelBuffer range() const { return buffer_.range(); }
    GuardedBuffer& buffer() { return buffer_; }
    void SetRow(std::size_t y, const std::vector<std::uint8_t>& bytes)
    {
        std::memcpy(row(y), bytes.data(), bytes.size());
    }
    std::vector<std::uint8_t> Row(std::size_t y) { return {row(y), row(y) + rowBytes_}; }
    void FillRandom(std::mt19937& rng)
    {
        for (std::size_t y = 0; y < rows_; ++y)
            for (std::size_t x = 0; x < rowBytes_; ++x)
                row(y)[x] = static_cast<std::uint8_t>(rng());
    }

private:
    GuardedBuffer buffer_;
    std::size_t rows_, rowBytes_, stride_;
    bool bottomUp_;
};

struct Level {
    const char* name;
    std::uint32_t mask;
};

// The optimised levels this machine runs; the reference (mask 0) is what they are compared with.
inline std::vector<Level> OptimisedLevels()
{
    std::vector<Level> levels;
    SetPixelCpuMask(kPixelCpuSsse3);
    if (PixelCpuFlags() == kPixelCpuSsse3)
        levels.push_back({"ssse3", kPixelCpuSsse3});
    SetPixelCpuMask(kPixelCpuAll);
    if (PixelCpuFlags() & kPixelCpuAvx2)
        levels.push_back({"avx2", kPixelCpuAll});
    return levels;
}

}  // namespace pixeltest
