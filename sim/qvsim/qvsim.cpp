// qvsim: the closed loop of the 3A library on the simulated camera, from the command line.
//
//   qvsim --scene FILE --frames N [--seed S] [--report FILE.json] [--plot FILE.svg]
//         [--dump-frames DIR]
//
// Prints one line per 10 frames and a summary of the errors against the ground truth.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/qvsim/closed_loop.h"
#include "sim/qvsim/report.h"

namespace {

// Both sides are even because NV12 keeps one chroma pair for every 2x2 block of pixels.
constexpr uint32_t kDumpWidth = 640, kDumpHeight = 480;

// Hands back exit code 2 so that main can return the call directly; failures after the arguments
// have been accepted exit with 1. A null message prints the usage text alone.
int Usage(const char* message)
{
    if (message)
        std::fprintf(stderr, "qvsim: %s\n", message);
    std::fprintf(stderr,
                 "usage: qvsim --scene FILE --frames N [--seed S] [--report FILE.json] [--plot FILE.svg] "
                 "[--dump-frames DIR]\n");
    return 2;
}

// Decimal digits up to the end of the text, within lo..hi inclusive. On failure *out keeps its old
// value.
bool ParseCount(const char* text, uint32_t lo, uint32_t hi, uint32_t* out)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so a stale value would reject a good
    // number.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the result: "-18446744073709551615" would read as 1,
    // hence the look at the first character. The range is tested on the wide value, so 4294967296
    // is refused instead of being cut to 0 by the cast.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v < lo || v > hi)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Comma-separated names of the set bits, for example 5 gives "ae,awb". The order of kNames must
// follow the ModuleBit values, since the index is the bit number.
std::string Modules(uint32_t bits)
{
    static const char* kNames[] = {"ae", "af", "awb", "gbce", "dsd", "pa", "sa"};
    std::string s;
    for (int i = 0; i < 7; ++i)
        if (bits & (1u << i))
            s += (s.empty() ? "" : ",") + std::string(kNames[i]);
    return s.empty() ? "none" : s;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scene_path, report_path, plot_path, dump_dir;
    uint32_t frames = 0, seed = 1;
    bool have_frames = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h")
            return Usage(nullptr);
        // Every option except help takes a value, so this is checked before the name is looked at,
        // and the value is consumed here for all the branches below.
        if (i + 1 >= argc)
            return Usage(("missing value after " + a).c_str());
        const char* v = argv[++i];
        if (a == "--scene")
            scene_path = v;
        else if (a == "--frames") {
            if (!ParseCount(v, 1, 1000000, &frames))
                return Usage("--frames takes a count from 1 to 1000000");
            have_frames = true;
        } else if (a == "--seed") {
            if (!ParseCount(v, 0, 0xFFFFFFFFu, &seed))
                return Usage("--seed takes a number from 0 to 4294967295");
        } else if (a == "--report")
            report_path = v;
        else if (a == "--plot")
            plot_path = v;
        else if (a == "--dump-frames")
            dump_dir = v;
        else
            return Usage(("unknown option " + a).c_str());
    }
    if (scene_path.empty() || !have_frames)
        return Usage("--scene and --frames are required");

    qvsim::Scene scene;
    std::string error;
    if (!qvsim::LoadSceneFile(scene_path, &scene, &error)) {
        std::fprintf(stderr, "qvsim: %s\n", error.c_str());
        return 1;
    }
    // Done before the loop is created, so an unusable directory ends the run before any frame is
    // computed. A directory that already exists is not an error.
    if (!dump_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dump_dir, ec);
        if (ec) {
            std::fprintf(stderr, "qvsim: %s: %s\n", dump_dir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    qvsim::LoopOptions options;
    options.model.seed = seed;
    auto loop = qvsim::ClosedLoop::Create(scene, options, &error);
    if (!loop) {
        std::fprintf(stderr, "qvsim: %s\n", error.c_str());
        return 1;
    }

    const std::string name = scene.name.empty() ? scene_path : scene.name;
    std::printf("qvsim: %s, %u frames, seed %u\n", name.c_str(), frames, seed);
    std::vector<qvsim::FrameRecord> records;
    records.reserve(frames);
    // NV12 takes 1.5 bytes per pixel: 307200 of luma and 153600 of interleaved chroma, 460800 in
    // all. The one buffer is reused for every frame.
    std::vector<uint8_t> image(size_t{kDumpWidth} * kDumpHeight * 3 / 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const qvsim::FrameRecord& f = loop->Step();
        // Step returns a reference, so the record is copied here; the summary, the report and the
        // plot all work from these copies.
        records.push_back(f);
        // The last frame is printed as well: 25 frames give lines for 0, 10, 20 and 24. The gains
        // are held as Gr, R, B, Gb but printed as R/G/B, with green the mean of entries 0 and 3.
        if (i % 10 == 0 || i + 1 == frames)
            std::printf("frame %5u  exposure %8.1f us  gains %5.2f x %4.2f  green %.3f  wb %.2f/%.2f/%.2f  lens %4d "
                        "(focus %4d)  flicker %u  modules %s\n",
                        f.frame, f.exposure_us, f.analog_gain, f.digital_gain, f.mean_green, f.wb_gains[1],
                        0.5 * (f.wb_gains[0] + f.wb_gains[3]), f.wb_gains[2], f.lens_position, f.truth.focus_position,
                        f.flicker_mode, Modules(f.results).c_str());
        if (!dump_dir.empty()) {
            loop->Model().Render(qvsim::FourCC('N', 'V', '1', '2'), kDumpWidth, kDumpHeight, image.data(), kDumpWidth);
            char file[64];
            std::snprintf(file, sizeof file, "frame_%05u_%ux%u.nv12", f.frame, kDumpWidth, kDumpHeight);
            std::ofstream out(std::filesystem::path(dump_dir) / file, std::ios::binary);
            // A failed open leaves the stream in a failed state and makes this write do nothing,
            // so the check below also catches a file that could not be opened.
            out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
            if (!out) {
                std::fprintf(stderr, "qvsim: %s/%s: cannot be written\n", dump_dir.c_str(), file);
                return 1;
            }
        }
    }

    const qvsim::LoopSummary s = qvsim::Summarise(records);
    std::printf("summary: %u frames\n", s.frames);
    // The settle frame is -1 when the exposure never settled, and 0 is a valid answer, so the test
    // is for not negative.
    if (s.exposure_settle_frame >= 0)
        std::printf("  exposure settled within 5 %% from frame %d (final %.0f us x gain, %.2f x the 18 %% reference)\n",
                    s.exposure_settle_frame, s.final_total_exposure, s.exposure_vs_reference);
    else
        std::printf("  exposure never settled within 5 %%\n");
    std::printf("  white-balance gain error %.1f %%\n", 100.0 * s.wb_gain_error);
    std::printf("  focus error %d lens steps\n", s.focus_error_steps);
    std::printf("  flicker mode found %u (truth %.0f Hz)\n", s.flicker_mode, s.flicker_truth_hz);
    std::printf("  modules that answered: %s\n", Modules(s.modules_seen).c_str());

    // The files come after the printed summary, so a path that cannot be written still leaves the
    // results on the console. The report goes first, and its failure skips the plot.
    if (!report_path.empty() && !qvsim::WriteReport(report_path, name, records, s, &error)) {
        std::fprintf(stderr, "qvsim: %s\n", error.c_str());
        return 1;
    }
    if (!plot_path.empty() && !qvsim::WritePlot(plot_path, name, records, &error)) {
        std::fprintf(stderr, "qvsim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
