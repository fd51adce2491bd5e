#include "sim/camsim_report.h"

#include <cmath>
#include <cstdio>

#include "sim/model/camera_model.h"

namespace CamSim {

namespace {

constexpr double kFrameRate = 30.0;
// How near the truth a figure must stay to count as converged.
constexpr double kExposureTolerance = 0.25;   // of the reference total exposure
constexpr double kWhiteTolerance = 0.05;      // of the grey's gain ratio
constexpr int kFocusTolerance = 10;           // lens steps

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

double TotalExposure(const Sim::CameraSample& s)
{
    return s.exposureUs * s.analogGain * s.digitalGain;
}

bool ExposureOnTruth(const Sim::CameraSample& s)
{
    const double reference = s.truth.exposure_reference;
    return reference > 0 && std::fabs(TotalExposure(s) / reference - 1.0) <= kExposureTolerance;
}

// R/G and B/G gain ratios against the grey's inverse channel ratios.
void WhiteRatios(const Sim::CameraSample& s, double* r, double* b)
{
    const double g = s.wbGains[0] > 0 ? s.wbGains[0] : 1.0;
    *r = s.wbGains[1] / g * s.truth.white_r_per_g;
    *b = s.wbGains[2] / g * s.truth.white_b_per_g;
}

bool WhiteOnTruth(const Sim::CameraSample& s)
{
    double r, b;
    WhiteRatios(s, &r, &b);
    return std::fabs(r - 1.0) <= kWhiteTolerance && std::fabs(b - 1.0) <= kWhiteTolerance;
}

bool FocusOnTruth(const Sim::CameraSample& s)
{
    return std::abs(s.lensPosition - s.truth.focus_position) <= kFocusTolerance;
}

bool GainsAreOne(const float (&g)[4])
{
    return g[0] == 1.0f && g[1] == 1.0f && g[2] == 1.0f && g[3] == 1.0f;
}

int64_t SettledFrom(const std::vector<Sim::CameraSample>& frames, bool (*onTruth)(const Sim::CameraSample&))
{
    int64_t settled = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!onTruth(frames[i]))
            settled = -1;
        else if (settled < 0)
            settled = static_cast<int64_t>(i);
    }
    return settled;
}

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
        const double e = (r * rg - 1.0) * (r * rg - 1.0) + (b * bg - 1.0) * (b * bg - 1.0);
        if (best == 0 || e < bestError) {
            best = cct;
            bestError = e;
        }
    }
    return best;
}

void LoopReport::OnFrame(const Sim::CameraSample& sample)
{
    std::lock_guard<std::mutex> guard(lock_);
    frames_.push_back(sample);
}

size_t LoopReport::Frames() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return frames_.size();
}

void LoopReport::PrintSecond() const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (frames_.empty())
        return;
    const Sim::CameraSample& s = frames_.back();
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

LoopReport::Convergence LoopReport::Track(bool (*moved)(const Sim::CameraSample&),
                                          bool (*onTruth)(const Sim::CameraSample&)) const
{
    Convergence c;
    for (const Sim::CameraSample& s : frames_)
        c.moved = c.moved || moved(s);
    c.settled = SettledFrom(frames_, onTruth);
    return c;
}

LoopReport::Convergence LoopReport::Exposure() const
{
    return Track([](const Sim::CameraSample& s) { return s.exposureReceived; }, ExposureOnTruth);
}

LoopReport::Convergence LoopReport::WhiteBalance() const
{
    return Track([](const Sim::CameraSample& s) { return !GainsAreOne(s.wbGains); }, WhiteOnTruth);
}

LoopReport::Convergence LoopReport::Focus() const
{
    return Track([](const Sim::CameraSample& s) { return s.lensReceived; }, FocusOnTruth);
}

LoopReport::Summary LoopReport::Summarise() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return {Exposure(), WhiteBalance(), Focus()};
}

void LoopReport::PrintSummary() const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (frames_.empty()) {
        std::printf("camsim: 3A summary: no statistics frame was raised\n");
        return;
    }
    const Sim::CameraSample& last = frames_.back();
    std::printf("camsim: 3A summary: %zu statistics events, %zu parameter buffers received\n", frames_.size(),
                last.parameterBuffers);
    const Convergence e = Exposure(), w = WhiteBalance(), f = Focus();
    PrintConvergence("exposure (AE)", e.moved, e.settled, "no exposure reached the sensor: it kept its start value");
    PrintConvergence("white balance (AWB, PA)", w.moved, w.settled,
                     "no white-balance gains reached the ISP: they stayed at 1");
    PrintConvergence("focus (AF)", f.moved, f.settled, "the lens never moved from its start position");
    std::printf("camsim: 3A summary: truth of the last frame: exposure %.0f us x gain, grey R/G %.3f B/G %.3f "
                "(%.0f K), focus at lens %d\n",
                last.truth.exposure_reference, last.truth.white_r_per_g, last.truth.white_b_per_g, last.truth.cct,
                last.truth.focus_position);
}

bool LoopReport::WritePlot(const std::wstring& path) const
{
    std::lock_guard<std::mutex> guard(lock_);
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr)
        return false;
    constexpr double kWidth = 900, kPanel = 180, kLeft = 60, kTop = 20, kGap = 40;
    const double plotWidth = kWidth - kLeft - 20;
    const size_t n = frames_.size() > 1 ? frames_.size() - 1 : 1;
    std::fprintf(file,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" font-family=\"sans-serif\" "
                 "font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                 kWidth, kTop + 3 * (kPanel + kGap));
    struct Series {
        const char* colour;
        double (*value)(const Sim::CameraSample&);
    };
    struct Panel {
        const char* title;
        double low, high;
        std::vector<Series> series;
    };
    const Panel panels[] = {
        {"exposure / truth (1 = the scene's reference exposure)", 0.0, 3.0,
         {{"#c03030", [](const Sim::CameraSample& s) {
               return s.truth.exposure_reference > 0 ? TotalExposure(s) / s.truth.exposure_reference : 0.0;
           }}}},
        {"white balance / truth (red: R/G, blue: B/G; 1 = the grey made neutral)", 0.0, 2.0,
         {{"#c03030", [](const Sim::CameraSample& s) {
               double r, b;
               WhiteRatios(s, &r, &b);
               return r;
           }},
          {"#3050c0", [](const Sim::CameraSample& s) {
               double r, b;
               WhiteRatios(s, &r, &b);
               return b;
           }}}},
        {"lens position (black) and the position in focus (grey)", 0.0, 1023.0,
         {{"#202020", [](const Sim::CameraSample& s) { return static_cast<double>(s.lensPosition); }},
          {"#a0a0a0", [](const Sim::CameraSample& s) { return static_cast<double>(s.truth.focus_position); }}}},
    };
    for (int p = 0; p < 3; ++p) {
        const Panel& panel = panels[p];
        const double top = kTop + p * (kPanel + kGap);
        std::fprintf(file, "<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", kLeft, top - 4, panel.title);
        std::fprintf(file,
                     "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#808080\"/>\n",
                     kLeft, top, plotWidth, kPanel);
        std::fprintf(file, "<text x=\"4\" y=\"%.0f\">%g</text><text x=\"4\" y=\"%.0f\">%g</text>\n", top + 12, panel.high,
                     top + kPanel, panel.low);
        for (const Series& series : panel.series) {
            std::fprintf(file, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"", series.colour);
            for (size_t i = 0; i < frames_.size(); ++i) {
                double v = series.value(frames_[i]);
                v = v < panel.low ? panel.low : (v > panel.high ? panel.high : v);
                const double x = kLeft + plotWidth * static_cast<double>(i) / static_cast<double>(n);
                const double y = top + kPanel * (1.0 - (v - panel.low) / (panel.high - panel.low));
                std::fprintf(file, "%.1f,%.1f ", x, y);
            }
            std::fprintf(file, "\"/>\n");
        }
    }
    std::fprintf(file, "<text x=\"%.0f\" y=\"%.0f\">frames 0 to %zu at 30 fps</text>\n</svg>\n", kLeft,
                 kTop + 3 * (kPanel + kGap) - 16, frames_.size());
    const bool ok = std::ferror(file) == 0;
    return std::fclose(file) == 0 && ok;
}

}  // namespace CamSim
