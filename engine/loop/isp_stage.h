// The ISP-configuration stage as the frame loop drives it: the three TRN_WEX instances (main,
// multi-exposure, second) with the pipes they write into. The loop runs an instance, copies
// its pipe's buffer and sends it; tests count the runs through a double.
#pragma once

#include <cstdint>

#include "platform/wex/trn_wex.h"

namespace Engine {

class WexInstances;

enum class WexInstance { kMain, kMulti, kSecond };

class IspStage {
public:
    virtual ~IspStage() = default;
    virtual bool Present(WexInstance instance) const = 0;
    // TRN_WEX::Run of the instance; non-zero when it failed or does not exist.
    virtual int32_t Run(WexInstance instance, NPX3WEXRuntimeParams* params, int32_t count) = 0;
    // The parameter buffer of the instance's (first) pipe, qv::IspBuffer::kBytes; null when absent.
    virtual uint8_t* Buffer(WexInstance instance) = 0;
    // ConfigurationPipe::Send of the instance's pipe.
    virtual void Send(WexInstance instance, uint32_t frameKind) = 0;
};

// The stage over the engine's library set; the set stays the engine's.
class WexIspStage final : public IspStage {
public:
    explicit WexIspStage(WexInstances* instances) : instances_(instances) {}
    bool Present(WexInstance instance) const override;
    int32_t Run(WexInstance instance, NPX3WEXRuntimeParams* params, int32_t count) override;
    uint8_t* Buffer(WexInstance instance) override;
    void Send(WexInstance instance, uint32_t frameKind) override;

private:
    WexInstances* instances_;
};

}  // namespace Engine
