#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "sim/qvsim/closed_loop.h"

namespace {

std::vector<std::string> ShippedScenes()
{
    std::vector<std::string> names;
    if (DIR* d = opendir(QV_SCENE_DIR)) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0)
                names.push_back(std::string(QV_SCENE_DIR) + "/" + n);
        }
        closedir(d);
    }
    return names;
}

TEST(ClosedLoop, EveryShippedSceneRunsToTheEnd)
{
    const std::vector<std::string> scenes = ShippedScenes();
    ASSERT_GE(scenes.size(), 12u);
    for (const std::string& path : scenes) {
        qvsim::Scene scene;
        std::string error;
        ASSERT_TRUE(qvsim::LoadSceneFile(path, &scene, &error)) << error;
        auto loop = qvsim::ClosedLoop::Create(scene, qvsim::LoopOptions{}, &error);
        ASSERT_TRUE(loop) << path << ": " << error;
        const std::vector<qvsim::FrameRecord> frames = loop->Run(30);
        ASSERT_EQ(30u, frames.size()) << path;
        EXPECT_EQ(29u, frames.back().frame);
        // The frame's embedded data carries the exposure it was taken with, in whole lines: the
        // default tuning decodes no fine integration time.
        const double line_us = 4572.0 / 436.18;
        for (const qvsim::FrameRecord& f : frames)
            EXPECT_NEAR(f.exposure_us, f.decoded_exposure_us, line_us + 1.0) << path; // and whole microseconds
    }
}

// The parameter adaptor's black levels, the table's values over 256, are in the DN of the
// sensor's 10-bit data: on the model they are its pedestal of 64 DN in every plane, at the short
// exposure of a lit grey card as at the long, amplified one of a dim room.
TEST(ClosedLoop, BlackLevelsAreTheSensorsPedestal)
{
    for (const char* name : {"grey_card.json", "low_light.json"}) {
        qvsim::Scene scene;
        std::string error;
        ASSERT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/" + name, &scene, &error)) << error;
        auto loop = qvsim::ClosedLoop::Create(scene, qvsim::LoopOptions{}, &error);
        ASSERT_TRUE(loop) << error;
        const std::vector<qvsim::FrameRecord> frames = loop->Run(40);
        if (!(qvsim::Summarise(frames).modules_seen & qvsim::kPaResult))
            GTEST_SKIP() << "no parameter adaptor";
        const qvsim::IspSettings& isp = loop->Model().Isp();
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(isp.black_level[k], 64.0f) << name << " plane " << k << " at " << frames.back().exposure_us
                                                 << " us x " << frames.back().analog_gain;
    }
}

TEST(ClosedLoop, WithoutAResultTheLastSettingsStay)
{
    qvsim::Scene scene;
    std::string error;
    ASSERT_TRUE(qvsim::LoadSceneFile(QV_SCENE_DIR "/grey_card.json", &scene, &error)) << error;
    auto loop = qvsim::ClosedLoop::Create(scene, qvsim::LoopOptions{}, &error);
    ASSERT_TRUE(loop) << error;
    const std::vector<qvsim::FrameRecord> frames = loop->Run(5);
    const qvsim::LoopSummary s = qvsim::Summarise(frames);
    if (s.modules_seen & qvsim::kAeResult)
        GTEST_SKIP() << "an exposure module answers";
    for (const qvsim::FrameRecord& f : frames)
        EXPECT_EQ(frames[0].total_exposure, f.total_exposure);
    EXPECT_EQ(0, s.exposure_settle_frame);
}

}  // namespace
