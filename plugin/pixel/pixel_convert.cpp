#include "plugin/pixel/pixel_convert.h"

#include "plugin/pixel/pixel_kernels.h"

PixelResult ConvertYuy2ToNv12(std::uint8_t* destination, std::int32_t destinationPitch, const std::uint8_t* source,
                              std::int32_t sourcePitch, std::uint32_t width, std::uint32_t height,
                              PixelBuffer destinationBuffer, PixelBuffer sourceBuffer)
{
    if (destination == nullptr || source == nullptr)
        return kPixelPointer;
    if (width == 0 || height == 0)
        return kPixelOk;
    const std::uint64_t chromaRows = (std::uint64_t{height} + 1) / 2;
    if (!RowsInsideBuffer(sourceBuffer, source, sourcePitch, height, 2ull * width) ||
        !RowsInsideBuffer(destinationBuffer, destination, destinationPitch, height + chromaRows, width))
        return kPixelInvalidArg;

    // Chroma row r comes from source row 2r; odd rows give luma only.
    const PixelKernels& k = ActivePixelKernels();
    std::uint8_t* chroma = RowAt(destination, destinationPitch, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* chromaRow = (y % 2 == 0) ? RowAt(chroma, destinationPitch, y / 2) : nullptr;
        k.yuy2Split(RowAt(source, sourcePitch, y), RowAt(destination, destinationPitch, y), chromaRow, width);
    }
    return kPixelOk;
}

PixelResult RotateNv12Clockwise(std::uint8_t* destination, std::int32_t destinationPitch, const std::uint8_t* source,
                                std::int32_t sourcePitch, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                                PixelBuffer destinationBuffer, PixelBuffer sourceBuffer)
{
    if (destination == nullptr || source == nullptr)
        return kPixelPointer;
    if (sourceWidth == 0 || sourceHeight == 0)
        return kPixelOk;
    if ((sourceWidth | sourceHeight) & 1u)
        return kPixelInvalidArg;
    const std::uint64_t w = sourceWidth;
    const std::uint64_t h = sourceHeight;
    if (!RowsInsideBuffer(sourceBuffer, source, sourcePitch, h + h / 2, w) ||
        !RowsInsideBuffer(destinationBuffer, destination, destinationPitch, w + w / 2, h))
        return kPixelInvalidArg;

    const PixelKernels& k = ActivePixelKernels();
    k.rotate8(destination, destinationPitch, source, sourcePitch, sourceWidth, sourceHeight);
    k.rotate16(RowAt(destination, destinationPitch, w), destinationPitch, RowAt(source, sourcePitch, h), sourcePitch,
               sourceWidth / 2, sourceHeight / 2);
    return kPixelOk;
}

PixelResult RotateYuy2Clockwise(std::uint8_t* destination, std::int32_t destinationPitch, const std::uint8_t* source,
                                std::int32_t sourcePitch, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                                PixelBuffer destinationBuffer, PixelBuffer sourceBuffer)
{
    if (destination == nullptr || source == nullptr)
        return kPixelPointer;
    if (sourceWidth == 0 || sourceHeight == 0)
        return kPixelOk;
    if ((sourceWidth | sourceHeight) & 1u)
        return kPixelInvalidArg;
    if (!RowsInsideBuffer(sourceBuffer, source, sourcePitch, sourceHeight, 2ull * sourceWidth) ||
        !RowsInsideBuffer(destinationBuffer, destination, destinationPitch, sourceWidth, 2ull * sourceHeight))
        return kPixelInvalidArg;

    ActivePixelKernels().rotateYuy2(destination, destinationPitch, source, sourcePitch, sourceWidth, sourceHeight);
    return kPixelOk;
}

void RotatePlaneClockwise(std::uint8_t* destination, std::int64_t destinationPitch, const std::uint8_t* source,
                          std::int64_t sourcePitch, std::uint32_t width, std::uint32_t height, unsigned sampleBytes)
{
    const PixelKernels& k = ActivePixelKernels();
    (sampleBytes == 2 ? k.rotate16 : k.rotate8)(destination, destinationPitch, source, sourcePitch, width, height);
}

void RotateYuy2PlaneClockwise(std::uint8_t* destination, std::int64_t destinationPitch, const std::uint8_t* source,
                              std::int64_t sourcePitch, std::uint32_t width, std::uint32_t height)
{
    ActivePixelKernels().rotateYuy2(destination, destinationPitch, source, sourcePitch, width, height);
}

void SplitYuy2Row(const std::uint8_t* source, std::uint8_t* luma, std::uint8_t* chroma, std::size_t width)
{
    ActivePixelKernels().yuy2Split(source, luma, chroma, width);
}
