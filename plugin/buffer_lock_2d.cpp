#include "plugin/buffer_lock_2d.h"

#include <mferror.h>

BufferLock2D::BufferLock2D(IMFMediaBuffer* buffer) : buffer_(buffer)
{
    if (buffer_)
        buffer_.As(&buffer2d_);
}

BufferLock2D::~BufferLock2D()
{
    // Only a lock of ours is undone: the buffer may be locked elsewhere too.
    if (locked_) {
        if (buffer2d_)
            buffer2d_->Unlock2D();
        else
            buffer_->Unlock();
    }
}

HRESULT BufferLock2D::Lock(int32_t defaultStride, uint32_t height, uint8_t*& scanLine0, int32_t& pitch)
{
    if (!buffer_ || locked_)
        return E_FAIL;
    if (buffer2d_) {
        BYTE* line = nullptr;
        LONG linePitch = 0;
        HRESULT hr = buffer2d_->Lock2D(&line, &linePitch);
        if (FAILED(hr))
            return hr;
        locked_ = true;
        scanLine0 = line;
        pitch = linePitch;
        return S_OK;
    }
    BYTE* start = nullptr;
    DWORD maxLength = 0;
    HRESULT hr = buffer_->Lock(&start, &maxLength, nullptr);
    if (FAILED(hr))
        return hr;
    const int64_t stride = defaultStride;
    const uint64_t rowBytes = static_cast<uint64_t>(stride < 0 ? -stride : stride);
    hr = S_OK;
    if (defaultStride < 0 && height == 0)
        hr = E_INVALIDARG;
    else if (rowBytes * height > maxLength)
        hr = MF_E_BUFFERTOOSMALL;
    if (FAILED(hr)) {
        buffer_->Unlock();
        return hr;
    }
    locked_ = true;
    scanLine0 = defaultStride < 0 ? start + rowBytes * (height - 1) : start;
    pitch = defaultStride;
    return S_OK;
}
