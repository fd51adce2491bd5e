// The faces the camera reported on a pin's frames: the capture metadata's face regions of
// every frame out, counted, and the last ones in output pixels.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace CamSim {

struct FaceBox {
    uint32_t left, top, right, bottom;
};

class FaceTally {
public:
    // The frame's face regions, read from its capture metadata; a frame without them counts
    // as a frame without faces.
    void Add(IMFSample* sample, uint32_t width, uint32_t height);
    uint64_t FramesWithFaces();
    std::vector<FaceBox> Last();
    // "faces on N of M frames; last: ..." for the summary.
    std::string Text();

private:
    std::mutex lock_;
    uint64_t frames_ = 0;
    uint64_t withFaces_ = 0;
    std::vector<FaceBox> last_;
};

}  // namespace CamSim
