// Which instruction sets the frame kernels may use. The optimised kernels give the same bytes as the
// plain ones; the mask exists to compare them and to rule out a suspect path in the field.
#pragma once

#include <cstdint>

constexpr std::uint32_t kPixelCpuSsse3 = 1u << 0;
constexpr std::uint32_t kPixelCpuAvx2 = 1u << 1;
constexpr std::uint32_t kPixelCpuAll = kPixelCpuSsse3 | kPixelCpuAvx2;

// Limits the kernels to the instruction sets in `mask` (0 forces the plain reference kernels) and
// chooses the table again. Safe to call while other threads run kernels: they finish with the
// table they started with.
void SetPixelCpuMask(std::uint32_t mask);

// Instruction sets of the table in use (those of the processor, the build and the mask).
std::uint32_t PixelCpuFlags();
