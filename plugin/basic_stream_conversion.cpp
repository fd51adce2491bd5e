// The stream base (CBasicStream): the custom conversions of the driver's type map and their set-up.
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
#include "plugin/basic_stream_frames.h"
#include "plugin/frame_buffer_pool.h"
#include "plugin/frame_mapping.h"
#include "plugin/mapped_surface.h"
#include "plugin/pixel/pixel.h"
#include "base/trace.h"

using Sync::ScopedLock;
using Microsoft::WRL::ComPtr;
using StreamFrames::FrameBytes;
using StreamFrames::FrameSizeOf;

namespace {

// Waits of the conversion set-up: the time that lets quick type changes pile up into one.
constexpr DWORD kConversionSettleMilliseconds = 10;

// "YUY2" for a YUY2 type, "NV12" for anything else.
uint32_t NormalisedFourCC(IMFMediaType* type)
{
    return GetStreamFormatFromMediaType(type, true) == StreamFormat_YUY2 ? kFourCCYUY2 : kFourCCNV12;
}

uint32_t NormalisedFourCC(uint32_t fourcc)
{
    return fourcc == kFourCCYUY2 ? kFourCCYUY2 : kFourCCNV12;
}

}  // namespace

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
        const HRESULT hr = conversionCallback_ != nullptr && conversionResult_
                               ? conversionWorker_.Post(conversionCallback_, conversionResult_.Get())
                               : E_POINTER;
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
        if (SUCCEEDED(conversionWorker_.Post(conversionCallback_, conversionResult_.Get())))
            return;
        conversionRequests_.clear();
        conversionActive_ = false;
    }
    if (conversionRequests_.empty() && conversionIdle_ != nullptr)
        SetEvent(conversionIdle_);
    if (conversionSlots_ != nullptr && !ReleaseSemaphore(conversionSlots_, 1, nullptr))
        Trace::Write(Trace::kWarning, 0, "stream %d: conversion slot %lu", pinIndex_, GetLastError());
}
