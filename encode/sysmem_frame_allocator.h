// Frames in plain memory. Each frame is one block of a buffer allocator: a 96-byte frame header
// ("FRME" and the request's frame description), then the planes, with width and height rounded
// up to multiples of 32.
#pragma once

#include "encode/frame_allocator.h"

// Blocks of zero-filled memory. A memory id is the block's address: a 32-byte header ("BUFF",
// the byte count asked and the memory type), then the bytes.
class SysMemBufferAllocator : public VMQBufferAllocator {
public:
    ~SysMemBufferAllocator() override = default;
    vmqStatus AllocateBuffer(uint32_t bytes, uint16_t type, vmqMemId* mid) override;
    vmqStatus MapBuffer(vmqMemId mid, uint8_t** pointer) override;
    vmqStatus UnmapBuffer(vmqMemId mid) override;
    vmqStatus FreeBuffer(vmqMemId mid) override;
};

class SysMemAllocatorParams : public vmqAllocatorParams {
public:
    VMQBufferAllocator* bufferAllocator = nullptr;  // not owned; null: the allocator makes its own
};

class SysMemFrameAllocator : public BaseFrameAllocator {
public:
    SysMemFrameAllocator() = default;
    ~SysMemFrameAllocator() override;

    vmqStatus Init(vmqAllocatorParams* params) override;
    vmqStatus Close() override;
    vmqStatus MapFrame(vmqMemId mid, vmqFrameData* data) override;
    vmqStatus UnmapFrame(vmqMemId mid, vmqFrameData* data) override;
    vmqStatus GetFrameHandle(vmqMemId mid, vmqHDLPair* handle) override;
    vmqStatus ValidateRequestType(const vmqFrameAllocRequest* request) override;
    vmqStatus FreeResponseMemory(vmqFrameAllocResponse* response) override;
    vmqStatus AllocateResponseMemory(vmqFrameAllocRequest* request, vmqFrameAllocResponse* response) override;

private:
    void DropBufferAllocator();

    VMQBufferAllocator* bufferAllocator_ = nullptr;
    bool ownsBufferAllocator_ = false;
};
