// What camsim says about the 3A loop: once a second the frame count, exposure time and gains,
// white-balance gains and the colour temperature they stand for, lens position and focus
// state; at the end how long each figure took to converge on the scene's truth (or which
// module is absent, when a figure never left its start value); and, asked for, an SVG plot of
// the figures against the truth.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_driver.h"

namespace CamSim {

class LoopReport {
public:
    struct Convergence {
        bool moved = false;    // the figure left its start value
        int64_t settled = -1;  // first frame from which it stays on the truth; -1: never
    };
    struct Summary {
        Convergence exposure, whiteBalance, focus;
    };

    // Figures of one frame, as the simulated camera exposed it.
    void OnFrame(const Sim::CameraSample& sample);
    // The once-a-second line of the last frame.
    void PrintSecond() const;
    void PrintSummary() const;
    // False when the file cannot be written.
    bool WritePlot(const std::wstring& path) const;
    size_t Frames() const;
    Summary Summarise() const;

private:
    Convergence Track(bool (*moved)(const Sim::CameraSample&), bool (*onTruth)(const Sim::CameraSample&)) const;
    Convergence Exposure() const;
    Convergence WhiteBalance() const;
    Convergence Focus() const;

    mutable std::mutex lock_;
    std::vector<Sim::CameraSample> frames_;
};

// The colour temperature a set of white-balance gains (Gr, R, B, Gb) corrects for on the model's
// sensor; 0 for gains that are all one (no white balance applied).
uint32_t GainsColourTemperature(const float (&gains)[4]);

}  // namespace CamSim
