// A media SDK session opened through the dispatcher; each operation forwards to the dispatcher
// function of the same name. The destructor closes a session that is still open.
#pragma once

#include "platform/vmq/vmq_sdk.h"

class VMQVideoSession {
public:
    VMQVideoSession() = default;
    virtual ~VMQVideoSession();
    VMQVideoSession(const VMQVideoSession&) = delete;
    VMQVideoSession& operator=(const VMQVideoSession&) = delete;

    virtual vmqStatus Init(vmqIMPL impl, vmqVersion* version);
    virtual vmqStatus InitEx(vmqInitParam par);
    virtual vmqStatus Close();
    virtual vmqStatus QueryIMPL(vmqIMPL* impl);
    virtual vmqStatus QueryVersion(vmqVersion* version);
    virtual vmqStatus JoinSession(vmqSession child);
    virtual vmqStatus DisjoinSession();
    virtual vmqStatus CloneSession(vmqSession* clone);
    virtual vmqStatus SetPriority(vmqPriority priority);
    virtual vmqStatus GetPriority(vmqPriority* priority);
    virtual vmqStatus SetBufferAllocator(vmqBufferAllocator* allocator);
    virtual vmqStatus SetFrameAllocator(vmqFrameAllocator* allocator);
    virtual vmqStatus SetHandle(vmqHandleType type, vmqHDL hdl);
    virtual vmqStatus GetHandle(vmqHandleType type, vmqHDL* hdl);
    virtual vmqStatus SyncOperation(vmqSyncPoint syncp, uint32_t wait);
    virtual vmqStatus DoWork();
    virtual operator vmqSession() { return session_; }

protected:
    vmqSession session_ = nullptr;
};
