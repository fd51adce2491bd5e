// The runtime stand-in's JPEG encoder behind the VMQVideoENCODE_* calls: one encoder per
// session, frames encoded when they are handed in (the sync point only carries the outcome),
// output appended to the caller's bitstream. Portable: the runtime library forwards its exports
// here with the session it has checked and the frame allocator registered with it.
#pragma once

#include "platform/vmq/vmq_sdk.h"
#include "platform/vmq/vmq_standin_jpeg.h"

namespace VmqStandIn {
namespace Jpeg {

// Largest frame side the encoder takes, so that the caller's w x h x 4 bitstream fits 32 bits.
constexpr uint16_t kMaxSide = 16384;

vmqStatus Query(vmqVideoParam* in, vmqVideoParam* out);
vmqStatus QueryIOSurf(vmqVideoParam* par, vmqFrameAllocRequest* request);
vmqStatus Init(vmqSession session, vmqVideoParam* par, const vmqFrameAllocator* allocator);
vmqStatus Reset(vmqSession session, vmqVideoParam* par);
vmqStatus Close(vmqSession session);
vmqStatus GetVideoParam(vmqSession session, vmqVideoParam* par);
vmqStatus GetEncodeStat(vmqSession session, vmqEncodeStat* stat);
vmqStatus EncodeFrameAsync(vmqSession session, vmqFrameAllocator* allocator, vmqEncodeCtrl* ctrl,
                           vmqFrameSurface* surface, vmqBitstream* bs, vmqSyncPoint* syncp);

// A sync point of an encode: true with its status (the point is then forgotten); false when the
// point is not one of the encoder's.
bool Sync(vmqSession session, vmqSyncPoint syncp, vmqStatus* status);

// The session closes: its encoder and sync points go.
void DropSession(vmqSession session);

void Configure(const VmqStandInJpegBehaviour* behaviour);
void GetRecord(VmqStandInJpegRecord* out);

}  // namespace Jpeg
}  // namespace VmqStandIn
