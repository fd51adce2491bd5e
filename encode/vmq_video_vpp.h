// The media SDK's video processor of one session; each operation forwards to the dispatcher
// function of the same name. The destructor closes the processor.
#pragma once

#include "platform/vmq/vmq_sdk.h"

class VMQVideoVPP {
public:
    explicit VMQVideoVPP(vmqSession session) : session_(session) {}
    virtual ~VMQVideoVPP();
    VMQVideoVPP(const VMQVideoVPP&) = delete;
    VMQVideoVPP& operator=(const VMQVideoVPP&) = delete;

    virtual vmqStatus Query(vmqVideoParam* in, vmqVideoParam* out);
    // request: two records, input then output.
    virtual vmqStatus QueryIOSurf(vmqVideoParam* par, vmqFrameAllocRequest request[2]);
    virtual vmqStatus Init(vmqVideoParam* par);
    virtual vmqStatus Reset(vmqVideoParam* par);
    virtual vmqStatus Close();
    virtual vmqStatus GetVideoParam(vmqVideoParam* par);
    virtual vmqStatus GetVPPStat(vmqVPPStat* stat);
    virtual vmqStatus RunFrameVPPAsync(vmqFrameSurface* in, vmqFrameSurface* out, vmqExtVppAuxData* aux,
                                       vmqSyncPoint* syncp);
    virtual vmqStatus RunFrameVPPAsyncEx(vmqFrameSurface* in, vmqFrameSurface* work, vmqFrameSurface** out,
                                         vmqSyncPoint* syncp);

protected:
    vmqSession session_;
};
