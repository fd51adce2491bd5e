// The focus module on the simulated camera: the fixed-focus and manual modes move the model's
// lens to the asked position, and the window focus values peak where the model's lens brings the
// focus window's object into focus, for a near and for a far object.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "oxa/af/af_internal.h"
#include "sim/qvsim/closed_loop.h"

namespace {

std::unique_ptr<qvsim::ClosedLoop> Loop(bool far_window)
{
    qvsim::Scene scene;
    std::string error;
    EXPECT_TRUE(qvsim::LoadSceneFile(QV_SCENE_DIR "/focus_near_far.json", &scene, &error)) << error;
    if (far_window) {  // on the far object at 10 m
        scene.focus_x0 = 0.78;
        scene.focus_y0 = 0.25;
        scene.focus_x1 = 0.92;
        scene.focus_y1 = 0.45;
    }
    qvsim::LoopOptions options;
    auto loop = qvsim::ClosedLoop::Create(scene, options, &error);
    EXPECT_TRUE(loop) << error;
    return loop;
}

// The module's state, reached through the result record it hands out.
const oxa_af_state* State(qvsim::ClosedLoop& loop)
{
    qv_oxa_af_results* out = nullptr;
    qv_oxa_af_input in = loop.Inputs().af;
    in.focus_region = &loop.Inputs().focus_region;
    EXPECT_EQ(qv_oxa_af_run(loop.Handle(), &in, &out), 0);
    return out != nullptr ? af_state_of_results(out) : nullptr;
}

TEST(AfLoop, FixedFocusAndManualModesMoveTheLens)
{
    struct Case {
        const char* what;
        uint32_t mode;
        qv_oxa_af_manual manual;
        int expected;
    } cases[] = {
        {"infinity", 1, {}, 154},
        {"manual position", 3, {0, 300, 0, 2}, 300},
        {"manual distance 0.3 m", 3, {300, 0, 0, 1}, 255},  // the model: 154 + 30.3 / 0.3
        {"manual distance 1 m", 3, {1000, 0, 0, 1}, 184},
    };
    for (const Case& k : cases) {
        auto loop = Loop(false);
        ASSERT_TRUE(loop);
        loop->Inputs().af.mode = k.mode;
        loop->Inputs().af.manual = &k.manual;
        std::vector<qvsim::FrameRecord> frames = loop->Run(6);
        ASSERT_NE(frames.back().results & qvsim::kAfResult, 0u) << k.what;
        EXPECT_NEAR(frames.back().lens_position, k.expected, 2) << k.what;
        EXPECT_TRUE(frames.back().af_focused) << k.what;
    }
}

// A manual sweep across the lens range; the focus window's centre window peaks at the truth.
TEST(AfLoop, FocusValuesPeakInFocus)
{
    for (bool far_window : {false, true}) {
        auto loop = Loop(far_window);
        ASSERT_TRUE(loop);
        const oxa_af_state* s = State(*loop);
        ASSERT_NE(s, nullptr);
        static qv_oxa_af_manual manual{0, 0, 0, 2};
        loop->Inputs().af.mode = 3;
        loop->Inputs().af.manual = &manual;
        int best_position = -1, truth = 0;
        uint32_t best = 0;
        for (int p = 100; p <= 480; p += 6) {
            manual.lens_position = p;
            loop->Step();                                   // the lens goes to p
            const qvsim::FrameRecord& f = loop->Step();     // a frame taken at p
            truth = f.truth.focus_position;
            const uint32_t v = s->values.fv1[s->centre_window];
            if (v > best) {
                best = v;
                best_position = f.lens_position;
            }
        }
        std::printf("focus window %s: in focus at %d, centre window peaks at %d\n", far_window ? "far" : "near",
                    truth, best_position);
        EXPECT_NEAR(best_position, truth, 12) << (far_window ? "far" : "near");
    }
}

}  // namespace
