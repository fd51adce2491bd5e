// The main engine's side of the photo sequence: a frame's items become the exposure, ISO,
// compensation, flash and lens values the frame's 3A run takes in place of the engine's own,
// and the still-exposure record the frame's metadata slot carries.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/capture/photo_sequence.h"
#include "qv/qv_oxa.h"

namespace Engine {

class CAdvCI3A;

// The item values as the frame's settings: exposure time in 100 ns, compensation in steps of
// the size its flags name, ISO as a number, flash as the camera's flash-mode flags, focus as a
// lens position. An item without the manual flag leaves its value automatic.
SequenceFrameSettings SettingsFromBlock(const SequenceSettingsBlock& block);

class EnginePhotoSequence final : public PhotoSequenceEngine {
public:
    explicit EnginePhotoSequence(CAdvCI3A* engine) : engine_(engine) {}

    void Run3AAndWex() override;
    HRESULT FrameSettings(const SequenceSettingsBlock& block, PhotoSequencePayload* payload,
                          SequenceFrameOverride* override, SequenceCaptureRecord* capture,
                          SequenceExposureRecord* record, bool first, bool focus, bool exposure) override;
    void KeepStatistics() override;
    void HandOverStatistics() override;
    void SaveAndApply(const SequenceSettingsBlock& first, SequenceSavedExposure* saved) override;
    void Restore(const SequenceSavedExposure& saved) override;
    bool BlockingTest() override { return false; }
    bool ImmediateTest(const SequenceSettingsBlock& first) override;
    bool PreparationTest(const SequenceSettingsBlock& first) override;
    bool FocusNotReady() override;
    bool FlashNotReady() override;
    void PrepareStep(uint32_t frameNumber) override;
    void RunFrame(const SequenceFrameOverride& override) override;
    FrameMetadataSlot* CurrentMetadataSlot() override;
    void KeepFrameResult(qv_oxa_ae_results* record) override;
    void FinishHandOver(const qv_oxa_ae_results* result) override;
    // The finish step handed the sequence's exposure on to the results ring.
    bool ResultHandedOver() const { return resultHandedOver_; }

private:
    void Apply(const SequenceFrameSettings& settings);

    CAdvCI3A* engine_;
    std::vector<uint8_t> keptStatistics_;
    qv_oxa_af_manual manualFocus_ = {};
    bool resultHandedOver_ = false;
};

}  // namespace Engine
