// The stream base (CBasicStream): media types and stream information.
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
using StreamFrames::FrameSizeOf;

namespace {

constexpr DWORD kInputStreamFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                                    MFT_INPUT_STREAM_HOLDS_BUFFERS | MFT_INPUT_STREAM_OPTIONAL;

constexpr DWORD kOutputStreamFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                                     MFT_OUTPUT_STREAM_OPTIONAL | MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;

static_assert(kInputStreamFlags == 0x40B, "stream flags");

static_assert(kOutputStreamFlags == 0x113, "stream flags");

constexpr DWORD kStreamAlignment = 64;

UINT32 SampleSizeOf(IMFMediaType* type)
{
    UINT32 size = 0;
    if (type == nullptr || FAILED(type->GetUINT32(MF_MT_SAMPLE_SIZE, &size)))
        return 0;
    return size;
}

}  // namespace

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
