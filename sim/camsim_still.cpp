/*
 * Takes one still through the capture transform and writes its results to disk. TakeStill creates
 * and configures the transform, sets up a one-frame sensor source, has the driver release the
 * trigger, feeds in the frame and polls for the output sample. From that sample come the JPEG and,
 * where attached, a multi-picture file and a thumbnail. Nearly every step runs only while hr is a
 * success, so the first failure falls through to the shutdown at the end.
 */
#include "sim/camsim_still.h"

#include <objbase.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>

#include "sim/camsim_options.h"
#include "sim/model/camera_model.h"

using Microsoft::WRL::ComPtr;

namespace CamSim {

namespace {

const CLSID kClsidPlugin = {0x5cdb3151, 0x134c, 0x4622, {0x8e, 0x44, 0xfa, 0xa9, 0x15, 0x8d, 0x2f, 0x4c}};
// The still's joined multi-picture file. {AD101058-2C6D-4CAA-B51A-C540A7C93F8F}
const GUID kMultiPictureData = {0xad101058, 0x2c6d, 0x4caa, {0xb5, 0x1a, 0xc5, 0x40, 0xa7, 0xc9, 0x3f, 0x8f}};
// {74BBC85C-C8BB-42DC-B586-DA17FFD35DCC}
const GUID kPhotoThumbnail = {0x74bbc85c, 0xc8bb, 0x42dc, {0xb5, 0x86, 0xda, 0x17, 0xff, 0xd3, 0x5d, 0xcc}};
// The thumbnail's media type. {61AD5420-EBF8-4143-89AF-6BF25F672DEF}
const GUID kPhotoThumbnailMediaType = {0x61ad5420, 0xebf8, 0x4143, {0x89, 0xaf, 0x6b, 0xf2, 0x5f, 0x67, 0x2d, 0xef}};
constexpr uint32_t kNV12 = 0x3231564e;
// The pin's number on the device, used for ConnectPin; the transform's own calls use stream index
// 0.
constexpr DWORD kStreamId = 2;

// Replaces an existing file. A write that succeeds but comes up short is reported as a full disk,
// so success means that every byte was written.
HRESULT WriteBytes(const std::wstring& path, const void* data, DWORD length)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    HRESULT hr = S_OK;
    if (!WriteFile(file, data, length, &written, nullptr))
        hr = HRESULT_FROM_WIN32(GetLastError());
    else if (written != length)
        hr = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    CloseHandle(file);
    return hr;
}

// If the lock fails, *written is left untouched, so callers set it to 0 beforehand.
HRESULT WriteBuffer(IMFMediaBuffer* buffer, const std::wstring& path, DWORD* written)
{
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = buffer->Lock(&data, nullptr, &length);
    if (FAILED(hr))
        return hr;
    hr = WriteBytes(path, data, length);
    *written = SUCCEEDED(hr) ? length : 0;
    buffer->Unlock();
    return hr;
}

// The sample's picture replaced by a packed NV12 frame of its size.
HRESULT FillSample(IMFSample* sample, const std::vector<uint8_t>& nv12, uint32_t width, uint32_t height)
{
    // NV12 takes 1.5 bytes a pixel: 640x480 needs 460800. A larger vector is accepted and its tail
    // ignored.
    if (nv12.size() < size_t(width) * height * 3 / 2)
        return E_INVALIDARG;
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = sample->GetBufferByIndex(0, &buffer);
    ComPtr<IMF2DBuffer> planes;
    if (SUCCEEDED(hr))
        hr = buffer.As(&planes);
    BYTE* scan = nullptr;
    LONG pitch = 0;
    if (SUCCEEDED(hr))
        hr = planes->Lock2D(&scan, &pitch);
    if (FAILED(hr))
        return hr;
    // Also refuses a negative pitch, that is a bottom-up buffer, which the row arithmetic below
    // does not handle. The buffer is locked by now and must be unlocked before leaving.
    if (pitch < LONG(width)) {
        planes->Unlock2D();
        return E_INVALIDARG;
    }
    // Luma rows and the half as many interleaved chroma rows are all width bytes long, so one loop
    // copies both: 720 rows for a height of 480. The source is packed, while the target's rows lie
    // pitch bytes apart.
    for (uint32_t y = 0; y < height * 3 / 2; ++y)
        std::memcpy(scan + size_t(y) * pitch, nv12.data() + size_t(y) * width, width);
    return planes->Unlock2D();
}

uint8_t Clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The NV12 photo thumbnail as a 24-bit BMP, the picture format every viewer opens.
HRESULT WriteThumbnail(IMFMediaBuffer* buffer, IMFMediaType* type, const std::wstring& path)
{
    UINT32 w = 0, h = 0;
    HRESULT hr = MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &w, &h);
    if (FAILED(hr))
        return hr;
    // The upper limit also keeps the file size within the header's 32-bit fields: 8192 x 8192 x 3
    // is about 201 million bytes.
    if (w == 0 || h == 0 || w > 8192 || h > 8192)
        return MF_E_INVALIDMEDIATYPE;
    ComPtr<IMF2DBuffer2> planes;
    hr = buffer->QueryInterface(IID_PPV_ARGS(&planes));
    if (FAILED(hr))
        return hr;
    BYTE* scan = nullptr;
    LONG pitch = 0;
    BYTE* start = nullptr;
    DWORD length = 0;
    hr = planes->Lock2DSize(MF2DBuffer_LockFlags_Read, &scan, &pitch, &start, &length);
    if (FAILED(hr))
        return hr;
    // BMP rows are padded to a multiple of four bytes: 162 pixels take 486 bytes, stored as 488.
    const uint64_t rowBytes = (static_cast<uint64_t>(w) * 3 + 3) & ~uint64_t{3};
    const uint64_t imageBytes = rowBytes * h;
    std::vector<uint8_t> file;
    // Both planes' rows, the last one to its width, inside the buffer.
    const uint64_t rows = h + h / 2;
    // The pitch is tested first because a negative one would become huge in the unsigned product.
    // The last row counts only its width: 160x120 at a pitch of 192 needs 192 x 179 + 160 = 34528
    // bytes after the start.
    if (pitch < static_cast<LONG>(w) || scan < start ||
        static_cast<uint64_t>(scan - start) + static_cast<uint64_t>(pitch) * (rows - 1) + w > length) {
        hr = MF_E_BUFFERTOOSMALL;
    } else {
        // 14 bytes of file header and 40 of picture header precede the pixels. Header fields not
        // set below stay 0, which also fills the high bytes of the two-byte fields.
        file.assign(54 + imageBytes, 0);
        // Writes the lowest byte first, as BMP demands, and needs no alignment: the size field
        // starts at offset 2.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                file[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        file[0] = 'B';
        file[1] = 'M';
        put32(2, static_cast<uint32_t>(file.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, w);
        put32(22, h);  // rows bottom-up
        file[26] = 1;
        file[28] = 24;
        put32(34, static_cast<uint32_t>(imageBytes));
        const uint8_t* chroma = scan + static_cast<ptrdiff_t>(pitch) * h;
        for (uint32_t y = 0; y < h; ++y) {
            // A positive height means the bottom row comes first, so picture row 0 goes to the end
            // of the file.
            uint8_t* row = file.data() + 54 + rowBytes * (h - 1 - y);
            const uint8_t* luma = scan + static_cast<ptrdiff_t>(pitch) * y;
            const uint8_t* uv = chroma + static_cast<ptrdiff_t>(pitch) * (y / 2);
            for (uint32_t x = 0; x < w; ++x) {
                // BT.601, video range.
                const int c = 298 * (luma[x] - 16);
                // Two neighbouring pixels share one chroma pair: clearing the lowest bit sends x =
                // 2 and x = 3 both to bytes 2 and 3.
                const int d = uv[x & ~1u] - 128;
                const int e = uv[(x & ~1u) + 1] - 128;
                // BMP stores blue, green, red. The factors are scaled by 256 and the 128 rounds:
                // luma 235 with neutral chroma gives (298 x 219 + 128) >> 8 = 255, and luma 16
                // gives 0.
                row[3 * x + 0] = Clamp8((c + 516 * d + 128) >> 8);
                row[3 * x + 1] = Clamp8((c - 100 * d - 208 * e + 128) >> 8);
                row[3 * x + 2] = Clamp8((c + 409 * e + 128) >> 8);
            }
        }
    }
    // Both branches above arrive here locked, so this one unlock serves them; the slower file
    // write comes after it.
    planes->Unlock2D();
    if (SUCCEEDED(hr))
        hr = WriteBytes(path, file.data(), static_cast<DWORD>(file.size()));
    return hr;
}

// The next transform event, at most this long; MEUnknown without one.
MediaEventType NextEvent(IMFMediaEventGenerator* events, DWORD milliseconds)
{
    // Polls every 2 ms so that the wait can have a limit. A GetEvent that fails for another reason
    // also looks like "nothing yet" and uses up the whole time.
    const DWORD start = GetTickCount();
    for (;;) {
        ComPtr<IMFMediaEvent> event;
        if (SUCCEEDED(events->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event))) {
            MediaEventType type = MEUnknown;
            event->GetType(&type);
            return type;
        }
        // The unsigned difference stays right when the tick counter wraps around.
        if (GetTickCount() - start > milliseconds)
            return MEUnknown;
        Sleep(2);
    }
}

// Mean luma of the middle quarter (half the width, half the height) of an NV12 sample.
double MiddleLuma(IMFSample* sample, uint32_t width, uint32_t height)
{
    // Returns -1, which no mean can be, when the buffer cannot be read or the picture is too small
    // to have a middle.
    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMF2DBuffer> planes;
    if (FAILED(sample->GetBufferByIndex(0, &buffer)) || FAILED(buffer.As(&planes)))
        return -1;
    BYTE* scan = nullptr;
    LONG pitch = 0;
    if (FAILED(planes->Lock2D(&scan, &pitch)))
        return -1;
    double sum = 0;
    uint64_t n = 0;
    // For 640x480 these are rows 120 to 359 and columns 160 to 479, 76800 pixels of luma.
    for (uint32_t y = height / 4; y < height * 3 / 4; ++y) {
        const uint8_t* row = scan + static_cast<ptrdiff_t>(pitch) * y;
        for (uint32_t x = width / 4; x < width * 3 / 4; ++x, ++n)
            sum += row[x];
    }
    planes->Unlock2D();
    return n != 0 ? sum / static_cast<double>(n) : -1;
}

// The application asks for the still (the flash mode, then the trigger) and waits until the
// engine's capture states have released the trigger to the driver.
HRESULT ReleaseStill(Sim::SimCameraDriver* driver, bool flash)
{
    // The flash mode must be queued before the trigger, so that it is in place when the engine
    // handles the request.
    driver->QueueFlashMode(flash);
    // Both counts are taken before the trigger is queued; otherwise a quick release could already
    // be included and the wait would run to its timeout.
    const uint32_t before = driver->StillTriggersReceived();
    const uint32_t flashesBefore = driver->FlashesFired();
    const DWORD start = GetTickCount();
    HRESULT hr = driver->QueueStillTrigger();
    if (FAILED(hr))
        return hr;
    // Exposure waits, pre-flash and flash wait last a few frames; a second of flash wait at most.
    constexpr DWORD kReleaseTimeout = 10000;
    while (driver->StillTriggersReceived() == before) {
        if (GetTickCount() - start > kReleaseTimeout) {
            std::printf("camsim: the engine did not release the still within %lu s\n",
                        static_cast<unsigned long>(kReleaseTimeout / 1000));
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        }
        Sleep(5);
    }
    std::printf("camsim: still trigger released by the engine's capture states after %lu ms%s\n",
                static_cast<unsigned long>(GetTickCount() - start),
                driver->FlashesFired() != flashesBefore ? ", the flash fired" : "");
    return S_OK;
}

}  // namespace

// Only differences between two calls mean anything. The counter's frequency is fixed while the
// system runs, so it is asked for once.
double Seconds()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

// COM must already be initialised on the calling thread. shot and written must not be null; shot's
// scene, frame and both hooks are optional. Failures before streaming starts return at once, later
// ones pass through the end-of-stream messages.
HRESULT TakeStill(Sim::SimDeviceTransform* device, uint32_t width, uint32_t height, const std::wstring& stem,
                  StillShot* shot, std::vector<WrittenFile>* written)
{
    const std::wstring path = stem + L".jpg";
    ComPtr<IMFTransform> transform;
    HRESULT hr = CoCreateInstance(kClsidPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&transform));
    ComPtr<IMFAttributes> attributes;
    if (SUCCEEDED(hr))
        hr = transform->GetAttributes(&attributes);
    // An asynchronous transform refuses most calls until it is unlocked, so this comes before the
    // stream attributes and media types.
    if (SUCCEEDED(hr))
        hr = attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, TRUE);
    ComPtr<IMFAttributes> streamAttributes;
    if (SUCCEEDED(hr))
        hr = transform->GetInputStreamAttributes(0, &streamAttributes);
    if (SUCCEEDED(hr))
        hr = device->ConnectPin(kStreamId, streamAttributes.Get());
    if (FAILED(hr)) {
        std::printf("camsim: still pin %s\n", HresultText(hr).c_str());
        return hr;
    }

    ComPtr<IMFMediaType> jpeg;
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        // The list has no known length: the loop ends with the wanted type or with the first
        // failing index, whose code stays in hr for the message below.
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
        std::printf("camsim: still pin offers no JPEG %ux%u (%s)\n", width, height, HresultText(hr).c_str());
        return FAILED(hr) ? hr : MF_E_INVALIDMEDIATYPE;
    }
    hr = transform->SetOutputType(0, jpeg.Get(), 0);
    if (FAILED(hr)) {
        std::printf("camsim: still output type %s\n", HresultText(hr).c_str());
        return hr;
    }

    ComPtr<IMFMediaEventGenerator> events;
    hr = transform.As(&events);
    if (SUCCEEDED(hr))
        hr = transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    if (SUCCEEDED(hr))
        hr = transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    // At most 100 waits of 50 ms, about five seconds. Other events are taken off the queue and
    // dropped, and running out of waits is no error here: ProcessInput then decides.
    bool needInput = false;
    for (int i = 0; SUCCEEDED(hr) && !needInput && i < 100; ++i)
        needInput = NextEvent(events.Get(), 50) == METransformNeedInput;

    // One sensor frame: the simulated scene a little after the preview ran, or the model of
    // the scene on the sensor settings the engine sends.
    Sim::FrameSource source({kNV12, width, height}, Sim::FrameBufferKind::TwoD, 1);
    // The driver belongs to the device and is used below without a null check.
    Sim::SimCameraDriver* driver = device->Driver();
    // The preview stream the still is taken from starts again for the still pin's engine.
    driver->StartStreamAt(0, 30);
    if (shot->scene != nullptr) {
        qvsim::ModelConfig config;
        auto model = std::make_shared<qvsim::CameraModel>(*shot->scene, config);
        // The model has to listen before the wait below, since that is when it receives the
        // engine's settings. Driver and source share the same model, so the settings shape the
        // rendered frame.
        driver->AddSettingsListener(model);
        source.UseModel(model);
        // The engine's exposure reaches the still's sensor with the next frames.
        Sleep(300);
        for (int i = 0; i < 3; ++i)
            source.SkipFrame();
        // The still is the running sensor's next frame: the scene as it stands now (its script
        // played up to this frame), and the frame key of the statistics the engine ran 3A on.
        Sim::CameraSample now;
        // With the camera at frame 90 this skips until 91 frames are made. If no sample is
        // available, the source stays after the three skips above.
        if (driver->SampleCamera(&now))
            while (source.FramesMade() <= now.frame)
                source.SkipFrame();
    }
    const uint32_t flashes = driver->FlashesFired();
    // Runs before the clock starts, so its time is not part of shutterToFile; time spent in
    // afterRelease is.
    if (SUCCEEDED(hr) && shot->beforeTrigger)
        hr = shot->beforeTrigger();
    const double requested = Seconds();
    if (SUCCEEDED(hr))
        hr = ReleaseStill(driver, shot->flash);
    // Set on failure as well, so the caller can tell whether the flash fired even when the still
    // was not released.
    shot->flashFired = driver->FlashesFired() != flashes;
    if (SUCCEEDED(hr) && shot->afterRelease)
        hr = shot->afterRelease();
    ComPtr<IMFSample> frame;
    const double rendering = Seconds();
    // The frame is made only after the release, so it is rendered as the scene and settings stand
    // by then.
    if (SUCCEEDED(hr))
        hr = source.NextSample(&frame);
    // A supplied picture replaces only the pixels; the sample around them still comes from the
    // source.
    if (SUCCEEDED(hr) && shot->frame != nullptr)
        hr = FillSample(frame.Get(), *shot->frame, width, height);
    // Includes the copying of a supplied picture. The interval lies wholly inside shutterToFile,
    // which is why it can be subtracted at the end.
    shot->sensorSeconds = Seconds() - rendering;
    if (SUCCEEDED(hr))
        shot->subjectLuma = MiddleLuma(frame.Get(), width, height);
    if (SUCCEEDED(hr))
        hr = transform->ProcessInput(0, frame.Get(), 0);
    ComPtr<IMFSample> still;
    const DWORD start = GetTickCount();
    // The JPEG road takes seconds under Wine, longer on a busy machine.
    constexpr DWORD kStillTimeout = 120000;
    while (SUCCEEDED(hr) && !still && GetTickCount() - start < kStillTimeout) {
        const MediaEventType type = NextEvent(events.Get(), 100);
        if (type == MEError) {
            std::printf("camsim: still pin raised an error event\n");
            hr = E_FAIL;
        } else if (type == METransformHaveOutput) {
            // pSample starts as null, so the transform has to supply the output sample itself.
            MFT_OUTPUT_DATA_BUFFER buffer = {};
            DWORD status = 0;
            hr = transform->ProcessOutput(0, 1, &buffer, &status);
            // The caller owns whatever ProcessOutput hands back: the event collection is released
            // here, and the sample goes into the smart pointer without another AddRef. After a
            // failed call hr ends the loop.
            if (buffer.pEvents != nullptr)
                buffer.pEvents->Release();
            *still.ReleaseAndGetAddressOf() = buffer.pSample;
        }
    }
    const double seconds = (GetTickCount() - start) / 1000.0;

    DWORD bytes = 0;
    if (SUCCEEDED(hr) && still) {
        ComPtr<IMFMediaBuffer> buffer;
        hr = still->GetBufferByIndex(0, &buffer);
        if (SUCCEEDED(hr))
            hr = WriteBuffer(buffer.Get(), path, &bytes);
        if (SUCCEEDED(hr)) {
            // Taken as soon as the JPEG is on disk, before the optional files below, so they do
            // not count against the goal.
            shot->shutterToFile = Seconds() - requested;
            written->push_back({path, "still"});
        }
        ComPtr<IMFMediaBuffer> joined;
        DWORD joinedBytes = 0;
        if (SUCCEEDED(hr) && SUCCEEDED(still->GetUnknown(kMultiPictureData, IID_PPV_ARGS(&joined)))) {
            // The result is kept apart from hr: a missing or unwritable extra file is printed or
            // passed over, and the still remains a success.
            const HRESULT wrote = WriteBuffer(joined.Get(), stem + L".mpo", &joinedBytes);
            std::printf("camsim: still multi-picture file %lu bytes %s\n", static_cast<unsigned long>(joinedBytes),
                        HresultText(wrote).c_str());
            if (SUCCEEDED(wrote))
                written->push_back({stem + L".mpo", "multi-picture file"});
        }
        ComPtr<IMFMediaBuffer> thumbnail;
        ComPtr<IMFMediaType> thumbnailType;
        // The thumbnail needs its media type as well, because the buffer alone does not tell its
        // width and height.
        if (SUCCEEDED(hr) && SUCCEEDED(still->GetUnknown(kPhotoThumbnail, IID_PPV_ARGS(&thumbnail))) &&
            SUCCEEDED(still->GetUnknown(kPhotoThumbnailMediaType, IID_PPV_ARGS(&thumbnailType)))) {
            const HRESULT wrote = WriteThumbnail(thumbnail.Get(), thumbnailType.Get(), stem + L"_thumbnail.bmp");
            std::printf("camsim: still photo thumbnail %s\n", HresultText(wrote).c_str());
            if (SUCCEEDED(wrote))
                written->push_back({stem + L"_thumbnail.bmp", "thumbnail"});
        }
    } else if (SUCCEEDED(hr)) {
        std::printf("camsim: no still within %lu s\n", static_cast<unsigned long>(kStillTimeout / 1000));
        hr = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    // Sent after failures too, and their results are ignored so that they cannot hide the first
    // error in hr.
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
    ComPtr<IMFShutdown> shutdown;
    if (SUCCEEDED(transform.As(&shutdown)))
        shutdown->Shutdown();
    if (FAILED(hr)) {
        std::printf("camsim: still %s\n", HresultText(hr).c_str());
        return hr;
    }
    std::printf("camsim: still JPEG %ux%u, %lu bytes in %.2f s, written to %ls\n", width, height,
                static_cast<unsigned long>(bytes), seconds, path.c_str());
    // A total of 1.4 s with 0.6 s of rendering leaves 0.8 s for the system, which meets the goal.
    // Missing it changes only the text, not the result.
    const double system = shot->shutterToFile - shot->sensorSeconds;
    std::printf("camsim: still %ux%u shutter to file %.3f s (the request to the JPEG written), of it the simulated "
                "sensor's rendering %.3f s and the system %.3f s: goal under 1 s %s\n",
                width, height, shot->shutterToFile, shot->sensorSeconds, system, system < 1.0 ? "met" : "NOT met");
    return S_OK;
}

}  // namespace CamSim
