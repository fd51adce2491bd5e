// The closed-loop tests of the tone and scene modules judge what the frame looks like at a
// proper exposure, with or without an exposure module in the library: one frame is taken, then
// the sensor is set to the exposure that puts the field's mean green at 18 % (an exposure module
// takes over from there).
#ifndef QV_TESTS_OXA_CLOSED_LOOP_EXPOSURE_H
#define QV_TESTS_OXA_CLOSED_LOOP_EXPOSURE_H

#include <algorithm>

#include "sim/qvsim/closed_loop.h"

namespace qvtest {

// The first frame's record.
inline qvsim::FrameRecord ExposeAtReference(qvsim::ClosedLoop& loop)
{
    const qvsim::FrameRecord first = loop.Step();
    const double reference = first.truth.exposure_reference;
    if (reference > 0) {
        const double time_us = std::min(reference, 33000.0);
        loop.Model().SetSensor(qvsim::SettingsFor(time_us, std::max(1.0, reference / time_us), 1.0));
    }
    return first;
}

}  // namespace qvtest

#endif
