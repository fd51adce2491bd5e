/*
 * Passes HDR and low-light requests on to the bound feature services and decides at the trigger
 * and at the due still which of them acts. A low-light request is remembered, so that a later
 * trigger can configure and arm the capture from it; the due still then ends the arming.
 */
#include "engine/capture/still_enhancement.h"

#include <cstring>

#include "base/trace.h"

namespace Engine {

namespace {

// The low-light mode that arms a capture at the trigger.
constexpr uint32_t kLowLightOnTrigger = 1;

void TraceFailure(const char* what, HRESULT hr)
{
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "still enhancement: %s 0x%08lx", what, static_cast<unsigned long>(hr));
}

}  // namespace

// ExposureRecordOf copies bytes from one type to the other, which holds only while their sizes
// agree.
static_assert(sizeof(qv_oxa_exposure_record) == kStillExposureRecordSize, "exposure record");

StillExposureRecord ExposureRecordOf(const qv_oxa_exposure_record* exposure)
{
    StillExposureRecord record = {};
    if (exposure != nullptr)
        std::memcpy(record.words, exposure, sizeof(record.words));
    return record;
}

// An arming belongs to the services it was made on, so it is dropped; the kept low-light request
// survives.
void StillEnhancementRoad::Bind(StillEnhancementServices* services)
{
    services_ = services;
    lowLightArmed_ = false;
}

bool StillEnhancementRoad::OnHdrRequest(const uint8_t (&config)[kStillEnhancementConfigSize])
{
    if (services_ == nullptr)
        return false;
    services_->SetHdrConfig(config);
    return true;
}

bool StillEnhancementRoad::OnLowLightRequest(const uint8_t (&config)[kStillEnhancementConfigSize],
                                             const qv_binary_data* tuning)
{
    // Kept before the check for services, so the mode is known even when the call returns false.
    std::memcpy(&lowLightMode_, config, sizeof(lowLightMode_));
    std::memcpy(lowLightConfig_, config, sizeof(lowLightConfig_));
    if (services_ == nullptr)
        return false;
    services_->SetUllConfig(config, tuning);
    return true;
}

void StillEnhancementRoad::OnPhotoTrigger(const qv_binary_data* tuning)
{
    lowLightArmed_ = false;
    if (services_ == nullptr)
        return;
    // HDR goes first: while it is enabled, no low-light capture is armed.
    if (services_->HdrEnabled()) {
        TraceFailure("HDR preparation", services_->OnPhotoTrigger(tuning));
        return;
    }
    if (lowLightMode_ != kLowLightOnTrigger)
        return;
    uint8_t config[kStillEnhancementConfigSize];
    std::memcpy(config, lowLightConfig_, sizeof(config));
    const uint32_t mode = 1;
    std::memcpy(config, &mode, sizeof(mode));
    services_->SetUllConfig(config, tuning);
    // The configuration goes in before the arming, and only a successful arming counts as armed.
    const HRESULT hr = services_->ArmUllCapture();
    lowLightArmed_ = SUCCEEDED(hr);
    TraceFailure("low-light arming", hr);
}

HRESULT StillEnhancementRoad::OnStillDue(const qv_oxa_gbce_results* curves, const StillExposureRecord& exposure)
{
    if (services_ == nullptr)
        return S_FALSE;
    // The armed capture is taken now, merged or not.
    lowLightArmed_ = false;
    // S_FALSE means that nobody took the still; a failed merge returns its own error instead.
    if (!services_->HdrEnabled() && !services_->UllActive())
        return S_FALSE;
    const HRESULT hr = services_->ProcessStill(curves, exposure);
    TraceFailure("merge", hr);
    return hr;
}

}  // namespace Engine
