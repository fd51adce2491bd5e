/*
 * Judges, frame by frame, how far exposure, white balance and focus are from the values the
 * simulated scene calls for, and turns that into console lines and an SVG plot. OnFrame feeds one
 * camera sample into three trackers, a copy of the last sample and a thinned list of plot points;
 * the printing and plotting methods only read that state. One mutex guards it all, so samples may
 * arrive on one thread while another prints. The free helpers take no lock and work on the sample
 * they are given.
 */
#include "sim/camsim_report.h"

#include <cmath>
#include <cstdio>

#include "sim/model/camera_model.h"

namespace CamSim {

namespace {

// Only turns a frame index into seconds for the summary: frame 45 prints as 1.50 s.
constexpr double kFrameRate = 30.0;
// How near the truth a figure must stay to count as converged.
constexpr double kExposureTolerance = 0.25;   // of the reference total exposure
constexpr double kWhiteTolerance = 0.05;      // of the grey's gain ratio
constexpr int kFocusTolerance = 10;           // lens steps

// Every value outside 2 to 4, zero included, falls to the default text.
const char* FocusStateName(uint32_t state)
{
    switch (state) {
    case 2:
        return "searching";
    case 3:
        return "focused";
    case 4:
        return "failed";
    default:
        return "none sent";
    }
}

// Microseconds times both gains, the unit of the truth's reference: 10000 us at 2.0 x 1.5 gives
// 30000.
double TotalExposure(const Sim::CameraSample& s)
{
    return s.exposureUs * s.analogGain * s.digitalGain;
}

// With a reference of 20000 the accepted range is 15000 to 25000, ends included. A reference of
// zero or less counts as off the truth and is tested first, so the division never sees it.
bool ExposureOnTruth(const Sim::CameraSample& s)
{
    const double reference = s.truth.exposure_reference;
    return reference > 0 && std::fabs(TotalExposure(s) / reference - 1.0) <= kExposureTolerance;
}

// R/G and B/G gain ratios against the grey's inverse channel ratios.
void WhiteRatios(const Sim::CameraSample& s, double* r, double* b)
{
    // Dividing by the first gain leaves only the ratio, so a common scale on all the gains changes
    // nothing; a first gain of zero or less is taken as 1 to keep the division defined. A grey
    // whose red is half its green needs a gain ratio of 2, and 2 x 0.5 gives the 1.0 that means
    // neutral.
    const double g = s.wbGains[0] > 0 ? s.wbGains[0] : 1.0;
    *r = s.wbGains[1] / g * s.truth.white_r_per_g;
    *b = s.wbGains[2] / g * s.truth.white_b_per_g;
}

// Both ratios must lie between about 0.95 and 1.05; one good channel does not make up for the
// other.
bool WhiteOnTruth(const Sim::CameraSample& s)
{
    double r, b;
    WhiteRatios(s, &r, &b);
    return std::fabs(r - 1.0) <= kWhiteTolerance && std::fabs(b - 1.0) <= kWhiteTolerance;
}

// With the focus at 500, lens positions 490 to 510 pass and 511 does not.
bool FocusOnTruth(const Sim::CameraSample& s)
{
    return std::abs(s.lensPosition - s.truth.focus_position) <= kFocusTolerance;
}

// The exact comparison is meant: 1.0f is represented exactly, and a gain that differs at all
// counts as set.
bool GainsAreOne(const float (&g)[4])
{
    return g[0] == 1.0f && g[1] == 1.0f && g[2] == 1.0f && g[3] == 1.0f;
}

// The moved test comes first, so a figure that never left its start value is reported as absent
// even when that value happens to lie on the truth.
void PrintConvergence(const char* what, bool moved, int64_t settled, const char* absent)
{
    if (!moved)
        std::printf("camsim: 3A summary: %s: absent (%s)\n", what, absent);
    else if (settled < 0)
        std::printf("camsim: 3A summary: %s: not converged on the scene's truth\n", what);
    else
        std::printf("camsim: 3A summary: %s: converged at frame %lld (%.2f s)\n", what,
                    static_cast<long long>(settled), static_cast<double>(settled) / kFrameRate);
}

}  // namespace

// Tries 2000 K to 10000 K in steps of 25 and keeps the step whose channel ratios the gains bring
// closest to neutral. The answer is therefore a multiple of 25 inside that range, also for gains
// that fit no such light well.
uint32_t GainsColourTemperature(const float (&gains)[4])
{
    if (GainsAreOne(gains) || gains[0] <= 0)
        return 0;
    const double r = gains[1] / gains[0], b = gains[2] / gains[0];
    uint32_t best = 0;
    double bestError = 0;
    for (uint32_t cct = 2000; cct <= 10000; cct += 25) {
        double rg, bg;
        qvsim::ChannelRatios(cct, &rg, &bg);
        // Squared distance of both corrected ratios from 1, so an excess in red and a lack in blue
        // add up and cannot cancel.
        const double e = (r * rg - 1.0) * (r * rg - 1.0) + (b * bg - 1.0) * (b * bg - 1.0);
        // Zero is no candidate temperature, so it marks that nothing was tried yet. On equal
        // errors the lower temperature stays.
        if (best == 0 || e < bestError) {
            best = cct;
            bestError = e;
        }
    }
    return best;
}

LoopReport::LoopReport()
{
    // OnFrame thins the list before it could pass this size, so adding a point never has to
    // reallocate.
    plot_.reserve(kPlotPoints);
}

// Once true, moved stays true, but settled starts over on every miss: on the truth at frames 5 and
// 6, off at 7 and 8, on again from 9 gives 5, then -1, then 9.
void LoopReport::Tracker::Add(int64_t frame, bool moved, bool onTruth)
{
    c.moved = c.moved || moved;
    if (!onTruth)
        c.settled = -1;
    else if (c.settled < 0)
        c.settled = frame;
}

// The frame is this report's own count, not the sample's frame number, because the plot's x axis
// is scaled by that count. An exposure without a reference is plotted as 0.
LoopReport::PlotPoint LoopReport::PointOf(size_t frame, const Sim::CameraSample& s)
{
    PlotPoint p;
    p.frame = frame;
    p.exposure = s.truth.exposure_reference > 0 ? TotalExposure(s) / s.truth.exposure_reference : 0.0;
    WhiteRatios(s, &p.red, &p.blue);
    p.lens = static_cast<double>(s.lensPosition);
    p.focus = static_cast<double>(s.truth.focus_position);
    return p;
}

void LoopReport::OnFrame(const Sim::CameraSample& sample)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The index starts at 0 and frames_ is always one past the last index, which WritePlot relies
    // on.
    const size_t frame = frames_++;
    last_ = sample;
    // The trackers must see every frame, so they run before the stride can end the call; otherwise
    // a brief miss between two plotted frames would go unnoticed.
    exposure_.Add(static_cast<int64_t>(frame), sample.exposureReceived, ExposureOnTruth(sample));
    whiteBalance_.Add(static_cast<int64_t>(frame), !GainsAreOne(sample.wbGains), WhiteOnTruth(sample));
    focus_.Add(static_cast<int64_t>(frame), sample.lensReceived, FocusOnTruth(sample));
    if (frame % plotStride_ != 0)
        return;
    if (plot_.size() == kPlotPoints) {
        // Full: keep every second point and take every second frame from now on.
        size_t kept = 0;
        // Compacts in place: the write index never passes the read index, so no point is
        // overwritten before it is read.
        for (size_t i = 0; i < plot_.size(); i += 2)
            plot_[kept++] = plot_[i];
        plot_.resize(kept);
        // Frame 4096 is the first to find the list full: points 0, 2, ... 4094 remain, 2048 of
        // them, and the stride becomes 2. The next thinning comes at frame 8192.
        plotStride_ *= 2;
        // The current frame must fit the doubled stride too, or the spacing would break. A limit
        // of 3 shows it: frame 3 finds points 0, 1 and 2, keeps 0 and 2, and is itself left out.
        if (frame % plotStride_ != 0)
            return;
    }
    plot_.push_back(PointOf(frame, sample));
}

size_t LoopReport::Frames() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return frames_;
}

// Prints nothing until a first sample has come. The frame number in the line is the camera's own,
// taken from the sample.
void LoopReport::PrintSecond() const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (frames_ == 0)
        return;
    // A reference instead of a copy is enough because the lock is held until the line is printed.
    const Sim::CameraSample& s = last_;
    const uint32_t cct = GainsColourTemperature(s.wbGains);
    char temperature[32];
    if (cct != 0)
        std::snprintf(temperature, sizeof temperature, "%u K", cct);
    else
        std::snprintf(temperature, sizeof temperature, "none");
    std::printf("camsim: 3A frame %u: exposure %.0f us, gain %.2f x %.2f; WB gains %.3f %.3f %.3f %.3f, "
                "colour temperature %s; lens %d, focus %s\n",
                s.frame, s.exposureUs, s.analogGain, s.digitalGain, static_cast<double>(s.wbGains[0]),
                static_cast<double>(s.wbGains[1]), static_cast<double>(s.wbGains[2]), static_cast<double>(s.wbGains[3]),
                temperature, s.lensPosition, FocusStateName(s.focusState));
}

// All three figures are copied under one lock, so they belong to the same frame.
LoopReport::Summary LoopReport::Summarise() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return {exposure_.c, whiteBalance_.c, focus_.c};
}

void LoopReport::PrintSummary() const
{
    // The mutex is not recursive: this method reads the members directly, since calling Frames()
    // or Summarise() from here would lock it twice.
    std::lock_guard<std::mutex> guard(lock_);
    if (frames_ == 0) {
        std::printf("camsim: 3A summary: no statistics frame was raised\n");
        return;
    }
    const Sim::CameraSample& last = last_;
    std::printf("camsim: 3A summary: %zu statistics events, %zu parameter buffers received\n", frames_,
                last.parameterBuffers);
    const Convergence &e = exposure_.c, &w = whiteBalance_.c, &f = focus_.c;
    PrintConvergence("exposure (AE)", e.moved, e.settled, "no exposure reached the sensor: it kept its start value");
    PrintConvergence("white balance (AWB, PA)", w.moved, w.settled,
                     "no white-balance gains reached the ISP: they stayed at 1");
    PrintConvergence("focus (AF)", f.moved, f.settled, "the lens never moved from its start position");
    std::printf("camsim: 3A summary: truth of the last frame: exposure %.0f us x gain, grey R/G %.3f B/G %.3f "
                "(%.0f K), focus at lens %d\n",
                last.truth.exposure_reference, last.truth.white_r_per_g, last.truth.white_b_per_g, last.truth.cct,
                last.truth.focus_position);
}

// Holds the lock for the whole write, so a frame arriving meanwhile waits in OnFrame until the
// file is closed. An existing file is replaced.
bool LoopReport::WritePlot(const std::wstring& path) const
{
    std::lock_guard<std::mutex> guard(lock_);
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr)
        return false;
    constexpr double kWidth = 900, kPanel = 180, kLeft = 60, kTop = 20, kGap = 40;
    const double plotWidth = kWidth - kLeft - 20;
    // The highest frame index, so the last frame lands on the right edge; at least 1, so that a
    // single frame does not divide by zero.
    const size_t n = frames_ > 1 ? frames_ - 1 : 1;
    // The last frame closes the lines wherever the stride left it out.
    std::vector<PlotPoint> points(plot_);
    // With no frames at all last_ is only a blank sample, so nothing is added and the panels stay
    // empty.
    if (frames_ > 0 && (points.empty() || points.back().frame != frames_ - 1))
        points.push_back(PointOf(frames_ - 1, last_));
    std::fprintf(file,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" font-family=\"sans-serif\" "
                 "font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                 kWidth, kTop + 3 * (kPanel + kGap));
    // A plain function pointer is enough because the lambdas below capture nothing.
    struct Series {
        const char* colour;
        double (*value)(const PlotPoint&);
    };
    struct Panel {
        const char* title;
        double low, high;
        std::vector<Series> series;
    };
    const Panel panels[] = {
        {"exposure / truth (1 = the scene's reference exposure)", 0.0, 3.0,
         {{"#c03030", [](const PlotPoint& p) { return p.exposure; }}}},
        {"white balance / truth (red: R/G, blue: B/G; 1 = the grey made neutral)", 0.0, 2.0,
         {{"#c03030", [](const PlotPoint& p) { return p.red; }}, {"#3050c0", [](const PlotPoint& p) { return p.blue; }}}},
        {"lens position (black) and the position in focus (grey)", 0.0, 1023.0,
         {{"#202020", [](const PlotPoint& p) { return p.lens; }}, {"#a0a0a0", [](const PlotPoint& p) { return p.focus; }}}},
    };
    for (int p = 0; p < 3; ++p) {
        const Panel& panel = panels[p];
        // Each panel starts 220 below the one before: 20, 240 and 460.
        const double top = kTop + p * (kPanel + kGap);
        std::fprintf(file, "<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", kLeft, top - 4, panel.title);
        std::fprintf(file,
                     "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#808080\"/>\n",
                     kLeft, top, plotWidth, kPanel);
        std::fprintf(file, "<text x=\"4\" y=\"%.0f\">%g</text><text x=\"4\" y=\"%.0f\">%g</text>\n", top + 12, panel.high,
                     top + kPanel, panel.low);
        for (const Series& series : panel.series) {
            std::fprintf(file, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"", series.colour);
            for (const PlotPoint& point : points) {
                double v = series.value(point);
                // Values off the scale are drawn on the panel's edge, so an exposure of 5 runs
                // along the line for 3.
                v = v < panel.low ? panel.low : (v > panel.high ? panel.high : v);
                // Of 101 frames, frame 50 is drawn at 60 + 820 x 50 / 100 = 470.
                const double x = kLeft + plotWidth * static_cast<double>(point.frame) / static_cast<double>(n);
                // SVG's y grows downwards, hence the 1.0 minus: an exposure of 1 on the 0 to 3
                // scale lies at 20 + 180 x 2/3 = 140.
                const double y = top + kPanel * (1.0 - (v - panel.low) / (panel.high - panel.low));
                std::fprintf(file, "%.1f,%.1f ", x, y);
            }
            std::fprintf(file, "\"/>\n");
        }
    }
    std::fprintf(file, "<text x=\"%.0f\" y=\"%.0f\">frames 0 to %zu at 30 fps</text>\n</svg>\n", kLeft,
                 kTop + 3 * (kPanel + kGap) - 16, frames_);
    // The error flag has to be read while the file is still open. fclose stands first in the
    // return so that it runs whatever the flag says, and its own result catches a failure of the
    // last flush.
    const bool ok = std::ferror(file) == 0;
    return std::fclose(file) == 0 && ok;
}

}  // namespace CamSim
