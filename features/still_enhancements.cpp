#include "features/still_enhancements.h"

#include <cstring>
#include <new>

#include "features/cp/cp_access.h"
#include "features/hdr/hdr_still.h"
#include "features/low_light/ull_still.h"

namespace Features {

namespace {

class StillEnhancements final : public Engine::StillEnhancementServices {
public:
    explicit StillEnhancements(IKsControl* driver) : cp_(driver), hdr_(driver, &cp_, this), ull_(driver, &cp_, this) {}

    HRESULT SetMediaType(REFGUID pinCategory, IMFMediaType* type) override
    {
        const HRESULT hr = hdr_.SetMediaType(pinCategory, type);
        const HRESULT low = ull_.SetMediaType(pinCategory, type);
        return FAILED(hr) ? hr : low;
    }
    void SetHdrConfig(const uint8_t (&config)[Engine::kStillEnhancementConfigSize]) override { hdr_.SetConfig(config); }
    bool HdrEnabled() const override { return hdr_.Enabled(); }
    void SetUllConfig(const uint8_t (&config)[Engine::kStillEnhancementConfigSize],
                      const qv_binary_data* tuning) override
    {
        ull_.SetUllConfig(config, tuning);
    }
    bool UllActive() const override { return ull_.Active(); }
    HRESULT OnCaptureModeChange(uint32_t mode, const qv_binary_data* tuning) override
    {
        if (hdr_.Enabled())
            return hdr_.OnCaptureModeChange(mode, tuning);
        if (ull_.Active())
            return ull_.OnCaptureModeChange(mode, tuning);
        return S_FALSE;
    }
    HRESULT OnPhotoTrigger(const qv_binary_data* tuning) override
    {
        return hdr_.Enabled() ? hdr_.PrepareCapture(tuning) : S_FALSE;
    }
    HRESULT ArmUllCapture() override { return ull_.ArmCapture(); }
    HRESULT ProcessStill(const qv_oxa_gbce_results* curves, const Engine::StillExposureRecord& exposure) override
    {
        if (hdr_.Enabled())
            return hdr_.Process(curves);
        if (ull_.Active())
            return ull_.Process(exposure.words);
        return S_FALSE;
    }

    StillEnhancementParts Parts() { return {&cp_, &hdr_, &ull_}; }

private:
    // The gateway outlives the two stills that use it.
    CAdvCICP cp_;
    CAdvCIHDR hdr_;
    CAdvCIULL ull_;
};

}  // namespace

HRESULT CreateStillEnhancements(IKsControl* driver, std::unique_ptr<Engine::StillEnhancementServices>* out)
{
    if (out == nullptr)
        return E_POINTER;
    out->reset(new (std::nothrow) StillEnhancements(driver));
    return *out ? S_OK : E_OUTOFMEMORY;
}

StillEnhancementParts PartsOf(Engine::StillEnhancementServices* services)
{
    StillEnhancements* s = dynamic_cast<StillEnhancements*>(services);
    return s != nullptr ? s->Parts() : StillEnhancementParts{nullptr, nullptr, nullptr};
}

}  // namespace Features
