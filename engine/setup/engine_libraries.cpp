// The engine's library instances: made at Init from the tuning store's blob (or the default
// tuning file beside the module), the sensor NVM and the driver's persisted 3A data; made again
// on a tuning reload; released at Uninit.
#include <cstring>
#include <new>

#include "base/trace.h"
#include "engine/isp/library_files.h"
#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_files.h"
#include "engine/setup/identification.h"
#include "tuning/cpf_store.h"

namespace Engine {

namespace {

qv_binary_data NvmOf(const SensorNvmHolder* holder)
{
    if (!holder || holder->Size() == 0) {
        Trace::Write(Trace::kWarning, 0, "libraries: no NVM, the 3A library starts without one");
        return {};
    }
    return holder->View();
}

// A store's tuning blob as the library set holds it: its size word, then the data. E_FAIL when
// the store has none.
HRESULT CopyStoreTuning(const CpfStore* store, std::vector<uint8_t>* blob)
{
    const qv_binary_data* data = store ? store->GetTuningData() : nullptr;
    if (!data || !data->data || data->size == 0)
        return E_FAIL;
    std::vector<uint8_t> copy;
    try {
        copy.resize(size_t{4} + data->size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(copy.data(), &data->size, 4);
    std::memcpy(copy.data() + 4, data->data, data->size);
    blob->swap(copy);
    return S_OK;
}

enum class DefaultTuning { Allowed, None };

// The tuning one channel of the set is made from: the store's blob, or for the primary channel
// the module's default tuning when the camera parameter file has none. Only E_OUTOFMEMORY or
// E_FAIL come back, as the creations answer; *blob is empty on failure.
HRESULT TakeTuning(const CpfStore* store, DefaultTuning fallback, const char* channel, std::vector<uint8_t>* blob)
{
    HRESULT hr = CopyStoreTuning(store, blob);
    if (hr == E_FAIL && fallback == DefaultTuning::Allowed) {
        Trace::Write(Trace::kWarning, 0, "libraries: no %s tuning blob in the store, the default tuning is read",
                     channel);
        hr = LoadDefaultTuning(blob);
    }
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "libraries: no %s tuning 0x%08lx", channel, static_cast<unsigned long>(hr));
        blob->clear();
        return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    }
    return S_OK;
}

LibrarySources SourcesOf(IKsControl* driver, const std::vector<uint8_t>& tuning, const SensorNvmHolder* nvm)
{
    LibrarySources sources;
    sources.driver = driver;
    sources.tuning = BlobData(tuning);
    sources.nvm = NvmOf(nvm);
    return sources;
}

}  // namespace

HRESULT CAdvCI3A::CreateLibraries()
{
    // The instances may point into the tuning they were made from: they go before it.
    ReleaseLibraries();
    HRESULT hr = TakeTuning(tuning_.get(), DefaultTuning::Allowed, "main", &libraryTuning_);
    if (FAILED(hr))
        return hr;
    LibrarySources sources = SourcesOf(driver_, libraryTuning_, NvmForCaptureMode());
    sources.log = {&LogDebug, &LogError, &LogInfo};
    sources.dvk1Platform = PlatformTag() == kPlatformDVK1;
    sources.cameraPosition = config_.descriptor.cameraPosition;

    // The runtime records the instances are made with: the frame records of the engine base,
    // the proc-amp controls as they stand.
    libraries_.mainParams.sensor_frame = &SensorFrame(0);
    libraries_.secondParams.sensor_frame = &SensorFrame(1);
    for (NPX3WEXRuntimeParams* record : {&libraries_.mainParams, &libraries_.secondParams}) {
        record->procamp_bytes[0] = controls_.brightness;
        record->procamp_bytes[1] = controls_.contrast;
        record->procamp_bytes[2] = controls_.hue;
    }
    hr = libraries_.Create(sources);
    if (FAILED(hr))
        return hr;
    return OnLibrariesCreated();
}

HRESULT CAdvCI3A::OnLibrariesCreated()
{
    // The embedded data is decoded with the new characterisation, and the loop runs on the new
    // instances of the channel selected; the choice itself outlives the creation. Without
    // stabilisation the engine goes on.
    const qv_binary_data tuning = BlobData(libraryTuning_);
    if (FAILED(libraries_.stabilisation.Create(&tuning, libraries_.Characterisation())))
        Trace::Write(Trace::kWarning, 0, "libraries: no stabilisation");
    embedded_.InitDecoder(libraries_.Characterisation());
    return BindLoop(LibrariesForLoop());
}

const SensorNvmHolder* CAdvCI3A::NvmForCaptureMode()
{
    if (loop_.CaptureMode() != 2)
        return nvm_.get();
    // The sensor streams video in a mode of its own: the calibration the driver gives in that
    // mode is read once into the video holder. Without one the still holder serves.
    if (!videoNvm_)
        videoNvm_.reset(new (std::nothrow) SensorNvmHolder());
    if (videoNvm_ && videoNvm_->Size() == 0) {
        const HRESULT hr = ReadSensorNvm(driver_, videoNvm_.get(), config_.descriptor);
        if (FAILED(hr))
            Trace::Write(Trace::kWarning, 0, "libraries: no video NVM 0x%08lx, the still NVM is used",
                         static_cast<unsigned long>(hr));
    }
    return videoNvm_ && videoNvm_->Size() != 0 ? videoNvm_.get() : nvm_.get();
}

HRESULT CAdvCI3A::CreateInfraredLibraries()
{
    if (!infraredNvm_) {
        // The infrared channel keeps its own calibration holder; nothing fills it here, so its
        // 3A library starts without NVM.
        infraredNvm_.reset(new (std::nothrow) SensorNvmHolder());
        if (!infraredNvm_)
            return E_OUTOFMEMORY;
    }
    std::vector<uint8_t> tuning;
    HRESULT hr = TakeTuning(irTuning_.get(), DefaultTuning::None, "infrared", &tuning);
    if (FAILED(hr))
        return hr;
    hr = libraries_.CreateInfrared(SourcesOf(driver_, tuning, infraredNvm_.get()));
    if (FAILED(hr))
        return hr;
    infraredTuning_.swap(tuning);
    // A recreation while the infrared channel was selected: the loop takes its new instances.
    return libraries_.Selected() == LibrarySet::Channel::Infrared ? BindLoop(LibrariesForLoop()) : S_OK;
}

HRESULT CAdvCI3A::RecreateLibraries()
{
    // CreateLibraries takes the NVM holder of the capture mode: the video holder in mode 2.
    ReleaseLibraries();
    HRESULT hr = CreateLibraries();
    if (SUCCEEDED(hr) && config_.deviceKind == DeviceKind::MainAndInfrared)
        hr = CreateInfraredLibraries();
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "libraries: recreation failed 0x%08lx", static_cast<unsigned long>(hr));
        ReleaseLibraries();
        return hr;
    }
    if (lastStatistics_)
        qv_oxa_statistics_set(libraries_.Handle3A(), lastStatistics_);
    return S_OK;
}

void CAdvCI3A::SelectInstance(int32_t mode)
{
    if (libraries_.Select(mode) && libraries_.Made())
        BindLoop(LibrariesForLoop());
}

LoopContext CAdvCI3A::LibrariesForLoop()
{
    LoopContext libraries;
    libraries.oxa = libraries_.Selected3A();
    libraries.isp = &ispStage_;
    libraries.converter = libraries_.Converter();
    libraries.cmc = libraries_.Selected() == LibrarySet::Channel::Infrared ? libraries_.InfraredCharacterisation()
                                                                          : libraries_.Characterisation();
    libraries.stabilisation = libraries_.stabilisation.Made() ? &libraries_.stabilisation : nullptr;
    return libraries;
}

void CAdvCI3A::ReleaseLibraries()
{
    // The loop forgets the instances before they go.
    BindLoop(LoopContext());
    // The decoder was made with the characterisation that goes now.
    embedded_.DeinitDecoder();
    libraries_.stabilisation.Release();
    libraries_.Release();
    std::vector<uint8_t>().swap(libraryTuning_);
    std::vector<uint8_t>().swap(infraredTuning_);
}

}  // namespace Engine
