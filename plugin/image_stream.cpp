#include "plugin/image_stream.h"

#include <mferror.h>

#include <cstring>
#include <new>
#include <optional>

#include "encode/jpeg_encoder.h"
#include "engine/engine_services.h"
#include "engine/ext_control.h"
#include "base/camera_defs.h"
#include "plugin/camera_registry.h"
#include "plugin/mapped_surface.h"
#include "plugin/pixel/pixel.h"
#include "base/trace.h"

using Sync::ScopedLock;
using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kImageOutputFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                                    MFT_OUTPUT_STREAM_OPTIONAL | MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
static_assert(kImageOutputFlags == 0x113, "stream flags");
constexpr LONGLONG kStillMaxLatency = 6666667;  // 100-ns units
constexpr uint16_t kDefaultQuality = 98;
constexpr LONG kRequestSlots = 10;
// Lets quick output-type changes pile up into one encoder set-up.
constexpr DWORD kRequestSettleMilliseconds = 10;

JpegEncoderFactory& Factory()
{
    static JpegEncoderFactory factory = &CreateJpegEncoder;
    return factory;
}

bool Uncompressed(StreamFormat format)
{
    return format == StreamFormat_YV12 || format == StreamFormat_NV12 || format == StreamFormat_YUY2;
}

// The slot's still exposure information as the EXIF writer reads it.
StillExposureInfo ExposureOf(const FrameMetadataSlot& slot)
{
    StillExposureInfo e = {};
    e.exposure_mode = slot.exposureMode;
    e.metering_mode = slot.meteringMode;
    e.bracketing = slot.bracketing;
    e.exposure_compensation_steps = slot.exposureCompensationSteps;
    std::memcpy(e.pair, &slot.exposureCompensationFlags, sizeof(e.pair));
    e.exposure_compensation_ev = slot.exposureCompensationEv;
    e.f_number = slot.fNumber;
    e.exposure_time_us = slot.exposureTime;
    e.exposure_time_100ns = slot.exposureTime100ns;
    e.analog_gain = slot.analogGain;
    e.digital_gain = slot.digitalGain;
    e.iso_speed = slot.isoSpeed;
    e.iso_setting = slot.isoSetting;
    e.white_balance_mode = slot.whiteBalance;
    e.flash_fired = slot.flashFired;
    e.flash_energy = slot.flashEnergy;
    e.scene_mode = slot.sceneMode;
    e.brightness = slot.brightness;
    e.digital_zoom = slot.zoomFactor;
    std::memcpy(e.sensor_name, slot.sensorName, sizeof(e.sensor_name));
    // The ring's makernote buffer holds kFrameMakernoteCapacity bytes; a larger size word
    // would take the writer past it.
    if (slot.makernote != nullptr && slot.makernoteSize <= kFrameMakernoteCapacity) {
        e.makernote = slot.makernote;
        e.makernote_size = slot.makernoteSize;
    }
    return e;
}

ExifCameraInfo CameraOf(const CameraInfo& info)
{
    ExifCameraInfo c = {};
    c.focal_length_35mm = info.focalLength35mm;
    c.focal_length_hundredths = info.focalLength;
    std::memcpy(c.platform_tag, &info.platformTag, sizeof(c.platform_tag));
    return c;
}

}  // namespace

void SetJpegEncoderFactory(JpegEncoderFactory factory)
{
    Factory() = factory;
}

HRESULT CreateJpegMediaType(uint32_t width, uint32_t height, IMFMediaType** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // The DirectShow-style description: image major type, JPEG subtype and a 40-byte format
    // block with the size at offsets 4 and 8.
    static const GUID kFormatType = {0x692fa379, 0xd3e8, 0x4651, {0xb5, 0xb4, 0x0b, 0x94, 0xb0, 0x13, 0xee, 0xaf}};
    uint8_t format[40] = {};
    std::memcpy(format + 4, &width, 4);
    std::memcpy(format + 8, &height, 4);
    ComPtr<IMFMediaType> type;
    HRESULT hr = MFCreateMediaType(&type);
    if (FAILED(hr))
        return hr;
    AM_MEDIA_TYPE am = {};
    am.majortype = MFMediaType_Image;
    am.subtype = MFImageFormat_JPEG;
    am.formattype = kFormatType;
    am.cbFormat = sizeof(format);
    am.pbFormat = format;
    if (FAILED(MFInitMediaTypeFromAMMediaType(type.Get(), &am))) {
        // The platform does not know the format block: the type gets the same items itself.
        hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Image);
        if (SUCCEEDED(hr))
            hr = type->SetGUID(MF_MT_SUBTYPE, MFImageFormat_JPEG);
        if (SUCCEEDED(hr))
            hr = type->SetGUID(MF_MT_AM_FORMAT_TYPE, kFormatType);
        if (FAILED(hr))
            return hr;
    }
    UINT64 size = 0;
    if (FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &size))) {
        hr = MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
        if (FAILED(hr))
            return hr;
    }
    *out = type.Detach();
    return S_OK;
}

HRESULT CreateSampleFromBytes(const uint8_t* bytes, uint32_t size, IMFSample** out)
{
    if (bytes == nullptr || out == nullptr)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = MFCreateMemoryBuffer(size, &buffer);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    hr = buffer->Lock(&data, nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    std::memcpy(data, bytes, size);
    buffer->Unlock();
    hr = buffer->SetCurrentLength(size);
    ComPtr<IMFSample> sample;
    if (SUCCEEDED(hr))
        hr = MFCreateSample(&sample);
    if (SUCCEEDED(hr))
        hr = sample->AddBuffer(buffer.Get());
    if (FAILED(hr))
        return hr;
    *out = sample.Detach();
    return S_OK;
}

void GetFrameSize(IMFMediaType* type, uint32_t* width, uint32_t* height)
{
    UINT64 packed = 0;
    if (type == nullptr || FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &packed)))
        return;
    *width = static_cast<uint32_t>(packed >> 32);
    *height = static_cast<uint32_t>(packed);
}

HRESULT SetPhotoFrameFlash(IMFSample* sample, bool flash)
{
    if (sample == nullptr)
        return E_POINTER;
    ComPtr<IMFAttributes> store;
    if (FAILED(sample->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&store)))) {
        HRESULT hr = MFCreateAttributes(&store, 1);
        if (SUCCEEDED(hr))
            hr = sample->SetUnknown(MFSampleExtension_CaptureMetadata, store.Get());
        if (FAILED(hr))
            return hr;
    }
    return store->SetUINT32(MF_CAPTURE_METADATA_PHOTO_FRAME_FLASH, flash ? 1 : 0);
}

// ---- construction and destruction

CImageStream::CImageStream(StreamOwner* owner, IMFTransform* deviceTransform, int pinIndex, DWORD streamId,
                           CAdvCIExtControl* control, uint32_t mode)
    : CBasicStream(owner, deviceTransform, pinIndex, streamId, control, mode)
{
    mainParams_ = {0, kJpegColorNv12, 0, 0, 0, 0, kDefaultQuality, 1};
    thumbnailParams_ = mainParams_;

    // The stills and the encoder set-ups each run in order on a worker of the stream's own, in
    // place of a serial work queue of the platform: the platform's queue still finishes an item
    // after its callback has returned, so a queue released right after its last item (a stream
    // destroyed as soon as its set-up is done) can be touched after it is gone.
    stillCallback_ = new (std::nothrow)
        AsyncCallback<CImageStream>(this, &CImageStream::ProcessStill, MFASYNC_CALLBACK_QUEUE_MULTITHREADED);
    HRESULT hr =
        stillCallback_ != nullptr ? MFCreateAsyncResult(nullptr, stillCallback_, nullptr, &stillResult_) : E_OUTOFMEMORY;
    if (FAILED(hr))
        Trace::Write(Trace::kError, 0, "image stream: still queue 0x%08lx", static_cast<unsigned long>(hr));

    uint32_t disable = 0;
    jpegDisabled_ = ReadCameraRegistryValue(L"JpegForceDisable", &disable) && disable != 0;
    if (!jpegDisabled_) {
        IVmqEncoder* main = nullptr;
        IVmqEncoder* thumbnail = nullptr;
        JpegEncoderFactory factory = Factory();
        if (factory != nullptr) {
            if (FAILED(factory(&main)))
                main = nullptr;
            if (FAILED(factory(&thumbnail)))
                thumbnail = nullptr;
        }
        mainEncoder_.reset(main);
        thumbnailEncoder_.reset(thumbnail);
        if (!mainEncoder_)
            Trace::Write(Trace::kError, 0, "image stream: no JPEG encoder");
        configCallback_ = new (std::nothrow) AsyncCallback<CImageStream>(this, &CImageStream::OnEncoderConfigRequest,
                                                                         MFASYNC_CALLBACK_QUEUE_MULTITHREADED);
        hr = configCallback_ != nullptr ? MFCreateAsyncResult(nullptr, configCallback_, nullptr, &configResult_)
                                        : E_OUTOFMEMORY;
        encoderIdle_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (FAILED(hr) || encoderIdle_ == nullptr)
            Trace::Write(Trace::kError, 0, "image stream: encoder queue 0x%08lx", static_cast<unsigned long>(hr));
    }

    const PluginFlags flags = LoadPluginFlags([](const wchar_t* name, std::uint32_t* value) {
        return ReadCameraRegistryValue(name, value);
    });
    thumbnailDump_ = IsPluginDumpFlagSet(flags, 0x8) != 0;
    bracketDump_ = IsPluginDumpFlagSet(flags, 0x20) != 0;
    dumpStill_ = flags.dumpStill;
    requestSlots_ = CreateSemaphoreW(nullptr, kRequestSlots, kRequestSlots, nullptr);
    if (requestSlots_ == nullptr)
        Trace::Write(Trace::kError, 0, "image stream: request semaphore %lu", GetLastError());
}

CImageStream::~CImageStream()
{
    shuttingDown_ = true;
    // A still that runs is waited for; queued ones find the callback cut off.
    if (stillCallback_ != nullptr)
        stillCallback_->Detach();
    stillWorker_.Stop();
    stillResult_.Reset();
    {
        ScopedLock guard(requestLock_);
        requests_.clear();
    }
    // An encoder set-up that runs is waited for however long it takes: the encoders go next.
    if (configCallback_ != nullptr)
        configCallback_->Detach();
    if (requestSlots_ != nullptr)
        CloseHandle(requestSlots_);
    configWorker_.Stop();
    configResult_.Reset();
    CloseEncoders();
    if (encoderIdle_ != nullptr)
        CloseHandle(encoderIdle_);
    mainEncoder_.reset();
    thumbnailEncoder_.reset();
    ClearMultiImage();
    if (stillCallback_ != nullptr)
        stillCallback_->Release();
    if (configCallback_ != nullptr)
        configCallback_->Release();
}

// ---- types and stream information

HRESULT CImageStream::GetOutputAvailableType(DWORD index, IMFMediaType** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // The base builds the list on its first request.
    ComPtr<IMFMediaType> first;
    HRESULT hr = CBasicStream::GetOutputAvailableType(0, &first);
    if (FAILED(hr) && hr != MF_E_NO_MORE_TYPES)
        return hr;
    if (!jpegDisabled_) {
        const HRESULT added = AddJpegOutputTypes();
        if (FAILED(added))
            Trace::Write(Trace::kWarning, 0, "image stream: JPEG types 0x%08lx", static_cast<unsigned long>(added));
    }
    const StreamTypeLists::TypeList& list = TypeLists().OutputTypes();
    if (index >= list.size())
        return MF_E_NO_MORE_TYPES;
    return list[index].CopyTo(out);
}

HRESULT CImageStream::AddJpegOutputTypes()
{
    if (typesBuilt_)
        return S_OK;
    typesBuilt_ = true;
    if (!mainEncoder_)
        return E_INVALIDARG;
    JpegEncoderCapability capability = {};
    vmqStatus status;
    {
        ScopedLock guard(encoderLock_);
        status = mainEncoder_->QueryCapability(&capability);
        mainQueried_ = status == VMQ_ERR_NONE;
    }
    if (status != VMQ_ERR_NONE)
        return E_FAIL;
    if (capability.hardware != 0 && (capability.maxWidth == 0 || capability.maxHeight == 0))
        return S_OK;
    StreamTypeLists::TypeList& list = TypeLists().OutputTypes();
    for (size_t i = 0; i < list.size(); ++i) {
        IMFMediaType* type = list[i].Get();
        UINT64 packed = 0;
        if (GetStreamFormatFromMediaType(type, true) != StreamFormat_NV12 ||
            FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &packed)))
            continue;
        ComPtr<IMFMediaType> jpeg;
        HRESULT hr = CreateJpegMediaType(static_cast<uint32_t>(packed >> 32), static_cast<uint32_t>(packed), &jpeg);
        if (FAILED(hr))
            return hr;
        try {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, jpeg);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        ++i;
    }
    return S_OK;
}

HRESULT CImageStream::GetInputStreamInfo(MFT_INPUT_STREAM_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    HRESULT hr = CBasicStream::GetInputStreamInfo(info);
    if (FAILED(hr))
        return hr;
    info->hnsMaxLatency = kStillMaxLatency;
    if (Uncompressed(outputFormat_))
        info->dwFlags |= MFT_INPUT_STREAM_PROCESSES_IN_PLACE;
    return S_OK;
}

HRESULT CImageStream::GetOutputStreamInfo(MFT_OUTPUT_STREAM_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    if (!outputType_)
        return E_FAIL;
    info->dwFlags = kImageOutputFlags;
    if (Uncompressed(outputFormat_))
        info->dwFlags |= MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE;
    UINT32 size = 0;
    if (FAILED(outputType_->GetUINT32(MF_MT_SAMPLE_SIZE, &size)))
        size = 0;
    info->cbSize = size;
    info->cbAlignment = 64;
    return S_OK;
}

HRESULT CImageStream::SetOutputType(IMFMediaType* type)
{
    if (type == nullptr)
        return E_POINTER;
    const StreamFormat format = GetStreamFormatFromMediaType(type, true);
    UINT64 packed = 0;
    HRESULT hr = type->GetUINT64(MF_MT_FRAME_SIZE, &packed);
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "image stream: output type without frame size 0x%08lx",
                     static_cast<unsigned long>(hr));
        return hr;
    }
    const uint32_t width = static_cast<uint32_t>(packed >> 32);
    const uint32_t height = static_cast<uint32_t>(packed);

    if (format == StreamFormat_JPEG) {
        const uint64_t bytes = static_cast<uint64_t>(width) * height * 3 / 2;
        stillSampleSize_ = bytes > MAXDWORD ? 0 : static_cast<uint32_t>(bytes);
        bool put = false;
        {
            ScopedLock guard(requestLock_);
            if (requests_.empty() && encoderIdle_ != nullptr)
                ResetEvent(encoderIdle_);
            try {
                requests_.push_back((width << 16) | (height & 0xFFFF));
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
        if (requestSlots_ != nullptr && WaitForSingleObject(requestSlots_, 0) == WAIT_OBJECT_0) {
            const HRESULT queued =
                configCallback_ != nullptr && configResult_ ? configWorker_.Post(configCallback_, configResult_.Get())
                                                            : E_POINTER;
            put = SUCCEEDED(queued);
            if (!put) {
                ReleaseSemaphore(requestSlots_, 1, nullptr);
                Trace::Write(Trace::kError, 0, "image stream: encoder set-up not queued 0x%08lx",
                             static_cast<unsigned long>(queued));
            }
        } else {
            // A set-up item already in flight takes the pending request.
            Trace::Write(Trace::kWarning, 0, "image stream: every encoder set-up slot taken");
        }
        if (!put) {
            // Nothing will finish the request: a still must not wait for it.
            ScopedLock guard(requestLock_);
            if (configResult_ == nullptr && encoderIdle_ != nullptr)
                SetEvent(encoderIdle_);
        }
    } else {
        UINT32 size = 0;
        stillSampleSize_ = SUCCEEDED(type->GetUINT32(MF_MT_SAMPLE_SIZE, &size)) ? size : 0;
    }

    hr = CBasicStream::SetOutputType(type);
    if (FAILED(hr))
        return hr;
    SetOutputFrameSize(width, height);

    IMFMediaType* input = format == StreamFormat_JPEG ? TypeLists().FindNv12OutputTypeOfSize(type) : type;
    if (input == nullptr)
        return MF_E_INVALIDMEDIATYPE;
    UINT32 stride = 0;
    if (SUCCEEDED(GetDefaultStride(input, &stride)))
        stride_ = static_cast<int32_t>(stride);
    return SetInputType(input);
}

HRESULT CImageStream::SetInputType(IMFMediaType* type)
{
    if (type == nullptr)
        return CBasicStream::SetInputType(type);
    if (!outputType_)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    EngineServices* engine = Engine();
    IMFMediaType* input = type;
    if (engine != nullptr && engine->RotationEnabled())
        input = TypeLists().FindRotatedInputTypeForOutput(input);
    if (engine != nullptr && engine->CustomTypeFlag(pinIndex_) && input != nullptr)
        input = FindCustomInputTypeForOutput(input);
    if (input != nullptr)
        input = TypeLists().FindInputTypeForOutput(input);
    return CBasicStream::SetInputType(input);
}

HRESULT CImageStream::ProcessInput(DWORD streamId, IMFSample* sample, DWORD flags)
{
    HRESULT hr = CBasicStream::ProcessInput(streamId, sample, flags);
    if (FAILED(hr) || sample == nullptr)
        return hr;
    return SampleWorkQueued(
        stillCallback_ != nullptr && stillResult_ ? stillWorker_.Post(stillCallback_, stillResult_.Get()) : E_POINTER,
        sample);
}

void CImageStream::OnStartOfStream()
{
    flushed_ = false;
    ResetDumpCounter();
}

// ---- encoders

bool CImageStream::WaitEncoderIdle(DWORD milliseconds)
{
    return encoderIdle_ == nullptr || WaitForSingleObject(encoderIdle_, milliseconds) == WAIT_OBJECT_0;
}

HRESULT CImageStream::OnEncoderConfigRequest(IMFAsyncResult* result)
{
    if (result != configResult_.Get())
        return S_OK;
    Sleep(kRequestSettleMilliseconds);
    uint32_t request = 0;
    bool any = false;
    {
        ScopedLock guard(requestLock_);
        if (!requests_.empty()) {
            request = requests_.back();
            requests_.clear();
            any = true;
        }
    }
    HRESULT hr = S_OK;
    if (!any) {
        Trace::Write(Trace::kVerbose, 0, "image stream: no encoder request left");
    } else {
        const uint32_t width = request >> 16;
        const uint32_t height = request & 0xFFFF;
        if ((width != mainParams_.width || height != mainParams_.height || !mainReady_) && !shuttingDown_) {
            ScopedLock guard(encoderLock_);
            CloseEncoders();
            hr = InitEncoders(width, height);
            if (FAILED(hr))
                Trace::Write(Trace::kError, 0, "image stream: encoders for %ux%u 0x%08lx", width, height,
                             static_cast<unsigned long>(hr));
        }
    }
    {
        ScopedLock guard(requestLock_);
        if (requests_.empty() && encoderIdle_ != nullptr)
            SetEvent(encoderIdle_);
    }
    if (requestSlots_ != nullptr && !ReleaseSemaphore(requestSlots_, 1, nullptr))
        Trace::Write(Trace::kError, 0, "image stream: request semaphore %lu", GetLastError());
    return hr;
}

HRESULT CImageStream::InitEncoders(uint32_t width, uint32_t height)
{
    if (!mainEncoder_)
        return E_FAIL;
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return E_INVALIDARG;
    // An encoder learns from its capability query whether it works from video or system
    // memory; without a device of the stream's own, each one asks before its set-up.
    JpegEncoderCapability capability = {};
    if (!mainQueried_) {
        mainQueried_ = mainEncoder_->QueryCapability(&capability) == VMQ_ERR_NONE;
    }
    if (!thumbnailQueried_ && thumbnailEncoder_)
        thumbnailQueried_ = thumbnailEncoder_->QueryCapability(&capability) == VMQ_ERR_NONE;
    if (!mainReady_) {
        mainParams_.width = mainParams_.outputWidth = static_cast<uint16_t>(width);
        mainParams_.height = mainParams_.outputHeight = static_cast<uint16_t>(height);
        ++encoderInits_;
        const vmqStatus status = mainEncoder_->Init(&mainParams_, nullptr);
        if (status != VMQ_ERR_NONE) {
            Trace::Write(Trace::kError, 0, "image stream: main encoder init %d", static_cast<int>(status));
            return E_FAIL;
        }
        mainReady_ = true;
    }
    if (!thumbnailReady_ && thumbnailEncoder_) {
        const ExifThumbnailSize size = ChooseExifThumbnailSize(width, height);
        thumbnailParams_.width = thumbnailParams_.outputWidth = static_cast<uint16_t>(size.width);
        thumbnailParams_.height = thumbnailParams_.outputHeight = static_cast<uint16_t>(size.height);
        thumbnailScale_ = size.scaleCode;
        const vmqStatus status = thumbnailEncoder_->Init(&thumbnailParams_, nullptr);
        thumbnailReady_ = status == VMQ_ERR_NONE;
        if (!thumbnailReady_)
            Trace::Write(Trace::kWarning, 0, "image stream: thumbnail encoder init %d", static_cast<int>(status));
    }
    return S_OK;
}

void CImageStream::CloseEncoders()
{
    if (!mainReady_)
        return;
    mainEncoder_->Close();
    mainReady_ = false;
    if (thumbnailReady_) {
        thumbnailEncoder_->Close();
        thumbnailReady_ = false;
    }
}

// ---- the still

struct CImageStream::MappedStill {
    explicit MappedStill(FrameBufferPool* owner) : pool(owner) {}
    FrameBufferPool* pool;
    ComPtr<IMFMediaBuffer> buffer;
    std::unique_ptr<MappedSurface> surface;
    EncodeFrame frame = {};
    ~MappedStill()
    {
        if (surface)
            ReleaseSurface(surface.get());
    }
};

uint32_t CImageStream::StillFrameBytes() const
{
    const uint64_t pixels = static_cast<uint64_t>(outputWidth_) * outputHeight_;
    const uint64_t bytes = outputFormat_ == StreamFormat_YUY2 ? pixels * 2 : pixels * 3 / 2;
    return bytes > MAXDWORD ? 0 : static_cast<uint32_t>(bytes);
}

HRESULT CImageStream::GetEncodeFrame(IMFSample* sample, MappedStill* still)
{
    HRESULT hr = sample->GetBufferByIndex(0, &still->buffer);
    if (FAILED(hr))
        return hr;
    const uint32_t width = mainParams_.width;
    const uint32_t height = mainParams_.height;
    if (width == 0 || height == 0 || width != outputWidth_ || height != outputHeight_)
        return E_FAIL;
    still->surface.reset(new MappedSurface(still->pool, still->buffer.Get()));
    uint8_t* data = nullptr;
    int32_t pitch = 0;
    hr = LockSurface(still->surface.get(), stride_, height, &data, &pitch);
    if (FAILED(hr))
        return hr;
    // The encoder reads rows top down; a bottom-up mapping is no NV12 it can take.
    if (pitch < static_cast<int32_t>(width))
        return E_FAIL;
    // Where the chroma lies: after the texture's own rows for a copied or mapped texture (its
    // height is often aligned past the frame's), else after the frame's rows.
    uint32_t lumaRows = height;
    if (still->surface->kind == SurfaceLockKind::GpuCopy) {
        lumaRows = still->surface->height;
    } else if (still->surface->kind == SurfaceLockKind::Staging && still->surface->texture) {
        D3D11_TEXTURE2D_DESC desc;
        still->surface->texture->GetDesc(&desc);
        lumaRows = desc.Height;
    }
    if (lumaRows < height)
        return E_FAIL;
    const uint64_t chroma = static_cast<uint64_t>(pitch) * lumaRows;
    const uint64_t size = chroma + static_cast<uint64_t>(pitch) * ((height + 1) / 2);
    if (size > MAXDWORD)
        return E_FAIL;
    if (still->surface->kind == SurfaceLockKind::BufferLock) {
        // A plain buffer says how much it holds; a 2-D buffer is laid out by its own pitch.
        ComPtr<IMF2DBuffer> twoD;
        DWORD maxLength = 0;
        if (FAILED(still->buffer.As(&twoD)) &&
            (FAILED(still->buffer->GetMaxLength(&maxLength)) || maxLength < size))
            return MF_E_BUFFERTOOSMALL;
    }
    still->frame = {data, static_cast<uint32_t>(size), static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                    static_cast<uint32_t>(pitch), static_cast<uint32_t>(chroma)};
    return S_OK;
}

HRESULT CImageStream::EncodeMainJpeg(const EncodeFrame& frame, const ExifBlock* exif, uint8_t** bytes, uint32_t* size)
{
    *bytes = nullptr;
    *size = 0;
    if (frame.pixels == nullptr || !mainEncoder_)
        return E_FAIL;
    JPEG_QUALITY_LEVEL level = JPEG_SUPER_FINE;
    uint32_t chosen = 0xFFFFFFFFu;
    if (control_ != nullptr && SUCCEEDED(control_->GetJpegQuality(&level)))
        chosen = static_cast<uint32_t>(level);
    mainParams_.quality = JpegQualityOfLevel(chosen);
    if (mainEncoder_->UpdateParams(&mainParams_) != VMQ_ERR_NONE)
        return E_FAIL;
    const vmqStatus status = mainEncoder_->EncodeWithExif(&frame, exif);
    if (status != VMQ_ERR_NONE)
        return E_FAIL;
    return mainEncoder_->GetBitstream(bytes, size) == VMQ_ERR_NONE ? S_OK : E_FAIL;
}

HRESULT CImageStream::ProcessStill(IMFAsyncResult* result)
{
    if (result != stillResult_.Get())
        return S_OK;
    EngineServices* engine = Engine();
    if (sequencePosition_ == 0)
        sequenceLength_ = engine != nullptr ? engine->PhotoSequenceLength() : 0;
    const bool jpeg = outputFormat_ == StreamFormat_JPEG;
    // A pending encoder set-up finishes first.
    if (jpeg && encoderIdle_ != nullptr)
        WaitForSingleObject(encoderIdle_, INFINITE);

    ScopedLock guard(streamLock_);
    const DeviceKind kind = control_ != nullptr ? control_->Kind() : DeviceKind::Main;
    FrameMetadataRing* ring = engine != nullptr && HasMetadataRing(kind) ? engine->MetadataRing() : nullptr;
    if (inputSamples_.empty() || !inputSamples_.front())
        return S_OK;
    // The list keeps its reference until the entry goes: a still that fails stays queued
    // intact, and whatever was made for it goes with this item's references.
    ComPtr<IMFSample> input = inputSamples_.front();

    ExifWriterContext exif;
    if (!exif.AllocateBuffer(kExifBlockCapacity))
        Trace::Write(Trace::kError, 0, "image stream: no EXIF buffer, the still goes without EXIF");

    // Exposure source: the engine itself, or the frame's slot found by its key.
    const bool engineSource = engine != nullptr && engine->PlatformTag() == kPlatformBRN2;
    FrameKey key = {};
    bool haveKey = false;
    if (!engineSource)
        haveKey = SUCCEEDED(ReadFrameKey(input.Get(), &key));

    const bool convert = engine != nullptr && engine->CustomTypeFlag(pinIndex_) && ConversionActive();
    if (convert)
        WaitConversionIdle(INFINITE);
    ComPtr<IMFSample> current;
    HRESULT hr = RotateAndConvert(input.Get(), engine != nullptr && engine->RotationEnabled(), convert, &current);
    if (FAILED(hr))
        return hr;

    LONGLONG duration = 0;
    LONGLONG time = 0;
    hr = current->GetSampleDuration(&duration);
    if (SUCCEEDED(hr))
        hr = current->GetSampleTime(&time);
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "image stream: sample time 0x%08lx", static_cast<unsigned long>(hr));
        return hr;
    }
    ComPtr<IMFAttributes> inputMetadata;
    if (FAILED(current->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&inputMetadata))))
        Trace::Write(Trace::kInfo, 0, "image stream: still without capture metadata");

    bool flash = false;
    if (engine != nullptr && HasFlashTime(kind))
        flash = engine->GetFlashFrameTime() == static_cast<uint64_t>(time);

    BeginStillBatch(engine);
    if (dumpStill_ != 0)
        DumpStill(current.Get());

    std::optional<FrameSlotLease> lease;
    StillExposureInfo exposure = {};
    const bool haveExposure =
        ClaimStillExposure(ring, engine, haveKey ? &key : nullptr, time, flash, lease, exif, exposure);
    const bool exifItems = haveExposure && exif.info != nullptr && !exif.info->Empty() && exif.block.capacity != 0;

    ComPtr<IMFSample> output;
    ExifBlob exifBlob = {nullptr, 0};
    if (jpeg) {
        hr = EncodeStill(current.Get(), exif, exposure, exifItems, &output);
        if (FAILED(hr))
            return hr;
    } else {
        if (exifItems) {
            const ExifBlock* block = WriteExifApp1(&exif, &exposure, exif.info, nullptr, 0, true);
            if (block != nullptr && block->length != 0)
                exifBlob = {block->buffer, block->length};
        }
        output = current;
    }

    // Completion: each still of a batch is completed before it joins it, so that the one that
    // carries the joined file keeps its own time and metadata.
    hr = AttachPhotoThumbnail(output.Get(), jpeg ? current.Get() : output.Get());
    if (FAILED(hr))
        Trace::Write(Trace::kInfo, 0, "image stream: no photo thumbnail 0x%08lx", static_cast<unsigned long>(hr));
    CompleteMetadata(output.Get(), current.Get(), jpeg, lease, haveKey ? &key : nullptr, flash,
                     exifBlob.data != nullptr ? &exifBlob : nullptr);
    if (sequenceLength_ != 0 && ++sequencePosition_ >= sequenceLength_)
        sequencePosition_ = 0;
    output->SetSampleDuration(duration);
    output->SetSampleTime(time);
    SetPhotoFrameFlash(output.Get(), flash);

    // The still leaves the input list: delivered, or taken into the batch.
    inputSamples_.pop_front();
    return DeliverStill(output.Get(), engine);
}

void CImageStream::BeginStillBatch(EngineServices* engine)
{
    if (multiImage_ || (engine != nullptr && engine->GetPrivateStillSettings().mode == 0))
        return;
    // Without an engine there is no burst: a batch of one. A count beyond what the collection
    // holds is cut to it.
    uint32_t count = engine != nullptr ? engine->GetPrivateStillSettings().imageCount : 1;
    if (count == 0)
        count = 1;
    if (count > kMultiImageMaxCount)
        count = kMultiImageMaxCount;
    ClearMultiImage();
    multiImage_ = true;
    imageCount_ = count;
    imageIndex_ = 0;
}

bool CImageStream::ClaimStillExposure(FrameMetadataRing* ring, EngineServices* engine, const FrameKey* key,
                                      LONGLONG time, bool flash, std::optional<FrameSlotLease>& lease,
                                      ExifWriterContext& exif, StillExposureInfo& exposure)
{
    if (ring == nullptr || !ring->IsInitialised())
        return false;
    FrameKey claim = key != nullptr ? *key : FrameKey{};
    claim.time = static_cast<uint64_t>(time);
    lease.emplace(*ring, key != nullptr ? &claim : nullptr);
    if (!*lease)
        return false;
    FrameMetadataSlot* slot = lease->get();
    // Exposure source: the engine itself on the platform that keeps it there, else the slot.
    if (engine->PlatformTag() == kPlatformBRN2)
        engine->GetStillExposureInfo(slot);
    slot->flashFired = flash ? 1 : 0;
    slot->flashEnergy = flash ? 100 : 0;
    exposure = ExposureOf(*slot);
    const CameraInfo camera = engine->GetCameraInfo();
    const ExifCameraInfo exifCamera = CameraOf(camera);
    BuildExifInfo(&exif, &exposure, outputWidth_, outputHeight_, &exifCamera);
    slot->frameNumber = key != nullptr ? static_cast<uint32_t>(key->value) : 0;
    return true;
}

HRESULT CImageStream::EncodeStill(IMFSample* frame, ExifWriterContext& exif, const StillExposureInfo& exposure,
                                  bool exifItems, ComPtr<IMFSample>* output)
{
    ScopedLock encoders(encoderLock_);
    if (!mainReady_) {
        Trace::Write(Trace::kError, 0, "image stream: JPEG encoder not ready");
        return E_FAIL;
    }
    // The pool stays alive across a device change while the still is mapped through it.
    std::shared_ptr<FrameBufferPool> pool = control_ != nullptr ? control_->GetFrameBufferPool() : nullptr;
    MappedStill still(pool.get());
    HRESULT hr = GetEncodeFrame(frame, &still);
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "image stream: still frame 0x%08lx", static_cast<unsigned long>(hr));
        return hr;
    }
    const ExifBlock* block = nullptr;
    if (exifItems) {
        uint8_t* thumbnail = nullptr;
        uint32_t thumbnailSize = 0;
        bool thumbnailTask = false;
        if (thumbnailReady_) {
            const HRESULT thumb = EncodeThumbnailJpeg(still.frame, &thumbnail, &thumbnailSize);
            thumbnailTask = SUCCEEDED(thumb);
            if (FAILED(thumb)) {
                thumbnail = nullptr;
                thumbnailSize = 0;
                Trace::Write(Trace::kWarning, 0, "image stream: EXIF thumbnail 0x%08lx", static_cast<unsigned long>(thumb));
            }
        }
        block = WriteExifApp1(&exif, &exposure, exif.info, thumbnail, thumbnailSize, false);
        // The block holds its own copy of the thumbnail.
        if (thumbnailTask)
            thumbnailEncoder_->ReleaseTask();
        if (block != nullptr && block->length == 0)
            block = nullptr;
    }
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    hr = EncodeMainJpeg(still.frame, block, &bytes, &size);
    // No bytes are no JPEG: the application must not get the raw frame under the JPEG type.
    if (SUCCEEDED(hr) && (bytes == nullptr || size == 0))
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = CreateSampleFromBytes(bytes, size, output->ReleaseAndGetAddressOf());
    mainEncoder_->ReleaseTask();
    if (FAILED(hr))
        Trace::Write(Trace::kError, 0, "image stream: JPEG encode 0x%08lx", static_cast<unsigned long>(hr));
    return hr;
}

HRESULT CImageStream::DeliverStill(IMFSample* still, EngineServices* engine)
{
    ComPtr<IMFSample> output = still;
    if (multiImage_) {
        ComPtr<IMFSample> joined;
        HRESULT hr = CollectMultiImage(&joined, output.Get());
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT)
            return S_OK;
        ClearMultiImage();
        multiImage_ = false;
        imageCount_ = 0;
        if (FAILED(hr) || !joined) {
            Trace::Write(Trace::kError, 0, "image stream: batch 0x%08lx", static_cast<unsigned long>(hr));
            return FAILED(hr) ? hr : E_FAIL;
        }
        output = joined;
        if (engine != nullptr)
            engine->ResetPrivateStillSettings();
    }
    try {
        outputSamples_.push_back(output);
    } catch (const std::bad_alloc&) {
        Trace::Write(Trace::kError, 0, "image stream: list<T> too long");
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = owner_ != nullptr ? owner_->SendHaveOutput() : S_OK;
    Trace::Write(Trace::kInfo, 0, "image stream: still out 0x%08lx", static_cast<unsigned long>(hr));
    return hr;
}

void CImageStream::CompleteMetadata(IMFSample* output, IMFSample* input, bool jpegResult,
                                    std::optional<FrameSlotLease>& lease,
                                    const FrameKey* key, bool flash, const ExifBlob* exif)
{
    ComPtr<IMFAttributes> inputStore;
    if (FAILED(input->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&inputStore))))
        return;
    if (jpegResult && output != input) {
        ComPtr<IMFAttributes> copy;
        if (FAILED(MFCreateAttributes(&copy, 0)) || FAILED(inputStore->CopyAllItems(copy.Get())) ||
            FAILED(output->SetUnknown(MFSampleExtension_CaptureMetadata, copy.Get())))
            return;
    }
    EngineServices* engine = Engine();
    const DeviceKind kind = control_ != nullptr ? control_->Kind() : DeviceKind::Main;
    FrameMetadataRing* ring = engine != nullptr && HasMetadataRing(kind) ? engine->MetadataRing() : nullptr;
    if (!(lease && *lease) && ring != nullptr && ring->IsInitialised()) {
        FrameKey claim = key != nullptr ? *key : FrameKey{};
        LONGLONG time = 0;
        input->GetSampleTime(&time);
        claim.time = static_cast<uint64_t>(time);
        lease.emplace(*ring, key != nullptr ? &claim : nullptr);
        if (*lease) {
            lease->get()->flashFired = flash ? 1 : 0;
            lease->get()->flashEnergy = flash ? 100 : 0;
        }
    }
    if (lease && *lease)
        AttachFrameMetadata(lease->get(), output, exif);
}
