// One media buffer of a frame mapped for the CPU: a 2-D buffer answers its own first scan
// line, pitch and (where it can) the memory it lies in; a plain buffer holds rows of the media
// type's default stride, bottom-up when that is negative. The frame's rows are checked against
// that memory before anyone reads or writes them.
#pragma once

#include <windows.h>
#include <mfobjects.h>
#include <wrl/client.h>

#include <cstdint>

#include "plugin/pixel/pixel.h"

class FrameMapping {
public:
    explicit FrameMapping(IMFMediaBuffer* buffer) : buffer_(buffer) {}
    FrameMapping(const FrameMapping&) = delete;
    FrameMapping& operator=(const FrameMapping&) = delete;
    ~FrameMapping() { Unlock(); }

    // rows rows of rowBytes bytes; height: the luma rows, which place a bottom-up plain
    // frame's first scan line. MF_E_BUFFERTOOSMALL when the rows do not lie inside the buffer.
    HRESULT Lock(int32_t defaultStride, uint32_t height, uint32_t rowBytes, uint32_t rows);
    void Unlock();

    uint8_t* ScanLine0() const { return scanLine0_; }
    int32_t Pitch() const { return pitch_; }
    PixelBuffer Extent() const { return extent_; }

private:
    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer_;
    Microsoft::WRL::ComPtr<IMF2DBuffer> buffer2d_;
    bool locked_ = false;
    uint8_t* scanLine0_ = nullptr;
    int32_t pitch_ = 0;
    PixelBuffer extent_ = {nullptr, 0};
};
