// The surroundings of a capture stream in tests: a transform standing in for its owner, a
// scriptable engine with a real metadata ring, face objects that record and can fail or hold a
// frame, and a video processor that records its set-ups. The shared control is the real one
// on the simulated driver; tests install the engine and face doubles through its factories.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/ext_control.h"
#include "plugin/basic_stream.h"
#include "plugin/stream_processor.h"
#include "tests/support/engine_double.h"

namespace StreamTest {

// ---- the transform

class OwnerDouble final : public StreamOwner {
public:
    OwnerDouble() { haveOutput_ = CreateSemaphoreW(nullptr, 0, 1000, nullptr); }
    ~OwnerDouble() { CloseHandle(haveOutput_); }

    HRESULT SendNeedInput() override
    {
        ++needInput;
        return needInputResult.load();
    }
    HRESULT SendHaveOutput() override
    {
        ++haveOutput;
        ReleaseSemaphore(haveOutput_, 1, nullptr);
        return haveOutputResult.load();
    }
    HRESULT SendDrainComplete() override
    {
        ++drainComplete;
        streaming = false;
        return S_OK;
    }
    bool IsStreaming() const override { return streaming; }
    bool IsFormatChangePending() const override { return formatChangePending; }
    void SetEnding(bool value) override { ending = value; }
    void SetFormatChangePending(bool value) override { formatChangePending = value; }
    void ResetEventCounters() override { ++counterResets; }
    ID3D11Device* Direct3DDevice() const override { return device; }
    bool LargeFramesAllowed() const override { return false; }

    // One have-output event, within the time.
    bool WaitHaveOutput(DWORD milliseconds = 2000) { return WaitForSingleObject(haveOutput_, milliseconds) == WAIT_OBJECT_0; }

    std::atomic<int> needInput{0};
    std::atomic<int> haveOutput{0};
    std::atomic<int> drainComplete{0};
    std::atomic<int> counterResets{0};
    std::atomic<HRESULT> needInputResult{S_OK};
    std::atomic<HRESULT> haveOutputResult{S_OK};
    std::atomic<bool> streaming{false};
    std::atomic<bool> formatChangePending{false};
    std::atomic<bool> ending{false};
    ID3D11Device* device = nullptr;  // the pipeline's, not referenced

private:
    HANDLE haveOutput_;
};

// ---- the engine

struct EngineState {
    uint32_t platformTag = kPlatformDVK1;
    bool rotation = false;
    bool customFlag[3] = {false, false, false};
    bool exposureReady = true;
    CaptureGateWords gate = {};
    bool useRing = false;
    FrameMetadataRing ring;
    HRESULT makernoteResult = S_OK;
    std::vector<uint8_t> makernote;
    std::atomic<int> makernoteCalls{0};
    uint32_t makernoteWidth = 0;
    uint32_t makernoteHeight = 0;
    uint32_t makernoteFormat = 0;
};

inline EngineState*& ActiveEngine()
{
    static EngineState* state = nullptr;
    return state;
}

class EngineDouble final : public TestSupport::InertEngine {
public:
    explicit EngineDouble(EngineState& s) : s_(s) {}

    uint32_t PlatformTag() const override { return s_.platformTag; }
    bool RotationEnabled() const override { return s_.rotation; }
    bool CustomTypeFlag(int pin) const override { return pin >= 0 && pin < 3 && s_.customFlag[pin]; }
    void SetCustomTypeFlag(int pin, bool mapRead) override
    {
        if (pin >= 0 && pin < 3)
            s_.customFlag[pin] = mapRead;
    }
    FrameMetadataRing* MetadataRing() override { return s_.useRing ? &s_.ring : nullptr; }
    bool IsExposureReady() override { return s_.exposureReady; }
    CaptureGateWords GetCaptureGateWords() const override { return s_.gate; }
    HRESULT BuildFrameMakernote(MakernoteView* out, uint32_t width, uint32_t height, uint32_t format) override
    {
        ++s_.makernoteCalls;
        s_.makernoteWidth = width;
        s_.makernoteHeight = height;
        s_.makernoteFormat = format;
        *out = {s_.makernote.empty() ? nullptr : s_.makernote.data(), static_cast<uint32_t>(s_.makernote.size())};
        return s_.makernoteResult;
    }

private:
    EngineState& s_;
};

inline HRESULT MakeEngine(DeviceKind, CAdvCIExtControl*, EngineServices** engine)
{
    *engine = ActiveEngine() != nullptr ? new EngineDouble(*ActiveEngine()) : nullptr;
    return S_OK;
}

// ---- face objects

struct FaceState {
    FaceDetectionResult result = {};
    uint32_t flagWord = 0;
    HRESULT detectorResult = S_OK;
    HRESULT feedbackResult[2] = {S_OK, S_OK};
    std::atomic<int> detectorCalls{0};
    std::atomic<int> feedbackCalls[2] = {{0}, {0}};
    FaceFrameRequest lastRequest = {};
    // When set, the preview feedback holds each frame until the gate event is set.
    HANDLE holdGate = nullptr;
    HANDLE holding = nullptr;  // set when a frame is being held
    int feedbackMade = 0;      // the control makes the preview object first
};

inline FaceState*& ActiveFaces()
{
    static FaceState* state = nullptr;
    return state;
}

class DetectorDouble final : public FaceDetectorServices {
public:
    void SetMediaType(int, IMFMediaType*) override {}
    void SetSettingsValue(uint32_t) override {}
    void SetDetectionSettings(uint32_t, uint32_t) override {}
    void SetFrameBufferPool(std::shared_ptr<FrameBufferPool>) override {}
    HRESULT ProcessFrame(IMFSample*, const FaceFrameRequest& request) override
    {
        ++ActiveFaces()->detectorCalls;
        ActiveFaces()->lastRequest = request;
        return ActiveFaces()->detectorResult;
    }
    void GetResult(FaceDetectionResult* result) override { *result = ActiveFaces()->result; }
    uint32_t FlagWord() const override { return ActiveFaces()->flagWord; }
};

class FeedbackDouble final : public FaceFeedbackServices {
public:
    explicit FeedbackDouble(int index) : index_(index) {}
    void SetMediaType(IMFMediaType*) override {}
    void Enable(uint32_t) override {}
    void ApplyConfig(const uint8_t (&)[Driver::kFdfbConfigSize]) override {}
    void SetD3DDevice(ID3D11Device*) override {}
    HRESULT ProcessFrame(IMFSample*) override
    {
        FaceState* s = ActiveFaces();
        ++s->feedbackCalls[index_];
        if (index_ == 0 && s->holdGate != nullptr) {
            SetEvent(s->holding);
            WaitForSingleObject(s->holdGate, INFINITE);
        }
        return s->feedbackResult[index_];
    }

private:
    int index_;
};

inline HRESULT MakeDetector(EngineServices*, IKsControl*, CAdvCIExtControl*, FaceDetectorServices** out)
{
    *out = ActiveFaces() != nullptr ? new DetectorDouble() : nullptr;
    return S_OK;
}

inline HRESULT MakeFeedback(IKsControl*, EngineServices*, FaceFeedbackServices** out)
{
    *out = ActiveFaces() != nullptr ? new FeedbackDouble(ActiveFaces()->feedbackMade++ % 2) : nullptr;
    return S_OK;
}

// ---- the video processor

struct ProcessorLog {
    std::mutex lock;
    std::vector<ConversionRequest> rotationInits;
    std::vector<ConversionRequest> copyInits;
    int copyProcesses = 0;
    int rotationProcesses = 0;
    HRESULT rotationInitResult = S_OK;
    HRESULT copyInitResult = S_OK;
    uint8_t fill = 0x5A;  // what Process writes into every output byte
};

inline ProcessorLog*& ActiveProcessors()
{
    static ProcessorLog* log = nullptr;
    return log;
}

class ProcessorDouble final : public StreamProcessor {
public:
    explicit ProcessorDouble(StreamProcessorKind kind) : kind_(kind) {}
    HRESULT Init(ID3D11Device*, const ConversionRequest& info) override
    {
        ProcessorLog* log = ActiveProcessors();
        std::lock_guard<std::mutex> guard(log->lock);
        (kind_ == StreamProcessorKind::Rotation ? log->rotationInits : log->copyInits).push_back(info);
        initialised_ = true;
        return kind_ == StreamProcessorKind::Rotation ? log->rotationInitResult : log->copyInitResult;
    }
    HRESULT Process(IMFMediaBuffer*, IMFMediaBuffer* output) override
    {
        ProcessorLog* log = ActiveProcessors();
        std::lock_guard<std::mutex> guard(log->lock);
        if (!initialised_)
            return E_UNEXPECTED;
        ++(kind_ == StreamProcessorKind::Rotation ? log->rotationProcesses : log->copyProcesses);
        BYTE* data = nullptr;
        DWORD length = 0;
        if (FAILED(output->Lock(&data, &length, nullptr)))
            return E_FAIL;
        std::memset(data, log->fill, length);
        output->Unlock();
        return S_OK;
    }
    void Close() override { initialised_ = false; }

private:
    StreamProcessorKind kind_;
    bool initialised_ = false;
};

inline std::unique_ptr<StreamProcessor> MakeProcessor(StreamProcessorKind kind)
{
    if (ActiveProcessors() == nullptr)
        return nullptr;
    return std::make_unique<ProcessorDouble>(kind);
}

}  // namespace StreamTest
