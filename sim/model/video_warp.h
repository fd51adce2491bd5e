// The ISP's warping stage of the simulated camera: an NV12 picture resampled through the
// stabiliser's morph table. The luma grid gives, every luma cell, the input luma position an
// output point fetches; the chroma grid the same in the chroma plane; both in 24.8 fixed point.
// Between grid points positions are interpolated bilinearly, and the picture is sampled
// bilinearly, clamped at its edges.
//
// Portable: the same warp serves native tests and the simulated driver's video pin.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/qv_dvs.h"

namespace qvsim {

// A copy of one morph table with the cell sizes it was built for (output pixels of its plane).
struct MorphGrids {
    uint32_t luma_width = 0, luma_height = 0;  // points
    uint32_t chroma_width = 0, chroma_height = 0;
    uint32_t luma_cell_width = 64, luma_cell_height = 32;
    uint32_t chroma_cell_width = 64, chroma_cell_height = 16;
    std::vector<int32_t> luma_x, luma_y, chroma_x, chroma_y;

    // Sizes of at least 2 x 2 points and planes that hold them.
    bool Valid() const;
};

// Copies a table's sizes and grids (its cell sizes are the caller's); false for a null table or
// grid, or sizes beyond what a warp takes.
bool CopyMorphTable(const qv_dvs_morph_table* table, MorphGrids* out);

// The table for the same picture rendered at half the size: positions and cell sizes halved.
// False for cells of odd size or an invalid table.
bool HalveMorphGrids(const MorphGrids& grids, MorphGrids* half);

// Warps a width x height NV12 picture (luma rows, then interleaved chroma rows, each at its
// pitch) into a picture of the same size. False, and nothing written, for an invalid table,
// odd or zero sizes or short pitches.
bool WarpNv12(const MorphGrids& grids, const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch,
              uint32_t width, uint32_t height);

}  // namespace qvsim
