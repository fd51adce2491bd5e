// White balance and the parameter adaptor on the default tuning: a grey card and a chart of
// colour patches as the simulated sensor records them under A, fluorescent (TL84), D50 and D65,
// run through the library as the engine runs it. The gains must undo the light within 3 % and
// the colour temperature be within 10 % of the light's.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "qv/qv_cmc.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_pa.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"

namespace {

constexpr uint16_t kW = 80, kH = 60;

class Library {
public:
    Library() : bytes_(qvtest::DefaultTuningBlob())
    {
        tuning_ = qvtest::View(bytes_);
        cmc_ = qv_cmc_parser_init(&tuning_);
        h_ = qv_oxa_init(&tuning_, nullptr, nullptr, kW, kH, 2, cmc_, nullptr);
    }
    ~Library()
    {
        qv_oxa_deinit(h_);
        qv_cmc_parser_deinit(cmc_);
    }
    // One frame: AWB then PA, as the engine orders them.
    void Run(qvtest::StatsFrame& f)
    {
        ASSERT_EQ(qv_oxa_statistics_set(h_, f.input()), 0);
        qv_oxa_awb_input in{0, 0, nullptr, nullptr, -1.0f};
        ASSERT_EQ(qv_oxa_awb_run(h_, &in, &awb_), 0);
        ASSERT_NE(awb_, nullptr);
        qv_oxa_pa_input pa{awb_, f.input()->frame_parameters->entries[0].exposure, nullptr};
        ASSERT_EQ(qv_oxa_pa_run(h_, &pa, &pa_), 0);
    }
    qv_oxa_awb_results* awb_ = nullptr;
    qv_oxa_pa_results* pa_ = nullptr;

private:
    std::vector<uint8_t> bytes_;
    qv_binary_data tuning_{};
    qv_cmc_t* cmc_ = nullptr;
    qv_oxa_handle* h_ = nullptr;
};

struct Light {
    const char* name;
    double kelvin;
};
const Light kLights[] = {{"A", 2856}, {"TL84", 4000}, {"D50", 5000}, {"D65", 6500}};

// A cell of a surface of reflectances (r, g, b) under the light, with a little deterministic noise.
qvtest::RgbsCell Cell(const qvtest::AwbWhite& light, double r, double g, double b, uint32_t n)
{
    const double noise = 1.0 + 0.02 * (double((n * 2654435761u) >> 24) / 255.0 - 0.5);
    const double G = 140.0 * g * noise;
    auto byte = [](double v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0), 255.0))); };
    return {byte(G), byte(G * r / g * light.r), byte(G * b / g * light.b), byte(G), 0};
}

// Forty frames at 30 fps of vertical bands of the given reflectances under the light.
void RunScene(Library& lib, const qvtest::AwbWhite& light, const std::vector<std::array<double, 3>>& bands)
{
    for (int frame = 0; frame < 40; ++frame) {
        qvtest::StatsFrame f(frame + 1, 1000000 + 33333ull * frame);
        f.add_entry(0);
        f.add_rgbs(kW, kH);
        for (uint16_t y = 0; y < kH; ++y)
            for (uint16_t x = 0; x < kW; ++x) {
                const std::array<double, 3>& p = bands[x * bands.size() / kW];
                f.set_cell(0, x, y, Cell(light, p[0], p[1], p[2], y * kW + x + frame));
            }
        lib.Run(f);
    }
}

TEST(AwbIlluminants, GreyCardGainsUndoTheLight)
{
    for (const Light& l : kLights) {
        Library lib;
        const qvtest::AwbWhite truth = qvtest::SimulatedWhite(l.kelvin);
        RunScene(lib, truth, {{0.5, 0.5, 0.5}});
        // The gains that make the card grey: 1 / (R/G) and 1 / (B/G), up to a common factor.
        const double red = lib.pa_->wb_gains[1] / lib.pa_->wb_gains[0], blue = lib.pa_->wb_gains[2] / lib.pa_->wb_gains[0];
        const double red_error = red * truth.r - 1.0, blue_error = blue * truth.b - 1.0;
        const double cct_error = lib.awb_->cct / l.kelvin - 1.0;
        std::printf("grey card under %-4s: gain errors R %+.2f %% B %+.2f %%, %u K (%+.1f %%), distance %.2f\n", l.name,
                    100 * red_error, 100 * blue_error, lib.awb_->cct, 100 * cct_error,
                    lib.awb_->distance_from_convergence);
        EXPECT_LT(std::fabs(red_error), 0.03) << l.name;
        EXPECT_LT(std::fabs(blue_error), 0.03) << l.name;
        EXPECT_LT(std::fabs(cct_error), 0.10) << l.name;
        EXPECT_LT(lib.awb_->distance_from_convergence, 0.1f) << l.name;
    }
}

TEST(AwbIlluminants, ColourChartGreyPatchIsNeutralAfterTheMatrix)
{
    // Eight patches in columns, as on a chart: white, grey, dark grey, red, green, blue, yellow,
    // skin.
    const std::vector<std::array<double, 3>> patches = {{0.85, 0.85, 0.85}, {0.45, 0.45, 0.45}, {0.20, 0.20, 0.20},
                                                        {0.55, 0.15, 0.12}, {0.15, 0.45, 0.15}, {0.12, 0.18, 0.50},
                                                        {0.60, 0.55, 0.10}, {0.55, 0.40, 0.32}};
    for (const Light& l : kLights) {
        Library lib;
        const qvtest::AwbWhite truth = qvtest::SimulatedWhite(l.kelvin);
        RunScene(lib, truth, patches);
        // The grey patch through the gains and the matrix.
        const float* g = lib.pa_->wb_gains;
        const double raw[3] = {0.45 * truth.r * g[1], 0.45 * g[0], 0.45 * truth.b * g[2]};
        double out[3];
        for (int k = 0; k < 3; ++k)
            out[k] = lib.pa_->color_matrix[3 * k] * raw[0] + lib.pa_->color_matrix[3 * k + 1] * raw[1] +
                     lib.pa_->color_matrix[3 * k + 2] * raw[2];
        const double chroma = (std::fmax(out[0], std::fmax(out[1], out[2])) - std::fmin(out[0], std::fmin(out[1], out[2]))) /
                              out[1];
        std::printf("colour chart under %-4s: grey patch chroma %.3f, %u K\n", l.name, chroma, lib.awb_->cct);
        EXPECT_LT(chroma, 0.05) << l.name;
    }
}

}  // namespace
