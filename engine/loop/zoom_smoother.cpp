#include "engine/loop/zoom_smoother.h"

#include <cmath>

namespace Engine {

bool ZoomSmoother::Step(bool video)
{
    if (done)
        return false;
    previous = current;
    const float d = std::fabs(target - current);
    if (d <= 1e-7f)
        return false;
    if (d <= 0.005f) {
        current = target;
        return true;
    }
    const float r = video ? 0.02f : 0.07f;
    float step = target > current ? current * r : current - current / (r + 1.0f);
    if (2.0f * step > d)
        step = 0.4f * d;
    current = target > current ? current + step : current - step;
    return true;
}

}  // namespace Engine
