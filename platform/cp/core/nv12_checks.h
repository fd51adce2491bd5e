// Checks shared by the merges.
#pragma once

#include "platform/cp/core/cp_core.h"

namespace qvcp {

// Accepts a view only with both planes present and even sides, since one chroma pair covers 2 x 2
// luma samples.
inline bool ValidView(const Nv12View& v)
{
    return v.y != nullptr && v.uv != nullptr && v.width >= 2 && v.height >= 2 && v.width % 2 == 0 &&
           v.height % 2 == 0 && v.width <= kMaxDimension && v.height <= kMaxDimension && v.y_pitch >= v.width &&
           v.uv_pitch >= v.width;
}

}  // namespace qvcp
