/*
 * Passes each call, with the session handle given at construction, straight to the dispatcher and
 * hands its status back unchanged. The handle is the one thing kept here, so whether an operation
 * may run before Init or after Close is left for the dispatcher to answer.
 */
#include "encode/vmq_video_vpp.h"

// Runs even when Close was called before, and drops the status. The session has to outlive this
// object, because its handle is used here.
VMQVideoVPP::~VMQVideoVPP() { VMQVideoVPP_Close(session_); }

vmqStatus VMQVideoVPP::Query(vmqVideoParam* in, vmqVideoParam* out) { return VMQVideoVPP_Query(session_, in, out); }

vmqStatus VMQVideoVPP::QueryIOSurf(vmqVideoParam* par, vmqFrameAllocRequest request[2])
{
    return VMQVideoVPP_QueryIOSurf(session_, par, request);
}

vmqStatus VMQVideoVPP::Init(vmqVideoParam* par) { return VMQVideoVPP_Init(session_, par); }

vmqStatus VMQVideoVPP::Reset(vmqVideoParam* par) { return VMQVideoVPP_Reset(session_, par); }

vmqStatus VMQVideoVPP::Close() { return VMQVideoVPP_Close(session_); }

vmqStatus VMQVideoVPP::GetVideoParam(vmqVideoParam* par) { return VMQVideoVPP_GetVideoParam(session_, par); }

vmqStatus VMQVideoVPP::GetVPPStat(vmqVPPStat* stat) { return VMQVideoVPP_GetVPPStat(session_, stat); }

vmqStatus VMQVideoVPP::RunFrameVPPAsync(vmqFrameSurface* in, vmqFrameSurface* out, vmqExtVppAuxData* aux,
                                        vmqSyncPoint* syncp)
{
    return VMQVideoVPP_RunFrameVPPAsync(session_, in, out, aux, syncp);
}

vmqStatus VMQVideoVPP::RunFrameVPPAsyncEx(vmqFrameSurface* in, vmqFrameSurface* work, vmqFrameSurface** out,
                                          vmqSyncPoint* syncp)
{
    return VMQVideoVPP_RunFrameVPPAsyncEx(session_, in, work, out, syncp);
}
