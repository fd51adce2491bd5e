/*
 * Adapts a video processor class to the StreamProcessor interface through one template, and picks
 * that class from the requested kind. Init resolves the device and passes the frame description
 * on; Process and Close forward to the wrapped processor.
 */
#include "plugin/stream_vpp.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <new>

#include "encode/base_vpp.h"
#include "encode/rotation_vpp.h"
#include "platform/d3d11/video_device.h"
#include "base/trace.h"

using Microsoft::WRL::ComPtr;

namespace {

template <class Vpp>
class VppStreamProcessor final : public StreamProcessor {
public:
    HRESULT Init(ID3D11Device* device, const ConversionRequest& info) override
    {
        // The transform's device may lack the video device; the processor then runs on it
        // through the video layer.
        ComPtr<ID3D11Device> video;
        // With a null device the lookup is skipped and the processor's Init receives null.
        if (device != nullptr) {
            const HRESULT hr = VideoCapableDevice(device, &video);
            if (FAILED(hr)) {
                Trace::Write(Trace::kWarning, 0, "VPP: no video device on the transform's device 0x%08lx",
                             static_cast<unsigned long>(hr));
                return hr;
            }
        }
        // The values are positional, so their order must follow the fields of VppFrameInfo.
        const VppFrameInfo frame = {info.inputWidth,  info.inputHeight,  info.inputFourCC, info.angle,
                                    info.outputWidth, info.outputHeight, info.outputFourCC};
        return vpp_.Init(video.Get(), frame);
    }
    HRESULT Process(IMFMediaBuffer* input, IMFMediaBuffer* output) override { return vpp_.Process(input, output); }
    void Close() override { vpp_.Close(); }

private:
    Vpp vpp_;
};

// Stops the build when the two sizes drift apart; the order of fields is not compared.
static_assert(sizeof(ConversionRequest) == sizeof(VppFrameInfo), "one record, two names");

}  // namespace

std::unique_ptr<StreamProcessor> MakeVppStreamProcessor(StreamProcessorKind kind)
{
    // A null result means another kind or a failed allocation, since nothrow new returns null.
    if (kind == StreamProcessorKind::Rotation)
        return std::unique_ptr<StreamProcessor>(new (std::nothrow) VppStreamProcessor<CRotationVpp>());
    if (kind == StreamProcessorKind::Copy)
        return std::unique_ptr<StreamProcessor>(new (std::nothrow) VppStreamProcessor<CBaseVpp>());
    return nullptr;
}
