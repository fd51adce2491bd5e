#include "sim/sim_device.h"

#include <mferror.h>

#include <new>

#include "base/camera_defs.h"
#include "base/device_stream_defs.h"

using Microsoft::WRL::ComPtr;

namespace Sim {

namespace {

GUID SubtypeOf(uint32_t fourcc)
{
    return QvFourCCSubtype(fourcc);
}

std::vector<FrameFormat> Formats(bool standardFormats, bool withYuy2, std::initializer_list<std::pair<uint32_t, uint32_t>> sizes)
{
    std::vector<FrameFormat> formats;
    const uint32_t nv12 = standardFormats ? kFourCCNV12 : kFourCCQVNV;
    for (const auto& size : sizes) {
        formats.push_back({nv12, size.first, size.second, 30, 1});
        if (standardFormats && withYuy2)
            formats.push_back({kFourCCYUY2, size.first, size.second, 30, 1});
    }
    return formats;
}

}  // namespace

std::vector<SimPin> DefaultPins(bool standardFormats)
{
    std::vector<SimPin> pins;
    pins.push_back({PINNAME_VIDEO_PREVIEW, 0, Formats(standardFormats, true, {{640, 480}, {1280, 720}, {1920, 1080}})});
    pins.push_back({PINNAME_VIDEO_CAPTURE, 1, Formats(standardFormats, true, {{640, 480}, {1280, 720}, {1920, 1080}})});
    pins.push_back({PINNAME_IMAGE, 2, Formats(standardFormats, false, {{1920, 1080}, {4208, 3120}})});
    pins.push_back({PINNAME_ADVCI_STREAM_A, 3, Formats(standardFormats, false, {{640, 480}})});
    SimPin infrared = {PINNAME_ADVCI_STREAM_B, 4, Formats(standardFormats, false, {{640, 480}})};
    infrared.frameSourceTypes = MFFrameSourceTypes_Infrared;
    pins.push_back(infrared);
    return pins;
}

HRESULT MakeVideoType(const FrameFormat& format, IMFMediaType** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    const bool yuy2 = format.fourcc == kFourCCYUY2;
    const uint64_t pixels = static_cast<uint64_t>(format.width) * format.height;
    const uint64_t sampleSize = yuy2 ? pixels * 2 : pixels * 3 / 2;
    if (sampleSize > MAXDWORD)
        return E_INVALIDARG;
    ComPtr<IMFMediaType> type;
    HRESULT hr = MFCreateMediaType(&type);
    if (SUCCEEDED(hr))
        hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr))
        hr = type->SetGUID(MF_MT_SUBTYPE, SubtypeOf(format.fourcc));
    if (SUCCEEDED(hr))
        hr = MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, format.width, format.height);
    if (SUCCEEDED(hr))
        hr = MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, format.rateNumerator, format.rateDenominator);
    if (SUCCEEDED(hr))
        hr = MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    if (SUCCEEDED(hr))
        hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    if (SUCCEEDED(hr))
        hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    if (SUCCEEDED(hr))
        hr = type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, TRUE);
    if (SUCCEEDED(hr))
        hr = type->SetUINT32(MF_MT_SAMPLE_SIZE, static_cast<UINT32>(sampleSize));
    if (SUCCEEDED(hr))
        hr = type->SetUINT32(MF_MT_DEFAULT_STRIDE, yuy2 ? format.width * 2 : format.width);
    if (FAILED(hr))
        return hr;
    *out = type.Detach();
    return S_OK;
}

// ---- creation

SimDeviceTransform::SimDeviceTransform(SimCameraDriver* driver) : driver_(driver)
{
    driver_->AddRef();
}

SimDeviceTransform::~SimDeviceTransform()
{
    driver_->Release();
}

HRESULT SimDeviceTransform::Create(SimCameraDriver* driver, const std::vector<SimPin>& pins, SimDeviceTransform** out)
{
    if (out == nullptr || driver == nullptr)
        return E_POINTER;
    *out = nullptr;
    SimDeviceTransform* device = new (std::nothrow) SimDeviceTransform(driver);
    if (device == nullptr)
        return E_OUTOFMEMORY;
    HRESULT hr = MFCreateAttributes(&device->attributes_, 4);
    try {
        for (const SimPin& pin : pins) {
            if (FAILED(hr))
                break;
            Stream stream;
            stream.id = pin.streamId;
            hr = MFCreateAttributes(&stream.attributes, 4);
            if (SUCCEEDED(hr))
                hr = stream.attributes->SetGUID(MF_DEVICESTREAM_STREAM_CATEGORY, pin.category);
            if (SUCCEEDED(hr))
                hr = stream.attributes->SetUINT32(MF_DEVICESTREAM_STREAM_ID, pin.streamId);
            if (SUCCEEDED(hr))
                hr = stream.attributes->SetUINT32(MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES, pin.frameSourceTypes);
            for (const FrameFormat& format : pin.formats) {
                if (FAILED(hr))
                    break;
                ComPtr<IMFMediaType> type;
                hr = MakeVideoType(format, &type);
                if (SUCCEEDED(hr))
                    stream.types.push_back(type);
            }
            if (SUCCEEDED(hr))
                device->streams_.push_back(std::move(stream));
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    *out = device;
    return S_OK;
}

SimDeviceTransform::Stream* SimDeviceTransform::FindStream(DWORD id)
{
    for (Stream& stream : streams_) {
        if (stream.id == id)
            return &stream;
    }
    return nullptr;
}

HRESULT SimDeviceTransform::ConnectPin(DWORD streamId, IMFAttributes* transformStreamAttributes)
{
    if (transformStreamAttributes == nullptr)
        return E_POINTER;
    IMFAttributes* store = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Stream* stream = FindStream(streamId);
        if (stream == nullptr)
            return E_INVALIDARG;
        store = stream->attributes.Get();
    }
    HRESULT hr = store->SetUnknown(MF_DEVICESTREAM_EXTENSION_PLUGIN_CONNECTION_POINT, static_cast<IMFTransform*>(this));
    if (SUCCEEDED(hr))
        hr = transformStreamAttributes->SetUINT32(MFT_CONNECTED_TO_HW_STREAM, 1);
    if (SUCCEEDED(hr))
        hr = transformStreamAttributes->SetUnknown(MFT_CONNECTED_STREAM_ATTRIBUTE, store);
    return hr;
}

void SimDeviceTransform::Shutdown()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (Stream& stream : streams_)
        stream.attributes->DeleteItem(MF_DEVICESTREAM_EXTENSION_PLUGIN_CONNECTION_POINT);
}

size_t SimDeviceTransform::TypeQueries() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return typeQueries_;
}

void SimDeviceTransform::FailNextTypeQuery(HRESULT result)
{
    std::lock_guard<std::mutex> guard(lock_);
    nextTypeFailure_ = result;
}

// ---- IUnknown

STDMETHODIMP SimDeviceTransform::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFTransform)) {
        *out = static_cast<IMFTransform*>(this);
    } else if (IsEqualIID(iid, __uuidof(IKsControl))) {
        *out = static_cast<IKsControl*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) SimDeviceTransform::AddRef()
{
    return ++references_;
}

STDMETHODIMP_(ULONG) SimDeviceTransform::Release()
{
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

// ---- IMFTransform: the device streams as a pin transform sees them

STDMETHODIMP SimDeviceTransform::GetStreamLimits(DWORD* inputMin, DWORD* inputMax, DWORD* outputMin, DWORD* outputMax)
{
    if (inputMin == nullptr || inputMax == nullptr || outputMin == nullptr || outputMax == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *inputMin = *inputMax = 0;
    *outputMin = *outputMax = static_cast<DWORD>(streams_.size());
    return S_OK;
}

STDMETHODIMP SimDeviceTransform::GetStreamCount(DWORD* inputs, DWORD* outputs)
{
    if (inputs == nullptr || outputs == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *inputs = 0;
    *outputs = static_cast<DWORD>(streams_.size());
    return S_OK;
}

STDMETHODIMP SimDeviceTransform::GetStreamIDs(DWORD, DWORD*, DWORD outputSize, DWORD* outputs)
{
    if (outputs == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (outputSize < streams_.size())
        return MF_E_BUFFERTOOSMALL;
    for (size_t i = 0; i < streams_.size(); ++i)
        outputs[i] = streams_[i].id;
    return S_OK;
}

STDMETHODIMP SimDeviceTransform::GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*)
{
    return MF_E_INVALIDSTREAMNUMBER;
}

STDMETHODIMP SimDeviceTransform::GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (FindStream(id) == nullptr)
        return MF_E_INVALIDSTREAMNUMBER;
    *info = {};
    info->dwFlags = MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_WHOLE_SAMPLES;
    return S_OK;
}

STDMETHODIMP SimDeviceTransform::GetAttributes(IMFAttributes** attributes)
{
    if (attributes == nullptr)
        return E_POINTER;
    return attributes_.CopyTo(attributes);
}

STDMETHODIMP SimDeviceTransform::GetInputStreamAttributes(DWORD, IMFAttributes**)
{
    return MF_E_INVALIDSTREAMNUMBER;
}

STDMETHODIMP SimDeviceTransform::GetOutputStreamAttributes(DWORD id, IMFAttributes** attributes)
{
    if (attributes == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    Stream* stream = FindStream(id);
    if (stream == nullptr)
        return MF_E_INVALIDSTREAMNUMBER;
    return stream->attributes.CopyTo(attributes);
}

STDMETHODIMP SimDeviceTransform::DeleteInputStream(DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP SimDeviceTransform::AddInputStreams(DWORD, DWORD*)
{
    return E_NOTIMPL;
}

STDMETHODIMP SimDeviceTransform::GetInputAvailableType(DWORD, DWORD, IMFMediaType**)
{
    return MF_E_INVALIDSTREAMNUMBER;
}

STDMETHODIMP SimDeviceTransform::GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type)
{
    if (type == nullptr)
        return E_POINTER;
    *type = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    ++typeQueries_;
    if (FAILED(nextTypeFailure_)) {
        const HRESULT hr = nextTypeFailure_;
        nextTypeFailure_ = S_OK;
        return hr;
    }
    Stream* stream = FindStream(id);
    if (stream == nullptr)
        return MF_E_INVALIDSTREAMNUMBER;
    if (index >= stream->types.size())
        return MF_E_NO_MORE_TYPES;
    return stream->types[index].CopyTo(type);
}

STDMETHODIMP SimDeviceTransform::SetInputType(DWORD, IMFMediaType*, DWORD)
{
    return MF_E_INVALIDSTREAMNUMBER;
}

STDMETHODIMP SimDeviceTransform::SetOutputType(DWORD id, IMFMediaType* type, DWORD flags)
{
    std::lock_guard<std::mutex> guard(lock_);
    Stream* stream = FindStream(id);
    if (stream == nullptr)
        return MF_E_INVALIDSTREAMNUMBER;
    if (type == nullptr) {
        if ((flags & MFT_SET_TYPE_TEST_ONLY) == 0)
            stream->current.Reset();
        return S_OK;
    }
    for (const auto& offered : stream->types) {
        DWORD match = 0;
        if (offered->IsEqual(type, &match) == S_OK) {
            if ((flags & MFT_SET_TYPE_TEST_ONLY) == 0)
                stream->current = type;
            return S_OK;
        }
    }
    return MF_E_INVALIDMEDIATYPE;
}

STDMETHODIMP SimDeviceTransform::GetInputCurrentType(DWORD, IMFMediaType**)
{
    return MF_E_INVALIDSTREAMNUMBER;
}

STDMETHODIMP SimDeviceTransform::GetOutputCurrentType(DWORD id, IMFMediaType** type)
{
    if (type == nullptr)
        return E_POINTER;
    *type = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    Stream* stream = FindStream(id);
    if (stream == nullptr)
        return MF_E_INVALIDSTREAMNUMBER;
    if (!stream->current)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    return stream->current.CopyTo(type);
}

STDMETHODIMP SimDeviceTransform::GetInputStatus(DWORD, DWORD*)
{
    return MF_E_INVALIDSTREAMNUMBER;
}

STDMETHODIMP SimDeviceTransform::GetOutputStatus(DWORD*)
{
    return E_NOTIMPL;
}

STDMETHODIMP SimDeviceTransform::SetOutputBounds(LONGLONG, LONGLONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP SimDeviceTransform::ProcessEvent(DWORD, IMFMediaEvent*)
{
    return E_NOTIMPL;
}

STDMETHODIMP SimDeviceTransform::ProcessMessage(MFT_MESSAGE_TYPE, ULONG_PTR)
{
    return S_OK;
}

STDMETHODIMP SimDeviceTransform::ProcessInput(DWORD, IMFSample*, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP SimDeviceTransform::ProcessOutput(DWORD, DWORD, MFT_OUTPUT_DATA_BUFFER*, DWORD*)
{
    return E_NOTIMPL;
}

// ---- IKsControl

STDMETHODIMP SimDeviceTransform::KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                                            ULONG* bytesReturned)
{
    return driver_->KsProperty(property, propertyLength, data, dataLength, bytesReturned);
}

STDMETHODIMP SimDeviceTransform::KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data, ULONG dataLength,
                                          ULONG* bytesReturned)
{
    return driver_->KsMethod(method, methodLength, data, dataLength, bytesReturned);
}

STDMETHODIMP SimDeviceTransform::KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data, ULONG dataLength,
                                         ULONG* bytesReturned)
{
    return driver_->KsEvent(event, eventLength, data, dataLength, bytesReturned);
}

}  // namespace Sim
