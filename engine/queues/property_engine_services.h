// What the property requests reach of the main engine: its frame loop's 3A inputs, the digital
// zoom, the still-capture states, the timer road with its confirmations and the focus run, the
// torch, its shared control, its control defaults and the HDR and low-light stills. The roads
// not built yet (the photo sequence, the flash and scene controls' own operations, the face
// objects) keep the absent default of PropertyServices.
#pragma once

#include "engine/queues/property_queue.h"
#include "qv/qv_oxa.h"

namespace Engine {

class CAdvCI3A;

class EngineRequestServices final : public PropertyServices {
public:
    explicit EngineRequestServices(CAdvCI3A* engine) : engine_(engine) {}

    void DigitalZoom(int32_t value) override;
    void StartStillCapture(const Driver::DriverPropertyRequest& request) override;
    void ArmFocusTimer(uint32_t milliseconds) override;
    void StopRegionTimers() override;
    void ConfirmChange(uint32_t mask) override;
    void BeginRegionRequest(bool exposureRegion, bool lockExposure, bool focusRegion) override;
    void StartRegionFocusRun() override;
    bool HasAutoFocus() const override;
    bool FrameSize(uint32_t* width, uint32_t* height) const override;
    float CurrentZoom() const override;

    void ApplyAutoExposure() override;
    void ApplyManualExposure(int32_t index, uint32_t time100ns) override;
    void ApplyIso(const uint8_t (&request)[Driver::kIsoRequestBytes]) override;
    void PrepareFlash() override;
    void ResetResults3A() override;
    void SetFrameDurationLimit(uint32_t microseconds) override;
    void SetVariableFrameRate(bool on) override;
    uint32_t FrameRate() const override;
    void RestoreFocusState() override;
    void ApplyAntiFlicker(uint32_t mode) override;
    void ApplyEvBias(float ev) override;
    void ApplyWhiteBalance(uint32_t mode, uint32_t kelvin) override;
    void ApplyWhiteBalancePoint(int32_t x, int32_t y) override;
    void ApplyFocus(uint32_t mode, int32_t lens) override;
    void ApplyTorch(bool on, uint32_t power) override;
    void ApplySceneMode(uint64_t scene) override;
    void SetFaceAe(bool on) override;

    bool PhotoSequencesEnabled() const override;
    void SetPhotoSequence(const uint8_t* value, size_t size) override;
    void StartPhotoSequence() override;
    void StopPhotoSequence() override;

    void StoreJpegQuality(uint32_t level) override;
    void SetFaceDetectorValue(uint32_t value) override;
    void SetFdfbMode(uint32_t mode) override;
    void SetStreamMode(uint32_t mode) override;
    void SyncControlDefaults() override;
    bool StoreHdrRequest(const uint8_t (&bytes)[Driver::kPrivateRequestBytes]) override;
    bool SetLowLightConfig(const uint8_t (&bytes)[Driver::kPrivateRequestBytes]) override;

    void ClearRegionResults() override;

private:
    // The exposure control's mode (0 automatic, 1 time and ISO manual, 2 time manual, 3 ISO
    // manual) set and applied to the AE input.
    void SetAeMode(uint32_t mode);

    CAdvCI3A* engine_;
    int32_t regionPoint_[2] = {};
    qv_oxa_rect regionFocus_ = {};
    uint32_t cctRange_[2] = {6500, 6500};
    int32_t whitePoint_[2] = {};
    qv_oxa_af_manual manualFocus_ = {};
};

}  // namespace Engine
