#include "encode/vmq_video_session.h"

VMQVideoSession::~VMQVideoSession()
{
    if (session_)
        VMQClose(session_);
}

vmqStatus VMQVideoSession::Init(vmqIMPL impl, vmqVersion* version) { return VMQInit(impl, version, &session_); }

vmqStatus VMQVideoSession::InitEx(vmqInitParam par) { return VMQInitEx(par, &session_); }

vmqStatus VMQVideoSession::Close()
{
    vmqStatus st = VMQClose(session_);
    session_ = nullptr;
    return st;
}

vmqStatus VMQVideoSession::QueryIMPL(vmqIMPL* impl) { return VMQQueryIMPL(session_, impl); }

vmqStatus VMQVideoSession::QueryVersion(vmqVersion* version) { return VMQQueryVersion(session_, version); }

vmqStatus VMQVideoSession::JoinSession(vmqSession child) { return VMQJoinSession(session_, child); }

vmqStatus VMQVideoSession::DisjoinSession() { return VMQDisjoinSession(session_); }

vmqStatus VMQVideoSession::CloneSession(vmqSession* clone) { return VMQCloneSession(session_, clone); }

vmqStatus VMQVideoSession::SetPriority(vmqPriority priority) { return VMQSetPriority(session_, priority); }

vmqStatus VMQVideoSession::GetPriority(vmqPriority* priority) { return VMQGetPriority(session_, priority); }

vmqStatus VMQVideoSession::SetBufferAllocator(vmqBufferAllocator* allocator)
{
    return VMQVideoCORE_SetBufferAllocator(session_, allocator);
}

vmqStatus VMQVideoSession::SetFrameAllocator(vmqFrameAllocator* allocator)
{
    return VMQVideoCORE_SetFrameAllocator(session_, allocator);
}

vmqStatus VMQVideoSession::SetHandle(vmqHandleType type, vmqHDL hdl) { return VMQVideoCORE_SetHandle(session_, type, hdl); }

vmqStatus VMQVideoSession::GetHandle(vmqHandleType type, vmqHDL* hdl) { return VMQVideoCORE_GetHandle(session_, type, hdl); }

vmqStatus VMQVideoSession::SyncOperation(vmqSyncPoint syncp, uint32_t wait)
{
    return VMQVideoCORE_SyncOperation(session_, syncp, wait);
}

vmqStatus VMQVideoSession::DoWork() { return VMQDoWork(session_); }
