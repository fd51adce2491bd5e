// Frame helpers that the files of the stream base share.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstdint>

namespace StreamFrames {

inline bool FrameSizeOf(IMFMediaType* type, uint32_t* width, uint32_t* height)
{
    UINT64 packed = 0;
    if (type == nullptr || FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &packed)))
        return false;
    *width = static_cast<uint32_t>(packed >> 32);
    *height = static_cast<uint32_t>(packed);
    return true;
}

// Frame bytes of a YUY2 or NV12 frame, in 64 bits.
inline uint64_t FrameBytes(uint32_t width, uint32_t height, bool yuy2)
{
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    return yuy2 ? pixels * 2 : pixels * 3 / 2;
}

}  // namespace StreamFrames
