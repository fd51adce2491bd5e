// The engine's side of the HDR and low-light stills: the driver's two configuration requests,
// the application's photo trigger, and the still frame the driver reports due, which is merged
// and handed back into the still road. The features stay behind StillEnhancementServices; the
// engine hands in what they need of its state (tuning, tone curves, the frame's exposure).
// Every call is made under the engine's 3A lock.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/still_enhancement_services.h"
#include "qv/qv_binary_data.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_statistics.h"

namespace Engine {

class StillEnhancementRoad {
public:
    // The features the engine made at Init; null: none (every request then has no effect).
    void Bind(StillEnhancementServices* services);
    StillEnhancementServices* Services() const { return services_; }

    // The driver's HDR request (16 bytes as they came); false without an HDR object.
    bool OnHdrRequest(const uint8_t (&config)[kStillEnhancementConfigSize]);
    // The driver's low-light request: its first word is kept as the low-light mode; the 16
    // bytes go to the feature with the capture mode's tuning. False without a low-light object.
    bool OnLowLightRequest(const uint8_t (&config)[kStillEnhancementConfigSize], const qv_binary_data* tuning);
    uint32_t LowLightMode() const { return lowLightMode_; }

    // The application's photo trigger, before the capture states take it: an enabled HDR
    // prepares its capture; else low-light mode 1 sets the feature's mode word to 1 and arms
    // the next multi-frame capture.
    void OnPhotoTrigger(const qv_binary_data* tuning);
    // A low-light capture is armed (the flash stays off for it).
    bool LowLightArmed() const { return lowLightArmed_; }

    // The driver has the still's frames: HDR merges with the latest tone curves (null when no
    // tone-curve run has been made), else an active low-light capture with the frame's exposure.
    // S_FALSE when neither takes the still.
    HRESULT OnStillDue(const qv_oxa_gbce_results* curves, const StillExposureRecord& exposure);

private:
    StillEnhancementServices* services_ = nullptr;
    uint8_t lowLightConfig_[kStillEnhancementConfigSize] = {};
    uint32_t lowLightMode_ = 0;
    bool lowLightArmed_ = false;
};

// The 28-byte exposure record of a 3A results slot's first exposure; zero without one.
StillExposureRecord ExposureRecordOf(const qv_oxa_exposure_record* exposure);

}  // namespace Engine
