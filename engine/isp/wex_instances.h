// The ISP-configuration side of the engine's library set: the configuration pipes with their
// parameter buffers and the TRN_WEX instances that write into them. The main instance feeds the
// main pipe; the multi-exposure instance the first two multi-exposure pipes (two records a
// run); the second instance the still pipe; an RGB-IR camera adds an infrared pair.
#pragma once

#include <memory>
#include <vector>

#include "engine/isp/configuration_pipe.h"

namespace Engine {

class WexInstances {
public:
    enum Pipe { kMain, kSecond, kMulti0, kMulti1, kMulti2, kPipes };

    WexInstances() = default;
    ~WexInstances() { Release(); }
    WexInstances(const WexInstances&) = delete;
    WexInstances& operator=(const WexInstances&) = delete;

    // Makes the pipes on the driver control and the three instances; any earlier set is
    // released first. E_OUTOFMEMORY without a buffer, E_FAIL without an instance; a failure
    // leaves no half-made set.
    HRESULT Create(IKsControl* control, const qv_cmc_t* cmc, const qv_binary_data* tuning,
                   const NPX3WEXRuntimeParams& mainParams, const NPX3WEXRuntimeParams& secondParams,
                   unsigned dumpCount);
    // The infrared pipe and its instance (main record), beside the primary set.
    HRESULT CreateInfrared(IKsControl* control, const qv_cmc_t* cmc, const qv_binary_data* tuning,
                           const NPX3WEXRuntimeParams& mainParams, unsigned dumpCount);
    // Every instance before the pipes it writes into.
    void Release();
    void ReleaseInfrared();

    ConfigurationPipe* PipeAt(Pipe pipe) const { return pipes_[pipe].get(); }
    ConfigurationPipe* InfraredPipe() const { return infraredPipe_.get(); }
    TRN_WEX* Main() const { return main_.get(); }
    TRN_WEX* Multi() const { return multi_.get(); }
    TRN_WEX* Second() const { return second_.get(); }
    TRN_WEX* Infrared() const { return infrared_.get(); }

private:
    static std::unique_ptr<TRN_WEX> Make(ISPPipe** pipes, int32_t count, const qv_cmc_t* cmc,
                                         const qv_binary_data* tuning, const NPX3WEXRuntimeParams& params,
                                         unsigned dumpCount);

    std::vector<uint8_t> buffers_[kPipes];
    std::unique_ptr<ConfigurationPipe> pipes_[kPipes];
    std::unique_ptr<TRN_WEX> main_, multi_, second_;
    std::vector<uint8_t> infraredBuffer_;
    std::unique_ptr<ConfigurationPipe> infraredPipe_;
    std::unique_ptr<TRN_WEX> infrared_;
};

}  // namespace Engine
