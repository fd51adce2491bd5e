// Frame allocators handed to the media SDK runtime: the C callback tables the runtime calls,
// the classes behind them and the bookkeeping they share.
//
// A VMQFrameAllocator embeds the runtime's frame table right after its virtual-table pointer
// with itself as the table's context; the address of the embedded table is what a caller
// registers with a session and calls through. Every callback of the tables forwards to the
// virtual operation of the context object (a null context answers -4).
#pragma once

#include <cstdint>
#include <list>

#include "platform/vmq/vmq_sdk.h"

// Base of the initialisation parameters; Init tells the concrete kind at run time.
class vmqAllocatorParams {
public:
    virtual ~vmqAllocatorParams() = default;
};

// Tagged memory id: an id with bit 63 set is the address of this pair (bit 63 cleared), which
// carries the id itself and how the frame is locked. An untagged id locks with mode 0.
struct VmqTaggedMemId {
    uint64_t memId;
    uint8_t lockMode;
};

enum : uint8_t {
    kLockReadWrite = 0,  // lock fetches the frame, unlock writes it back
    kLockRead = 2,       // lock fetches, unlock writes nothing back
    kLockWrite = 4,      // lock does not fetch, unlock writes back
};

constexpr uint64_t kTaggedMemIdBit = uint64_t{1} << 63;

inline vmqMemId TagMemId(VmqTaggedMemId* pair)
{
    return reinterpret_cast<vmqMemId>(reinterpret_cast<uintptr_t>(pair) | kTaggedMemIdBit);
}

// The id a tagged id points to, or the id itself; mode receives the lock mode.
inline uint64_t ResolveMemId(vmqMemId mid, uint8_t* mode)
{
    const uint64_t value = reinterpret_cast<uintptr_t>(mid);
    if ((value & kTaggedMemIdBit) == 0) {
        if (mode != nullptr)
            *mode = kLockReadWrite;
        return value;
    }
    const auto* pair = reinterpret_cast<const VmqTaggedMemId*>(static_cast<uintptr_t>(value & ~kTaggedMemIdBit));
    if (mode != nullptr)
        *mode = pair->lockMode;
    return pair->memId;
}

// Fills any slot of a table whose operation is not offered: -3 whatever it is given.
template <typename... Args>
vmqStatus UnsupportedCallback(void*, Args...)
{
    return VMQ_ERR_UNSUPPORTED;
}

// Get-handle for frames whose memory id is already the handle (a texture of the caller's own):
// the pair receives the id and 0.
vmqStatus PassThroughHandleCallback(void* context, vmqMemId mid, vmqHDLPair* handle);

class VMQFrameAllocator : public vmqFrameAllocator {
public:
    VMQFrameAllocator();
    virtual ~VMQFrameAllocator() = default;
    VMQFrameAllocator(const VMQFrameAllocator&) = delete;
    VMQFrameAllocator& operator=(const VMQFrameAllocator&) = delete;

    virtual vmqStatus Init(vmqAllocatorParams* params) = 0;
    virtual vmqStatus Close() = 0;
    virtual vmqStatus AllocateFrames(vmqFrameAllocRequest* request, vmqFrameAllocResponse* response) = 0;
    virtual vmqStatus MapFrame(vmqMemId mid, vmqFrameData* data) = 0;
    virtual vmqStatus UnmapFrame(vmqMemId mid, vmqFrameData* data) = 0;
    virtual vmqStatus GetFrameHandle(vmqMemId mid, vmqHDLPair* handle) = 0;
    virtual vmqStatus ReleaseFrames(vmqFrameAllocResponse* response) = 0;

    // The table to register with a session.
    vmqFrameAllocator* Table() { return this; }
};

class VMQBufferAllocator : public vmqBufferAllocator {
public:
    VMQBufferAllocator();
    virtual ~VMQBufferAllocator() = default;
    VMQBufferAllocator(const VMQBufferAllocator&) = delete;
    VMQBufferAllocator& operator=(const VMQBufferAllocator&) = delete;

    virtual vmqStatus AllocateBuffer(uint32_t bytes, uint16_t type, vmqMemId* mid) = 0;
    virtual vmqStatus MapBuffer(vmqMemId mid, uint8_t** pointer) = 0;
    virtual vmqStatus UnmapBuffer(vmqMemId mid) = 0;
    virtual vmqStatus FreeBuffer(vmqMemId mid) = 0;

    vmqBufferAllocator* Table() { return this; }
};

// Which allocations are live, and one shared allocation handed out several times (requests
// for external frames of the fourth requester).
class BaseFrameAllocator : public VMQFrameAllocator {
public:
    ~BaseFrameAllocator() override = default;

    vmqStatus Init(vmqAllocatorParams* params) override = 0;
    vmqStatus Close() override;
    vmqStatus AllocateFrames(vmqFrameAllocRequest* request, vmqFrameAllocResponse* response) override;
    vmqStatus MapFrame(vmqMemId mid, vmqFrameData* data) override = 0;
    vmqStatus UnmapFrame(vmqMemId mid, vmqFrameData* data) override = 0;
    vmqStatus GetFrameHandle(vmqMemId mid, vmqHDLPair* handle) override = 0;
    vmqStatus ReleaseFrames(vmqFrameAllocResponse* response) override;
    virtual bool ResponsesMatch(const vmqFrameAllocResponse* a, const vmqFrameAllocResponse* b);
    virtual vmqStatus ValidateRequestType(const vmqFrameAllocRequest* request);
    virtual vmqStatus FreeResponseMemory(vmqFrameAllocResponse* response) = 0;
    virtual vmqStatus AllocateResponseMemory(vmqFrameAllocRequest* request, vmqFrameAllocResponse* response) = 0;

    size_t LiveResponseCount() const { return liveResponses_.size(); }
    uint32_t SharedUseCount() const { return sharedUseCount_; }

protected:
    BaseFrameAllocator() = default;

private:
    std::list<vmqFrameAllocResponse> liveResponses_;
    uint32_t sharedUseCount_ = 0;
    vmqFrameAllocResponse sharedResponse_ = {};
    uint16_t sharedRequesterBits_ = 0;
};
