// Every SDK call other than opening, closing and cloning a session: the runtime's entry of the
// session's handle is called with the runtime's own session in place of the caller's. A null
// session or a missing entry gives -6.
#include "encode/vmq_disp_handle.h"

namespace {

enum class Table { Video, ByImplementation, Audio };

template <typename... Args>
vmqStatus Forward(vmqSession session, uint32_t entry, Table table, Args... args)
{
    auto* handle = reinterpret_cast<VMQ_DISP_HANDLE*>(session);
    if (!handle)
        return VMQ_ERR_INVALID_HANDLE;
    bool audio = table == Table::Audio ||
                 (table == Table::ByImplementation && (handle->implementation & VMQ_IMPL_AUDIO) != 0);
    VMQFunctionPtr p = audio ? handle->audioTable[entry] : handle->videoTable[entry];
    if (!p)
        return VMQ_ERR_INVALID_HANDLE;
    using Fn = vmqStatus (*)(vmqSession, Args...);
    return reinterpret_cast<Fn>(p)(handle->session, args...);
}

constexpr Table kBoth = Table::ByImplementation;
constexpr Table kVideo = Table::Video;

}  // namespace

VMQ_EXTERN_C vmqStatus VMQQueryIMPL(vmqSession session, vmqIMPL* impl)
{
    return Forward(session, VMQ::kEntryQueryIMPL, kBoth, impl);
}

VMQ_EXTERN_C vmqStatus VMQQueryVersion(vmqSession session, vmqVersion* version)
{
    return Forward(session, VMQ::kEntryQueryVersion, kBoth, version);
}

VMQ_EXTERN_C vmqStatus VMQJoinSession(vmqSession session, vmqSession child)
{
    auto* parent = reinterpret_cast<VMQ_DISP_HANDLE*>(session);
    auto* second = reinterpret_cast<VMQ_DISP_HANDLE*>(child);
    if (!parent || !second || parent->requestedVersion != second->requestedVersion)
        return VMQ_ERR_INVALID_HANDLE;
    return Forward(session, VMQ::kEntryJoinSession, kBoth, second->session);
}

VMQ_EXTERN_C vmqStatus VMQDisjoinSession(vmqSession session)
{
    return Forward(session, VMQ::kEntryDisjoinSession, kBoth);
}

VMQ_EXTERN_C vmqStatus VMQSetPriority(vmqSession session, vmqPriority priority)
{
    return Forward(session, VMQ::kEntrySetPriority, kBoth, priority);
}

VMQ_EXTERN_C vmqStatus VMQGetPriority(vmqSession session, vmqPriority* priority)
{
    return Forward(session, VMQ::kEntryGetPriority, kBoth, priority);
}

VMQ_EXTERN_C vmqStatus VMQDoWork(vmqSession session) { return Forward(session, VMQ::kEntryDoWork, kVideo); }

VMQ_EXTERN_C vmqStatus VMQVideoCORE_SetBufferAllocator(vmqSession session, vmqBufferAllocator* allocator)
{
    return Forward(session, VMQ::kEntrySetBufferAllocator, kVideo, allocator);
}

VMQ_EXTERN_C vmqStatus VMQVideoCORE_SetFrameAllocator(vmqSession session, vmqFrameAllocator* allocator)
{
    return Forward(session, VMQ::kEntrySetFrameAllocator, kVideo, allocator);
}

VMQ_EXTERN_C vmqStatus VMQVideoCORE_SetHandle(vmqSession session, vmqHandleType type, vmqHDL hdl)
{
    return Forward(session, VMQ::kEntrySetHandle, kVideo, type, hdl);
}

VMQ_EXTERN_C vmqStatus VMQVideoCORE_GetHandle(vmqSession session, vmqHandleType type, vmqHDL* hdl)
{
    return Forward(session, VMQ::kEntryGetHandle, kVideo, type, hdl);
}

VMQ_EXTERN_C vmqStatus VMQVideoCORE_SyncOperation(vmqSession session, vmqSyncPoint syncp, uint32_t wait)
{
    return Forward(session, VMQ::kEntrySyncOperation, kVideo, syncp, wait);
}

VMQ_EXTERN_C vmqStatus VMQVideoENCODE_Query(vmqSession session, vmqVideoParam* in, vmqVideoParam* out)
{
    return Forward(session, VMQ::kEntryEncodeQuery, kVideo, in, out);
}

VMQ_EXTERN_C vmqStatus VMQVideoENCODE_QueryIOSurf(vmqSession session, vmqVideoParam* par, vmqFrameAllocRequest* request)
{
    return Forward(session, VMQ::kEntryEncodeQueryIOSurf, kVideo, par, request);
}

VMQ_EXTERN_C vmqStatus VMQVideoENCODE_Init(vmqSession session, vmqVideoParam* par)
{
    return Forward(session, VMQ::kEntryEncodeInit, kVideo, par);
}

VMQ_EXTERN_C vmqStatus VMQVideoENCODE_Reset(vmqSession session, vmqVideoParam* par)
{
    return Forward(session, VMQ::kEntryEncodeReset, kVideo, par);
}

VMQ_EXTERN_C vmqStatus VMQVideoENCODE_Close(vmqSession session)
{
    return Forward(session, VMQ::kEntryEncodeClose, kVideo);
}

VMQ_EXTERN_C vmqStatus VMQVideoENCODE_GetVideoParam(vmqSession session, vmqVideoParam* par)
{
    return Forward(session, VMQ::kEntryEncodeGetVideoParam, kVideo, par);
}

VMQ_EXTERN_C vmqStatus VMQVideoENCODE_GetEncodeStat(vmqSession session, vmqEncodeStat* stat)
{
    return Forward(session, VMQ::kEntryEncodeGetEncodeStat, kVideo, stat);
}

VMQ_EXTERN_C vmqStatus VMQVideoENCODE_EncodeFrameAsync(vmqSession session, vmqEncodeCtrl* ctrl,
                                                       vmqFrameSurface* surface, vmqBitstream* bs,
                                                       vmqSyncPoint* syncp)
{
    return Forward(session, VMQ::kEntryEncodeFrameAsync, kVideo, ctrl, surface, bs, syncp);
}

VMQ_EXTERN_C vmqStatus VMQVideoVPP_Query(vmqSession session, vmqVideoParam* in, vmqVideoParam* out)
{
    return Forward(session, VMQ::kEntryVppQuery, kVideo, in, out);
}

VMQ_EXTERN_C vmqStatus VMQVideoVPP_QueryIOSurf(vmqSession session, vmqVideoParam* par, vmqFrameAllocRequest* request)
{
    return Forward(session, VMQ::kEntryVppQueryIOSurf, kVideo, par, request);
}

VMQ_EXTERN_C vmqStatus VMQVideoVPP_Init(vmqSession session, vmqVideoParam* par)
{
    return Forward(session, VMQ::kEntryVppInit, kVideo, par);
}

VMQ_EXTERN_C vmqStatus VMQVideoVPP_Reset(vmqSession session, vmqVideoParam* par)
{
    return Forward(session, VMQ::kEntryVppReset, kVideo, par);
}

VMQ_EXTERN_C vmqStatus VMQVideoVPP_Close(vmqSession session) { return Forward(session, VMQ::kEntryVppClose, kVideo); }

VMQ_EXTERN_C vmqStatus VMQVideoVPP_GetVideoParam(vmqSession session, vmqVideoParam* par)
{
    return Forward(session, VMQ::kEntryVppGetVideoParam, kVideo, par);
}

VMQ_EXTERN_C vmqStatus VMQVideoVPP_GetVPPStat(vmqSession session, vmqVPPStat* stat)
{
    return Forward(session, VMQ::kEntryVppGetVPPStat, kVideo, stat);
}

VMQ_EXTERN_C vmqStatus VMQVideoVPP_RunFrameVPPAsync(vmqSession session, vmqFrameSurface* in, vmqFrameSurface* out,
                                                    vmqExtVppAuxData* aux, vmqSyncPoint* syncp)
{
    return Forward(session, VMQ::kEntryVppRunFrameAsync, kVideo, in, out, aux, syncp);
}

VMQ_EXTERN_C vmqStatus VMQVideoVPP_RunFrameVPPAsyncEx(vmqSession session, vmqFrameSurface* in, vmqFrameSurface* work,
                                                      vmqFrameSurface** out, vmqSyncPoint* syncp)
{
    return Forward(session, VMQ::kEntryVppRunFrameAsyncEx, kVideo, in, work, out, syncp);
}

VMQ_EXTERN_C vmqStatus VMQVideoUSER_Unregister(vmqSession session, uint32_t type)
{
    return Forward(session, VMQ::kEntryUserUnregister, kVideo, type);
}

VMQ_EXTERN_C vmqStatus VMQAudioUSER_Unregister(vmqSession session, uint32_t type)
{
    return Forward(session, VMQ::kAudioEntryUserUnregister, Table::Audio, type);
}
