// A buffer that the camera driver allocates and maps into the process, for the frames the
// video-HDR buffer providers exchange with it: asked for and given back through the driver's
// private shared-buffer method set.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct IKsControl;

namespace util {

// {213FB900-A83C-4C7B-92DD-57AAE51D5682}; method 0 allocates, 1 frees.
extern const GUID KSMETHODSETID_SharedBuffer;
constexpr ULONG kSharedBufferAllocate = 0;
constexpr ULONG kSharedBufferFree = 1;

// The data record of both methods.
struct SharedBufferRequest {
    uint8_t allocate;      // 0: 1 to allocate
    uint8_t map;           // 1: 1 to allocate
    uint8_t reserved0[2];
    uint32_t size;         // 4: bytes asked for
    uint64_t reserved8;
    uint64_t address;      // 16: answered: where the buffer is mapped in this process
    uint64_t reserved24;
    uint64_t handle;       // 32: answered by an allocation, sent by a free
    uint64_t owner;        // 40: the asking object's address
    uint64_t reserved48;
};
static_assert(sizeof(SharedBufferRequest) == 56, "shared-buffer record");
static_assert(offsetof(SharedBufferRequest, size) == 4, "size at 4");
static_assert(offsetof(SharedBufferRequest, address) == 16, "address at 16");
static_assert(offsetof(SharedBufferRequest, handle) == 32, "handle at 32");
static_assert(offsetof(SharedBufferRequest, owner) == 40, "owner at 40");

class SharedBuffer {
public:
    SharedBuffer();
    // Does not give the buffer back: owners call Free first.
    virtual ~SharedBuffer();
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;

    // The control is borrowed, not counted.
    HRESULT Allocate(IKsControl* control, uint32_t size);
    HRESULT Free();

    uint32_t Size() const { return size_; }
    uint64_t Address() const { return address_; }
    uint64_t Handle() const { return handle_; }

private:
    HRESULT SendAllocate(SharedBufferRequest& request);
    HRESULT SendFree();

    IKsControl* control_ = nullptr;
    uint32_t size_ = 0;
    uint64_t address_ = 0;
    uint64_t handle_ = 0;
    uint64_t reserved_ = 0;
};

}  // namespace util
