#include "plugin/basic_stream.h"

#include <d3d11.h>
#include <mferror.h>

#include <cmath>
#include <cstring>
#include <new>

#include "engine/engine_services.h"
#include "engine/ext_control.h"
#include "engine/face_services.h"
#include "base/camera_defs.h"
#include "plugin/frame_buffer_pool.h"
#include "plugin/frame_mapping.h"
#include "plugin/mapped_surface.h"
#include "plugin/pixel/pixel.h"
#include "base/trace.h"

using Sync::ScopedLock;
using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kInputStreamFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                                    MFT_INPUT_STREAM_HOLDS_BUFFERS | MFT_INPUT_STREAM_OPTIONAL;
constexpr DWORD kOutputStreamFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                                     MFT_OUTPUT_STREAM_OPTIONAL | MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
static_assert(kInputStreamFlags == 0x40B, "stream flags");
static_assert(kOutputStreamFlags == 0x113, "stream flags");
constexpr DWORD kStreamAlignment = 64;

// The texture flag a processed copy never keeps (shared keyed mutex).
constexpr UINT kKeyedMutexMiscFlag = 0x400;
// Waits of the conversion set-up: the time that lets quick type changes pile up into one.
constexpr DWORD kConversionSettleMilliseconds = 10;

UINT32 SampleSizeOf(IMFMediaType* type)
{
    UINT32 size = 0;
    if (type == nullptr || FAILED(type->GetUINT32(MF_MT_SAMPLE_SIZE, &size)))
        return 0;
    return size;
}

bool FrameSizeOf(IMFMediaType* type, uint32_t* width, uint32_t* height)
{
    UINT64 packed = 0;
    if (type == nullptr || FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &packed)))
        return false;
    *width = static_cast<uint32_t>(packed >> 32);
    *height = static_cast<uint32_t>(packed);
    return true;
}

// "YUY2" for a YUY2 type, "NV12" for anything else.
uint32_t NormalisedFourCC(IMFMediaType* type)
{
    return GetStreamFormatFromMediaType(type, true) == StreamFormat_YUY2 ? kFourCCYUY2 : kFourCCNV12;
}

uint32_t NormalisedFourCC(uint32_t fourcc)
{
    return fourcc == kFourCCYUY2 ? kFourCCYUY2 : kFourCCNV12;
}

// Frame bytes of a YUY2 or NV12 frame, in 64 bits.
uint64_t FrameBytes(uint32_t width, uint32_t height, bool yuy2)
{
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    return yuy2 ? pixels * 2 : pixels * 3 / 2;
}

uint32_t ScaleToQ31(int32_t coordinate, uint32_t extent)
{
    if (coordinate <= 0 || extent == 0)
        return 0;
    const double scaled = static_cast<double>(coordinate) / static_cast<double>(extent) * 2147483648.0 + 0.5;
    return scaled >= 2147483647.0 ? 0x7FFFFFFFu : static_cast<uint32_t>(scaled);
}

uint32_t ZoomToQ16(float zoom)
{
    const double scaled = static_cast<double>(zoom) * 65536.0;
    if (!(scaled > 0.0))
        return 0;
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(scaled);
}

// Capture metadata item numbers, in the order each pin writes them.
enum MetadataItem : uint8_t {
    kItemFocusState = 0,
    kItemFaces = 1,
    kItemFrameSettingId = 2,
    kItemExposureTime = 3,
    kItemExposureCompensation = 4,
    kItemIsoSpeed = 5,
    kItemLensPosition = 6,
    kItemFlash = 7,
    kItemSceneMode = 8,
    kItemFlashPower = 9,
    kItemWhiteBalance = 10,
    kItemZoomFactor = 11,
    kItemIsoGains = 12,
    kItemSensorFrameRate = 13,
    kItemWhiteBalanceGains = 14,
    kItemHistogram = 15,
    kItemExif = 25,
    kItemIllumination = 26,
};

struct ItemList {
    const uint8_t* items;
    size_t count;
};

constexpr uint8_t kPreviewItems[] = {0, 3, 4, 5, 6, 7, 10, 12, 13, 14, 15, 1};
constexpr uint8_t kCaptureItems[] = {1, 3, 5};
constexpr uint8_t kImageItems[] = {3, 4, 5, 6, 8, 7, 9, 10, 11, 14, 12, 2};
constexpr uint8_t kPrivateBItems[] = {0, 3, 4, 5, 6, 7, 10, 12, 13, 14, 15, 1, 26};

ItemList ItemsOfPin(int pinIndex)
{
    switch (pinIndex) {
    case kPinPreview:
        return {kPreviewItems, sizeof(kPreviewItems)};
    case kPinCapture:
        return {kCaptureItems, sizeof(kCaptureItems)};
    case kPinImage:
        return {kImageItems, sizeof(kImageItems)};
    case kPinPrivateB:
        return {kPrivateBItems, sizeof(kPrivateBItems)};
    default:
        return {nullptr, 0};
    }
}

}  // namespace

// ---- construction and destruction

CBasicStream::CBasicStream(StreamOwner* owner, IMFTransform* deviceTransform, int pinIndex, DWORD streamId,
                           CAdvCIExtControl* control, uint32_t mode)
    : owner_(owner),
      deviceTransform_(deviceTransform),
      pinIndex_(pinIndex),
      streamId_(streamId),
      control_(control),
      mode_(mode),
      privateFormat_(control != nullptr && control->GetPrivateFormatFlag()),
      types_(*this, pinIndex, privateFormat_)
{
    rotation_ = MakeStreamProcessor(StreamProcessorKind::Rotation);
    copy_ = MakeStreamProcessor(StreamProcessorKind::Copy);

    conversionSlots_ = CreateSemaphoreW(nullptr, kConversionSlots, kConversionSlots, nullptr);
    if (conversionSlots_ == nullptr)
        Trace::Write(Trace::kError, 0, "stream %d: conversion semaphore %lu", pinIndex_, GetLastError());

    HRESULT hr = MFAllocateSerialWorkQueue(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, &conversionQueue_);
    if (SUCCEEDED(hr)) {
        conversionQueueLocked_ = true;
        conversionCallback_ =
            new (std::nothrow) AsyncCallback<CBasicStream>(this, &CBasicStream::ProcessConversionSetUp, conversionQueue_);
        hr = conversionCallback_ != nullptr
                 ? MFCreateAsyncResult(nullptr, conversionCallback_, nullptr, &conversionResult_)
                 : E_OUTOFMEMORY;
        if (SUCCEEDED(hr))
            conversionIdle_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (FAILED(hr))
        Trace::Write(Trace::kError, 0, "stream %d: conversion queue 0x%08lx", pinIndex_,
                     static_cast<unsigned long>(hr));
}

CBasicStream::~CBasicStream()
{
    {
        ScopedLock guard(conversionLock_);
        conversionRequests_.clear();
    }
    // A set-up item that runs is waited for, whatever it takes; the ones still queued find the
    // callback cut off and return at once.
    if (conversionCallback_ != nullptr)
        conversionCallback_->Detach();
    if (conversionSlots_ != nullptr)
        CloseHandle(conversionSlots_);
    if (conversionQueueLocked_)
        MFUnlockWorkQueue(conversionQueue_);
    conversionResult_.Reset();
    if (conversionCallback_ != nullptr)
        conversionCallback_->Release();
    if (conversionIdle_ != nullptr)
        CloseHandle(conversionIdle_);

    if (copy_)
        copy_->Close();
    ReleasePool(kProcessConvert);
    if (rotation_)
        rotation_->Close();
    ReleasePool(kProcessRotate);

    standardInputType_.Reset();
    inputType_.Reset();
    outputType_.Reset();
    inputSamples_.clear();
    outputSamples_.clear();
}

// ---- surroundings

EngineServices* CBasicStream::Engine() const
{
    return control_ != nullptr ? control_->Engine() : nullptr;
}

bool CBasicStream::EngineRotates() const
{
    EngineServices* engine = Engine();
    return engine != nullptr && engine->RotationEnabled();
}

bool CBasicStream::CustomTypeFlagOfPin() const
{
    EngineServices* engine = Engine();
    return engine != nullptr && pinIndex_ >= kPinPreview && pinIndex_ <= kPinImage && engine->CustomTypeFlag(pinIndex_);
}

HRESULT CBasicStream::GetDeviceOutputType(DWORD index, IMFMediaType** type)
{
    if (deviceTransform_ == nullptr)
        return E_POINTER;
    return deviceTransform_->GetOutputAvailableType(streamId_, index, type);
}

HRESULT CBasicStream::GetCustomMediaTypeMap(CustomMediaTypeMapEntry* entries, ULONG* byteSize)
{
    if (control_ == nullptr)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return control_->GetCustomMediaTypeMap(static_cast<uint32_t>(pinIndex_), entries, byteSize);
}

void CBasicStream::SetCustomTypeFlag(bool mapRead)
{
    if (EngineServices* engine = Engine())
        engine->SetCustomTypeFlag(pinIndex_, mapRead);
}

StreamTypeContext CBasicStream::GetTypeContext()
{
    StreamTypeContext context;
    context.largeFramesAllowed = owner_ != nullptr && owner_->LargeFramesAllowed();
    EngineServices* engine = Engine();
    context.rotate = engine != nullptr && engine->RotationEnabled();
    context.dvk1Platform = engine != nullptr && engine->PlatformTag() == kPlatformDVK1;
    context.deviceKind = control_ != nullptr ? control_->Kind() : DeviceKind::Main;
    return context;
}

// ---- types

HRESULT CBasicStream::GetInputCurrentType(IMFMediaType** out, bool standardForm)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (!inputType_)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    IMFMediaType* type = standardForm && standardInputType_ ? standardInputType_.Get() : inputType_.Get();
    type->AddRef();
    *out = type;
    return S_OK;
}

HRESULT CBasicStream::GetOutputCurrentType(IMFMediaType** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (!outputType_)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    return outputType_.CopyTo(out);
}

HRESULT CBasicStream::GetInputAvailableType(DWORD index, IMFMediaType** out)
{
    return types_.GetInputAvailableType(index, out);
}

HRESULT CBasicStream::GetOutputAvailableType(DWORD index, IMFMediaType** out)
{
    return types_.GetOutputAvailableType(index, out);
}

HRESULT CBasicStream::GetInputStreamInfo(MFT_INPUT_STREAM_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    const UINT32 size = SampleSizeOf(inputType_.Get());
    info->dwFlags = kInputStreamFlags;
    info->cbSize = size;
    info->cbMaxLookahead = size;
    info->cbAlignment = kStreamAlignment;
    return S_OK;
}

HRESULT CBasicStream::GetOutputStreamInfo(MFT_OUTPUT_STREAM_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    info->dwFlags = kOutputStreamFlags;
    info->cbAlignment = kStreamAlignment;
    return S_OK;
}

HRESULT CBasicStream::CheckInputType(IMFMediaType* type)
{
    return types_.CheckInputType(type);
}

HRESULT CBasicStream::CheckOutputType(IMFMediaType* type)
{
    return types_.CheckOutputType(type);
}

HRESULT CBasicStream::SetInputType(IMFMediaType* type)
{
    if (type == nullptr || GetStreamFormatFromMediaType(type, true) == StreamFormat_JPEG)
        return MF_E_INVALIDMEDIATYPE;

    if (owner_ != nullptr && owner_->IsStreaming() && owner_->IsFormatChangePending()) {
        DWORD flags = 0;
        const HRESULT same = inputType_ ? type->IsEqual(inputType_.Get(), &flags) : E_POINTER;
        if (SUCCEEDED(same))
            return S_OK;
        owner_->SetEnding(true);
        owner_->SetFormatChangePending(true);
        Trace::Write(Trace::kInfo, 0, "stream %d: input type change drains 0x%08lx", pinIndex_,
                     static_cast<unsigned long>(same));
        Drain();
    }

    inputType_ = type;
    inputFormat_ = GetStreamFormatFromMediaType(type, true);
    HRESULT hr = S_OK;
    // A standard form belongs to the type it was made from only.
    standardInputType_.Reset();
    if (GetStreamFormatFromMediaType(type, false) == StreamFormat_QVNV)
        hr = ConvertCustomMediaTypeToStandardMediaType(type, &standardInputType_);

    uint32_t width = 0;
    uint32_t height = 0;
    if (FrameSizeOf(type, &width, &height)) {
        inputWidth_ = width;
        inputHeight_ = height;
    }
    return hr;
}

HRESULT CBasicStream::SetOutputType(IMFMediaType* type)
{
    if (type == nullptr)
        return E_POINTER;
    outputType_ = type;
    outputFormat_ = GetStreamFormatFromMediaType(type, true);
    if (owner_ != nullptr && owner_->IsStreaming() && owner_->IsFormatChangePending()) {
        owner_->SetEnding(false);
        owner_->SetFormatChangePending(false);
        owner_->ResetEventCounters();
        const HRESULT hr = owner_->SendNeedInput();
        Trace::Write(Trace::kInfo, 0, "stream %d: format change done, need input 0x%08lx", pinIndex_,
                     static_cast<unsigned long>(hr));
    }
    return S_OK;
}

// ---- samples

HRESULT CBasicStream::ProcessInput(DWORD, IMFSample* sample, DWORD)
{
    if (sample == nullptr)
        return S_OK;
    ScopedLock guard(streamLock_);
    try {
        inputSamples_.emplace_back(sample);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBasicStream::QueueSampleWork(DWORD queue, IMFAsyncResult* result, IMFSample* sample)
{
    const HRESULT hr = result != nullptr ? MFPutWorkItemEx(queue, result) : E_POINTER;
    if (FAILED(hr)) {
        // No item will take it: the driver's buffer goes back rather than pile up.
        ScopedLock guard(streamLock_);
        if (!inputSamples_.empty() && inputSamples_.back().Get() == sample)
            inputSamples_.pop_back();
    }
    return hr;
}

HRESULT CBasicStream::ProcessOutput(DWORD, DWORD, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD*)
{
    bool drainComplete = false;
    HRESULT hr = S_OK;
    {
        ScopedLock guard(streamLock_);
        bool delivered = false;
        if (buffers != nullptr && !outputSamples_.empty() && outputSamples_.front()) {
            buffers[0].pSample = outputSamples_.front().Detach();
            outputSamples_.pop_front();
            delivered = true;
            Trace::Write(Trace::kVerbose, 0, "stream %d: sample out", pinIndex_);
        }
        if (flushed_) {
            flushed_ = false;
            // A sample that arrived after the flush is the caller's now: it goes out as a
            // success, or the caller would drop it with its reference.
            if (!delivered)
                return MF_E_TRANSFORM_NEED_MORE_INPUT;
        }
        if (drainPending_ && inputSamples_.empty() && outputSamples_.empty()) {
            drainPending_ = false;
            if (owner_ != nullptr && owner_->IsFormatChangePending())
                hr = MF_E_TRANSFORM_STREAM_CHANGE;
            else
                drainComplete = true;
        }
    }
    if (drainComplete && owner_ != nullptr)
        hr = owner_->SendDrainComplete();
    return hr;
}

HRESULT CBasicStream::Flush()
{
    ScopedLock guard(streamLock_);
    flushed_ = true;
    inputSamples_.clear();
    outputSamples_.clear();
    return S_OK;
}

HRESULT CBasicStream::Drain()
{
    bool complete = false;
    {
        ScopedLock guard(streamLock_);
        drainPending_ = true;
        if (inputSamples_.empty() && outputSamples_.empty()) {
            drainPending_ = false;
            complete = true;
        }
    }
    if (complete && owner_ != nullptr)
        return owner_->SendDrainComplete();
    return S_OK;
}

void CBasicStream::OnStartOfStream() {}

size_t CBasicStream::InputSampleCount()
{
    ScopedLock guard(streamLock_);
    return inputSamples_.size();
}

size_t CBasicStream::OutputSampleCount()
{
    ScopedLock guard(streamLock_);
    return outputSamples_.size();
}

// ---- start and end of stream, pools

void CBasicStream::PrepareStartOfStream()
{
    ScopedLock guard(streamLock_);
    startWords_[0] = startWords_[1] = startWords_[2] = 0;
    if (!EngineRotates())
        return;
    ReleasePool(kProcessRotate);
    HRESULT hr = E_NOTIMPL;
    if (rotation_) {
        rotation_->Close();
        const uint32_t fourcc = outputFormat_ == StreamFormat_YUY2 ? kFourCCYUY2 : kFourCCNV12;
        const ConversionRequest info = {outputHeight_, outputWidth_, fourcc, 90, outputWidth_, outputHeight_, fourcc};
        hr = rotation_->Init(owner_ != nullptr ? owner_->Direct3DDevice() : nullptr, info);
    }
    rotationByProcessor_ = SUCCEEDED(hr);
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "stream %d: rotation in software 0x%08lx", pinIndex_,
                     static_cast<unsigned long>(hr));
}

void CBasicStream::EndOfStream()
{
    ScopedLock guard(streamLock_);
    if (rotation_)
        rotation_->Close();
    ReleasePool(kProcessRotate);
}

void CBasicStream::ReleasePool(int index)
{
    if (index != kProcessRotate && index != kProcessConvert)
        return;
    ScopedLock guard(streamLock_);
    Pool& pool = pools_[index];
    for (auto& sample : pool.samples)
        sample.Reset();
    pool.count = 0;
}

uint32_t CBasicStream::PoolCount(int index)
{
    if (index != kProcessRotate && index != kProcessConvert)
        return 0;
    ScopedLock guard(streamLock_);
    return pools_[index].count;
}

// ---- frame key and capture metadata

HRESULT CBasicStream::ReadFrameKey(IMFSample* sample, FrameKey* key)
{
    if (sample == nullptr || key == nullptr)
        return E_POINTER;
    ComPtr<IMFAttributes> metadata;
    HRESULT hr = sample->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&metadata));
    if (FAILED(hr))
        return hr;
    ComPtr<IMFMediaBuffer> raw;
    hr = metadata->GetUnknown(MF_CAPTURE_METADATA_FRAME_RAWSTREAM, IID_PPV_ARGS(&raw));
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    DWORD length = 0;
    hr = raw->Lock(&data, nullptr, &length);
    if (FAILED(hr))
        return hr;
    hr = ReadFrameKeyFromMetadata(data, length, key);
    raw->Unlock();
    return hr;
}

HRESULT CBasicStream::AttachFrameMetadata(FrameMetadataSlot* slot, IMFSample* sample, const ExifBlob* exif)
{
    if (slot == nullptr || sample == nullptr)
        return E_POINTER;
    ComPtr<IMFAttributes> store;
    const HRESULT hr = sample->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&store));
    if (FAILED(hr))
        return hr;

    auto write = [&](uint8_t item) {
        switch (item) {
        case kItemFocusState:
            store->SetUINT32(MF_CAPTURE_METADATA_FOCUSSTATE, slot->focusState);
            break;
        case kItemFaces: {
            FaceDetectorServices* detector = control_ != nullptr ? control_->FaceDetector() : nullptr;
            if (detector == nullptr || outputWidth_ == 0 || outputHeight_ == 0)
                break;
            FaceDetectionResult result = {};
            detector->GetResult(&result);
            if (!result.valid)
                break;
            // The record holds ten faces, whatever the detector counted.
            const uint32_t count = result.count < kMaxReportedFaces ? result.count : kMaxReportedFaces;
            faceRegions_ = {};
            faceRegions_.count = count;
            faceRegions_.size = 8 + 20 * count;
            for (uint32_t i = 0; i < count; ++i) {
                const FaceRect& r = result.rects[i];
                faceRegions_.faces[i] = {ScaleToQ31(r.left, outputWidth_), ScaleToQ31(r.top, outputHeight_),
                                         ScaleToQ31(r.right, outputWidth_), ScaleToQ31(r.bottom, outputHeight_),
                                         result.confidence[i]};
            }
            store->SetBlob(MF_CAPTURE_METADATA_FACEROIS, reinterpret_cast<const UINT8*>(&faceRegions_),
                           faceRegions_.size);
            FaceRegionTimestamps stamps = {};
            stamps.flags = MF_METADATATIMESTAMPS_DEVICE;
            stamps.deviceTime = slot->deviceTime;
            store->SetBlob(MF_CAPTURE_METADATA_FACEROITIMESTAMPS, reinterpret_cast<const UINT8*>(&stamps),
                           sizeof(stamps));
            break;
        }
        case kItemFrameSettingId:
            store->SetUINT32(MF_CAPTURE_METADATA_REQUESTED_FRAME_SETTING_ID, startWords_[1]);
            break;
        case kItemExposureTime:
            store->SetUINT64(MF_CAPTURE_METADATA_EXPOSURE_TIME,
                             static_cast<UINT64>(static_cast<int64_t>(slot->exposureTime) * 10));
            break;
        case kItemExposureCompensation: {
            ExposureCompensationRecord record = {slot->exposureCompensationFlags, slot->exposureCompensationSteps, 0};
            store->SetBlob(MF_CAPTURE_METADATA_EXPOSURE_COMPENSATION, reinterpret_cast<const UINT8*>(&record),
                           sizeof(record));
            break;
        }
        case kItemIsoSpeed:
            store->SetUINT32(MF_CAPTURE_METADATA_ISO_SPEED, static_cast<UINT32>(slot->isoSpeed));
            break;
        case kItemLensPosition:
            store->SetUINT32(MF_CAPTURE_METADATA_LENS_POSITION, slot->lensPosition);
            break;
        case kItemFlash:
            store->SetUINT32(MF_CAPTURE_METADATA_FLASH, slot->flashFired);
            break;
        case kItemSceneMode:
            store->SetUINT64(MF_CAPTURE_METADATA_SCENE_MODE, slot->sceneMode);
            break;
        case kItemFlashPower:
            store->SetUINT32(MF_CAPTURE_METADATA_FLASH_POWER, slot->flashEnergy);
            break;
        case kItemWhiteBalance:
            store->SetUINT32(MF_CAPTURE_METADATA_WHITEBALANCE, slot->whiteBalance);
            break;
        case kItemZoomFactor:
            store->SetUINT32(MF_CAPTURE_METADATA_ZOOMFACTOR, ZoomToQ16(slot->zoomFactor));
            break;
        case kItemIsoGains: {
            const float gains[2] = {slot->analogGain, slot->digitalGain};
            store->SetBlob(MF_CAPTURE_METADATA_ISO_GAINS, reinterpret_cast<const UINT8*>(gains), sizeof(gains));
            break;
        }
        case kItemSensorFrameRate:
            store->SetUINT64(MF_CAPTURE_METADATA_SENSORFRAMERATE, slot->sensorFrameRate);
            break;
        case kItemWhiteBalanceGains:
            store->SetBlob(MF_CAPTURE_METADATA_WHITEBALANCE_GAINS,
                           reinterpret_cast<const UINT8*>(slot->whiteBalanceGains), sizeof(slot->whiteBalanceGains));
            break;
        case kItemHistogram: {
            if (!slot->histogramPresent || slot->histogram == nullptr)
                break;
            // The blob's own size word is bounded by the ring's buffer and must reach the
            // FourCC word.
            const uint32_t size = slot->histogram[0];
            if (size < 20 || size > kFrameHistogramBlobSize)
                break;
            // The FourCC goes into this pin's copy: pins that hold the same slot at once would
            // otherwise hand each other's FourCC out.
            uint8_t blob[kFrameHistogramBlobSize];
            std::memcpy(blob, slot->histogram, size);
            const uint32_t fourcc =
                outputFormat_ == StreamFormat_NV12 || outputFormat_ == StreamFormat_JPEG ? kFourCCNV12 : kFourCCYUY2;
            std::memcpy(blob + 16, &fourcc, sizeof(fourcc));
            store->SetBlob(MF_CAPTURE_METADATA_HISTOGRAM, blob, size);
            break;
        }
        case kItemExif:
            if (exif != nullptr && exif->data != nullptr)
                store->SetBlob(MF_CAPTURE_METADATA_EXIF, exif->data, exif->size);
            break;
        case kItemIllumination:
            store->SetUINT64(MF_CAPTURE_METADATA_FRAME_ILLUMINATION, slot->illumination != 0 ? 1 : 0);
            break;
        default:
            break;
        }
    };

    const ItemList list = ItemsOfPin(pinIndex_);
    for (size_t i = 0; i < list.count; ++i)
        write(list.items[i]);
    if (pinIndex_ == kPinImage && exif != nullptr && outputFormat_ != StreamFormat_JPEG)
        write(kItemExif);
    if (control_ != nullptr && IsInfrared(control_->Kind())) {
        write(kItemIllumination);
        Trace::Write(Trace::kVerbose, 0, "stream %d: frame illumination %u", pinIndex_, slot->illumination);
    }
    return hr;
}

// ---- processed copies

HRESULT CBasicStream::NewOutputSample(IMFMediaBuffer* inputBuffer, IMFSample** out)
{
    const bool yuy2 = outputFormat_ == StreamFormat_YUY2;
    const uint32_t fourcc = yuy2 ? kFourCCYUY2 : kFourCCNV12;
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = S_OK;
    ComPtr<IMFDXGIBuffer> dxgi;
    ComPtr<IMF2DBuffer> buffer2d;
    if (SUCCEEDED(inputBuffer->QueryInterface(IID_PPV_ARGS(&dxgi)))) {
        ID3D11Device* device = owner_ != nullptr ? owner_->Direct3DDevice() : nullptr;
        if (device == nullptr)
            return E_POINTER;
        ComPtr<ID3D11Texture2D> source;
        hr = dxgi->GetResource(IID_PPV_ARGS(&source));
        if (FAILED(hr))
            return hr;
        D3D11_TEXTURE2D_DESC desc = {};
        source->GetDesc(&desc);
        desc.MiscFlags &= ~kKeyedMutexMiscFlag;
        desc.Width = (outputWidth_ + 15) & ~15u;
        desc.Height = (outputHeight_ + 15) & ~15u;
        desc.Format = yuy2 ? DXGI_FORMAT_YUY2 : DXGI_FORMAT_NV12;
        ComPtr<ID3D11Texture2D> texture;
        hr = device->CreateTexture2D(&desc, nullptr, &texture);
        if (FAILED(hr))
            return hr;
        hr = MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 0, FALSE, &buffer);
    } else if (SUCCEEDED(inputBuffer->QueryInterface(IID_PPV_ARGS(&buffer2d)))) {
        hr = MFCreate2DMediaBuffer(outputWidth_, outputHeight_, fourcc, FALSE, &buffer);
    } else {
        const uint64_t bytes = FrameBytes(outputWidth_, outputHeight_, yuy2);
        if (bytes == 0 || bytes > MAXDWORD)
            return E_INVALIDARG;
        hr = MFCreateMemoryBuffer(static_cast<DWORD>(bytes), &buffer);
    }
    if (FAILED(hr))
        return hr;
    ComPtr<IMFSample> sample;
    hr = MFCreateSample(&sample);
    if (SUCCEEDED(hr))
        hr = sample->AddBuffer(buffer.Get());
    if (FAILED(hr))
        return hr;
    *out = sample.Detach();
    return S_OK;
}

HRESULT CBasicStream::MakePoolSample(IMFSample* input, Pool& pool, IMFSample** out)
{
    for (uint32_t i = 0; i < pool.count; ++i) {
        IMFSample* candidate = pool.samples[i].Get();
        // Free when the pool's reference is the only one.
        const ULONG references = candidate->AddRef();
        candidate->Release();
        if (references == 2) {
            // The frame before left its items on it.
            candidate->DeleteAllItems();
            candidate->AddRef();
            *out = candidate;
            return S_OK;
        }
    }
    if (pool.count >= kStreamPoolCapacity)
        return E_FAIL;
    ComPtr<IMFMediaBuffer> inputBuffer;
    HRESULT hr = input->GetBufferByIndex(0, &inputBuffer);
    if (FAILED(hr))
        return hr;
    ComPtr<IMFSample> sample;
    hr = NewOutputSample(inputBuffer.Get(), &sample);
    if (FAILED(hr))
        return hr;
    pool.samples[pool.count++] = sample;
    *out = sample.Detach();
    return S_OK;
}

HRESULT CBasicStream::RotateInSoftware(IMFMediaBuffer* input, IMFMediaBuffer* output)
{
    const bool nv12 = outputFormat_ == StreamFormat_NV12 || outputFormat_ == StreamFormat_JPEG;
    const bool yuy2 = outputFormat_ == StreamFormat_YUY2;
    if (!nv12 && !yuy2)
        return E_NOTIMPL;
    ComPtr<IMFDXGIBuffer> dxgi;
    if (SUCCEEDED(input->QueryInterface(IID_PPV_ARGS(&dxgi))) || SUCCEEDED(output->QueryInterface(IID_PPV_ARGS(&dxgi))))
        return RotateSurfaces(input, output);
    // The input frame lies on its side: as wide as the output is high.
    const uint32_t inWidth = outputHeight_;
    const uint32_t inHeight = outputWidth_;
    const uint32_t bytesPerPixel = yuy2 ? 2 : 1;
    const uint32_t inRows = nv12 ? inHeight + inHeight / 2 : inHeight;
    const uint32_t outRows = nv12 ? outputHeight_ + outputHeight_ / 2 : outputHeight_;

    FrameMapping source(input);
    HRESULT hr = source.Lock(static_cast<int32_t>(inWidth * bytesPerPixel), inHeight, inWidth * bytesPerPixel, inRows);
    if (FAILED(hr))
        return hr;
    FrameMapping target(output);
    hr = target.Lock(static_cast<int32_t>(outputWidth_ * bytesPerPixel), outputHeight_, outputWidth_ * bytesPerPixel,
                     outRows);
    if (FAILED(hr))
        return hr;
    if (nv12)
        hr = RotateNv12Clockwise(target.ScanLine0(), target.Pitch(), source.ScanLine0(), source.Pitch(), inWidth,
                                 inHeight, target.Extent(), source.Extent());
    else
        hr = RotateYuy2Clockwise(target.ScanLine0(), target.Pitch(), source.ScanLine0(), source.Pitch(), inWidth,
                                 inHeight, target.Extent(), source.Extent());
    return hr;
}

namespace {

// One frame of a mapped surface: its rows of rowBytes bytes at pitch, and for NV12 the chroma
// rows, which a texture keeps after all of its own rows (its height may be rounded up past the
// frame's).
struct SurfacePlanes {
    uint8_t* luma = nullptr;
    uint8_t* chroma = nullptr;
    int64_t pitch = 0;
};

// A buffer that is not a texture (the other side of the frame is) is mapped with its bounds.
HRESULT MapSurfacePlanes(MappedSurface& surface, FrameMapping& mapping, uint32_t rowBytes, uint32_t height, bool nv12,
                         SurfacePlanes* planes)
{
    ComPtr<IMFDXGIBuffer> dxgi;
    if (FAILED(surface.buffer->QueryInterface(IID_PPV_ARGS(&dxgi)))) {
        const uint32_t rows = nv12 ? height + height / 2 : height;
        HRESULT hr = mapping.Lock(static_cast<int32_t>(rowBytes), height, rowBytes, rows);
        if (FAILED(hr))
            return hr;
        planes->luma = mapping.ScanLine0();
        planes->pitch = mapping.Pitch();
        planes->chroma = nv12 ? planes->luma + static_cast<int64_t>(height) * planes->pitch : nullptr;
        return S_OK;
    }
    uint8_t* data = nullptr;
    int32_t pitch = 0;
    HRESULT hr = LockSurface(&surface, static_cast<int32_t>(rowBytes), height, &data, &pitch);
    if (FAILED(hr))
        return hr;
    uint64_t planeRows = height;
    if (surface.kind == SurfaceLockKind::Staging || surface.kind == SurfaceLockKind::GpuCopy) {
        D3D11_TEXTURE2D_DESC desc = {};
        surface.texture->GetDesc(&desc);
        const uint64_t textureRowBytes = desc.Format == DXGI_FORMAT_YUY2 ? uint64_t{desc.Width} * 2 : desc.Width;
        // The frame must fit the texture it is said to lie in.
        if (desc.Height < height || textureRowBytes < rowBytes || pitch < 0 || static_cast<uint64_t>(pitch) < rowBytes)
            return MF_E_BUFFERTOOSMALL;
        planeRows = desc.Height;
    } else if ((pitch < 0 ? -static_cast<int64_t>(pitch) : pitch) < rowBytes) {
        return MF_E_BUFFERTOOSMALL;
    }
    planes->luma = data;
    planes->pitch = pitch;
    planes->chroma = nv12 ? data + static_cast<int64_t>(planeRows) * pitch : nullptr;
    return S_OK;
}

}  // namespace

HRESULT CBasicStream::RotateSurfaces(IMFMediaBuffer* input, IMFMediaBuffer* output)
{
    const bool nv12 = outputFormat_ != StreamFormat_YUY2;
    const uint32_t bytesPerPixel = nv12 ? 1 : 2;
    const uint32_t inWidth = outputHeight_;
    const uint32_t inHeight = outputWidth_;
    const uint32_t inRowBytes = inWidth * bytesPerPixel;
    const uint32_t outRowBytes = outputWidth_ * bytesPerPixel;
    const uint32_t inRows = nv12 ? inHeight + inHeight / 2 : inHeight;
    const uint32_t outRows = nv12 ? outputHeight_ + outputHeight_ / 2 : outputHeight_;

    std::shared_ptr<FrameBufferPool> pool = control_ != nullptr ? control_->GetFrameBufferPool() : nullptr;
    MappedSurface source(pool.get(), input);
    MappedSurface target(pool.get(), output);
    FrameMapping sourceMapping(input);
    FrameMapping targetMapping(output);
    SurfacePlanes in;
    SurfacePlanes out;
    HRESULT hr = MapSurfacePlanes(source, sourceMapping, inRowBytes, inHeight, nv12, &in);
    if (SUCCEEDED(hr))
        hr = MapSurfacePlanes(target, targetMapping, outRowBytes, outputHeight_, nv12, &out);
    if (FAILED(hr))
        return hr;

    // Through packed frames: the kernels take the chroma rows right after the frame's rows.
    std::vector<uint8_t> packedIn;
    std::vector<uint8_t> packedOut;
    try {
        packedIn.resize(static_cast<size_t>(inRowBytes) * inRows);
        packedOut.resize(static_cast<size_t>(outRowBytes) * outRows);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (uint32_t row = 0; row < inRows; ++row) {
        const uint8_t* from = row < inHeight ? in.luma + static_cast<int64_t>(row) * in.pitch
                                             : in.chroma + static_cast<int64_t>(row - inHeight) * in.pitch;
        std::memcpy(&packedIn[static_cast<size_t>(row) * inRowBytes], from, inRowBytes);
    }
    const PixelBuffer inExtent = {packedIn.data(), packedIn.size()};
    const PixelBuffer outExtent = {packedOut.data(), packedOut.size()};
    hr = nv12 ? RotateNv12Clockwise(packedOut.data(), static_cast<int32_t>(outRowBytes), packedIn.data(),
                                    static_cast<int32_t>(inRowBytes), inWidth, inHeight, outExtent, inExtent)
              : RotateYuy2Clockwise(packedOut.data(), static_cast<int32_t>(outRowBytes), packedIn.data(),
                                    static_cast<int32_t>(inRowBytes), inWidth, inHeight, outExtent, inExtent);
    if (FAILED(hr))
        return hr;
    for (uint32_t row = 0; row < outRows; ++row) {
        uint8_t* to = row < outputHeight_ ? out.luma + static_cast<int64_t>(row) * out.pitch
                                          : out.chroma + static_cast<int64_t>(row - outputHeight_) * out.pitch;
        std::memcpy(to, &packedOut[static_cast<size_t>(row) * outRowBytes], outRowBytes);
    }
    UnlockSurface(&source, 0);
    // What the CPU wrote goes back into the output texture before anyone reads it.
    UnlockSurface(&target, 1);
    return S_OK;
}

HRESULT CBasicStream::ProcessBuffer(IMFMediaBuffer* input, IMFMediaBuffer* output, int which)
{
    if (which == kProcessRotate) {
        if (rotationByProcessor_ && rotation_)
            return rotation_->Process(input, output);
        return RotateInSoftware(input, output);
    }
    if (rotationByProcessor_ && copy_)
        return copy_->Process(input, output);
    Trace::Write(Trace::kWarning, 0, "stream %d: no converter", pinIndex_);
    return E_NOTIMPL;
}

HRESULT CBasicStream::MakeProcessedSample(IMFSample** out, IMFSample* input, int which)
{
    if (out == nullptr || input == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (which != kProcessRotate && which != kProcessConvert)
        return E_INVALIDARG;
    ScopedLock guard(streamLock_);
    ComPtr<IMFSample> sample;
    HRESULT hr = MakePoolSample(input, pools_[which], &sample);
    if (FAILED(hr))
        return hr;

    ComPtr<IMFMediaBuffer> inputBuffer;
    ComPtr<IMFMediaBuffer> outputBuffer;
    hr = input->GetBufferByIndex(0, &inputBuffer);
    if (SUCCEEDED(hr))
        hr = sample->GetBufferByIndex(0, &outputBuffer);
    if (SUCCEEDED(hr))
        hr = ProcessBuffer(inputBuffer.Get(), outputBuffer.Get(), which);
    if (SUCCEEDED(hr)) {
        DWORD maxLength = 0;
        hr = outputBuffer->GetMaxLength(&maxLength);
        if (SUCCEEDED(hr))
            hr = outputBuffer->SetCurrentLength(maxLength);
    }
    if (FAILED(hr))
        return hr;

    LONGLONG value = 0;
    if (SUCCEEDED(input->GetSampleTime(&value)))
        sample->SetSampleTime(value);
    if (SUCCEEDED(input->GetSampleDuration(&value)))
        sample->SetSampleDuration(value);
    ComPtr<IMFAttributes> metadata;
    if (SUCCEEDED(input->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&metadata)))) {
        UINT32 count = 0;
        metadata->GetCount(&count);
        ComPtr<IMFAttributes> copy;
        hr = MFCreateAttributes(&copy, count);
        if (SUCCEEDED(hr))
            hr = metadata->CopyAllItems(copy.Get());
        if (SUCCEEDED(hr))
            hr = sample->SetUnknown(MFSampleExtension_CaptureMetadata, copy.Get());
        if (FAILED(hr))
            return hr;
    }
    UINT32 cleanPoint = 0;
    if (SUCCEEDED(input->GetUINT32(MFSampleExtension_CleanPoint, &cleanPoint)))
        sample->SetUINT32(MFSampleExtension_CleanPoint, cleanPoint);
    *out = sample.Detach();
    return S_OK;
}

// ---- custom conversions

IMFMediaType* CBasicStream::FindCustomInputTypeForOutput(IMFMediaType* type)
{
    if (type == nullptr)
        return nullptr;
    const auto& map = types_.CustomMap();
    if (map.empty())
        return type;
    uint32_t width = 0;
    uint32_t height = 0;
    FrameSizeOf(type, &width, &height);
    const uint32_t fourcc = NormalisedFourCC(type);
    const CustomMediaTypeMapEntry* entry = nullptr;
    for (const auto& candidate : map) {
        if (candidate.outputWidth == width && candidate.outputHeight == height && candidate.outputFourCC == fourcc) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) {
        ScopedLock guard(conversionLock_);
        conversionActive_ = false;
        Trace::Write(Trace::kInfo, 0, "stream %d: %ux%u not in the custom map", pinIndex_, width, height);
        return type;
    }
    if (entry->inputWidth == entry->outputWidth && entry->inputHeight == entry->outputHeight &&
        entry->inputFourCC == entry->outputFourCC) {
        ScopedLock guard(conversionLock_);
        conversionActive_ = false;
        return type;
    }
    IMFMediaType* input = nullptr;
    for (const auto& candidate : types_.InputTypes()) {
        uint32_t w = 0;
        uint32_t h = 0;
        if (FrameSizeOf(candidate.Get(), &w, &h) && w == entry->inputWidth && h == entry->inputHeight &&
            NormalisedFourCC(candidate.Get()) == entry->inputFourCC) {
            input = candidate.Get();
            break;
        }
    }
    if (input == nullptr) {
        Trace::Write(Trace::kWarning, 0, "stream %d: no input %ux%u for the custom map", pinIndex_, entry->inputWidth,
                     entry->inputHeight);
        return nullptr;
    }

    ScopedLock guard(conversionLock_);
    conversionActive_ = true;
    const ConversionRequest request = {entry->inputWidth,
                                       entry->inputHeight,
                                       NormalisedFourCC(entry->inputFourCC),
                                       0,
                                       entry->outputWidth,
                                       entry->outputHeight,
                                       NormalisedFourCC(entry->outputFourCC)};
    if (conversionRequests_.empty() && conversionIdle_ != nullptr)
        ResetEvent(conversionIdle_);
    try {
        conversionRequests_.push_back(request);
    } catch (const std::bad_alloc&) {
        conversionActive_ = false;
        if (conversionRequests_.empty() && conversionIdle_ != nullptr)
            SetEvent(conversionIdle_);
        return nullptr;
    }
    if (conversionSlots_ != nullptr && WaitForSingleObject(conversionSlots_, 0) == WAIT_OBJECT_0) {
        const HRESULT hr = conversionResult_ ? MFPutWorkItemEx(conversionQueue_, conversionResult_.Get()) : E_POINTER;
        if (FAILED(hr)) {
            // No item will come for these requests: whoever waits for the set-up must not wait
            // for ever.
            ReleaseSemaphore(conversionSlots_, 1, nullptr);
            conversionRequests_.clear();
            conversionActive_ = false;
            if (conversionIdle_ != nullptr)
                SetEvent(conversionIdle_);
            Trace::Write(Trace::kError, 0, "stream %d: conversion set-up not queued 0x%08lx", pinIndex_,
                         static_cast<unsigned long>(hr));
        }
    } else {
        Trace::Write(Trace::kInfo, 0, "stream %d: conversion request waits for a queued set-up", pinIndex_);
    }
    return input;
}

bool CBasicStream::ConversionActive()
{
    ScopedLock guard(conversionLock_);
    return conversionActive_;
}

ConversionRequest CBasicStream::CurrentConversion()
{
    ScopedLock guard(conversionLock_);
    return conversion_;
}

bool CBasicStream::WaitConversionIdle(DWORD milliseconds)
{
    if (conversionIdle_ == nullptr)
        return true;
    return WaitForSingleObject(conversionIdle_, milliseconds) == WAIT_OBJECT_0;
}

HRESULT CBasicStream::ProcessConversionSetUp(IMFAsyncResult* result)
{
    if (result != conversionResult_.Get()) {
        ConversionTail(false);
        return E_FAIL;
    }
    Sleep(kConversionSettleMilliseconds);
    if (!CustomTypeFlagOfPin() || !ConversionActive()) {
        // Nothing converts on this pin now: what was asked for is out of date.
        ScopedLock guard(conversionLock_);
        conversionRequests_.clear();
    } else {
        // The processor and pool 1 are shared with the frames' work: set them up between two
        // frames.
        ScopedLock frames(streamLock_);
        ScopedLock guard(conversionLock_);
        if (conversionRequests_.empty()) {
            Trace::Write(Trace::kInfo, 0, "stream %d: no conversion request", pinIndex_);
        } else {
            // Only the latest request counts.
            const ConversionRequest request = conversionRequests_.back();
            conversionRequests_.clear();
            if (request != conversion_) {
                if (copy_)
                    copy_->Close();
                ReleasePool(kProcessConvert);
                HRESULT hr = copy_ ? copy_->Init(owner_ != nullptr ? owner_->Direct3DDevice() : nullptr, request)
                                   : E_NOTIMPL;
                if (FAILED(hr)) {
                    if (copy_)
                        copy_->Close();
                    conversionActive_ = false;
                    conversion_ = {};
                    Trace::Write(Trace::kError, 0, "stream %d: converter set-up 0x%08lx", pinIndex_,
                                 static_cast<unsigned long>(hr));
                } else {
                    conversion_ = request;
                    if (pinIndex_ == kPinImage) {
                        // One conversion up front, so that the first still does not pay for it.
                        const uint64_t inBytes = FrameBytes(request.inputWidth, request.inputHeight,
                                                            request.inputFourCC == kFourCCYUY2);
                        const uint64_t outBytes = FrameBytes(request.outputWidth, request.outputHeight,
                                                             request.outputFourCC == kFourCCYUY2);
                        ComPtr<IMFMediaBuffer> in;
                        ComPtr<IMFMediaBuffer> out;
                        if (inBytes > 0 && inBytes <= MAXDWORD && outBytes > 0 && outBytes <= MAXDWORD &&
                            SUCCEEDED(MFCreateMemoryBuffer(static_cast<DWORD>(inBytes), &in)) &&
                            SUCCEEDED(in->SetCurrentLength(static_cast<DWORD>(inBytes))) &&
                            SUCCEEDED(MFCreateMemoryBuffer(static_cast<DWORD>(outBytes), &out)))
                            copy_->Process(in.Get(), out.Get());
                    }
                }
            }
        }
    }
    ConversionTail(true);
    return S_OK;
}

void CBasicStream::ConversionTail(bool mayRequeue)
{
    ScopedLock guard(conversionLock_);
    if (mayRequeue && !conversionRequests_.empty() && conversionResult_) {
        // A request came after this item took its own and found every slot taken: this
        // item's slot carries it.
        if (SUCCEEDED(MFPutWorkItemEx(conversionQueue_, conversionResult_.Get())))
            return;
        conversionRequests_.clear();
        conversionActive_ = false;
    }
    if (conversionRequests_.empty() && conversionIdle_ != nullptr)
        SetEvent(conversionIdle_);
    if (conversionSlots_ != nullptr && !ReleaseSemaphore(conversionSlots_, 1, nullptr))
        Trace::Write(Trace::kWarning, 0, "stream %d: conversion slot %lu", pinIndex_, GetLastError());
}
