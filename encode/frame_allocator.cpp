#include "encode/frame_allocator.h"

#include <new>

namespace {

template <typename Object>
Object* ContextOf(void* context)
{
    return static_cast<Object*>(context);
}

vmqStatus FrameAlloc(void* context, vmqFrameAllocRequest* request, vmqFrameAllocResponse* response)
{
    if (!context)
        return VMQ_ERR_MEMORY_ALLOC;
    return ContextOf<VMQFrameAllocator>(context)->AllocateFrames(request, response);
}

vmqStatus FrameLock(void* context, vmqMemId mid, vmqFrameData* data)
{
    if (!context)
        return VMQ_ERR_MEMORY_ALLOC;
    return ContextOf<VMQFrameAllocator>(context)->MapFrame(mid, data);
}

vmqStatus FrameUnlock(void* context, vmqMemId mid, vmqFrameData* data)
{
    if (!context)
        return VMQ_ERR_MEMORY_ALLOC;
    return ContextOf<VMQFrameAllocator>(context)->UnmapFrame(mid, data);
}

vmqStatus FrameGetHandle(void* context, vmqMemId mid, vmqHDLPair* handle)
{
    if (!context)
        return VMQ_ERR_MEMORY_ALLOC;
    return ContextOf<VMQFrameAllocator>(context)->GetFrameHandle(mid, handle);
}

vmqStatus FrameFree(void* context, vmqFrameAllocResponse* response)
{
    if (!context)
        return VMQ_ERR_MEMORY_ALLOC;
    return ContextOf<VMQFrameAllocator>(context)->ReleaseFrames(response);
}

vmqStatus BufferAlloc(void* context, uint32_t bytes, uint16_t type, vmqMemId* mid)
{
    if (!context)
        return VMQ_ERR_MEMORY_ALLOC;
    return ContextOf<VMQBufferAllocator>(context)->AllocateBuffer(bytes, type, mid);
}

vmqStatus BufferLock(void* context, vmqMemId mid, uint8_t** pointer)
{
    if (!context)
        return VMQ_ERR_MEMORY_ALLOC;
    return ContextOf<VMQBufferAllocator>(context)->MapBuffer(mid, pointer);
}

vmqStatus BufferUnlock(void* context, vmqMemId mid)
{
    if (!context)
        return VMQ_ERR_MEMORY_ALLOC;
    return ContextOf<VMQBufferAllocator>(context)->UnmapBuffer(mid);
}

vmqStatus BufferFree(void* context, vmqMemId mid)
{
    if (!context)
        return VMQ_ERR_MEMORY_ALLOC;
    return ContextOf<VMQBufferAllocator>(context)->FreeBuffer(mid);
}

constexpr uint16_t kSharedTypes = VMQ_MEMTYPE_EXTERNAL_FRAME | VMQ_MEMTYPE_FROM_DECODE;

}  // namespace

vmqStatus PassThroughHandleCallback(void*, vmqMemId mid, vmqHDLPair* handle)
{
    if (!handle)
        return VMQ_ERR_INVALID_HANDLE;
    handle->first = mid;
    handle->second = nullptr;
    return VMQ_ERR_NONE;
}

VMQFrameAllocator::VMQFrameAllocator() : vmqFrameAllocator{}
{
    pthis = this;
    Alloc = FrameAlloc;
    Lock = FrameLock;
    Unlock = FrameUnlock;
    GetHDL = FrameGetHandle;
    Free = FrameFree;
}

VMQBufferAllocator::VMQBufferAllocator() : vmqBufferAllocator{}
{
    pthis = this;
    Alloc = BufferAlloc;
    Lock = BufferLock;
    Unlock = BufferUnlock;
    Free = BufferFree;
}

vmqStatus BaseFrameAllocator::AllocateFrames(vmqFrameAllocRequest* request, vmqFrameAllocResponse* response)
{
    if (!request || !response || request->NumFrameSuggested == 0)
        return VMQ_ERR_MEMORY_ALLOC;
    if (ValidateRequestType(request) != VMQ_ERR_NONE)
        return VMQ_ERR_UNSUPPORTED;

    if ((request->Type & kSharedTypes) == kSharedTypes) {
        if (sharedUseCount_ > 0) {
            if (request->NumFrameMin > sharedResponse_.NumFrameActual)
                return VMQ_ERR_MEMORY_ALLOC;
            ++sharedUseCount_;
            *response = sharedResponse_;
            return VMQ_ERR_NONE;
        }
        vmqStatus st = AllocateResponseMemory(request, response);
        if (st != VMQ_ERR_NONE)
            return st;
        sharedResponse_ = *response;
        sharedUseCount_ = 1;
        sharedRequesterBits_ = uint16_t(request->Type & VMQ_MEMTYPE_REQUESTER_MASK);
        return VMQ_ERR_NONE;
    }

    try {
        liveResponses_.push_back(vmqFrameAllocResponse{});
    } catch (const std::bad_alloc&) {
        return VMQ_ERR_MEMORY_ALLOC;
    }
    vmqStatus st = AllocateResponseMemory(request, response);
    if (st != VMQ_ERR_NONE) {
        liveResponses_.pop_back();
        return st;
    }
    liveResponses_.back() = *response;
    return VMQ_ERR_NONE;
}

vmqStatus BaseFrameAllocator::ReleaseFrames(vmqFrameAllocResponse* response)
{
    if (!response)
        return VMQ_ERR_INVALID_HANDLE;
    if (sharedUseCount_ > 0 && ResponsesMatch(response, &sharedResponse_)) {
        if (--sharedUseCount_ > 0)
            return VMQ_ERR_NONE;
        vmqStatus st = FreeResponseMemory(response);
        sharedResponse_ = vmqFrameAllocResponse{};
        sharedRequesterBits_ = 0;
        return st;
    }
    for (auto it = liveResponses_.begin(); it != liveResponses_.end(); ++it) {
        if (ResponsesMatch(&*it, response)) {
            vmqStatus st = FreeResponseMemory(response);
            liveResponses_.erase(it);
            return st;
        }
    }
    return VMQ_ERR_INVALID_HANDLE;
}

bool BaseFrameAllocator::ResponsesMatch(const vmqFrameAllocResponse* a, const vmqFrameAllocResponse* b)
{
    return a->mids && b->mids && a->mids[0] == b->mids[0] && a->NumFrameActual == b->NumFrameActual;
}

vmqStatus BaseFrameAllocator::ValidateRequestType(const vmqFrameAllocRequest* request)
{
    if (!request)
        return VMQ_ERR_NULL_PTR;
    if ((request->Type & VMQ_MEMTYPE_REQUESTER_MASK) == 0)
        return VMQ_ERR_UNSUPPORTED;
    return VMQ_ERR_NONE;
}

vmqStatus BaseFrameAllocator::Close()
{
    FreeResponseMemory(&sharedResponse_);
    sharedUseCount_ = 0;
    sharedResponse_ = vmqFrameAllocResponse{};
    sharedRequesterBits_ = 0;
    while (!liveResponses_.empty()) {
        FreeResponseMemory(&liveResponses_.front());
        liveResponses_.pop_front();
    }
    return VMQ_ERR_NONE;
}
