// What the property requests reach of the main engine: its frame loop's 3A inputs, its timers,
// its shared control and its control defaults. The roads that other parts of the engine own
// (digital zoom, the capture states, the focus run and the confirmations, the photo sequence,
// the flash and scene controls, the face, HDR and low-light objects) keep the absent default
// of PropertyServices until they exist.
#pragma once

#include "engine/queues/property_queue.h"
#include "qv/qv_oxa.h"

namespace Engine {

class CAdvCI3A;

class EngineRequestServices final : public PropertyServices {
public:
    explicit EngineRequestServices(CAdvCI3A* engine) : engine_(engine) {}

    void ArmFocusTimer(uint32_t milliseconds) override;
    void StopRegionTimers() override;
    bool FrameSize(uint32_t* width, uint32_t* height) const override;
    float CurrentZoom() const override;

    void ApplyAutoExposure() override;
    void ApplyManualExposure(int32_t index, uint32_t time100ns) override;
    void ApplyAntiFlicker(uint32_t mode) override;
    void ApplyEvBias(float ev) override;
    void ApplyWhiteBalance(uint32_t mode, uint32_t kelvin) override;
    void ApplyWhiteBalancePoint(int32_t x, int32_t y) override;
    void ApplyFocus(uint32_t mode, int32_t lens) override;
    void ApplySceneMode(uint64_t scene) override;
    void SetFaceAe(bool on) override;

    void StoreJpegQuality(uint32_t level) override;
    void SetFaceDetectorValue(uint32_t value) override;
    void SetFdfbMode(uint32_t mode) override;
    void SetStreamMode(uint32_t mode) override;
    void SyncControlDefaults() override;

private:
    CAdvCI3A* engine_;
    uint32_t cctRange_[2] = {6500, 6500};
    int32_t whitePoint_[2] = {};
    qv_oxa_af_manual manualFocus_ = {};
};

}  // namespace Engine
