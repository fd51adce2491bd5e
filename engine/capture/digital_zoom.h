// The digital zoom: a zoom value from the driver's property queue (1 no zoom to 61, 16 times)
// becomes a factor of the field of view, reached at once or smoothed over frames, and is
// handed to stabilisation, to the exposure and focus windows (which follow the visible part of
// the field) and back to the driver as the zoom index.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/loop/zoom_smoother.h"
#include "qv/qv_oxa.h"

namespace Engine {

class ZoomHost {
public:
    // KSPROPSETID_KSPlugin id 11 SET, the u32 zoom index.
    virtual HRESULT SendZoomIndex(uint32_t index) = 0;
    virtual bool StabilisationEnabled() = 0;
    // qv_dvs_set_digital_zoom_magnitude on every stabilisation context.
    virtual void SetStabilisationMagnitude(float magnitude) = 0;
    virtual bool StabilisationRunning() = 0;
    virtual void RunStabilisation(bool firstRun) = 0;

protected:
    ~ZoomHost() = default;
};

// The windows the zoom moves, in the 3A coordinate frame (0 to 8192 across the whole field).
struct ZoomWindows {
    static constexpr int32_t kFrame = 8192;
    uint32_t meteringMode = 0;  // 1: the application's own window, left alone
    uint32_t focusMode = 0;     // 4: region focus, left alone
    uint32_t frameWidth = 1920, frameHeight = 1080;
    qv_oxa_rect metering = {};
    const qv_oxa_rect* exposureWindow = nullptr;  // what the exposure input points at
    qv_oxa_rect focus = {};
    bool focusWindow = true;  // the focus input has a window
};

class DigitalZoom {
public:
    static constexpr int32_t kMaxValue = 61, kMaxValueDvk1 = 49;
    static constexpr uint32_t kSmoothMode = 2;

    DigitalZoom(ZoomHost* host, ZoomSmoother* smoother) : host_(host), smoother_(smoother) {}

    void SetDvk1(bool dvk1) { dvk1_ = dvk1; }
    void SetSmoothingMode(uint32_t mode) { smoothingMode_ = mode; }
    ZoomWindows& Windows() { return windows_; }

    // The request handler's target: value clamped, factor (65 - v) / 64, smoothed in mode 2.
    // videoRate: the capture mode is video.
    void SetDigitalZoom(int32_t value, bool videoRate);
    // Stabilisation, the windows and the driver take the factor; the driver's answer.
    HRESULT ApplyZoomFactor(float factor);
    void SetZoomWindows(int32_t index);
    // A stream start: the zoom stops where it is.
    void Cancel();

    float LastRequested() const { return lastRequested_; }
    bool Changed() const { return changed_; }
    float Factor() const { return factor_; }
    static uint32_t IndexOf(float factor);

private:
    ZoomHost* host_;
    ZoomSmoother* smoother_;
    ZoomWindows windows_;
    bool dvk1_ = false;
    uint32_t smoothingMode_ = 0;
    float lastRequested_ = 1.0f;
    float factor_ = 1.0f;
    bool changed_ = false;
};

}  // namespace Engine
