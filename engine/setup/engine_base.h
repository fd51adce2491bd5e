// What every engine holds whatever its sensor: the driver, the sensor descriptor and module
// information, the per-frame metadata ring, the exposure-results ring and its depth, the
// embedded data, the tuning file's name and load, and the sensor-frame records of the ISP
// configuration.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/driver_protocol.h"
#include "engine/engine_services.h"
#include "engine/frame_metadata_ring.h"
#include "engine/setup/ae_result_ring.h"
#include "engine/setup/async_callbacks.h"
#include "engine/setup/embedded_data.h"
#include "engine/setup/engine_state.h"
#include "engine/setup/sensor_frame_params.h"

class CpfStore;
class CAdvCIExtControl;

namespace Engine {

class CAdvCI3ABase : public EngineServices, public CallbackTarget {
public:
    ~CAdvCI3ABase() override;
    CAdvCI3ABase(const CAdvCI3ABase&) = delete;
    CAdvCI3ABase& operator=(const CAdvCI3ABase&) = delete;

    // 3 or 4: the cached value, else the driver's answer (asked while nothing is cached).
    uint32_t GetRingDepth();
    void SetRingDepth(uint32_t depth) { depth_ = depth; }
    ResultSlot* GetResultSlot(int32_t index) { return results_.Slot(index, GetRingDepth()); }
    AeResultRing& Results() { return results_; }
    // Advances the results ring without a 3A run.
    virtual void PassThrough(uint32_t exposureCount, const qv_oxa_ae_results* result);

    // ModuleInfo from the driver; a failure leaves it as it was.
    void QueryModuleInfo();
    // The tuning store of this camera from the module's folder; E_FAIL when the name cannot
    // be made or no file loads.
    HRESULT LoadTuning(std::unique_ptr<CpfStore>* store, bool video, bool infrared, char sideLetter);

    const EngineConfig& Config() const { return config_; }
    CAdvCIExtControl* Owner() const { return owner_; }
    EmbeddedData& Embedded() { return embedded_; }
    SensorFrameRecords& SensorFrame(int pipe) { return sensorFrame_[pipe != 0 ? 1 : 0]; }

    // Timer handlers of the base do nothing.
    void OnTimer(int) override {}

protected:
    explicit CAdvCI3ABase(CAdvCIExtControl* owner);

    IKsControl* driver_ = nullptr;  // not owned
    CAdvCIExtControl* owner_;
    EngineConfig config_;
    FrameMetadataRing ring_;
    AeResultRing results_;
    uint32_t depth_ = 3;
    ExposureTail currentTail_ = {};
    EmbeddedData embedded_;
    SensorFrameRecords sensorFrame_[2];
};

}  // namespace Engine
