// The focus module's closed loops on the simulated camera: a textured subject filling the
// field, and a loop prepared for a search (the lens waits at its start while the exposure
// settles, then the auto mode runs under the trigger).
#ifndef QV_TESTS_OXA_AF_AF_LOOP_FIXTURE_H
#define QV_TESTS_OXA_AF_AF_LOOP_FIXTURE_H

#include <gtest/gtest.h>

#include "oxa/af/af_internal.h"
#include "sim/qvsim/closed_loop.h"

namespace aftest {

inline qvsim::Scene Subject(double depth_m, double lux = 300, double contrast = 0.5)
{
    qvsim::Scene scene;
    scene.name = "subject";
    scene.illuminant.name = "D50";
    scene.illuminant.cct = 5000;
    scene.illuminant.lux = lux;
    scene.background.reflectance = {0.3, 0.3, 0.28};
    scene.background.depth_m = 10.0;
    scene.background.texture = {110, contrast};
    qvsim::Region subject;
    subject.name = "subject";
    subject.x0 = subject.y0 = 0.0;
    subject.x1 = subject.y1 = 1.0;
    subject.reflectance = {0.3, 0.3, 0.28};
    subject.depth_m = depth_m;
    subject.texture = {110, contrast};
    scene.regions.push_back(subject);
    return scene;
}

// The focus state behind the loop's result record; the loop then holds the lens at start_lens
// for 40 frames and hands over to the auto mode under trigger, with a reset.
inline const oxa_af_state* PrepareSearch(qvsim::ClosedLoop& loop, int start_lens, uint32_t trigger)
{
    qv_oxa_af_results* out = nullptr;
    qv_oxa_af_input in = loop.Inputs().af;
    EXPECT_EQ(qv_oxa_af_run(loop.Handle(), &in, &out), 0);
    static qv_oxa_af_manual manual;
    manual = {0, start_lens, 0, 2};
    loop.Inputs().af.mode = 3;
    loop.Inputs().af.manual = &manual;
    loop.Run(40);
    loop.Inputs().af.mode = 0;
    loop.Inputs().af.manual = nullptr;
    loop.Inputs().af.trigger = trigger;
    loop.Inputs().af.reset = 1;
    return out != nullptr ? af_state_of_results(out) : nullptr;
}

}  // namespace aftest

#endif
