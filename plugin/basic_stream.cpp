// The stream base (CBasicStream): construction, its surroundings, samples in and out, start and
// end of stream and the pools. Types, metadata, processed copies and conversions have files of
// their own.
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
    // Either processor may come back null; the code that closes or sets them up tests for that,
    // and a missing rotation processor leaves rotation to software.
    rotation_ = MakeStreamProcessor(StreamProcessorKind::Rotation);
    copy_ = MakeStreamProcessor(StreamProcessorKind::Copy);

    // Created full, with all kConversionSlots (10) slots free. A constructor returns no result, so
    // a failure here or below is only traced and leaves a null handle or pointer, which the
    // destructor tests for.
    conversionSlots_ = CreateSemaphoreW(nullptr, kConversionSlots, kConversionSlots, nullptr);
    if (conversionSlots_ == nullptr)
        Trace::Write(Trace::kError, 0, "stream %d: conversion semaphore %lu", pinIndex_, GetLastError());

    // Set-ups run in order on a worker of the stream's own: the platform's serial queue still
    // finishes an item after its callback has returned, so one released right after its last
    // item (a stream destroyed as soon as its set-up is done) could be touched after it is gone.
    conversionCallback_ = new (std::nothrow)
        AsyncCallback<CBasicStream>(this, &CBasicStream::ProcessConversionSetUp, MFASYNC_CALLBACK_QUEUE_MULTITHREADED);
    // One result object, bound to the callback, is made here and kept for the stream's life.
    // Without the callback the step counts as out of memory and the idle event below isn't created
    // either.
    HRESULT hr = conversionCallback_ != nullptr
                     ? MFCreateAsyncResult(nullptr, conversionCallback_, nullptr, &conversionResult_)
                     : E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        conversionIdle_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (FAILED(hr))
        Trace::Write(Trace::kError, 0, "stream %d: conversion queue 0x%08lx", pinIndex_,
                     static_cast<unsigned long>(hr));
}

// The order matters: pending requests go first, then the callback is detached, and only then are
// the handles, processors and pools that a running set-up might use taken down.
CBasicStream::~CBasicStream()
{
    {
        // The lock is confined to this block. Detach waits for a running item, and an item that
        // needed conversionLock_ while it was held here could never return.
        ScopedLock guard(conversionLock_);
        conversionRequests_.clear();
    }
    // A set-up item that runs is waited for, whatever it takes; the ones still queued find the
    // callback cut off and return at once.
    if (conversionCallback_ != nullptr)
        conversionCallback_->Detach();
    if (conversionSlots_ != nullptr)
        CloseHandle(conversionSlots_);
    conversionWorker_.Stop();
    conversionResult_.Reset();
    // Released rather than deleted, because a queued item may still hold the callback; having no
    // target by now, it does nothing when it runs.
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

// The pin range is tested before the engine is asked, so a pin outside preview to image reads as
// false.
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

// Built afresh on each call, so a changed engine flag shows in the next one. Whatever is absent
// falls back to a plain value: no large frames without an owner, no rotation without an engine,
// the main device without a control.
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

// ---- samples

HRESULT CBasicStream::ProcessInput(DWORD, IMFSample* sample, DWORD)
{
    // A null sample is accepted and adds nothing to the list.
    if (sample == nullptr)
        return S_OK;
    ScopedLock guard(streamLock_);
    // The list takes its own reference to the sample. Running out of memory becomes a result code,
    // so no exception reaches the COM caller.
    try {
        inputSamples_.emplace_back(sample);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBasicStream::SampleWorkQueued(HRESULT hr, IMFSample* sample)
{
    if (FAILED(hr)) {
        // No item will take it: the driver's buffer goes back rather than pile up.
        ScopedLock guard(streamLock_);
        // The stream lock was free between queuing and this call, so a Flush may have emptied the
        // list. Only the newest entry is removed, and only if it is this sample: with A and B
        // queued and B's item refused, B goes and A stays.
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
            // Detach hands the list's reference to the caller without changing the count; the
            // entry popped next is already empty.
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
        // Tested after the pop, so the call that takes the last sample also ends the drain: with
        // no input and one output left, both lists are empty here.
        if (drainPending_ && inputSamples_.empty() && outputSamples_.empty()) {
            drainPending_ = false;
            if (owner_ != nullptr && owner_->IsFormatChangePending())
                hr = MF_E_TRANSFORM_STREAM_CHANGE;
            else
                drainComplete = true;
        }
    }
    // Sent after the stream lock is released, so the owner is never called back with it held. The
    // event's result becomes this call's result.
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

// With nothing held, the drain completes at once; otherwise drainPending_ stays set and
// ProcessOutput completes it when both lists are empty. Clearing the flag under the lock keeps the
// two from both reporting the same drain.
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
    // ReleasePool below takes streamLock_ again, so the lock must remain re-enterable by the
    // thread that holds it.
    ScopedLock guard(streamLock_);
    startWords_[0] = startWords_[1] = startWords_[2] = 0;
    if (!EngineRotates())
        return;
    ReleasePool(kProcessRotate);
    // Stands if there is no rotation processor, so that case takes the same software path as a
    // failed Init.
    HRESULT hr = E_NOTIMPL;
    if (rotation_) {
        rotation_->Close();
        const uint32_t fourcc = outputFormat_ == StreamFormat_YUY2 ? kFourCCYUY2 : kFourCCNV12;
        // The source is the output frame with its sides swapped: for an output 1080 wide and 1920
        // high, a 1920 x 1080 frame is turned by 90 degrees. The format is the same on both sides.
        const ConversionRequest info = {outputHeight_, outputWidth_, fourcc, 90, outputWidth_, outputHeight_, fourcc};
        hr = rotation_->Init(owner_ != nullptr ? owner_->Direct3DDevice() : nullptr, info);
    }
    rotationByProcessor_ = SUCCEEDED(hr);
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "stream %d: rotation in software 0x%08lx", pinIndex_,
                     static_cast<unsigned long>(hr));
}

// Does not ask for the rotation flag, so the processor and pool are given up even if rotation was
// switched off during the stream.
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
    // Every slot is reset, not just the first count ones. Only the pool's references are dropped:
    // a sample still held elsewhere lives until its last holder lets go.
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
