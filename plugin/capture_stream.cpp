#include "plugin/capture_stream.h"

#include <mferror.h>

#include <cstring>
#include <new>
#include <string>

#include "engine/engine_services.h"
#include "engine/ext_control.h"
#include "engine/face_services.h"
#include "base/camera_defs.h"
#include "plugin/camera_registry.h"
#include "plugin/frame_mapping.h"
#include "plugin/pixel/pixel.h"
#include "base/trace.h"

using Sync::ScopedLock;
using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kCaptureOutputFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                                      MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE | MFT_OUTPUT_STREAM_OPTIONAL |
                                      MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
static_assert(kCaptureOutputFlags == 0x117, "stream flags");

// The video pin's start-up gate: it opens at the earliest at the second sample and at the
// latest at the fifteenth.
constexpr uint32_t kGateEarliest = 2;
constexpr uint32_t kGateLatest = 15;
constexpr float kGateReadiness = 0.02f;

constexpr uint32_t kNoEngineFaceSkip = 0;

}  // namespace

CCaptureStream::CCaptureStream(StreamOwner* owner, IMFTransform* deviceTransform, int pinIndex, DWORD streamId,
                               CAdvCIExtControl* control, uint32_t mode)
    : CBasicStream(owner, deviceTransform, pinIndex, streamId, control, mode)
{
    // The frames' work runs on a worker of the stream's own, in order, in place of a serial work
    // queue of the platform (which keeps memory of every item it ran).
    callback_ = new (std::nothrow)
        AsyncCallback<CCaptureStream>(this, &CCaptureStream::ProcessSample, MFASYNC_CALLBACK_QUEUE_MULTITHREADED);
    const HRESULT hr =
        callback_ != nullptr ? MFCreateAsyncResult(nullptr, callback_, nullptr, &workResult_) : E_OUTOFMEMORY;
    Trace::Write(SUCCEEDED(hr) ? Trace::kInfo : Trace::kError, 0, "capture stream %d: work item 0x%08lx", pinIndex_,
                 static_cast<unsigned long>(hr));

    const PluginFlags flags = LoadPluginFlags([](const wchar_t* name, std::uint32_t* value) {
        return ReadCameraRegistryValue(name, value);
    });
    dumpPreview_ = flags.dumpPreview;
    dumpVideo_ = flags.dumpVideo;
    dumpIR_ = flags.dumpIR;
}

CCaptureStream::~CCaptureStream()
{
    if (workQueueInUse_) {
        // A work item that runs is waited for; queued ones find the callback cut off.
        if (callback_ != nullptr)
            callback_->Detach();
        worker_.Stop();
        workResult_.Reset();
    }
    if (callback_ != nullptr)
        callback_->Release();
}

HRESULT CCaptureStream::GetInputStreamInfo(MFT_INPUT_STREAM_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    HRESULT hr = CBasicStream::GetInputStreamInfo(info);
    if (FAILED(hr))
        return hr;
    info->dwFlags |= MFT_INPUT_STREAM_PROCESSES_IN_PLACE;
    info->hnsMaxLatency = 0;
    return S_OK;
}

HRESULT CCaptureStream::GetOutputStreamInfo(MFT_OUTPUT_STREAM_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    UINT32 size = 0;
    if (!outputType_ || FAILED(outputType_->GetUINT32(MF_MT_SAMPLE_SIZE, &size)))
        size = 0;
    info->dwFlags = kCaptureOutputFlags;
    info->cbSize = size;
    info->cbAlignment = 64;
    return S_OK;
}

HRESULT CCaptureStream::SetOutputType(IMFMediaType* type)
{
    if (type == nullptr)
        return E_POINTER;
    outputFormat_ = GetStreamFormatFromMediaType(type, true);
    HRESULT hr = CBasicStream::SetOutputType(type);
    if (FAILED(hr))
        return hr;
    UINT64 packed = 0;
    if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &packed)))
        SetOutputFrameSize(static_cast<uint32_t>(packed >> 32), static_cast<uint32_t>(packed));
    UINT32 stride = 0;
    if (SUCCEEDED(GetDefaultStride(type, &stride)))
        outputStride_ = static_cast<int32_t>(stride);
    return SetInputType(type);
}

HRESULT CCaptureStream::SetInputType(IMFMediaType* type)
{
    if (type == nullptr)
        return CBasicStream::SetInputType(type);
    if (!outputType_)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    EngineServices* engine = Engine();
    IMFMediaType* input = type;
    if (engine != nullptr && engine->RotationEnabled() && pinIndex_ != kPinPrivateA)
        input = TypeLists().FindRotatedInputTypeForOutput(input);
    if (engine != nullptr && pinIndex_ >= kPinPreview && pinIndex_ <= kPinImage && engine->CustomTypeFlag(pinIndex_))
        input = FindCustomInputTypeForOutput(input);
    if (input != nullptr && pinIndex_ != kPinPrivateA)
        input = TypeLists().FindInputTypeForOutput(input);
    return CBasicStream::SetInputType(input);
}

bool CCaptureStream::PassStartUpGate()
{
    if (pinIndex_ != kPinCapture || gateOpen_)
        return true;
    EngineServices* engine = Engine();
    if (engine == nullptr)
        return true;
    const CaptureGateWords words = engine->GetCaptureGateWords();
    if (words.featureWord != 0 || engine->PlatformTag() != kPlatformBRN2)
        return true;
    ++gateCount_;
    bool open = gateCount_ >= kGateEarliest && engine->IsExposureReady() &&
                (words.firstReadiness == 0 || words.forcedReady == 1 || words.readinessValue < kGateReadiness);
    if (!open && gateCount_ < kGateLatest)
        return false;
    gateOpen_ = true;
    Trace::Write(Trace::kInfo, 0, "capture stream %d: start-up gate open at sample %u", pinIndex_, gateCount_);
    return true;
}

HRESULT CCaptureStream::ProcessInput(DWORD streamId, IMFSample* sample, DWORD flags)
{
    if (sample != nullptr && !PassStartUpGate()) {
        // Dropped: the driver gets its buffer back and is asked for the next one.
        if (owner_ != nullptr)
            owner_->SendNeedInput();
        return S_OK;
    }
    HRESULT hr = CBasicStream::ProcessInput(streamId, sample, flags);
    if (FAILED(hr) || sample == nullptr)
        return hr;
    if (workQueueInUse_)
        return SampleWorkQueued(
            callback_ != nullptr && workResult_ ? worker_.Post(callback_, workResult_.Get()) : E_POINTER, sample);
    {
        ScopedLock guard(streamLock_);
        if (!inputSamples_.empty()) {
            try {
                outputSamples_.push_back(inputSamples_.front());
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            inputSamples_.pop_front();
        }
    }
    return owner_ != nullptr ? owner_->SendHaveOutput() : S_OK;
}

uint32_t CCaptureStream::OutputFrameBytes() const
{
    const uint64_t pixels = static_cast<uint64_t>(outputWidth_) * outputHeight_;
    const uint64_t bytes = outputFormat_ == StreamFormat_NV12 ? pixels * 3 / 2 : pixels * 2;
    return bytes > MAXDWORD ? 0 : static_cast<uint32_t>(bytes);
}

HRESULT CCaptureStream::ProcessSample(IMFAsyncResult* result)
{
    if (result != workResult_.Get())
        return S_OK;
    const bool converts = [this] {
        EngineServices* engine = Engine();
        return engine != nullptr && pinIndex_ >= kPinPreview && pinIndex_ <= kPinImage &&
               engine->CustomTypeFlag(pinIndex_);
    }();
    // The conversion set-up takes the stream lock to swap the processor between frames, so
    // its completion is awaited before this item takes the lock.
    if (converts && ConversionActive())
        WaitConversionIdle(INFINITE);

    HRESULT hr = S_OK;
    bool delivered = false;
    {
        ScopedLock guard(streamLock_);
        if (inputSamples_.empty() || !inputSamples_.front())
            return S_OK;
        // The list keeps its reference until the entry goes: a frame that fails stays queued
        // intact, and the copies made for it are released on the way out.
        ComPtr<IMFSample> current = inputSamples_.front();
        FrameKey key = {};
        const HRESULT keyResult = ReadFrameKey(current.Get(), &key);

        EngineServices* engine = Engine();
        // Private pin A carries the frame's makernote, never a turned frame.
        const bool rotate = engine != nullptr && engine->RotationEnabled() && pinIndex_ != kPinPrivateA;
        ComPtr<IMFSample> processed;
        hr = RotateAndConvert(current.Get(), rotate, converts && ConversionActive(), &processed);
        if (FAILED(hr))
            return hr;
        current = processed;

        bool stop = false;
        hr = ProcessPin(current.Get(), key, &stop);
        if (stop) {
            Trace::Write(Trace::kError, 0, "capture stream %d: frame work 0x%08lx", pinIndex_,
                         static_cast<unsigned long>(hr));
            return hr;
        }

        if (SUCCEEDED(keyResult))
            AttachRingMetadata(current.Get(), key);

        try {
            outputSamples_.push_back(current);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        inputSamples_.pop_front();
        delivered = true;
    }
    if (delivered && owner_ != nullptr) {
        const HRESULT event = owner_->SendHaveOutput();
        if (SUCCEEDED(hr))
            hr = event;
    }
    Trace::Write(Trace::kVerbose, 0, "capture stream %d: sample 0x%08lx", pinIndex_, static_cast<unsigned long>(hr));
    return hr;
}

HRESULT CCaptureStream::ProcessPin(IMFSample* sample, const FrameKey& key, bool* stop)
{
    *stop = false;
    EngineServices* engine = Engine();
    const DeviceKind kind = control_ != nullptr ? control_->Kind() : DeviceKind::Main;
    FaceDetectorServices* detector = control_ != nullptr ? control_->FaceDetector() : nullptr;
    const uint32_t frameField = static_cast<uint32_t>(key.value);
    HRESULT hr = S_OK;

    switch (pinIndex_) {
    case kPinPreview: {
        const uint32_t faceSkip = engine != nullptr ? engine->GetCaptureGateWords().previewFaceSkip : kNoEngineFaceSkip;
        if (faceSkip != 2) {
            if (!HasFaceDetection(kind)) {
                *stop = true;
                return E_NOTIMPL;
            }
            if (FaceFeedbackServices* feedback = control_ != nullptr ? control_->FaceFeedback(0) : nullptr) {
                hr = feedback->ProcessFrame(sample);
                if (FAILED(hr)) {
                    *stop = true;
                    return hr;
                }
            }
            if (detector != nullptr && FAILED(detector->ProcessFrame(sample, {1, frameField, 0}))) {
                *stop = true;
                return E_FAIL;
            }
        }
        if (dumpPreview_ != 0)
            DumpFrame(sample, L"Preview");
        return S_OK;
    }
    case kPinCapture: {
        if (!HasFaceDetection(kind)) {
            *stop = true;
            return E_NOTIMPL;
        }
        if (FaceFeedbackServices* feedback = control_ != nullptr ? control_->FaceFeedback(1) : nullptr) {
            hr = feedback->ProcessFrame(sample);
            if (FAILED(hr)) {
                *stop = true;
                return hr;
            }
        }
        const bool featureWord = engine != nullptr && engine->GetCaptureGateWords().featureWord != 0;
        const bool skipFaces = featureWord && (detector == nullptr || (detector->FlagWord() & 0x2) == 0);
        if (!skipFaces && detector != nullptr)
            detector->ProcessFrame(sample, {0, frameField, 0});
        if (dumpVideo_ != 0)
            DumpFrame(sample, L"Video");
        return S_OK;
    }
    case kPinPrivateA:
        hr = AttachFrameMakernote(sample);
        Trace::Write(Trace::kVerbose, 0, "capture stream %d: makernote 0x%08lx", pinIndex_,
                     static_cast<unsigned long>(hr));
        return S_OK;
    case kPinPrivateB:
        if (!HasFaceDetection(kind))
            hr = E_NOTIMPL;
        else if (detector != nullptr && FAILED(detector->ProcessFrame(sample, {1, frameField, 1})))
            hr = E_FAIL;
        if (dumpIR_ != 0)
            DumpFrame(sample, L"IR");
        return hr;
    default:
        return S_OK;
    }
}

void CCaptureStream::AttachRingMetadata(IMFSample* sample, const FrameKey& key)
{
    EngineServices* engine = Engine();
    if (engine == nullptr || control_ == nullptr || !HasMetadataRing(control_->Kind()))
        return;
    FrameMetadataRing* ring = engine->MetadataRing();
    if (ring == nullptr || !ring->IsInitialised())
        return;
    FrameKey claim = key;
    LONGLONG time = 0;
    if (SUCCEEDED(sample->GetSampleTime(&time)))
        claim.time = static_cast<uint64_t>(time);
    FrameSlotLease lease(*ring, &claim);
    if (!lease)
        return;
    lease.get()->frameNumber = static_cast<uint32_t>(key.value);
    AttachFrameMetadata(lease.get(), sample, nullptr);
    if (ring->IsInitialised())
        lease.Release();
}

HRESULT CCaptureStream::BuildFrameMakernote(IMFMediaBuffer** out)
{
    *out = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    UINT64 packed = 0;
    if (inputType_ && SUCCEEDED(inputType_->GetUINT64(MF_MT_FRAME_SIZE, &packed))) {
        width = static_cast<uint32_t>(packed >> 32);
        height = static_cast<uint32_t>(packed);
    }
    MakernoteView view = {};
    const DeviceKind kind = control_ != nullptr ? control_->Kind() : DeviceKind::Main;
    if (HasFaceDetection(kind)) {
        EngineServices* engine = Engine();
        if (engine == nullptr)
            return E_FAIL;
        HRESULT hr = engine->BuildFrameMakernote(&view, width, height, outputFormat_);
        if (FAILED(hr))
            return hr;
    }
    if (view.data == nullptr || view.size == 0) {
        Trace::Write(Trace::kInfo, 0, "capture stream %d: no frame makernote", pinIndex_);
        return S_FALSE;
    }
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = MFCreateMemoryBuffer(view.size, &buffer);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    DWORD maxLength = 0;
    hr = buffer->Lock(&data, &maxLength, nullptr);
    if (FAILED(hr))
        return hr;
    std::memcpy(data, view.data, view.size);
    buffer->Unlock();
    hr = buffer->SetCurrentLength(view.size);
    if (FAILED(hr))
        return hr;
    *out = buffer.Detach();
    return S_OK;
}

HRESULT CCaptureStream::AttachFrameMakernote(IMFSample* sample)
{
    ComPtr<IMFMediaBuffer> makernote;
    HRESULT hr = BuildFrameMakernote(&makernote);
    if (FAILED(hr) || !makernote)
        return hr;
    return sample->SetUnknown(MF_ADVCI_FRAME_MAKERNOTE, makernote.Get());
}

HRESULT CCaptureStream::DumpFrame(IMFSample* sample, const wchar_t* name)
{
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = sample->GetBufferByIndex(0, &buffer);
    if (FAILED(hr))
        return hr;
    const bool nv12 = outputFormat_ == StreamFormat_NV12;
    const uint32_t rowBytes = nv12 ? outputWidth_ : outputWidth_ * 2;
    const uint32_t frameBytes = OutputFrameBytes();
    if (rowBytes == 0 || frameBytes == 0)
        return E_INVALIDARG;
    // The frame goes out row by row in the buffer's own layout, so that padded pitches and
    // bottom-up memory never take the writer outside the buffer.
    const uint32_t rows = frameBytes / rowBytes;
    FrameMapping mapping(buffer.Get());
    hr = mapping.Lock(outputStride_, outputHeight_, rowBytes, rows);
    if (FAILED(hr))
        return hr;
    hr = CreateDumpFolder();
    if (SUCCEEDED(hr)) {
        const std::filesystem::path path =
            FrameDumpPath(name, outputWidth_, outputHeight_, TakeDumpNumber(), nv12 ? L"nv12" : L"yuy2");
        hr = path.empty() ? E_INVALIDARG
                          : WriteFrameToFile(path.c_str(), mapping.ScanLine0(), mapping.Pitch(), rowBytes, rows,
                                             mapping.Extent());
    }
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "capture stream %d: dump 0x%08lx", pinIndex_, static_cast<unsigned long>(hr));
    return hr;
}
