// The digital-zoom smoother: each 3A iteration moves the zoom factor part of the way to its
// target, in multiplicative steps (slower in video) and never overshooting.
#pragma once

namespace Engine {

struct ZoomSmoother {
    float current = 1.0f;
    float previous = 1.0f;
    float target = 1.0f;
    bool done = false;

    // True when the current factor moved.
    bool Step(bool video);
};

}  // namespace Engine
