/*
 * Keeps two camera models of one scene, the second without noise, and renders NV12 frames at
 * exposures derived from the reference the first model reports. Fill re-exposes or steps the first
 * model as its kind needs; FillClean renders the second as the constructor left it.
 */
#include "sim/bracket_frames.h"

#include <algorithm>

namespace Sim {

namespace {

constexpr uint32_t kNv12 = 0x3231564e;
constexpr double kFrameTimeUs = 32000;
constexpr double kMaxAnalogGain = 16;

qvsim::ModelConfig Quiet()
{
    qvsim::ModelConfig c;
    c.noise = false;
    return c;
}

}  // namespace

BracketFrames::BracketFrames(const qvsim::Scene& scene, Kind kind) : kind_(kind), model_(scene), clean_(scene, Quiet())
{
    if (kind_ == Kind::Hdr) {
        model_.Isp().tone = {0.0f, 1.0f};
        clean_.Isp().tone = {0.0f, 1.0f};
    }
    reference_ = model_.NextFrame().truth.exposure_reference;
    if (kind_ == Kind::LowLight) {
        Expose(model_, reference_);
        Expose(clean_, reference_);
    }
}

// A total exposure as the sensor takes it: time up to one frame, the rest as gain; the model
// shows settings after its sensor delay.
void BracketFrames::Expose(qvsim::CameraModel& model, double total)
{
    const double t = std::min(total, kFrameTimeUs);
    // A total of 1024000 gives time 32000 and gain 32, split into 16 and 2.
    const double gain = std::max(1.0, total / kFrameTimeUs);
    model.SetSensor(qvsim::SettingsFor(t, std::min(gain, kMaxAnalogGain), std::max(1.0, gain / kMaxAnalogGain)));
    // Runs one frame more than the delay: a delay of 2 takes three.
    for (uint32_t i = 0; i <= model.Config().sensor_delay; ++i)
        model.NextFrame();
}

bool BracketFrames::Fill(uint32_t index, uint8_t* nv12, uint32_t width, uint32_t height, uint32_t stride)
{
    if (kind_ == Kind::Hdr) {
        static const double kStops[3] = {0.25, 1.0, 4.0};
        if (index > 2)
            return false;
        // Repeating an index renders without exposing again; the initial -1 matches none.
        if (exposed_ != int32_t(index)) {
            Expose(model_, reference_ * kStops[index]);
            exposed_ = int32_t(index);
        }
    } else {
        // The index is not read here; each call advances the model one frame.
        model_.NextFrame();
    }
    return model_.Render(kNv12, width, height, nv12, int32_t(stride));
}

bool BracketFrames::FillClean(uint8_t* nv12, uint32_t width, uint32_t height, uint32_t stride)
{
    return clean_.Render(kNv12, width, height, nv12, int32_t(stride));
}

}  // namespace Sim
