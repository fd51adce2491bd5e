// The exposure module in a loop with a small camera: each planned exposure is applied to the
// next frame of a scene, and the frame's mean must settle at the metered level and stay there.
#include <cmath>
#include <cstdio>

#include "oxa/ae/ae_fixture.h"

namespace qvtest {
namespace {

class AeLoop : public AeFixture {};

TEST_F(AeLoop, MeanSettlesFromUnderAndOverExposure)
{
    // A uniform grey scene meters to the upper level bound, 0.19 of the range.
    const float target = 48.0f;
    for (int32_t start : {1000, 100000}) {
        SCOPED_TRACE(start);
        const int frames = Settle(Exposure(start), target, 0.05f, 120);
        std::printf("uniform scene from %d us: settled after %d frames\n", start, frames);
        EXPECT_GE(frames, 0);
    }
}

}  // namespace
}  // namespace qvtest
