#ifndef QV_VMQ_JPEG_TRANSFORM_H
#define QV_VMQ_JPEG_TRANSFORM_H

// Forward DCT and quantisation of one 8 x 8 block.

#include <cstdint>

namespace Vmq {
namespace jpeg {

// Reciprocals of the quantiser steps with the DCT's output scale folded in, laid out as the
// transform leaves its coefficients.
struct QuantDivisors {
    alignas(16) float reciprocal[64];
};

// quant: the table's steps (1..255) in natural order.
void MakeQuantDivisors(const uint16_t quant[64], QuantDivisors* out);

// block: 64 level-shifted samples (sample - 128), row-major, 16-byte aligned; overwritten.
// coefficients: the quantised coefficients in zig-zag order. Returns the mask of non-zero
// coefficients, bit k for zig-zag position k.
uint64_t TransformBlock(float* block, const QuantDivisors& divisors, int16_t coefficients[64]);

}  // namespace jpeg
}  // namespace Vmq

#endif  // QV_VMQ_JPEG_TRANSFORM_H
