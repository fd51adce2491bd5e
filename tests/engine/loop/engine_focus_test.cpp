// Focus in the closed loop: the engine on the simulated driver and its camera model, from a
// stream start through the statistics frames. The engine hands the search the lens position the
// driver reports, sends the search's targets, and the model's lens takes them before its next
// frame, until the lens stands where the scene is in focus.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/setup/engine_3a.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"
#include "support/sim_engine_test.h"

namespace {

// A subject in front of a wall, lit by a light of this level.
qvsim::Scene SubjectAt(double depth, double lux)
{
    qvsim::Scene s;
    s.illuminant.name = "A";
    qvsim::IlluminantTemperature("A", &s.illuminant.cct);
    s.illuminant.lux = lux;
    s.background.reflectance = {0.20, 0.19, 0.17};
    s.background.depth_m = 3.0;
    s.background.texture = {30, 0.2};
    qvsim::Region subject;
    subject.name = "subject";
    subject.shape = qvsim::Shape::kEllipse;
    subject.x0 = 0.22, subject.y0 = 0.18, subject.x1 = 0.78, subject.y1 = 0.82;
    subject.reflectance = {0.30, 0.26, 0.22};
    subject.depth_m = depth;
    subject.texture = {60, 0.3};
    s.regions.push_back(subject);
    return s;
}

class EngineFocusTest : public TestSupport::SimEngineTest, public ::testing::WithParamInterface<std::pair<double, double>> {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_engine_focus"); }

    void TearDown() override
    {
        engine.Uninit();
        SimEngineTest::TearDown();
    }
    void Start(const qvsim::Scene& scene)
    {
        driver->SetCallLog(false);
        model = std::make_shared<qvsim::CameraModel>(scene);
        driver->AttachModel(model);
        ASSERT_EQ(S_OK, engine.Init(driver));
        ASSERT_EQ(S_OK, driver->StartStreamAt(0, 30));
        DeliverNotices(engine);
    }
    void Frame() { StatisticsFrame(engine); }

    std::shared_ptr<qvsim::CameraModel> model;
    Engine::CAdvCI3A engine{nullptr};
};

constexpr int kFocusTolerance = 10;  // lens steps: a blur well below a pixel of the statistics
constexpr int kFrames = 150;         // five seconds at 30 frames per second

TEST_P(EngineFocusTest, TheLensSettlesWhereTheSceneIsInFocus)
{
    const double depth = GetParam().first;
    Start(SubjectAt(depth, GetParam().second));
    const int truth = qvsim::InFocusPosition(depth);
    ASSERT_GT(std::abs(truth - qvsim::Lens::kInfinityPosition), kFocusTolerance);  // the lens has to move
    int settledFrom = -1;
    for (int i = 0; i < kFrames; ++i) {
        Frame();
        const bool inFocus = std::abs(model->Last().lens_position - truth) <= kFocusTolerance;
        if (!inFocus)
            settledFrom = -1;
        else if (settledFrom < 0)
            settledFrom = i;
    }
    // In focus for the last second at least, and the engine says so.
    EXPECT_GE(settledFrom, 0) << "lens " << model->Last().lens_position << ", in focus at " << truth;
    EXPECT_LE(settledFrom, kFrames - 30) << "lens " << model->Last().lens_position << ", in focus at " << truth;
    EXPECT_EQ(model->Last().lens_position, driver->LastLensPosition());
    EXPECT_EQ(3u, driver->LastFocusState());
}

// A subject at 1 m in a dark room and in a lit one, and one at half a metre (depth m, lux).
INSTANTIATE_TEST_SUITE_P(SubjectDepthAndLight, EngineFocusTest,
                         ::testing::Values(std::make_pair(1.0, 10.0), std::make_pair(1.0, 300.0),
                                           std::make_pair(0.5, 10.0)));

}  // namespace
