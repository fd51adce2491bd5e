// The simulated sensor's frames: a simple moving test scene (a diagonal luma ramp that drifts
// with time, a bright square crossing the frame, colour bars in the chroma), or the camera
// model's image of a scene, rendered in NV12 (also under the driver's private "QVNV" FourCC) or
// YUY2 into Media Foundation samples, each with its device time stamp and the driver's
// per-frame metadata items carrying the frame key.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/model/camera_model.h"
#include "sim/model/video_jitter.h"
#include "sim/model/video_warp.h"

namespace Sim {

struct FrameFormat {
    uint32_t fourcc;  // "NV12", "QVNV" or "YUY2"
    uint32_t width;
    uint32_t height;
    uint32_t rateNumerator = 30;
    uint32_t rateDenominator = 1;
};

enum class FrameBufferKind {
    Memory,  // MFCreateMemoryBuffer, rows packed
    TwoD,    // MFCreate2DMediaBuffer, rows at the platform's pitch
};

// The driver's private metadata item as the sensor writes it: 32 bytes.
struct PrivateFrameItem {
    uint32_t id;    // 0x80000000
    uint32_t size;  // 32
    uint32_t keyWord0;
    uint32_t keyWord1;
    uint32_t frameField;
    uint32_t reserved;
    uint64_t deviceTime;  // 100-ns units
};
static_assert(sizeof(PrivateFrameItem) == 32, "driver record");

// The whole raw metadata of one frame: a standard exposure item (id 2, 16 bytes) and then the
// private item.
std::vector<uint8_t> MakeFrameMetadata(uint32_t keyWord0, uint32_t keyWord1, uint32_t frameField,
                                       uint64_t deviceTime);

// Renders frame number `frame` of the scene. NV12 and QVNV: luma rows then the interleaved
// chroma rows, both at pitch; YUY2: rows of 2 x width bytes. Width and height must be even.
// E_INVALIDARG for another FourCC, odd or zero sizes, or a pitch shorter than a row.
HRESULT RenderTestFrame(const FrameFormat& format, uint64_t frame, uint8_t* scanLine0, int32_t pitch);

// The luma the scene has at one pixel, for checks.
uint8_t TestSceneLuma(const FrameFormat& format, uint64_t frame, uint32_t x, uint32_t y);

// The ISP's warp of a video pin: the newest morph table the engine sent and the sensor frame it
// was made for; false while there is none.
using MorphTableSource = std::function<bool(uint32_t* frame, qvsim::MorphGrids* grids)>;

class FrameSource {
public:
    // keyWord1: the second key word, shared by every pin of one sensor so that a frame's
    // slot in the engine's ring is found from any pin.
    FrameSource(const FrameFormat& format, FrameBufferKind kind, uint32_t keyWord1 = 1, uint64_t firstDeviceTime = 0);

    // From now on each frame is the model's next frame, rendered through its ISP, in place of
    // the test scene. Frames of 1280 pixels across and more are rendered at half the size and
    // doubled, so that the model keeps up with 30 frames per second under Wine.
    // With a lock, the model is stepped and rendered only under it (another thread changes its
    // settings under the same lock).
    void UseModel(std::shared_ptr<qvsim::CameraModel> model, std::shared_ptr<std::mutex> modelLock = nullptr)
    {
        model_ = std::move(model);
        modelLock_ = std::move(modelLock);
    }
    // With a model, the ISP's warp: each frame shows the sensor frame of the newest table,
    // warped by it, so that the picture and the correction belong to one frame. A pin that asks
    // again before the next table shows that frame again; before the first table the model
    // runs on the pin's own clock, unwarped.
    void UseWarp(MorphTableSource tables) { tables_ = std::move(tables); }
    // Measures each frame of the model as rendered (`before`) and as it goes out (`after`);
    // either may be null. The meters are used on the thread that takes the samples.
    void MeasureJitter(qvsim::JitterMeter* before, qvsim::JitterMeter* after)
    {
        before_ = before;
        after_ = after;
    }
    uint64_t FramesWarped() const { return warped_; }
    // The device turned clockwise by quarter turns: a model's NV12 frames show the scene turned
    // the other way, as the turned camera sees it. On a quarter turn the turned scene is fitted
    // to the frame's height, with black at the sides.
    void TurnDevice(uint32_t quarterTurns) { turns_ = quarterTurns % 4; }
    // A frame the sensor takes that goes nowhere: the scene moves on, nothing is rendered.
    void SkipFrame();

    // The next frame: sample time = device time = first time + index x duration, the frame
    // key {index, keyWord1, index} in the metadata, a clean point.
    HRESULT NextSample(IMFSample** out);

    const FrameFormat& Format() const { return format_; }
    uint64_t FramesMade() const { return next_; }
    LONGLONG FrameDuration() const { return duration_; }
    // Frame bytes of the format, packed.
    uint32_t FrameBytes() const;

private:
    HRESULT Render(uint64_t index, uint8_t* scanLine0, int32_t pitch);
    HRESULT RenderTurned(uint8_t* scanLine0, int32_t pitch);
    // The model's next frame: its own next one, or with a table the table's frame (a model
    // already past it stays). True when `grids_` holds a table to warp by.
    bool StepModel(bool hasTable, uint32_t tableFrame);
    void Measure(qvsim::JitterMeter* meter, const uint8_t* luma, int32_t pitch, uint32_t w, uint32_t h,
                 double scale) const;

    FrameFormat format_;
    FrameBufferKind kind_;
    uint32_t keyWord1_;
    uint64_t firstTime_;
    LONGLONG duration_;
    uint64_t next_ = 0;
    std::shared_ptr<qvsim::CameraModel> model_;
    std::shared_ptr<std::mutex> modelLock_;
    std::vector<uint8_t> half_;  // the half-size frame of a model
    uint32_t turns_ = 0;
    std::vector<uint8_t> upright_;  // the scene before it is turned
    MorphTableSource tables_;
    bool warping_ = false;       // a table came: the sensor's frames set the model's
    bool stepped_ = false;
    qvsim::MorphGrids grids_, halfGrids_;
    std::vector<uint8_t> unwarped_;  // the frame as rendered, before the warp
    uint64_t warped_ = 0;
    qvsim::JitterMeter* before_ = nullptr;
    qvsim::JitterMeter* after_ = nullptr;
};

}  // namespace Sim
