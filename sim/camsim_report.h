// What camsim says about the 3A loop: once a second the frame count, exposure time and gains,
// white-balance gains and the colour temperature they stand for, lens position and focus
// state; at the end how long each figure took to converge on the scene's truth (or which
// module is absent, when a figure never left its start value); and, asked for, an SVG plot of
// the figures against the truth. It keeps running figures and at most kPlotPoints frames for
// the plot (every frame up to that many, then every second one, every fourth, ...), so that a
// session of hours holds no more than one of seconds.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_driver.h"

namespace CamSim {

class LoopReport {
public:
    static constexpr size_t kPlotPoints = 4096;

    LoopReport();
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
    struct Tracker {
        Convergence c;
        void Add(int64_t frame, bool moved, bool onTruth);
    };
    // The plotted figures of one frame.
    struct PlotPoint {
        size_t frame;
        double exposure, red, blue, lens, focus;
    };
    static PlotPoint PointOf(size_t frame, const Sim::CameraSample& s);

    mutable std::mutex lock_;
    size_t frames_ = 0;
    Sim::CameraSample last_{};
    Tracker exposure_, whiteBalance_, focus_;
    std::vector<PlotPoint> plot_;
    size_t plotStride_ = 1;
};

// The colour temperature a set of white-balance gains (Gr, R, B, Gb) corrects for on the model's
// sensor; 0 for gains that are all one (no white balance applied).
uint32_t GainsColourTemperature(const float (&gains)[4]);

}  // namespace CamSim
