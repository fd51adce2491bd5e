// The focus loop on every shipped scene whose depths hold still: from start-up under the default
// tuning the lens ends within the depth of field of the truth, and no search leaves the lens
// farther from the truth than it found it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/qvsim/closed_loop.h"

namespace {

// The model's lens moves 30.3 steps per dioptre (303 steps from 10 m to 0.1 m). With the
// tuning's 4.39 mm f/2.4 optics and a circle of confusion of 2.6 um the depth of field is
// 1/H = N c / f^2 = 0.33 dioptre either side of focus: 10 steps at every distance.
constexpr int kDepthOfField = 10;
// Under 10 lux the frame noise swamps the curve of a soft texture within about 15 steps of its
// peak: the loop must land within twice the depth of field there.
constexpr double kDimLux = 10.0;
constexpr int kFrames = 300;

std::vector<std::string> StaticDepthScenes()
{
    std::vector<std::string> paths;
    if (DIR* d = opendir(QV_SCENE_DIR)) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0)
                paths.push_back(std::string(QV_SCENE_DIR) + "/" + n);
        }
        closedir(d);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool DepthsHold(const qvsim::Scene& scene)
{
    return std::none_of(scene.script.begin(), scene.script.end(),
                        [](const qvsim::SceneChange& c) { return c.has_depth; });
}

// A search runs from a frame whose target leaves the lens (after a frame that held it) to the
// next frame that holds it again.
struct Search {
    int start_frame, end_frame, start_error, end_error;
};

std::vector<Search> Searches(const std::vector<qvsim::FrameRecord>& frames)
{
    std::vector<Search> out;
    const auto error = [](const qvsim::FrameRecord& f) { return std::abs(f.lens_position - f.truth.focus_position); };
    size_t i = 0;
    while (i < frames.size()) {
        if (frames[i].af_lens_target == frames[i].lens_position) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < frames.size() && frames[j].af_lens_target != frames[j].lens_position)
            ++j;
        if (j == frames.size())
            break;  // still searching at the end: the final check judges it
        out.push_back({static_cast<int>(frames[i].frame), static_cast<int>(frames[j].frame), error(frames[i]),
                       error(frames[j])});
        i = j + 1;
    }
    return out;
}

TEST(FocusLoop, EveryStaticSceneEndsInFocusAndNoSearchMakesItWorse)
{
    int judged = 0;
    for (const std::string& path : StaticDepthScenes()) {
        qvsim::Scene scene;
        std::string error;
        ASSERT_TRUE(qvsim::LoadSceneFile(path, &scene, &error)) << error;
        if (!DepthsHold(scene))
            continue;
        ++judged;
        auto loop = qvsim::ClosedLoop::Create(scene, qvsim::LoopOptions{}, &error);
        ASSERT_TRUE(loop) << path << ": " << error;
        const std::vector<qvsim::FrameRecord> frames = loop->Run(kFrames);
        ASSERT_EQ(static_cast<size_t>(kFrames), frames.size()) << path;
        const qvsim::FrameRecord& last = frames.back();
        const int tolerance = scene.illuminant.lux < kDimLux ? 2 * kDepthOfField : kDepthOfField;
        EXPECT_LE(std::abs(last.lens_position - last.truth.focus_position), tolerance)
            << scene.name << ": lens " << last.lens_position << ", in focus at " << last.truth.focus_position;
        for (const Search& s : Searches(frames))
            EXPECT_LE(s.end_error, std::max(s.start_error, kDepthOfField))
                << scene.name << ": the search of frames " << s.start_frame << " to " << s.end_frame
                << " took the lens from " << s.start_error << " to " << s.end_error << " steps off focus";
    }
    EXPECT_GE(judged, 12);
}

}  // namespace
