#include "sim/camsim_still.h"

#include <objbase.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <wrl/client.h>

#include <cstdio>

using Microsoft::WRL::ComPtr;

namespace CamSim {

namespace {

const CLSID kClsidPlugin = {0x5cdb3151, 0x134c, 0x4622, {0x8e, 0x44, 0xfa, 0xa9, 0x15, 0x8d, 0x2f, 0x4c}};
// The still's joined multi-picture file. {AD101058-2C6D-4CAA-B51A-C540A7C93F8F}
const GUID kMultiPictureData = {0xad101058, 0x2c6d, 0x4caa, {0xb5, 0x1a, 0xc5, 0x40, 0xa7, 0xc9, 0x3f, 0x8f}};
// {74BBC85C-C8BB-42DC-B586-DA17FFD35DCC}
const GUID kPhotoThumbnail = {0x74bbc85c, 0xc8bb, 0x42dc, {0xb5, 0x86, 0xda, 0x17, 0xff, 0xd3, 0x5d, 0xcc}};
constexpr uint32_t kNV12 = 0x3231564e;
constexpr DWORD kStreamId = 2;

HRESULT WriteBuffer(IMFMediaBuffer* buffer, const std::wstring& path, DWORD* written)
{
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = buffer->Lock(&data, nullptr, &length);
    if (FAILED(hr))
        return hr;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        hr = HRESULT_FROM_WIN32(GetLastError());
    } else {
        if (!WriteFile(file, data, length, written, nullptr) || *written != length)
            hr = E_FAIL;
        CloseHandle(file);
    }
    buffer->Unlock();
    return hr;
}

// The next transform event, at most this long; MEUnknown without one.
MediaEventType NextEvent(IMFMediaEventGenerator* events, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    for (;;) {
        ComPtr<IMFMediaEvent> event;
        if (SUCCEEDED(events->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event))) {
            MediaEventType type = MEUnknown;
            event->GetType(&type);
            return type;
        }
        if (GetTickCount() - start > milliseconds)
            return MEUnknown;
        Sleep(2);
    }
}

}  // namespace

HRESULT TakeStill(Sim::SimDeviceTransform* device, uint32_t width, uint32_t height, const std::wstring& path)
{
    ComPtr<IMFTransform> transform;
    HRESULT hr = CoCreateInstance(kClsidPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&transform));
    ComPtr<IMFAttributes> attributes;
    if (SUCCEEDED(hr))
        hr = transform->GetAttributes(&attributes);
    if (SUCCEEDED(hr))
        hr = attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, TRUE);
    ComPtr<IMFAttributes> streamAttributes;
    if (SUCCEEDED(hr))
        hr = transform->GetInputStreamAttributes(0, &streamAttributes);
    if (SUCCEEDED(hr))
        hr = device->ConnectPin(kStreamId, streamAttributes.Get());
    if (FAILED(hr)) {
        std::printf("camsim: still pin 0x%08lx\n", static_cast<unsigned long>(hr));
        return hr;
    }

    ComPtr<IMFMediaType> jpeg;
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        hr = transform->GetOutputAvailableType(0, i, &type);
        if (hr == E_POINTER && i == 0)
            hr = transform->GetOutputAvailableType(0, i, &type);  // the stored control is taken now
        if (FAILED(hr))
            break;
        GUID subtype = GUID_NULL;
        UINT32 w = 0, h = 0;
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
        if (IsEqualGUID(subtype, MFImageFormat_JPEG) && w == width && h == height) {
            jpeg = type;
            break;
        }
    }
    if (!jpeg) {
        std::printf("camsim: still pin offers no JPEG %ux%u (0x%08lx)\n", width, height, static_cast<unsigned long>(hr));
        return FAILED(hr) ? hr : MF_E_INVALIDMEDIATYPE;
    }
    hr = transform->SetOutputType(0, jpeg.Get(), 0);
    if (FAILED(hr)) {
        std::printf("camsim: still output type 0x%08lx\n", static_cast<unsigned long>(hr));
        return hr;
    }

    ComPtr<IMFMediaEventGenerator> events;
    hr = transform.As(&events);
    if (SUCCEEDED(hr))
        hr = transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    if (SUCCEEDED(hr))
        hr = transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    bool needInput = false;
    for (int i = 0; SUCCEEDED(hr) && !needInput && i < 100; ++i)
        needInput = NextEvent(events.Get(), 50) == METransformNeedInput;

    // One sensor frame: the simulated scene a little after the preview ran.
    Sim::FrameSource source({kNV12, width, height}, Sim::FrameBufferKind::TwoD, 1);
    ComPtr<IMFSample> frame;
    if (SUCCEEDED(hr))
        hr = source.NextSample(&frame);
    if (SUCCEEDED(hr))
        hr = transform->ProcessInput(0, frame.Get(), 0);
    ComPtr<IMFSample> still;
    const DWORD start = GetTickCount();
    while (SUCCEEDED(hr) && !still && GetTickCount() - start < 30000) {
        const MediaEventType type = NextEvent(events.Get(), 100);
        if (type == MEError) {
            hr = E_FAIL;
        } else if (type == METransformHaveOutput) {
            MFT_OUTPUT_DATA_BUFFER buffer = {};
            DWORD status = 0;
            hr = transform->ProcessOutput(0, 1, &buffer, &status);
            if (buffer.pEvents != nullptr)
                buffer.pEvents->Release();
            *still.ReleaseAndGetAddressOf() = buffer.pSample;
        }
    }
    const double seconds = (GetTickCount() - start) / 1000.0;

    DWORD written = 0;
    if (SUCCEEDED(hr) && still) {
        ComPtr<IMFMediaBuffer> buffer;
        hr = still->GetBufferByIndex(0, &buffer);
        if (SUCCEEDED(hr))
            hr = WriteBuffer(buffer.Get(), path, &written);
        ComPtr<IMFMediaBuffer> joined;
        DWORD joinedBytes = 0;
        if (SUCCEEDED(hr) && SUCCEEDED(still->GetUnknown(kMultiPictureData, IID_PPV_ARGS(&joined))) &&
            SUCCEEDED(WriteBuffer(joined.Get(), path + L".mpo.jpg", &joinedBytes)))
            std::printf("camsim: still multi-picture file %lu bytes\n", static_cast<unsigned long>(joinedBytes));
        ComPtr<IUnknown> thumbnail;
        if (SUCCEEDED(hr) && SUCCEEDED(still->GetUnknown(kPhotoThumbnail, IID_PPV_ARGS(&thumbnail))))
            std::printf("camsim: still carries a photo thumbnail\n");
    } else if (SUCCEEDED(hr)) {
        hr = E_FAIL;
    }
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
    ComPtr<IMFShutdown> shutdown;
    if (SUCCEEDED(transform.As(&shutdown)))
        shutdown->Shutdown();
    if (FAILED(hr)) {
        std::printf("camsim: still 0x%08lx\n", static_cast<unsigned long>(hr));
        return hr;
    }
    std::printf("camsim: still JPEG %ux%u, %lu bytes in %.2f s, written to %ls\n", width, height,
                static_cast<unsigned long>(written), seconds, path.c_str());
    return S_OK;
}

}  // namespace CamSim
