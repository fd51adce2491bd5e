#include "plugin/plugin.h"

#include <d3d11.h>

#include <new>

#include "engine/engine_services.h"
#include "engine/ext_control.h"
#include "base/camera_defs.h"
#include "plugin/capture_stream.h"
#include "plugin/event_queue.h"
#include "base/device_stream_defs.h"
#include "plugin/ext_control_attach.h"
#include "plugin/image_stream.h"
#include "base/trace.h"

using Sync::ScopedLock;
using Microsoft::WRL::ComPtr;

namespace {

constexpr wchar_t kHardwareUrl[] = L"VemorCameraDriverMFT";
constexpr UINT32 kAttributeEntries = 5;
// Trace flag of the per-sample records.
constexpr ULONG kTraceSamples = 0x10;

// The interface map, in the order of the object's interface sub-objects; IUnknown is the
// first entry's.
struct InterfaceEntry {
    const IID* iid;
    void* (*cast)(CPlugin* object);
};

template <class I>
void* CastTo(CPlugin* object)
{
    return static_cast<I*>(object);
}

const InterfaceEntry kInterfaceMap[] = {
    {&IID_IAdvCIExtension, &CastTo<IAdvCIExtension>},
    {&__uuidof(IMFTransform), &CastTo<IMFTransform>},
    {&__uuidof(IMFMediaEventGenerator), &CastTo<IMFMediaEventGenerator>},
    {&__uuidof(IMFShutdown), &CastTo<IMFShutdown>},
    {&__uuidof(IInspectable), &CastTo<IInspectable>},
    {&__uuidof(IMFRealTimeClientEx), &CastTo<IMFRealTimeClientEx>},
};

// Pins by category and the stream each gets: a capture stream for preview, video and the
// driver's two private pins (mode 1), the still stream for the image pin.
struct PinEntry {
    const GUID* category;
    int pinIndex;
    bool captureStream;
    uint32_t mode;
};

const PinEntry kPins[] = {
    {&PINNAME_VIDEO_PREVIEW, kPinPreview, true, 0},
    {&PINNAME_VIDEO_CAPTURE, kPinCapture, true, 0},
    {&PINNAME_IMAGE, kPinImage, false, 0},
    {&PINNAME_ADVCI_STREAM_A, kPinPrivateA, true, 1},
    {&PINNAME_ADVCI_STREAM_B, kPinPrivateB, true, 1},
};

const PinEntry* FindPin(const GUID& category)
{
    for (const PinEntry& pin : kPins) {
        if (IsEqualGUID(category, *pin.category))
            return &pin;
    }
    return nullptr;
}

}  // namespace

// ---- creation and lifetime

HRESULT CPlugin::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    CPlugin* object = new (std::nothrow) CPlugin();
    if (object == nullptr)
        return E_OUTOFMEMORY;
    HRESULT hr = object->FinalConstruct();
    if (SUCCEEDED(hr))
        hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

CPlugin::CPlugin() = default;

CPlugin::~CPlugin() = default;

HRESULT CPlugin::FinalConstruct()
{
    return CreateTransformEventQueue(&eventQueue_);
}

void CPlugin::FinalRelease()
{
    // The stream's work items use the event queue and the device transform until it is gone.
    stream_.reset();
    transformAttributes_.Reset();
    streamAttributes_.Reset();
    if (eventQueue_) {
        // Subscribers waiting on the queue are let go.
        if (shutDown_ == 0)
            eventQueue_->Shutdown();
        eventQueue_.Reset();
    }
    DetachSharedExtControl();
    deviceTransform_.Reset();
    if (device_ != nullptr) {
        device_->Release();
        device_ = nullptr;
    }
}

STDMETHODIMP CPlugin::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        *out = kInterfaceMap[0].cast(this);
        AddRef();
        return S_OK;
    }
    for (const InterfaceEntry& entry : kInterfaceMap) {
        if (IsEqualIID(iid, *entry.iid)) {
            *out = entry.cast(this);
            AddRef();
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CPlugin::AddRef()
{
    return ++references_;
}

STDMETHODIMP_(ULONG) CPlugin::Release()
{
    const ULONG left = --references_;
    if (left == 0) {
        FinalRelease();
        delete this;
    }
    return left;
}

// ---- IAdvCIExtension

STDMETHODIMP CPlugin::GetExtControl(IAdvCIExtControl** control)
{
    ScopedLock guard(lock_);
    if (control == nullptr)
        return E_POINTER;
    *control = nullptr;
    // No pin attached yet, so no camera control to hand out.
    if (control_ == nullptr)
        return MF_E_NOT_INITIALIZED;
    return control_->QueryInterface(IID_IAdvCIExtControl, reinterpret_cast<void**>(control));
}

// ---- unlock check and attribute stores

bool CPlugin::IsUnlocked()
{
    if (unlocked_ != 0)
        return true;
    if (!transformAttributes_)
        return false;
    UINT32 value = 0;
    if (FAILED(transformAttributes_->GetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, &value)))
        value = 0;
    unlocked_ = value != 0 ? 1 : 0;
    return unlocked_ != 0;
}

HRESULT CPlugin::CreateTransformAttributes()
{
    if (transformAttributes_)
        return S_OK;
    HRESULT hr = MFCreateAttributes(&transformAttributes_, kAttributeEntries);
    if (FAILED(hr))
        return hr;
    hr = transformAttributes_->SetString(MFT_ENUM_HARDWARE_URL_Attribute, kHardwareUrl);
    if (SUCCEEDED(hr))
        hr = transformAttributes_->SetUINT32(MF_TRANSFORM_ASYNC, 1);
    if (SUCCEEDED(hr))
        hr = transformAttributes_->SetUINT32(MFT_SUPPORT_DYNAMIC_FORMAT_CHANGE, 1);
    if (SUCCEEDED(hr))
        hr = transformAttributes_->SetUINT32(MF_SA_D3D11_AWARE, 1);
    if (SUCCEEDED(hr))
        hr = transformAttributes_->SetUnknown(MF_ADVCI_TRANSFORM_NULL_UNKNOWN, nullptr);
    return hr;
}

HRESULT CPlugin::CreateStreamAttributes()
{
    if (streamAttributes_)
        return S_OK;
    HRESULT hr = MFCreateAttributes(&streamAttributes_, kAttributeEntries);
    if (FAILED(hr))
        return hr;
    return streamAttributes_->SetString(MFT_ENUM_HARDWARE_URL_Attribute, kHardwareUrl);
}

// ---- IMFTransform: streams and attributes

STDMETHODIMP CPlugin::GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                                      DWORD* outputMaximum)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (inputMinimum == nullptr || inputMaximum == nullptr || outputMinimum == nullptr || outputMaximum == nullptr)
        return E_POINTER;
    *inputMinimum = *inputMaximum = *outputMinimum = *outputMaximum = 1;
    return S_OK;
}

STDMETHODIMP CPlugin::GetStreamCount(DWORD* inputs, DWORD* outputs)
{
    if (inputs == nullptr || outputs == nullptr)
        return E_POINTER;
    *inputs = 1;
    *outputs = 1;
    return S_OK;
}

STDMETHODIMP CPlugin::GetStreamIDs(DWORD inputSize, DWORD* inputIds, DWORD outputSize, DWORD* outputIds)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (inputIds == nullptr || outputIds == nullptr)
        return E_POINTER;
    // The caller's arrays must hold the one id each.
    if (inputSize < 1 || outputSize < 1)
        return MF_E_BUFFERTOOSMALL;
    inputIds[0] = 0;
    outputIds[0] = 0;
    return S_OK;
}

HRESULT CPlugin::StreamAvailable() const
{
    if (shutDown_ != 0)
        return MF_E_SHUTDOWN;
    return stream_ ? S_OK : MF_E_TRANSFORM_TYPE_NOT_SET;
}

HRESULT CPlugin::StreamAvailable(DWORD streamId) const
{
    if (streamId != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    return StreamAvailable();
}

STDMETHODIMP CPlugin::GetInputStreamInfo(DWORD streamId, MFT_INPUT_STREAM_INFO* info)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (info == nullptr)
        return E_POINTER;
    HRESULT hr = StreamAvailable(streamId);
    return SUCCEEDED(hr) ? stream_->GetInputStreamInfo(info) : hr;
}

STDMETHODIMP CPlugin::GetOutputStreamInfo(DWORD streamId, MFT_OUTPUT_STREAM_INFO* info)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (info == nullptr)
        return E_POINTER;
    HRESULT hr = StreamAvailable(streamId);
    return SUCCEEDED(hr) ? stream_->GetOutputStreamInfo(info) : hr;
}

STDMETHODIMP CPlugin::GetAttributes(IMFAttributes** attributes)
{
    ScopedLock guard(lock_);
    // Not behind the unlock check: the pipeline unlocks the transform through this store.
    if (attributes == nullptr)
        return E_POINTER;
    *attributes = nullptr;
    HRESULT hr = CreateTransformAttributes();
    if (transformAttributes_) {
        *attributes = transformAttributes_.Get();
        (*attributes)->AddRef();
    }
    return hr;
}

STDMETHODIMP CPlugin::GetInputStreamAttributes(DWORD streamId, IMFAttributes** attributes)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (attributes == nullptr)
        return E_POINTER;
    *attributes = nullptr;
    if (streamId != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    HRESULT hr = CreateStreamAttributes();
    if (FAILED(hr))
        return hr;
    *attributes = streamAttributes_.Get();
    (*attributes)->AddRef();
    return S_OK;
}

STDMETHODIMP CPlugin::GetOutputStreamAttributes(DWORD streamId, IMFAttributes** attributes)
{
    return GetInputStreamAttributes(streamId, attributes);
}

HRESULT CPlugin::NotImplemented()
{
    ScopedLock guard(lock_);
    return IsUnlocked() ? E_NOTIMPL : MF_E_TRANSFORM_ASYNC_LOCKED;
}

STDMETHODIMP CPlugin::DeleteInputStream(DWORD)
{
    return NotImplemented();
}

STDMETHODIMP CPlugin::AddInputStreams(DWORD, DWORD*)
{
    return NotImplemented();
}

STDMETHODIMP CPlugin::SetOutputBounds(LONGLONG, LONGLONG)
{
    return NotImplemented();
}

STDMETHODIMP CPlugin::ProcessEvent(DWORD, IMFMediaEvent*)
{
    return NotImplemented();
}

// ---- stream creation and the shared control

HRESULT CPlugin::CreateStreamForPin()
{
    if (stream_)
        return S_OK;
    if (shutDown_ != 0)
        return MF_E_SHUTDOWN;
    if (!streamAttributes_)
        return E_FAIL;

    UINT32 connected = 0;
    HRESULT hr = streamAttributes_->GetUINT32(MFT_CONNECTED_TO_HW_STREAM, &connected);
    if (FAILED(hr))
        return hr;
    if (connected != 1) {
        Trace::Write(Trace::kError, 0, "CreateStreamForPin: not connected to a device stream (%u)", connected);
        return E_FAIL;
    }

    ComPtr<IMFAttributes> deviceStream;
    hr = streamAttributes_->GetUnknown(MFT_CONNECTED_STREAM_ATTRIBUTE, IID_PPV_ARGS(&deviceStream));
    if (FAILED(hr))
        return hr;
    GUID category = GUID_NULL;
    hr = deviceStream->GetGUID(MF_DEVICESTREAM_STREAM_CATEGORY, &category);
    if (FAILED(hr))
        return hr;
    UINT32 streamId = 0;
    hr = deviceStream->GetUINT32(MF_DEVICESTREAM_STREAM_ID, &streamId);
    if (FAILED(hr))
        return hr;
    ComPtr<IMFTransform> deviceTransform;
    hr = deviceStream->GetUnknown(MF_DEVICESTREAM_EXTENSION_PLUGIN_CONNECTION_POINT, IID_PPV_ARGS(&deviceTransform));
    if (FAILED(hr))
        return hr;
    deviceTransform_ = deviceTransform;

    hr = AttachSharedExtControl();
    if (FAILED(hr))
        return hr;

    const PinEntry* pin = FindPin(category);
    streamId_ = streamId;
    pinIndex_ = pin != nullptr ? pin->pinIndex : static_cast<int>(streamId);
    category_ = category;

    ComPtr<IMFAttributes> deviceAttributes;
    const HRESULT attributesResult = deviceTransform_->GetAttributes(&deviceAttributes);
    if (SUCCEEDED(attributesResult) && deviceAttributes) {
        GUID value = GUID_NULL;
        if (SUCCEEDED(deviceAttributes->GetGUID(MF_ADVCI_LARGE_FRAMES_ATTRIBUTE, &value)) &&
            !IsEqualGUID(value, kLargeFramesDenied))
            largeFramesAllowed_ = true;
    }

    if (pin == nullptr) {
        Trace::Write(Trace::kError, 0, "CreateStreamForPin: unknown pin category");
        return E_FAIL;
    }
    try {
        if (pin->captureStream)
            stream_.reset(new CCaptureStream(this, deviceTransform_.Get(), pinIndex_, streamId_, control_, pin->mode));
        else
            stream_.reset(new CImageStream(this, deviceTransform_.Get(), pinIndex_, streamId_, control_, pin->mode));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return attributesResult;
}

HRESULT CPlugin::AttachSharedExtControl()
{
    SharedControl::AttachSettings settings = {workQueue_, workQueuePriority_, Direct3DDevice()};
    return SharedControl::Attach(deviceTransform_.Get(), settings, &control_);
}

void CPlugin::DetachSharedExtControl()
{
    SharedControl::Detach(deviceTransform_.Get(), &control_);
}

void CPlugin::TellControlStreamTypes(IMFMediaType* outputType)
{
    if (control_ == nullptr)
        return;
    EngineServices* engine = control_->Engine();
    const bool rotated = engine != nullptr && engine->RotationEnabled() && pinIndex_ != kPinPrivateA;
    const bool custom = engine != nullptr && pinIndex_ >= 0 && pinIndex_ < kPinPrivateA &&
                        engine->CustomTypeFlag(pinIndex_);
    if (!rotated && !custom && !IsEqualGUID(category_, PINNAME_IMAGE)) {
        control_->SetStreamMediaType(category_, outputType, outputType);
        return;
    }
    ComPtr<IMFMediaType> inputType;
    if (SUCCEEDED(stream_->GetInputCurrentType(&inputType, true)) && inputType)
        control_->SetStreamMediaType(category_, inputType.Get(), outputType);
}

// ---- IMFTransform: types

HRESULT CPlugin::PrepareTypeQuery(DWORD streamId, IMFMediaType** type, const char* caller)
{
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (type == nullptr)
        return E_INVALIDARG;
    if (streamId != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    const HRESULT hr = CreateStreamForPin();
    if (FAILED(hr))
        Trace::Write(Trace::kError, 0, "%s: stream 0x%08lx", caller, static_cast<unsigned long>(hr));
    return hr;
}

STDMETHODIMP CPlugin::GetInputAvailableType(DWORD streamId, DWORD index, IMFMediaType** type)
{
    ScopedLock guard(lock_);
    const HRESULT hr = PrepareTypeQuery(streamId, type, "GetInputAvailableType");
    return SUCCEEDED(hr) ? stream_->GetInputAvailableType(index, type) : hr;
}

STDMETHODIMP CPlugin::GetOutputAvailableType(DWORD streamId, DWORD index, IMFMediaType** type)
{
    ScopedLock guard(lock_);
    const HRESULT hr = PrepareTypeQuery(streamId, type, "GetOutputAvailableType");
    return SUCCEEDED(hr) ? stream_->GetOutputAvailableType(index, type) : hr;
}

HRESULT CPlugin::CheckTypeToSet(DWORD streamId, IMFMediaType* type, DWORD flags, bool output)
{
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (streamId != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    if (flags != 0 && flags != MFT_SET_TYPE_TEST_ONLY)
        return E_INVALIDARG;
    // Without a stream the transform does not know its pin's types yet.
    HRESULT hr = StreamAvailable();
    if (FAILED(hr))
        return hr == MF_E_SHUTDOWN ? hr : MF_E_INVALIDMEDIATYPE;
    if (type != nullptr) {
        hr = output ? stream_->CheckOutputType(type) : stream_->CheckInputType(type);
        if (FAILED(hr))
            return hr;
    }
    return flags == MFT_SET_TYPE_TEST_ONLY ? S_FALSE : S_OK;
}

STDMETHODIMP CPlugin::SetInputType(DWORD streamId, IMFMediaType* type, DWORD flags)
{
    ScopedLock guard(lock_);
    const HRESULT hr = CheckTypeToSet(streamId, type, flags, false);
    if (hr != S_OK)
        return SUCCEEDED(hr) ? S_OK : hr;
    return stream_->SetInputType(type);
}

STDMETHODIMP CPlugin::SetOutputType(DWORD streamId, IMFMediaType* type, DWORD flags)
{
    ScopedLock guard(lock_);
    HRESULT hr = CheckTypeToSet(streamId, type, flags, true);
    if (hr != S_OK)
        return SUCCEEDED(hr) ? S_OK : hr;
    hr = stream_->SetOutputType(type);
    if (SUCCEEDED(hr) && type != nullptr)
        TellControlStreamTypes(type);
    return hr;
}

STDMETHODIMP CPlugin::GetInputCurrentType(DWORD streamId, IMFMediaType** type)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (type == nullptr)
        return E_POINTER;
    *type = nullptr;
    HRESULT hr = StreamAvailable(streamId);
    return SUCCEEDED(hr) ? stream_->GetInputCurrentType(type, false) : hr;
}

STDMETHODIMP CPlugin::GetOutputCurrentType(DWORD streamId, IMFMediaType** type)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (type == nullptr)
        return E_POINTER;
    *type = nullptr;
    HRESULT hr = StreamAvailable(streamId);
    return SUCCEEDED(hr) ? stream_->GetOutputCurrentType(type) : hr;
}

STDMETHODIMP CPlugin::GetInputStatus(DWORD streamId, DWORD* flags)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (flags == nullptr)
        return E_POINTER;
    if (streamId != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    ScopedLock events(eventLock_);
    *flags = streaming_ != 0 && ending_ == 0 ? MFT_INPUT_STATUS_ACCEPT_DATA : 0;
    return S_OK;
}

STDMETHODIMP CPlugin::GetOutputStatus(DWORD* flags)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (flags == nullptr)
        return E_POINTER;
    ScopedLock events(eventLock_);
    *flags = streaming_ != 0 ? MFT_OUTPUT_STATUS_SAMPLE_READY : 0;
    return S_OK;
}

// ---- IMFTransform: messages and samples

STDMETHODIMP CPlugin::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH: {
        Trace::Write(Trace::kInfo, 0, "pin %d: flush", pinIndex_);
        {
            ScopedLock events(eventLock_);
            ending_ = 1;
            streaming_ = 0;
        }
        if (stream_)
            stream_->Flush();
        ScopedLock events(eventLock_);
        ClearCountersLocked();
        return S_OK;
    }
    case MFT_MESSAGE_COMMAND_DRAIN:
        Trace::Write(Trace::kInfo, 0, "pin %d: drain", pinIndex_);
        SetEnding(true);
        if (stream_)
            stream_->Drain();
        return S_OK;
    case MFT_MESSAGE_SET_D3D_MANAGER:
        return SetD3DManager(reinterpret_cast<IUnknown*>(param));
    case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING: {
        ScopedLock events(eventLock_);
        streaming_ = 1;
        return S_OK;
    }
    case MFT_MESSAGE_NOTIFY_END_STREAMING: {
        ScopedLock events(eventLock_);
        streaming_ = 0;
        return S_OK;
    }
    case MFT_MESSAGE_NOTIFY_END_OF_STREAM: {
        {
            ScopedLock events(eventLock_);
            ending_ = 1;
            streaming_ = 0;
            ClearCountersLocked();
        }
        Trace::Write(Trace::kInfo, 0, "pin %d: end of stream", pinIndex_);
        EngineServices* engine = control_ != nullptr ? control_->Engine() : nullptr;
        if (stream_ && engine != nullptr && engine->RotationEnabled())
            stream_->EndOfStream();
        return S_OK;
    }
    case MFT_MESSAGE_NOTIFY_START_OF_STREAM: {
        {
            ScopedLock events(eventLock_);
            streaming_ = 1;
            ending_ = 0;
        }
        outputDelivered_ = 0;
        if (stream_) {
            stream_->PrepareStartOfStream();
            stream_->OnStartOfStream();
        }
        Trace::Write(Trace::kInfo, 0, "pin %d: start of stream", pinIndex_);
        return SendNeedInput();
    }
    case MFT_MESSAGE_COMMAND_MARKER:
        return SendMarker(static_cast<UINT64>(param));
    default:
        return S_OK;
    }
}

HRESULT CPlugin::SetD3DManager(IUnknown* manager)
{
    if (manager == nullptr)
        return S_OK;
    ComPtr<IMFDXGIDeviceManager> deviceManager;
    if (FAILED(manager->QueryInterface(IID_PPV_ARGS(&deviceManager))))
        return E_NOTIMPL;
    HANDLE handle = nullptr;
    const HRESULT opened = deviceManager->OpenDeviceHandle(&handle);
    ID3D11Device* device = nullptr;
    if (SUCCEEDED(opened)) {
        if (FAILED(deviceManager->GetVideoService(handle, __uuidof(ID3D11Device), reinterpret_cast<void**>(&device))))
            device = nullptr;
    }
    {
        // The previous device goes in any case; a failed hand-over leaves the transform
        // without one rather than with a released pointer.
        ScopedLock events(eventLock_);
        if (device_ != nullptr)
            device_->Release();
        device_ = device;
    }
    if (control_ != nullptr && device != nullptr)
        control_->SetD3DDevice(device);
    if (SUCCEEDED(opened))
        deviceManager->CloseDeviceHandle(handle);
    Trace::Write(Trace::kInfo, 0, "pin %d: Direct3D manager, device %p", pinIndex_, static_cast<void*>(device));
    return S_OK;
}

STDMETHODIMP CPlugin::ProcessInput(DWORD streamId, IMFSample* sample, DWORD flags)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (sample == nullptr)
        return SendNeedInput();
    if (streamId != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    if (flags != 0)
        return E_INVALIDARG;
    if (shutDown_ != 0 || !stream_)
        return StreamAvailable();
    {
        ScopedLock events(eventLock_);
        if (needInputDelivered_ == 0)
            return MF_E_NOTACCEPTING;
        --needInputDelivered_;
        if (needInputQueued_ > 0)
            --needInputQueued_;
    }
    if (Trace::Enabled(Trace::kVerbose, kTraceSamples)) {
        LONGLONG time = 0;
        LONGLONG duration = 0;
        sample->GetSampleTime(&time);
        sample->GetSampleDuration(&duration);
        Trace::Write(Trace::kVerbose, kTraceSamples, "pin %d: input time %lld duration %lld", pinIndex_, time, duration);
    }

    HRESULT hr = stream_->ProcessInput(0, sample, 0);
    if (SUCCEEDED(hr)) {
        uint32_t queued = 0;
        {
            ScopedLock events(eventLock_);
            queued = needInputQueued_;
        }
        // Before the first output, a further input is asked for only when the engine wants
        // frames ahead (its sensor mode), or when there is no engine to ask.
        bool askMore = outputDelivered_ != 0;
        if (!askMore && control_ != nullptr) {
            EngineServices* engine = control_->Engine();
            askMore = engine == nullptr || engine->SensorModeWord() != 0;
        }
        if (queued == 0 && askMore)
            hr = SendNeedInput();
    }
    SetLastStatus(hr);
    const EventCounters counters = GetEventCounters();
    Trace::Write(Trace::kVerbose, kTraceSamples, "pin %d: input 0x%08lx, need input %u/%u", pinIndex_,
                 static_cast<unsigned long>(hr), counters.needInputQueued, counters.needInputDelivered);
    return hr;
}

STDMETHODIMP CPlugin::ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status)
{
    ScopedLock guard(lock_);
    if (!IsUnlocked())
        return MF_E_TRANSFORM_ASYNC_LOCKED;
    if (flags != 0)
        return E_INVALIDARG;
    if (buffers == nullptr || status == nullptr)
        return E_POINTER;
    if (count != 1)
        return E_INVALIDARG;
    bool noSample = false;
    bool askInput = false;
    {
        ScopedLock events(eventLock_);
        if (haveOutputDelivered_ == 0) {
            noSample = true;
            if (haveOutputQueued_ > 0) {
                --haveOutputQueued_;
                askInput = true;
            }
        } else {
            --haveOutputDelivered_;
            if (haveOutputQueued_ > 0)
                --haveOutputQueued_;
        }
    }
    if (noSample) {
        buffers[0].dwStatus = MFT_OUTPUT_DATA_BUFFER_NO_SAMPLE;
        if (askInput)
            SendNeedInput();
        return S_OK;
    }
    if (shutDown_ != 0 || !stream_)
        return StreamAvailable();

    HRESULT hr = stream_->ProcessOutput(0, 1, buffers, status);
    if (SUCCEEDED(hr)) {
        outputDelivered_ = 1;
        hr = SendNeedInput();
    }
    SetLastStatus(hr);
    const EventCounters counters = GetEventCounters();
    Trace::Write(Trace::kVerbose, kTraceSamples, "pin %d: output 0x%08lx, have output %u/%u", pinIndex_,
                 static_cast<unsigned long>(hr), counters.haveOutputQueued, counters.haveOutputDelivered);
    return hr;
}

// ---- events

void CPlugin::ClearCountersLocked()
{
    needInputQueued_ = 0;
    needInputDelivered_ = 0;
    haveOutputQueued_ = 0;
    haveOutputDelivered_ = 0;
}

CPlugin::EventCounters CPlugin::GetEventCounters() const
{
    ScopedLock events(eventLock_);
    return {needInputQueued_, needInputDelivered_, haveOutputQueued_, haveOutputDelivered_};
}

HRESULT CPlugin::QueueTransformEvent(MediaEventType type, bool withStreamId, const UINT64* context)
{
    ComPtr<IMFMediaEvent> event;
    HRESULT hr = MFCreateMediaEvent(type, GUID_NULL, S_OK, nullptr, &event);
    if (FAILED(hr))
        return hr;
    if (withStreamId)
        hr = event->SetUINT32(MF_EVENT_MFT_INPUT_STREAM_ID, streamId_);
    if (SUCCEEDED(hr) && context != nullptr)
        hr = event->SetUINT64(MF_EVENT_MFT_CONTEXT, *context);
    if (FAILED(hr))
        return hr;

    // Counted before the event can be taken, so that the delivery count finds it queued.
    ScopedLock events(eventLock_);
    uint32_t* queued = nullptr;
    if (type == METransformNeedInput)
        queued = &needInputQueued_;
    else if (type == METransformHaveOutput)
        queued = &haveOutputQueued_;
    if (queued != nullptr)
        ++*queued;
    hr = eventQueue_->QueueEvent(event.Get());
    if (FAILED(hr) && queued != nullptr && *queued > 0)
        --*queued;
    return hr;
}

HRESULT CPlugin::SendNeedInput()
{
    return QueueTransformEvent(METransformNeedInput, true, nullptr);
}

HRESULT CPlugin::SendHaveOutput()
{
    return QueueTransformEvent(METransformHaveOutput, false, nullptr);
}

HRESULT CPlugin::SendDrainComplete()
{
    const HRESULT hr = QueueTransformEvent(METransformDrainComplete, true, nullptr);
    ScopedLock events(eventLock_);
    streaming_ = 0;
    ClearCountersLocked();
    return hr;
}

HRESULT CPlugin::SendMarker(UINT64 context)
{
    return QueueTransformEvent(METransformMarker, false, &context);
}

HRESULT CPlugin::SendError()
{
    return QueueTransformEvent(MEError, true, nullptr);
}

void CPlugin::SetLastStatus(HRESULT hr)
{
    lastStatus_ = hr;
    if (FAILED(hr) && hr != MF_E_TRANSFORM_STREAM_CHANGE) {
        SendError();
        Trace::Write(Trace::kError, 0, "pin %d: 0x%08lx", pinIndex_, static_cast<unsigned long>(hr));
    }
}

void CPlugin::CountDelivered(IMFMediaEvent* event, HRESULT* hr)
{
    MediaEventType type = MEUnknown;
    *hr = event->GetType(&type);
    if (FAILED(*hr)) {
        Trace::Write(Trace::kError, 0, "pin %d: event type 0x%08lx", pinIndex_, static_cast<unsigned long>(*hr));
        return;
    }
    ScopedLock events(eventLock_);
    if (type == METransformNeedInput && needInputQueued_ > 0)
        ++needInputDelivered_;
    else if (type == METransformHaveOutput && haveOutputQueued_ > 0)
        ++haveOutputDelivered_;
}

HRESULT CPlugin::LiveEventQueue(ComPtr<IMFMediaEventQueue>* queue) const
{
    ScopedLock events(eventLock_);
    if (shutDown_ != 0)
        return MF_E_SHUTDOWN;
    *queue = eventQueue_;
    return S_OK;
}

STDMETHODIMP CPlugin::GetEvent(DWORD flags, IMFMediaEvent** event)
{
    ComPtr<IMFMediaEventQueue> queue;
    HRESULT hr = LiveEventQueue(&queue);
    if (FAILED(hr))
        return hr;
    // A blocking wait holds no lock.
    hr = queue->GetEvent(flags, event);
    if (SUCCEEDED(hr) && event != nullptr && *event != nullptr)
        CountDelivered(*event, &hr);
    return hr;
}

STDMETHODIMP CPlugin::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state)
{
    ScopedLock events(eventLock_);
    if (shutDown_ != 0)
        return MF_E_SHUTDOWN;
    return eventQueue_->BeginGetEvent(callback, state);
}

STDMETHODIMP CPlugin::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event)
{
    ComPtr<IMFMediaEventQueue> queue;
    HRESULT hr = LiveEventQueue(&queue);
    if (FAILED(hr))
        return hr;
    hr = queue->EndGetEvent(result, event);
    if (SUCCEEDED(hr) && event != nullptr && *event != nullptr)
        CountDelivered(*event, &hr);
    return hr;
}

STDMETHODIMP CPlugin::QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status, const PROPVARIANT* value)
{
    ScopedLock events(eventLock_);
    if (shutDown_ != 0)
        return MF_E_SHUTDOWN;
    return eventQueue_->QueueEventParamVar(type, extendedType, status, value);
}

// ---- IMFShutdown

STDMETHODIMP CPlugin::Shutdown()
{
    ScopedLock guard(lock_);
    HRESULT hr = S_OK;
    {
        ScopedLock events(eventLock_);
        if (shutDown_ == 0) {
            hr = eventQueue_->Shutdown();
            shutDown_ = 1;
        }
    }
    // Waits for a work item that is running; those never take the transform lock.
    stream_.reset();
    return hr;
}

STDMETHODIMP CPlugin::GetShutdownStatus(MFSHUTDOWN_STATUS* status)
{
    ScopedLock guard(lock_);
    if (status == nullptr)
        return E_POINTER;
    ScopedLock events(eventLock_);
    if (shutDown_ == 0)
        return MF_E_INVALIDREQUEST;
    *status = MFSHUTDOWN_COMPLETED;
    return S_OK;
}

// ---- IInspectable

STDMETHODIMP CPlugin::GetIids(ULONG* count, IID** iids)
{
    if (count == nullptr || iids == nullptr)
        return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
}

STDMETHODIMP CPlugin::GetRuntimeClassName(HSTRING* name)
{
    if (name == nullptr)
        return E_POINTER;
    *name = nullptr;
    return S_OK;
}

STDMETHODIMP CPlugin::GetTrustLevel(TrustLevel* level)
{
    if (level == nullptr)
        return E_POINTER;
    *level = BaseTrust;
    return S_OK;
}

// ---- IMFRealTimeClientEx

STDMETHODIMP CPlugin::RegisterThreadsEx(DWORD*, LPCWSTR, LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CPlugin::UnregisterThreads()
{
    return E_NOTIMPL;
}

STDMETHODIMP CPlugin::SetWorkQueueEx(DWORD workQueue, LONG workItemBasePriority)
{
    ScopedLock guard(lock_);
    workQueue_ = workQueue;
    workQueuePriority_ = workItemBasePriority;
    return S_OK;
}

// ---- StreamOwner

bool CPlugin::IsStreaming() const
{
    ScopedLock events(eventLock_);
    return streaming_ != 0;
}

bool CPlugin::IsFormatChangePending() const
{
    ScopedLock events(eventLock_);
    return formatChangePending_ != 0;
}

void CPlugin::SetEnding(bool ending)
{
    ScopedLock events(eventLock_);
    ending_ = ending ? 1 : 0;
}

void CPlugin::SetFormatChangePending(bool pending)
{
    ScopedLock events(eventLock_);
    formatChangePending_ = pending ? 1 : 0;
}

void CPlugin::ResetEventCounters()
{
    ScopedLock events(eventLock_);
    ClearCountersLocked();
}

ID3D11Device* CPlugin::Direct3DDevice() const
{
    ScopedLock events(eventLock_);
    return device_;
}
