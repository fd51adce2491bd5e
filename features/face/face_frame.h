// What the face objects share about a pin's frames: the default stride of a media type, and
// buffer 0 of a sample mapped to CPU memory.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstdint>

namespace Features {

// MF_MT_DEFAULT_STRIDE, else the stride of the subtype at the frame's width (then stored in
// the type).
inline HRESULT DefaultStrideOf(IMFMediaType* type, int32_t* stride)
{
    UINT32 value = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &value))) {
        *stride = static_cast<int32_t>(value);
        return S_OK;
    }
    GUID subtype = GUID_NULL;
    UINT64 size = 0;
    HRESULT hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (SUCCEEDED(hr))
        hr = type->GetUINT64(MF_MT_FRAME_SIZE, &size);
    LONG computed = 0;
    if (SUCCEEDED(hr))
        hr = MFGetStrideForBitmapInfoHeader(subtype.Data1, static_cast<DWORD>(size >> 32), &computed);
    if (SUCCEEDED(hr)) {
        type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(computed));
        *stride = computed;
    }
    return hr;
}

// Maps buffer 0 of a sample; a plain buffer's changes reach it when the map goes.
class FrameMap {
public:
    explicit FrameMap(IMFSample* sample) { hr_ = sample->GetBufferByIndex(0, &buffer_); }
    ~FrameMap()
    {
        if (buffer2d_ != nullptr) {
            if (data_ != nullptr)
                buffer2d_->Unlock2D();
            buffer2d_->Release();
        } else if (data_ != nullptr) {
            buffer_->Unlock();
        }
        if (buffer_ != nullptr)
            buffer_->Release();
    }
    FrameMap(const FrameMap&) = delete;
    FrameMap& operator=(const FrameMap&) = delete;

    HRESULT Lock(int32_t defaultStride, uint32_t height)
    {
        if (FAILED(hr_))
            return hr_;
        if (SUCCEEDED(buffer_->QueryInterface(IID_PPV_ARGS(&buffer2d_)))) {
            LONG pitch = 0;
            hr_ = buffer2d_->Lock2D(&data_, &pitch);
            pitch_ = pitch;
            if (FAILED(hr_))
                data_ = nullptr;
            return hr_;
        }
        DWORD length = 0;
        hr_ = buffer_->Lock(&data_, nullptr, &length);
        if (FAILED(hr_)) {
            data_ = nullptr;
            return hr_;
        }
        pitch_ = defaultStride < 0 ? -defaultStride : defaultStride;
        length_ = length;
        (void)height;
        return hr_;
    }
    uint8_t* Data() const { return data_; }
    int32_t Pitch() const { return pitch_; }
    // Bytes readable from Data(); 0 when the buffer does not say (2-D buffers).
    uint64_t Length() const { return length_; }

private:
    HRESULT hr_ = S_OK;
    IMFMediaBuffer* buffer_ = nullptr;
    IMF2DBuffer* buffer2d_ = nullptr;
    BYTE* data_ = nullptr;
    int32_t pitch_ = 0;
    uint64_t length_ = 0;
};

}  // namespace Features
