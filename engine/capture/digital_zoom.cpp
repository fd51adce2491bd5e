/*
 * Turns a requested zoom value into a field-of-view factor and spreads it to stabilisation, the 3A
 * windows and the driver. SetDigitalZoom sets the smoother's target and passes the factor on to
 * ApplyZoomFactor, which stores it before the windows are computed from it.
 */
#include "engine/capture/digital_zoom.h"

#include "base/trace.h"

namespace Engine {

uint32_t DigitalZoom::IndexOf(float factor)
{
    // Factors come from the clamped values (1/16 to 1); a factor outside keeps the index in
    // the driver's range before the conversion.
    float f = factor;
    // Written as a negated test so that a NaN also ends up at the lower limit.
    if (!(f >= 0.0625f))
        f = 0.0625f;
    if (f > 1.0f)
        f = 1.0f;
    // The inverse of the value-to-factor step: 1.0 gives 1, 0.5 gives 33 and 0.0625 gives 61.
    return static_cast<uint32_t>((1.0f - f) * 64.0f + 1.0f);
}

void DigitalZoom::SetDigitalZoom(int32_t value, bool videoRate)
{
    const int32_t top = dvk1_ ? kMaxValueDvk1 : kMaxValue;
    const int32_t v = value < 1 ? 1 : (value > top ? top : value);
    // A value of 33 gives 32/64 = 0.5; the tops 61 and 49 give 0.0625 and 0.25.
    float f = static_cast<float>(65 - v) / 64.0f;
    changed_ = f != lastRequested_;
    smoother_->target = f;
    smoother_->previous = smoother_->current;
    lastRequested_ = f;
    if (smoothingMode_ == kSmoothMode) {
        // When the smoother reports no step, nothing is applied or sent on this call.
        if (!smoother_->Step(videoRate))
            return;
        f = smoother_->current;
    } else {
        smoother_->current = f;
    }
    ApplyZoomFactor(f);
}

HRESULT DigitalZoom::ApplyZoomFactor(float factor)
{
    factor_ = factor;
    const uint32_t index = IndexOf(factor);
    // The magnitude is the reciprocal of the factor: 0.5 of the field is a zoom of 2.
    if (host_->StabilisationEnabled())
        host_->SetStabilisationMagnitude(1.0f / factor_);
    SetZoomWindows(static_cast<int32_t>(index));
    // The change is used up here, so applying the same request again does not start stabilisation
    // a second time.
    if (changed_) {
        changed_ = false;
        if (!host_->StabilisationRunning())
            host_->RunStabilisation(true);
    }
    return host_->SendZoomIndex(index);
}

void DigitalZoom::SetZoomWindows(int32_t index)
{
    ZoomWindows& w = windows_;
    // Index 1 shows the whole field, so the metering window is withdrawn instead of being set to
    // full size.
    if (index == 1) {
        if (w.meteringMode != 1) {
            w.metering = {};
            w.exposureWindow = nullptr;
        }
        if (w.focusMode != 4) {
            w.focus.left = 0;
            w.focus.top = 0;
        }
        return;
    }
    if (index < 1) {
        Trace::Write(Trace::kVerbose, 0, "zoom windows: index %d", index);
        return;
    }
    // The visible part of the field: a window of the factor's size about the centre.
    const double f = factor_ > 0.0f && factor_ <= 1.0f ? factor_ : 1.0;
    // For a factor of 0.5 the origin is 0.25 * 8192 = 2048 and the window runs from 2048 to 6144
    // on both axes.
    const double origin = (1.0 - f) / 2.0 * ZoomWindows::kFrame;
    const qv_oxa_rect visible = {static_cast<int32_t>(origin), static_cast<int32_t>(origin),
                                 static_cast<int32_t>(origin + f * ZoomWindows::kFrame),
                                 static_cast<int32_t>(origin + f * ZoomWindows::kFrame)};
    if (w.meteringMode != 1) {
        w.metering = visible;
        w.exposureWindow = &w.metering;
    }
    if (w.focusMode != 4 && w.focusWindow)
        w.focus = visible;
}

void DigitalZoom::Cancel()
{
    smoother_->target = smoother_->current;
    smoother_->previous = smoother_->current;
    changed_ = false;
}

}  // namespace Engine
