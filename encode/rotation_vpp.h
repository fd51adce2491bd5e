// The video processor with a clockwise rotation by 0, 90, 180 or 270 degrees, asked for with
// the runtime's "ROT " extension buffer.
#pragma once

#include "encode/base_vpp.h"

class CRotationVpp : public CBaseVpp {
public:
    CRotationVpp() = default;
    ~CRotationVpp() override = default;

    HRESULT Init(ID3D11Device* device, const VppFrameInfo& info) override;

private:
    vmqExtVPPRotation rotation_ = {};
};
