// IAdvCIAEControl: the application's exposure settings. Each method writes the fields of the
// engine's AE input that the next 3A run hands to the exposure algorithm, and tells the driver
// of every change so that its copy of the standard camera controls stays in step.
//
// The exposure index is a power of two of seconds. Its bounds, and whether the time comes from
// a table of flicker-safe times, depend on the platform and the sensor (ExposureBounds).
#pragma once

#include "AdvCI.h"
#include "engine/controls/control_object.h"

namespace Engine {

struct ExposureBounds {
    int32_t lower;
    int32_t upperRange0;
    int32_t upperRange1;  // also the bound of SetExposure
    bool timeFromTable;
};

class AeControl final : public ControlObject<IAdvCIAEControl> {
public:
    using ControlObject::ControlObject;

    STDMETHODIMP GetExposure(ADVCI_EXPOSURE_PARAM param, LONG* value) override;
    STDMETHODIMP SetExposure(ADVCI_EXPOSURE_PARAM param, LONG value) override;
    STDMETHODIMP GetExposureRange(ADVCI_EXPOSURE_PARAM param, ADVCI_EXPOSURE_RANGE range, LONG* min,
                                  LONG* max) override;
    STDMETHODIMP GetAEMode(ADVCI_AE_MODE* mode) override;
    STDMETHODIMP SetAEMode(ADVCI_AE_MODE mode) override;
    STDMETHODIMP GetEVCompensation(float* ev) override;
    STDMETHODIMP SetEVCompensation(float ev) override;
    STDMETHODIMP GetMeteringMode(ADVCI_METERING_MODE* mode) override;
    STDMETHODIMP SetMeteringMode(ADVCI_METERING_MODE mode) override;
    STDMETHODIMP GetFlickerMode(ADVCI_FLICKER_MODE* mode) override;
    STDMETHODIMP SetFlickerMode(ADVCI_FLICKER_MODE mode) override;
    STDMETHODIMP GetBacklightCompensation(LONG* enabled) override;
    STDMETHODIMP SetBacklightCompensation(LONG enable) override;
    STDMETHODIMP SetAELock(LONG lock) override;
    STDMETHODIMP GetAELock(LONG* locked) override;
    STDMETHODIMP SetExposureWindow(LPSAFEARRAY window) override;
    STDMETHODIMP GetExposureWindow(LPSAFEARRAY* window) override;
    STDMETHODIMP SetExposureRegions(LONG count, LONG flags, LPSAFEARRAY regions) override;
    STDMETHODIMP GetExposureRegions(LONG* count, LONG* flags, LPSAFEARRAY* regions) override;

    // ---- shared with the driver's queued requests (callers hold the 3A lock)
    // The AE mode's program, manual time and manual ISO into the AE input; E_INVALIDARG for a
    // mode outside 0..7, nothing changed.
    HRESULT ApplyAeMode(uint32_t mode);
    // A queued ISO request: its extended-control flag word and value.
    HRESULT ApplyIsoRequest(uint64_t flags, uint32_t value);

    ExposureBounds Bounds() const;
    // The exposure time of an index inside Bounds(), in 100-ns units (may rewrite an automatic
    // power-line mode to 50 Hz on the table platforms).
    uint32_t TimeForIndex(int32_t index);
    // The window centre in the AE input's 1/8192 space, through the digital zoom.
    void MapPoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const;

private:
    bool IsIrSensor() const;
    void RefreshFullManual();
};

}  // namespace Engine
