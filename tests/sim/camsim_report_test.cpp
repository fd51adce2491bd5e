// camsim's 3A report: when a figure counts as converged on the scene's truth, when it counts
// as absent, and the colour temperature of a set of white-balance gains.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/camsim_report.h"
#include "sim/model/camera_model.h"

namespace {

Sim::CameraSample Truth()
{
    Sim::CameraSample s;
    s.truth.exposure_reference = 20000;  // us x gain
    s.truth.white_r_per_g = 0.5;
    s.truth.white_b_per_g = 0.8;
    s.truth.focus_position = 300;
    s.exposureUs = 5000;
    s.lensPosition = 154;
    return s;
}

TEST(CamsimReport, FiguresConvergeFromTheFrameTheyStayOnTheTruth)
{
    CamSim::LoopReport report;
    for (int frame = 0; frame < 30; ++frame) {
        Sim::CameraSample s = Truth();
        s.frame = static_cast<uint32_t>(frame);
        s.exposureReceived = true;
        // Exposure: 10000 x 2 = the reference from frame 12 on; frame 8 touches it once before.
        s.exposureUs = frame >= 12 || frame == 8 ? 10000 : 4000;
        s.analogGain = 2.0;
        // White balance: gains 2 and 1.25 make the grey neutral from frame 20.
        if (frame >= 20) {
            s.wbGains[1] = 2.0f;
            s.wbGains[2] = 1.25f;
        }
        // The lens never moves: focus counts as absent.
        report.OnFrame(s);
    }
    const CamSim::LoopReport::Summary summary = report.Summarise();
    EXPECT_TRUE(summary.exposure.moved);
    EXPECT_EQ(12, summary.exposure.settled);
    EXPECT_TRUE(summary.whiteBalance.moved);
    EXPECT_EQ(20, summary.whiteBalance.settled);
    EXPECT_FALSE(summary.focus.moved);
    EXPECT_EQ(-1, summary.focus.settled);
}

TEST(CamsimReport, ExposureThatLeavesTheTruthAtTheEndHasNotConverged)
{
    CamSim::LoopReport report;
    for (int frame = 0; frame < 10; ++frame) {
        Sim::CameraSample s = Truth();
        s.exposureReceived = true;
        s.exposureUs = frame < 9 ? 20000 : 30000;  // 1.5 x the reference on the last frame
        report.OnFrame(s);
    }
    EXPECT_EQ(-1, report.Summarise().exposure.settled);
}

// A session of hours: the figures still converge where they did, and the plot keeps a bounded
// number of points that still reach from the first frame to the last.
TEST(CamsimReport, ALongSessionKeepsABoundedPlotAndItsFigures)
{
    CamSim::LoopReport report;
    const int frames = static_cast<int>(CamSim::LoopReport::kPlotPoints) * 3 + 7;
    const int settles = frames - 100;
    for (int frame = 0; frame < frames; ++frame) {
        Sim::CameraSample s = Truth();
        s.frame = static_cast<uint32_t>(frame);
        s.exposureReceived = true;
        s.exposureUs = frame >= settles ? 20000 : 4000;
        report.OnFrame(s);
    }
    EXPECT_EQ(static_cast<size_t>(frames), report.Frames());
    EXPECT_EQ(settles, report.Summarise().exposure.settled);

    wchar_t folder[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, folder));
    const std::wstring path = std::wstring(folder) + L"camsim_report_test.svg";
    ASSERT_TRUE(report.WritePlot(path));
    std::ifstream file(path.c_str());
    std::stringstream text;
    text << file.rdbuf();
    file.close();
    DeleteFileW(path.c_str());
    const std::string svg = text.str();
    const size_t begin = svg.find("points=\"");
    ASSERT_NE(std::string::npos, begin);
    const size_t end = svg.find('"', begin + 8);
    std::istringstream points(svg.substr(begin + 8, end - begin - 8));
    std::vector<std::string> xy;
    for (std::string p; points >> p;)
        xy.push_back(p);
    EXPECT_LE(xy.size(), CamSim::LoopReport::kPlotPoints + 1);
    EXPECT_GE(xy.size(), CamSim::LoopReport::kPlotPoints / 2);
    ASSERT_FALSE(xy.empty());
    EXPECT_EQ(0u, xy.front().rfind("60.0,", 0)) << xy.front();
    EXPECT_EQ(0u, xy.back().rfind("880.0,", 0)) << xy.back();
}

TEST(CamsimReport, GainsGiveTheColourTemperatureTheyCorrect)
{
    for (double cct : {3000.0, 5000.0, 6000.0}) {  // inside the model's calibration lights
        double r = 0, b = 0;
        qvsim::ChannelRatios(cct, &r, &b);
        const float gains[4] = {1.0f, static_cast<float>(1.0 / r), static_cast<float>(1.0 / b), 1.0f};
        EXPECT_NEAR(cct, CamSim::GainsColourTemperature(gains), 25.0) << cct;
    }
    const float none[4] = {1, 1, 1, 1};
    EXPECT_EQ(0u, CamSim::GainsColourTemperature(none));
}

}  // namespace
