#include "engine/setup/engine_3a.h"

#include <objbase.h>

#include <cstring>
#include <new>

#include "engine/capture/camera_queries.h"
#include "engine/ext_control.h"
#include "engine/isp/parameter_buffer.h"
#include "engine/loop/driver_records.h"
#include "engine/setup/engine_environment.h"
#include "engine/setup/engine_files.h"
#include "engine/setup/identification.h"
#include "engine/variants/engine_infrared.h"
#include "base/trace.h"
#include "qv/qv_log.h"
#include "qv/qv_mkn.h"
#include "tuning/cpf_store.h"

namespace Engine {

namespace {

constexpr uint32_t kFeatureStabilisation = 0;

void TraceFailure(const char* step, HRESULT hr)
{
    Trace::Write(Trace::kError, 0, "engine init: %s 0x%08lx", step, static_cast<unsigned long>(hr));
}

struct MtaRun {
    void (*routine)(CAdvCI3A*);
    CAdvCI3A* engine;
};

DWORD WINAPI MtaThread(void* parameter)
{
    MtaRun* run = static_cast<MtaRun*>(parameter);
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    run->routine(run->engine);
    if (SUCCEEDED(hr))
        CoUninitialize();
    return 0;
}

}  // namespace

HRESULT CAdvCI3A::Create(DeviceKind kind, CAdvCIExtControl* owner, EngineServices** engine)
{
    if (engine == nullptr)
        return E_POINTER;
    *engine = nullptr;
    if (!HasMainEngine(kind))
        return S_OK;
    *engine = new (std::nothrow) CAdvCI3A(owner);
    return *engine != nullptr ? S_OK : E_OUTOFMEMORY;
}

CAdvCI3A::CAdvCI3A(CAdvCIExtControl* owner) : CAdvCI3ABase(owner), queues_(new EngineQueueHost(this))
{
    ControlContext context;
    context.outer = owner != nullptr ? static_cast<IAdvCIExtControl*>(owner) : nullptr;
    context.lock = &lock3A_;
    context.ae = &loop_.AeInput();
    context.af = &loop_.AfInput();
    context.awb = &loop_.AwbInput();
    context.mainParams = &loop_.MutableMainParams();
    context.secondParams = &loop_.MutableSecondParams();
    context.controls = &controls_;
    context.powerLineMode = &properties_.State().powerLine;
    context.config = &config_;
    context.hooks = &controlHooks_;
    controlSet_.reset(new ControlSet(context));
    controlSet_->SetTuningControl(&tuningControl_);
}

CAdvCI3A::~CAdvCI3A()
{
    Uninit();
}

HRESULT CAdvCI3A::Init(IKsControl* driver)
{
    if (driver == nullptr)
        return E_POINTER;
    driver_ = driver;
    controlSet_->SetDriver(driver);
    HRESULT hr = InitSteps();
    if (SUCCEEDED(hr))
        hr = photoSequence_.Init(&sequenceEngine_, driver_);
    if (FAILED(hr)) {
        DisableEvents();
        ReleaseLibraries();
    }
    return hr;
}

HRESULT CAdvCI3A::InitSteps()
{
    HRESULT hr = events_.Create();
    if (FAILED(hr)) {
        TraceFailure("events", hr);
        return hr;
    }
    eventsCreated_ = true;

    QueryModuleInfo();
    {
        ScopedLock guard(lock3A_);
        hr = IdentifySensor(driver_, &config_, &depth_);
    }
    if (FAILED(hr)) {
        TraceFailure("sensor", hr);
        return hr;
    }
    const SensorDescriptor& descriptor = config_.descriptor;
    config_.moduleIdentityFlag =
        std::strcmp(descriptor.acpiId, "GEGR1601270") == 0 || std::strcmp(descriptor.acpiId, "GEGR1601271") == 0;

    try {
        nvm_.reset(new SensorNvmHolder());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT nvm = ReadSensorNvm(driver_, nvm_.get(), descriptor);
    if (FAILED(nvm))
        Trace::Write(Trace::kWarning, 0, "engine init: no NVM 0x%08lx", static_cast<unsigned long>(nvm));

    const char side = nvm_->SideLetter();
    hr = LoadTuning(&tuning_, false, false, side);
    if (FAILED(hr)) {
        TraceFailure("tuning", hr);
        return hr;
    }
    if (PlatformTag() == kPlatformDVK1 || config_.deviceKind == DeviceKind::MainAndInfrared) {
        if (FAILED(LoadTuning(&videoTuning_, true, false, side)))
            Trace::Write(Trace::kWarning, 0, "engine init: no video tuning");
    }
    if (config_.deviceKind == DeviceKind::MainAndInfrared && FAILED(LoadTuning(&irTuning_, false, true, side)))
        Trace::Write(Trace::kWarning, 0, "engine init: no IR tuning");
    if (const qv_binary_data* blob = tuning_->GetTuningData()) {
        const uint8_t* bytes = static_cast<const uint8_t*>(blob->data);
        try {
            tuningCopy_.assign(bytes, bytes + blob->size);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    if (PlatformTag() == kPlatformDVK1) {
        ReadDisplayDriverVersion(&config_);
        ReadFirmwareVersions(&config_);
    }
    SendPairLists(driver_, tuning_.get());
    const HRESULT settings = SendSensorSettings(driver_, tuning_.get(), &config_);
    if (FAILED(settings))
        Trace::Write(Trace::kWarning, 0, "engine init: sensor settings 0x%08lx", static_cast<unsigned long>(settings));
    queues_->SetAutoFocus(DetectAutoFocus(driver_));
    ReadFlashCapabilities(driver_, &config_);
    ReadPrivateWord(driver_, &config_);
    queues_->Focus().SetCapabilities(config_.flashCapabilities);
    queues_->Zoom().SetDvk1(PlatformTag() == kPlatformDVK1);

    GetRingDepth();

    hr = events_.Enable(driver_);
    if (FAILED(hr)) {
        TraceFailure("events enable", hr);
        return hr;
    }
    eventsEnabled_ = true;

    hr = CreateLibraries();
    if (FAILED(hr)) {
        TraceFailure("libraries", hr);
        return hr;
    }
    if (config_.deviceKind == DeviceKind::MainAndInfrared) {
        hr = CreateInfraredLibraries();
        if (FAILED(hr)) {
            TraceFailure("infrared libraries", hr);
            return hr;
        }
    }
    const HRESULT tuned = ApplyTuningSettings(driver_, tuning_.get(), &config_, FaceControlHandler());
    if (FAILED(tuned))
        Trace::Write(Trace::kWarning, 0, "engine init: tuning settings 0x%08lx", static_cast<unsigned long>(tuned));

    RunOnMtaThread(&CAdvCI3A::ReadOrientationSupported);
    if (config_.orientationSupported != 0 && GetOrientationFactory() != nullptr)
        RunOnMtaThread(&CAdvCI3A::AttachOrientation);

    uint32_t axes = 0;
    if (ReadCameraSetting(L"DvsNumAxis", &axes) && (axes == 0 || axes == 2 || axes == 4 || axes == 6))
        config_.dvsNumAxis = axes;
    if (descriptor.cameraPosition == 5)
        ReadCameraSetting(L"DvsOnBackCamera", &config_.dvsOnBackCamera);
    if (config_.dvsNumAxis != 0) {
        ULONG bytes = 0;
        ::Driver::GetProperty(driver_, ::Driver::KSPROPSETID_Feature, kFeatureStabilisation, config_.stabilisationFeature,
                            sizeof(config_.stabilisationFeature), &bytes);
    }

    // The HDR and low-light stills, when the module carries them.
    if (StillEnhancementFactory make = GetStillEnhancementFactory()) {
        hr = make(driver_, &stillEnhancements_);
        if (FAILED(hr)) {
            TraceFailure("still enhancements", hr);
            return E_OUTOFMEMORY;
        }
        stillRoad_.Bind(stillEnhancements_.get());
    }
    // The video-HDR controller the driver's video-HDR notices drive.
    if (VideoHdrFactory make = GetVideoHdrFactory()) {
        hr = make(driver_, &videoHdr_);
        if (FAILED(hr)) {
            TraceFailure("video HDR", hr);
            return E_OUTOFMEMORY;
        }
        queues_->SetVideoHdr(videoHdr_.get());
    }

    hr = ring_.Init(driver_);
    if (FAILED(hr)) {
        TraceFailure("metadata ring", hr);
        return hr;
    }
    hr = BindLoop(loopLibraries_);
    if (FAILED(hr)) {
        TraceFailure("frame loop", hr);
        return hr;
    }
    BindProperties();

    if (PlatformTag() == kPlatformBRN2) {
        uint32_t table[25] = {};
        ULONG bytes = 0;
        if (SUCCEEDED(
                ::Driver::SendMethod(driver_, ::Driver::KSMETHODSETID_3AData, k3ADataTable, table, sizeof(table), &bytes)))
            std::memcpy(config_.fiveEntryTable, table, sizeof(table));
        uint32_t coldStart = 0;
        if (ReadCameraSetting(L"EnableColdStart", &coldStart) && coldStart > 0)
            config_.coldStart = coldStart;
    }
    if (config_.deviceKind == DeviceKind::MainAndInfrared) {
        // Without its tuning the infrared channel goes without 3A; the colour camera runs on.
        std::unique_ptr<CAdvCI3AIR> infrared(new CAdvCI3AIR(this, owner_));
        const HRESULT made = infrared->Init(driver_, nvm_.get(), &config_.descriptor);
        if (SUCCEEDED(made))
            infrared_ = std::move(infrared);
        else
            Trace::Write(Trace::kWarning, 0, "engine init: infrared engine 0x%08lx", static_cast<unsigned long>(made));
        uint32_t solution = 0;
        if (ReadCameraSetting(L"RGBIRAESolution", &solution) && solution < 2)
            config_.rgbirAeSolution = solution;
    }
    return S_OK;
}

void CAdvCI3A::ReadOrientationSupported(CAdvCI3A* engine)
{
    ReadCameraSetting(L"OrientationSupported", &engine->config_.orientationSupported);
}

void CAdvCI3A::AttachOrientation(CAdvCI3A* engine)
{
    std::unique_ptr<OrientationServices> subscription;
    OrientationFactory make = GetOrientationFactory();
    HRESULT hr = make != nullptr ? make(&subscription) : E_POINTER;
    if (SUCCEEDED(hr))
        hr = subscription->Start();
    if (FAILED(hr)) {
        // No accelerometer: the engine runs without readings.
        Trace::Write(Trace::kInfo, 0, "engine: accelerometer 0x%08lx", static_cast<unsigned long>(hr));
        return;
    }
    subscription->AddObserver(reinterpret_cast<uintptr_t>(engine), engine);
    engine->orientation_ = std::move(subscription);
}

void CAdvCI3A::DetachOrientation(CAdvCI3A* engine)
{
    engine->orientation_->RemoveObserver(reinterpret_cast<uintptr_t>(engine));
    engine->orientation_->Stop();
    engine->orientation_.reset();
}

void CAdvCI3A::OnPlatformEvent(const Platform::AccelerometerReading* reading)
{
    if (reading == nullptr)
        return;
    ++platformEvents_;
    // Lying flat tells no turn: the last one stays.
    const int32_t degrees = DeviceDegrees(*reading);
    if (degrees >= 0)
        deviceDegrees_.store(degrees);
}

HRESULT CAdvCI3A::RunOnMtaThread(void (*routine)(CAdvCI3A* engine))
{
    if (routine == nullptr)
        return E_POINTER;
    MtaRun run = {routine, this};
    HANDLE thread = CreateThread(nullptr, 0, &MtaThread, &run, 0, nullptr);
    if (thread == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return S_OK;
}

HRESULT CAdvCI3A::Start(DWORD workQueue, LONG priority)
{
    HRESULT hr = S_OK;
    if (workQueueCallback_ == nullptr) {
        hr = C3AWorkQueueAsyncCallback::Create(workQueue, priority, &workQueueCallback_);
        if (SUCCEEDED(hr))
            hr = workQueueCallback_->Start(this);
    }
    if (SUCCEEDED(hr) && timerCallback_ == nullptr) {
        hr = CTimerAsyncCallback::Create(&timerCallback_);
        if (SUCCEEDED(hr))
            hr = timerCallback_->Start(this);
    }
    if (SUCCEEDED(hr) && infrared_) {
        hr = infrared_->Start(workQueue, priority);
        if (SUCCEEDED(hr))
            infrared_->Start();
    }
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "engine start 0x%08lx", static_cast<unsigned long>(hr));
        StopCallbacks();
    }
    return hr;
}

void CAdvCI3A::StopCallbacks()
{
    if (infrared_)
        infrared_->Stop();
    // Each Stop waits for a handler in flight; afterwards no item touches the engine.
    if (workQueueCallback_ != nullptr) {
        workQueueCallback_->Stop();
        workQueueCallback_->Release();
        workQueueCallback_ = nullptr;
    }
    if (timerCallback_ != nullptr) {
        timerCallback_->Stop();
        timerCallback_->Release();
        timerCallback_ = nullptr;
    }
}

void CAdvCI3A::DisableEvents()
{
    if (eventsCreated_ && driver_ != nullptr)
        events_.Disable(driver_);
    eventsEnabled_ = false;
}

void CAdvCI3A::Uninit()
{
    StopCallbacks();
    infrared_.reset();
    DisableEvents();
    photoSequence_.Reset();
    tuningCopy_.clear();
    stillRoad_.Bind(nullptr);
    stillEnhancements_.reset();
    {
        // A notice being handed over finishes before the controller goes.
        ScopedLock guard(queues_->VideoHdrLock());
        queues_->SetVideoHdr(nullptr);
        videoHdr_.reset();
    }
    ReleaseLibraries();
    if (orientation_)
        RunOnMtaThread(&CAdvCI3A::DetachOrientation);
    embedded_.DeinitDecoder();
    {
        ScopedLock guard(lock3A_);
        loop_.Bind(LoopContext());
    }
    results_.FreeSlots();
    if (ring_.IsInitialised())
        ring_.Deinit();
    libraries_.ReleaseAll();
    tuning_.reset();
    videoTuning_.reset();
    irTuning_.reset();
    nvm_.reset();
    driver_ = nullptr;
    controlSet_->SetDriver(nullptr);
}

// ---- EngineServices

HRESULT CAdvCI3A::QueryControlInterface(REFIID iid, void** out)
{
    return controlSet_->QueryControlInterface(iid, out);
}

HRESULT CAdvCI3A::GetSceneMode(ADVCI_SCENE_MODE* mode)
{
    return controlSet_->Scenes().GetSceneMode(mode);
}

HRESULT CAdvCI3A::SetSceneMode(ADVCI_SCENE_MODE mode)
{
    return controlSet_->Scenes().SetSceneMode(mode);
}

HRESULT CAdvCI3A::GetColorFX(ADVCI_COLOR_EFFECT* effect)
{
    return controlSet_->Scenes().GetColorFX(effect);
}

HRESULT CAdvCI3A::SetColorFX(ADVCI_COLOR_EFFECT effect)
{
    return controlSet_->Scenes().SetColorFX(effect);
}

bool CAdvCI3A::SelectsInputType(int) const
{
    return false;
}

void CAdvCI3A::SetEnhancementMediaType(int pinIndex, IMFMediaType* type)
{
    ScopedLock guard(lock3A_);
    if (stillEnhancements_ && pinIndex == kPinImage)
        stillEnhancements_->SetMediaType(PINNAME_IMAGE, type);
}

bool CAdvCI3A::GetFaceDetectionSettings(uint32_t* first, uint32_t* second) const
{
    const CpfSettingsBlock* block = tuning_ ? tuning_->GetSettingsBlock() : nullptr;
    if (block == nullptr || (block->present & kCpfHasGroup108) == 0 || first == nullptr || second == nullptr)
        return false;
    *first = block->g108_key21;
    *second = block->g108_key3;
    return true;
}

bool CAdvCI3A::CustomTypeFlag(int pinIndex) const
{
    return pinIndex >= 0 && pinIndex < 3 && customType_[pinIndex];
}

void CAdvCI3A::SetCustomTypeFlag(int pinIndex, bool mapRead)
{
    if (pinIndex >= 0 && pinIndex < 3)
        customType_[pinIndex] = mapRead;
}

FrameMetadataRing* CAdvCI3A::MetadataRing()
{
    // The streams wait on the ring only once the 3A loop publishes into it.
    return libraries_.Made() && ring_.IsInitialised() ? &ring_ : nullptr;
}

HRESULT CAdvCI3A::BuildFrameMakernote(MakernoteView* out, uint32_t width, uint32_t height, uint32_t streamFormat)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = {};
    qv_binary_data blob = {};
    HRESULT hr = BuildRawFrameMakernote(&blob, width, height, streamFormat);
    if (SUCCEEDED(hr)) {
        out->data = static_cast<const uint8_t*>(blob.data);
        out->size = blob.size;
    }
    return hr;
}

CameraInfo CAdvCI3A::GetCameraInfo() const
{
    CameraInfo info = {};
    info.platformTag = PlatformTag();
    return info;
}

// ---- driver events

HANDLE CAdvCI3A::GetEvent(int index)
{
    if (!eventsCreated_ || index < 0 || index >= static_cast<int>(::Driver::DriverEvents::kCount))
        return nullptr;
    return events_.Handle(static_cast<::Driver::DriverEvents::Index>(index));
}

void CAdvCI3A::OnDriverNotifyEvent(CriticalSection&)
{
    ScopedLock guard(lock3A_);
    NotificationQueue& notifications = queues_->Notifications();
    const uint32_t starts = notifications.StreamStarts();
    const uint32_t state = notifications.ConfigurationState();
    notifications.OnNotificationEvent(lock3A_, queues_->VideoHdrLock());
    // The infrared engine follows the colour stream, its lock taken under the 3A lock.
    if (!infrared_)
        return;
    if (notifications.StreamStarts() != starts)
        infrared_->SetStreamState(notifications.CaptureMode());
    if (state != NotificationQueue::kConfigurationStopped &&
        notifications.ConfigurationState() == NotificationQueue::kConfigurationStopped &&
        infrared_->StreamState() == 2)
        infrared_->Pause();
}

void CAdvCI3A::OnPropertyEvent()
{
    // Each handler takes the 3A lock for its own work; some reach the shared control first.
    const HRESULT hr = properties_.OnPropertyEvent();
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS))
        Trace::Write(Trace::kInfo, 0, "property queue 0x%08lx", static_cast<unsigned long>(hr));
}

void CAdvCI3A::BindProperties()
{
    PropertyContext context;
    context.driver = driver_;
    context.lock3A = &lock3A_;
    context.config = &config_;
    context.controls = &controls_;
    context.loop = &loop_;
    context.services = &requestServices_;
    properties_.Bind(context);
}

void CAdvCI3A::OnTimer(int index)
{
    ScopedLock guard(lock3A_);
    queues_->OnTimer(index);
}

void CAdvCI3A::OnStillTrigger(const ::Driver::PropertyRecord& request)
{
    ScopedLock guard(lock3A_);
    // The still's preparation comes first: an armed low-light capture keeps the flash off.
    stillRoad_.OnPhotoTrigger(CaptureModeTuningData());
    queues_->OnStillTrigger(request);
}

bool CAdvCI3A::OnHdrRequest(const uint8_t (&config)[kStillEnhancementConfigSize])
{
    ScopedLock guard(lock3A_);
    return stillRoad_.OnHdrRequest(config);
}

bool CAdvCI3A::OnLowLightRequest(const uint8_t (&config)[kStillEnhancementConfigSize])
{
    ScopedLock guard(lock3A_);
    return stillRoad_.OnLowLightRequest(config, CaptureModeTuningData());
}

void CAdvCI3A::OnStillFrameDue()
{
    ScopedLock guard(lock3A_);
    const ResultSlot* slot = loop_.CurrentResultSlot();
    const qv_oxa_exposure_record* exposure =
        slot != nullptr && slot->result.exposures != nullptr ? slot->result.exposures[0].exposure : nullptr;
    // The tone curves of the last tone-curve run, as the ISP took them.
    const auto* curves = static_cast<const qv_oxa_gbce_results*>(loop_.MainParams().gbce_results);
    stillRoad_.OnStillDue(curves, ExposureRecordOf(exposure));
}

const qv_binary_data* CAdvCI3A::CaptureModeTuningData() const
{
    const CpfStore* store = loop_.CaptureMode() == 2 && videoTuning_ ? videoTuning_.get() : tuning_.get();
    return store != nullptr ? store->GetTuningData() : nullptr;
}

void CAdvCI3A::SetDigitalZoom(int32_t value)
{
    ScopedLock guard(lock3A_);
    queues_->Zoom().SetDigitalZoom(value, loop_.CaptureMode() == 2);
}

HRESULT CAdvCI3A::GetFlashState(uint64_t* out)
{
    ScopedLock guard(lock3A_);
    return queues_->FlashState().GetFlashState(driver_, out);
}

bool CAdvCI3A::IsInfraredFrame()
{
    ScopedLock guard(lock3A_);
    return queues_->IsInfraredFrame();
}

HRESULT CAdvCI3A::RebuildIspConfiguration(const uint8_t* sensorMode, size_t size)
{
    if (sensorMode == nullptr || size < kSensorModeWordOffset + sizeof(uint32_t))
        return E_INVALIDARG;
    uint32_t word = 0;
    std::memcpy(&word, sensorMode + kSensorModeWordOffset, sizeof(word));
    loop_.MutableMainParams().sensor_mode_word = word;
    loop_.MutableSecondParams().sensor_mode_word = word;
    if (!libraries_.Made() || libraryTuning_.size() <= sizeof(uint32_t))
        return S_OK;  // nothing to configure: the loop runs no 3A without its libraries
    qv_binary_data tuning = {};
    tuning.data = libraryTuning_.data() + sizeof(uint32_t);
    tuning.size = static_cast<uint32_t>(libraryTuning_.size() - sizeof(uint32_t));
    const HRESULT hr = libraries_.Wex().Create(driver_, Characterisation(), &tuning, loop_.MainParams(),
                                               loop_.SecondParams(), libraries_.dumpCount);
    if (FAILED(hr))
        Trace::Write(Trace::kError, 0, "ISP configuration for the sensor mode 0x%08lx", static_cast<unsigned long>(hr));
    return hr;
}

void CAdvCI3A::OnStatisticsEvent()
{
    ScopedLock guard(lock3A_);
    loop_.OnStatisticsEvent();
    properties_.OnWhiteBalanceRound();
}

// ---- the frame loop

HRESULT CAdvCI3A::BindLoop(const LoopContext& libraries)
{
    ScopedLock guard(lock3A_);
    loopLibraries_ = libraries;
    LoopContext context = libraries;
    context.driver = driver_;
    context.makernote = Makernote();
    context.metadata = ring_.IsInitialised() ? &ring_ : nullptr;
    context.results = &results_;
    context.ringDepth = GetRingDepth();
    context.config = &config_;
    context.controls = &controls_;
    context.steps = queues_.get();
    return loop_.Bind(context);
}

void CAdvCI3A::PassThrough(uint32_t exposureCount, const qv_oxa_ae_results* result)
{
    loop_.PassThrough(exposureCount, result);
}

void CAdvCI3A::SetFrameKind(int32_t kind)
{
    ScopedLock guard(lock3A_);
    loop_.SetFrameKind(kind);
}

void CAdvCI3A::SetFaceResults(const qv_oxa_roi_list* faces)
{
    ScopedLock guard(lock3A_);
    loop_.SetFaceResults(faces);
}

HRESULT CAdvCI3A::DumpPersistedData()
{
    const EngineEnvironment environment = GetEngineEnvironment();
    const wchar_t* folder = environment.dumpFolder != nullptr ? environment.dumpFolder() : nullptr;
    if (folder == nullptr)
        return E_FAIL;
    ScopedLock guard(lock3A_);
    return loop_.DumpPersistedData(folder, DumpPrefix(config_.descriptor).c_str());
}

bool CAdvCI3A::IsExposureReady()
{
    ScopedLock guard(lock3A_);
    return loop_.IsExposureReady();
}

void CAdvCI3A::GetStillExposureInfo(FrameMetadataSlot* slot)
{
    ScopedLock guard(lock3A_);
    loop_.GetStillExposureInfo(slot);
}

HRESULT CAdvCI3A::ResetPrivateStillSettings()
{
    ScopedLock guard(lock3A_);
    return loop_.ResetPrivateStillSettings();
}

// ---- set-up services

RECT CAdvCI3A::NormalizedRoiToPixels(const RECT& region, uint32_t width, uint32_t height)
{
    auto scale = [](LONG value, uint32_t size) {
        const int64_t v = value < 0 ? 0 : value;
        const int64_t pixels = (v * size) >> 31;
        return static_cast<LONG>(pixels > size ? size : pixels);
    };
    RECT pixels;
    pixels.left = scale(region.left, width);
    pixels.top = scale(region.top, height);
    pixels.right = scale(region.right, width);
    pixels.bottom = scale(region.bottom, height);
    return pixels;
}

HRESULT CAdvCI3A::SyncControlDefaults()
{
    ControlDefaults defaults = {};
    HRESULT hr = ReadControlDefaults(driver_, &defaults);
    if (SUCCEEDED(hr)) {
        ScopedLock guard(lock3A_);
        ApplyControlDefaults(&defaults, config_.flashCapabilities, &controls_);
        return hr;
    }
    // The white-balance and focus controls put their modes back themselves once they exist.
    return hr;
}

// ---- files and dumps

HRESULT CAdvCI3A::ReadNvmFile(const wchar_t* path, size_t chars)
{
    if (!nvm_)
        return E_UNEXPECTED;
    return Engine::ReadNvmFile(path, chars, nvm_.get());
}

void CAdvCI3A::DumpFrame(const void* frame, uint32_t size, uint32_t width, uint32_t height, uint32_t frameValue,
                         int64_t time, int32_t sequence)
{
    const EngineEnvironment environment = GetEngineEnvironment();
    const wchar_t* folder = environment.dumpFolder != nullptr ? environment.dumpFolder() : nullptr;
    const bool raw = IsDumpFlagSet(kDumpRawFrames) && frame != nullptr;
    qv_mkn* const container = Makernote();
    const bool makernote = IsDumpFlagSet(kDumpMakernote) && container != nullptr;
    if (folder == nullptr || (!raw && !makernote))
        return;
    if (!EnsureFolder(folder)) {
        Trace::Write(Trace::kWarning, 0, "dump folder: %lu", GetLastError());
        return;
    }
    const std::wstring prefix = DumpPrefix(config_.descriptor);
    if (raw) {
        ScopedLock guard(lock3A_);
        const std::wstring path = folder + RawDumpName(prefix, sequence, width, height, frameValue, time);
        const HRESULT hr = WriteDumpFile(path.c_str(), frame, size);
        if (FAILED(hr))
            Trace::Write(Trace::kWarning, 0, "raw dump 0x%08lx", static_cast<unsigned long>(hr));
    }
    if (makernote) {
        const qv_binary_data blob = qv_mkn_prepare(container, static_cast<int32_t>(QV_MKN_SECTION2));
        const std::wstring path = folder + MakernoteDumpName(prefix, frameValue, time);
        const HRESULT hr = WriteDumpFile(path.c_str(), blob.data, blob.size);
        if (FAILED(hr))
            Trace::Write(Trace::kWarning, 0, "makernote dump 0x%08lx", static_cast<unsigned long>(hr));
    }
}

HRESULT CAdvCI3A::BuildRawFrameMakernote(qv_binary_data* out, uint32_t width, uint32_t height, uint32_t format)
{
    ScopedLock guard(lock3A_);
    return Engine::BuildRawFrameMakernote(Makernote(), out, width, height, format, &rawFormat_);
}

void CAdvCI3A::ResetMakernote(qv_mkn* makernote)
{
    if (makernote != nullptr)
        qv_mkn_reset(makernote);
}

HRESULT CAdvCI3A::CopyTwelveBytes(uint8_t (&target)[12], const void* source)
{
    if (source == nullptr)
        return E_FAIL;
    std::memcpy(target, source, sizeof(target));
    return S_OK;
}

}  // namespace Engine
