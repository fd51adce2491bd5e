// The engine's pipe stage: copies each block the ISP-configuration library delivers into the
// driver's parameter buffer and sends that buffer with KSMETHODSETID_3AData.
#pragma once

#include <cstdint>

#include "engine/driver_protocol.h"
#include "engine/isp/parameter_buffer.h"
#include "platform/wex/trn_wex.h"

namespace Engine {

class ConfigurationPipe final : public ISPPipe {
public:
    static constexpr size_t kConfigurationBytes = 4268;

    // `buffer` holds qv::IspBuffer::kBytes, owned by the engine; it is zeroed here. The block
    // mask comes from WexBlocksOff (0 when absent).
    ConfigurationPipe(IKsControl* control, uint8_t* buffer);
    ~ConfigurationPipe() override;
    ConfigurationPipe(const ConfigurationPipe&) = delete;
    ConfigurationPipe& operator=(const ConfigurationPipe&) = delete;

    void StoreConfiguration(const void* record) override;
    int32_t Apply(const void* const* results) override;
    int32_t GetPipeType() override { return 2; }
    int32_t Query0() override { return 0; }
    int32_t Query1() override { return 0; }
    int32_t Query2() override { return 0; }

    // Frame kind into word 0; the buffer goes to the driver only when a block was copied since
    // the last send. A driver failure is traced, not returned. Flags are cleared either way.
    void Send(uint32_t frameKind);

    uint8_t* Buffer() const { return buffer_; }
    bool Pending() const { return pending_; }
    uint32_t BlockMask() const { return blockMask_; }

private:
    uint8_t* buffer_;
    uint8_t configuration_[kConfigurationBytes] = {};
    IKsControl* control_;
    bool pending_ = false;
    uint32_t blockMask_ = 0;
};

}  // namespace Engine
