// Software pixel conversion and quarter-turn rotation of frames in system memory: the fallback of
// the rotation road and the YUY2 feed of the thumbnail and low-light roads.
//
// Frames are given by their top row and a signed pitch (negative for bottom-up memory; an NV12 UV
// plane follows height rows further on, in the direction of the pitch), plus the buffer each lies
// in. Every row is checked against its buffer before anything is written.
//
// Results: S_OK (also for an empty frame, which writes nothing); E_POINTER for a null frame
// pointer; E_INVALIDARG when a size is outside what the function takes, a pitch is shorter than a
// row, or a frame does not lie inside its buffer. Nothing is written unless the result is S_OK.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/pixel/pixel_buffer.h"

// YUY2 to NV12: luma from every pixel; chroma from the even source rows only (ceil(height / 2)
// rows, no averaging), one U V pair per source pixel pair; an odd last pixel gets no chroma pair.
// The source rows hold 2 x width bytes, the destination rows width bytes.
PixelResult ConvertYuy2ToNv12(std::uint8_t* destination, std::int32_t destinationPitch, const std::uint8_t* source,
                              std::int32_t sourcePitch, std::uint32_t width, std::uint32_t height,
                              PixelBuffer destinationBuffer, PixelBuffer sourceBuffer);

// NV12 a quarter turn clockwise: the destination is sourceHeight wide and sourceWidth high,
// destination row i byte j = source row (sourceHeight - 1 - j) byte i; chroma pairs move the same way.
// Width and height must be even.
PixelResult RotateNv12Clockwise(std::uint8_t* destination, std::int32_t destinationPitch, const std::uint8_t* source,
                                std::int32_t sourcePitch, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                                PixelBuffer destinationBuffer, PixelBuffer sourceBuffer);

// YUY2 a quarter turn clockwise: destination row x pixel j takes the luma of source row
// (sourceHeight - 1 - j) pixel x; the destination pair j, j + 1 shares (U + U' + 1) / 2 and
// (V + V' + 1) / 2 of source rows sourceHeight - 1 - j and sourceHeight - 2 - j. Width and height
// must be even.
PixelResult RotateYuy2Clockwise(std::uint8_t* destination, std::int32_t destinationPitch, const std::uint8_t* source,
                                std::int32_t sourcePitch, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                                PixelBuffer destinationBuffer, PixelBuffer sourceBuffer);

// The same kernels for a caller that has checked its planes itself (the video processor of the
// media SDK stand-in, whose frames carry their own plane pointers): nothing here checks a
// bound. A quarter turn clockwise of a plane of `width` x `height` samples of 1 byte (luma) or
// 2 bytes (NV12 chroma pairs), or of YUY2 pixels (even width and height).
void RotatePlaneClockwise(std::uint8_t* destination, std::int64_t destinationPitch, const std::uint8_t* source,
                          std::int64_t sourcePitch, std::uint32_t width, std::uint32_t height, unsigned sampleBytes);
void RotateYuy2PlaneClockwise(std::uint8_t* destination, std::int64_t destinationPitch, const std::uint8_t* source,
                              std::int64_t sourcePitch, std::uint32_t width, std::uint32_t height);
// One YUY2 row of `width` pixels into its luma bytes and, when chroma is not null, its
// width / 2 U V pairs.
void SplitYuy2Row(const std::uint8_t* source, std::uint8_t* luma, std::uint8_t* chroma, std::size_t width);
