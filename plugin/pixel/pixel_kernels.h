// The row and tile kernels behind the frame functions, one table per instruction set. The frame
// functions check every bound and hand the kernels only rows that lie inside the buffers; a kernel
// never reads or writes past the counts it is given.
#pragma once

#include <cstddef>
#include <cstdint>

// Sample layouts of the downscale kernels, by the distance between samples of one channel:
// NV12 luma (1), interleaved NV12 chroma (2), YUY2 (4). Output byte e belongs to channel e % C of
// unit e / C, and averages the samples of that channel in the unit's block.
enum DownscaleLayout { kLayoutLuma = 0, kLayoutChroma = 1, kLayoutYuy2 = 2, kLayoutCount = 3 };
constexpr unsigned kLayoutStride[kLayoutCount] = {1, 2, 4};

// 2 x 2 box with a single rounding, (a + b + c + d + 2) >> 2: `count` output bytes (a multiple of
// the layout's stride) from 2 * count bytes of each of the two rows.
using Box2Fn = void (*)(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* dst, std::size_t count);
// A whole 4 x 4 box from 4 rows pitch apart: each row's 4 samples (sum + 2) >> 2, then the 4 row
// values (sum + 2) >> 2; reads 4 * count bytes of each row.
using Block4Fn = void (*)(const std::uint8_t* row0, std::int64_t pitch, std::uint8_t* dst, std::size_t count);
// One row's stage of an 8 x 8 box: each output byte is (sum of 8 samples + 6) >> 3 of its
// channel; reads 8 * count bytes.
using CellsFn = void (*)(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);
// The column stage of the same box: (sum of 8 rows + 6) >> 3.
using ColumnFn = void (*)(const std::uint8_t* const* rows, std::uint8_t* dst, std::size_t count);

// A quarter turn clockwise of a plane of `unit`-byte samples (1 for luma, 2 for NV12 chroma pairs):
// destination row i, sample j = source row (height - 1 - j), sample i. `width` and `height` count
// samples of the source.
using RotatePlaneFn = void (*)(std::uint8_t* dst, std::int64_t dstPitch, const std::uint8_t* src,
                               std::int64_t srcPitch, std::uint32_t width, std::uint32_t height);
// A quarter turn clockwise of YUY2 (even width and height): destination pixel j of row x takes its
// luma from source row (height - 1 - j), pixel x; the pair j, j + 1 shares the rounded averages of
// the U and V of source rows height - 1 - j and height - 2 - j.
using RotateYuy2Fn = RotatePlaneFn;
// One YUY2 row of `width` pixels split into its luma bytes and, when chroma is not null, its
// width / 2 U V pairs.
using Yuy2SplitFn = void (*)(const std::uint8_t* src, std::uint8_t* luma, std::uint8_t* chroma, std::size_t width);

struct PixelKernels {
    Box2Fn box2[kLayoutCount];
    Block4Fn block4[kLayoutCount];
    CellsFn cells8[kLayoutCount];
    ColumnFn column8;
    RotatePlaneFn rotate8;
    RotatePlaneFn rotate16;
    RotateYuy2Fn rotateYuy2;
    Yuy2SplitFn yuy2Split;
};

// The table in use: chosen once from the processor's features and the mask of SetPixelCpuMask.
const PixelKernels& ActivePixelKernels();

// The tables themselves, for tests and benchmarks that compare them.
const PixelKernels& ReferencePixelKernels();
// Null when the build or the processor lacks the instruction set.
const PixelKernels* Ssse3PixelKernels();
const PixelKernels* Avx2PixelKernels();

// Builders of the tables (one per file of kernels).
void FillReferenceDownscaleKernels(PixelKernels& table);
void FillReferenceConvertKernels(PixelKernels& table);
void FillSsse3DownscaleKernels(PixelKernels& table);
void FillSsse3ConvertKernels(PixelKernels& table);
void FillAvx2DownscaleKernels(PixelKernels& table);
void FillAvx2ConvertKernels(PixelKernels& table);
