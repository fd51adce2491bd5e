// The capture enhancements of stills (HDR and ultra-low light) as the engine drives them: the
// still pin's media type, the driver's configurations, capture-mode changes, the photo trigger
// and the merge when the still frame is due. The features implement it and the module installs
// the factory that makes them, so the engine never names a feature. Called under the engine's
// 3A lock; each call answers for the feature that the routing below picks:
//   - HDR, when its configuration enables it, takes precedence everywhere;
//   - else low light, when it is present, not disabled by the debug switch, and configured.
#pragma once

#include <mfapi.h>
#include <mfidl.h>
#include <windows.h>

#include <cstdint>
#include <memory>

#include "engine/driver_protocol.h"
#include "qv/qv_binary_data.h"
#include "qv/qv_oxa.h"

namespace Engine {

constexpr size_t kStillEnhancementConfigSize = 16;
constexpr size_t kStillExposureRecordSize = 28;

// The exposure record of the current 3A results slot, handed to the low-light merge unchanged.
struct StillExposureRecord {
    uint32_t words[kStillExposureRecordSize / 4];
};
static_assert(sizeof(StillExposureRecord) == kStillExposureRecordSize, "exposure record");

class StillEnhancementServices {
public:
    virtual ~StillEnhancementServices() = default;

    // The still pin's format (other pin categories answer S_FALSE and change nothing).
    virtual HRESULT SetMediaType(REFGUID pinCategory, IMFMediaType* type) = 0;
    // The driver's HDR request: the 16 bytes as they came; mode word non-zero enables HDR.
    virtual void SetHdrConfig(const uint8_t (&config)[kStillEnhancementConfigSize]) = 0;
    virtual bool HdrEnabled() const = 0;
    // The driver's low-light request (or the engine's photo trigger with mode word 1).
    virtual void SetUllConfig(const uint8_t (&config)[kStillEnhancementConfigSize], const qv_binary_data* tuning) = 0;
    // Low light present, not disabled and configured.
    virtual bool UllActive() const = 0;

    // A capture-mode notification with its value.
    virtual HRESULT OnCaptureModeChange(uint32_t mode, const qv_binary_data* tuning) = 0;
    // A photo trigger: the HDR capture is prepared (S_FALSE when HDR is not enabled).
    virtual HRESULT OnPhotoTrigger(const qv_binary_data* tuning) = 0;
    // Marks the next multi-frame capture as low light; E_FAIL when disabled or not asked for.
    virtual HRESULT ArmUllCapture() = 0;
    // The still frame is due: merges with the latest tone curves (HDR) or the frame's exposure
    // record (low light). S_FALSE when neither feature takes the still.
    virtual HRESULT ProcessStill(const qv_oxa_gbce_results* curves, const StillExposureRecord& exposure) = 0;
};

// Makes the features on the camera's driver; E_OUTOFMEMORY when they cannot be made.
using StillEnhancementFactory = HRESULT (*)(IKsControl* driver, std::unique_ptr<StillEnhancementServices>* out);

namespace Detail {
inline StillEnhancementFactory& InstalledStillEnhancementFactory()
{
    static StillEnhancementFactory factory = nullptr;
    return factory;
}
}  // namespace Detail

// Installed by the module at load; null: the engine makes no still enhancements.
inline void SetStillEnhancementFactory(StillEnhancementFactory factory)
{
    Detail::InstalledStillEnhancementFactory() = factory;
}
inline StillEnhancementFactory GetStillEnhancementFactory()
{
    return Detail::InstalledStillEnhancementFactory();
}

}  // namespace Engine
