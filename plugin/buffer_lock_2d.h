// A lock of one Media Foundation buffer, through IMF2DBuffer when the buffer offers it and as
// a plain buffer otherwise; unlocked when the object goes.
#pragma once

#include <windows.h>
#include <mfobjects.h>
#include <wrl/client.h>

#include <cstdint>

class BufferLock2D {
public:
    explicit BufferLock2D(IMFMediaBuffer* buffer);
    BufferLock2D(const BufferLock2D&) = delete;
    BufferLock2D& operator=(const BufferLock2D&) = delete;
    ~BufferLock2D();

    // A 2-D buffer answers its own scan line 0 and pitch. A plain buffer holds rows of the
    // default stride, bottom-up when it is negative (scan line 0 is then the last row in
    // memory); its rows must lie inside the buffer (MF_E_BUFFERTOOSMALL), and a bottom-up
    // frame needs a row (E_INVALIDARG).
    HRESULT Lock(int32_t defaultStride, uint32_t height, uint8_t*& scanLine0, int32_t& pitch);

private:
    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer_;
    Microsoft::WRL::ComPtr<IMF2DBuffer> buffer2d_;
    bool locked_ = false;
};
