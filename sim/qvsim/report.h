// qvsim's outputs beside the console: the per-frame report (JSON) and the plot (SVG).
#pragma once

#include <string>
#include <vector>

#include "sim/qvsim/closed_loop.h"

namespace qvsim {

// False with an error when the file cannot be written.
bool WriteReport(const std::string& path, const std::string& scene, const std::vector<FrameRecord>& frames,
                 const LoopSummary& summary, std::string* error);
// Exposure, white-balance gains, white point and lens position over the frames, each beside
// its truth.
bool WritePlot(const std::string& path, const std::string& scene, const std::vector<FrameRecord>& frames,
               std::string* error);

}  // namespace qvsim
