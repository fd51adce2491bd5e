// The frame work of the runtime stand-in's video processor. Frames in system memory are
// reached through their plane pointers or the registered allocator's lock, and processed by
// the pixel kernels; frames in video memory are reached through the allocator's get-handle
// and processed by the Direct3D 11 video processor of the device the session was given.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include "platform/vmq/vmq_sdk.h"

namespace VmqStandIn {

// Checks a VPP parameter record; angle receives the rotation its extension buffers ask for.
vmqStatus CheckVppParams(const vmqVideoParam* par, uint32_t* angle);

// A device that can run the VPP on video memory: 0, or why not.
vmqStatus CheckVideoDevice(vmqHDL device);

class VppFrames {
public:
    VppFrames(const vmqVideoParam& par, uint32_t angle) : par_(par), angle_(angle) {}
    VppFrames(const VppFrames&) = delete;
    VppFrames& operator=(const VppFrames&) = delete;

    // One frame from in to out; device is the session's Direct3D 11 device or null.
    vmqStatus Run(vmqFrameAllocator* allocator, vmqHDL device, vmqFrameSurface* in, vmqFrameSurface* out);

private:
    vmqStatus RunInMemory(vmqFrameAllocator* allocator, vmqFrameSurface* in, vmqFrameSurface* out);
    vmqStatus RunOnDevice(vmqFrameAllocator* allocator, ID3D11Device* device, vmqFrameSurface* in,
                          vmqFrameSurface* out);
    vmqStatus MakeProcessor(ID3D11Device* device);

    const vmqVideoParam par_;
    const uint32_t angle_;
    // Made at the first frame in video memory, for the device of that frame.
    ID3D11Device* processorDevice_ = nullptr;
    Microsoft::WRL::ComPtr<ID3D11VideoDevice> videoDevice_;
    Microsoft::WRL::ComPtr<ID3D11VideoContext> videoContext_;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessorEnumerator> enumerator_;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessor> processor_;
};

}  // namespace VmqStandIn
