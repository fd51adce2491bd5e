// The surroundings of a capture stream in tests: a transform standing in for its owner and a
// video processor that records its set-ups. The shared control is the real one on the
// simulated driver, with the scripted engine and face objects of engine_doubles.h.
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
#include "tests/support/engine_doubles.h"

namespace StreamTest {

using TestSupport::EngineScript;
using TestSupport::FaceScript;

// ---- the transform

class OwnerDouble final : public StreamOwner {
public:
    // Counts have-output events not yet waited for; it starts at zero, and up to 1000 can be
    // pending.
    OwnerDouble() { haveOutput_ = CreateSemaphoreW(nullptr, 0, 1000, nullptr); }
    ~OwnerDouble() { CloseHandle(haveOutput_); }

    HRESULT SendNeedInput() override
    {
        // Counted even when needInputResult is set to a failure.
        ++needInput;
        return needInputResult.load();
    }
    HRESULT SendHaveOutput() override
    {
        // The count rises before the semaphore is released, so a thread woken by WaitHaveOutput
        // already sees it.
        ++haveOutput;
        ReleaseSemaphore(haveOutput_, 1, nullptr);
        return haveOutputResult.load();
    }
    HRESULT SendDrainComplete() override
    {
        ++drainComplete;
        // The end of a drain stops streaming, so IsStreaming answers false until something sets
        // the flag again.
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

    // Atomic, so a test can read and script these while another thread calls the methods.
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

// ---- the video processor

struct ProcessorLog {
    // Held by the doubles during Init and Process; take it before reading the lists while a stream
    // may still run.
    std::mutex lock;
    std::vector<ConversionRequest> rotationInits;
    std::vector<ConversionRequest> copyInits;
    int copyProcesses = 0;
    int rotationProcesses = 0;
    HRESULT rotationInitResult = S_OK;
    HRESULT copyInitResult = S_OK;
    uint8_t fill = 0x5A;  // what Process writes into every output byte
};

// One log for the whole process, returned by reference so that a test can install its own. It must
// be in place before Init or Process runs, since they dereference it directly, and must outlive
// those calls.
inline ProcessorLog*& ActiveProcessors()
{
    static ProcessorLog* log = nullptr;
    return log;
}

// Any kind but Rotation is logged as a copy. The log is looked up at each call, so replacing it
// redirects doubles that already exist.
class ProcessorDouble final : public StreamProcessor {
public:
    explicit ProcessorDouble(StreamProcessorKind kind) : kind_(kind) {}
    HRESULT Init(ID3D11Device*, const ConversionRequest& info) override
    {
        ProcessorLog* log = ActiveProcessors();
        std::lock_guard<std::mutex> guard(log->lock);
        (kind_ == StreamProcessorKind::Rotation ? log->rotationInits : log->copyInits).push_back(info);
        // Set whatever result is scripted, so Process works even after an Init that reported
        // failure.
        initialised_ = true;
        return kind_ == StreamProcessorKind::Rotation ? log->rotationInitResult : log->copyInitResult;
    }
    HRESULT Process(IMFMediaBuffer*, IMFMediaBuffer* output) override
    {
        ProcessorLog* log = ActiveProcessors();
        std::lock_guard<std::mutex> guard(log->lock);
        // Such a call is not counted; one that fails in Lock below is.
        if (!initialised_)
            return E_UNEXPECTED;
        ++(kind_ == StreamProcessorKind::Rotation ? log->rotationProcesses : log->copyProcesses);
        BYTE* data = nullptr;
        DWORD length = 0;
        // The second argument receives the buffer's maximum length, so the fill covers its full
        // capacity, and the current length is left as it was.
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
    // Without an installed log no processor is made, and the caller gets null.
    if (ActiveProcessors() == nullptr)
        return nullptr;
    return std::make_unique<ProcessorDouble>(kind);
}

}  // namespace StreamTest
