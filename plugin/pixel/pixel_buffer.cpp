#include "plugin/pixel/pixel_buffer.h"

bool RowsInsideBuffer(PixelBuffer buffer, const std::uint8_t* top, std::int64_t pitch, std::uint64_t rows,
                      std::uint64_t rowBytes)
{
    if (rows == 0)
        return true;
    if (buffer.begin == nullptr || top == nullptr)
        return false;
    const std::uint64_t step = pitch < 0 ? 0 - static_cast<std::uint64_t>(pitch) : static_cast<std::uint64_t>(pitch);
    if (rows > 1 && step < rowBytes)
        return false;
    // Addresses as integers: comparing pointers into different objects is not defined.
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.begin);
    const auto first = reinterpret_cast<std::uintptr_t>(top);
    if (first < begin)
        return false;
    const std::uint64_t offset = first - begin;
    std::uint64_t span = 0;
    if (rows > 1 && __builtin_mul_overflow(rows - 1, step, &span))
        return false;
    if (pitch >= 0) {
        std::uint64_t end = 0;
        if (__builtin_add_overflow(offset, span, &end) || __builtin_add_overflow(end, rowBytes, &end))
            return false;
        return end <= buffer.size;
    }
    // Bottom-up: the last row lies lowest.
    if (span > offset)
        return false;
    std::uint64_t end = 0;
    if (__builtin_add_overflow(offset, rowBytes, &end))
        return false;
    return end <= buffer.size;
}
