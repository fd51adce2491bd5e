// Result codes and the buffer bounds shared by the frame kernels.
#pragma once

#include <cstddef>
#include <cstdint>

// HRESULT values, spelled out so that the portable code needs no Windows header; on Windows they
// compare equal to the platform's constants.
using PixelResult = std::int32_t;
constexpr PixelResult kPixelOk = 0;
constexpr PixelResult kPixelPointer = static_cast<PixelResult>(0x80004003u);     // E_POINTER
constexpr PixelResult kPixelFail = static_cast<PixelResult>(0x80004005u);        // E_FAIL
constexpr PixelResult kPixelInvalidArg = static_cast<PixelResult>(0x80070057u);  // E_INVALIDARG

// The memory a frame lies in, as a lock hands it over (IMF2DBuffer2::Lock2DSize gives the buffer
// start and length beside the first scan line). Sizes and pitches come from the driver: every byte a
// kernel reads or writes must lie inside this range, whatever the frame's own numbers say.
struct PixelBuffer {
    const std::uint8_t* begin;
    std::size_t size;
};

// Whether `rows` rows of `rowBytes` bytes, the first at `top` and each next one `pitch` bytes on
// (negative for bottom-up memory), lie inside `buffer`. |pitch| must cover a row, so rows never
// overlap. No rows is always inside.
bool RowsInsideBuffer(PixelBuffer buffer, const std::uint8_t* top, std::int64_t pitch, std::uint64_t rows,
                      std::uint64_t rowBytes);

// Address of row `row` below `top`; callers have checked the rows with RowsInsideBuffer.
inline const std::uint8_t* RowAt(const std::uint8_t* top, std::int64_t pitch, std::uint64_t row)
{
    return top + static_cast<std::ptrdiff_t>(static_cast<std::int64_t>(row) * pitch);
}
inline std::uint8_t* RowAt(std::uint8_t* top, std::int64_t pitch, std::uint64_t row)
{
    return top + static_cast<std::ptrdiff_t>(static_cast<std::int64_t>(row) * pitch);
}
