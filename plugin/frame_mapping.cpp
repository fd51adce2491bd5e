#include "plugin/frame_mapping.h"

#include <mfapi.h>
#include <mferror.h>

using Microsoft::WRL::ComPtr;

HRESULT FrameMapping::Lock(int32_t defaultStride, uint32_t height, uint32_t rowBytes, uint32_t rows)
{
    if (!buffer_)
        return E_POINTER;
    if (locked_)
        return E_FAIL;
    HRESULT hr = S_OK;
    ComPtr<IMF2DBuffer2> buffer2d2;
    if (SUCCEEDED(buffer_.As(&buffer2d2))) {
        BYTE* scan = nullptr;
        LONG pitch = 0;
        BYTE* start = nullptr;
        DWORD length = 0;
        hr = buffer2d2->Lock2DSize(MF2DBuffer_LockFlags_ReadWrite, &scan, &pitch, &start, &length);
        if (FAILED(hr))
            return hr;
        buffer2d_ = buffer2d2;
        scanLine0_ = scan;
        pitch_ = pitch;
        extent_ = {start, length};
    } else if (SUCCEEDED(buffer_.As(&buffer2d_))) {
        BYTE* scan = nullptr;
        LONG pitch = 0;
        hr = buffer2d_->Lock2D(&scan, &pitch);
        if (FAILED(hr)) {
            buffer2d_.Reset();
            return hr;
        }
        scanLine0_ = scan;
        pitch_ = pitch;
        // Without the buffer's own bounds, the rows the buffer itself describes are the bound.
        const int64_t span = static_cast<int64_t>(pitch < 0 ? -static_cast<int64_t>(pitch) : pitch) * rows;
        uint8_t* begin = pitch < 0 ? scan + static_cast<int64_t>(pitch) * (static_cast<int64_t>(rows) - 1) : scan;
        extent_ = {begin, static_cast<size_t>(span)};
    } else {
        BYTE* data = nullptr;
        DWORD maxLength = 0;
        hr = buffer_->Lock(&data, &maxLength, nullptr);
        if (FAILED(hr))
            return hr;
        const int64_t stride = defaultStride;
        const int64_t magnitude = stride < 0 ? -stride : stride;
        // A stride shorter than a row cannot be the layout: the rows are then packed.
        const int64_t pitch = magnitude >= rowBytes ? stride : static_cast<int64_t>(rowBytes);
        uint8_t* scan = data;
        if (pitch < 0 && height > 0)
            scan = data + magnitude * (static_cast<int64_t>(height) - 1);
        if (pitch > INT32_MAX || pitch < INT32_MIN) {
            buffer_->Unlock();
            return E_INVALIDARG;
        }
        scanLine0_ = scan;
        pitch_ = static_cast<int32_t>(pitch);
        extent_ = {data, maxLength};
    }
    locked_ = true;
    if (!RowsInsideBuffer(extent_, scanLine0_, pitch_, rows, rowBytes)) {
        Unlock();
        return MF_E_BUFFERTOOSMALL;
    }
    return S_OK;
}

void FrameMapping::Unlock()
{
    if (!locked_)
        return;
    if (buffer2d_)
        buffer2d_->Unlock2D();
    else
        buffer_->Unlock();
    buffer2d_.Reset();
    locked_ = false;
    scanLine0_ = nullptr;
    pitch_ = 0;
    extent_ = {nullptr, 0};
}
