/*
 * Turns the frame records of a finished run into two files: a JSON report with the summary and
 * every frame, and an SVG plot that draws measured values against the ground truth. Both writers
 * build the whole text in memory and pass it to one shared function that writes it and reports
 * failure. They keep no state between calls and only read the records, so either can be called
 * without the other. The error string is touched only on failure and must not be null then.
 */
#include "sim/qvsim/report.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

namespace qvsim {

namespace {

bool WriteFile(const std::string& path, const std::string& text, std::string* error)
{
    // Binary mode keeps the line ends as they are in the text on every platform.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing flushes the buffered text, so the test below sees a failed flush as well as a failed
    // open or write.
    out.close();
    if (!out) {
        *error = path + ": cannot be written";
        return false;
    }
    return true;
}

// Makes text fit for the content of an SVG element, for example "a<b" becomes "a&lt;b". Quotes
// pass through unchanged, so the result is not meant for attribute values.
std::string Escape(const std::string& s)
{
    std::string o;
    for (char c : s) {
        if (c == '<')
            o += "&lt;";
        else if (c == '>')
            o += "&gt;";
        else if (c == '&')
            o += "&amp;";
        else
            o += c;
    }
    return o;
}

}  // namespace

// The ordered JSON type keeps the keys in the order they are added, so the scene and the summary
// come before the long frame list.
bool WriteReport(const std::string& path, const std::string& scene, const std::vector<FrameRecord>& frames,
                 const LoopSummary& s, std::string* error)
{
    using Json = nlohmann::ordered_json;
    Json j;
    j["scene"] = scene;
    // A braced list whose entries are all pairs starting with a string becomes a JSON object;
    // other lists, such as the gains or a white point, become arrays.
    j["summary"] = {{"frames", s.frames},
                    {"exposure_settle_frame", s.exposure_settle_frame},
                    {"final_total_exposure", s.final_total_exposure},
                    {"exposure_vs_reference", s.exposure_vs_reference},
                    {"wb_gain_error", s.wb_gain_error},
                    {"focus_error_steps", s.focus_error_steps},
                    {"flicker_mode", s.flicker_mode},
                    {"flicker_truth_hz", s.flicker_truth_hz},
                    {"modules_seen", s.modules_seen}};
    Json list = Json::array();
    for (const FrameRecord& f : frames) {
        // The gains stay in the modules' order Gr, R, B, Gb, and the module results stay a bit
        // mask of ModuleBit. A value that is not finite is written as null, since JSON has no form
        // for it.
        list.push_back({{"frame", f.frame},
                        {"exposure_us", f.exposure_us},
                        {"analog_gain", f.analog_gain},
                        {"digital_gain", f.digital_gain},
                        {"total_exposure", f.total_exposure},
                        {"decoded_exposure_us", f.decoded_exposure_us},
                        {"mean_green", f.mean_green},
                        {"lens_position", f.lens_position},
                        {"wb_gains", {f.wb_gains[0], f.wb_gains[1], f.wb_gains[2], f.wb_gains[3]}},
                        {"results", f.results},
                        {"ae_converged", f.ae_converged},
                        {"flicker_mode", f.flicker_mode},
                        {"awb_white_point", {f.awb_r_per_g, f.awb_b_per_g}},
                        {"awb_cct", f.awb_cct},
                        {"af_lens_target", f.af_lens_target},
                        {"af_focused", f.af_focused},
                        {"scene_mode", f.scene_mode},
                        {"truth",
                         {{"scene_luminance", f.truth.scene_luminance},
                          {"white_point", {f.truth.white_r_per_g, f.truth.white_b_per_g}},
                          {"cct", f.truth.cct},
                          {"focus_position", f.truth.focus_position},
                          {"flicker_hz", f.truth.flicker_hz},
                          {"exposure_reference", f.truth.exposure_reference}}}});
    }
    // Moved because the list holds an object for every frame and is not needed again.
    j["frames"] = std::move(list);
    return WriteFile(path, j.dump(1) + "\n", error);
}

// Draws one panel per quantity, stacked downwards, with frames running left to right. Within a
// panel a measured series is solid and its reference is dashed in the same colour. An empty record
// list still gives a valid picture with empty panels.
bool WritePlot(const std::string& path, const std::string& scene, const std::vector<FrameRecord>& frames,
               std::string* error)
{
    struct Series {
        const char* label;
        const char* colour;
        bool dashed;
        std::function<double(const FrameRecord&)> value;
    };
    struct Panel {
        const char* title;
        std::vector<Series> series;
    };
    // Mean of the two green gains, used to express red and blue relative to green: gains 2, 3, 4,
    // 2 give R/G 1.5 and B/G 2. The truth curves are the inverse white point, so a light with R/G
    // 0.5 calls for a gain of 2.
    const auto g = [](const FrameRecord& f) { return 0.5 * (f.wb_gains[0] + f.wb_gains[3]); };
    const std::vector<Panel> panels = {
        {"total exposure (us x gain)",
         {{"applied", "#1f77b4", false, [](const FrameRecord& f) { return f.total_exposure; }},
          {"18 % reference", "#1f77b4", true, [](const FrameRecord& f) { return f.truth.exposure_reference; }}}},
        {"white-balance gains R/G, B/G",
         {{"R/G", "#d62728", false, [g](const FrameRecord& f) { return f.wb_gains[1] / g(f); }},
          {"truth R", "#d62728", true, [](const FrameRecord& f) { return 1.0 / f.truth.white_r_per_g; }},
          {"B/G", "#1f77b4", false, [g](const FrameRecord& f) { return f.wb_gains[2] / g(f); }},
          {"truth B", "#1f77b4", true, [](const FrameRecord& f) { return 1.0 / f.truth.white_b_per_g; }}}},
        {"white point R/G, B/G",
         {{"AWB R/G", "#d62728", false, [](const FrameRecord& f) { return f.awb_r_per_g; }},
          {"truth R/G", "#d62728", true, [](const FrameRecord& f) { return f.truth.white_r_per_g; }},
          {"AWB B/G", "#1f77b4", false, [](const FrameRecord& f) { return f.awb_b_per_g; }},
          {"truth B/G", "#1f77b4", true, [](const FrameRecord& f) { return f.truth.white_b_per_g; }}}},
        {"lens position",
         {{"applied", "#2ca02c", false, [](const FrameRecord& f) { return f.lens_position; }},
          {"in focus", "#2ca02c", true, [](const FrameRecord& f) { return f.truth.focus_position; }}}},
    };
    constexpr double kW = 900, kPanelH = 200, kLeft = 70, kRight = 20, kTop = 30, kGap = 40;
    // Four panels give 30 + 4 x 240 = 990. A panel added to the list above makes the picture
    // taller without further changes.
    const double height = kTop + panels.size() * (kPanelH + kGap);
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kW << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"11\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << kLeft << "\" y=\"18\" font-size=\"14\">" << Escape(scene) << "</text>\n";
    const size_t n = frames.size();
    for (size_t p = 0; p < panels.size(); ++p) {
        // The extra 15 leaves room for the title and legend above the frame; the panels start at
        // 45, 285, 525 and 765.
        const double y0 = kTop + p * (kPanelH + kGap) + 15;
        // The bounds start reversed so that the first finite value replaces both. One range covers
        // all series of the panel, which keeps measured and reference curves comparable.
        double lo = 1e300, hi = -1e300;
        for (const Series& s : panels[p].series)
            for (const FrameRecord& f : frames) {
                const double v = s.value(f);
                if (std::isfinite(v)) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
        // Still reversed means that no finite value was found, either without frames or with
        // nothing but infinities and NaN; the panel then gets the range 0 to 1.
        if (!(lo <= hi)) {
            lo = 0;
            hi = 1;
        }
        // A constant series would make Y divide by zero. Widening puts it in mid-panel: a steady
        // 100 gets the range 99.5 to 100.5 before the margin.
        if (hi - lo < 1e-9) {
            lo -= 0.5;
            hi += 0.5;
        }
        // Keeps the curves off the frame. The axis labels show the widened range, so data from 0
        // to 100 is labelled -5 and 105.
        const double margin = (hi - lo) * 0.05;
        lo -= margin;
        hi += margin;
        // Spreads the frames over the 810 units between the side margins, the last one at 880. A
        // single frame sits at the left edge, as n - 1 would be a zero divisor.
        const auto X = [&](size_t i) { return kLeft + (n > 1 ? i * (kW - kLeft - kRight) / (n - 1) : 0.0); };
        // SVG y grows downwards, so the value is subtracted from the bottom edge: lo lands on y0 +
        // 200 and hi on y0.
        const auto Y = [&](double v) { return y0 + kPanelH - (v - lo) / (hi - lo) * kPanelH; };
        svg << "<text x=\"" << kLeft << "\" y=\"" << y0 - 4 << "\">" << panels[p].title << "</text>\n"
            << "<rect x=\"" << kLeft << "\" y=\"" << y0 << "\" width=\"" << kW - kLeft - kRight << "\" height=\""
            << kPanelH << "\" fill=\"none\" stroke=\"#999\"/>\n"
            << "<text x=\"" << kLeft - 4 << "\" y=\"" << y0 + 10 << "\" text-anchor=\"end\">" << hi << "</text>\n"
            << "<text x=\"" << kLeft - 4 << "\" y=\"" << y0 + kPanelH << "\" text-anchor=\"end\">" << lo << "</text>\n";
        double legend = kLeft + 200;
        for (const Series& s : panels[p].series) {
            svg << "<polyline fill=\"none\" stroke=\"" << s.colour << "\"" << (s.dashed ? " stroke-dasharray=\"5,3\"" : "")
                << " points=\"";
            for (size_t i = 0; i < n; ++i) {
                const double v = s.value(frames[i]);
                // A point that is not finite is left out, since SVG cannot read it as a
                // coordinate; the line then joins its neighbours directly.
                if (std::isfinite(v))
                    svg << X(i) << "," << Y(v) << " ";
            }
            svg << "\"/>\n<text x=\"" << legend << "\" y=\"" << y0 - 4 << "\" fill=\"" << s.colour << "\">" << s.label
                << "</text>\n";
            // Fixed steps put the labels at 270, 380, 490 and 600, so a label much wider than 110
            // units would run into the next.
            legend += 110;
        }
    }
    // The test on n keeps the unsigned n - 1 from wrapping to a huge number when there are no
    // frames.
    svg << "<text x=\"" << kW - kRight << "\" y=\"" << height - 8 << "\" text-anchor=\"end\">frames 0 to "
        << (n ? n - 1 : 0) << "</text>\n</svg>\n";
    return WriteFile(path, svg.str(), error);
}

}  // namespace qvsim
