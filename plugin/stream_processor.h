// The video processors a stream runs its frames through: one that rotates, one that copies,
// converts and resizes. The streams see them only through this interface; the module installs
// the factory that makes the media SDK's processors. Without a factory a stream has none, so
// rotation takes the software road and custom conversions stay off.
#pragma once

#include <windows.h>
#include <mfobjects.h>

#include <cstdint>
#include <memory>

struct ID3D11Device;

// Frame description of a processor set-up, seven little-endian words; as the stream's
// conversion request the angle word is 0. FourCCs are "NV12" or "YUY2".
struct ConversionRequest {
    uint32_t inputWidth;
    uint32_t inputHeight;
    uint32_t inputFourCC;
    uint32_t angle;  // degrees clockwise
    uint32_t outputWidth;
    uint32_t outputHeight;
    uint32_t outputFourCC;

    bool operator==(const ConversionRequest& o) const
    {
        return inputWidth == o.inputWidth && inputHeight == o.inputHeight && inputFourCC == o.inputFourCC &&
               angle == o.angle && outputWidth == o.outputWidth && outputHeight == o.outputHeight &&
               outputFourCC == o.outputFourCC;
    }
    bool operator!=(const ConversionRequest& o) const { return !(*this == o); }
};
static_assert(sizeof(ConversionRequest) == 28, "seven words");

class StreamProcessor {
public:
    virtual ~StreamProcessor() = default;
    // device: the transform's device, or null. A set-up processor keeps its set-up until Close.
    virtual HRESULT Init(ID3D11Device* device, const ConversionRequest& info) = 0;
    virtual HRESULT Process(IMFMediaBuffer* input, IMFMediaBuffer* output) = 0;
    virtual void Close() = 0;
};

enum class StreamProcessorKind { Rotation, Copy };

// Null result: no processor of that kind. Installed once when the module loads.
using StreamProcessorFactory = std::unique_ptr<StreamProcessor> (*)(StreamProcessorKind kind);
void SetStreamProcessorFactory(StreamProcessorFactory factory);
std::unique_ptr<StreamProcessor> MakeStreamProcessor(StreamProcessorKind kind);
