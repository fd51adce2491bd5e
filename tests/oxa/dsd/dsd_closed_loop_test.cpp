// Scene detection on the simulated camera: the low-light, the two-face and the backlit scene whose
// window reaches the top of the frame are reported as such after their eight frames, a plain grey
// card is never taken for a scene, and a steady scene never flips its label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../closed_loop_exposure.h"
#include "oxa/dsd/dsd.h"
#include "sim/qvsim/closed_loop.h"

namespace {

// The scene bits reported over n frames of a shipped scene, with the engine's default request.
std::vector<uint32_t> Reported(const std::string& file, uint32_t n)
{
    qvsim::Scene scene;
    std::string error;
    EXPECT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/" + file, &scene, &error)) << error;
    auto loop = qvsim::ClosedLoop::Create(scene, qvsim::LoopOptions{}, &error);
    EXPECT_TRUE(loop) << error;
    std::vector<uint32_t> out;
    if (!loop)
        return out;
    EXPECT_EQ(loop->Inputs().dsd.scene_modes_requested, DSD_DEFAULT_REQUEST) << "the runner asks what the engine asks";
    out.push_back(qvtest::ExposeAtReference(*loop).scene_mode);
    for (const qvsim::FrameRecord& f : loop->Run(n - 1))
        out.push_back(f.scene_mode);
    return out;
}

TEST(DsdClosedLoop, ScenesAreReportedAndHeld)
{
    struct Case {
        const char* file;
        uint32_t scene;
    };
    const Case cases[] = {
        {"low_light.json", DSD_SCENE_LOW_LIGHT},
        {"two_faces.json", DSD_SCENE_CLOSE_UP_PORTRAIT},
        {"backlit_top_window.json", DSD_SCENE_BACKLIGHT},
        {"grey_card.json", DSD_SCENE_NONE},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> scenes = Reported(c.file, 60);
        ASSERT_EQ(scenes.size(), 60u) << c.file;
        // Nothing before the eighth frame; from the first report on, one label.
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(scenes[i], 0u) << c.file << " frame " << i;
        size_t first = 0;
        while (first < scenes.size() && scenes[first] == 0)
            ++first;
        for (size_t i = first; i < scenes.size(); ++i)
            ASSERT_EQ(scenes[i], scenes[first]) << c.file << " flips at frame " << i;
        EXPECT_EQ(scenes.back(), c.scene) << c.file << ": " << dsd_scene_name(scenes.back());
    }
}

}  // namespace
