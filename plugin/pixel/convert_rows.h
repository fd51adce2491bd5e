// Plain kernels of the rotations and the YUY2 split, callable on any part of a frame: the optimised
// kernels finish their leftover rows and columns with them.
#pragma once

#include "plugin/pixel/pixel_buffer.h"
#include "plugin/pixel/pixel_kernels.h"

// unit is 1 (luma) or 2 (chroma pairs).
void ReferenceRotatePlane(unsigned unit, std::uint8_t* dst, std::int64_t dstPitch, const std::uint8_t* src,
                          std::int64_t srcPitch, std::uint32_t width, std::uint32_t height);
void ReferenceRotateYuy2(std::uint8_t* dst, std::int64_t dstPitch, const std::uint8_t* src, std::int64_t srcPitch,
                         std::uint32_t width, std::uint32_t height);
void ReferenceYuy2Split(const std::uint8_t* src, std::uint8_t* luma, std::uint8_t* chroma, std::size_t width);
