#include "encode/rotation_vpp.h"

HRESULT CRotationVpp::Init(ID3D11Device* device, const VppFrameInfo& info)
{
    Lock guard(lock_);
    // The runtime may hold on to the buffers of a set-up processor: leave them as they are.
    if (initialised_)
        return S_OK;
    algorithms_[0] = VMQ_EXTBUFF_VPP_ROTATION;
    doUse_ = vmqExtVPPDoUse{};
    doUse_.Header = {VMQ_EXTBUFF_VPP_DOUSE, sizeof(vmqExtVPPDoUse)};
    doUse_.NumAlg = 1;
    doUse_.AlgList = algorithms_;
    rotation_ = vmqExtVPPRotation{};
    rotation_.Header = {VMQ_EXTBUFF_VPP_ROTATION, sizeof(vmqExtVPPRotation)};
    rotation_.Angle = uint16_t(info.angle);
    extBuffers_[0] = &doUse_.Header;
    extBuffers_[1] = &rotation_.Header;
    params_.ExtParam = extBuffers_;
    params_.NumExtParam = 2;
    const VppFrameInfo copy = info;
    return CBaseVpp::Init(device, copy);
}
