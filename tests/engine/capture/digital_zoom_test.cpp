// The digital zoom on a recording host: the clamp and index table, the smoothing mode that
// sends only what moved, and the windows that follow the visible part of the field.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "engine/capture/digital_zoom.h"

namespace {

struct RecordingZoomHost final : Engine::ZoomHost {
    std::vector<uint32_t> sent;
    bool stabilisation = false;
    std::vector<float> magnitudes;
    int stabilisationRuns = 0;

    HRESULT SendZoomIndex(uint32_t index) override
    {
        sent.push_back(index);
        return S_OK;
    }
    bool StabilisationEnabled() override { return stabilisation; }
    void SetStabilisationMagnitude(float m) override { magnitudes.push_back(m); }
    bool StabilisationRunning() override { return false; }
    void RunStabilisation(bool) override { ++stabilisationRuns; }
};

TEST(DigitalZoom, ValuesAreClampedBeforeTheFactorAndTheIndexSent)
{
    struct Case {
        int32_t value;
        bool dvk1;
        uint32_t index;
        float factor;
    };
    const Case cases[] = {{-5, false, 1, 1.0f},     {0, false, 1, 1.0f},       {1, false, 1, 1.0f},
                          {33, false, 33, 0.5f},    {61, false, 61, 0.0625f},  {70, false, 61, 0.0625f},
                          {70, true, 49, 0.25f},    {49, true, 49, 0.25f},     {2147483647, false, 61, 0.0625f}};
    for (const Case& c : cases) {
        RecordingZoomHost host;
        Engine::ZoomSmoother smoother;
        Engine::DigitalZoom zoom(&host, &smoother);
        zoom.SetDvk1(c.dvk1);
        zoom.SetDigitalZoom(c.value, false);
        ASSERT_EQ(1u, host.sent.size()) << c.value;
        EXPECT_EQ(c.index, host.sent[0]) << c.value;
        EXPECT_EQ(c.factor, zoom.LastRequested()) << c.value;
    }
}

TEST(DigitalZoom, SmoothingSendsNothingForARequestThatDoesNotMove)
{
    RecordingZoomHost host;
    Engine::ZoomSmoother smoother;
    Engine::DigitalZoom zoom(&host, &smoother);
    zoom.SetSmoothingMode(Engine::DigitalZoom::kSmoothMode);
    zoom.SetDigitalZoom(1, false);  // already at 1.0
    EXPECT_TRUE(host.sent.empty());

    // Towards 2 times: the first step only (7 % of the field in preview), not the target.
    zoom.SetDigitalZoom(33, false);
    ASSERT_EQ(1u, host.sent.size());
    EXPECT_FLOAT_EQ(1.0f - 1.0f / 1.07f, 1.0f - smoother.current);
    EXPECT_EQ(5u, host.sent[0]);  // trunc((1 - 0.93458) x 64 + 1)
    EXPECT_EQ(0.5f, smoother.target);
}

TEST(DigitalZoom, WindowsFollowTheVisibleFieldUnlessTheApplicationOwnsThem)
{
    RecordingZoomHost host;
    host.stabilisation = true;
    Engine::ZoomSmoother smoother;
    Engine::DigitalZoom zoom(&host, &smoother);
    zoom.SetDigitalZoom(33, false);  // 2 times: the middle half of the field
    const Engine::ZoomWindows& w = zoom.Windows();
    EXPECT_EQ(&w.metering, w.exposureWindow);
    EXPECT_EQ(2048, w.metering.left);
    EXPECT_EQ(2048, w.metering.top);
    EXPECT_EQ(6144, w.metering.right);
    EXPECT_EQ(6144, w.metering.bottom);
    EXPECT_EQ(2048, w.focus.left);
    ASSERT_EQ(1u, host.magnitudes.size());
    EXPECT_EQ(2.0f, host.magnitudes[0]);
    EXPECT_EQ(1, host.stabilisationRuns);  // the change restarts stabilisation once

    zoom.SetDigitalZoom(1, false);
    EXPECT_EQ(nullptr, w.exposureWindow);
    EXPECT_EQ(0, w.metering.right);
    EXPECT_EQ(0, w.focus.left);

    // The application's metering window and region focus stay as they are.
    zoom.Windows().meteringMode = 1;
    zoom.Windows().focusMode = 4;
    zoom.SetDigitalZoom(33, false);
    EXPECT_EQ(nullptr, w.exposureWindow);
    EXPECT_EQ(0, w.focus.left);
}

}  // namespace
