/*
 * Sets up and runs the shared control between the application, the pins and the camera driver. The
 * constructor reads the device kind from the sensor descriptor; the kind decides whether an engine
 * is made, and the engine whether face objects follow, so the factories must be registered before
 * CreateInstance. Later calls go to the engine or leave as property records for the driver, most
 * of them under one lock that also guards the cached words. The object supports COM aggregation:
 * an inner unknown holds the reference count, while the public IUnknown methods go to the outer
 * object.
 */
#include "engine/ext_control.h"

#include <cstring>
#include <new>

#include "base/trace.h"

using Sync::ScopedLock;

namespace {

// Raised in the constructor and lowered at the end of the destructor, so a control whose set-up
// fails is counted until it is deleted.
std::atomic<long> g_liveControls{0};
// Process-wide hooks, atomic because registration and use may happen on different threads. A null
// hook means that the object is not made; it is not an error.
std::atomic<EngineFactory> g_engineFactory{nullptr};
std::atomic<FaceDetectorFactory> g_faceDetectorFactory{nullptr};
std::atomic<FaceFeedbackFactory> g_faceFeedbackFactory{nullptr};
std::atomic<FrameBufferPool* (*)(ID3D11Device*)> g_poolCreate{nullptr};
std::atomic<void (*)(FrameBufferPool*)> g_poolDestroy{nullptr};

// Answered only by this class: how a pin gets the control back from the attribute store.
// {581F8CAB-C607-4A35-9880-AE0CCDD38A35}
constexpr GUID kIidExtControlObject = {0x581f8cab, 0xc607, 0x4a35, {0x98, 0x80, 0xae, 0x0c, 0xcd, 0xd3, 0x8a, 0x35}};

// The five control interfaces handed out from the engine.
const IID* const kControlInterfaces[] = {&IID_IAdvCIAEControl, &IID_IAdvCIAWBControl, &IID_IAdvCIAFControl,
                                         &IID_IAdvCIFlashControl, &IID_IAdvCITuningControl};

// StreamFormatInfo entries, by pin index (private pin A has none).
constexpr int kFormatEntryCount = 5;

// Decides which ids NonDelegatingQueryInterface passes on to the engine; an id missing from the
// table never reaches it.
bool IsControlInterface(REFIID iid)
{
    for (const IID* known : kControlInterfaces) {
        if (IsEqualIID(iid, *known))
            return true;
    }
    return false;
}

}  // namespace

// ---- creation and lifetime

HRESULT CAdvCIExtControl::CreateInstance(CAdvCIExtControl** out, IKsControl* driver, IUnknown* outer)
{
    if (out == nullptr || driver == nullptr)
        return E_POINTER;
    *out = nullptr;
    // A constructor cannot return a result, so it reports through this variable, and the object
    // exists even when its set-up failed.
    HRESULT status = S_OK;
    CAdvCIExtControl* control = nullptr;
    try {
        control = new CAdvCIExtControl(driver, outer, &status);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The release must go through inner_. The control's own Release goes to the outer object, so
    // with aggregation it would drop a reference of the outer object and leave this one undeleted.
    if (FAILED(status)) {
        control->inner_.Release();
        return status;
    }
    *out = control;
    return S_OK;
}

// Gets the control back from a plain IUnknown by asking for the private id. On success the caller
// owns a reference and must release it; on failure the output is null, unless the output pointer
// itself was missing.
HRESULT CAdvCIExtControl::FromUnknown(IUnknown* unknown, CAdvCIExtControl** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (unknown == nullptr)
        return E_POINTER;
    // The query answers this id with the IAdvCIExtControl pointer, so that base must stay at the
    // start of the object for the cast from void to hold.
    void* object = nullptr;
    HRESULT hr = unknown->QueryInterface(kIidExtControlObject, &object);
    if (FAILED(hr))
        return hr;
    *out = static_cast<CAdvCIExtControl*>(object);
    return S_OK;
}

long CAdvCIExtControl::LiveCount()
{
    return g_liveControls.load();
}

// The factory is read once, while a control is constructed. A later change affects only controls
// created after it.
void CAdvCIExtControl::SetEngineFactory(EngineFactory factory)
{
    g_engineFactory = factory;
}

void CAdvCIExtControl::SetFaceFactories(FaceDetectorFactory detector, FaceFeedbackFactory feedback)
{
    g_faceDetectorFactory = detector;
    g_faceFeedbackFactory = feedback;
}

// The hooks are read in SetD3DDevice, not at construction. A pool already made keeps the destroy
// function it was created with.
void CAdvCIExtControl::SetFrameBufferPoolHooks(const FrameBufferPoolHooks& hooks)
{
    g_poolCreate = hooks.create;
    g_poolDestroy = hooks.destroy;
}

// The order matters: the device kind must be known before CreateEngine tests it, and the engine
// must exist before CreateFaceObjects hands its pointer on. The final result goes out through
// status.
CAdvCIExtControl::CAdvCIExtControl(IKsControl* driver, IUnknown* outer, HRESULT* status) : driver_(driver)
{
    ++g_liveControls;
    HRESULT hr = S_OK;

    uint8_t descriptor[Driver::kSensorDescriptorSize] = {};
    ULONG bytes = 0;
    hr = Driver::GetProperty(driver_, Driver::KSPROPSETID_SensorControl, Driver::kSensorControlDescriptor, descriptor,
                             sizeof(descriptor), &bytes);
    // A reply that does not reach the kind byte leaves the descriptor unread.
    if (SUCCEEDED(hr) && bytes <= Driver::kDeviceKindOffset)
        hr = Driver::kBadDriverData;
    if (SUCCEEDED(hr))
        deviceKind_ = DeviceKindFromDescriptor(descriptor[Driver::kDeviceKindOffset]);
    else
        Trace::Write(Trace::kError, 0, "CAdvCIExtControl: sensor descriptor 0x%08lx", static_cast<unsigned long>(hr));

    // Without an outer object the control is its own outer, so the delegating IUnknown methods
    // need no special case. holdsDriver_ records whether the destructor has a reference to give
    // back.
    if (outer == nullptr) {
        outer_ = &inner_;
        driver_->AddRef();
        holdsDriver_ = true;
    } else {
        // The outer object owns the driver's interface; a reference here would keep it alive.
        outer_ = outer;
    }

    CreateEngine(&hr);
    if (SUCCEEDED(hr))
        CreateFaceObjects();
    *status = hr;
}

// Leaves the status as it was when the device kind has no engine, no factory is registered or the
// factory yields null. Otherwise the status becomes the factory's error or the result of Init.
void CAdvCIExtControl::CreateEngine(HRESULT* status)
{
    if (!HasEngine(deviceKind_))
        return;
    EngineFactory factory = g_engineFactory.load();
    if (factory == nullptr)
        return;
    EngineServices* engine = nullptr;
    HRESULT hr = E_OUTOFMEMORY;
    try {
        hr = factory(deviceKind_, this, &engine);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        *status = hr;
        return;
    }
    if (engine == nullptr)
        return;
    // Ownership is taken before Init runs. When Init fails, CreateInstance releases the control
    // and the destructor calls Uninit, so an engine must accept Uninit after an incomplete Init.
    engine_.reset(engine);
    *status = engine_->Init(driver_);
}

// Makes the optional detector and the two feedback objects, for main engine kinds other than
// platform BRN2. Failures are not reported to the constructor: the pointer stays null, and for
// this reason the other methods test these pointers before use.
void CAdvCIExtControl::CreateFaceObjects()
{
    if (!engine_ || !HasMainEngine(deviceKind_) || engine_->PlatformTag() == kPlatformBRN2)
        return;
    FaceDetectorFactory detectorFactory = g_faceDetectorFactory.load();
    FaceFeedbackFactory feedbackFactory = g_faceFeedbackFactory.load();
    try {
        if (detectorFactory != nullptr) {
            FaceDetectorServices* detector = nullptr;
            if (SUCCEEDED(detectorFactory(engine_.get(), driver_, this, &detector)) && detector != nullptr) {
                faceDetector_.reset(detector);
                uint32_t first = 0;
                uint32_t second = 0;
                // Without enabled settings in the tuning store the detector is left with the
                // values it was created with.
                if (engine_->GetFaceDetectionSettings(&first, &second))
                    faceDetector_->SetDetectionSettings(first, second);
            }
        }
        if (feedbackFactory != nullptr) {
            // Slot 0 serves the preview pin and slot 1 the capture pin, as SetStreamMediaType
            // assigns them. One slot may be filled while the other stays null.
            for (auto& slot : faceFeedback_) {
                FaceFeedbackServices* feedback = nullptr;
                if (SUCCEEDED(feedbackFactory(driver_, engine_.get(), &feedback)) && feedback != nullptr)
                    slot.reset(feedback);
            }
        }
    } catch (const std::bad_alloc&) {
        // Face work is optional: the camera runs without what could not be made.
        Trace::Write(Trace::kError, 0, "CAdvCIExtControl: face objects out of memory");
    }
}

// Tears down in reverse order of dependency. The face objects were given the engine and driver
// pointers, so they go first; Uninit then stops the engine's callbacks before the engine is
// deleted; the driver is released only after its users are gone.
CAdvCIExtControl::~CAdvCIExtControl()
{
    faceDetector_.reset();
    faceFeedback_[0].reset();
    faceFeedback_[1].reset();
    if (engine_) {
        engine_->Uninit();
        engine_.reset();
    }
    if (holdsDriver_)
        driver_->Release();
    driver_ = nullptr;
    pool_.reset();
    --g_liveControls;
}

// The inner unknown answers for the control itself and never asks the outer object; an aggregating
// owner holds this one.
STDMETHODIMP CAdvCIExtControl::CUnknown::QueryInterface(REFIID iid, void** out)
{
    return owner_->NonDelegatingQueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) CAdvCIExtControl::CUnknown::AddRef()
{
    return ++owner_->references_;
}

STDMETHODIMP_(ULONG) CAdvCIExtControl::CUnknown::Release()
{
    // The count is copied to a local because deleting the owner also destroys this inner unknown;
    // no member may be touched after that.
    const ULONG left = --owner_->references_;
    if (left == 0)
        delete owner_;
    return left;
}

// The public IUnknown methods follow the outer object, so that an aggregate shows one identity and
// one reference count to its clients.
STDMETHODIMP CAdvCIExtControl::QueryInterface(REFIID iid, void** out)
{
    return outer_->QueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) CAdvCIExtControl::AddRef()
{
    return outer_->AddRef();
}

STDMETHODIMP_(ULONG) CAdvCIExtControl::Release()
{
    return outer_->Release();
}

HRESULT CAdvCIExtControl::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // IUnknown must yield the inner unknown, with the reference counted there. Returning the
    // control's own interface would send an aggregating owner's calls straight back to itself.
    if (IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<IUnknown*>(&inner_);
        inner_.AddRef();
        return S_OK;
    }
    // This AddRef goes to the outer object, unlike the one for IUnknown above, because clients
    // later release this interface through the delegating Release.
    if (IsEqualIID(iid, IID_IAdvCIExtControl) || IsEqualIID(iid, kIidExtControlObject)) {
        *out = static_cast<IAdvCIExtControl*>(this);
        AddRef();
        return S_OK;
    }
    // The engine adds the reference for these ids. Without an engine the request ends as
    // E_NOINTERFACE, like an unknown id.
    if (IsControlInterface(iid) && HasEngine(deviceKind_) && engine_)
        return engine_->QueryControlInterface(iid, out);
    return E_NOINTERFACE;
}

// ---- IAdvCIExtControl

STDMETHODIMP CAdvCIExtControl::GetSceneMode(ADVCI_SCENE_MODE* mode)
{
    ScopedLock guard(lock_);
    if (mode == nullptr)
        return E_POINTER;
    // Reading the scene mode needs a main engine kind; SetSceneMode accepts any kind that has an
    // engine.
    if (!HasMainEngine(deviceKind_) || !engine_)
        return E_NOTIMPL;
    return engine_->GetSceneMode(mode);
}

STDMETHODIMP CAdvCIExtControl::SetSceneMode(ADVCI_SCENE_MODE mode)
{
    ScopedLock guard(lock_);
    if (!HasEngine(deviceKind_) || !engine_)
        return E_NOTIMPL;
    // The engine's refusal reaches the application.
    return engine_->SetSceneMode(mode);
}

STDMETHODIMP CAdvCIExtControl::SetColorFX(ADVCI_COLOR_EFFECT effect)
{
    ScopedLock guard(lock_);
    if (!HasEngine(deviceKind_) || !engine_)
        return E_NOTIMPL;
    return engine_->SetColorFX(effect);
}

STDMETHODIMP CAdvCIExtControl::GetColorFX(ADVCI_COLOR_EFFECT* effect)
{
    ScopedLock guard(lock_);
    if (effect == nullptr)
        return E_POINTER;
    if (!HasEngine(deviceKind_) || !engine_)
        return E_NOTIMPL;
    return engine_->GetColorFX(effect);
}

namespace {

// The video-stabilisation feature, the only one the driver knows.
constexpr uint32_t kFeatureProperty = 0;

// The value exchanged with the driver for the feature property. Its size is part of the driver
// contract, hence the assertion below.
struct FeatureValue {
    uint32_t enabled;
    uint32_t reserved;
};
static_assert(sizeof(FeatureValue) == 8, "driver record");

}  // namespace

STDMETHODIMP CAdvCIExtControl::SetFeature(ADVCI_FEATURE_ID id, ULONG enable)
{
    ScopedLock guard(lock_);
    if (driver_ == nullptr)
        return E_UNEXPECTED;
    if (id != FID_VIDEO_STABLIZATION)
        return E_NOTIMPL;
    // Any nonzero request is sent as 1, so an enable of 5 reaches the driver as 1; the reserved
    // word goes out as zero.
    FeatureValue value = {enable != 0 ? 1u : 0u, 0};
    return Driver::SetProperty(driver_, Driver::KSPROPSETID_Feature, kFeatureProperty, &value, sizeof(value));
}

STDMETHODIMP CAdvCIExtControl::GetFeature(ADVCI_FEATURE_ID id, ULONG* enabled)
{
    ScopedLock guard(lock_);
    if (driver_ == nullptr)
        return E_UNEXPECTED;
    // The output is cleared before the feature id is tested, so an unsupported id or a driver
    // failure leaves 0 in it.
    if (enabled == nullptr)
        return E_POINTER;
    *enabled = 0;
    if (id != FID_VIDEO_STABLIZATION)
        return E_NOTIMPL;
    FeatureValue value = {};
    ULONG bytes = 0;
    HRESULT hr =
        Driver::GetProperty(driver_, Driver::KSPROPSETID_Feature, kFeatureProperty, &value, sizeof(value), &bytes);
    if (SUCCEEDED(hr))
        *enabled = value.enabled != 0 ? 1 : 0;
    return hr;
}

// Sends a new level to the driver and caches it only once the driver has accepted it. A level
// equal to the cached one returns at once, without a driver call.
STDMETHODIMP CAdvCIExtControl::SetJpegQuality(JPEG_QUALITY_LEVEL level)
{
    ScopedLock guard(lock_);
    // The unsigned form lets one comparison cover both ends of the range: a level of -1 becomes
    // 0xFFFFFFFF and is refused.
    const uint32_t requested = static_cast<uint32_t>(level);
    if (requested > JPEG_NORMAL)
        return E_INVALIDARG;
    if (requested == jpegQuality_)
        return S_OK;
    if (driver_ == nullptr)
        return E_UNEXPECTED;
    Driver::PropertyRecord record;
    // Clearing the whole record keeps stack contents out of the bytes that are not filled in
    // below.
    std::memset(&record, 0, sizeof(record));
    record.id = Driver::MakeIdentifier(Driver::KSPROPSETID_JpegQuality, 0, Driver::kPropertySet);
    // The level goes at byte 32 of the record, 8 bytes into the value area.
    std::memcpy(record.value + 8, &requested, sizeof(requested));
    HRESULT hr = Driver::SubmitPropertyRecord(driver_, &record);
    if (FAILED(hr)) {
        // Not stored: a repeated request must reach the driver again.
        Trace::Write(Trace::kError, 0, "SetJpegQuality %u: 0x%08lx", requested, static_cast<unsigned long>(hr));
        return hr;
    }
    jpegQuality_ = requested;
    return S_OK;
}

// Updates the cache without a driver call. After JPEG_NORMAL is stored here, SetJpegQuality with
// JPEG_NORMAL returns S_OK and sends nothing, so the driver must get the level by another way.
HRESULT CAdvCIExtControl::StoreQueuedJpegQuality(uint32_t level)
{
    ScopedLock guard(lock_);
    if (level > JPEG_NORMAL)
        return E_INVALIDARG;
    jpegQuality_ = level;
    return S_OK;
}

// Only keeps the word for StreamMode to return; nothing is sent to the engine or the driver.
void CAdvCIExtControl::SetStreamMode(uint32_t mode)
{
    ScopedLock guard(lock_);
    streamMode_ = mode;
}

uint32_t CAdvCIExtControl::StreamMode()
{
    ScopedLock guard(lock_);
    return streamMode_;
}

// Answers from the cache, not from the driver.
STDMETHODIMP CAdvCIExtControl::GetJpegQuality(JPEG_QUALITY_LEVEL* level)
{
    ScopedLock guard(lock_);
    if (level == nullptr)
        return E_POINTER;
    *level = static_cast<JPEG_QUALITY_LEVEL>(jpegQuality_);
    return S_OK;
}

STDMETHODIMP CAdvCIExtControl::SetBurstCapture(LONG)
{
    return E_NOTIMPL;
}

// Burst capture is not offered through this interface; the two getters leave their output
// untouched, so callers must test the result.
STDMETHODIMP CAdvCIExtControl::GetBurstCapture(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CAdvCIExtControl::SetBurstLength(ULONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CAdvCIExtControl::GetBurstLength(ULONG*)
{
    return E_NOTIMPL;
}

namespace {

// Builds the request shared by the two mute methods. The record is cleared first, so a get request
// starts with a zero value and zero control flags.
Driver::StandardControlRecord PrivacyRecord(uint32_t flags)
{
    Driver::StandardControlRecord record;
    std::memset(&record, 0, sizeof(record));
    record.id = Driver::MakeIdentifier(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_PRIVACY, flags);
    return record;
}

}  // namespace

STDMETHODIMP CAdvCIExtControl::SetMuteMode(LONG mode)
{
    ScopedLock guard(lock_);
    if (driver_ == nullptr)
        return E_UNEXPECTED;
    Driver::StandardControlRecord record = PrivacyRecord(Driver::kPropertySet);
    // Any nonzero mode is stored as 1, and the manual flag marks the value as set explicitly
    // rather than chosen by the device.
    record.value = mode != 0 ? 1 : 0;
    record.controlFlags = KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL;
    ULONG bytes = 0;
    // The record is the request and the value at once.
    return driver_->KsProperty(reinterpret_cast<PKSPROPERTY>(&record), sizeof(record), &record, sizeof(record), &bytes);
}

STDMETHODIMP CAdvCIExtControl::GetMuteMode(LONG* mode)
{
    ScopedLock guard(lock_);
    if (mode == nullptr)
        return E_POINTER;
    *mode = 0;
    if (driver_ == nullptr)
        return E_UNEXPECTED;
    // The record is also the output buffer: the driver's reply overwrites it, and the value is
    // then read from the same place. On failure the caller keeps the 0 written above.
    Driver::StandardControlRecord record = PrivacyRecord(Driver::kPropertyGet);
    ULONG bytes = 0;
    HRESULT hr =
        driver_->KsProperty(reinterpret_cast<PKSPROPERTY>(&record), sizeof(record), &record, sizeof(record), &bytes);
    if (SUCCEEDED(hr))
        *mode = record.value;
    return hr;
}

// ---- the pins' side

HRESULT CAdvCIExtControl::Start(DWORD workQueue, LONG priority)
{
    ScopedLock guard(lock_);
    // A device kind without an engine has nothing to start and succeeds; a kind that should have
    // one but holds none fails with E_POINTER.
    if (!HasEngine(deviceKind_))
        return S_OK;
    if (!engine_)
        return E_POINTER;
    // Holds only the engine's result. The two driver words below are still sent when the engine
    // fails to start, and their own failures are traced but not returned.
    HRESULT hr = S_OK;
    if (HasMainEngine(deviceKind_))
        hr = engine_->Start(workQueue, priority);
    // Here the words kept by SetFilterInstanceWord and SetCameraApplicationFlag reach the driver,
    // so they must be set before Start to count. Platform BRN2 gets only the first.
    HRESULT sent = Driver::SetProperty(driver_, Driver::KSPROPSETID_P8D696B3E, Driver::kFilterInstanceWord,
                                       &filterInstanceWord_, sizeof(filterInstanceWord_));
    if (FAILED(sent))
        Trace::Write(Trace::kWarning, 0, "Start: filter-instance word 0x%08lx", static_cast<unsigned long>(sent));
    if (engine_->PlatformTag() != kPlatformBRN2) {
        sent = Driver::SetProperty(driver_, Driver::KSPROPSETID_P8D696B3E, Driver::kCameraApplicationFlag,
                                   &cameraApplicationFlag_, sizeof(cameraApplicationFlag_));
        if (FAILED(sent))
            Trace::Write(Trace::kWarning, 0, "Start: camera-application flag 0x%08lx", static_cast<unsigned long>(sent));
    }
    return hr;
}

HRESULT CAdvCIExtControl::SetStreamMediaType(REFGUID pin, IMFMediaType* sizeType, IMFMediaType* altType)
{
    if (sizeType == nullptr)
        return E_POINTER;
    // The four pins accepted here have an entry in the driver's format record; any other pin,
    // private pin A included, ends with E_FAIL before anything changes.
    int index;
    if (IsEqualGUID(pin, PINNAME_VIDEO_CAPTURE))
        index = kPinCapture;
    else if (IsEqualGUID(pin, PINNAME_IMAGE))
        index = kPinImage;
    else if (IsEqualGUID(pin, PINNAME_VIDEO_PREVIEW))
        index = kPinPreview;
    else if (IsEqualGUID(pin, PINNAME_ADVCI_STREAM_B))
        index = kPinPrivateB;
    else
        return E_FAIL;

    // The attribute packs the width into the high 32 bits and the height into the low 32:
    // 1920x1080 is 0x0000078000000438. A type without it is recorded as 0 by 0, which the preview
    // comparison below treats as not set for the capture and image entries.
    UINT64 frameSize = 0;
    if (FAILED(sizeType->GetUINT64(MF_MT_FRAME_SIZE, &frameSize)))
        frameSize = 0;
    GUID subtype = GUID_NULL;
    if (FAILED(sizeType->GetGUID(MF_MT_SUBTYPE, &subtype)))
        subtype = GUID_NULL;

    // The face objects work on the alternative type when the engine selects it for this pin. The
    // enhancement objects and the driver record keep the size type in either case.
    IMFMediaType* faceType = sizeType;
    if (engine_ && altType != nullptr && engine_->SelectsInputType(index))
        faceType = altType;
    if (faceDetector_)
        faceDetector_->SetMediaType(index, faceType);
    if (index == kPinPreview && faceFeedback_[0])
        faceFeedback_[0]->SetMediaType(faceType);
    if (index == kPinCapture && faceFeedback_[1])
        faceFeedback_[1]->SetMediaType(faceType);
    if (engine_ && HasMetadataRing(deviceKind_))
        engine_->SetEnhancementMediaType(index, sizeType);

    // Two pins may set their types at once: the record changes and goes out under the lock.
    ScopedLock guard(lock_);
    Driver::StreamFormatInfo& info = streamFormat_;
    // The capture pin forces the flag to 1, the image pin and private pin B to 0. The preview pin
    // instead compares its shape with the capture and image sizes recorded so far, so its outcome
    // depends on which pins were set before it.
    if (index == kPinCapture) {
        info.previewMatchesCapture = 1;
    } else if (index == kPinImage || index == kPinPrivateB) {
        info.previewMatchesCapture = 0;
    } else {
        const Driver::StreamFormatEntry& capture = info.entries[kPinCapture];
        const Driver::StreamFormatEntry& image = info.entries[kPinImage];
        const uint64_t width = frameSize >> 32;
        const uint64_t height = frameSize & 0xFFFFFFFFu;
        // Aspect ratios are compared by cross-multiplying in 64 bits, which avoids rounding and
        // overflow. With capture 1920x1080 and image 2592x1944, a 1280x720 preview gives 1080*1280
        // = 1920*720 = 1382400 and sets 1; a 640x480 preview misses capture but gives 1944*640 =
        // 2592*480 = 1244160 and sets 0. Capture wins when both match, and when neither does the
        // earlier flag stays.
        if (capture.width != 0 && capture.height != 0 && image.width != 0 && image.height != 0) {
            if (uint64_t{capture.height} * width == uint64_t{capture.width} * height)
                info.previewMatchesCapture = 1;
            else if (uint64_t{image.height} * width == uint64_t{image.width} * height)
                info.previewMatchesCapture = 0;
        }
    }
    static_assert(kPinPrivateB < kFormatEntryCount, "format entries by pin index");
    Driver::StreamFormatEntry& entry = info.entries[index];
    entry.width = static_cast<uint32_t>(frameSize >> 32);
    entry.height = static_cast<uint32_t>(frameSize);
    entry.subtype = subtype;
    // The whole record goes out, including the entries of the other pins. The face and enhancement
    // objects have their type by now, even if the driver refuses the record.
    return Driver::SetProperty(driver_, Driver::KSPROPSETID_P0ACC4AF0, 0, &info, sizeof(info));
}

HRESULT CAdvCIExtControl::SetFaceDetectorValue(uint32_t value)
{
    ScopedLock guard(lock_);
    // The two errors differ on purpose for the caller: E_NOTIMPL for a device kind without an
    // engine, E_FAIL when the detector could not be made.
    if (!HasEngine(deviceKind_))
        return E_NOTIMPL;
    if (!faceDetector_)
        return E_FAIL;
    faceDetector_->SetSettingsValue(value);
    return S_OK;
}

// Accepts 0 for off and 1 for on. Switching on needs the driver's consent first; switching off
// skips the driver and goes straight to the feedback objects.
HRESULT CAdvCIExtControl::SetFDFBMode(const uint32_t* mode)
{
    ScopedLock guard(lock_);
    if (mode == nullptr)
        return E_POINTER;
    if (*mode >= 2)
        return E_FAIL;
    const uint32_t zero = 0;
    std::memcpy(fdfbConfig_, &zero, sizeof(zero));
    if (*mode == 1) {
        const uint32_t kind = 13;
        std::memcpy(fdfbConfig_ + 8, &kind, sizeof(kind));
        ULONG bytes = 0;
        // A refusal returns before the loop, so the feedback objects keep their earlier state.
        HRESULT hr = Driver::SendMethod(driver_, Driver::KSMETHODSETID_P3BA5BE81, Driver::kFdfbConfigMethod,
                                        fdfbConfig_, sizeof(fdfbConfig_), &bytes);
        if (FAILED(hr))
            return hr;
    }
    // The capture object in slot 1 comes before the preview object in slot 0, and an empty slot is
    // skipped. The configuration is applied only when switching on, after Enable.
    for (int i : {1, 0}) {
        if (!faceFeedback_[i])
            continue;
        faceFeedback_[i]->Enable(*mode);
        if (*mode == 1)
            faceFeedback_[i]->ApplyConfig(fdfbConfig_);
    }
    return S_OK;
}

HRESULT CAdvCIExtControl::SetD3DDevice(ID3D11Device* device)
{
    ScopedLock guard(lock_);
    if (device == nullptr)
        return E_POINTER;
    // Drops only the control's reference. A stream that still holds the old pool from
    // GetFrameBufferPool keeps it alive until it lets go.
    pool_.reset();
    FrameBufferPool* (*create)(ID3D11Device*) = g_poolCreate.load();
    void (*destroy)(FrameBufferPool*) = g_poolDestroy.load();
    HRESULT hr = S_OK;
    // Both hooks are required, since a pool without a destroy function could not be freed. Without
    // them the pool stays empty and the call still succeeds.
    if (create != nullptr && destroy != nullptr) {
        try {
            // The shared pointer takes the destroy hook as its deleter. If allocating its control
            // block throws, it destroys the pool itself before the handler below runs.
            FrameBufferPool* pool = create(device);
            if (pool != nullptr)
                pool_ = std::shared_ptr<FrameBufferPool>(pool, destroy);
            else
                hr = E_OUTOFMEMORY;
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    // The detector is given the pool even when it is empty, and the feedback objects get the
    // device even when creating the pool failed; the caller learns of that failure from the
    // result.
    if (faceDetector_)
        faceDetector_->SetFrameBufferPool(pool_);
    if (faceFeedback_[1])
        faceFeedback_[1]->SetD3DDevice(device);
    if (faceFeedback_[0])
        faceFeedback_[0]->SetD3DDevice(device);
    return hr;
}

HRESULT CAdvCIExtControl::GetThumbnailScale(uint32_t* code)
{
    ScopedLock guard(lock_);
    if (code == nullptr)
        return E_POINTER;
    // Starting from 0 means that a driver call that succeeds without writing a value fails the
    // check below, and the caller's code stays unchanged.
    uint32_t value = 0;
    ULONG bytes = 0;
    HRESULT hr = Driver::GetProperty(driver_, Driver::KSPROPSETID_PE482BC14, 0, &value, sizeof(value), &bytes);
    if (FAILED(hr))
        return hr;
    // The still stream divides by it.
    if (value != 1 && value != 2 && value != 4 && value != 8)
        return Driver::kBadDriverData;
    *code = value;
    return hr;
}

// Meant for two calls: one with no buffer to learn the byte size, then one with a buffer of that
// size. On entry byteSize is the capacity, on success the number of bytes filled.
HRESULT CAdvCIExtControl::GetCustomMediaTypeMap(uint32_t streamIndex, CustomMediaTypeMapEntry* entries,
                                                ULONG* byteSize)
{
    ScopedLock guard(lock_);
    if (byteSize == nullptr)
        return E_POINTER;
    Driver::CustomMapRequest request;
    std::memset(&request, 0, sizeof(request));
    request.id = Driver::MakeIdentifier(Driver::KSPROPSETID_SensorControl, Driver::kSensorControlCustomMap,
                                        Driver::kPropertyGet);
    request.streamIndex = streamIndex;
    // Without a buffer the incoming size is ignored and the driver is offered 0 bytes.
    const ULONG capacity = entries != nullptr ? *byteSize : 0;
    ULONG bytes = 0;
    HRESULT hr =
        driver_->KsProperty(reinterpret_cast<PKSPROPERTY>(&request), sizeof(request), entries, capacity, &bytes);
    // Tested before the general failure check, so that the needed size reaches the caller together
    // with this code. Other errors leave byteSize as it came in.
    if (hr == Driver::kMoreData) {
        *byteSize = bytes;
        return hr;
    }
    if (FAILED(hr))
        return hr;
    // A reply claiming more than the buffer holds is refused: 80 bytes reported for a capacity of
    // 64 would make the caller read past its entries.
    if (bytes > capacity)
        return Driver::kBadDriverData;
    *byteSize = bytes;
    return hr;
}

bool CAdvCIExtControl::GetPrivateFormatFlag()
{
    ScopedLock guard(lock_);
    uint64_t value = 0;
    ULONG bytes = 0;
    HRESULT hr = Driver::GetProperty(driver_, Driver::KSPROPSETID_P930BD568, 0, &value, sizeof(value), &bytes);
    // A failed query counts as a cleared flag, so callers cannot tell the two apart.
    return SUCCEEDED(hr) && value != 0;
}

// ---- state for the pins

FaceFeedbackServices* CAdvCIExtControl::FaceFeedback(int index) const
{
    // Null for an index other than 0 or 1, and for a slot that was never filled. The control keeps
    // ownership, so the pointer must not outlive it.
    return index == 0 || index == 1 ? faceFeedback_[index].get() : nullptr;
}

// Returns a counted copy taken under the lock, so the caller's pool survives a later SetD3DDevice.
std::shared_ptr<FrameBufferPool> CAdvCIExtControl::GetFrameBufferPool()
{
    ScopedLock guard(lock_);
    return pool_;
}

// Only stored; a change made after Start reaches the driver with the next Start.
void CAdvCIExtControl::SetCameraApplicationFlag(uint32_t value)
{
    ScopedLock guard(lock_);
    cameraApplicationFlag_ = value;
}

void CAdvCIExtControl::SetFilterInstanceWord(uint32_t value)
{
    ScopedLock guard(lock_);
    filterInstanceWord_ = value;
}
