// The engine's tuning reload for the tuning control: new tuning named after a descriptor, the
// module identified again, a calibration file read, the libraries made again. A reload that
// fails leaves an engine that runs: nothing is released before the new tuning has opened,
// the calibration is replaced only by a file that reads, and when the libraries cannot be
// made from the new tuning they are made again from the tuning they ran with.
#include <memory>

#include "base/trace.h"
#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_environment.h"
#include "engine/setup/engine_files.h"
#include "engine/setup/identification.h"
#include "engine/setup/tuning_name.h"
#include "tuning/cpf_store.h"

namespace Engine {

HRESULT CAdvCI3A::ReloadTuningFiles(const SensorDescriptor& descriptor, const std::wstring& calibration)
{
    ScopedLock guard(lock3A_);
    if (!nvm_)
        return E_UNEXPECTED;
    char name[kTuningNameChars];
    HRESULT hr = BuildTuningFileName(descriptor, PlatformTag(), nvm_->SideLetter(), false, false, name);
    if (FAILED(hr))
        return hr;
    const EngineEnvironment environment = GetEngineEnvironment();
    const char* folder = environment.moduleFolder != nullptr ? environment.moduleFolder() : nullptr;
    CpfStore* opened = nullptr;
    if (cpf_store_open(folder, name, &opened) != 0 || opened == nullptr) {
        Trace::Write(Trace::kWarning, 0, "tuning reload: %s not loaded", name);
        return E_FAIL;
    }
    std::unique_ptr<CpfStore> fresh(opened);
    {
        // The file must read before it replaces the calibration the engine has.
        SensorNvmHolder probe;
        hr = Engine::ReadNvmFile(calibration.c_str(), calibration.size(), &probe);
        if (FAILED(hr)) {
            Trace::Write(Trace::kWarning, 0, "tuning reload: calibration 0x%08lx", static_cast<unsigned long>(hr));
            return hr;
        }
    }

    ReleaseLibraries();
    std::unique_ptr<CpfStore> previous = std::move(tuning_);
    tuning_ = std::move(fresh);
    const EngineConfig before = config_;
    const HRESULT identified = IdentifySensor(driver_, &config_, &depth_);
    if (FAILED(identified)) {
        Trace::Write(Trace::kWarning, 0, "tuning reload: identification 0x%08lx", static_cast<unsigned long>(identified));
        config_ = before;
    }
    hr = Engine::ReadNvmFile(calibration.c_str(), calibration.size(), nvm_.get());
    if (SUCCEEDED(hr))
        hr = RecreateLibraries();
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "tuning reload failed 0x%08lx: previous tuning again",
                     static_cast<unsigned long>(hr));
        tuning_ = std::move(previous);
        const HRESULT restored = RecreateLibraries();
        if (FAILED(restored))
            Trace::Write(Trace::kError, 0, "tuning reload: no libraries 0x%08lx", static_cast<unsigned long>(restored));
    }
    return hr;
}

}  // namespace Engine
