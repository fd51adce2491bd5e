/*
 * Fetches what the engines need from the driver and from disk at set-up: the depth of the results
 * ring, the module information and the tuning store. A driver read that fails leaves the earlier
 * or default value in place. LoadTuning builds the file name from config_, so the descriptor has
 * to be filled in before it is called.
 */
#include "engine/setup/engine_base.h"

#include "engine/setup/engine_environment.h"
#include "engine/setup/identification.h"
#include "engine/setup/tuning_name.h"
#include "base/trace.h"
#include "tuning/cpf_store.h"

namespace Engine {

CAdvCI3ABase::CAdvCI3ABase(CAdvCIExtControl* owner) : owner_(owner) {}

CAdvCI3ABase::~CAdvCI3ABase()
{
    if (ring_.IsInitialised())
        ring_.Deinit();
}

uint32_t CAdvCI3ABase::GetRingDepth()
{
    if (depth_ == 3 || depth_ == 4)
        return depth_;
    // Stored before the query, so a failed read leaves 3 cached and later calls do not ask again.
    depth_ = 3;
    uint32_t word = 0;
    ULONG bytes = 0;
    if (SUCCEEDED(Driver::GetProperty(driver_, Driver::KSPROPSETID_SensorControl, kSensorControlRingDepth, &word,
                                      sizeof(word), &bytes)))
        depth_ = RingDepthFromWord(word);
    return depth_;
}

void CAdvCI3ABase::PassThrough(uint32_t exposureCount, const qv_oxa_ae_results* result)
{
    results_.PassThrough(exposureCount, result, currentTail_, GetRingDepth());
}

void CAdvCI3ABase::QueryModuleInfo()
{
    // Read into a local record first, so a failed call cannot leave config_ half written.
    ModuleInfo info = {};
    ULONG bytes = 0;
    if (SUCCEEDED(Driver::GetProperty(driver_, Driver::KSPROPSETID_KSPlugin, kPluginModuleInfo, &info, sizeof(info),
                                      &bytes)))
        config_.moduleInfo = info;
}

HRESULT CAdvCI3ABase::LoadTuning(std::unique_ptr<CpfStore>* store, bool video, bool infrared, char sideLetter)
{
    // The old store is released first: after a failure the caller holds an empty pointer, not the
    // previous tuning.
    store->reset();
    char name[kTuningNameChars];
    HRESULT hr = BuildTuningFileName(config_.descriptor, config_.PlatformTag(), sideLetter, video, infrared, name);
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "tuning name: 0x%08lx", static_cast<unsigned long>(hr));
        return E_FAIL;
    }
    const EngineEnvironment environment = GetEngineEnvironment();
    const char* folder = environment.moduleFolder != nullptr ? environment.moduleFolder() : nullptr;
    CpfStore* opened = nullptr;
    if (cpf_store_open(folder, name, &opened) != 0 || opened == nullptr) {
        Trace::Write(Trace::kError, 0, "tuning %s: not loaded", name);
        return E_FAIL;
    }
    store->reset(opened);
    return S_OK;
}

}  // namespace Engine
