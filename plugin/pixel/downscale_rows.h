// Plain row kernels of the box downscale, callable for any count: the optimised kernels finish
// their leftover bytes with them.
#pragma once

#include "plugin/pixel/pixel_kernels.h"

void ReferenceBox2(DownscaleLayout layout, const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* dst,
                   std::size_t count);
void ReferenceCells8(DownscaleLayout layout, const std::uint8_t* src, std::uint8_t* dst, std::size_t count);
void ReferenceColumn8(const std::uint8_t* const* rows, std::uint8_t* dst, std::size_t count);
void ReferenceBlock4(DownscaleLayout layout, const std::uint8_t* row0, std::int64_t pitch, std::uint8_t* dst,
                     std::size_t count);
